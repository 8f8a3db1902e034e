// The simple riding interface in the running application: the shell's
// poll, pages, boot screen, preview notice, theme and hand-over to the full
// interface against the scripted board; Home's figures from replies injected
// through the command layer; the trip, theme and calm-mode helpers. The
// screenshots are saved in the build folder.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardcontent.h"
#include "qmlcall.h"
#include "qmlwarnings.h"
#include "setupvaluesreply.h"

#include "app/qmlui.h"
#include "app/utility.h"
#include "commands/commands.h"
#include "protocol/commandids.h"
#include "protocol/valuefields.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"
#include "session/speedsources.h"

#include <QDateTime>
#include <QGeoPositionInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

bool fromSimple(const QString &msg)
{
    return msg.contains(QLatin1String("qrc:/mobile/simple/")) ||
           msg.contains(QLatin1String("qrc:/mobile/ConnectScreen")) ||
           msg.contains(QLatin1String("qrc:/mobile/main.qml"));
}

SETUP_VALUES riding()
{
    SETUP_VALUES v;
    v.num_ruxos = 1;
    v.v_in = 48.2;
    v.battery_level = 0.85;
    v.current_in = 25;
    v.speed = 8.5; // m/s
    v.odometer = 120000;
    v.fault_str = QStringLiteral("FAULT_CODE_NONE");
    return v;
}

// A controller that answers the setup values, as one that runs does.
void answerSetupValues(FakeBoard::Node &node)
{
    node.answer(COMM_GET_VALUES_SETUP, setupValuesReply(riding()));
}

// The payloads of one command id, forwarded ones by their inner id.
QList<QByteArray> payloadsOf(const FakeBoard &board, int commandId)
{
    QList<QByteArray> found;
    for (const QByteArray &p : board.received) {
        if (p.isEmpty())
            continue;
        const bool forwarded = quint8(p.at(0)) == COMM_FORWARD_CAN && p.size() >= 3;
        if (quint8(forwarded ? p.at(2) : p.at(0)) == commandId)
            found << p;
    }
    return found;
}

} // namespace

class TestSimpleUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init()
    {
        QmlWarnings::recorded().clear();
        // Each case starts on Home without a link, whatever the last left.
        mSession->preferences()->setUseImperialUnits(false);
        mSession->preferences()->setSpeedDashUseGps(false);
        if (mSession->isPortConnected())
            disconnect();
        window()->setProperty("showBoot", true);
        // The boot screens' lines advance as the test says.
        window()->setProperty("bootLineMs", 1000000);
        window()->setProperty("page", QStringLiteral("home"));
        QTRY_VERIFY(!find("pollTimer")->property("running").toBool());
        find("pollTimer")->setProperty("interval", 100);
    }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void tripFollowsTheOdometer();
    void attentionLightsAndFlashes();
    void themeColours();
    void homeShowsTheValues();
    void homeGpsSourceAndPackagePages();
    void bootScreenRestartsAfterALostLink();
    void previewNoticeOnce();
    void homeByDayAndAtNight();
    void pollsOnHomeDashAndDynoOnly();
    void busyPageHoldsTheShell();
    void pageChosenWhileAnotherIsMade();
    void wideHomeDoesNotRepeatTheSidebar();
    void nightColoursTheControls_data();
    void nightColoursTheControls();
    void rideModeChip();
    void pollsTheControllerBehindABridge();
    void advancedAndBack();
    void cleanupTestCase();

private:
    QQuickWindow *window() const { return mProbe.window(); }
    QObject *find(const char *name) const { return mProbe.object(name); }
    QObject *home() const { return find("simpleHome"); }
    QVariant call(QObject *obj, const char *method, const QVariantList &args = {}) const
    {
        return qmlCall(obj, method, args);
    }
    void connectTo(FakeBoard &board);
    void disconnect();
    void closeConnectScreen() { find("connectScreen")->setProperty("opened", false); }
    void tick() { QVERIFY(QMetaObject::invokeMethod(find("pollTimer"), "triggered")); }
    void save(const QString &name);
    void installFixturePages();
    QObject *singletons();

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    Commands *mCommands = nullptr;
    QTemporaryDir mFixtures;
    QObject *mSingletons = nullptr;
};

void TestSimpleUi::initTestCase()
{
    QSettings().setValue(QStringLiteral("simpleUi"), true);
    QSettings().remove(QStringLiteral("simple"));
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QCOMPARE(window()->objectName(), QStringLiteral("simpleWindow"));
    QmlWarnings::counts() = fromSimple;
    QmlWarnings::install();
    mSession = QmlUi::session();
    mCommands = mSession->commands();
    mSession->preferences()->setUseImperialUnits(false);
    mSession->preferences()->setSpeedDashUseGps(false);
}

void TestSimpleUi::cleanupTestCase()
{
    delete mSingletons;
    delete mUi;
}

void TestSimpleUi::connectTo(FakeBoard &board)
{
    QVERIFY(board.listen());
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    QTRY_VERIFY(window()->property("connected").toBool());
}

void TestSimpleUi::disconnect()
{
    mSession->disconnectPort();
    QTRY_VERIFY(!window()->property("connected").toBool());
}

