#ifndef BRINDLOW_DASHBOARD_PICTUREBLITNODE_H
#define BRINDLOW_DASHBOARD_PICTUREBLITNODE_H

#include <QImage>
#include <QRectF>
#include <QSGRenderNode>

class QQuickWindow;

// A picture shown by the software renderer, copied onto the frame one
// rectangle of the repainted region at a time. The renderer hands every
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

    // The picture and where it lies in the item's coordinates.
    void setPicture(const QImage &picture, const QRectF &rect);

    void render(const RenderState *state) override;
    StateFlags changedStates() const override;
    RenderingFlags flags() const override;
    QRectF rect() const override;

private:
    QQuickWindow *mWindow;
    QImage mPicture;
    QRectF mRect;
};

#endif // BRINDLOW_DASHBOARD_PICTUREBLITNODE_H
