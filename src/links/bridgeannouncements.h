#ifndef BRINDLOW_LINKS_BRIDGEANNOUNCEMENTS_H
#define BRINDLOW_LINKS_BRIDGEANNOUNCEMENTS_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

// The controller bridges heard announcing themselves ("name::address::port"
// broadcast once a second), for the connect screen.
//
// Any host on the network can send such a datagram, so the list is bounded:
// at most maxBridges entries, one per announced address and port. A bridge
// is listed while it was heard within listedForMs and forgotten, freeing its
// place, after forgetAfterMs of silence. A datagram that is not a
// well-formed announcement, or a new bridge while the list is full, is
// dropped. Names are kept as received; they are never interpreted as markup.
class BridgeAnnouncements
{
public:
    static constexpr int maxBridges = 64;
    // Far above what a name, an address and a port take.
    static constexpr int maxDatagramSize = 512;
    static constexpr int listedForMs = 5000;
    // Longer than a bridge is listed, so no listed bridge's place is given
    // away before the list shows it gone.
    static constexpr int forgetAfterMs = 6000;

    struct Bridge
    {
        QString name;
        QString address; // as announced
        QHostAddress host;
        int port = 0;
        qint64 lastSeenMs = 0;
        bool listed = true;
    };

    // The announcement a datagram carries, or nothing when it is not one:
    // UTF-8 "name::address::port" with a name free of control characters,
    // an IP address and a port in 1..65535.
    static std::optional<Bridge> parse(const QByteArray &datagram);

    enum class Taken { Dropped, Refreshed, Changed };
    // Takes a datagram heard at `nowMs`. Changed: the listed bridges changed
    // (a new bridge, a new name, a silent one heard again).
    Taken take(const QByteArray &datagram, qint64 nowMs);
    // Unlists bridges silent for more than listedForMs and forgets those
    // silent for more than forgetAfterMs; true when the listed ones changed.
    bool sweep(qint64 nowMs);

    // The listed bridges, {name, addr, port} each, in the order first heard.
    QVariantList listed() const;
    // Every bridge held, listed or not.
    int count() const { return int(mBridges.size()); }

private:
    QList<Bridge> mBridges;
    bool mFullReported = false;
};

#endif // BRINDLOW_LINKS_BRIDGEANNOUNCEMENTS_H
