/*
 * Carries a byte stream over one QTcpSocket and reports its life through opened(), closed() and
 * failed(). Both ways of opening store the endpoint and end in connectSocket(), and onConnected()
 * sends the hub login, if there is one, before it announces the link. All paths share mUp, which
 * is cleared before the socket is aborted, so one loss is not reported as closed() twice.
 */
#include "tcplink.h"

#include <QHostAddress>

TcpLink::TcpLink(QObject *parent)
    : Link(parent)
{
    connect(&mSocket, &QTcpSocket::connected, this, &TcpLink::onConnected);
    connect(&mSocket, &QTcpSocket::disconnected, this, &TcpLink::onDisconnected);
    connect(&mSocket, &QTcpSocket::readyRead, this, &TcpLink::poll);
    connect(&mSocket, &QTcpSocket::errorOccurred, this, &TcpLink::onError);
}

void TcpLink::open(const QString &server, quint16 port)
{
    mServer = server;
    mPort = port;
    // An id left from an earlier hub connection would make isHub() true and send a login line to a
    // plain bridge.
    mHubId.clear();
    mHubPassword.clear();
    connectSocket();
}

bool TcpLink::openHub(const QString &server, quint16 port, const QString &id, const QString &password)
{
    // Checked before anything is stored or aborted, so a refused login leaves the present
    // connection as it is.
    const QString error = hubCredentialError(id, password);
    if (!error.isEmpty()) {
        Q_EMIT failed(error);
        return false;
    }
    mServer = server;
    mPort = port;
    mHubId = id;
    mHubPassword = password;
    connectSocket();
    return true;
}

QString TcpLink::hubCredentialError(const QString &id, const QString &password)
{
    // An id "a:b" would shift the password field of the login line, and a newline would end the
    // line early.
    const auto unsafe = [](const QString &text) {
        for (const QChar c : text) {
            if (c == u':' || c.category() == QChar::Other_Control)
                return true;
        }
        return false;
    };
    if (unsafe(id))
        return tr("The hub device id must not contain ':' or control characters.");
    if (unsafe(password))
        return tr("The hub password must not contain ':' or control characters.");
    return {};
}

void TcpLink::connectSocket()
{
    // With mUp already false, a disconnected() caused by this abort() emits no closed() for the
    // connection being replaced.
    mUp = false;
    mSocket.abort();
    // An address text connects at once; a host name is looked up by the
    // socket in the background, so the interface never freezes on it.
    const QHostAddress address(mServer);
    if (!address.isNull())
        mSocket.connectToHost(address, mPort);
    else
        mSocket.connectToHost(mServer, mPort);
}

void TcpLink::onConnected()
{
    mSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Written before mUp is set, because write() drops frames until then; the login is thus the
    // first data sent.
    if (isHub())
        mSocket.write(QStringLiteral("RUXOTOOL:%1:%2\n").arg(mHubId, mHubPassword).toLocal8Bit());
    mUp = true;
    Q_EMIT opened();
}

void TcpLink::onDisconnected()
{
    const bool wasUp = mUp;
    mUp = false;
    if (wasUp)
        Q_EMIT closed();
}

void TcpLink::onError()
{
    // The remote end closing is reported through disconnected() as well.
    if (mSocket.error() == QAbstractSocket::RemoteHostClosedError)
        return;
    const QString message = tr("TCP Error") + QStringLiteral(": ") + mSocket.errorString();
    const bool wasUp = mUp;
    mUp = false;
    mSocket.abort();
    Q_EMIT failed(message);
    if (wasUp)
        Q_EMIT closed();
}

void TcpLink::write(const QByteArray &frame)
{
    if (!mUp || !mSocket.isOpen())
        return;
    mSocket.write(frame);
    mSocket.flush();
}

void TcpLink::close()
{
    // abort() discards unsent data, so what is still buffered is pushed out first.
    if (mSocket.state() == QAbstractSocket::ConnectedState)
        mSocket.flush();
    const bool wasUp = mUp;
    mUp = false;
    mSocket.abort();
    if (wasUp)
        Q_EMIT closed();
}

void TcpLink::poll()
{
    // A chunk follows the TCP stream, not frame boundaries: it may hold part of a frame or
    // several.
    while (mSocket.bytesAvailable() > 0)
        Q_EMIT bytesReceived(mSocket.readAll());
}

QString TcpLink::description() const
{
    return tr("Connected (TCP) to %1:%2").arg(mServer).arg(mPort);
}
