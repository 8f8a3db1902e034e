#ifndef BRINDLOW_SETUP_DEFAULTSRESTORE_H
#define BRINDLOW_SETUP_DEFAULTSRESTORE_H

class RuxoInterface;
struct SetupFailure;

// Puts the motor and app configurations of the connected controller and of
// every motor controller on its bus back to their defaults, keeping what
// holds the bus together: each controller's CAN id, bit rate and status
// messages (defaults would give every controller id 0, and a controller on
// another bit rate would leave the bus).
namespace DefaultsRestore {

// False at the first controller that refused or did not answer; those
// before it keep their defaults. The forwarding target and the session's
// configurations end as they were found (re-read). Old firmware is named
// in `failure`.
bool restoreKeepingCan(RuxoInterface *ruxo, SetupFailure *failure = nullptr);

} // namespace DefaultsRestore

#endif // BRINDLOW_SETUP_DEFAULTSRESTORE_H
