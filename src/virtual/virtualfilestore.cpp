/*
 * Serves file requests from one sorted map of full paths to contents. Since keys with a common
 * prefix lie next to each other, listing and removing a directory both walk from lowerBound() to
 * the first key outside the prefix. The handlers pop their arguments off the body and build the
 * whole reply, while write() and erase() keep mUsed equal to the summed cost() of the stored
 * paths, which the size cap depends on.
 */
#include "virtualfilestore.h"

#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "protocol/vbytearray.h"
#include "virtual/virtuallog.h"
#include "virtualreply.h"

namespace {

struct ListEntry
{
    bool isDir = false;
    // Bytes for a file; for a directory, the number of stored paths beneath it at any depth.
    qint64 size = 0;
};

} // namespace

// A path of 10 characters with 100 bytes of contents costs 64 + 20 + 100 = 184.
qint64 VirtualFileStore::cost(const QString &path, qint64 size)
{
    return entryOverhead + path.size() * qint64(sizeof(QChar)) + size;
}

QMap<QString, QByteArray>::iterator VirtualFileStore::erase(QMap<QString, QByteArray>::iterator it)
{
    // Has to come first, because erasing invalidates the iterator.
    mUsed -= cost(it.key(), it.value().size());
    return mFiles.erase(it);
}

QByteArray VirtualFileStore::list(VByteArray &body) const
{
    QString dir = body.vbPopFrontString();
    const QString from = body.vbPopFrontString();
    // With the slash in place, listing "/a" does not pick up "/ab/c".
    if (!dir.endsWith(QLatin1Char('/')))
        dir.append(QLatin1Char('/'));

    QMap<QString, ListEntry> entries;
    for (auto it = mFiles.lowerBound(dir); it != mFiles.cend() && it.key().startsWith(dir); ++it) {
        // For "/a/" and the path "/a/b/c.txt" the rest is "b/c.txt", which counts towards the
        // directory "b".
        const QString rest = it.key().mid(dir.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            entries[rest] = {false, it.value().size()};
        } else {
            ListEntry &entry = entries[rest.left(slash)];
            entry.isDir = true;
            ++entry.size;
        }
    }

    // A page holds what fits in one reply; its "more" flag sends the reader
    // back for the entries after the last one it got.
    VByteArray reply = replyStart(COMM_FILE_LIST);
    const qsizetype moreFlagAt = reply.size();
    reply.vbAppendInt8(0);
    const qsizetype headerSize = reply.size();
    auto it = entries.cbegin();
    if (!from.isEmpty()) {
        it = entries.find(from);
        if (it != entries.cend())
            ++it;
    }
    for (; it != entries.cend(); ++it) {
        VByteArray entry;
        entry.vbAppendInt8(it.value().isDir ? 1 : 0);
        entry.vbAppendInt32(int(it.value().size));
        entry.vbAppendString(it.key());
        if (headerSize + entry.size() > Packet::maxPayloadLength) {
            // Possible only for a name stored from bytes that are not UTF-8,
            // which grow when written back; no page can carry it.
            qCDebug(lcVirtual) << "file list: entry too long for a reply, left out:" << entry.size()
                               << "bytes";
            continue;
        }
        // The entry would fit on an empty page, so a page with the flag set holds at least one
        // entry and the reader moves forward.
        if (reply.size() + entry.size() > Packet::maxPayloadLength) {
            reply[moreFlagAt] = 1;
            break;
        }
        reply.append(entry);
    }
    return reply;
}

// A missing path reads as an empty file. A file of 1000 bytes takes reads at 0, 400 and 800, the
// last returning 200; an offset at or past the end returns the header alone.
QByteArray VirtualFileStore::read(VByteArray &body) const
{
    const QString path = body.vbPopFrontString();
    const qint64 offset = body.vbPopFrontUint32();
    const QByteArray file = mFiles.value(path);

    VByteArray reply = replyStart(COMM_FILE_READ);
    reply.vbAppendInt32(int(offset));
    reply.vbAppendInt32(int(file.size()));
    if (offset < file.size())
        reply.append(file.mid(offset, maxReadChunk));
    return reply;
}

QByteArray VirtualFileStore::write(VByteArray &body)
{
    const QString path = body.vbPopFrontString();
    const quint32 offset = body.vbPopFrontUint32();
    const qint32 size = qint32(body.vbPopFrontUint32());
    const QByteArray data = body;

    VByteArray reply = replyStart(COMM_FILE_WRITE);
    reply.vbAppendInt32(int(offset));

    auto it = mFiles.find(path);
    const bool exists = it != mFiles.end();
    const qint64 oldCost = exists ? cost(path, it.value().size()) : 0;
    // A chunk at offset 0 sets the size of the whole file, with a negative size taken as 0; later
    // chunks keep the size and only fill in bytes.
    const qint64 newSize = offset == 0 ? qMax<qint64>(size, 0) : (exists ? it.value().size() : 0);
    // The old cost is taken off first, so replacing a file is charged for the difference alone.
    if (newSize > maxFileSize || mUsed - oldCost + cost(path, newSize) > maxStoreSize) {
        reply.vbAppendInt8(0);
        return reply;
    }

    if (!exists)
        it = mFiles.insert(path, QByteArray());
    if (offset == 0)
        it.value() = QByteArray(newSize, '\0');
    mUsed += cost(path, it.value().size()) - oldCost;

    QByteArray &file = it.value();
    // Adding in 64 bits keeps a large offset from wrapping round and passing the size check.
    const bool fits = qint32(offset) >= 0 && qint64(offset) + data.size() <= file.size();
    if (fits)
        file.replace(qsizetype(offset), data.size(), data);
    reply.vbAppendInt8(fits ? 1 : 0);
    return reply;
}

QByteArray VirtualFileStore::makeDirectory(VByteArray &body) const
{
    // The new directory shows up in list() once a file is written beneath it.
    body.vbPopFrontString(); // directories exist through the files beneath them
    VByteArray reply = replyStart(COMM_FILE_MKDIR);
    reply.vbAppendInt8(1);
    return reply;
}

QByteArray VirtualFileStore::remove(VByteArray &body)
{
    const QString path = body.vbPopFrontString();
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');

    bool removed = false;
    // The path itself needs its own lookup: "/a-b" sorts between "/a" and "/a/", so the two are
    // not one range.
    if (auto it = mFiles.find(path); it != mFiles.end()) {
        erase(it);
        removed = true;
    }
    for (auto it = mFiles.lowerBound(prefix); it != mFiles.end() && it.key().startsWith(prefix);) {
        it = erase(it);
        removed = true;
    }

    VByteArray reply = replyStart(COMM_FILE_REMOVE);
    reply.vbAppendInt8(removed ? 1 : 0);
    return reply;
}
