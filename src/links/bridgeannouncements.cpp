/*
 * Keeps a bounded list of the bridges heard on the network. A datagram enters through take(),
 * which has parse() check it and then either refreshes a known entry or appends a new one. sweep()
 * ages the entries by the caller's clock: a silent bridge is first unlisted and later removed. The
 * times given to take() and sweep() must therefore come from the same clock. listed() turns the
 * entries still shown into variant maps.
 */
#include "bridgeannouncements.h"

#include "links/linkslog.h"

#include <QStringDecoder>

namespace {

bool isPrintableName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}

// 1..65535 written as plain decimal digits; 0 for anything else.
int portOf(const QString &text)
{
    // Five digits at most keep the sum within an int: the largest is 99999, which the last line
    // turns into 0. Leading zeros pass, so "00080" gives 80.
    if (text.isEmpty() || text.size() > 5)
        return 0;
    int port = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        port = port * 10 + (c.unicode() - u'0');
    }
    return port <= 65535 ? port : 0;
}

} // namespace

std::optional<BridgeAnnouncements::Bridge> BridgeAnnouncements::parse(const QByteArray &datagram)
{
    if (datagram.isEmpty() || datagram.size() > maxDatagramSize)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the datagram an error instead of a
    // remainder kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(datagram);
    if (decoder.hasError())
        return std::nullopt;

    const QStringList parts = text.split(QStringLiteral("::"));
    // A name that itself contains "::" gives more than three parts, and the datagram is refused
    // rather than guessed at.
    if (parts.size() != 3)
        return std::nullopt;
    Bridge bridge;
    bridge.name = parts[0];
    bridge.address = parts[1];
    bridge.port = portOf(parts[2]);
    if (!isPrintableName(bridge.name) || !bridge.host.setAddress(bridge.address) || bridge.port == 0)
        return std::nullopt;
    return bridge;
}

BridgeAnnouncements::Taken BridgeAnnouncements::take(const QByteArray &datagram, const QHostAddress &sender,
                                                     qint64 nowMs)
{
    std::optional<Bridge> heard = parse(datagram);
    if (!heard)
        return Taken::Dropped;
    heard->lastSeenMs = nowMs;
    heard->sender = sender;

    int fromSender = 0;
    for (Bridge &known : mBridges) {
        if (!known.sender.isEqual(sender, QHostAddress::TolerantConversion))
            continue;
        // Compares the parsed address, not its text. Known bridges are matched before the limits
        // below, so they are still refreshed when the list is full.
        if (known.port == heard->port && known.host == heard->host) {
            // An unlisted bridge heard again counts as a change because the assignment below sets
            // listed back to true. The entry keeps its place in the order.
            const bool changed = known.name != heard->name || !known.listed;
            known = *heard;
            return changed ? Taken::Changed : Taken::Refreshed;
        }
        ++fromSender;
    }
    if (fromSender >= maxPerSender)
        return Taken::Dropped;
    if (mBridges.size() >= maxBridges) {
        // Logged once, not for each dropped datagram; sweep() arms the warning again when it frees
        // a place.
        if (!mFullReported)
            qCWarning(lcLinks) << "bridge announcements: list full at" << maxBridges
                               << "bridges; new ones dropped";
        mFullReported = true;
        return Taken::Dropped;
    }
    mBridges.append(*heard);
    return Taken::Changed;
}

bool BridgeAnnouncements::sweep(qint64 nowMs)
{
    bool changed = false;
    const qsizetype removed = mBridges.removeIf([&](const Bridge &b) {
        if (nowMs - b.lastSeenMs <= forgetAfterMs)
            return false;
        // When sweeps come far apart, a bridge can pass both limits between two of them and be
        // removed while still listed, which also changes what is shown.
        changed = changed || b.listed;
        return true;
    });
    if (removed > 0)
        mFullReported = false;
    for (Bridge &b : mBridges) {
        // Both limits are inclusive. A bridge last heard at 1000 is still listed at 6000, unlisted
        // at 6001, still held at 7000 and forgotten at 7001.
        if (b.listed && nowMs - b.lastSeenMs > listedForMs) {
            b.listed = false;
            changed = true;
        }
    }
    return changed;
}

QVariantList BridgeAnnouncements::listed() const
{
    QVariantList out;
    for (const Bridge &b : mBridges) {
        if (!b.listed)
            continue;
        out.append(QVariantMap{{QStringLiteral("name"), b.name},
                               {QStringLiteral("addr"), b.address},
                               {QStringLiteral("port"), b.port}});
    }
    return out;
}
