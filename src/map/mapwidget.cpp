/*
 * Draws map tiles, a grid, traces of points and text from one scale, in pixels per millimetre, and
 * an offset in pixels. The setters store state and ask for a repaint; paint() first brings scale
 * and offset into range with limitView(), then builds the transform that the tile, grid and trace
 * steps share. Painting also refills mVisiblePoints, which the pointer handling searches for the
 * nearest dot, and mTileCounts. Tiles not at hand are requested while drawing, and their arrival
 * causes another repaint. Adding to or clearing the current trace needs a valid mInfoTraceNow,
 * which setInfoTraceNow() provides by growing the list.
 */
#include "mapwidget.h"

#include "map/maplog.h"
#include "map/osmclient.h"
#include "session/geodesy.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Lines and dots nearer than this to the last one drawn are skipped, in
// pixels per thousand (metres times pixels per millimetre).
constexpr double kMinSpacing = 0.02;
constexpr int kMaxTileRows = 40;
const char *const kMonoFamily = "DejaVu Sans Mono";

double roundAway(double v)
{
    return std::round(v); // std::round rounds halves away from zero
}

// Writes each segment's line as a*x + b*y = c, solves the pair by Cramer's rule and then checks
// that the solution lies within the bounds of both segments. Touching ends count as crossing.
bool lineSegmentIntersection(const QPointF &p1, const QPointF &p2, const QPointF &p3, const QPointF &p4)
{
    // The determinant is near 0 for parallel lines and for a segment without length, and dividing
    // by it would give no usable point. A segment lying along one edge of a rectangle is thus not
    // found on that edge; segmentVisible() finds it by its ends or by the adjoining edges.
    const double d = (p3.x() - p4.x()) * (p2.y() - p1.y()) + (p2.x() - p1.x()) * (p4.y() - p3.y());
    if (std::fabs(d) < 0.000001)
        return false;
    const double c1 = p1.x() * (p2.y() - p1.y()) + p1.y() * (p1.x() - p2.x());
    const double c2 = p3.x() * (p4.y() - p3.y()) + p3.y() * (p3.x() - p4.x());
    const double x = (c1 * (p3.x() - p4.x()) + (p2.x() - p1.x()) * c2) / d;
    const double y = (c2 * (p2.y() - p1.y()) - (p4.y() - p3.y()) * c1) / d;

    const auto within = [](double v, double a, double b) {
        // A level or upright segment has a == b, so rounding in the division could push a true
        // crossing just outside. The slack grows with the coordinates: at 1000000 mm it is 0.0001
        // mm.
        const double slack = std::max(std::fabs(a), std::fabs(b)) * 1e-10;
        return v >= std::min(a, b) - slack && v <= std::max(a, b) + slack;
    };
    return within(x, p1.x(), p2.x()) && within(y, p1.y(), p2.y()) && within(x, p3.x(), p4.x()) &&
           within(y, p3.y(), p4.y());
}

// Edges count as inside. The rectangle must have top() <= bottom(), which paint() ensures by
// passing the smaller y as its top.
bool inRect(const QPointF &p, const QRectF &r)
{
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

bool segmentVisible(const QPointF &a, const QPointF &b, const QRectF &r)
{
    if (inRect(a, r) || inRect(b, r))
        return true;
    // With both ends outside, the segment can still pass through the view, and then it must cross
    // an edge. Without this test, long lines would vanish when zoomed in between two points.
    return lineSegmentIntersection(a, b, r.topLeft(), r.topRight()) ||
           lineSegmentIntersection(a, b, r.topRight(), r.bottomRight()) ||
           lineSegmentIntersection(a, b, r.bottomRight(), r.bottomLeft()) ||
           lineSegmentIntersection(a, b, r.bottomLeft(), r.topLeft());
}

} // namespace

MapWidget::MapWidget(QWidget *parent)
    : QWidget(parent)
    , mOsm(new OsmClient(this))
{
    mOsm->setTileServerUrl(OsmClient::defaultTileServer());
    connect(mOsm, &OsmClient::tileReady, this, &MapWidget::tileReady);
    connect(mOsm, &OsmClient::errorGetTile, this, &MapWidget::errorGetTile);
    // Move events then arrive with no button held, so mouseMoveEvent() can look for the dot under
    // a hovering pointer.
    setMouseTracking(true);
}

