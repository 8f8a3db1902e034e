#include "app/apppalette.h"
#include "app/pamimageprovider.h"
#include "app/residentpages.h"
#include "app/utility.h"
#include "app/ztappstyle.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QQuickTextureFactory>
#include <QResource>
#include <QtTest>

#include <memory>

class TestAppStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void themeColors_data();
    void themeColors();
    void unknownNameIsRedWithOneDebugLine();
    void setAppQColorAddsAndReplaces();
    void themePathFollowsFlagButPaletteStays();
    void controlsConfFile();
    void fontsLoadFromResources();
    void pamPictureIsItsPngUndecoded_data();
    void pamPictureIsItsPngUndecoded();
    void pamPictureAtRequestedSize_data();
    void pamPictureAtRequestedSize();
    void pamPictureScaledAsQmlScalesItsPng_data();
    void pamPictureScaledAsQmlScalesItsPng();
    void pamBytesRead_data();
    void pamBytesRead();
    void pamPixelsStartOnAWord_data();
    void pamPixelsStartOnAWord();
};

void TestAppStyle::themeColors_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hex");

    QTest::newRow("dark lightText") << true << "lightText"
                                    << "#d7d7d7";
    QTest::newRow("light lightText") << false << "lightText"
                                     << "#212121";
    QTest::newRow("light normalText is purple") << false << "normalText"
                                                << "#3c143c";
    QTest::newRow("dark darkAccent") << true << "darkAccent"
                                     << "#004b6b";
    QTest::newRow("light darkAccent") << false << "darkAccent"
                                      << "#009bde";
    QTest::newRow("dark last colour") << true << "ruxoBlueDark"
                                      << "#006a96";
    QTest::newRow("plot colour dark") << true << "plot_graph8"
                                      << "#81d4fa";
    QTest::newRow("plot colour light") << false << "plot_graph8"
                                       << "#81d4fa";
}

void TestAppStyle::themeColors()
{
    QFETCH(bool, dark);
    QFETCH(QString, name);
    QFETCH(QString, hex);

    ZtAppStyle::initColors(dark);
    QCOMPARE(Utility::getAppHexColor(name), hex);
    QCOMPARE(Utility::isDarkMode(), dark);
    QCOMPARE(qEnvironmentVariable("QT_QUICK_CONTROLS_CONF"),
             dark ? QStringLiteral(":/qtquickcontrols2_dark.conf")
                  : QStringLiteral(":/qtquickcontrols2.conf"));
}

void TestAppStyle::unknownNameIsRedWithOneDebugLine()
{
    QTest::ignoreMessage(QtDebugMsg, "\"noSuchColour\" not found in standard colors");
    QCOMPARE(Utility::getAppHexColor(QStringLiteral("noSuchColour")), QStringLiteral("#ff0000"));
}

void TestAppStyle::setAppQColorAddsAndReplaces()
{
    Utility::setAppQColor(QStringLiteral("myColour"), QColor(1, 2, 3));
    QCOMPARE(Utility::getAppHexColor(QStringLiteral("myColour")), QStringLiteral("#010203"));
    Utility::setAppQColor(QStringLiteral("myColour"), QColor(0xAB, 0xCD, 0xEF));
    QCOMPARE(Utility::getAppQColor(QStringLiteral("myColour")), QColor(0xAB, 0xCD, 0xEF));
}

void TestAppStyle::themePathFollowsFlagButPaletteStays()
{
    ZtAppStyle::initColors(true);
    QCOMPARE(Utility::getThemePath(), QStringLiteral(":/res/"));
    Utility::setDarkMode(false);
    QCOMPARE(Utility::getThemePath(), QStringLiteral(":/res/+theme_light/"));
    QCOMPARE(Utility::getAppHexColor(QStringLiteral("lightText")), QStringLiteral("#d7d7d7"));
}

void TestAppStyle::controlsConfFile()
{
    // Both style files are in the resources and name the Material style.
    for (bool dark : {true, false}) {
        QFile file(ZtAppStyle::controlsConfFile(dark));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("Style=Material"));
        QVERIFY(text.contains(dark ? "Theme=Dark" : "Theme=Light"));
        QVERIFY(text.contains("Variant=Dense"));
    }
}

