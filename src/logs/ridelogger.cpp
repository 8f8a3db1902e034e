/*
 * Keeps a CSV log of the ride running without the user starting it. A one-second tick starts or
 * resumes the log: it works out which controller to ask, opens the session's realtime log and
 * starts the poll timer, which requests the values to record. Losing the link only starts a grace
 * timer; the file stays open, to be continued if the same vehicle returns in time. mHeld blocks
 * new starts after a failure, a full log or a manual close, until the link drops or logging is
 * switched on again. Pruning removes old files and may end the running log.
 */
#include "ridelogger.h"

#include "commands/commands.h"
#include "logs/logslog.h"
#include "logs/rtlog.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>

namespace {

const QString alwaysKey = QStringLiteral("rideLog/always");
const QString capKey = QStringLiteral("rideLog/capMb");
const QString folderKey = QStringLiteral("path_rt_log");
const QString namePrefix = QStringLiteral("ride-");

bool isRideLogName(const QString &name)
{
    return name.startsWith(namePrefix, Qt::CaseSensitive) &&
           name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

} // namespace

void RideLogger::install()
{
    // The session is also the QObject parent, so Qt deletes the logger along with it.
    RuxoInterface::setRideLogFactory(
        [](RuxoInterface *ruxo) -> QObject * { return new RideLogger(ruxo, ruxo); });
}

RideLogger *RideLogger::of(RuxoInterface *ruxo)
{
    return qobject_cast<RideLogger *>(ruxo->rideLog());
}

RideLogger::RideLogger(RuxoInterface *ruxo, QObject *parent)
    : QObject(parent)
    , mRuxo(ruxo)
    , mPollTimer(new QTimer(this))
    , mTickTimer(new QTimer(this))
    , mGraceTimer(new QTimer(this))
    , mFreeSpace([](const QString &folder) {
        const QStorageInfo storage(folder);
        return storage.isValid() ? storage.bytesAvailable() : qint64(-1);
    })
    , mClock([] {
        // One steady timer serves all loggers and starts at its first reading, so stamps begin
        // near 0; changes to the wall clock do not affect the ages.
        static QElapsedTimer steady;
        if (!steady.isValid())
            steady.start();
        return steady.elapsed();
    })
{
    const QSettings settings;
    mEnabled = settings.value(alwaysKey, false).toBool();
    mCapMb = clampCapMb(settings.value(capKey, defaultCapMb).toInt());

    mPollTimer->setInterval(pollIntervalMs);
    mPollTimer->setTimerType(Qt::PreciseTimer);
    mTickTimer->setInterval(tickIntervalMs);
    mTickTimer->setTimerType(Qt::PreciseTimer);
    mGraceTimer->setSingleShot(true);
    mGraceTimer->setTimerType(Qt::PreciseTimer);
    connect(mPollTimer, &QTimer::timeout, this, &RideLogger::poll);
    connect(mTickTimer, &QTimer::timeout, this, &RideLogger::tick);
    connect(mGraceTimer, &QTimer::timeout, this, &RideLogger::vehicleDidNotComeBack);
    connect(mRuxo, &RuxoInterface::fwRxChanged, this, &RideLogger::onFwRx);
    connect(mRuxo, &RuxoInterface::portConnectedChanged, this, &RideLogger::onLink);
    // A reply is stamped whoever asked for it; poll() uses the age of these stamps to decide what
    // to request.
    connect(mRuxo->commands(), &Commands::valuesReceived, this, [this] { mValuesAt = mClock(); });
    connect(mRuxo->commands(), &Commands::valuesSetupReceived, this, [this] { mSetupAt = mClock(); });
    mTickTimer->start();
}

int RideLogger::clampCapMb(int mb)
{
    return std::clamp(mb, minCapMb, maxCapMb);
}

// Reads the setting at each call, so a changed folder is used by the next start or prune.
QString RideLogger::folder() const
{
    const QString fallback =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/logs");
    // The same conversion as the realtime log's, so both mean one folder.
    const QString path = RtLog::localPath(QSettings().value(folderKey, fallback).toString());
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void RideLogger::setEnabled(bool on)
{
    if (on == mEnabled)
        return;
    mEnabled = on;
    QSettings().setValue(alwaysKey, on);
    Q_EMIT enabledChanged();
    if (on) {
        mHeld = false;
        QTimer::singleShot(0, this, &RideLogger::tick);
    } else {
        closeLog(QStringLiteral("turned off"));
        mPollTimer->stop();
    }
}

void RideLogger::setCapMb(int mb)
{
    // Clamped before the comparison: 5 becomes 10, and setting 5 again then changes nothing.
    mb = clampCapMb(mb);
    if (mb == mCapMb)
        return;
    mCapMb = mb;
    QSettings().setValue(capKey, mb);
    Q_EMIT capMbChanged();
    if (mActive)
        prune();
}

void RideLogger::tick()
{
    if (mActive && !ownLogOpen()) {
        // The user closed the log (the logging box): forget it and hold.
        const QString name = mCurrentName;
        mActive = false;
        mCurrentName.clear();
        mGraceTimer->stop();
        mPollTimer->stop();
        // Without the hold, a following tick could open a new log right after the user closed this
        // one.
        mHeld = true;
        Q_EMIT activeChanged();
        Q_EMIT logClosed(name, QStringLiteral("closed by hand"));
        setStatus(tr("Ride log saved"));
        return;
    }
    if (!mEnabled || mHeld || !mRuxo->isPortConnected() || !mRuxo->fwRx() ||
        mRuxo->commands()->isLimitedMode())
        return;
    if (!mTargetReady && !workOutTarget())
        return;

    if (mActive) {
        // A running grace timer here means the link was lost and is back.
        if (mGraceTimer->isActive()) {
            mGraceTimer->stop();
            if (vehicleIdentity() != mVehicle) {
                closeLog(QStringLiteral("another vehicle"));
                if (!startLog())
                    return;
            } else {
                setStatus(tr("Ride log continues: %1").arg(mCurrentName));
                report(mStatus, true);
                Q_EMIT logStarted(mCurrentName, true);
            }
        }
    } else if ((mRuxo->rtLog() && mRuxo->rtLog()->isOpen()) || !startLog()) {
        return; // a log started by hand is open, or the start failed
    }

    if (!mPollTimer->isActive())
        mPollTimer->start();
    if (++mTicks % pruneEveryTicks == 0)
        prune();
}

// mTarget is -2 while unknown, -1 to ask without a CAN override, and 0 or more to ask through a
// temporary one. A false return is retried by the next tick.
bool RideLogger::workOutTarget()
{
    if (mRuxo->canTmpOverrideActive())
        return false;
    if (mRuxo->getLastFwRxParams().hwType == HW_TYPE_RUXO) {
        mTarget = -1;
    } else {
        // A battery board or a custom module: the vehicle's controller.
        mTarget = mRuxo->liveController();
        if (mTarget < -1)
            mTarget = -2;
    }
    mTargetReady = mTarget != -2;
    return mTargetReady;
}

bool RideLogger::startLog()
{
    const QString dir = folder();
    if (!QDir().mkpath(dir)) {
        // Held so that the tick does not repeat the attempt and its message every second.
        mHeld = true;
        setStatus(tr("Ride log: could not make the folder %1").arg(dir));
        report(mStatus, false);
        return false;
    }
    const qint64 free = mFreeSpace(dir);
    // A negative value means the free space is unknown, and the log is started anyway.
    if (free >= 0 && free < freeSpaceFloor) {
        mHeld = true;
        setStatus(tr("Ride log not started: the disk is nearly full"));
        report(mStatus, false);
        return false;
    }

    mCurrentName.clear();
    // Runs before the new file exists and with no ride log active, so every ride log in the folder
    // may be chosen.
    prune();
    // Problems opening go to the status line, not a dialog over the ride.
    RtLogApi *log = mRuxo->rtLog();
    if (!log)
        return false;
    log->setQuiet(true);
    const bool opened = log->openInFolder(dir, namePrefix);
    log->setQuiet(false);
    if (!opened) {
        mHeld = true;
        setStatus(tr("Ride log could not be started"));
        report(mStatus, false);
        return false;
    }

    mActive = true;
    mCurrentName = QFileInfo(mRuxo->rtLog() ? mRuxo->rtLog()->filePath() : QString()).fileName();
    mVehicle = vehicleIdentity();
    mTicks = 0;
    mValuesAt = -1; // the first poll asks at once
    qCDebug(lcLogs) << "ride log: started" << mCurrentName;
    Q_EMIT activeChanged();
    setStatus(tr("Ride log started: %1").arg(mCurrentName));
    report(mStatus, true);
    Q_EMIT logStarted(mCurrentName, false);
    return true;
}

// State is cleared before the file is closed and the signals go out, so a slot that calls back in
// finds no active log. The name is copied first because the ownership check and the messages still
// need it.
void RideLogger::closeLog(const QString &why)
{
    if (!mActive)
        return;
    mGraceTimer->stop();
    mPollTimer->stop();
    const QString name = mCurrentName;
    mActive = false;
    mCurrentName.clear();
    // Only the log this logger opened: a log the user opened since stays.
    if (ownLogOpen(name))
        if (mRuxo->rtLog())
            mRuxo->rtLog()->close();
    qCDebug(lcLogs) << "ride log: closed" << name << why;
    Q_EMIT activeChanged();
    setStatus(tr("Ride log saved: %1").arg(name));
    report(mStatus, true);
    Q_EMIT logClosed(name, why);
}

void RideLogger::poll()
{
    if (!mActive || !mTargetReady || !mRuxo->isPortConnected())
        return;
    // Another part of the application polls fast enough; its replies fill
    // the log.
    if (fresh(mValuesAt))
        return;
    // An override that is already running was set elsewhere; this round is skipped rather than
    // redirecting it.
    if (mRuxo->canTmpOverrideActive())
        return;
    Commands *commands = mRuxo->commands();
    // The override is set only around these requests and ended right after them, so later commands
    // are not sent to this target by mistake.
    if (mTarget >= 0)
        mRuxo->canTmpOverride(true, mTarget);
    if (!fresh(mSetupAt))
        commands->getValuesSetup();
    commands->getImuData(0xFFFF);
    commands->getValues();
    if (mTarget >= 0)
        mRuxo->canTmpOverrideEnd();
}

void RideLogger::prune()
{
    const QString dir = folder();
    // The wildcard match ignores case; toRemove drops names such as "Ride-1.csv" that differ from
    // the prefix in case.
    const QFileInfoList files = QDir(dir).entryInfoList({namePrefix + QStringLiteral("*.csv")},
                                                        QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<Entry> entries;
    qint64 ownSize = 0;
    for (const QFileInfo &file : files) {
        entries.append({file.fileName(), file.size()});
        if (mActive && file.fileName() == mCurrentName)
            ownSize = file.size();
    }
    for (const QString &name :
         toRemove(entries, qint64(mCapMb) * bytesPerMb, mActive ? mCurrentName : QString())) {
        if (QFile::remove(QDir(dir).filePath(name)))
            qCDebug(lcLogs) << "ride log: removed" << name;
        else
            qCWarning(lcLogs) << "ride log: could not remove" << name;
    }
    // Deleting other files cannot help when the open log alone is over the cap, so it is closed
    // and held until the link drops or logging is enabled anew.
    if (mActive && ownSize > qint64(mCapMb) * bytesPerMb) {
        closeLog(QStringLiteral("it reached the size limit"));
        mHeld = true;
        setStatus(tr("Ride log stopped: it reached the %1 MB limit").arg(mCapMb));
        report(mStatus, false);
    }
}

// The open log adds to the total but is not a candidate. With a cap of 500 and logs of 200, 200
// and 150 plus an open one of 100, the total is 650; dropping the oldest leaves 450 and the loop
// stops.
QStringList RideLogger::toRemove(const QList<Entry> &entries, qint64 capBytes, const QString &current)
{
    qint64 total = 0;
    QList<Entry> candidates;
    for (const Entry &entry : entries) {
        if (!isRideLogName(entry.name))
            continue;
        total += entry.size;
        if (entry.name != current)
            candidates.append(entry);
    }
    // The names carry the start time: by name is oldest first.
    std::sort(candidates.begin(), candidates.end(),
              [](const Entry &a, const Entry &b) { return a.name.compare(b.name, Qt::CaseSensitive) < 0; });
    QStringList doomed;
    for (const Entry &entry : std::as_const(candidates)) {
        if (total <= capBytes)
            break;
        doomed.append(entry.name);
        total -= entry.size;
    }
    return doomed;
}

void RideLogger::vehicleDidNotComeBack()
{
    closeLog(QStringLiteral("the vehicle did not come back"));
}

// A firmware reply may come from a different board than before, so the target is worked out anew.
// The tick is queued and runs after this signal has been handled.
void RideLogger::onFwRx(bool rx, bool limited)
{
    if (!rx)
        return;
    mTarget = -2;
    mTargetReady = false;
    mTicks = 0;
    if (!limited)
        QTimer::singleShot(0, this, &RideLogger::tick);
}

// Only the loss is handled here; the way back runs through onFwRx and tick.
void RideLogger::onLink()
{
    if (mRuxo->isPortConnected())
        return;
    mPollTimer->stop();
    mTarget = -2;
    mTargetReady = false;
    mHeld = false; // the next connection may start a new log
    // A further loss before the log has resumed does not restart the 60 seconds.
    if (mActive && !mGraceTimer->isActive()) {
        mGraceTimer->start(gracePeriodMs);
        setStatus(tr("Ride log paused: not connected"));
    }
}

void RideLogger::setStatus(const QString &text)
{
    if (text == mStatus)
        return;
    mStatus = text;
    Q_EMIT statusChanged();
}

void RideLogger::report(const QString &text, bool isGood)
{
    mRuxo->emitStatusMessage(text, isGood);
}

bool RideLogger::ownLogOpen(const QString &name) const
{
    return (mRuxo->rtLog() && mRuxo->rtLog()->isOpen()) &&
           QFileInfo(mRuxo->rtLog() ? mRuxo->rtLog()->filePath() : QString()).fileName() == name;
}

// A stamp of -1 means no reply yet. With the limit of 150 ms, a reply stamped at 1000 is fresh at
// 1149 and stale at 1150.
bool RideLogger::fresh(qint64 stampMs) const
{
    return stampMs >= 0 && mClock() - stampMs < repliesFreshMs;
}

// The uuid from the last firmware reply: startLog stores it and tick compares it after a
// reconnect.
QByteArray RideLogger::vehicleIdentity() const
{
    return mRuxo->getLastFwRxParams().uuid;
}
