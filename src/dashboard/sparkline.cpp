#include "sparkline.h"

#include "samplehistory.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr qreal guideEvery = 4;
constexpr qreal zeroEvery = 2;
constexpr qreal zeroOpacity = 0.45;
constexpr qreal fillOpacity = 0.18;
constexpr qreal lineWidth = 1.5;

// A source-over blend of one premultiplied colour.
struct Blend
{
    explicit Blend(const QColor &color)
        : src(qPremultiply(color.rgba()))
        , keep(255 - qAlpha(src))
    {
    }
    QRgb operator()(QRgb dst) const
    {
        // Most of a graph's picture is clear.
        if (keep == 0 || dst == 0)
            return src;
        auto channel = [this](uint s, uint d) { return s + (d * keep + 127) / 255; };
        return qRgba(channel(qRed(src), qRed(dst)), channel(qGreen(src), qGreen(dst)),
                     channel(qBlue(src), qBlue(dst)), channel(qAlpha(src), qAlpha(dst)));
    }
    QRgb src;
    uint keep;
};

// The picture's pixels, reached without QImage's checks on every pixel.
struct Pixels
{
    explicit Pixels(QImage &image)
        : bits(image.bits())
        , stride(image.bytesPerLine())
        , width(image.width())
        , height(image.height())
        , scale(image.devicePixelRatio())
    {
    }
    QRgb *at(int row, int col) const
    {
        return reinterpret_cast<QRgb *>(bits + qsizetype(row) * stride) + col;
    }
    // Whether nothing is drawn on this row yet (the picture starts clear).
    bool clear(int row) const { return !drawnRows[size_t(row)]; }

    uchar *bits;
    qsizetype stride;
    int width;
    int height;
    qreal scale;
    std::vector<bool> drawnRows = std::vector<bool>(size_t(height), false);
};

// The rows, from and up to (not including), a dotted line at height `y` is
// drawn on.
std::pair<int, int> dottedRows(const Pixels &image, qreal y)
{
    const int dot = std::max(1, int(std::lround(image.scale)));
    const int top = int(std::lround(std::round(y) * image.scale));
    return {std::max(0, top), std::min(image.height, top + dot)};
}

// A dotted line across the picture at height `y`: a dot every `every` pixels.
void dotted(Pixels &image, qreal y, qreal every, const QColor &color)
{
    const qreal scale = image.scale;
    const Blend blend(color);
    const int dot = std::max(1, int(std::lround(scale)));
    const auto [firstRow, endRow] = dottedRows(image, y);
    for (qreal x = 0; x * scale < image.width; x += every) {
        const int left = int(std::lround(x * scale));
        for (int row = firstRow; row < endRow; ++row) {
            image.drawnRows[size_t(row)] = true;
            for (int col = left; col < std::min(image.width, left + dot); ++col) {
                QRgb *pixel = image.at(row, col);
                *pixel = blend(*pixel);
            }
        }
    }
}

// The line's height at `x`, on the segment from `a` to `b`.
qreal heightAt(const QPointF &a, const QPointF &b, qreal x)
{
    const qreal t = b.x() > a.x() ? std::clamp((x - a.x()) / (b.x() - a.x()), qreal(0), qreal(1)) : 0;
    return a.y() + (b.y() - a.y()) * t;
}

// Where the fill under a line goes: column firstCol + i from row from[i] up
// to, not including, row to[i]; rows top up to bottom hold all of it.
struct FillPlan
{
    int firstCol = 0;
    int lastCol = -1;
    int top = 0;
    int bottom = 0;
    std::vector<int> from;
    std::vector<int> to;
    bool empty() const { return lastCol < firstCol || bottom <= top; }
};

FillPlan planFill(const Pixels &image, const QPolygonF &line, qreal base)
{
    const qreal scale = image.scale;
    const int rows = image.height;
    const int baseRow = std::clamp(int(std::lround(base * scale)), 0, rows);
    FillPlan plan;
    plan.firstCol = std::max(0, int(std::ceil(line.first().x() * scale)));
    plan.lastCol = std::min(image.width - 1, int(std::floor(line.last().x() * scale)));
    if (plan.lastCol < plan.firstCol)
        return plan;
    const int count = plan.lastCol - plan.firstCol + 1;
    plan.from.resize(size_t(count));
    plan.to.resize(size_t(count));
    plan.top = baseRow;
    plan.bottom = baseRow;
    qsizetype k = 0;
    for (int col = plan.firstCol; col <= plan.lastCol; ++col) {
        const qreal x = (col + 0.5) / scale;
        while (k + 2 < line.size() && line.at(k + 1).x() < x)
            ++k;
        const QPointF a = line.at(k);
        const QPointF b = line.at(std::min(k + 1, line.size() - 1));
        const int lineRow = std::clamp(int(std::lround(heightAt(a, b, x) * scale)), 0, rows);
        plan.from[size_t(col - plan.firstCol)] = std::min(lineRow, baseRow);
        plan.to[size_t(col - plan.firstCol)] = std::max(lineRow, baseRow);
        plan.top = std::min(plan.top, lineRow);
        plan.bottom = std::max(plan.bottom, lineRow);
    }
    return plan;
}

