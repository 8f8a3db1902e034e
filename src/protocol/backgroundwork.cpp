#include "backgroundwork.h"

#include <QThread>
#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The step `nice` takes by default: such a thread gets about a tenth of a
// core that a thread of normal priority also wants.
constexpr int kNiceStep = 10;

// Its destructor, when the program ends, waits for work still running, as
// the global pool's does.
struct BackgroundPool : QThreadPool
{
    BackgroundPool()
    {
        setObjectName(QStringLiteral("background work"));
        // Elsewhere the thread priority does it; on Linux it has no effect on
        // normal threads, whose niceness is their own (set below).
        setThreadPriority(QThread::LowPriority);
    }
};

QThreadPool *pool()
{
    static BackgroundPool background;
    return &background;
}

void lowerThisThread()
{
#ifdef Q_OS_LINUX
    // Once per thread: a niceness raised cannot be lowered again without
    // privileges, which is why these threads serve nothing else.
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const id_t thread = id_t(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        setpriority(PRIO_PROCESS, thread, current + kNiceStep);
#endif
}

} // namespace

void BackgroundWork::start(std::function<void()> task)
{
    pool()->start([task = std::move(task)] {
        lowerThisThread();
        task();
    });
}
