/*
 * Paints a background colour and four layers of line art over it into one opaque image. render()
 * calls the layers in a fixed order, and each passes its paths to stroke() with its own faint
 * opacity times the strength. Only the traces vary with the seed: they take their numbers one
 * after another from noise(), which depends on nothing but its index, so equal sizes, colours,
 * strengths and seeds give equal pictures.
 */
#include "hudbackdrop.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

HudBackdrop::HudBackdrop(QQuickItem *parent)
    : PictureItem(parent)
{
}

void HudBackdrop::setLineColor(const QColor &color)
{
    if (change(mLineColor, color))
        Q_EMIT lineColorChanged();
}

void HudBackdrop::setBackground(const QColor &color)
{
    if (change(mBackground, color))
        Q_EMIT backgroundChanged();
}

void HudBackdrop::setStrength(qreal strength)
{
    if (change(mStrength, strength))
        Q_EMIT strengthChanged();
}

void HudBackdrop::setSeed(int seed)
{
    if (change(mSeed, seed))
        Q_EMIT seedChanged();
}

double HudBackdrop::noise(int k)
{
    const double x = std::sin(k * 12.9898 + 78.233) * 43758.5453;
    // Subtracting the floor keeps the result from 0 up to 1 for negative values too: -0.3 becomes
    // 0.7.
    return x - std::floor(x);
}

namespace {

// Strokes `path` the way a 2D canvas does: flat ends, mitred corners.
void stroke(QPainter &p, const QPainterPath &path, const QColor &color, qreal width, qreal alpha)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // The opacity stays set on the painter afterwards, so each drawing has to go through here or
    // set its own.
    p.setOpacity(alpha);
    p.strokePath(path, pen);
}

void hexagons(QPainter &p, qreal width, qreal height, const QColor &color, qreal strength)
{
    const qreal r = 22;
    const qreal colStep = r * std::sqrt(3.0);
    QPainterPath path;
    // Rows lie 33 apart, three quarters of a hexagon's height, and odd rows shift by half a column
    // so that the cells interlock. The loops run past the edges to fill them with cut-off
    // hexagons.
    for (int row = 0; row * 1.5 * r < height + r; ++row) {
        const qreal cy = row * 1.5 * r;
        const qreal shift = row % 2 == 1 ? colStep / 2 : 0;
        for (qreal cx = -colStep + shift; cx < width + colStep; cx += colStep) {
            // Seven points for six corners: the last falls on the first and closes the outline.
            for (int k = 0; k <= 6; ++k) {
                const qreal a = (30 + k * 60) * std::numbers::pi / 180;
                const QPointF at(cx + r * std::cos(a), cy + r * std::sin(a));
                if (k == 0)
                    path.moveTo(at);
                else
                    path.lineTo(at);
            }
        }
    }
    stroke(p, path, color, 1, 0.05 * strength);
}

void traces(QPainter &p, qreal width, qreal height, const QColor &color, qreal strength, int seed)
{
    int k = seed;
    // Counts up before it draws, so seed 7 starts with noise(8). Each trace takes six numbers,
    // whether or not its square is drawn, so trace t starts at seed + 1 + 6t; one draw more or
    // less would alter all the traces after it.
    const auto next = [&k] { return HudBackdrop::noise(++k); };
    const qreal alpha = 0.13 * strength;
    for (int t = 0; t < 14; ++t) {
        const bool fromLeft = t % 2 == 0;
        const qreal dir = fromLeft ? 1 : -1;
        // One draw per call, in this order: the sequence is the art.
        const qreal y0 = 40 + next() * (height - 80);
        // At a width of 800 this run is 20 to 164 long and the second 10 to 106; with a jog of at
        // most 40 a trace reaches 310 at the furthest, so those from the left and right do not
        // meet.
        const qreal run1 = 20 + next() * 0.18 * width;
        const bool up = next() < 0.5;
        const qreal jog = 10 + next() * 30;
        const qreal run2 = 10 + next() * 0.12 * width;
        const qreal x0 = fromLeft ? 0 : width;
        const qreal x1 = x0 + dir * run1;
        const qreal x2 = x1 + dir * jog;
        // The jog moves as far down or up as it does sideways, which makes it a 45 degree slant; y
        // grows downwards, so up subtracts.
        const qreal y2 = y0 + (up ? -jog : jog);
        const qreal x3 = x2 + dir * run2;
        QPainterPath line;
        line.moveTo(x0, y0);
        line.lineTo(x1, y0);
        line.lineTo(x2, y2);
        line.lineTo(x3, y2);
        stroke(p, line, color, 1.2, alpha);
        // A whole circle from angle 0, as a canvas draws arc(x, y, r, 0, 2 pi).
        const qreal radius = 2.5;
        const QRectF box(x3 - radius, y2 - radius, 2 * radius, 2 * radius);
        QPainterPath pad;
        // Without this move arcTo() would first draw a line from the path's origin to the circle.
        pad.arcMoveTo(box, 0);
        pad.arcTo(box, 0, 360);
        stroke(p, pad, color, 1.2, alpha);
        if (next() < 0.4) {
            QPainterPath via;
            // A 3 by 3 square centred half way along the last run.
            via.addRect(QRectF(x2 + dir * run2 / 2 - 1.5, y2 - 1.5, 3, 3));
            stroke(p, via, color, 1.2, alpha);
        }
    }
}

void rulers(QPainter &p, qreal width, qreal height, const QColor &color, qreal strength)
{
    QPainterPath path;
    for (int i = 0; i * 12 < height; ++i) {
        const qreal len = i % 5 == 0 ? 9 : 4;
        // The half puts a line of width 1 on exactly one row of pixels at scale 1, where a whole
        // number would smear it over two.
        const qreal y = i * 12 + 0.5;
        path.moveTo(0, y);
        path.lineTo(len, y);
        path.moveTo(width, y);
        path.lineTo(width - len, y);
    }
    stroke(p, path, color, 1, 0.16 * strength);
}

void brackets(QPainter &p, qreal width, qreal height, const QColor &color, qreal strength)
{
    // Each row holds a corner and the directions in which its arms point inwards. At a width of
    // 800 the top right one runs from (774, 4) through (796, 4) to (796, 26).
    const qreal corners[4][4] = {
        {4, 4, 1, 1}, {width - 4, 4, -1, 1}, {4, height - 4, 1, -1}, {width - 4, height - 4, -1, -1}};
    QPainterPath path;
    for (const auto &c : corners) {
        path.moveTo(c[0] + c[2] * 22, c[1]);
        path.lineTo(c[0], c[1]);
        path.lineTo(c[0], c[1] + c[3] * 22);
    }
    stroke(p, path, color, 1.5, 0.28 * strength);
}

} // namespace

QImage HudBackdrop::render(const QSize &size, qreal scale) const
{
    if (size.isEmpty())
        return {};
    // No alpha channel: the picture covers what lies under it.
    QImage image(size * scale, QImage::Format_RGB32);
    // Lets the layers draw in the item's own units whatever the scale.
    image.setDevicePixelRatio(scale);
    // Rebuilt from red, green and blue to leave out the background's own alpha.
    image.fill(QColor(mBackground.red(), mBackground.green(), mBackground.blue()));
    if (mStrength <= 0)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    hexagons(p, w, h, mLineColor, mStrength);
    traces(p, w, h, mLineColor, mStrength, mSeed);
    rulers(p, w, h, mLineColor, mStrength);
    brackets(p, w, h, mLineColor, mStrength);
    return image;
}
