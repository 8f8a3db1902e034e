#include "pictureitem.h"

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
    const QSize size(int(std::ceil(width() + margin)), int(std::ceil(height() + margin)));
    if (drawsBySoftware())
        mPicture = layers(size, scale);
    else
        mPicture = {render(size, scale), {}, {}};
    mFresh = true;
    update();
}

bool PictureItem::drawsBySoftware() const
{
    const QSGRendererInterface *renderer = window() ? window()->rendererInterface() : nullptr;
    return renderer && renderer->graphicsApi() == QSGRendererInterface::Software;
}

QSGNode *PictureItem::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    // The GUI thread waits while this runs: the picture changes hands here.
    const QImage &image = mPicture.base;
    if (image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    const qreal scale = image.devicePixelRatio();
    // Shown pixel for pixel: on whole pixels it may end up to one past the item.
    const QPointF topLeft(-bleed(), -bleed());
    if (drawsBySoftware()) {
        // One node per part, each repainted only when its pixels change.
        const QList<QRect> parts = this->parts(image.size());
        if (node && node->childCount() != parts.size()) {
            delete node;
            node = nullptr;
        }
        if (!node) {
            node = new QSGNode;
            for (qsizetype i = 0; i < parts.size(); ++i)
                node->appendChildNode(new PictureBlitNode(window()));
        }
        auto *child = node->firstChild();
        for (const QRect &part : parts) {
            const QRectF at(topLeft + QPointF(part.topLeft()) / scale, QSizeF(part.size()) / scale);
            static_cast<PictureBlitNode *>(child)->setPicture(mPicture, part, at);
            child = child->nextSibling();
        }
        mFresh = false;
        return node;
    }
    auto *picture = static_cast<QSGImageNode *>(node);
    if (!picture || mFresh) {
        // A new node for a new picture: the old one takes its texture along.
        delete picture;
        picture = window()->createImageNode();
        picture->setOwnsTexture(true);
        picture->setFiltering(QSGTexture::Nearest);
        picture->setTexture(window()->createTextureFromImage(image));
        mFresh = false;
    }
    picture->setRect(QRectF(topLeft, QSizeF(image.size()) / scale));
    return picture;
}
