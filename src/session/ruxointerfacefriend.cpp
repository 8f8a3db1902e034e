/*
 * Reads and switches the friend state held in mCommands; setting the present value does nothing,
 * while a change is logged and signalled.
 */
#include "commands/commands.h"
#include "session/ruxointerface.h"
#include "session/sessionlog.h"

bool RuxoInterface::isHubFriend() const
{
    return mCommands->isHubFriend();
}

void RuxoInterface::setHubFriend(bool isFriend)
{
    if (mCommands->isHubFriend() == isFriend)
        return;
    mCommands->setHubFriend(isFriend);
    qCDebug(lcSession) << "friend session" << (isFriend ? "begins" : "ends");
    Q_EMIT hubFriendChanged(isFriend);
}
