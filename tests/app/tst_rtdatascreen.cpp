// The full interface connected to the simulated controller: the RT Data
// tab polls at the rates of the page in view, its motor page shows the
// controller's values, the realtime-data log records the replies, and a
// screenshot of the motor page is saved to the build folder.

#include "testhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "config/configparams.h"
#include "session/commands.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

class TestRtDataScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void motorPagePollsAndShowsValues();
    void imuPagePollsFaster();
    void screenshot();
    void logRecordsEveryValuesReply();
    void cleanupTestCase();

private:
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    QObject *find(const char *name) const { return window()->findChild<QObject *>(QLatin1String(name)); }
    void showRtPage(int index);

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

void TestRtDataScreen::showRtPage(int index)
{
    QObject *tabBar = find("tabBar");
    QVERIFY(tabBar);
    tabBar->setProperty("currentIndex", 1);
    QTRY_VERIFY(find("rtSwipeView"));
    QObject *rtSwipe = find("rtSwipeView");
    QMetaObject::invokeMethod(rtSwipe, "setCurrentIndex", Q_ARG(int, index));
    QTRY_COMPARE(rtSwipe->property("currentIndex").toInt(), index);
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

void TestRtDataScreen::logRecordsEveryValuesReply()
{
    RuxoInterface *session = QmlUi::session();
    bool opened = false;
    QVERIFY(QMetaObject::invokeMethod(session, "openRtLogFile", Q_RETURN_ARG(bool, opened),
                                      Q_ARG(QString, mLogDir.path()), Q_ARG(QString, QString())));
    QVERIFY(opened);
    QVERIFY(session->isRtLogOpen());
    QTRY_VERIFY_WITH_TIMEOUT(session->getRtLogData().size() >= 5, 3000);
    session->closeRtLogFile();
    const int samples = int(session->getRtLogData().size());
    QVERIFY2(samples >= 5, qPrintable(QString::number(samples)));

    QFile file(session->rtLogFilePath());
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
    showRtPage(0);
    QTest::qWait(300); // a few replies and frames
    QQuickWindow *w = window();
    const QImage shot = w->grabWindow();
    QVERIFY(!shot.isNull());
    const QString path = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/rtdata-screenshot.png");
    QVERIFY(shot.save(path));
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestRtDataScreen::cleanupTestCase()
{
    delete mUi;
    mUi = nullptr;
}

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_rtdatascreen"));

    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    TestRtDataScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rtdatascreen.moc"