// Whether the fill writes every pixel of this row from its first column to
// its last, whatever they held: a row nothing else is drawn on yet.
bool fillCovers(const Pixels &image, const FillPlan &plan, int row)
{
    return !plan.empty() && row >= plan.top && row < plan.bottom && image.clear(row);
}

// Clears the picture, except the pixels the fill overwrites anyway: a
// picture drawn on again holds the previous graph, and clearing it whole
// first would write most of it twice.
void clearAround(const Pixels &image, const FillPlan &plan)
{
    for (int row = 0; row < image.height; ++row) {
        QRgb *line = image.at(row, 0);
        if (fillCovers(image, plan, row)) {
            std::fill(line, line + plan.firstCol, QRgb(0));
            std::fill(line + plan.lastCol + 1, line + image.width, QRgb(0));
        } else {
            std::fill(line, line + image.width, QRgb(0));
        }
    }
}

// Blends `color` into every pixel between the line and `base` as planned,
// row by row, in the order the pixels lie in memory. A row nothing is drawn
// on yet (all but the guides' rows) takes the colour as it is, or nothing,
// in a loop without branches the compiler can vectorise. (A painter's path
// fill of the same area costs ten times as much.) Where the processor has
// them, the loop takes eight pixels a step instead of four.
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void fillUnder(const Pixels &image, const FillPlan &plan, const QColor &color)
{
    if (plan.empty())
        return;
    const Blend blend(color);
    const int count = plan.lastCol - plan.firstCol + 1;
    const QRgb src = blend.src;
    const int *f = plan.from.data();
    const int *t = plan.to.data();
    for (int row = plan.top; row < plan.bottom; ++row) {
        QRgb *pixel = image.at(row, plan.firstCol);
        if (fillCovers(image, plan, row)) {
            for (int i = 0; i < count; ++i) {
                const uint inside = uint(row >= f[i]) & uint(row < t[i]);
                pixel[i] = src & (0u - inside);
            }
        } else {
            for (int i = 0; i < count; ++i) {
                if (row >= f[i] && row < t[i])
                    pixel[i] = blend(pixel[i]);
            }
        }
    }
}

// Draws the line `width` thick without smoothing, column by column: every
// pixel whose centre lies within half the width of the line's course, across
// and along, the ends reaching half the width past the first and last
// points. A painter's wide pen traces nearly the same pixels through a
// general stroker at several times the cost, on every sample of every graph.
void drawLine(const Pixels &image, const QPolygonF &line, qreal width, const QColor &color)
{
    const qreal scale = image.scale;
    const qreal half = width / 2;
    const Blend blend(color);
    const bool opaque = blend.keep == 0;
    const int rows = image.height;
    const qreal left = line.first().x();
    const qreal right = line.last().x();
    const int firstCol = std::max(0, int(std::ceil((left - half) * scale - 0.5)));
    const int lastCol = std::min(image.width - 1, int(std::floor((right + half) * scale - 0.5)));
    qsizetype k = 0;
    for (int col = firstCol; col <= lastCol; ++col) {
        // The part of the line's course within half the width of this
        // column's centre.
        const qreal centre = (col + 0.5) / scale;
        const qreal from = std::clamp(centre - half, left, right);
        const qreal to = std::clamp(centre + half, left, right);
        while (k + 2 < line.size() && line.at(k + 1).x() <= from)
            ++k;
        qreal low = heightAt(line.at(k), line.at(std::min(k + 1, line.size() - 1)), from);
        qreal high = low;
        qsizetype j = k;
        for (; j + 1 < line.size() && line.at(j + 1).x() < to; ++j) {
            low = std::min(low, line.at(j + 1).y());
            high = std::max(high, line.at(j + 1).y());
        }
        const qreal end = heightAt(line.at(j), line.at(std::min(j + 1, line.size() - 1)), to);
        low = std::min(low, end);
        high = std::max(high, end);
        const int top = std::max(0, int(std::ceil((low - half) * scale - 0.5)));
        const int bottom = std::min(rows - 1, int(std::floor((high + half) * scale - 0.5)));
        if (opaque) {
            // What the blend gives for an opaque colour, without working
            // it out for every pixel of a steep line's column.
            for (int row = top; row <= bottom; ++row)
                *image.at(row, col) = blend.src;
            continue;
        }
        for (int row = top; row <= bottom; ++row) {
            QRgb *pixel = image.at(row, col);
            *pixel = blend(*pixel);
        }
    }
}

} // namespace

SparkLine::SparkLine(QQuickItem *parent)
    : PictureItem(parent)
{
}

QList<qreal> SparkLine::samples() const
{
    if (!mHistory)
        return mSamples;
    return mHistory->samples();
}

void SparkLine::setSamples(const QList<qreal> &samples)
{
    mSamples = samples;
    if (!mHistory)
        takeSamples();
}

