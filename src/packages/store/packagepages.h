#ifndef BRINDLOW_PACKAGES_PACKAGEPAGES_H
#define BRINDLOW_PACKAGES_PACKAGEPAGES_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

class RuxoInterface;

// The pages of a board's packages, read while the session reads the board:
// with two or more packages that bring a page, each page's stored QML slot
// is taken from the board's cache folder (by its CRC and length) or read
// back from the store and cached; with one, only its name is kept.
class PackagePages
{
    Q_DECLARE_TR_FUNCTIONS(PackagePages)

public:
    // Makes `ruxo`'s board reads fetch its packages' pages.
    static void installOn(RuxoInterface *ruxo);

    static void loadPackageQml(RuxoInterface *ruxo, const QByteArray &pkgInfo, const QString &cacheDir,
                               QStringList *texts, QStringList *names);
    static QString cachePath(const QString &cacheDir, quint32 qmlCrc, quint32 qmlLen);
};

#endif // BRINDLOW_PACKAGES_PACKAGEPAGES_H
