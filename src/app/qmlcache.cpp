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

    QDir dir(cacheFolder);
    if (dir.exists() && !dir.removeRecursively()) {
        qCWarning(lcApp) << "Could not clear the QML cache at" << cacheFolder;
        return false;
    }
    settings.setValue(QStringLiteral("qml_cache_build"), buildText);
    settings.sync();
    return true;
}
