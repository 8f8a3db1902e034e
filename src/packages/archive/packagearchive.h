#ifndef BRINDLOW_PACKAGES_PACKAGEARCHIVE_H
#define BRINDLOW_PACKAGES_PACKAGEARCHIVE_H

#include "packages/formats/ruxopackage.h"

#include <QList>
#include <QString>

#include <functional>

class ReleaseServer;

// The package archive: one resource pack ("ruxo_pkg_all.rcc" in the
// application data folder) holding every published package file under
// "ruxo_packages/<package>/<file>.ruxopkg", libraries in "lib_" folders.
// It is registered at the resource root for the whole process. Before it is
// registered it is walked whole (ResourcePack) and must hold nothing but
// "ruxo_packages": at the root its files could otherwise stand in for the
// application's own.
class PackageArchive
{
public:
    static constexpr const char *fileName = "ruxo_pkg_all.rcc";
    // Where the archive lies on the release site.
    static constexpr const char *releasePath = "packages/ruxo_pkg_all.rcc";
    // The folder its packages appear under once registered.
    static constexpr const char *resourceDir = ":/ruxo_packages";

    // The archive file's path; its folder is created when missing.
    static QString filePath();

    // Registers the archive file at the resource root (again, when it was);
    // false when it is missing or refused. Logs one line saying which.
    static bool registerFile();

    // Whether an archive is registered now: one that this class registered
    // (it may hold no package at all), or one whose packages' folder is
    // there. Pages tell "no archive yet" from "an archive without ...".
    static bool present();

    // The registered archive's packages, sorted by name in any letter case,
    // libraries marked; a file that does not unpack is listed with loadOk
    // false. Empty when no archive is registered.
    static QList<RuxoPackage> list();

    // Downloads a new archive through `releases`, reporting the bytes through
    // `progress`. The new archive replaces the old one only once it arrived
    // whole and sound; otherwise the old one stays registered. True when the
    // new one is registered.
    static bool download(ReleaseServer &releases, const std::function<void(qint64, qint64)> &progress);

    // Counts the registrations of this process, so that whoever keeps a
    // listing knows when it is stale.
    static int generation();

    // Whether the pack registered under `mapRoot` holds "ruxo_packages" and
    // nothing beside it; `why` says what else it holds.
    static bool holdsOnlyPackages(const QString &mapRoot, QString *why = nullptr);
};

#endif // BRINDLOW_PACKAGES_PACKAGEARCHIVE_H
