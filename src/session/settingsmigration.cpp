/*
 * Carries a board's settings over a firmware update in three stages that share the snapshots in
 * store(), filed by board uuid. snapshot() saves the values each board reports before the upload;
 * check() or checkCustom() compares them with what the board sends after it reconnects and raises
 * an offer; configMigrationApply() puts the saved values into the session's configuration sets,
 * writes them and compares what is read back. An offer lives in mOfferRows, mPendingKey and
 * mCustomOffer, which are set and cleared together, while the snapshot behind it outlives a
 * dropped link or an unconfirmed write. readsStarting() has to run before the reads that feed
 * check().
 */
#include "settingsmigration.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "config/configparams.h"
#include "config/migration/configmigration.h"
#include "config/migration/scriptbackup.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/canforwarding.h"
#include "session/configbackups.h"
#include "session/configrestorerun.h"
#include "session/devicecontent.h"
#include "session/firmwareprobe.h"
#include "session/ruxointerface.h"
#include "session/sessionlog.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {

// Sends the stored read and waits: 1 the board answered with its stored
// configuration, 0 with the running one, -1 not at all.
int waitStoredAnswer(Commands *commands, bool mc, int timeoutMs)
{
    // Stays -1 unless the signal arrives, so the result of the wait itself is not needed.
    int answer = -1;
    const auto take = [&answer](bool stored) { answer = stored ? 1 : 0; };
    // Connected before the request goes out, so that no answer can slip past.
    const QMetaObject::Connection connection =
        mc ? QObject::connect(commands, &Commands::mcConfigStoredRx, commands, take)
           : QObject::connect(commands, &Commands::appConfigStoredRx, commands, take);
    if (mc)
        commands->getMcconfStored();
    else
        commands->getAppConfStored();
    SignalWait::waitSignal(
        commands, mc ? QStringLiteral("2mcConfigStoredRx(bool)") : QStringLiteral("2appConfigStoredRx(bool)"),
        timeoutMs);
    // The lambda refers to a local of this call; an answer after the timeout would otherwise write
    // to a variable that no longer exists.
    QObject::disconnect(connection);
    return answer;
}

// Custom configuration counterpart of the wait above, with the same 1, 0 and -1. The bytes are
// handed out for both 1 and 0, so the caller has to look at the result before using them; on a
// timeout *data is left as it was.
int waitStoredCustom(Commands *commands, int confInd, int timeoutMs, QByteArray *data)
{
    int answer = -1;
    const QMetaObject::Connection connection =
        QObject::connect(commands, &Commands::customConfigStoredRx, commands,
                         [&answer, confInd, data](int index, bool stored, const QByteArray &bytes) {
                             // The signal carries an index: answers for another configuration are
                             // passed over, and once one has counted, a later one cannot replace
                             // it.
                             if (index != confInd || answer >= 0)
                                 return;
                             answer = stored ? 1 : 0;
                             *data = bytes;
                         });
    commands->customConfigGetStored(confInd);
    QElapsedTimer waited;
    waited.start();
    // An answer for another index also ends a wait, so the loop goes on with the time that is
    // left: with 2500 ms and a foreign answer after 900 ms, the next wait gets 1600 ms.
    while (answer < 0 && waited.elapsed() < timeoutMs) {
        if (!SignalWait::waitSignal(commands, QStringLiteral("2customConfigStoredRx(int,bool,QByteArray)"),
                                    int(timeoutMs - waited.elapsed())))
            break;
    }
    QObject::disconnect(connection);
    return answer;
}

// Names the settings whose running and stored values differ. The serialize order supplies the
// names, so a parameter outside it is not compared.
QStringList runningOnly(ConfigParams &running, ConfigParams &stored)
{
    return ConfigMigration::differing(running.getSerializeOrder(), stored, running);
}

// Builds the log text for such settings. Names that contain "pass", "key" or "pin" appear without
// values, which keeps credentials out of the log; the match is on any part of the name, so one
// like "spin_rate" loses its value too. A name missing from either set is also listed bare.
QString runningOnlyText(const QStringList &names, ConfigParams &running, ConfigParams &stored)
{
    QStringList items;
    for (const QString &name : names) {
        const bool secret = name.contains(QLatin1String("pass")) || name.contains(QLatin1String("key")) ||
                            name.contains(QLatin1String("pin"));
        if (!secret && running.hasParam(name) && stored.hasParam(name)) {
            items.append(QStringLiteral("%1 %2 (stored %3)")
                             .arg(name, ConfigMigration::valueText(running.getParamCopy(name)),
                                  ConfigMigration::valueText(stored.getParamCopy(name))));
        } else {
            items.append(name);
        }
    }
    return items.join(QStringLiteral(", "));
}

