#include "sparkline.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal guideEvery = 4;
constexpr qreal zeroEvery = 2;
constexpr qreal zeroOpacity = 0.45;
constexpr qreal fillOpacity = 0.18;
constexpr qreal lineWidth = 1.5;

template<typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

void dotted(QPainter &p, qreal y, qreal width, qreal every, const QColor &color)
{
    const qreal row = std::round(y);
    for (qreal x = 0; x < width; x += every)
        p.fillRect(QRectF(x, row, 1, 1), color);
}

// Blends `color` into every pixel between the line and `base`, column by
// column: a painter's path fill of the same area costs ten times as much.
void fillUnder(QImage &image, const QPolygonF &line, qreal base, const QColor &color)
{
    const qreal scale = image.devicePixelRatio();
    const QRgb src = qPremultiply(color.rgba());
    const uint keep = 255 - qAlpha(src);
    auto blend = [src, keep](QRgb dst) {
        auto channel = [keep](uint s, uint d) { return s + (d * keep + 127) / 255; };
        return qRgba(channel(qRed(src), qRed(dst)), channel(qGreen(src), qGreen(dst)),
                     channel(qBlue(src), qBlue(dst)), channel(qAlpha(src), qAlpha(dst)));
    };
    const int rows = image.height();
    const int baseRow = std::clamp(int(std::lround(base * scale)), 0, rows);
    const int firstCol = std::max(0, int(std::ceil(line.first().x() * scale)));
    const int lastCol = std::min(image.width() - 1, int(std::floor(line.last().x() * scale)));
    qsizetype k = 0;
    for (int col = firstCol; col <= lastCol; ++col) {
        const qreal x = (col + 0.5) / scale;
        while (k + 2 < line.size() && line.at(k + 1).x() < x)
            ++k;
        const QPointF a = line.at(k);
        const QPointF b = line.at(std::min(k + 1, line.size() - 1));
        const qreal t = b.x() > a.x() ? std::clamp((x - a.x()) / (b.x() - a.x()), qreal(0), qreal(1)) : 0;
        const int lineRow = std::clamp(int(std::lround((a.y() + (b.y() - a.y()) * t) * scale)), 0, rows);
        for (int row = std::min(lineRow, baseRow); row < std::max(lineRow, baseRow); ++row) {
            QRgb *pixel = reinterpret_cast<QRgb *>(image.scanLine(row)) + col;
            *pixel = blend(*pixel);
        }
    }
}

} // namespace

SparkLine::SparkLine(QQuickItem *parent)
    : PictureItem(parent)
{
}

void SparkLine::setSamples(const QList<qreal> &samples)
{
    mSamples = samples;
    qreal low = samples.isEmpty() ? 0 : samples.first();
    for (qreal s : samples)
        low = std::min(low, s);
    mLowest = low;
    redraw();
    Q_EMIT samplesChanged();
}

void SparkLine::setFrom(qreal from)
{
    if (assign(mFrom, from)) {
        redraw();
        Q_EMIT fromChanged();
    }
}

void SparkLine::setTo(qreal to)
{
    if (assign(mTo, to)) {
        redraw();
        Q_EMIT toChanged();
    }
}

void SparkLine::setAutoScale(bool on)
{
    if (assign(mAutoScale, on)) {
        redraw();
        Q_EMIT autoScaleChanged();
    }
}

void SparkLine::setLineColor(const QColor &c)
{
    if (assign(mLineColor, c)) {
        redraw();
        Q_EMIT lineColorChanged();
    }
}

void SparkLine::setGuideColor(const QColor &c)
{
    if (assign(mGuideColor, c)) {
        redraw();
        Q_EMIT guideColorChanged();
    }
}

void SparkLine::setSpan(int span)
{
    if (assign(mSpan, std::max(2, span))) {
        redraw();
        Q_EMIT spanChanged();
    }
}

void SparkLine::setZeroLine(bool on)
{
    if (assign(mZeroLine, on)) {
        redraw();
        Q_EMIT zeroLineChanged();
    }
}

QImage SparkLine::render(const QSize &size, qreal scale) const
{
    if (size.isEmpty())
        return {};
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const qreal w = size.width();
    const qreal h = size.height();
    for (int q = 1; q <= 3; ++q)
        dotted(p, h * q / 4, w, guideEvery, mGuideColor);

    const qsizetype n = std::min<qsizetype>(mSamples.size(), mSpan);
    if (n < 2) {
        p.end();
        return image;
    }
    qreal top = mTo;
    if (mAutoScale) {
        for (qreal s : mSamples)
            top = std::max(top, s);
    }
    const qreal range = std::max<qreal>(1e-9, top - mFrom);
    auto yOf = [&](qreal v) { return h - 1 - std::clamp((v - mFrom) / range, qreal(0), qreal(1)) * (h - 2); };
    const qreal step = w / (mSpan - 1);
    const qsizetype first = mSamples.size() - n;
    auto xOf = [&](qsizetype k) { return w - qreal(n - 1 - k) * step; };

    qreal base = h;
    if (mZeroLine && mFrom < 0) {
        base = yOf(0);
        QColor zero = mLineColor;
        zero.setAlphaF(zeroOpacity);
        dotted(p, base, w, zeroEvery, zero);
    }
    QPolygonF line;
    line.reserve(n);
    for (qsizetype k = 0; k < n; ++k)
        line << QPointF(xOf(k), yOf(mSamples.at(first + k)));
    p.end();
    QColor fill = mLineColor;
    fill.setAlphaF(fillOpacity);
    fillUnder(image, line, base, fill);
    // A plain polyline: an antialiased one costs several times as much on
    // every sample of every graph.
    p.begin(&image);
    p.setPen(QPen(mLineColor, lineWidth));
    p.drawPolyline(line);
    p.end();
    return image;
}
