/*
 * Checks on a coarse timer how much freed heap glibc holds and trims it once enough has gathered.
 */
#include "heaptrimmer.h"

#include "residentpages.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

HeapTrimmer::HeapTrimmer(QObject *parent)
    : QObject(parent)
    , mTimer(this)
{
    mTimer.setInterval(checkIntervalMs);
    mTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&mTimer, &QTimer::timeout, this, &HeapTrimmer::check);
}

void HeapTrimmer::start()
{
    // Without glibc the count is -1, so the timer never starts.
    if (unusedBytes() >= 0)
        mTimer.start();
}

qint64 HeapTrimmer::unusedBytes()
{
#if defined(__GLIBC__)
    return qint64(mallinfo2().fordblks);
#else
    return -1;
#endif
}

bool HeapTrimmer::trimIfWorthIt()
{
    if (unusedBytes() < unusedLimitBytes)
        return false;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return true;
}

void HeapTrimmer::check()
{
    trimIfWorthIt();
    // Runs at every check, whether or not the heap was trimmed.
    ResidentPages::releaseTracked();
}
