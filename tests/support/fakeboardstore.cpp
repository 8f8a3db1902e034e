/*
 * Plays a controller's package store in memory: it lists, uploads, removes and reads packages, and
 * separately keeps the single old-style QML page. An upload takes three steps: begin checks the
 * space and opens a pending slot for code or QML, write fills it in chunks, and finish checks the
 * container and moves it into the package list. Code and QML have separate pending slots, so the
 * two uploads can overlap. The package list changes only in finish and remove among the requests,
 * and free space is worked out from it each time.
 */
#include "fakeboardstore.h"

#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "protocol/vbytearray.h"

#include <QtEndian>

namespace {

// Result bytes for begin, write, finish and remove; info and read replies carry none.
constexpr quint8 resultOk = 0;
constexpr quint8 errNotFound = 248;
constexpr quint8 errNotPending = 249;
constexpr quint8 errBadContainer = 250;
constexpr quint8 errNoSettings = 251;
constexpr quint8 errBadRequest = 253;
constexpr quint8 errFull = 254;
constexpr quint8 errNoRoom = 255;

// Does no bounds check, so callers must first make sure that four bytes exist at this offset.
quint32 u32At(const QByteArray &data, qsizetype at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + at));
}

quint16 crcOf(const QByteArray &data)
{
    return Packet::crc16(reinterpret_cast<const unsigned char *>(data.constData()), unsigned(data.size()));
}

// A 0-ended text from `pos`, which moves past it.
QString textAt(const QByteArray &data, qsizetype &pos)
{
    const qsizetype end = data.indexOf('\0', pos);
    const qsizetype stop = end < 0 ? data.size() : end;
    const QString s = QString::fromUtf8(data.mid(pos, stop - pos));
    pos = end < 0 ? data.size() : end + 1;
    return s;
}

// A container is a 4-byte length, a 2-byte CRC, two more bytes and then the counted data. Length
// 100 means 108 bytes in all, with the CRC over the last 102, so the two uncounted bytes are
// covered too.
bool validContainer(const QByteArray &c)
{
    if (c.size() < 8)
        return false;
    const quint32 length = u32At(c, 0);
    if (quint32(c.size()) != length + 8)
        return false;
    return crcOf(c.mid(6)) == qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(c.constData() + 4));
}

} // namespace

// Strips the command byte before logging and answering, so the sub-command is at index 0 in the
// log, in answer and in the hook. The old page responders are installed even when the store itself
// is silent.
std::shared_ptr<FakeBoardStore> FakeBoardStore::install(FakeBoard::Node &node, bool answersStore)
{
    auto store = std::make_shared<FakeBoardStore>();
    if (answersStore) {
        node.respond(COMM_PKG, [store](const QByteArray &request) {
            store->requests.append(request.mid(1));
            const FakeBoard::Reply reply = store->answer(request.mid(1));
            return store->alter ? store->alter(request.mid(1), reply) : reply;
        });
    } else {
        node.silence(COMM_PKG);
    }
    node.respond(COMM_QML_UI_ERASE, [store](const QByteArray &request) {
        VByteArray body(request.mid(1));
        store->oldPageErases.append(body.vbPopFrontInt32());
        store->oldPage.clear();
        return FakeBoard::Reply{{QByteArray(1, char(COMM_QML_UI_ERASE)) + char(1)}};
    });
    node.respond(COMM_QML_UI_WRITE, [store](const QByteArray &request) {
        VByteArray body(request.mid(1));
        const quint32 offset = body.vbPopFrontUint32();
        // Extends the page with 0xFF when a chunk lies beyond its end, so chunks may arrive in any
        // order.
        if (store->oldPage.size() < qsizetype(offset + body.size()))
            store->oldPage.resize(qsizetype(offset + body.size()), char(0xFF));
        store->oldPage.replace(qsizetype(offset), body.size(), body);
        VByteArray reply;
        reply.vbAppendUint8(COMM_QML_UI_WRITE);
        reply.vbAppendInt8(1);
        reply.vbAppendUint32(offset);
        return FakeBoard::Reply{{reply}};
    });
    return store;
}

