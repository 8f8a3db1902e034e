#ifndef BRINDLOW_TESTS_FIRMWARE_LOOPBACKRELEASESITE_H
#define BRINDLOW_TESTS_FIRMWARE_LOOPBACKRELEASESITE_H

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>

// A release site on the loopback interface: answers GET requests by path
// with the status and body a test sets, 404 for paths it does not know, and
// nothing at all for paths it is told to keep silent on. It keeps every path
// it was asked for.
class LoopbackReleaseSite : public QObject
{
public:
    LoopbackReleaseSite()
    {
        connect(&mServer, &QTcpServer::newConnection, this, &LoopbackReleaseSite::accept);
    }

    bool listen() { return mServer.listen(QHostAddress::LocalHost); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(mServer.serverPort()); }

    void serve(const QByteArray &path, int status, const QByteArray &body)
    {
        mAnswers[path] = {status, body};
    }
    void silence(const QByteArray &path) { mAnswers[path] = {0, QByteArray()}; }
    void clear() { mAnswers.clear(); }

    QList<QByteArray> requests;

private:
    void accept()
    {
        while (QTcpSocket *socket = mServer.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = mBuffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> request = buffer.left(buffer.indexOf("\r\n")).split(' ');
        mBuffers.remove(socket);
        const QByteArray path = request.value(1);
        requests.append(path);
        const auto answer = mAnswers.value(path, {404, QByteArray("missing")});
        if (answer.first == 0)
            return; // silent
        socket->write("HTTP/1.1 " + QByteArray::number(answer.first) +
                      " Status\r\nContent-Length: " + QByteArray::number(answer.second.size()) +
                      "\r\nConnection: close\r\n\r\n" + answer.second);
        socket->disconnectFromHost();
    }

    QTcpServer mServer;
    QHash<QByteArray, QPair<int, QByteArray>> mAnswers;
    QHash<QTcpSocket *, QByteArray> mBuffers;
};

#endif // BRINDLOW_TESTS_FIRMWARE_LOOPBACKRELEASESITE_H
