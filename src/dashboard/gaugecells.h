#ifndef BRINDLOW_DASHBOARD_GAUGECELLS_H
#define BRINDLOW_DASHBOARD_GAUGECELLS_H

#include "pictureitem.h"

#include <QVariantList>

// The cells of a segmented bar drawn as one picture: `cells` rounded cells
// from the start (the bottom, or the left when horizontal), the first `lit`
// in their lit colours with a faint halo, the rest in their unlit colours.
// One picture per change instead of a scene node or three per cell keeps
// every frame of the dashboard cheap. The bar all lit and all unlit are
// painted once per size and colours; a change of the lit cells only puts
// the picture together from the two.
class GaugeCells : public PictureItem
{
    Q_OBJECT
    Q_PROPERTY(int cells READ cells WRITE setCells NOTIFY cellsChanged)
    Q_PROPERTY(int lit READ lit WRITE setLit NOTIFY litChanged)
    Q_PROPERTY(bool horizontal READ horizontal WRITE setHorizontal NOTIFY horizontalChanged)
    Q_PROPERTY(QVariantList litColors READ litColors WRITE setLitColors NOTIFY litColorsChanged)
    Q_PROPERTY(QVariantList unlitColors READ unlitColors WRITE setUnlitColors NOTIFY unlitColorsChanged)
    // The gap between cells as a share of a cell's pitch.
    Q_PROPERTY(qreal gapFrac READ gapFrac WRITE setGapFrac NOTIFY gapFracChanged)
    Q_PROPERTY(bool glow READ glow WRITE setGlow NOTIFY glowChanged)

public:
    explicit GaugeCells(QQuickItem *parent = nullptr);

    int cells() const { return mCells; }
    void setCells(int cells);
    int lit() const { return mLit; }
    void setLit(int lit);
    bool horizontal() const { return mHorizontal; }
    void setHorizontal(bool on);
    // The colours cell by cell from the start, as DashInstruments.barColors() gives them.
    QVariantList litColors() const { return mLitColors; }
    void setLitColors(const QVariantList &colors);
    QVariantList unlitColors() const { return mUnlitColors; }
    void setUnlitColors(const QVariantList &colors);
    qreal gapFrac() const { return mGapFrac; }
    void setGapFrac(qreal frac);
    bool glow() const { return mGlow; }
    void setGlow(bool on);

    QImage render(const QSize &size, qreal scale) const override;
    // The bar all unlit with the bar all lit over its lit cells: no picture
    // put together on a change of the lit cells.
    PictureLayers layers(const QSize &size, qreal scale) const override;
    // A few cells each: a change of the lit cells repaints only the parts
    // where it happens.
    QList<QRect> parts(const QSize &pixels) const override;
    // The picture with the first `lit` cells lit, every cell painted: what
    // render() gives, at the cost of painting the whole bar.
    QImage paintCells(const QSize &size, qreal scale, int lit) const;
    // Room for the halo of the cells at the edges.
    qreal bleed() const override;

Q_SIGNALS:
    void cellsChanged();
    void litChanged();
    void horizontalChanged();
    void litColorsChanged();
    void unlitColorsChanged();
    void gapFracChanged();
    void glowChanged();

private:
    // Where the lit part of the picture ends with `lit` cells lit: the first
    // row (vertical) or column (horizontal) past the middle of the gap after
    // the last lit cell, in the picture's pixels.
    int litEdge(const QSize &pixels, qreal scale, int lit) const;
    void forgetPictures();
    // Paints the bar all lit and all unlit again unless they are at hand.
    void paintBoth(const QSize &size, qreal scale) const;

    int mCells = 24;
    int mLit = 0;
    bool mHorizontal = false;
    QVariantList mLitColors;
    QVariantList mUnlitColors;
    qreal mGapFrac = 0.42;
    bool mGlow = true;
    // The bar all lit and all unlit, for the item size they were painted at.
    mutable QImage mAllLit;
    mutable QImage mAllUnlit;
    mutable QSizeF mPaintedFor;
};

#endif // BRINDLOW_DASHBOARD_GAUGECELLS_H