// Takes latitude and longitude in degrees. This moves the tiles under the traces but leaves the
// points as they are, so points must be given in metres about this same reference.
void MapWidget::setEnuRef(double lat, double lon, double height)
{
    mRefLat = lat;
    mRefLon = lon;
    mRefHeight = height;
    update();
}

// Needs room for three doubles and fills them in the order latitude, longitude, height.
void MapWidget::getEnuRef(double *llh) const
{
    llh[0] = mRefLat;
    llh[1] = mRefLon;
    llh[2] = mRefHeight;
}

void MapWidget::setDrawOpenStreetmap(bool draw)
{
    mDrawTiles = draw;
    update();
}

void MapWidget::setDrawGrid(bool draw)
{
    if (draw == mDrawGrid)
        return;
    mDrawGrid = draw;
    update();
}

void MapWidget::setDrawInfoText(bool draw)
{
    mDrawInfoText = draw;
    update();
}

void MapWidget::setDrawOsmStats(bool draw)
{
    mDrawOsmStats = draw;
    update();
}

void MapWidget::setInfoTraceNow(int traceNow)
{
    if (traceNow < 0)
        return;
    const int previous = mInfoTraceNow;
    mInfoTraceNow = traceNow;
    // Growing the list here keeps mInfoTraces[mInfoTraceNow] valid for the methods that add to or
    // clear the current trace without checking the index.
    while (mInfoTraces.size() < traceNow + 1)
        mInfoTraces.append(QList<LocPoint>());
    update();
    if (previous != traceNow)
        Q_EMIT infoTraceChanged(traceNow);
}

void MapWidget::addInfoPoint(LocPoint &info, bool updateMap)
{
    mInfoTraces[mInfoTraceNow].append(info);
    if (updateMap)
        update();
}

void MapWidget::addInfoPoints(QList<LocPoint> points)
{
    QList<LocPoint> &trace = mInfoTraces[mInfoTraceNow];
    // An empty trace takes over the list instead of copying point by point, which matters for
    // tracks of tens of thousands of points.
    if (trace.isEmpty())
        trace = std::move(points);
    else
        trace.append(points);
    update();
}

// Replaces a trace without making it current, so a track finished in the background can be put in
// place while later additions still go to the trace selected before.
void MapWidget::setInfoTrace(int trace, QList<LocPoint> points)
{
    if (trace < 0)
        return;
    while (mInfoTraces.size() < trace + 1)
        mInfoTraces.append(QList<LocPoint>());
    mInfoTraces[trace] = std::move(points);
    update();
}

void MapWidget::clearInfoTrace()
{
    mInfoTraces[mInfoTraceNow].clear();
    update();
}

void MapWidget::clearAllInfoTraces()
{
    // The traces are emptied but not removed, so the current index stays valid.
    for (QList<LocPoint> &trace : mInfoTraces)
        trace.clear();
    update();
}

// The tile itself is not kept here: the repaint asks the client for it again in drawTiles().
void MapWidget::tileReady(OsmTile tile)
{
    Q_UNUSED(tile)
    update();
}

void MapWidget::errorGetTile(QString reason)
{
    qCWarning(lcMap) << "OSM tile error:" << reason;
}

void MapWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paint(painter, event->rect().width(), event->rect().height());
}

// Gives a step in millimetres that is 1 or 5 times a power of ten, aiming at roughly 100 pixels.
// At a scale of 0.02, g is 5000 and its logarithm 3.7 rounds up to 4, so the step is 10000 / 2 =
// 5000 mm, or 100 pixels. At 0.04, g is about 2500 and 3.4 rounds down to 3, so the step is 1000
// mm, or 40 pixels.
double MapWidget::gridStep(double scale)
{
    const double g = 20.0 * std::ceil(1.0 / (scale * 10.0 / 50.0));
    const double l = std::log10(g);
    const double r = roundAway(l);
    const double p = std::pow(10.0, r);
    return r > l ? p / 2.0 : p;
}

// Picks the unit by size: 500 mm reads 50 cm, 5000 mm reads 5 m and 1000000 mm reads 1 km.
QString MapWidget::gridResolutionText(double stepMm)
{
    const double r = stepMm / 1000.0;
    if (r >= 1000.0)
        return QString::asprintf("Grid res: %.0f km", r / 1000.0);
    if (r >= 1.0)
        return QString::asprintf("Grid res: %.0f m", r);
    return QString::asprintf("Grid res: %.0f cm", r * 100.0);
}

