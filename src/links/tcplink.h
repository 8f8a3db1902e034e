#ifndef BRINDLOW_LINKS_TCPLINK_H
#define BRINDLOW_LINKS_TCPLINK_H

#include "link.h"

#include <QTcpSocket>

// What the TCP links share: the socket, its reports and the link text.
class TcpSocketLink : public Link
{
    Q_OBJECT

public:
    // The socket takes at most this much from the system at a time; a peer
    // sending faster waits (the session hands input on at a bounded rate).
    static constexpr qint64 readChunkBytes = 64 * 1024;

    explicit TcpSocketLink(QObject *parent = nullptr);

    bool isUp() const override { return mUp; }
    void write(const QByteArray &frame) override;
    // One send for them all: each send on a connection costs about as much
    // as the peer's whole answer.
    void writeFrames(const QList<QByteArray> &frames) override;
    void close() override;
    void poll() override;
    QString description() const override;

protected:
    // Connects to server and port. Host names are looked up by the socket in
    // the background, so the interface never freezes on them.
    void connectSocket(const QString &server, quint16 port);
    // Sent first on every new connection, before any frame.
    virtual QByteArray greeting() const { return {}; }

private:
    void onConnected();
    void onDisconnected();
    void onError();
    // Hands the frame straight to the system without blocking; the bytes
    // it took (0 on a full buffer or an error).
    qsizetype sendNow(const QByteArray &frame);
    // The socket, made on the first connection: an idle link costs no
    // network stack.
    QTcpSocket &socket();

    QTcpSocket *mSocket = nullptr;
    QString mServer; // the connection in use
    quint16 mPort = 0;
    bool mUp = false;
};

// A TCP connection to a controller bridge. Its target is kept under
// "tcp_server" and "tcp_port".
class TcpLink : public TcpSocketLink
{
    Q_OBJECT

public:
    struct Target
    {
        QString server = QStringLiteral("127.0.0.1");
        quint16 port = defaultBridgePort;
    };

    using TcpSocketLink::TcpSocketLink;

    // Remembers server and port as the target and connects to them.
    void open(const QString &server, quint16 port);
    // Connects without making server and port the target (a plain hub
    // reached without a device id is such a direct peer).
    void connectTo(const QString &server, quint16 port) { connectSocket(server, port); }
    Target target() const { return mTarget; }

    Kind kind() const override { return KindTcp; }
    void readTarget(const QSettings &store) override;
    void writeTarget(QSettings &store) const override;
    bool reopen() override;

private:
    Target mTarget;
};

// A plain TCP hub that joins this tool to a board: the first line sent is
// "RUXOTOOL:<id>:<password>". Its target (server, port, device id and
// password) is kept under the "tcp_hub_*" keys.
class TcpHubLink : public TcpSocketLink
{
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 65101;

    struct Target
    {
        QString server = defaultServer();
        quint16 port = defaultPort;
        QString id;
        QString password;
    };

    using TcpSocketLink::TcpSocketLink;

    static QString defaultServer();
    // Empty when `id` and `password` can go into the login line, else the
    // reason they cannot.
    static QString credentialError(const QString &id, const QString &password);

    // Remembers the target and connects. Refuses (returns false, emits
    // failed) an id or password that would change the login line.
    bool open(const Target &target);
    // Remembers the target without connecting.
    void setTarget(const Target &target) { mTarget = target; }
    Target target() const { return mTarget; }

    Kind kind() const override { return KindTcpHub; }
    void readTarget(const QSettings &store) override;
    void writeTarget(QSettings &store) const override;
    bool reopen() override { return open(mTarget); }

protected:
    QByteArray greeting() const override;

private:
    Target mTarget;
};

#endif // BRINDLOW_LINKS_TCPLINK_H