QString settingsCount(int n)
{
    // A free function has no translation context of its own, so the class's is used.
    return n == 1 ? SettingsMigration::tr("1 setting") : SettingsMigration::tr("%1 settings").arg(n);
}

} // namespace

SettingsMigration::SettingsMigration(RuxoInterface &session, QObject *parent)
    : QObject(parent)
    , mSession(session)
{
}

Commands *SettingsMigration::commands() const
{
    return mSession.commands();
}

ConfigMigration *SettingsMigration::store() const
{
    return mSession.configMigration();
}

// ---------------------------------------------------------------- snapshot

QStringList SettingsMigration::snapshot(bool fwdCan, const SnapshotStep &step)
{
    // Collects the keys stored in this run. Boards behind CAN are taken first and the connected
    // one last, once forwarding is off again.
    QStringList keys;
    if (!mSession.isPortConnected() || !mSession.fwRx())
        return keys;
    // Copied up front, so the connected board keeps its own identity whatever the probes of the
    // other boards do to the session's last answer.
    const FW_RX_PARAMS connected = mSession.getLastFwRxParams();
    // Each board an equal share of the whole, told within it.
    bool stopped = false;
    // Turns a board's own progress into progress of the whole: board 2 of 4 (counted from 0) at
    // 0.5 is told as (2 + 0.5) / 4 = 0.625. A stop is remembered in the shared flag, so after the
    // first false the caller's step is not asked again and every later step fails too. The
    // returned step refers to locals of snapshot() and must not outlive it.
    const auto boardStep = [&](int board, int boards) -> SnapshotStep {
        return [&stopped, &step, board, boards](double done) {
            stopped = stopped || (step && !step((board + done) / boards));
            return !stopped;
        };
    };
    // Gives the caller a chance to stop before anything is sent.
    if (!boardStep(0, 1)(0))
        return keys;

    // Counts the connected board; the scanned nodes are added to it.
    int boards = 1;
    if (fwdCan && !commands()->getSendCan()) {
        // The loop changes the forwarding target for each node. Changes are ignored meanwhile, and
        // the former state is kept to be put back, since it may have been on already.
        const bool savedIgnore = mSession.canForwarding()->ignoringChanges();
        const QList<int> nodes = mSession.scanCan();
        boards += int(nodes.size());
        mSession.canForwarding()->setIgnoreChanges(true);
        // The step is asked before forwarding moves to the node. With three nodes there are four
        // shares, so the nodes start at 0, 0.25 and 0.5 and the connected board at 0.75.
        for (int i = 0; i < nodes.size() && boardStep(i, boards)(0); ++i) {
            commands()->setSendCan(true, nodes.at(i));
            FW_RX_PARAMS fw;
            // A node that does not answer the probe is left out, and the loop goes on with the
            // next.
            if (mSession.firmwareProbe()->getFwVersionBlocking(&fw, ConfigBackups::backupProbeTimeoutMs))
                snapshotBoard(fw, false, &keys, boardStep(i, boards));
        }
        // Also reached after a stop, which ends the loop without returning. Forwarding must be off
        // before the connected board is read, or its requests would go to the last node.
        commands()->setSendCan(false, -1);
        mSession.canForwarding()->setIgnoreChanges(savedIgnore);
    }
    if (!stopped && boardStep(boards - 1, boards)(0))
        snapshotBoard(connected, true, &keys, boardStep(boards - 1, boards));
    return keys;
}

