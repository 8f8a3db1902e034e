#include "imagecache.h"

#include "links/netdownload.h"
#include "config/configutility.h"
#include "markdownlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace markdown {

QString ImageCache::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/img");
}

QString ImageCache::cacheName(const QString &address)
{
    const qsizetype dot = address.lastIndexOf(QLatin1Char('.'));
    if (dot < 1)
        return address;
    const QByteArray stem = address.left(dot).toUtf8();
    const quint32 crc = ConfigUtility::crc32c(reinterpret_cast<const unsigned char *>(stem.constData()),
                                              static_cast<unsigned int>(stem.size()));
    return QString::number(crc) + address.mid(dot);
}

QString ImageCache::resolve(const QString &path) const
{
    if (QFile::exists(path))
        return path;
    const QUrl url(path, QUrl::TolerantMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return path;

    const QString dir = folder();
    const QString file = dir + QLatin1Char('/') + cacheName(path);
    if (!QFile::exists(file)) {
        QDir().mkpath(dir);
        if (!NetDownload::downloadUrlEventloop(path, file))
            qCDebug(lcMarkdown) << "Image not cached, the view loads it by its address:" << path;
    }
    return QFile::exists(file) ? QFileInfo(file).absoluteFilePath() : path;
}

} // namespace markdown
