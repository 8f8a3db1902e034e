#ifndef BRINDLOW_HUB_HUBPAIRING_H
#define BRINDLOW_HUB_HUBPAIRING_H

#include <QByteArray>

// The hub provisioning sub-protocol and the rights of a friend's session.
class HubPairing
{
public:
    // Whether a friend's session may send this payload to the board. The
    // command layer applies the same policy (FriendRights) to every request.
    static bool friendMay(const QByteArray &packet);
};

#endif // BRINDLOW_HUB_HUBPAIRING_H
