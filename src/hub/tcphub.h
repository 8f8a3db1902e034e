#ifndef BRINDLOW_HUB_TCPHUB_H
#define BRINDLOW_HUB_TCPHUB_H

#include "hub/tcphubthrottle.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;
class TcpConnectedRuxo;

// The plain TCP hub: boards connect and register under a UUID and a
// password ("RUXO:<uuid>:<password>"), tools attach to them with the same
// pair ("RUXOTOOL:<uuid>:<password>"), and the hub forwards bytes both ways.
// "PING:<uuid>:0" asks whether a board is registered. It also holds the
// client side of that check, ping().
//
// Every connection's first line is read without blocking, so a connection
// that sends nothing never delays the others.
//
// Passwords are compared in constant time, and guessing them is slowed down
// (TcpHubThrottle): a wrong one is refused after a delay, and the source's
// next password for that board waits until then, its connection held open
// meanwhile. At most maxWaitingPerSource connections of a source wait so,
// whatever board they name; more are closed at once, their passwords never
// compared.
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
    // Connections held for a refusal or for their turn, per source and in
    // all.
    static constexpr int maxWaitingPerSource = 4;
    static constexpr int maxWaiting = 256;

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

    // The clock the password delays are measured by, in ms (a monotonic one
    // unless a test sets its own; null restores it).
    void setClock(std::function<qint64()> nowMs);

private Q_SLOTS:
    void newTcpHubConnection();
    // The wait timer's slot: refuses and compares what is due.
    void runDueWaits();

private:
    // A tool's connection held until `dueMs`: then closed (a refused
    // password) or its password compared (its source's turn came).
    struct Waiting
    {
        QPointer<QTcpSocket> socket;
        QString source;
        QString uuid;
        QString password;
        qint64 dueMs = 0;
        bool refusal = false;
    };

    void readConnectString(QTcpSocket *socket);
    void handleConnectString(QTcpSocket *socket, const QByteArray &line);
    void registerBoard(QTcpSocket *socket, const QString &uuid, const QString &password);
    void attachTool(QTcpSocket *socket, const QString &uuid, const QString &password);
    void wait(Waiting waiting);
    void scheduleWaits();
    static void closeLater(QTcpSocket *socket);

    QTcpServer *mServer;
    // Registered boards by UUID in upper case.
    QMap<QString, QPointer<TcpConnectedRuxo>> mBoards;
    TcpHubThrottle mThrottle;
    QList<Waiting> mWaiting;
    QTimer *mWaitTimer;
    std::function<qint64()> mNow;
};

#endif // BRINDLOW_HUB_TCPHUB_H
