#include "friendrights.h"

#include "commands/commandtable.h"

#include "protocol/commandids.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

namespace {

// Hub provisioning sub-commands a friend may use: the status, the board's
// certificate, the rendezvous secret and the listings.
constexpr std::array<int, 5> provisionReads = {HUB_PROV_STATUS, HUB_PROV_DEVICE_CERT,
                                               HUB_PROV_RENDEZVOUS_SECRET, HUB_PROV_RESERVED_8,
                                               HUB_PROV_LIST_TOOLS};

// A command id is looked for at these offsets: four forwards deep.
constexpr int maxCommandIndex = 8;

} // namespace

bool FriendRights::may(const QByteArray &packet)
{
    using CommandTable::FriendRight;
    for (int at = 0; at <= maxCommandIndex; at += 2) {
        if (at >= packet.size())
            return false; // empty packet or a forward without its command
        const CommandTable::Command *command = CommandTable::find(quint8(packet.at(at)));
        if (!command)
            return true; // ids the table does not know change nothing on the board
        switch (command->friendRight) {
        case FriendRight::May:
            return true;
        case FriendRight::Refused:
            return false;
        case FriendRight::ProvisionReads:
            return at + 1 < packet.size() &&
                   std::ranges::find(provisionReads, quint8(packet.at(at + 1))) != provisionReads.end();
        case FriendRight::ForwardedCommand:
            break; // judged by the command it carries
        }
    }
    return false; // a fifth level of forwarding
}

int FriendRights::reportedId(const QByteArray &packet)
{
    if (packet.isEmpty())
        return 0;
    const int id = quint8(packet.at(0));
    if (id == COMM_FORWARD_CAN && packet.size() > 2)
        return quint8(packet.at(2));
    return id;
}

QString FriendRights::refusal(OwnerOnly what)
{
    switch (what) {
    case OwnerOnly::Tunes:
        return QCoreApplication::translate(
            "FriendRights", "You are connected as a friend, and the board plays tunes only for its owner.");
    case OwnerOnly::Firmware:
        return QCoreApplication::translate(
            "FriendRights",
            "You are connected as a friend, and the board takes firmware only from its owner.");
    case OwnerOnly::Invites:
        return QCoreApplication::translate(
            "FriendRights", "You are connected as a friend. Only the board's owner can invite people.");
    }
    return {};
}
