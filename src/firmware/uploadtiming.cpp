/*
 * Counts milliseconds from construction and puts an upper bound on how long an event loop runs.
 */
#include "uploadtiming.h"

#include <QEventLoop>
#include <QTimer>

UploadTiming::UploadTiming()
{
    mClock.start();
}

qint64 UploadTiming::nowMs() const
{
    return mClock.elapsed();
}

void UploadTiming::run(QEventLoop &loop, int ms)
{
    // Local, so a loop quit early leaves no timer behind to end a later run.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}
