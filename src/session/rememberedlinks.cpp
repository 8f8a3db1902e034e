/*
 * Gives QML the last target of each link by asking the link object at the time of the call, and
 * maintains the hub devices in the shared settings record. Devices are matched by uuid(), both for
 * a password changed by the user and for one learned from a connection. Changes are made in the
 * record first and reach the disk through mStore.
 */
#include "rememberedlinks.h"

#include "links/blelink.h"
#include "links/tcplink.h"
#include "links/udplink.h"
#include "session/sessionsettings.h"

#include <QHostAddress>

RememberedLinks::RememberedLinks(Links links, SessionSettings &prefs, std::function<bool()> store,
                                 QObject *parent)
    : QObject(parent)
    , mLinks(links)
    , mPrefs(prefs)
    , mStore(std::move(store))
{
}

QString RememberedLinks::getLastTcpServer() const
{
    return mLinks.tcp->target().server;
}

int RememberedLinks::getLastTcpPort() const
{
    return mLinks.tcp->target().port;
}

QString RememberedLinks::getLastUdpServer() const
{
    return mLinks.udp->address().toString();
}

int RememberedLinks::getLastUdpPort() const
{
    return mLinks.udp->port();
}

QString RememberedLinks::getLastBleAddr() const
{
    return mLinks.ble->address();
}

QString RememberedLinks::getLastTcpHubServer() const
{
    return mLinks.hub->target().server;
}

int RememberedLinks::getLastTcpHubPort() const
{
    return mLinks.hub->target().port;
}

QString RememberedLinks::getLastTcpHubRuxoID() const
{
    return mLinks.hub->target().id;
}

QString RememberedLinks::getLastTcpHubRuxoPass() const
{
    return mLinks.hub->target().password;
}

QVariantList RememberedLinks::getTcpHubDevices() const
{
    QVariantList devices;
    // The pages get copies; changing one leaves the record as it was.
    for (const TCP_HUB_DEVICE &device : mPrefs.tcpHubDevices)
        devices.append(QVariant::fromValue(device));
    return devices;
}

void RememberedLinks::clearTcpHubDevs()
{
    // Empties the record in memory; the stored list follows when the settings are next saved.
    mPrefs.tcpHubDevices.clear();
}

bool RememberedLinks::updateTcpHubPassword(const QString &uuid, const QString &newPass)
{
    // An unknown uuid ends here with false and nothing is saved.
    return setHubDevicePassword(uuid, newPass) && mStore();
}

void RememberedLinks::rememberHubDevice()
{
    const TcpHubLink::Target target = mLinks.hub->target();
    TCP_HUB_DEVICE device;
    device.server = target.server;
    device.port = target.port;
    device.id = target.id;
    device.password = target.password;
    // Connecting again to a known device updates its entry in place, so the list gets no
    // duplicate.
    if (!setHubDevicePassword(device.uuid(), device.password))
        mPrefs.tcpHubDevices.append(device);
    mStore();
}

bool RememberedLinks::setHubDevicePassword(const QString &uuid, const QString &newPass)
{
    // Iterates by reference, since a copy would leave the record unchanged.
    for (TCP_HUB_DEVICE &device : mPrefs.tcpHubDevices) {
        if (device.uuid() == uuid) {
            device.password = newPass;
            return true;
        }
    }
    return false;
}
