/*
 * Sends the app configuration through ConfirmedWrite and logs a warning when it is not confirmed.
 */
#include "confirmedappwrite.h"

#include "commands/confirmedwrite.h"
#include "setup/setuplog.h"

void ConfirmedAppWrite::setCommands(Commands *commands)
{
    if (mCommands == commands)
        return;
    mCommands = commands;
    Q_EMIT commandsChanged();
}

bool ConfirmedAppWrite::write()
{
    // Without a Commands object nothing is sent and the result is false.
    const bool ok = mCommands && ConfirmedWrite::send(mCommands, ConfirmedWrite::Config::App);
    if (!ok)
        qCWarning(lcSetup) << "app configuration write not confirmed";
    return ok;
}
