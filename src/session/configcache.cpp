#include "configcache.h"

#include <QStandardPaths>

namespace {

bool isPlainKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

} // namespace

QString ConfigCache::folderFor(const QString &boardKey)
{
    // The key comes from the board: it must not reach outside the cache.
    if (!isPlainKey(boardKey))
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/conf_cache/") + boardKey;
}
