/*
 * Disconnects the session's slot from the firmware-version signal for the object's lifetime; the
 * result of that disconnect tells the destructor whether there is a connection to restore.
 */
#include "handshakeunhook.h"

#include "session/commands.h"
#include "session/ruxointerface.h"

#include "protocol/signalwait.h"

HandshakeUnhook::HandshakeUnhook(RuxoInterface *ruxo)
    : mRuxo(ruxo)
    , mWasHooked(QObject::disconnect(ruxo->commands(), &Commands::fwVersionReceived, ruxo,
                                     &RuxoInterface::fwVersionReceived))
{
}

HandshakeUnhook::~HandshakeUnhook()
{
    // The session object must still exist here, as its commands are fetched again.
    if (mWasHooked) {
        QObject::connect(mRuxo->commands(), &Commands::fwVersionReceived, mRuxo,
                         &RuxoInterface::fwVersionReceived, Qt::UniqueConnection);
    }
}

bool HandshakeUnhook::waitForReply(int timeoutMs)
{
    return SignalWait::waitSignal(mRuxo->commands(), QStringLiteral("2fwVersionReceived(FW_RX_PARAMS)"),
                                  timeoutMs);
}
