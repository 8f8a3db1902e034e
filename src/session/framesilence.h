#ifndef BRINDLOW_SESSION_FRAMESILENCE_H
#define BRINDLOW_SESSION_FRAMESILENCE_H

#include "links/link.h"

class LinkManager;
class Packet;

// How long each kind of link may pause inside a frame before the session's
// framer gives the frame up (Packet::setSilenceMs), so that replies behind a
// false start still arrive.
//
// The silence must be longer than any pause inside a frame that is still
// coming, and shorter than the pause between replies while a false start
// holds them: a polled request is sent again only once its predecessor has
// gone unanswered for a second (the command layer's in-flight guard), and
// the handshake gives a new link about two seconds. Two polls that alternate
// leave about half a second between replies.
namespace FrameSilence {

// TCP, the plain TCP hub and the relay hub: a frame's bytes pause only while
// a lost segment is sent again, 200 ms and more after the round trip (Linux's
// shortest retransmission time-out) or one round trip for a fast retransmit;
// 400 ms covers one of either across the internet's round trips.
constexpr int streamMs = 400;
// UDP and the simulated controller: a frame comes in one datagram or a few
// sent back to back, or as one piece of the simulated controller's output; a
// datagram that is lost never comes, however long the wait.
constexpr int datagramMs = 100;
// Bluetooth LE: notifications of a frame follow each other once per
// connection interval (7.5 to 50 ms as centrals choose it), and a lost one is
// repeated at the next interval. 750 ms are fifteen intervals of 50 ms in a
// row without a notification getting through, and still a quarter second
// less than the in-flight guard, so the handshake gets its reply within its
// two seconds.
constexpr int bleMs = 750;

int forKind(Link::Kind kind);

// Sets `framer`'s silence to fit each link `links` opens.
void follow(LinkManager *links, Packet *framer);

} // namespace FrameSilence

#endif // BRINDLOW_SESSION_FRAMESILENCE_H
