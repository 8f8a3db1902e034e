/*
 * Reads a JPEG's dimensions from its header and decodes the pixels only when those dimensions pass
 * the limits on side and area. decode() makes that check itself, so it holds even when the caller
 * has not asked refusal().
 */
#include "camerapicture.h"

#include <QBuffer>
#include <QImageReader>

QSize CameraPicture::headerSize(const QByteArray &jpeg)
{
    QByteArray bytes = jpeg;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

QString CameraPicture::refusal(const QSize &size)
{
    // The area is multiplied in 64 bits so it cannot overflow. 1920 x 1920 passes both side checks
    // but is refused: 3686400 pixels against 2073600.
    if (size.width() <= maxSide && size.height() <= maxSide &&
        qint64(size.width()) * size.height() <= maxPixels)
        return QString();
    return tr("The camera sent a picture of %1 x %2 pixels, too large to show.")
        .arg(size.width())
        .arg(size.height());
}

QImage CameraPicture::decode(const QByteArray &jpeg)
{
    QByteArray bytes = jpeg;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || !refusal(size).isEmpty())
        return QImage();
    return reader.read();
}
