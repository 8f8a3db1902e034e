/*
 * Checks that the application's own icons load from PAM data without Qt's image-format plugins,
 * and that other pictures are left alone. The first test loads real Image items on an engine set
 * up by QmlUi and looks at the files mapped into the process before and after. The second calls
 * PamUrlInterceptor directly, with no engine, and compares URLs. The load test has to stay the
 * first slot, since Qt Test runs slots in declaration order and a loaded plugin stays mapped.
 */
#include "mappedfiles.h"

#include "app/pamurlinterceptor.h"
#include "app/qmlui.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include <memory>

class TestPamUrls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iconsShownFirstLoadWithoutImagePlugins_data();
    void iconsShownFirstLoadWithoutImagePlugins();
    void onlyOurPamBackedPicturesAreRedirected_data();
    void onlyOurPamBackedPicturesAreRedirected();
};

namespace {

// Whether an image-format plugin has been loaded into this process.
bool imagePluginLoaded()
{
    return mapsFile("/imageformats/");
}

} // namespace

// Runs first: no picture has been read through QImageReader yet, which
// would load every image-format plugin to list the formats.
void TestPamUrls::iconsShownFirstLoadWithoutImagePlugins_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("shown");

    QTest::newRow("footer icon, dark") << "qrc:/res/icons/can_off.png" << QSize(24, 24) << QSize(24, 24);
    QTest::newRow("settings icon, light")
        << "qrc:/res/+theme_light/icons/Settings-96.png" << QSize(48, 48) << QSize(48, 48);
    QTest::newRow("as large as drawn") << "qrc:/res/icons/brindlow-96.png" << QSize(96, 96) << QSize(96, 96);
}

void TestPamUrls::iconsShownFirstLoadWithoutImagePlugins()
{
    QFETCH(QString, source);
    QFETCH(QSize, requested);
    QFETCH(QSize, shown);

    // This must hold before the load too, or the same check at the end would say nothing about
    // this picture. A row that pulls in a plugin therefore normally fails the rows after it as
    // well.
    QVERIFY(!imagePluginLoaded());
    QQmlEngine engine;
    QmlUi::registerSingletons(&engine);
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nImage { asynchronous: false }").toUtf8(), QUrl());
    // Initial properties are set before the component completes, so the picture is loaded once,
    // already at the requested size.
    std::unique_ptr<QObject> image(component.createWithInitialProperties(
        {{QStringLiteral("sourceSize"), requested}, {QStringLiteral("source"), QUrl(source)}}));
    QVERIFY2(image, qPrintable(component.errorString()));
    QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(image->property("implicitWidth").toReal(), shown.width());
    QCOMPARE(image->property("implicitHeight").toReal(), shown.height());
    QVERIFY(!imagePluginLoaded());
}

void TestPamUrls::onlyOurPamBackedPicturesAreRedirected_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<QUrl>("expected");

    const int picture = QQmlAbstractUrlInterceptor::UrlString;
    QTest::newRow("our icon") << QUrl("qrc:/res/icons/can_off.png") << picture
                              << QUrl("image://pam/res/icons/can_off");
    QTest::newRow("our icon, light theme") << QUrl("qrc:/res/+theme_light/icons/brindlow-96.png") << picture
                                           << QUrl("image://pam/res/+theme_light/icons/brindlow-96");
    QTest::newRow("a picture without PAM")
        << QUrl("qrc:/res/images/quorin_top.png") << picture << QUrl("qrc:/res/images/quorin_top.png");
    QTest::newRow("a name with a space") << QUrl("qrc:/res/icons/Open Folder-96.png") << picture
                                         << QUrl("image://pam/res/icons/Open Folder-96");
    QTest::newRow("a user's file of the same name")
        << QUrl("file:///res/icons/can_off.png") << picture << QUrl("file:///res/icons/can_off.png");
    // The same URL as in the first row: only the type differs, so this row fails if the type is
    // ignored.
    QTest::newRow("not a picture") << QUrl("qrc:/res/icons/can_off.png")
                                   << int(QQmlAbstractUrlInterceptor::QmlFile)
                                   << QUrl("qrc:/res/icons/can_off.png");
    QTest::newRow("the PAM itself") << QUrl("qrc:/res/icons/can_off.pam") << picture
                                    << QUrl("qrc:/res/icons/can_off.pam");
}

void TestPamUrls::onlyOurPamBackedPicturesAreRedirected()
{
    QFETCH(QUrl, url);
    QFETCH(int, type);
    QFETCH(QUrl, expected);

    PamUrlInterceptor interceptor;
    QCOMPARE(interceptor.intercept(url, QQmlAbstractUrlInterceptor::DataType(type)), expected);
}

QTEST_MAIN(TestPamUrls)
#include "tst_pamurls.moc"
