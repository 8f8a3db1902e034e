#include "config/resourcepack.h"
#include "config/configlog.h"

#include <QFile>
#include <QResource>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// The layout written by rcc: a header ("qres", version, then the offsets of
// the tree, the data and the names, and from version 3 a flags word), the
// tree as fixed-size nodes (name offset, flags, then either a child count
// and the first child's index or a locale and a data offset; from version 2
// a modification time), names as length, hash and UTF-16 text, data as
// length and bytes.
constexpr int headerV1Bytes = 20;
constexpr int headerV3Bytes = 24;
constexpr int nodeV1Bytes = 14;
constexpr int nodeV2Bytes = 22;
constexpr quint16 zlibFlag = 0x01;
constexpr quint16 directoryFlag = 0x02;
constexpr quint16 zstdFlag = 0x04;
// A compressed file says the length it inflates to (zlib: in front, zstd:
// in its frame header, when it does), and reading it allocates that much: a
// claim past this is damage, not a file of ours.
constexpr quint64 maxInflatedBytes = 64 * 1024 * 1024;
constexpr quint32 zstdMagic = 0xFD2FB528;

// The content size a zstd frame header of `length` bytes at `p` declares:
// -1 when the header is cut off or not a zstd frame, -2 when it declares
// none.
qint64 zstdContentSize(const uchar *p, quint64 length)
{
    if (length < 5 || qFromLittleEndian<quint32>(p) != zstdMagic)
        return -1;
    const uchar descriptor = p[4];
    const int sizeFlag = descriptor >> 6;
    const bool singleSegment = descriptor & 0x20;
    static constexpr int dictionaryBytes[] = {0, 1, 2, 4};
    const quint64 at = 5 + (singleSegment ? 0 : 1) + dictionaryBytes[descriptor & 0x03];
    static constexpr int sizeBytes[] = {0, 2, 4, 8};
    const int bytes = sizeFlag == 0 && singleSegment ? 1 : sizeBytes[sizeFlag];
    if (at + quint64(bytes) > length)
        return -1;
    switch (bytes) {
    case 0:
        return -2;
    case 1:
        return p[at];
    case 2:
        return qint64(qFromLittleEndian<quint16>(p + at)) + 256;
    case 4:
        return qFromLittleEndian<quint32>(p + at);
    default: {
        const quint64 size = qFromLittleEndian<quint64>(p + at);
        return size > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                  : qint64(size);
    }
    }
}
// Nesting deeper than this is no pack of ours; it also bounds the walk's
// stack.
constexpr int maxDepth = 64;

class Walk
{
public:
    Walk(const uchar *data, quint64 size)
        : mData(data)
        , mSize(size)
    {
    }

    bool run(QString *why)
    {
        if (mSize < headerV1Bytes || std::memcmp(mData, "qres", 4) != 0)
            return fail(why, QStringLiteral("not a resource pack"));
        const quint32 version = u32(4);
        if (version < 1 || version > 3)
            return fail(why, QStringLiteral("unknown pack version %1").arg(version));
        if (version >= 3 && mSize < headerV3Bytes)
            return fail(why, QStringLiteral("header cut off"));
        mTree = u32(8);
        mDataStart = u32(12);
        mNames = u32(16);
        mNodeBytes = version >= 2 ? nodeV2Bytes : nodeV1Bytes;
        if (mTree >= mSize || mDataStart >= mSize || mNames >= mSize)
            return fail(why, QStringLiteral("header points outside the file"));
        mNodeCount = (mSize - mTree) / mNodeBytes;
        if (mNodeCount == 0)
            return fail(why, QStringLiteral("no root node"));
        mSeen.assign(mNodeCount, false);
        mSeen[0] = true;
        return node(0, 0, why);
    }

private:
    quint32 u32(quint64 at) const { return qFromBigEndian<quint32>(mData + at); }
    quint16 u16(quint64 at) const { return qFromBigEndian<quint16>(mData + at); }

    static bool fail(QString *why, const QString &reason)
    {
        if (why)
            *why = reason;
        return false;
    }

