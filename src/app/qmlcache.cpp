#include "qmlcache.h"

#include "app/applog.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QString QmlCache::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/qmlcache");
}

bool QmlCache::dropIfStale(QSettings &settings, const QString &buildText, const QString &cacheFolder)
{
    if (settings.value(QStringLiteral("qml_cache_build")).toString() == buildText)
        return true;

    // Without a folder nothing is stale, and nothing is written: a first
    // start saves no settings before its first frame. A folder that appears
    // later without a record is of an unknown build and goes at the next
    // start.
    QDir dir(cacheFolder);
    if (!dir.exists())
        return true;
    if (!dir.removeRecursively()) {
        qCWarning(lcApp) << "Could not clear the QML cache at" << cacheFolder;
        return false;
    }
    settings.setValue(QStringLiteral("qml_cache_build"), buildText);
    settings.sync();
    return true;
}
