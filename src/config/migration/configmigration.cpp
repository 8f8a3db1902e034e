// The migration store: snapshots by board key, in memory and on disk.

#include "config/migration/configmigration.h"
#include "config/configlog.h"
#include "config/configutility.h"
#include "config/migration/scriptbackup.h"
#include "config/migration/snapshotfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString takenFile = QStringLiteral("taken");
const QString runningFile = QStringLiteral("running");
const QString labelFile = QStringLiteral("label");
const QString mcXmlFile = QStringLiteral("mcconf.xml");
const QString appXmlFile = QStringLiteral("appconf.xml");
const QString mcBinFile = QStringLiteral("mcconf.bin");
const QString appBinFile = QStringLiteral("appconf.bin");
const QString customXmlFile = QStringLiteral("custom.xml");
const QString customBinFile = QStringLiteral("custom.bin");
const QString scriptFile = QStringLiteral("script.bin");
const QString eepromFile = QStringLiteral("eeprom.txt");
// Siblings of a key's folder while store() replaces it; keys are plain
// hexadecimal, so no key names one of these.
const QString freshSuffix = QStringLiteral(".new");
const QString oldSuffix = QStringLiteral(".old");
// How long ago the storage folder must have changed for its modification
// time to tell that nothing changed since.
constexpr qint64 storageTimeSlackMs = 2000;

QByteArray serialized(ConfigParams &set)
{
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

// Reads the binary form into a set whose layout came from its description
// file. A signature of another layout, or bytes left over or missing, means
// the pair does not belong together: values would land in the wrong fields
// or read as zeros.
bool readBinary(ConfigParams &set, const QByteArray &bytes)
{
    VByteArray vb(bytes);
    return set.deSerialize(vb) && vb.isEmpty() && serialized(set).size() == bytes.size();
}

} // namespace

ConfigMigration::ConfigMigration()
    : mClock([] { return QDateTime::currentDateTimeUtc(); })
{
}

void ConfigMigration::setStorageDir(const QString &dir)
{
    mStorageDir = dir;
    mAbsentAsOf.clear();
}

void ConfigMigration::setClock(Clock clock)
{
    mClock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); });
}

bool ConfigMigration::isValidKey(const QString &key)
{
    // Every character is checked: a pattern's "$" would also accept a key
    // that ends in a line break.
    return !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
    });
}

QString ConfigMigration::dirFor(const QString &key) const
{
    if (!isValidKey(key))
        return {};
    return mStorageDir + QLatin1Char('/') + key;
}

std::shared_ptr<ConfigMigration::Snapshot> ConfigMigration::newSnapshot(const QString &key, bool custom,
                                                                        bool fromRunning)
{
    if (!isValidKey(key)) {
        qCWarning(lcConfig) << "ConfigMigration: refusing the board key" << key;
        return {};
    }
    auto s = std::make_shared<Snapshot>();
    s->custom = custom;
    s->running = fromRunning;
    s->taken = mClock();
    return s;
}

void ConfigMigration::snapshot(const QString &key, const ConfigParams &mcconf, const ConfigParams &appconf,
                               bool fromRunning)
{
    const auto s = newSnapshot(key, false, fromRunning);
    if (!s)
        return;
    s->mcconf = mcconf;
    s->appconf = appconf;
    keep(key, s);
}

void ConfigMigration::snapshotCustom(const QString &key, const ConfigParams &custom, const QString &label,
                                     bool fromRunning)
{
    const auto s = newSnapshot(key, true, fromRunning);
    if (!s)
        return;
    s->customConf = custom;
    s->label = label;
    keep(key, s);
}

void ConfigMigration::keep(const QString &key, const std::shared_ptr<Snapshot> &snapshot)
{
    mSnapshots.insert(key, snapshot);
    save(key, *snapshot);
}

