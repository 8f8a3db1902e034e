/*
 * Gives access to the user's choices, which live in a SessionSettings object, and decides when a
 * change is saved. The getters read its fields directly. The setters come in two groups: the
 * earlier ones change the value in memory only, while those from the dashboard gauges on also call
 * storeChoices() to write to the QSettings store at once. Two setters also pass the new value to
 * an optional sink, and the introduction flag bypasses the fields and goes straight to the store.
 * The store is used by reference, so it must outlive this object.
 */
#include "preferences.h"

#include "session/sessionsettings.h"

namespace {

// Built on the first call and shared afterwards, which makes returning a reference valid.
const QStringList &defaultDashGauges()
{
    static const QStringList gauges = {
        QStringLiteral("motor_current"), QStringLiteral("power"),       QStringLiteral("duty"),
        QStringLiteral("esc_temp"),      QStringLiteral("consumption"), QStringLiteral("motor_temp"),
    };
    return gauges;
}
// Has to equal the length of the default list above; speedDashGauges() takes any stored list of
// another length as unusable.
constexpr qsizetype dashGaugeCount = 6;

} // namespace

Preferences::Preferences(SessionSettings &prefs, QSettings &store, QObject *parent)
    : QObject(parent)
    , mPrefs(prefs)
    , mStore(store)
{
}

bool Preferences::useImperialUnits() const
{
    return mPrefs.useImperialUnits;
}

void Preferences::setUseImperialUnits(bool useImperialUnits)
{
    // Setting the same value again emits nothing, which keeps a control bound in both directions
    // from looping.
    if (mPrefs.useImperialUnits == useImperialUnits)
        return;
    mPrefs.useImperialUnits = useImperialUnits;
    Q_EMIT useImperialUnitsChanged(useImperialUnits);
}

bool Preferences::keepScreenOn() const
{
    return mPrefs.keepScreenOn;
}

void Preferences::setKeepScreenOn(bool on)
{
    // Changes memory only; nothing is written to mStore here.
    mPrefs.keepScreenOn = on;
}

bool Preferences::useWakeLock() const
{
    return mPrefs.useWakeLock;
}

void Preferences::setUseWakeLock(bool on)
{
    mPrefs.useWakeLock = on;
}

bool Preferences::getLoadQmlUiOnConnect() const
{
    return mPrefs.loadQmlUiOnConnect;
}

void Preferences::setLoadQmlUiOnConnect(bool on)
{
    mPrefs.loadQmlUiOnConnect = on;
}

bool Preferences::getAllowScreenRotation() const
{
    return mPrefs.allowScreenRotation;
}

void Preferences::setAllowScreenRotation(bool allow)
{
    mPrefs.allowScreenRotation = allow;
    // The sink is optional, hence the test. It is called on each set, even when the value stays
    // the same.
    if (mScreenRotationSink)
        mScreenRotationSink(allow);
}

bool Preferences::speedGaugeUseNegativeValues() const
{
    return mPrefs.speedGaugeUseNegativeValues;
}

void Preferences::setSpeedGaugeUseNegativeValues(bool on)
{
    mPrefs.speedGaugeUseNegativeValues = on;
}

bool Preferences::askQmlLoad() const
{
    return mPrefs.askQmlLoad;
}

void Preferences::setAskQmlLoad(bool on)
{
    mPrefs.askQmlLoad = on;
}

QStringList Preferences::speedDashGauges() const
{
    // A list of five gauges, or an empty one, yields the defaults; the stored list itself is not
    // altered.
    return mPrefs.speedDashGauges.size() == dashGaugeCount ? mPrefs.speedDashGauges : defaultDashGauges();
}

// The setters below store their choice at once.

void Preferences::setSpeedDashGauges(const QStringList &gauges)
{
    // The length is not checked here. A list of the wrong size is stored as given, but the getter
    // goes on returning the defaults.
    mPrefs.speedDashGauges = gauges;
    mPrefs.storeChoices(mStore);
}

bool Preferences::speedDashUseGps() const
{
    return mPrefs.speedDashUseGps;
}

void Preferences::setSpeedDashUseGps(bool on)
{
    mPrefs.speedDashUseGps = on;
    mPrefs.storeChoices(mStore);
}

bool Preferences::speedDashGpsScaled() const
{
    return mPrefs.speedDashGpsScaled;
}

void Preferences::setSpeedDashGpsScaled(bool on)
{
    mPrefs.speedDashGpsScaled = on;
    mPrefs.storeChoices(mStore);
}

bool Preferences::speedDashFreewheel() const
{
    return mPrefs.speedDashFreewheel;
}

void Preferences::setSpeedDashFreewheel(bool on)
{
    mPrefs.speedDashFreewheel = on;
    // The sink hears of the change after the field is updated and before it is stored, so code it
    // runs already sees the new value.
    if (mFreewheelSink)
        mFreewheelSink(on);
    mPrefs.storeChoices(mStore);
}

QString Preferences::speedDashBatteryShows() const
{
    return mPrefs.speedDashBatteryShows;
}

void Preferences::setSpeedDashBatteryShows(const QString &shows)
{
    mPrefs.speedDashBatteryShows = shows;
    mPrefs.storeChoices(mStore);
}

bool Preferences::simpleUi() const
{
    return mPrefs.simpleUi;
}

void Preferences::setSimpleUi(bool on)
{
    mPrefs.simpleUi = on;
    mPrefs.storeChoices(mStore);
}

bool Preferences::reconnectLastCan() const
{
    return mPrefs.reconnectLastCan;
}

void Preferences::setReconnectLastCan(bool on)
{
    mPrefs.reconnectLastCan = on;
    mPrefs.storeChoices(mStore);
}

bool Preferences::scanCanOnConnect() const
{
    return mPrefs.scanCanOnConnect;
}

void Preferences::setScanCanOnConnect(bool on)
{
    mPrefs.scanCanOnConnect = on;
    mPrefs.storeChoices(mStore);
}

bool Preferences::appUpdateCheck() const
{
    return mPrefs.appUpdateCheck;
}

void Preferences::setAppUpdateCheck(bool on)
{
    mPrefs.appUpdateCheck = on;
    mPrefs.storeChoices(mStore);
}

bool Preferences::showFwUpdateAvailable() const
{
    return mPrefs.showFwUpdateAvailable;
}

void Preferences::setShowFwUpdateAvailable(bool on)
{
    mPrefs.showFwUpdateAvailable = on;
    mPrefs.storeChoices(mStore);
}

QString Preferences::updateChannel() const
{
    return mPrefs.updateChannel;
}

void Preferences::setUpdateChannel(const QString &channel)
{
    // What is kept is the result of channelOf(), so updateChannel() may return something other
    // than the text passed in.
    mPrefs.updateChannel = SessionSettings::channelOf(channel);
    mPrefs.storeChoices(mStore);
}

bool Preferences::isIntroDone()
{
    // Read from the store on each call instead of from a field of mPrefs, so there is no copy in
    // memory to keep in step.
    return SessionSettings::isIntroDone(mStore);
}

void Preferences::setIntroDone(bool done)
{
    // Goes directly to the store as well, so no storeChoices() call follows.
    SessionSettings::setIntroDone(mStore, done);
}