void TestSimpleUi::save(const QString &name)
{
    // The connect screen has slid away.
    QTRY_VERIFY(!find("connectVeil")->property("visible").toBool());
    // On a real display at a phone's size too.
    if (qEnvironmentVariableIsSet("BRINDLOW_SCREENSHOT_SUFFIX"))
        QVERIFY(mProbe.saveScreenshotAndNarrow(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    else
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
}

// Pages of the later work stand in as one small page that can be busy;
// the riding page waits as it is made, as a page that asks its controllers
// when created does.
void TestSimpleUi::installFixturePages()
{
    const QString slowPath = mFixtures.filePath(QStringLiteral("SlowPage.qml"));
    QFile slow(slowPath);
    QVERIFY(slow.open(QIODevice::WriteOnly));
    slow.write("import QtQuick\n"
               "import Morvek.ruxo.utility 1.0\n"
               "Rectangle { objectName: \"slowPage\"; color: \"#402030\"\n"
               "    signal done()\n"
               "    Component.onCompleted: Utility.sleepWithEventLoop(50) }\n");
    slow.close();
    const QString path = mFixtures.filePath(QStringLiteral("FixturePage.qml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\n"
               "Rectangle { objectName: \"fixturePage\"; color: \"#203040\"\n"
               "    property bool busy: false\n"
               "    signal done() }\n");
    file.close();
    QVariantMap pages;
    for (const char *name : {"setup", "health", "rides", "packages", "dash", "dyno"})
        pages.insert(QLatin1String(name), QUrl::fromLocalFile(path).toString());
    pages.insert(QStringLiteral("riding"), QUrl::fromLocalFile(slowPath).toString());
    window()->setProperty("pageFiles", pages);
}

// The two singletons, as every page of the interface sees them.
QObject *TestSimpleUi::singletons()
{
    if (!mSingletons) {
        QQmlComponent component(mUi->engine());
        component.setData(
            "import QtQml\n"
            "import Morvek.ruxo.simpletrip 1.0\n"
            "import Morvek.ruxo.simpletheme 1.0\n"
            "QtObject { property QtObject trip: SimpleTrip; property QtObject theme: SimpleTheme }\n",
            QUrl(QStringLiteral("qrc:/mobile/simple/probe.qml")));
        mSingletons = component.create();
        if (!mSingletons)
            qWarning() << component.errors();
    }
    return mSingletons;
}

void TestSimpleUi::tripFollowsTheOdometer()
{
    QObject *trip = singletons()->property("trip").value<QObject *>();
    QVERIFY(trip);
    const auto reading = [](double odometer, double tachometerAbs) {
        return QVariantMap{{"odometer", odometer}, {"tachometer_abs", tachometerAbs}};
    };
    // A fresh install starts the trip at the first reading.
    trip->setProperty("startM", -1);
    QCOMPARE(call(trip, "update", {reading(5000, 0)}).toDouble(), 0.0);
    QCOMPARE(call(trip, "update", {reading(5250, 0)}).toDouble(), 250.0);
    // Another controller whose total lies below the start restarts at 0.
    trip->setProperty("startM", 5000);
    QCOMPARE(call(trip, "update", {reading(4000, 0)}).toDouble(), 0.0);
    QCOMPARE(trip->property("startM").toDouble(), 4000.0);
    // Without an odometer the distance since the controller's boot counts.
    QCOMPARE(call(trip, "update", {reading(0, 4300)}).toDouble(), 300.0);
    QCOMPARE(trip->property("totalM").toDouble(), 4300.0);
    // A reset: the next reading continues from 0.
    call(trip, "reset");
    QCOMPARE(call(trip, "update", {reading(0, 4300)}).toDouble(), 0.0);
    QCOMPARE(call(trip, "update", {reading(0, 4350)}).toDouble(), 50.0);
    // The start is kept for the next run.
    QTRY_COMPARE(QSettings().value(QStringLiteral("simple/tripStartM")).toDouble(), 4300.0);
}

void TestSimpleUi::attentionLightsAndFlashes()
{
    QQmlComponent component(mUi->engine(), QUrl(QStringLiteral("qrc:/mobile/simple/SimpleAttention.qml")));
    std::unique_ptr<QObject> part(component.create());
    QVERIFY2(part, qPrintable(component.errorString()));
    const auto opacity = [&part] { return part->property("opacity").toDouble(); };
    QObject *flashTimer = part->property("flashTimer").value<QObject *>();
    QVERIFY(flashTimer);

    // Low and still: dim, fading in towards the threshold.
    call(part.get(), "sample", {0.1, 1000});
    QVERIFY(!part->property("lit").toBool());
    QCOMPARE(opacity(), 0.3);

    // A rise of 0.4 within one second, below `high`: lit, flashing twice.
    call(part.get(), "sample", {0.5, 1900});
    QVERIFY(part->property("lit").toBool());
    QVERIFY(part->property("flashing").toBool());
    QVERIFY(flashTimer->property("running").toBool());
    QList<double> steps{opacity()};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(QMetaObject::invokeMethod(flashTimer, "triggered"));
        steps << opacity();
    }
    QCOMPARE(steps, (QList<double>{0.3, 1.0, 0.3, 1.0, 1.0}));
    QVERIFY(!part->property("flashing").toBool());
    QVERIFY(!flashTimer->property("running").toBool());

    // The hold runs out without new values; a level at `high` keeps it lit.
    call(part.get(), "tick", {2899});
    QVERIFY(part->property("lit").toBool());
    call(part.get(), "tick", {2901});
    QVERIFY(!part->property("lit").toBool());
    call(part.get(), "sample", {0.8, 10000});
    call(part.get(), "tick", {20000});
    QVERIFY(part->property("lit").toBool());

    // A slow rise below the threshold only fades in, never fully bright.
    std::unique_ptr<QObject> slow(component.create());
    call(slow.get(), "sample", {0.0, 0});
    slow->setProperty("enabled", true);
    call(slow.get(), "sample", {0.3, 1000});
    QVERIFY(!slow->property("lit").toBool());
    slow->setProperty("value", 0.74);
    QVERIFY(slow->property("opacity").toDouble() < 1.0);
    slow->setProperty("enabled", false);
    QCOMPARE(slow->property("opacity").toDouble(), 1.0);
}

void TestSimpleUi::themeColours()
{
    QObject *theme = singletons()->property("theme").value<QObject *>();
    QVERIFY(theme);
    theme->setProperty("night", false);
    QCOMPARE(call(theme, "color", {"lightText"}).toString(),
             Utility::getAppHexColor(QStringLiteral("lightText")));
    theme->setProperty("night", true);
    QCOMPARE(call(theme, "color", {"lightText"}).toString(), QStringLiteral("#ff4a33"));
    QCOMPARE(call(theme, "color", {"green"}).toString(), QStringLiteral("#d8a61f"));
    // A name the night palette lacks keeps the palette's colour at night.
    QCOMPARE(call(theme, "color", {"tertiary2"}).toString(),
             Utility::getAppHexColor(QStringLiteral("tertiary2")));
    theme->setProperty("night", false);

    const auto mode = [&](const QString &name, bool legal) {
        return call(theme, "modeColor", {QVariantMap{{"name", name}, {"legal", legal}}}).toString();
    };
    QCOMPARE(mode(QStringLiteral("Legal"), true), QStringLiteral("#6b7686"));
    QCOMPARE(mode(QStringLiteral("My ECO ride"), false), QStringLiteral("#2f8f5b"));
    QCOMPARE(mode(QStringLiteral("Sport"), false), QStringLiteral("#d5533a"));
    QCOMPARE(mode(QStringLiteral("Trail"), false), QStringLiteral("#c4870f"));
}

// Replies of the controller while no link is open: the connect screen
// closed, Home listens.
void TestSimpleUi::homeShowsTheValues()
{
    closeConnectScreen();
    QTRY_VERIFY(home()->property("visible").toBool());
    QObject *trip = singletons()->property("trip").value<QObject *>();
    trip->setProperty("startM", 100000);

    SETUP_VALUES v = riding();
    v.speed = -10; // backwards
    v.fault_code = FAULT_CODE_OVER_TEMP_FET;
    v.fault_str = QStringLiteral("FAULT_CODE_OVER_TEMP_FET");
    Q_EMIT mCommands->valuesSetupReceived(v, ValueFields::allFields);
    QCOMPARE(home()->property("speedText").toString(), QStringLiteral("36"));
    QCOMPARE(home()->property("unitLine").toString(), QStringLiteral("km/h"));
    QCOMPARE(home()->property("batteryText").toString(), QStringLiteral("85%"));
    QCOMPARE(home()->property("powerText").toString(), QStringLiteral("1.2 kW"));
    QCOMPARE(home()->property("packLine").toString(), QStringLiteral("85%  48.2V"));
    // Health speaks only for a controller on a link (tst_simplerideshealth
    // and tst_healthverdict follow it there).
    QObject *health = find("healthTile");
    QCOMPARE(health->property("value").toString(), QStringLiteral("Not connected"));
    QVERIFY(!health->property("warn").toBool());
    // 120 km odometer, started at 100 km: 20 km.
    QCOMPARE(home()->property("tripKm").toDouble(), 20.0);
    QCOMPARE(find("tripOdometer")->property("shown").toString(), QStringLiteral("20.0 km"));

    // Values shown without coming from the controller leave the trip alone.
    v.odometer = 150000;
    call(home(), "showValues", {QVariant::fromValue(v)});
    QCOMPARE(trip->property("totalM").toDouble(), 120000.0);
    QCOMPARE(home()->property("tripKm").toDouble(), 20.0);

    // Holding the trip tile: 0 at once, and the next values go on from there.
    call(home(), "resetTrip");
    QCOMPARE(find("tripOdometer")->property("shown").toString(), QStringLiteral("0.0 km"));
    v.odometer = 121500;
    v.fault_str = QStringLiteral("FAULT_CODE_NONE");
    Q_EMIT mCommands->valuesSetupReceived(v, ValueFields::allFields);
    QCOMPARE(home()->property("tripKm").toDouble(), 1.5);

    // Miles per hour and miles.
    mSession->preferences()->setUseImperialUnits(true);
    v.speed = 100 / 3.6;
    Q_EMIT mCommands->valuesSetupReceived(v, ValueFields::allFields);
    QCOMPARE(home()->property("speedText").toString(), QStringLiteral("62"));
    QCOMPARE(home()->property("unitLine").toString(), QStringLiteral("mph"));
    QVERIFY(find("tripOdometer")->property("shown").toString().endsWith(QLatin1String(" mi")));
    mSession->preferences()->setUseImperialUnits(false);
}

void TestSimpleUi::homeGpsSourceAndPackagePages()
{
    mSession->preferences()->setSpeedDashUseGps(true);
    // Two fixes, 10 m apart: the second gives the speed.
    for (double lat : {59.33, 59.3300009}) {
        QGeoPositionInfo fix(QGeoCoordinate(lat, 18.06), QDateTime::currentDateTimeUtc());
        fix.setAttribute(QGeoPositionInfo::GroundSpeed, 5.0);
        fix.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 3.0);
        mSession->speedSources()->takeFix(fix);
        QTest::qWait(50);
    }
    QVERIFY(mSession->speedSources()->gpsDistance() > 0.05);
    SETUP_VALUES v = riding();
    Q_EMIT mCommands->valuesSetupReceived(v, ValueFields::allFields);
    QCOMPARE(home()->property("unitLine").toString(), QStringLiteral("km/h · GPS Speed"));
    QCOMPARE(home()->property("speedText").toString(), QStringLiteral("18"));
    // The GPS distance, not the controller's, is the trip.
    QCOMPARE(home()->property("tripKm").toDouble(), mSession->speedSources()->gpsDistance() / 1000);
    mSession->preferences()->setSpeedDashUseGps(false);

    // The package button reads the board's count once its pages have loaded.
    QObject *button = find("homePackagesButton");
    QVERIFY(!button->property("visible").toBool());
    home()->setProperty("packagePages", 1);
    QCOMPARE(button->property("text").toString(), QStringLiteral("Package page"));
    home()->setProperty("packagePages", 2);
    QCOMPARE(button->property("text").toString(), QStringLiteral("Package pages (2)"));
    QVERIFY(button->property("visible").toBool());

    FakeBoard board;
    FakeBoardContent::install(board.board(), {}, {}, QByteArray(),
                              FakeBoardContent::compressed("import QtQuick\nItem {}\n"), 0);
    window()->setProperty("showBoot", false);
    connectTo(board);
    QTRY_COMPARE_WITH_TIMEOUT(home()->property("packagePages").toInt(), 1, 5000);
    QCOMPARE(button->property("text").toString(), QStringLiteral("Package page"));
    disconnect();
    QTRY_COMPARE(home()->property("packagePages").toInt(), 0);
    QVERIFY(!button->property("visible").toBool());
    window()->setProperty("showBoot", true);
}

void TestSimpleUi::bootScreenRestartsAfterALostLink()
{
    QVERIFY(window()->property("previewNoticeDue").toBool());
    FakeBoard board;
    answerSetupValues(board.board());
    connectTo(board);
    // The boot screen plays, and the preview notice waits for it.
    QVERIFY(window()->property("booting").toBool());
    QTRY_VERIFY(find("simpleBoot"));
    QObject *boot = find("simpleBoot");
    QVERIFY(!find("simplePreview"));
    // Home's first values give the pack line.
    QTRY_COMPARE(home()->property("packLine").toString(), QStringLiteral("85%  48.2V"));
    for (int i = 0; i < 4; ++i)
        call(boot, "advance");
    QCOMPARE(boot->property("shownLines").toInt(), 4);
    const QStringList lines = boot->property("lines").toStringList();
    QCOMPARE(lines.value(0), QStringLiteral("Brindlow ") + mSession->getFirmwareNow());
    QCOMPARE(lines.value(1), QStringLiteral("> link ") + mSession->getConnectedPortName());
    QCOMPARE(lines.value(2), QStringLiteral("> controller online"));
    QCOMPARE(lines.value(3), QStringLiteral("> pack 85%  48.2V"));
    QCOMPARE(boot->property("lines").toStringList().last(), QStringLiteral("> ok"));
    save(QStringLiteral("simple-boot.png"));

    // The link is lost during the boot screen: gone, and the notice shows.
    board.dropConnection();
    QTRY_VERIFY(!window()->property("connected").toBool());
    QVERIFY(!window()->property("booting").toBool());
    QTRY_VERIFY(!find("simpleBoot"));
    QTRY_VERIFY(find("simplePreview"));

    // The next link plays it from the start.
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(window()->property("connected").toBool(), 5000);
    QVERIFY(window()->property("booting").toBool());
    QTRY_VERIFY(find("simpleBoot"));
    boot = find("simpleBoot");
    QCOMPARE(boot->property("shownLines").toInt(), 0);
    QTRY_VERIFY(!find("simplePreview"));
    // Its lines run out: the tick after the last one finishes it.
    const int count = boot->property("lines").toStringList().size();
    for (int i = 0; i < count; ++i)
        call(boot, "advance");
    QVERIFY(window()->property("booting").toBool());
    call(boot, "advance");
    QVERIFY(!window()->property("booting").toBool());
    QTRY_VERIFY(find("simplePreview"));
    disconnect();
}

void TestSimpleUi::previewNoticeOnce()
{
    FakeBoard board;
    answerSetupValues(board.board());
    connectTo(board);
    QTRY_VERIFY(find("simpleBoot"));
    // A tap finishes the boot screen at once.
    call(find("simpleBoot"), "finish");
    QVERIFY(!window()->property("booting").toBool());
    QTRY_VERIFY(find("simplePreview"));
    save(QStringLiteral("simple-preview.png"));

    QVERIFY(QMetaObject::invokeMethod(find("previewGotItButton"), "clicked"));
    QTRY_VERIFY(!find("simplePreview"));
    QTRY_COMPARE(QSettings().value(QStringLiteral("simple/previewSeen")).toInt(), 1);

    // The next window on the open link: no notice, no boot screen.
    mUi->switchUi(true);
    QTRY_VERIFY(window() && window()->objectName() == QStringLiteral("simpleWindow"));
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QVERIFY(window()->property("connected").toBool());
    QVERIFY(!window()->property("previewNoticeDue").toBool());
    QVERIFY(!window()->property("booting").toBool());
    QVERIFY(!find("simplePreview"));
    QVERIFY(!find("connectScreen")->property("opened").toBool());
    disconnect();
}

void TestSimpleUi::homeByDayAndAtNight()
{
    FakeBoard board;
    answerSetupValues(board.board());
    window()->setProperty("showBoot", false);
    connectTo(board);
    QTRY_COMPARE(home()->property("speedText").toString(), QStringLiteral("31"));
    QTRY_COMPARE(find("powerTile")->property("value").toString(), QStringLiteral("1.2 kW"));
    save(QStringLiteral("simple-home-day.png"));

    QObject *theme = singletons()->property("theme").value<QObject *>();
    QVERIFY(QMetaObject::invokeMethod(find("nightButton"), "clicked"));
    QVERIFY(theme->property("night").toBool());
    QCOMPARE(window()->property("color").value<QColor>(), QColor(QStringLiteral("#000000")));
    QObject *slider = find("dimSlider");
    QTRY_VERIFY(qobject_cast<QQuickItem *>(slider)->isVisible());
    slider->setProperty("value", 0.5);
    QVERIFY(QMetaObject::invokeMethod(slider, "moved"));
    QCOMPARE(theme->property("dim").toDouble(), 0.5);
    QObject *dim = find("dimLayer");
    QCOMPARE(dim->property("opacity").toDouble(), 0.5);
    QVERIFY(dim->property("visible").toBool());
    save(QStringLiteral("simple-home-night.png"));
    QTRY_VERIFY(QSettings().value(QStringLiteral("simple/night")).toBool());

    theme->setProperty("dim", 0.9);
    QCOMPARE(dim->property("opacity").toDouble(), 0.85);
    theme->setProperty("dim", 0.001);
    QVERIFY(!dim->property("visible").toBool());
    theme->setProperty("dim", 0.0);
    QVERIFY(QMetaObject::invokeMethod(find("nightButton"), "clicked"));
    QVERIFY(!theme->property("night").toBool());
    disconnect();
    window()->setProperty("showBoot", true);
}

void TestSimpleUi::pollsOnHomeDashAndDynoOnly()
{
    installFixturePages();
    FakeBoard board;
    answerSetupValues(board.board());
    window()->setProperty("showBoot", false);
    QSignalSpy replies(mCommands, &Commands::valuesSetupReceived);
    connectTo(board);
    QTRY_COMPARE(mSession->liveController(), -1);
    QObject *timer = find("pollTimer");
    QCOMPARE(timer->property("interval").toInt(), 100);
    QVERIFY(timer->property("running").toBool());
    // The test drives the ticks.
    timer->setProperty("interval", 1000000);

    // One setup-values request per tick, nothing else. A tick waits for
    // the previous reply: a request still unanswered is not sent again.
    // A request the timer sent before is answered first, however slow the
    // machine is.
    QTRY_COMPARE(replies.size(), board.receivedCount(COMM_GET_VALUES_SETUP));
    board.received.clear();
    replies.clear();
    for (int i = 1; i <= 3; ++i) {
        // A tick polls nobody while the connection's own reads of the bus
        // hold the controller (longer on a loaded machine).
        QTRY_VERIFY(!mSession->canTmpOverrideActive());
        tick();
        QTRY_COMPARE(board.receivedCount(COMM_GET_VALUES_SETUP), i);
        QTRY_COMPARE(replies.size(), i);
    }
    QCOMPARE(payloadsOf(board, COMM_GET_DECODED_ADC).size(), 0);
    QCOMPARE(payloadsOf(board, COMM_BMS_GET_VALUES).size(), 0);

    // None while another page holds a temporary override; the next tick
    // after it ends polls again.
    mSession->canTmpOverride(true, 5);
    tick();
    tick();
    QTest::qWait(50);
    QCOMPARE(board.receivedCount(COMM_GET_VALUES_SETUP), 3);
    QCOMPARE(payloadsOf(board, COMM_GET_VALUES_SETUP).size(), 3);
    mSession->canTmpOverrideEnd();
    tick();
    QTRY_COMPARE(board.receivedCount(COMM_GET_VALUES_SETUP), 4);
    QTRY_COMPARE(replies.size(), 4);

    // The dashboard asks for the throttle inputs and the battery as well.
    call(window(), "showPage", {"dash"});
    QCOMPARE(window()->property("page").toString(), QStringLiteral("dash"));
    QVERIFY(timer->property("running").toBool());
    board.received.clear();
    tick();
    QTRY_COMPARE(board.receivedCount(COMM_GET_VALUES_SETUP), 1);
    QTRY_COMPARE(board.receivedCount(COMM_GET_DECODED_ADC), 1);
    QTRY_COMPARE(board.receivedCount(COMM_BMS_GET_VALUES), 1);

    call(window(), "showPage", {"home"});
    call(window(), "showPage", {"dyno"});
    QVERIFY(timer->property("running").toBool());
    // Every other page: no poll at all.
    for (const char *page : {"setup", "riding", "health", "rides", "packages"}) {
        call(window(), "showPage", {"home"});
        call(window(), "showPage", {QString::fromLatin1(page)});
        QCOMPARE(window()->property("page").toString(), QLatin1String(page));
        QTRY_VERIFY(find("fixturePage") || find("slowPage"));
        QVERIFY2(!timer->property("running").toBool(), page);
    }
    // A page's done() leads home.
    QVERIFY(QMetaObject::invokeMethod(find("fixturePage"), "done"));
    QCOMPARE(window()->property("page").toString(), QStringLiteral("home"));
    QTRY_VERIFY(!find("fixturePage"));
    QVERIFY(timer->property("running").toBool());
    timer->setProperty("interval", 100);
    disconnect();
    QVERIFY(!timer->property("running").toBool());
    window()->setProperty("showBoot", true);
}

void TestSimpleUi::busyPageHoldsTheShell()
{
    installFixturePages();
    window()->setWidth(1100);
    QTRY_VERIFY(window()->property("wide").toBool());
    closeConnectScreen();
    QObject *sidebar = find("simpleSidebar");
    QVERIFY(sidebar->property("visible").toBool());
    QVERIFY(sidebar->property("enabled").toBool());
    save(QStringLiteral("simple-wide.png"));

    call(window(), "showPage", {"health"});
    QTRY_VERIFY(find("fixturePage"));
    QObject *page = find("fixturePage");
    page->setProperty("busy", true);
    QVERIFY(window()->property("pageBusy").toBool());
    QVERIFY(!sidebar->property("enabled").toBool());
    // Neither another page nor Advanced takes the window from under it.
    call(window(), "showPage", {"home"});
    QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("sidebar_rides"), "clicked"));
    call(window(), "openAdvanced");
    QTest::qWait(50);
    QCOMPARE(window()->objectName(), QStringLiteral("simpleWindow"));
    QCOMPARE(window()->property("page").toString(), QStringLiteral("health"));
    QCOMPARE(find("fixturePage"), page);

    page->setProperty("busy", false);
    QVERIFY(sidebar->property("enabled").toBool());
    QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("sidebar_home"), "clicked"));
    QCOMPARE(window()->property("page").toString(), QStringLiteral("home"));
    window()->setWidth(500);
    QTRY_VERIFY(!window()->property("wide").toBool());
}

