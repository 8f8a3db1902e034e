/*
 * Sends commands towards the controller and ages the requests still waiting for an answer. An
 * outgoing command passes the limited-mode filter, gets the CAN prefix for its target and then
 * meets the friend check before dataToSend carries it on; camera packets take a shorter way.
 * setSendCan() sets the target that emitData() reads, and one repeating timer drives the time-outs
 * in timerSlot().
 */
#include "commands.h"

#include "session/friendrights.h"

#include "config/configparams.h"
#include "protocol/commandids.h"

#include <QTimer>

Commands::Commands(QObject *parent)
    : QObject(parent)
    , mTimer(new QTimer(this))
    , mLastMcConfig(new ConfigParams(this))
    , mStoredMcConfig(new ConfigParams(this))
    , mStoredAppConfig(new ConfigParams(this))
{
    mTimer->setInterval(RequestGuards::tickMs);
    connect(mTimer, &QTimer::timeout, this, &Commands::timerSlot);
    mTimer->start();
}

Commands::~Commands() = default;

void Commands::emitData(const QByteArray &data)
{
    // With id 5 stored and forwarding off the target is -1, the connected board, yet the 5 stays
    // stored for later.
    emitDataVia(data, mSendCan ? mCanSendId : -1);
}

void Commands::emitDataVia(const QByteArray &data, int canId)
{
    // The limited-mode filter judges the inner command, before any prefix.
    if (!mLimited.passes(data))
        return;

    const QByteArray payload = withCanForwardPrefix(data, canId);
    // The rights are judged on the prefixed payload, the same bytes that would be sent.
    if (mHubFriend && !FriendRights::may(payload)) {
        emit refusedForFriend(FriendRights::reportedId(payload));
        return;
    }
    emit dataToSend(payload);
}

void Commands::sendCameraPacket(const QByteArray &packet)
{
    if (packet.isEmpty() || quint8(packet.at(0)) != COMM_CAMERA)
        return;
    if (mHubFriend && !FriendRights::may(packet)) {
        emit refusedForFriend(COMM_CAMERA);
        return;
    }
    // Camera payloads go to the connected board itself, never filtered or forwarded.
    emit dataToSend(packet);
}

bool Commands::setSendCan(bool sendCan, int id)
{
    // A negative id keeps the stored one. With 5 stored, (false, -1) turns forwarding off and
    // (true, -1) turns it on again for 5; with a negative id stored, (true, -1) leaves it off and
    // returns false.
    if (id >= 0) {
        mCanSendId = id;
        mSendCan = sendCan;
    } else {
        mSendCan = sendCan && mCanSendId >= 0;
    }
    return mSendCan == sendCan;
}

bool Commands::flashEraseInFlight() const
{
    // A timer that was never started is not valid and counts as no erase.
    return mFlashEraseTimer.isValid() && mFlashEraseTimer.elapsed() < flashEraseWindowMs;
}

void Commands::emitPlotInit(const QString &xLabel, const QString &yLabel)
{
    emit plotInitReceived(xLabel, yLabel);
}

void Commands::emitPlotData(double x, double y)
{
    emit plotDataReceived(x, y);
}

void Commands::emitPlotAddGraph(const QString &name)
{
    emit plotAddGraphReceived(name);
}

void Commands::emitPlotSetGraph(int graph)
{
    emit plotSetGraphReceived(graph);
}

void Commands::emitEmptyValues()
{
    MC_VALUES values;
    values.v_in = 45.0;
    values.fault_str = QStringLiteral("FAULT_CODE_NONE");
    emit valuesReceived(values, 0xFFFFFFFF);
}

void Commands::emitEmptySetupValues()
{
    SETUP_VALUES values;
    values.v_in = 45.0;
    values.num_ruxos = 1;
    values.fault_str = QStringLiteral("FAULT_CODE_NONE");
    emit valuesSetupReceived(values, 0xFFFFFFFF);
}

void Commands::emitEmptyStats()
{
    emit statsRx(STAT_VALUES(), 0xFFFFFFFF);
}

bool Commands::acquire(RequestGuards::Kind kind, int ticks)
{
    return mGuards.acquire(kind, ticks);
}

void Commands::timerSlot()
{
    const RequestGuards::Expired expired = mGuards.tick();
    // A pending stored or checked read is forgotten with its guard, so a late
    // reply is taken as an ordinary read.
    if (expired.mcConf) {
        mCheckNextMcConfig = false;
        mMcConfigStoredPending = false;
    }
    if (expired.appConf)
        mAppConfigStoredPending = false;
    // CanForwarding::scan() waits for pingCanRx with no limit of its own, so an unanswered ping
    // has to end here, with an empty list and the time-out flag set.
    if (expired.canPing) {
        emit pingCanRx({}, true);
        qWarning("CAN ping timed out");
    }
    for (int index : expired.custom) {
        if (index < mCustomConfigStoredPending.size())
            mCustomConfigStoredPending[index] = false;
    }
}
