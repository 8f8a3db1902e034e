/*
 * Records a ride as it happens and answers questions about it afterwards. Each takeValues call on
 * an open log gathers the session's latest setup and IMU values and a recent fix, writes them as
 * one row, and keeps the same sample in memory once the row is written. An open that gets as far
 * as the file ends in finishOpen, which empties the list, writes the header and starts
 * positioning. Loading replaces that same list, so the lookups by fraction and by elapsed time
 * work alike on recorded and loaded rides.
 */
#include "rtlog.h"

#include "commands/commands.h"
#include "logs/logslog.h"
#include "logs/rtlogformat.h"
#include "session/latestvalues.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QUrl>

#include <cmath>

#include <unistd.h>

namespace {
QString noFolderText()
{
    return QObject::tr(
        "No log folder has been chosen, or access to it was withdrawn. Pick one in the logging "
        "settings.");
}
} // namespace

void RtLog::install()
{
    RuxoInterface::setRtLogFactory([](RuxoInterface *ruxo) -> RtLogApi * { return new RtLog(ruxo); });
}

RtLog *RtLog::of(RuxoInterface *ruxo)
{
    // The cast gives null both when the session has no log and when its log is another
    // implementation of RtLogApi.
    return dynamic_cast<RtLog *>(ruxo->rtLog());
}

QString RtLog::localPath(const QString &pathOrUrl)
{
    // Only a URL goes through QUrl, so a plain path that holds a percent sign or a hash stays as
    // it is.
    return pathOrUrl.startsWith(QStringLiteral("file:/")) ? QUrl(pathOrUrl).toLocalFile() : pathOrUrl;
}

RtLog::RtLog(RuxoInterface *ruxo)
    : QObject(ruxo)
    , mRuxo(ruxo)
    , mClock([] { return QDateTime::currentDateTimeUtc(); })
    , mPositionFactory([](QObject *parent) { return QGeoPositionInfoSource::createDefaultSource(parent); })
    , mHasGrantedFolder([] { return false; })
    , mCreateGrantedFd([](const QString &) { return -1; })
{
    // Rows carry the session's newest setup and IMU records; the log only
    // notes when each arrived.
    connect(ruxo->commands(), &Commands::valuesReceived, this, &RtLog::takeValues);
    // Until the first arrival the time stays invalid, which msOfDay turns into -1 in the row.
    connect(ruxo->latest(), &LatestValues::setupValuesChanged, this, [this] { mSetupTime = now(); });
    connect(ruxo->latest(), &LatestValues::imuValuesChanged, this, [this] { mImuTime = now(); });
}

RtLog::~RtLog()
{
    close();
}

void RtLog::setGrantedFolder(std::function<bool()> hasFolder, std::function<int(const QString &)> createFd)
{
    // Both functions must be callable, as openInGrantedFolder calls them untested. A descriptor
    // from createFd passes to the log; a negative one means failure.
    mHasGrantedFolder = std::move(hasFolder);
    mCreateGrantedFd = std::move(createFd);
}

bool RtLog::openInFolder(const QString &outDirectory, const QString &namePrefix)
{
    QDir dir(localPath(outDirectory));
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
        emit failed(tr("Log to file"), tr("Output directory does not exist"));
        return false;
    }

    // The prefix names a kind of log, not a place: it stays in the folder.
    if (namePrefix.contains(u'/') || namePrefix.contains(u'\\') ||
        namePrefix.contains(QStringLiteral(".."))) {
        emit failed(tr("Log to file"), tr("Could not open file for writing."));
        return false;
    }

    // The checks above return first, so a refused folder or prefix leaves a running log open. From
    // here on that log has ended, and mFile must be closed before it takes another name.
    close();

    // Two logs opened in the same second would share a name: the second
    // takes the first free one instead of truncating the first.
    const QString base = RtLogFormat::fileName(namePrefix, now().toLocalTime());
    bool opened = false;
    for (int attempt = 1; attempt <= maxNameAttempts && !opened; ++attempt) {
        QString name = base;
        // The suffix goes in front of the four characters of ".csv": attempt 2 turns ride.csv into
        // ride_2.csv.
        if (attempt > 1)
            name.insert(name.size() - 4, QStringLiteral("_%1").arg(attempt));
        mFile.setFileName(dir.filePath(name));
        if (mFile.exists())
            continue;
        // NewOnly refuses an existing file, so one that appears after the check above is not
        // truncated; the loop moves on to the next number.
        opened = mFile.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly);
        mDisplayName = name;
        if (!opened && !mFile.exists())
            break; // not a name clash: the folder refuses new files
    }
    return finishOpen(opened);
}

