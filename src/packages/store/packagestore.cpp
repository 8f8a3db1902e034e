/*
 * Exchanges requests and replies with a board's package store: one function sends a payload and
 * waits for the reply that echoes it, and listing, reading, uploading and removing are built on
 * it. These operations hold a transfer scope over their whole exchange while each request opens
 * another inside it, all sharing the caller's depth counter. An upload goes BEGIN, WRITEs, FINISH,
 * and a step starts once the one before it was acknowledged. The static helpers work without a
 * board: they decode an INFO reply, word result bytes, cut names to a byte limit and unpack QML
 * from a container.
 */
#include "packagestore.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "packages/formats/slotcontainer.h"
#include "packages/packageslog.h"
#include "packages/store/transferscope.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QStringView>
#include <QtEndian>

#include <algorithm>

namespace {

// The protocol's integers are big-endian. There is no bounds check here, so the caller must know
// that at + 4 bytes exist.
quint32 u32At(const QByteArray &data, qsizetype at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + at));
}

quint16 u16At(const QByteArray &data, qsizetype at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(data.constData() + at));
}

// Reads the fields of an INFO reply front to back; every read is checked
// against what remains.
class InfoReader
{
public:
    // Keeps a reference to the reply, not a copy, so the reply must outlive the reader.
    explicit InfoReader(const QByteArray &data)
        : mData(data)
    {
    }
    // The numeric reads advance without checking the length themselves; parseInfo() tests the
    // header size once and then asks this before each group of fixed fields.
    qsizetype remaining() const { return mData.size() - mPos; }
    int u8() { return quint8(mData.at(mPos++)); }
    quint32 u32()
    {
        const quint32 v = u32At(mData, mPos);
        mPos += 4;
        return v;
    }
    int u16()
    {
        const int v = u16At(mData, mPos);
        mPos += 2;
        return v;
    }
    // A 0-ended UTF-8 text; one without its 0 byte takes the rest.
    QString text()
    {
        const qsizetype end = mData.indexOf('\0', mPos);
        const qsizetype stop = end < 0 ? mData.size() : end;
        const QString s = QString::fromUtf8(mData.constData() + mPos, stop - mPos);
        // Steps over the 0 byte when there is one. Without it the position lands exactly on the
        // end, so remaining() becomes 0 and a further text() gives an empty string.
        mPos = end < 0 ? mData.size() : end + 1;
        return s;
    }

private:
    const QByteArray &mData;
    qsizetype mPos = 0;
};

// What a reply must echo of its request to be the answer to it: the
// sub-command, and for a WRITE or READ also the kind and offset.
struct Expected
{
    char sub = 0;
    // -1 means "do not compare". The offset is 64 bits wide so that -1 cannot be mistaken for a
    // real 32-bit offset.
    int kind = -1;
    qint64 offset = -1;
    qsizetype offsetAt = 0;  // where the reply carries its offset
    qsizetype minLength = 1; // shortest reply that can carry them
};

Expected expectedFor(const QByteArray &payload)
{
    Expected e;
    e.sub = payload.at(0);
    // The request is [2][kind][offset u32][data], the reply carries its result in byte 2 and the
    // offset from byte 3, hence 7 bytes at least. The kind stays -1, so a WRITE reply is matched
    // by sub-command and offset.
    if (e.sub == PackageStore::SubWrite && payload.size() >= 6) {
        e.offset = u32At(payload, 2);
        e.offsetAt = 3;
        e.minLength = 7;
    } else if (e.sub == PackageStore::SubRead && payload.size() >= 8) {
        // [5][kind][name][0][offset u32][max u16] against
        // [5][kind][total u32][offset u32][data].
        e.kind = quint8(payload.at(1));
        // The name before it varies in length, so the offset is found from the end: the last six
        // bytes are the u32 offset and the u16 maximum.
        e.offset = u32At(payload, payload.size() - 6);
        e.offsetAt = 6;
        e.minLength = 10;
    }
    return e;
}

