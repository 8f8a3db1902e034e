#ifndef BRINDLOW_APP_PAGEINCUBATOR_H
#define BRINDLOW_APP_PAGEINCUBATOR_H

#include <QObject>
#include <QQmlIncubationController>
#include <QTimer>

// Builds the pages and dialogs QML loads in the background: in slices of
// sliceMs, one after the other on turns of the event loop, so input and
// frames still come between them. The window's own controller builds a
// third of each frame at most, which stretches a page that needs 60 ms of
// work over a third of a second and more.
//
// A slice is work of the window's coming frame (FrameBudget) and takes what
// the frame has left of its budget: once other work has spent it (a log
// taken over, charts drawn), building waits for that frame to end, so that
// the two do not hold one frame together. It waits frameWaitMs at most, and
// once per frame, for a window at rest or hidden shows no frame (on the
// budget's clock, which tests set).
class PageIncubator : public QObject, public QQmlIncubationController
{
    Q_OBJECT

public:
    static constexpr int sliceMs = 10;
    static constexpr int minSliceMs = 2;
    static constexpr int frameWaitMs = 25;

    explicit PageIncubator(QObject *parent = nullptr);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    void schedule();
    void incubateSlice();
    void waitForFrameEnd(quint64 frame);
    void checkFrameEnded();

    bool mScheduled = false;
    // Looks every few milliseconds whether the frame waited for has ended.
    QTimer mFramePoll;
    // When the wait began, on the budget's clock.
    qint64 mWaitStartNs = 0;
    // The frame (FrameBudget::framesEnded) waited for last.
    quint64 mWaitedFrame = 0;
    bool mHasWaited = false;
};

#endif // BRINDLOW_APP_PAGEINCUBATOR_H
