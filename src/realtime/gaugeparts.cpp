#include "gaugeparts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGSimpleTextureNode>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

// Pictures as large as a gauge that parts of one look (`Key`) share: each
// part holds a copy of the one it paints from, and a picture no part holds
// any more goes. Parts may paint on the render threads of several windows.
template<typename Key> class SharedPictures
{
public:
    // The picture for `key`, painted by `paint` if no part holds one. The
    // caller has let go of the picture of its last look: a look that no
    // part holds any more goes, also when the new one is found.
    QImage picture(const Key &key, const std::function<QImage()> &paint)
    {
        QMutexLocker locker(&mLock);
        QImage found;
        for (const auto &[k, picture] : std::as_const(mPictures)) {
            if (k == key)
                found = picture;
        }
        dropUnusedLocked();
        if (found.isNull()) {
            found = paint();
            mPictures.append({key, found});
        }
        return found;
    }
    qsizetype size()
    {
        QMutexLocker locker(&mLock);
        return mPictures.size();
    }
    void dropUnused()
    {
        QMutexLocker locker(&mLock);
        dropUnusedLocked();
    }

private:
    // Those only this list refers to.
    void dropUnusedLocked()
    {
        mPictures.removeIf([](const auto &entry) { return entry.second.isDetached(); });
    }

    QMutex mLock;
    QList<std::pair<Key, QImage>> mPictures;
};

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

// Sets a part's property and repaints the part when it changed.
template<typename Part, typename T> void setAndRepaint(Part *part, T &member, const T &value)
{
    if (assign(member, value)) {
        part->update();
        Q_EMIT part->changed();
    }
}

} // namespace

SteppedColour::SteppedColour(QObject *owner, std::function<void()> repaint)
    : mRepaint(std::move(repaint))
{
    mRest.setParent(owner);
    mRest.setSingleShot(true);
    mRest.setInterval(restMs);
    QObject::connect(&mRest, &QTimer::timeout, owner, [this] { draw(mTarget); });
    mFade.setParent(owner);
    QObject::connect(&mFade, &QTimer::timeout, owner, [this] { fadeStep(); });
}

int SteppedColour::distance(const QColor &a, const QColor &b)
{
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return std::max({std::abs(x.red() - y.red()), std::abs(x.green() - y.green()),
                     std::abs(x.blue() - y.blue()), std::abs(x.alpha() - y.alpha())});
}

