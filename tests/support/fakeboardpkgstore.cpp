/*
 * Presents raw code and QML areas as a list of installed packages and serves that list and its
 * contents to the tool. Nothing is cached: each list or read request parses both areas again, so
 * bytes written through the code slot or the QML writes appear in the next answer. QML erases and
 * chunk writes change only the QML area, whose contents get their meaning when parsed.
 */
#include "fakeboardpkgstore.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

namespace {

constexpr quint32 recordMagic = 0x504B4731;

// Yields 0 when fewer than four bytes are left, which can't match the record magic.
quint32 u32At(const QByteArray &data, qsizetype at)
{
    VByteArray v(data.mid(at, 4));
    return v.size() == 4 ? v.vbPopFrontUint32() : 0;
}

int u16At(const QByteArray &data, qsizetype at)
{
    VByteArray v(data.mid(at, 2));
    return v.size() == 2 ? v.vbPopFrontUint16() : 0;
}

// Reads a fixed-width field up to its first zero byte; a field that fills its width without one is
// used whole.
QString textAt(const QByteArray &data, qsizetype at, int width)
{
    const QByteArray field = data.mid(at, width);
    const qsizetype end = field.indexOf('\0');
    return QString::fromUtf8(end < 0 ? field : field.left(end));
}

// Rounds up to the next multiple of 16: 50 becomes 64, and 64 stays 64.
qsizetype aligned(qsizetype offset)
{
    return (offset + 15) / 16 * 16;
}

// Returns the checksum stored in bytes 4 and 5 of the container; it isn't recomputed here.
int crcOf(const QByteArray &container)
{
    return container.size() < 8 ? 0 : u16At(container, 4);
}

} // namespace

// The responders share ownership of the store, so it lives as long as the node keeps them. Each
// request is carried out before its hook runs, so a write takes effect even if the hook replaces
// the answer.
std::shared_ptr<FakeBoardPkgStore> FakeBoardPkgStore::install(FakeBoard::Node &node,
                                                              std::shared_ptr<FakeBoardCode> code)
{
    auto store = std::make_shared<FakeBoardPkgStore>();
    store->mCode = std::move(code);
    node.respond(COMM_PKG, [store](const QByteArray &request) {
        const FakeBoard::Reply reply = store->answer(request);
        return store->alter ? store->alter(request, reply) : reply;
    });
    for (int id : {COMM_QML_UI_ERASE, COMM_QML_UI_WRITE}) {
        node.respond(id, [store](const QByteArray &request) {
            const FakeBoard::Reply reply = store->answerQml(request);
            return store->alterQml ? store->alterQml(request, reply) : reply;
        });
    }
    return store;
}

QList<FakeBoardPkgStore::Package> FakeBoardPkgStore::parseArea(const QByteArray &area, int kind)
{
    QList<Package> found;
    qsizetype at = 0;
    // A first word that is neither the magic nor erased flash is the length of a bare container,
    // which has 8 more bytes around it. A length of 100 takes 108 bytes, and records are then
    // looked for from 112. This package keeps an empty name.
    if (area.size() >= 8 && u32At(area, 0) != recordMagic && u32At(area, 0) != 0xFFFFFFFFu) {
        const qsizetype length = qsizetype(u32At(area, 0)) + 8;
        Package legacy;
        (kind == 1 ? legacy.code : legacy.qml) = area.left(length);
        found.append(legacy);
        at = aligned(length);
    }
    // Walks 64-byte headers, each followed by its container, and stops at the first place without
    // the magic. A record at 0 with length 100 ends at 164, so the next one is expected at 176.
    while (at + 64 <= area.size() && u32At(area, at) == recordMagic) {
        Package package;
        const qsizetype length = u32At(area, at + 8);
        package.settingsBase = u16At(area, at + 12);
        package.settingsCount = u16At(area, at + 14);
        package.name = textAt(area, at + 20, 28);
        package.version = textAt(area, at + 48, 12);
        (kind == 1 ? package.code : package.qml) = area.mid(at + 64, length);
        found.append(package);
        at = aligned(at + 64 + length);
    }
    return found;
}

// Joins the two areas by name. Where both have a package, version and settings come from the code
// record and only the page is added; pages without code follow at the end. Bare containers in both
// areas join too, as both names are empty.
QList<FakeBoardPkgStore::Package> FakeBoardPkgStore::packages() const
{
    QList<Package> all = parseArea(mCode->slot, 1);
    for (const Package &page : parseArea(qmlArea, 0)) {
        auto it = std::find_if(all.begin(), all.end(), [&](const Package &p) { return p.name == page.name; });
        if (it != all.end())
            it->qml = page.qml;
        else
            all.append(page);
    }
    return all;
}