// Builds a container that validContainer accepts. The body must begin with the two uncounted
// bytes, so it needs at least two: 102 bytes give length 100 and 108 bytes in all.
QByteArray FakeBoardStore::container(const QByteArray &body)
{
    VByteArray out;
    out.vbAppendUint32(quint32(body.size() - 2));
    out.vbAppendUint16(crcOf(body));
    out.append(body);
    return out;
}

// Space a container takes: 64 bytes more than its size, rounded up to 16. A size of 100 takes 176;
// an empty one takes nothing, so a package without a page costs no QML space.
quint32 FakeBoardStore::room(const QByteArray &container)
{
    return container.isEmpty() ? 0 : (quint32(container.size()) + 79) & ~quint32(15);
}

// Stops at 0 because the unsigned subtraction would wrap if the packages outgrew the area.
quint32 FakeBoardStore::codeFree() const
{
    quint32 used = 0;
    for (const Package &p : packages)
        used += room(p.code);
    return used > codeSize ? 0 : codeSize - used;
}

quint32 FakeBoardStore::qmlFree() const
{
    quint32 used = 0;
    for (const Package &p : packages)
        used += room(p.qml);
    return used > qmlSize ? 0 : qmlSize - used;
}

// The legacy package is found by its flag alone and is never matched by name. The pointer goes
// into the list, so adding or removing a package makes it stale.
FakeBoardStore::Package *FakeBoardStore::find(const QString &name, bool legacy)
{
    for (Package &p : packages) {
        if (legacy ? p.legacy : (!p.legacy && p.name == name))
            return &p;
    }
    return nullptr;
}

// Tries bases in steps of 16 and takes the first whose range overlaps no package's. With 20
// settings in use at base 0, a request for 10 fails at 0 and at 16 and gets 32. Returns -1 when
// nothing fits in the settings space.
int FakeBoardStore::freeSettingsBase(int count) const
{
    for (int base = 0; base + count <= settingsSpace; base += 16) {
        bool taken = false;
        for (const Package &p : packages)
            taken = taken || (p.settingsCount > 0 && base < p.settingsBase + p.settingsCount &&
                              p.settingsBase < base + count);
        if (!taken)
            return base;
    }
    return -1;
}

QByteArray FakeBoardStore::infoReply() const
{
    int settingsUsed = 0;
    for (const Package &p : packages)
        settingsUsed += p.settingsCount;
    VByteArray r;
    r.vbAppendUint8(0);
    r.vbAppendUint8(quint8(proto));
    r.vbAppendUint8(quint8(max));
    r.vbAppendUint32(codeSize);
    r.vbAppendUint32(codeFree());
    r.vbAppendUint32(qmlSize);
    r.vbAppendUint32(qmlFree());
    r.vbAppendUint16(quint16(settingsSpace));
    r.vbAppendUint16(quint16(qMax(0, settingsSpace - settingsUsed)));
    r.vbAppendUint8(quint8(lang));
    r.vbAppendUint8(quint8(packages.size()));
    for (int i = 0; i < packages.size(); ++i) {
        const Package &p = packages.at(i);
        r.vbAppendUint8(quint8(i));
        r.append(p.name.toUtf8());
        r.append('\0');
        r.append(p.version.toUtf8());
        r.append('\0');
        // The 0x08 flag comes from the page container itself: it is set when byte 7 is 2, which
        // the size test makes sure exists.
        r.vbAppendUint8(quint8((p.lua ? 0x01 : 0) | (p.qml.isEmpty() ? 0 : 0x02) | (p.legacy ? 0x04 : 0) |
                               (p.qml.size() > 7 && p.qml.at(7) == 2 ? 0x08 : 0) | (p.running ? 0x10 : 0)));
        r.vbAppendUint32(quint32(p.code.size()));
        r.vbAppendUint32(quint32(p.qml.size()));
        r.vbAppendUint16(quint16(p.settingsBase));
        r.vbAppendUint16(quint16(p.settingsCount));
        // The low half of the word at offset 2 is bytes 4 and 5, the container's stored CRC.
        r.vbAppendUint16(p.code.size() >= 6 ? quint16(u32At(p.code, 2)) : 0);
        r.vbAppendUint16(p.qml.size() >= 6 ? quint16(u32At(p.qml, 2)) : 0);
    }
    return r;
}

