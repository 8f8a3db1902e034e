/*
 * Answers file and crash-dump commands from memory. One responder serves all six command ids:
 * answer() parses the request, acts on the store and builds the payload with the static reply
 * helpers, then `alter` may replace the result. Listings are scripted apart from `files`, so
 * writing or removing a file does not change what a folder lists.
 */
#include "fakeboardfiles.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

std::shared_ptr<FakeBoardFiles> FakeBoardFiles::install(FakeBoard::Node &node)
{
    auto store = std::make_shared<FakeBoardFiles>();
    for (int id : {COMM_FILE_LIST, COMM_FILE_READ, COMM_FILE_WRITE, COMM_FILE_MKDIR, COMM_FILE_REMOVE,
                   COMM_CRASH_DUMP}) {
        node.respond(id, [store](const QByteArray &request) {
            // The store has acted before `alter` runs, so a test that drops a write's reply still
            // finds the bytes in `files`.
            const FakeBoard::Reply reply = store->answer(request);
            return store->alter ? store->alter(request, reply) : reply;
        });
    }
    return store;
}

// No entry count is sent; the entries simply run to the end of the payload.
QByteArray FakeBoardFiles::listReply(bool hasMore, const QList<FILE_LIST_ENTRY> &entries)
{
    VByteArray reply;
    reply.vbAppendUint8(COMM_FILE_LIST);
    reply.vbAppendInt8(hasMore ? 1 : 0);
    for (const FILE_LIST_ENTRY &entry : entries) {
        reply.vbAppendInt8(entry.isDir ? 1 : 0);
        reply.vbAppendInt32(entry.size);
        reply.vbAppendString(entry.name);
    }
    return reply;
}

// `size` is the length of the whole file, not of `data`.
QByteArray FakeBoardFiles::readReply(int offset, int size, const QByteArray &data)
{
    VByteArray reply;
    reply.vbAppendUint8(COMM_FILE_READ);
    reply.vbAppendInt32(offset);
    reply.vbAppendInt32(size);
    reply.append(data);
    return reply;
}

QByteArray FakeBoardFiles::writeReply(int offset, bool ok)
{
    VByteArray reply;
    reply.vbAppendUint8(COMM_FILE_WRITE);
    reply.vbAppendInt32(offset);
    reply.vbAppendInt8(ok ? 1 : 0);
    return reply;
}

QByteArray FakeBoardFiles::dumpChunkReply(short res, quint32 offset, const QByteArray &data)
{
    VByteArray reply;
    reply.vbAppendUint8(COMM_CRASH_DUMP);
    reply.vbAppendUint8(1);
    reply.vbAppendInt16(res);
    reply.vbAppendUint32(offset);
    reply.vbAppendUint32(quint32(data.size()));
    reply.append(data);
    return reply;
}

// listPage() reads the number back from characters 5 to 14, so the five-character prefix and the
// ten padded digits must stay as they are: index 7 gives "ride-0000000007.csv".
QString FakeBoardFiles::endlessName(qint64 index, const QString &suffix)
{
    return QStringLiteral("ride-%1").arg(index, 10, 10, QLatin1Char('0')) + suffix;
}

int FakeBoardFiles::requestOffset(const QByteArray &request)
{
    const int id = request.isEmpty() ? -1 : quint8(request.at(0));
    if (id != COMM_FILE_READ && id != COMM_FILE_WRITE)
        return -1;
    VByteArray body(request.mid(1));
    // The path comes before the offset and has to be popped to reach it.
    body.vbPopFrontString();
    return body.vbPopFrontInt32();
}

