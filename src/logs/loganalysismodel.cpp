// The log analysis model: its state, binding to the session, the opens and
// the track filter. The views, the files and the live data have files of
// their own.
#include "loganalysismodel.h"

#include "logslog.h"
#include "rtlogcolumnloader.h"
#include "commands/commands.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QtQml>

#include <cmath>

namespace {

const QString seriesKey = QStringLiteral("loganalysis_mobile/series");

} // namespace

LogAnalysisModel::LogAnalysisModel(QObject *parent)
    : QObject(parent)
    , mStreamTimer(new QTimer(this))
    , mGnssTimer(new QTimer(this))
{
    // The controller's rate is honoured as closely as the platform allows.
    mStreamTimer->setTimerType(Qt::PreciseTimer);
    connect(mStreamTimer, &QTimer::timeout, this, &LogAnalysisModel::streamTick);
    mGnssTimer->setInterval(gnssPollMs);
    connect(mGnssTimer, &QTimer::timeout, this, &LogAnalysisModel::pollGnssTick);
    mSeriesChoice = QSettings().value(seriesKey).toMap();
}

LogAnalysisModel::~LogAnalysisModel() = default;

void LogAnalysisModel::registerQmlType()
{
    qmlRegisterType<LogAnalysisModel>("Morvek.ruxo.loganalysis", 1, 0, "LogAnalysisModel");
}

void LogAnalysisModel::setRuxo(RuxoInterface *ruxo)
{
    if (ruxo == mRuxo)
        return;
    if (mRuxo)
        mRuxo->commands()->disconnect(this);
    mRuxo = ruxo;
    if (ruxo) {
        Commands *commands = ruxo->commands();
        connect(commands, &Commands::logConfigField, this,
                [this](int fieldInd, const LOG_HEADER &header) { mStream.setField(fieldInd, header); });
        connect(commands, &Commands::logSamples, this, [this](int fieldStart, const QList<double> &samples) {
            mStream.setSamples(fieldStart, samples);
        });
        connect(commands, &Commands::logStart, this, [this](int fieldNum, double rateHz, bool appendTime) {
            takeLogStart(fieldNum, rateHz, appendTime);
        });
        connect(commands, &Commands::gnssRx, this, [this](const GNSS_DATA &fix) { takeGnss(fix); });
        connect(commands, &Commands::fileProgress, this, &LogAnalysisModel::takeFileProgress);
        connect(commands, &Commands::logStop, this, &LogAnalysisModel::takeLogStop);
    }
    Q_EMIT ruxoChanged();
}

QString LogAnalysisModel::localPath(const QString &path)
{
    const QUrl url(path);
    return url.isLocalFile() ? url.toLocalFile() : path;
}

void LogAnalysisModel::empty()
{
    mData = LogAnalysisData();
    mRecording = {};
    mTimes.clear();
    mName.clear();
    mViewFirst = 0;
    mViewLast = -1;
    refreshLoad();
}

void LogAnalysisModel::failOpen(const QString &error)
{
    empty();
    mError = error;
    Q_EMIT logChanged();
}

void LogAnalysisModel::prepareOpen()
{
    mData.setFilter(mFilterOutliers, mFilterHAcc, trackFilterKm);
    mData.setEnuRef(kEnuRef);
}

bool LogAnalysisModel::openFile(const QString &path)
{
    const QString local = localPath(path);
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        failOpen(tr("Could not open %1").arg(local));
        return false;
    }
    const QString name = QFileInfo(local).fileName();
    // A realtime-data log goes through the loader in chunks, straight into
    // columns, without holding the whole file in memory; a column CSV is
    // read whole.
    LogAnalysisData probe;
    const bool columnCsv = probe.openCsv(file.peek(headerPeekBytes)) != LogAnalysisData::OpenNotColumnCsv;
    if (columnCsv) {
        const QByteArray bytes = file.readAll();
        file.close();
        mData = LogAnalysisData();
        prepareOpen();
        finishLoad(name, mData.openCsv(bytes), bytes);
    } else {
        file.close();
        loadRealtime([&](LogAnalysisData &target) { return RtLogColumnLoader::loadFile(local, target); });
        completeLoad(name);
    }
    if (!loaded())
        return false;
    recordRecent(local);
    return true;
}

bool LogAnalysisModel::openData(const QString &name, const QByteArray &data)
{
    mData = LogAnalysisData();
    prepareOpen();
    finishLoad(name, mData.openCsv(data), data);
    return loaded();
}

void LogAnalysisModel::loadRealtime(const std::function<bool(LogAnalysisData &)> &load)
{
    // Parsed here, straight into columns: the session's own recording is
    // never replaced by a file being looked at.
    LogAnalysisData parsed;
    parsed.setFilter(mFilterOutliers, mFilterHAcc, trackFilterKm);
    parsed.setEnuRef(kEnuRef);
    if (!load(parsed)) {
        mData = LogAnalysisData();
        return;
    }
    mData = std::move(parsed);
    if (mRuxo)
        mRuxo->emitStatusMessage(tr("Loaded %1 log entries").arg(mData.rows.size()), true);
}

