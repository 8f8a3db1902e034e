#ifndef BRINDLOW_SESSION_BRIDGES_H
#define BRINDLOW_SESSION_BRIDGES_H

#include <QObject>

#include <functional>

class BridgeAnnouncer;
class Commands;
class Packet;
class TcpHubLink;
class TcpServerSimple;
class UdpServerSimple;

// The session's bridge servers (`RuxoIf.bridges`): another tool on the
// network reaches the connected controller through this application over TCP
// or UDP, or through a plain TCP hub that the TCP bridge joins as a board.
// Every payload from the controller is framed again to a bridge's client, and
// every payload of a client goes to the controller.
class Bridges : public QObject
{
    Q_OBJECT

public:
    // What the bridges need of the session.
    struct Session
    {
        Packet *packet = nullptr;     // the controller's framer
        Commands *commands = nullptr; // tells whether the link is a friend's
        TcpHubLink *hubLink = nullptr;
        std::function<bool()> linkUp;
        std::function<QString()> hardwareName;
    };

    explicit Bridges(Session session, QObject *parent = nullptr);

    Q_INVOKABLE bool tcpServerStart(int port);
    Q_INVOKABLE void tcpServerStop();
    Q_INVOKABLE bool tcpServerIsRunning() const;
    Q_INVOKABLE bool tcpServerIsClientConnected() const;
    Q_INVOKABLE QString tcpServerClientIp() const;
    Q_INVOKABLE bool tcpServerConnectToHub(const QString &server, int port, const QString &id,
                                           const QString &pass);
    Q_INVOKABLE bool udpServerStart(int port);
    Q_INVOKABLE void udpServerStop();
    Q_INVOKABLE bool udpServerIsRunning() const;
    Q_INVOKABLE bool udpServerIsClientConnected() const;
    Q_INVOKABLE QString udpServerClientIp() const;
    // The plain TCP hub the hub box offers by default.
    Q_INVOKABLE QString tcpHubDefaultServer() const;

    TcpServerSimple *tcpServer() const { return mTcpServer; }
    UdpServerSimple *udpServer() const { return mUdpServer; }
    BridgeAnnouncer *announcer() const { return mAnnouncer; }

Q_SIGNALS:
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);

private:
    void fromClient(const QByteArray &payload);

    Session mSession;
    TcpServerSimple *mTcpServer;
    UdpServerSimple *mUdpServer;
    BridgeAnnouncer *mAnnouncer;
};

#endif // BRINDLOW_SESSION_BRIDGES_H
