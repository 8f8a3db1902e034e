/*
 * Queries the board's package store for its description and its stored slots, and erases the
 * board's QML page. Store queries go through request(), which sends a payload and waits for a
 * reply that starts with the same sub-command byte. info() parses one such reply, while read()
 * repeats requests at a growing offset until the slot is complete. Failed queries come back as an
 * empty array or an unsupported map, so callers test the result; qmlErase also shows a dialog.
 */
#include "packages/packagestorereads.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QVariantList>

namespace {

constexpr int subInfo = 0;
constexpr int subRead = 5;
constexpr int infoHeaderSize = 25;
constexpr int recordTailSize = 17; // flags, two lengths, settings, two checksums

QVariantMap unsupported()
{
    return {{QStringLiteral("supported"), false}, {QStringLiteral("packages"), QVariantList()}};
}

// A NUL-terminated UTF-8 text from the front; the rest when no NUL follows.
QString popText(VByteArray &in)
{
    qsizetype end = in.indexOf('\0');
    if (end < 0)
        end = in.size();
    // The terminator is removed with the text; without one, end + 1 would lie past the end, so
    // qMin stops at the size.
    const QString text = QString::fromUtf8(in.left(end));
    in.remove(0, qMin(end + 1, in.size()));
    return text;
}

} // namespace

QByteArray PackageStoreReads::request(const QByteArray &payload, int timeoutMs, int tries) const
{
    if (!mRuxo || payload.isEmpty())
        return {};
    QByteArray reply;
    const char sub = payload.at(0);
    ReplyWait::withRepeats(
        mRuxo->commands(), timeoutMs, tries,
        [&](ReplyWait &wait) {
            // A reply to another sub-command is ignored and the wait goes on, so a late info reply
            // cannot pass for a read reply.
            wait.on(&Commands::pkgRx, [&](const QByteArray &data) {
                if (data.isEmpty() || data.at(0) != sub)
                    return;
                reply = data;
                wait.finish();
            });
        },
        [&] { mRuxo->commands()->pkgCmd(payload); });
    return reply;
}

QVariantMap PackageStoreReads::parseInfo(const QByteArray &reply)
{
    QVariantMap map = unsupported();
    // The 25 bytes are the sub-command, proto, max, four u32 sizes, two u16 settings values, lang
    // and the count; a shorter reply would leave the pops below without data.
    if (reply.size() < infoHeaderSize || reply.at(0) != char(subInfo))
        return map;
    VByteArray in(reply.mid(1));
    map.insert(QStringLiteral("supported"), true);
    map.insert(QStringLiteral("proto"), in.vbPopFrontUint8());
    map.insert(QStringLiteral("max"), in.vbPopFrontUint8());
    map.insert(QStringLiteral("codeSize"), in.vbPopFrontUint32());
    map.insert(QStringLiteral("codeFree"), in.vbPopFrontUint32());
    map.insert(QStringLiteral("qmlSize"), in.vbPopFrontUint32());
    map.insert(QStringLiteral("qmlFree"), in.vbPopFrontUint32());
    map.insert(QStringLiteral("settingsSpace"), in.vbPopFrontUint16());
    map.insert(QStringLiteral("settingsFree"), in.vbPopFrontUint16());
    map.insert(QStringLiteral("lang"), in.vbPopFrontUint8());
    const int count = in.vbPopFrontUint8();
    QVariantList packages;
    // The count is only the board's claim: the loop also ends when the bytes run out. A record
    // needs at least three, its index and two terminators.
    while (packages.size() < count && in.size() > 2) {
        QVariantMap package;
        package.insert(QStringLiteral("index"), in.vbPopFrontUint8());
        package.insert(QStringLiteral("name"), popText(in));
        package.insert(QStringLiteral("version"), popText(in));
        // A record cut off here is dropped whole, since a package joins the list only after its
        // tail was read; the complete ones before it stay.
        if (in.size() < recordTailSize)
            break;
        // One bit per property: 18, which is 2 + 16, means a running package that has a page.
        const int flags = in.vbPopFrontUint8();
        package.insert(QStringLiteral("lua"), bool(flags & 1));
        package.insert(QStringLiteral("hasQml"), bool(flags & 2));
        package.insert(QStringLiteral("legacy"), bool(flags & 4));
        package.insert(QStringLiteral("fullscreen"), bool(flags & 8));
        package.insert(QStringLiteral("running"), bool(flags & 16));
        package.insert(QStringLiteral("codeLen"), in.vbPopFrontUint32());
        package.insert(QStringLiteral("qmlLen"), in.vbPopFrontUint32());
        package.insert(QStringLiteral("settingsBase"), in.vbPopFrontUint16());
        package.insert(QStringLiteral("settingsCount"), in.vbPopFrontUint16());
        package.insert(QStringLiteral("codeCrc"), in.vbPopFrontUint16());
        package.insert(QStringLiteral("qmlCrc"), in.vbPopFrontUint16());
        packages.append(package);
    }
    map.insert(QStringLiteral("packages"), packages);
    return map;
}

