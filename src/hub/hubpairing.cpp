#include "hubpairing.h"

#include "session/friendrights.h"

bool HubPairing::friendMay(const QByteArray &packet)
{
    return FriendRights::may(packet);
}
