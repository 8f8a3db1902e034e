/*
 * Sends frames as datagrams to one stored target and emits the payloads that come back from it.
 * open() records the target and raises mUp without any handshake; the first write() then makes the
 * socket. close() and onError() lower mUp but keep the target, so reopen() can use it again.
 */
#include "udplink.h"

#include "links/linkslog.h"

#include <QNetworkDatagram>
#include <QSettings>

UdpLink::UdpLink(QObject *parent)
    : Link(parent)
{
}

QUdpSocket &UdpLink::socket()
{
    if (!mSocket) {
        mSocket = new QUdpSocket(this);
        connect(mSocket, &QUdpSocket::readyRead, this, &UdpLink::readDatagrams);
        connect(mSocket, &QUdpSocket::errorOccurred, this, &UdpLink::onError);
    }
    return *mSocket;
}

void UdpLink::open(const QHostAddress &address, quint16 port)
{
    // Closing drops the binding to the old target's traffic; the next write() binds afresh.
    if (mSocket)
        mSocket->close();
    mAddress = address;
    mPort = port;
    mUp = true;
    Q_EMIT opened();
}

bool UdpLink::fromTarget(const QHostAddress &sender, quint16 senderPort) const
{
    return senderPort == mPort && sender.isEqual(mAddress, QHostAddress::ConvertV4MappedToIPv4);
}

void UdpLink::readDatagrams()
{
    // Drains the queue, since readyRead is not emitted again while datagrams wait. mUp is tested
    // per datagram because a bytesReceived() handler may close the link.
    while (mSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mSocket->receiveDatagram();
        if (mUp && fromTarget(datagram.senderAddress(), quint16(datagram.senderPort())))
            Q_EMIT bytesReceived(datagram.data());
    }
}

void UdpLink::onError()
{
    // Built before close(), which resets the socket's error text.
    const QString message = tr("UDP Error") + QStringLiteral(": ") + mSocket->errorString();
    qCDebug(lcLinks) << "UDP link failed:" << mSocket->errorString();
    // closed() follows failed() only if the link was up, so a repeated error does not report the
    // loss twice.
    const bool wasUp = mUp;
    mUp = false;
    mSocket->close();
    Q_EMIT failed(message);
    if (wasUp)
        Q_EMIT closed();
}

void UdpLink::write(const QByteArray &frame)
{
    if (mUp)
        socket().writeDatagram(frame, mAddress, mPort);
}

void UdpLink::close()
{
    const bool wasUp = mUp;
    mUp = false;
    if (mSocket)
        mSocket->close();
    if (wasUp)
        Q_EMIT closed();
}

QString UdpLink::description() const
{
    return tr("Connected (UDP) to %1:%2").arg(mAddress.toString()).arg(mPort);
}

void UdpLink::readTarget(const QSettings &store)
{
    mAddress =
        QHostAddress(store.value(QStringLiteral("udp_server"), QStringLiteral("127.0.0.1")).toString());
    mPort = storedPort(store, QStringLiteral("udp_port"), defaultBridgePort);
}

void UdpLink::writeTarget(QSettings &store) const
{
    store.setValue(QStringLiteral("udp_server"), mAddress.toString());
    store.setValue(QStringLiteral("udp_port"), int(mPort));
}

bool UdpLink::reopen()
{
    // A stored address that does not parse leaves mAddress null, and the link stays as it was.
    if (mAddress.isNull())
        return false;
    open(mAddress, mPort);
    return true;
}