QVariantMap PackageStoreReads::info(int timeoutMs) const
{
    if (!mRuxo || !mRuxo->isPortConnected())
        return unsupported();
    const QByteArray reply = request(QByteArray(1, char(subInfo)), timeoutMs, 1);
    return reply.isEmpty() ? unsupported() : parseInfo(reply);
}

QByteArray PackageStoreReads::read(int kind, const QString &name) const
{
    QByteArray buffer;
    // The 1 only lets the loop start; the first reply replaces it with the slot's real size.
    quint32 total = 1;
    while (quint32(buffer.size()) < total) {
        VByteArray ask;
        ask.vbAppendUint8(subRead);
        ask.vbAppendUint8(quint8(kind));
        ask.append(name.toUtf8());
        ask.append('\0');
        ask.vbAppendUint32(quint32(buffer.size()));
        ask.vbAppendUint16(readChunk);
        VByteArray reply(request(ask, readWaitMs, readAttempts));
        // Ten bytes are the header alone (sub, kind, total, offset). A reply without data ends the
        // read, as the same offset would otherwise be asked for again without end.
        if (reply.size() <= 10)
            return {};
        const bool sameKind = reply.at(1) == char(kind);
        reply.remove(0, 2); // sub and kind
        total = reply.vbPopFrontUint32();
        const quint32 offset = reply.vbPopFrontUint32();
        // Only the part asked for counts: another slot's or another offset's
        // bytes would make a container that never was.
        if (!sameKind || total == 0 || total > largestSlot || offset != quint32(buffer.size()))
            return {};
        // Bytes past the announced end are cut off: with a total of 1000 and an offset of 900, at
        // most 100 are kept.
        buffer.append(reply.left(qsizetype(total - offset)));
    }
    return buffer;
}

bool PackageStoreReads::qmlErase(int size) const
{
    if (!mRuxo || !mRuxo->isPortConnected()) {
        if (mRuxo)
            mRuxo->emitMessageDialog(tr("Erase Qml"), tr("Not Connected"), false, false);
        return false;
    }
    int outcome = 0; // 0 silent, 1 done, -1 refused
    ReplyWait wait(mRuxo->commands(), qmlEraseWaitMs);
    // The handler is registered before run sends the erase, so a quick answer is not missed.
    // Without an answer the outcome stays 0, which is worded as a timeout below.
    wait.on(&Commands::eraseQmluiResReceived, [&](bool ok) {
        outcome = ok ? 1 : -1;
        wait.finish();
    });
    wait.run([&] { mRuxo->commands()->qmlUiErase(size); });
    if (outcome == 1)
        return true;
    mRuxo->emitMessageDialog(tr("Erase Qml"), outcome < 0 ? tr("Erasing QMLUI failed") : tr("Erase timed out"),
                             false, false);
    return false;
}
