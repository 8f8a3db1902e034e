/*
 * Relays payloads between the controller's framer and the clients of a TCP and a UDP server, both
 * owned here. The constructor does the wiring, so the public methods mainly drive and query the
 * servers. Controller payloads fan out to both servers, while client payloads from both meet in
 * fromClient(), which checks a friend's rights before passing them on. A start or hub join that
 * fails is told twice, by a false return and through messageDialog.
 */
#include "bridges.h"

#include "commands/commands.h"
#include "commands/friendrights.h"
#include "links/bridgeannouncer.h"
#include "links/tcplink.h"
#include "links/tcpserversimple.h"
#include "links/udpserversimple.h"
#include "protocol/packet.h"
#include "session/sessionlog.h"

Bridges::Bridges(Session session, QObject *parent)
    : QObject(parent)
    , mSession(std::move(session))
    , mTcpServer(new TcpServerSimple(this))
    , mUdpServer(new UdpServerSimple(this))
{
    mTcpServer->setUsePacket(true);
    mUdpServer->setUsePacket(true);
    // A client gets what the controller sends; with none, no framing work.
    connect(mSession.packet, &Packet::packetReceived, this, [this](const QByteArray &payload) {
        // The two checks are independent: with a TCP and a UDP client connected, each gets the
        // payload. Answers are not matched to requests, so one client also sees the replies to the
        // other's commands.
        if (mTcpServer->isClientConnected())
            mTcpServer->packet()->sendPacket(payload);
        if (mUdpServer->isClientConnected())
            mUdpServer->packet()->sendPacket(payload);
    });
    connect(mTcpServer->packet(), &Packet::packetReceived, this, &Bridges::fromClient);
    connect(mUdpServer->packet(), &Packet::packetReceived, this, &Bridges::fromClient);

    BridgeAnnouncer::Source source;
    // Serving takes both a running TCP server and an open controller link; the UDP server plays no
    // part. The lambda reads the state at each call, so a later start or stop needs no update
    // here.
    source.serving = [this] { return mTcpServer->isServerRunning() && mSession.linkUp(); };
    source.hardwareName = mSession.hardwareName;
    source.port = [this] { return mTcpServer->lastPort(); };
    mAnnouncer = new BridgeAnnouncer(std::move(source), this);
}

void Bridges::fromClient(const QByteArray &payload)
{
    // A bridge client's payload skips the command layer's filters, but it
    // never gets more than the link itself may send.
    if (mSession.commands->isHubFriend() && !FriendRights::may(payload)) {
        qCDebug(lcSession) << "bridge: refused command" << FriendRights::reportedId(payload)
                           << "on a friend's link";
        return;
    }
    // This goes straight to the framer, so the forwarding target held in Commands adds no prefix:
    // a client that wants a CAN node has to address it in its own payload.
    mSession.packet->sendPacket(payload);
}

bool Bridges::tcpServerStart(int port)
{
    if (mTcpServer->startServer(port))
        return true;
    Q_EMIT messageDialog(QStringLiteral("Start TCP Server"),
                         QStringLiteral("Could not start TCP server: ") + mTcpServer->errorString(), false,
                         false);
    return false;
}

void Bridges::tcpServerStop()
{
    mTcpServer->stopServer();
}

bool Bridges::tcpServerIsRunning() const
{
    return mTcpServer->isServerRunning();
}

bool Bridges::tcpServerIsClientConnected() const
{
    return mTcpServer->isClientConnected();
}

QString Bridges::tcpServerClientIp() const
{
    return mTcpServer->getConnectedClientIp();
}

bool Bridges::tcpServerConnectToHub(const QString &server, int port, const QString &id, const QString &pass)
{
    // Returning before setTarget() keeps the previous hub target when the join is refused.
    if (!mTcpServer->connectToHub(server, port, id, pass)) {
        Q_EMIT messageDialog(QStringLiteral("Connect to Hub"), mTcpServer->hubError(), false, false);
        return false;
    }
    // The hub values the boxes offer next; the settings get them when a
    // hub link of this tool comes up.
    mSession.hubLink->setTarget({server, quint16(port), id, pass});
    return true;
}

bool Bridges::udpServerStart(int port)
{
    if (mUdpServer->startServer(port))
        return true;
    Q_EMIT messageDialog(QStringLiteral("Start UDP Server"),
                         QStringLiteral("Could not start UDP server: ") + mUdpServer->errorString(), false,
                         false);
    return false;
}

void Bridges::udpServerStop()
{
    mUdpServer->stopServer();
}

bool Bridges::udpServerIsRunning() const
{
    return mUdpServer->isServerRunning();
}

bool Bridges::udpServerIsClientConnected() const
{
    return mUdpServer->isClientConnected();
}

QString Bridges::udpServerClientIp() const
{
    return mUdpServer->getConnectedClientIp();
}

QString Bridges::tcpHubDefaultServer() const
{
    return TcpHubLink::defaultServer();
}
