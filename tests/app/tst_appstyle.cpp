#include "app/apppalette.h"
#include "app/utility.h"
#include "app/ztappstyle.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QtTest>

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
    QCOMPARE(ZtAppStyle::registerFonts(), built);
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Roboto")));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono")));
    QCOMPARE(QApplication::font().family(), QStringLiteral("Roboto"));
    QCOMPARE(QApplication::font().pointSize(), ZtAppStyle::appFontPointSize);
    // Themed images exist in both theme folders.
    for (const QString &theme : {QStringLiteral(":/res/"), QStringLiteral(":/res/+theme_light/")}) {
        for (const char *name : {"icons/Settings-96.png", "icons/can_off.png", "logo.png"})
            QVERIFY2(!QImage(theme + QLatin1String(name)).isNull(), name);
    }
}

QTEST_MAIN(TestAppStyle)
#include "tst_appstyle.moc"
