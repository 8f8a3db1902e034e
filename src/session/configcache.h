#ifndef BRINDLOW_SESSION_CONFIGCACHE_H
#define BRINDLOW_SESSION_CONFIGCACHE_H

#include <QString>

// The per-board configuration cache: the last configurations each board
// sent, as value files in a folder named by the board's key under
// "conf_cache" in the application data folder.
class ConfigCache
{
public:
    // The board's folder; empty for an empty key or one that is not a plain
    // upper-case hexadecimal name.
    static QString folderFor(const QString &boardKey);
};

#endif // BRINDLOW_SESSION_CONFIGCACHE_H
