#ifndef BRINDLOW_SESSION_FIRMWAREPROBE_H
#define BRINDLOW_SESSION_FIRMWAREPROBE_H

#include "protocol/datatypes.h"

class CanForwarding;
class Commands;
class FirmwareHandshake;

// Blocking firmware-version probes: ask the connected controller (or one
// behind it on the CAN bus) for its version and wait for the reply in a
// nested event loop, while the reply is kept from the session's handshake.
// Probes may nest: each holds the handshake and its CAN override for its own
// duration only.
class FirmwareProbe
{
public:
    static constexpr int defaultTimeoutMs = 4000;

    FirmwareProbe(Commands *commands, FirmwareHandshake *handshake, CanForwarding *can);

    // True when a reply came within the wait; `params` (may be null) receives
    // it. A reply to a request already in flight counts.
    bool getFwVersionBlocking(FW_RX_PARAMS *params, int timeoutMs);
    // The same for CAN id `canId`, or the connected controller for -1; the
    // forwarding target is put back afterwards.
    bool getFwVersionBlockingCan(FW_RX_PARAMS *params, int canId, int timeoutMs);

    // The reply, or a default record (major -1) when none came in 4 s.
    FW_RX_PARAMS getFwVersionBlocking();
    FW_RX_PARAMS getFwVersionBlockingCan(int canId);
    bool pingConnectedDevice(int timeoutMs);

private:
    Commands *mCommands;
    FirmwareHandshake *mHandshake;
    CanForwarding *mCan;
};

#endif // BRINDLOW_SESSION_FIRMWAREPROBE_H
