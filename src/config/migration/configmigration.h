#ifndef BRINDLOW_CONFIG_MIGRATION_CONFIGMIGRATION_H
#define BRINDLOW_CONFIG_MIGRATION_CONFIGMIGRATION_H

#include "config/configparams.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// Keeps a board's configurations, scripts and EEPROM values across a firmware
// update, in memory and in one folder per board, and writes the earlier values
// back into the configurations the board holds afterwards.
//
// Board keys come from the controller. They name a folder that a lookup may
// delete, so only keys made of upper-case hexadecimal digits are accepted; any
// other key is treated as having no snapshot and nothing is read, written or
// deleted for it.
class ConfigMigration
{
public:
    struct Snapshot
    {
        bool custom = false;
        bool running = false;
        ConfigParams mcconf;
        ConfigParams appconf;
        ConfigParams customConf;
        QString label;
        QDateTime taken;
        QByteArray script;
        QMap<int, qint32> eeprom;
        bool hasEeprom = false;
    };

    // One difference between a snapshot and the current configuration.
    struct Row
    {
        QString config;
        QString name;
        QString longName;
        QString before;
        QString now;
        qint32 kind = 0;
    };

    enum RowKind { RowChanged = 0, RowAdded = 1, RowDropped = 2, RowRetyped = 3 };

    // Snapshots older than this many seconds are discarded on lookup.
    static constexpr qint64 maxAgeSecs = 2592000;

    using Clock = std::function<QDateTime()>;

    ConfigMigration();

    // Store
    void setStorageDir(const QString &dir);
    QString storageDir() const { return mStorageDir; }
    // The key's folder, or an empty text for a key that is refused.
    QString dirFor(const QString &key) const;
    static bool isValidKey(const QString &key);

    void snapshot(const QString &key, const ConfigParams &mcconf, const ConfigParams &appconf,
                  bool fromRunning);
    void snapshotCustom(const QString &key, const ConfigParams &custom, const QString &label,
                        bool fromRunning);
    // Stores the snapshot; false (and notSaved(key)) when it could not be.
    bool save(const QString &key, Snapshot &snapshot);
    // The key's last snapshot could not be stored: it lives only in memory,
    // until the Tool ends.
    bool notSaved(const QString &key) const { return mNotSaved.contains(key); }
    void snapshotScript(const QString &key, const QByteArray &script, const QMap<int, qint32> *eeprom);
    std::shared_ptr<Snapshot> find(const QString &key);
    std::shared_ptr<Snapshot> load(const QString &key);
    bool script(const QString &key, QByteArray *script, QMap<int, qint32> *eeprom, bool *hasEeprom);
    bool isCustom(const QString &key);
    bool fromRunning(const QString &key);
    QDateTime takenAt(const QString &key);
    bool pending(const QString &key);
    void clear(const QString &key);

    // The current UTC time comes from here; tests put a fixed clock in.
    void setClock(Clock clock);

    // Differences and application
    static QString valueText(const ConfigParam &param);
    static QList<Row> diffOne(const QString &config, ConfigParams &oldSet, ConfigParams &newSet);
    QList<Row> diff(const QString &key, ConfigParams &mcconf, ConfigParams &appconf);
    QList<Row> diffCustom(const QString &key, ConfigParams &custom);
    static int applyOne(ConfigParams &from, ConfigParams &to);
    int apply(const QString &key, ConfigParams &mcconf, ConfigParams &appconf);
    int applyCustom(const QString &key, ConfigParams &custom);
    static bool isPerBootMeasurement(const QString &name);
    static QStringList differing(const QStringList &names, ConfigParams &a, ConfigParams &b);
    static bool boardLimited(const ConfigParam &written, const ConfigParam &readBack,
                             const ConfigParam &readAgain);
    static QVariantMap rowToMap(const Row &row);

private:
    std::shared_ptr<Snapshot> newSnapshot(const QString &key, bool custom, bool fromRunning);
    void keep(const QString &key, const std::shared_ptr<Snapshot> &snapshot);
    // Writes the snapshot's folder anew; false when a file could not be
    // written, which leaves the folder without its "taken" marker.
    bool store(const QString &key, Snapshot &snapshot);
    bool writeSnapshotFiles(const QString &dir, Snapshot &snapshot) const;
    // Puts a complete sibling folder in place of a folder a crash left
    // without its marker.
    static void recoverInterruptedStore(const QString &dir);
    // False when the key surely has no snapshot on the disk (see find()).
    bool mayBeStored(const QString &key, QDateTime *storageModified) const;

    QString mStorageDir;
    QMap<QString, std::shared_ptr<Snapshot>> mSnapshots;
    QSet<QString> mNotSaved;
    // Keys found without a snapshot, with the storage folder's modification
    // time at that look.
    QHash<QString, QDateTime> mAbsentAsOf;
    Clock mClock;
};

#endif // BRINDLOW_CONFIG_MIGRATION_CONFIGMIGRATION_H
