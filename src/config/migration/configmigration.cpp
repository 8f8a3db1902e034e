// The migration store: snapshots by board key, in memory and on disk.

#include "config/migration/configmigration.h"
#include "config/migration/scriptbackup.h"
#include "config/migration/snapshotfiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString kTaken = QStringLiteral("taken");
const QString kRunning = QStringLiteral("running");
const QString kLabel = QStringLiteral("label");
const QString kMcXml = QStringLiteral("mcconf.xml");
const QString kAppXml = QStringLiteral("appconf.xml");
const QString kMcBin = QStringLiteral("mcconf.bin");
const QString kAppBin = QStringLiteral("appconf.bin");
const QString kCustomXml = QStringLiteral("custom.xml");
const QString kCustomBin = QStringLiteral("custom.bin");
const QString kScript = QStringLiteral("script.bin");
const QString kEeprom = QStringLiteral("eeprom.txt");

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
}

void ConfigMigration::setClock(Clock clock)
{
    mClock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); });
}

bool ConfigMigration::isValidKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]+$"));
    return pattern.match(key).hasMatch();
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
        qWarning() << "ConfigMigration: refusing the board key" << key;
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
    const auto writeXml = [&path](ConfigParams &set, const QString &name) {
        return set.saveParamsXml(path(name));
    };

    if (s.running && !SnapshotFiles::write(path(kRunning), "1"))
        return false;

    const QByteArray takenText = s.taken.toString(Qt::ISODate).toUtf8();
    if (s.custom) {
        const QByteArray custom = serialized(s.customConf);
        return writeXml(s.customConf, kCustomXml) && SnapshotFiles::write(path(kCustomBin), custom) &&
               SnapshotFiles::write(path(kLabel), s.label.toUtf8()) &&
               SnapshotFiles::write(path(kTaken), takenText);
    }
    const QByteArray mc = serialized(s.mcconf);
    const QByteArray app = serialized(s.appconf);
    return writeXml(s.mcconf, kMcXml) && writeXml(s.appconf, kAppXml) &&
           SnapshotFiles::write(path(kMcBin), mc) && SnapshotFiles::write(path(kAppBin), app) &&
           SnapshotFiles::write(path(kTaken), takenText);
}

void ConfigMigration::save(const QString &key, Snapshot &snapshot)
{
    if (mStorageDir.isEmpty())
        return;
    const QString dir = dirFor(key);
    if (dir.isEmpty())
        return;

    QDir().mkpath(dir);
    // "taken" goes first and comes back last: a folder without it was not
    // completely written and is never loaded.
    for (const QString &name : {kTaken, kScript, kEeprom, kRunning})
        QFile::remove(dir + QLatin1Char('/') + name);

    if (!writeSnapshotFiles(dir, snapshot))
        qWarning() << "ConfigMigration: could not save the snapshot to" << dir
                   << "-- it is offered only while the Tool keeps running";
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

    if (mStorageDir.isEmpty())
        return;
    const QString dir = dirFor(key);
    const QString eepromPath = dir + QLatin1Char('/') + kEeprom;

    bool ok = SnapshotFiles::write(dir + QLatin1Char('/') + kScript, script);
    if (ok && eeprom)
        ok = SnapshotFiles::write(eepromPath, ScriptBackup::toText(*eeprom).toUtf8());
    else if (ok)
        // Values of an earlier call would otherwise come back after a restart.
        QFile::remove(eepromPath);
    if (!ok)
        qWarning() << "ConfigMigration: could not save the script to" << dir;
}

std::shared_ptr<ConfigMigration::Snapshot> ConfigMigration::load(const QString &key)
{
    if (mStorageDir.isEmpty() || !isValidKey(key))
        return {};
    const QString dir = dirFor(key);
    const auto path = [&dir](const QString &name) { return dir + QLatin1Char('/') + name; };

    QFile takenFile(path(kTaken));
    if (!takenFile.open(QIODevice::ReadOnly))
        return {};

    auto s = std::make_shared<Snapshot>();
    s->taken = QDateTime::fromString(QString::fromUtf8(takenFile.readAll()).trimmed(), Qt::ISODate);
    takenFile.close();
    s->running = QFile::exists(path(kRunning));

    bool good = false;
    if (QFile::exists(path(kCustomXml))) {
        s->custom = true;
        s->label = QString::fromUtf8(SnapshotFiles::read(path(kLabel)));
        const QByteArray custom = SnapshotFiles::read(path(kCustomBin));
        good = s->taken.isValid() && s->customConf.loadParamsXml(path(kCustomXml)) &&
               readBinary(s->customConf, custom);
    } else {
        const QByteArray mc = SnapshotFiles::read(path(kMcBin));
        const QByteArray app = SnapshotFiles::read(path(kAppBin));
        good = s->taken.isValid() && s->mcconf.loadParamsXml(path(kMcXml)) &&
               s->appconf.loadParamsXml(path(kAppXml)) && readBinary(s->mcconf, mc) &&
               readBinary(s->appconf, app);
        if (good) {
            s->script = SnapshotFiles::read(path(kScript));
            if (QFile::exists(path(kEeprom))) {
                s->hasEeprom = true;
                s->eeprom = ScriptBackup::fromText(QString::fromUtf8(SnapshotFiles::read(path(kEeprom))));
            }
        }
    }

    if (good)
        return s;
    qWarning() << "ConfigMigration: ignoring an unreadable snapshot in" << dir;
    SnapshotFiles::removeFolder(dir);
    return {};
}

std::shared_ptr<ConfigMigration::Snapshot> ConfigMigration::find(const QString &key)
{
    if (!isValidKey(key))
        return {};
    std::shared_ptr<Snapshot> s = mSnapshots.value(key);
    if (!s) {
        s = load(key);
        if (s)
            mSnapshots.insert(key, s);
    }
    if (!s)
        return {};
    if (s->taken.secsTo(mClock()) <= kMaxAgeSecs)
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
    if (mStorageDir.isEmpty() || !isValidKey(key))
        return;
    SnapshotFiles::removeFolder(dirFor(key));
}
