// Settings across a firmware update: the snapshot of every board before an
// upload, the check and offer when the board comes back, and the verified
// restore of what the user accepts.

#include "ruxointerface.h"

#include "config/configparams.h"
#include "config/migration/configmigration.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/canforwarding.h"
#include "commands/commands.h"
#include "session/configrestorerun.h"
#include "session/devicecontent.h"
#include "session/firmwarehandshake.h"
#include "session/firmwareprobe.h"
#include "session/sessionlog.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {

// Sends the stored read and waits: 1 the board answered with its stored
// configuration, 0 with the running one, -1 not at all.
int waitStoredAnswer(Commands *commands, bool mc, int timeoutMs)
{
    // Stays -1 unless the reply arrives, which is how a timeout is told from a board that answered
    // with its running configuration.
    int answer = -1;
    const auto take = [&answer](bool stored) { answer = stored ? 1 : 0; };
    // Connected before the request goes out, so that even a very quick reply is caught.
    const QMetaObject::Connection connection =
        mc ? QObject::connect(commands, &Commands::mcConfigStoredRx, commands, take)
           : QObject::connect(commands, &Commands::appConfigStoredRx, commands, take);
    if (mc)
        commands->getMcconfStored();
    else
        commands->getAppConfStored();
    // The leading 2 is what Qt's SIGNAL() macro puts before a signature. The result of the wait is
    // not needed, because answer already tells whether the signal came.
    SignalWait::waitSignal(
        commands, mc ? QStringLiteral("2mcConfigStoredRx(bool)") : QStringLiteral("2appConfigStoredRx(bool)"),
        timeoutMs);
    // The slot writes to a local variable by reference, so it must be gone before this function
    // returns; a late reply would otherwise write to a dead stack frame.
    QObject::disconnect(connection);
    return answer;
}

// Same return values as waitStoredAnswer, but replies carry an index, and the bytes are handed out
// through data, which stays untouched when no matching reply comes.
int waitStoredCustom(Commands *commands, int confInd, int timeoutMs, QByteArray *data)
{
    int answer = -1;
    const QMetaObject::Connection connection =
        QObject::connect(commands, &Commands::customConfigStoredRx, commands,
                         [&answer, confInd, data](int index, bool stored, const QByteArray &bytes) {
                             // Replies for another configuration are passed over, and so is a
                             // second one for this index, so the first match decides both answer
                             // and data.
                             if (index != confInd || answer >= 0)
                                 return;
                             answer = stored ? 1 : 0;
                             *data = bytes;
                         });
    commands->customConfigGetStored(confInd);
    QElapsedTimer waited;
    waited.start();
    // A reply for another index also ends a wait, hence the loop. Each round waits only for the
    // time left: with a timeout of 1000 ms and a foreign reply after 300 ms, the next wait gets
    // about 700 ms.
    while (answer < 0 && waited.elapsed() < timeoutMs) {
        if (!SignalWait::waitSignal(commands, QStringLiteral("2customConfigStoredRx(int,bool,QByteArray)"),
                                    int(timeoutMs - waited.elapsed())))
            break;
    }
    QObject::disconnect(connection);
    return answer;
}

QStringList runningOnly(ConfigParams &running, ConfigParams &stored)
{
    // Only names in the running set's serialise order are compared.
    return ConfigMigration::differing(running.getSerializeOrder(), stored, running);
}

QString runningOnlyText(const QStringList &names, ConfigParams &running, ConfigParams &stored)
{
    QStringList items;
    for (const QString &name : names) {
        // The text ends up in the log, so parameters with these fragments in their name are listed
        // without values. The test is on substrings, so a name like "spin_rate" also loses its
        // values because it contains "pin".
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
    return n == 1 ? RuxoInterface::tr("1 setting") : RuxoInterface::tr("%1 settings").arg(n);
}

} // namespace

// ---------------------------------------------------------------- snapshot

