// RuxoInterface: the page preferences, the speed sources and the
// realtime-data log, each a thin forward to the class that does the work.

#include "ruxointerface.h"

#include "session/latestvalues.h"
#include "session/speedsources.h"

namespace {
// The list is built on the first call and shared afterwards, so the returned reference stays valid
// for the whole run. It must hold exactly dashGaugeCount names.
const QStringList &defaultDashGauges()
{
    static const QStringList gauges = {
        QStringLiteral("motor_current"), QStringLiteral("power"),       QStringLiteral("duty"),
        QStringLiteral("esc_temp"),      QStringLiteral("consumption"), QStringLiteral("motor_temp"),
    };
    return gauges;
}
// Has to match the number of names in defaultDashGauges(). speedDashGauges() accepts a stored list
// only at exactly this size.
constexpr qsizetype dashGaugeCount = 6;
} // namespace

// ---------------------------------------------------------------- preferences

void RuxoInterface::setUseImperialUnits(bool useImperialUnits)
{
    // An unchanged value ends here without a signal, so a control bound both ways to this
    // preference cannot set off an endless round of updates.
    if (mPrefs.useImperialUnits == useImperialUnits)
        return;
    // Assigned before the signal, so that a slot which reads the preference back already sees the
    // new value. The store gets it with the next SessionSettings::store(), as storeChoices() does
    // not write this key.
    mPrefs.useImperialUnits = useImperialUnits;
    Q_EMIT useImperialUnitsChanged(useImperialUnits);
}

void RuxoInterface::setAllowScreenRotation(bool allow)
{
    mPrefs.allowScreenRotation = allow;
    // The sink is optional. When one is set it is called on every call, also when the value did
    // not change.
    if (mScreenRotationSink)
        mScreenRotationSink(allow);
}

// Falls back to the defaults as a whole, never name by name: a stored list of four gauges, or the
// empty list of a first start, gives the six default ones. The names themselves are not checked.
QStringList RuxoInterface::speedDashGauges() const
{
    return mPrefs.speedDashGauges.size() == dashGaugeCount ? mPrefs.speedDashGauges : defaultDashGauges();
}

// The setters below store their choice at once.

void RuxoInterface::setSpeedDashGauges(const QStringList &gauges)
{
    // Kept at whatever length it arrives. The size test sits in the getter, so a list of the wrong
    // length is stored but not shown.
    mPrefs.speedDashGauges = gauges;
    mPrefs.storeChoices(mSettings);
}

void RuxoInterface::setSpeedDashUseGps(bool on)
{
    mPrefs.speedDashUseGps = on;
    mPrefs.storeChoices(mSettings);
}

void RuxoInterface::setSpeedDashGpsScaled(bool on)
{
    mPrefs.speedDashGpsScaled = on;
    mPrefs.storeChoices(mSettings);
}

void RuxoInterface::setSpeedDashFreewheel(bool on)
{
    mPrefs.speedDashFreewheel = on;
    // The speed sources keep their own copy of this switch, so they are told as well; storing the
    // preference alone would not change the running calculation.
    mSpeed->setFreewheel(on);
    mPrefs.storeChoices(mSettings);
}

void RuxoInterface::setSpeedDashBatteryShows(const QString &shows)
{
    mPrefs.speedDashBatteryShows = shows;
    mPrefs.storeChoices(mSettings);
}

void RuxoInterface::setSimpleUi(bool on)
{
    mPrefs.simpleUi = on;
    mPrefs.storeChoices(mSettings);
}

bool RuxoInterface::reconnectLastCan()
{
    return mPrefs.reconnectLastCan;
}

void RuxoInterface::setReconnectLastCan(bool on)
{
    mPrefs.reconnectLastCan = on;
    mPrefs.storeChoices(mSettings);
}

bool RuxoInterface::scanCanOnConnect()
{
    return mPrefs.scanCanOnConnect;
}

void RuxoInterface::setScanCanOnConnect(bool on)
{
    mPrefs.scanCanOnConnect = on;
    mPrefs.storeChoices(mSettings);
}

// Changes the map in memory only. storeChoices() writes none of the remembered lists, so the entry
// reaches the settings store with the next SessionSettings::store(). An address already in the map
// has its flag replaced.
void RuxoInterface::storeBlePreferred(const QString &address, bool preferred)
{
    mPrefs.blePreferred[address] = preferred;
}

