/*
 * Blocks the caller until a motor detection ends, while the GUI stays responsive. await() runs a
 * local event loop that ends on the answer, the time limit, a lost link or a cancel, and the loop
 * is also what lets a page's cancel() get through meanwhile. That cancel finds the run in a
 * registry kept by session. After a cancel or a missing answer the motors are told to stop, so
 * setBusTargets() has to be called before await() for the bus controllers to be included.
 */
#include "detectallrun.h"

#include "commands/commands.h"
#include "session/ruxointerface.h"
#include "setup/setuplog.h"
#include "setup/zerocurrenttail.h"

#include <QEventLoop>
#include <QHash>
#include <QTimer>

namespace {

// The runs by session; all on the GUI thread.
QHash<const RuxoInterface *, DetectAllRun *> &runs()
{
    static QHash<const RuxoInterface *, DetectAllRun *> runs;
    return runs;
}

} // namespace

DetectAllRun::DetectAllRun(RuxoInterface *ruxo)
    : mRuxo(ruxo)
{
    if (!runs().contains(ruxo)) {
        runs().insert(ruxo, this);
        mRegistered = true;
    }
}

DetectAllRun::~DetectAllRun()
{
    // Searched by value, not by session: mRuxo is already null if the session was destroyed during
    // the run.
    if (mRegistered)
        runs().remove(runs().key(this));
}

DetectAllRun *DetectAllRun::running(const RuxoInterface *ruxo)
{
    return runs().value(ruxo);
}

bool DetectAllRun::cancel(const RuxoInterface *ruxo)
{
    DetectAllRun *run = running(ruxo);
    if (run)
        run->cancel();
    return run;
}

void DetectAllRun::cancel()
{
    if (mCancelled)
        return;
    mCancelled = true;
    qCDebug(lcSetup) << "detection: cancelled";
    if (mLoop)
        mLoop->quit();
}

DetectAllRun::End DetectAllRun::await(int timeLimitMs, int linkCheckMs, int *code)
{
    End end = End::Cancelled;
    if (!mCancelled && mRuxo) {
        end = End::NoAnswer;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        timeout.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer linkCheck;
        linkCheck.setTimerType(Qt::PreciseTimer);
        QObject::connect(&linkCheck, &QTimer::timeout, &loop, [&] {
            if (!mRuxo || !mRuxo->isPortConnected()) {
                end = End::LinkLost;
                loop.quit();
            }
        });
        bool answered = false;
        QObject::connect(mRuxo->commands(), &Commands::detectAllFocReceived, &loop, [&](int result) {
            // A second result must not overwrite the code already handed to the caller.
            if (std::exchange(answered, true))
                return;
            *code = result;
            end = End::Answered;
            loop.quit();
        });
        timeout.start(timeLimitMs);
        linkCheck.start(linkCheckMs);
        // Set only while the loop runs, so cancel() cannot reach a loop that is gone.
        mLoop = &loop;
        loop.exec();
        mLoop = nullptr;
        // A cancel quits the loop without an end of its own; a late answer
        // (the controller's reply to being stopped) is not waited for.
        if (mCancelled && end == End::NoAnswer && timeout.isActive())
            end = End::Cancelled;
    }
    if (end == End::Cancelled || end == End::NoAnswer)
        stopMotors();
    return end;
}

void DetectAllRun::stopMotors()
{
    mStopped.clear();
    if (!mRuxo || !mRuxo->isPortConnected())
        return;
    const Commands *commands = mRuxo->commands();
    // With forwarding to 5 and bus targets 5 and 7 the list becomes 5, 7: no controller is stopped
    // twice.
    mStopped.append(commands->getSendCan() ? commands->getCanSendId() : -1);
    for (int id : std::as_const(mBusTargets)) {
        if (!mStopped.contains(id))
            mStopped.append(id);
    }
    for (int target : std::as_const(mStopped))
        ZeroCurrentTail::stopNow(mRuxo, target, stopTicks, stopTickMs);
}