QStringList RuxoInterface::configMigrationSnapshot(bool fwdCan)
{
    // Collects the keys of the boards saved by this call. A board that is skipped, could not be
    // read or still has a pending snapshot is not in it.
    QStringList keys;
    if (!isPortConnected() || !mFwRx)
        return keys;
    // Copied before the nodes on the bus are probed, and used for the connected board after the
    // loop.
    const FW_RX_PARAMS connected = mHandshake->lastParams();

    // Walks the CAN nodes only when forwarding is off at the start. With forwarding already on,
    // the single call at the end is all that happens.
    if (fwdCan && !mCommands->getSendCan()) {
        const bool savedIgnore = mCan->ignoringChanges();
        const QList<int> nodes = scanCan();
        // Raised while the loop moves the forwarding target from node to node; the value saved
        // before the scan is put back afterwards.
        mCan->setIgnoreChanges(true);
        for (int id : nodes) {
            mCommands->setSendCan(true, id);
            FW_RX_PARAMS fw;
            // A node that does not report its firmware in time is left out, and the loop goes on
            // with the next one.
            if (mProbe->getFwVersionBlocking(&fw, backupProbeTimeoutMs))
                snapshotBoard(fw, false, &keys);
        }
        // Forwarding must be off before the connected board is read below, or the requests would
        // still go to the last node.
        mCommands->setSendCan(false, -1);
        mCan->setIgnoreChanges(savedIgnore);
    }
    // Each board is read into the same mMcConfig and mAppConfig. Taking the connected board last
    // means that a successful read leaves its values there, not those of a CAN node.
    snapshotBoard(connected, true, &keys);
    return keys;
}

// Saves one board under its UUID, reading from whichever board the commands currently reach, so
// the caller sets the forwarding target first. The key is appended only after the snapshot has
// been made.
void RuxoInterface::snapshotBoard(const FW_RX_PARAMS &fw, bool connectedBoard, QStringList *keys)
{
    const QString key = SignalWait::uuid2Str(fw.uuid, false);
    if (key.isEmpty())
        return;
    if (fw.hwType != HW_TYPE_RUXO && fw.hwType != HW_TYPE_CUSTOM_MODULE)
        return;
    // What the board held before the last update must survive this one,
    // which would otherwise snapshot its defaults over it.
    if (mMigration->pending(key)) {
        qCDebug(lcSession).noquote() << QStringLiteral(
                                            "Firmware upload: the settings of \"%1\" from before an "
                                            "earlier update are still waiting to be restored; they are "
                                            "kept")
                                            .arg(key);
        return;
    }

    if (fw.hwType == HW_TYPE_CUSTOM_MODULE) {
        // mContent describes the connected board only, so a custom module found on the CAN bus is
        // not saved.
        if (connectedBoard)
            snapshotCustomModule(key, keys);
        return;
    }

    // Replies that travel over CAN or through the relay hub have a timeout of their own.
    const int timeoutMs = mCommands->getSendCan() || currentLinkKind() == Link::KindRelayHub
                              ? mSnapshotForwardedTimeoutMs
                              : mSnapshotReplyTimeoutMs;
    mCommands->getMcconf();
    const bool mcRead =
        SignalWait::waitSignal(mCommands, QStringLiteral("2mcConfigReadFromDevice()"), timeoutMs);
    mCommands->getAppConf();
    const bool appRead =
        SignalWait::waitSignal(mCommands, QStringLiteral("2appConfigReadFromDevice()"), timeoutMs);
    // Both halves are needed. The sets are shared, so after a failed read they may still hold
    // another board's values, which must not be saved under this key.
    if (!mcRead || !appRead) {
        qCWarning(lcSession) << "Firmware upload: could not read the configuration of" << key
                             << "first; no restore will be offered for it afterwards";
        return;
    }

    // The app half is asked for only if the motor half came back as stored. An answer of 0 or -1
    // from either one leads to the running values instead, so a snapshot does not mix the two
    // sources.
    const bool stored = waitStoredAnswer(mCommands, true, timeoutMs) == 1 &&
                        waitStoredAnswer(mCommands, false, timeoutMs) == 1;
    if (stored) {
        ConfigParams &storedMc = *mCommands->mcConfigStored();
        ConfigParams &storedApp = *mCommands->appConfigStored();
        const QStringList a = runningOnly(*mMcConfig, storedMc);
        const QStringList b = runningOnly(*mAppConfig, storedApp);
        // This block only writes to the log. If a setting is stored as 50 but runs at 60, the
        // snapshot below takes 50 and the log names the difference.
        if (!a.isEmpty() || !b.isEmpty()) {
            QStringList texts;
            if (!a.isEmpty())
                texts.append(runningOnlyText(a, *mMcConfig, storedMc));
            if (!b.isEmpty())
                texts.append(runningOnlyText(b, *mAppConfig, storedApp));
            qCDebug(lcSession).noquote()
                << QStringLiteral(
                       "Firmware upload: %1 runs %2 setting(s) it has not stored; the update does not "
                       "keep them, and the restore does not write them: %3")
                       .arg(key)
                       .arg(a.size() + b.size())
                       .arg(texts.join(QStringLiteral(", ")));
        }
        // The last argument marks the source of the values: false for stored ones here, true for
        // running ones in the other branch.
        mMigration->snapshot(key, storedMc, storedApp, false);
    } else {
        qCWarning(lcSession).noquote()
            << QStringLiteral(
                   "Firmware upload: the firmware of %1 cannot report its stored settings, so the ones "
                   "it runs are saved; a setting changed without being stored (a script's conf-set, a "
                   "drive mode) will be stored by a restore")
                   .arg(key);
        mMigration->snapshot(key, *mMcConfig, *mAppConfig, true);
    }
    keys->append(key);
    // The script, packages and EEPROM values join the snapshot when the
    // packages area installed its part.
    if (mScriptSnapshot)
        mScriptSnapshot(key);
}

