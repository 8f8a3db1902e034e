/*
 * Lets a test look for drawn shapes by colour instead of comparing whole pictures. patches() scans
 * the image row by row and flood-fills from each new pixel of the wanted colour, and centres()
 * reduces its result to sorted points without the small specks.
 */
#ifndef BRINDLOW_TESTS_MAP_MAPIMAGE_H
#define BRINDLOW_TESTS_MAP_MAPIMAGE_H

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

// Finds what the map drew in a picture: the patches of one exact colour,
// with their centres and sizes.
namespace MapImage {

struct Patch
{
    // The centre is the mean of the pixel indices, while the bounds end one past the last pixel.
    // Pixels 2 to 4 of a row give a centre x of 3 and bounds from 2 to 5, whose own middle is 3.5.
    QPointF centre;
    QRectF bounds;
    int pixels = 0;
};

inline QList<Patch> patches(const QImage &picture, const QColor &color)
{
    // RGB32 pixels read back as opaque, as does QColor::rgb(), so alpha cannot spoil the exact
    // comparison.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = color.rgb();
    QList<bool> seen(qsizetype(image.width()) * image.height(), false);
    QList<Patch> found;
    for (int y0 = 0; y0 < image.height(); ++y0) {
        for (int x0 = 0; x0 < image.width(); ++x0) {
            if (seen[y0 * image.width() + x0] || image.pixel(x0, y0) != wanted)
                continue;
            Patch patch;
            double sx = 0, sy = 0;
            int minX = x0, maxX = x0, minY = y0, maxY = y0;
            QList<QPoint> stack{QPoint(x0, y0)};
            seen[y0 * image.width() + x0] = true;
            while (!stack.isEmpty()) {
                const QPoint p = stack.takeLast();
                ++patch.pixels;
                sx += p.x();
                sy += p.y();
                minX = qMin(minX, p.x());
                maxX = qMax(maxX, p.x());
                minY = qMin(minY, p.y());
                maxY = qMax(maxY, p.y());
                // Only the four direct neighbours count, so areas that touch just at a corner are
                // separate patches.
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= image.width() || q.y() >= image.height())
                        continue;
                    const qsizetype i = qsizetype(q.y()) * image.width() + q.x();
                    if (!seen[i] && image.pixel(q) == wanted) {
                        // Marked when pushed, not when popped; otherwise two neighbours could push
                        // the same pixel and it would be counted twice.
                        seen[i] = true;
                        stack.append(q);
                    }
                }
            }
            patch.centre = QPointF(sx / patch.pixels, sy / patch.pixels);
            patch.bounds = QRectF(QPointF(minX, minY), QPointF(maxX + 1, maxY + 1));
            found.append(patch);
        }
    }
    return found;
}

// The centres of the patches of at least minPixels, left to right.
inline QList<QPointF> centres(const QImage &picture, const QColor &color, int minPixels)
{
    QList<QPointF> result;
    for (const Patch &patch : patches(picture, color)) {
        if (patch.pixels >= minPixels)
            result.append(patch.centre);
    }
    // Equal x falls back to y, so the order does not depend on the scan.
    std::sort(result.begin(), result.end(), [](const QPointF &a, const QPointF &b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    return result;
}

} // namespace MapImage

#endif // BRINDLOW_TESTS_MAP_MAPIMAGE_H
