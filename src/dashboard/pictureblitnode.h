#ifndef BRINDLOW_DASHBOARD_PICTUREBLITNODE_H
#define BRINDLOW_DASHBOARD_PICTUREBLITNODE_H

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSGRenderNode>

class QQuickWindow;

// What a picture item shows: one picture, or one with a second laid over it
// in `overArea` (in the pictures' pixels), as a bar shows its lit cells
// from a picture of the bar all lit over one of it all unlit.
struct PictureLayers
{
    QImage base;
    QImage over;
    QRect overArea;
};

// A part of a picture shown by the software renderer, copied onto the frame
// one rectangle of the repainted region at a time. The renderer hands every
// node the region a frame repaints as its clip; where that region is more
// than one rectangle (a frame that changes several parts of the page), a
// picture drawn through it leaves the raster engine's straight copy for
// its general span filler, which splits large fills across worker threads
// and wakes them for every part of every frame. Copying each rectangle
// unclipped keeps the straight copy: the same pixels, without the
// wake-ups.
class PictureBlitNode : public QSGRenderNode
{
public:
    explicit PictureBlitNode(QQuickWindow *window);

    // Shows `part` (in the pictures' pixels) of these layers at `rect` in
    // the item's coordinates; the renderer repaints it only when what the
    // part shows changed.
    void setPicture(const PictureLayers &layers, const QRect &part, const QRectF &rect);

    void render(const RenderState *state) override;
    StateFlags changedStates() const override;
    RenderingFlags flags() const override;
    QRectF rect() const override;

private:
    // Draws `target` (in the window's coordinates) from `picture`, whose
    // pixel (0, 0) lies at `origin` there.
    void copy(QPainter *painter, const QRectF &target, const QImage &picture, const QPointF &origin) const;
    // Copies `target` (in the frame's pixels) from `picture`, whose pixel
    // (0, 0) lies on the frame's pixel `at`.
    static void blit(QPainter *painter, const QRect &target, const QImage &picture, const QPoint &at);

    QQuickWindow *mWindow;
    PictureLayers mLayers;
    QRect mPart;
    QRectF mRect;
};

#endif // BRINDLOW_DASHBOARD_PICTUREBLITNODE_H
