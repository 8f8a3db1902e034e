/*
 * Lets a caller send a request and block in a nested event loop until finish() or expire() ends
 * the wait. Every running wait is listed in the command layer, which also keeps the outcome of the
 * last one. BlockingOperation holds a flag there that admits one blocking operation at a time.
 */
#include "replywait.h"

#include "session/commands.h"
#include "session/sessionlog.h"

#include <QTimer>

ReplyWait::ReplyWait(Commands *commands, int timeoutMs)
    : mCommands(commands)
    , mTimeoutMs(timeoutMs)
{
}

ReplyWait::~ReplyWait() = default;

void ReplyWait::finish()
{
    // The first outcome stands: a reply after the expiry changes nothing, nor does an expiry after
    // the reply.
    if (mFinished || mExpired)
        return;
    mFinished = true;
    mLoop.quit();
}

void ReplyWait::expire()
{
    if (mFinished || mExpired)
        return;
    mExpired = true;
    mLoop.quit();
}

bool ReplyWait::run(const Send &send)
{
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &mContext, [this] { expire(); });
    mCommands->mRunningWaits.append(this);
    if (mCommands->mWaitClock)
        mCommands->mWaitClock(mTimeoutMs);
    else
        timer.start(mTimeoutMs);

    send();
    // A handler may already have finished the wait (a peer answering inside
    // the send call); the loop then has nothing to wait for.
    if (!mFinished && !mExpired)
        mLoop.exec();

    mCommands->mRunningWaits.removeOne(this);
    // Cuts the handlers tied to this wait, so a late reply cannot reach it.
    QObject::disconnect(mCommands, nullptr, &mContext, nullptr);
    mCommands->mLastWaitTimedOut = !mFinished;
    return mFinished;
}

bool ReplyWait::withRepeats(Commands *commands, int timeoutMs, int maxSends, const Listen &listen,
                            const Send &send)
{
    for (int sends = 0; sends < maxSends; ++sends) {
        // A wait cannot be reused, as its flags are not reset. With 3 sends and 500 ms, the
        // failure comes after about 1.5 s.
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
        qCDebug(lcSession) << name << "refused: another blocking operation is running";
        return;
    }
    commands->mBlockingRunning = true;
    mStarted = true;
}

BlockingOperation::~BlockingOperation()
{
    // A refused operation must leave the flag of the running one alone.
    if (mStarted)
        mCommands->mBlockingRunning = false;
}
