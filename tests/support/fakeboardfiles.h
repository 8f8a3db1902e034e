#ifndef BRINDLOW_TESTS_FAKEBOARDFILES_H
#define BRINDLOW_TESTS_FAKEBOARDFILES_H

#include "fakeboard.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// A scripted file store and crash-dump slot for a controller of the fake
// board: it answers the file commands (list, read, write, make folder,
// remove) from `files` and the crash-dump size and chunk requests from
// `dump`. Tests script faults through `alter`, which sees every request with
// the answer the store would give and returns what is sent instead (nothing
// to drop it, two copies to repeat it, another payload to refuse).
class FakeBoardFiles
{
public:
    // Installs the responders on `node`; they share the returned store.
    static std::shared_ptr<FakeBoardFiles> install(FakeBoard::Node &node);

    QMap<QString, QByteArray> files;
    // A folder's listing in the order the board gives it, `pageSize`
    // entries per reply; a page starts after the entry named in the request.
    QMap<QString, QList<FILE_LIST_ENTRY>> listings;
    int pageSize = 1;
    // Bytes per read reply.
    int readChunk = 400;

    // A hostile card. A file whose every read reply announces `size` bytes
    // while the board makes up its content as it is asked: `first` bytes in
    // the reply at offset 0, `chunk` in each later one; after `replies`
    // replies (unless negative) it answers no more reads of it.
    struct Inflated
    {
        int size = 0x7fffffff;
        int first = 1;
        int chunk = 9900;
        int replies = -1;
    };
    QMap<QString, Inflated> inflated;
    // Folders whose listing never ends: every page says "more" and brings
    // `pageSize` names not given before (endlessName(0), (1), ...), ending
    // in `endlessSuffix`.
    QSet<QString> endless;
    QString endlessSuffix = QStringLiteral(".csv");
    static QString endlessName(qint64 index, const QString &suffix = QStringLiteral(".csv"));

    QByteArray dump;
    QString dumpSha = QStringLiteral("0123abcd");
    int dumpChunk = 400;

    std::function<FakeBoard::Reply(const QByteArray &request, const FakeBoard::Reply &answer)> alter;

    // Payloads of the replies, for tests that alter them.
    static QByteArray listReply(bool hasMore, const QList<FILE_LIST_ENTRY> &entries);
    static QByteArray readReply(int offset, int size, const QByteArray &data);
    static QByteArray writeReply(int offset, bool ok);
    static QByteArray dumpChunkReply(short res, quint32 offset, const QByteArray &data);

    // The offset field of a read or write request, -1 for other payloads.
    static int requestOffset(const QByteArray &request);

private:
    FakeBoard::Reply answer(const QByteArray &request);
    FakeBoard::Reply listPage(const QByteArray &request) const;
    FakeBoard::Reply crashDump(const QByteArray &request) const;
};

#endif // BRINDLOW_TESTS_FAKEBOARDFILES_H
