#ifndef BRINDLOW_APP_MARKDOWN_IMAGECACHE_H
#define BRINDLOW_APP_MARKDOWN_IMAGECACHE_H

#include <QString>

namespace markdown {

// Remote images of rendered text, downloaded once into "img" under the
// application's cache folder and shown from there; never expired.
class ImageCache
{
public:
    // The source an image tag names for `path`: an existing file as it is;
    // for an http or https address the cached copy, downloaded now when it is
    // missing; otherwise, or when the download fails, `path` itself (the next
    // rendering tries again).
    QString resolve(const QString &path) const;

    // "<cache folder>/img".
    static QString folder();
    // The decimal CRC-32C of the address up to its last "." and the rest
    // from that "." on. It holds "/" when the last "." comes before the last
    // "/"; such a file lies in folders the cache never creates, so it is
    // never written.
    static QString cacheName(const QString &address);
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_IMAGECACHE_H