// At 1000x700 a page chosen while another is being made (the riding page
// waits for its controllers as it is made) is the one shown, under its own
// highlighted entry, and the first can be chosen again.
void TestSimpleUi::pageChosenWhileAnotherIsMade()
{
    installFixturePages();
    window()->resize(1000, 700);
    QTRY_VERIFY(window()->property("wide").toBool());
    closeConnectScreen();
    const auto highlighted = [this] {
        QStringList names;
        for (const char *name : {"sidebar_home", "sidebar_riding", "sidebar_setup", "sidebar_health"}) {
            if (mProbe.shownItem(name)->property("highlighted").toBool())
                names << QLatin1String(name);
        }
        return names;
    };
    const auto shown = [this] {
        QObject *item = find("pageLoader")->property("item").value<QObject *>();
        return item ? item->objectName() : QString();
    };

    // Set Up is chosen while the riding page is still being made.
    QTimer::singleShot(0, this, [this] {
        QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("sidebar_setup"), "clicked"));
    });
    QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("sidebar_riding"), "clicked"));
    QCOMPARE(window()->property("page").toString(), QStringLiteral("setup"));
    QCOMPARE(window()->property("shownPage").toString(), QStringLiteral("setup"));
    QCOMPARE(shown(), QStringLiteral("fixturePage"));
    QCOMPARE(highlighted(), QStringList{QStringLiteral("sidebar_setup")});
    QVERIFY(qobject_cast<QQuickItem *>(find("fixturePage"))->isVisible());

    // Riding again: made and shown this time.
    QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("sidebar_riding"), "clicked"));
    QCOMPARE(shown(), QStringLiteral("slowPage"));
    QCOMPARE(highlighted(), QStringList{QStringLiteral("sidebar_riding")});

    // Home chosen while the riding page is being made: Home it is.
    QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("sidebar_home"), "clicked"));
    QTimer::singleShot(
        0, this, [this] { QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("sidebar_home"), "clicked")); });
    QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("sidebar_riding"), "clicked"));
    QCOMPARE(shown(), QString());
    QCOMPARE(highlighted(), QStringList{QStringLiteral("sidebar_home")});
    QVERIFY(home()->property("visible").toBool());
    save(QStringLiteral("simple-wide-1000.png"));
    window()->resize(500, 850);
    QTRY_VERIFY(!window()->property("wide").toBool());
}

