#include "replywait.h"

#include "commands/commands.h"
#include "commands/commandslog.h"

#include <QSet>
#include <QTimer>

namespace {

// The command layers whose link is closed (ReplyWait::setLinkUp).
QSet<const Commands *> &linksDown()
{
    static QSet<const Commands *> down;
    return down;
}

} // namespace

ReplyWait::ReplyWait(Commands *commands, int timeoutMs)
    : mCommands(commands)
    , mTimeoutMs(timeoutMs)
{
}

ReplyWait::~ReplyWait() = default;

void ReplyWait::finish()
{
    if (mFinished || mExpired)
        return;
    mFinished = true;
}

void ReplyWait::expire()
{
    if (mFinished || mExpired)
        return;
    mExpired = true;
}

bool ReplyWait::run(const Send &send)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &mContext, [this] { expire(); });
    mCommands->mRunningWaits.append(this);
    if (mCommands->mWaitClock)
        mCommands->mWaitClock(mTimeoutMs);
    else
        timer.start(mTimeoutMs);

    send();
    // Events are handled one batch at a time until a handler or the timer
    // ends the wait; ending it needs no wake-up of the loop, which on a
    // stop-and-wait transfer saves a system call pair per round trip. A
    // handler may already have finished the wait inside the send call.
    while (!mFinished && !mExpired)
        mLoop.processEvents(QEventLoop::WaitForMoreEvents);

    mCommands->mRunningWaits.removeOne(this);
    QObject::disconnect(mCommands, nullptr, &mContext, nullptr);
    mCommands->mLastWaitTimedOut = !mFinished;
    return mFinished;
}

void ReplyWait::setLinkUp(Commands *commands, bool up)
{
    if (up) {
        linksDown().remove(commands);
        return;
    }
    linksDown().insert(commands);
    for (ReplyWait *wait : std::as_const(commands->mRunningWaits))
        wait->expire();
}

bool ReplyWait::withRepeats(Commands *commands, int timeoutMs, int maxSends, const Listen &listen,
                            const Send &send)
{
    for (int sends = 0; sends < maxSends && !linksDown().contains(commands); ++sends) {
        ReplyWait wait(commands, timeoutMs);
        listen(wait);
        if (wait.run(send))
            return true;
    }
    return false;
}

BlockingOperation::BlockingOperation(Commands *commands, const char *name)
    : mCommands(commands)
{
    if (commands->mBlockingRunning) {
        qCDebug(lcCommands) << name << "refused: another blocking operation is running";
        return;
    }
    commands->mBlockingRunning = true;
    mStarted = true;
}

BlockingOperation::~BlockingOperation()
{
    if (mStarted)
        mCommands->mBlockingRunning = false;
}