QByteArray FakeBoardPkgStore::info() const
{
    const QList<Package> list = packages();
    qsizetype codeUsed = 0;
    qsizetype qmlUsed = 0;
    for (const Package &p : list) {
        codeUsed += p.code.size();
        qmlUsed += p.qml.size();
    }
    VByteArray out;
    out.vbAppendUint8(0);
    out.vbAppendUint8(1);
    out.vbAppendUint8(8);
    out.vbAppendUint32(codeSize);
    out.vbAppendUint32(quint32(codeSize - codeUsed));
    out.vbAppendUint32(qmlSize);
    out.vbAppendUint32(quint32(qmlSize - qmlUsed));
    out.vbAppendUint16(256);
    out.vbAppendUint16(0);
    out.vbAppendUint8(0);
    out.vbAppendUint8(quint8(list.size()));
    int index = 0;
    for (const Package &p : list) {
        out.vbAppendUint8(quint8(index++));
        out.append(p.name.toUtf8() + '\0');
        out.append(p.version.toUtf8() + '\0');
        // Bit 1 marks a package with a page, bit 2 one without a name.
        out.vbAppendUint8(quint8((p.qml.isEmpty() ? 0 : 2) | (p.name.isEmpty() ? 4 : 0)));
        out.vbAppendUint32(quint32(p.code.size()));
        out.vbAppendUint32(quint32(p.qml.size()));
        out.vbAppendUint16(quint16(p.settingsBase));
        out.vbAppendUint16(quint16(p.settingsCount));
        out.vbAppendUint16(quint16(crcOf(p.code)));
        out.vbAppendUint16(quint16(crcOf(p.qml)));
    }
    return out;
}

FakeBoard::Reply FakeBoardPkgStore::answer(const QByteArray &request)
{
    if (!supported || request.size() < 2)
        return {};
    VByteArray body(request.mid(1));
    const int sub = body.vbPopFrontUint8();
    if (sub == 0)
        return FakeBoard::Reply{{QByteArray(1, char(COMM_PKG)) + info()}};
    if (sub != 5)
        return {};
    const int kind = body.vbPopFrontUint8();
    const qsizetype end = body.indexOf('\0');
    const QString name = QString::fromUtf8(body.left(end));
    // Removes the name and its zero so that the offset and length are next at the front.
    body.remove(0, end + 1);
    const quint32 offset = body.vbPopFrontUint32();
    const int max = body.vbPopFrontUint16();
    QByteArray data;
    for (const Package &p : packages()) {
        if (p.name == name)
            data = kind == 1 ? p.code : p.qml;
    }
    VByteArray reply;
    reply.vbAppendUint8(COMM_PKG);
    reply.vbAppendUint8(5);
    reply.vbAppendUint8(quint8(kind));
    reply.vbAppendUint32(quint32(data.size()));
    reply.vbAppendUint32(offset);
    // Sends at most 500 bytes. The total size goes with every piece; an unknown name reads as size
    // 0, and an offset past the end brings no data.
    reply.append(data.mid(offset, qMin(max, 500)));
    return FakeBoard::Reply{{reply}};
}

FakeBoard::Reply FakeBoardPkgStore::answerQml(const QByteArray &request)
{
    VByteArray body(request.mid(1));
    if (quint8(request.at(0)) == COMM_QML_UI_ERASE) {
        ++qmlErases;
        qmlArea.clear();
        return FakeBoard::Reply{{QByteArray(1, char(COMM_QML_UI_ERASE)) + char(1)}};
    }
    const quint32 offset = body.vbPopFrontUint32();
    // Grows the area to fit the chunk and fills gaps with 0xFF, as in erased flash: 4 bytes
    // written at offset 8 of an empty area leave 12 bytes, the first 8 of them 0xFF.
    if (qmlArea.size() < qsizetype(offset + body.size()))
        qmlArea.resize(qsizetype(offset + body.size()), char(0xFF));
    qmlArea.replace(qsizetype(offset), body.size(), body);
    VByteArray reply;
    reply.vbAppendUint8(COMM_QML_UI_WRITE);
    reply.vbAppendInt8(1);
    reply.vbAppendUint32(offset);
    return FakeBoard::Reply{{reply}};
}
