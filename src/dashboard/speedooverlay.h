/*
 * Declares the object that an interface binds to: readable state grouped under a few change
 * signals, plus invokable methods that push data in. Figures, bars, colours, style and polling
 * each have their own signal, and one signal covers several properties, so a setter must send each
 * signal whose properties it affects. Bar colours and metrics are not stored but computed on
 * reading from the scales, the battery level and the night flag. Data comes from the session given
 * to setRuxo or from direct calls, and a later call overwrites what an earlier one left.
 */
#ifndef BRINDLOW_DASHBOARD_SPEEDOOVERLAY_H
#define BRINDLOW_DASHBOARD_SPEEDOOVERLAY_H

#include "protocol/datatypes.h"
#include "speedoload.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

// A declaration is enough here, since this header only points to the session; the code that calls
// it includes the full type.
class RuxoInterface;

// The model of a small floating speedometer: from every set of setup values
// the session receives it works out the figures (speed, power, battery) as
// texts, and the load behind the coloured bars (power and speed as shares of
// full scale with a nominal point, the battery, the hotter of controller and
// motor, a fault), by day and by night. The simple interface binds its
// colours and style to one instance. This platform has no floating window:
// the model computes, but never shows and so never polls by itself.
class SpeedoOverlay : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString speed READ speed NOTIFY figuresChanged)
    Q_PROPERTY(QString unit READ unit NOTIFY figuresChanged)
    Q_PROPERTY(QString power READ power NOTIFY figuresChanged)
    Q_PROPERTY(QString battery READ battery NOTIFY figuresChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)
    Q_PROPERTY(bool hostPolling READ hostPolling WRITE setHostPolling NOTIFY pollingChanged)
    Q_PROPERTY(QColor ground READ ground WRITE setGround NOTIFY colorsChanged)
    Q_PROPERTY(QColor text READ text WRITE setText NOTIFY colorsChanged)
    Q_PROPERTY(QColor dim READ dim WRITE setDim NOTIFY colorsChanged)
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QString edgeSide READ edgeSide WRITE setEdgeSide NOTIFY styleChanged)
    Q_PROPERTY(int edgeWidth READ edgeWidth WRITE setEdgeWidth NOTIFY styleChanged)
    Q_PROPERTY(QString fillBy READ fillBy WRITE setFillBy NOTIFY styleChanged)
    Q_PROPERTY(bool night READ night WRITE setNight NOTIFY styleChanged)
    Q_PROPERTY(QString cornerTL READ cornerTL WRITE setCornerTL NOTIFY styleChanged)
    Q_PROPERTY(QString cornerTR READ cornerTR WRITE setCornerTR NOTIFY styleChanged)
    Q_PROPERTY(QString cornerBL READ cornerBL WRITE setCornerBL NOTIFY styleChanged)
    Q_PROPERTY(QString cornerBR READ cornerBR WRITE setCornerBR NOTIFY styleChanged)
    Q_PROPERTY(QString tempSource READ tempSource WRITE setTempSource NOTIFY styleChanged)
    Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY edgeChanged)
    Q_PROPERTY(double edgeFill READ edgeFill NOTIFY edgeChanged)
    Q_PROPERTY(double edgeNominal READ edgeNominal NOTIFY edgeChanged)
    Q_PROPERTY(QColor edgeColor READ edgeColor NOTIFY edgeChanged)
    Q_PROPERTY(double edgeBattery READ edgeBattery NOTIFY edgeChanged)
    Q_PROPERTY(QColor edgeBatteryColor READ edgeBatteryColor NOTIFY edgeChanged)
    Q_PROPERTY(bool edgeFault READ edgeFault NOTIFY edgeChanged)