QColor SteppedColour::between(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto mix = [t](float x, float y) { return x + float(t) * (y - x); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

bool SteppedColour::set(const QColor &c)
{
    if (c == mTarget)
        return false;
    mTarget = c;
    mRest.stop();
    mFade.stop();
    if (!mDrawn.isValid() || !c.isValid()) {
        draw(c);
    } else if (mFadeMs > 0) {
        // From what is drawn, in about as many ticks as visible steps.
        mFadeFrom = mDrawn;
        const int steps = std::max(1, distance(mDrawn, c) / visibleStep);
        mStepMs = std::clamp(mFadeMs / steps, fadeTickMs, mFadeMs);
        mFadeClock.start();
        awaitFadeStep();
    } else if (distance(mDrawn, c) >= visibleStep) {
        draw(c);
    } else {
        mRest.start();
    }
    return true;
}

void SteppedColour::awaitFadeStep()
{
    // A stream that goes on repaints before this; one that stopped lets
    // the fade go on by itself.
    const bool streaming = mStreamGap > 0 && mLastRepaint.isValid() && mLastRepaint.elapsed() < streamGapMs;
    mFade.start(streaming ? std::max<int>(mStepMs, int(mStreamGap * 3 / 2 - mLastRepaint.elapsed()))
                          : mStepMs);
}

void SteppedColour::fadeStep()
{
    const double t = double(mFadeClock.elapsed()) / mFadeMs;
    if (t >= 1) {
        mFade.stop();
        draw(mTarget);
        return;
    }
    if (mFade.interval() != mStepMs)
        mFade.setInterval(mStepMs);
    const QColor c = between(mFadeFrom, mTarget, t);
    if (distance(mDrawn, c) >= visibleStep)
        draw(c);
}

void SteppedColour::catchUp()
{
    const qint64 gap = mLastRepaint.isValid() ? mLastRepaint.restart() : (mLastRepaint.start(), 0);
    mStreamGap = gap < streamGapMs ? gap : 0;
    if (mFade.isActive()) {
        const double t = double(mFadeClock.elapsed()) / mFadeMs;
        if (t >= 1) {
            mFade.stop();
            mDrawn = mTarget;
        } else {
            mDrawn = between(mFadeFrom, mTarget, t);
            awaitFadeStep();
        }
    } else if (mRest.isActive()) {
        mRest.stop();
        mDrawn = mTarget;
    }
}

void SteppedColour::draw(const QColor &c)
{
    if (c == mDrawn)
        return;
    mDrawn = c;
    mRepaint();
}

GaugeLayer::GaugeLayer(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

GaugeLayer::~GaugeLayer() = default;

void GaugeLayer::update()
{
    mAllDirty = true;
    QQuickItem::update();
}

void GaugeLayer::update(const QRectF &area)
{
    mDirtyArea = mDirtyArea.united(area);
    QQuickItem::update();
}

void GaugeLayer::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void GaugeLayer::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemDevicePixelRatioHasChanged)
        update();
    QQuickItem::itemChange(change, value);
}

namespace {

// A picture's node with the texture it owns: the texture is let go before
// the picture it shares is painted again, and with the node. (A texture
// node is drawn as a painted item is, to the same pixels.)
class PictureNode : public QSGSimpleTextureNode
{
public:
    explicit PictureNode(const QSize &size)
    {
        setFiltering(QSGTexture::Nearest);
        setRect(QRectF(QPointF(0, 0), QSizeF(size)));
    }
    ~PictureNode() override { delete texture; }
    void dropTexture()
    {
        delete texture;
        texture = nullptr;
    }

    QSGTexture *texture = nullptr;
};

} // namespace

bool GaugeLayer::pictureLayout(QSize &size, QSize &pixels) const
{
    // As a painted item lays out its picture: the item's size rounded to
    // whole pixels, in device pixels.
    size = this->size().toSize();
    pixels = size * window()->effectiveDevicePixelRatio();
    return !size.isEmpty() && !pixels.isEmpty();
}

void GaugeLayer::preparePainter(QPainter &painter, const QSize &size, const QSize &pixels)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.scale(double(pixels.width()) / size.width(), double(pixels.height()) / size.height());
}

QSGNode *GaugeLayer::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<PictureNode *>(old);
    QSize size, pixels;
    if (!pictureLayout(size, pixels)) {
        delete node;
        mPicture = QImage();
        return nullptr;
    }
    if (!node || mPicture.size() != pixels) {
        delete node;
        node = new PictureNode(size);
        mPicture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        mAllDirty = true;
    }
    const double sx = double(pixels.width()) / size.width();
    const double sy = double(pixels.height()) / size.height();
    // The area to paint in device pixels, whole ones.
    const QRect all(QPoint(0, 0), pixels);
    const QRect area = mAllDirty ? all
                                 : QRectF(mDirtyArea.x() * sx, mDirtyArea.y() * sy, mDirtyArea.width() * sx,
                                          mDirtyArea.height() * sy)
                                       .toAlignedRect()
                                       .intersected(all);
    mAllDirty = false;
    mDirtyArea = QRectF();
    if (area.isEmpty())
        return node;
    // The texture shares the picture: painting it while shared would copy it.
    node->dropTexture();
    QPainter painter(&mPicture);
    painter.setClipRect(area);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    preparePainter(painter, size, pixels);
    paint(&painter);
    painter.end();
    node->texture = window()->createTextureFromImage(mPicture);
    node->setTexture(node->texture);
    return node;
}

GaugeBezel::GaugeBezel(QQuickItem *parent)
    : GaugeLayer(parent)
{
}

GaugeBezel::~GaugeBezel()
{
    mPicture = QImage();
    sharedLooks().dropUnused();
}

qsizetype GaugeBezel::keptLooks()
{
    return sharedLooks().size();
}

SharedPictures<GaugeBezel::LookKey> &GaugeBezel::sharedLooks()
{
    static SharedPictures<LookKey> looks;
    return looks;
}

QSGNode *GaugeBezel::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<PictureNode *>(old);
    // Laid out as any part lays out its picture, painted whole.
    QSize size, pixels;
    if (!pictureLayout(size, pixels)) {
        delete node;
        mPicture = QImage();
        sharedLooks().dropUnused();
        return nullptr;
    }
    const LookKey look{pixels, this->size(), mLight, mDark};
    if (node && look == mLook)
        return node;
    if (!node)
        node = new PictureNode(size);
    node->setRect(QRectF(QPointF(0, 0), QSizeF(size)));
    node->dropTexture();
    mLook = look;
    mPicture = QImage();
    mPicture = sharedLooks().picture(look, [this, pixels, size] {
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        preparePainter(painter, size, pixels);
        paint(&painter);
        return picture;
    });
    node->texture = window()->createTextureFromImage(mPicture);
    node->setTexture(node->texture);
    return node;
}

