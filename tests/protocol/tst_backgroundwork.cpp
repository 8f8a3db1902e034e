/*
 * Checks that background tasks run on threads other than the caller's, and on Linux at a niceness
 * 10 higher. Each task writes its finding into the test's local variables and releases a
 * semaphore; the test acquires it before reading, so the values are complete and the variables
 * outlive the tasks.
 */
#include "protocol/backgroundwork.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

int thisThreadsNiceness()
{
#ifdef Q_OS_LINUX
    // On Linux niceness belongs to a thread, so the thread's id is asked for, not the process's.
    return getpriority(PRIO_PROCESS, id_t(gettid()));
#else
    return 0;
#endif
}

} // namespace

class TestBackgroundWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsEveryTaskAwayFromTheCaller();
    void runsBelowTheCallersPriority();
};

void TestBackgroundWork::runsEveryTaskAwayFromTheCaller()
{
    constexpr int tasks = 6;
    QSemaphore done;
    QMutex lock;
    QList<QThread *> threads;
    for (int i = 0; i < tasks; ++i) {
        BackgroundWork::start([&] {
            QMutexLocker locked(&lock);
            threads.append(QThread::currentThread());
            done.release();
        });
    }
    // Succeeds when all six tasks have released, within ten seconds.
    QVERIFY(done.tryAcquire(tasks, 10000));
    QCOMPARE(threads.size(), tasks);
    QVERIFY(!threads.contains(QThread::currentThread()));
}

void TestBackgroundWork::runsBelowTheCallersPriority()
{
#ifndef Q_OS_LINUX
    QSKIP("Niceness is a Linux thread's own");
#endif
    const int caller = thisThreadsNiceness();
    if (caller >= 19)
        QSKIP("The test itself runs at the lowest priority");
    // Twice, so that a thread the pool reuses is seen as well as a new one,
    // and one lowered once is not lowered again.
    for (int round = 0; round < 2; ++round) {
        QSemaphore done;
        int worker = caller;
        BackgroundWork::start([&] {
            worker = thisThreadsNiceness();
            done.release();
        });
        QVERIFY(done.tryAcquire(1, 10000));
        // A caller at 0 expects 10; one at 12 expects 19, the highest niceness.
        QCOMPARE(worker, std::min(caller + 10, 19));
    }
    // The caller keeps its own.
    QCOMPARE(thisThreadsNiceness(), caller);
}

QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "tst_backgroundwork.moc"
