#ifndef BRINDLOW_LINKS_NETDOWNLOAD_H
#define BRINDLOW_LINKS_NETDOWNLOAD_H

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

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
    // it passes `maxBytes`, and refused before anything is read when the
    // reply announces a longer one; tooLarge() tells it happened. The reply
    // holds at most readBufferBytes unread, so a server faster than the
    // reader waits instead of filling memory.
    class BoundedBody
    {
    public:
        static constexpr qint64 readBufferBytes = 1024 * 1024;
        // Takes each piece as it arrives instead of keeping it (a file being
        // written); false when a piece could not be taken.
        using Sink = std::function<bool(const QByteArray &piece)>;

        BoundedBody(QNetworkReply *reply, qint64 maxBytes, Sink sink = {});
        ~BoundedBody();
        BoundedBody(const BoundedBody &) = delete;
        BoundedBody &operator=(const BoundedBody &) = delete;
        bool tooLarge() const { return mTooLarge; }
        // A piece the sink could not take.
        bool sinkFailed() const { return mSinkFailed; }
        // Reads what the reply still holds.
        void readRest() { read(); }
        // The whole body, reading what is left; empty when it was too large
        // or went to the sink.
        QByteArray take();

    private:
        void read();
        bool announcedTooLong();
        void refuse();

        QNetworkReply *mReply;
        QMetaObject::Connection mReadyRead;
        QMetaObject::Connection mMetaData;
        qint64 mMaxBytes;
        Sink mSink;
        QByteArray mBody;
        qint64 mRead = 0;
        bool mTooLarge = false;
        bool mSinkFailed = false;
    };
};

#endif // BRINDLOW_LINKS_NETDOWNLOAD_H
