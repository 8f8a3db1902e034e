#include "firmwareprobe.h"

#include "session/commands.h"
#include "session/handshakeunhook.h"
#include "session/ruxointerface.h"

bool FirmwareProbe::getFwVersionBlocking(RuxoInterface *ruxo, FW_RX_PARAMS *params, int timeoutMs)
{
    Commands *commands = ruxo->commands();
    bool received = false;
    const auto handler =
        QObject::connect(commands, &Commands::fwVersionReceived, ruxo, [&](const FW_RX_PARAMS &reply) {
            if (params)
                *params = reply;
            received = true;
        });
    {
        HandshakeUnhook unhook(ruxo);
        commands->getFwVersion();
        unhook.waitForReply(timeoutMs);
    }
    QObject::disconnect(handler);
    return received;
}

bool FirmwareProbe::getFwVersionBlockingCan(RuxoInterface *ruxo, FW_RX_PARAMS *params, int canId,
                                            int timeoutMs)
{
    ruxo->canTmpOverride(canId >= 0, canId);
    const bool received = getFwVersionBlocking(ruxo, params, timeoutMs);
    ruxo->canTmpOverrideEnd();
    return received;
}

FW_RX_PARAMS FirmwareProbe::getFwVersionBlocking(RuxoInterface *ruxo)
{
    FW_RX_PARAMS params;
    getFwVersionBlocking(ruxo, &params, defaultTimeoutMs);
    return params;
}

FW_RX_PARAMS FirmwareProbe::getFwVersionBlockingCan(RuxoInterface *ruxo, int canId)
{
    FW_RX_PARAMS params;
    getFwVersionBlockingCan(ruxo, &params, canId, defaultTimeoutMs);
    return params;
}

bool FirmwareProbe::pingConnectedDevice(RuxoInterface *ruxo, int timeoutMs)
{
    return getFwVersionBlocking(ruxo, nullptr, timeoutMs);
}
