#include "framebudget.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<FrameBudget::Clock> accountClock{&steadyNs};

qint64 clockNow()
{
    return accountClock.load(std::memory_order_relaxed)();
}

// Counted by whichever thread ends a frame.
std::atomic<quint64> endedFrames{0};

// The GUI thread's own account of the frame under way and the one before.
struct Account
{
    quint64 frame = 0;
    qint64 spentNs = 0;
    bool drew = false;
    bool turnedAway = false;
    bool drewBefore = false;
    bool turnedAwayBefore = false;
};

Account &account()
{
    static Account a;
    return a;
}

// Starts the account of a new frame once one has ended since the last look.
Account &current()
{
    Account &a = account();
    const quint64 ended = endedFrames.load(std::memory_order_acquire);
    if (ended == a.frame)
        return a;
    // Frames that passed with no picture asked for drew and turned away none.
    const bool previousWasLast = ended == a.frame + 1;
    a.drewBefore = previousWasLast && a.drew;
    a.turnedAwayBefore = previousWasLast && a.turnedAway;
    a.drew = false;
    a.turnedAway = false;
    a.spentNs = 0;
    a.frame = ended;
    return a;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void frameEnded()
{
    endedFrames.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace

namespace FrameBudget {

void frameSynced()
{
    if (!onGuiThread())
        frameEnded();
}

void frameShown()
{
    if (onGuiThread())
        frameEnded();
}

quint64 framesEnded()
{
    return endedFrames.load(std::memory_order_acquire);
}

qint64 spentNs()
{
    return current().spentNs;
}

Spending::Spending()
    : mStartNs(clockNow())
{
}

Spending::~Spending()
{
    current().spentNs += clockNow() - mStartNs;
}

qint64 nowNs()
{
    return clockNow();
}

void setClock(Clock c)
{
    accountClock.store(c ? c : &steadyNs);
}

bool claim()
{
    Account &a = current();
    const bool allowed = a.spentNs < budgetNs
                         // A picture waited through the last frame, in which none was drawn.
                         || (a.turnedAwayBefore && !a.drewBefore && !a.drew);
    if (allowed)
        a.drew = true;
    else
        a.turnedAway = true;
    return allowed;
}

} // namespace FrameBudget
