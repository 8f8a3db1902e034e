// Utility's parameter-file lookup and firmware probes: forwards to the
// configuration model and the session, under the name QML and callers use.

#include "utility.h"

#include "config/configpaths.h"
#include "session/firmwareprobe.h"
#include "session/parametersetloader.h"

QString Utility::configPath(const QString &subPath)
{
    return ConfigPaths::configPath(subPath);
}

QString Utility::configDirForSignature(bool isMc, unsigned int signature, unsigned int otherSignature)
{
    return ConfigPaths::configDirForSignature(isMc, signature, otherSignature);
}

QList<QPair<int, int>> Utility::configSupportedFws()
{
    return ConfigPaths::configSupportedFws();
}

bool Utility::configLoadDir(RuxoInterface *ruxo, const QString &configDir)
{
    return ParameterSetLoader::configLoadDir(ruxo, configDir);
}

bool Utility::configLoad(RuxoInterface *ruxo, int fwMajor, int fwMinor)
{
    return ParameterSetLoader::configLoad(ruxo, fwMajor, fwMinor);
}

bool Utility::configLoadLatest(RuxoInterface *ruxo)
{
    return ParameterSetLoader::configLoadLatest(ruxo);
}

bool Utility::configLoadCompatible(RuxoInterface *ruxo, QString &uuidRx)
{
    return ParameterSetLoader::configLoadCompatible(ruxo, uuidRx);
}

bool Utility::getFwVersionBlocking(RuxoInterface *ruxo, FW_RX_PARAMS *params, int timeoutMs)
{
    return FirmwareProbe::getFwVersionBlocking(ruxo, params, timeoutMs);
}

bool Utility::getFwVersionBlockingCan(RuxoInterface *ruxo, FW_RX_PARAMS *params, int canId, int timeoutMs)
{
    return FirmwareProbe::getFwVersionBlockingCan(ruxo, params, canId, timeoutMs);
}

FW_RX_PARAMS Utility::getFwVersionBlocking(RuxoInterface *ruxo)
{
    return FirmwareProbe::getFwVersionBlocking(ruxo);
}

FW_RX_PARAMS Utility::getFwVersionBlockingCan(RuxoInterface *ruxo, int canId)
{
    return FirmwareProbe::getFwVersionBlockingCan(ruxo, canId);
}

bool Utility::pingConnectedDevice(RuxoInterface *ruxo, int timeoutMs)
{
    return FirmwareProbe::pingConnectedDevice(ruxo, timeoutMs);
}
