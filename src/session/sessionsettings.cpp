/*
 * Moves the session's preferences and remembered lists between the members of SessionSettings and
 * a QSettings store. load() fills the members, and two writers take them back: store() for the
 * lists and general preferences, ending in a sync, and storeChoices() for the settings that are
 * saved as soon as they change. Lists pass through two array helpers that bound the size when
 * reading and clear old entries when writing. Text from the store is normalised or checked on the
 * way in, so later lookups can compare directly. prepareStore() has to run before the first write,
 * since it sets the file's permissions.
 */
#include "sessionsettings.h"

#include "links/tcplink.h"
#include "session/sessionlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// Reads at most maxArrayEntries elements of array `name`: its size comes
// from a file and must not drive the loop.
template<typename ReadOne> void readArray(QSettings &settings, const QString &name, ReadOne readOne)
{
    const int size = settings.beginReadArray(name);
    // A claimed size of 5000 is read as 1000 and a negative one as 0. Only the excess is logged,
    // as a negative size is never greater than the count.
    const int count = qBound(0, size, SessionSettings::maxArrayEntries);
    if (size > count)
        qCWarning(lcSession) << "Settings array" << name << "claims" << size << "entries; reading" << count;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        readOne(settings);
    }
    // Closes the group opened by beginReadArray(); without it the next keys would be looked up
    // below this array.
    settings.endArray();
}

