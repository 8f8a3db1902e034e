#ifndef BRINDLOW_REALTIME_SPEEDDASH_H
#define BRINDLOW_REALTIME_SPEEDDASH_H

#include "protocol/datatypes.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include "session/ruxointerface.h"

#include <array>

// The figures of one small gauge of the speed dashboard, as SpeedDash works
// them out for each reply.
struct SpeedDashFigures
{
    QString kind;
    double min = 0, max = 100, step = 10;
    double value = 0;
    double tickScale = 1;
    QString suffix, unit, name;
    double throttleStart = 70;
    // Keyed by the member names, as SpeedDash::gauge() gives them.
    QVariantMap toMap() const;
};

// What one small gauge of the speed dashboard shows. A gauge binds to its
// properties, so a record that moves only the value re-reads only that.
// `alarm` tells how the value stands against its kind's warning marks: 0
// calm, 1 warm, 2 hot (temperatures past 40 °C and past where the
// controller starts to throttle; consumption past 25 and 45).
class SpeedDashSlot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind NOTIFY scaleChanged)
    Q_PROPERTY(double min READ min NOTIFY scaleChanged)
    Q_PROPERTY(double max READ max NOTIFY scaleChanged)
    Q_PROPERTY(double step READ step NOTIFY scaleChanged)
    Q_PROPERTY(double tickScale READ tickScale NOTIFY scaleChanged)
    Q_PROPERTY(QString suffix READ suffix NOTIFY scaleChanged)
    Q_PROPERTY(QString unit READ unit NOTIFY scaleChanged)
    Q_PROPERTY(QString name READ name NOTIFY scaleChanged)
    Q_PROPERTY(double throttleStart READ throttleStart NOTIFY scaleChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)
    Q_PROPERTY(int alarm READ alarm NOTIFY alarmChanged)

public:
    using QObject::QObject;
    QString kind() const { return mShown.kind; }
    double min() const { return mShown.min; }
    double max() const { return mShown.max; }
    double step() const { return mShown.step; }
    double tickScale() const { return mShown.tickScale; }
    QString suffix() const { return mShown.suffix; }
    QString unit() const { return mShown.unit; }
    QString name() const { return mShown.name; }
    double throttleStart() const { return mShown.throttleStart; }
    double value() const { return mShown.value; }
    int alarm() const { return mAlarm; }

    void show(const SpeedDashFigures &figures);
    static int alarmOf(const QString &kind, double value, double throttleStart);

Q_SIGNALS:
    void scaleChanged();
    void valueChanged();
    void alarmChanged();

private:
    SpeedDashFigures mShown;
    int mAlarm = 0;
};

// What the speed dashboard shows, worked out from the setup values that sum
// the whole vehicle and the session's dashboard settings: the speed gauge's
// scale and figure, the six small gauges (each slot shows the kind the user
// chose), the battery gauge's texts, consumption, grade and the figure
// strip. The page binds to these properties and feeds the replies in.
class SpeedDash : public QObject
{
    Q_OBJECT
    Q_PROPERTY(RuxoInterface *session READ session WRITE setSession NOTIFY sessionChanged)
    // While true, the dashboard takes each setup and IMU record the session
    // receives (its latest values) as it comes.
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY liveChanged)
    Q_PROPERTY(QVariantList gauges READ gauges NOTIFY gaugesChanged)
    // Counts the replies shown.
    Q_PROPERTY(int revision READ revision NOTIFY gaugesChanged)
    // A SpeedDashSlot for each slot, which its gauge binds to.
    Q_PROPERTY(QList<QObject *> slotGauges READ slotGauges CONSTANT)
    Q_PROPERTY(double speedMin READ speedMin NOTIFY speedScaleChanged)
    Q_PROPERTY(double speedMax READ speedMax NOTIFY speedScaleChanged)
    Q_PROPERTY(double speedStep READ speedStep NOTIFY speedScaleChanged)
    Q_PROPERTY(double speed READ speed NOTIFY valuesShown)
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY valuesShown)
    Q_PROPERTY(QString speedUnit READ speedUnit NOTIFY valuesShown)
    Q_PROPERTY(double batteryLevel READ batteryLevel NOTIFY valuesShown)
    Q_PROPERTY(QString batteryBig READ batteryBig NOTIFY valuesShown)
    Q_PROPERTY(QString batteryCaption READ batteryCaption NOTIFY valuesShown)
    Q_PROPERTY(QString batterySmall READ batterySmall NOTIFY valuesShown)
    Q_PROPERTY(double efficiencyLpf READ efficiencyLpf NOTIFY valuesShown)
    Q_PROPERTY(QString averageConsumption READ averageConsumption NOTIFY valuesShown)
    Q_PROPERTY(QString consumptionUnit READ consumptionUnit NOTIFY valuesShown)
    Q_PROPERTY(QString odometerText READ odometerText NOTIFY valuesShown)
    Q_PROPERTY(QString tripText READ tripText NOTIFY valuesShown)
    Q_PROPERTY(QString uptimeText READ uptimeText NOTIFY valuesShown)
    // The incline in whole percent.
    Q_PROPERTY(double grade READ grade NOTIFY gradeChanged)
    // Metres, from the last setup values.
    Q_PROPERTY(unsigned int odometerMetres READ odometerMetres NOTIFY valuesShown)

