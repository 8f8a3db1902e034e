// Renders one of our SVG icons to a PNG for a theme, at build time.
//   svgrender <in.svg> <out.png|out.pam> <width> <height> <foreground> <accent>
// or writes such a PNG at another size as PAM, scaled by the PNG reader:
//   svgrender <in.png> <out.pam> <width> <height>
// The tokens "@FG@" and "@ACCENT@" in the SVG become the two colours. An
// output named .pam is written uncompressed (PAM of tuple type
// BGRA_PREMULTIPLIED: four bytes a pixel, blue, green, red and alpha, the
// colour multiplied by the alpha; the pixels a PNG of the same picture
// decodes to, as the scene takes them): the application shows those where
// they lie, without decoding or converting them.
// The PNG reader scales as it decodes, in a way of its own (not as
// QImage::scaled does): a control that shows an icon smaller than drawn
// gets those pixels from it. A PAM scaled by that very reader gives the
// control the same pixels without decoding the PNG while the pages run.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

bool writePam(const QImage &picture, const QString &path)
{
    // Through straight alpha first, as the PNG stores it: the same pixels
    // the PNG gives once premultiplied.
    const QImage premultiplied =
        picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray header = "P7\nWIDTH " + QByteArray::number(premultiplied.width()) + "\nHEIGHT " +
                        QByteArray::number(premultiplied.height()) +
                        "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE BGRA_PREMULTIPLIED\n";
    // The application draws the pixels where they lie in its binary when
    // they start on a word: a comment line ("#\n" and blanks) pads the
    // header to whole words.
    const QByteArray end = "ENDHDR\n";
    qsizetype padding = (4 - (header.size() + end.size()) % 4) % 4;
    if (padding == 1)
        padding = 5;
    if (padding > 0)
        header += "#" + QByteArray(padding - 2, ' ') + "\n";
    header += end;
    if (out.write(header) != header.size())
        return false;
    QByteArray row(qsizetype(premultiplied.width()) * 4, Qt::Uninitialized);
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x)
            qToLittleEndian<quint32>(pixels[x], row.data() + 4 * x);
        if (out.write(row) != row.size())
            return false;
    }
    return out.flush();
}

int writeScaledPng(const char *pngPath, const char *pamPath, const QSize &size)
{
    QImageReader reader(QString::fromLocal8Bit(pngPath), "png");
    reader.setScaledSize(size);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        fprintf(stderr, "svgrender: cannot read %s at %dx%d\n", pngPath, size.width(), size.height());
        return 1;
    }
    if (!writePam(picture, QString::fromLocal8Bit(pamPath))) {
        fprintf(stderr, "svgrender: cannot write %s\n", pamPath);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5)
        return writeScaledPng(argv[1], argv[2],
                              QSize(QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt()));
    if (argc != 7) {
        fprintf(stderr, "usage: svgrender in.svg out.png|out.pam width height foreground accent\n"
                        "       svgrender in.png out.pam width height\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "svgrender: cannot read %s\n", argv[1]);
        return 1;
    }
    QByteArray svg = in.readAll();
    svg.replace("@FG@", argv[5]);
    svg.replace("@ACCENT@", argv[6]);

    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        fprintf(stderr, "svgrender: %s is not a valid SVG\n", argv[1]);
        return 1;
    }
    QImage image(QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt(),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    const QString outPath = QString::fromLocal8Bit(argv[2]);
    const bool written =
        outPath.endsWith(QLatin1String(".pam")) ? writePam(image, outPath) : image.save(outPath, "PNG");
    if (!written) {
        fprintf(stderr, "svgrender: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
