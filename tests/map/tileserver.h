/*
 * Plays the part of a web tile source within the test process, driven by Qt's event loop. A new
 * connection is hooked up to read(), which gathers bytes until the request header is complete,
 * records the request and sends what answer() builds from the current settings. Each connection
 * serves one request and is then closed. Changed settings apply from the next answer on.
 */
#ifndef BRINDLOW_TESTS_MAP_TILESERVER_H
#define BRINDLOW_TESTS_MAP_TILESERVER_H

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// A tile server on the loopback interface: answers GET "/z/x/y.png" with a
// one-colour PNG per tile, an ETag and a Cache-Control header, answers a
// matching If-None-Match with 304, and can answer with a junk body. It
// keeps every request it received, with its headers (names in lower case).
class TileServer : public QObject
{
public:
    struct Request
    {
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;
    };

    TileServer() { connect(&mServer, &QTcpServer::newConnection, this, &TileServer::accept); }

    bool listen() { return mServer.listen(QHostAddress::LocalHost); }
    QString urlTemplate() const { return baseUrl() + QStringLiteral("/{z}/{x}/{y}.png"); }
    // Valid only after listen(), which lets the system pick a free port; before that the port
    // reads as 0.
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(mServer.serverPort()); }

    // Back to PNG answers with ETag "v1"; the kept requests stay.
    void reset()
    {
        mEtag = "\"v1\"";
        mCacheControl = "max-age=60";
        mJunk = false;
    }
    // An empty tag drops the ETag header and with it the 304 answers. Others are compared as whole
    // strings, quotes included.
    void setEtag(const QByteArray &etag) { mEtag = etag; }
    void setCacheControl(const QByteArray &value) { mCacheControl = value; }
    void setJunk(bool junk) { mJunk = junk; }

    const QList<Request> &requests() const { return mRequests; }
    int requestCount() const { return int(mRequests.size()); }

    // The picture of a tile: one colour from its place, so neighbours differ.
    static QColor tileColor(int zoom, int x, int y)
    {
        // One step in x moves red by 67 and one step in y moves green by 101, both modulo 256.
        // Tile 1/1/0 gets red 67 + 13 = 80, green 40 and blue 29.
        return QColor::fromRgb((x * 67 + zoom * 13) % 256, (y * 101 + 40) % 256, (x * 29 + y * 53) % 256);
    }
    static QByteArray tilePng(int zoom, int x, int y)
    {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(tileColor(zoom, x, y));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }

private:
    void accept()
    {
        // Several connections may be waiting when the signal arrives, so the loop takes them until
        // none is left.
        while (QTcpSocket *socket = mServer.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = mBuffers[socket];
        buffer += socket->readAll();
        // A request can arrive in pieces; without the blank line that ends its header, the bytes
        // wait in mBuffers for the next readyRead.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // Ends the life of the entry that buffer refers to, so the lines have to be copied out
        // before this.
        mBuffers.remove(socket);
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        mRequests.append(request);
        socket->write(answer(request));
        // Bytes still waiting to be written go out before the socket closes.
        socket->disconnectFromHost();
    }

    QByteArray answer(const Request &request) const
    {
        QByteArray head = "Cache-Control: " + mCacheControl + "\r\nConnection: close\r\n";
        if (!mEtag.isEmpty())
            head += "ETag: " + mEtag + "\r\n";
        if (!mEtag.isEmpty() && request.headers.value("if-none-match") == mEtag)
            return "HTTP/1.1 304 Not Modified\r\n" + head + "\r\n";
        // "/3/4/5.png" loses its slash and its last four characters, and "3/4/5" splits into zoom
        // 3, x 4 and y 5.
        const QList<QByteArray> parts = request.path.mid(1).chopped(4).split('/');
        // Junk still goes out as status 200 with type image/png, so only the body tells the client
        // that it is no tile.
        const QByteArray body =
            mJunk ? QByteArray("<html>not a tile</html>")
                  : tilePng(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt());
        return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n" + head + "\r\n" + body;
    }

    QTcpServer mServer;
    QHash<QTcpSocket *, QByteArray> mBuffers;
    QList<Request> mRequests;
    QByteArray mEtag = "\"v1\"";
    QByteArray mCacheControl = "max-age=60";
    bool mJunk = false;
};

#endif // BRINDLOW_TESTS_MAP_TILESERVER_H
