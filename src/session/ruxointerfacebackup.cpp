// The user's configuration backups (one per board, in the settings) and the
// per-board configuration cache (value files under "conf_cache").

#include "ruxointerface.h"

#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/canforwarding.h"
#include "session/commands.h"
#include "session/configcache.h"
#include "session/confirmedwrite.h"
#include "session/devicecontent.h"
#include "session/firmwarehandshake.h"
#include "session/firmwareprobe.h"
#include "session/parametersetloader.h"
#include "session/sessionlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

// What one backup or restore pass found, board by board.
struct RuxoInterface::BackupPass
{
    // True for a backup pass and false for a restore; it picks the branch in backupBoard(), the
    // read timeout and the dialog titles.
    bool store = true;
    // Stored with each backup this pass makes; a restore leaves it empty.
    QString name;
    QStringList done;     // backed up, or restored
    QStringList noBackup; // restore: boards without a backup

    QString title() const
    {
        return store ? RuxoInterface::tr("Backup Configuration") : RuxoInterface::tr("Restore Configuration");
    }
};

// ---------------------------------------------------------------- cache

QString RuxoInterface::configTargetKey() const
{
    // The CAN id counts only while forwarding is on; otherwise -1 takes its place, so a leftover
    // id cannot make two keys for the directly linked board differ. On connection 3, that board
    // gives "3:0:-1" and CAN id 12 gives "3:1:12". A new connection changes the first number, so
    // keys from an earlier link stop matching.
    const bool fwd = mCommands->getSendCan();
    return QStringLiteral("%1:%2:%3")
        .arg(uint(mConnectionCounter))
        .arg(fwd ? 1 : 0)
        .arg(fwd ? mCommands->getCanSendId() : -1);
}

QString RuxoInterface::replyTargetKey() const
{
    // The key must have the same form as configTargetKey(), since the two are compared as strings.
    // When the request behind the reply is not known, the forwarding set at this moment stands in
    // for it.
    const int target = mCommands->replyTarget();
    if (target == RequestGuards::unknownTarget)
        return configTargetKey();
    const bool fwd = target != RequestGuards::connectedTarget;
    return QStringLiteral("%1:%2:%3").arg(uint(mConnectionCounter)).arg(fwd ? 1 : 0).arg(fwd ? target : -1);
}

bool RuxoInterface::configFromHandshakeBoard() const
{
    // Replies do not name their sender: the request a reply is matched to
    // may be another target's that went unanswered. Both the request and
    // the forwarding at arrival must be the handshake's.
    return isPortConnected() && mFwRx && !mHandshakeKey.isEmpty() && replyTargetKey() == mHandshakeKey &&
           configTargetKey() == mHandshakeKey;
}

QString RuxoInterface::boardCacheFolder() const
{
    return ConfigCache::folderFor(mHandshake->connectedUuid());
}

// Writes one set to the folder of the handshake's board and returns whether a file was saved. A
// null set, a reply from another target, a running override or a folder that cannot be made gives
// false and leaves the files as they are.
bool RuxoInterface::cacheConfig(ConfigParams *params, const QString &fileName, const QString &rootName,
                                bool mainConf)
{
    // A procedure visiting controller after controller reads the board
    // again once it is done; the configurations passing meanwhile are not
    // written out one by one.
    if (!params || !configFromHandshakeBoard() || mCan->overrideActive())
        return false;
    // The main sets are cached for motor controllers alone; custom configurations pass mainConf as
    // false and skip this test.
    if (mainConf && mHandshake->lastParams().hwType != HW_TYPE_RUXO)
        return false;
    const QString folder = boardCacheFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    return params->saveXml(folder + QLatin1Char('/') + fileName, rootName);
}

bool RuxoInterface::cacheMcConf()
{
    return cacheConfig(mMcConfig, QStringLiteral("mcconf.xml"), QStringLiteral("MCConfiguration"), true);
}

bool RuxoInterface::cacheAppConf()
{
    return cacheConfig(mAppConfig, QStringLiteral("appconf.xml"), QStringLiteral("APPConfiguration"), true);
}

