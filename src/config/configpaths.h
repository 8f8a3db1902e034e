#ifndef BRINDLOW_CONFIG_CONFIGPATHS_H
#define BRINDLOW_CONFIG_CONFIGPATHS_H

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// Where the parameter description files live: the tree compiled into the
// application (":/res/config/") and the downloaded pack "res_config.rcc"
// (":/res/config_download/"), by firmware version or by layout signature.
// The application's Utility facade forwards to these.
//
// Caches live for the whole process: the pack is registered by the first
// configPath() call, the fork's version list is read once, and the signature
// pair of each folder is computed once.
class ConfigPaths
{
public:
    // Folder of the application's own firmware fork.
    static const QString kForkConfigDir;
    // Newest supported firmware; also names the newest-firmware pack.
    static constexpr double kLatestSupportedFw = 7.01;

    static QString configPath(const QString &subPath);
    static QList<QPair<int, int>> configForkFws();
    static QString configDirForFirmware(int major, int minor);
    static QString configDirForSignature(bool isMc, quint32 sig, quint32 otherSig);
    static QPair<int, int> configLatestSupported();
    static QList<QPair<int, int>> configSupportedFws();
};

#endif // BRINDLOW_CONFIG_CONFIGPATHS_H
