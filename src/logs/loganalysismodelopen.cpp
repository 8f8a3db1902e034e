// Opening logs from files and bytes: read on the GUI thread by openFile and
// openData, or on a worker by their Async forms, which report progress, can
// be cancelled and hand the parsed log to the model in one step, so that the
// window keeps drawing while an hour-long log is read.
#include "loganalysismodel.h"

#include "protocol/backgroundwork.h"
#include "protocol/framebudget.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>

#include <utility>

namespace {

// Progress steps finer than this are not worth a signal.
constexpr double progressStep = 0.01;

} // namespace

LogAnalysisModel::~LogAnalysisModel()
{
    // The worker holds nothing of the model: it is told to stop, and its
    // result is never looked at.
    if (mOpenWatcher) {
        mOpenWatcher->disconnect(this);
        mOpenWatcher->cancel();
        mOpenWatcher->waitForFinished();
    }
}

LogOpen::Filter LogAnalysisModel::openFilter() const
{
    return {mFilterOutliers, mFilterHAcc, trackFilterKm, kEnuRef};
}

bool LogAnalysisModel::openFile(const QString &path)
{
    cancelOpen();
    const QString local = localPath(path);
    return adopt(LogOpen::readFile(local, openFilter()), local);
}

bool LogAnalysisModel::openData(const QString &name, const QByteArray &data)
{
    cancelOpen();
    return adopt(LogOpen::readBytes(name, data, openFilter()), QString());
}

bool LogAnalysisModel::adopt(ParsedLog &&parsed, const QString &recentPath)
{
    if (!parsed.readError.isEmpty()) {
        failOpen(parsed.readError);
        return false;
    }
    mData = std::move(parsed.data);
    mRecording = {};
    mError.clear();
    if (parsed.realtimeRead && mRuxo)
        mRuxo->emitStatusMessage(tr("Loaded %1 log entries").arg(mData.rows.size()), true);
    if (!mData.rows.isEmpty()) {
        mName = parsed.name;
    } else {
        mName.clear();
        mError = tr("%1 has no samples").arg(parsed.name);
    }
    takeIndex(std::move(parsed.index));
    Q_EMIT logChanged();
    if (!loaded())
        return false;
    if (!recentPath.isEmpty())
        recordRecent(recentPath);
    return true;
}

bool LogAnalysisModel::opening() const
{
    return mOpenWatcher != nullptr || mTakeOverEnd.pending;
}

// The end of a take-over: the open is over for whoever waits on it (the
// page's busy overlay goes, the recent list gets the file). It runs in a
// turn of the event loop of its own after the log was taken over, so that
// the two never hold the window together, or at once when the opens are
// used again first.
void LogAnalysisModel::endTakeOver()
{
    if (!mTakeOverEnd.pending)
        return;
    // The page's reactions count against the window's next frame.
    FrameBudget::Spending spending;
    const TakeOverEnd end = std::exchange(mTakeOverEnd, {});
    if (end.ok && !end.recentPath.isEmpty())
        recordRecentInBackground(end.recentPath);
    Q_EMIT openingChanged();
    Q_EMIT openFinished(end.ok);
}

void LogAnalysisModel::openFileAsync(const QString &path)
{
    const QString local = localPath(path);
    const LogOpen::Filter filter = openFilter();
    startOpen([local, filter](
                  const LogOpen::Progress &progress) { return LogOpen::readFile(local, filter, progress); },
              local);
}

void LogAnalysisModel::openDataAsync(const QString &name, const QByteArray &data)
{
    const LogOpen::Filter filter = openFilter();
    startOpen(
        [name, data, filter](const LogOpen::Progress &progress) {
            return LogOpen::readBytes(name, data, filter, progress);
        },
        QString());
}

void LogAnalysisModel::startOpen(const std::function<ParsedLog(const LogOpen::Progress &)> &read,
                                 const QString &recentPath)
{
    endTakeOver();
    const bool wasOpening = opening();
    if (wasOpening) {
        // The open it replaces finishes as cancelled.
        mOpenWatcher->disconnect(this);
        mOpenWatcher->cancel();
        mOpenWatcher->deleteLater();
        mOpenWatcher = nullptr;
        Q_EMIT openFinished(false);
    }
    auto *watcher = new QFutureWatcher<ParsedLog>(this);
    mOpenWatcher = watcher;
    setOpenProgress(0);
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, watcher](int permille) {
        if (watcher == mOpenWatcher)
            setOpenProgress(permille / 1000.0);
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, recentPath] {
        if (watcher != mOpenWatcher)
            return;
        // The take-over and the page's reactions to it (a log shown, its
        // panels made) count against the window's next frame: the charts
        // and the map wait for a later one if it is spent.
        FrameBudget::Spending spending;
        mOpenWatcher = nullptr;
        watcher->deleteLater();
        const QFuture<ParsedLog> future = watcher->future();
        const bool done = !future.isCanceled() && future.resultCount() > 0;
        bool ok = false;
        if (done) {
            ParsedLog parsed = watcher->future().takeResult();
            if (!parsed.cancelled) {
                const bool filterKept =
                    parsed.data.filterOutliers == mFilterOutliers && parsed.data.maxHAcc == mFilterHAcc;
                ok = adopt(std::move(parsed), QString());
                // The filter was changed while the log was read.
                if (ok && !filterKept)
                    applyFilter();
            }
        }
        mTakeOverEnd = {true, ok, recentPath};
        QTimer::singleShot(0, this, &LogAnalysisModel::endTakeOver);
    });
    // Read below the window's priority: its frames, the progress among them,
    // come first.
    auto promise = std::make_shared<QPromise<ParsedLog>>();
    promise->setProgressRange(0, 1000);
    // Started here: a future not yet running would not be waited for.
    promise->start();
    watcher->setFuture(promise->future());
    BackgroundWork::start([read, promise] {
        ParsedLog parsed = read([&promise](double fraction) {
            promise->setProgressValue(int(fraction * 1000));
            return !promise->isCanceled();
        });
        if (!parsed.cancelled && !promise->isCanceled())
            promise->addResult(std::move(parsed));
        promise->finish();
    });
    if (!wasOpening)
        Q_EMIT openingChanged();
}

void LogAnalysisModel::cancelOpen()
{
    endTakeOver();
    if (!mOpenWatcher)
        return;
    mOpenWatcher->disconnect(this);
    mOpenWatcher->cancel();
    mOpenWatcher->deleteLater();
    mOpenWatcher = nullptr;
    Q_EMIT openingChanged();
    Q_EMIT openFinished(false);
}

void LogAnalysisModel::setOpenProgress(double fraction)
{
    if (fraction != 0 && fraction != 1 && std::abs(fraction - mOpenProgress) < progressStep)
        return;
    mOpenProgress = fraction;
    Q_EMIT openProgressChanged();
}
