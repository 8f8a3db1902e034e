#include "controllerhealth.h"

#include "vehicle/vehiclelog.h"

#include "commands/commands.h"
#include "session/canforwarding.h"
#include "session/ruxointerface.h"
#include "setup/throttlestatus.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

ControllerHealth::ControllerHealth(RuxoInterface *session, QObject *parent)
    : QObject(parent)
    , mSession(session)
{
}

QString ControllerHealth::faultsOf(int canId)
{
    return faultsAnswer(canId).value_or(QString());
}

std::optional<QString> ControllerHealth::faultsAnswer(int canId)
{
    return ask(canId, QStringLiteral("faults"), true);
}

QVariantMap ControllerHealth::throttleStatusOf(int canId)
{
    // The parser finds the status line anywhere in what was printed.
    return ThrottleStatus::parse(ask(canId, QStringLiteral("throttle_status"), false).value_or(QString()))
        .toMap();
}

void ControllerHealth::cancel()
{
    if (!mLoop)
        return;
    mCancelled = true;
    mLoop->quit();
}

std::optional<QString> ControllerHealth::ask(int canId, const QString &command, bool untilQuiet)
{
    if (!mSession || !mSession->isPortConnected())
        return std::nullopt;
    if (mAsking) {
        qCDebug(lcVehicle) << "Terminal command" << command << "asked while another query waits";
        return std::nullopt;
    }
    mAsking = true;
    mCancelled = false;

    QString text;
    bool anyLine = false;
    bool lastWindow = false; // the one quiet window after a silent start
    QEventLoop loop;
    // Precise: a coarse timer may end the wait for the first line 150 ms early.
    QTimer wait;
    wait.setSingleShot(true);
    wait.setTimerType(Qt::PreciseTimer);
    QTimer cutOff;
    cutOff.setSingleShot(true);
    cutOff.setTimerType(Qt::PreciseTimer);

    QObject::connect(&wait, &QTimer::timeout, &loop, [&] {
        // Nothing in the first wait still gets one quiet window: a slow
        // controller's list may just be starting.
        if (untilQuiet && !anyLine && !lastWindow) {
            lastWindow = true;
            wait.start(mTiming.quietMs);
            return;
        }
        loop.quit();
    });
    QObject::connect(&cutOff, &QTimer::timeout, &loop, [&] {
        qCDebug(lcVehicle) << "Terminal command" << command << "still printing after" << mTiming.totalMs
                           << "ms";
        loop.quit();
    });
    QObject::connect(mSession, &RuxoInterface::portConnectedChanged, &loop, [&] {
        if (!mSession->isPortConnected())
            loop.quit();
    });
    QObject::connect(mSession->commands(), &Commands::printReceived, &loop, [&](const QString &line) {
        anyLine = true;
        const qsizetype room = mTiming.maxChars - text.size();
        if (line.size() + 1 > room) {
            // Kept whole lines up to the cap; a line that passes it is cut
            // and ends the collection.
            if (room > 1)
                text += line.left(room - 1) + QLatin1Char('\n');
            qCDebug(lcVehicle) << "Terminal command" << command << "printed more than" << mTiming.maxChars
                               << "characters";
            loop.quit();
            return;
        }
        text += line + QLatin1Char('\n');
        if (untilQuiet)
            wait.start(mTiming.quietMs);
        else
            loop.quit();
    });

    {
        const CanForwarding::Scope scope(*mSession->canForwarding(), canId >= 0, std::max(canId, 0));
        mSession->commands()->sendTerminalCmd(command);
        wait.start(mTiming.firstLineMs);
        cutOff.start(mTiming.totalMs);
        mLoop = &loop;
        loop.exec();
        mLoop = nullptr;
    }
    mAsking = false;
    if (!anyLine || mCancelled)
        return std::nullopt;
    return text;
}
