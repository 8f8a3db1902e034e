// Renders one of our SVG icons to a PNG for a theme, at build time.
//   svgrender <in.svg> <out.png> <width> <height> <foreground> <accent>
// The tokens "@FG@" and "@ACCENT@" in the SVG become the two colours.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: svgrender in.svg out.png width height foreground accent\n");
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
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        fprintf(stderr, "svgrender: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