// Snapshots the board that commands() addresses at the moment, so the caller sets the forwarding
// target first. The running values are read into the session's own sets, and the stored ones into
// those held by Commands. Each early return leaves the key out of the list, which therefore names
// just the boards saved in this run.
void SettingsMigration::snapshotBoard(const FW_RX_PARAMS &fw, bool connectedBoard, QStringList *keys,
                                      const SnapshotStep &step)
{
    const QString key = SignalWait::uuid2Str(fw.uuid, false);
    // Without a uuid there is no key to file the snapshot under.
    if (key.isEmpty())
        return;
    if (fw.hwType != HW_TYPE_RUXO && fw.hwType != HW_TYPE_CUSTOM_MODULE)
        return;
    // What the board held before the last update must survive this one,
    // which would otherwise snapshot its defaults over it.
    if (store()->pending(key)) {
        qCDebug(lcSession).noquote() << QStringLiteral(
                                            "Firmware upload: the settings of \"%1\" from before an "
                                            "earlier update are still waiting to be restored; they are "
                                            "kept")
                                            .arg(key);
        return;
    }

    if (fw.hwType == HW_TYPE_CUSTOM_MODULE) {
        // The custom configuration is read through the session's deviceContent(), not through the
        // forwarding target, so a module behind CAN is passed over.
        if (connectedBoard)
            snapshotCustomModule(key, keys);
        return;
    }

    // The limit applies to each wait, not to the board as a whole. A forwarded or relayed link
    // gets the longer one, 6000 ms instead of 2500 ms by default.
    const int timeoutMs = commands()->getSendCan() || mSession.currentLinkKind() == Link::KindRelayHub
                              ? mSnapshotForwardedTimeoutMs
                              : mSnapshotReplyTimeoutMs;
    commands()->getMcconf();
    const bool mcRead =
        SignalWait::waitSignal(commands(), QStringLiteral("2mcConfigReadFromDevice()"), timeoutMs);
    // Asked for even when the first read failed, so a silent board costs two waits: 2 x 6000 ms =
    // 12 s behind CAN by default.
    commands()->getAppConf();
    const bool appRead =
        SignalWait::waitSignal(commands(), QStringLiteral("2appConfigReadFromDevice()"), timeoutMs);
    if (!mcRead || !appRead) {
        qCWarning(lcSession) << "Firmware upload: could not read the configuration of" << key
                             << "first; no restore will be offered for it afterwards";
        return;
    }

    // Both configurations have to come back as stored, so that a snapshot never mixes stored with
    // running values. An answer with the running one (0) and no answer (-1) count alike, and the
    // app configuration is not asked for when the motor one already failed.
    const bool stored = waitStoredAnswer(commands(), true, timeoutMs) == 1 &&
                        waitStoredAnswer(commands(), false, timeoutMs) == 1;
    if (stored) {
        ConfigParams &storedMc = *commands()->mcConfigStored();
        ConfigParams &storedApp = *commands()->appConfigStored();
        // The differences go to the log only; the snapshot takes the stored values as they are.
        const QStringList a = runningOnly(*mSession.mcConfig(), storedMc);
        const QStringList b = runningOnly(*mSession.appConfig(), storedApp);
        if (!a.isEmpty() || !b.isEmpty()) {
            QStringList texts;
            if (!a.isEmpty())
                texts.append(runningOnlyText(a, *mSession.mcConfig(), storedMc));
            if (!b.isEmpty())
                texts.append(runningOnlyText(b, *mSession.appConfig(), storedApp));
            qCDebug(lcSession).noquote()
                << QStringLiteral(
                       "Firmware upload: %1 runs %2 setting(s) it has not stored; the update does not "
                       "keep them, and the restore does not write them: %3")
                       .arg(key)
                       .arg(a.size() + b.size())
                       .arg(texts.join(QStringLiteral(", ")));
        }
        // The last argument tells the store whether the values are the running ones: false here,
        // true in the branch below.
        store()->snapshot(key, storedMc, storedApp, false);
    } else {
        qCWarning(lcSession).noquote()
            << QStringLiteral(
                   "Firmware upload: the firmware of %1 cannot report its stored settings, so the ones "
                   "it runs are saved; a setting changed without being stored (a script's conf-set, a "
                   "drive mode) will be stored by a restore")
                   .arg(key);
        store()->snapshot(key, *mSession.mcConfig(), *mSession.appConfig(), true);
    }
    // Added before the script part, so a stop from here on still leaves the settings saved and
    // their key reported.
    keys->append(key);
    // The script, packages and EEPROM values join the snapshot when the
    // packages area installed its part; they take most of a board's time
    // (the EEPROM alone some twenty seconds), the settings little.
    constexpr double settingsShare = 0.05;
    // The script part reports 0 to 1 of its own work, which is fitted into the remaining 95
    // percent of this board: 0.5 becomes 0.05 + 0.95 x 0.5 = 0.525. A false from the first step
    // skips the script altogether.
    if (mScriptSnapshot && step(settingsShare)) {
        mScriptSnapshot(key,
                        [&step](double done) { return step(settingsShare + (1 - settingsShare) * done); });
    }
}