bool matches(const Expected &e, const QByteArray &reply)
{
    // The length test must come before the reads below, which index the reply at fixed places.
    if (reply.isEmpty() || reply.at(0) != e.sub || reply.size() < e.minLength)
        return false;
    if (e.kind >= 0 && quint8(reply.at(1)) != e.kind)
        return false;
    return e.offset < 0 || u32At(reply, e.offsetAt) == quint32(e.offset);
}

} // namespace

// The depth counter is held by reference and must outlive the store. `report` must be callable, as
// remove() calls it without a test, while the progress callback may stay unset.
PackageStore::PackageStore(RuxoInterface *ruxo, Report report, int &depth)
    : mRuxo(ruxo)
    , mCommands(ruxo->commands())
    , mReport(std::move(report))
    , mDepth(depth)
{
}

// Blocks for up to tries × timeoutMs, for example 5 × 1000 ms for one WRITE. An empty result
// covers every failure: an empty payload, a transfer scope that did not start, or no matching
// reply.
QByteArray PackageStore::request(const QByteArray &payload, int timeoutMs, int tries)
{
    if (payload.isEmpty() || tries < 1)
        return {};
    TransferScope scope(mCommands, mDepth, "package store request");
    if (!scope.started())
        return {};
    const Expected expected = expectedFor(payload);
    QByteArray accepted;
    // Each round sends the same payload again. WRITE and READ can be repeated because they name
    // their offset; BEGIN, FINISH and REMOVE are passed with one try by their callers.
    for (int t = 0; t < tries && accepted.isEmpty(); ++t) {
        ReplyWait wait(mCommands, timeoutMs);
        // Replies to other requests are passed over and the wait goes on; a
        // late answer to an earlier try of this request counts.
        wait.on(&Commands::pkgRx, [&](const QByteArray &reply) {
            if (!matches(expected, reply))
                return;
            accepted = reply;
            wait.finish();
        });
        // The reply handler is connected before the command goes out, so a quick answer is not
        // missed.
        wait.run([&] { mCommands->pkgCmd(payload); });
    }
    return accepted;
}

QVariantMap PackageStore::unsupportedInfo()
{
    return {{QStringLiteral("supported"), false}, {QStringLiteral("packages"), QVariantList()}};
}

