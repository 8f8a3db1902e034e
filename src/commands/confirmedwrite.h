#ifndef BRINDLOW_COMMANDS_CONFIRMEDWRITE_H
#define BRINDLOW_COMMANDS_CONFIRMEDWRITE_H

class Commands;
class ConfigParams;

// A configuration write that waits for its own acknowledgement: what a
// procedure uses to write a configuration to one controller after another.
//
// A configuration write goes out twice and the controller acknowledges each
// copy ("Motor config write OK", "App config write OK", "App config set OK"),
// but an acknowledgement does not say which write it is for. The command
// layer journals every copy in send order and gives each acknowledgement to
// the oldest copy of that kind still owed one (RequestGuards). A wait thus
// takes only an acknowledgement that belongs to its own write: the second
// acknowledgement of the previous controller's write goes to that write, not
// to the next controller's.
//
// The write sent here counts as confirmed at the first acknowledgement of
// either copy. A controller that stays silent leaves its copies owed until
// RequestGuards::writeAckTicks of the command layer's request timer have
// passed (writeAckTimeoutMs); they are then given up, the write is reported
// not confirmed, and the acknowledgements of later writes are free to
// confirm those. An acknowledgement that comes after its write was given up
// can no longer be told from the next write's.
class ConfirmedWrite
{
public:
    enum class Config {
        Motor,      // setMcconf(false): the motor configuration, stored
        App,        // setAppConf(): the app configuration, stored
        AppNoStore, // setAppConfNoStore(): the app configuration, not stored
    };

    static constexpr int writeAckTimeoutMs = 3000;

    // Sends the write to the current target (the connected controller, or
    // the CAN id that forwarding points at) and waits in a nested event loop
    // until the write is acknowledged or given up. True: confirmed. False
    // also when the parameter set is not bound, so nothing was sent.
    static bool send(Commands *commands, Config config);

    // Writes custom configuration `confInd` from `custom` and waits up to
    // `timeoutMs` for the acknowledgement that names that configuration.
    static bool sendCustom(Commands *commands, int confInd, ConfigParams *custom, int timeoutMs);
};

#endif // BRINDLOW_COMMANDS_CONFIRMEDWRITE_H
