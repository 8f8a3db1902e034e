/*
 * Fetches a URL over HTTP under two limits, a stall timeout and a byte bound. request() sets the
 * timeout; a BoundedBody hooks the reply's signals, keeps each piece or gives it to a sink, and
 * aborts the reply once the bound is passed. downloadUrlEventloop() joins both in a nested event
 * loop and writes the file after the reply has finished. The reply must still exist whenever a
 * BoundedBody reads from it.
 */
#include "netdownload.h"

#include "config/configutility.h"
#include "links/linkslog.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <utility>

int NetDownload::netStallMs()
{
    bool ok = false;
    // Base 0 lets the prefix choose the base: "0x3e8" gives 1000. Text such as "5s" clears ok, so
    // the default applies.
    const int ms = qEnvironmentVariable("ZT_NET_STALL_MS").trimmed().toInt(&ok, 0);
    return ok && ms > 0 ? ms : defaultStallMs;
}

QNetworkRequest NetDownload::request(const QUrl &url)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(netStallMs());
    return req;
}

NetDownload::BoundedBody::BoundedBody(QNetworkReply *reply, qint64 maxBytes, Sink sink)
    : mReply(reply)
    , mMaxBytes(maxBytes)
    , mSink(std::move(sink))
{
    reply->setReadBufferSize(readBufferBytes);
    mReadyRead = QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { read(); });
    // The headers come before the body: a longer announced body is refused
    // before a byte of it is read.
    mMetaData = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] {
        if (!mTooLarge && announcedTooLong())
            refuse();
    });
}

NetDownload::BoundedBody::~BoundedBody()
{
    // The lambdas capture this object but are bound to the reply, which may live longer; a later
    // signal would otherwise reach a destroyed object.
    QObject::disconnect(mReadyRead);
    QObject::disconnect(mMetaData);
}

bool NetDownload::BoundedBody::announcedTooLong()
{
    // A reply without the header yields 0 and passes here; the count in read() then bounds it.
    return mReply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > mMaxBytes;
}

void NetDownload::BoundedBody::refuse()
{
    // Set before abort(), whose signals can run read() again; the flag makes that call return at
    // once.
    mTooLarge = true;
    mBody.clear();
    mReply->abort();
}

void NetDownload::BoundedBody::read()
{
    if (mTooLarge)
        return;
    if (announcedTooLong()) {
        refuse();
        return;
    }
    while (mReply->bytesAvailable() > 0) {
        // Checked before reading, so the bound itself is still allowed: with a bound of 100 and 80
        // read, 20 more pass and 21 are refused.
        if (mRead + mReply->bytesAvailable() > mMaxBytes) {
            refuse();
            return;
        }
        const QByteArray piece = mReply->readAll();
        mRead += piece.size();
        if (!mSink)
            mBody += piece;
        else if (!mSink(piece))
            mSinkFailed = true;
    }
}

QByteArray NetDownload::BoundedBody::take()
{
    read();
    return mTooLarge ? QByteArray() : std::exchange(mBody, QByteArray());
}

bool NetDownload::downloadUrlEventloop(const QString &path, const QString &dest, qint64 maxBytes)
{
    const QUrl url(path);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(request(url));
    BoundedBody body(reply, maxBytes);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished() again, and the loop would never
    // quit.
    if (!reply->isFinished())
        loop.exec();

    bool ok = false;
    if (reply->error() == QNetworkReply::NoError && !body.tooLarge()) {
        // Written beside the destination in one checked write and renamed
        // over it, so a failed write (a full disk) never leaves a half or
        // empty file where a good one was, nor counts as done.
        const QByteArray bytes = body.take();
        // take() may read the last bytes and pass the bound only then, hence the second check.
        ok = !body.tooLarge() && ConfigUtility::writeFileAtomically(dest, bytes);
    }
    if (body.tooLarge())
        qCWarning(lcLinks) << "Download of" << path << "passed" << maxBytes << "bytes; aborted";
    reply->abort();
    reply->deleteLater();
    return ok;
}
