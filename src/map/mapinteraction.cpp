// The operations of the map view that change what it shows: zoom about the
// centre, centring on a point, fitting a trace, and dragging.
#include "mapwidget.h"

#include <QCursor>
#include <QMouseEvent>

#include <cmath>
#include <limits>

void MapWidget::setScaleFactor(double scale)
{
    // The offsets follow, so the point at the centre stays there.
    const double ratio = scale / mScale;
    mScale = scale;
    mXOffset *= ratio;
    mYOffset *= ratio;
    update();
}

void MapWidget::moveView(double x, double y)
{
    mXOffset = -1000.0 * mScale * x;
    mYOffset = -1000.0 * mScale * y;
    update();
}

void MapWidget::zoomInOnInfoTrace(int trace, double margin, double width, double height)
{
    QList<LocPoint> points;
    if (trace < 0) {
        for (const QList<LocPoint> &t : std::as_const(mInfoTraces))
            points += t;
    } else {
        points = mInfoTraces.value(trace);
    }
    if (points.isEmpty())
        return;

    double xMin = std::numeric_limits<double>::max();
    double xMax = std::numeric_limits<double>::lowest();
    double yMin = xMin;
    double yMax = xMax;
    for (const LocPoint &p : std::as_const(points)) {
        xMin = std::min(xMin, p.getX());
        xMax = std::max(xMax, p.getX());
        yMin = std::min(yMin, p.getY());
        yMax = std::max(yMax, p.getY());
    }
    if (width <= 0 || height <= 0) {
        width = this->width();
        height = this->height();
    }

    if (xMax == xMin && yMax == yMin) {
        // One place: no extent to fit, so the scale stays and the view centres on it.
        moveView(xMin, yMin);
        return;
    }
    const double xSpan = (xMax - xMin) * (1.0 + margin);
    const double ySpan = (yMax - yMin) * (1.0 + margin);
    const double xLow = xMin - (xMax - xMin) * margin / 2.0;
    const double yLow = yMin - (yMax - yMin) * margin / 2.0;
    // A span of 0 on one axis gives an infinite ratio there; the other wins.
    mScale = std::min(width / (1000.0 * xSpan), height / (1000.0 * ySpan));
    mXOffset = -1000.0 * mScale * (xLow + xSpan / 2.0);
    mYOffset = -1000.0 * mScale * (yLow + ySpan / 2.0);
    update();
}

void MapWidget::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || e->modifiers() != Qt::NoModifier)
        return;
    mMouseLastX = int(std::lround(e->position().x()));
    mMouseLastY = int(std::lround(e->position().y()));
    if (!mClosestInfo.getInfo().isEmpty())
        Q_EMIT infoPointClicked(mClosestInfo);
}

void MapWidget::mouseMoveEvent(QMouseEvent *e)
{
    if ((e->buttons() & Qt::LeftButton) && e->modifiers() == Qt::NoModifier) {
        const int x = int(std::lround(e->position().x()));
        const int y = int(std::lround(e->position().y()));
        if (dragging() && (x != mMouseLastX || y != mMouseLastY)) {
            // The content follows the pointer: right is +x, down is -y.
            mXOffset += x - mMouseLastX;
            mYOffset -= y - mMouseLastY;
            Q_EMIT offsetChanged(mXOffset, mYOffset);
            update();
        }
        mMouseLastX = x;
        mMouseLastY = y;
    }
    updateClosestInfoPoint();
}

void MapWidget::mouseReleaseEvent(QMouseEvent *e)
{
    if (!(e->buttons() & Qt::LeftButton)) {
        mMouseLastX = kNoPointer;
        mMouseLastY = kNoPointer;
    }
}

void MapWidget::updateClosestInfoPoint()
{
    const QPoint p = mapFromGlobal(QCursor::pos());
    LocPoint pointer;
    pointer.setXY(std::trunc((p.x() - mXOffset - width() / 2) / mScale) / 1000.0,
                  std::trunc((-p.y() - mYOffset + height() / 2) / mScale) / 1000.0);

    double nearest = 1e30;
    const LocPoint *closest = nullptr;
    for (const LocPoint &candidate : std::as_const(mVisiblePoints)) {
        const double d = candidate.getDistanceTo(pointer);
        if (d < nearest) {
            nearest = d;
            closest = &candidate;
        }
    }
    if (closest && nearest * mScale < 0.02) {
        if (*closest != mClosestInfo) {
            mClosestInfo = *closest;
            update();
        }
    } else if (!mClosestInfo.getInfo().isEmpty()) {
        mClosestInfo.setInfo(QString());
        update();
    }
}
