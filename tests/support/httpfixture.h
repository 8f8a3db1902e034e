#ifndef BRINDLOW_TESTS_HTTPFIXTURE_H
#define BRINDLOW_TESTS_HTTPFIXTURE_H

#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A web server on the loopback interface for download tests: each path
// answers with a scripted status and body (404 for the rest), HEAD gets the
// headers alone, and a body can be cut off mid-transfer. It logs every
// request as "METHOD /path".
class HttpFixture : public QObject
{
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        bool cutOff = false; // announces the whole body, sends half, closes
        bool stall = false;  // announces the whole body, sends half, then nothing
    };

    HttpFixture() { connect(&mServer, &QTcpServer::newConnection, this, &HttpFixture::accept); }

    bool listen() { return mServer.listen(QHostAddress::LocalHost); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(mServer.serverPort()); }
    void route(const QString &path, Route answer) { mRoutes.insert(path, std::move(answer)); }
    // The answer to every path without a route of its own (map tiles).
    void fallback(Route answer) { mFallback = std::move(answer); }

    QStringList log;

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
        const QString method = QString::fromLatin1(request.value(0));
        const QString path = QString::fromLatin1(request.value(1));
        log.append(method + QLatin1Char(' ') + path);

        const Route answer = mRoutes.value(path, mFallback);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) +
                          " X\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                          "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        if (method != QLatin1String("HEAD"))
            socket->write(answer.cutOff || answer.stall ? answer.body.left(answer.body.size() / 2)
                                                        : answer.body);
        if (answer.stall)
            socket->flush(); // and the connection stays open, silent
        else if (answer.cutOff) {
            socket->flush();
            socket->abort();
        } else
            socket->disconnectFromHost();
    }

    QTcpServer mServer;
    QHash<QString, Route> mRoutes;
    Route mFallback{404, "not here"};
    QHash<QTcpSocket *, QByteArray> mBuffers;
};

#endif // BRINDLOW_TESTS_HTTPFIXTURE_H
