/*
 * Passes an upload's questions and commands on to the RuxoInterface and turns the loss of its port
 * into linkLost(). The getters ask the session on each call, so an answer is only as fresh as that
 * call.
 */
#include "uploadtarget.h"

#include "commands/commands.h"
#include "session/firmwareprobe.h"
#include "session/ruxointerface.h"

UploadTarget::UploadTarget(RuxoInterface *ruxo, UploadTiming *timing, QObject *parent)
    : QObject(parent)
    , mRuxo(ruxo)
    , mTiming(timing)
{
    // The signal may tell of a change either way, so the state is asked again and only a closed
    // port is passed on.
    connect(ruxo, &RuxoInterface::portConnectedChanged, this, [this] {
        if (!mRuxo->isPortConnected())
            Q_EMIT linkLost();
    });
}

Commands *UploadTarget::commands() const
{
    return mRuxo->commands();
}

bool UploadTarget::linkOpen() const
{
    return mRuxo->isPortConnected();
}

FW_RX_PARAMS UploadTarget::lastFirmware() const
{
    return mRuxo->getLastFwRxParams();
}

bool UploadTarget::probeFirmware(FW_RX_PARAMS *params, int timeoutMs)
{
    return mRuxo->firmwareProbe()->getFwVersionBlocking(params, timeoutMs);
}

QList<int> UploadTarget::scanCan()
{
    return mRuxo->scanCan();
}

bool UploadTarget::ignoringCanChanges() const
{
    return mRuxo->isIgnoringCanChanges();
}

void UploadTarget::setIgnoreCanChanges(bool ignore)
{
    mRuxo->ignoreCanChange(ignore);
}

void UploadTarget::disconnectLink()
{
    mRuxo->disconnectPort();
}

bool UploadTarget::isFriend() const
{
    return mRuxo->commands()->isHubFriend();
}

void UploadTarget::report(const QString &status, double progress, bool isOngoing)
{
    // Only the status is kept: `progress` goes out with the report, while progress() still returns
    // what setProgress() stored.
    mStatus = status;
    mRuxo->reportFwUpload(status, progress, isOngoing);
}