public:
    static constexpr int slotCount = 6;
    static constexpr double kmhPerMs = 3.6;
    static constexpr double milesPerKm = 0.621371192;
    // Speed scale before the configuration gives one.
    static constexpr double initialSpeedMax = 60;
    static constexpr double initialSpeedStep = 10;
    // The odometer command carries unsigned 32-bit metres.
    static constexpr double maxOdometerMetres = 4294967295.0;

    // Kind keys in the order the picker lists them, and their labels.
    Q_INVOKABLE static QStringList kinds();
    Q_INVOKABLE static QStringList kindLabels();
    static QString defaultKind(int slot);

    explicit SpeedDash(QObject *parent = nullptr);

    RuxoInterface *session() const { return mSession; }
    void setSession(RuxoInterface *session);
    bool live() const { return mLive; }
    void setLive(bool live);

    QVariantList gauges() const { return mGauges; }
    QList<QObject *> slotGauges() const { return mSlotGauges; }
    int revision() const { return mRevision; }
    // What slot `slot` shows: kind, min, max, step, value, tickScale, suffix,
    // unit, name and throttleStart.
    Q_INVOKABLE QVariantMap gauge(int slot) const { return mGauges.value(slot).toMap(); }
    double speedMin() const { return mSpeedMin; }
    double speedMax() const { return mSpeedMax; }
    double speedStep() const { return mSpeedStep; }
    double speed() const { return mSpeed; }
    QString speedLabel() const { return mSpeedLabel; }
    QString speedUnit() const;
    double batteryLevel() const { return mBatteryLevel; }
    QString batteryBig() const { return mBatteryBig; }
    QString batteryCaption() const { return mBatteryCaption; }
    QString batterySmall() const { return mBatterySmall; }
    double efficiencyLpf() const { return mEfficiencyLpf; }
    QString averageConsumption() const { return mAverage; }
    QString consumptionUnit() const;
    QString odometerText() const { return mOdometer; }
    QString tripText() const { return mTrip; }
    QString uptimeText() const { return mUptime; }
    double grade() const { return mGrade; }
    unsigned int odometerMetres() const { return mOdometerMetres; }

    // The chosen kind of each slot; a key that is not known is the slot's
    // default.
    Q_INVOKABLE QStringList slotKinds() const;
    // Takes one setup-values reply and works out everything shown. A reply
    // that repeats the one before (its up-time aside) under the same
    // settings and configuration moves only the up-time and the creeping
    // consumption low-pass; the rest is not worked out again.
    Q_INVOKABLE void takeSetupValues(const SETUP_VALUES &values);
    // Takes the pitch of an IMU reply. The grade is kept in the whole
    // percent the dashboard shows and changes only when that does: the page
    // polls at 20 Hz and a pitch that wobbles within a percent must not
    // redraw it. A pitch that is not a number leaves the grade as it is.
    Q_INVOKABLE void takeImuValues(const IMU_VALUES &values);

    // The odometer in the user's unit, and the largest the command carries.
    Q_INVOKABLE double odometerInUnit() const;
    Q_INVOKABLE double odometerMaxInUnit() const;
    // Sends a new odometer given in the user's unit (kilometres or miles).
    Q_INVOKABLE void setOdometer(double distanceInUnit);

    // "hh:mm:ss", the hours counted modulo 24.
    static QString clockText(double seconds);
    // The figure of a kind whose "∞" stands for 999 and above.
    static QString boundedText(double value);