bool RtLog::openInGrantedFolder(const QString &namePrefix)
{
    if (!mHasGrantedFolder()) {
        emit failed(tr("Log to file"), noFolderText());
        return false;
    }
    const QString name = RtLogFormat::fileName(namePrefix, now().toLocalTime());
    const int fd = mCreateGrantedFd(name);
    if (fd < 0) {
        emit failed(tr("Log to file"),
                    tr("Could not create a log file in the chosen folder. It may have been deleted, "
                       "or be on storage that is no longer available."));
        return false;
    }
    return openOnDescriptor(fd, name);
}

bool RtLog::openOnDescriptor(int fd, const QString &displayName)
{
    if (fd < 0)
        return false;
    close();
    // AutoCloseHandle ties the descriptor to mFile, so closing the log closes it too and the
    // caller must not.
    const bool opened = mFile.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle);
    if (!opened)
        ::close(fd); // handed over to the log either way
    mDisplayName = displayName;
    return finishOpen(opened);
}

bool RtLog::finishOpen(bool ok)
{
    // Cleared even when the open failed: the samples of the previous log do not survive an attempt
    // that got this far.
    mSamples.clear();
    if (!ok) {
        emit failed(tr("Log to file"), tr("Could not open file for writing."));
        return false;
    }
    // writeToFile has already closed the log and reported the reason, so no second message is
    // sent.
    if (!writeToFile(RtLogFormat::headerLine()))
        return false;
    // A missing position source is reported but does not fail the open; rows are then logged
    // without a position.
    startPositionSource();
    return true;
}

bool RtLog::writeToFile(const QByteArray &bytes)
{
    // A write may only fill a buffer. Flushing each row makes a failure show at the row that met
    // it, and keeps earlier rows if the program dies.
    if (mFile.write(bytes) == bytes.size() && mFile.flush())
        return true;
    // A full disk or a vanished device: the log ends here rather than
    // counting rows that never reached the file.
    const QString reason = mFile.errorString();
    qCWarning(lcLogs) << "realtime log: writing" << mDisplayName << "failed:" << reason;
    // Closing resets the error string, which is why the reason was copied beforehand.
    close();
    emit failed(tr("Log to file"), tr("Could not write to the log file (%1); logging stopped.").arg(reason));
    return false;
}

void RtLog::startPositionSource()
{
    // close() leaves the source running, so a later open finds the previous one here and replaces
    // it.
    if (mPositionSource)
        mPositionSource->deleteLater();
    mPositionSource = mPositionFactory(this);
    if (!mPositionSource) {
        emit failed(tr("Positioning"), tr("Could not get Positioning Working."));
        return;
    }
    connect(mPositionSource, &QGeoPositionInfoSource::positionUpdated, this, &RtLog::takePosition);
    mPositionSource->setUpdateInterval(positionIntervalMs);
    mPositionSource->startUpdates();
}

void RtLog::close()
{
    if (mFile.isOpen())
        mFile.close();
}

QString RtLog::filePath() const
{
    const QFileInfo info(mFile.fileName());
    // canonicalFilePath is empty for a file that does not exist, hence the check before using it.
    if (!mFile.fileName().isEmpty() && info.exists())
        return info.canonicalFilePath();
    return mDisplayName;
}

void RtLog::takePosition(const QGeoPositionInfo &info)
{
    mPosition = info;
    // The arrival time on the log's own clock, so that the age of a fix is not measured against
    // the fix's own timestamp.
    mPositionTime = now();
}