// Each doubling of the scale raises the zoom by one, and the cosine lowers it away from the
// equator, where a tile covers less ground. At a scale of 0.001 the equator gives log2(100000) =
// 16.6, so 17, and latitude 60 gives 15.6, so 16, both before the cap.
int MapWidget::tileZoomFor(double latitude, double scale)
{
    constexpr double resolutionFactor = 1.0;
    const double z =
        roundAway(std::log2(std::cos(latitude * kPi / 180.0) * scale * 100000000.0 * resolutionFactor));
    if (z > kTileZoomLimit)
        return kTileZoomLimit;
    // NaN fails the comparison above, so it is caught here, before a conversion to int that would
    // be undefined for it.
    return z < 0 || std::isnan(z) ? 0 : int(z);
}

void MapWidget::limitView()
{
    // NaN passes both clamps below and would leave the map blank for good.
    if (!std::isfinite(mScale)) {
        mScale = kDefaultScale;
        mXOffset = 0;
        mYOffset = 0;
    }
    if (!std::isfinite(mXOffset) || !std::isfinite(mYOffset)) {
        mXOffset = 0;
        mYOffset = 0;
    }
    const double limited = std::clamp(mScale, kMinScale, kMaxScale);
    if (limited != mScale) {
        // Offsets are in pixels, so they shrink or grow with the scale to keep the same place at
        // the centre.
        mXOffset *= limited / mScale;
        mYOffset *= limited / mScale;
        mScale = limited;
    }
    // Keeps the view's centre within 2000 km (2000000000 mm) of the reference point on each axis.
    // It uses the scale already limited above, so it has to come after that step.
    const double maxOffset = mScale * 2000000000.0;
    mXOffset = std::clamp(mXOffset, -maxOffset, maxOffset);
    mYOffset = std::clamp(mYOffset, -maxOffset, maxOffset);
}

// Gives the visible area in metres. With a scale of 0.05, an x offset of -500 and a width of 800,
// the centre lies at 10 m and half the width is 8 m, so the view runs from 2 m to 18 m.
MapWidget::ViewRect MapWidget::viewRect(int width, int height) const
{
    const double cx = -mXOffset / mScale / 1000.0;
    const double cy = -mYOffset / mScale / 1000.0;
    const double hw = width / mScale / 1000.0 / 2.0;
    const double hh = height / mScale / 1000.0 / 2.0;
    return {cx - hw, cx + hw, cy - hh, cy + hh};
}

void MapWidget::paint(QPainter &painter, int width, int height, bool highQuality)
{
    const bool smooth = highQuality || mAntialiasDrawings;
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setRenderHint(QPainter::TextAntialiasing, smooth);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);

    limitView();

    painter.setPen(QPen());
    QFont font = this->font();
    font.setPointSize(10);
    font.setFamily(QLatin1String(kMonoFamily));
    painter.setFont(font);

    QTransform drawTrans;
    // Points pass through these steps in reverse: rotated first, then scaled with y turned
    // upwards, then moved so that the reference point lands at the view's centre plus the offset.
    drawTrans.translate(mXOffset + width / 2, height / 2 - mYOffset);
    drawTrans.scale(mScale, -mScale);
    drawTrans.rotate(mRotation);

    const double step = gridStep(mScale);
    const ViewRect view = viewRect(width, height);
    // Built from the bottom edge to the top one, so that in these y-up coordinates top() holds the
    // smaller y, as inRect() expects.
    const QRectF viewMm(QPointF(view.left * 1000.0, view.bottom * 1000.0),
                        QPointF(view.right * 1000.0, view.top * 1000.0));

    // Reset even when tiles are off, so that counts from an earlier picture do not linger.
    mTileCounts = {};
    if (mDrawTiles)
        drawTiles(painter, drawTrans, view, highQuality);
    if (mDrawGrid)
        drawGrid(painter, drawTrans, step, width, height);

    // Refilled by drawInfoPoints() below, so the pointer finds just the dots of the latest
    // picture.
    mVisiblePoints.clear();
    int segments = 0;
    int points = 0;
    // Later traces are drawn over earlier ones, and within a trace the dots cover the lines.
    for (int i = 0; i < mInfoTraces.size(); ++i) {
        const QList<LocPoint> &trace = mInfoTraces.at(i);
        const bool current = i == mInfoTraceNow;
        segments += drawInfoLines(painter, trace, drawTrans, viewMm);
        // Red dots end on top of the others.
        for (DotGroup group : {DotGroup::Green, DotGroup::Other, DotGroup::Red})
            points += drawInfoPoints(painter, trace, current, group, drawTrans, viewMm, kMinSpacing);
    }

    // Text from here on is placed in plain pixels, from the top left corner.
    painter.setWorldTransform(QTransform());
    drawTexts(painter, step, segments, points, width);
    if (mDrawTiles)
        drawCredit(painter, width, height);
    // Ends the caller's painter: nothing more can be drawn with it unless begin() is called again.
    painter.end();
}

