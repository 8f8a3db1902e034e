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

void PictureBlitNode::render(const RenderState *state)
{
    auto *painter = static_cast<QPainter *>(
        mWindow->rendererInterface()->getResource(mWindow, QSGRendererInterface::PainterResource));
    if (!painter || mLayers.base.isNull())
        return;
    // The renderer saves the painter's state around this node.
    painter->setOpacity(inheritedOpacity());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QTransform toWorld = matrix()->toTransform();
    const QRegion *region = state->clipRegion();
    const qreal scale = mLayers.base.devicePixelRatio();
    // Where the pictures' pixel (0, 0) lies in the item.
    const QPointF origin = mRect.topLeft() - QPointF(mPart.topLeft()) / scale;
    const QRectF overArea(origin + QPointF(mLayers.overArea.topLeft()) / scale,
                          QSizeF(mLayers.overArea.size()) / scale);
    const bool layered = !mLayers.over.isNull() && !mLayers.overArea.isEmpty();
    if (!region || region->isEmpty() || toWorld.type() > QTransform::TxTranslate) {
        // Rotated, scaled or without a region: the pictures through the clip.
        if (region && !region->isEmpty())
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
    // The region is in the window's coordinates, as are the pictures once moved.
    const QPointF by(toWorld.dx(), toWorld.dy());
    const QRectF shown = mRect.translated(by);
    const QRectF overShown = overArea.translated(by);
    painter->setClipping(false);
    painter->setTransform(QTransform());
    for (const QRect &part : *region) {
        const QRectF target = shown.intersected(QRectF(part));
        if (target.isEmpty())
            continue;
        if (!layered) {
            copy(painter, target, mLayers.base, origin + by);
            continue;
        }
        // The second picture where it lies, the first around it.
        const QRectF over = target.intersected(overShown);
        copy(painter, over, mLayers.over, origin + by);
        if (over.isEmpty()) {
            copy(painter, target, mLayers.base, origin + by);
            continue;
        }
        const QRectF above(target.left(), target.top(), target.width(), over.top() - target.top());
        const QRectF below(target.left(), over.bottom(), target.width(), target.bottom() - over.bottom());
        const QRectF left(target.left(), over.top(), over.left() - target.left(), over.height());
        const QRectF right(over.right(), over.top(), target.right() - over.right(), over.height());
        for (const QRectF &around : {above, below, left, right})
            copy(painter, around, mLayers.base, origin + by);
    }
}
