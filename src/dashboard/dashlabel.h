#ifndef BRINDLOW_DASHBOARD_DASHLABEL_H
#define BRINDLOW_DASHBOARD_DASHLABEL_H

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QQuickItem>
#include <QTextLayout>

// One line of plain text, laid out and drawn as a Text item lays out and
// draws it (same font, alignment within the item, right elision and sizes),
// for the riding dashboard's labels and figures. Calm mode keeps most of
// them dimmed, and under the software renderer a dimmed Text is drawn
// through a slow path; this item's text costs the same dimmed or not
// (`GlyphRunNode`). Other renderers show it as a picture, drawn at the size
// it is shown (inside a section drawn smaller than its cells, a preview of a
// whole dashboard), so that no column of its pixels drops out on the way.
class DashLabel : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // Text.AlignLeft, AlignRight or AlignHCenter.
    Q_PROPERTY(int horizontalAlignment READ horizontalAlignment WRITE setHorizontalAlignment NOTIFY
                   horizontalAlignmentChanged)
    // Text.AlignTop, AlignBottom or AlignVCenter.
    Q_PROPERTY(int verticalAlignment READ verticalAlignment WRITE setVerticalAlignment NOTIFY
                   verticalAlignmentChanged)
    // Text.ElideNone or Text.ElideRight.
    Q_PROPERTY(int elide READ elide WRITE setElide NOTIFY elideChanged)
    Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY contentSizeChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentSizeChanged)

public:
    explicit DashLabel(QQuickItem *parent = nullptr);

    QString text() const { return mText; }
    void setText(const QString &text);
    QColor color() const { return mColor; }
    void setColor(const QColor &color);
    QFont font() const { return mFont; }
    void setFont(const QFont &font);
    int horizontalAlignment() const { return mHAlign; }
    void setHorizontalAlignment(int alignment);
    int verticalAlignment() const { return mVAlign; }
    void setVerticalAlignment(int alignment);
    int elide() const { return mElide; }
    void setElide(int mode);
    qreal contentWidth() const { return mContentWidth; }
    qreal contentHeight() const { return mContentHeight; }

signals:
    void textChanged();
    void colorChanged();
    void fontChanged();
    void horizontalAlignmentChanged();
    void verticalAlignmentChanged();
    void elideChanged();
    void contentSizeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // Lays the text out again (after a change of text, font or width) and
    // asks for a frame.
    void relayout();
    // Whether a change of the item's width to `width` changes what it shows.
    bool widthMatters(qreal width) const;
    // Where the layout's top left lies in the item.
    QPointF origin() const;
    // The glyphs' extent in device pixels at `scale`.
    QRect inkPixels(qreal scale) const;
    QImage picture(qreal scale) const;
    bool drawsBySoftware() const;
    // Device pixels to a unit of the label as the window shows it: the
    // window's pixel ratio times the scale of the label and of every item
    // above it; 0 when it shows at no size.
    qreal shownScale() const;
    // Follows the scale of the label and of every item above it, whose
    // change asks for a picture at the new size.
    void followScales();
    void scaleMayHaveChanged();

    QString mText;
    QColor mColor = Qt::black;
    QFont mFont;
    int mHAlign = Qt::AlignLeft;
    int mVAlign = Qt::AlignTop;
    int mElide = Qt::ElideNone;

    QTextLayout mLayout;
    QList<QGlyphRun> mRuns;
    qreal mContentWidth = 0;
    qreal mContentHeight = 0;
    // Laid out within the item's own width, not the text's.
    bool mFixedWidth = false;
    // The text's own width, and whether it was cut short to fit.
    qreal mNatural = 0;
    bool mElided = false;
    // The glyphs' extent in the layout's coordinates.
    QRectF mInk;
    bool mFresh = true;
    // The scale the picture shown was drawn at.
    qreal mPictureScale = 0;
    QList<QMetaObject::Connection> mScaleWatch;
};

#endif // BRINDLOW_DASHBOARD_DASHLABEL_H
