#include "pageincubator.h"

#include "protocol/framebudget.h"

#include <algorithm>

namespace {

constexpr int framePollMs = 2;

} // namespace

PageIncubator::PageIncubator(QObject *parent)
    : QObject(parent)
{
    mFramePoll.setInterval(framePollMs);
    mFramePoll.setTimerType(Qt::PreciseTimer);
    connect(&mFramePoll, &QTimer::timeout, this, &PageIncubator::checkFrameEnded);
}

void PageIncubator::incubatingObjectCountChanged(int count)
{
    if (count > 0)
        schedule();
}

void PageIncubator::schedule()
{
    if (mScheduled)
        return;
    mScheduled = true;
    // Queued, not run here: the count changes while QML creates objects.
    QTimer::singleShot(0, this, &PageIncubator::incubateSlice);
}

void PageIncubator::incubateSlice()
{
    mScheduled = false;
    if (incubatingObjectCount() == 0)
        return;
    int slice = sliceMs;
    const quint64 frame = FrameBudget::framesEnded();
    // Before a window's frames are counted there is no frame to wait for;
    // after waiting in vain for this one, building goes on.
    if (frame > 0 && !(mHasWaited && mWaitedFrame == frame)) {
        const qint64 leftMs = (FrameBudget::budgetNs - FrameBudget::spentNs()) / 1'000'000;
        if (leftMs < minSliceMs) {
            waitForFrameEnd(frame);
            return;
        }
        slice = int(std::min<qint64>(leftMs, sliceMs));
    }
    {
        FrameBudget::Spending spending;
        incubateFor(slice);
    }
    if (incubatingObjectCount() > 0)
        schedule();
}

void PageIncubator::waitForFrameEnd(quint64 frame)
{
    mScheduled = true; // the poll goes on building
    mWaitedFrame = frame;
    mHasWaited = true;
    mWaitStartNs = FrameBudget::nowNs();
    mFramePoll.start();
}

void PageIncubator::checkFrameEnded()
{
    const qint64 waitedNs = FrameBudget::nowNs() - mWaitStartNs;
    if (FrameBudget::framesEnded() == mWaitedFrame && waitedNs < qint64(frameWaitMs) * 1'000'000)
        return;
    mFramePoll.stop();
    incubateSlice();
}
