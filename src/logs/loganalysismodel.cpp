// The log analysis model: its state, binding to the session, the opens and
// the track filter. The views, the files and the live data have files of
// their own.
#include "loganalysismodel.h"

#include "commands/commands.h"
#include "logslog.h"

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
    mGnssTimer->setTimerType(Qt::PreciseTimer);
    connect(mGnssTimer, &QTimer::timeout, this, &LogAnalysisModel::pollGnssTick);
    // The saved choice is read once, here.
    mSeriesChoice = QSettings().value(seriesKey).toMap();
}

void LogAnalysisModel::registerQmlType()
{
    qmlRegisterType<LogAnalysisModel>("Morvek.ruxo.loganalysis", 1, 0, "LogAnalysisModel");
}

void LogAnalysisModel::setRuxo(RuxoInterface *ruxo)
{
    // Returning early for the same session keeps its signals from being connected twice, which
    // would deliver each sample twice.
    if (ruxo == mRuxo)
        return;
    // Without this the former session would go on feeding samples and fixes into this model.
    if (mRuxo)
        mRuxo->commands()->disconnect(this);
    mRuxo = ruxo;
    if (ruxo) {
        Commands *commands = ruxo->commands();
        // The lambdas are connected with this as their context, so disconnect(this) above removes
        // them as well as the member slots.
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
    // A fresh value also loses the filter and the reference position, so prepareOpen() has to run
    // before the next load. The error text and logChanged() are left to the caller.
    mData = LogAnalysisData();
    mRecording = {};
    mName.clear();
    takeIndex(LogIndex::of(mData));
}

void LogAnalysisModel::failOpen(const QString &error)
{
    // The log is emptied and the error set before the signal, so listeners never see the old log
    // beside the new error.
    empty();
    mError = error;
    Q_EMIT logChanged();
}

void LogAnalysisModel::prepareOpen()
{
    // Must come after mData is replaced and before rows are loaded or the trip is measured, as a
    // new LogAnalysisData starts with the filter off and a zero reference.
    mData.setFilter(mFilterOutliers, mFilterHAcc, trackFilterKm);
    mData.setEnuRef(kEnuRef);
}

void LogAnalysisModel::completeLoad(const QString &name)
{
    mError.clear();
    // Forgets the recording, so openRecording() cannot take another log's rows for its own; it
    // sets the mark again after this call.
    mRecording = {};
    if (!mData.rows.isEmpty()) {
        mName = name;
        // Shows the whole log; the bounds are fractions of it.
        mData.truncate(0, 1);
    } else {
        mName.clear();
        mError = tr("%1 has no samples").arg(name);
    }
    takeIndex(LogIndex::of(mData));
    Q_EMIT logChanged();
}

void LogAnalysisModel::takeIndex(LogIndex &&index)
{
    mTimes = std::move(index.times);
    mTimesSorted = index.timesSorted;
    mCarries = std::move(index.carries);
    mViewFirst = 0;
    // An empty log gives the range 0 to -1, which holds no row.
    mViewLast = int(mTimes.size()) - 1;
    // These depend on the whole log and are dropped with it; showRows() leaves them in place.
    mRideStats.reset();
    mPanels.reset();
    refreshWindow();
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
    // With 100 rows converted and 130 samples now, samples 100 to 129 are appended. A shorter list
    // or another first time stamp means a new recording, which is converted from the start.
    if (grows) {
        mData.rows.reserve(samples.size());
        for (qsizetype i = mRecording.rows; i < samples.size(); ++i) {
            QList<double> row;
            row.reserve(mData.headers.size());
            LogAnalysisData::appendRealtimeRow(row, samples[i]);
            mData.rows.append(std::move(row));
        }
        // Both steps cover the old rows too: the filter may have changed since they were
        // converted, and the trip is measured once all rows are in.
        prepareOpen();
        mData.computeRealtimeTrip();
        mData.updateInds();
    } else {
        mData = LogAnalysisData();
        prepareOpen();
        mData.loadRealtime(samples);
    }
    completeLoad(tr("Recording now"));
    // Set after completeLoad(), which clears it. The next call compares this count with the rows
    // held and this time with the first sample.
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
    // Headers and rows are copied, so samples that arrive later do not alter the opened log until
    // openStream() runs again.
    mData.headers = mStream.headers;
    mData.rows = mStream.rows;
    mData.updateInds();
    mData.generateMissingEntries();
    completeLoad(tr("Streaming from the device"));
    return loaded();
}

void LogAnalysisModel::close()
{
    empty();
    // Closing is not a failure, so an error left by an earlier open goes too.
    mError.clear();
    Q_EMIT logChanged();
}

void LogAnalysisModel::applyFilter()
{
    // Without a log there is nothing to redo; the next open picks the settings up through
    // prepareOpen(). It also keeps showRows() from dividing by zero.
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
    // Written as a negation so that NaN, which fails every comparison, also ends up at the
    // minimum.
    if (!(metres >= minHAcc))
        metres = minHAcc;
    if (metres > maxHAccLimit)
        metres = maxHAccLimit;
    // Compared after limiting, so repeated values beyond a limit neither redo the window nor
    // signal a change.
    if (qFuzzyCompare(metres, mFilterHAcc))
        return;
    mFilterHAcc = metres;
    applyFilter();
    Q_EMIT filterChanged();
}

void LogAnalysisModel::showRows(int first, int last)
{
    const double n = double(mTimes.size());
    // Turns row indexes into fractions of the log: of 200 rows, 49 to 99 become 0.25 and 0.5.
    mData.truncate((first + 1) / n, (last + 1) / n);
    // Kept so that applyFilter() can cut the same window again under new settings.
    mViewFirst = first;
    mViewLast = last;
    refreshWindow();
}

void LogAnalysisModel::refreshWindow()
{
    // Runs for a new log as well as a new window, since the statistics and the track depend on
    // both.
    mStatRows.reset();
    ++mTrackGeneration;
}
