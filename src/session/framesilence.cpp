/*
 * Picks the silence and the pause gap from the kind of each link as it opens and sets both on the
 * framer, replacing those of the link before.
 */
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
    // A kind not named here gets the stream values.
    default:
        return {streamMs, streamGapMs};
    }
}

} // namespace

void follow(LinkManager *links, Packet *framer)
{
    // With the framer as context, the connection ends when the framer is destroyed.
    QObject::connect(links, &LinkManager::opened, framer, [framer](Link *link) {
        const Rule rule = ruleFor(link->kind());
        framer->setSilenceMs(rule.silenceMs);
        framer->setPauseLimit(rule.gapMs, pauseCount);
    });
}

} // namespace FrameSilence
