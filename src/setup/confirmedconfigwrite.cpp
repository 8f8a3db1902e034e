/*
 * Sends either configuration through ConfirmedWrite, using the Commands object last set, and logs
 * a warning when a write is not confirmed.
 */
#include "confirmedconfigwrite.h"

#include "commands/confirmedwrite.h"
#include "setup/setuplog.h"

void ConfirmedConfigWrite::setCommands(Commands *commands)
{
    if (mCommands == commands)
        return;
    mCommands = commands;
    Q_EMIT commandsChanged();
}

bool ConfirmedConfigWrite::writeMotor()
{
    // The QPointer becomes null when the Commands object is destroyed; the call then returns false
    // without sending.
    const bool ok = mCommands && ConfirmedWrite::send(mCommands, ConfirmedWrite::Config::Motor);
    if (!ok)
        qCWarning(lcSetup) << "motor configuration write not confirmed";
    return ok;
}

bool ConfirmedConfigWrite::writeApp()
{
    const bool ok = mCommands && ConfirmedWrite::send(mCommands, ConfirmedWrite::Config::App);
    if (!ok)
        qCWarning(lcSetup) << "app configuration write not confirmed";
    return ok;
}
