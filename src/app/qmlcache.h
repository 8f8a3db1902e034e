#ifndef BRINDLOW_APP_QMLCACHE_H
#define BRINDLOW_APP_QMLCACHE_H

#include <QString>

class QSettings;

// The QML disk cache belongs to the build that filled it: a start of
// another build removes it before any QML is compiled.
class QmlCache
{
public:
    // The cache location + "/qmlcache".
    static QString folder();
    // Removes the folder when "qml_cache_build" differs from `buildText`,
    // then records `buildText`; without a folder it writes nothing. A
    // folder that cannot be removed keeps the old record, so the next start
    // tries again. False only then.
    static bool dropIfStale(QSettings &settings, const QString &buildText, const QString &cacheFolder);
};

#endif // BRINDLOW_APP_QMLCACHE_H