void TestAppStyle::fontsLoadFromResources()
{
    // Every font of the build is registered, none dropped on the way.
    int built = 0;
    for (const QString &font : ZtAppStyle::fontResources())
        built += QFile::exists(font) ? 1 : 0;
    QVERIFY(built > 0);
    // The hook runs after each font, once that font is in the database
    // (the start-up lets the QML loader thread go on there).
    QList<QStringList> familiesAtHook;
    QCOMPARE(ZtAppStyle::registerFonts([&] { familiesAtHook.append(QFontDatabase::families()); }), built);
    QCOMPARE(familiesAtHook.size(), built);
    if (QFile::exists(ZtAppStyle::fontResources().constFirst()))
        QVERIFY(familiesAtHook.constFirst().contains(QStringLiteral("DejaVu Sans")));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Roboto")));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono")));
    QCOMPARE(QApplication::font().family(), QStringLiteral("Roboto"));
    QCOMPARE(QApplication::font().pointSize(), ZtAppStyle::appFontPointSize);
    // Registering read the files' tables through; none of it stays mapped
    // (but the pages at both ends, shared with neighbours).
    // The first font with more than those mapped, if any.
    const auto mappedFont = []() -> QString {
        for (const QString &font : ZtAppStyle::fontResources()) {
            const QResource resource(font);
            if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
                ResidentPages::residentBytes(resource.data(), resource.size()) > 2 * 4096)
                return font;
        }
        return {};
    };
    QVERIFY2(mappedFont().isEmpty(), qPrintable(mappedFont()));
    // Drawing text reads the faces again; what it read goes with the next
    // release of tracked pages.
    QImage canvas(400, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        for (const QString &family : {QStringLiteral("Roboto"), QStringLiteral("DejaVu Sans Mono")}) {
            QFont font(family, 20);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(canvas.rect(), QStringLiteral("Brindlow 0123456789 %"));
        }
    }
    QVERIFY(ResidentPages::releaseTracked() > 0);
    QVERIFY2(mappedFont().isEmpty(), qPrintable(QStringLiteral("after drawing: ") + mappedFont()));
    // Themed images exist in both theme folders.
    for (const QString &theme : {QStringLiteral(":/res/"), QStringLiteral(":/res/+theme_light/")}) {
        for (const char *name : {"icons/Settings-96.png", "icons/can_off.png", "logo.png"})
            QVERIFY2(!QImage(theme + QLatin1String(name)).isNull(), name);
    }
}

void TestAppStyle::pamPictureIsItsPngUndecoded_data()
{
    QTest::addColumn<QString>("themePath");
    QTest::newRow("dark") << QStringLiteral(":/res/");
    QTest::newRow("light") << QStringLiteral(":/res/+theme_light/");
}

// The logo the first frame shows: the same pixels the PNG decodes to (so
// the pages look as they did), drawn where they lie in the binary, in the
// form the scene keeps (so it makes no copy of them).
void TestAppStyle::pamPictureIsItsPngUndecoded()
{
    QFETCH(QString, themePath);
    PamImageProvider provider;
    QSize size;
    const QImage picture = provider.requestImage(themePath.mid(2) + QStringLiteral("logo"), &size, QSize());
    const QImage png(themePath + QStringLiteral("logo.png"));
    QVERIFY(!png.isNull());
    QCOMPARE(size, png.size());
    QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(picture, png.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    const QResource resource(themePath + QStringLiteral("logo.pam"));
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    const uchar *bytes = resource.data();
    QVERIFY(picture.constBits() > bytes && picture.constBits() < bytes + resource.size());
    // Its pages, read while drawn, go with the next release of tracked
    // pages, and the picture reads back the same.
    QVERIFY(ResidentPages::residentBytes(bytes, resource.size()) > resource.size() / 2);
    QVERIFY(ResidentPages::releaseTracked() > 0);
    QVERIFY(ResidentPages::residentBytes(bytes, resource.size()) <= 2 * 4096);
    QCOMPARE(picture, png.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // The scene keeps them as they are.
    const std::unique_ptr<QQuickTextureFactory> texture(
        QQuickTextureFactory::textureFactoryForImage(picture));
    QVERIFY(texture);
    QCOMPARE(texture->image().constBits(), picture.constBits());
}

void TestAppStyle::pamPictureAtRequestedSize_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("as it is") << "res/logo" << QSize() << QSize(400, 400);
    QTest::newRow("both sides") << "res/logo" << QSize(100, 50) << QSize(100, 50);
    QTest::newRow("width only keeps the shape") << "res/logo" << QSize(200, 0) << QSize(200, 200);
    QTest::newRow("height only keeps the shape") << "res/logo" << QSize(-1, 120) << QSize(120, 120);
    QTest::newRow("no such picture") << "res/nothing" << QSize(100, 100) << QSize();
    QTest::newRow("a PNG is not served") << "res/images/quorin_top" << QSize() << QSize();
}

void TestAppStyle::pamPictureAtRequestedSize()
{
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);

    PamImageProvider provider;
    QSize size(-2, -2);
    const QImage picture = provider.requestImage(id, &size, requested);
    QCOMPARE(picture.size(), expected.isValid() ? expected : QSize(0, 0));
    // The size reported is the picture's own, whatever was asked for.
    QCOMPARE(size, expected.isValid() ? QSize(400, 400) : QSize(0, 0));
}

