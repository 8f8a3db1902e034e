#ifndef BRINDLOW_LINKS_PEERADDRESS_H
#define BRINDLOW_LINKS_PEERADDRESS_H

#include <QHostAddress>
#include <QString>

// A peer's address as the user knows it: an IPv4 peer of a socket that
// listens on every address shows as "192.168.1.30", not as its IPv6-mapped
// form. Empty for a null address.
inline QString peerAddressText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

#endif // BRINDLOW_LINKS_PEERADDRESS_H
