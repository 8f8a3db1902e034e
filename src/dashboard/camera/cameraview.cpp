/*
 * Keeps the picture to draw in step with the feed and the display settings. The setters and the
 * feed's signals lead to refresh(), which puts the plain picture or its grey copy in mShown and
 * asks for a repaint; measuring, sampling and painting then take the picture from mShown. The grey
 * copy is remembered by its source's cache key, so a change of fill or mirror does not convert it
 * again.
 */
#include "cameraview.h"

#include "camerafeed.h"

#include <QPainter>

CameraView::CameraView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    setOpaquePainting(false);
}

void CameraView::setFeed(CameraFeed *feed)
{
    if (feed == mFeed)
        return;
    if (mFeed)
        mFeed->disconnect(this);
    mFeed = feed;
    if (mFeed) {
        connect(mFeed, &CameraFeed::frameChanged, this, [this] {
            mGreyKey = -1;
            refresh();
        });
        // Qt clears the QPointer before it emits destroyed, so refresh() finds no feed here and
        // blanks the item.
        connect(mFeed, &QObject::destroyed, this, [this] { refresh(); });
    }
    mGreyKey = -1;
    refresh();
    Q_EMIT feedChanged();
}

void CameraView::setFill(bool fill)
{
    if (fill == mFill)
        return;
    mFill = fill;
    refresh();
    Q_EMIT fillChanged();
}

void CameraView::setGrey(bool grey)
{
    if (grey == mGrey)
        return;
    mGrey = grey;
    mGreyKey = -1;
    refresh();
    Q_EMIT greyChanged();
}

void CameraView::setMirror(bool mirror)
{
    if (mirror == mMirror)
        return;
    mMirror = mirror;
    refresh();
    Q_EMIT mirrorChanged();
}

QImage CameraView::greyCopy(const QImage &picture)
{
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        // scanLine() detaches the image, so the source stays untouched even if it was already in
        // this format and shared its pixels. The shift halves each level: 255 becomes 127.
        uchar *line = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] >>= 1;
    }
    return grey;
}

void CameraView::refresh()
{
    const QImage picture = mFeed ? mFeed->frame() : QImage();
    if (picture.isNull() || !mGrey) {
        mShown = picture;
    } else {
        if (mGreyKey != picture.cacheKey()) {
            mGreyCopy = greyCopy(picture);
            mGreyKey = picture.cacheKey();
        }
        mShown = mGreyCopy;
    }
    update();
}

QRectF CameraView::drawnRect() const
{
    if (mShown.isNull() || width() <= 0 || height() <= 0)
        return {};
    QSizeF scaled = QSizeF(mShown.size());
    // For a 640 x 480 picture in an 800 x 480 item, fitting gives 640 x 480 at x 80, and covering
    // gives 800 x 600 at y -60.
    scaled.scale(size(), mFill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return {(width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
            scaled.height()};
}

QColor CameraView::pixelAt(int x, int y) const
{
    if (mShown.isNull() || !mShown.valid(x, y))
        return {};
    return mShown.pixelColor(x, y);
}

void CameraView::paint(QPainter *painter)
{
    if (mShown.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // A covering picture reaches past the item's edges and is cut here.
    painter->setClipRect(QRectF(0, 0, width(), height()));
    if (mMirror) {
        // Together these map x to width - x, so the picture's left edge lands on the right.
        painter->translate(width(), 0);
        painter->scale(-1, 1);
    }
    painter->drawImage(drawnRect(), mShown);
}