// With the sidebar shown, Home leaves the tag, Advanced and the ways to the
// pages to it; both name the package pages alike.
void TestSimpleUi::wideHomeDoesNotRepeatTheSidebar()
{
    closeConnectScreen();
    home()->setProperty("packagePages", 3);
    for (int width : {1000, 500}) {
        window()->resize(width, 700);
        const bool wide = width >= 900;
        QTRY_COMPARE(window()->property("wide").toBool(), wide);
        QCOMPARE(qobject_cast<QQuickItem *>(find("homeNav"))->isVisible(), !wide);
        QCOMPARE(qobject_cast<QQuickItem *>(find("homeAdvancedButton"))->isVisible(), !wide);
        QCOMPARE(qobject_cast<QQuickItem *>(find("sidebarAdvanced"))->isVisible(), wide);
        if (wide) {
            QCOMPARE(mProbe.shownItem("sidebar_packages")->property("text").toString(),
                     QStringLiteral("Package pages (3)"));
        }
    }
    QCOMPARE(find("homePackagesButton")->property("text").toString(), QStringLiteral("Package pages (3)"));
    home()->setProperty("packagePages", 0);
    window()->resize(500, 850);
    QTRY_VERIFY(!window()->property("wide").toBool());
}

// At night every control takes the night palette's text, whichever palette
// the day uses; the sidebar's buttons are no light grey.
void TestSimpleUi::nightColoursTheControls_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Advanced") << "homeAdvancedButton";
    QTest::newRow("night switch") << "nightButton";
    QTest::newRow("sidebar entry") << "sidebar_health";
    QTest::newRow("Home's way to a page") << "homeHealthButton";
}
void TestSimpleUi::nightColoursTheControls()
{
    QFETCH(QString, button);
    installFixturePages();
    closeConnectScreen();
    window()->resize(button.startsWith(QLatin1String("sidebar")) ? 1000 : 500, 850);
    QObject *theme = singletons()->property("theme").value<QObject *>();
    theme->setProperty("night", true);
    QQuickItem *control = nullptr;
    QTRY_VERIFY((control = mProbe.shownItem(qPrintable(button))));
    auto *label = control->property("contentItem").value<QQuickItem *>();
    QCOMPARE(label->property("color").value<QColor>(), QColor(QStringLiteral("#ff4a33")));
    auto *ground = control->property("background").value<QQuickItem *>();
    const auto groundColour = [ground] { return ground->property("color").value<QColor>(); };
    // Dark, or not drawn (a flat button at rest); the style fades it over.
    QTRY_VERIFY2(groundColour().alpha() == 0 || groundColour().lightnessF() < 0.3,
                 qPrintable(groundColour().name()));
    save(QStringLiteral("simple-night-%1.png").arg(button));
    theme->setProperty("night", false);
    window()->resize(500, 850);
    QTRY_VERIFY(!window()->property("wide").toBool());
}

