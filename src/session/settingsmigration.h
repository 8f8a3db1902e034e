#ifndef BRINDLOW_SESSION_SETTINGSMIGRATION_H
#define BRINDLOW_SESSION_SETTINGSMIGRATION_H

#include "config/migration/configmigration.h"
#include "protocol/datatypes.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>

class Commands;
class RuxoInterface;

// Settings across a firmware update (`RuxoIf.migration`). Before an upload
// the snapshot keeps what every board holds (never over a snapshot still
// waiting to be restored; the keys newly taken are returned); when a board
// comes back with other settings they are offered, and an accepted offer is
// written, read back and compared. A snapshot is deleted only once its
// restore is confirmed, or when the user keeps the current settings.
class SettingsMigration : public QObject
{
    Q_OBJECT

public:
    static constexpr int snapshotReplyTimeoutMs = 2500;
    static constexpr int snapshotForwardedTimeoutMs = 6000;
    static constexpr int snapshotCustomTimeoutMs = 2500;
    static constexpr int restoreStepMs = 5000;

    explicit SettingsMigration(RuxoInterface &session, QObject *parent = nullptr);

    // Told before each step of a snapshot how much of it is done (0 to 1);
    // false stops the snapshot there, and the keys taken so far are
    // returned.
    using SnapshotStep = std::function<bool(double done)>;
    QStringList snapshot(bool fwdCan, const SnapshotStep &step = {});
    Q_INVOKABLE QVariantList configMigrationRows() const;
    Q_INVOKABLE bool configMigrationFromRunning();
    Q_INVOKABLE QDateTime configMigrationTakenAt();
    Q_INVOKABLE void configMigrationDiscard();
    Q_INVOKABLE int configMigrationApply(bool scriptOnly = false);
    void restoreWrite(const QStringList &mcNames, const QStringList &appNames,
                      std::function<void(bool ok)> done);

    // The session's news: a configuration of the handshake's board arrived
    // (motor or app, or the custom one), the handshake is about to read the
    // configurations the check compares, the board went away.
    void check(bool isMc);
    void checkCustom();
    void readsStarting();
    void withdrawOffer();
    // The start of a firmware upload drops the rows offered; the snapshot
    // stays for the board's return.
    void clearOffer();

    // Tests shorten the restore's step and the snapshot's waits.
    void setRestoreStepMs(int ms) { mRestoreStepMs = ms; }
    void setSnapshotTimeouts(int replyMs, int forwardedMs, int customMs)
    {
        mSnapshotReplyTimeoutMs = replyMs;
        mSnapshotForwardedTimeoutMs = forwardedMs;
        mSnapshotCustomTimeoutMs = customMs;
    }
    // The script, packages and EEPROM part of a snapshot and its restore,
    // installed by the packages area; without it only configurations are
    // kept. `snapshot` adds the board's script to the key's snapshot (its
    // steps told as the snapshot's), `restore` puts saved bytes (and EEPROM
    // values, when saved) back on the board and reports in one sentence,
    // `bundleNames` names the packages of saved bytes that hold some.
    using ScriptSnapshot = std::function<void(const QString &key, const SnapshotStep &step)>;
    using ScriptRestore =
        std::function<bool(const QByteArray &script, const QMap<int, qint32> *eeprom, QString *report)>;
    void setScriptMigration(ScriptSnapshot snapshot, ScriptRestore restore,
                            std::function<QStringList(const QByteArray &)> bundleNames)
    {
        mScriptSnapshot = std::move(snapshot);
        mScriptRestore = std::move(restore);
        mBundleNames = std::move(bundleNames);
    }

Q_SIGNALS:
    void configMigrationOffered();
    void configMigrationUnchanged();
    // The offer went with its board (the link dropped or another board was
    // identified); the dialog closes.
    void configMigrationWithdrawn();
    void configRestoreVerified(bool ok, const QString &summary, const QStringList &differing);
    void scriptRestoreFinished(bool ok, const QString &summary);
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);

private:
    Commands *commands() const;
    ConfigMigration *store() const;
    void snapshotBoard(const FW_RX_PARAMS &fw, bool connectedBoard, QStringList *keys,
                       const SnapshotStep &step);
    void snapshotCustomModule(const QString &key, QStringList *keys);
    int applyCustom(const QString &key);
    // Keeps a copy of the key's saved script on disk and returns the step
    // that puts it back, which finds the bytes even once the snapshot is gone.
    std::function<void()> scriptRestoreStep(const QString &key);

    RuxoInterface &mSession;
    QList<ConfigMigration::Row> mOfferRows;
    QString mPendingKey;
    bool mMcArrived = false;
    bool mAppArrived = false;
    bool mCustomOffer = false;
    bool mRestoreRunning = false;
    int mRestoreStepMs = restoreStepMs;
    int mSnapshotReplyTimeoutMs = snapshotReplyTimeoutMs;
    int mSnapshotForwardedTimeoutMs = snapshotForwardedTimeoutMs;
    int mSnapshotCustomTimeoutMs = snapshotCustomTimeoutMs;
    ScriptSnapshot mScriptSnapshot;
    ScriptRestore mScriptRestore;
    std::function<QStringList(const QByteArray &)> mBundleNames;
};

#endif // BRINDLOW_SESSION_SETTINGSMIGRATION_H
