#include "mapitem.h"

#include "logs/maptracksource.h"
#include "map/mapwidget.h"
#include "map/osmclient.h"
#include "protocol/backgroundwork.h"
#include "protocol/framebudget.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QtQml>

#include <cmath>
#include <memory>

namespace {

const QString kTilesKey = QStringLiteral("mobile/logAnalysisMapTiles");
const QString kGridKey = QStringLiteral("mobile/logAnalysisMapGrid");

const MapTrackSource *sourceOf(QObject *model)
{
    return qobject_cast<MapTrackSource *>(model);
}

// Built in one list and handed over whole: an hour's track is tens of
// thousands of points.
QList<LocPoint> dotsOf(const QList<QPointF> &points, double radius)
{
    QList<LocPoint> dots;
    dots.reserve(points.size());
    for (const QPointF &p : points) {
        LocPoint &point = dots.emplace_back();
        point.setXY(p.x(), p.y());
        point.setRadius(radius);
    }
    return dots;
}

void sendMouse(QWidget *view, QEvent::Type type, const QPointF &pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, view->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

} // namespace

void MapItem::registerQmlType()
{
    qRegisterMetaType<OsmTile>();
    qRegisterMetaType<LocPoint>();
    qmlRegisterType<MapItem>("Morvek.ruxo.mapitem", 1, 0, "MapItem");
}

QString MapItem::tileCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QLatin1String("/osm_tiles/openstreetmap");
}

MapItem::MapItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , mView(std::make_unique<MapWidget>())
{
    setOpaquePainting(true);

    OsmClient *osm = mView->osmClient();
    osm->setTileServerUrl(OsmClient::defaultTileServer());
    osm->setCacheDir(tileCacheDir());

    const QSettings settings;
    mView->setDrawOpenStreetmap(settings.value(kTilesKey, true).toBool());
    mView->setDrawGrid(settings.value(kGridKey, false).toBool());
    mView->setDrawInfoText(false);
    mView->setDrawOsmStats(false);

    connect(osm, &OsmClient::tileReady, this, &MapItem::markAndUpdate);
    connect(osm, &OsmClient::tileFailed, this, &MapItem::markAndUpdate);
    connect(mView.get(), &MapWidget::offsetChanged, this, &MapItem::markAndUpdate);
}

MapItem::~MapItem() = default;

bool MapItem::tiles() const
{
    return mView->getDrawOpenStreetmap();
}

void MapItem::setTiles(bool on)
{
    if (changeLayer(on, tiles(), &MapWidget::setDrawOpenStreetmap, kTilesKey))
        Q_EMIT tilesChanged();
}

bool MapItem::grid() const
{
    return mView->getDrawGrid();
}

void MapItem::setGrid(bool on)
{
    if (changeLayer(on, grid(), &MapWidget::setDrawGrid, kGridKey))
        Q_EMIT gridChanged();
}

bool MapItem::changeLayer(bool on, bool current, void (MapWidget::*show)(bool), const QString &settingsKey)
{
    if (on == current)
        return false;
    (mView.get()->*show)(on);
    QSettings().setValue(settingsKey, on);
    markAndUpdate();
    return true;
}

void MapItem::setFollow(bool on)
{
    if (on == mFollow)
        return;
    mFollow = on;
    Q_EMIT followChanged();
}

void MapItem::addPoints(const QList<QPointF> &points, double radius)
{
    mView->addInfoPoints(dotsOf(points, radius));
}

void MapItem::buildTrackInBackground(const QList<QPointF> &points)
{
    auto *watcher = new QFutureWatcher<QList<LocPoint>>(this);
    mTrackBuild = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher != mTrackBuild)
            return;
        mTrackBuild = nullptr;
        watcher->deleteLater();
        mView->setInfoTrace(TrackTrace, watcher->future().result());
        markAndUpdate();
    });
    auto promise = std::make_shared<QPromise<QList<LocPoint>>>();
    promise->start();
    watcher->setFuture(promise->future());
    BackgroundWork::start([promise, points] {
        promise->addResult(dotsOf(points, kTrackDotRadius));
        promise->finish();
    });
}

void MapItem::dropTrackBuild()
{
    // A worker still busy finishes on its own; nobody reads its result.
    if (!mTrackBuild)
        return;
    mTrackBuild->disconnect(this);
    mTrackBuild->deleteLater();
    mTrackBuild = nullptr;
}