void RtLog::takeValues(const MC_VALUES &values)
{
    if (!mFile.isOpen())
        return;

    const QDateTime t = now();
    LOG_DATA s;
    s.values = values;
    s.setupValues = mRuxo->latest()->setupValues();
    s.imuValues = mRuxo->latest()->imuValues();
    s.valTime = RtLogFormat::msOfDay(t);
    s.aux1 = RtLogFormat::msOfDay(mSetupTime);
    s.aux2 = RtLogFormat::msOfDay(mImuTime);

    // secsTo drops the fraction: a fix that arrived 2.9 s ago counts as 2 and is used, one from
    // 3.0 s ago is not. Without a fresh fix the position fields keep their LOG_DATA defaults.
    const bool fresh = mPosition && mPosition->isValid() && mPositionTime.isValid() &&
                       mPositionTime.secsTo(t) <= maxFixAgeSeconds;
    if (fresh) {
        const auto attr = [this](QGeoPositionInfo::Attribute a) {
            return mPosition->hasAttribute(a) ? mPosition->attribute(a) : 0.0;
        };
        const QGeoCoordinate c = mPosition->coordinate();
        s.posTime = RtLogFormat::msOfDay(mPosition->timestamp());
        s.lat = c.latitude();
        s.lon = c.longitude();
        // A fix without height has NaN as its altitude, which must not reach the row.
        s.alt = std::isnan(c.altitude()) ? 0.0 : c.altitude();
        s.gVel = attr(QGeoPositionInfo::GroundSpeed);
        s.vVel = attr(QGeoPositionInfo::VerticalSpeed);
        s.hAcc = attr(QGeoPositionInfo::HorizontalAccuracy);
        s.vAcc = attr(QGeoPositionInfo::VerticalAccuracy);
    }

    mRowBuffer.clear();
    RtLogFormat::appendRow(mRowBuffer, s);
    if (writeToFile(mRowBuffer))
        appendSample(s);
}

void RtLog::appendSample(const LOG_DATA &sample)
{
    if (mSamples.size() >= maxSamples)
        mSamples.removeFirst();
    mSamples.append(sample);
}

bool RtLog::loadFile(const QString &file)
{
    const QString path = localPath(file);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit failed(tr("Read Log File"), tr("Could not open\n") + file + tr("\nfor reading."));
        return false;
    }
    const QByteArray data = f.readAll();
    f.close();
    return load(data, QFileInfo(path).fileName());
}

bool RtLog::loadData(const QByteArray &data)
{
    return load(data, QString());
}

bool RtLog::load(const QByteArray &data, const QString &name)
{
    bool isLog = false;
    // Parsed into a local list, so data that is refused leaves the current samples untouched.
    QList<LOG_DATA> samples = RtLogFormat::parse(data, maxSamples, &isLog);
    if (!isLog) {
        qCDebug(lcLogs) << "realtime log: not a log:" << name << data.size() << "bytes";
        const QString what = name.isEmpty() ? tr("The data") : name;
        emit failed(tr("Read Log File"), tr("%1 is not a realtime data log; nothing was loaded.").arg(what));
        return false;
    }
    mSamples = std::move(samples);
    mRuxo->emitStatusMessage(tr("Loaded %1 log entries").arg(mSamples.size()), true);
    return true;
}

LOG_DATA RtLog::sampleAtFraction(double x) const
{
    // With 101 samples, 0.5 gives index 50 and 0.999 gives 99; only 1.0 reaches the last one, 100.
    const double index = std::trunc(x * double(mSamples.size() - 1));
    // Written as a negation so that NaN fails it too. An empty list is caught here as well, since
    // no index is below a size of 0.
    if (!(index >= 0) || index >= double(mSamples.size()))
        return LOG_DATA();
    return mSamples.at(qsizetype(index));
}

LOG_DATA RtLog::sampleAtElapsed(int timeMs) const
{
    if (mSamples.isEmpty())
        return LOG_DATA();
    // In 64 bits: a damaged file may carry any two 32-bit times.
    const qint64 start = mSamples.first().valTime;
    for (const LOG_DATA &s : mSamples) {
        qint64 elapsed = s.valTime - start;
        // Times restart at midnight UTC: from a start of 86399000, a sample at 500 gives
        // -86398500, and adding a day makes it 1500 ms.
        if (elapsed < 0)
            elapsed += RtLogFormat::millisPerDay;
        if (elapsed >= timeMs)
            return s;
    }
    // A time beyond the end of the log gives the first sample, not the last.
    return mSamples.first();
}
