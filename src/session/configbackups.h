#ifndef BRINDLOW_SESSION_CONFIGBACKUPS_H
#define BRINDLOW_SESSION_CONFIGBACKUPS_H

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

class ConfigParams;
class RuxoInterface;
struct SessionSettings;

// The user's configuration backups, one per board and kept in the settings,
// and the per-board configuration cache (value files under "conf_cache"), as
// QML reaches them (`RuxoIf.backups`). Backups and restores visit the
// connected board and, on request, every controller on its CAN bus, and
// report through message dialogs. A configuration is cached, and loaded from
// the cache, only for the board the handshake accepted on this link.
class ConfigBackups : public QObject
{
    Q_OBJECT

public:
    static constexpr int backupProbeTimeoutMs = 4000;
    static constexpr int backupReadTimeoutMs = 1500;
    static constexpr int restoreReadTimeoutMs = 2000;
    static constexpr int restoreAckTimeoutMs = 2000;

    ConfigBackups(RuxoInterface &session, SessionSettings &prefs, QObject *parent = nullptr);

    Q_INVOKABLE bool confStoreBackup(bool can, const QString &name = QString());
    Q_INVOKABLE bool confRestoreBackup(bool can);
    Q_INVOKABLE bool confLoadBackup(const QString &uuid);
    Q_INVOKABLE QStringList confListBackups() const;
    Q_INVOKABLE QString confBackupName(const QString &uuid) const;
    Q_INVOKABLE void confClearBackups();

    // The cache: the board's motor and app configurations and its custom ones.
    Q_INVOKABLE bool cacheMcConf();
    Q_INVOKABLE bool cacheAppConf();
    Q_INVOKABLE bool loadCachedConfigs();
    bool cacheConfig(ConfigParams *params, const QString &fileName, const QString &rootName, bool mainConf);

Q_SIGNALS:
    void configurationBackupsChanged();
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);

private:
    struct Pass;
    bool runPass(Pass &pass, bool can);
    bool visitBoard(Pass &pass);
    bool readBoardConfigs(int timeoutMs, bool *customRead);
    QString boardCacheFolder() const;

    RuxoInterface &mSession;
    SessionSettings &mPrefs;
    // What cacheConfig last wrote, by path: a file the board sends again
    // unchanged is not written again.
    QHash<QString, QByteArray> mCacheWritten;
};

#endif // BRINDLOW_SESSION_CONFIGBACKUPS_H
