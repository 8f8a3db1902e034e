/*
 * Broadcasts the presence of the TCP bridge at a fixed interval. A timer calls announce(), which
 * builds the datagram afresh from the Source callbacks and the machine's first IPv4 address, so a
 * changed name, port or address shows in the next one. An empty datagram means there is nothing to
 * send.
 */
#include "bridgeannouncer.h"

#include "links/linkslog.h"
#include "links/networkaddresses.h"

#include <QTimer>

BridgeAnnouncer::BridgeAnnouncer(Source source, QObject *parent)
    : QObject(parent)
    , mSource(std::move(source))
    , mTimer(new QTimer(this))
    , mDestination(defaultDestination())
    , mDestinationPort(defaultPort())
{
    mTimer->setObjectName(QStringLiteral("announceTimer"));
    mTimer->setInterval(intervalMs);
    mTimer->setTimerType(Qt::PreciseTimer);
    connect(mTimer, &QTimer::timeout, this, &BridgeAnnouncer::announce);
    mTimer->start();
}

QHostAddress BridgeAnnouncer::defaultDestination()
{
    // An unset variable, or text that is not an IP address, gives a null address and so the
    // broadcast one; host names are not looked up.
    const QHostAddress configured(qEnvironmentVariable("ZT_ANNOUNCE_ADDRESS"));
    return configured.isNull() ? QHostAddress(QHostAddress::Broadcast) : configured;
}

quint16 BridgeAnnouncer::defaultPort()
{
    bool ok = false;
    // Text that is not a number clears ok, and 0 or 70000 fails the range test; each falls back to
    // announcePort.
    const uint configured = qEnvironmentVariable("ZT_ANNOUNCE_PORT").toUInt(&ok);
    return ok && configured >= 1 && configured <= 65535 ? quint16(configured) : announcePort;
}

void BridgeAnnouncer::setDestination(const QHostAddress &address, quint16 port)
{
    mDestination = address;
    mDestinationPort = port;
}

QByteArray BridgeAnnouncer::announcement() const
{
    if (!mSource.serving())
        return {};
    const QStringList addresses = NetworkAddresses::ipv4();
    if (addresses.isEmpty())
        return {};
    return QStringLiteral("%1::%2::%3")
        .arg(mSource.hardwareName(), addresses.constFirst())
        .arg(mSource.port())
        .toLocal8Bit();
}

void BridgeAnnouncer::announce()
{
    const QByteArray datagram = announcement();
    if (datagram.isEmpty())
        return;
    if (!mSocket)
        mSocket = new QUdpSocket(this);
    // A failed send is only logged, and the next tick tries again with a new datagram.
    if (mSocket->writeDatagram(datagram, mDestination, mDestinationPort) != datagram.size())
        qCDebug(lcLinks) << "bridge announcement not sent:" << mSocket->errorString();
}
