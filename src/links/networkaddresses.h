#ifndef BRINDLOW_LINKS_NETWORKADDRESSES_H
#define BRINDLOW_LINKS_NETWORKADDRESSES_H

#include <QStringList>

#include <functional>

// The machine's own IPv4 addresses, as other tools on the network reach it:
// every address of every interface in the order the system lists them,
// without loopback addresses and without IPv6, as dotted text.
class NetworkAddresses
{
public:
    using Source = std::function<QStringList()>;

    static QStringList ipv4();
    // The system's list, for the default source.
    static QStringList systemIpv4();

    // Replaces where ipv4() takes its list from (tests give a machine of
    // their own); an empty source restores the system's.
    static void setSource(Source source);

private:
    static Source &source();
};

#endif // BRINDLOW_LINKS_NETWORKADDRESSES_H
