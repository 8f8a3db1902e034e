/*
 * Receives datagrams on a bound port, remembers the last sender as the client and sends replies
 * there. Both start methods go through bind(), which first resets the socket, the sweep timer and
 * the announcement flag. udpInputDataAvailable() passes each payload to dataRx(), then to the
 * packet parser if framing is on, then to the announcement list if the broadcast start succeeded.
 * The sweep timer ages that list by the same clock that stamps its entries.
 */
#include "udpserversimple.h"

#include "links/bridgeannouncer.h"
#include "links/linkslog.h"
#include "links/peeraddress.h"
#include "protocol/packet.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTimer>

namespace {

qint64 monotonicMs()
{
    // The static is initialised once, so every call measures from the same start, and changes to
    // the wall clock do not affect it.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

} // namespace

UdpServerSimple::UdpServerSimple(QObject *parent)
    : QObject(parent)
    , mPacket(new Packet(this))
    , mSweep(new QTimer(this))
    , mClock(&monotonicMs)
{
    connect(mPacket, &Packet::dataToSend, this, &UdpServerSimple::dataToSend);
    mSweep->setObjectName(QStringLiteral("sweepTimer"));
    mSweep->setInterval(sweepIntervalMs);
    mSweep->setTimerType(Qt::PreciseTimer);
    connect(mSweep, &QTimer::timeout, this, &UdpServerSimple::sweepAnnouncements);
}

void UdpServerSimple::setClock(Clock clock)
{
    // Calling an empty std::function would throw, so an empty clock is replaced by the real one.
    mClock = clock ? std::move(clock) : Clock(&monotonicMs);
}

QUdpSocket &UdpServerSimple::socket()
{
    if (!mSocket) {
        mSocket = new QUdpSocket(this);
        // A server binds on this machine's own addresses: no proxy to look up.
        mSocket->setProxy(QNetworkProxy::NoProxy);
        connect(mSocket, &QUdpSocket::readyRead, this, &UdpServerSimple::udpInputDataAvailable);
    }
    return *mSocket;
}

bool UdpServerSimple::bind(const QHostAddress &addr, int port, QAbstractSocket::BindMode mode)
{
    QUdpSocket &server = socket();
    // A bound socket must be closed before it can bind again. This happens ahead of the port
    // check, so startServer(70000) returns false and also ends a server that was running.
    server.close();
    mSweep->stop();
    mHearsAnnouncements = false;
    if (port < 0 || port > 65535)
        return false;
    if (!server.bind(addr, quint16(port), mode)) {
        qCWarning(lcLinks) << "UDP server: cannot bind port" << port << server.errorString();
        return false;
    }
    return true;
}

bool UdpServerSimple::startServer(int port, const QHostAddress &addr)
{
    return bind(addr, port, QAbstractSocket::DefaultForPlatform);
}

int UdpServerSimple::announcePort()
{
    return BridgeAnnouncer::defaultPort();
}

bool UdpServerSimple::startServerBroadcast(int port)
{
    // Port 0 would bind a port of the system's choice, where no announcement is expected. It is
    // refused before bind() runs, so a running server is left alone. The share flags let other
    // programs on this machine listen on the same port.
    if (port < 1 ||
        !bind(QHostAddress::AnyIPv4, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return false;
    // Set after bind(), which clears the flag and stops the timer.
    mHearsAnnouncements = true;
    mSweep->start();
    return true;
}

// The signal goes out first and also when there was no client; its handlers still see the old
// client address and an open socket.
void UdpServerSimple::stopServer()
{
    // The socket is never connected, so its peer text is empty.
    Q_EMIT connectionChanged(false, QString());
    if (mSocket)
        mSocket->close();
    mSweep->stop();
    mHearsAnnouncements = false;
    mClientAddress.clear();
    mClientPort = 0;
}

bool UdpServerSimple::sendData(const QByteArray &data)
{
    if (mClientAddress.isNull())
        return false;
    // True only when the whole payload was handed over as one datagram.
    return socket().writeDatagram(data, mClientAddress, mClientPort) == data.size();
}

void UdpServerSimple::dataToSend(const QByteArray &data)
{
    // The result is dropped: a frame made before any datagram has arrived has no client to go to
    // and is lost.
    sendData(data);
}

QString UdpServerSimple::getConnectedClientIp() const
{
    if (mClientAddress.isNull())
        return {};
    return peerAddressText(mClientAddress) + QLatin1Char(':') + QString::number(mClientPort);
}

void UdpServerSimple::udpInputDataAvailable()
{
    // The socket is tested again on each turn because a handler called below may stop the server.
    while (mSocket && mSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mSocket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        // Every datagram, from any sender, moves the client to its sender.
        mClientAddress = datagram.senderAddress();
        // Stored before dataRx() and the parser run, so a reply sent from either goes to this
        // datagram's sender.
        mClientPort = quint16(datagram.senderPort());
        const QByteArray data = datagram.data();
        Q_EMIT dataRx(data);
        if (mUsePacket)
            mPacket->processData(data);
        // The flag is read after the handlers, so a stopServer() called in one keeps this datagram
        // off the list. The address comes from the datagram, as stopServer() clears
        // mClientAddress.
        if (mHearsAnnouncements && mAnnouncements.take(data, datagram.senderAddress(), mClock()) ==
                                       BridgeAnnouncements::Taken::Changed)
            Q_EMIT bridgesChanged();
    }
}

void UdpServerSimple::sweepAnnouncements()
{
    if (mAnnouncements.sweep(mClock()))
        Q_EMIT bridgesChanged();
}