// Saves custom configuration 0 of the connected board: the running values are read first, then the
// stored ones. A missing or not yet loaded configuration ends it quietly, and no script part is
// taken.
void SettingsMigration::snapshotCustomModule(const QString &key, QStringList *keys)
{
    ConfigParams *custom = mSession.deviceContent()->customConfig(0);
    if (!mSession.deviceContent()->customConfigsLoaded() || !custom)
        return;
    commands()->customConfigGet(0, false);
    // Waits on the configuration object itself, which signals once the answer has been put into
    // it.
    if (!SignalWait::waitSignal(custom, QStringLiteral("2updated()"), mSnapshotCustomTimeoutMs)) {
        qCWarning(lcSession) << "Firmware upload: could not read the settings of" << key
                             << "first; no restore will be offered for them afterwards";
        return;
    }
    const QString label = custom->getLongName(QStringLiteral("hw_name"));
    QByteArray data;
    const int answer = waitStoredCustom(commands(), 0, mSnapshotCustomTimeoutMs, &data);
    // The stored bytes are decoded into a copy: it brings the parameter definitions along and
    // leaves the session's running values untouched.
    ConfigParams copy;
    copy = *custom;
    VByteArray vb(data);
    // Bytes that cannot be decoded are treated like a missing stored answer, and the running
    // values are saved instead.
    if (answer == 1 && copy.deSerialize(vb)) {
        const QStringList r = runningOnly(*custom, copy);
        if (!r.isEmpty()) {
            qCDebug(lcSession).noquote()
                << QStringLiteral(
                       "Firmware upload: %1 runs %2 setting(s) it has not stored; they are not kept: %3")
                       .arg(key)
                       .arg(r.size())
                       .arg(runningOnlyText(r, *custom, copy));
        }
        store()->snapshotCustom(key, copy, label, false);
    } else {
        qCWarning(lcSession).noquote()
            << QStringLiteral(
                   "Firmware upload: the firmware of %1 cannot report its stored settings, so the ones "
                   "it runs are saved; a setting changed without being stored will be stored by a "
                   "restore")
                   .arg(key);
        store()->snapshotCustom(key, *custom, label, true);
    }
    keys->append(key);
}

// ---------------------------------------------------------------- check and offer

void SettingsMigration::readsStarting()
{
    // A flag left over from an earlier connection would let check() compare one fresh
    // configuration with one that is out of date.
    mMcArrived = false;
    mAppArrived = false;
}

// Called once for each configuration that arrives; the comparison waits for both. It ends in an
// offer, in a cleared snapshot with the unchanged signal, or in a silent return that leaves the
// snapshot alone.
void SettingsMigration::check(bool isMc)
{
    // A standing offer is not replaced, and what a running restore reads back must not start a new
    // comparison.
    if (mSession.fwUploadRunning() || !mOfferRows.isEmpty() || mRestoreRunning)
        return;
    // Only what the board the handshake accepted sent counts, never a
    // configuration read through another forwarding target.
    if (!mSession.configFromHandshakeBoard())
        return;
    const QString key = mSession.handshakeUuid();
    // Snapshots of custom modules are left to checkCustom().
    if (!store()->pending(key) || store()->isCustom(key))
        return;
    (isMc ? mMcArrived : mAppArrived) = true;
    // The first call returns here and the second goes on, in whichever order the two
    // configurations arrive.
    if (!mMcArrived || !mAppArrived)
        return;

    QList<ConfigMigration::Row> rows = store()->diff(key, *mSession.mcConfig(), *mSession.appConfig());
    // The diff can hold rows of other kinds as well; only changed ones are worth an offer.
    const bool changed = std::any_of(rows.cbegin(), rows.cend(), [](const ConfigMigration::Row &row) {
        return row.kind == ConfigMigration::RowChanged;
    });
    QByteArray script;
    QMap<int, qint32> eeprom;
    bool hasEeprom = false;
    // A saved script leads to an offer even when no setting differs, because nothing here finds
    // out whether the board still has it.
    if (store()->script(key, &script, &eeprom, &hasEeprom)) {
        ConfigMigration::Row row;
        const QStringList bundle = mBundleNames ? mBundleNames(script) : QStringList();
        row.config = bundle.isEmpty() ? tr("Script") : tr("Packages");
        // configMigrationApply() recognizes this row by its name and keeps it out of the settings
        // to be written.
        row.name = QStringLiteral("script");
        row.longName = bundle.isEmpty()
                           ? tr("Script and its saved settings")
                           : tr("%1 and their saved settings").arg(bundle.join(QStringLiteral(", ")));
        row.before = hasEeprom ? tr("%1 bytes, %2 settings").arg(script.size()).arg(eeprom.size())
                               : tr("%1 bytes").arg(script.size());
        row.now = tr("put back if the update erased them");
        row.kind = ConfigMigration::RowChanged;
        rows.prepend(row);
    } else if (!changed) {
        // The board already holds everything that was saved, so the snapshot has served its
        // purpose.
        store()->clear(key);
        Q_EMIT configMigrationUnchanged();
        return;
    }
    mOfferRows = rows;
    mPendingKey = key;
    mCustomOffer = false;
    Q_EMIT configMigrationOffered();
}

