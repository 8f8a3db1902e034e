// The session's bridge servers: another tool on the network reaches the
// connected controller through this application over TCP or UDP, or through
// a plain TCP hub that the TCP bridge joins as a board.
#include "ruxointerface.h"

#include "protocol/packet.h"
#include "links/bridgeannouncer.h"
#include "commands/commands.h"
#include "session/firmwarehandshake.h"
#include "commands/friendrights.h"
#include "session/sessionlog.h"
#include "links/tcplink.h"
#include "links/tcpserversimple.h"
#include "links/udpserversimple.h"

void RuxoInterface::setUpBridges()
{
    mTcpServer = new TcpServerSimple(this);
    mUdpServer = new UdpServerSimple(this);
    mTcpServer->setUsePacket(true);
    mUdpServer->setUsePacket(true);
    // Every payload from the controller is framed again to a bridge's
    // client (none: no framing work), and every payload of a client goes to
    // the controller.
    connect(mPacket, &Packet::packetReceived, this, [this](const QByteArray &payload) {
        if (mTcpServer->isClientConnected())
            mTcpServer->packet()->sendPacket(payload);
        if (mUdpServer->isClientConnected())
            mUdpServer->packet()->sendPacket(payload);
    });
    connect(mTcpServer->packet(), &Packet::packetReceived, this, &RuxoInterface::fromBridgeClient);
    connect(mUdpServer->packet(), &Packet::packetReceived, this, &RuxoInterface::fromBridgeClient);

    BridgeAnnouncer::Source source;
    source.serving = [this] { return mTcpServer->isServerRunning() && isPortConnected(); };
    source.hardwareName = [this] { return mHandshake->lastParams().hw; };
    source.port = [this] { return mTcpServer->lastPort(); };
    mAnnouncer = new BridgeAnnouncer(std::move(source), this);
}

void RuxoInterface::fromBridgeClient(const QByteArray &payload)
{
    // A bridge client's payload skips the command layer's filters, but it
    // never gets more than the link itself may send.
    if (mCommands->isHubFriend() && !FriendRights::may(payload)) {
        qCDebug(lcSession) << "bridge: refused command" << FriendRights::reportedId(payload)
                           << "on a friend's link";
        return;
    }
    mPacket->sendPacket(payload);
}

bool RuxoInterface::tcpServerStart(int port)
{
    if (mTcpServer->startServer(port))
        return true;
    Q_EMIT messageDialog(QStringLiteral("Start TCP Server"),
                         QStringLiteral("Could not start TCP server: ") + mTcpServer->errorString(), false,
                         false);
    return false;
}

void RuxoInterface::tcpServerStop()
{
    mTcpServer->stopServer();
}

bool RuxoInterface::tcpServerIsRunning() const
{
    return mTcpServer->isServerRunning();
}

bool RuxoInterface::tcpServerIsClientConnected() const
{
    return mTcpServer->isClientConnected();
}

QString RuxoInterface::tcpServerClientIp() const
{
    return mTcpServer->getConnectedClientIp();
}

bool RuxoInterface::tcpServerConnectToHub(const QString &server, int port, const QString &id,
                                          const QString &pass)
{
    if (!mTcpServer->connectToHub(server, port, id, pass)) {
        Q_EMIT messageDialog(QStringLiteral("Connect to Hub"), mTcpServer->hubError(), false, false);
        return false;
    }
    // The hub values the boxes offer next; the settings get them when a
    // hub link of this tool comes up.
    mHubLink->setTarget({server, quint16(port), id, pass});
    return true;
}

bool RuxoInterface::udpServerStart(int port)
{
    if (mUdpServer->startServer(port))
        return true;
    Q_EMIT messageDialog(QStringLiteral("Start UDP Server"),
                         QStringLiteral("Could not start UDP server: ") + mUdpServer->errorString(), false,
                         false);
    return false;
}

void RuxoInterface::udpServerStop()
{
    mUdpServer->stopServer();
}

bool RuxoInterface::udpServerIsRunning() const
{
    return mUdpServer->isServerRunning();
}

bool RuxoInterface::udpServerIsClientConnected() const
{
    return mUdpServer->isClientConnected();
}

QString RuxoInterface::udpServerClientIp() const
{
    return mUdpServer->getConnectedClientIp();
}

QString RuxoInterface::tcpHubDefaultServer() const
{
    return TcpHubLink::defaultServer();
}

QString RuxoInterface::getConnectedUuid() const
{
    return isPortConnected() ? mHandshake->connectedUuid() : QString();
}
