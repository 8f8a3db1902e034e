#include "tcphubthrottle.h"

#include <QHostAddress>

#include <algorithm>

QString TcpHubThrottle::sourceOf(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // IPv4-mapped IPv6 too
    if (isV4)
        return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR network = address.toIPv6Address();
    std::fill(network.c + 8, network.c + 16, quint8(0));
    return QHostAddress(network).toString() + QStringLiteral("/64");
}

qint64 TcpHubThrottle::comparableAt(const Record &record, qint64 nowMs)
{
    if (nowMs - record.lastWrongMs >= forgetAfterMs)
        return nowMs;
    return std::max(nowMs, record.nextMs);
}

qint64 TcpHubThrottle::comparableAt(const QString &source, const QString &board, qint64 nowMs) const
{
    const auto it = mRecords.constFind({source, board});
    // Without a record of its own, a source may have been held by the
    // shared one.
    return comparableAt(it == mRecords.cend() ? mOverflow : *it, nowMs);
}

qint64 TcpHubThrottle::wrong(Record &record, qint64 nowMs)
{
    if (nowMs - record.lastWrongMs >= forgetAfterMs)
        record.wrongInARow = 0;
    ++record.wrongInARow;
    // 1 s, 2 s, 4 s, ... (the shift stays small: the cap is reached long before).
    const int doublings = std::min(record.wrongInARow - 1, 16);
    const qint64 delay = std::min(firstDelayMs << doublings, maxDelayMs);
    record.lastWrongMs = nowMs;
    record.nextMs = nowMs + delay;
    return record.nextMs;
}

qint64 TcpHubThrottle::wrong(const QString &source, const QString &board, qint64 nowMs)
{
    const Key key{source, board};
    const auto it = mRecords.find(key);
    if (it != mRecords.end())
        return wrong(*it, nowMs);
    if (!makeRoom(nowMs))
        return wrong(mOverflow, nowMs);
    return wrong(mRecords[key], nowMs);
}

bool TcpHubThrottle::makeRoom(qint64 nowMs)
{
    if (mRecords.size() < maxRecords)
        return true;
    mRecords.removeIf(
        [nowMs](const QHash<Key, Record>::iterator it) { return nowMs - it->lastWrongMs >= forgetAfterMs; });
    if (mRecords.size() < maxRecords)
        return true;
    // A record whose delay is still ahead stays: dropping it would let its
    // source's next password be compared early. Of the others, the one that
    // hands back least goes.
    auto victim = mRecords.end();
    for (auto it = mRecords.begin(); it != mRecords.end(); ++it) {
        if (it->nextMs > nowMs)
            continue;
        if (victim == mRecords.end() || it->wrongInARow < victim->wrongInARow ||
            (it->wrongInARow == victim->wrongInARow && it->lastWrongMs < victim->lastWrongMs))
            victim = it;
    }
    if (victim == mRecords.end())
        return false;
    mRecords.erase(victim);
    return true;
}