// The same decision for a custom module. There is one configuration to wait for, so no arrival
// flags are needed, and no script row is added.
void SettingsMigration::checkCustom()
{
    ConfigParams *custom = mSession.deviceContent()->customConfig(0);
    if (!custom || mSession.fwUploadRunning() || !mOfferRows.isEmpty() || mRestoreRunning)
        return;
    const QString key = mSession.handshakeUuid();
    if (!store()->pending(key) || !store()->isCustom(key))
        return;
    const QList<ConfigMigration::Row> rows = store()->diffCustom(key, *custom);
    const bool changed = std::any_of(rows.cbegin(), rows.cend(), [](const ConfigMigration::Row &row) {
        return row.kind == ConfigMigration::RowChanged;
    });
    if (!changed) {
        store()->clear(key);
        Q_EMIT configMigrationUnchanged();
        return;
    }
    mOfferRows = rows;
    mPendingKey = key;
    mCustomOffer = true;
    Q_EMIT configMigrationOffered();
}

// Forgets the offer but not the snapshot, and emits nothing; withdrawOffer() does the telling.
void SettingsMigration::clearOffer()
{
    mOfferRows.clear();
    mPendingKey.clear();
    mCustomOffer = false;
}

void SettingsMigration::withdrawOffer()
{
    // An accepted offer has already been cleared, so a link lost during its restore does not come
    // through here as a withdrawal.
    if (mPendingKey.isEmpty())
        return;
    // The snapshot stays: the board is offered it again when it is back.
    clearOffer();
    Q_EMIT configMigrationWithdrawn();
    Q_EMIT statusMessage(tr("The board went away before its settings from before the firmware update were "
                            "restored; they are offered again when it is back"),
                         false);
}

QVariantList SettingsMigration::configMigrationRows() const
{
    QVariantList rows;
    for (const ConfigMigration::Row &row : mOfferRows)
        rows.append(ConfigMigration::rowToMap(row));
    return rows;
}

// Tells whether the offered values were the running ones, saved because the firmware did not
// report its stored ones. Without an offer it is false.
bool SettingsMigration::configMigrationFromRunning()
{
    return !mOfferRows.isEmpty() && store()->fromRunning(mPendingKey);
}

// Invalid when there is no offer.
QDateTime SettingsMigration::configMigrationTakenAt()
{
    return mOfferRows.isEmpty() ? QDateTime() : store()->takenAt(mPendingKey);
}

void SettingsMigration::configMigrationDiscard()
{
    // The store comes first, as clearOffer() empties the key used here. With the snapshot gone,
    // the board is not offered these settings again.
    store()->clear(mPendingKey);
    clearOffer();
}

// ---------------------------------------------------------------- restore

