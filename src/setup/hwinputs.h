#ifndef BRINDLOW_SETUP_HWINPUTS_H
#define BRINDLOW_SETUP_HWINPUTS_H

#include "protocol/datatypes.h"
#include "setup/halljudge.h"
#include "setup/nalbecnode.h"
#include "setup/sessionconnections.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QTimer;
class RuxoInterface;

// The model behind the inputs and sensors page. While active it reads the
// connected controller's decoded ADC inputs (throttle and brake), its PPM
// input and its kill switch, timeout and fault; it remembers over which
// range each input moved so that range can be written into the app
// configuration with one call; and on request it reads the firmware's
// throttle guard. It also runs the hall and encoder checks and follows the
// CAN input-output nodes. Views are rebuilt on demand as maps; `updated()`
// tells QML to read them again.
class HwInputs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QVariantMap adc READ adc NOTIFY updated)
    Q_PROPERTY(QVariantMap ppm READ ppm NOTIFY updated)
    Q_PROPERTY(QVariantMap safety READ safety NOTIFY updated)
    Q_PROPERTY(QVariantMap guard READ guard NOTIFY updated)
    Q_PROPERTY(QVariantMap hall READ hall NOTIFY updated)
    Q_PROPERTY(QVariantMap encoder READ encoder NOTIFY updated)
    Q_PROPERTY(QVariantList nodes READ nodes NOTIFY updated)
    Q_PROPERTY(QString nodeIds READ nodeIds WRITE setNodeIds NOTIFY updated)
    Q_PROPERTY(bool hallReading READ hallReading WRITE setHallReading NOTIFY updated)
    Q_PROPERTY(bool encoderReading READ encoderReading WRITE setEncoderReading NOTIFY updated)
    Q_PROPERTY(bool findingNodes READ findingNodes NOTIFY updated)

public:
    // One input's recorded range since the last reset.
    struct Range
    {
        bool have = false;
        double min = 0.0;
        double max = 0.0;
        double rest = 0.0; // the first sample: the input at rest

        void add(double x);
        QVariantMap toMap() const;
    };

    static constexpr int pollIntervalMs = 100;
    static constexpr int nodeIntervalMs = 200;
    static constexpr int hallIntervalMs = 600;
    static constexpr int freshWithinMs = 1500;
    static constexpr int hallFreshWithinMs = 3000;
    static constexpr int nodeAnswerMs = 400;
    static constexpr int nodeSettingsEvery = 40;
    static constexpr int nodeProbeMs = 1000;
    static constexpr int hallPollsUnanswered = 4;
    static constexpr unsigned int valuesMask = 0x20A080; // ERPM, tachometer, fault, status byte
    static constexpr int writeTimeoutMs = 4000;

    using Clock = std::function<qint64()>;

    explicit HwInputs(QObject *parent = nullptr);
    ~HwInputs() override;

    Q_INVOKABLE void setRuxo(RuxoInterface *ruxo);
    Q_INVOKABLE void resetRecording();
    Q_INVOKABLE QString applyAdc1();
    Q_INVOKABLE QString applyAdc2();
    Q_INVOKABLE QString applyPpm();
    Q_INVOKABLE void resetHall();
    Q_INVOKABLE void readGuard();
    Q_INVOKABLE int findNodes();

    bool active() const { return mActive; }
    void setActive(bool on);
    QVariantMap adc() const;
    QVariantMap ppm() const;
    QVariantMap safety() const;
    QVariantMap guard() const { return mGuard; }
    QVariantMap hall() const;
    QVariantMap encoder() const;
    QVariantList nodes() const;
    QString nodeIds() const;
    void setNodeIds(const QString &text);
    bool hallReading() const { return mHallReading; }
    void setHallReading(bool on);
    bool encoderReading() const { return mEncoderReading; }
    void setEncoderReading(bool on);
    bool findingNodes() const { return mFindingNodes; }

    // The current enum name of a parameter of the app (or motor)
    // configuration; empty when there is none.
    QString enumText(bool app, const QString &name) const;
    bool adcAppRuns() const;
    bool ppmAppRuns() const;
    // The motor configuration's hall table, or empty when any entry is missing.
    QList<int> hallTable() const;

    void setClock(Clock clock) { mClock = std::move(clock); }

Q_SIGNALS:
    void activeChanged();
    void updated();

private:
    void poll();
    void sendPollRequests();
    void onAdc(double value, double voltage, double value2, double voltage2);
    void onPpm(double value, double lastLen);
    void onPpmFeatures(bool reported, unsigned int running, unsigned int missing);
    void onValues(const MC_VALUES &values, unsigned int mask);
    void onPrint(const QString &text);
    void onLinkChanged();

    // Hall and encoder checks.
    void pollHall();
    void onLispPrint(const QString &text);
    void onRotorPos(double deg);
    void resetJudge();

    // CAN input-output nodes.
    void pollNodes();
    void onCustomAppData(const QByteArray &data);

    qint64 now() const { return mClock(); }
    bool linkUp() const;
    // Polls skip while a CAN override is held: the replies would come from
    // another controller and feed this one's ranges.
    bool canPoll() const;
    bool isMotorController() const;
    double appDouble(const QString &name) const;
    bool appBool(const QString &name) const;
    void setAppDouble(const QString &name, double value);
    QString adcNote(const QVariantMap &view) const;
    QString ppmNote(bool known) const;
    // Refusals before a write: the link, the kind of board.
    QString writeRefusal() const;
    // Sends the app configuration, stored, and waits for its acknowledgement.
    QString writeAppConf();

    QPointer<RuxoInterface> mRuxo;
    SessionConnections mConnections;
    QTimer *mPollTimer;
    QTimer *mNodeTimer;
    QTimer *mHallTimer;
    QElapsedTimer mElapsed;
    Clock mClock;
    bool mActive = false;
    bool mHaveAdc = false;
    qint64 mAdcAtMs = 0;
    double mAdc1 = 0.0;
    double mAdc1Volts = 0.0;
    double mAdc2 = 0.0;
    double mAdc2Volts = 0.0;
    Range mAdc1Range;
    Range mAdc2Range;
    Range mPpmRange;
    bool mHavePpm = false;
    qint64 mPpmAtMs = 0;
    double mPpmValue = 0.0;
    double mPpmMs = 0.0;
    quint32 mPpmMissing = 0;
    bool mHaveValues = false;
    qint64 mValuesAtMs = 0;
    bool mKillActive = false;
    bool mHasTimeout = false;
    QString mFaultText;
    double mRpm = 0.0;
    qint32 mTacho = 0;
    QVariantMap mGuard;
    bool mGuardPending = false;

    // Hall and encoder checks.
    bool mHallReading = false;
    int mHallState = -1;
    qint64 mHallAtMs = 0;
    QString mHallError;
    int mHallPolls = 0;
    HallJudge mJudge;
    bool mEncoderReading = false;
    bool mHaveEncoder = false;
    double mEncoderDeg = 0.0;
    double mEncoderMin = 1e9;
    double mEncoderMax = -1e9;

    // CAN input-output nodes.
    QList<NalbecNode> mNodes;
    int mNextNode = 0;
    int mInflightNode = -1;
    qint64 mSentAtMs = 0;
    int mPollCount = 0;
    bool mFindingNodes = false;
};

#endif // BRINDLOW_SETUP_HWINPUTS_H
