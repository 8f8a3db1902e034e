#include "pictureblitnode.h"

#include <QPainter>
#include <QQuickWindow>
#include <QRegion>
#include <QSGRendererInterface>

PictureBlitNode::PictureBlitNode(QQuickWindow *window)
    : mWindow(window)
{
}

void PictureBlitNode::setPicture(const PictureLayers &layers, const QRect &part, const QRectF &rect)
{
    // The part shows the same as long as its pictures and the share of it
    // the second one covers stay.
    const bool same = part == mPart && rect == mRect && layers.base.cacheKey() == mLayers.base.cacheKey() &&
                      layers.over.cacheKey() == mLayers.over.cacheKey() &&
                      (layers.over.isNull() || (layers.overArea & part) == (mLayers.overArea & part));
    const bool moved = rect != mRect;
    mLayers = layers;
    mPart = part;
    mRect = rect;
    if (!same)
        markDirty(moved ? QSGNode::DirtyMaterial | QSGNode::DirtyGeometry : QSGNode::DirtyMaterial);
}

QSGRenderNode::StateFlags PictureBlitNode::changedStates() const
{
    return {};
}

QSGRenderNode::RenderingFlags PictureBlitNode::flags() const
{
    // A picture without an alpha channel hides what lies under it, so the
    // renderer need not paint that.
    RenderingFlags f = BoundedRectRendering;
    if (!mLayers.base.hasAlphaChannel() && (mLayers.over.isNull() || !mLayers.over.hasAlphaChannel()))
        f |= OpaqueRendering;
    return f;
}

QRectF PictureBlitNode::rect() const
{
    return mRect;
}

void PictureBlitNode::copy(QPainter *painter, const QRectF &target, const QImage &picture,
                           const QPointF &origin) const
{
    if (target.isEmpty())
        return;
    const qreal scale = picture.devicePixelRatio();
    painter->drawImage(target, picture, QRectF((target.topLeft() - origin) * scale, target.size() * scale));
}

void PictureBlitNode::blit(QPainter *painter, const QRect &target, const QImage &picture, const QPoint &at)
{
    if (!target.isEmpty())
        painter->drawImage(target.topLeft(), picture, target.translated(-at));
}

void PictureBlitNode::render(const RenderState *state)
{
    auto *painter = static_cast<QPainter *>(
        mWindow->rendererInterface()->getResource(mWindow, QSGRendererInterface::PainterResource));
    const QRegion *region = state->clipRegion();
    // An empty region: nothing of the node is repainted, it lies outside
    // its clip.
    if (!painter || mLayers.base.isNull() || (region && region->isEmpty()))
        return;
    // The renderer saves the painter's state around this node.
    painter->setOpacity(inheritedOpacity());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QTransform toWorld = matrix()->toTransform();
    const qreal scale = mLayers.base.devicePixelRatio();
    // Where the pictures' pixel (0, 0) lies in the item.
    const QPointF origin = mRect.topLeft() - QPointF(mPart.topLeft()) / scale;
    const bool layered = !mLayers.over.isNull() && !mLayers.overArea.isEmpty();
    painter->setTransform(QTransform());
    // The rectangles are copied in whole pixels of the frame, which the
    // pictures' are only when both are drawn at one pixel a unit.
    const bool wholePixels = region && scale == 1 && toWorld.type() <= QTransform::TxTranslate &&
                             painter->deviceTransform().type() == QTransform::TxNone;
    if (!wholePixels) {
        // Rotated, scaled, without a region or on a display of more pixels
        // than units: the pictures through the clip.
        const QRectF overArea(origin + QPointF(mLayers.overArea.topLeft()) / scale,
                              QSizeF(mLayers.overArea.size()) / scale);
        if (region)
            painter->setClipRegion(*region, Qt::ReplaceClip);
        painter->setTransform(toWorld);
        if (layered) {
            painter->save();
            painter->setClipRect(overArea, Qt::IntersectClip);
            copy(painter, mRect.intersected(overArea), mLayers.over, origin);
            painter->restore();
            painter->setClipRegion(
                QRegion(mRect.toAlignedRect()).subtracted(QRegion(overArea.toAlignedRect())),
                Qt::IntersectClip);
        }
        copy(painter, mRect, mLayers.base, origin);
        return;
    }
    // The region is in the window's pixels, as are the pictures once moved:
    // their pixel (0, 0) on the pixel the raster engine rounds a picture
    // drawn there to, and every copy whole pixels of it. A copy of a
    // fraction of a pixel, where a repainted rectangle ends inside a pixel
    // the part only partly covers, the raster engine takes for an empty
    // source and copies the whole picture instead: a picture-high smear
    // below or beside that rectangle, outside anything the frame repaints.
    const QPointF placed = origin + QPointF(toWorld.dx(), toWorld.dy());
    const QPoint at(qRound(placed.x()), qRound(placed.y()));
    const QRect shown = mPart.translated(at);
    const QRect overShown = mLayers.overArea.translated(at);
    painter->setClipping(false);
    for (const QRect &part : *region) {
        const QRect target = shown & part;
        if (target.isEmpty())
            continue;
        if (!layered) {
            blit(painter, target, mLayers.base, at);
            continue;
        }
        // The second picture where it lies, the first around it.
        const QRect over = target & overShown;
        if (over.isEmpty()) {
            blit(painter, target, mLayers.base, at);
            continue;
        }
        blit(painter, over, mLayers.over, at);
        const QRect above(target.left(), target.top(), target.width(), over.top() - target.top());
        const QRect below(target.left(), over.bottom() + 1, target.width(), target.bottom() - over.bottom());
        const QRect left(target.left(), over.top(), over.left() - target.left(), over.height());
        const QRect right(over.right() + 1, over.top(), target.right() - over.right(), over.height());
        for (const QRect &around : {above, below, left, right})
            blit(painter, around, mLayers.base, at);
    }
}
