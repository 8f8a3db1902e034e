#include "parametersetloader.h"

#include "config/configparams.h"
#include "config/configpaths.h"
#include "protocol/signalwait.h"
#include "session/commands.h"
#include "session/handshakeunhook.h"
#include "session/ruxointerface.h"

#include <QDebug>
#include <QFileInfo>

bool ParameterSetLoader::configLoadDir(RuxoInterface *ruxo, const QString &configDir)
{
    const QString mcFile = ConfigPaths::configPath(configDir + QStringLiteral("/parameters_mcconf.xml"));
    const QString appFile = ConfigPaths::configPath(configDir + QStringLiteral("/parameters_appconf.xml"));
    const QString infoFile = ConfigPaths::configPath(configDir + QStringLiteral("/info.xml"));
    if (!QFileInfo::exists(mcFile) || !QFileInfo::exists(appFile) || !QFileInfo::exists(infoFile)) {
        qWarning() << "Configurations not found in firmware directory" << configDir;
        return false;
    }
    ruxo->mcConfig()->loadParamsXml(mcFile);
    ruxo->appConfig()->loadParamsXml(appFile);
    ruxo->infoConfig()->loadParamsXml(infoFile);
    ruxo->emitConfigurationChanged();
    return true;
}

bool ParameterSetLoader::configLoad(RuxoInterface *ruxo, int fwMajor, int fwMinor)
{
    const QString folder = ConfigPaths::configDirForFirmware(fwMajor, fwMinor);
    if (folder.isEmpty())
        return false;
    return configLoadDir(ruxo, folder);
}

bool ParameterSetLoader::configLoadLatest(RuxoInterface *ruxo)
{
    const QPair<int, int> latest = ConfigPaths::configLatestSupported();
    if (latest.first >= 0)
        configLoad(ruxo, latest.first, latest.second);
    return true;
}

bool ParameterSetLoader::configLoadCompatible(RuxoInterface *ruxo, QString &uuidRx)
{
    bool result = false;
    Commands *commands = ruxo->commands();
    const auto handler =
        QObject::connect(commands, &Commands::fwVersionReceived, ruxo, [&](const FW_RX_PARAMS &params) {
            if (ruxo->supportedFirmwarePairs().contains({params.major, params.minor}))
                result = true;
            else
                result = configLoad(ruxo, params.major, params.minor);
            uuidRx = SignalWait::uuid2Str(params.uuid, false);
            if (!result) {
                ruxo->emitMessageDialog(QObject::tr("Load Config"),
                                        QObject::tr("Could not load configuration parser."), false, false);
            }
        });

    bool replied = false;
    {
        HandshakeUnhook unhook(ruxo);
        commands->getFwVersion();
        replied = unhook.waitForReply(fwReplyTimeoutMs);
        if (!replied) {
            ruxo->emitMessageDialog(QObject::tr("Load Config"),
                                    QObject::tr("No response when reading firmware version."), false, false);
        }
    }
    QObject::disconnect(handler);
    return replied && result;
}
