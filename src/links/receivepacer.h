#ifndef BRINDLOW_LINKS_RECEIVEPACER_H
#define BRINDLOW_LINKS_RECEIVEPACER_H

#include <QByteArray>
#include <QObject>

// Hands the bytes a link received on to the framer in small pieces, a
// bounded amount per turn of the event loop, so that a burst from a peer
// never holds the window: at most `turnBytes` or `turnBudgetMs` of work per
// turn, the rest on the next turn. Bytes always leave in the order they came.
// Input taken inside the call that sent a request leaves on a later turn (so
// a reply never arrives inside that call); a small input taken elsewhere
// with nothing before it leaves at once, so a stop-and-wait exchange (an
// upload's chunks) does not wait a turn of the event loop per reply.
class ReceivePacer : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype pieceBytes = 16 * 1024;
    static constexpr qsizetype turnBytes = 64 * 1024;
    static constexpr int turnBudgetMs = 10;
    // Input beyond this backlog is dropped: no controller sends that much
    // unasked, and memory must not grow with a flood.
    static constexpr qsizetype backlogLimit = 16 * 1024 * 1024;

    explicit ReceivePacer(QObject *parent = nullptr);

    // `mayHandOnNow`: the caller is not inside the call that sent a request.
    void take(const QByteArray &bytes, bool mayHandOnNow = false);
    // Forgets what has not been handed on yet.
    void clear();
    qsizetype pending() const { return mBuffer.size() - mHead; }

Q_SIGNALS:
    void piece(const QByteArray &bytes);

private:
    void schedule();
    void handOn();

    QByteArray mBuffer;
    qsizetype mHead = 0;
    bool mScheduled = false;
};

#endif // BRINDLOW_LINKS_RECEIVEPACER_H