// Needs a request with at least the command id. The pops consume `body`, so after a write's path,
// offset and size it holds just the data.
FakeBoard::Reply FakeBoardFiles::answer(const QByteArray &request)
{
    VByteArray body(request.mid(1));
    switch (quint8(request.at(0))) {
    case COMM_FILE_LIST:
        return listPage(request);
    case COMM_FILE_READ: {
        const QString path = body.vbPopFrontString();
        const int offset = body.vbPopFrontInt32();
        if (inflated.contains(path)) {
            Inflated &file = inflated[path];
            if (file.replies == 0)
                return {};
            // Counts down to 0, where reads go silent. The floor of -1 keeps a negative count from
            // moving, so it never runs out.
            file.replies = qMax(file.replies - 1, -1);
            return {{readReply(offset, file.size, QByteArray(offset == 0 ? file.first : file.chunk, 'x'))}};
        }
        // An unknown path yields an empty array and is answered as a file of size 0.
        const QByteArray file = files.value(path);
        return {{readReply(offset, int(file.size()), file.mid(offset, readChunk))}};
    }
    case COMM_FILE_WRITE: {
        const QString path = body.vbPopFrontString();
        const int offset = body.vbPopFrontInt32();
        const int size = body.vbPopFrontInt32();
        QByteArray &file = files[path];
        // Offset 0 starts the file over at its full announced size, filled with zeros. Later
        // chunks overwrite parts of it: for 1000 bytes sent by 400, the chunks at 400 and 800 fit
        // because the space already exists.
        if (offset == 0)
            file = QByteArray(size, '\0');
        const bool fits = offset >= 0 && offset + body.size() <= file.size();
        if (fits)
            file.replace(offset, body.size(), body);
        return {{writeReply(offset, fits)}};
    }
    case COMM_FILE_MKDIR:
    case COMM_FILE_REMOVE: {
        const QString path = body.vbPopFrontString();
        // Making a folder succeeds without storing anything; removing succeeds only for a path in
        // `files`.
        const bool ok = request.at(0) == char(COMM_FILE_MKDIR) || files.remove(path) > 0;
        return {{QByteArray(1, request.at(0)) + char(ok ? 1 : 0)}};
    }
    case COMM_CRASH_DUMP:
        return crashDump(request);
    default:
        return {};
    }
}

FakeBoard::Reply FakeBoardFiles::listPage(const QByteArray &request) const
{
    VByteArray body(request.mid(1));
    const QString path = body.vbPopFrontString();
    const QString from = body.vbPopFrontString();
    if (endless.contains(path)) {
        // The page continues after the number in the last name: "ride-0000000007.csv" leads to
        // index 8.
        const qint64 start = from.isEmpty() ? 0 : from.mid(5, 10).toLongLong() + 1;
        QList<FILE_LIST_ENTRY> page;
        for (qint64 i = start; i < start + pageSize; ++i)
            page.append({endlessName(i, endlessSuffix), false, 1000});
        return {{listReply(true, page)}};
    }
    const QList<FILE_LIST_ENTRY> all = listings.value(path);
    qsizetype start = 0;
    if (!from.isEmpty()) {
        while (start < all.size() && all.at(start).name != from)
            ++start;
        // Steps past the named entry. A name that is not listed ends beyond the list, which gives
        // an empty page with no more to come.
        ++start;
    }
    const QList<FILE_LIST_ENTRY> page = all.mid(start, pageSize);
    return {{listReply(start + page.size() < all.size(), page)}};
}

FakeBoard::Reply FakeBoardFiles::crashDump(const QByteArray &request) const
{
    VByteArray body(request.mid(1));
    const int sub = body.vbPopFrontUint8();
    if (sub == 0) {
        VByteArray reply;
        reply.vbAppendUint8(COMM_CRASH_DUMP);
        reply.vbAppendUint8(0);
        reply.vbAppendInt16(0);
        reply.vbAppendUint32(quint32(dump.size()));
        reply.vbAppendUint32(0x20000000);
        reply.vbAppendString(dumpSha);
        return {{reply}};
    }
    if (sub == 1) {
        const quint32 offset = body.vbPopFrontUint32();
        // An offset at or past the end gives a chunk of length 0, still with result 0.
        return {{dumpChunkReply(0, offset, dump.mid(offset, dumpChunk))}};
    }
    return {};
}
