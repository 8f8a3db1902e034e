/*
 * Asks a board's package store for its description or for a stored slot, and has the QML area
 * erased, waiting in an event loop for each answer. info() and read() build a payload and pass it
 * to request(), which returns the raw reply or nothing; PackageStore parses the description, while
 * read() takes slot replies apart itself and joins them by offset. qmlErase() runs its own wait
 * because its answer comes on another signal. An empty byte array stands for failure throughout.
 */
#include "packages/backup/packagestorereads.h"

#include "packages/store/packagestore.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QVariantList>

namespace {

constexpr int subInfo = 0;
constexpr int subRead = 5;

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
            wait.on(&Commands::pkgRx, [&](const QByteArray &data) {
                // The first payload byte is the key to the answer: a packet with another first
                // byte is passed over and the wait goes on.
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
    return PackageStore::parseInfo(reply);
}

QVariantMap PackageStoreReads::info(int timeoutMs) const
{
    if (!mRuxo || !mRuxo->isPortConnected())
        return PackageStore::unsupportedInfo();
    const QByteArray reply = request(QByteArray(1, char(subInfo)), timeoutMs, 1);
    return reply.isEmpty() ? PackageStore::unsupportedInfo() : parseInfo(reply);
}

QByteArray PackageStoreReads::read(int kind, const QString &name) const
{
    QByteArray buffer;
    // Lets the loop run once; the first reply brings the real size.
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
        // Sub, kind, total and offset take 1 + 1 + 4 + 4 = 10 bytes, so a longer reply carries
        // data and the loop moves on. A timeout gives an empty reply and ends here too.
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
        // With a total of 1000 and full replies, the offsets asked are 0, 400 and 800, and the
        // last reply is cut to 200 bytes.
        buffer.append(reply.left(qsizetype(total - offset)));
    }
    return buffer;
}

QString PackageStoreReads::qmlErase(int size) const
{
    if (!mRuxo || !mRuxo->isPortConnected())
        return tr("Not Connected");
    int outcome = 0; // 0 silent, 1 done, -1 refused
    ReplyWait wait(mRuxo->commands(), qmlEraseWaitMs);
    wait.on(&Commands::eraseQmluiResReceived, [&](bool ok) {
        outcome = ok ? 1 : -1;
        wait.finish();
    });
    // Sent once, without repeats; an outcome still 0 afterwards means no reply came in time.
    wait.run([&] { mRuxo->commands()->qmlUiErase(size); });
    if (outcome == 1)
        return {};
    return outcome < 0 ? tr("Erasing QMLUI failed") : tr("Erase timed out");
}