Q_SIGNALS:
    void sessionChanged();
    void liveChanged();
    void gaugesChanged();
    void speedScaleChanged();
    void valuesShown();
    void gradeChanged();

private:
    // The motor configuration's values the figures are worked out from.
    enum Param {
        CurrentMax,
        CurrentMin,
        InCurrentMax,
        InCurrentMin,
        WattMax,
        WattMin,
        FluxLinkage,
        TempFetStart,
        TempFetEnd,
        TempMotorStart,
        TempMotorEnd,
        BatteryAh,
        BatteryCells,
        MotorPoles,
        GearRatio,
        WheelDiameter,
        ParamCount
    };

    // Everything a reply's figures are worked out from: the reply (without
    // its up-time), the speed source's figure, the settings and the
    // configuration. Read for each reply; a reply whose inputs equal the
    // last one's shows what that one showed.
    struct Inputs
    {
        SETUP_VALUES values;
        double sourceSpeed = 0;
        QString sourceLabel;
        double trip = 0;
        double unitFactor = 1;
        QStringList kinds;
        bool negativeSpeed = false;
        QString batteryShows;
        std::array<double, ParamCount> params{};
        bool operator==(const Inputs &) const = default;
    };
    Inputs readInputs(const SETUP_VALUES &v);
    // The kinds `chosen` asks for, a default for each slot it leaves out.
    static QStringList resolvedKinds(QStringList chosen);

    struct Slot
    {
        QString kind;
        double min = 0, max = 100, step = 10;
        double throttleStart = 70;
    };

    // What the valuesShown properties show, to tell whether a reply changed it.
    struct ShownFigures
    {
        double speed;
        QString speedLabel;
        double batteryLevel;
        QString batteryBig, batteryCaption, batterySmall;
        double efficiency;
        QString average, odometer, trip, uptime;
        unsigned int odometerMetres;
        bool operator==(const ShownFigures &) const = default;
    };
    ShownFigures shownFigures() const;

    double unitFactor() const;
    // A value of the configuration as the reply being taken found it.
    double param(Param p) const { return mInputs.params[p]; }
    SpeedDashFigures showSlot(Slot &slot, const QString &kind, const SETUP_VALUES &v);
    void fitSpeedScale(const SETUP_VALUES &v);
    // Works out and shows everything from `mInputs` and the reply `v`.
    void showInputs(const SETUP_VALUES &v);
    void followLatest();

    QPointer<RuxoInterface> mSession;
    bool mLive = false;
    QMetaObject::Connection mSetupFeed, mImuFeed;
    Inputs mInputs;
    // Whether `mInputs` holds the inputs of the figures shown.
    bool mInputsShown = false;
    // The slot kinds as the preferences hold them, and as shown.
    QStringList mChosenKinds, mResolvedKinds;
    // The whole second of up-time `mUptime` shows.
    qint64 mUptimeSecond = 0;
    // The consumption low-pass as the gauges were last given it.
    double mGaugedEfficiency = 0;
    Slot mSlots[slotCount];
    std::array<SpeedDashFigures, slotCount> mShownSlots;
    // Whether a reply's figures were shown yet.
    bool mShownGauges = false;
    QVariantList mGauges;
    QList<QObject *> mSlotGauges;
    int mRevision = 0;
    double mSpeedMin = 0, mSpeedMax = initialSpeedMax, mSpeedStep = initialSpeedStep;
    double mSpeed = 0;
    QString mSpeedLabel;
    double mBatteryLevel = 0;
    QString mBatteryBig = QStringLiteral("∞");
    QString mBatteryCaption;
    QString mBatterySmall;
    double mEfficiencyLpf = 0;
    QString mAverage = QStringLiteral("0");
    QString mOdometer = QStringLiteral("0.0");
    QString mTrip = QStringLiteral("0.0");
    QString mUptime = QStringLiteral("00:00:00");
    QString mLastFault;
    double mGrade = 0;
    unsigned int mOdometerMetres = 0;
};

#endif // BRINDLOW_REALTIME_SPEEDDASH_H
