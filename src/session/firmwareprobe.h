#ifndef BRINDLOW_SESSION_FIRMWAREPROBE_H
#define BRINDLOW_SESSION_FIRMWAREPROBE_H

#include "protocol/datatypes.h"

class RuxoInterface;

// Blocking firmware-version probes: ask the connected controller (or one
// behind it on the CAN bus) for its version and wait for the reply in a
// nested event loop, without letting the reply run the session's handshake.
class FirmwareProbe
{
public:
    static constexpr int defaultTimeoutMs = 4000;
    static constexpr int localProbeTimeoutMs = 4000;
    static constexpr int canProbeTimeoutMs = 2000;

    // True when a reply came within the wait; `params` (may be null) receives it.
    static bool getFwVersionBlocking(RuxoInterface *ruxo, FW_RX_PARAMS *params, int timeoutMs);
    // The same for CAN id `canId`, or the connected controller for -1; the
    // forwarding target is put back afterwards.
    static bool getFwVersionBlockingCan(RuxoInterface *ruxo, FW_RX_PARAMS *params, int canId, int timeoutMs);

    // The reply, or a default record (major -1) when none came in 4 s.
    static FW_RX_PARAMS getFwVersionBlocking(RuxoInterface *ruxo);
    static FW_RX_PARAMS getFwVersionBlockingCan(RuxoInterface *ruxo, int canId);
    static bool pingConnectedDevice(RuxoInterface *ruxo, int timeoutMs);
};

#endif // BRINDLOW_SESSION_FIRMWAREPROBE_H