public:
    // Five requests a second while the model's own timer runs.
    static constexpr int pollIntervalMs = 200;
    // Both bounds are inclusive, and setEdgeWidth clamps to them; the starting width of 8 lies
    // between.
    static constexpr int minEdgeWidth = 2;
    static constexpr int maxEdgeWidth = 24;

    explicit SpeedoOverlay(QObject *parent = nullptr);
    ~SpeedoOverlay() override;

    // Null detaches the current session and stops the timer; the last figures stay as they are.
    Q_INVOKABLE void setRuxo(RuxoInterface *ruxo);
    // The floating window does not exist on this platform.
    Q_INVOKABLE bool show() { return false; }
    // May be called at any time: showingChanged is sent only if the state changes, but the poll
    // rule is checked again in either case.
    Q_INVOKABLE void hide();
    // This and the permission methods give fixed answers, so an interface can ask the same
    // questions without knowing the platform.
    Q_INVOKABLE bool supported() const { return false; }
    Q_INVOKABLE bool needsPermission() const { return false; }
    Q_INVOKABLE bool hasPermission() const { return false; }
    Q_INVOKABLE void requestPermission() {}
    // Takes km/h whatever the unit preference, since the change to mph happens inside, and a level
    // from 0 to 1. It alters the texts but not the bars' fills.
    Q_INVOKABLE void setFigures(double kmh, double watts, double level);
    // The colour functions are static and take night as an argument, so a caller can ask for
    // either look without touching this object's own setting.
    Q_INVOKABLE static QColor loadColor(double f, double nominal, bool night);
    Q_INVOKABLE static QColor batteryColor(double f, bool night);
    Q_INVOKABLE static QColor tempColor(double f, bool night);
    // "power", "speed", "battery" or "temp": its fill, colour, text and part
    // ("C" or "M" beside a temperature); any other name has fill -1.
    Q_INVOKABLE QVariantMap metric(const QString &name) const;
    // Takes the vehicle's rated power from the set-up page's ratings.
    Q_INVOKABLE void reloadRatings();
    // Changes only the scale that fillBy names at the time of the call, along with the battery
    // level and the fault; the other scale and the temperature stay.
    Q_INVOKABLE void setEdge(double fill, double nominal, double level, bool fault);
    // Replaces both scales, the temperature, the level and the fault in one step, with a single
    // edgeChanged. The power and speed texts are left to setFigures.
    Q_INVOKABLE void setLoad(double powerFill, double powerNominal, double speedFill, double speedNominal,
                             double tempFill, double tempC, const QString &tempPart, double level,
                             bool fault);

    QString speed() const { return mSpeed; }
    QString unit() const { return mUnit; }
    QString power() const { return mPower; }
    QString battery() const { return mBattery; }
    bool showing() const { return mShowing; }
    // Reports the model's own timer only, so it can be false while a host does the polling.
    bool polling() const { return mPollTimer.isActive(); }
    bool hostPolling() const { return mHostPolling; }
    // Set this while something else requests the values: the own timer then stays off, but
    // arriving values are still taken.
    void setHostPolling(bool on);
    QColor ground() const { return mGround; }
    void setGround(const QColor &c);
    QColor text() const { return mText; }
    void setText(const QColor &c);
    QColor dim() const { return mDim; }
    void setDim(const QColor &c);
    QString style() const { return mStyle; }
    void setStyle(const QString &style);
    QString edgeSide() const { return mEdgeSide; }
    void setEdgeSide(const QString &side);
    int edgeWidth() const { return mEdgeWidth; }
    void setEdgeWidth(int width);
    QString fillBy() const { return mFillBy; }
    void setFillBy(const QString &by);
    bool night() const { return mNight; }
    void setNight(bool night);
    // The corners are stored in the order top left, top right, bottom left, bottom right, and each
    // getter and setter pair must use the same index.
    QString cornerTL() const { return mCorners[0]; }
    void setCornerTL(const QString &m) { setCorner(0, m); }
    QString cornerTR() const { return mCorners[1]; }
    void setCornerTR(const QString &m) { setCorner(1, m); }
    QString cornerBL() const { return mCorners[2]; }
    void setCornerBL(const QString &m) { setCorner(2, m); }
    QString cornerBR() const { return mCorners[3]; }
    void setCornerBR(const QString &m) { setCorner(3, m); }
    QString tempSource() const { return mTempSource; }
    void setTempSource(const QString &source);

    QVariantMap metrics() const;
    double edgeFill() const { return edgeScale().fill; }
    double edgeNominal() const { return edgeScale().nominal; }
    // Worked out on each read, so a change of night or fillBy needs no stored colour to be
    // renewed, only the signal.
    QColor edgeColor() const { return loadColor(edgeFill(), edgeNominal(), mNight); }
    double edgeBattery() const { return mBatteryLevel; }
    QColor edgeBatteryColor() const { return batteryColor(mBatteryLevel, mNight); }
    bool edgeFault() const { return mFaultNow; }
    // This value and the next are plain getters without a property, so no signal tells of their
    // changes.
    double ratedPowerW() const { return mRatedPowerW; }
    double fullDutyErpm() const { return mFullDutyErpm; }