// Looks the identifier up among the remembered hub devices and connects to the first match with
// its stored server, port, id and password. The comparison is exact, so case and blanks count
// here, unlike in SessionSettings::isPaired().
bool RuxoInterface::connectTcpHubUuid(const QString &uuid)
{
    // The const view keeps the loop from detaching, and so copying, the shared list.
    for (const TCP_HUB_DEVICE &device : std::as_const(mPrefs.tcpHubDevices)) {
        if (device.uuid() == uuid) {
            connectTcpHub(device.server, device.port, device.id, device.password);
            // True means that a device matched and the connection was requested; the outcome of
            // connectTcpHub() is not looked at.
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- speed sources

void RuxoInterface::startSpeedGps()
{
    // The speed members use mSpeed without a null test, so it has to be set before any of them is
    // called. The log members further down do test mRtLog, as a session may run without a log.
    mSpeed->startSpeedGps();
}
void RuxoInterface::stopSpeedGps()
{
    mSpeed->stopSpeedGps();
}
double RuxoInterface::gpsSpeed() const
{
    return mSpeed->gpsSpeed();
}
double RuxoInterface::gpsDistance() const
{
    return mSpeed->gpsDistance();
}
bool RuxoInterface::gpsScaleReady() const
{
    return mSpeed->gpsScaleReady();
}

double RuxoInterface::updateGpsScaledSpeed(double motorSpeed, double motorCurrent)
{
    return mSpeed->updateGpsScaledSpeed(motorSpeed, motorCurrent);
}

double RuxoInterface::hubSpeed() const
{
    return mSpeed->hubSpeed();
}

QVariantMap RuxoInterface::dashSpeed(double motorSpeed, double motorCurrent)
{
    return mSpeed->dashSpeed(motorSpeed, motorCurrent);
}

void RuxoInterface::takeHubSpeed(const QByteArray &line, qint64 timeMs)
{
    mSpeed->takeHubSpeed(line, timeMs);
}

// ---------------------------------------------------------------- realtime-data log

bool RuxoInterface::openRtLogFile(const QString &outDirectory, const QString &namePrefix)
{
    // Without a log the && stops before the call, so the caller gets the same false as for a
    // failed opening.
    return mRtLog && mRtLog->openInFolder(outDirectory, namePrefix);
}

bool RuxoInterface::openRtLogFileSaf(const QString &namePrefix)
{
    return mRtLog && mRtLog->openInGrantedFolder(namePrefix);
}

bool RuxoInterface::openRtLogFileFd(int fd, const QString &displayName)
{
    return mRtLog && mRtLog->openOnDescriptor(fd, displayName);
}

void RuxoInterface::closeRtLogFile()
{
    if (mRtLog)
        mRtLog->close();
}

bool RuxoInterface::isRtLogOpen() const
{
    return mRtLog && mRtLog->isOpen();
}
QString RuxoInterface::rtLogFilePath() const
{
    return mRtLog ? mRtLog->filePath() : QString();
}
QList<LOG_DATA> RuxoInterface::getRtLogData() const
{
    // Without a log the answer is an empty list, which a caller can loop over without a test of
    // its own.
    return mRtLog ? mRtLog->samples() : QList<LOG_DATA>();
}
bool RuxoInterface::loadRtLogFile(const QString &file)
{
    return mRtLog && mRtLog->loadFile(file);
}
bool RuxoInterface::loadRtLogFile(const QByteArray &data)
{
    return mRtLog && mRtLog->loadData(data);
}

LOG_DATA RuxoInterface::getRtLogSample(double x) const
{
    // With no log the caller receives a default-constructed sample, not an error.
    return mRtLog ? mRtLog->sampleAtFraction(x) : LOG_DATA();
}

LOG_DATA RuxoInterface::getRtLogSampleAtValTimeFromStart(int time) const
{
    return mRtLog ? mRtLog->sampleAtElapsed(time) : LOG_DATA();
}

void RuxoInterface::setRtLogQuiet(bool quiet)
{
    if (mRtLog)
        mRtLog->setQuiet(quiet);
}

SETUP_VALUES RuxoInterface::getLastSetupValues() const
{
    return mLatest->setupValues();
}

IMU_VALUES RuxoInterface::getLastImuValues() const
{
    return mLatest->imuValues();
}
