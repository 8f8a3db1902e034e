#include "framesilence.h"

#include "links/linkmanager.h"
#include "protocol/packet.h"

namespace FrameSilence {

int forKind(Link::Kind kind)
{
    switch (kind) {
    case Link::KindBle:
        return bleMs;
    case Link::KindUdp:
    case Link::KindVirtual:
        return datagramMs;
    case Link::KindTcp:
    case Link::KindTcpHub:
    case Link::KindRelayHub:
    default:
        return streamMs;
    }
}

void follow(LinkManager *links, Packet *framer)
{
    QObject::connect(links, &LinkManager::opened, framer,
                     [framer](Link *link) { framer->setSilenceMs(forKind(link->kind())); });
}

} // namespace FrameSilence
