#include "canforwarding.h"

#include "session/commands.h"
#include "session/firmwareprobe.h"
#include "session/ruxointerface.h"

#include <QEventLoop>

CanForwarding::CanForwarding(RuxoInterface *session)
    : QObject(session)
    , mSession(session)
{
}

void CanForwarding::beginOverride(bool fwdCan, int canId)
{
    // Overrides do not nest: the first one keeps the target to restore.
    Commands *commands = mSession->commands();
    if (!mOverrideActive) {
        mOverrideActive = true;
        mSavedSendCan = commands->getSendCan();
        mSavedCanId = commands->getCanSendId();
    }
    mSession->ignoreCanChange(true);
    commands->setSendCan(fwdCan, canId);
}

void CanForwarding::endOverride()
{
    if (!mOverrideActive)
        return;
    mOverrideActive = false;
    mSession->commands()->setSendCan(mSavedSendCan, mSavedCanId);
    mSession->ignoreCanChange(false);
}

QList<int> CanForwarding::scan()
{
    QList<int> found;
    if (!mSession->isPortConnected())
        return found;

    Commands *commands = mSession->commands();
    beginOverride(false, 0);

    // The command layer answers an unanswered ping itself after its own
    // time-out, so this loop always ends.
    bool timedOut = false;
    QEventLoop loop;
    const auto connection =
        connect(commands, &Commands::pingCanRx, &loop, [&](const QList<int> &devs, bool isTimeout) {
            found += devs;
            timedOut = isTimeout;
            loop.quit();
        });
    commands->pingCan();
    loop.exec();
    disconnect(connection);

    if (timedOut)
        found.clear();
    else
        mLastScan = found;

    endOverride();
    return found;
}

int CanForwarding::liveController()
{
    if (!mSession->isPortConnected()) {
        mLiveController = -3;
        return -2;
    }
    if (mLiveController == -3) {
        if (mLiveControllerBusy)
            return -2;
        mLiveControllerBusy = true;
        const QList<int> controllers = vehicleControllers(nullptr);
        mLiveController = controllers.isEmpty() ? -2 : controllers.constFirst();
        mLiveControllerBusy = false;
    }
    return mLiveController < -1 ? -2 : mLiveController;
}

QList<int> CanForwarding::vehicleControllers(QList<QString> *names)
{
    QList<int> ids;
    if (!mSession->isPortConnected())
        return ids;

    FW_RX_PARAMS local;
    if (!FirmwareProbe::getFwVersionBlocking(mSession, &local, FirmwareProbe::localProbeTimeoutMs))
        local = mSession->getLastFwRxParams();
    if (local.major >= 0 && local.hwType == HW_TYPE_RUXO) {
        ids.append(-1);
        if (names)
            names->append(local.hw);
    }

    Commands *commands = mSession->commands();
    const bool forwarding = commands->getSendCan();
    const int forwardTarget = commands->getCanSendId();
    for (int canId : scan()) {
        if (forwarding && canId == forwardTarget)
            continue;
        FW_RX_PARAMS node;
        if (FirmwareProbe::getFwVersionBlockingCan(mSession, &node, canId,
                                                   FirmwareProbe::canProbeTimeoutMs) &&
            node.hwType == HW_TYPE_RUXO) {
            ids.append(canId);
            if (names)
                names->append(node.hw);
        }
    }
    return ids;
}