Q_SIGNALS:
    void figuresChanged();
    void showingChanged();
    void pollingChanged();
    void colorsChanged();
    void styleChanged();
    // Covers metrics as well as the edge properties, and therefore also goes out when only the
    // texts, fillBy or night change.
    void edgeChanged();

private:
    void takeValues(const SETUP_VALUES &values);
    void applyPollRule();
    void poll();
    // The single writer of both scales, the temperature, the battery level and the fault, so the
    // ranges it enforces hold for every reader of them.
    void applyLoad(const SpeedoLoad::Scale &power, const SpeedoLoad::Scale &speed,
                   const SpeedoLoad::TempPick &temp, double level, bool fault);
    const SpeedoLoad::Scale &edgeScale() const;
    void setCorner(int index, const QString &metricName);
    // Meant for fields whose property is notified by styleChanged, as that is the only signal it
    // sends.
    bool setStyleField(QString &field, const QString &value);

    // Becomes null by itself when the session is destroyed, which is why the methods test it
    // before use. The session is not owned.
    QPointer<RuxoInterface> mSession;
    // Holds just the links made in setRuxo, so they can be cut one by one without touching the
    // timer's or the application's.
    QList<QMetaObject::Connection> mSessionLinks;
    QTimer mPollTimer;
    bool mShowing = false;
    bool mHostPolling = false;
    QString mSpeed = QStringLiteral("0");
    QString mUnit = QStringLiteral("km/h");
    QString mPower = QStringLiteral("0 W");
    QString mBattery = QStringLiteral("0%");
    QColor mGround{QStringLiteral("#000000")};
    QColor mText{QStringLiteral("#ffffff")};
    QColor mDim{QStringLiteral("#999999")};
    QString mStyle = QStringLiteral("pill");
    QString mEdgeSide = QStringLiteral("right");
    int mEdgeWidth = 8;
    QString mFillBy = QStringLiteral("power");
    bool mNight = false;
    // Starts with the same nominal point that powerScale gives when no rating is known.
    SpeedoLoad::Scale mPowerScale{0.0, 0.75};
    // A nominal point of 1 leaves no room above it, so the speed bar does not turn purple.
    SpeedoLoad::Scale mSpeedScale{0.0, 1.0};
    SpeedoLoad::TempPick mTempPick;
    QString mTempSource = QStringLiteral("combined");
    // Signed and unrounded, and 0 when the input was not finite.
    double mWatts = 0;
    QString mCorners[4] = {QStringLiteral("power"), QStringLiteral("speed"), QStringLiteral("battery"),
                           QStringLiteral("temp")};
    // A share from 0 to 1, not a percentage.
    double mBatteryLevel = 0;
    bool mFaultNow = false;
    // 0 means that no rating is known; negative ratings are stored as 0 too.
    double mRatedPowerW = 0;
    // Below 0 means unknown. It must start negative, since nextFullDutyErpm takes a sample whole
    // only then; from 0 it would creep up by 5 % of the gap at a time.
    double mFullDutyErpm = -1;
};

#endif // BRINDLOW_DASHBOARD_SPEEDOOVERLAY_H