// Replaces the whole array. It is removed first because a shorter list would leave the tail of the
// old one behind: going from three entries to two overwrites the first two and would keep the
// third. The size is passed in, so an empty list is stored as size 0.
template<typename Element, typename WriteOne>
void writeArray(QSettings &settings, const QString &name, const QList<Element> &items, WriteOne writeOne)
{
    settings.remove(name);
    settings.beginWriteArray(name, int(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        settings.setArrayIndex(i);
        writeOne(settings, items.at(i));
    }
    settings.endArray();
}

// Creates the missing folders of `path` owner-only.
bool makeOwnerOnlyPath(const QString &path)
{
    const QFileInfo info(path);
    // An existing folder ends the recursion and keeps the permissions it has.
    if (info.isDir())
        return true;
    // The parent comes first, since mkdir() creates a single level. For a/b/c with only a present,
    // b is made and then c. Something that exists but is not a folder fails the whole path.
    if (info.exists() || !makeOwnerOnlyPath(info.absolutePath()))
        return false;
    return QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// Replaces all lists, each being cleared before it is read, so a second load does not double
// entries. The fallbacks repeat the member initialisers in the header, except for the units, which
// follow the system locale; change both places together.
void SessionSettings::load(QSettings &s)
{
    bleAddress = s.value(QStringLiteral("ble_addr")).toString();

    bleNames.clear();
    readArray(s, QStringLiteral("bleNames"), [this](QSettings &a) {
        // In a map the later entry wins when an address occurs twice; the lists filled with
        // append() keep duplicates.
        bleNames.insert(a.value(QStringLiteral("address")).toString(),
                        a.value(QStringLiteral("name")).toString());
    });

    blePreferred.clear();
    readArray(s, QStringLiteral("blePreferred"), [this](QSettings &a) {
        blePreferred.insert(a.value(QStringLiteral("address")).toString(),
                            a.value(QStringLiteral("preferred")).toBool());
    });

    profiles.clear();
    readArray(s, QStringLiteral("profiles"), [this](QSettings &a) {
        MCCONF_TEMP p;
        // Missing scales read as 1.0, which leaves a value unscaled, while the other missing
        // numbers read as 0.0.
        p.current_min_scale = a.value(QStringLiteral("current_min_scale"), 1.0).toDouble();
        p.current_max_scale = a.value(QStringLiteral("current_max_scale"), 1.0).toDouble();
        p.erpm_or_speed_min = a.value(QStringLiteral("erpm_or_speed_min"), 0.0).toDouble();
        p.erpm_or_speed_max = a.value(QStringLiteral("erpm_or_speed_max"), 0.0).toDouble();
        p.duty_min = a.value(QStringLiteral("duty_min"), 0.0).toDouble();
        p.duty_max = a.value(QStringLiteral("duty_max"), 0.0).toDouble();
        p.watt_min = a.value(QStringLiteral("watt_min"), 0.0).toDouble();
        p.watt_max = a.value(QStringLiteral("watt_max"), 0.0).toDouble();
        p.name = a.value(QStringLiteral("name")).toString();
        profiles.append(p);
    });

    tcpHubDevices.clear();
    readArray(s, QStringLiteral("tcpHubDevices"), [this](QSettings &a) {
        TCP_HUB_DEVICE d;
        d.server = a.value(QStringLiteral("server")).toString();
        d.port = a.value(QStringLiteral("port"), TcpHubLink::defaultPort).toInt();
        d.id = a.value(QStringLiteral("id")).toString();
        d.password = a.value(QStringLiteral("pw")).toString();
        tcpHubDevices.append(d);
    });

    pairedUuids.clear();
    readArray(s, QStringLiteral("pairedUuids"), [this](QSettings &a) {
        // Normalised here because isPaired() normalises only its argument and then compares
        // exactly. A stored "ab 12 cd" becomes "AB12CD".
        pairedUuids.append(normalisedUuid(a.value(QStringLiteral("uuid")).toString()));
    });

    configurationBackups.clear();
    readArray(s, QStringLiteral("configurationBackups"), [this](QSettings &a) {
        CONFIG_BACKUP b;
        b.uuid = a.value(QStringLiteral("uuid")).toString();
        b.mcconf = a.value(QStringLiteral("mcconf")).toString();
        b.appconf = a.value(QStringLiteral("appconf")).toString();
        b.customconf = a.value(QStringLiteral("customconf")).toString();
        b.name = a.value(QStringLiteral("name")).toString();
        // The key is the identifier as stored, with no change of case or blanks. Of two backups
        // with the same identifier the later one stays.
        configurationBackups.insert(b.uuid, b);
    });

    lastFwUuids.clear();
    readArray(s, QStringLiteral("lastFwUuids"), [this](QSettings &a) {
        const QString local = a.value(QStringLiteral("uuidLocal")).toString().toUpper();
        const CanTarget target{a.value(QStringLiteral("uuidCan")).toString().toUpper(),
                               a.value(QStringLiteral("canId"), -1).toInt()};
        // Entries without both identifiers and a CAN id are dropped. A missing "canId" reads as -1
        // and fails the last test, while 0 is a valid id.
        if (!local.isEmpty() && !target.uuid.isEmpty() && target.canId >= 0)
            lastFwUuids.insert(local, target);
    });

    // Matters only until the key exists: store() writes the preference, and from then on the
    // locale is ignored. Only the US system counts as imperial, not the UK one.
    const bool imperialLocale = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    useImperialUnits = s.value(QStringLiteral("useImperialUnits"), imperialLocale).toBool();
    keepScreenOn = s.value(QStringLiteral("keepScreenOn"), true).toBool();
    useWakeLock = s.value(QStringLiteral("useWakeLock"), false).toBool();
    loadQmlUiOnConnect = s.value(QStringLiteral("loadQmlUiOnConnect"), true).toBool();
    allowScreenRotation = s.value(QStringLiteral("allowScreenRotation"), false).toBool();
    speedGaugeUseNegativeValues = s.value(QStringLiteral("speedGaugeUseNegativeValues"), true).toBool();
    // A missing key gives an empty list, which RuxoInterface::speedDashGauges() answers with the
    // default gauges.
    speedDashGauges = s.value(QStringLiteral("speedDashGauges")).toStringList();
    speedDashUseGps = s.value(QStringLiteral("speedDashUseGps"), false).toBool();
    speedDashGpsScaled = s.value(QStringLiteral("speedDashGpsScaled"), false).toBool();
    speedDashFreewheel = s.value(QStringLiteral("speedDashFreewheel"), true).toBool();
    speedDashBatteryShows =
        s.value(QStringLiteral("speedDashBatteryShows"), QStringLiteral("range")).toString();
    simpleUi = s.value(QStringLiteral("simpleUi"), false).toBool();
    askQmlLoad = s.value(QStringLiteral("askQmlLoad"), true).toBool();
    reconnectLastCan = s.value(QStringLiteral("reconnectLastCan"), true).toBool();
    scanCanOnConnect = s.value(QStringLiteral("scanCanOnConnect"), true).toBool();
    showFwUpdateAvailable = s.value(QStringLiteral("showFwUpdateAvailable"), true).toBool();
    appUpdateCheck = s.value(QStringLiteral("appUpdateCheck"), true).toBool();
    updateChannel = channelOf(s.value(QStringLiteral("updateChannel")).toString());
}

// Leaves out bleAddress and, apart from the gauge list, the keys of storeChoices(). A new
// preference has to be added to load() and to one of the two writers, or it is lost at the next
// start.
bool SessionSettings::store(QSettings &s, std::optional<bool> darkMode) const
{
    using Entry = QPair<QString, QVariant>;

    // writeArray() takes a list, so the hash is flattened into pairs. A hash has no fixed order,
    // so the entries may change places from one save to the next; load() does not depend on their
    // order.
    QList<Entry> names;
    for (auto it = bleNames.cbegin(); it != bleNames.cend(); ++it)
        names.append({it.key(), it.value()});
    writeArray(s, QStringLiteral("bleNames"), names, [](QSettings &a, const Entry &e) {
        a.setValue(QStringLiteral("address"), e.first);
        a.setValue(QStringLiteral("name"), e.second);
    });

    QList<Entry> preferred;
    for (auto it = blePreferred.cbegin(); it != blePreferred.cend(); ++it)
        preferred.append({it.key(), it.value()});
    writeArray(s, QStringLiteral("blePreferred"), preferred, [](QSettings &a, const Entry &e) {
        a.setValue(QStringLiteral("address"), e.first);
        a.setValue(QStringLiteral("preferred"), e.second);
    });

    writeArray(s, QStringLiteral("profiles"), profiles, [](QSettings &a, const MCCONF_TEMP &p) {
        a.setValue(QStringLiteral("current_min_scale"), p.current_min_scale);
        a.setValue(QStringLiteral("current_max_scale"), p.current_max_scale);
        a.setValue(QStringLiteral("erpm_or_speed_min"), p.erpm_or_speed_min);
        a.setValue(QStringLiteral("erpm_or_speed_max"), p.erpm_or_speed_max);
        a.setValue(QStringLiteral("duty_min"), p.duty_min);
        a.setValue(QStringLiteral("duty_max"), p.duty_max);
        a.setValue(QStringLiteral("watt_min"), p.watt_min);
        a.setValue(QStringLiteral("watt_max"), p.watt_max);
        a.setValue(QStringLiteral("name"), p.name);
    });

    writeArray(s, QStringLiteral("tcpHubDevices"), tcpHubDevices, [](QSettings &a, const TCP_HUB_DEVICE &d) {
        a.setValue(QStringLiteral("server"), d.server);
        a.setValue(QStringLiteral("port"), d.port);
        a.setValue(QStringLiteral("id"), d.id);
        a.setValue(QStringLiteral("pw"), d.password);
    });

    // Written over without removal: the array size tells where it ends.
    s.beginWriteArray(QStringLiteral("pairedUuids"), int(pairedUuids.size()));
    for (int i = 0; i < pairedUuids.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("uuid"), pairedUuids.at(i));
    }
    s.endArray();

    // Only the values are written. load() rebuilds each key from b.uuid, so a backup must be filed
    // under its own uuid to be found again after a restart.
    writeArray(s, QStringLiteral("configurationBackups"), configurationBackups.values(),
               [](QSettings &a, const CONFIG_BACKUP &b) {
                   a.setValue(QStringLiteral("uuid"), b.uuid);
                   a.setValue(QStringLiteral("mcconf"), b.mcconf);
                   a.setValue(QStringLiteral("appconf"), b.appconf);
                   a.setValue(QStringLiteral("customconf"), b.customconf);
                   a.setValue(QStringLiteral("name"), b.name);
               });

    using Target = QPair<QString, CanTarget>;
    QList<Target> targets;
    for (auto it = lastFwUuids.cbegin(); it != lastFwUuids.cend(); ++it) {
        // The same test as in load(), so no entry is written that the next start would drop.
        if (it.value().canId >= 0 && !it.value().uuid.isEmpty() && !it.key().isEmpty())
            targets.append({it.key(), it.value()});
    }
    writeArray(s, QStringLiteral("lastFwUuids"), targets, [](QSettings &a, const Target &t) {
        a.setValue(QStringLiteral("uuidLocal"), t.first);
        a.setValue(QStringLiteral("uuidCan"), t.second.uuid);
        a.setValue(QStringLiteral("canId"), t.second.canId);
    });

    s.setValue(QStringLiteral("useImperialUnits"), useImperialUnits);
    s.setValue(QStringLiteral("keepScreenOn"), keepScreenOn);
    s.setValue(QStringLiteral("useWakeLock"), useWakeLock);
    s.setValue(QStringLiteral("loadQmlUiOnConnect"), loadQmlUiOnConnect);
    // Given a value, that is written. Without one the stored flag is written back, or true when
    // the store has none yet.
    s.setValue(QStringLiteral("darkMode"),
               darkMode.value_or(s.value(QStringLiteral("darkMode"), true).toBool()));
    s.setValue(QStringLiteral("allowScreenRotation"), allowScreenRotation);
    s.setValue(QStringLiteral("speedGaugeUseNegativeValues"), speedGaugeUseNegativeValues);
    s.setValue(QStringLiteral("speedDashGauges"), speedDashGauges);
    s.setValue(QStringLiteral("askQmlLoad"), askQmlLoad);
    return sync(s);
}

// Writes all eleven choices from memory whichever one changed, so load() must have run first or
// the defaults would replace what is stored. There is no sync here: QSettings writes pending
// changes later by itself, which keeps a setter from waiting for the disk.
void SessionSettings::storeChoices(QSettings &s) const
{
    s.setValue(QStringLiteral("speedDashGauges"), speedDashGauges);
    s.setValue(QStringLiteral("speedDashUseGps"), speedDashUseGps);
    s.setValue(QStringLiteral("speedDashGpsScaled"), speedDashGpsScaled);
    s.setValue(QStringLiteral("speedDashFreewheel"), speedDashFreewheel);
    s.setValue(QStringLiteral("speedDashBatteryShows"), speedDashBatteryShows);
    s.setValue(QStringLiteral("simpleUi"), simpleUi);
    s.setValue(QStringLiteral("reconnectLastCan"), reconnectLastCan);
    s.setValue(QStringLiteral("scanCanOnConnect"), scanCanOnConnect);
    s.setValue(QStringLiteral("showFwUpdateAvailable"), showFwUpdateAvailable);
    s.setValue(QStringLiteral("appUpdateCheck"), appUpdateCheck);
    s.setValue(QStringLiteral("updateChannel"), updateChannel);
}

// Compares the exact text, case included, so "Edge", an empty text and an unknown name all give
// "stable". Both reading and setting the channel pass through here.
QString SessionSettings::channelOf(const QString &text)
{
    return text == QLatin1String("edge") ? QStringLiteral("edge") : QStringLiteral("stable");
}

namespace {
// Raising this number makes every user see the introduction again, because the stored version no
// longer matches.
constexpr int introVersion = 1;
}

// A store with "intro_done" true and no version reads version 0, which differs from 1, so the flag
// is set to false and false is returned. On the next call the flag is already false and the second
// condition prevents another write. The version itself is written only by setIntroDone().
bool SessionSettings::isIntroDone(QSettings &settings)
{
    // The flag is written only when it is an older introduction's "done": a
    // missing flag reads as not done, so a first start writes nothing (a
    // settings save before the first frame waits for the disk), and asking
    // again and again while the introduction is open writes nothing either.
    if (settings.value(QStringLiteral("introVersion")).toInt() != introVersion &&
        settings.value(QStringLiteral("intro_done")).toBool())
        settings.setValue(QStringLiteral("intro_done"), false);
    return settings.value(QStringLiteral("intro_done"), false).toBool();
}

void SessionSettings::setIntroDone(QSettings &settings, bool done)
{
    // Version and flag belong together: a "done" without the current version would be reset by the
    // next isIntroDone(). Both are synced at once, so the answer survives if the application ends
    // soon after.
    settings.setValue(QStringLiteral("introVersion"), introVersion);
    settings.setValue(QStringLiteral("intro_done"), done);
    sync(settings);
}

QString SessionSettings::normalisedUuid(const QString &uuid)
{
    // Removes only the space character; tabs, dashes and other separators stay and would make two
    // identifiers differ.
    return uuid.toUpper().remove(u' ');
}

bool SessionSettings::isPaired(const QString &uuid) const
{
    // The list is taken to be normalised already, so code that adds to pairedUuids must pass the
    // identifier through normalisedUuid() first.
    return pairedUuids.contains(normalisedUuid(uuid));
}

bool SessionSettings::prepareStore(const QSettings &settings)
{
    // Stores in other formats, such as a custom registered one, are not touched and count as
    // prepared.
    if (settings.format() != QSettings::NativeFormat && settings.format() != QSettings::IniFormat)
        return true;
    const QString path = settings.fileName();
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    // The folder must come first, or the open would fail for a missing path. NewOnly creates the
    // file with its final permissions in one step, so it is never readable by others in between,
    // and it fails on an existing store instead of truncating it.
    if (makeOwnerOnlyPath(QFileInfo(path).absolutePath()) &&
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
        return true;
    // Reached when NewOnly refused because the store is already there. Its content stays and only
    // the permissions are narrowed.
    if (file.exists())
        return file.setPermissions(ownerOnly);
    qCWarning(lcSession) << "Could not create the settings store" << path;
    return false;
}

bool SessionSettings::sync(QSettings &settings)
{
    // The status is read after the sync because setValue() only changes memory; a write error
    // shows up once the data goes to the file. sync() also takes in changes that other processes
    // made to the store.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    qCWarning(lcSession) << "Could not write the settings store" << settings.fileName();
    return false;
}
