#ifndef BRINDLOW_TESTS_FAKEBOARDCODE_H
#define BRINDLOW_TESTS_FAKEBOARDCODE_H

#include "fakeboard.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A scripted LispBM code slot for a controller of the fake board: it takes
// erases (132) and chunk writes (131) into `slot` (a slot container as the
// tool writes it), answers reads (130) with the stored code after the
// container header and the kind field, `readChunk` bytes at most, takes streams (139) into `streamed`, the
// run flag (133) and statistics requests (134) from `stats`. Tests script
// faults through `alter`, which sees every request with the answer the slot
// would give and returns what is sent instead (nothing to stay silent).
class FakeBoardCode
{
public:
    static std::shared_ptr<FakeBoardCode> install(FakeBoard::Node &node);

    QByteArray slot;
    // A read reply announces this total when set, else the slot's size.
    qint64 announcedTotal = -1;
    int readChunk = 400;
    QByteArray streamed;
    short streamResult = 0;
    bool running = false;
    int erases = 0;

    struct Stats
    {
        double cpu = 0, heap = 0, mem = 0, stack = 0;
        QList<std::pair<QString, double>> globals;
    } stats;

    std::function<FakeBoard::Reply(const QByteArray &request, const FakeBoard::Reply &answer)> alter;

    // What reads serve: the slot's body without its kind field.
    QByteArray storedCode() const;

    static QByteArray writeReply(bool ok, quint32 offset);
    static QByteArray readReply(qint64 total, int offset, const QByteArray &data);
    static QByteArray eraseReply(bool ok);
    // The offset of a write (131) or read (130) request, -1 for others.
    static qint64 requestOffset(const QByteArray &request);
    // The length field of a read request.
    static int readLength(const QByteArray &request);

private:
    FakeBoard::Reply answer(const QByteArray &request);
};

#endif // BRINDLOW_TESTS_FAKEBOARDCODE_H
