#ifndef BRINDLOW_SESSION_CONFIGBACKUPS_H
#define BRINDLOW_SESSION_CONFIGBACKUPS_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <memory>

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
    // The cache writer takes a turn at most this often; what is read in
    // between waits for the next turn, and only the last read of each file
    // is written then.
    static constexpr int cacheTurnMs = 1000;

    ConfigBackups(RuxoInterface &session, SessionSettings &prefs, QObject *parent = nullptr);
    ~ConfigBackups() override;

    Q_INVOKABLE bool confStoreBackup(bool can, const QString &name = QString());
    Q_INVOKABLE bool confRestoreBackup(bool can);
    Q_INVOKABLE bool confLoadBackup(const QString &uuid);
    Q_INVOKABLE QStringList confListBackups() const;
    Q_INVOKABLE QString confBackupName(const QString &uuid) const;
    Q_INVOKABLE void confClearBackups();

    // The cache: the board's motor and app configurations and its custom ones.
    // The files are written a moment later, in the order asked, by a thread
    // of the cache's own: true when the configuration is to be cached. A
    // file read again before the writer's next turn (cacheTurnMs) is
    // written once, with the last configuration read.
    Q_INVOKABLE bool cacheMcConf();
    Q_INVOKABLE bool cacheAppConf();
    Q_INVOKABLE bool loadCachedConfigs();
    bool cacheConfig(ConfigParams *params, const QString &fileName, const QString &rootName, bool mainConf);
    // Returns once every cache file asked for so far is on its place.
    void waitForCacheWrites();
    // The timer of the writer's next turn (tests drive it).
    QTimer *cacheTurnTimer() { return &mCacheTurn; }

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
    void writeCacheFile(const QString &folder, const QString &path, const QByteArray &xml);
    // Hands the configurations waiting for a turn to the writer.
    void startCacheWrites();

    struct PendingCache
    {
        std::shared_ptr<ConfigParams> read;
        QString folder;
        QString rootName;
    };
    // The configurations waiting for the writer's next turn, by path, and
    // the paths in the order first asked.
    QHash<QString, PendingCache> mPendingCache;
    QStringList mPendingOrder;
    QTimer mCacheTurn;
    QElapsedTimer mSinceCacheTurn;

    // What cacheConfig last wrote, by path: a file the board sends again
    // unchanged is not written again. Only mCacheWriter's tasks touch it.
    QHash<QString, QByteArray> mCacheWritten;
    // One thread, so the files are written one after the other in the
    // order the configurations arrived. Declared last: it is stopped
    // before the members its tasks use go.
    QThreadPool mCacheWriter;
};

#endif // BRINDLOW_SESSION_CONFIGBACKUPS_H
