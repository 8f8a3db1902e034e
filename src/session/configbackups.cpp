#include "configbackups.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "config/configparams.h"
#include "config/configutility.h"
#include "protocol/signalwait.h"
#include "session/canforwarding.h"
#include "session/configcache.h"
#include "session/devicecontent.h"
#include "session/firmwareprobe.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "session/sessionsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <utility>

// What one backup or restore pass found, board by board.
struct ConfigBackups::Pass
{
    bool store = true;
    QString name;
    QStringList done;     // backed up, or restored
    QStringList noBackup; // restore: boards without a backup

    QString title() const
    {
        return store ? ConfigBackups::tr("Backup Configuration") : ConfigBackups::tr("Restore Configuration");
    }
};

ConfigBackups::ConfigBackups(RuxoInterface &session, SessionSettings &prefs, QObject *parent)
    : QObject(parent)
    , mSession(session)
    , mPrefs(prefs)
{
    mCacheWriter.setMaxThreadCount(1);
    mCacheTurn.setObjectName(QStringLiteral("cacheTurn"));
    mCacheTurn.setSingleShot(true);
    connect(&mCacheTurn, &QTimer::timeout, this, &ConfigBackups::startCacheWrites);
}

ConfigBackups::~ConfigBackups()
{
    waitForCacheWrites();
}

// ---------------------------------------------------------------- cache

QString ConfigBackups::boardCacheFolder() const
{
    return ConfigCache::folderFor(mSession.handshakeUuid());
}

bool ConfigBackups::cacheConfig(ConfigParams *params, const QString &fileName, const QString &rootName,
                                bool mainConf)
{
    // A procedure visiting controller after controller reads the board
    // again once it is done; the configurations passing meanwhile are not
    // written out one by one.
    if (!params || mSession.canForwarding()->overrideActive() || !mSession.configFromHandshakeBoard())
        return false;
    if (mainConf && mSession.getLastFwRxParams().hwType != HW_TYPE_RUXO)
        return false;
    const QString folder = boardCacheFolder();
    if (folder.isEmpty())
        return false;
    // The XML is made and the file written on the cache's own thread, so
    // whoever read the configuration goes on without waiting for the disk.
    // The copy shares the values with the session's set (the set copies
    // them only when it changes before the copy is done with) and holds
    // what was read, whatever the set holds by then.
    auto read = std::make_shared<ConfigParams>();
    *read = *params;
    read->moveToThread(nullptr);
    const QString path = folder + QLatin1Char('/') + fileName;
    // A procedure that reads the board again and again (a setting written
    // to every controller of the vehicle, time after time) leaves one file
    // write per turn, of the last configuration read, not one per read.
    if (!mPendingCache.contains(path))
        mPendingOrder.append(path);
    mPendingCache.insert(path, {std::move(read), folder, rootName});
    if (!mCacheTurn.isActive()) {
        const qint64 sinceTurn = mSinceCacheTurn.isValid() ? mSinceCacheTurn.elapsed() : cacheTurnMs;
        if (sinceTurn >= cacheTurnMs)
            startCacheWrites();
        else
            mCacheTurn.start(int(cacheTurnMs - sinceTurn));
    }
    return true;
}

void ConfigBackups::startCacheWrites()
{
    mCacheTurn.stop();
    mSinceCacheTurn.start();
    const QStringList order = std::exchange(mPendingOrder, {});
    for (const QString &path : order) {
        PendingCache job = mPendingCache.take(path);
        mCacheWriter.start([this, job = std::move(job), path]() mutable {
            const QByteArray xml = job.read->xmlText(job.rootName);
            job.read.reset();
            writeCacheFile(job.folder, path, xml);
        });
    }
}

void ConfigBackups::writeCacheFile(const QString &folder, const QString &path, const QByteArray &xml)
{
    // The cache is made again from the board whenever it is lost, so its
    // files are replaced without waiting for the disk, and not at all when
    // the board sent what is there already (a re-read after a write to
    // another controller).
    const auto written = mCacheWritten.constFind(path);
    if (written != mCacheWritten.cend() && *written == xml && QFileInfo(path).size() == xml.size())
        return;
    if (!QDir().mkpath(folder) || !ConfigUtility::replaceFileUnsynced(path, xml)) {
        mCacheWritten.remove(path);
        return;
    }
    mCacheWritten.insert(path, xml);
}

void ConfigBackups::waitForCacheWrites()
{
    if (!mPendingOrder.isEmpty())
        startCacheWrites();
    mCacheWriter.waitForDone();
}

bool ConfigBackups::cacheMcConf()
{
    return cacheConfig(mSession.mcConfig(), QStringLiteral("mcconf.xml"), QStringLiteral("MCConfiguration"),
                       true);
}

bool ConfigBackups::cacheAppConf()
{
    return cacheConfig(mSession.appConfig(), QStringLiteral("appconf.xml"),
                       QStringLiteral("APPConfiguration"), true);
}

