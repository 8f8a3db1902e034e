/*
 * Every probe ends in one wait: a temporary handler on the reply signal sets a local flag, and a
 * nested event loop runs until that flag is set or the time is up.
 */
#include "firmwareprobe.h"

#include "commands/commands.h"
#include "protocol/signalwait.h"
#include "session/canforwarding.h"
#include "session/firmwarehandshake.h"

FirmwareProbe::FirmwareProbe(Commands *commands, FirmwareHandshake *handshake, CanForwarding *can)
    : mCommands(commands)
    , mHandshake(handshake)
    , mCan(can)
{
}

bool FirmwareProbe::getFwVersionBlocking(FW_RX_PARAMS *params, int timeoutMs)
{
    bool received = false;
    // Connected before the request goes out, so no reply can slip past. The lambda holds
    // references to this call's locals, so it must be disconnected before the method returns.
    const auto handler =
        QObject::connect(mCommands, &Commands::fwVersionReceived, mCommands, [&](const FW_RX_PARAMS &reply) {
            if (params)
                *params = reply;
            received = true;
        });
    {
        // The hold has to cover the request and the whole wait, as a reply outside it would run
        // the handshake.
        const FirmwareHandshake::Hold hold(mHandshake);
        mCommands->getFwVersion();
        SignalWait::waitUntil(received, timeoutMs);
    }
    QObject::disconnect(handler);
    return received;
}

bool FirmwareProbe::getFwVersionBlockingCan(FW_RX_PARAMS *params, int canId, int timeoutMs)
{
    // Lives until the wait below has returned, so the target stays switched for the reply too.
    const CanForwarding::Scope target(*mCan, canId >= 0, canId);
    return getFwVersionBlocking(params, timeoutMs);
}

FW_RX_PARAMS FirmwareProbe::getFwVersionBlocking()
{
    FW_RX_PARAMS params;
    getFwVersionBlocking(&params, defaultTimeoutMs);
    return params;
}

FW_RX_PARAMS FirmwareProbe::getFwVersionBlockingCan(int canId)
{
    FW_RX_PARAMS params;
    getFwVersionBlockingCan(&params, canId, defaultTimeoutMs);
    return params;
}

bool FirmwareProbe::pingConnectedDevice(int timeoutMs)
{
    return getFwVersionBlocking(nullptr, timeoutMs);
}
