#include "gaugecells.h"

#include <QColor>
#include <QPainter>

#include <algorithm>

namespace {

constexpr qreal cellRadius = 1.5;
constexpr qreal haloOpacity = 0.22;
// A halo thinner than this is not drawn; none is thicker than haloMost.
constexpr qreal haloFrom = 0.75;
constexpr qreal haloMost = 3;

} // namespace

GaugeCells::GaugeCells(QQuickItem *parent)
    : PictureItem(parent)
{
}

void GaugeCells::setCells(int cells)
{
    if (change(mCells, cells))
        Q_EMIT cellsChanged();
}

void GaugeCells::setLit(int lit)
{
    if (change(mLit, lit))
        Q_EMIT litChanged();
}

void GaugeCells::setHorizontal(bool on)
{
    if (change(mHorizontal, on))
        Q_EMIT horizontalChanged();
}

void GaugeCells::setLitColors(const QVariantList &colors)
{
    if (change(mLitColors, colors))
        Q_EMIT litColorsChanged();
}

void GaugeCells::setUnlitColors(const QVariantList &colors)
{
    if (change(mUnlitColors, colors))
        Q_EMIT unlitColorsChanged();
}

void GaugeCells::setGapFrac(qreal frac)
{
    if (change(mGapFrac, frac))
        Q_EMIT gapFracChanged();
}

void GaugeCells::setGlow(bool on)
{
    if (change(mGlow, on))
        Q_EMIT glowChanged();
}

qreal GaugeCells::bleed() const
{
    return haloMost;
}

QImage GaugeCells::render(const QSize &size, qreal scale) const
{
    if (size.isEmpty())
        return {};
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (mCells <= 0)
        return image;
    // Laid out on the item's own size inside the bleed.
    const qreal w = width();
    const qreal h = height();
    const qreal pitch = (mHorizontal ? w : h) / std::max(1, mCells);
    const qreal gap = std::max<qreal>(1, pitch * mGapFrac);
    const qreal halo = std::min<qreal>(haloMost, gap * 0.3);
    QPainter p(&image);
    p.translate(haloMost, haloMost);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < mCells; ++i) {
        const bool on = i < mLit;
        const QVariantList &colors = on ? mLitColors : mUnlitColors;
        if (i >= colors.size())
            continue;
        const QRectF cell = mHorizontal ? QRectF(i * pitch, 0, pitch - gap, h)
                                        : QRectF(0, h - (i + 1) * pitch, w, pitch - gap);
        const QColor shade = colors.at(i).value<QColor>();
        if (on && mGlow && halo >= haloFrom) {
            p.setOpacity(haloOpacity);
            p.setBrush(shade);
            p.drawRoundedRect(cell.adjusted(-halo, -halo, halo, halo), cellRadius + halo, cellRadius + halo);
            p.setOpacity(1);
        }
        p.setBrush(shade);
        p.drawRoundedRect(cell, cellRadius, cellRadius);
    }
    return image;
}
