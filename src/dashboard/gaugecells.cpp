/*
 * Draws a segmented bar by painting it twice, with every cell lit and with none, then joining the
 * two pictures at a cut in the gap after the last lit cell. render() joins them by copying pixels,
 * while layers() hands over both with the rectangle where the lit one shows. Both go through
 * paintBoth(), which keeps the pair until forgetPictures() drops it or the item size, picture size
 * or scale differs. litEdge() and paintCells() must work out pitch and gap alike, or the cut would
 * run through a cell.
 */
#include "gaugecells.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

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
    if (change(mCells, cells)) {
        // Dropped before the signal goes out, so that a slot asking for a picture does not get one
        // with the old cell count.
        forgetPictures();
        Q_EMIT cellsChanged();
    }
}

void GaugeCells::setLit(int lit)
{
    // Neither kept picture depends on the lit count, so they stay; only the cut between them
    // moves.
    if (change(mLit, lit))
        Q_EMIT litChanged();
}

void GaugeCells::setHorizontal(bool on)
{
    if (change(mHorizontal, on)) {
        forgetPictures();
        Q_EMIT horizontalChanged();
    }
}

void GaugeCells::setLitColors(const QVariantList &colors)
{
    if (change(mLitColors, colors)) {
        forgetPictures();
        Q_EMIT litColorsChanged();
    }
}

void GaugeCells::setUnlitColors(const QVariantList &colors)
{
    if (change(mUnlitColors, colors)) {
        forgetPictures();
        Q_EMIT unlitColorsChanged();
    }
}

void GaugeCells::setGapFrac(qreal frac)
{
    if (change(mGapFrac, frac)) {
        forgetPictures();
        Q_EMIT gapFracChanged();
    }
}

void GaugeCells::setGlow(bool on)
{
    if (change(mGlow, on)) {
        forgetPictures();
        Q_EMIT glowChanged();
    }
}

qreal GaugeCells::bleed() const
{
    return haloMost;
}

void GaugeCells::forgetPictures()
{
    // Both go together: paintBoth() tests only the lit one for null.
    mAllLit = {};
    mAllUnlit = {};
}

QImage GaugeCells::render(const QSize &size, qreal scale) const
{
    if (size.isEmpty())
        return {};
    paintBoth(size, scale);
    if (mLit <= 0 || mCells <= 0)
        return mAllUnlit;
    if (mLit >= mCells)
        return mAllLit;
    // The halo of a lit cell reaches less than half way across the gap, so
    // each side of the gap's middle is what painting every cell would give.
    QImage image = mAllUnlit.copy();
    const int edge = litEdge(image.size(), scale, mLit);
    if (mHorizontal) {
        // The cut crosses each row, so the first `edge` pixels are copied row by row.
        for (int row = 0; row < image.height(); ++row)
            std::memcpy(image.scanLine(row), mAllLit.constScanLine(row), size_t(edge) * sizeof(QRgb));
    } else if (edge < image.height()) {
        // The lit rows lie together at the bottom, so one block copy takes them all; it relies on
        // both pictures having the same size and format. The test on `edge` keeps scanLine() from
        // being asked for the row past the last.
        std::memcpy(image.scanLine(edge), mAllLit.constScanLine(edge),
                    size_t(image.height() - edge) * size_t(image.bytesPerLine()));
    }
    return image;
}

void GaugeCells::paintBoth(const QSize &size, qreal scale) const
{
    const QSizeF item(width(), height());
    // The item size counts too, because cells are laid out from width() and height(): two
    // fractional item sizes can round to the same pixels and still place the cells differently.
    if (mAllLit.isNull() || mAllLit.size() != size * scale || mAllLit.devicePixelRatio() != scale ||
        mPaintedFor != item) {
        mAllLit = paintCells(size, scale, mCells);
        mAllUnlit = paintCells(size, scale, 0);
        mPaintedFor = item;
    }
}

PictureLayers GaugeCells::layers(const QSize &size, qreal scale) const
{
    if (size.isEmpty())
        return {};
    paintBoth(size, scale);
    if (mLit <= 0 || mCells <= 0)
        return {mAllUnlit, {}, {}};
    if (mLit >= mCells)
        return {mAllLit, {}, {}};
    const QSize pixels = mAllUnlit.size();
    const int edge = litEdge(pixels, scale, mLit);
    const QRect lit = mHorizontal ? QRect(0, 0, edge, pixels.height())
                                  : QRect(0, edge, pixels.width(), pixels.height() - edge);
    return {mAllUnlit, mAllLit, lit};
}

QList<QRect> GaugeCells::parts(const QSize &pixels) const
{
    constexpr int cellsAPart = 4;
    constexpr int mostParts = 6;
    // 24 cells give 6 parts, 10 give 2, and fewer than 8 give a single one.
    const int count = std::clamp(mCells / cellsAPart, 1, mostParts);
    const int length = mHorizontal ? pixels.width() : pixels.height();
    QList<QRect> out;
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing spreads the remainder and leaves no hole or overlap: 250
        // pixels in 6 parts split at 41, 83, 125, 166 and 208.
        const int from = length * i / count;
        const int to = length * (i + 1) / count;
        out << (mHorizontal ? QRect(from, 0, to - from, pixels.height())
                            : QRect(0, from, pixels.width(), to - from));
    }
    return out;
}

int GaugeCells::litEdge(const QSize &pixels, qreal scale, int lit) const
{
    const qreal w = width();
    const qreal h = height();
    const qreal pitch = (mHorizontal ? w : h) / std::max(1, mCells);
    const qreal gap = std::max<qreal>(1, pitch * mGapFrac);
    // Pixels whose centres lie before the middle of the gap (from the start).
    if (mHorizontal) {
        // With a pitch of 10, a gap of 4.2, scale 1 and 3 lit, the middle is 3 + 30 - 2.1 = 30.9,
        // so the edge is 31 and columns 0 to 30 are lit.
        const qreal middle = (haloMost + lit * pitch - gap / 2) * scale;
        return std::clamp(int(std::ceil(middle - 0.5)), 0, pixels.width());
    }
    // Counted from the top, as lit cells grow upwards: a height of 240 with the same numbers gives
    // 210.9, so row 211 is the first lit one.
    const qreal middle = (haloMost + h - lit * pitch - gap / 2) * scale;
    return std::clamp(int(std::floor(middle - 0.5)) + 1, 0, pixels.height());
}

QImage GaugeCells::paintCells(const QSize &size, qreal scale, int lit) const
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
    // At 0.3 of the gap the halo stays short of the middle, which the cut relies on. A pitch of 10
    // with the default share gives 1.26; a pitch of 5 gives 0.63, too thin to be drawn.
    const qreal halo = std::min<qreal>(haloMost, gap * 0.3);
    QPainter p(&image);
    p.translate(haloMost, haloMost);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < mCells; ++i) {
        const bool on = i < lit;
        const QVariantList &colors = on ? mLitColors : mUnlitColors;
        // A cell without a colour in its list stays transparent.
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