void TestAppStyle::pamPictureScaledAsQmlScalesItsPng_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    // Whether the build wrote it at that size, to be shown undecoded.
    QTest::addColumn<bool>("builtScaled");

    // The footer buttons' icons, in both themes.
    QTest::newRow("settings icon") << "res/icons/Settings-96" << QSize(24, 24) << true;
    QTest::newRow("CAN icon") << "res/icons/can_off" << QSize(24, 24) << true;
    QTest::newRow("light settings icon") << "res/+theme_light/icons/Settings-96" << QSize(24, 24) << true;
    QTest::newRow("light CAN icon") << "res/+theme_light/icons/can_off" << QSize(24, 24) << true;
    QTest::newRow("light theme, odd size") << "res/+theme_light/icons/can_off" << QSize(37, 37) << false;
    QTest::newRow("logo, width only") << "res/logo" << QSize(150, 0) << false;
}

// An icon shown smaller has the very pixels QML gave it from the PNG (the
// PNG reader scales in a way of its own as it decodes), and the sizes the
// build wrote are shown where they lie in the binary.
void TestAppStyle::pamPictureScaledAsQmlScalesItsPng()
{
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(bool, builtScaled);

    PamImageProvider provider;
    const QImage picture = provider.requestImage(id, nullptr, requested);
    const QResource scaled(
        QStringLiteral(":/%1.%2x%3.pam").arg(id).arg(requested.width()).arg(requested.height()));
    QCOMPARE(scaled.isValid(), builtScaled);
    if (builtScaled) {
        QVERIFY(picture.constBits() > scaled.data() && picture.constBits() < scaled.data() + scaled.size());
        QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
    }
    QImageReader reader(QStringLiteral(":/") + id + QStringLiteral(".png"));
    const QSize own = reader.size();
    reader.setScaledSize(requested.height() > 0
                             ? requested
                             : QSize(requested.width(), own.height() * requested.width() / own.width()));
    const QImage png = reader.read();
    QVERIFY(!png.isNull());
    QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             png.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestAppStyle::pamBytesRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("premultiplied");

    const QByteArray pixels("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    const QByteArray header = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    QTest::newRow("whole") << header + pixels << QSize(2, 1) << false;
    // Blue, green, red, alpha; each colour at most its alpha.
    QTest::newRow("premultiplied")
        << QByteArray("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE BGRA_PREMULTIPLIED\nENDHDR\n") +
               QByteArray("\x03\x02\x01\x04\x07\x06\x05\x08", 8)
        << QSize(2, 1) << true;
    QTest::newRow("two kinds of tuple")
        << QByteArray("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"
                      "TUPLTYPE BGRA_PREMULTIPLIED\nENDHDR\n") +
               pixels
        << QSize() << false;
    QTest::newRow("comments, blank lines, no tuple type")
        << QByteArray("P7\n# made here\nWIDTH 2\n\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n") + pixels
        << QSize(2, 1) << false;
    QTest::newRow("bytes after the pixels") << header + pixels + "more" << QSize(2, 1) << false;
    QTest::newRow("a pixel short") << header + pixels.left(4) << QSize() << false;
    QTest::newRow("no header end") << QByteArray("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n") << QSize()
                                   << false;
    QTest::newRow("another kind of file") << QByteArray("P6\n2 1\n255\n") + pixels << QSize() << false;
    QTest::newRow("three samples a pixel")
        << QByteArray("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n") + pixels << QSize() << false;
    QTest::newRow("16 bits a sample")
        << QByteArray("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nENDHDR\n") + pixels << QSize() << false;
    QTest::newRow("grey and alpha")
        << QByteArray("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") +
               pixels
        << QSize() << false;
    QTest::newRow("no width") << QByteArray("P7\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n") + pixels << QSize()
                              << false;
    QTest::newRow("unknown line") << QByteArray(
                                         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nCOLOURS 3\nENDHDR\n") +
                                         pixels
                                  << QSize() << false;
    // Past the limit before anything is allocated or read.
    QTest::newRow("too wide") << QByteArray("P7\nWIDTH 8193\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n")
                              << QSize() << false;
    QTest::newRow("side past int") << QByteArray(
                                          "P7\nWIDTH 1\nHEIGHT 99999999999\nDEPTH 4\nMAXVAL 255\nENDHDR\n")
                                   << QSize() << false;
    QTest::newRow("empty") << QByteArray() << QSize() << false;
}

void TestAppStyle::pamBytesRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, premultiplied);

    const QImage picture = PamImageProvider::fromPam(bytes);
    QCOMPARE(picture.size(), size.isValid() ? size : QSize(0, 0));
    if (picture.isNull())
        return;
    if (premultiplied) {
        QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
        const auto *words = reinterpret_cast<const QRgb *>(picture.constScanLine(0));
        QCOMPARE(words[0], QRgb(0x04010203));
        QCOMPARE(words[1], QRgb(0x08050607));
        return;
    }
    // Straight RGBA, as the bytes go.
    QCOMPARE(picture.pixelColor(0, 0), QColor(1, 2, 3, 4));
    QCOMPARE(picture.pixelColor(1, 0), QColor(5, 6, 7, 8));
}

