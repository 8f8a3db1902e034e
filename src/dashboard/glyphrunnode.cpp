/*
 * Draws glyph runs straight through the software renderer's QPainter, with the node's inherited
 * opacity multiplied into the pen's alpha. setText() stores what to show and marks the node dirty;
 * render() later reads it back and paints it under the node's clip and matrix.
 */
#include "glyphrunnode.h"

#include <QPainter>
#include <QQuickWindow>
#include <QRegion>
#include <QSGRendererInterface>

GlyphRunNode::GlyphRunNode(QQuickWindow *window)
    : mWindow(window)
{
}

void GlyphRunNode::setText(const QList<QGlyphRun> &runs, const QPointF &origin, const QColor &color,
                           const QRectF &bounds)
{
    const bool moved = bounds != mBounds;
    mRuns = runs;
    mOrigin = origin;
    mColor = color;
    mBounds = bounds;
    // Geometry is marked only when the bounds differ, so a new text or colour in the same place is
    // a material change alone.
    markDirty(moved ? QSGNode::DirtyMaterial | QSGNode::DirtyGeometry : QSGNode::DirtyMaterial);
}

QColor GlyphRunNode::dimmed(const QColor &color, qreal opacity)
{
    if (opacity >= 1)
        return color;
    // The raster engine scales a pen by int(opacity * 256) / 256.
    const int steps = qBound(0, int(opacity * 256), 256);
    // Worked in 16-bit channels to lose little in rounding: opacity 0.5 gives 128 steps and turns
    // alpha 65535 into 32767.
    const QRgba64 c = color.rgba64();
    return QColor::fromRgba64(c.red(), c.green(), c.blue(), quint16((quint32(c.alpha()) * steps) >> 8));
}

QSGRenderNode::StateFlags GlyphRunNode::changedStates() const
{
    return {};
}

QSGRenderNode::RenderingFlags GlyphRunNode::flags() const
{
    // Promises that render() stays inside rect(), so the bounds given to setText() must enclose
    // all the glyphs.
    return BoundedRectRendering;
}

QRectF GlyphRunNode::rect() const
{
    return mBounds;
}

void GlyphRunNode::render(const RenderState *state)
{
    auto *painter = static_cast<QPainter *>(
        mWindow->rendererInterface()->getResource(mWindow, QSGRendererInterface::PainterResource));
    const QColor pen = dimmed(mColor, inheritedOpacity());
    const QRegion *region = state->clipRegion();
    // An empty region: nothing of the node is repainted, it lies outside
    // its clip.
    if (!painter || mRuns.isEmpty() || pen.alpha() == 0 || (region && region->isEmpty()))
        return;
    // The renderer saves the painter's state around this node.
    if (region)
        painter->setClipRegion(*region, Qt::ReplaceClip);
    // Set after the clip, since QPainter reads a clip region under the transform in force at that
    // moment.
    painter->setTransform(matrix()->toTransform());
    painter->setOpacity(1);
    painter->setBrush(QBrush());
    painter->setPen(pen);
    for (const QGlyphRun &run : std::as_const(mRuns))
        painter->drawGlyphRun(mOrigin, run);
}
