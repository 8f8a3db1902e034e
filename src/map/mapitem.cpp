#include "mapitem.h"

#include "map/maptracksource.h"
#include "map/mapwidget.h"
#include "map/osmclient.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QtQml>

#include <cmath>

namespace {

const QString kTilesKey = QStringLiteral("mobile/logAnalysisMapTiles");
const QString kGridKey = QStringLiteral("mobile/logAnalysisMapGrid");

const MapTrackSource *sourceOf(QObject *model)
{
    return qobject_cast<MapTrackSource *>(model);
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
    for (const QPointF &p : points) {
        LocPoint point;
        point.setXY(p.x(), p.y());
        point.setRadius(radius);
        mView->addInfoPoint(point, false);
    }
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
    const quint64 generation = source->trackGeneration();
    if (model != mTrackModel || generation != mTrackGeneration) {
        mView->setInfoTraceNow(TrackTrace);
        mView->clearAllInfoTraces();
        addPoints(source->trackPoints(), kTrackDotRadius);
        mTrackModel = model;
        mTrackGeneration = generation;
    } else {
        // The track is unchanged: only the cursor and the live fixes start over.
        mView->setInfoTraceNow(CursorTrace);
        mView->clearInfoTrace();
    }
    showLiveTrace(source);
    markAndUpdate();
}

void MapItem::showCursor(QObject *model, double t)
{
    mView->setInfoTraceNow(CursorTrace);
    mView->clearInfoTrace();
    const MapTrackSource *source = sourceOf(model);
    double xy[2];
    if (source && t >= 0 && source->positionAt(t, xy))
        addPoints({QPointF(xy[0], xy[1])}, kCursorDotRadius);
    markAndUpdate();
}

void MapItem::showLive(QObject *model)
{
    const MapTrackSource *source = takeFrameOf(model);
    if (!source)
        return;
    showLiveTrace(source);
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
    update();
}

void MapItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        markAndUpdate();
}

void MapItem::updatePolish()
{
    const int w = int(std::round(width()));
    const int h = int(std::round(height()));
    if (w < 1 || h < 1)
        return;
    if (mFitPending) {
        mView->resize(w, h);
        mView->zoomInOnInfoTrace(TrackTrace, kFitMargin, w, h);
        mFitPending = false;
        mDirty = true;
    }
    if (!mDirty && mPicture.size() == QSize(w, h))
        return;

    mView->resize(w, h);
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    mView->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    mPicture = picture;
    mDirty = false;
}

void MapItem::paint(QPainter *painter)
{
    // Runs on the render thread under the threaded loop while the GUI
    // thread waits: it only draws what updatePolish() prepared.
    if (!mPicture.isNull())
        painter->drawImage(0, 0, mPicture);
}
