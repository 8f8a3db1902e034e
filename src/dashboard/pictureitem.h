#ifndef BRINDLOW_DASHBOARD_PICTUREITEM_H
#define BRINDLOW_DASHBOARD_PICTUREITEM_H

#include <QImage>
#include <QQuickItem>

// An item that shows one picture of its own, drawn on the GUI thread only
// when something it shows changes and handed to the scene graph as one
// texture: no painting pass per frame, one node however much it draws.
// Subclasses draw the picture and call redraw() when it must change.
// With the software renderer the picture is copied rectangle by rectangle
// of what a frame repaints (`PictureBlitNode`).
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

protected:
    // Asks for a new picture before the next frame.
    void redraw();
    // Sets a field the picture shows; true, with a new picture asked for,
    // when it changed.
    template<typename T>
    bool change(T &field, const T &value)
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

    QImage mImage;
    bool mAsked = false;
    // A picture drawn since the scene graph last took one.
    bool mFresh = false;
};

#endif // BRINDLOW_DASHBOARD_PICTUREITEM_H
