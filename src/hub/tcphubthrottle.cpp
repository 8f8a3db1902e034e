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

qint64 TcpHubThrottle::comparableAt(const QString &source, qint64 nowMs) const
{
    const auto it = mSources.constFind(source);
    if (it == mSources.cend() || nowMs - it->lastWrongMs >= forgetAfterMs)
        return nowMs;
    return std::max(nowMs, it->nextMs);
}

qint64 TcpHubThrottle::wrong(const QString &source, qint64 nowMs)
{
    if (!mSources.contains(source))
        makeRoom(nowMs);
    Record &record = mSources[source];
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

void TcpHubThrottle::makeRoom(qint64 nowMs)
{
    if (mSources.size() < maxSources)
        return;
    mSources.removeIf([nowMs](const QHash<QString, Record>::iterator it) {
        return nowMs - it->lastWrongMs >= forgetAfterMs;
    });
    if (mSources.size() < maxSources)
        return;
    const auto quietest =
        std::min_element(mSources.begin(), mSources.end(),
                         [](const Record &a, const Record &b) { return a.lastWrongMs < b.lastWrongMs; });
    mSources.erase(quietest);
}
