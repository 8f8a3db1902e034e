#ifndef BRINDLOW_REALTIME_GAUGEPARTS_H
#define BRINDLOW_REALTIME_GAUGEPARTS_H

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <QTransform>

#include <algorithm>
#include <array>
#include <functional>

// Painted parts of the lit round dial (CustomGauge.qml), drawn natively so
// a gauge whose value changes twenty times a second repaints only what
// moved: the bezel is drawn once per size; the face, trace and the scale's
// marks that lie where the pointer moved, and the small nib, repaint each
// time the pointer's angle changes. Each part paints over the whole gauge square (the
// nib over its own small box) with the dial's centre in the middle; angles
// are degrees clockwise from twelve o'clock.

// Pictures that parts of one look share (gaugeparts.cpp).
template<typename Key> class SharedPictures;

// A colour that fades is drawn in steps a viewer tells apart, and exactly
// once the fade rests: a fade then repaints a part a few times, not every
// frame. The fade is either the part's own (`setFadeMs`: a new colour is
// reached in that time, as a linear colour animation reaches it) or one
// that sets a colour every frame.
class SteppedColour
{
public:
    // Calls `repaint` when the drawn colour changes.
    SteppedColour(QObject *owner, std::function<void()> repaint);
    // The colour last set; what the part's property reads.
    QColor target() const { return mTarget; }
    // The colour to draw with.
    QColor drawn() const { return mDrawn; }
    // Returns false when `c` is the colour already set.
    bool set(const QColor &c);
    // The part repaints for another reason (its pointer moved): a fade or
    // a rest under way takes its colour of this moment into that paint.
    // While such repaints stream in (less than `streamGapMs` apart), they
    // carry a fade along: its own next step waits until the next repaint
    // would be late, so it adds no frames of its own; otherwise it comes a
    // step's time later.
    void catchUp();
    // Whether a fade or a rest is under way.
    bool moving() const { return mFade.isActive() || mRest.isActive(); }
    int fadeMs() const { return mFadeMs; }
    void setFadeMs(int ms) { mFadeMs = std::max(0, ms); }

    // Channel steps (of 255) that are drawn at once while a colour moves.
    static constexpr int visibleStep = 10;
    // A colour that stops short of a step is drawn after this long.
    static constexpr int restMs = 120;
    // The shortest time between two steps of a fade.
    static constexpr int fadeTickMs = 16;
    // Repaints at most this far apart are a stream.
    static constexpr int streamGapMs = 150;

    // Channels as far from `from` to `to` as `t` (0 to 1) says.
    static QColor between(const QColor &from, const QColor &to, double t);
    // The largest difference of two colours' channels, of 255.
    static int distance(const QColor &a, const QColor &b);

private:
    void draw(const QColor &c);
    void fadeStep();
    // Starts the wait for the fade's next own step.
    void awaitFadeStep();

    QColor mTarget, mDrawn, mFadeFrom;
    QTimer mRest, mFade;
    QElapsedTimer mFadeClock;
    int mFadeMs = 0;
    int mStepMs = fadeTickMs;
    // When the part last repainted for another reason, and the gap before
    // that (0 when those repaints are no stream).
    QElapsedTimer mLastRepaint;
    qint64 mStreamGap = 0;
    std::function<void()> mRepaint;
};

// A painted part: paint() draws into one picture of the item's device
// pixels, handed to the scene graph as it is. (A QQuickPaintedItem in the
// software renderer keeps a second, stale picture of its first frame for
// each item.) A change within an area (`update(area)`) paints only that
// area of the picture again.
class GaugeLayer : public QQuickItem
{
    Q_OBJECT

public:
    explicit GaugeLayer(QQuickItem *parent = nullptr);
    ~GaugeLayer() override;
    virtual void paint(QPainter *painter) = 0;
    // Paints everything anew.
    void update();
    // Paints what reaches into `area` (item pixels) anew.
    void update(const QRectF &area);

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    // The picture's size in item and in device pixels; false when empty.
    bool pictureLayout(QSize &size, QSize &pixels) const;
    // Readies a painter on a picture of `pixels` for paint(): the layers'
    // render hints, drawing in item pixels (`size`).
    static void preparePainter(QPainter &painter, const QSize &size, const QSize &pixels);
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QImage mPicture;
    bool mAllDirty = true;
    QRectF mDirtyArea;
};