// Fills the motor and app sets from the files cacheMcConf() and cacheAppConf() wrote. Forwarding
// must still point at the board the handshake accepted, and both files must exist, or neither set
// is touched.
bool RuxoInterface::loadCachedConfigs()
{
    if (!mFwRx || mHandshake->lastParams().hwType != HW_TYPE_RUXO || mHandshakeKey != configTargetKey())
        return false;
    const QString folder = boardCacheFolder();
    const QString mcPath = folder + QStringLiteral("/mcconf.xml");
    const QString appPath = folder + QStringLiteral("/appconf.xml");
    if (folder.isEmpty() || !QFile::exists(mcPath) || !QFile::exists(appPath))
        return false;

    const QString target = configTargetKey();
    bool ok = true;
    // A set already read from this very target holds live values, so the older file must not
    // replace them.
    if (mMcTargetKey != target) {
        ok = mMcConfig->loadXml(mcPath, QStringLiteral("MCConfiguration")) && ok;
        // Values from a file were not read from a controller, so the set loses its source key even
        // when loading failed. The next live read sets it again.
        mMcTargetKey.clear();
    }
    if (mAppTargetKey != target) {
        // The load stands before "&& ok" so that it runs even if the motor file failed; the result
        // is true only if neither load failed.
        ok = mAppConfig->loadXml(appPath, QStringLiteral("APPConfiguration")) && ok;
        mAppTargetKey.clear();
    }
    if (ok)
        Q_EMIT statusMessage(tr("Loaded Cached McConf and AppConf"), true);
    return ok;
}

void RuxoInterface::setUpConfigCache()
{
    // The source key is recorded for every motor configuration that arrives, also one that
    // cacheConfig() then declines to write. It has to be taken here, while the reply is being
    // handled, because replyTargetKey() depends on that reply.
    connect(mCommands, &Commands::mcConfigFromDevice, this, [this] {
        mMcTargetKey = replyTargetKey();
        cacheMcConf();
        configMigrationCheck(true);
    });
    connect(mCommands, &Commands::appConfigFromDevice, this, [this] {
        mAppTargetKey = replyTargetKey();
        cacheAppConf();
        configMigrationCheck(false);
    });
    connect(mCommands, &Commands::customConfigFromDevice, this, [this](int confInd) {
        // A reply for an index without a loaded custom configuration is ignored.
        if (ConfigParams *custom = mContent->customConfig(confInd)) {
            cacheConfig(custom, QStringLiteral("custom_%1.xml").arg(confInd),
                        QStringLiteral("CustomConfiguration"), false);
        }
    });
}

void RuxoInterface::handshakeTargetChanged(bool accepted)
{
    // The key is a snapshot: later changes of forwarding do not alter it, which is how
    // configFromHandshakeBoard() notices that another target is being addressed. An empty key
    // matches no target.
    mHandshakeKey = accepted ? configTargetKey() : QString();
}

// ---------------------------------------------------------------- backups

QStringList RuxoInterface::confListBackups() const
{
    return mPrefs.configurationBackups.keys();
}

QString RuxoInterface::confBackupName(const QString &uuid) const
{
    // An unknown identifier yields an empty name, not an error.
    return mPrefs.configurationBackups.value(uuid).name;
}

// Loads the stored motor and app parts into the session's sets without sending them to a board;
// the custom part is not loaded. Returns false for an identifier without a backup.
bool RuxoInterface::confLoadBackup(const QString &uuid)
{
    if (!mPrefs.configurationBackups.contains(uuid))
        return false;
    const CONFIG_BACKUP backup = mPrefs.configurationBackups.value(uuid);
    mMcConfig->loadCompressed(backup.mcconf, QStringLiteral("mcconf"));
    mAppConfig->loadCompressed(backup.appconf, QStringLiteral("appconf"));
    return true;
}

void RuxoInterface::confClearBackups()
{
    mPrefs.configurationBackups.clear();
    storeSettings();
    Q_EMIT configurationBackupsChanged();
}

bool RuxoInterface::confStoreBackup(bool can, const QString &name)
{
    BackupPass pass;
    pass.store = true;
    pass.name = name;
    return runBackupPass(pass, can);
}

bool RuxoInterface::confRestoreBackup(bool can)
{
    BackupPass pass;
    pass.store = false;
    return runBackupPass(pass, can);
}

