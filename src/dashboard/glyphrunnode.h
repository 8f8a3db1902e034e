#ifndef BRINDLOW_DASHBOARD_GLYPHRUNNODE_H
#define BRINDLOW_DASHBOARD_GLYPHRUNNODE_H

#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSGRenderNode>

class QQuickWindow;

// Laid-out text drawn by the software renderer with its opacity folded into
// the pen's alpha. The renderer draws its own text nodes under a painter
// opacity below 1 through the raster engine's general span filler, which
// splits each glyph's spans across worker threads: a dimmed figure costs
// some thirty times an undimmed one. Folding the opacity into the colour
// keeps the glyph cache's straight blend and gives the same pixels.
class GlyphRunNode : public QSGRenderNode
{
public:
    explicit GlyphRunNode(QQuickWindow *window);

    // Shows `runs` at `origin` (the layout's top left in the item) in `color`,
    // covering `bounds`; the renderer repaints it only when this changes.
    void setText(const QList<QGlyphRun> &runs, const QPointF &origin, const QColor &color,
                 const QRectF &bounds);

    // The pen that draws `color` under `opacity` as the renderer's own text
    // nodes do under a painter opacity (the raster engine's steps of 1/256).
    static QColor dimmed(const QColor &color, qreal opacity);

    void render(const RenderState *state) override;
    StateFlags changedStates() const override;
    RenderingFlags flags() const override;
    QRectF rect() const override;

private:
    QQuickWindow *mWindow;
    QList<QGlyphRun> mRuns;
    QPointF mOrigin;
    QColor mColor;
    QRectF mBounds;
};

#endif // BRINDLOW_DASHBOARD_GLYPHRUNNODE_H
