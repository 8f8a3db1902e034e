// The full interface connected to the simulated controller: the RT Data
// tab polls at the rates of the page in view, its motor page shows the
// controller's values, the realtime-data log records the replies, and a
// screenshot of the motor page is saved to the build folder.

#include "apptestmain.h"
#include "appwindowprobe.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "logs/rtlog.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <cmath>
#include <memory>

class TestRtDataScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void motorPagePollsAndShowsValues();
    void imuPagePollsFaster();
    void imuColumnsFitNarrowWindow_data();
    void imuColumnsFitNarrowWindow();
    void pageIndicatorBesideTheGauges_data();
    void pageIndicatorBesideTheGauges();
    void screenshot();
    void dashboardScreenshot_data();
    void dashboardScreenshot();
    void gaugesDrawTheirValues();
    void logRecordsEveryValuesReply();
    void cleanupTestCase();

private:
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    QObject *find(const char *name) const { return window()->findChild<QObject *>(QLatin1String(name)); }
    void showRtPage(int number);
    void resizeWindow(const QSize &size);

    QmlUi *mUi = nullptr;
    QTemporaryDir mLogDir;
};

void TestRtDataScreen::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    RuxoInterface *session = QmlUi::session();
    QVERIFY(session);
    QVERIFY(session->rtLog()); // the start-up installed the log
    QVERIFY(QMetaObject::invokeMethod(session, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(session->fwRx(), 5000);
    QTRY_COMPARE(find("connectScreen")->property("opened").toBool(), false);
}

// Shows the realtime page with the given number (motor values 0, IMU 2,
// big speed 4), wherever it stands in the swipe view.
void TestRtDataScreen::showRtPage(int number)
{
    QObject *tabBar = find("tabBar");
    QVERIFY(tabBar);
    tabBar->setProperty("currentIndex", 1);
    QTRY_VERIFY(find("rtSwipeView"));
    QObject *rtSwipe = find("rtSwipeView");
    int index = -1;
    QQuickItem *page = nullptr;
    for (int i = 0; i < rtSwipe->property("count").toInt() && index < 0; ++i) {
        QMetaObject::invokeMethod(rtSwipe, "itemAt", Q_RETURN_ARG(QQuickItem *, page), Q_ARG(int, i));
        if (page && page->property("pageNumber").toInt() == number)
            index = i;
    }
    QVERIFY2(index >= 0, qPrintable(QString::number(number)));
    QMetaObject::invokeMethod(rtSwipe, "setCurrentIndex", Q_ARG(int, index));
    QTRY_COMPARE(rtSwipe->property("currentIndex").toInt(), index);
    QTRY_COMPARE(find("rtPages")->property("rtIndex").toInt(), number);
    // Both swipe views have come to rest on the page.
    auto *view = qobject_cast<QQuickItem *>(rtSwipe);
    QTRY_COMPARE(page->mapToScene(QPointF(0, 0)), view->mapToScene(QPointF(0, 0)));
    QTRY_COMPARE(view->mapToScene(QPointF(0, 0)).x(), 0.0);
}

void TestRtDataScreen::motorPagePollsAndShowsValues()
{
    RuxoInterface *session = QmlUi::session();
    showRtPage(0);
    QTRY_VERIFY(find("rtData"));
    QObject *timer = find("realtimeTimer");
    QTRY_COMPARE(timer->property("interval").toInt(), 50);

    // The page shows the controller's zeros, not the 45 V it clears with.
    QObject *text1 = find("rtText1");
    QTRY_VERIFY_WITH_TIMEOUT(
        text1->property("text").toString().startsWith(QStringLiteral("Battery    : 0.00 V")), 3000);

    // About twenty replies a second reach the page.
    QSignalSpy values(session->commands(), &Commands::valuesReceived);
    QTest::qWait(1000);
    QVERIFY2(values.size() >= 5 && values.size() <= 25, qPrintable(QString::number(values.size())));

    // The scales the zeros give: the configured current, default ERPM and power.
    QObject *current = find("currentGauge");
    const double lCurrentMax = session->mcConfig()->getParamDouble(QStringLiteral("l_current_max"));
    QVERIFY(current->property("maximumValue").toDouble() >= lCurrentMax);
    QCOMPARE(find("erpmGauge")->property("maximumValue").toDouble(), 100.0);
    QCOMPARE(find("powerGauge")->property("maximumValue").toDouble(), 10000.0);
    QCOMPARE(current->property("value").toDouble(), 0.0);
}

void TestRtDataScreen::imuPagePollsFaster()
{
    showRtPage(2);
    QTRY_COMPARE(find("realtimeTimer")->property("interval").toInt(), 20);
    QSignalSpy imu(QmlUi::session()->commands(), &Commands::valuesImuReceived);
    QVERIFY(imu.wait(1000));
    QTRY_VERIFY(find("imuColumn1")->property("text").toString().startsWith(QStringLiteral("Roll   : 0.000")));
    showRtPage(0);
    QTRY_COMPARE(find("realtimeTimer")->property("interval").toInt(), 50);
}

void TestRtDataScreen::resizeWindow(const QSize &size)
{
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    QTest::qWait(100); // layouts and the frames after them
}

// The right edge of what a text column draws.
static double textRight(QQuickItem *text)
{
    return text->mapToScene(QPointF(text->property("contentWidth").toDouble(), 0)).x();
}

void TestRtDataScreen::imuColumnsFitNarrowWindow_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// Each IMU column's widest line ends before the next column starts, and the
// last one inside the page, even with the widest figures.
void TestRtDataScreen::imuColumnsFitNarrowWindow()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    showRtPage(2);
    QObject *imu = find("rtDataImu");
    IMU_VALUES wide;
    wide.roll = -3.0;
    wide.pitch = -1.5;
    wide.yaw = -3.0;
    wide.accX = wide.accY = wide.accZ = -15.123;
    wide.gyroX = wide.gyroY = wide.gyroZ = -1999.999;
    QMetaObject::invokeMethod(imu, "updateText", Q_ARG(QVariant, QVariant::fromValue(wide)));
    auto *col1 = qobject_cast<QQuickItem *>(find("imuColumn1"));
    auto *col2 = qobject_cast<QQuickItem *>(find("imuColumn2"));
    auto *col3 = qobject_cast<QQuickItem *>(find("imuColumn3"));
    QVERIFY(col2->property("text").toString().contains(QStringLiteral("Gyro Y : -1999.999")));
    QVERIFY(textRight(col1) <= AppWindowProbe::sceneRect(col2).left());
    QVERIFY(textRight(col2) <= AppWindowProbe::sceneRect(col3).left());
    QVERIFY(textRight(col3) <= AppWindowProbe::sceneRect(qobject_cast<QQuickItem *>(imu)).right());
    QVERIFY(AppWindowProbe::sceneRect(col1).top() + col1->property("contentHeight").toDouble() <=
            AppWindowProbe::sceneRect(qobject_cast<QQuickItem *>(imu)).bottom());

    // Drawn at once, before the controller's next reading replaces them.
    const QString path =
        QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/rtdata-imu-%1.png").arg(AppWindowProbe::sizeName(size));
    QVERIFY(window()->grabWindow().save(path));
    // The controller's own readings take over again.
    QTRY_VERIFY(find("imuColumn1")->property("text").toString().startsWith(QStringLiteral("Roll   : 0.000")));
}