// The chip shows the mode in force once the vehicle's object exists.
void TestSimpleUi::rideModeChip()
{
    installFixturePages();
    closeConnectScreen();
    QObject *chip = find("modeChip");
    QVERIFY(!chip->property("visible").toBool());

    QQmlComponent component(mUi->engine());
    component.setData("import QtQml\n"
                      "QtObject {\n"
                      "    property string now: \"Eco\"\n"
                      "    function rideModes() { return [{ name: \"Legal\", legal: true }, { name: \"Eco\", "
                      "legal: false }] }\n"
                      "    function rideModeNow() { return now }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/mobile/simple/vehicleprobe.qml")));
    std::unique_ptr<QObject> vehicle(component.create());
    QVERIFY2(vehicle, qPrintable(component.errorString()));
    window()->setProperty("vehicle", QVariant::fromValue(vehicle.get()));
    call(home(), "refreshMode");
    QVERIFY(chip->property("visible").toBool());
    QCOMPARE(chip->property("color").value<QColor>(), QColor(QStringLiteral("#2f8f5b")));

    // A mode chosen elsewhere shows after the next page change; a name no
    // saved mode has still shows, in the default colour.
    vehicle->setProperty("now", QStringLiteral("Legal"));
    call(window(), "showPage", {"riding"});
    QCOMPARE(chip->property("color").value<QColor>(), QColor(QStringLiteral("#6b7686")));
    vehicle->setProperty("now", QStringLiteral("Track"));
    call(window(), "showPage", {"home"});
    QVERIFY(chip->property("visible").toBool());
    QCOMPARE(chip->property("color").value<QColor>(), QColor(QStringLiteral("#c4870f")));
    // A tap on it opens the riding page.
    QVERIFY(QMetaObject::invokeMethod(home(), "ridingRequested"));
    QCOMPARE(window()->property("page").toString(), QStringLiteral("riding"));
    call(window(), "showPage", {"home"});

    vehicle->setProperty("now", QString());
    call(home(), "refreshMode");
    QVERIFY(!chip->property("visible").toBool());
    window()->setProperty("vehicle", QVariant());
    call(home(), "refreshMode");
    QVERIFY(!chip->property("visible").toBool());
}

