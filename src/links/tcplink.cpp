/*
 * Carries frames over one TCP socket, to a direct peer or to a hub that expects a login line.
 * open() keeps the target and starts connectSocket(); onConnected() writes the greeting before it
 * raises mUp and emits opened(), so no frame can precede it. Input leaves through poll() as
 * bytesReceived(). mUp decides whether write() sends and whether closed() is emitted, so it is
 * cleared before each abort() of the socket.
 */
#include "tcplink.h"

#include "links/linkslog.h"

#include <QHostAddress>
#include <QSettings>

#include <cerrno>
#include <sys/socket.h>

// ---------------------------------------------------------------- the socket

TcpSocketLink::TcpSocketLink(QObject *parent)
    : Link(parent)
{
}

QTcpSocket &TcpSocketLink::socket()
{
    if (!mSocket) {
        mSocket = new QTcpSocket(this);
        mSocket->setReadBufferSize(readChunkBytes);
        connect(mSocket, &QTcpSocket::connected, this, &TcpSocketLink::onConnected);
        connect(mSocket, &QTcpSocket::disconnected, this, &TcpSocketLink::onDisconnected);
        connect(mSocket, &QTcpSocket::readyRead, this, &TcpSocketLink::poll);
        connect(mSocket, &QTcpSocket::errorOccurred, this, &TcpSocketLink::onError);
    }
    return *mSocket;
}

void TcpSocketLink::connectSocket(const QString &server, quint16 port)
{
    mServer = server;
    mPort = port;
    // Cleared before abort(), so replacing a live connection emits no closed(): onDisconnected()
    // then finds the link already down.
    mUp = false;
    QTcpSocket &connection = socket();
    connection.abort();
    qCDebug(lcLinks) << "Connecting to" << server << port;
    const QHostAddress address(server);
    if (!address.isNull())
        connection.connectToHost(address, port);
    else
        connection.connectToHost(server, port);
}

void TcpSocketLink::onConnected()
{
    // Turns off the system's delaying of small packets, which would hold back short frames in a
    // request and reply exchange.
    mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray first = greeting();
    // While any of the greeting is still queued, write() sees bytesToWrite() above 0 and queues
    // its frame behind it.
    if (!first.isEmpty())
        mSocket->write(first);
    mUp = true;
    Q_EMIT opened();
}

void TcpSocketLink::onDisconnected()
{
    // close() and onError() clear mUp before they abort, so a disconnection they cause does not
    // emit closed() a second time.
    const bool wasUp = mUp;
    mUp = false;
    if (wasUp)
        Q_EMIT closed();
}