bool ConfigBackups::loadCachedConfigs()
{
    waitForCacheWrites();
    const QString target = mSession.configTargetKey();
    if (!mSession.fwRx() || mSession.getLastFwRxParams().hwType != HW_TYPE_RUXO ||
        mSession.handshakeTargetKey() != target)
        return false;
    const QString folder = boardCacheFolder();
    const QString mcPath = folder + QStringLiteral("/mcconf.xml");
    const QString appPath = folder + QStringLiteral("/appconf.xml");
    if (folder.isEmpty() || !QFile::exists(mcPath) || !QFile::exists(appPath))
        return false;

    bool ok = true;
    if (mSession.mcConfigSource() != target) {
        ok = mSession.mcConfig()->loadXml(mcPath, QStringLiteral("MCConfiguration")) && ok;
        mSession.setConfigSources(QString(), mSession.appConfigSource());
    }
    if (mSession.appConfigSource() != target) {
        ok = mSession.appConfig()->loadXml(appPath, QStringLiteral("APPConfiguration")) && ok;
        mSession.setConfigSources(mSession.mcConfigSource(), QString());
    }
    if (ok)
        Q_EMIT statusMessage(tr("Loaded Cached McConf and AppConf"), true);
    return ok;
}

// ---------------------------------------------------------------- backups

QStringList ConfigBackups::confListBackups() const
{
    return mPrefs.configurationBackups.keys();
}

QString ConfigBackups::confBackupName(const QString &uuid) const
{
    return mPrefs.configurationBackups.value(uuid).name;
}

bool ConfigBackups::confLoadBackup(const QString &uuid)
{
    if (!mPrefs.configurationBackups.contains(uuid))
        return false;
    const CONFIG_BACKUP backup = mPrefs.configurationBackups.value(uuid);
    mSession.mcConfig()->loadCompressed(backup.mcconf, QStringLiteral("mcconf"));
    mSession.appConfig()->loadCompressed(backup.appconf, QStringLiteral("appconf"));
    return true;
}

void ConfigBackups::confClearBackups()
{
    mPrefs.configurationBackups.clear();
    mSession.storeSettings();
    Q_EMIT configurationBackupsChanged();
}

bool ConfigBackups::confStoreBackup(bool can, const QString &name)
{
    Pass pass;
    pass.store = true;
    pass.name = name;
    return runPass(pass, can);
}

bool ConfigBackups::confRestoreBackup(bool can)
{
    Pass pass;
    pass.store = false;
    return runPass(pass, can);
}

bool ConfigBackups::readBoardConfigs(int timeoutMs, bool *customRead)
{
    Commands *commands = mSession.commands();
    commands->getMcconf();
    const bool mcRead = SignalWait::waitSignal(mSession.mcConfig(), QStringLiteral("2updated()"), timeoutMs);
    commands->getAppConf();
    const bool appRead =
        SignalWait::waitSignal(mSession.appConfig(), QStringLiteral("2updated()"), timeoutMs);
    *customRead = false;
    if (ConfigParams *custom = mSession.customConfig(0)) {
        commands->customConfigGet(0, false);
        *customRead = SignalWait::waitSignal(custom, QStringLiteral("2updated()"), timeoutMs);
    }
    return mcRead && appRead;
}

