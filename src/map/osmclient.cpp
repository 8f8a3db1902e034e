/*
 * Serves map tiles as pixmaps, looking first in memory, then in a disk cache, and fetches them
 * over HTTP. getTile answers at once with a real tile or a coloured status tile and reports which
 * through res; a tile held nowhere is fetched only when downloadTile is called. Both requests and
 * revalidations go through startDownload, and their replies end in fileDownloaded, which stores
 * the picture and emits tileReady, or records a failure. The sets of running, failed and
 * revalidated keys are shared state that decides whether a request may start and which status tile
 * appears.
 */
#include "osmclient.h"

#include "config/configutility.h"
#include "links/netdownload.h"
#include "map/maplog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {

// drawStatusTile places its frame with coordinates written for this side, so the two must change
// together.
constexpr int kStatusTileSide = 512;
// Shortest time a cached tile counts as fresh, 604800 seconds, and also the lifetime of a tile
// without a readable expiry.
constexpr qint64 kMinFreshSecs = 7 * 24 * 3600;
// Set on a reply just before it is aborted for its size, so that fileDownloaded can tell this from
// other network errors.
const char *const kTooLargeProperty = "brindlowTileTooLarge";

// The values index both mStatusTiles and the looks table in statusTile, so their order must match
// that table.
enum StatusTile { Downloading = 0, Waiting = 1, DownloadError = 2, OutsideOfMap = 3 };

struct StatusTileLook
{
    QColor fill;
    QColor border;
};

// The fill in its frame, drawn as a picture of the screen's resolution (the
// same pixels a pixmap would get). No words: a tile is drawn some 300 to 600
// pixels wide, so they came out huge and cut off in a map panel a few
// hundred pixels high; the map's user says what is missing.
QImage drawStatusTile(const StatusTileLook &look, int dotsPerMeter)
{
    QImage picture(kStatusTileSide, kStatusTileSide, QImage::Format_RGB32);
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(QPen(look.border, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(look.fill);
    painter.drawRect(QRect(QPoint(3, 3), QPoint(508, 508)));
    return picture;
}

} // namespace

// One connection on the manager handles the replies of all requests. Expiry and backoff read the
// time through mClock, so replacing that function shifts both together.
OsmClient::OsmClient(QObject *parent)
    : QObject(parent)
    , mNetwork(new QNetworkAccessManager(this))
    , mClock([] { return QDateTime::currentDateTimeUtc(); })
{
    connect(mNetwork, &QNetworkAccessManager::finished, this, &OsmClient::fileDownloaded);
}

// The mkpath result is ignored because the isDir test decides: an existing directory passes and a
// path that could not be created fails. On failure the former directory stays in use.
bool OsmClient::setCacheDir(const QString &dir)
{
    QDir().mkpath(dir);
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        qCWarning(lcMap) << "Invalid cache directory provided.";
        return false;
    }
    mCacheDir = dir;
    return true;
}

// An empty address is invalid to QUrl, so it is refused and the former server stays.
bool OsmClient::setTileServerUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid()) {
        qCWarning(lcMap) << "Invalid tile server url provided:" << parsed.errorString();
        return false;
    }
    mTileServerUrl = url;
    // Backoffs and revalidation marks belong to the former server; kept, they would delay or
    // suppress requests to the new one.
    mFailed.clear();
    mRevalidating.clear();
    return true;
}

