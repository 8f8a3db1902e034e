#include "releasesite.h"

#include <QLatin1String>
#include <QtGlobal>

QString ReleaseSite::base()
{
    QString text = qEnvironmentVariable("ZT_RELEASES_BASE_URL");
    if (text.isEmpty())
        text = QLatin1String(builtInBase);
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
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
    return QLatin1String(builtInBase);
}
