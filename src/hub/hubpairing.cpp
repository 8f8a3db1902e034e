#include "hubpairing.h"

#include "commands/friendrights.h"

bool HubPairing::friendMay(const QByteArray &packet)
{
    return FriendRights::may(packet);
}
