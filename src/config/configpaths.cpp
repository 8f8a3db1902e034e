/*
 * Finds the folder or file of parameter descriptions that fits a firmware version or a layout
 * signature. Two resource trees can hold them, and configPath chooses between the trees for each
 * path, registering the downloaded pack on its first call. Folder names themselves list the
 * versions they serve, while signatures are obtained by loading a folder's two description files.
 * The results that cost a file load are kept in one process-wide LookupState, failed loads
 * included, so a description changed later is not noticed by these lookups.
 */
#include "config/configpaths.h"
#include "config/configlog.h"
#include "config/configparams.h"
#include "config/resourcepack.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

// Relative to either root, so it serves both as a sub path for configPath and as a result of
// configDirForFirmware. The name contains no version, so folderVersions yields nothing for it and
// its versions come from configForkFws.
const QString ConfigPaths::kForkConfigDir = QStringLiteral("brindlow");

namespace {

// Both roots need their trailing slash, as sub paths are appended directly.
const QString builtInRoot = QStringLiteral("://res/config/");
const QString packRoot = QStringLiteral("://res/config_download/");

// The flags record that a step was tried, not that it worked: an empty forkFws is a valid result
// and could not tell "not read yet" from "nothing found". Signatures are keyed by folder name and
// hold the mcconf value first, the appconf value second.
struct LookupState
{
    bool packRegistered = false;
    bool forkFwsLoaded = false;
    QList<QPair<int, int>> forkFws;
    QHash<QString, QPair<quint32, quint32>> signatures;
};

LookupState &state()
{
    static LookupState s;
    return s;
}

// "7.01" -> (7, 1); false unless the text has exactly two parts.
bool parseVersion(const QString &text, QPair<int, int> &version)
{
    // The minor part is read as a number, so "7.1" and "7.01" both give (7, 1). A part that is no
    // number becomes 0, and version is left untouched when the result is false.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return false;
    version = {parts.at(0).toInt(), parts.at(1).toInt()};
    return true;
}

// The versions a version folder's name lists ("5.00_o_5.01").
QList<QPair<int, int>> folderVersions(const QString &name)
{
    // "5.00_o_5.01" splits into two texts and gives (5, 0) and (5, 1); pieces without exactly one
    // dot are left out.
    QList<QPair<int, int>> versions;
    const QStringList parts = name.split(QStringLiteral("_o_"));
    for (const QString &part : parts) {
        QPair<int, int> version;
        if (parseVersion(part, version))
            versions.append(version);
    }
    return versions;
}

QStringList subfolders(const QString &root)
{
    // A root that does not exist gives an empty list, which is how a pack that was not registered
    // drops out of the lookups.
    return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Folder names under both roots, built-in first, each once.
QStringList configVersionDirs()
{
    // A name present in both trees is listed once without hiding either copy, since configPath
    // decides later which tree a file is taken from.
    QStringList names = subfolders(builtInRoot);
    const QStringList packNames = subfolders(packRoot);
    for (const QString &name : packNames) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

// Returns 0 when loadParamsXml fails, which covers unreadable files and also descriptions with an
// unknown element.
quint32 signatureOf(const QString &path)
{
    ConfigParams params;
    return params.loadParamsXml(path) ? params.getSignature() : 0;
}

} // namespace

QString ConfigPaths::configPath(const QString &subPath)
{
    LookupState &s = state();
    if (!s.packRegistered) {
        const QString pack = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                             QStringLiteral("/res_config.rcc");
        // A damaged pack is left unregistered: the built-in tree serves.
        if (QFileInfo::exists(pack) && ResourcePack::registerChecked(pack))
            qCDebug(lcConfig) << "Loaded config resource";
        // Set even if the pack was absent or refused, so registration is tried once per process
        // and a pack that arrives later is not picked up here.
        s.packRegistered = true;
    }

    const QString builtIn = builtInRoot + subPath;
    const QString pack = packRoot + subPath;
    if (!QFileInfo::exists(packRoot))
        return builtIn;

    const QFileInfo builtInInfo(builtIn);
    const QFileInfo packInfo(pack);
    // When only one tree has the path, that one wins whatever its age. An empty sub path asks for
    // a root and skips this step, leaving the choice to the file times.
    if (!subPath.isEmpty() && builtInInfo.exists() != packInfo.exists())
        return builtInInfo.exists() ? builtIn : pack;

    const QDateTime builtInTime = builtInInfo.lastModified();
    const QDateTime packTime = packInfo.lastModified();
    // With the path in both trees, the built-in copy wins only if it is strictly newer; equal or
    // unknown times go to the pack. A path found in neither tree also ends up here, so the result
    // need not exist.
    if (builtInTime.isValid() && packTime.isValid() && builtInTime > packTime)
        return builtIn;
    return pack;
}

QList<QPair<int, int>> ConfigPaths::configForkFws()
{
    LookupState &s = state();
    if (!s.forkFwsLoaded) {
        // Set before the load, so a missing or faulty info.xml leaves the list empty and is not
        // read again on every call.
        s.forkFwsLoaded = true;
        ConfigParams info;
        if (info.loadParamsXml(configPath(kForkConfigDir + QStringLiteral("/info.xml"))) &&
            info.hasParam(QStringLiteral("fw_version"))) {
            const QStringList names = info.getParamEnumNames(QStringLiteral("fw_version"));
            for (const QString &name : names) {
                QPair<int, int> version;
                if (parseVersion(name, version))
                    s.forkFws.append(version);
            }
        }
    }
    return s.forkFws;
}

QString ConfigPaths::configDirForFirmware(int major, int minor)
{
    const QPair<int, int> wanted(major, minor);
    // Asked first, so the fork's folder takes precedence over a version folder that lists the same
    // firmware.
    if (configForkFws().contains(wanted))
        return kForkConfigDir;

    configPath(QString()); // registers the downloaded pack on first use
    const QStringList names = configVersionDirs();
    for (const QString &name : names) {
        if (folderVersions(name).contains(wanted))
            return name;
    }
    return {};
}

QString ConfigPaths::configDirForSignature(bool isMc, quint32 sig, quint32 otherSig)
{
    QStringList names = configVersionDirs();
    // The folders are listed unsorted; sorting makes both the first match and the fallback
    // independent of that order.
    names.sort(Qt::CaseSensitive);

    LookupState &s = state();
    QString fallback;
    for (const QString &name : std::as_const(names)) {
        // Loading two descriptions per folder is slow, so a folder is read when the search first
        // reaches it, and an early match leaves the later ones unread.
        if (!s.signatures.contains(name)) {
            const quint32 mc = signatureOf(configPath(name + QStringLiteral("/parameters_mcconf.xml")));
            const quint32 app = signatureOf(configPath(name + QStringLiteral("/parameters_appconf.xml")));
            s.signatures.insert(name, {mc, app});
        }
        const QPair<quint32, quint32> pair = s.signatures.value(name);
        const quint32 own = isMc ? pair.first : pair.second;
        const quint32 other = isMc ? pair.second : pair.first;
        if (own != sig)
            continue;
        // An otherSig of 0 means that the caller has no second signature, and the first folder
        // matching sig is taken.
        if (otherSig == 0 || other == otherSig)
            return name;
        if (fallback.isEmpty())
            fallback = name;
    }
    return fallback;
}

QPair<int, int> ConfigPaths::configLatestSupported()
{
    QPair<int, int> version;
    // Two fixed decimals keep the minor number whole: 7.01 gives "7.01" and (7, 1), and a value of
    // 7.10 would give "7.10" and (7, 10), where the shortest form "7.1" would be read as (7, 1).
    parseVersion(QString::number(kLatestSupportedFw, 'f', 2), version);
    return version;
}

QList<QPair<int, int>> ConfigPaths::configSupportedFws()
{
    configPath(QString()); // registers the downloaded pack on first use
    QList<QPair<int, int>> versions;
    const QStringList names = configVersionDirs();
    for (const QString &name : names)
        versions.append(folderVersions(name));
    // Fork versions go after those of the folders, and only if no folder lists them already.
    const QList<QPair<int, int>> fork = configForkFws();
    for (const auto &version : fork) {
        if (!versions.contains(version))
            versions.append(version);
    }
    return versions;
}
