/*
 * Maps the address of a remote image to a file in the cache folder and fills that file in the
 * background. resolve() returns the path at once and, when the file is missing, asks the shared
 * ImageFetcher for it. The fetcher keeps running requests in mPending by address and ends each
 * with arrived or failed.
 */
#include "imagecache.h"

#include "config/configutility.h"
#include "links/netdownload.h"
#include "markdownlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace markdown {

QString ImageCache::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/img");
}

QString ImageCache::cacheName(const QString &address)
{
    const qsizetype dot = address.lastIndexOf(QLatin1Char('.'));
    // Without a dot, or with one only at the start, there is no stem to hash.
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
    const QString name = cacheName(path);
    if (name.contains(QLatin1Char('/')))
        return path;

    const QString dir = folder();
    const QString file = QDir(dir).absoluteFilePath(name);
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(dir);
        ImageFetcher::instance()->fetch(path, file);
    }
    return file;
}

ImageFetcher *ImageFetcher::instance()
{
    // The application object owns the fetcher; the QPointer turns null when it is deleted, so no
    // dangling pointer is returned.
    static QPointer<ImageFetcher> fetcher;
    if (!fetcher)
        fetcher = new ImageFetcher(QCoreApplication::instance());
    return fetcher;
}

ImageFetcher::ImageFetcher(QObject *parent)
    : QObject(parent)
{
}

void ImageFetcher::fetch(const QString &address, const QString &file)
{
    if (mPending.contains(address))
        return;
    if (!mManager)
        mManager = new QNetworkAccessManager(this);
    QNetworkReply *reply = mManager->get(NetDownload::request(QUrl(address, QUrl::TolerantMode)));
    mPending.insert(address, reply);
    auto body = std::make_shared<NetDownload::BoundedBody>(reply, NetDownload::maxImageBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, address, file, body] {
        const QByteArray bytes = body->take();
        // Removed before the signals go out, so a slot that renders again can start a new fetch.
        mPending.remove(address);
        // The reply is still emitting finished, so it must outlive this call; error() is read
        // below.
        reply->deleteLater();
        // The write stands last in the condition, so a failed or oversized download never touches
        // the cache file.
        if (reply->error() != QNetworkReply::NoError || body->tooLarge() ||
            !ConfigUtility::writeFileAtomically(file, bytes)) {
            qCDebug(lcMarkdown) << "Image not cached:" << address;
            Q_EMIT failed(address);
            return;
        }
        Q_EMIT arrived(address, file);
    });
}

} // namespace markdown