    bool name(quint32 offset, QString *why) const
    {
        const quint64 at = mNames + quint64(offset);
        if (at + 6 > mSize)
            return fail(why, QStringLiteral("a name lies outside the file"));
        const quint64 length = u16(at);
        if (at + 6 + 2 * length > mSize)
            return fail(why, QStringLiteral("a name runs past the end of the file"));
        // A name is one path segment: an empty one, "." or "..", or one
        // holding "/", would resolve to another node than itself, and a
        // recursive listing would never end.
        bool onlyDots = true;
        for (quint64 i = 0; i < length; ++i) {
            const quint16 c = u16(at + 6 + 2 * i);
            if (c == u'/' || c == 0)
                return fail(why, QStringLiteral("a name is no single path segment"));
            onlyDots = onlyDots && c == u'.';
        }
        if (length == 0 || (onlyDots && length <= 2))
            return fail(why, QStringLiteral("a name is no single path segment"));
        return true;
    }

    bool data(quint32 offset, quint16 flags, QString *why) const
    {
        const quint64 at = mDataStart + quint64(offset);
        if (at + 4 > mSize)
            return fail(why, QStringLiteral("a file's data lies outside the pack"));
        const quint32 length = u32(at);
        if (at + 4 + quint64(length) > mSize)
            return fail(why, QStringLiteral("a file's data runs past the end of the pack"));
        if ((flags & zlibFlag) && (length < 4 || u32(at + 4) > maxInflatedBytes))
            return fail(why, QStringLiteral("a compressed file claims an impossible size"));
        if (flags & zstdFlag) {
            const qint64 claimed = zstdContentSize(mData + at + 4, length);
            if (claimed == -1 || claimed > qint64(maxInflatedBytes))
                return fail(why, QStringLiteral("a compressed file claims an impossible size"));
        }
        return true;
    }

    bool node(quint64 index, int depth, QString *why)
    {
        const quint64 at = mTree + index * mNodeBytes;
        // The root's name is never read; every other node's is.
        if (index != 0 && !name(u32(at), why))
            return false;
        const quint16 flags = u16(at + 4);
        if (!(flags & directoryFlag))
            return data(u32(at + 10), flags, why);
        if (depth >= maxDepth)
            return fail(why, QStringLiteral("folders nested too deep"));
        const quint64 count = u32(at + 6);
        const quint64 first = u32(at + 10);
        if (count == 0)
            return true;
        if (first >= mNodeCount || count > mNodeCount - first)
            return fail(why, QStringLiteral("a folder's children lie outside the tree"));
        for (quint64 child = first; child < first + count; ++child) {
            if (mSeen[child])
                return fail(why, QStringLiteral("a node is reached twice"));
            mSeen[child] = true;
        }
        for (quint64 child = first; child < first + count; ++child) {
            if (!node(child, depth + 1, why))
                return false;
        }
        return true;
    }

    const uchar *mData;
    quint64 mSize;
    quint64 mTree = 0;
    quint64 mDataStart = 0;
    quint64 mNames = 0;
    quint64 mNodeBytes = nodeV2Bytes;
    quint64 mNodeCount = 0;
    std::vector<bool> mSeen;
};

} // namespace

bool ResourcePack::check(const QByteArray &bytes, QString *why)
{
    return Walk(reinterpret_cast<const uchar *>(bytes.constData()), quint64(bytes.size())).run(why);
}

bool ResourcePack::checkFile(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    if (file.size() > maxPackBytes) {
        if (why)
            *why = QStringLiteral("the pack is larger than any pack can be");
        return false;
    }
    // Mapped, not read: a pack can be tens of MiB.
    const qint64 size = file.size();
    const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped)
        return check(file.readAll(), why);
    const bool sound = Walk(mapped, quint64(size)).run(why);
    file.unmap(const_cast<uchar *>(mapped));
    return sound;
}

bool ResourcePack::registerChecked(const QString &path, const QString &mapRoot)
{
    QResource::unregisterResource(path, mapRoot);
    QString why;
    if (!checkFile(path, &why)) {
        qCWarning(lcConfig).noquote() << "Resource pack" << path << "ignored:" << why;
        return false;
    }
    return QResource::registerResource(path, mapRoot);
}