void MapWidget::drawTiles(QPainter &painter, const QTransform &drawTrans, const ViewRect &view,
                          bool highQuality)
{
    const int z = tileZoomFor(mRefLat, mScale);
    mTileZoom = z;
    const int tx = OsmTile::long2tilex(mRefLon, z);
    const int ty = OsmTile::lat2tiley(mRefLat, z);

    // The north-west corner of the tile holding the reference point.
    const double ref[3] = {mRefLat, mRefLon, mRefHeight};
    const double corner[3] = {OsmTile::tiley2lat(ty, z), OsmTile::tilex2long(tx, z), 0.0};
    double enu[3];
    Geodesy::llhToEnu(ref, corner, enu);
    const double ex = enu[0];
    const double ey = enu[1];
    // One width in metres, taken at the reference latitude, serves for all tiles of the picture,
    // so they form an even square grid around the reference tile.
    const double wt = OsmTile::lat2width(mRefLat, z);

    if (!highQuality)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, mSmoothTiles);
    QTransform flipped = drawTrans;
    flipped.scale(1, -1); // pictures stand upright
    painter.setWorldTransform(flipped);

    // Columns and rows to step back from the reference tile so that the first tile starts at or
    // beyond the view's north-west corner. With tiles 100 m wide and a left edge at -250 m, c0 is
    // 3.
    const int c0 = int(std::ceil(-view.left / wt));
    const int r0 = int(std::ceil(view.top / wt));
    for (int i = 0; i < kMaxTileRows; ++i) {
        for (int j = 0; j < kMaxTileRows; ++j) {
            const double x = ex + (j - c0) * wt;
            const double y = ey - (i - r0) * wt;
            // Ends the row once it is past the right edge. Rows far enough below the view end at
            // their first tile, so the remaining ones cost almost nothing.
            if (x > view.right || y + wt < view.bottom)
                break;
            const int tileX = tx - c0 + j;
            const int tileY = ty - r0 + i;
            int res = 0;
            const OsmTile tile = mOsm->getTile(z, tileX, tileY, res);
            painter.drawPixmap(QRectF(std::trunc(1000.0 * x), std::trunc(-1000.0 * y),
                                      std::trunc(1000.0 * wt), std::trunc(1000.0 * wt)),
                               tile.pixmap(), QRectF(tile.pixmap().rect()));
            // With the queue full the tile is left out for now; a later paint, such as the one
            // tileReady() asks for, requests it again.
            if (res == OsmClient::NotAvailable && !mOsm->downloadQueueFull())
                mOsm->downloadTile(z, tileX, tileY);
            // Tiles laid beyond the west and north edges are not seen.
            if (x + wt > view.left && y - wt < view.top) {
                if (res == OsmClient::NotAvailable) {
                    ++mTileCounts.missing;
                    if (mOsm->hasFailed(z, tileX, tileY))
                        ++mTileCounts.failed;
                }
            }
        }
    }

    painter.setWorldTransform(drawTrans);
    // Puts back the hint paint() had set, which without high quality equals mAntialiasDrawings.
    if (!highQuality)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, mAntialiasDrawings);
}