void SparkLine::setHistory(SampleHistory *history)
{
    if (mHistory == history)
        return;
    if (mHistory)
        disconnect(mHistory, nullptr, this, nullptr);
    mHistory = history;
    if (history) {
        connect(history, &SampleHistory::changed, this, &SparkLine::takeSamples);
        // Back to the list's samples when the history goes first.
        connect(history, &QObject::destroyed, this, &SparkLine::takeSamples);
    }
    takeSamples();
    Q_EMIT historyChanged();
}

std::span<const qreal> SparkLine::values() const
{
    if (mHistory)
        return mHistory->values();
    return {mSamples.constData(), size_t(mSamples.size())};
}

void SparkLine::takeSamples()
{
    const std::span<const qreal> held = values();
    const qreal low = held.empty() ? 0 : *std::min_element(held.begin(), held.end());
    redraw();
    Q_EMIT samplesChanged();
    if (low != mLowest) {
        mLowest = low;
        Q_EMIT lowestChanged();
    }
}

void SparkLine::setFrom(qreal from)
{
    if (change(mFrom, from))
        Q_EMIT fromChanged();
}

void SparkLine::setTo(qreal to)
{
    if (change(mTo, to))
        Q_EMIT toChanged();
}

void SparkLine::setAutoScale(bool on)
{
    if (change(mAutoScale, on))
        Q_EMIT autoScaleChanged();
}

void SparkLine::setLineColor(const QColor &c)
{
    if (change(mLineColor, c))
        Q_EMIT lineColorChanged();
}

void SparkLine::setGuideColor(const QColor &c)
{
    if (change(mGuideColor, c))
        Q_EMIT guideColorChanged();
}

void SparkLine::setSpan(int span)
{
    if (change(mSpan, std::max(2, span)))
        Q_EMIT spanChanged();
}

void SparkLine::setZeroLine(bool on)
{
    if (change(mZeroLine, on))
        Q_EMIT zeroLineChanged();
}

QImage SparkLine::render(const QSize &size, qreal scale) const
{
    if (size.isEmpty())
        return {};
    QImage image = canvas(size * scale);
    image.setDevicePixelRatio(scale);
    // Cleared by draw(), only where the fill does not write anyway.
    draw(image, size);
    // Kept to draw the next picture on once nothing else holds it.
    mCanvases[mNextCanvas] = image;
    mNextCanvas = (mNextCanvas + 1) % std::size(mCanvases);
    return image;
}

QImage SparkLine::canvas(const QSize &pixels) const
{
    for (QImage &kept : mCanvases) {
        // Only a picture no texture shows any more is drawn on again.
        if (kept.size() == pixels && kept.isDetached())
            return std::exchange(kept, QImage());
    }
    return QImage(pixels, QImage::Format_ARGB32_Premultiplied);
}

void SparkLine::draw(QImage &picture, const QSize &size) const
{
    Pixels image(picture);
    const qreal w = size.width();
    const qreal h = size.height();
    const std::span<const qreal> samples = values();
    const qsizetype n = std::min<qsizetype>(qsizetype(samples.size()), mSpan);
    QPolygonF line;
    qreal base = h;
    bool zero = false;
    if (n >= 2) {
        qreal top = mTo;
        if (mAutoScale) {
            for (qreal s : samples)
                top = std::max(top, s);
        }
        const qreal range = std::max<qreal>(1e-9, top - mFrom);
        auto yOf = [&](qreal v) {
            return h - 1 - std::clamp((v - mFrom) / range, qreal(0), qreal(1)) * (h - 2);
        };
        const qreal step = w / (mSpan - 1);
        const qsizetype first = qsizetype(samples.size()) - n;
        auto xOf = [&](qsizetype k) { return w - qreal(n - 1 - k) * step; };
        zero = mZeroLine && mFrom < 0;
        if (zero)
            base = yOf(0);
        line.reserve(n);
        for (qsizetype k = 0; k < n; ++k)
            line << QPointF(xOf(k), yOf(samples[size_t(first + k)]));
    }

    // The dotted lines' rows are drawn on before the fill: it blends there.
    auto markDotted = [&image](qreal y) {
        const auto [firstRow, endRow] = dottedRows(image, y);
        for (int row = firstRow; row < endRow; ++row)
            image.drawnRows[size_t(row)] = true;
    };
    for (int q = 1; q <= 3; ++q)
        markDotted(h * q / 4);
    if (zero)
        markDotted(base);
    const FillPlan plan = n >= 2 ? planFill(image, line, base) : FillPlan();
    clearAround(image, plan);

    for (int q = 1; q <= 3; ++q)
        dotted(image, h * q / 4, guideEvery, mGuideColor);
    if (n < 2)
        return;
    if (zero) {
        QColor zeroColor = mLineColor;
        zeroColor.setAlphaF(zeroOpacity);
        dotted(image, base, zeroEvery, zeroColor);
    }
    QColor fill = mLineColor;
    fill.setAlphaF(fillOpacity);
    fillUnder(image, plan, fill);
    // A plain line: an antialiased one costs several times as much on every
    // sample of every graph.
    drawLine(image, line, lineWidth, mLineColor);
}
