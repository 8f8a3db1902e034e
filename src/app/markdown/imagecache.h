#ifndef BRINDLOW_APP_MARKDOWN_IMAGECACHE_H
#define BRINDLOW_APP_MARKDOWN_IMAGECACHE_H

#include <QHash>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace markdown {

// Remote images of rendered text, kept in "img" under the application's
// cache folder and shown from there. Rendering never waits for the network:
// an image not cached yet is shown by its cache file (a placeholder until
// it is there) while it downloads in the background; ImageFetcher announces
// its arrival so the text is rendered again. A cached copy never expires:
// it is shown as it is and not fetched again.
class ImageCache
{
public:
    // The source an image tag names for `path`: an existing file as it is;
    // for an http or https address its cache file, whose download starts
    // when it is missing; otherwise `path` itself.
    QString resolve(const QString &path) const;

    // "<cache folder>/img".
    static QString folder();
    // The decimal CRC-32C of the address up to its last "." and the rest
    // from that "." on. It holds "/" when the last "." comes before the last
    // "/"; such an image is not cached and keeps its address.
    static QString cacheName(const QString &address);
};

// Downloads the cache's images one request per address, each within
// NetDownload::maxImageBytes, written whole or not at all.
class ImageFetcher : public QObject
{
    Q_OBJECT

public:
    // The one of the application, made on first use.
    static ImageFetcher *instance();

    // Starts fetching `address` into `file` unless it is being fetched.
    void fetch(const QString &address, const QString &file);
    int pending() const { return int(mPending.size()); }

Q_SIGNALS:
    // `file` now holds the image of `address`.
    void arrived(const QString &address, const QString &file);
    // The download of `address` failed or passed its bound; the next
    // rendering tries again.
    void failed(const QString &address);

private:
    explicit ImageFetcher(QObject *parent);

    // Made with the first download: most runs render no remote image.
    QNetworkAccessManager *mManager = nullptr;
    QHash<QString, QNetworkReply *> mPending;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_IMAGECACHE_H