void MapWidget::drawGrid(QPainter &painter, const QTransform &drawTrans, double step, int width, int height)
{
    // Positions are mapped by hand through drawTrans, so that line widths stay in pixels and the
    // labels are not flipped with the y axis.
    painter.setWorldTransform(QTransform());
    const QPen zeroPen(QColor(200, 52, 52), 3);
    const QPen mainPen(Qt::blue, 0);
    const QPen halfPen(Qt::gray, 0);

    // Finds the range of lines as multiples of the step, so that one falls on zero. It reaches
    // about a full view size to either side of the centre, twice what is visible: at a scale of
    // 0.05, a step of 1000 mm, a size of 810 and no offset, it runs from -17000 to 17000 mm while
    // 8100 mm show on each side.
    const auto extent = [this, step](double offset, int size, double *start, double *end) {
        const double cells = std::ceil(size / step / mScale);
        *start = -step * std::ceil(offset / step / mScale) - step * cells;
        *end = step * cells - step * std::floor(offset / step / mScale);
    };
    double xs, xe, ys, ye;
    extent(mXOffset, width, &xs, &xe);
    extent(mYOffset, height, &ys, &ye);

    // Repeated adding can miss zero by a tiny amount; snapping it gives the axis its own pen and
    // avoids a label of "-0.00 m".
    const auto atZero = [](double v) { return std::fabs(v) < 0.001 ? 0.0 : v; };
    // Odd lines are grey and carry no label. The comparison is with 0 because the remainder of a
    // negative odd number is -1.
    const auto odd = [step](double v) { return qint64(v / step) % 2 != 0; };
    const auto label = [](double v) { return QString::asprintf("%.2f m", v / 1000.0); };

    for (double x = xs; x < xe;) {
        const double xv = atZero(x);
        if (odd(xv)) {
            painter.setPen(halfPen);
        } else {
            // The saved state undoes the move and quarter turn of the label; the line's pen is set
            // after restore(), which would otherwise replace it.
            painter.save();
            painter.setPen(Qt::black);
            painter.translate(drawTrans.map(QPointF(xv, 0)).x() - 5, height - 10);
            painter.rotate(-90);
            painter.drawText(0, 0, label(xv));
            painter.restore();
            painter.setPen(xv == 0.0 ? zeroPen : mainPen);
        }
        painter.drawLine(drawTrans.map(QPointF(xv, ys)), drawTrans.map(QPointF(xv, ye)));
        x = xv + step;
    }

    for (double y = ys; y < ye;) {
        const double yv = atZero(y);
        if (odd(yv)) {
            painter.setPen(halfPen);
        } else {
            painter.setPen(Qt::black);
            painter.drawText(10, int(drawTrans.map(QPointF(0, yv)).y() - 5), label(yv));
            painter.setPen(yv == 0.0 ? zeroPen : mainPen);
        }
        painter.drawLine(drawTrans.map(QPointF(xs, yv)), drawTrans.map(QPointF(xe, yv)));
        y = yv + step;
    }
}

int MapWidget::drawInfoLines(QPainter &painter, const QList<LocPoint> &trace, const QTransform &drawTrans,
                             const QRectF &viewMm)
{
    if (trace.size() < 2)
        return 0;
    painter.setWorldTransform(QTransform());
    painter.setPen(QPen(Qt::darkGreen, 3));
    painter.setBrush(Qt::green);

    int drawn = 0;
    qsizetype last = 0;
    for (qsizetype j = 1; j < trace.size(); ++j) {
        const LocPoint &from = trace.at(last);
        const LocPoint &to = trace.at(j);
        // Metres times pixels per millimetre is thousands of pixels, so 0.02 means 20 pixels: at a
        // scale of 0.05, points less than 0.4 m from the last kept one are passed over. Since
        // `last` stays put meanwhile, slow movement adds up until it is drawn.
        if (to.getDistanceTo(from) * mScale < kMinSpacing)
            continue;
        const QPointF a = from.getPointMm();
        const QPointF b = to.getPointMm();
        if (to.getDrawLine() && segmentVisible(a, b, viewMm)) {
            painter.drawLine(drawTrans.map(a), drawTrans.map(b));
            ++drawn;
        }
        // Moves on even when no line was drawn, so a hidden stretch or a gap is not bridged by a
        // later line.
        last = j;
    }
    return drawn;
}