QString PackageStore::shownVersion(const QString &version)
{
    // Exactly four characters from 0-9 and a-f count as a checksum: "1a2f" gives an empty text,
    // while "1.02" and "1A2F" are shown as they are.
    const bool checksum = version.size() == 4 && std::all_of(version.cbegin(), version.cend(), [](QChar c) {
                              return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                     (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
                          });
    return checksum ? QString() : version;
}

QVariantMap PackageStore::parseInfo(const QByteArray &reply)
{
    QVariantMap map = unsupportedInfo();
    // 25 bytes cover all fixed fields up to the package count: three single bytes, four u32, two
    // u16 and two more single bytes. The reads below rely on it, and their order is the wire
    // order.
    if (reply.size() < infoHeaderSize || reply.at(0) != SubInfo)
        return map;
    InfoReader in(reply);
    in.u8();
    map.insert(QStringLiteral("supported"), true);
    map.insert(QStringLiteral("proto"), in.u8());
    map.insert(QStringLiteral("max"), in.u8());
    map.insert(QStringLiteral("codeSize"), in.u32());
    map.insert(QStringLiteral("codeFree"), in.u32());
    map.insert(QStringLiteral("qmlSize"), in.u32());
    map.insert(QStringLiteral("qmlFree"), in.u32());
    map.insert(QStringLiteral("settingsSpace"), in.u16());
    map.insert(QStringLiteral("settingsFree"), in.u16());
    map.insert(QStringLiteral("lang"), in.u8());
    const int count = in.u8();

    QVariantList packages;
    // The announced count is an upper limit; the loop also ends when the bytes run out. More than
    // two bytes are needed for an index and two text terminators.
    while (packages.size() < count && in.remaining() > 2) {
        QVariantMap pkg;
        pkg.insert(QStringLiteral("index"), in.u8());
        pkg.insert(QStringLiteral("name"), in.text());
        pkg.insert(QStringLiteral("version"), in.text());
        pkg.insert(QStringLiteral("shownVersion"),
                   shownVersion(pkg.value(QStringLiteral("version")).toString()));
        // flags, two lengths and four u16 fields: 17 bytes.
        if (in.remaining() <= 16)
            break;
        // One bit per property: 0x12, for example, is a running package with a page. The entry is
        // appended after its last field, so a truncated one is left out of the list.
        const int flags = in.u8();
        pkg.insert(QStringLiteral("lua"), bool(flags & 0x01));
        pkg.insert(QStringLiteral("hasQml"), bool(flags & 0x02));
        pkg.insert(QStringLiteral("legacy"), bool(flags & 0x04));
        pkg.insert(QStringLiteral("fullscreen"), bool(flags & 0x08));
        pkg.insert(QStringLiteral("running"), bool(flags & 0x10));
        pkg.insert(QStringLiteral("codeLen"), in.u32());
        pkg.insert(QStringLiteral("qmlLen"), in.u32());
        pkg.insert(QStringLiteral("settingsBase"), in.u16());
        pkg.insert(QStringLiteral("settingsCount"), in.u16());
        pkg.insert(QStringLiteral("codeCrc"), in.u16());
        pkg.insert(QStringLiteral("qmlCrc"), in.u16());
        pkg.insert(QStringLiteral("label"), (flags & 0x04) ? tr("Script (installed before package lists)")
                                                           : pkg.value(QStringLiteral("name")).toString());
        packages.append(pkg);
    }
    map.insert(QStringLiteral("packages"), packages);
    return map;
}

QVariantMap PackageStore::info(int timeoutMs)
{
    // Starts from the no-store map, so "supported" stays false on every path except a parsed INFO
    // reply.
    QVariantMap map = unsupportedInfo();
    if (!mRuxo->isPortConnected())
        return map;
    TransferScope scope(mCommands, mDepth, "package store information");
    if (!scope.started()) {
        map.insert(QStringLiteral("busy"), true);
        return map;
    }
    // SubInfo is 0, so the payload is built with an explicit length of one; the zero byte is the
    // whole request.
    const QByteArray reply = request(QByteArray(1, char(SubInfo)), timeoutMs, 1);
    if (!reply.isEmpty())
        return parseInfo(reply);
    // No store: the board's one script and page, when it reports a page.
    QVariantList packages;
    // This entry has no lengths or CRCs, and its empty name is the one read() takes for the legacy
    // script.
    if (mRuxo->getLastFwRxParams().hasQmlApp) {
        packages.append(QVariantMap{{QStringLiteral("name"), QString()},
                                    {QStringLiteral("label"), tr("Installed script")},
                                    {QStringLiteral("legacy"), true},
                                    {QStringLiteral("hasQml"), true}});
    }
    map.insert(QStringLiteral("packages"), packages);
    map.insert(QStringLiteral("max"), 1);
    return map;
}

QByteArray PackageStore::read(int kind, const QString &name)
{
    TransferScope scope(mCommands, mDepth, "package store read");
    if (!scope.started())
        return {};
    // Cut to the same limit as in upload() and remove(), so a long name leads to the same stored
    // package. The constant is qualified because the local variable hides it.
    const QByteArray nameBytes = utf8Limited(name, PackageStore::nameBytes);
    QByteArray buffer;
    // The real total comes with the first reply; 1 merely lets the loop begin.
    quint32 total = 1;
    // The bytes collected so far are the next offset. A slot of 1000 bytes read in full chunks of
    // 400 is asked for at 0, 400 and 800. Any failure drops what was collected, so a partial slot
    // is never returned.
    while (quint32(buffer.size()) < total) {
        VByteArray req;
        req.vbAppendUint8(SubRead);
        req.vbAppendUint8(quint8(kind));
        req.append(nameBytes);
        req.append('\0');
        req.vbAppendUint32(quint32(buffer.size()));
        req.vbAppendUint16(readChunk);
        const QByteArray reply = request(req, readWaitMs, readTries);
        // The request matched kind and offset; what remains to check is
        // the total and that the reply brings something.
        if (reply.size() <= 10)
            return {};
        total = u32At(reply, 2);
        if (total == 0 || total > maxSlotBytes) {
            if (total > maxSlotBytes)
                qCWarning(lcPackages) << "stored package slot announced as" << total << "bytes, not read";
            return {};
        }
        // Skips the header and takes no more than is still missing, so surplus bytes in the last
        // reply are not appended.
        buffer.append(reply.mid(10, qsizetype(total) - buffer.size()));
    }
    return buffer;
}

QString PackageStore::resultText(const QByteArray &reply)
{
    if (reply.size() < 2)
        return tr("the board did not answer");
    // BEGIN, FINISH and REMOVE carry the result in byte 1, WRITE in byte 2.
    const int result = quint8(reply.at(reply.at(0) == SubWrite && reply.size() >= 3 ? 2 : 1));
    switch (result) {
    case ResultOk:
        return QStringLiteral("ok");
    case ErrNoRoom:
        return QStringLiteral("not enough room");
    case ErrFull:
        return QStringLiteral("too many packages");
    case ErrBadRequest:
        return QStringLiteral("bad request");
    case ErrFlash:
        return QStringLiteral("flash error");
    case ErrNoSettings:
        return QStringLiteral("no settings range free");
    case ErrBadContainer:
        return QStringLiteral("the package did not check out");
    case ErrNotPending:
        return QStringLiteral("nothing to commit");
    case ErrNotFound:
        return QStringLiteral("not found");
    default:
        // Codes count down from 255 as negative signed bytes: 255 is -1 and 248 is -8, so an
        // unlisted 247 is shown as "error 9".
        return tr("error %1").arg(-int(qint8(result)));
    }
}

bool PackageStore::upload(int kind, const QString &name, const QString &version, const QByteArray &container,
                          int settingsCount, int flags, QString *error)
{
    QString reason;
    // Stores the reason if the caller wants one and returns false, so each failing step can leave
    // with a single return.
    const auto fail = [&](const QString &why) {
        reason = why;
        if (error)
            *error = reason;
        return false;
    };
    // Held until the function returns, so the scope spans BEGIN to FINISH and not just the single
    // requests.
    TransferScope scope(mCommands, mDepth, "package store upload");
    if (!scope.started())
        return fail(tr("another transfer is running"));

    VByteArray begin;
    begin.vbAppendUint8(SubBegin);
    begin.vbAppendUint8(quint8(kind));
    begin.append(utf8Limited(name, nameBytes));
    begin.append('\0');
    begin.append(utf8Limited(version, versionBytes));
    begin.append('\0');
    // BEGIN announces the full container size before any data is sent; the WRITEs below must add
    // up to it.
    begin.vbAppendUint32(quint32(container.size()));
    begin.vbAppendUint16(quint16(settingsCount));
    begin.vbAppendUint8(quint8(flags));
    QByteArray reply = request(begin, commitWaitMs, 1);
    if (reply.size() < 2 || reply.at(1) != 0)
        return fail(resultText(reply));

    const qint64 total = container.size();
    qint64 offset = 0;
    // A container of 1000 bytes goes out as 384, 384 and 232 bytes at offsets 0, 384 and 768. An
    // empty one skips the loop and goes straight to FINISH.
    while (offset < total) {
        const QByteArray chunk = container.mid(offset, writeChunk);
        VByteArray write;
        write.vbAppendUint8(SubWrite);
        write.vbAppendUint8(quint8(kind));
        write.vbAppendUint32(quint32(offset));
        write.append(chunk);
        reply = request(write, writeWaitMs, writeTries);
        if (reply.size() < 3)
            return fail(tr("the board did not answer a write"));
        if (reply.at(2) != 0)
            return fail(tr("write failed"));
        // Advances after the board confirmed the chunk, so the progress figure counts acknowledged
        // bytes and ends at the total.
        offset += chunk.size();
        if (mProgress)
            mProgress(offset, total);
    }

    reply = request(QByteArray(1, char(SubFinish)) + char(kind), commitWaitMs, 1);
    if (reply.size() < 2 || reply.at(1) != 0)
        return fail(resultText(reply));
    return true;
}

// Returns false without a report when the port is closed or another transfer runs; a missing
// answer or a refusal from the board is reported to the user.
bool PackageStore::remove(const QString &name)
{
    if (!mRuxo->isPortConnected())
        return false;
    TransferScope scope(mCommands, mDepth, "package store removal");
    if (!scope.started())
        return false;
    const QByteArray nameBytes = utf8Limited(name, PackageStore::nameBytes);
    // The name as the board can hold it after the cut, needed for the comparison with the names in
    // the INFO list.
    const QString limited = QString::fromUtf8(nameBytes);

    // A motor controller keeps a removed package's settings slots as they
    // were: the user is told, so a reinstall can find them.
    int settings = 0;
    // Asked before the removal, since the settings count is taken from the package's own entry. If
    // the store is unsupported or has no such entry, the count stays 0 and no note is shown.
    const QVariantMap store = info(infoWaitMs);
    if (store.value(QStringLiteral("supported")).toBool() &&
        store.value(QStringLiteral("settingsSpace")).toInt() <= motorControllerSettings) {
        for (const QVariant &v : store.value(QStringLiteral("packages")).toList()) {
            const QVariantMap pkg = v.toMap();
            if (pkg.value(QStringLiteral("name")).toString() == limited)
                settings = pkg.value(QStringLiteral("settingsCount")).toInt();
        }
    }

    const QByteArray reply = request(QByteArray(1, char(SubRemove)) + nameBytes + '\0', commitWaitMs, 1);
    if (reply.size() >= 2 && reply.at(1) == 0) {
        if (settings >= 1) {
            const QString note =
                tr("%1's %2 settings are not erased on a motor controller: the next package installed may be "
                   "given "
                   "the same range and reset them to its own defaults. Installing %1 again before any other "
                   "package normally finds them.")
                    .arg(limited)
                    .arg(settings);
            mRuxo->emitStatusMessage(note, true);
            qCInfo(lcPackages).noquote() << note;
        }
        mCommands->lispSetRunning(true);
        // The pause runs an event loop, so other handlers can execute before remove() returns.
        SignalWait::sleepWithEventLoop(500);
        mRuxo->updateFwRx(false);
        return true;
    }
    mReport(tr("Remove Package"), reply.isEmpty() ? tr("The board did not answer.")
                                                  : tr("The board could not remove %1.").arg(name));
    return false;
}

QByteArray PackageStore::utf8Limited(const QString &text, int maxBytes)
{
    // Whole characters only: cutting a surrogate pair would leave half a
    // character, which UTF-8 turns into "?".
    QStringView view(text);
    QByteArray bytes = view.toUtf8();
    // Drops one character from the end and encodes again until it fits. With a limit of 27, 26
    // ASCII letters followed by "é" make 28 bytes and become 26, so the result can fall short of
    // the limit.
    while (bytes.size() > maxBytes && !view.isEmpty()) {
        qsizetype cut = 1;
        if (view.size() >= 2 && view.back().isLowSurrogate() && view.at(view.size() - 2).isHighSurrogate())
            cut = 2;
        view.chop(cut);
        bytes = view.toUtf8();
    }
    return bytes;
}

QByteArray PackageStore::containerFor(const QByteArray &body)
{
    return SlotContainer::wrap(body);
}

QByteArray PackageStore::containerBody(const QByteArray &container)
{
    QByteArray body;
    // A container that does not unwrap gives an empty body, whatever was written to it before the
    // failure; callers cannot tell this from a container with an empty body.
    return SlotContainer::unwrap(container, body) ? body : QByteArray();
}

QString PackageStore::qmlFromContainer(const QByteArray &container, bool *fullscreen)
{
    const QByteArray body = containerBody(container);
    // The body holds two leading bytes and then the compressed text, so two bytes or fewer mean
    // there is no QML. *fullscreen is left untouched in that case.
    if (body.size() <= 2)
        return {};
    // Set before the text is unpacked, so it can change even when the returned QML is empty.
    if (fullscreen)
        *fullscreen = body.at(1) == 2;
    const QByteArray compressed = body.mid(2);
    // qCompress's length field says what the stream inflates to.
    if (compressed.size() < 4 || u32At(compressed, 0) > maxInflatedBytes)
        return {};
    return QString::fromUtf8(qUncompress(compressed));
}
