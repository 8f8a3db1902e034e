/*
 * Fills the motor, app and info sets from one folder, all together or not at all. configLoad() and
 * configLoadLatest() reduce a version to a folder name and end in configLoadDir(), which announces
 * the replacement. The deferred load hangs callbacks on the sets and uses the same readDir(), but
 * without the announcement. mLatestPending and those callbacks belong together: dropPending()
 * clears both, and a complete load does so before it hands over the new descriptions.
 */
#include "parametersetloader.h"

#include "config/configparams.h"
#include "config/configpaths.h"
#include "protocol/signalwait.h"
#include "session/firmwareprobe.h"
#include "session/sessionlog.h"

#include <QFile>
#include <QPointer>
#include <QXmlStreamReader>

#include <array>

ParameterSetLoader::ParameterSetLoader(ConfigParams *mcConfig, ConfigParams *appConfig,
                                       ConfigParams *infoConfig, QObject *parent)
    : QObject(parent)
    , mMc(mcConfig)
    , mApp(appConfig)
    , mInfo(infoConfig)
{
}

bool ParameterSetLoader::configLoadDir(const QString &configDir)
{
    if (!readDir(configDir))
        return false;
    // Emitted only after all three sets have been replaced, so a listener finds them matching.
    Q_EMIT setsReplaced();
    return true;
}

bool ParameterSetLoader::readFile(const QString &path, ConfigParams &into)
{
    QFile file(ConfigPaths::configPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSession) << "Configurations not found in firmware directory" << path;
        return false;
    }
    QXmlStreamReader reader(&file);
    if (!into.setParamsXML(reader)) {
        qCWarning(lcSession) << "Configuration" << file.fileName()
                             << "does not read cleanly:" << into.xmlStatus();
        return false;
    }
    return true;
}

bool ParameterSetLoader::readDir(const QString &configDir)
{
    // The order must match `sets` below, as both are walked with the same index. The leading
    // slashes join the names to the folder.
    const std::array<QString, 3> names = {QStringLiteral("/parameters_mcconf.xml"),
                                          QStringLiteral("/parameters_appconf.xml"), infoFile()};
    const std::array<ConfigParams *, 3> sets = {mMc, mApp, mInfo};

    // Each description is read into a scratch set first: the session's sets
    // are replaced only when all three read cleanly.
    std::array<ConfigParams, 3> scratch;
    // The first file that fails ends the load before dropPending(), so a load still waiting at
    // that point goes on waiting.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!readFile(configDir + names[i], scratch[i]))
            return false;
    }
    // A load put off until first use would now only replace these.
    dropPending();
    for (std::size_t i = 0; i < sets.size(); ++i)
        sets[i]->takeDescription(scratch[i]);
    return true;
}

bool ParameterSetLoader::configLoad(int fwMajor, int fwMinor)
{
    const QString folder = ConfigPaths::configDirForFirmware(fwMajor, fwMinor);
    if (folder.isEmpty())
        return false;
    return configLoadDir(folder);
}

bool ParameterSetLoader::configLoadLatest()
{
    const QPair<int, int> latest = ConfigPaths::configLatestSupported();
    // A negative major version means that there is no supported firmware to load.
    return latest.first >= 0 && configLoad(latest.first, latest.second);
}

void ParameterSetLoader::configLoadLatestOnFirstUse()
{
    mLatestPending = true;
    // The callbacks are stored in the sets, which may outlive this loader; the QPointer then turns
    // null and the callback does nothing.
    const QPointer<ParameterSetLoader> loader(this);
    for (ConfigParams *set : {mMc, mApp}) {
        set->setPendingDescription([loader] {
            if (loader)
                loader->loadPending();
        });
    }
    // The info set holds only texts, a tenth of the three: an introduction
    // shows some before anything else is used, and it is read by itself.
    // A use of either other set still reads all three.
    mInfo->setPendingDescription([loader] {
        if (loader)
            loader->loadPendingInfo();
    });
}

bool ParameterSetLoader::loadPending()
{
    if (!mLatestPending)
        return false;
    // Dropped before reading, so that touching the sets in readDir() cannot start the same load
    // again. A failed attempt is therefore not repeated.
    dropPending();
    const QString folder = latestFolder();
    return !folder.isEmpty() && readDir(folder);
}

// Replaces the info set alone and leaves mLatestPending set, so the motor and app sets still get
// their load later.
bool ParameterSetLoader::loadPendingInfo()
{
    const QString folder = latestFolder();
    ConfigParams scratch;
    if (folder.isEmpty() || !readFile(folder + infoFile(), scratch))
        return false;
    mInfo->takeDescription(scratch);
    return true;
}

QString ParameterSetLoader::latestFolder()
{
    const QPair<int, int> latest = ConfigPaths::configLatestSupported();
    return latest.first >= 0 ? ConfigPaths::configDirForFirmware(latest.first, latest.second) : QString();
}

void ParameterSetLoader::dropPending()
{
    mLatestPending = false;
    for (ConfigParams *set : {mMc, mApp, mInfo})
        set->dropPendingDescription();
}

bool ParameterSetLoader::configLoadCompatible(FirmwareProbe &probe, QString &uuidRx)
{
    FW_RX_PARAMS params;
    if (!probe.getFwVersionBlocking(&params, fwReplyTimeoutMs)) {
        Q_EMIT messageDialog(tr("Load Config"), tr("No response when reading firmware version."), false,
                             false);
        return false;
    }
    // The cheap test comes first: a version the info set already lists needs no reload. Otherwise
    // the folder for that version is tried.
    const bool served = supportedFirmwarePairs().contains({params.major, params.minor}) ||
                        configLoad(params.major, params.minor);
    // Filled in even when no parameter set fits; only a missing reply leaves the caller's string
    // unchanged.
    uuidRx = SignalWait::uuid2Str(params.uuid, false);
    if (!served)
        Q_EMIT messageDialog(tr("Load Config"), tr("Could not load configuration parser."), false, false);
    return served;
}

QList<QPair<int, int>> ParameterSetLoader::supportedFirmwarePairs() const
{
    QList<QPair<int, int>> pairs;
    // Without this parameter the list is empty, so configLoadCompatible() goes on to try a load.
    if (!mInfo->hasParam(QStringLiteral("fw_version")))
        return pairs;
    const QStringList names = mInfo->getParamEnumNames(QStringLiteral("fw_version"));
    for (const QString &name : names) {
        const QStringList parts = name.split(u'.');
        // "5.03" becomes (5, 3), and a name without a dot, such as "6", becomes (6, 0), because
        // value() returns an empty string for the absent part.
        pairs.append({parts.value(0).toInt(), parts.value(1).toInt()});
    }
    return pairs;
}
