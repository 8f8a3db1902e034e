/*
 * Builds download addresses as plain strings on top of the session's release server. Nothing is
 * fetched or checked here, and path and channel are inserted exactly as given, so the caller must
 * pass usable ones.
 */
#include "releasesite.h"

#include "session/releaseserver.h"

#include <QLatin1String>
#include <QtGlobal>

QString ReleaseSite::base()
{
    return ReleaseServer::base();
}

QString ReleaseSite::url(const QString &path, const QString &channel)
{
    const bool edge = channel == QLatin1String(edgeChannel);
    return base() + (edge ? QStringLiteral("edge/") : QString()) + path;
}

QString ReleaseSite::channelFileUrl(const QString &channel, bool changes)
{
    return base() + QStringLiteral("channels/") + channel +
           (changes ? QStringLiteral("-changes.json") : QStringLiteral(".json"));
}

QString ReleaseSite::releasesPage()
{
    return QLatin1String(ReleaseServer::builtInBase);
}