void TestAppStyle::pamPixelsStartOnAWord_data()
{
    QTest::addColumn<int>("commentBytes");

    // The header is 74 bytes without a comment; a comment line of 2, 3 or
    // 5 bytes puts the pixels at each other place in a word.
    for (int commentBytes : {0, 2, 3, 5})
        QTest::addRow("comment of %d bytes", commentBytes) << commentBytes;
}

void TestAppStyle::pamPixelsStartOnAWord()
{
    QFETCH(int, commentBytes);

    QByteArray bytes = "P7\nWIDTH 2\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE BGRA_PREMULTIPLIED\n";
    if (commentBytes > 0)
        bytes += "#" + QByteArray(commentBytes - 2, ' ') + "\n";
    bytes += "ENDHDR\n";
    const qsizetype headerBytes = bytes.size();
    for (int i = 0; i < 6; ++i) {
        const char pixel[4] = {char(i), char(2 * i), char(3 * i), char(0xFF)};
        bytes.append(pixel, 4);
    }
    const char *pixelsInBytes = bytes.constData() + headerBytes;

    const QImage picture = PamImageProvider::fromPam(bytes);
    QCOMPARE(picture.size(), QSize(2, 3));
    // Qt reads the pixels a word at a time: every row starts on a word.
    for (int y = 0; y < picture.height(); ++y)
        QCOMPARE(reinterpret_cast<quintptr>(picture.constScanLine(y)) % alignof(QRgb), quintptr(0));
    // Where the bytes already do, the picture is drawn where they lie.
    const bool onAWord = reinterpret_cast<quintptr>(pixelsInBytes) % alignof(QRgb) == 0;
    QCOMPARE(reinterpret_cast<const char *>(picture.constBits()) == pixelsInBytes, onAWord);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(picture.pixel(i % 2, i / 2), qRgba(3 * i, 2 * i, i, 0xFF));
}

QTEST_MAIN(TestAppStyle)
#include "tst_appstyle.moc"
