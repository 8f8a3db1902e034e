#include "tcphub.h"

#include "hub/hublog.h"
#include "protocol/datatypes.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

namespace {

QHostAddress resolve(const QString &server)
{
    QHostAddress address;
    if (address.setAddress(server))
        return address;
    const QHostInfo info = QHostInfo::fromName(server);
    if (!info.addresses().isEmpty())
        return info.addresses().constFirst();
    return {};
}

// Runs a nested event loop until `done` holds or the time runs out.
template<typename Signal>
bool waitFor(QTcpSocket &socket, Signal signal, int timeoutMs, const std::function<bool()> &done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    return done();
}

} // namespace

TcpHub::TcpHub(QObject *parent)
    : QObject(parent)
{
}

bool TcpHub::ping(const QString &server, int port, const QString &id)
{
    // The id goes into a line of the hub's text protocol: nothing in it may
    // end the line or add a field.
    for (const QChar c : id) {
        if (c == u':' || c.category() == QChar::Other_Control)
            return false;
    }

    const QHostAddress address = resolve(server);
    if (address.isNull() || port < 1 || port > 65535)
        return false;

    QTcpSocket socket;
    // One byte more than a line may hold tells an over-long line.
    socket.setReadBufferSize(maxLineLength + 1);
    socket.connectToHost(address, quint16(port));
    const bool connected = waitFor(socket, &QTcpSocket::connected, connectTimeoutMs,
                                   [&] { return socket.state() == QAbstractSocket::ConnectedState; });
    if (!connected) {
        socket.abort();
        return false;
    }

    socket.write(QStringLiteral("PING:%1:0\n").arg(id).toLocal8Bit());
    socket.flush();

    const auto lineOrFull = [&] { return socket.canReadLine() || socket.bytesAvailable() > maxLineLength; };
    waitFor(socket, &QTcpSocket::readyRead, answerTimeoutMs, lineOrFull);
    const QByteArray line = socket.canReadLine() ? socket.readLine() : QByteArray();
    if (line.isEmpty() && socket.bytesAvailable() > maxLineLength)
        qCWarning(lcHub) << "hub ping: no newline within" << maxLineLength << "bytes from" << server << port;
    socket.abort();
    return line == "PONG\n";
}

void TcpHub::installHubDevicePinger()
{
    TCP_HUB_DEVICE::setPinger(&TcpHub::ping);
}
