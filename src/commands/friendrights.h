#ifndef BRINDLOW_COMMANDS_FRIENDRIGHTS_H
#define BRINDLOW_COMMANDS_FRIENDRIGHTS_H

#include <QByteArray>
#include <QString>

// What a friend's session (a relay-hub link opened under a friend's pairing)
// may send to the board: reads, configuration writes and motor control, but
// nothing that flashes, erases, stores code, runs terminal commands, pairs
// radios or touches the board's files, packages or camera. The right of each
// command is a column of the command table.
class FriendRights
{
public:
    // Judges the command at the front of the payload; a forward to the CAN bus
    // is judged by the command it carries, through up to four levels.
    static bool may(const QByteArray &packet);
    // The command a refusal is reported for: the forwarded command when the
    // payload is a forward that carries one, else the first byte.
    static int reportedId(const QByteArray &packet);

    // What only the board's owner may do, and the words a friend is told
    // when trying it; every refusal of a friend uses these.
    enum class OwnerOnly { Tunes, Firmware, Invites };
    static QString refusal(OwnerOnly what);
};

#endif // BRINDLOW_COMMANDS_FRIENDRIGHTS_H