void GaugeBezel::setLightColor(const QColor &c)
{
    setAndRepaint(this, mLight, c);
}

void GaugeBezel::setDarkColor(const QColor &c)
{
    setAndRepaint(this, mDark, c);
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
    : QQuickItem(parent)
{
}

template<typename T> void GaugeDial::set(T &member, const T &value)
{
    if (assign(member, value)) {
        // Marks may have moved past the pointer.
        const bool coverMoved = mFollowsPointer && assign(mCover, mPointer);
        dropPicture();
        Q_EMIT changed();
        if (coverMoved)
            Q_EMIT coverChanged();
    }
}

void GaugeDial::dropPicture()
{
    mMarks.clear();
    mMarksValid = false;
    Q_EMIT pictureChanged();
}

void GaugeDial::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        dropPicture();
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
    // The picture follows the pointer mark by mark.
    const double before = mCover;
    if (!assign(mCover, v))
        return;
    if (!mMarksValid) {
        Q_EMIT pictureChanged();
    } else {
        QRectF area;
        for (const Mark &m : std::as_const(mMarks)) {
            if (coveredAt(m.value, mCover) != coveredAt(m.value, before))
                area = area.united(m.bounds.adjusted(-2, -2, 2, 2));
        }
        if (!area.isNull())
            Q_EMIT marksChanged(area);
    }
    Q_EMIT changed();
    Q_EMIT coverChanged();
}

void GaugeDial::setPointerValue(double v)
{
    mFollowsPointer = true;
    if (v == mPointer)
        return;
    mPointer = v;
    const double cover = coverAfter(mCover, v);
    if (cover != mCover)
        setCoverValue(cover);
    Q_EMIT pointerValueChanged();
}
void GaugeDial::setCoveredColor(const QColor &c)
{
    set(mCovered, c);
}
void GaugeDial::setUncoveredColor(const QColor &c)
{
    set(mUncovered, c);
}
void GaugeDial::setLabelTexts(const QStringList &texts)
{
    set(mLabelTexts, texts);
}
void GaugeDial::setLabelValues(const QList<double> &values)
{
    set(mLabelValues, values);
}
void GaugeDial::setLabelDistance(double d)
{
    set(mLabelDistance, d);
}
void GaugeDial::setLabelPixelSize(double size)
{
    set(mLabelPixelSize, size);
}
void GaugeDial::setLabelFamily(const QString &family)
{
    set(mLabelFamily, family);
}

bool GaugeDial::coveredAt(double v, double at)
{
    return at > 0 ? v >= 0 && v <= at : v >= at && v <= 0;
}

double GaugeDial::coverAfter(double cover, double drawn) const
{
    if (cover == drawn)
        return cover;
    const QList<double> values = markValues();
    for (double v : values) {
        if (coveredAt(v, cover) != coveredAt(v, drawn))
            return drawn;
    }
    return cover;
}

QList<double> GaugeDial::markValues() const
{
    QList<double> values;
    if (mCount <= 0)
        return values;
    const double span = mMax - mMin;
    for (int i = 0; i < mMinorCount * (mCount - 1); ++i) {
        const int major = i / mMinorCount;
        const double part = double(i % mMinorCount + 1) / (mMinorCount + 1);
        values.append(mMin + (major + part) * mStep);
    }
    for (int i = 0; i < mCount; ++i)
        values.append(mCount > 1 ? mMin + i * span / (mCount - 1) : mMin);
    const qsizetype labels = std::min({qsizetype(mCount), mLabelTexts.size(), mLabelValues.size()});
    for (qsizetype i = 0; i < labels; ++i)
        values.append(mLabelValues.at(i));
    return values;
}

double GaugeDial::angleAt(double position) const
{
    const double span = mMax - mMin;
    return span != 0 ? mMinAngle + position * mStep / span * (mMaxAngle - mMinAngle) : mMinAngle;
}

