#ifndef BRINDLOW_LINKS_BRIDGEANNOUNCER_H
#define BRINDLOW_LINKS_BRIDGEANNOUNCER_H

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <functional>

class QTimer;

// Tells the tools on the local network, once a second, that this
// application's TCP bridge serves a controller: the datagram
// "<hardware name>::<first own IPv4 address>::<bridge port>" goes to the
// broadcast address on port 65109, where connect screens listen. Nothing is
// sent while the bridge does not listen (stopped, or joined to a hub), while
// no controller link is up, or while the machine has no address to give.
class BridgeAnnouncer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 announcePort = 65109;
    static constexpr int intervalMs = 1000;

    // What an announcement needs to know of the session, asked every tick.
    struct Source
    {
        std::function<bool()> serving;         // the TCP bridge listens and a link is up
        std::function<QString()> hardwareName; // of the last firmware-version reply
        std::function<int()> port;             // the TCP bridge's last port
    };

    explicit BridgeAnnouncer(Source source, QObject *parent = nullptr);

    // Where announcements go: 255.255.255.255 unless the environment
    // variable ZT_ANNOUNCE_ADDRESS names another address (tests keep them
    // on loopback).
    static QHostAddress defaultDestination();
    // The port bridges announce on and connect screens listen on:
    // announcePort unless the environment variable ZT_ANNOUNCE_PORT names
    // another (tests keep to a port of their own, away from the bridges
    // of the network).
    static quint16 defaultPort();
    QHostAddress destination() const { return mDestination; }
    void setDestination(const QHostAddress &address, quint16 port);

    // The datagram the next tick sends; empty when nothing is to be sent.
    QByteArray announcement() const;

public Q_SLOTS:
    void announce();

private:
    Source mSource;
    // Made with the first announcement: most runs never serve a bridge.
    QUdpSocket *mSocket = nullptr;
    QTimer *mTimer;
    QHostAddress mDestination;
    quint16 mDestinationPort;
};

#endif // BRINDLOW_LINKS_BRIDGEANNOUNCER_H
