#ifndef BRINDLOW_DASHBOARD_HUDBACKDROP_H
#define BRINDLOW_DASHBOARD_HUDBACKDROP_H

#include "pictureitem.h"

#include <QColor>

// The faint line art behind the riding dashboard (a hexagon grid, circuit
// traces, tick rulers down both edges and corner brackets) drawn on the
// page's own background as one opaque picture. Opaque, it hides what lies
// under it from the software renderer, and every frame copies it where
// something changed instead of blending a see-through picture over the
// page. Drawn from a fixed sequence, so the same art comes back on every
// start and every resize.
class HudBackdrop : public PictureItem
{
    Q_OBJECT
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY backgroundChanged)
    // Scales every line's opacity; 0 draws the background alone.
    Q_PROPERTY(qreal strength READ strength WRITE setStrength NOTIFY strengthChanged)
    Q_PROPERTY(int seed READ seed WRITE setSeed NOTIFY seedChanged)

public:
    explicit HudBackdrop(QQuickItem *parent = nullptr);

    QColor lineColor() const { return mLineColor; }
    void setLineColor(const QColor &color);
    QColor background() const { return mBackground; }
    void setBackground(const QColor &color);
    qreal strength() const { return mStrength; }
    void setStrength(qreal strength);
    int seed() const { return mSeed; }
    void setSeed(int seed);

    QImage render(const QSize &size, qreal scale) const override;

    // The k-th number of the fixed sequence, 0..1.
    static double noise(int k);

Q_SIGNALS:
    void lineColorChanged();
    void backgroundChanged();
    void strengthChanged();
    void seedChanged();

private:
    QColor mLineColor{QStringLiteral("#ff3222")};
    QColor mBackground{Qt::black};
    qreal mStrength = 1.0;
    int mSeed = 7;
};

#endif // BRINDLOW_DASHBOARD_HUDBACKDROP_H
