/*
 * Sends requests out and keeps the books on those still waiting for a reply. A payload passes the
 * limited-mode filter, gains its forwarding prefix and meets the friend's rights before dataToSend
 * carries it off. Guarded requests are entered in mGuards under the current send target, and a
 * reply, the timer or a closed link takes them out again. After each such change the timer is
 * started or stopped to match, and only then are listeners told of requests given up.
 */
#include "commands.h"

#include "commands/commandslog.h"
#include "commands/friendrights.h"
#include "commands/statusreplies.h"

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
    mTimer->setObjectName(QStringLiteral("requestTimer"));
    mTimer->setInterval(RequestGuards::tickMs);
    mTimer->setTimerType(Qt::PreciseTimer);
    connect(mTimer, &QTimer::timeout, this, &Commands::timerSlot);
}

Commands::~Commands() = default;

void Commands::emitData(const QByteArray &data)
{
    emitDataVia(data, sendTarget());
}

void Commands::emitDataVia(const QByteArray &data, int canId)
{
    // The limited-mode filter judges the inner command, before any prefix.
    if (!mLimited.passes(data))
        return;

    // The friend's rights are judged on the prefixed payload, so forwarding has to be resolved
    // before that check.
    const QByteArray payload = withCanForwardPrefix(data, canId);
    if (mHubFriend && !FriendRights::may(payload)) {
        Q_EMIT refusedForFriend(FriendRights::reportedId(payload));
        return;
    }
    Q_EMIT dataToSend(payload);
}

void Commands::sendCameraPacket(const QByteArray &packet)
{
    if (packet.isEmpty() || quint8(packet.at(0)) != COMM_CAMERA)
        return;
    if (mHubFriend && !FriendRights::may(packet)) {
        Q_EMIT refusedForFriend(COMM_CAMERA);
        return;
    }
    // Camera payloads go to the connected board itself, never filtered or forwarded.
    Q_EMIT dataToSend(packet);
}

// A negative id keeps the stored one, so switching forwarding off and on returns to the same
// controller. With no id stored yet, setSendCan(true) leaves forwarding off and returns false;
// setSendCan(false, 5) stores 5 and returns true.
bool Commands::setSendCan(bool sendCan, int id)
{
    const bool sendCanBefore = mSendCan;
    const int idBefore = mCanSendId;
    if (id >= 0) {
        mCanSendId = id;
        mSendCan = sendCan;
    } else {
        mSendCan = sendCan && mCanSendId >= 0;
    }
    if (mSendCan != sendCanBefore || mCanSendId != idBefore)
        Q_EMIT sendTargetChanged();
    return mSendCan == sendCan;
}

void Commands::setCanSendId(unsigned int id)
{
    if (mCanSendId == int(id))
        return;
    mCanSendId = int(id);
    Q_EMIT sendTargetChanged();
}

// False until the timer has first been started; after that true up to 19999 ms and false from
// 20000 ms on.
bool Commands::flashEraseInFlight() const
{
    return mFlashEraseTimer.isValid() && mFlashEraseTimer.elapsed() < flashEraseWindowMs;
}

void Commands::emitPlotInit(const QString &xLabel, const QString &yLabel)
{
    Q_EMIT plotInitReceived(xLabel, yLabel);
}

void Commands::emitPlotData(double x, double y)
{
    Q_EMIT plotDataReceived(x, y);
}

void Commands::emitPlotAddGraph(const QString &name)
{
    Q_EMIT plotAddGraphReceived(name);
}

void Commands::emitPlotSetGraph(int graph)
{
    Q_EMIT plotSetGraphReceived(graph);
}

// Feeds listeners a made-up reading through the signal they also get real ones from, with the mask
// marking all fields as present.
void Commands::emitEmptyValues()
{
    MC_VALUES values;
    values.v_in = 45.0;
    values.fault_str = QStringLiteral("FAULT_CODE_NONE");
    Q_EMIT valuesReceived(values, StatusReplies::allFields);
}

void Commands::emitEmptySetupValues()
{
    SETUP_VALUES values;
    values.v_in = 45.0;
    values.num_ruxos = 1;
    values.fault_str = QStringLiteral("FAULT_CODE_NONE");
    Q_EMIT valuesSetupReceived(values, StatusReplies::allFields);
}

void Commands::emitEmptyStats()
{
    Q_EMIT statsRx(STAT_VALUES(), StatusReplies::allFields);
}

// Only reserves the guard: the caller sends the request, and only on true. The id must have a
// guarded row in the command table, as the row is dereferenced here.
bool Commands::acquire(int id, Purpose purpose, int index)
{
    const CommandTable::Command *command = CommandTable::find(id);
    Q_ASSERT(command && CommandTable::holdsGuard(command->inFlight));
    const bool acquired = mGuards.acquire(command->inFlight, sendTarget(), index, purpose);
    followPendingRequests();
    return acquired;
}

void Commands::note(CommandTable::InFlight kind, Purpose purpose, int write)
{
    mGuards.note(kind, sendTarget(), purpose, write);
    followPendingRequests();
}

// A running timer is left alone because start() would begin its interval anew, and requests closer
// together than one tick would then keep postponing timerSlot().
void Commands::followPendingRequests()
{
    // The timer runs only while a request waits: an idle session has
    // nothing to count down and is not woken a hundred times a second.
    if (mGuards.pendingCount() == 0)
        mTimer->stop();
    else if (!mTimer->isActive())
        mTimer->start();
}

// Yields a default request for ids without a guard. The custom index is signed, so a first byte of
// 0xFF looks for index -1.
RequestGuards::Request Commands::answeredRequest(int id, const VByteArray &body)
{
    const CommandTable::Command *command = CommandTable::find(id);
    if (!command || command->inFlight == CommandTable::InFlight::None)
        return {};
    // A custom configuration reply starts with its index, as an int8.
    const int index = command->inFlight == CommandTable::InFlight::CustomConfig && !body.isEmpty()
                          ? int(qint8(body.at(0)))
                          : 0;
    const RequestGuards::Request answered = mGuards.answer(command->inFlight, index);
    followPendingRequests();
    return answered;
}

void Commands::timerSlot()
{
    // A stored or checked read that runs out is forgotten with its request,
    // so a late reply is taken as an ordinary read.
    const QList<RequestGuards::Request> expired = mGuards.tick();
    // Runs before the signals, since a listener may send a new request, which needs the timer
    // settled.
    followPendingRequests();
    giveUp(expired);
}

void Commands::forgetRequests()
{
    const QList<RequestGuards::Request> unanswered = mGuards.takeAll();
    followPendingRequests();
    giveUp(unanswered);
}

void Commands::giveUp(const QList<RequestGuards::Request> &requests)
{
    for (const RequestGuards::Request &request : requests) {
        if (request.kind == CommandTable::InFlight::CanPing) {
            Q_EMIT pingCanRx({}, true);
            qCWarning(lcCommands, "CAN ping timed out");
        }
        // Negative means no configuration write. Each copy is journaled separately, so one write
        // number can be reported twice.
        if (request.write >= 0)
            Q_EMIT configWriteOverdue(request.write);
    }
}
