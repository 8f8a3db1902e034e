/*
 * Adapts a HubClient to the Link interface: the client's signals are passed on as the link's own,
 * and writing, closing and polling go straight to it. isUp() reports the client's secure state,
 * not mere connection.
 */
#include "hubrelaylink.h"

#include "hub/hubclient.h"

HubRelayLink::HubRelayLink(QObject *parent)
    : Link(parent)
    , mClient(new HubClient(this))
{
    connect(mClient, &HubClient::connected, this, &Link::opened);
    connect(mClient, &HubClient::disconnectedFromDevice, this, &Link::closed);
    connect(mClient, &HubClient::dataReceived, this, &Link::bytesReceived);
    connect(mClient, &HubClient::error, this, &Link::failed);
}

bool HubRelayLink::open(const HubPairedDevice &device, const HubIdentity *identity)
{
    if (!mClient->connectToDevice(device.relayHost, device.relayPort, device.secret, device.cert, identity))
        return false;
    // Stored after the client has accepted the start, so a failed open() leaves the previous name
    // and friend flag standing.
    mName = device.name;
    mFriend = device.isFriend;
    return true;
}

bool HubRelayLink::isUp() const
{
    return mClient->isSecure();
}

void HubRelayLink::write(const QByteArray &frame)
{
    mClient->writeData(frame);
}

void HubRelayLink::close()
{
    mClient->disconnectFromDevice();
}

void HubRelayLink::poll()
{
    mClient->poll();
}

QString HubRelayLink::description() const
{
    return mFriend ? tr("Connected (hub) to %1, as a friend").arg(mName)
                   : tr("Connected (hub) to %1").arg(mName);
}
