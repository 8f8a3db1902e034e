#include "pamimageprovider.h"

#include "residentpages.h"

#include <QFile>
#include <QImageReader>
#include <QResource>
#include <QSysInfo>
#include <QtEndian>

#include <cstring>

PamImageProvider::PamImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage PamImageProvider::fromPam(const QByteArray &bytes)
{
    if (!bytes.startsWith("P7\n"))
        return {};
    qsizetype at = 3;
    int width = 0;
    int height = 0;
    int depth = 0;
    int maxValue = 0;
    // Straight RGBA unless the file says otherwise.
    QImage::Format format = QImage::Format_RGBA8888;
    bool tupleNamed = false;
    for (bool ended = false; !ended;) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0)
            return {};
        const QByteArray line = bytes.mid(at, lineEnd - at).trimmed();
        at = lineEnd + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = line.left(space < 0 ? line.size() : space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
        if (key == "ENDHDR")
            ended = true;
        else if (key == "WIDTH")
            width = value.toInt();
        else if (key == "HEIGHT")
            height = value.toInt();
        else if (key == "DEPTH")
            depth = value.toInt();
        else if (key == "MAXVAL")
            maxValue = value.toInt();
        else if (key == "TUPLTYPE") {
            const QImage::Format named = value == "RGB_ALPHA"            ? QImage::Format_RGBA8888
                                         : value == "BGRA_PREMULTIPLIED" ? QImage::Format_ARGB32_Premultiplied
                                                                         : QImage::Format_Invalid;
            // One kind of tuple, however often it is named.
            format = tupleNamed && named != format ? QImage::Format_Invalid : named;
            tupleNamed = true;
        } else
            return {};
    }
    if (width < 1 || height < 1 || width > maxSide || height > maxSide || depth != 4 || maxValue != 255 ||
        format == QImage::Format_Invalid)
        return {};
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (bytes.size() - at < rowBytes * height)
        return {};
    const auto *pixels = reinterpret_cast<const uchar *>(bytes.constData() + at);
    if (format == QImage::Format_ARGB32_Premultiplied && QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        // Words of 0xAARRGGBB stored least significant byte first.
        QImage picture(width, height, format);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = qFromLittleEndian<quint32>(pixels + y * rowBytes + 4 * x);
        }
        return picture;
    }
    if (reinterpret_cast<quintptr>(pixels) % alignof(quint32) == 0)
        return QImage(pixels, width, height, rowBytes, format);
    // Qt reads a picture's pixels a word at a time, so one drawn where it
    // lies must start on a word; the header's length and the file's place
    // among the resources decide where these start. Elsewhere, a copy.
    QImage picture(width, height, format);
    if (picture.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), pixels + y * rowBytes, size_t(rowBytes));
    return picture;
}

namespace {

// The picture of a PAM file in the resources, where it lies if stored as it is.
QImage resourcePam(const QString &path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
        // Drawn from where it lies, its pages stay mapped after the page
        // that shows it goes out of view: they are let go now and then.
        ResidentPages::track(resource.data(), resource.size());
        return PamImageProvider::fromPam(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size()));
    }
    // Compressed after all: a copy of its own, as the bytes go.
    return PamImageProvider::fromPam(resource.uncompressedData()).copy();
}

} // namespace

QImage PamImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString path = QStringLiteral(":/") + id;
    const QImage picture = resourcePam(path + QStringLiteral(".pam"));
    if (size)
        *size = picture.size();
    if (picture.isNull() || requestedSize == picture.size())
        return picture;
    const int width = requestedSize.width();
    const int height = requestedSize.height();
    QSize scaled;
    if (width > 0 && height > 0)
        scaled = requestedSize;
    else if (width > 0)
        scaled = QSize(width, qMax(1, qRound(qreal(picture.height()) * width / picture.width())));
    else if (height > 0)
        scaled = QSize(qMax(1, qRound(qreal(picture.width()) * height / picture.height())), height);
    else
        return picture;
    // The PNG reader scales in its own way as it decodes: a picture scaled
    // from the PNG beside the PAM looks as it did when QML loaded that PNG.
    // The build wrote the sizes controls ask for so (name.WxH.pam); other
    // sizes are decoded here. Named as PNG, the reader looks through no
    // image-format plugins.
    const QImage prescaled =
        resourcePam(path + QLatin1Char('.') + QString::number(scaled.width()) + QLatin1Char('x') +
                    QString::number(scaled.height()) + QStringLiteral(".pam"));
    if (prescaled.size() == scaled)
        return prescaled;
    QFile png(path + QStringLiteral(".png"));
    if (png.open(QIODevice::ReadOnly)) {
        QImageReader reader(&png, "png");
        reader.setAutoDetectImageFormat(false);
        reader.setScaledSize(scaled);
        const QImage fromPng = reader.read();
        if (!fromPng.isNull())
            return fromPng;
    }
    return picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