QList<GaugeDial::Mark> GaugeDial::marks() const
{
    QList<Mark> marks;
    const double r = width() / 2;
    if (r <= 0 || mCount <= 0)
        return marks;
    const QPointF c(width() / 2, height() / 2);
    const double span = mMax - mMin;
    // A tick: a bar from `inset` inside the rim towards the centre.
    const auto tick = [&](double angle, double value, double w, double h, double inset) {
        Mark m;
        m.value = value;
        m.transform.translate(c.x(), c.y());
        m.transform.rotate(angle);
        m.box = QRectF(-w / 2, -r + inset, w, h);
        m.bounds = m.transform.mapRect(m.box);
        marks.append(m);
    };
    for (int i = 0; i < mMinorCount * (mCount - 1); ++i) {
        const int major = i / mMinorCount;
        const double part = double(i % mMinorCount + 1) / (mMinorCount + 1);
        tick(angleAt(major + part), mMin + (major + part) * mStep, 0.015 * r, 0.07 * r, mMinorInset);
    }
    for (int i = 0; i < mCount; ++i) {
        const double value = mCount > 1 ? mMin + i * span / (mCount - 1) : mMin;
        tick(angleAt(i), value, 0.02 * r, 0.1 * r, mInset);
    }

    // Labels as a text item would set them: its box, as wide as the text's
    // advance and a line high, centred on the label's place.
    const QFontMetricsF metrics(labelFont());
    const qsizetype labels = std::min({qsizetype(mCount), mLabelTexts.size(), mLabelValues.size()});
    for (qsizetype i = 0; i < labels; ++i) {
        const double angle = angleAt(double(i)) * degToRad;
        Mark m;
        m.value = mLabelValues.at(i);
        m.text = mLabelTexts.at(i);
        const QPointF centre(c.x() + mLabelDistance * std::sin(angle),
                             c.y() - mLabelDistance * std::cos(angle));
        const double w = metrics.horizontalAdvance(m.text);
        m.box = QRectF(centre.x() - w / 2, centre.y() - metrics.height() / 2, w, metrics.height());
        // Glyphs may reach past their advance and line.
        m.bounds = m.box.adjusted(-metrics.height() / 2, 0, metrics.height() / 2, 0);
        marks.append(m);
    }
    return marks;
}

QList<QRectF> GaugeDial::labelBoxes() const
{
    QList<QRectF> boxes;
    for (const Mark &m : marks()) {
        if (!m.text.isNull())
            boxes.append(m.box);
    }
    return boxes;
}

QFont GaugeDial::labelFont() const
{
    QFont font(mLabelFamily);
    font.setPixelSize(std::max(1, qRound(mLabelPixelSize)));
    return font;
}

void GaugeDial::paintMark(QPainter *painter, const Mark &m)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor colour = coveredAt(m.value, mCover) ? mCovered : mUncovered;
    if (m.text.isNull()) {
        painter->setTransform(m.transform, true);
        painter->fillRect(m.box, colour);
        return;
    }
    painter->setFont(labelFont());
    painter->setPen(colour);
    painter->drawText(QPointF(m.box.left(), m.box.top() + QFontMetricsF(painter->font()).ascent()), m.text);
}

