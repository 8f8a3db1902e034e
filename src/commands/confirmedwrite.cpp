/*
 * Sends a configuration write and blocks in a nested event loop until its outcome is known. Motor
 * and app writes are matched by their number in the command layer's journal, custom ones by the
 * configuration index in the acknowledgement. Handlers are connected before sending and set local
 * variables, which the wait loops then test.
 */
#include "confirmedwrite.h"

#include "commands/commands.h"
#include "commands/commandslog.h"
#include "protocol/signalwait.h"

#include <QElapsedTimer>
#include <QEventLoop>

// The header states the timeout as a plain number; the build stops here if tick count or tick
// length changes without it.
static_assert(ConfirmedWrite::writeAckTimeoutMs == RequestGuards::writeAckTicks * RequestGuards::tickMs);

bool ConfirmedWrite::send(Commands *commands, Config config)
{
    enum class Outcome { Waiting, Confirmed, GivenUp };
    Outcome outcome = Outcome::Waiting;
    int write = -1;
    // Owns the connections below: they end with this object on return, so no handler can touch the
    // locals afterwards.
    QObject context;
    // Connected before sending: the acknowledgement of a peer that answers at
    // once must not be missed.
    QObject::connect(commands, &Commands::configWriteAcknowledged, &context, [&](int acknowledged) {
        if (acknowledged == write && outcome == Outcome::Waiting)
            outcome = Outcome::Confirmed;
    });
    QObject::connect(commands, &Commands::configWriteOverdue, &context, [&](int overdue) {
        if (overdue == write && outcome == Outcome::Waiting)
            outcome = Outcome::GivenUp;
    });

    const int before = commands->lastConfigWrite();
    // The number is predicted so that an acknowledgement arriving inside the setter already
    // matches. With 7 as the last write, this one is 8; if the journal still says 7 afterwards,
    // nothing was sent.
    write = before + 1;
    switch (config) {
    case Config::Motor:
        commands->setMcconf(false);
        break;
    case Config::App:
        commands->setAppConf();
        break;
    case Config::AppNoStore:
        commands->setAppConfNoStore();
        break;
    }
    if (commands->lastConfigWrite() == before) {
        qCWarning(lcCommands, "Configuration write not sent: no parameter set is bound");
        return false;
    }
    // Read before the wait, because `commands` may be gone when the log line needs it.
    const int target = commands->sendTarget();
    if (outcome == Outcome::Waiting) {
        // A session that ends during the wait takes its journal with it.
        QObject::connect(commands, &QObject::destroyed, &context, [&outcome] { outcome = Outcome::GivenUp; });
        // The handlers end the wait without waking the loop: a write costs
        // no system calls beyond the link's own.
        QEventLoop loop;
        while (outcome == Outcome::Waiting)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (outcome != Outcome::Confirmed)
        qCDebug(lcCommands) << "Configuration write to target" << target << "not confirmed";
    return outcome == Outcome::Confirmed;
}

bool ConfirmedWrite::sendCustom(Commands *commands, int confInd, ConfigParams *custom, int timeoutMs)
{
    bool acked = false;
    const QMetaObject::Connection connection = QObject::connect(commands, &Commands::customConfigAckReceived,
                                                                commands, [&acked, confInd](int confId) {
                                                                    if (confId == confInd)
                                                                        acked = true;
                                                                });
    commands->customConfigSet(confInd, custom);
    QElapsedTimer waited;
    waited.start();
    // An acknowledgement for another configuration also ends waitSignal, so the wait resumes with
    // the time left: of 1000 ms, 600 after one at 400 ms.
    while (!acked && waited.elapsed() < timeoutMs) {
        if (!SignalWait::waitSignal(commands, QStringLiteral("2customConfigAckReceived(int)"),
                                    int(timeoutMs - waited.elapsed())))
            break;
    }
    QObject::disconnect(connection);
    return acked;
}