// The vehicle's first controller sits behind a bridge board, on CAN id 3.
void TestSimpleUi::pollsTheControllerBehindABridge()
{
    FakeBoard board;
    board.board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
    board.board().firmware.hw = QStringLiteral("Bridge");
    answerSetupValues(board.canNode(3));
    window()->setProperty("showBoot", false);
    connectTo(board);
    QTRY_COMPARE_WITH_TIMEOUT(mSession->liveController(), 3, 10000);
    QObject *timer = find("pollTimer");
    timer->setProperty("interval", 1000000);
    QTest::qWait(50);
    board.received.clear();

    // On the dashboard all three requests go to it. Those of an earlier
    // case may still be waiting for their answers: ticks go on until the
    // command layer lets them out again.
    call(window(), "showPage", {"dash"});
    const auto sentIds = [&board] {
        QStringList ids;
        for (const QByteArray &p : board.received)
            ids << QString::fromLatin1(p.left(3).toHex());
        return ids.join(QLatin1Char(' '));
    };
    QTRY_VERIFY2((tick(), !mCommands->getSendCan() && !payloadsOf(board, COMM_GET_VALUES_SETUP).isEmpty() &&
                              !payloadsOf(board, COMM_GET_DECODED_ADC).isEmpty() &&
                              !payloadsOf(board, COMM_BMS_GET_VALUES).isEmpty()),
                 qPrintable(sentIds()));
    for (int id : {COMM_GET_VALUES_SETUP, COMM_GET_DECODED_ADC, COMM_BMS_GET_VALUES}) {
        for (const QByteArray &sent : payloadsOf(board, id))
            QCOMPARE(sent.left(3), QByteArray::fromHex("2203") + char(id));
    }
    // The target is restored after every tick.
    QVERIFY(!mCommands->getSendCan());
    board.received.clear();
    QTest::qWait(100);
    // Elsewhere only the setup values.
    call(window(), "showPage", {"home"});
    QTRY_VERIFY((tick(), !payloadsOf(board, COMM_GET_VALUES_SETUP).isEmpty()));
    QCOMPARE(payloadsOf(board, COMM_GET_VALUES_SETUP).first().left(3), QByteArray::fromHex("22032f"));
    QCOMPARE(payloadsOf(board, COMM_GET_DECODED_ADC).size(), 0);
    QCOMPARE(payloadsOf(board, COMM_BMS_GET_VALUES).size(), 0);
    QVERIFY(!mCommands->getSendCan());
    disconnect();

    // No motor controller on the bus: nothing to poll.
    FakeBoard lonely;
    lonely.board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
    connectTo(lonely);
    QCOMPARE(mSession->liveController(), -2);
    QVERIFY(lonely.receivedCount(COMM_PING_CAN) > 0);
    lonely.received.clear();
    tick();
    tick();
    QTest::qWait(50);
    QCOMPARE(payloadsOf(lonely, COMM_GET_VALUES_SETUP).size(), 0);
    timer->setProperty("interval", 100);
    disconnect();
    window()->setProperty("showBoot", true);
}

