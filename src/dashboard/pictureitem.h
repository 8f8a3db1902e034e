#ifndef BRINDLOW_DASHBOARD_PICTUREITEM_H
#define BRINDLOW_DASHBOARD_PICTUREITEM_H

#include "pictureblitnode.h"

#include <QImage>
#include <QList>
#include <QQuickItem>

// An item that shows one picture of its own, drawn on the GUI thread only
// when something it shows changes and handed to the scene graph as one
// texture: no painting pass per frame, one node however much it draws.
// Subclasses draw the picture and call redraw() when it must change. The
// software renderer copies it instead, part by part (parts()) and rectangle
// by rectangle of what a frame repaints (`PictureBlitNode`).
class PictureItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit PictureItem(QQuickItem *parent = nullptr);

    // The picture at this size, in logical pixels times `scale`. It covers
    // the item and the margin of bleed() around it.
    virtual QImage render(const QSize &size, qreal scale) const = 0;
    // How far the picture reaches past the item on every side.
    virtual qreal bleed() const { return 0; }
    // What render() gives, for the software renderer: the same picture, or
    // two that make it up (see PictureLayers), without putting them together.
    virtual PictureLayers layers(const QSize &size, qreal scale) const
    {
        return {render(size, scale), {}, {}};
    }
    // The parts of a picture this many pixels large the software renderer
    // repaints each on its own: only those whose pixels changed.
    virtual QList<QRect> parts(const QSize &pixels) const { return {QRect(QPoint(), pixels)}; }

protected:
    // Asks for a new picture before the next frame.
    void redraw();
    // Sets a field the picture shows; true, with a new picture asked for,
    // when it changed.
    template<typename T> bool change(T &field, const T &value)
    {
        if (field == value)
            return false;
        field = value;
        redraw();
        return true;
    }

    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void drawNow();
    // Whether the window's frames are drawn by the software renderer.
    bool drawsBySoftware() const;

    PictureLayers mPicture;
    bool mAsked = false;
    // A picture drawn since the scene graph last took one.
    bool mFresh = false;
};

#endif // BRINDLOW_DASHBOARD_PICTUREITEM_H
