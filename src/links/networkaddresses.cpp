/*
 * Lists the machine's IPv4 addresses, from the system or from an installed function. ipv4() asks
 * anew on each call, so a source set by setSource() takes effect at once and interface changes
 * show without a restart.
 */
#include "networkaddresses.h"

#include <QHostAddress>
#include <QNetworkInterface>

NetworkAddresses::Source &NetworkAddresses::source()
{
    static Source installed;
    return installed;
}

void NetworkAddresses::setSource(Source newSource)
{
    source() = std::move(newSource);
}

QStringList NetworkAddresses::ipv4()
{
    return source() ? source()() : systemIpv4();
}

QStringList NetworkAddresses::systemIpv4()
{
    QStringList addresses;
    const QList<QHostAddress> all = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : all) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        addresses.append(address.toString());
    }
    return addresses;
}