// An empty request or an unknown sub-command gets no reply at all, unlike a malformed known one,
// which gets an error code or an empty result.
FakeBoard::Reply FakeBoardStore::answer(const QByteArray &request)
{
    if (request.isEmpty())
        return {};
    QByteArray reply;
    switch (quint8(request.at(0))) {
    case 0:
        reply = infoReply();
        break;
    case 1:
        reply = begin(request);
        break;
    case 2:
        reply = write(request);
        break;
    case 3:
        reply = finish(request);
        break;
    case 4:
        reply = remove(request);
        break;
    case 5:
        reply = read(request);
        break;
    default:
        return {};
    }
    return FakeBoard::Reply{{QByteArray(1, char(COMM_PKG)) + reply}};
}

// Checks an upload and opens its pending slot without touching the package list. A refused request
// leaves an earlier pending upload of the same kind as it was; an accepted one replaces it, data
// included.
QByteArray FakeBoardStore::begin(const QByteArray &request)
{
    const auto result = [](quint8 code, int base = 0) {
        VByteArray r;
        r.vbAppendUint8(1);
        r.vbAppendUint8(code);
        r.vbAppendUint16(quint16(base));
        return QByteArray(r);
    };
    if (request.size() < 4)
        return result(errBadRequest);
    const int kind = quint8(request.at(1));
    qsizetype pos = 2;
    Pending p;
    p.name = textAt(request, pos);
    p.version = textAt(request, pos);
    // Seven bytes must follow the two texts: size (4), settings count (2) and flags (1).
    if (request.size() - pos < 7 || (kind != 0 && kind != 1) || p.name.isEmpty())
        return result(errBadRequest);
    p.size = u32At(request, pos);
    p.settingsCount = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(request.constData() + pos + 4));
    p.flags = quint8(request.at(pos + 6));
    p.active = true;

    const Package *existing = find(p.name);
    // Flag bit 0 lets the upload take the legacy package's place, so that one isn't counted. With
    // max 8 and 8 packages, one of them legacy, a new name still fits. Updating an existing
    // package needs no extra place.
    const bool takesLegacy = (p.flags & 1) && find(QString(), true);
    int count = int(packages.size()) - (takesLegacy ? 1 : 0);
    if (!existing && count >= max)
        return result(errFull);
    // An update gets back the room of the container it replaces, so a package can be updated in a
    // full area if it doesn't grow past its old room.
    const quint32 freed = existing ? room(kind == 1 ? existing->code : existing->qml) : 0;
    const quint32 free = (kind == 1 ? codeFree() : qmlFree()) + freed;
    if (((p.size + 79) & ~quint32(15)) > free)
        return result(errNoRoom);
    int base = existing ? existing->settingsBase : 0;
    // A package keeps its settings range if that is large enough. Otherwise it takes over the base
    // of the legacy package it replaces, or the first free range.
    if (kind == 1 && p.settingsCount > 0 && !(existing && existing->settingsCount >= p.settingsCount)) {
        const Package *legacy = takesLegacy ? find(QString(), true) : nullptr;
        base = legacy && legacy->settingsCount > 0 ? legacy->settingsBase : freeSettingsBase(p.settingsCount);
        if (base < 0)
            return result(errNoSettings);
    }
    mPending[kind] = p;
    return result(resultOk, base);
}

// Kind and offset are read leniently, with 0 for missing bytes, so that error replies can echo
// them too.
QByteArray FakeBoardStore::write(const QByteArray &request)
{
    const int kind = request.size() > 1 ? quint8(request.at(1)) : 0;
    const quint32 offset = request.size() >= 6 ? u32At(request, 2) : 0;
    const auto result = [&](quint8 code) {
        VByteArray r;
        r.vbAppendUint8(2);
        r.vbAppendUint8(quint8(kind));
        r.vbAppendUint8(code);
        r.vbAppendUint32(offset);
        return QByteArray(r);
    };
    // The kind must be checked before it is used as an index into the pending slots.
    if (request.size() < 6 || kind > 1)
        return result(errBadRequest);
    Pending &p = mPending[kind];
    if (!p.active)
        return result(errNotPending);
    const QByteArray data = request.mid(6);
    if (offset + quint32(data.size()) > p.size)
        return result(errBadRequest);
    // Chunks may come in any order and a repeated one overwrites. Gaps hold 0xFF until filled, and
    // only finish judges the result.
    if (p.data.size() < qsizetype(offset + data.size()))
        p.data.resize(qsizetype(offset + data.size()), char(0xFF));
    p.data.replace(qsizetype(offset), data.size(), data);
    return result(resultOk);
}