void TestSimpleUi::advancedAndBack()
{
    FakeBoard board;
    window()->setProperty("showBoot", false);
    connectTo(board);
    // The size the user gave the window stays with both interfaces.
    window()->resize(720, 610);
    QTRY_COMPARE(window()->size(), QSize(720, 610));
    QVERIFY(QMetaObject::invokeMethod(find("homeAdvancedButton"), "clicked"));
    QTRY_VERIFY(window() && window()->objectName() != QStringLiteral("simpleWindow"));
    QTRY_COMPARE(window()->size(), QSize(720, 610));
    QVERIFY(mSession->isPortConnected());
    QCOMPARE(QSettings().value(QStringLiteral("simpleUi")).toBool(), false);
    QVERIFY(find("simpleUiButton"));

    // The full interface's drawer leads back, on the same link.
    QVERIFY(QMetaObject::invokeMethod(find("simpleUiButton"), "clicked"));
    QTRY_VERIFY(window() && window()->objectName() == QStringLiteral("simpleWindow"));
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QVERIFY(mSession->isPortConnected());
    QVERIFY(window()->property("connected").toBool());
    QCOMPARE(QSettings().value(QStringLiteral("simpleUi")).toBool(), true);
    QTRY_COMPARE(window()->size(), QSize(720, 610));
    disconnect();
    window()->resize(500, 850);
}

BRINDLOW_APP_TEST_MAIN(TestSimpleUi, "tst_simpleui")

#include "tst_simpleui.moc"
