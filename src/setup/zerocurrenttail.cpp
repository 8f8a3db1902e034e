/*
 * A timer-driven object is parented to the session and deletes itself, so nobody holds or frees
 * it. Its countdown sends zero current on each tick, and one further tick releases the app output
 * before it ends.
 */
#include "zerocurrenttail.h"

#include "commands/commands.h"
#include "session/canforwarding.h"
#include "session/ruxointerface.h"

#include <QTimer>

void ZeroCurrentTail::start(RuxoInterface *ruxo, int target, int ticks, int tickMs)
{
    if (!ruxo)
        return;
    auto *tail = new ZeroCurrentTail(ruxo, target, ticks);
    auto *timer = new QTimer(tail);
    timer->setInterval(tickMs);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, tail, &ZeroCurrentTail::tick);
    timer->start();
}

void ZeroCurrentTail::stopNow(RuxoInterface *ruxo, int target, int ticks, int tickMs)
{
    if (!ruxo || !ruxo->isPortConnected())
        return;
    {
        // The block closes this override before start() runs. For -1 the flag is false and the id
        // is merely raised to 0.
        CanForwarding::Scope scope(*ruxo->canForwarding(), target >= 0, qMax(target, 0));
        ruxo->commands()->setCurrent(0);
    }
    start(ruxo, target, ticks, tickMs);
}

ZeroCurrentTail::ZeroCurrentTail(RuxoInterface *ruxo, int target, int ticks)
    : QObject(ruxo)
    , mRuxo(ruxo)
    , mTarget(target)
    , mTicksLeft(ticks)
{
}

void ZeroCurrentTail::tick()
{
    if (!mRuxo || !mRuxo->isPortConnected()) {
        deleteLater();
        return;
    }
    // With 3 ticks, three timeouts send zero current and the fourth releases the output.
    if (mTicksLeft > 0) {
        --mTicksLeft;
        sendToTarget(true);
        return;
    }
    sendToTarget(false);
    deleteLater();
}

void ZeroCurrentTail::sendToTarget(bool zeroCurrent)
{
    CanForwarding::Scope scope(*mRuxo->canForwarding(), mTarget >= 0, qMax(mTarget, 0));
    if (zeroCurrent)
        mRuxo->commands()->setCurrent(0);
    else
        mRuxo->commands()->disableAppOutput(0, true);
}