QByteArray FakeBoardStore::finish(const QByteArray &request)
{
    const int kind = request.size() > 1 ? quint8(request.at(1)) : 0;
    const auto result = [](quint8 code, int index = 0) {
        return QByteArray(1, 3) + char(code) + char(index);
    };
    if (kind > 1 || !mPending[kind].active)
        return result(errNotPending);
    Pending p = mPending[kind];
    // Clears the slot before the checks, so a bad container also ends the upload and the tool has
    // to start again with begin.
    mPending[kind] = Pending();
    if (quint32(p.data.size()) != p.size || !validContainer(p.data))
        return result(errBadContainer);
    Package *pkg = find(p.name);
    if (!pkg) {
        packages.append(Package{p.name, p.version, {}, {}});
        pkg = &packages.last();
    }
    pkg->version = p.version;
    if (kind == 1) {
        pkg->code = p.data;
        pkg->lua = p.data.size() > 7 && (p.data.at(7) & 1);
        // Chooses the settings range by the same rule as begin. This must come before the legacy
        // package is removed below, while its base can still be read.
        if (p.settingsCount > 0 && pkg->settingsCount < p.settingsCount) {
            const Package *legacy = (p.flags & 1) ? find(QString(), true) : nullptr;
            pkg->settingsBase = legacy && legacy->settingsCount > 0 ? legacy->settingsBase
                                                                    : freeSettingsBase(p.settingsCount);
            pkg->settingsCount = p.settingsCount;
        }
        if (p.flags & 1) {
            for (int i = 0; i < packages.size(); ++i) {
                if (packages.at(i).legacy) {
                    packages.removeAt(i);
                    break;
                }
            }
            // The removal shifts later entries, so the package is looked up again before its index
            // is worked out.
            pkg = find(p.name);
        }
    } else {
        pkg->qml = p.data;
    }
    return result(resultOk, int(pkg - packages.data()));
}

// An empty name removes the legacy package; a named one goes with its code, page and settings
// range together.
QByteArray FakeBoardStore::remove(const QByteArray &request)
{
    qsizetype pos = 1;
    const QString name = textAt(request, pos);
    for (int i = 0; i < packages.size(); ++i) {
        const Package &p = packages.at(i);
        if (name.isEmpty() ? p.legacy : (!p.legacy && p.name == name)) {
            packages.removeAt(i);
            return QByteArray(1, 4) + char(resultOk);
        }
    }
    return QByteArray(1, 4) + char(errNotFound);
}

QByteArray FakeBoardStore::read(const QByteArray &request)
{
    const int kind = request.size() > 1 ? quint8(request.at(1)) : 0;
    qsizetype pos = 2;
    const QString name = textAt(request, pos);
    // Without all six bytes after the name, offset and length are 0, so the reply gives the size
    // but no data.
    const quint32 offset = request.size() - pos >= 6 ? u32At(request, pos) : 0;
    const int asked =
        request.size() - pos >= 6
            ? qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(request.constData() + pos + 4))
            : 0;
    const Package *p = find(name, name.isEmpty());
    const QByteArray slot = p ? (kind == 1 ? p->code : p->qml) : QByteArray();
    VByteArray r;
    r.vbAppendUint8(5);
    r.vbAppendUint8(quint8(kind));
    r.vbAppendUint32(quint32(slot.size()));
    r.vbAppendUint32(offset);
    // The piece is the smallest of the length asked for, readChunk and 500. The full size is sent
    // each time, so the reader knows how much is left; an unknown package looks the same as an
    // empty part, with size 0.
    r.append(slot.mid(offset, qMin(qMin(asked, readChunk), 500)));
    return r;
}
