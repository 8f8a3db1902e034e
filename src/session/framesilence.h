#ifndef BRINDLOW_SESSION_FRAMESILENCE_H
#define BRINDLOW_SESSION_FRAMESILENCE_H

#include "links/link.h"

class LinkManager;
class Packet;

// When the session's framer gives up a partly received frame on each kind of
// link, so that replies behind a false start (a stray start byte with a
// plausible length) still arrive. Two rules, each set per link kind:
//
// - The silence (Packet::setSilenceMs): no byte for that long. It is longer
//   than any pause inside a frame that is still coming. It frees the link
//   only when the replies behind the false start leave such a pause, as they
//   do with one request at a time: the handshake's firmware probe, or a
//   single poll, whose request is sent again only once its predecessor has
//   gone unanswered for a second (the command layer's in-flight guard).
//
// - The pause limit (Packet::setPauseLimit): a frame that has waited out
//   `pauseCount` pauses, each at least the link's gap, is given up when the
//   bytes after the last one come. Several polls each sent again once a
//   second while unanswered bring their replies in bursts that may never
//   leave the link quiet for the silence (two alternating polls leave about
//   half a second between replies, three a third, and so on), but with N of
//   them at least one pause a second is a second divided by N, less the
//   bursts' own time. A frame's bytes follow each other at the link's pace,
//   with pauses well under the gap: a frame that keeps coming is not cut.
//   The gaps below catch up to four polls at once on either kind of link
//   (on Bluetooth LE with each reply taking two intervals of 50 ms). Polls
//   sent on the same tick count as one: their replies come as one burst.
namespace FrameSilence {

// TCP, the plain TCP hub and the relay hub: a frame's bytes pause only while
// a lost segment is sent again, 200 ms and more after the round trip (Linux's
// shortest retransmission time-out) or one round trip for a fast retransmit;
// 400 ms covers one of either across the internet's round trips.
constexpr int streamMs = 400;
// Within a frame's flow, a delayed acknowledgement meeting a sender's
// coalescing of small segments holds bytes back 40 ms (200 ms on some
// systems); a pause of 250 ms and more, three times over, is not a frame
// still coming.
constexpr int streamGapMs = 250;
// UDP and the simulated controller: a frame comes in one datagram or a few
// sent back to back, or as one piece of the simulated controller's output; a
// datagram that is lost never comes, however long the wait. The silence is
// already shorter than any gap between bursts of replies.
constexpr int datagramMs = 100;
// Bluetooth LE: notifications of a frame follow each other once per
// connection interval (7.5 to 50 ms as centrals choose it), and a lost one is
// repeated at the next interval. 750 ms are fifteen intervals of 50 ms in a
// row without a notification getting through, and still a quarter second
// less than the in-flight guard, so the handshake gets its reply within its
// two seconds.
constexpr int bleMs = 750;
// Three intervals of 50 ms with no notification, three times over: a
// notification lost and repeated leaves two.
constexpr int bleGapMs = 150;
// How many pauses of at least the gap give a held frame up.
constexpr int pauseCount = 3;

// Sets `framer`'s silence and pause limit to fit each link `links` opens.
void follow(LinkManager *links, Packet *framer);

} // namespace FrameSilence

#endif // BRINDLOW_SESSION_FRAMESILENCE_H