QString OsmClient::defaultTileServer()
{
    const QString fromEnvironment = qEnvironmentVariable(kServerEnvVar).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

// A server text with {z} is a template; any other is a base to which the path is added, so zoom 3,
// x 4, y 2 appends /3/4/2.png. Only {z} is tested, so a template must contain it.
QString OsmClient::tileUrl(const QString &server, int zoom, int x, int y)
{
    const QString z = QString::number(zoom);
    const QString xs = QString::number(x);
    const QString ys = QString::number(y);
    if (!server.contains(QLatin1String("{z}")))
        return server + QLatin1Char('/') + z + QLatin1Char('/') + xs + QLatin1Char('/') + ys +
               QLatin1String(".png");
    QString url = server;
    url.replace(QLatin1String("{z}"), z).replace(QLatin1String("{x}"), xs).replace(QLatin1String("{y}"), ys);
    return url;
}

// A readable max-age wins over Expires, and the result is never earlier than seven days from now.
// With max-age=3600 the candidate is one hour ahead and the seven days are returned; with
// max-age=1209600 the fourteen days are returned.
QDateTime OsmClient::expiryFrom(const QByteArray &cacheControl, const QByteArray &expires,
                                const QDateTime &now)
{
    const QDateTime nowUtc = now.toUTC();
    const QDateTime fallback = nowUtc.addSecs(kMinFreshSecs);
    QDateTime candidate;

    static const QRegularExpression maxAge(QStringLiteral("max-age=(\\d+)"));
    const QRegularExpressionMatch match = maxAge.match(QString::fromLatin1(cacheControl));
    bool ok = false;
    const qint64 seconds = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
    // A number too large for 64 bits leaves ok false, so Expires is tried as if max-age were
    // absent.
    if (ok) {
        candidate = nowUtc.addSecs(seconds);
    } else if (!expires.trimmed().isEmpty()) {
        static const QRegularExpression gmt(QStringLiteral("\\s*GMT$"));
        const QString text = QString::fromLatin1(expires.trimmed()).remove(gmt);
        // The C locale reads the English day and month names whatever the system language. The
        // format has no zone, hence the GMT suffix is cut off first and UTC set afterwards.
        candidate = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        candidate.setTimeSpec(Qt::UTC);
    }
    return candidate.isValid() && candidate > fallback ? candidate : fallback;
}

QString OsmClient::userAgent()
{
    return QStringLiteral("Brindlow-Tool/%1 (+https://brindlow.org)")
        .arg(QCoreApplication::applicationVersion());
}

QString OsmClient::tilePath(int zoom, int x, int y) const
{
    return QStringLiteral("%1/%2/%3/%4.png").arg(mCacheDir).arg(zoom).arg(x).arg(y);
}

// The returned tile can always be drawn; res says whether it is a real one. NotAvailable is set
// first and stays for each return that hands out a waiting, downloading or error tile.
OsmTile OsmClient::getTile(int zoom, int x, int y, int &res)
{
    res = NotAvailable;
    const quint64 key = OsmTile::key(zoom, x, y);
    // A zoom level has 2^zoom tiles per side: at zoom 2, x and y run from 0 to 3. A zoom outside 0
    // to 30 gives 0 tiles, so every position is refused, and the shift stays in range.
    const qint64 tiles = zoom >= 0 && zoom < 31 ? qint64(1) << zoom : 0;
    if (x < 0 || y < 0 || x >= tiles || y >= tiles) {
        res = OutsideMap;
        return OsmTile(statusTile(OutsideOfMap), zoom, x, y);
    }

    const auto inMemory = mMemoryTiles.constFind(key);
    if (inMemory != mMemoryTiles.constEnd() && !inMemory->pixmap().isNull()) {
        res = FromMemory;
        ++mRamTilesLoaded;
        return *inMemory;
    }

    if (mCacheDir.isEmpty())
        return OsmTile(getStatusPixmap(key), zoom, x, y);
    const QString path = tilePath(zoom, x, y);
    QFile file(path);
    // A damaged or oversized file counts as absent, so the tile is downloaded again.
    const bool readable = file.open(QIODevice::ReadOnly) && file.size() <= kMaxTileBytes;
    QImage picture = readable ? decodePicture(file.readAll()) : QImage();
    if (picture.isNull())
        return OsmTile(getStatusPixmap(key), zoom, x, y);

    res = FromDisk;
    const OsmTile tile(QPixmap::fromImage(std::move(picture)), zoom, x, y);
    storeTileMemory(key, tile);
    ++mHddTilesLoaded;

    const QSettings meta(path + QLatin1String(".meta"), QSettings::IniFormat);
    QDateTime expires = meta.value(QStringLiteral("expires")).toDateTime();
    // Without a valid expiry in the meta file, the age of the picture file is used instead.
    if (!expires.isValid())
        expires = QFileInfo(path).lastModified().toUTC().addSecs(kMinFreshSecs);
    // A stale tile is still returned at once while a conditional request runs beside it. The key
    // stays in mRevalidating after the reply, so an unchanged or failed answer does not lead to a
    // request at each later disk read.
    if (expires < mClock() && !mRevalidating.contains(key) && !mTileServerUrl.isEmpty() &&
        !downloadQueueFull() && !mDownloads.contains(key)) {
        mRevalidating.insert(key);
        startDownload(key, zoom, x, y, meta.value(QStringLiteral("etag")).toString(),
                      meta.value(QStringLiteral("lastModified")).toString());
    }
    return tile;
}

// InFlight covers both a request just started and one already running. The queue limit is tested
// first, so a full queue gives QueueFull even for a key that is already downloading.
int OsmClient::downloadTile(int zoom, int x, int y)
{
    if (mTileServerUrl.isEmpty()) {
        Q_EMIT errorGetTile(QStringLiteral("Tile server not set."));
        return NoServer;
    }
    if (downloadQueueFull()) {
        Q_EMIT errorGetTile(QStringLiteral("Too many tiles downloading."));
        return QueueFull;
    }
    const quint64 key = OsmTile::key(zoom, x, y);
    if (mDownloads.contains(key))
        return InFlight;
    // The entry outlives its retry time, so another failure continues the doubling instead of
    // starting over.
    const auto failed = mFailed.constFind(key);
    if (failed != mFailed.constEnd() && mClock() < failed->retryAt)
        return BackingOff;
    startDownload(key, zoom, x, y, QString(), QString());
    return InFlight;
}

void OsmClient::storeTileMemory(quint64 key, const OsmTile &tile)
{
    // A replaced tile leaves its old place, so the order holds each key once.
    if (mMemoryTiles.contains(key))
        mMemoryOrder.removeOne(key);
    mMemoryTiles.insert(key, tile);
    mMemoryOrder.append(key);
    // The oldest stored tile goes first. Reading a tile from memory does not move it back in the
    // order.
    while (mMemoryOrder.size() > kMemoryLimit)
        mMemoryTiles.remove(mMemoryOrder.takeFirst());
}

// Empty validators make a plain request; with them the server may answer 304 without a body.
void OsmClient::startDownload(quint64 key, int zoom, int x, int y, const QString &etag,
                              const QString &lastModified)
{
    QNetworkRequest request = NetDownload::request(QUrl(tileUrl(mTileServerUrl, zoom, x, y)));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    if (!etag.isEmpty())
        request.setRawHeader("If-None-Match", etag.toLatin1());
    if (!lastModified.isEmpty())
        request.setRawHeader("If-Modified-Since", lastModified.toLatin1());
    // The position travels with the request, since fileDownloaded has only the reply to identify
    // the tile.
    request.setAttribute(QNetworkRequest::User, QVariantList{zoom, x, y});
    QNetworkReply *reply = mNetwork->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The announced total can stop a transfer early; the received count catches one whose size
        // is unknown or wrong. The property must be set before abort, which itself emits finished
        // and so runs fileDownloaded.
        if (received > kMaxTileBytes || total > kMaxTileBytes) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
    mDownloads.insert(key);
}

// During a retry a key is in both sets, so the running download is tested first and hides the old
// error.
QPixmap OsmClient::getStatusPixmap(quint64 key) const
{
    if (mDownloads.contains(key))
        return statusTile(Downloading);
    if (mFailed.contains(key))
        return statusTile(DownloadError);
    return statusTile(Waiting);
}

QPixmap OsmClient::statusTile(int which) const
{
    // Drawn when first shown: a map mostly shows one or two of them, and
    // drawing all four ahead took a core from the window while it opened a log.
    QPixmap &tile = mStatusTiles[size_t(which)];
    if (tile.isNull()) {
        const StatusTileLook looks[] = {
            {QColor(200, 255, 200), QColor(127, 200, 127)}, // downloading
            {QColor(255, 255, 200), QColor(255, 255, 0)},   // waiting for other downloads
            {QColor(255, 200, 200), QColor(200, 52, 52)},   // download error
            {QColor(255, 200, 200), QColor(200, 52, 52)},   // outside of the map
        };
        // A tiny image reveals the default resolution, which the status tile then takes over.
        const int dotsPerMeter = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
        tile = QPixmap::fromImage(drawStatusTile(looks[which], dotsPerMeter));
    }
    return tile;
}

// A header missing from a 304 reply leaves its stored value in place, so the next revalidation can
// still send it.
bool OsmClient::writeMeta(const QString &tilePath, QNetworkReply *reply)
{
    QSettings meta(tilePath + QLatin1String(".meta"), QSettings::IniFormat);
    meta.setValue(QStringLiteral("expires"),
                  expiryFrom(reply->rawHeader("Cache-Control"), reply->rawHeader("Expires"), mClock()));
    if (reply->hasRawHeader("ETag"))
        meta.setValue(QStringLiteral("etag"), QString::fromLatin1(reply->rawHeader("ETag")));
    if (reply->hasRawHeader("Last-Modified"))
        meta.setValue(QStringLiteral("lastModified"), QString::fromLatin1(reply->rawHeader("Last-Modified")));
    // Values are written to disk only here, so the status is meaningful only after it.
    meta.sync();
    return meta.status() == QSettings::NoError;
}

void OsmClient::fileDownloaded(QNetworkReply *reply)
{
    // Done before any return, so every path releases the reply.
    reply->deleteLater();
    const QVariantList place = reply->request().attribute(QNetworkRequest::User).toList();
    if (place.size() != 3)
        return;
    const int zoom = place.at(0).toInt();
    const int x = place.at(1).toInt();
    const int y = place.at(2).toInt();
    const quint64 key = OsmTile::key(zoom, x, y);
    // Removed before any signal is emitted, so a slot that asks for the tile again is not told it
    // is still in flight.
    mDownloads.remove(key);
    const bool revalidation = mRevalidating.contains(key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    // Tested before the body is looked at, because a 304 has none and would otherwise count as a
    // broken picture.
    if (reply->error() == QNetworkReply::NoError && status == 304) {
        // Still current: the expiry moves on, the picture stays as it is.
        if (!mCacheDir.isEmpty() && !writeMeta(tilePath(zoom, x, y), reply))
            Q_EMIT errorGetTile(QStringLiteral("Cache error: could not write ") + tilePath(zoom, x, y) +
                                QLatin1String(".meta"));
        return;
    }

    QImage picture;
    QByteArray body;
    QString failure;
    if (reply->property(kTooLargeProperty).toBool()) {
        failure = QStringLiteral("Tile larger than %1 bytes").arg(kMaxTileBytes);
    } else if (reply->error() != QNetworkReply::NoError) {
        failure = reply->errorString();
    } else {
        body = reply->readAll();
        picture = decodePicture(body);
        if (picture.isNull())
            failure = QStringLiteral("Reply is not a picture");
    }
    if (!failure.isEmpty()) {
        // A failed revalidation keeps the stale tile in use, unreported.
        if (!revalidation)
            markFailed(key, failure);
        return;
    }

    if (!mCacheDir.isEmpty()) {
        const QString path = tilePath(zoom, x, y);
        QDir().mkpath(QFileInfo(path).path());
        // The meta file follows only a written picture. New validators beside an old picture would
        // let a later 304 confirm the wrong one.
        if (ConfigUtility::writeFileAtomically(path, body))
            writeMeta(path, reply);
        else
            Q_EMIT errorGetTile(QStringLiteral("Cache error: could not write ") + path);
    }
    ++mTilesDownloaded;
    // Success ends the backoff, so a later failure starts again from the first delay.
    mFailed.remove(key);
    emitTile(OsmTile(QPixmap::fromImage(std::move(picture)), zoom, x, y));
}

void OsmClient::emitTile(const OsmTile &tile)
{
    // Stored before the signal, so a slot that calls getTile finds the tile in memory.
    storeTileMemory(OsmTile::key(tile.zoom(), tile.x(), tile.y()), tile);
    Q_EMIT tileReady(tile);
}

void OsmClient::markFailed(quint64 key, const QString &failure)
{
    Backoff &backoff = mFailed[key];
    // A new entry has no delay yet and gets kFirstBackoffMs; further failures wait 2, 4, 8 times
    // that, up to kLongestBackoffMs.
    backoff.delayMs = backoff.delayMs > 0 ? qMin(backoff.delayMs * 2, kLongestBackoffMs) : kFirstBackoffMs;
    backoff.retryAt = mClock().addMSecs(backoff.delayMs);
    mLastFailure = failure;
    Q_EMIT errorGetTile(QStringLiteral("Download error: ") + failure);
    Q_EMIT tileFailed();
}

// Returns a null image for empty, oversized or undecodable data; getTile and fileDownloaded both
// rely on that as the failure sign.
QImage OsmClient::decodePicture(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > kMaxTileBytes)
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the picture's header, so a small file that would unpack to a huge image
    // is refused before its pixels are decoded. A picture whose size cannot be read this way is
    // refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxTileSide || size.height() > kMaxTileSide)
        return QImage();
    return reader.read();
}
