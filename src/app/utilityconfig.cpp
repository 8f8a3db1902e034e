// Utility's parameter-file lookup and firmware probes: forwards to the
// configuration model and the session, under the name QML and callers use.

#include "utility.h"

#include "config/configpaths.h"
#include "session/firmwareprobe.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

// This lookup and the next two go to ConfigPaths and need no session, unlike the loaders below.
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

// The loader is reached through the session, so ruxo must not be null; the same holds for the
// loads and probes that follow.
bool Utility::configLoadDir(RuxoInterface *ruxo, const QString &configDir)
{
    return ruxo->parameterSets()->configLoadDir(configDir);
}

bool Utility::configLoad(RuxoInterface *ruxo, int fwMajor, int fwMinor)
{
    return ruxo->parameterSets()->configLoad(fwMajor, fwMinor);
}

bool Utility::configLoadLatest(RuxoInterface *ruxo)
{
    return ruxo->parameterSets()->configLoadLatest();
}

// The one load that also needs the session's firmware probe, which is dereferenced to pass it on
// and so must exist. uuidRx is a non-const reference, so the loader can write to the caller's
// string.
bool Utility::configLoadCompatible(RuxoInterface *ruxo, QString &uuidRx)
{
    return ruxo->parameterSets()->configLoadCompatible(*ruxo->firmwareProbe(), uuidRx);
}

// This form reports success as a bool and takes the caller's params and time limit; the overload
// without them returns the record itself, with no separate success flag.
bool Utility::getFwVersionBlocking(RuxoInterface *ruxo, FW_RX_PARAMS *params, int timeoutMs)
{
    return ruxo->firmwareProbe()->getFwVersionBlocking(params, timeoutMs);
}

// canId comes before timeoutMs; both are ints, so a swap would compile.
bool Utility::getFwVersionBlockingCan(RuxoInterface *ruxo, FW_RX_PARAMS *params, int canId, int timeoutMs)
{
    return ruxo->firmwareProbe()->getFwVersionBlockingCan(params, canId, timeoutMs);
}

FW_RX_PARAMS Utility::getFwVersionBlocking(RuxoInterface *ruxo)
{
    return ruxo->firmwareProbe()->getFwVersionBlocking();
}

FW_RX_PARAMS Utility::getFwVersionBlockingCan(RuxoInterface *ruxo, int canId)
{
    return ruxo->firmwareProbe()->getFwVersionBlockingCan(canId);
}

bool Utility::pingConnectedDevice(RuxoInterface *ruxo, int timeoutMs)
{
    return ruxo->firmwareProbe()->pingConnectedDevice(timeoutMs);
}
