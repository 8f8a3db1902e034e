#include "friendrights.h"

#include "protocol/commandids.h"

#include <algorithm>
#include <array>

namespace {

// Flashing, erasing, code and file storage, terminals, radio pairing, raw CAN
// frames, packages and the camera: refused at every forwarding level.
constexpr std::array<int, 49> refusedIds = {
    1,   2,   3,   20,  64,  37,  59,  60,  61,  66,  67,  68,  69,  70,  71,  72,  73,
    74,  80,  81,  82,  83,  85,  88,  102, 103, 104, 105, 106, 107, 108, 109, 116, 119,
    120, 121, 125, 131, 132, 138, 139, 142, 143, 144, 153, 154, 155, 166, 168,
};

// Hub provisioning sub-commands a friend may use: status, the board's
// certificate, the rendezvous secret and the two listings.
bool provisionSubAllowed(int sub)
{
    return sub == 0 || sub == 2 || sub == 5 || sub == 8 || sub == 10;
}

// A command id is looked for at these offsets: four forwards deep.
constexpr int maxCommandIndex = 8;

} // namespace

bool FriendRights::may(const QByteArray &packet)
{
    for (int at = 0; at <= maxCommandIndex; at += 2) {
        if (at >= packet.size())
            return false; // empty packet or a forward without its command
        const int id = quint8(packet.at(at));
        if (id == COMM_FORWARD_CAN)
            continue;
        if (id == COMM_GET_FW_VERSION || id >= 169)
            return true;
        if (id == COMM_HUB_PROVISION)
            return at + 1 < packet.size() && provisionSubAllowed(quint8(packet.at(at + 1)));
        return std::find(refusedIds.begin(), refusedIds.end(), id) == refusedIds.end();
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
