/*
 * Carries a board's script or packages, together with its EEPROM values, across a firmware upload.
 * attach hands the session's settings migration three callbacks: one takes a snapshot, one
 * restores it and one lists package names. snapshot reads from the board and stores the result
 * under a key in the config migration; failedUpload reads the entries back by key, so it can act
 * only on keys that were stored earlier. EEPROM values that could not be read travel as a null
 * pointer, which stays distinct from an empty map.
 */
#include "packages/backup/updatescripts.h"

#include "config/migration/configmigration.h"
#include "packages/backup/scriptbackup.h"
#include "packages/packageslog.h"
#include "protocol/signalwait.h"
#include "session/firmwareprobe.h"
#include "session/ruxointerface.h"
#include "session/settingsmigration.h"

void UpdateScripts::attach(RuxoInterface *ruxo)
{
    // The first two callbacks hold the raw `ruxo` pointer, so they must not run once that object
    // is gone.
    ruxo->migration()->setScriptMigration(
        [ruxo](const QString &key, const SettingsMigration::SnapshotStep &step) {
            snapshot(ruxo, key, step);
        },
        [ruxo](const QByteArray &script, const QMap<int, qint32> *eeprom, QString *report) {
            return ScriptBackup::restore(ruxo, script, eeprom, report);
        },
        [](const QByteArray &saved) {
            QList<ScriptBackup::Package> packages;
            QStringList names;
            // When the bytes do not unpack as a bundle, the returned list is empty rather than an
            // error.
            if (ScriptBackup::unpackBundle(saved, &packages)) {
                for (const ScriptBackup::Package &package : std::as_const(packages))
                    names.append(ScriptBackup::bundleNames({package}));
            }
            return names;
        });
}

void UpdateScripts::snapshot(RuxoInterface *ruxo, const QString &key,
                             const std::function<bool(double done)> &step)
{
    // The script's read is quick next to the EEPROM's sixteen REPL
    // exchanges, which take the rest.
    constexpr double scriptShare = 0.1;
    bool stopped = false;
    // A refusal latches: once `stopped` is set, the short-circuit keeps `step` from being asked
    // again. An empty `step` never stops the work.
    const auto goOn = [&](double done) {
        stopped = stopped || (step && !step(done));
        return !stopped;
    };
    if (!goOn(0))
        return;
    bool ok = false;
    const QByteArray saved = ScriptBackup::readForUpdate(ruxo, &ok);
    // A failed read is told apart from an empty script: the failure is logged, while an empty
    // script ends the snapshot just below without a word and with nothing stored.
    if (!ok) {
        qCWarning(lcPackages) << "Firmware upload: could not read the script of" << key
                              << "first; it will not be put back afterwards";
        return;
    }
    if (saved.isEmpty() || !goOn(scriptShare))
        return;
    QMap<int, qint32> eeprom;
    const bool hasEeprom = ScriptBackup::readEeprom(ruxo, &eeprom, [&](int slot) {
        // The slots share what the script left over. With 16 slots, slot 8 reports 0.1 + 0.9 * 8 /
        // 16 = 0.55.
        return goOn(scriptShare + (1 - scriptShare) * slot / ScriptBackup::eepromSlots);
    });
    // Tested before `hasEeprom`, as a stop in the middle of the slots would otherwise be logged as
    // unreadable settings and the snapshot stored.
    if (stopped)
        return; // the upload stops: this snapshot is dropped
    if (!hasEeprom) {
        qCWarning(lcPackages) << "Firmware upload: could not read the script's settings of" << key
                              << "through the LispBM REPL; they will not be restored";
    }
    // The script is stored even when its settings could not be read; the null pointer records that
    // they are absent.
    ruxo->configMigration()->snapshotScript(key, saved, hasEeprom ? &eeprom : nullptr);
    QList<ScriptBackup::Package> packages;
    const QString what = ScriptBackup::unpackBundle(saved, &packages)
                             ? QStringLiteral("packages (%1)").arg(ScriptBackup::bundleNames(packages))
                             : QStringLiteral("script");
    qCDebug(lcPackages).noquote() << QStringLiteral("Firmware upload: saved the %1, %2 bytes, and %3 of the "
                                                    "settings of %4")
                                         .arg(what)
                                         .arg(saved.size())
                                         .arg(hasEeprom ? eeprom.size() : 0)
                                         .arg(key);
}

void UpdateScripts::failedUpload(RuxoInterface *ruxo, const QStringList &keys)
{
    QString connectedKey;
    FW_RX_PARAMS fw;
    // `fw` is used only after the probe has filled it. Without a link or an answer `connectedKey`
    // stays empty, so no non-empty key matches it and those boards get the disk copy alone.
    if (ruxo->isPortConnected() && ruxo->firmwareProbe()->getFwVersionBlocking(&fw, probeTimeoutMs))
        connectedKey = SignalWait::uuid2Str(fw.uuid, false);

    for (const QString &key : keys) {
        QByteArray script;
        QMap<int, qint32> eeprom;
        bool hasEeprom = false;
        if (!ruxo->configMigration()->script(key, &script, &eeprom, &hasEeprom))
            continue;
        const QMap<int, qint32> *saved = hasEeprom ? &eeprom : nullptr;
        // The disk copy comes before any write to the board, so it does not depend on how the
        // restore goes.
        const QString folder = ScriptBackup::saveCopy(key, script, saved);
        if (folder.isEmpty())
            qCWarning(lcPackages).noquote()
                << QStringLiteral("The update failed; no copy of the script of %1 "
                                  "could be kept on disk")
                       .arg(key);
        else
            qCWarning(lcPackages).noquote()
                << QStringLiteral("The update failed; a copy of the script of %1 is in %2").arg(key, folder);

        // Only the board that answered the probe is written to; without this test another board's
        // script would be put on it.
        if (key != connectedKey) {
            qCWarning(lcPackages).noquote()
                << QStringLiteral("The update failed; check the script of %1 by hand, it was not put back")
                       .arg(key);
            continue;
        }
        QString report;
        bool ok = ScriptBackup::restore(ruxo, script, saved, &report);
        if (!ok) {
            // The board may still be busy with the staged image.
            qCWarning(lcPackages).noquote() << report << "Trying again once the board lets go of the upload.";
            // The event loop runs during this wait, so other handlers can act before the second
            // try. `script` and `eeprom` are local copies, so the retry does not look the entry up
            // again.
            SignalWait::sleepWithEventLoop(ScriptBackup::timing().retryAfterFailedUploadMs);
            ok = ScriptBackup::restore(ruxo, script, saved, &report);
        }
        qCWarning(lcPackages).noquote() << "After the failed update:" << report;
        ruxo->emitStatusMessage(report, ok);
    }
}