void GaugeDial::drawOver(QPainter *painter, const QPointF &at, qreal dpr)
{
    if (size().isEmpty())
        return;
    if (!mMarksValid || mSpriteDpr != dpr) {
        mMarks = marks();
        mMarksValid = true;
        mSpriteDpr = dpr;
    }
    const QRectF within = painter->hasClipping() ? painter->clipBoundingRect().translated(-at) : QRectF();
    for (Mark &m : mMarks) {
        // Whole device pixels about the mark, one more a side for its
        // smoothed edges.
        const QRect device =
            QRectF(m.bounds.topLeft() * dpr, m.bounds.size() * dpr).toAlignedRect().adjusted(-1, -1, 1, 1);
        const QRectF box(QPointF(device.topLeft()) / dpr, QSizeF(device.size()) / dpr);
        if (!within.isNull() && !within.intersects(box))
            continue;
        const bool covered = coveredAt(m.value, mCover);
        if (m.sprite.isNull() || m.spriteCovered != covered) {
            // Kept as a copy: a picture once painted on keeps its paint
            // engine (over a kilobyte) for as long as it lives.
            QImage painted(device.size(), QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            QPainter spritePainter(&painted);
            spritePainter.translate(-device.x(), -device.y());
            spritePainter.scale(dpr, dpr);
            paintMark(&spritePainter, m);
            spritePainter.end();
            m.sprite = painted.copy();
            m.sprite.setDevicePixelRatio(dpr);
            m.spriteCovered = covered;
        }
        painter->drawImage(at + box.topLeft(), m.sprite);
    }
}

GaugeTrace::GaugeTrace(QQuickItem *parent)
    : GaugeLayer(parent)
    , mColor(this, [this] { update(); })
{
}

GaugeTrace::~GaugeTrace() = default;

void GaugeTrace::setFaceColor(const QColor &c)
{
    setAndRepaint(this, mFaceColor, c);
}

void GaugeTrace::setFaceRadius(double r)
{
    setAndRepaint(this, mFaceRadius, r);
}

void GaugeTrace::setDial(GaugeDial *dial)
{
    if (dial == mDial)
        return;
    if (mDial)
        disconnect(mDial, nullptr, this, nullptr);
    mDial = dial;
    if (mDial) {
        connect(mDial, &GaugeDial::pictureChanged, this, [this] { update(); });
        connect(mDial, &GaugeDial::marksChanged, this,
                [this](const QRectF &area) { update(mapRectFromItem(mDial, area)); });
    }
    update();
    Q_EMIT changed();
}

void GaugeTrace::setFromAngle(double a)
{
    // The whole arc turns.
    setAndRepaint(this, mFrom, a);
}

void GaugeTrace::setToAngle(double a)
{
    const double sweep = canvasSweep(mFrom, mTo, mAnticlockwise);
    if (assign(mTo, a))
        moved(sweep);
}

void GaugeTrace::setAnticlockwise(bool on)
{
    const double sweep = canvasSweep(mFrom, mTo, mAnticlockwise);
    if (assign(mAnticlockwise, on))
        moved(sweep);
}

void GaugeTrace::moved(double oldSweep)
{
    // A fading colour changes the whole arc.
    const QColor before = mColor.drawn();
    mColor.catchUp();
    if (mColor.drawn() != before)
        update();
    else
        update(sweepArea(oldSweep, canvasSweep(mFrom, mTo, mAnticlockwise)));
    Q_EMIT changed();
}

QRectF GaugeTrace::sweepArea(double sweepA, double sweepB) const
{
    const double r = width() / 2;
    double lo = std::min(sweepA, sweepB);
    double hi = std::max(sweepA, sweepB);
    // The arc's last piece is curved anew from its grid point.
    if (lo > 0)
        lo = std::floor(lo / arcPiece) * arcPiece;
    if (hi < 0)
        hi = std::ceil(hi / arcPiece) * arcPiece;
    if (hi - lo >= 360 || r <= 0)
        return QRectF(0, 0, width(), height());
    return arcBounds(mFrom + lo, mFrom + hi);
}

QRectF GaugeTrace::arcBounds(double from, double to) const
{
    const double r = width() / 2;
    // The arc's pen reaches from 0.78 R to 0.98 R; its smoothed edges and
    // the flat ends' corners a little further.
    const double inner = 0.78 * r;
    const double outer = 0.98 * r;
    const QPointF c(width() / 2, height() / 2);
    const auto at = [&](double angle, double radius) {
        const double a = angle * degToRad;
        return QPointF(c.x() + radius * std::sin(a), c.y() - radius * std::cos(a));
    };
    if (to < from)
        std::swap(from, to);
    QList<QPointF> corners = {at(from, inner), at(from, outer), at(to, inner), at(to, outer)};
    // The rim's extremes the sweep passes.
    for (double quarter = std::ceil(from / 90) * 90; quarter < to; quarter += 90)
        corners.append(at(quarter, outer));
    QRectF area(corners.first(), corners.first());
    for (const QPointF &p : std::as_const(corners)) {
        area.setLeft(std::min(area.left(), p.x()));
        area.setRight(std::max(area.right(), p.x()));
        area.setTop(std::min(area.top(), p.y()));
        area.setBottom(std::max(area.bottom(), p.y()));
    }
    return area.adjusted(-2, -2, 2, 2);
}

void GaugeTrace::setColorFadeMs(int ms)
{
    if (ms != mColor.fadeMs()) {
        mColor.setFadeMs(ms);
        Q_EMIT changed();
    }
}

void GaugeTrace::setColor(const QColor &c)
{
    if (mColor.set(c))
        Q_EMIT changed();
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
    if (r <= 0)
        return;
    const QPointF c(width() / 2, height() / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    if (mFaceColor.isValid() && mFaceRadius > 0)
        paintFace(painter, c);
    paintArc(painter, r, c);
    if (mDial) {
        const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1;
        mDial->drawOver(painter, mapFromItem(mDial, QPointF(0, 0)), dpr);
    }
}

void GaugeTrace::paintFace(QPainter *painter, const QPointF &c)
{
    // Filled where the part painted again lies (the painter's clip): the
    // disc's pixels there are those of the whole disc, and a picture of it
    // kept for the copying would hold another gauge-sized picture.
    painter->setPen(Qt::NoPen);
    painter->setBrush(mFaceColor);
    painter->drawEllipse(c, mFaceRadius, mFaceRadius);
}

void GaugeTrace::paintArc(QPainter *painter, double r, const QPointF &c)
{
    const double sweep = canvasSweep(mFrom, mTo, mAnticlockwise);
    if (sweep == 0)
        return;
    // Transparent at 0.87 R to the colour at 0.95 R, as a canvas gradient
    // between two circles about the centre.
    QRadialGradient gradient(c, 0.95 * r);
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.87 / 0.95, Qt::transparent);
    gradient.setColorAt(1, mColor.drawn());
    const double radius = 0.88 * r;
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    // The dial's angles run clockwise from twelve o'clock; the painter's
    // counterclockwise from three. In pieces on a grid from the start: an
    // arc that grows keeps its curve where it was, so only where it moved
    // is painted again.
    // Of a part painted again, only the pieces that reach into it: their
    // curves and edges there are those of the whole arc, and the flat ends
    // where a run of pieces stops lie outside it.
    const QRectF within = painter->hasClipping() ? painter->clipBoundingRect() : QRectF();
    const double start = 90 - mFrom;
    bool running = false;
    for (double done = 0; done != sweep;) {
        const double piece = sweep > 0 ? std::min(arcPiece, sweep - done) : std::max(-arcPiece, sweep - done);
        const bool wanted =
            within.isEmpty() || arcBounds(mFrom + done, mFrom + done + piece).intersects(within);
        if (wanted) {
            if (!running)
                arc.arcMoveTo(box, start - done);
            arc.arcTo(box, start - done, -piece);
        }
        running = wanted;
        done += piece;
    }
    QPen pen(QBrush(gradient), 0.2 * r);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(arc);
}

GaugeNib::GaugeNib(QQuickItem *parent)
    : GaugeLayer(parent)
    , mColor(this, [this] { update(); })
{
}

std::array<int, 4> GaugeNib::shadesAt(double angle)
{
    const double a = angle * degToRad;
    const auto percent = [](double factor) { return qRound(factor * 100); };
    return {percent(1 + 0.5 * std::sin(a - 36 * degToRad)), percent(1 + 0.5 * std::sin(a)),
            percent(1 + 0.5 * std::sin(a + 144 * degToRad)), percent(1 + 0.5 * std::sin(a + 180 * degToRad))};
}

void GaugeNib::setAngle(double a)
{
    if (!assign(mAngle, a))
        return;
    // A turn that leaves the shades as they were paints the same picture,
    // unless a colour under way is taken along.
    if (assign(mShades, shadesAt(a)) || mColor.moving()) {
        mColor.catchUp();
        update();
    }
    Q_EMIT changed();
}

void GaugeNib::setColorFadeMs(int ms)
{
    if (ms != mColor.fadeMs()) {
        mColor.setFadeMs(ms);
        Q_EMIT changed();
    }
}

void GaugeNib::setColor(const QColor &c)
{
    if (mColor.set(c))
        Q_EMIT changed();
}

void GaugeNib::paint(QPainter *painter)
{
    const double w = width();
    const double h = height();
    if (w <= 0 || h <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // One pixel of room around the nib for its smoothed edges.
    const double cx = w / 2;
    const double tipY = nibMargin;
    const double baseY = h - nibMargin;
    const auto half = [&](double halfW, int baseDark, int midDark) {
        QLinearGradient gradient(cx, baseY, cx, tipY);
        const QColor colour = mColor.drawn();
        gradient.setColorAt(0, colour.darker(baseDark));
        gradient.setColorAt(0.5, colour.darker(midDark));
        gradient.setColorAt(1, Qt::white);
        QPainterPath path;
        path.moveTo(cx, tipY);
        path.quadTo(cx + halfW, tipY + (baseY - tipY) * 0.3, cx + halfW, baseY);
        path.lineTo(cx, baseY);
        path.closeSubpath();
        painter->fillPath(path, gradient);
    };
    const double halfW = w / 2 - nibMargin;
    half(halfW, mShades[0], mShades[1]);
    half(-halfW, mShades[2], mShades[3]);
}