void RuxoInterface::snapshotCustomModule(const QString &key, QStringList *keys)
{
    ConfigParams *custom = mContent->customConfig(0);
    if (!mContent->customConfigsLoaded() || !custom)
        return;
    mCommands->customConfigGet(0, false);
    // Waits on the set itself, so the running values are in place before they are compared or
    // saved.
    if (!SignalWait::waitSignal(custom, QStringLiteral("2updated()"), mSnapshotCustomTimeoutMs)) {
        qCWarning(lcSession) << "Firmware upload: could not read the settings of" << key
                             << "first; no restore will be offered for them afterwards";
        return;
    }
    const QString label = custom->getLongName(QStringLiteral("hw_name"));
    QByteArray data;
    const int answer = waitStoredCustom(mCommands, 0, mSnapshotCustomTimeoutMs, &data);
    // Assigning the running set first gives the copy its parameter definitions; the stored bytes
    // are then read into the copy, and custom keeps the running values.
    ConfigParams copy;
    copy = *custom;
    VByteArray vb(data);
    // Bytes that cannot be deserialised are treated like a missing stored answer. The other branch
    // saves custom and not copy, which a failed read may have changed in part.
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
        mMigration->snapshotCustom(key, copy, label, false);
    } else {
        qCWarning(lcSession).noquote()
            << QStringLiteral(
                   "Firmware upload: the firmware of %1 cannot report its stored settings, so the ones "
                   "it runs are saved; a setting changed without being stored will be stored by a "
                   "restore")
                   .arg(key);
        mMigration->snapshotCustom(key, *custom, label, true);
    }
    keys->append(key);
}

// ---------------------------------------------------------------- check and offer

void RuxoInterface::migrationReadsStarting()
{
    // Both halves must arrive anew after this, so a configuration from an earlier read cannot
    // complete the pair.
    mMcArrived = false;
    mAppArrived = false;
}

