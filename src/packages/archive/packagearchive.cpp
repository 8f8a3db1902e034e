/*
 * Puts the package archive into Qt's resource system and reads package records back out of it. An
 * archive arrives either from disk through registerFile or from the release server through
 * download, and both apply holdsOnlyPackages to a trial root before accepting it. After that, list
 * reads the packages through ordinary resource paths. Two variables shared by the whole process
 * remember whether an archive is registered and how often that may have changed, which lets a kept
 * listing notice that it is stale.
 */
#include "packagearchive.h"

#include "config/resourcepack.h"
#include "packages/formats/packagefile.h"
#include "packages/packageslog.h"
#include "session/releaseserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>

#include <algorithm>

namespace {

// Where a stored archive is looked at before it is registered at the root.
const QString checkRoot = QStringLiteral("/package-archive-check");
const QString packagesFolder = QStringLiteral("ruxo_packages");
const QString libraryPrefix = QStringLiteral("lib_");
const QString packageSuffix = QStringLiteral(".ruxopkg");

// Also raised by attempts that fail, so it tells that the listing may have changed, not how many
// archives were accepted.
int registrations = 0;
// The last registration of this class worked; an archive stays registered
// when a later download fails.
bool registeredHere = false;

QString registeredText(bool registered)
{
    return registered ? QStringLiteral("registered") : QStringLiteral("not registered");
}

// The stored archive, walked whole and looked into, registered at the root.
bool registerSound(const QString &path)
{
    QString why;
    // The order matters: the file is walked before Qt maps it, and it is mounted under the trial
    // root so that its contents can be listed without appearing at the real one.
    bool sound = ResourcePack::checkFile(path, &why) && QResource::registerResource(path, checkRoot);
    if (sound) {
        sound = PackageArchive::holdsOnlyPackages(checkRoot, &why);
        // The trial mount ends whatever the verdict; path and root must be the same pair it was
        // registered with.
        QResource::unregisterResource(path, checkRoot);
    }
    if (!sound) {
        qCWarning(lcPackages).noquote() << "package archive:" << path << "refused:" << why;
        return false;
    }
    return QResource::registerResource(path);
}

} // namespace

QString PackageArchive::filePath()
{
    return ReleaseServer::packPath(QString::fromLatin1(fileName));
}

int PackageArchive::generation()
{
    return registrations;
}

bool PackageArchive::holdsOnlyPackages(const QString &mapRoot, QString *why)
{
    // Hidden and system entries are asked for too, since a plain listing would leave them out and
    // let them pass unnoticed.
    const QStringList entries =
        QDir(QLatin1Char(':') + mapRoot)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList others = entries;
    others.removeAll(packagesFolder);
    // A root with no entries at all passes as well, so an empty pack is accepted.
    if (others.isEmpty())
        return true;
    if (why)
        *why = QCoreApplication::translate("PackageArchive", "it holds files outside %1: %2")
                   .arg(packagesFolder, others.join(QStringLiteral(", ")));
    return false;
}

bool PackageArchive::registerFile()
{
    const QString path = filePath();
    const QFileInfo info(path);
    bool registered = false;
    if (info.exists()) {
        // The earlier registration goes first, because registering the same file again would add a
        // second one beside it. If the file is then refused, the old registration is not restored.
        QResource::unregisterResource(path);
        registered = registerSound(path);
        ++registrations;
    }
    // Assigned on each path, so a missing file clears the flag as a refused one does.
    registeredHere = registered;
    qCWarning(lcPackages).noquote() << "package archive:" << path
                                    << (info.exists() ? QStringLiteral("exists, %1 bytes").arg(info.size())
                                                      : QStringLiteral("missing"))
                                    << registeredText(registered);
    return registered;
}

bool PackageArchive::present()
{
    return registeredHere || QDir(QString::fromLatin1(resourceDir)).exists();
}

QList<RuxoPackage> PackageArchive::list()
{
    QList<RuxoPackage> packages;
    const QDir root(QString::fromLatin1(resourceDir));
    if (!root.exists())
        return packages;
    // One level of folders, each holding package files; nothing deeper, and
    // nothing lying directly in the root.
    const QFileInfoList folders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        // The folder's name alone decides this, for each file in it.
        const bool isLibrary = folder.fileName().startsWith(libraryPrefix);
        const QFileInfoList files = QDir(folder.filePath()).entryInfoList(QDir::Files);
        for (const QFileInfo &entry : files) {
            if (!entry.fileName().endsWith(packageSuffix, Qt::CaseInsensitive))
                continue;
            QFile file(entry.filePath());
            // A file that cannot be opened is left out, while one that is too large is still
            // listed, as a default record.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // A package file is compressed: one this large is none.
            RuxoPackage pkg = file.size() > PackageFile::maxInflatedSize ? RuxoPackage()
                                                                         : PackageFile::read(file.readAll());
            // Set after reading, because the record has just been replaced as a whole.
            pkg.isLibrary = isLibrary;
            packages.append(std::move(pkg));
        }
    }
    // Lower-cased once per package, not once per comparison.
    QList<std::pair<QString, qsizetype>> order;
    order.reserve(packages.size());
    for (qsizetype i = 0; i < packages.size(); ++i)
        order.append({packages.at(i).name.toLower(), i});
    // Only names are compared, and the stable sort keeps equal ones in listing order: "beta",
    // "Alpha", "alpha" end up as indexes 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<RuxoPackage> sorted;
    sorted.reserve(packages.size());
    // Each index occurs once in the order, so every record can be moved out instead of copied.
    for (const auto &entry : order)
        sorted.append(std::move(packages[entry.second]));
    return sorted;
}

bool PackageArchive::download(ReleaseServer &releases, const std::function<void(qint64, qint64)> &progress)
{
    const QString path = filePath();
    QMetaObject::Connection reporting;
    // An empty function would throw when called, so it is not connected at all.
    if (progress)
        reporting =
            QObject::connect(&releases, &ReleaseServer::bytesProgress, &releases,
                             [&progress](qint64 received, qint64 total) { progress(received, total); });
    const ReleaseServer::Pack result = releases.downloadPack(
        QString::fromLatin1(releasePath), QString::fromLatin1(fileName),
        QCoreApplication::translate("PackageArchive", "Downloading the package archive"),
        [](const QString &root, QString *why) { return holdsOnlyPackages(root, why); });
    // The lambda refers to the caller's function, which may be gone after the return while the
    // server object lives on. Without a progress function the connection is empty and this does
    // nothing.
    QObject::disconnect(reporting);
    // Counted before the result is looked at, so listings are read again after a failed download
    // too.
    ++registrations;

    const bool registered = result == ReleaseServer::Pack::Downloaded;
    if (registered) {
        // A failure leaves the flag as it was, matching the archive that stays.
        registeredHere = true;
        qCWarning(lcPackages).noquote() << "package archive: downloaded to" << path << QFileInfo(path).size()
                                        << "bytes," << registeredText(true);
    } else {
        // The release server said why in its status message.
        qCWarning(lcPackages).noquote()
            << "downloadPackageArchive:" << releases.releasesUrl(QString::fromLatin1(releasePath))
            << "failed; the previous archive stays";
    }
    return registered;
}