const MapTrackSource *MapItem::takeFrameOf(QObject *model)
{
    const MapTrackSource *source = sourceOf(model);
    if (source) {
        double llh[3];
        source->enuRef(llh);
        mView->setEnuRef(llh[0], llh[1], llh[2]);
    }
    return source;
}

void MapItem::showTrack(QObject *model)
{
    const MapTrackSource *source = takeFrameOf(model);
    if (!source)
        return;
    const Overlay before = overlay();
    const quint64 generation = source->trackGeneration();
    const bool rebuilt = model != mTrackModel || generation != mTrackGeneration;
    if (rebuilt) {
        mView->setInfoTraceNow(TrackTrace);
        mView->clearAllInfoTraces();
        dropTrackBuild();
        const QList<QPointF> points = source->trackPoints();
        if (points.size() < kBackgroundTrackPoints)
            addPoints(points, kTrackDotRadius);
        else
            buildTrackInBackground(points);
        mTrackModel = model;
        mTrackGeneration = generation;
    } else {
        // The track is unchanged: only the cursor and the live fixes start over.
        mView->setInfoTraceNow(CursorTrace);
        mView->clearInfoTrace();
    }
    showLiveTrace(source);
    updateIfChanged(rebuilt, before);
}

void MapItem::showCursor(QObject *model, double t)
{
    const Overlay before = overlay();
    mView->setInfoTraceNow(CursorTrace);
    mView->clearInfoTrace();
    const MapTrackSource *source = sourceOf(model);
    double xy[2];
    if (source && t >= 0 && source->positionAt(t, xy))
        addPoints({QPointF(xy[0], xy[1])}, kCursorDotRadius);
    updateIfChanged(false, before);
}

void MapItem::showLive(QObject *model)
{
    const MapTrackSource *source = takeFrameOf(model);
    if (!source)
        return;
    const Overlay before = overlay();
    showLiveTrace(source);
    updateIfChanged(false, before);
}

MapItem::Overlay MapItem::overlay() const
{
    return {mView->getInfoTrace(CursorTrace), mView->getInfoTrace(LiveTrace)};
}

void MapItem::updateIfChanged(bool trackRebuilt, const Overlay &before)
{
    // The charts refresh the map whenever they repaint: a picture costs
    // tens of milliseconds, so one is drawn only when something moved.
    const Overlay now = overlay();
    if (trackRebuilt || now.cursor != before.cursor || now.live != before.live)
        markAndUpdate();
}

void MapItem::showLiveTrace(const MapTrackSource *source)
{
    mView->setInfoTraceNow(LiveTrace);
    mView->clearInfoTrace();
    const QList<QPointF> live = source->liveTrack();
    addPoints(live, kCursorDotRadius);
    if (mFollow && !live.isEmpty()) {
        mFollowed = live.last();
        mHasFollowed = true;
        mView->moveView(mFollowed.x(), mFollowed.y());
    }
}

QVariantList MapItem::followed() const
{
    if (!mHasFollowed)
        return {};
    return {mFollowed.x(), mFollowed.y()};
}

void MapItem::fitTrack()
{
    // The fit needs the item's size, known when the picture is prepared.
    mFitPending = true;
    markAndUpdate();
}

void MapItem::pan(double dx, double dy)
{
    mPanRemainder += QPointF(dx, dy);
    const QPoint step(int(std::lround(mPanRemainder.x())), int(std::lround(mPanRemainder.y())));
    mPanRemainder -= step;
    if (!step.isNull()) {
        // One drag of the view from its centre moves the content by whole pixels.
        const QPointF centre(std::round(width() * 0.5), std::round(height() * 0.5));
        sendMouse(mView.get(), QEvent::MouseButtonPress, centre, Qt::LeftButton);
        sendMouse(mView.get(), QEvent::MouseMove, centre + step, Qt::LeftButton);
        sendMouse(mView.get(), QEvent::MouseButtonRelease, centre + step, Qt::NoButton);
    }
    markAndUpdate();
}

void MapItem::zoom(double factor)
{
    if (factor > 0)
        mView->setScaleFactor(factor * mView->getScaleFactor());
    markAndUpdate();
}

void MapItem::markAndUpdate()
{
    mDirty = true;
    polish();
    // A hidden map (kept for later) has nothing to show: its painted node
    // would still be given a fresh picture each time.
    if (isVisible())
        update();
}

void MapItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        markAndUpdate();
}

void MapItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        FrameBudget::watchFrames(value.window);
        return;
    }
    // A map kept while hidden draws what it was shown meanwhile once seen.
    if (change != ItemVisibleHasChanged)
        return;
    if (!value.boolValue) {
        mPictureStale = true;
    } else if (mDirty || mFitPending || mPaintSkipped) {
        polish();
        update();
    }
}

// Runs while the GUI thread waits. A hidden map (kept for later, or made
// before its panel shows) paints nothing: a painted item's paint alone
// copies a picture of its whole size. It paints once it shows.
QSGNode *MapItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *data)
{
    if (!isVisible()) {
        mPaintSkipped = true;
        return old;
    }
    mPaintSkipped = false;
    // Before its first picture the map shows nothing: a node would be a
    // picture of its size made and copied in the frame that shows it (a
    // log just taken over), only to show the background.
    if (!old && !mPictureShown)
        return nullptr;
    return QQuickPaintedItem::updatePaintNode(old, data);
}

void MapItem::updatePolish()
{
    const int w = int(std::round(width()));
    const int h = int(std::round(height()));
    if (w < 1 || h < 1)
        return;
    // Hidden (a page kept for later), it neither draws nor fetches tiles.
    // It takes the memory of its picture once, though: a megabyte of fresh
    // pages faulted in while it waits rather than in the frame that first
    // shows it, with a log just opened.
    if (!isVisible()) {
        if (mPicture.isNull()) {
            mPicture = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            mPicture.fill(Qt::transparent);
        }
        return;
    }
    if (mTrackBuild) {
        // The new track is on its way: the last picture stays, unless it
        // is from before the map was hidden (another log, most likely). A
        // map without a picture yet shows none until the track is there.
        if (mPictureShown && (mPictureStale || mPicture.size() != QSize(w, h))) {
            if (mPicture.size() != QSize(w, h))
                mPicture = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            mPicture.fill(mView->palette().color(QPalette::Window));
            mPictureStale = false;
        }
        return;
    }
    if (mFitPending) {
        mView->resize(w, h);
        mView->zoomInOnInfoTrace(TrackTrace, kFitMargin, w, h);
        mFitPending = false;
        mDirty = true;
    }
    if (!mDirty && mPicture.size() == QSize(w, h))
        return;
    // The first picture also makes the map's texture in the frame's sync, a
    // copy of its size in fresh memory: it waits, a few frames at most, for
    // a frame that little else has spent time on (pages built, charts drawn).
    const bool firstWaits = !mPictureShown && mFirstPictureWaits < kFirstPictureMaxWaits &&
                            FrameBudget::spentNs() > kFirstPictureSpentNs;
    if (firstWaits)
        ++mFirstPictureWaits;
    if (firstWaits || !FrameBudget::claim()) {
        // The frame has had its time (a log taken over, charts drawn): the
        // last picture, if any, stays for one more frame.
        QMetaObject::invokeMethod(this, &MapItem::markAndUpdate, Qt::QueuedConnection);
        return;
    }
    FrameBudget::Spending spending;

    mView->resize(w, h);
    // Drawn over the last picture when the size holds: fresh memory for
    // each picture costs more than the drawing.
    if (mPicture.size() != QSize(w, h))
        mPicture = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    mPicture.fill(Qt::transparent);
    mView->render(&mPicture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    mDirty = false;
    mPictureStale = false;
    mPictureShown = true;
    noteTiles();
}

void MapItem::noteTiles()
{
    const MapWidget::TileCounts tiles = mView->lastTileCounts();
    QString note;
    if (tiles.failed > 0) {
        const QString why = mView->osmClient()->lastFailure();
        note = why.isEmpty()
                   ? tr("The map could not be downloaded: the track is drawn without it.")
                   : tr("The map could not be downloaded (%1): the track is drawn without it.").arg(why);
    } else if (tiles.missing > 0) {
        note = tr("Downloading the map...");
    }
    if (note == mTileNote)
        return;
    mTileNote = note;
    Q_EMIT tileNoteChanged();
}

void MapItem::paint(QPainter *painter)
{
    // Runs on the render thread under the threaded loop while the GUI
    // thread waits: it only draws what updatePolish() prepared.
    if (!mPicture.isNull())
        painter->drawImage(0, 0, mPicture);
}
