#include "gaugeparts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace {

constexpr double degToRad = std::numbers::pi / 180.0;

// Sets a member and repaints when it changed.
template<typename T> bool assign(T &member, const T &value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

GaugeBezel::GaugeBezel(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void GaugeBezel::setLightColor(const QColor &c)
{
    if (assign(mLight, c)) {
        update();
        Q_EMIT changed();
    }
}

void GaugeBezel::setDarkColor(const QColor &c)
{
    if (assign(mDark, c)) {
        update();
        Q_EMIT changed();
    }
}

void GaugeBezel::paint(QPainter *painter)
{
    const double r = width() / 2;
    if (r <= 0)
        return;
    const QPointF c(width() / 2, height() / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    const double w = 0.035 * r;
    const auto ring = [&](double radius, const QList<QPair<double, QColor>> &stops) {
        QLinearGradient gradient(c - QPointF(r, r), c + QPointF(r, r));
        for (const auto &[at, colour] : stops)
            gradient.setColorAt(at, colour);
        painter->setPen(QPen(QBrush(gradient), w));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(c, radius, radius);
    };
    ring(r - w / 2, {{0.1, mLight}, {0.7, mDark}, {1, mLight}});
    ring(r - 1.5 * w, {{0, mDark}, {0.8, mLight}, {1, mDark}});

    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgbF(1, 1, 1, 0.04f));
    painter->drawEllipse(QRectF(c.x() - 0.8 * r, c.y() - 0.95 * r, 1.6 * r, 0.9 * r));
}

GaugeDial::GaugeDial(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

template<typename T> void GaugeDial::set(T &member, const T &value)
{
    if (assign(member, value)) {
        update();
        Q_EMIT changed();
    }
}

void GaugeDial::setMinimumValue(double v)
{
    set(mMin, v);
}
void GaugeDial::setMaximumValue(double v)
{
    set(mMax, v);
}
void GaugeDial::setLabelStep(double v)
{
    set(mStep, v);
}
void GaugeDial::setCount(int v)
{
    set(mCount, v);
}
void GaugeDial::setMinorCount(int v)
{
    set(mMinorCount, v);
}
void GaugeDial::setMinAngle(double v)
{
    set(mMinAngle, v);
}
void GaugeDial::setMaxAngle(double v)
{
    set(mMaxAngle, v);
}
void GaugeDial::setTickmarkInset(double v)
{
    set(mInset, v);
}
void GaugeDial::setMinorTickmarkInset(double v)
{
    set(mMinorInset, v);
}
void GaugeDial::setCoverValue(double v)
{
    set(mCover, v);
}
void GaugeDial::setCoveredColor(const QColor &c)
{
    set(mCovered, c);
}
void GaugeDial::setUncoveredColor(const QColor &c)
{
    set(mUncovered, c);
}

bool GaugeDial::coveredAt(double v, double at)
{
    return at > 0 ? v >= 0 && v <= at : v >= at && v <= 0;
}

double GaugeDial::angleAt(double position) const
{
    const double span = mMax - mMin;
    return span != 0 ? mMinAngle + position * mStep / span * (mMaxAngle - mMinAngle) : mMinAngle;
}

void GaugeDial::paint(QPainter *painter)
{
    const double r = width() / 2;
    if (r <= 0 || mCount <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QPointF c(width() / 2, height() / 2);
    const double span = mMax - mMin;
    // One mark: a bar from `inset` inside the rim towards the centre.
    const auto mark = [&](double angle, double value, double w, double h, double inset) {
        painter->save();
        painter->translate(c);
        painter->rotate(angle);
        painter->fillRect(QRectF(-w / 2, -r + inset, w, h), coveredAt(value, mCover) ? mCovered : mUncovered);
        painter->restore();
    };
    for (int i = 0; i < mMinorCount * (mCount - 1); ++i) {
        const int major = i / mMinorCount;
        const double part = double(i % mMinorCount + 1) / (mMinorCount + 1);
        mark(angleAt(major + part), mMin + (major + part) * mStep, 0.015 * r, 0.07 * r, mMinorInset);
    }
    for (int i = 0; i < mCount; ++i) {
        const double value = mCount > 1 ? mMin + i * span / (mCount - 1) : mMin;
        mark(angleAt(i), value, 0.02 * r, 0.1 * r, mInset);
    }
}

GaugeTrace::GaugeTrace(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void GaugeTrace::setFromAngle(double a)
{
    if (assign(mFrom, a)) {
        update();
        Q_EMIT changed();
    }
}

void GaugeTrace::setToAngle(double a)
{
    if (assign(mTo, a)) {
        update();
        Q_EMIT changed();
    }
}

void GaugeTrace::setAnticlockwise(bool on)
{
    if (assign(mAnticlockwise, on)) {
        update();
        Q_EMIT changed();
    }
}

void GaugeTrace::setColor(const QColor &c)
{
    if (assign(mColor, c)) {
        update();
        Q_EMIT changed();
    }
}

double GaugeTrace::canvasSweep(double from, double to, bool anticlockwise)
{
    // A canvas arc goes the asked way round; a full turn or more is a circle.
    if (!anticlockwise) {
        if (to - from >= 360)
            return 360;
        return std::fmod(std::fmod(to - from, 360) + 360, 360);
    }
    if (from - to >= 360)
        return -360;
    return -std::fmod(std::fmod(from - to, 360) + 360, 360);
}

void GaugeTrace::paint(QPainter *painter)
{
    const double r = width() / 2;
    const double sweep = canvasSweep(mFrom, mTo, mAnticlockwise);
    if (r <= 0 || sweep == 0)
        return;
    const QPointF c(width() / 2, height() / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    // Transparent at 0.87 R to the colour at 0.95 R, as a canvas gradient
    // between two circles about the centre.
    QRadialGradient gradient(c, 0.95 * r);
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.87 / 0.95, Qt::transparent);
    gradient.setColorAt(1, mColor);
    const double radius = 0.88 * r;
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    // The dial's angles run clockwise from twelve o'clock; the painter's
    // counterclockwise from three.
    const double start = 90 - mFrom;
    arc.arcMoveTo(box, start);
    arc.arcTo(box, start, -sweep);
    QPen pen(QBrush(gradient), 0.2 * r);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(arc);
}

GaugeNib::GaugeNib(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void GaugeNib::setAngle(double a)
{
    if (assign(mAngle, a)) {
        update();
        Q_EMIT changed();
    }
}

void GaugeNib::setColor(const QColor &c)
{
    if (assign(mColor, c)) {
        update();
        Q_EMIT changed();
    }
}

void GaugeNib::paint(QPainter *painter)
{
    const double w = width();
    const double h = height();
    if (w <= 0 || h <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const double a = mAngle * degToRad;
    // One pixel of room around the nib for its smoothed edges.
    const double cx = w / 2;
    const double tipY = nibMargin;
    const double baseY = h - nibMargin;
    const auto half = [&](double halfW, double baseDark, double midDark) {
        QLinearGradient gradient(cx, baseY, cx, tipY);
        gradient.setColorAt(0, mColor.darker(qRound(baseDark * 100)));
        gradient.setColorAt(0.5, mColor.darker(qRound(midDark * 100)));
        gradient.setColorAt(1, Qt::white);
        QPainterPath path;
        path.moveTo(cx, tipY);
        path.quadTo(cx + halfW, tipY + (baseY - tipY) * 0.3, cx + halfW, baseY);
        path.lineTo(cx, baseY);
        path.closeSubpath();
        painter->fillPath(path, gradient);
    };
    const double halfW = w / 2 - nibMargin;
    half(halfW, 1 + 0.5 * std::sin(a - 36 * degToRad), 1 + 0.5 * std::sin(a));
    half(-halfW, 1 + 0.5 * std::sin(a + 144 * degToRad), 1 + 0.5 * std::sin(a + 180 * degToRad));
}
