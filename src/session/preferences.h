#ifndef BRINDLOW_SESSION_PREFERENCES_H
#define BRINDLOW_SESSION_PREFERENCES_H

#include <QObject>
#include <QStringList>

#include <functional>

class QSettings;
struct SessionSettings;

// The preferences of the pages and the update choices, as QML reads and
// sets them (`RuxoIf.preferences`). They live in the session's settings
// record; the choices whose setters store at once are written here, the rest
// when the session stores its settings.
class Preferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool imperialUnits READ useImperialUnits NOTIFY useImperialUnitsChanged)

public:
    Preferences(SessionSettings &prefs, QSettings &store, QObject *parent = nullptr);

    // Where setAllowScreenRotation() passes its wish (no effect here).
    void setScreenRotationSink(std::function<void(bool)> sink) { mScreenRotationSink = std::move(sink); }
    // Told when the speed dashboard's freewheel choice changes.
    void setFreewheelSink(std::function<void(bool)> sink) { mFreewheelSink = std::move(sink); }

    Q_INVOKABLE bool useImperialUnits() const;
    Q_INVOKABLE void setUseImperialUnits(bool useImperialUnits);
    Q_INVOKABLE bool keepScreenOn() const;
    Q_INVOKABLE void setKeepScreenOn(bool on);
    Q_INVOKABLE bool useWakeLock() const;
    Q_INVOKABLE void setUseWakeLock(bool on);
    Q_INVOKABLE bool setWakeLock(bool) { return true; }
    Q_INVOKABLE bool gpsAvailable() const { return true; }
    Q_INVOKABLE bool getLoadQmlUiOnConnect() const;
    Q_INVOKABLE void setLoadQmlUiOnConnect(bool on);
    Q_INVOKABLE bool getAllowScreenRotation() const;
    Q_INVOKABLE void setAllowScreenRotation(bool allow);
    Q_INVOKABLE bool speedGaugeUseNegativeValues() const;
    Q_INVOKABLE void setSpeedGaugeUseNegativeValues(bool on);
    Q_INVOKABLE bool askQmlLoad() const;
    Q_INVOKABLE void setAskQmlLoad(bool on);

    // The speed dashboard's choices, stored at once.
    Q_INVOKABLE QStringList speedDashGauges() const;
    Q_INVOKABLE void setSpeedDashGauges(const QStringList &gauges);
    Q_INVOKABLE bool speedDashUseGps() const;
    Q_INVOKABLE void setSpeedDashUseGps(bool on);
    Q_INVOKABLE bool speedDashGpsScaled() const;
    Q_INVOKABLE void setSpeedDashGpsScaled(bool on);
    Q_INVOKABLE bool speedDashFreewheel() const;
    Q_INVOKABLE void setSpeedDashFreewheel(bool on);
    Q_INVOKABLE QString speedDashBatteryShows() const;
    Q_INVOKABLE void setSpeedDashBatteryShows(const QString &shows);

    // The interface kind and the CAN reconnection, stored at once.
    Q_INVOKABLE bool simpleUi() const;
    Q_INVOKABLE void setSimpleUi(bool on);
    Q_INVOKABLE bool reconnectLastCan() const;
    Q_INVOKABLE void setReconnectLastCan(bool on);
    Q_INVOKABLE bool scanCanOnConnect() const;
    Q_INVOKABLE void setScanCanOnConnect(bool on);

    // Update preferences, stored at once, and the introduction's flag.
    Q_INVOKABLE bool appUpdateCheck() const;
    Q_INVOKABLE void setAppUpdateCheck(bool on);
    Q_INVOKABLE bool showFwUpdateAvailable() const;
    Q_INVOKABLE void setShowFwUpdateAvailable(bool on);
    Q_INVOKABLE QString updateChannel() const;
    Q_INVOKABLE void setUpdateChannel(const QString &channel);
    Q_INVOKABLE bool isIntroDone();
    Q_INVOKABLE void setIntroDone(bool done);

Q_SIGNALS:
    void useImperialUnitsChanged(bool useImperialUnits);

private:
    SessionSettings &mPrefs;
    QSettings &mStore;
    std::function<void(bool)> mScreenRotationSink;
    std::function<void(bool)> mFreewheelSink;
};

#endif // BRINDLOW_SESSION_PREFERENCES_H
