#ifndef BRINDLOW_REALTIME_GAUGEPARTS_H
#define BRINDLOW_REALTIME_GAUGEPARTS_H

#include <QColor>
#include <QQuickPaintedItem>

// Painted parts of the lit round dial (CustomGauge.qml), drawn natively so
// a gauge whose value changes twenty times a second repaints only what
// moved: the bezel is drawn once per size, the trace and the small nib each
// time the pointer's angle changes. Each part paints over the whole gauge
// square (the nib over its own small box) with the dial's centre in the
// middle; angles are degrees clockwise from twelve o'clock.

// The metal edge of two rings and the faint glass over the upper face.
class GaugeBezel : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor lightColor MEMBER mLight WRITE setLightColor NOTIFY changed)
    Q_PROPERTY(QColor darkColor MEMBER mDark WRITE setDarkColor NOTIFY changed)

public:
    explicit GaugeBezel(QQuickItem *parent = nullptr);
    void setLightColor(const QColor &c);
    void setDarkColor(const QColor &c);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor mLight, mDark;
};

// The tick marks: majors at each label step, minors between them, each in
// the covered colour while it lies between 0 and `coverValue`. The gauge
// moves `coverValue` only when the pointer crosses a tick, so the marks are
// painted again only then. `count` is the number of major ticks.
class GaugeDial : public QQuickPaintedItem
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
    Q_PROPERTY(double coverValue MEMBER mCover WRITE setCoverValue NOTIFY changed)
    Q_PROPERTY(QColor coveredColor MEMBER mCovered WRITE setCoveredColor NOTIFY changed)
    Q_PROPERTY(QColor uncoveredColor MEMBER mUncovered WRITE setUncoveredColor NOTIFY changed)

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
    void setCoveredColor(const QColor &c);
    void setUncoveredColor(const QColor &c);
    void paint(QPainter *painter) override;

    // Whether `v` lies between 0 and `at` (both included).
    static bool coveredAt(double v, double at);

Q_SIGNALS:
    void changed();

private:
    template<typename T> void set(T &member, const T &value);
    // Angle of the tick `position` label steps above the minimum.
    double angleAt(double position) const;

    double mMin = 0, mMax = 100, mStep = 10;
    int mCount = 0, mMinorCount = 4;
    double mMinAngle = -140, mMaxAngle = 140;
    double mInset = 0, mMinorInset = 0;
    double mCover = 0;
    QColor mCovered, mUncovered;
};

// The glowing arc from the angle of 0 to the pointer's angle.
class GaugeTrace : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double fromAngle MEMBER mFrom WRITE setFromAngle NOTIFY changed)
    Q_PROPERTY(double toAngle MEMBER mTo WRITE setToAngle NOTIFY changed)
    Q_PROPERTY(bool anticlockwise MEMBER mAnticlockwise WRITE setAnticlockwise NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER mColor WRITE setColor NOTIFY changed)

public:
    explicit GaugeTrace(QQuickItem *parent = nullptr);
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
    double mFrom = 0, mTo = 0;
    bool mAnticlockwise = false;
    QColor mColor;
};

// The pointer nib, lit from one side as it turns: two curved halves whose
// fill darkens by the angle. The item is the nib's box; the gauge places and
// turns it.
class GaugeNib : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double angle MEMBER mAngle WRITE setAngle NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER mColor WRITE setColor NOTIFY changed)

public:
    // Room around the nib inside the item, in pixels.
    static constexpr double nibMargin = 1;

    explicit GaugeNib(QQuickItem *parent = nullptr);
    void setAngle(double a);
    void setColor(const QColor &c);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    double mAngle = 0;
    QColor mColor;
};

#endif // BRINDLOW_REALTIME_GAUGEPARTS_H