void LogAnalysisModel::finishLoad(const QString &name, LogAnalysisData::OpenResult result,
                                  const QByteArray &bytes)
{
    if (result == LogAnalysisData::OpenNotColumnCsv)
        loadRealtime([&](LogAnalysisData &target) { return RtLogColumnLoader::loadBytes(bytes, target); });
    else if (result != LogAnalysisData::OpenOk)
        mData = LogAnalysisData();
    completeLoad(name);
}

void LogAnalysisModel::completeLoad(const QString &name)
{
    mError.clear();
    mRecording = {};
    if (!mData.rows.isEmpty()) {
        mName = name;
        mData.truncate(0, 1);
        mTimes = mData.times();
        mViewFirst = 0;
        mViewLast = int(mTimes.size()) - 1;
    } else {
        mTimes.clear();
        mName.clear();
        mViewFirst = 0;
        mViewLast = -1;
        mError = tr("%1 has no samples").arg(name);
    }
    refreshLoad();
    Q_EMIT logChanged();
}

bool LogAnalysisModel::openRecording()
{
    const QList<LOG_DATA> samples = mRuxo && mRuxo->rtLog() ? mRuxo->rtLog()->samples() : QList<LOG_DATA>();
    if (samples.isEmpty()) {
        failOpen(tr("Nothing recorded yet"));
        return false;
    }
    // Following a recording: the samples converted before are still the
    // head of the list, so only the new ones are converted.
    const bool grows = mRecording.rows > 0 && mData.rows.size() == mRecording.rows &&
                       samples.size() >= mRecording.rows && samples.first().valTime == mRecording.firstTime;
    if (grows) {
        mData.rows.reserve(samples.size());
        for (qsizetype i = mRecording.rows; i < samples.size(); ++i) {
            QList<double> row;
            row.reserve(mData.headers.size());
            LogAnalysisData::appendRealtimeRow(row, samples[i]);
            mData.rows.append(std::move(row));
        }
        prepareOpen();
        mData.computeRealtimeTrip();
        mData.updateInds();
    } else {
        mData = LogAnalysisData();
        prepareOpen();
        mData.loadRealtime(samples);
    }
    finishLoad(tr("Recording now"), LogAnalysisData::OpenOk, {});
    mRecording = {samples.size(), samples.first().valTime};
    return loaded();
}

bool LogAnalysisModel::openStream()
{
    if (mStream.rows.isEmpty() || mStream.fieldsPending) {
        failOpen(tr("The device has streamed nothing yet"));
        return false;
    }
    mData = LogAnalysisData();
    prepareOpen();
    mData.headers = mStream.headers;
    mData.rows = mStream.rows;
    mData.updateInds();
    mData.generateMissingEntries();
    finishLoad(tr("Streaming from the device"), LogAnalysisData::OpenOk, {});
    return loaded();
}

void LogAnalysisModel::close()
{
    empty();
    mError.clear();
    Q_EMIT logChanged();
}

void LogAnalysisModel::applyFilter()
{
    if (mTimes.isEmpty())
        return;
    mData.setFilter(mFilterOutliers, mFilterHAcc, trackFilterKm);
    showRows(mViewFirst, mViewLast);
}

void LogAnalysisModel::setFilterOutliers(bool on)
{
    if (on == mFilterOutliers)
        return;
    mFilterOutliers = on;
    applyFilter();
    Q_EMIT filterChanged();
}

void LogAnalysisModel::setFilterHAcc(double metres)
{
    if (!(metres >= minHAcc))
        metres = minHAcc;
    if (metres > maxHAccLimit)
        metres = maxHAccLimit;
    if (qFuzzyCompare(metres, mFilterHAcc))
        return;
    mFilterHAcc = metres;
    applyFilter();
    Q_EMIT filterChanged();
}

void LogAnalysisModel::showRows(int first, int last)
{
    const double n = double(mTimes.size());
    mData.truncate((first + 1) / n, (last + 1) / n);
    mViewFirst = first;
    mViewLast = last;
    refreshWindow();
}

void LogAnalysisModel::refreshLoad()
{
    mTimesSorted = std::is_sorted(mTimes.cbegin(), mTimes.cend());
    const qsizetype columns = mData.headers.size();
    mCarries = QList<bool>(columns, false);
    for (const QList<double> &row : std::as_const(mData.rows)) {
        for (qsizetype c = 0; c < columns && c < row.size(); ++c) {
            if (row[c] != 0)
                mCarries[c] = true;
        }
    }
    mRideStats.reset();
    mPanels.reset();
    refreshWindow();
}

void LogAnalysisModel::refreshWindow()
{
    mStatRows.reset();
    ++mTrackGeneration;
}
