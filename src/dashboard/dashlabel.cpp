#include "dashlabel.h"

#include "glyphrunnode.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QTextOption>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// How far a glyph may reach past its advance and line: a bold or italic
// figure's ink, plus the raster engine's anti-aliased edge.
constexpr qreal inkMargin = 3;

qreal alignedY(qreal textHeight, qreal itemHeight, int alignment)
{
    if (alignment & Qt::AlignBottom)
        return itemHeight - textHeight;
    if (alignment & Qt::AlignVCenter)
        return (itemHeight - textHeight) / 2;
    return 0;
}

} // namespace

DashLabel::DashLabel(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void DashLabel::setText(const QString &text)
{
    if (text == mText)
        return;
    mText = text;
    relayout();
    emit textChanged();
}

void DashLabel::setColor(const QColor &color)
{
    if (color == mColor)
        return;
    mColor = color;
    mFresh = true;
    update();
    emit colorChanged();
}

void DashLabel::setFont(const QFont &font)
{
    if (font == mFont)
        return;
    mFont = font;
    relayout();
    emit fontChanged();
}

void DashLabel::setHorizontalAlignment(int alignment)
{
    if (alignment == mHAlign)
        return;
    mHAlign = alignment;
    relayout();
    emit horizontalAlignmentChanged();
}

void DashLabel::setVerticalAlignment(int alignment)
{
    if (alignment == mVAlign)
        return;
    mVAlign = alignment;
    update();
    emit verticalAlignmentChanged();
}

void DashLabel::setElide(int mode)
{
    if (mode == mElide)
        return;
    mElide = mode;
    relayout();
    emit elideChanged();
}

void DashLabel::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width() && widthMatters(newGeometry.width()))
        relayout();
    else if (newGeometry.height() != oldGeometry.height())
        update();
}

bool DashLabel::widthMatters(qreal width) const
{
    // A label without a width of its own takes its implicit width, which
    // its layout does not depend on.
    if (!widthValid() && !mFixedWidth)
        return false;
    // Left-aligned text stays where it is, unless it is cut short now or
    // would be at the new width.
    const bool left = !(mHAlign & (Qt::AlignRight | Qt::AlignHCenter));
    const bool cut = mElide == Qt::ElideRight && (mElided || mNatural > width);
    return !left || cut || (width > 0) != mFixedWidth;
}

void DashLabel::componentComplete()
{
    QQuickItem::componentComplete();
    followScales();
    relayout();
}

void DashLabel::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged && isComponentComplete())
        followScales();
}

void DashLabel::followScales()
{
    for (const QMetaObject::Connection &watch : std::as_const(mScaleWatch))
        disconnect(watch);
    mScaleWatch.clear();
    for (QQuickItem *item = this; item; item = item->parentItem()) {
        mScaleWatch << connect(item, &QQuickItem::scaleChanged, this, &DashLabel::scaleMayHaveChanged);
        if (item != this)
            mScaleWatch << connect(item, &QQuickItem::parentChanged, this, &DashLabel::followScales);
    }
    scaleMayHaveChanged();
}

void DashLabel::scaleMayHaveChanged()
{
    // The software renderer draws the text itself, at whatever scale.
    if (!drawsBySoftware())
        update();
}

qreal DashLabel::shownScale() const
{
    // Under a larger scale the picture is drawn at this many times the
    // window's pixels and shown larger, so that its size stays bounded.
    constexpr qreal mostScale = 8;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    qreal scale = ratio;
    for (const QQuickItem *item = this; item; item = item->parentItem())
        scale *= std::abs(item->scale());
    return std::isfinite(scale) ? std::min(scale, mostScale * ratio) : ratio;
}