// Requests each configuration and waits for its set to report an update before asking for the
// next. The timeout applies to each wait, so a silent board with a custom configuration can take
// three times timeoutMs. The custom result goes to customRead alone and does not affect the return
// value.
bool RuxoInterface::readBoardConfigs(int timeoutMs, bool *customRead)
{
    mCommands->getMcconf();
    // The leading 2 is the code Qt's SIGNAL() macro puts before a signature, needed here because
    // the signal is named by a plain string.
    const bool mcRead = SignalWait::waitSignal(mMcConfig, QStringLiteral("2updated()"), timeoutMs);
    mCommands->getAppConf();
    const bool appRead = SignalWait::waitSignal(mAppConfig, QStringLiteral("2updated()"), timeoutMs);
    *customRead = false;
    if (ConfigParams *custom = mContent->customConfig(0)) {
        mCommands->customConfigGet(0, false);
        *customRead = SignalWait::waitSignal(custom, QStringLiteral("2updated()"), timeoutMs);
    }
    return mcRead && appRead;
}

// Handles the board currently addressed. False ends the whole pass, while true lets it go on to
// the next board, also when a restore found no backup for this one.
bool RuxoInterface::backupBoard(BackupPass &pass)
{
    QString uuid;
    // This also fills in uuid, the key under which the backup is stored or looked up.
    if (!mSets->configLoadCompatible(*mProbe, uuid))
        return false;
    if (uuid.isEmpty()) {
        // Every board without an identifier would share one backup.
        Q_EMIT messageDialog(pass.title(),
                             tr("This RUXO does not report its UUID, so its configuration cannot be kept "
                                "apart from that of other RUXOs."),
                             false, false);
        return false;
    }

    // Entered before the read has succeeded; a failed read ends the pass, and runBackupPass()
    // shows this list only after a pass without failures.
    if (pass.store)
        pass.done.append(uuid);
    bool customRead = false;
    // A restore reads first as well, so the sets hold this board's present values before the
    // backup is loaded over them.
    if (!readBoardConfigs(pass.store ? backupReadTimeoutMs : restoreReadTimeoutMs, &customRead)) {
        Q_EMIT messageDialog(pass.title(), tr("Reading configuration timed out."), false, false);
        return false;
    }
    ConfigParams *custom = mContent->customConfig(0);

    if (pass.store) {
        CONFIG_BACKUP backup;
        backup.name = pass.name;
        backup.uuid = uuid;
        backup.mcconf = mMcConfig->saveCompressed(QStringLiteral("mcconf"));
        backup.appconf = mAppConfig->saveCompressed(QStringLiteral("appconf"));
        // A custom read that failed keeps what the last backup of this board had.
        backup.customconf = customRead ? custom->saveCompressed(QStringLiteral("customconf"))
                                       : mPrefs.configurationBackups.value(uuid).customconf;
        // Replaces an earlier backup of the same board. The entry is in memory until
        // runBackupPass() calls storeSettings().
        mPrefs.configurationBackups.insert(uuid, backup);
        return true;
    }

    if (!mPrefs.configurationBackups.contains(uuid)) {
        pass.noBackup.append(uuid);
        return true;
    }
    const CONFIG_BACKUP backup = mPrefs.configurationBackups.value(uuid);
    mMcConfig->loadCompressed(backup.mcconf, QStringLiteral("mcconf"));
    mAppConfig->loadCompressed(backup.appconf, QStringLiteral("appconf"));
    // The custom part is written only if this board's own was just read and the backup contains
    // one; older backups may have it empty.
    const bool writeCustom = customRead && !backup.customconf.isEmpty();
    if (writeCustom)
        custom->loadCompressed(backup.customconf, QStringLiteral("customconf"));

    // Each write waits for its own acknowledgement, so one that the board
    // never gave is not confirmed by the second copy of another.
    bool mcAcked = false;
    bool appAcked = false;
    // With no custom part to write, it counts as acknowledged from the start, so it neither causes
    // a second round nor a dialog.
    bool customAcked = !writeCustom;
    // Each write gets at most two tries, and the second round repeats only what is still open. If
    // motor is acknowledged in round 0 and app is not, round 1 sends app alone.
    for (int round = 0; round < 2 && !(mcAcked && appAcked && customAcked); ++round) {
        if (!mcAcked)
            mcAcked = ConfirmedWrite::send(mCommands, ConfirmedWrite::Config::Motor);
        if (!appAcked)
            appAcked = ConfirmedWrite::send(mCommands, ConfirmedWrite::Config::App);
        if (!customAcked)
            customAcked = writeCustomConfirmed(0, custom, restoreAckTimeoutMs);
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
    // The motor and app writes decide whether the board counts as restored; a missing custom
    // acknowledgement is told in its dialog but does not stop the pass.
    if (mcAcked && appAcked)
        pass.done.append(uuid);
    return mcAcked && appAcked;
}

bool RuxoInterface::writeCustomConfirmed(int confInd, ConfigParams *custom, int timeoutMs)
{
    bool acked = false;
    // Connected before the write goes out, so the acknowledgement cannot be missed. The index is
    // compared because the signal is shared by all custom configurations.
    const QMetaObject::Connection connection =
        connect(mCommands, &Commands::customConfigAckReceived, this, [&acked, confInd](int confId) {
            if (confId == confInd)
                acked = true;
        });
    mCommands->customConfigSet(confInd, custom);
    QElapsedTimer waited;
    waited.start();
    // An acknowledgement for another index also ends the wait, so the loop waits again for the
    // time left: with a limit of 1000 ms and a foreign one after 300 ms, about 700 ms remain.
    while (!acked && waited.elapsed() < timeoutMs) {
        if (!SignalWait::waitSignal(mCommands, QStringLiteral("2customConfigAckReceived(int)"),
                                    int(timeoutMs - waited.elapsed())))
            break;
    }
    // The lambda holds a reference to the local flag, so the connection must not outlive this
    // call.
    disconnect(connection);
    return acked;
}

// Runs the board step on the addressed board, or with can set on the directly linked board and
// then each scanned CAN node, stopping at the first failure. It blocks on replies throughout.
// Whatever the boards gave, forwarding is put back before any result is told.
bool RuxoInterface::runBackupPass(BackupPass &pass, bool can)
{
    if (!isPortConnected()) {
        Q_EMIT messageDialog(pass.title(), tr("The RUXO must be connected to perform this operation."), false,
                             false);
        return false;
    }
    if (mHandshake->lastParams().hwType != HW_TYPE_RUXO) {
        Q_EMIT messageDialog(pass.title(), tr("This only works for motor controllers."), false, false);
        return false;
    }

    // Taken before the scan and the probes, which change the forwarding.
    const bool savedSendCan = mCommands->getSendCan();
    const int savedCanId = mCommands->getCanSendId();
    const FW_RX_PARAMS savedFw = mHandshake->lastParams();
    const bool savedIgnore = mCan->ignoringChanges();

    QList<int> nodes;
    if (can) {
        nodes = scanCan();
        mCan->setIgnoreChanges(true);
        // The first step is meant for the directly linked board, even if the pages were looking at
        // a CAN node.
        mCommands->setSendCan(false, -1);
    }

    // A board that answers with another hardware type is skipped as a success, so a non-motor
    // device on the bus does not end the pass.
    const auto boardStep = [&]() {
        FW_RX_PARAMS fw;
        // A board that does not answer gets the step, which reports it.
        if (mProbe->getFwVersionBlocking(&fw, backupProbeTimeoutMs) && fw.hwType != HW_TYPE_RUXO)
            return true;
        return backupBoard(pass);
    };
    bool result = boardStep();
    for (int i = 0; can && result && i < nodes.size(); ++i) {
        mCommands->setSendCan(true, nodes.at(i));
        result = boardStep();
    }

    if (can) {
        mCommands->setSendCan(savedSendCan, savedCanId);
        mCan->setIgnoreChanges(savedIgnore);
    }
    // Visiting boards may have left parameter sets that do not cover the firmware seen before the
    // pass; the sets for that version are then loaded again, before the configurations are
    // requested below.
    if (!supportedFirmwarePairs().contains({savedFw.major, savedFw.minor}))
        mSets->configLoad(savedFw.major, savedFw.minor);

    // The pages show the configuration of the board they showed before,
    // whatever the pass ended with.
    if (can || result) {
        // These requests are not waited for; the replies arrive through the usual handlers after
        // the pass.
        mCommands->getMcconf();
        mCommands->getAppConf();
        if (mContent->customConfig(0))
            mCommands->customConfigGet(0, false);
    }
    // The failing step has already shown its dialog. Nothing is written to the settings store on
    // this path.
    if (!result)
        return false;

    // Success is told only once the backups are known to be on disk.
    if (!storeSettings())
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
    // A restore over CAN can show both dialogs, one for the restored boards and one for those
    // without a backup.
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
