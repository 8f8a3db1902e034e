// The live side of the log analysis model: the log the controller streams,
// its GNSS fixes and the progress of file transfers.
#include "loganalysismodel.h"

#include "commands/commands.h"
#include "session/geodesy.h"

#include <QTime>
#include <QTimer>

void LogAnalysisModel::takeLogStart(int fieldNum, double rateHz, bool appendTime)
{
    mStream.start(fieldNum, rateHz, appendTime);
    // The interval is at least 1 ms, whatever rate the controller names.
    const int interval = mStream.tickIntervalMs();
    if (interval > 0 && mStream.running)
        mStreamTimer->start(interval);
    Q_EMIT streamChanged();
}

void LogAnalysisModel::takeLogStop()
{
    mStreamTimer->stop();
    mStream.running = false;
    Q_EMIT streamChanged();
}

void LogAnalysisModel::streamTick()
{
    mStream.tick(QTime::currentTime().msecsSinceStartOfDay() / 1000.0);
    Q_EMIT streamChanged();
}

bool LogAnalysisModel::pollGnss() const
{
    return mGnssTimer->isActive();
}

void LogAnalysisModel::setPollGnss(bool on)
{
    if (on == mGnssTimer->isActive())
        return;
    if (on)
        mGnssTimer->start();
    else
        mGnssTimer->stop();
    Q_EMIT liveChanged();
}

void LogAnalysisModel::pollGnssTick()
{
    if (mRuxo && mRuxo->isPortConnected())
        mRuxo->commands()->getGnss(0xFFFF);
}

void LogAnalysisModel::takeGnss(const GNSS_DATA &fix)
{
    if (quint32(fix.ms_today) == mLastFixTime)
        return;
    mLastFixTime = quint32(fix.ms_today);

    // The distance filter compares a fix with the fix before it, not with the
    // log's reference: far from the reference is how re-centring starts.
    const double llh[3] = {fix.lat, fix.lon, fix.height};
    if (mFilterOutliers && mHasLastLiveFix &&
        !(Geodesy::distLlhToLlh(llh[0], llh[1], llh[2], mLastLiveFix[0], mLastLiveFix[1], mLastLiveFix[2]) <=
          trackFilterKm * 1000.0))
        return;
    double xy[2] = {0, 0};
    const int placed = LogAnalysisData::placeLiveFix(fix, mData.enuReference, mFilterOutliers, mFilterHAcc,
                                                     std::numeric_limits<double>::infinity(), xy);
    if (placed == 0)
        return;
    std::copy(llh, llh + 3, mLastLiveFix);
    mHasLastLiveFix = true;
    if (placed == 2) {
        mData.setEnuRef(llh);
        if (!mTimes.isEmpty())
            showRows(mViewFirst, mViewLast);
        mLive.clear();
        ++mTrackGeneration;
    }
    if (mLive.size() >= maxLivePoints)
        mLive.removeFirst();
    mLive.append(QPointF(xy[0], xy[1]));
    Q_EMIT liveChanged();
}

void LogAnalysisModel::clearLive()
{
    mLive.clear();
    Q_EMIT liveChanged();
}

void LogAnalysisModel::takeFileProgress(int prog, int tot, double percentage, double bytesPerSec)
{
    mTransferPercent = percentage;
    const int secondsLeft = bytesPerSec > 0 ? int(double(tot - prog) / bytesPerSec) : 0;
    mTransferText = tr("%1 KB/s, %2")
                        .arg(bytesPerSec / 1024.0, 0, 'f', 2)
                        .arg(QTime(0, 0).addSecs(secondsLeft).toString(QStringLiteral("hh:mm:ss")));
    Q_EMIT transferChanged();
}

void LogAnalysisModel::resetTransfer()
{
    mTransferPercent = -1;
    mTransferText.clear();
    Q_EMIT transferChanged();
}
