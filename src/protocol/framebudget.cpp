#include "framebudget.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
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

qint64 nowNs()
{
    return accountClock.load(std::memory_order_relaxed)();
}

// Written by whichever thread ends a frame.
std::atomic<qint64> frameEndNs{0};
std::atomic<quint64> framesEnded{0};

// The GUI thread's own account of the frame under way and the one before.
struct Account
{
    quint64 frame = 0;
    qint64 sleptNs = 0;
    qint64 sleepStartNs = -1;
    bool drew = false;
    bool turnedAway = false;
    bool drewBefore = false;
    bool turnedAwayBefore = false;
    bool watching = false;
};

Account &account()
{
    static Account a;
    return a;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void frameEnded()
{
    frameEndNs.store(nowNs(), std::memory_order_release);
    framesEnded.fetch_add(1, std::memory_order_acq_rel);
}

// Starts the account of a new frame once one has ended since the last look.
void catchUp()
{
    Account &a = account();
    const quint64 ended = framesEnded.load(std::memory_order_acquire);
    if (ended == a.frame)
        return;
    // Frames that passed with no picture asked for drew and turned away none.
    const bool previousWasLast = ended == a.frame + 1;
    a.drewBefore = previousWasLast && a.drew;
    a.turnedAwayBefore = previousWasLast && a.turnedAway;
    a.drew = false;
    a.turnedAway = false;
    a.sleptNs = 0;
    a.frame = ended;
}

void sleepEnds()
{
    Account &a = account();
    catchUp();
    if (a.sleepStartNs < 0)
        return;
    const qint64 now = nowNs();
    const qint64 from = std::max(a.sleepStartNs, frameEndNs.load(std::memory_order_acquire));
    if (now > from)
        a.sleptNs += now - from;
    a.sleepStartNs = -1;
}

// Sleeps of the GUI thread's event loop do not count as time spent.
void watchSleeps()
{
    Account &a = account();
    if (a.watching)
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    a.watching = true;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        catchUp();
        account().sleepStartNs = nowNs();
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &sleepEnds);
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

qint64 spentNs()
{
    watchSleeps();
    catchUp();
    const qint64 end = frameEndNs.load(std::memory_order_acquire);
    if (end == 0)
        return 0;
    return std::max<qint64>(0, nowNs() - end - account().sleptNs);
}

void setClock(Clock c)
{
    accountClock.store(c ? c : &steadyNs);
}

bool claim(Ask ask)
{
    const qint64 spent = spentNs();
    Account &a = account();
    const bool allowed = spent < budgetNs
                         // A picture waited through the last frame, in which none was drawn.
                         || (a.turnedAwayBefore && !a.drewBefore && !a.drew)
                         || (ask == Ask::FirstFree && !a.drew);
    if (allowed)
        a.drew = true;
    else
        a.turnedAway = true;
    return allowed;
}

} // namespace FrameBudget