// Runs once for each half, with isMc telling which one arrived. The comparison waits until both
// are in, in either order, and then ends in an offer or in the removal of a snapshot that has
// nothing to restore.
void RuxoInterface::configMigrationCheck(bool isMc)
{
    // An open offer is not replaced, and neither an upload nor the reads of a running restore may
    // start a new one.
    if (mUpload.running() || !mOfferRows.isEmpty() || mRestoreRunning)
        return;
    // Only what the board the handshake accepted sent counts, never a
    // configuration read through another forwarding target.
    if (!configFromHandshakeBoard())
        return;
    const QString key = mHandshake->connectedUuid();
    if (!mMigration->pending(key) || mMigration->isCustom(key))
        return;
    (isMc ? mMcArrived : mAppArrived) = true;
    // Comparing after the first half alone would set the snapshot against app or motor values that
    // are not yet this board's.
    if (!mMcArrived || !mAppArrived)
        return;

    QList<ConfigMigration::Row> rows = mMigration->diff(key, *mMcConfig, *mAppConfig);
    const bool changed = std::any_of(rows.cbegin(), rows.cend(), [](const ConfigMigration::Row &row) {
        return row.kind == ConfigMigration::RowChanged;
    });
    QByteArray script;
    QMap<int, qint32> eeprom;
    bool hasEeprom = false;
    // A saved script leads to an offer even when no setting differs, because this check does not
    // know whether the update erased it.
    if (mMigration->script(key, &script, &eeprom, &hasEeprom)) {
        ConfigMigration::Row row;
        const QStringList bundle = mBundleNames ? mBundleNames(script) : QStringList();
        row.config = bundle.isEmpty() ? tr("Script") : tr("Packages");
        row.name = QStringLiteral("script");
        row.longName = bundle.isEmpty()
                           ? tr("Script and its saved settings")
                           : tr("%1 and their saved settings").arg(bundle.join(QStringLiteral(", ")));
        row.before = hasEeprom ? tr("%1 bytes, %2 settings").arg(script.size()).arg(eeprom.size())
                               : tr("%1 bytes").arg(script.size());
        row.now = tr("put back if the update erased them");
        row.kind = ConfigMigration::RowChanged;
        // Marked as changed so that it is offered; configMigrationApply picks it out by its name,
        // since it is not a configuration parameter.
        rows.prepend(row);
    } else if (!changed) {
        // Nothing to restore, so the snapshot is dropped. If it stayed pending, snapshotBoard
        // would refuse to take a new one before the next update.
        mMigration->clear(key);
        Q_EMIT configMigrationUnchanged();
        return;
    }
    mOfferRows = rows;
    // Ties the rows to this board; configMigrationApply refuses them when another board is
    // connected.
    mPendingKey = key;
    mCustomOffer = false;
    Q_EMIT configMigrationOffered();
}

// The counterpart for custom modules, reached from customConfigRx. One reply holds all that is
// compared, so there are no arrival flags to wait for.
void RuxoInterface::configMigrationCheckCustom()
{
    ConfigParams *custom = mContent->customConfig(0);
    if (!custom || mUpload.running() || !mOfferRows.isEmpty() || mRestoreRunning)
        return;
    const QString key = mHandshake->connectedUuid();
    // Boards with a motor and app snapshot are left to configMigrationCheck.
    if (!mMigration->pending(key) || !mMigration->isCustom(key))
        return;
    const QList<ConfigMigration::Row> rows = mMigration->diffCustom(key, *custom);
    const bool changed = std::any_of(rows.cbegin(), rows.cend(), [](const ConfigMigration::Row &row) {
        return row.kind == ConfigMigration::RowChanged;
    });
    if (!changed) {
        mMigration->clear(key);
        Q_EMIT configMigrationUnchanged();
        return;
    }
    mOfferRows = rows;
    mPendingKey = key;
    mCustomOffer = true;
    Q_EMIT configMigrationOffered();
}

// The three fields describe one offer and are reset together. The snapshot is not touched, so
// callers that want it gone must clear it themselves.
void RuxoInterface::clearMigrationOffer()
{
    mOfferRows.clear();
    mPendingKey.clear();
    mCustomOffer = false;
}

