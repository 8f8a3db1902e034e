#include "pictureblitnode.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>

PictureBlitNode::PictureBlitNode(QQuickWindow *window)
    : mWindow(window)
{
}

void PictureBlitNode::setPicture(const QImage &picture, const QRectF &rect)
{
    const bool sameRect = rect == mRect;
    mPicture = picture;
    mRect = rect;
    markDirty(sameRect ? QSGNode::DirtyMaterial : QSGNode::DirtyMaterial | QSGNode::DirtyGeometry);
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
    if (!mPicture.hasAlphaChannel())
        f |= OpaqueRendering;
    return f;
}

QRectF PictureBlitNode::rect() const
{
    return mRect;
}

void PictureBlitNode::render(const RenderState *state)
{
    auto *painter = static_cast<QPainter *>(
        mWindow->rendererInterface()->getResource(mWindow, QSGRendererInterface::PainterResource));
    if (!painter || mPicture.isNull())
        return;
    // The renderer saves the painter's state around this node.
    painter->setOpacity(inheritedOpacity());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QTransform toWorld = matrix()->toTransform();
    const QRegion *region = state->clipRegion();
    const qreal scale = mPicture.devicePixelRatio();
    if (!region || region->isEmpty() || toWorld.type() > QTransform::TxTranslate) {
        // Rotated, scaled or without a region: the picture through the clip.
        if (region && !region->isEmpty())
            painter->setClipRegion(*region, Qt::ReplaceClip);
        painter->setTransform(toWorld);
        painter->drawImage(mRect, mPicture);
        return;
    }
    // The region is in the window's coordinates, as is the picture once moved.
    const QRectF shown = mRect.translated(toWorld.dx(), toWorld.dy());
    painter->setClipping(false);
    painter->setTransform(QTransform());
    for (const QRect &part : *region) {
        const QRectF target = shown.intersected(QRectF(part));
        if (target.isEmpty())
            continue;
        const QRectF source((target.topLeft() - shown.topLeft()) * scale, target.size() * scale);
        painter->drawImage(target, mPicture, source);
    }
}