void TestRtDataScreen::pageIndicatorBesideTheGauges_data()
{
    imuColumnsFitNarrowWindow_data();
}

void TestRtDataScreen::pageIndicatorBesideTheGauges()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    showRtPage(0);
    auto *indicator = qobject_cast<QQuickItem *>(find("rtPageIndicator"));
    QVERIFY(indicator);
    // The indicator is turned upright; its drawn box is the turned one.
    const QRectF drawn = indicator->mapRectToScene(indicator->boundingRect());
    for (const char *name : {"currentGauge", "dutyGauge", "erpmGauge", "powerGauge"}) {
        QTRY_VERIFY(find(name));
        QVERIFY2(!drawn.intersects(AppWindowProbe::sceneRect(qobject_cast<QQuickItem *>(find(name)))), name);
    }
    const QString path =
        QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/rtdata-motor-%1.png").arg(AppWindowProbe::sizeName(size));
    QVERIFY(window()->grabWindow().save(path));
}

void TestRtDataScreen::logRecordsEveryValuesReply()
{
    RuxoInterface *session = QmlUi::session();
    bool opened = false;
    QVERIFY(QMetaObject::invokeMethod(RtLog::of(session), "openRtLogFile", Q_RETURN_ARG(bool, opened),
                                      Q_ARG(QString, mLogDir.path()), Q_ARG(QString, QString())));
    QVERIFY(opened);
    QVERIFY(session->rtLog()->isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(session->rtLog()->samples().size() >= 5, 3000);
    session->rtLog()->close();
    const int samples = int(session->rtLog()->samples().size());
    QVERIFY2(samples >= 5, qPrintable(QString::number(samples)));

    QFile file(session->rtLog()->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), samples + 1);
    QCOMPARE(lines.first().left(16), QByteArray("ms_today;input_v"));
    QCOMPARE(lines.last().split(';').size(), 62);
    // While the log was open the setup values were asked for too.
    QVERIFY(lines.last().split(';').at(24) != "-1");
}