void RuxoInterface::withdrawMigrationOffer()
{
    // Without an open offer there is nothing to take back, so repeated calls send no further
    // signals.
    if (mPendingKey.isEmpty())
        return;
    // The snapshot stays: the board is offered it again when it is back.
    clearMigrationOffer();
    Q_EMIT configMigrationWithdrawn();
    Q_EMIT statusMessage(tr("The board went away before its settings from before the firmware update were "
                            "restored; they are offered again when it is back"),
                         false);
}

QVariantList RuxoInterface::configMigrationRows() const
{
    QVariantList rows;
    for (const ConfigMigration::Row &row : mOfferRows)
        rows.append(ConfigMigration::rowToMap(row));
    return rows;
}

bool RuxoInterface::configMigrationFromRunning()
{
    // Without an offer mPendingKey names no board, so the rows are tested first.
    return !mOfferRows.isEmpty() && mMigration->fromRunning(mPendingKey);
}

QDateTime RuxoInterface::configMigrationTakenAt()
{
    return mOfferRows.isEmpty() ? QDateTime() : mMigration->takenAt(mPendingKey);
}

void RuxoInterface::configMigrationDiscard()
{
    // Must come before the offer is cleared, which empties mPendingKey.
    mMigration->clear(mPendingKey);
    clearMigrationOffer();
}

// ---------------------------------------------------------------- restore

int RuxoInterface::configMigrationApply(bool scriptOnly)
{
    // Returns the number of settings being restored, or 0 when nothing is written. The connected
    // board has to be the one the offer was made for.
    const QString key = mHandshake->connectedUuid();
    if (!isPortConnected() || mOfferRows.isEmpty() || key.isEmpty() || key != mPendingKey)
        return 0;

    if (mCustomOffer)
        return applyCustomMigration(key);

    // The rows were taken from the configuration the board sent on this
    // link; anything else in the sets now would be written to it.
    if (mMcTargetKey != mHandshakeKey || mAppTargetKey != mHandshakeKey) {
        clearMigrationOffer();
        Q_EMIT statusMessage(
            tr("Nothing was restored: the configuration shown is not the one this board sent. "
               "The settings from before the firmware update are offered again on the next "
               "connection."),
            false);
        return 0;
    }

    // The null outputs ask only whether a script was saved. This is settled here because the paths
    // below may clear the snapshot.
    const bool hasScript = mMigration->script(key, nullptr, nullptr, nullptr);
    QStringList mcNames;
    QStringList appNames;
    // Gathers the changed names while the rows still exist; clearMigrationOffer empties them
    // further down. The names tell the restore run which parameters to handle in each set.
    for (const ConfigMigration::Row &row : std::as_const(mOfferRows)) {
        if (row.kind != ConfigMigration::RowChanged || row.name == QLatin1String("script"))
            continue;
        (row.config == QLatin1String("App") ? appNames : mcNames).append(row.name);
    }
    // Shared by all the endings below. The restore is queued, so it starts from the event loop
    // after the current call has returned, and with this as context it is dropped if the session
    // is destroyed first.
    const auto scriptStep = [this, key, hasScript] {
        if (hasScript && mScriptRestore)
            QTimer::singleShot(0, this, [this, key] { mScriptRestore(key); });
    };

    // The user declined the settings, so their snapshot goes. The result is 0 although the script
    // step may have been queued.
    if (scriptOnly) {
        mMigration->clear(key);
        clearMigrationOffer();
        scriptStep();
        return 0;
    }

    // Works on the same two sets that the restore run is given afterwards. A result below 1 means
    // no setting has to be written, so the run is skipped and only the script step remains.
    const int n = mMigration->apply(key, *mMcConfig, *mAppConfig);
    clearMigrationOffer();
    if (n < 1) {
        mMigration->clear(key);
        scriptStep();
        return n;
    }

    Q_EMIT statusMessage(tr("Writing %1 from before the firmware update...").arg(settingsCount(n)), true);
    configRestoreWrite(mcNames, appNames, [this, key, n, scriptStep](bool ok) {
        // Deleted only once the board is known to hold the values; otherwise
        // the next connection offers them again.
        if (ok) {
            mMigration->clear(key);
            Q_EMIT statusMessage(tr("Restored %1 from before the firmware update").arg(settingsCount(n)),
                                 true);
        }
        scriptStep();
    });
    // Only the count; whether the board holds the values is reported through
    // configRestoreVerified.
    return n;
}