// The metal edge of two rings and the faint glass over the upper face.
class GaugeBezel : public GaugeLayer
{
    Q_OBJECT
    Q_PROPERTY(QColor lightColor MEMBER mLight WRITE setLightColor NOTIFY changed)
    Q_PROPERTY(QColor darkColor MEMBER mDark WRITE setDarkColor NOTIFY changed)

public:
    explicit GaugeBezel(QQuickItem *parent = nullptr);
    ~GaugeBezel() override;
    void setLightColor(const QColor &c);
    void setDarkColor(const QColor &c);
    void paint(QPainter *painter) override;
    // How many looks' pictures are kept for the bezels shown.
    static qsizetype keptLooks();

Q_SIGNALS:
    void changed();

protected:
    // One picture for the bezels of one look (a page's gauges are mostly
    // alike), not one each.
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    struct LookKey
    {
        QSize pixels;
        QSizeF size;
        QColor light, dark;
        bool operator==(const LookKey &) const = default;
    };
    static SharedPictures<LookKey> &sharedLooks();

    QColor mLight, mDark;
    LookKey mLook;
    QImage mPicture;
};

// The tick marks and their labels: majors at each label step, minors
// between them, a label beside each major, each in the covered colour while
// it lies between 0 and `coverValue`. The gauge moves `coverValue` only when
// the pointer crosses a tick or label, so marks are painted again only
// then. `count` is the number of major ticks; label i stands for
// `labelValues[i]`, upright, centred `labelDistance` from the centre at the
// angle of major tick i. The dial paints nothing itself: the trace draws
// the marks over its arc where it paints, so a moving pointer repaints and
// blends one layer. Each mark is kept as a small picture of its own, not
// one picture of the whole scale (mostly clear pixels, as large as the
// gauge): painted alone, a mark looks the same wherever a repaint cuts it.
class GaugeDial : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(double minimumValue MEMBER mMin WRITE setMinimumValue NOTIFY changed)
    Q_PROPERTY(double maximumValue MEMBER mMax WRITE setMaximumValue NOTIFY changed)
    Q_PROPERTY(double labelStep MEMBER mStep WRITE setLabelStep NOTIFY changed)
    Q_PROPERTY(int count MEMBER mCount WRITE setCount NOTIFY changed)
    Q_PROPERTY(int minorCount MEMBER mMinorCount WRITE setMinorCount NOTIFY changed)
    Q_PROPERTY(double minAngle MEMBER mMinAngle WRITE setMinAngle NOTIFY changed)
    Q_PROPERTY(double maxAngle MEMBER mMaxAngle WRITE setMaxAngle NOTIFY changed)
    Q_PROPERTY(double tickmarkInset MEMBER mInset WRITE setTickmarkInset NOTIFY changed)
    Q_PROPERTY(double minorTickmarkInset MEMBER mMinorInset WRITE setMinorTickmarkInset NOTIFY changed)
    Q_PROPERTY(double coverValue MEMBER mCover WRITE setCoverValue NOTIFY coverChanged)
    // The pointer's value: sets `coverValue` when the pointer crosses a
    // mark (or the scale changes), so the scale is painted again only then.
    Q_PROPERTY(double pointerValue MEMBER mPointer WRITE setPointerValue NOTIFY pointerValueChanged)
    Q_PROPERTY(QColor coveredColor MEMBER mCovered WRITE setCoveredColor NOTIFY changed)
    Q_PROPERTY(QColor uncoveredColor MEMBER mUncovered WRITE setUncoveredColor NOTIFY changed)
    Q_PROPERTY(QStringList labelTexts MEMBER mLabelTexts WRITE setLabelTexts NOTIFY changed)
    Q_PROPERTY(QList<double> labelValues MEMBER mLabelValues WRITE setLabelValues NOTIFY changed)
    Q_PROPERTY(double labelDistance MEMBER mLabelDistance WRITE setLabelDistance NOTIFY changed)
    // Rounded to whole pixels, as a text item rounds its font size.
    Q_PROPERTY(double labelPixelSize MEMBER mLabelPixelSize WRITE setLabelPixelSize NOTIFY changed)
    Q_PROPERTY(QString labelFamily MEMBER mLabelFamily WRITE setLabelFamily NOTIFY changed)