bool ConfigMigration::writeSnapshotFiles(const QString &dir, Snapshot &s) const
{
    const auto path = [&dir](const QString &name) { return dir + QLatin1Char('/') + name; };
    const auto write = [&path](const QString &name, const QByteArray &data) {
        return ConfigUtility::writeFileAtomically(path(name), data);
    };
    const auto writeXml = [&path](ConfigParams &set, const QString &name) {
        return set.saveParamsXml(path(name));
    };

    if (s.running && !write(runningFile, "1"))
        return false;

    bool written = false;
    if (s.custom) {
        written = writeXml(s.customConf, customXmlFile) && write(customBinFile, serialized(s.customConf)) &&
                  write(labelFile, s.label.toUtf8());
    } else {
        written = writeXml(s.mcconf, mcXmlFile) && writeXml(s.appconf, appXmlFile) &&
                  write(mcBinFile, serialized(s.mcconf)) && write(appBinFile, serialized(s.appconf));
    }
    if (written && (!s.script.isEmpty() || s.hasEeprom))
        written = write(scriptFile, s.script);
    if (written && s.hasEeprom)
        written = write(eepromFile, ScriptBackup::toText(s.eeprom).toUtf8());
    // Last: the marker that every file above is complete.
    return written && write(takenFile, s.taken.toString(Qt::ISODate).toUtf8());
}

bool ConfigMigration::store(const QString &key, Snapshot &snapshot)
{
    if (mStorageDir.isEmpty())
        return true;
    const QString dir = dirFor(key);
    if (dir.isEmpty())
        return true;

    // Every file is written into an empty sibling folder, "taken" last: a
    // folder without it (a write that failed or was cut short) is never
    // loaded, and no file of an earlier snapshot (a script, EEPROM values, the
    // other kind's files) can join this one. Only a complete sibling replaces
    // the folder, by renames, so a crash at any point leaves one of the two
    // whole (load() puts it back in place).
    const QString fresh = dir + freshSuffix;
    const QString old = dir + oldSuffix;
    SnapshotFiles::removeFolder(fresh);
    if (!QDir().mkpath(fresh) || !writeSnapshotFiles(fresh, snapshot)) {
        SnapshotFiles::removeFolder(fresh);
        return false;
    }
    SnapshotFiles::removeFolder(old);
    if (QFileInfo::exists(dir) && !QDir().rename(dir, old)) {
        SnapshotFiles::removeFolder(fresh);
        return false;
    }
    if (!QDir().rename(fresh, dir)) {
        QDir().rename(old, dir);
        SnapshotFiles::removeFolder(fresh);
        return false;
    }
    SnapshotFiles::removeFolder(old);
    return true;
}

void ConfigMigration::recoverInterruptedStore(const QString &dir)
{
    // A crash between the renames of store(): the new folder is complete if
    // it has its marker, else the old one still is.
    if (QFile::exists(dir + QLatin1Char('/') + takenFile))
        return;
    for (const QString &sibling : {dir + freshSuffix, dir + oldSuffix}) {
        if (QFile::exists(sibling + QLatin1Char('/') + takenFile)) {
            SnapshotFiles::removeFolder(dir);
            if (QDir().rename(sibling, dir))
                return;
        }
    }
}

bool ConfigMigration::save(const QString &key, Snapshot &snapshot)
{
    if (store(key, snapshot)) {
        mNotSaved.remove(key);
        return true;
    }
    mNotSaved.insert(key);
    qCWarning(lcConfig) << "ConfigMigration: could not save the snapshot to" << dirFor(key)
                        << "-- it is offered only while the Tool keeps running";
    return false;
}

void ConfigMigration::snapshotScript(const QString &key, const QByteArray &script,
                                     const QMap<int, qint32> *eeprom)
{
    const auto s = find(key);
    if (!s)
        return;
    s->script = script;
    s->hasEeprom = eeprom != nullptr;
    s->eeprom = eeprom ? *eeprom : QMap<int, qint32>();
    // The script and its EEPROM values join the snapshot's files, so that one
    // never comes back without the other.
    if (!store(key, *s))
        qCWarning(lcConfig) << "ConfigMigration: could not save the script to" << dirFor(key);
}

