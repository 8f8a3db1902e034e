#include "pictureitem.h"

#include "pictureblitnode.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>

#include <cmath>

PictureItem::PictureItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

// Once all changes of this turn of the event loop are in, ahead of the frame
// they ask for. (A picture drawn in the polish step would ask for a frame of
// its own, as every update() there does.)
void PictureItem::redraw()
{
    if (mAsked)
        return;
    mAsked = true;
    QMetaObject::invokeMethod(this, &PictureItem::drawNow, Qt::QueuedConnection);
}

void PictureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        redraw();
}

void PictureItem::drawNow()
{
    mAsked = false;
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const qreal margin = 2 * bleed();
    mImage = render(QSize(int(std::ceil(width() + margin)), int(std::ceil(height() + margin))), scale);
    mFresh = true;
    update();
}

QSGNode *PictureItem::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    // The GUI thread waits while this runs: the picture changes hands here.
    if (mImage.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    // Shown pixel for pixel: on whole pixels it may end up to one past the item.
    const QRectF shown(QPointF(-bleed(), -bleed()), QSizeF(mImage.size()) / mImage.devicePixelRatio());
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *picture = static_cast<PictureBlitNode *>(node);
        if (!picture)
            picture = new PictureBlitNode(window());
        if (mFresh || picture->rect() != shown)
            picture->setPicture(mImage, shown);
        mFresh = false;
        return picture;
    }
    auto *picture = static_cast<QSGImageNode *>(node);
    if (!picture || mFresh) {
        // A new node for a new picture: the old one takes its texture along.
        delete picture;
        picture = window()->createImageNode();
        picture->setOwnsTexture(true);
        picture->setFiltering(QSGTexture::Nearest);
        picture->setTexture(window()->createTextureFromImage(mImage));
        mFresh = false;
    }
    picture->setRect(shown);
    return picture;
}
