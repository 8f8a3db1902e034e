#ifndef BRINDLOW_PROTOCOL_FRAMEBUDGET_H
#define BRINDLOW_PROTOCOL_FRAMEBUDGET_H

#include <QObject>

// The time the GUI thread spends between two frames of the window on work
// that says so (a log taken over, the Logs page's charts and map drawn),
// shared by the items that draw pictures on it: a picture is drawn in the
// coming frame only while that work stays within `budgetNs`; the others wait
// for a later frame and show their last picture meanwhile.
//
// A picture turned away in one frame is not turned away again in the next
// if nothing was drawn in between, so that a busy window still fills in.
namespace FrameBudget {

constexpr qint64 budgetNs = 12'000'000;

// The GUI thread's part of a frame is over: the scene was synchronised
// (where a thread of its own renders it) or the frame was shown (where the
// GUI thread renders it too). Callable from the thread that says so.
void frameSynced();
void frameShown();

// Hooks the frames of `window` (a QQuickWindow, or none) to the account,
// once per window however many items draw on it: each frame must end the
// account once, or a frame would look like several and a picture turned
// away would lose its turn in the next.
template<typename Window> void watchFrames(Window *window)
{
    static const char watched[] = "brindlowFrameBudgetWatched";
    if (!window || window->property(watched).toBool())
        return;
    window->setProperty(watched, true);
    QObject::connect(window, &Window::afterSynchronizing, window, &frameSynced, Qt::DirectConnection);
    QObject::connect(window, &Window::frameSwapped, window, &frameShown, Qt::DirectConnection);
}

// The number of frames ended so far in the windows watched; none before a
// window is watched. Callable from any thread.
quint64 framesEnded();

// GUI thread: whether a picture may be drawn now. A yes counts as a picture
// drawn in this frame, a no as one turned away.
bool claim();

// GUI thread: the work counted since the last frame ended, in nanoseconds.
qint64 spentNs();

// GUI thread: counts the time from its making to its end as work of the
// coming frame.
class Spending
{
public:
    Spending();
    ~Spending();
    Spending(const Spending &) = delete;
    Spending &operator=(const Spending &) = delete;

private:
    qint64 mStartNs;
};

// The clock the account reads, in nanoseconds (a monotonic one unless a test
// sets its own; null restores it).
using Clock = qint64 (*)();
void setClock(Clock clock);
// The account's clock now.
qint64 nowNs();

} // namespace FrameBudget

#endif
