/*
 * Bridges one TCP peer at a time, either a client accepted on the listening port or a hub this
 * side connects to. Both go through adoptClient(), which makes the socket mClient, wires it and
 * announces it. Input leaves through dataRx() and, if mUsePacket is set, also feeds mPacket, whose
 * dataToSend goes back to the same peer. dropClient() ends the service of a peer and announces
 * that too.
 */
#include "tcpserversimple.h"

#include "links/hostconnect.h"
#include "links/linkslog.h"
#include "links/peeraddress.h"
#include "links/tcplink.h"
#include "protocol/packet.h"

#include <QTcpSocket>

namespace {
// A client's errors, its normal hang-up among them: off unless asked for
// (QT_LOGGING_RULES="brindlow.links.bridge.debug=true").
Q_LOGGING_CATEGORY(lcBridgeClient, "brindlow.links.bridge", QtInfoMsg)
} // namespace

TcpServerSimple::TcpServerSimple(QObject *parent)
    : QObject(parent)
    , mPacket(new Packet(this))
{
    connect(mPacket, &Packet::dataToSend, this, &TcpServerSimple::dataToSend);
}

TcpServerSimple::~TcpServerSimple()
{
    // A client going with us reports nothing to a half-destroyed server.
    if (mClient)
        mClient->disconnect(this);
}

QTcpServer &TcpServerSimple::server()
{
    if (!mServer) {
        mServer = new QTcpServer(this);
        connect(mServer, &QTcpServer::newConnection, this, &TcpServerSimple::newTcpConnection);
    }
    return *mServer;
}

bool TcpServerSimple::startServer(int port, const QHostAddress &addr)
{
    // A hub connection has a client but no listener, so both are checked.
    if (isServerRunning() || mClient)
        stopServer();
    mLastPort = port;
    QTcpServer &listener = server();
    // The range is tested before the cast, which would wrap 65537 to port 1.
    if (port < 0 || port > 65535 || !listener.listen(addr, quint16(port))) {
        qCWarning(lcLinks) << "TCP bridge: cannot listen on port" << port << listener.errorString();
        return false;
    }
    // Port 0 lets the system choose, so the actual port is read back. After a failure mLastPort
    // keeps the requested one.
    mLastPort = listener.serverPort();
    return true;
}

bool TcpServerSimple::connectToHub(const QString &server, int port, const QString &id, const QString &pass)
{
    // Checked before stopServer(), so refused credentials leave a running bridge untouched.
    // Accepted ones also clear the previous error.
    mHubError = TcpHubLink::credentialError(id, pass);
    if (!mHubError.isEmpty())
        return false;
    stopServer();

    auto *socket = new QTcpSocket(this);
    const QByteArray line = QStringLiteral("RUXO:%1:%2\n").arg(id, pass).toLocal8Bit();
    if (!HostConnect::connectWithin(socket, server, quint16(port), hubConnectTimeoutMs)) {
        qCWarning(lcLinks) << "TCP bridge: hub" << server << port << "Connection timed out";
        mHubError = tr("Could not connect to hub");
        socket->abort();
        socket->deleteLater();
        return false;
    }
    // The login line is written before adoptClient() emits connectionChanged(), since a receiver
    // may send data at once and the line must come first.
    socket->write(line);
    adoptClient(socket);
    return true;
}

void TcpServerSimple::stopServer()
{
    // Closing the listener does not end a connection already accepted; dropClient() does that.
    if (mServer)
        mServer->close();
    dropClient();
}

void TcpServerSimple::dropClient()
{
    if (!mClient)
        return;
    // mClient is cleared before the signal, so a receiver that calls sendData() gets false. The
    // address is read before abort() resets it, and the signals are cut first so that abort() does
    // not lead back here. deleteLater() is needed because this can run inside a signal of that
    // same socket.
    QTcpSocket *client = mClient;
    mClient = nullptr;
    Q_EMIT connectionChanged(false, peerAddressText(client->peerAddress()));
    client->disconnect(this);
    client->abort();
    client->deleteLater();
}

bool TcpServerSimple::sendData(const QByteArray &data)
{
    if (!mClient)
        return false;
    // True means the data was handed to the socket, not that the peer received it.
    mClient->write(data);
    mClient->flush();
    return true;
}

void TcpServerSimple::dataToSend(const QByteArray &data)
{
    sendData(data);
}

QString TcpServerSimple::getConnectedClientIp() const
{
    return mClient ? peerAddressText(mClient->peerAddress()) : QString();
}

void TcpServerSimple::newTcpConnection()
{
    if (!mServer)
        return;
    // Several connections may be waiting, so the queue is emptied; the first is adopted if the
    // bridge is free and the others are refused.
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (mClient) {
            // One tool at a time: the one served keeps the bridge.
            qCDebug(lcLinks) << "TCP bridge: refused a second client from"
                             << peerAddressText(socket->peerAddress());
            socket->abort();
            socket->deleteLater();
            continue;
        }
        adoptClient(socket);
    }
}

void TcpServerSimple::adoptClient(QTcpSocket *client)
{
    // Set before connectionChanged() is emitted, so a receiver can already send to the new peer.
    mClient = client;
    connect(client, &QTcpSocket::readyRead, this, &TcpServerSimple::tcpInputDataAvailable);
    connect(client, &QTcpSocket::disconnected, this, &TcpServerSimple::tcpInputDisconnected);
    connect(client, &QTcpSocket::errorOccurred, this, &TcpServerSimple::tcpInputError);
    Q_EMIT connectionChanged(true, peerAddressText(client->peerAddress()));
    // Bytes that came with the connection are not signalled again.
    if (client->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &TcpServerSimple::tcpInputDataAvailable, Qt::QueuedConnection);
}

void TcpServerSimple::tcpInputDisconnected()
{
    // Only the socket being served may end the service; a signal from another one is ignored.
    if (mClient && sender() == mClient)
        dropClient();
}

void TcpServerSimple::tcpInputDataAvailable()
{
    // mClient is tested on each pass because a receiver of dataRx() or the packet handling may
    // drop the client. The queued call from adoptClient() may also find it gone.
    while (mClient && mClient->bytesAvailable() > 0) {
        const QByteArray data = mClient->readAll();
        Q_EMIT dataRx(data);
        if (mUsePacket)
            mPacket->processData(data);
    }
}

void TcpServerSimple::tcpInputError(QAbstractSocket::SocketError socketError)
{
    if (!mClient || sender() != mClient)
        return;
    qCDebug(lcBridgeClient) << "TCP bridge: client error" << socketError << mClient->errorString();
    // A connected socket reports its disconnection next, handled above.
    mClient->abort();
}
