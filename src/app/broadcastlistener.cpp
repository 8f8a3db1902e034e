/*
 * Listens on a UDP port for bridge announcements and keeps a bounded list of those heard lately.
 * Each datagram goes from readPending to take, which parses it, stamps it with the clock and then
 * refreshes a known entry or appends a new one. A timer that runs only while the socket is open
 * removes entries that have gone silent. Stopping keeps the list; stale entries then go at the
 * first sweep after a restart.
 */
#include "broadcastlistener.h"

#include "app/applog.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>

namespace {

qint64 monotonicMs()
{
    // Started once, by the first call, so all listeners measure from the same origin and a change
    // of the system time cannot age or revive a bridge.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

bool isPrintableName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        // Tabs, line breaks and the Unicode line and paragraph separators are refused, so a name
        // stays on one line; ordinary spaces pass.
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

// 1..65535 written as plain decimal digits.
int portOf(const QString &text)
{
    // Five digits at most keep the sum far from overflow: "99999" still fits an int and is refused
    // by the range check below. "0" gives 0, which callers read as no port.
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

BroadcastListener::BroadcastListener(QObject *parent)
    : QObject(parent)
    , mSweep(new QTimer(this))
    , mClock(&monotonicMs)
{
    mSweep->setObjectName(QStringLiteral("sweepTimer"));
    mSweep->setInterval(sweepIntervalMs);
    connect(mSweep, &QTimer::timeout, this, &BroadcastListener::forgetSilentBridges);
}

bool BroadcastListener::startServerBroadcast(int port)
{
    // Any earlier socket is closed first, so a call with a bad port also leaves the listener
    // stopped.
    stopServer();
    if (port < 1 || port > 65535)
        return false;
    mSocket = new QUdpSocket(this);
    if (!mSocket->bind(QHostAddress::AnyIPv4, quint16(port),
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qCWarning(lcApp) << "broadcast listener: cannot listen on port" << port << mSocket->errorString();
        // Clears mSocket, so isServerRunning does not report a socket that never bound.
        stopServer();
        return false;
    }
    connect(mSocket, &QUdpSocket::readyRead, this, &BroadcastListener::readPending);
    mSweep->start();
    return true;
}

void BroadcastListener::stopServer()
{
    if (!mSocket)
        return;
    mSweep->stop();
    mSocket->close();
    // Deletion is deferred because a handler of dataRx may stop the server while readPending is
    // still working on this socket.
    mSocket->deleteLater();
    mSocket = nullptr;
}

bool BroadcastListener::isServerRunning() const
{
    return mSocket != nullptr;
}

QVariantList BroadcastListener::bridges() const
{
    QVariantList out;
    out.reserve(mBridges.size());
    for (const Bridge &b : mBridges) {
        out.append(QVariantMap{{QStringLiteral("name"), b.name},
                               {QStringLiteral("addr"), b.address},
                               {QStringLiteral("port"), b.port}});
    }
    return out;
}

std::optional<BroadcastListener::Bridge> BroadcastListener::parseAnnouncement(const QByteArray &datagram)
{
    if (datagram.isEmpty() || datagram.size() > maxDatagramSize)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(datagram);
    if (decoder.hasError())
        return std::nullopt;

    // Exactly three parts are required, so a name that itself contains "::" is refused rather than
    // cut.
    const QStringList parts = text.split(QStringLiteral("::"));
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

void BroadcastListener::forgetSilentBridges()
{
    const qint64 now = mClock();
    // An entry silent for exactly 6000 ms stays and one at 6001 ms goes. With a sweep every 500
    // ms, an entry can outlive the limit by about half a second.
    const qsizetype removed =
        mBridges.removeIf([now](const Bridge &b) { return now - b.lastSeenMs > forgetAfterMs; });
    if (removed == 0)
        return;
    // There is room again, so the next time the list fills up is worth a new warning.
    mFullReported = false;
    Q_EMIT bridgesChanged();
}

void BroadcastListener::readPending()
{
    // Reads until nothing is pending, as readyRead is not repeated for datagrams left unread.
    // mSocket is tested each round because a signal handler may have stopped the server.
    while (mSocket && mSocket->hasPendingDatagrams()) {
        // One byte over the limit is read so that an oversized datagram arrives as 513 bytes and
        // is refused, instead of being cut to 512 and possibly parsed.
        const QNetworkDatagram datagram = mSocket->receiveDatagram(maxDatagramSize + 1);
        if (datagram.isValid() && take(datagram.data()))
            Q_EMIT dataRx(datagram.data());
    }
}

bool BroadcastListener::take(const QByteArray &datagram)
{
    std::optional<Bridge> heard = parseAnnouncement(datagram);
    if (!heard)
        return false;
    heard->lastSeenMs = mClock();

    for (Bridge &known : mBridges) {
        if (known.port == heard->port && known.host == heard->host) {
            const bool renamed = known.name != heard->name;
            // Overwrites name and time in place, so the order first heard is kept. A full list
            // still refreshes its known bridges, since this loop comes before the size check.
            known = *heard;
            if (renamed)
                Q_EMIT bridgesChanged();
            return true;
        }
    }
    if (mBridges.size() >= maxBridges) {
        if (!mFullReported)
            qCWarning(lcApp) << "broadcast listener: list full at" << maxBridges
                             << "bridges; new ones dropped";
        mFullReported = true;
        return false;
    }
    mBridges.append(*heard);
    Q_EMIT bridgesChanged();
    return true;
}