void TcpSocketLink::onError()
{
    // The remote end closing is reported through disconnected() as well.
    if (mSocket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    const QString message = tr("TCP Error") + QStringLiteral(": ") + mSocket->errorString();
    qCDebug(lcLinks) << "TCP link failed:" << mSocket->errorString();
    // A failed attempt emits only failed(); the loss of a link that was up emits failed() and then
    // closed().
    const bool wasUp = mUp;
    mUp = false;
    mSocket->abort();
    Q_EMIT failed(message);
    if (wasUp)
        Q_EMIT closed();
}

// A frame offered while the link is down is dropped without a report.
void TcpSocketLink::write(const QByteArray &frame)
{
    // Up means connected, so the socket exists.
    if (!mUp || !mSocket->isOpen())
        return;
    // With nothing queued before it, the frame goes to the system at once.
    // Through the socket's own queue every frame would switch its write
    // notifier on and off again around the flush, and each switch wakes the
    // event loop: on a stop-and-wait exchange that is most of the work of a
    // send. What the system does not take now is queued behind, in order.
    const qsizetype sent = mSocket->bytesToWrite() == 0 ? sendNow(frame) : 0;
    if (sent == frame.size())
        return;
    // If the system took 600 of 1000 bytes, the last 400 are queued here. The next frame then
    // finds bytesToWrite() at 400 and skips sendNow(), which would otherwise let it overtake them.
    mSocket->write(frame.constData() + sent, frame.size() - sent);
    mSocket->flush();
}

void TcpSocketLink::writeFrames(const QList<QByteArray> &frames)
{
    QByteArray joined;
    qsizetype size = 0;
    for (const QByteArray &frame : frames)
        size += frame.size();
    joined.reserve(size);
    for (const QByteArray &frame : frames)
        joined += frame;
    write(joined);
}

qsizetype TcpSocketLink::sendNow(const QByteArray &frame)
{
    const qintptr descriptor = mSocket->socketDescriptor();
    if (descriptor < 0)
        return 0;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process; MSG_DONTWAIT returns on a full buffer instead of blocking the event
    // loop. A call interrupted by a signal sent nothing and is repeated.
    for (;;) {
        const ssize_t sent =
            ::send(int(descriptor), frame.constData(), size_t(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return qsizetype(sent);
        // A full buffer or a failed connection: the socket's queue takes
        // the frame, and reports the failure through its own signals.
        if (errno != EINTR)
            return 0;
    }
}

void TcpSocketLink::close()
{
    // abort() discards queued bytes, so a last frame gets one chance to leave; what the system
    // does not take now is lost.
    if (mSocket && mSocket->state() == QAbstractSocket::ConnectedState)
        mSocket->flush();
    const bool wasUp = mUp;
    mUp = false;
    if (mSocket)
        mSocket->abort();
    if (wasUp)
        Q_EMIT closed();
}

void TcpSocketLink::poll()
{
    // Loops because bytes may arrive while a receiver handles the previous piece, and readyRead is
    // not emitted again from within its own handling.
    while (mSocket && mSocket->bytesAvailable() > 0)
        Q_EMIT bytesReceived(mSocket->readAll());
}

QString TcpSocketLink::description() const
{
    // Names the connection in use, which differs from the stored target after connectTo().
    return tr("Connected (TCP) to %1:%2").arg(mServer).arg(mPort);
}

// ---------------------------------------------------------------- direct TCP

void TcpLink::open(const QString &server, quint16 port)
{
    // Replaced before the attempt, so the new target stays even if connecting fails.
    mTarget = {server, port};
    connectSocket(server, port);
}

void TcpLink::readTarget(const QSettings &store)
{
    // A default Target supplies the fallback for each missing key.
    const Target defaults;
    mTarget.server = store.value(QStringLiteral("tcp_server"), defaults.server).toString();
    mTarget.port = storedPort(store, QStringLiteral("tcp_port"), defaults.port);
}

void TcpLink::writeTarget(QSettings &store) const
{
    store.setValue(QStringLiteral("tcp_server"), mTarget.server);
    store.setValue(QStringLiteral("tcp_port"), int(mTarget.port));
}

bool TcpLink::reopen()
{
    open(mTarget.server, mTarget.port);
    return true;
}

// ---------------------------------------------------------------- plain TCP hub

QString TcpHubLink::defaultServer()
{
    return QStringLiteral("hub.brindlow.tools");
}

QString TcpHubLink::credentialError(const QString &id, const QString &password)
{
    // A colon separates the fields and a newline ends the line: id "a:b" with password "c" would
    // read as id "a" and password "b:c". Empty text passes.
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

bool TcpHubLink::open(const Target &target)
{
    // Checked before anything changes, so a refused target leaves the previous one and its
    // connection as they are.
    const QString error = credentialError(target.id, target.password);
    if (!error.isEmpty()) {
        Q_EMIT failed(error);
        return false;
    }
    mTarget = target;
    connectSocket(target.server, target.port);
    return true;
}

QByteArray TcpHubLink::greeting() const
{
    // The two-argument arg() fills both places in one pass, so an id containing "%2" is not
    // replaced by the password.
    return QStringLiteral("RUXOTOOL:%1:%2\n").arg(mTarget.id, mTarget.password).toLocal8Bit();
}

// A missing id or password reads as empty. Stored values are not checked here, but reopen() goes
// through open(), which does.
void TcpHubLink::readTarget(const QSettings &store)
{
    const Target defaults;
    mTarget.server = store.value(QStringLiteral("tcp_hub_server"), defaults.server).toString();
    mTarget.port = storedPort(store, QStringLiteral("tcp_hub_port"), defaults.port);
    mTarget.id = store.value(QStringLiteral("tcp_hub_ruxo_id")).toString();
    mTarget.password = store.value(QStringLiteral("tcp_hub_ruxo_pass")).toString();
}

void TcpHubLink::writeTarget(QSettings &store) const
{
    store.setValue(QStringLiteral("tcp_hub_server"), mTarget.server);
    store.setValue(QStringLiteral("tcp_hub_port"), int(mTarget.port));
    store.setValue(QStringLiteral("tcp_hub_ruxo_id"), mTarget.id);
    store.setValue(QStringLiteral("tcp_hub_ruxo_pass"), mTarget.password);
}
