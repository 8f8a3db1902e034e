/*
 * Queues received bytes and emits them in pieces. take() emits small input directly or appends it
 * and schedules handOn(), which works until its turn's limit and leaves the rest to the next
 * queued call. mHead marks what has already left mBuffer.
 */
#include "receivepacer.h"

#include "links/linkslog.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <utility>

ReceivePacer::ReceivePacer(QObject *parent)
    : QObject(parent)
{
}

void ReceivePacer::take(const QByteArray &bytes, bool mayHandOnNow)
{
    if (bytes.isEmpty())
        return;
    if (mayHandOnNow && pending() == 0 && bytes.size() <= pieceBytes) {
        Q_EMIT piece(bytes);
        return;
    }
    if (pending() + bytes.size() > backlogLimit) {
        qCWarning(lcLinks) << "Input backlog full: dropped" << bytes.size() << "received bytes";
        return;
    }
    mBuffer.append(bytes);
    schedule();
}

void ReceivePacer::clear()
{
    // A queued handOn() stays queued; it finds nothing pending and ends.
    mBuffer.clear();
    mHead = 0;
}

void ReceivePacer::schedule()
{
    if (mScheduled || pending() == 0)
        return;
    mScheduled = true;
    QMetaObject::invokeMethod(this, &ReceivePacer::handOn, Qt::QueuedConnection);
}

void ReceivePacer::handOn()
{
    mScheduled = false;
    QElapsedTimer turn;
    turn.start();
    qsizetype handed = 0;
    while (pending() > 0 && handed < turnBytes && turn.elapsed() < turnBudgetMs) {
        const qsizetype size = qMin(pieceBytes, pending());
        const QByteArray bytes = mBuffer.mid(mHead, size);
        mHead += size;
        handed += size;
        // The front is cut off only when at least half is used, to save copying: with 200 KiB
        // buffered, that happens at 112 KiB, not at 96.
        if (mHead == mBuffer.size())
            clear();
        else if (mHead >= turnBytes && mHead * 2 >= mBuffer.size())
            mBuffer.remove(0, std::exchange(mHead, 0));
        // Scheduled before the piece goes out: a receiver that waits for a
        // reply in a nested event loop must see the bytes after this one.
        schedule();
        Q_EMIT piece(bytes);
    }
}