// Draws the dots of one colour group and returns how many. The spacing is measured within the
// group, so a green dot does not crowd out a red one next to it. For a trace that is not current,
// the whole trace falls in the Other pass.
int MapWidget::drawInfoPoints(QPainter &painter, const QList<LocPoint> &trace, bool current, DotGroup group,
                              const QTransform &drawTrans, const QRectF &viewMm, double minDistance)
{
    // Every trace but the current one is drawn grey.
    const auto groupOf = [current](const QColor &color) {
        if (!current)
            return DotGroup::Other;
        if (color == QColor(Qt::darkGreen) || color == QColor(Qt::green))
            return DotGroup::Green;
        if (color == QColor(Qt::darkRed) || color == QColor(200, 52, 52))
            return DotGroup::Red;
        return DotGroup::Other;
    };

    painter.setWorldTransform(QTransform());
    int drawn = 0;
    const LocPoint *lastDrawn = nullptr;
    for (const LocPoint &point : trace) {
        if (groupOf(point.getColor()) != group)
            continue;
        const QPointF mm = point.getPointMm();
        if (!inRect(mm, viewMm))
            continue;
        if (lastDrawn && lastDrawn->getDistanceTo(point) * mScale < minDistance)
            continue;

        const QColor color = current ? point.getColor() : QColor(Qt::gray);
        painter.setBrush(color);
        painter.setPen(color);
        const double r = point.getRadius();
        painter.drawEllipse(drawTrans.map(mm), r, r);
        // The pointer search gets a copy with the colour as drawn, leaving the trace itself
        // unchanged.
        LocPoint shown = point;
        shown.setColor(color);
        mVisiblePoints.append(shown);
        ++drawn;
        lastDrawn = &point;

        if (mScale > mInfoTextThreshold && !point.getInfo().isEmpty()) {
            // Dividing by the scale makes this 5 pixels to the right of the dot's centre at any
            // zoom.
            const QPointF at = drawTrans.map(mm + QPointF(5.0 / mScale, 0));
            painter.setPen(Qt::black);
            painter.setFont(QFont(QLatin1String(kMonoFamily)));
            painter.drawText(QRectF(at.x(), at.y() - 20, 500, 520), Qt::AlignLeft | Qt::AlignTop,
                             point.getInfo());
        }
    }
    return drawn;
}

void MapWidget::drawTexts(QPainter &painter, double step, int segments, int points, int width)
{
    // Labels beside the dots may have left another font on the painter, so it is set again here.
    QFont font = painter.font();
    font.setFamily(QLatin1String(kMonoFamily));
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(Qt::black);

    const int x = int(std::trunc(width - 250.0));
    int y = 30;
    // Each text written moves the next one 20 pixels down, so lines left out leave no gap.
    const auto line = [&](const QString &text) {
        painter.drawText(x, y, text);
        y += 20;
    };
    if (mDrawGrid)
        line(gridResolutionText(step));
    if (!mDrawInfoText)
        return;
    line(QString::asprintf("Zoom: %.7f", mScale));
    if (mDrawTiles) {
        line(QString::asprintf("OSM zoom: %d", mTileZoom));
        if (mDrawOsmStats) {
            line(QString::asprintf("DL Tiles: %d", mOsm->getTilesDownloaded()));
            line(QString::asprintf("HDD Tiles: %d", mOsm->getHddTilesLoaded()));
            line(QString::asprintf("RAM Tiles: %d", mOsm->getRamTilesLoaded()));
        }
    }
    if (segments > 0)
        line(QString::asprintf("Info seg: %d", segments));
    if (points > 0)
        line(QString::asprintf("Info pts: %d", points));
}

void MapWidget::drawCredit(QPainter &painter, int width, int height)
{
    const QString text = QStringLiteral("\u00A9 OpenStreetMap contributors");
    const QFont saved = painter.font();
    QFont font = saved;
    // Shrinks the text a point at a time until it fits with its margin, but not below 6 points,
    // even if it is still too wide then.
    while (font.pointSize() >= 7 && QFontMetrics(font).horizontalAdvance(text) + 8 > width)
        font.setPointSize(font.pointSize() - 1);
    const QFontMetrics metrics(font);
    const int boxWidth = metrics.horizontalAdvance(text) + 8;
    const int boxHeight = metrics.height() + 4;
    const QRect box(width - boxWidth, height - boxHeight, boxWidth, boxHeight);
    painter.setFont(font);
    painter.fillRect(box, QColor(255, 255, 255, 200));
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.setFont(saved);
}