void DashLabel::relayout()
{
    if (!isComponentComplete())
        return;
    // As a Text lays out one line: the alignment within the width it was
    // given, or its own width when it was given none.
    const bool fixedWidth = widthValid() && width() > 0;
    mFixedWidth = fixedWidth;
    const auto layOut = [this, fixedWidth](const QString &text) {
        mLayout.clearLayout();
        mLayout.setText(text);
        mLayout.setFont(mFont);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setAlignment(fixedWidth ? Qt::Alignment(mHAlign) : Qt::AlignLeft);
        mLayout.setTextOption(option);
        mLayout.setCacheEnabled(true);
        mLayout.beginLayout();
        QTextLine line = mLayout.createLine();
        if (line.isValid()) {
            line.setLineWidth(fixedWidth ? width() : FLT_MAX);
            line.setPosition(QPointF());
        }
        mLayout.endLayout();
        return line;
    };
    QTextLine line = layOut(mText);
    const qreal natural = line.isValid() ? line.naturalTextWidth() : 0;
    const qreal lineHeight = line.isValid() ? line.height() : QFontMetricsF(mFont).height();
    mNatural = natural;
    mElided = mElide == Qt::ElideRight && fixedWidth && natural > width();
    if (mElided) {
        const QString shown = QFontMetricsF(mFont).elidedText(mText, Qt::ElideRight, width());
        line = layOut(shown);
    }
    setImplicitSize(natural, lineHeight);
    const qreal contentWidth = line.isValid() ? line.naturalTextWidth() : 0;
    const qreal contentHeight = lineHeight;
    mRuns = mLayout.glyphRuns();
    mInk = QRectF();
    for (const QGlyphRun &run : std::as_const(mRuns))
        mInk |= run.boundingRect();
    if (line.isValid())
        mInk |= line.naturalTextRect();
    mInk.adjust(-inkMargin, -inkMargin, inkMargin, inkMargin);
    if (contentWidth != mContentWidth || contentHeight != mContentHeight) {
        mContentWidth = contentWidth;
        mContentHeight = contentHeight;
        emit contentSizeChanged();
    }
    mFresh = true;
    update();
}

QPointF DashLabel::origin() const
{
    return {0, alignedY(mContentHeight, height(), mVAlign)};
}

bool DashLabel::drawsBySoftware() const
{
    const QSGRendererInterface *renderer = window() ? window()->rendererInterface() : nullptr;
    return renderer && renderer->graphicsApi() == QSGRendererInterface::Software;
}

QRect DashLabel::inkPixels(qreal scale) const
{
    return QRectF(mInk.topLeft() * scale, mInk.size() * scale).toAlignedRect();
}

QImage DashLabel::picture(qreal scale) const
{
    const QRect pixels = inkPixels(scale);
    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-pixels.topLeft());
    painter.scale(scale, scale);
    painter.setPen(mColor);
    for (const QGlyphRun &run : mRuns)
        painter.drawGlyphRun(QPointF(), run);
    return image;
}

QSGNode *DashLabel::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    if (mRuns.isEmpty()) {
        delete node;
        return nullptr;
    }
    const QPointF at = origin();
    if (drawsBySoftware()) {
        auto *text = static_cast<GlyphRunNode *>(node);
        if (!text)
            text = new GlyphRunNode(window());
        text->setText(mRuns, at, mColor, mInk.translated(at));
        return text;
    }
    // Drawn at the size it is shown, the picture's pixels are the window's:
    // one drawn larger and shown smaller would lose whole columns of them
    // (a stroke of a letter) to the nearest-pixel filtering.
    const qreal scale = shownScale();
    auto *image = static_cast<QSGImageNode *>(node);
    if (scale <= 0 || inkPixels(scale).isEmpty()) {
        delete image;
        return nullptr;
    }
    if (!image || mFresh || scale != mPictureScale) {
        // A new node for a new picture, as PictureItem does: the old one
        // takes its texture with it.
        delete image;
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Nearest);
        image->setTexture(window()->createTextureFromImage(picture(scale)));
        mPictureScale = scale;
    }
    mFresh = false;
    const QRect pixels = inkPixels(scale);
    image->setRect(QRectF(at + QPointF(pixels.topLeft()) / scale, QSizeF(pixels.size()) / scale));
    return image;
}
