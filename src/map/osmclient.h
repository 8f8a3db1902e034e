#ifndef BRINDLOW_MAP_OSMCLIENT_H
#define BRINDLOW_MAP_OSMCLIENT_H

#include "map/osmtile.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSet>

#include <array>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Supplies the map view with the tiles of a slippy-map tile server: recent
// tiles in memory, every downloaded tile on disk with a ".meta" sidecar
// (expiry, ETag, Last-Modified), stale disk tiles shown at once while they
// are revalidated, and plain placeholder pictures, without words, for tiles
// not there yet (the map's user says in words what is missing). A tile
// whose download failed is not asked for again before a back-off, so a
// server that answers with junk is not asked at repaint speed.
class OsmClient : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // getTile results.
    enum TileResult { OutsideMap = -1, NotAvailable = 0, FromMemory = 1, FromDisk = 2 };
    // downloadTile results.
    enum DownloadResult { InFlight = 1, QueueFull = -2, NoServer = -3, BackingOff = -4 };

    static constexpr int kMemoryLimit = 600;
    static constexpr int kDownloadLimit = 6;
    static constexpr qint64 kFirstBackoffMs = 30 * 1000;
    static constexpr qint64 kLongestBackoffMs = 10 * 60 * 1000;
    // A tile body or picture beyond these is refused before it is decoded.
    static constexpr qint64 kMaxTileBytes = 4 * 1024 * 1024;
    static constexpr int kMaxTileSide = 4096;
    // Overrides the default tile address template when set.
    static constexpr const char *kServerEnvVar = "ZT_TILE_SERVER_URL";

    explicit OsmClient(QObject *parent = nullptr);

    bool setCacheDir(const QString &dir);
    QString cacheDir() const { return mCacheDir; }
    bool setTileServerUrl(const QString &url);
    QString tileServerUrl() const { return mTileServerUrl; }

    static QString defaultTileServer();
    static QString tileUrl(const QString &server, int zoom, int x, int y);
    static QDateTime expiryFrom(const QByteArray &cacheControl, const QByteArray &expires,
                                const QDateTime &now);
    static QString userAgent();

    QString tilePath(int zoom, int x, int y) const;
    OsmTile getTile(int zoom, int x, int y, int &res);
    int downloadTile(int zoom, int x, int y);
    bool downloadQueueFull() const { return mDownloads.size() >= kDownloadLimit; }
    int downloadsInFlight() const { return int(mDownloads.size()); }
    // Whether the tile's last download failed (it is not asked for again
    // until its back-off has passed).
    bool hasFailed(int zoom, int x, int y) const { return mFailed.contains(OsmTile::key(zoom, x, y)); }
    // Why the last download that failed did, as the network said it
    // ("Connection refused"); empty before any failed.
    QString lastFailure() const { return mLastFailure; }

    int getRamTilesLoaded() const { return mRamTilesLoaded; }
    int getTilesDownloaded() const { return mTilesDownloaded; }
    int getHddTilesLoaded() const { return mHddTilesLoaded; }

    // The current UTC time for expiries and back-offs; tests move it on.
    void setClock(Clock clock) { mClock = std::move(clock); }

Q_SIGNALS:
    void tileReady(OsmTile tile);
    void errorGetTile(QString reason);
    // A tile's download failed: what stands in for it changed.
    void tileFailed();

private Q_SLOTS:
    void fileDownloaded(QNetworkReply *reply);

private:
    struct Backoff
    {
        QDateTime retryAt;
        qint64 delayMs = 0;
    };

    void storeTileMemory(quint64 key, const OsmTile &tile);
    void startDownload(quint64 key, int zoom, int x, int y, const QString &etag, const QString &lastModified);
    QPixmap getStatusPixmap(quint64 key) const;
    // The picture standing in for a tile (downloading, waiting, failed,
    // outside the map), from the worker that draws them.
    QPixmap statusTile(int which) const;
    bool writeMeta(const QString &tilePath, QNetworkReply *reply);
    void emitTile(const OsmTile &tile);
    void markFailed(quint64 key, const QString &failure);
    static QImage decodePicture(const QByteArray &data);

    QString mCacheDir;
    QString mTileServerUrl; // kept as text: QUrl would encode the placeholders
    QNetworkAccessManager *mNetwork;
    QHash<quint64, OsmTile> mMemoryTiles;
    QList<quint64> mMemoryOrder;
    QSet<quint64> mDownloads;
    QHash<quint64, Backoff> mFailed;
    mutable std::array<QPixmap, 4> mStatusTiles;
    int mHddTilesLoaded = 0;
    int mTilesDownloaded = 0;
    int mRamTilesLoaded = 0;
    QSet<quint64> mRevalidating;
    QString mLastFailure;
    Clock mClock;
};

#endif // BRINDLOW_MAP_OSMCLIENT_H