bool ConfigBackups::visitBoard(Pass &pass)
{
    QString uuid;
    if (!mSession.parameterSets()->configLoadCompatible(*mSession.firmwareProbe(), uuid))
        return false;
    if (uuid.isEmpty()) {
        // Every board without an identifier would share one backup.
        Q_EMIT messageDialog(pass.title(),
                             tr("This RUXO does not report its UUID, so its configuration cannot be kept "
                                "apart from that of other RUXOs."),
                             false, false);
        return false;
    }

    if (pass.store)
        pass.done.append(uuid);
    bool customRead = false;
    if (!readBoardConfigs(pass.store ? backupReadTimeoutMs : restoreReadTimeoutMs, &customRead)) {
        Q_EMIT messageDialog(pass.title(), tr("Reading configuration timed out."), false, false);
        return false;
    }
    ConfigParams *mc = mSession.mcConfig();
    ConfigParams *app = mSession.appConfig();
    ConfigParams *custom = mSession.customConfig(0);

    if (pass.store) {
        CONFIG_BACKUP backup;
        backup.name = pass.name;
        backup.uuid = uuid;
        backup.mcconf = mc->saveCompressed(QStringLiteral("mcconf"));
        backup.appconf = app->saveCompressed(QStringLiteral("appconf"));
        // A custom read that failed keeps what the last backup of this board had.
        backup.customconf = customRead ? custom->saveCompressed(QStringLiteral("customconf"))
                                       : mPrefs.configurationBackups.value(uuid).customconf;
        mPrefs.configurationBackups.insert(uuid, backup);
        return true;
    }

    if (!mPrefs.configurationBackups.contains(uuid)) {
        pass.noBackup.append(uuid);
        return true;
    }
    const CONFIG_BACKUP backup = mPrefs.configurationBackups.value(uuid);
    mc->loadCompressed(backup.mcconf, QStringLiteral("mcconf"));
    app->loadCompressed(backup.appconf, QStringLiteral("appconf"));
    const bool writeCustom = customRead && !backup.customconf.isEmpty();
    if (writeCustom)
        custom->loadCompressed(backup.customconf, QStringLiteral("customconf"));

    // Each write waits for its own acknowledgement, so one that the board
    // never gave is not confirmed by the second copy of another.
    Commands *commands = mSession.commands();
    bool mcAcked = false;
    bool appAcked = false;
    bool customAcked = !writeCustom;
    for (int round = 0; round < 2 && !(mcAcked && appAcked && customAcked); ++round) {
        if (!mcAcked)
            mcAcked = ConfirmedWrite::send(commands, ConfirmedWrite::Config::Motor);
        if (!appAcked)
            appAcked = ConfirmedWrite::send(commands, ConfirmedWrite::Config::App);
        if (!customAcked)
            customAcked = ConfirmedWrite::sendCustom(commands, 0, custom, restoreAckTimeoutMs);
    }

    if (!mcAcked) {
        Q_EMIT messageDialog(pass.title(), tr("No response when writing Motor config to %1.").arg(uuid),
                             false, false);
    }
    if (!appAcked) {
        Q_EMIT messageDialog(pass.title(), tr("No response when writing App config to %1.").arg(uuid), false,
                             false);
    }
    if (!customAcked) {
        Q_EMIT messageDialog(pass.title(),
                             tr("No response when writing %1 configuration to %2.")
                                 .arg(custom->getLongName(QStringLiteral("hw_name")), uuid),
                             false, false);
    }
    if (mcAcked && appAcked)
        pass.done.append(uuid);
    return mcAcked && appAcked;
}

bool ConfigBackups::runPass(Pass &pass, bool can)
{
    if (!mSession.isPortConnected()) {
        Q_EMIT messageDialog(pass.title(), tr("The RUXO must be connected to perform this operation."), false,
                             false);
        return false;
    }
    if (mSession.getLastFwRxParams().hwType != HW_TYPE_RUXO) {
        Q_EMIT messageDialog(pass.title(), tr("This only works for motor controllers."), false, false);
        return false;
    }

    Commands *commands = mSession.commands();
    CanForwarding *forwarding = mSession.canForwarding();
    const bool savedSendCan = commands->getSendCan();
    const int savedCanId = commands->getCanSendId();
    const FW_RX_PARAMS savedFw = mSession.getLastFwRxParams();
    const bool savedIgnore = forwarding->ignoringChanges();

    QList<int> nodes;
    if (can) {
        nodes = mSession.scanCan();
        forwarding->setIgnoreChanges(true);
        commands->setSendCan(false, -1);
    }

    const auto boardStep = [&]() {
        FW_RX_PARAMS fw;
        // A board that does not answer gets the step, which reports it.
        if (mSession.firmwareProbe()->getFwVersionBlocking(&fw, backupProbeTimeoutMs) &&
            fw.hwType != HW_TYPE_RUXO)
            return true;
        return visitBoard(pass);
    };
    bool result = boardStep();
    for (int i = 0; can && result && i < nodes.size(); ++i) {
        commands->setSendCan(true, nodes.at(i));
        result = boardStep();
    }

    if (can) {
        commands->setSendCan(savedSendCan, savedCanId);
        forwarding->setIgnoreChanges(savedIgnore);
    }
    if (!mSession.supportedFirmwarePairs().contains({savedFw.major, savedFw.minor}))
        mSession.parameterSets()->configLoad(savedFw.major, savedFw.minor);

    // The pages show the configuration of the board they showed before,
    // whatever the pass ended with.
    if (can || result) {
        commands->getMcconf();
        commands->getAppConf();
        if (mSession.customConfig(0))
            commands->customConfigGet(0, false);
    }
    if (!result)
        return false;

    // Success is told only once the backups are known to be on disk.
    if (!mSession.storeSettings())
        return false;
    Q_EMIT configurationBackupsChanged();

    const auto list = [](const QStringList &uuids) {
        QString text;
        for (const QString &uuid : uuids)
            text += uuid + QLatin1Char('\n');
        return text;
    };
    if (pass.store) {
        Q_EMIT messageDialog(tr("Backup Configuration"),
                             tr("Configuration backup successful for the following RUXO UUIDs:\n") +
                                 list(pass.done),
                             true, false);
        return true;
    }
    if (!pass.done.isEmpty()) {
        Q_EMIT messageDialog(tr("Restore Configuration"),
                             tr("Configuration restoration successful for the following RUXO UUIDs:\n") +
                                 list(pass.done),
                             true, false);
    }
    if (!pass.noBackup.isEmpty()) {
        Q_EMIT messageDialog(tr("Restore Configurations"),
                             tr("The following UUIDs did not have any backups:\n") + list(pass.noBackup),
                             false, false);
    }
    return true;
}
