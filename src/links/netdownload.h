#ifndef BRINDLOW_LINKS_NETDOWNLOAD_H
#define BRINDLOW_LINKS_NETDOWNLOAD_H

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

// Downloads with one stall timeout for the whole program ("ZT_NET_STALL_MS").
class NetDownload
{
public:
    static constexpr int defaultStallMs = 30000;
    // The bounds of what one download may bring: a file fetched on request,
    // and an image shown in rendered text.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr qint64 maxImageBytes = 4 * 1024 * 1024;

    // "ZT_NET_STALL_MS" as decimal, 0x-hex or 0-octal; unset, not a number,
    // zero or negative gives defaultStallMs.
    static int netStallMs();
    static QNetworkRequest request(const QUrl &url);
    // GETs `path` into the file `dest` in a nested event loop. The file is
    // replaced atomically and only when the whole body arrived, within
    // `maxBytes` (a longer body is aborted) and written whole.
    static bool downloadUrlEventloop(const QString &path, const QString &dest,
                                     qint64 maxBytes = maxFileBytes);
    // The body of a reply as it arrives, cut off and the reply aborted once
    // it passes `maxBytes`; tooLarge() tells it happened.
    class BoundedBody
    {
    public:
        BoundedBody(QNetworkReply *reply, qint64 maxBytes);
        ~BoundedBody();
        BoundedBody(const BoundedBody &) = delete;
        BoundedBody &operator=(const BoundedBody &) = delete;
        bool tooLarge() const { return mTooLarge; }
        // The whole body, reading what is left; empty when it was too large.
        QByteArray take();

    private:
        void read();

        QNetworkReply *mReply;
        QMetaObject::Connection mConnection;
        qint64 mMaxBytes;
        QByteArray mBody;
        bool mTooLarge = false;
    };
};

#endif // BRINDLOW_LINKS_NETDOWNLOAD_H