public:
    explicit GaugeDial(QQuickItem *parent = nullptr);
    void setMinimumValue(double v);
    void setMaximumValue(double v);
    void setLabelStep(double v);
    void setCount(int v);
    void setMinorCount(int v);
    void setMinAngle(double v);
    void setMaxAngle(double v);
    void setTickmarkInset(double v);
    void setMinorTickmarkInset(double v);
    void setCoverValue(double v);
    void setPointerValue(double v);
    void setCoveredColor(const QColor &c);
    void setUncoveredColor(const QColor &c);
    void setLabelTexts(const QStringList &texts);
    void setLabelValues(const QList<double> &values);
    void setLabelDistance(double d);
    void setLabelPixelSize(double size);
    void setLabelFamily(const QString &family);

    // Whether `v` lies between 0 and `at` (both included).
    static bool coveredAt(double v, double at);
    // The cover to show for a pointer at `drawn` while `cover` is shown:
    // `cover` while every mark is covered alike at both, else `drawn`.
    double coverAfter(double cover, double drawn) const;

    // The boxes the labels are drawn in, in the dial's coordinates, in the
    // order of the labels: a page places what it lays over a gauge clear of
    // them.
    QList<QRectF> labelBoxes() const;

    // Draws the scale's marks that reach into `painter`'s clip (all without
    // one) over its picture, the dial's corner at `at`, as they show at
    // `dpr` device pixels a pixel.
    void drawOver(QPainter *painter, const QPointF &at, qreal dpr);

Q_SIGNALS:
    void changed();
    void coverChanged();
    void pointerValueChanged();
    // The whole scale will look otherwise.
    void pictureChanged();
    // The marks within `area` will be painted anew.
    void marksChanged(const QRectF &area);

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // A tick (a box turned by `transform`) or a label (`text` set, upright
    // in `box`); `bounds` holds all it paints.
    struct Mark
    {
        double value = 0;
        QTransform transform;
        QRectF box, bounds;
        QString text;
        // The mark as painted on its own, in the covered colour or not.
        QImage sprite;
        bool spriteCovered = false;
    };
    QList<Mark> marks() const;
    // The values the marks stand for, as marks() has them.
    QList<double> markValues() const;
    QFont labelFont() const;
    // Paints one mark in its colour at the current cover.
    void paintMark(QPainter *painter, const Mark &mark);

    template<typename T> void set(T &member, const T &value);
    // The scale changed as a whole: its marks are laid out anew.
    void dropPicture();
    // Angle of the tick `position` label steps above the minimum.
    double angleAt(double position) const;

    double mMin = 0, mMax = 100, mStep = 10;
    int mCount = 0, mMinorCount = 4;
    double mMinAngle = -140, mMaxAngle = 140;
    double mInset = 0, mMinorInset = 0;
    double mCover = 0;
    double mPointer = 0;
    bool mFollowsPointer = false;
    QColor mCovered, mUncovered;
    QStringList mLabelTexts;
    QList<double> mLabelValues;
    double mLabelDistance = 0;
    double mLabelPixelSize = 12;
    QString mLabelFamily;
    // Laid out for the size and scale while `mMarksValid`, painted at
    // `mSpriteDpr`.
    QList<Mark> mMarks;
    bool mMarksValid = false;
    qreal mSpriteDpr = 0;
};

