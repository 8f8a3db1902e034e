#include "heaptrimmer.h"

#include "app/residentpages.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

HeapTrimmer::HeapTrimmer(QObject *parent)
    : QObject(parent)
    , mTimer(this)
{
    mTimer.setInterval(checkIntervalMs);
    mTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&mTimer, &QTimer::timeout, this, &HeapTrimmer::trimIfWorthIt);
    // At the same pace, the pages of the program's constant data read
    // since (they come back from the executable's file when read again).
    connect(&mTimer, &QTimer::timeout, this, [] { ResidentPages::releaseProgramData(); });
}

void HeapTrimmer::start()
{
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
