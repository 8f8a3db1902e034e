#ifndef BRINDLOW_FIRMWARE_RELEASESITE_H
#define BRINDLOW_FIRMWARE_RELEASESITE_H

#include <QString>

// Where the application's downloads come from: one release base (the
// environment's "ZT_RELEASES_BASE_URL", else the built-in site), read again
// on every use, and the channel rule below it.
class ReleaseSite
{
public:
    // The base with a trailing "/" (the session's release server's).
    static QString base();
    // base + ("edge/" on the edge channel) + path.
    static QString url(const QString &path, const QString &channel);
    // The channel file ("channels/<channel>.json") or its changes file
    // ("channels/<channel>-changes.json"); the channel names the file, so no
    // "edge/" prefix.
    static QString channelFileUrl(const QString &channel, bool changes);
    // The page where users download releases (the built-in site, whatever
    // the environment says).
    static QString releasesPage();

    static constexpr const char *edgeChannel = "edge";
    static constexpr const char *stableChannel = "stable";
};

#endif // BRINDLOW_FIRMWARE_RELEASESITE_H