void RuxoInterface::configRestoreWrite(const QStringList &mcNames, const QStringList &appNames,
                                       std::function<void(bool ok)> done)
{
    // Blocks the migration checks until the run reports back, so that its own read-back is not
    // taken for a returning board.
    mRestoreRunning = true;
    // Fixed at the start, so the follow check compares with the board the restore began on, even
    // if the handshake changes later.
    const QString key = mHandshake->connectedUuid();
    auto *run =
        new ConfigRestoreRun(this, mCommands, mMcConfig, mAppConfig, mcNames, appNames, mRestoreStepMs,
                             [this, done](bool ok, const QString &summary, const QStringList &differing) {
                                 // Lowered before any signal goes out, so receivers already see
                                 // the restore as finished.
                                 mRestoreRunning = false;
                                 if (ok)
                                     Q_EMIT statusMessage(summary, true);
                                 else
                                     Q_EMIT messageDialog(tr("Restore not confirmed"), summary, false, false);
                                 // Sent before done, so the snapshot that configMigrationApply
                                 // clears in done still exists while receivers run.
                                 Q_EMIT configRestoreVerified(ok, summary, differing);
                                 if (done)
                                     done(ok);
                             });
    // Accepts a CAN id only when the node there answers the probe with the same UUID, so an id now
    // used by another board is refused.
    run->setFollowCheck([this, key](int canId) {
        FW_RX_PARAMS fw;
        return mProbe->getFwVersionBlockingCan(&fw, canId, backupProbeTimeoutMs) &&
               SignalWait::uuid2Str(fw.uuid, false) == key;
    });
    run->start();
}

int RuxoInterface::applyCustomMigration(const QString &key)
{
    ConfigParams *custom = mContent->customConfig(0);
    // Copied because the next line empties mOfferRows, while the changed names are still needed
    // for the comparison.
    const QList<ConfigMigration::Row> rows = mOfferRows;
    clearMigrationOffer();
    const int n = custom ? mMigration->applyCustom(key, *custom) : 0;
    if (n < 1) {
        mMigration->clear(key);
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
        // The write is deferred to the event loop, and the set may have been deleted by then; the
        // QPointer is null in that case.
        if (!custom)
            return;
        // The read-back overwrites custom, so the intended values are kept in a copy to compare
        // with.
        ConfigParams wanted;
        wanted = *custom;
        // Without this, the read-back arriving through customConfigRx could run
        // configMigrationCheckCustom in the middle of the restore.
        mRestoreRunning = true;
        const bool acked = writeCustomConfirmed(0, custom, mRestoreStepMs);
        mCommands->customConfigGet(0, false);
        // The pointer is tested again because the set may have gone away during the confirmed
        // write. The read is made even when the write was not acknowledged, so the message can
        // tell what the board holds.
        const bool read =
            custom && SignalWait::waitSignal(custom, QStringLiteral("2updated()"), mRestoreStepMs);
        mRestoreRunning = false;
        // If nothing could be read, all restored names count as differing. Otherwise only they are
        // compared, so a difference in another parameter does not fail the restore.
        const QStringList differing = read ? ConfigMigration::differing(names, wanted, *custom) : names;
        // A matching read-back alone is not enough: without the acknowledgement the restore stays
        // unconfirmed and the snapshot is kept.
        const bool ok = acked && read && differing.isEmpty();
        QString summary;
        if (ok) {
            mMigration->clear(key);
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
        // Sent for both outcomes, after the snapshot has been cleared on success.
        Q_EMIT configRestoreVerified(ok, summary, differing);
    });
    // Returned before the queued write has begun, so it says how many settings are to be written,
    // not that they arrived.
    return n;
}