std::shared_ptr<ConfigMigration::Snapshot> ConfigMigration::load(const QString &key)
{
    if (mStorageDir.isEmpty() || !isValidKey(key))
        return {};
    const QString dir = dirFor(key);
    const auto path = [&dir](const QString &name) { return dir + QLatin1Char('/') + name; };
    recoverInterruptedStore(dir);

    QFile marker(path(takenFile));
    if (!marker.open(QIODevice::ReadOnly))
        return {};

    auto s = std::make_shared<Snapshot>();
    s->taken = QDateTime::fromString(QString::fromUtf8(marker.readAll()).trimmed(), Qt::ISODate);
    marker.close();
    s->running = QFile::exists(path(runningFile));

    bool good = false;
    if (QFile::exists(path(customXmlFile))) {
        s->custom = true;
        s->label = QString::fromUtf8(SnapshotFiles::read(path(labelFile)));
        const QByteArray custom = SnapshotFiles::read(path(customBinFile));
        good = s->taken.isValid() && s->customConf.loadParamsXml(path(customXmlFile)) &&
               readBinary(s->customConf, custom);
    } else {
        const QByteArray mc = SnapshotFiles::read(path(mcBinFile));
        const QByteArray app = SnapshotFiles::read(path(appBinFile));
        good = s->taken.isValid() && s->mcconf.loadParamsXml(path(mcXmlFile)) &&
               s->appconf.loadParamsXml(path(appXmlFile)) && readBinary(s->mcconf, mc) &&
               readBinary(s->appconf, app);
        if (good) {
            s->script = SnapshotFiles::read(path(scriptFile));
            if (QFile::exists(path(eepromFile))) {
                s->hasEeprom = true;
                s->eeprom = ScriptBackup::fromText(QString::fromUtf8(SnapshotFiles::read(path(eepromFile))));
            }
        }
    }

    if (good)
        return s;
    qCWarning(lcConfig) << "ConfigMigration: ignoring an unreadable snapshot in" << dir;
    SnapshotFiles::removeFolder(dir);
    return {};
}

bool ConfigMigration::mayBeStored(const QString &key, QDateTime *storageModified) const
{
    // A key's snapshot folder, and the siblings store() writes it through,
    // are entries of the storage folder: while the storage folder is
    // missing, or unchanged since the key had none, the key still has none.
    // One look at the storage folder instead of four at the key's files, on
    // every configuration read.
    const QFileInfo storage(mStorageDir);
    if (!storage.exists())
        return false;
    *storageModified = storage.fileTime(QFileDevice::FileModificationTime).toUTC();
    const auto absent = mAbsentAsOf.constFind(key);
    return absent == mAbsentAsOf.cend() || *absent != *storageModified;
}

std::shared_ptr<ConfigMigration::Snapshot> ConfigMigration::find(const QString &key)
{
    if (!isValidKey(key))
        return {};
    std::shared_ptr<Snapshot> s = mSnapshots.value(key);
    if (!s) {
        QDateTime storageModified;
        if (mStorageDir.isEmpty() || !mayBeStored(key, &storageModified))
            return {};
        s = load(key);
        if (s) {
            mSnapshots.insert(key, s);
            mAbsentAsOf.remove(key);
        } else if (storageModified.msecsTo(QDateTime::currentDateTimeUtc()) > storageTimeSlackMs) {
            // Only a time well past: the file system keeps modification
            // times coarser than the changes they could miss.
            mAbsentAsOf.insert(key, storageModified);
        }
    }
    if (!s)
        return {};
    if (s->taken.secsTo(mClock()) <= maxAgeSecs)
        return s;
    clear(key);
    return {};
}

bool ConfigMigration::script(const QString &key, QByteArray *script, QMap<int, qint32> *eeprom,
                             bool *hasEeprom)
{
    const auto s = find(key);
    if (!s || s->script.isEmpty())
        return false;
    if (script)
        *script = s->script;
    if (eeprom)
        *eeprom = s->eeprom;
    if (hasEeprom)
        *hasEeprom = s->hasEeprom;
    return true;
}

bool ConfigMigration::isCustom(const QString &key)
{
    const auto s = find(key);
    return s && s->custom;
}

bool ConfigMigration::fromRunning(const QString &key)
{
    const auto s = find(key);
    return s && s->running;
}

QDateTime ConfigMigration::takenAt(const QString &key)
{
    const auto s = find(key);
    return s ? s->taken : QDateTime();
}

bool ConfigMigration::pending(const QString &key)
{
    if (key.isEmpty())
        return false;
    return find(key) != nullptr;
}

void ConfigMigration::clear(const QString &key)
{
    mSnapshots.remove(key);
    mNotSaved.remove(key);
    if (mStorageDir.isEmpty() || !isValidKey(key))
        return;
    const QString dir = dirFor(key);
    SnapshotFiles::removeFolder(dir);
    SnapshotFiles::removeFolder(dir + freshSuffix);
    SnapshotFiles::removeFolder(dir + oldSuffix);
}