int SettingsMigration::configMigrationApply(bool scriptOnly)
{
    // The return value counts the settings about to be written, not those confirmed; the outcome
    // follows through configRestoreVerified(). A 0 also stands for a refusal and for a restore of
    // the script alone.
    const QString key = mSession.handshakeUuid();
    // The key must still be that of the offer, or one board's settings would be written to
    // another.
    if (!mSession.isPortConnected() || mOfferRows.isEmpty() || key.isEmpty() || key != mPendingKey)
        return 0;

    if (mCustomOffer)
        return applyCustom(key);

    // The rows were taken from the configuration the board sent on this
    // link; anything else in the sets now would be written to it.
    if (mSession.mcConfigSource() != mSession.handshakeTargetKey() ||
        mSession.appConfigSource() != mSession.handshakeTargetKey()) {
        // The offer goes but the snapshot stays, which is what the message below promises.
        clearOffer();
        Q_EMIT statusMessage(
            tr("Nothing was restored: the configuration shown is not the one this board sent. "
               "The settings from before the firmware update are offered again on the next "
               "connection."),
            false);
        return 0;
    }

    QStringList mcNames;
    QStringList appNames;
    // Collected while the rows still exist, since clearOffer() empties them below. The names tell
    // the restore which values to compare after the write.
    for (const ConfigMigration::Row &row : std::as_const(mOfferRows)) {
        if (row.kind != ConfigMigration::RowChanged || row.name == QLatin1String("script"))
            continue;
        (row.config == QLatin1String("App") ? appNames : mcNames).append(row.name);
    }
    // Taken before the snapshot is cleared below: the step runs afterwards.
    const std::function<void()> scriptStep = scriptRestoreStep(key);

    // The choice also settles the settings: their snapshot is cleared, so the board keeps its
    // current ones and is not asked again.
    if (scriptOnly) {
        store()->clear(key);
        clearOffer();
        scriptStep();
        return 0;
    }

    // Changes the session's sets in place; they are what restoreWrite() sends. The source check
    // above has to come first for this reason.
    const int n = store()->apply(key, *mSession.mcConfig(), *mSession.appConfig());
    clearOffer();
    // No setting needs writing, so there is nothing to confirm and the snapshot can go at once;
    // the script is still put back.
    if (n < 1) {
        store()->clear(key);
        scriptStep();
        return n;
    }

    Q_EMIT statusMessage(tr("Writing %1 from before the firmware update...").arg(settingsCount(n)), true);
    // Runs when the write has been checked. The script step waits until then, so the two do not
    // share the link, and it runs whether or not the settings were confirmed.
    restoreWrite(mcNames, appNames, [this, key, n, scriptStep](bool ok) {
        // Deleted only once the board is known to hold the values; otherwise
        // the next connection offers them again.
        if (ok) {
            store()->clear(key);
            Q_EMIT statusMessage(tr("Restored %1 from before the firmware update").arg(settingsCount(n)),
                                 true);
        }
        scriptStep();
    });
    return n;
}

std::function<void()> SettingsMigration::scriptRestoreStep(const QString &key)
{
    QByteArray script;
    QMap<int, qint32> eeprom;
    bool hasEeprom = false;
    // Callers run the result without testing it, so a key with no script gets a step that does
    // nothing.
    if (!store()->script(key, &script, &eeprom, &hasEeprom))
        return [] {};
    // The copy is made when the offer is accepted, before anything is written. If it fails, that
    // is only logged.
    const QString folder = ScriptBackup::saveCopy(key, script, hasEeprom ? &eeprom : nullptr);
    if (folder.isEmpty())
        qCWarning(lcSession) << "No copy of the script of" << key << "was kept on disk";
    else
        qCDebug(lcSession).noquote()
            << QStringLiteral("A copy of the script and its settings is in \"%1\"").arg(folder);
    // Script and values are captured by copy, since the snapshot may be cleared before the step
    // runs.
    return [this, script, eeprom, hasEeprom] {
        if (!mScriptRestore)
            return;
        // Started from the event loop, after the caller has returned; with this object as context
        // it is dropped if the object is destroyed first.
        QTimer::singleShot(0, this, [this, script, eeprom, hasEeprom] {
            QString report;
            // A null pointer says that no EEPROM values were saved, which differs from a saved but
            // empty set.
            const bool ok = mScriptRestore(script, hasEeprom ? &eeprom : nullptr, &report);
            Q_EMIT statusMessage(report, ok);
            Q_EMIT scriptRestoreFinished(ok, report);
        });
    };
}

