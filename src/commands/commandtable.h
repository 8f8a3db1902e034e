#ifndef BRINDLOW_COMMANDS_COMMANDTABLE_H
#define BRINDLOW_COMMANDS_COMMANDTABLE_H

#include <QtGlobal>

#include <span>

// The rules of every command, one row per command id (commandtable.cpp):
// what a request keeps in flight until its reply, whether a friend's session
// may send it, and when a partly compatible (limited) firmware accepts it.
// The friend-rights policy, the limited-mode filter, the firmware's
// compatibility list and the request guards all read their rules from here.
namespace CommandTable {

// What a request keeps in flight until its reply comes or the request timer
// gives it up; the reply with the same id (or one of the replies that answer
// it, such as COMM_GET_MCCONF_STORED) is matched to it. The read kinds are
// guards: requests sharing one are not sent again to the same target while
// one of them is unanswered. The write kinds are never held back; they only
// let a wait tell its own acknowledgement from one owed to an earlier write.
enum class InFlight : quint8 {
    None,
    FwVersion,
    McConf,
    AppConf,
    Values,
    SetupValues,
    Imu,
    DecodedPpm,
    DecodedAdc,
    DecodedChuk,
    CanPing,
    CustomConfig, // one guard per configuration index
    Bms,
    Stats,
    LispStats,
    McConfWrite,
    AppConfWrite,
    AppConfNoStoreWrite,
};

constexpr bool holdsGuard(InFlight kind)
{
    return kind != InFlight::None && kind < InFlight::McConfWrite;
}

// What a friend's session (a relay-hub link under a friend's pairing) may send.
enum class FriendRight : quint8 {
    May,
    Refused,
    ForwardedCommand, // COMM_FORWARD_CAN: judged by the command it carries
    ProvisionReads,   // COMM_HUB_PROVISION: only the sub-commands that read
};

// When a limited firmware accepts a command.
struct Limited
{
    enum Rule : quint8 {
        Always,              // what a firmware update needs
        WithAllCanAllowance, // the all-CAN bootloader commands
        WithEraseBootloaderAllowance,
        Since,                    // firmware of version (major, minor) or newer
        MotorControllerWithFiles, // a motor controller whose version has parameter files
        CustomModuleSince,        // a custom module of version (major, minor) or newer
        Never,
    };
    Rule rule = Never;
    quint8 major = 0;
    quint8 minor = 0;
};

struct Command
{
    int id;
    const char *name;
    InFlight inFlight;
    FriendRight friendRight;
    Limited limited;
};

// The row of `id`; nullptr for an id the table does not know.
const Command *find(int id);
// Every row, in the order of their ids.
std::span<const Command> all();

} // namespace CommandTable

#endif // BRINDLOW_COMMANDS_COMMANDTABLE_H
