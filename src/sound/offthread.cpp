/*
 * Starts a worker thread and joins it once a nested event loop has ended.
 */
#include "offthread.h"

#include <QEventLoop>
#include <QThread>

#include <memory>

void runOffGuiThread(const std::function<void()> &work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    QEventLoop loop;
    // Being queued, the quit waits for exec() even if the thread finishes first.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
}