// Expects the wanted values to be in the session's sets already; the names say which of them to
// verify. It returns at once, and done hears the outcome last, after the message and
// configRestoreVerified().
void SettingsMigration::restoreWrite(const QStringList &mcNames, const QStringList &appNames,
                                     std::function<void(bool ok)> done)
{
    // Holds back check() and checkCustom() until the run reports.
    mRestoreRunning = true;
    const QString key = mSession.handshakeUuid();
    auto *run = new ConfigRestoreRun(
        this, commands(), mSession.mcConfig(), mSession.appConfig(), mcNames, appNames, mRestoreStepMs,
        [this, done](bool ok, const QString &summary, const QStringList &differing) {
            // Reset before the signals, so that their receivers find the restore finished.
            mRestoreRunning = false;
            if (ok)
                Q_EMIT statusMessage(summary, true);
            else
                Q_EMIT messageDialog(tr("Restore not confirmed"), summary, false, false);
            Q_EMIT configRestoreVerified(ok, summary, differing);
            if (done)
                done(ok);
        });
    // A CAN id is accepted only when the firmware answering there has the uuid noted at the start,
    // so the run cannot carry on with a different board.
    run->setFollowCheck([this, key](int canId) {
        FW_RX_PARAMS fw;
        return mSession.firmwareProbe()->getFwVersionBlockingCan(&fw, canId,
                                                                 ConfigBackups::backupProbeTimeoutMs) &&
               SignalWait::uuid2Str(fw.uuid, false) == key;
    });
    run->start();
}

// Puts the saved values into the custom configuration and returns their number at once; writing
// and checking follow from the event loop.
int SettingsMigration::applyCustom(const QString &key)
{
    ConfigParams *custom = mSession.deviceContent()->customConfig(0);
    // Copied because clearOffer() empties the original, while the names are still needed for the
    // comparison.
    const QList<ConfigMigration::Row> rows = mOfferRows;
    clearOffer();
    const int n = custom ? store()->applyCustom(key, *custom) : 0;
    if (n < 1) {
        store()->clear(key);
        return n;
    }
    QStringList names;
    for (const ConfigMigration::Row &row : rows) {
        if (row.kind == ConfigMigration::RowChanged)
            names.append(row.name);
    }
    Q_EMIT statusMessage(tr("Writing %1 from before the firmware update...").arg(settingsCount(n)), true);
    // Written, acknowledged, read back and compared, like a motor controller's.
    QTimer::singleShot(0, this, [this, key, n, names, custom = QPointer<ConfigParams>(custom)] {
        // The configuration object may have been deleted before the timer fired.
        if (!custom)
            return;
        // The read below overwrites the object, so the wanted values are set aside to compare
        // against.
        ConfigParams wanted;
        wanted = *custom;
        mRestoreRunning = true;
        const bool acked = ConfirmedWrite::sendCustom(commands(), 0, custom, mRestoreStepMs);
        // Read back even without an acknowledgement, so that the report can say what the board
        // really holds.
        commands()->customConfigGet(0, false);
        const bool read =
            custom && SignalWait::waitSignal(custom, QStringLiteral("2updated()"), mRestoreStepMs);
        mRestoreRunning = false;
        // Without a read nothing is known, so every name counts as differing.
        const QStringList differing = read ? ConfigMigration::differing(names, wanted, *custom) : names;
        // Acknowledgement, read and comparison must all succeed before the snapshot may be
        // cleared.
        const bool ok = acked && read && differing.isEmpty();
        QString summary;
        if (ok) {
            store()->clear(key);
            summary =
                tr("Restored %1 board setting(s) from before the firmware update. Restart the board for "
                   "network settings to take effect.")
                    .arg(n);
            Q_EMIT statusMessage(summary, true);
        } else {
            summary =
                !read ? tr("The board settings could not be read back, so they are not known to be there.")
                      : tr("The board does not hold %1 restored setting(s): %2.")
                            .arg(differing.size())
                            .arg(differing.join(QStringLiteral(", ")));
            if (!acked)
                summary += QLatin1Char(' ') + tr("The write was not acknowledged.");
            summary += QLatin1Char(' ') + tr("The settings are offered again on the next connection.");
            Q_EMIT messageDialog(tr("Restore not confirmed"), summary, false, false);
        }
        Q_EMIT configRestoreVerified(ok, summary, differing);
    });
    return n;
}
