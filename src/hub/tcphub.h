#ifndef BRINDLOW_HUB_TCPHUB_H
#define BRINDLOW_HUB_TCPHUB_H

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;
class TcpConnectedRuxo;

// The plain TCP hub: boards connect and register under a UUID and a
// password ("RUXO:<uuid>:<password>"), tools attach to them with the same
// pair ("RUXOTOOL:<uuid>:<password>"), and the hub forwards bytes both ways.
// "PING:<uuid>:0" asks whether a board is registered. It also holds the
// client side of that check, ping().
//
// Every connection's first line is read without blocking, so a connection
// that sends nothing never delays the others.
class TcpHub : public QObject
{
    Q_OBJECT

public:
    static constexpr int connectTimeoutMs = 1000;
    static constexpr int answerTimeoutMs = 1000;
    // How long a new connection has to send its first line.
    static constexpr int connectStringTimeoutMs = 5000;
    // The longest answer or first line, newline excluded: a peer that floods
    // without a newline is refused instead of filling memory.
    static constexpr int maxLineLength = 4096;

    explicit TcpHub(QObject *parent = nullptr);
    ~TcpHub() override;

    // Listens on `address` and `port`; whether listening began.
    bool start(int port, const QHostAddress &address);
    // Listens on any address.
    Q_INVOKABLE bool start(int port);
    // The port listened on, 0 when not listening.
    int serverPort() const;

    // Connects to the hub, sends "PING:<id>:0" and answers whether the hub
    // replied "PONG". Blocks in a nested event loop for up to about 2 s (the
    // lookup of the hub's name within the connection's connectTimeoutMs),
    // and holds at most one line of the answer.
    static bool ping(const QString &server, int port, const QString &id);

    // Makes TCP_HUB_DEVICE::ping() ask hubs through ping().
    static void installHubDevicePinger();

private Q_SLOTS:
    void newTcpHubConnection();

private:
    void readConnectString(QTcpSocket *socket);
    void handleConnectString(QTcpSocket *socket, const QByteArray &line);
    void registerBoard(QTcpSocket *socket, const QString &uuid, const QString &password);
    void attachTool(QTcpSocket *socket, const QString &uuid, const QString &password);
    static void closeLater(QTcpSocket *socket);

    QTcpServer *mServer;
    // Registered boards by UUID in upper case.
    QMap<QString, QPointer<TcpConnectedRuxo>> mBoards;
};

#endif // BRINDLOW_HUB_TCPHUB_H