// The face, the glowing arc from the angle of 0 to the pointer's angle over
// it, and the scale of `dial` over both: the layers under the pointer in one
// picture. The face is a disc of `faceRadius` about the centre.
class GaugeTrace : public GaugeLayer
{
    Q_OBJECT
    Q_PROPERTY(QColor faceColor MEMBER mFaceColor WRITE setFaceColor NOTIFY changed)
    Q_PROPERTY(double faceRadius MEMBER mFaceRadius WRITE setFaceRadius NOTIFY changed)
    Q_PROPERTY(GaugeDial *dial MEMBER mDial WRITE setDial NOTIFY changed)
    Q_PROPERTY(double fromAngle MEMBER mFrom WRITE setFromAngle NOTIFY changed)
    Q_PROPERTY(double toAngle MEMBER mTo WRITE setToAngle NOTIFY changed)
    Q_PROPERTY(bool anticlockwise MEMBER mAnticlockwise WRITE setAnticlockwise NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    // A new colour fades in over this time.
    Q_PROPERTY(int colorFadeMs READ colorFadeMs WRITE setColorFadeMs NOTIFY changed)

public:
    explicit GaugeTrace(QQuickItem *parent = nullptr);
    ~GaugeTrace() override;
    QColor color() const { return mColor.target(); }
    int colorFadeMs() const { return mColor.fadeMs(); }
    void setColorFadeMs(int ms);
    void setFaceColor(const QColor &c);
    void setFaceRadius(double r);
    void setDial(GaugeDial *dial);
    void setFromAngle(double a);
    void setToAngle(double a);
    void setAnticlockwise(bool on);
    void setColor(const QColor &c);
    void paint(QPainter *painter) override;

    // The sweep of a 2D-canvas arc from `from` to `to` (degrees clockwise),
    // clockwise positive: what an HTML canvas draws for the same call.
    static double canvasSweep(double from, double to, bool anticlockwise);

Q_SIGNALS:
    void changed();

private:
    // Degrees of arc drawn as one curve.
    static constexpr double arcPiece = 10;
    // The arc moved from this sweep: repaint where it changed, taking a
    // fading colour along.
    void moved(double oldSweep);
    // What an arc between these sweeps from `mFrom` covers, and its edges.
    QRectF sweepArea(double sweepA, double sweepB) const;
    // What the arc from `from` to `to` (dial angles) covers, and its edges.
    QRectF arcBounds(double from, double to) const;

    // Paints the face, a disc of `mFaceRadius` about `c`.
    void paintFace(QPainter *painter, const QPointF &c);

    QColor mFaceColor;
    double mFaceRadius = 0;
    QPointer<GaugeDial> mDial;
    void paintArc(QPainter *painter, double r, const QPointF &c);

    double mFrom = 0, mTo = 0;
    bool mAnticlockwise = false;
    SteppedColour mColor;
};

// The pointer nib, lit from one side as it turns: two curved halves whose
// fill darkens by the angle. The item is the nib's box; the gauge places and
// turns it.
class GaugeNib : public GaugeLayer
{
    Q_OBJECT
    Q_PROPERTY(double angle MEMBER mAngle WRITE setAngle NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    // A new colour fades in over this time.
    Q_PROPERTY(int colorFadeMs READ colorFadeMs WRITE setColorFadeMs NOTIFY changed)

public:
    // Room around the nib inside the item, in pixels.
    static constexpr double nibMargin = 1;

    explicit GaugeNib(QQuickItem *parent = nullptr);
    QColor color() const { return mColor.target(); }
    int colorFadeMs() const { return mColor.fadeMs(); }
    void setColorFadeMs(int ms);
    void setAngle(double a);
    void setColor(const QColor &c);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    // How much darker each half's base and middle are drawn at `angle`,
    // in whole percent as QColor::darker() takes it: the nib's picture
    // changes only with these (the gauge turns the item).
    static std::array<int, 4> shadesAt(double angle);

    double mAngle = 0;
    std::array<int, 4> mShades = shadesAt(0);
    SteppedColour mColor;
};

#endif // BRINDLOW_REALTIME_GAUGEPARTS_H
