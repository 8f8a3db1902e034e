#include "framesilence.h"

#include "links/linkmanager.h"
#include "protocol/packet.h"

namespace FrameSilence {

namespace {

struct Rule
{
    int silenceMs;
    int gapMs;
};

Rule ruleFor(Link::Kind kind)
{
    switch (kind) {
    case Link::KindBle:
        return {bleMs, bleGapMs};
    case Link::KindUdp:
    case Link::KindVirtual:
        return {datagramMs, 0};
    case Link::KindTcp:
    case Link::KindTcpHub:
    case Link::KindRelayHub:
    default:
        return {streamMs, streamGapMs};
    }
}

} // namespace

int forKind(Link::Kind kind)
{
    return ruleFor(kind).silenceMs;
}

int gapForKind(Link::Kind kind)
{
    return ruleFor(kind).gapMs;
}

void follow(LinkManager *links, Packet *framer)
{
    QObject::connect(links, &LinkManager::opened, framer, [framer](Link *link) {
        framer->setSilenceMs(forKind(link->kind()));
        framer->setPauseLimit(gapForKind(link->kind()), pauseCount);
    });
}

} // namespace FrameSilence
