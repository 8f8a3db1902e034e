#include "confirmedwrite.h"

#include "commands/commands.h"
#include "commands/commandslog.h"
#include "protocol/signalwait.h"

#include <QElapsedTimer>
#include <QEventLoop>

static_assert(ConfirmedWrite::writeAckTimeoutMs == RequestGuards::writeAckTicks * RequestGuards::tickMs);

bool ConfirmedWrite::send(Commands *commands, Config config)
{
    enum class Outcome { Waiting, Confirmed, GivenUp };
    Outcome outcome = Outcome::Waiting;
    int write = -1;
    QEventLoop loop;
    // Connected before sending: the acknowledgement of a peer that answers at
    // once must not be missed.
    QObject::connect(commands, &Commands::configWriteAcknowledged, &loop, [&](int acknowledged) {
        if (acknowledged == write && outcome == Outcome::Waiting) {
            outcome = Outcome::Confirmed;
            loop.quit();
        }
    });
    QObject::connect(commands, &Commands::configWriteOverdue, &loop, [&](int overdue) {
        if (overdue == write && outcome == Outcome::Waiting) {
            outcome = Outcome::GivenUp;
            loop.quit();
        }
    });

    const int before = commands->lastConfigWrite();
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
    const int target = commands->sendTarget();
    if (outcome == Outcome::Waiting) {
        // A session that ends during the wait takes its journal with it.
        QObject::connect(commands, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (outcome != Outcome::Confirmed)
        qCDebug(lcCommands) << "Configuration write to target" << target << "not confirmed";
    return outcome == Outcome::Confirmed;
}

bool ConfirmedWrite::sendCustom(Commands *commands, int confInd, ConfigParams *custom, int timeoutMs)
{
    bool acked = false;
    const QMetaObject::Connection connection =
        QObject::connect(commands, &Commands::customConfigAckReceived, commands, [&acked, confInd](int confId) {
            if (confId == confInd)
                acked = true;
        });
    commands->customConfigSet(confInd, custom);
    QElapsedTimer waited;
    waited.start();
    while (!acked && waited.elapsed() < timeoutMs) {
        if (!SignalWait::waitSignal(commands, QStringLiteral("2customConfigAckReceived(int)"),
                                    int(timeoutMs - waited.elapsed())))
            break;
    }
    QObject::disconnect(connection);
    return acked;
}
