#ifndef BRINDLOW_PACKAGES_INSTALLPLANNER_H
#define BRINDLOW_PACKAGES_INSTALLPLANNER_H

#include "packages/formats/ruxopackage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class PackageStore;

// Decides whether a package can go onto a board's package store beside what
// is there: the room its code and page need against the free room (a
// same-named package it replaces counting as free), one more package
// place, the top-level LispBM names it shares with installed packages, and
// the script engine. Also the two measures an installation needs: the
// package's name on the board and the settings slots its script uses.
class InstallPlanner
{
    Q_DECLARE_TR_FUNCTIONS(InstallPlanner)

public:
    // The check map: "ok", "supported", "fits", "replaces", "legacy",
    // "clashes", "takeLegacyOk", and with a store "legacyClashesOnly" and
    // "message" when there is something to say.
    static QVariantMap check(PackageStore &store, const RuxoPackage &pkg, bool takeLegacy);

    static QString nameFor(const RuxoPackage &pkg);
    // The names a code body defines at top level (def, defun, define,
    // defunret, defmacro), its script imports included, first seen first.
    static QStringList lispGlobals(const QByteArray &body);
    static int settingsCount(const QByteArray &body, bool bigMinimum);

    // Room a package's code and page take on the store, and room an
    // installed slot of this length frees.
    static quint32 codeNeed(const QByteArray &lispData);
    static quint32 qmlNeed(const QString &qmlFile);
    static quint32 installedRoom(quint32 length) { return (length + 79) & ~quint32(15); }

    // The names of an installed package's code, read back once per run.
    static void clearGlobalsCache();
    static int globalsCacheSize();
};

#endif // BRINDLOW_PACKAGES_INSTALLPLANNER_H
