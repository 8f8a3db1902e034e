/*
 * Redirects a qrc PNG address to the PAM image provider when a PAM resource of the same path
 * exists, and returns other addresses unchanged.
 */
#include "pamurlinterceptor.h"

#include "pamimageprovider.h"

#include <QResource>

QUrl PamUrlInterceptor::intercept(const QUrl &url, DataType type)
{
    if (type != UrlString || url.scheme() != QLatin1String("qrc"))
        return url;
    const QString path = url.path();
    const QLatin1String png(".png");
    if (!path.endsWith(png) || !path.startsWith(QLatin1Char('/')))
        return url;
    const QString picture = path.chopped(png.size());
    if (!QResource(QLatin1Char(':') + picture + QLatin1String(".pam")).isValid())
        return url;
    // The path keeps its leading slash, which separates it from the provider's name.
    return QUrl(QLatin1String("image://") + QLatin1String(PamImageProvider::providerName) + picture);
}