void TestRtDataScreen::screenshot()
{
    resizeWindow(QSize(500, 850));
    showRtPage(0);
    QTest::qWait(300); // a few replies and frames
    QQuickWindow *w = window();
    const QImage shot = w->grabWindow();
    QVERIFY(!shot.isNull());
    const QString path = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/rtdata-screenshot.png");
    QVERIFY(shot.save(path));
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestRtDataScreen::dashboardScreenshot_data()
{
    AppWindowProbe::addWindowSizeRows();
}

void TestRtDataScreen::dashboardScreenshot()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    showRtPage(1);
    QTRY_VERIFY(find("speedGauge"));
    QTest::qWait(300); // a few replies and frames
    const QImage shot = window()->grabWindow();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/rtdata-dashboard-%1.png")
                          .arg(AppWindowProbe::sizeName(size))));
}

// Two dials in a window of their own: the trace lights the scale from 0 to
// the value, on either side of 0, and nothing beyond it.
void TestRtDataScreen::gaugesDrawTheirValues()
{
    QQmlComponent component(mUi->engine());
    component.setData(
        "import QtQuick\n"
        "Window {\n"
        "    width: 600; height: 300; visible: true; color: 'black'\n"
        "    Row {\n"
        "        CustomGauge { objectName: 'left'; width: 300; minimumValue: -60; maximumValue: 60;\n"
        "                      labelStep: 20; value: -30; typeText: 'Current'; unitText: 'A' }\n"
        "        CustomGauge { objectName: 'right'; width: 300; value: 75; nibColor: 'orange';\n"
        "                      tickmarkScale: 0.001; tickmarkSuffix: 'k'; typeText: 'Power' }\n"
        "    }\n"
        "}\n",
        QUrl(QStringLiteral("qrc:/mobile/gaugeshot.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *w = qobject_cast<QQuickWindow *>(object.get());
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(300); // past the glide to the first value
    const QImage shot = w->grabWindow();
    QVERIFY(shot.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/rtdata-gauges.png")));

    // The trace's glow, 0.9 of the radius out (between the ticks), at an
    // angle clockwise from twelve o'clock on the dial centred at `centreX`.
    const auto glow = [&shot](int centreX, double degrees) {
        const double a = qDegreesToRadians(degrees);
        const QPointF p(centreX + 0.9 * 150 * std::sin(a), 150 - 0.9 * 150 * std::cos(a));
        return qGray(shot.pixel((p * shot.devicePixelRatio()).toPoint()));
    };
    const auto lit = [&glow](int centreX, double inside, double outside) {
        const int in = glow(centreX, inside);
        const int out = glow(centreX, outside);
        return in > out + 30 ? QString()
                             : QStringLiteral("%1 at %2, %3 at %4").arg(in).arg(inside).arg(out).arg(outside);
    };
    // Left: -30 of -60..60 over -140..140 degrees lies at -70.
    QCOMPARE(lit(150, -35, 35), QString());
    QCOMPARE(lit(150, -35, -105), QString());
    // Right: 75 of 0..100 lies at 70, lit from the start of the scale.
    QCOMPARE(lit(450, 3, 105), QString());
    QCOMPARE(lit(450, -60, 130), QString());
}

void TestRtDataScreen::cleanupTestCase()
{
    delete mUi;
    mUi = nullptr;
}

BRINDLOW_APP_TEST_MAIN(TestRtDataScreen, "tst_rtdatascreen")

#include "tst_rtdatascreen.moc"
