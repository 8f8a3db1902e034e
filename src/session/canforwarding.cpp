#include "canforwarding.h"

#include "commands/commands.h"
#include "session/sessionlog.h"

#include <QEventLoop>

namespace {
constexpr int localProbeTimeoutMs = 4000;
constexpr int canProbeTimeoutMs = 2000;
} // namespace

CanForwarding::CanForwarding(Seam &seam, Commands *commands, QObject *parent)
    : QObject(parent)
    , mSeam(seam)
    , mCommands(commands)
{
}

qsizetype CanForwarding::indexOf(Token token) const
{
    for (qsizetype i = 0; i < mHeld.size(); ++i) {
        if (mHeld.at(i).token == token)
            return i;
    }
    return -1;
}

CanForwarding::Token CanForwarding::begin(bool fwdCan, int canId)
{
    const Token token = ++mLastToken;
    mHeld.append({token, mCommands->getSendCan(), mCommands->getCanSendId(), false});
    mIgnoreChanges = true;
    mCommands->setSendCan(fwdCan, canId);
    return token;
}

void CanForwarding::end(Token token)
{
    const qsizetype at = indexOf(token);
    if (at < 0)
        return; // ended already, or by a closing link
    mHeld[at].ended = true;
    while (!mHeld.isEmpty() && mHeld.constLast().ended) {
        const Held held = mHeld.takeLast();
        mCommands->setSendCan(held.savedSendCan, held.savedCanId);
    }
    if (mHeld.isEmpty())
        mIgnoreChanges = false;
}

void CanForwarding::endAll()
{
    if (!mHeld.isEmpty()) {
        qCDebug(lcSession) << "Link closed:" << mHeld.size() << "CAN overrides ended";
        const Held outermost = mHeld.constFirst();
        mHeld.clear();
        mCommands->setSendCan(outermost.savedSendCan, outermost.savedCanId);
    }
    mPageOverride = 0;
    mIgnoreChanges = false;
}

void CanForwarding::beginOverride(bool fwdCan, int canId)
{
    const qsizetype at = mPageOverride ? indexOf(mPageOverride) : -1;
    if (at < 0) {
        mPageOverride = begin(fwdCan, canId);
        return;
    }
    mIgnoreChanges = true;
    if (at == mHeld.size() - 1) {
        mCommands->setSendCan(fwdCan, canId);
    } else {
        // Overrides inside it are running: they keep their target and
        // restore the new one when they end.
        mHeld[at + 1].savedSendCan = fwdCan;
        mHeld[at + 1].savedCanId = canId;
    }
}

void CanForwarding::endOverride()
{
    if (!mPageOverride)
        return;
    end(std::exchange(mPageOverride, 0));
}

QList<int> CanForwarding::scan()
{
    QList<int> found;
    if (!mSeam.isLinkUp())
        return found;

    Scope unforwarded(*this, false, 0);

    // The command layer answers an unanswered ping itself after its own
    // time-out, so this loop always ends.
    bool answered = false;
    bool timedOut = false;
    const auto connection =
        connect(mCommands, &Commands::pingCanRx, this, [&](const QList<int> &devs, bool isTimeout) {
            found += devs;
            timedOut = isTimeout;
            answered = true;
        });
    mCommands->pingCan();
    // The handler ends the wait without waking the loop.
    QEventLoop loop;
    while (!answered)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    disconnect(connection);

    if (timedOut)
        found.clear();
    else
        mLastScan = found;
    return found;
}

int CanForwarding::liveController()
{
    if (!mSeam.isLinkUp()) {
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

QList<int> CanForwarding::vehicleControllers(QList<QString> *names, QList<QByteArray> *uuids)
{
    QList<int> ids;
    if (!mSeam.isLinkUp())
        return ids;

    // A fresh answer without a hardware name says less than the handshake's.
    FW_RX_PARAMS local;
    if (!mSeam.probeFirmware(&local, -1, localProbeTimeoutMs) || local.hw.isEmpty())
        local = mSeam.handshakeFirmware();
    if (local.major >= 0 && local.hwType == HW_TYPE_RUXO) {
        ids.append(-1);
        if (names)
            names->append(local.hw);
        if (uuids)
            uuids->append(local.uuid);
    }

    // The node the user forwards to is probed like every other: the probe of
    // -1 went with forwarding off, so it answered as the board, not as that
    // node, and leaving the node out would leave it unwritten.
    for (int canId : scan()) {
        FW_RX_PARAMS node;
        if (mSeam.probeFirmware(&node, canId, canProbeTimeoutMs) && node.hwType == HW_TYPE_RUXO) {
            ids.append(canId);
            if (names)
                names->append(node.hw);
            if (uuids)
                uuids->append(node.uuid);
        }
    }
    return ids;
}
