// The riding dashboard and the dyno page in the running application: the
// demo ride (which keeps nothing), calm mode, the rider's layouts per screen
// shape with edit mode, the kind picker and the chooser, the dashboard's
// figures against the scripted board, and the dyno's samples and run
// capture. The screenshots are saved in the build folder.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "qmlcall.h"
#include "qmlwarnings.h"
#include "setupvaluesreply.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "dashboard/glideclock.h"
#include "protocol/commandids.h"
#include "protocol/valuefields.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QDateTime>
#include <QFont>
#include <QGlyphRun>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTextLayout>
#include <QtTest>

#include <memory>

namespace {

bool fromSimple(const QString &msg)
{
    return msg.contains(QLatin1String("qrc:/mobile/simple/"));
}

SETUP_VALUES standing()
{
    SETUP_VALUES v;
    v.num_ruxos = 1;
    v.v_in = 50;
    v.battery_level = 0.6;
    v.temp_mos = 30;
    v.temp_motor = 30;
    v.odometer = 500000;
    v.fault_str = QStringLiteral("FAULT_CODE_NONE");
    return v;
}

// 500 W at 25 km/h: 20 Wh/km.
SETUP_VALUES steady()
{
    SETUP_VALUES v = standing();
    v.current_in = 10;
    v.current_motor = 20;
    v.speed = 25 / 3.6;
    v.rpm = 3000;
    v.duty_now = 0.3;
    return v;
}

} // namespace

class TestSimpleDash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }
    void demoRideKeepsNothing();
    void shapesByDayAndAtNight();
    void calmModeDims();
    void editModeKindPickerAndChooser();
    void dragAndTapOnTheGrid();
    void liveFiguresFromTheBoard();
    void dynoSamplesAndRuns();
    void sparkWithOneSampleDrawsOnlyGuides();
    void calmFadeGlidesOnlyVisibleSteps();
    void gaugeFiguresShrinkToFit_data();
    void gaugeFiguresShrinkToFit();
    void riderSizes_data();
    void riderSizes();
    void exampleUntilTheControllerAnswers();
    void arrangeBarInTheDashColours();
    void piecesKeepTheirFiguresWhole_data();
    void piecesKeepTheirFiguresWhole();
    void pickerHidesTheGrid_data();
    void pickerHidesTheGrid();
    void figuresOverTheCameraOnAScrim_data();
    void figuresOverTheCameraOnAScrim();
    void softwareFramesLeaveNoOldPixels_data();
    void softwareFramesLeaveNoOldPixels();
    void labelsDrawnSmallerKeepEveryStroke_data();
    void labelsDrawnSmallerKeepEveryStroke();
    void cleanupTestCase() { delete mUi; }

private:
    QQuickWindow *window() const { return mProbe.window(); }
    // By name among the objects, or among the items (a repeater's items
    // are not the window's children).
    QObject *find(const char *name) const
    {
        if (QObject *found = mProbe.object(name))
            return found;
        QList<QQuickItem *> items{window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == QLatin1String(name))
                return item;
            items.append(item->childItems());
        }
        return nullptr;
    }
    QObject *dash() const { return find("simpleDash"); }
    // The dash's figures.
    QObject *ride() const { return dash()->property("ride").value<QObject *>(); }
    QObject *dashSettings() const { return find("dashSettings"); }
    QVariant call(QObject *obj, const char *method, const QVariantList &args = {}) const
    {
        return qmlCall(obj, method, args);
    }
    void openDash(int width, int height);
    // A rider's window sizes; at the widest the sidebar shows beside the page.
    static void addRiderSizes();
    // The dash filling a window of `size`, beside the sidebar when asked.
    void openDashAt(const QSize &size, bool sidebar);
    void save(const QString &name)
    {
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            QVERIFY(QMetaObject::invokeMethod(find("dashDemo"), "step"));
    }
    QString layoutText(const char *key) const { return dashSettings()->property(key).toString(); }
    // Whether every part of calm mode has come to rest: no flash, no hold
    // left to run out, no glide under way.
    bool calmAtRest() const;
    void tick() { QVERIFY(QMetaObject::invokeMethod(find("pollTimer"), "triggered")); }

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    Commands *mCommands = nullptr;
};

void TestSimpleDash::initTestCase()
{
    QVERIFY(startSimpleUi(mUi, mProbe));
    QmlWarnings::counts() = fromSimple;
    QmlWarnings::install();
    mSession = QmlUi::session();
    mCommands = mSession->commands();
    mSession->preferences()->setUseImperialUnits(false);
    mSession->preferences()->setSpeedDashUseGps(false);
    // Pages fill the window: no sidebar.
    window()->setProperty("wideFrom", 100000);
    window()->setProperty("showBoot", false);
}

void TestSimpleDash::init()
{
    QmlWarnings::recorded().clear();
    if (mSession->isPortConnected()) {
        mSession->disconnectPort();
        QTRY_VERIFY(!window()->property("connected").toBool());
    }
    find("connectScreen")->setProperty("opened", false);
    QTRY_VERIFY(!find("connectVeil")->property("visible").toBool());
    window()->setProperty("page", QStringLiteral("home"));
    // The page left goes at the next turn of the event loop.
    QTRY_VERIFY(!dash());
    QSettings().remove(QStringLiteral("simpleDash"));
}

void TestSimpleDash::openDash(int width, int height)
{
    window()->resize(width, height);
    call(window(), "showPage", {"dash"});
    QTRY_VERIFY(dash());
    QTRY_COMPARE(qobject_cast<QQuickItem *>(dash())->width(), qreal(width));
    QTRY_COMPARE(qobject_cast<QQuickItem *>(dash())->height(), qreal(height));
}

void TestSimpleDash::addRiderSizes()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sidebar");
    QTest::newRow("400x800") << QSize(400, 800) << false;
    QTest::newRow("500x850") << QSize(500, 850) << false;
    QTest::newRow("850x450") << QSize(850, 450) << false;
    QTest::newRow("1000x700 beside the sidebar") << QSize(1000, 700) << true;
}

void TestSimpleDash::openDashAt(const QSize &size, bool sidebar)
{
    if (sidebar)
        window()->setProperty("wideFrom", 900);
    window()->resize(size);
    call(window(), "showPage", {"dash"});
    QTRY_VERIFY(dash());
    QTRY_VERIFY(qobject_cast<QQuickItem *>(dash())->height() == size.height());
}

// A demo loop on a fresh store keeps no trip and learns no best, even where
// the stored trip start lies above the demo's total.
void TestSimpleDash::demoRideKeepsNothing()
{
    QQmlComponent component(mUi->engine());
    component.setData("import QtQml\nimport Morvek.ruxo.simpletrip 1.0\n"
                      "QtObject { property QtObject trip: SimpleTrip }\n",
                      QUrl(QStringLiteral("qrc:/mobile/simple/probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    QObject *trip = probe->property("trip").value<QObject *>();
    trip->setProperty("startM", 20000000.0);

    openDash(412, 915);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(dash()->property("inDemo").toBool());
    QVERIFY(find("dashDemo")->property("running").toBool());
    QVERIFY(find("demoTag")->property("visible").toBool());
    steps(600);
    QCOMPARE(find("dashDemo")->property("t").toDouble(), 0.0);
    QCOMPARE(trip->property("startM").toDouble(), 20000000.0);
    QCOMPARE(dashSettings()->property("effBestWhKm").toDouble(), -1.0);
    // The page keeps its own trip: the demo's distance from its first value.
    // Read before the wait below, in which the demo's own timer rides on.
    QVERIFY(std::abs(ride()->property("totalKm").toDouble() - 12457.0) < 0.01);
    QTest::qWait(700); // the store's write-back
    QCOMPARE(QSettings().value(QStringLiteral("simpleDash/effBestWhKm"), -1.0).toDouble(), -1.0);
    QCOMPARE(QSettings().value(QStringLiteral("simple/tripStartM")).toDouble(), 20000000.0);
    QVERIFY(ride()->property("tripKm").toDouble() >= 0);
    // It did ride, steadily enough to have learnt a best were it live.
    QVERIFY(ride()->property("whKm").toDouble() > 0);
}

void TestSimpleDash::shapesByDayAndAtNight()
{
    const struct
    {
        int w, h;
        const char *shape;
    } sizes[] = {{412, 915, "portrait"}, {915, 412, "landscape"}, {1280, 800, "desk"}, {1920, 1080, "large"}};
    QObject *theme = nullptr;
    {
        QQmlComponent component(mUi->engine());
        component.setData("import QtQml\nimport Morvek.ruxo.simpletheme 1.0\n"
                          "QtObject { property QtObject theme: SimpleTheme }\n",
                          QUrl(QStringLiteral("qrc:/mobile/simple/probe2.qml")));
        QObject *holder = component.create();
        holder->setParent(this);
        theme = holder->property("theme").value<QObject *>();
    }
    for (const auto &s : sizes) {
        openDash(s.w, s.h);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(dash()->property("shape").toString(), QLatin1String(s.shape));
        // Twenty seconds of the demo: a pull and a cruise in the graphs.
        steps(200);
        for (const bool night : {false, true}) {
            theme->setProperty("night", night);
            QTest::qWait(50);
            save(QStringLiteral("dash-%1-%2.png").arg(QLatin1String(s.shape), night ? "night" : "day"));
        }
        theme->setProperty("night", false);
        call(window(), "showPage", {"home"});
        QTRY_VERIFY(!dash());
    }
}

void TestSimpleDash::calmModeDims()
{
    openDash(915, 412);
    if (QTest::currentTestFailed())
        return;
    find("dashDemo")->setProperty("running", false);
    QObject *att = dash()->property("att").value<QObject *>();
    QVERIFY(att);
    QObject *phase = att->property("phase").value<QObject *>();
    QVERIFY(phase);
    QVERIFY(find("gauge_PHASE"));
    // Standing still: every part rests at the ghost once the hold runs out.
    for (int i = 0; i < 3; ++i) {
        call(dash(), "showValues", {QVariant::fromValue(standing())});
        QTest::qWait(50);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!phase->property("lit").toBool(), 3000);
    QCOMPARE(phase->property("opacity").toDouble(), 0.2);
    QTRY_COMPARE(find("gauge_PHASE")->property("opacity").toDouble(), 0.2);
    save(QStringLiteral("dash-calm.png"));
    // Calm mode off: everything at full strength.
    dashSettings()->setProperty("calm", false);
    QCOMPARE(phase->property("opacity").toDouble(), 1.0);
}

void TestSimpleDash::editModeKindPickerAndChooser()
{
    openDash(412, 915);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(layoutText("layoutPortrait"), QString());
    call(dash(), "tapEditMark");
    QCOMPARE(dash()->property("hint").toString(), QStringLiteral("hold to arrange the dash"));
    call(dash(), "holdEditMark");
    QVERIFY(dash()->property("editing").toBool());
    QVERIFY(find("dashEditBar")->property("visible").toBool());
    QVERIFY(!find("demoTag")->property("visible").toBool());

    // A tap on the temperatures' handle asks for another kind.
    QVERIFY(QMetaObject::invokeMethod(find("dashGrid"), "kindAsked", Q_ARG(int, 0)));
    QTRY_VERIFY(find("dashPicker"));
    QCOMPARE(find("dashPicker")->property("adding").toBool(), false);
    QVERIFY(find("pick_trip") && find("pick_gauges"));
    // The ride figures fit in the temperatures' 6 by 4 cells; the gauges do not.
    QCOMPARE(find("pick_trip")->property("fits").toBool(), true);
    QCOMPARE(find("pick_gauges")->property("fits").toBool(), false);
    save(QStringLiteral("dash-edit-picker.png"));
    QVERIFY(QMetaObject::invokeMethod(find("dashPicker"), "picked", Q_ARG(QString, QStringLiteral("trip"))));
    QTRY_VERIFY(!find("dashPicker"));
    const QJsonObject stored = QJsonDocument::fromJson(layoutText("layoutPortrait").toUtf8()).object();
    QCOMPARE(stored.value("pieces").toArray().at(0).toObject().value("kind").toString(),
             QStringLiteral("trip"));

    // Adding on a full portrait dash: nothing fits.
    QVERIFY(QMetaObject::invokeMethod(find("editBar_ADD"), "clicked"));
    QTRY_VERIFY(find("dashPicker"));
    QVERIFY(find("pickerNoRoom")->property("visible").toBool());
    QVERIFY(QMetaObject::invokeMethod(find("pickerCancel"), "clicked"));
    QTRY_VERIFY(!find("dashPicker"));

    // Landscape keeps its own layout: the portrait one is not used there.
    window()->resize(915, 412);
    QTRY_COMPARE(dash()->property("shape").toString(), QStringLiteral("landscape"));
    QCOMPARE(dash()->property("layout").toMap().value("cols").toInt(), 13);
    window()->resize(412, 915);
    QTRY_COMPARE(dash()->property("shape").toString(), QStringLiteral("portrait"));
    QCOMPARE(
        dash()->property("layout").toMap().value("pieces").toList().at(0).toMap().value("kind").toString(),
        QStringLiteral("trip"));

    // The chooser: the rider's own look first, then the built-in ones.
    QVERIFY(QMetaObject::invokeMethod(find("editBar_LOOKS"), "clicked"));
    QTRY_VERIFY(find("dashChooser"));
    const QVariantList looks = find("dashChooser")->property("candidates").toList();
    QStringList titles;
    for (const QVariant &l : looks)
        titles << l.toMap().value("title").toString();
    QCOMPARE(titles, QStringList({"YOURS", "CLASSIC", "GRAPHS", "MINIMAL"}));
    QTest::qWait(400); // the previews' demo ride moves
    save(QStringLiteral("dash-chooser.png"));
    QVERIFY(QMetaObject::invokeMethod(find("dashChooser"), "chosen",
                                      Q_ARG(QVariant, looks.at(3).toMap().value("layout"))));
    QTRY_VERIFY(!find("dashChooser"));
    QCOMPARE(dash()->property("layout").toMap().value("pieces").toList().size(), 4);

    // A reset stores an empty text and brings the default back.
    QVERIFY(QMetaObject::invokeMethod(find("editBar_RESET"), "clicked"));
    QCOMPARE(layoutText("layoutPortrait"), QString());
    QCOMPARE(dash()->property("layout").toMap().value("pieces").toList().size(), 5);
    QTRY_COMPARE(
        QSettings().value(QStringLiteral("simpleDash/layoutPortrait"), QStringLiteral("unset")).toString(),
        QString());
    QVERIFY(QMetaObject::invokeMethod(find("editBar_DONE"), "clicked"));
    QVERIFY(!dash()->property("editing").toBool());
}

// Touches on the grid in edit mode: a tap asks for another kind and moves
// nothing; a drag lands only when the finger lifts, and a refused one keeps
// the layout.
void TestSimpleDash::dragAndTapOnTheGrid()
{
    openDash(412, 915);
    if (QTest::currentTestFailed())
        return;
    call(dash(), "holdEditMark");
    QTRY_VERIFY(find("dashHandle4"));
    auto *odo = qobject_cast<QQuickItem *>(find("dashHandle4"));
    QCOMPARE(odo->property("kind").toString(), QStringLiteral("odo"));
    QSignalSpy asked(find("dashGrid"), SIGNAL(kindAsked(int)));
    const QPoint centre = odo->mapToScene(QPointF(odo->width() / 2, odo->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, {}, centre);
    QTest::mouseMove(window(), centre + QPoint(3, 2));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre + QPoint(3, 2));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toInt(), 4);
    QTRY_VERIFY(find("dashPicker"));
    QVERIFY(QMetaObject::invokeMethod(find("pickerCancel"), "clicked"));
    QTRY_VERIFY(!find("dashPicker"));
    QCOMPARE(layoutText("layoutPortrait"), QString());

    // The odometers dragged to the top push the rest down; nothing is
    // stored before the finger lifts.
    const qreal cellH = find("dashGrid")->property("cellH").toDouble();
    QTest::mousePress(window(), Qt::LeftButton, {}, centre);
    for (int step = 1; step <= 31; ++step)
        QTest::mouseMove(window(), centre - QPoint(0, int(step * cellH)));
    QVERIFY(find("dashLanding")->property("visible").toBool());
    QCOMPARE(layoutText("layoutPortrait"), QString());
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre - QPoint(0, int(31 * cellH)));
    const QVariantList pieces = dash()->property("layout").toMap().value("pieces").toList();
    QStringList rows;
    for (const QVariant &p : pieces)
        rows << p.toMap().value("kind").toString() + QLatin1Char(' ') + p.toMap().value("y").toString();
    QCOMPARE(rows, QStringList({"temps 5", "gauges 9", "inputs 31", "eff 33", "odo 0"}));
    QVERIFY(!layoutText("layoutPortrait").isEmpty());
    QCOMPARE(asked.size(), 1);
    QVERIFY(QMetaObject::invokeMethod(find("editBar_RESET"), "clicked"));

    // On its side, the power widget dragged onto the temperatures would push
    // the odometers off the grid: refused, and the layout stays.
    window()->resize(915, 412);
    QTRY_COMPARE(dash()->property("shape").toString(), QStringLiteral("landscape"));
    QTRY_COMPARE(find("dashHandle4")->property("kind").toString(), QStringLiteral("power"));
    auto *power = qobject_cast<QQuickItem *>(find("dashHandle4"));
    QCOMPARE(power->property("kind").toString(), QStringLiteral("power"));
    const qreal landscapeCellH = find("dashGrid")->property("cellH").toDouble();
    const QPoint from = power->mapToScene(QPointF(power->width() / 2, power->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 7; ++step)
        QTest::mouseMove(window(), from - QPoint(0, int(step * landscapeCellH)));
    QVERIFY(find("dashGrid")->property("dragRefused").toBool());
    QTest::mouseRelease(window(), Qt::LeftButton, {}, from - QPoint(0, int(7 * landscapeCellH)));
    QCOMPARE(layoutText("layoutLandscape"), QString());
}

void TestSimpleDash::liveFiguresFromTheBoard()
{
    mSession->mcConfig()->updateParamInt(QStringLiteral("si_battery_cells"), 0);
    FakeBoard board;
    SETUP_VALUES faulty = steady();
    faulty.fault_str = QStringLiteral("FAULT_CODE_OVER_TEMP_FET");
    faulty.fault_code = FAULT_CODE_OVER_TEMP_FET;
    board.board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(faulty));
    QVERIFY(board.listen());
    openDash(412, 915);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(find("dashDemo")->property("running").toBool());
    dashSettings()->setProperty("effMode", QStringLiteral("target"));
    dashSettings()->setProperty("effTargetWhKm", 15.0);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    QTRY_VERIFY(window()->property("connected").toBool());
    // Connecting stops the demo.
    QVERIFY(!find("dashDemo")->property("running").toBool());
    QVERIFY(!find("demoTag")->property("visible").toBool());
    find("pollTimer")->setProperty("interval", 1000000);

    QSignalSpy replies(mCommands, &Commands::valuesSetupReceived);
    for (int i = 1; i <= 3; ++i) {
        tick();
        QTRY_COMPARE(replies.size(), i);
    }
    QCOMPARE(ride()->property("fault").toString(), QStringLiteral("OVER_TEMP_FET"));
    QObject *faultTimer = find("faultTimer");
    QVERIFY(faultTimer->property("running").toBool());
    QCOMPARE(faultTimer->property("interval").toInt(), 500);
    QCOMPARE(find("dashFaultText")->property("text").toString(), QStringLiteral("OVER_TEMP_FET"));
    const bool before = find("dashFaultPanel")->property("visible").toBool();
    QVERIFY(QMetaObject::invokeMethod(faultTimer, "triggered"));
    QCOMPARE(find("dashFaultPanel")->property("visible").toBool(), !before);
    QCOMPARE(find("dashTotalOdometer")->property("visible").toBool(), before);

    // No battery board: "--"; no pack set up: no range.
    QCOMPARE(find("dashBatTemp")->property("text").toString(), QStringLiteral("--"));
    QCOMPARE(call(dash(), "figureOf", {"range"}).toString(), QStringLiteral("--"));
    // A target of 15 Wh/km at a steady 20: the marker at 75 %.
    // (The wire carries the volts and amps as scaled integers.)
    QVERIFY(std::abs(ride()->property("whKm").toDouble() - 20.0) < 0.01);
    QVERIFY2(std::abs(ride()->property("efficiency").toDouble() - 0.75) < 0.001,
             qPrintable(ride()->property("efficiency").toString()));
    auto *marker = qobject_cast<QQuickItem *>(find("effMarker"));
    QVERIFY(std::abs(marker->x() + 1 - 0.75 * marker->parentItem()->width()) < 0.5);
    QCOMPARE(find("effLabel")->property("text").toString(), QStringLiteral("· VS 15 Wh/km"));

    // Faster than 3 km/h the dash is not arranged.
    call(dash(), "holdEditMark");
    QVERIFY(!dash()->property("editing").toBool());
    QCOMPARE(dash()->property("hint").toString(), QStringLiteral("stop to arrange the dash"));

    // Stopped: the fault clears, editing works, and speeding up ends it.
    board.board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(standing()));
    tick();
    QTRY_COMPARE(replies.size(), 4);
    QCOMPARE(ride()->property("fault").toString(), QString());
    QTRY_VERIFY(!faultTimer->property("running").toBool());
    QVERIFY(find("dashTotalOdometer")->property("visible").toBool());
    call(dash(), "holdEditMark");
    QVERIFY(dash()->property("editing").toBool());
    call(dash(), "showValues", {QVariant::fromValue(steady())});
    QVERIFY(!dash()->property("editing").toBool());

    // Regen: below the zero line, a negative power figure with one cell lit.
    SETUP_VALUES regen = steady();
    regen.current_in = -20;
    regen.current_motor = -40;
    board.board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(regen));
    tick();
    QTRY_COMPARE(replies.size(), 5);
    QCOMPARE(find("regenText")->property("text").toString(), QStringLiteral("REGEN 20 A · 1.0 kW"));
    QCOMPARE(ride()->property("powerKw").toDouble(), -1.0);
    const auto *powerHist = ride()->property("powerHist").value<QObject *>();
    QVERIFY(powerHist);
    QCOMPARE(powerHist->property("samples").value<QList<qreal>>().last(), -1.0);
    QObject *powerColumn = find("gauge_POWER");
    QVERIFY(powerColumn);
    QCOMPARE(powerColumn->findChild<QObject *>("gaugeFigure")->property("text").toString(),
             QStringLiteral("-1.0"));
    QCOMPARE(powerColumn->findChild<QObject *>("gaugeBar")->property("lit").toInt(), 1);

    mSession->disconnectPort();
    QTRY_VERIFY(!window()->property("connected").toBool());
    // Without a link the demo plays again, once the connect screen is away.
    QVERIFY(!find("dashDemo")->property("running").toBool());
    find("connectScreen")->setProperty("opened", false);
    QTRY_VERIFY(find("dashDemo")->property("running").toBool());
    mSession->mcConfig()->updateParamInt(QStringLiteral("si_battery_cells"), 13);
}

void TestSimpleDash::dynoSamplesAndRuns()
{
    window()->resize(412, 915);
    call(window(), "showPage", {"dyno"});
    QTRY_VERIFY(find("simpleDyno"));
    QObject *dyno = find("simpleDyno");
    // Before the first sample every value and peak reads "--".
    QCOMPARE(find("dynoBox_batt")->property("label").toString(), QStringLiteral("--"));
    QCOMPARE(find("dynoPeak_speed")->property("text").toString(), QStringLiteral("peak --"));
    const QString hintText = QStringLiteral("Start, ride a pull, Stop: its peaks stay here");
    QCOMPARE(find("dynoRunText")->property("text").toString(), hintText);

    // A run without samples keeps the hint and shows no length.
    call(dyno, "startRun", {0.0});
    call(dyno, "stopRun");
    QCOMPARE(find("dynoRunText")->property("text").toString(), hintText);
    QCOMPARE(find("dynoRunBox")->property("label").toString(), QString());

    // Regen: the peak keeps the least negative value.
    SETUP_VALUES v = standing();
    v.current_in = -20;
    call(dyno, "takeSample", {QVariant::fromValue(v), 0.0});
    v.current_in = -5;
    call(dyno, "takeSample", {QVariant::fromValue(v), 300.0});
    v.current_in = -12;
    call(dyno, "takeSample", {QVariant::fromValue(v), 600.0});
    QCOMPARE(find("dynoBox_batt")->property("label").toString(), QStringLiteral("-12.0 A"));
    QCOMPARE(find("dynoPeak_batt")->property("text").toString(), QStringLiteral("peak -5.0 A"));

    // Samples 300 ms apart: a run started just before one and stopped after
    // the eleventh lasted 3 seconds.
    call(dyno, "startRun", {899.0});
    v = steady();
    for (int i = 1; i <= 11; ++i) {
        v.current_in = 10 + i;
        call(dyno, "takeSample", {QVariant::fromValue(v), 600.0 + 300.0 * i});
    }
    call(dyno, "stopRun");
    QCOMPARE(find("dynoRunBox")->property("label").toString(), QStringLiteral("3.0 s"));
    QCOMPARE(find("dynoRunText")->property("text").toString(),
             QStringLiteral("pwr 1050 W  ph 20 A  spd 25.0 km/h"));
    // A gap longer than 2 s counts 2 s.
    const double clock = dyno->property("clockS").toDouble();
    call(dyno, "takeSample", {QVariant::fromValue(v), 60000.0});
    QCOMPARE(dyno->property("clockS").toDouble(), clock + 2);
    QCOMPARE(find("dynoUp")->property("text").toString(), QStringLiteral("up 0:06"));
    save(QStringLiteral("dyno.png"));
    call(window(), "showPage", {"home"});
    QTRY_VERIFY(!find("simpleDyno"));
}

// A graph needs two samples for a line: with one it draws its guides alone.
void TestSimpleDash::sparkWithOneSampleDrawsOnlyGuides()
{
    QQmlComponent component(mUi->engine());
    component.setData(
        "import QtQuick\n"
        "Rectangle { color: \"black\"; width: 120; height: 60; property alias samples: spark.samples\n"
        "    SimpleSpark { id: spark; anchors.fill: parent; span: 10; lineColor: \"#49e07a\" } }\n",
        QUrl(QStringLiteral("qrc:/mobile/simple/sparkprobe.qml")));
    std::unique_ptr<QObject> holder(component.create());
    QVERIFY2(holder, qPrintable(component.errorString()));
    auto *item = qobject_cast<QQuickItem *>(holder.get());
    item->setParentItem(window()->contentItem());
    item->setZ(5000);
    auto shot = [&](const QList<qreal> &samples) {
        item->setProperty("samples", QVariant::fromValue(samples));
        QTest::qWait(100);
        return window()->grabWindow().copy(0, 0, 120, 60);
    };
    const QImage none = shot({});
    const QImage one = shot({5.0});
    const QImage two = shot({1.0, 5.0});
    QCOMPARE(one, none);
    QVERIFY(two != none);
    // The guides themselves are drawn.
    int lit = 0;
    for (int x = 0; x < 120; ++x)
        lit += QColor(none.pixel(x, 30)).value() > 0 ? 1 : 0;
    QVERIFY(lit > 10);
}

// A part's strength glides where the change shows (lighting up, going back
// to rest) and follows its value's small steps at once, so a ride does not
// keep the screen redrawing. Glides step together on one clock, at its pace.
void TestSimpleDash::calmFadeGlidesOnlyVisibleSteps()
{
    GlideClock *clock = GlideClock::instance();
    qint64 now = 1000;
    clock->setTimeSource([&now] { return now; });
    const auto restore = qScopeGuard([clock] { clock->setTimeSource({}); });
    QQmlComponent component(mUi->engine());
    component.setData("import QtQuick\n"
                      "import Morvek.ruxo.dashglide 1.0\n"
                      "Item { property real want: 0.2; property real other: 1\n"
                      "    property alias shown: part.opacity; property alias otherShown: second.opacity\n"
                      "    Item { id: part; DashGlide on opacity { to: want } }\n"
                      "    Item { id: second; DashGlide on opacity { to: other } } }\n",
                      QUrl(QStringLiteral("qrc:/mobile/simple/fadeprobe.qml")));
    std::unique_ptr<QObject> holder(component.create());
    QVERIFY2(holder, qPrintable(component.errorString()));
    const auto shown = [&holder] { return holder->property("shown").toDouble(); };
    // The first value is where the part starts; a small step jumps.
    QCOMPARE(shown(), 0.2);
    holder->setProperty("want", 0.25);
    QCOMPARE(shown(), 0.25);
    QVERIFY(!clock->isRunning());

    // Lighting up glides over 350 ms, on the clock's steps only.
    holder->setProperty("want", 1.0);
    QCOMPARE(shown(), 0.25);
    QVERIFY(clock->isRunning());
    QCOMPARE(GlideClock::stepMs, 33);
    now += 175;
    clock->step();
    QCOMPARE(shown(), 0.625);
    // A second part going back to rest meanwhile steps on the same ticks.
    holder->setProperty("other", 0.2);
    now += 70;
    clock->step();
    QVERIFY(qAbs(shown() - (0.25 + 0.75 * 245 / 350)) < 1e-9);
    QVERIFY(qAbs(holder->property("otherShown").toDouble() - (1 - 0.8 * 70 / 350)) < 1e-9);
    now += 105;
    clock->step();
    QCOMPARE(shown(), 1.0);
    // A small step from where the part is now jumps and ends nothing else.
    holder->setProperty("want", 0.95);
    QCOMPARE(shown(), 0.95);
    QVERIFY(clock->isRunning());
    now += 400;
    clock->step();
    QCOMPARE(holder->property("otherShown").toDouble(), 0.2);
    QVERIFY(!clock->isRunning());

    // Back to rest glides as well; a new value close to where a glide under
    // way has got to ends it there.
    holder->setProperty("want", 0.2);
    now += 300;
    clock->step();
    QVERIFY(shown() > 0.2 && shown() < 0.35);
    holder->setProperty("want", shown() - 0.05);
    QVERIFY(!clock->isRunning());
    // A part that goes while gliding leaves the clock.
    holder->setProperty("want", 1.0);
    QVERIFY(clock->isRunning());
    holder.reset();
    QVERIFY(!clock->isRunning());
    clock->step();
}

void TestSimpleDash::gaugeFiguresShrinkToFit_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<qreal>>("values");
    // Short and long figures, of narrow and wide digits, up to ones that
    // need the smallest size.
    const QList<qreal> values{0, 7, 11.1, 42.5, 111, 742, 8420, 12000, 88888.8, 1111111, 123456789};
    QTest::newRow("portrait") << QSize(412, 915) << values;
    QTest::newRow("landscape") << QSize(915, 412) << values;
    QTest::newRow("large") << QSize(1920, 1080) << values;
}

// The gauges' figures shrink to fit their columns exactly as a text fitted
// to its width does, whatever their digits: the same size, so the same
// pixels, and the same height, so the bars below keep their length.
void TestSimpleDash::gaugeFiguresShrinkToFit()
{
    QFETCH(QSize, size);
    QFETCH(QList<qreal>, values);
    openDash(size.width(), size.height());
    dash()->setProperty("autoDemo", false);
    QQmlComponent component(mUi->engine());
    component.setData("import QtQuick\n"
                      "Text { visible: false; horizontalAlignment: Text.AlignHCenter\n"
                      "       fontSizeMode: Text.HorizontalFit; minimumPixelSize: 12\n"
                      "       font.pixelSize: 26; font.bold: true }\n",
                      QUrl());
    const std::unique_ptr<QQuickItem> fitted(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(fitted, qPrintable(component.errorString()));
    fitted->setParentItem(window()->contentItem());
    const char *columns[] = {"gauge_PHASE", "gauge_POWER", "gauge_SPEED", "gauge_MOTOR", "gauge_BATT"};
    int shrunk = 0;
    for (const qreal value : values) {
        // Every gauge's figure at `value`: amps at 1000 V make as many kW.
        SETUP_VALUES v = standing();
        v.v_in = 1000;
        v.current_in = value;
        v.current_motor = value;
        v.speed = value / 3.6;
        v.rpm = value;
        call(dash(), "showValues", {QVariant::fromValue(v)});
        for (const char *name : {"phaseA", "powerKw", "speedKmh", "rpm", "battA"})
            QVERIFY2(std::abs(ride()->property(name).toDouble() - value) < 1e-6 * std::max(1.0, value), name);
        for (const char *column : columns) {
            QObject *col = find(column);
            QVERIFY(col);
            auto *figure = col->findChild<QQuickItem *>(QStringLiteral("gaugeFigure"));
            QVERIFY(figure);
            fitted->setWidth(figure->width());
            fitted->setProperty("text", figure->property("text"));
            const int fit = fitted->property("fontInfo").value<QJSValue>().property("pixelSize").toInt();
            const QString what = QStringLiteral("%1 showing %2")
                                     .arg(QLatin1String(column), figure->property("text").toString());
            const int shown = figure->property("font").value<QFont>().pixelSize();
            QVERIFY2(shown == fit,
                     qPrintable(what + QStringLiteral(": %1 px, fitted %2 px").arg(shown).arg(fit)));
            QVERIFY2(figure->height() == fitted->height(), qPrintable(what));
            if (fit < 26)
                ++shrunk;
        }
    }
    // The table reaches figures too wide for every column.
    QVERIFY(shrunk >= 5);
}

// The dash at a rider's sizes, in the application's theme of the run, by
// day and at night, riding and arranging; at 1000x700 beside the sidebar.
void TestSimpleDash::riderSizes_data()
{
    addRiderSizes();
}

void TestSimpleDash::riderSizes()
{
    QFETCH(QSize, size);
    QFETCH(bool, sidebar);
    QObject *theme = nullptr;
    {
        QQmlComponent component(mUi->engine());
        component.setData("import QtQml\nimport Morvek.ruxo.simpletheme 1.0\n"
                          "QtObject { property QtObject theme: SimpleTheme }\n",
                          QUrl(QStringLiteral("qrc:/mobile/simple/probe3.qml")));
        QObject *holder = component.create();
        holder->setParent(this);
        theme = holder->property("theme").value<QObject *>();
    }
    const auto restore = qScopeGuard([this, theme] {
        theme->setProperty("night", false);
        window()->setProperty("wideFrom", 100000);
    });
    openDashAt(size, sidebar);
    steps(200);
    const QString base = QStringLiteral("dash-rider-%1x%2-%3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(qEnvironmentVariable("BRINDLOW_TEST_THEME") == QLatin1String("light")
                                      ? QStringLiteral("light")
                                      : QStringLiteral("dark"));
    for (const bool night : {false, true}) {
        theme->setProperty("night", night);
        save(base + (night ? QStringLiteral("-night.png") : QStringLiteral("-day.png")));
    }
    theme->setProperty("night", false);
    call(dash(), "holdEditMark");
    QVERIFY(dash()->property("editing").toBool());
    save(base + QStringLiteral("-arrange.png"));
    call(window(), "showPage", {"home"});
    QTRY_VERIFY(!dash());
}

// Connected to a controller that has not sent values yet, the dash reads
// its example figures dimmed under "waiting for the controller", and their
// example speed does not stop the rider arranging it. The first reply makes
// the figures live.
void TestSimpleDash::exampleUntilTheControllerAnswers()
{
    FakeBoard board;
    QVERIFY(board.listen());
    window()->resize(400, 800);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    QTRY_VERIFY(window()->property("connected").toBool());
    find("connectScreen")->setProperty("opened", false);
    openDash(400, 800);
    if (QTest::currentTestFailed())
        return;
    find("pollTimer")->setProperty("interval", 1000000);
    QVERIFY(!find("dashDemo")->property("running").toBool());
    QVERIFY(!find("demoTag")->property("visible").toBool());
    QVERIFY(ride()->property("speedKmh").toDouble() > 3);
    save(QStringLiteral("dash-waiting.png"));
    call(dash(), "holdEditMark");
    QVERIFY2(dash()->property("editing").toBool(), qPrintable(dash()->property("hint").toString()));
    QVERIFY(QMetaObject::invokeMethod(find("editBar_DONE"), "clicked"));
    QObject *tag = find("exampleTag");
    QVERIFY(tag);
    QVERIFY(tag->property("visible").toBool());
    QCOMPARE(tag->property("text").toString(), QStringLiteral("waiting for the controller"));
    QCOMPARE(find("dashBody")->property("opacity").toDouble(), 0.45);
    // Arranging hides the mark with the demo's.
    call(dash(), "holdEditMark");
    QVERIFY(!tag->property("visible").toBool());
    QVERIFY(QMetaObject::invokeMethod(find("editBar_DONE"), "clicked"));

    // The first reply: live figures, unmarked; riding now stops arranging.
    QSignalSpy replies(mCommands, &Commands::valuesSetupReceived);
    board.board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(steady()));
    tick();
    QTRY_COMPARE(replies.size(), 1);
    QVERIFY(!tag->property("visible").toBool());
    QCOMPARE(find("dashBody")->property("opacity").toDouble(), 1.0);
    call(dash(), "holdEditMark");
    QVERIFY(!dash()->property("editing").toBool());
    QCOMPARE(dash()->property("hint").toString(), QStringLiteral("stop to arrange the dash"));

    // A new link is not heard until it answers.
    mSession->disconnectPort();
    QTRY_VERIFY(!window()->property("connected").toBool());
    QVERIFY(!tag->property("visible").toBool()); // the demo plays, tagged as such
}

// The arrange bar draws its words in the dash's colour on its black bar in
// either application theme, and fits a 400 pixel phone.
void TestSimpleDash::arrangeBarInTheDashColours()
{
    openDash(400, 800);
    if (QTest::currentTestFailed())
        return;
    call(dash(), "holdEditMark");
    QTRY_VERIFY(find("dashEditBar"));
    auto *bar = qobject_cast<QQuickItem *>(find("dashEditBar"));
    const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    QTest::qWait(100);
    const QImage shot = window()->grabWindow();
    const qreal ratio = shot.devicePixelRatio();
    for (const char *name :
         {"editBar_ADD", "editBar_LOOKS", "editBar_RESET", "editBar_CAMERA", "editBar_DONE"}) {
        auto *button = qobject_cast<QQuickItem *>(find(name));
        QVERIFY2(button, name);
        const QRectF r = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        // The brightest pixel of the word: light on the black.
        int brightest = 0;
        for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio); ++y)
            for (int x = int(r.left() * ratio); x < int(r.right() * ratio); ++x)
                brightest = std::max(brightest, QColor(shot.pixel(x, y)).value());
        QVERIFY2(brightest > 160,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(brightest)));
    }
    QVERIFY2(barRect.left() >= 0 && barRect.right() <= 400, qPrintable(QString::number(bar->width())));
    for (const char *name : {"editBar_ADD", "editBar_DONE"}) {
        auto *button = qobject_cast<QQuickItem *>(find(name));
        QVERIFY2(barRect.contains(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))),
                 name);
    }
    save(QStringLiteral("dash-arrange-bar.png"));

    // So do the kind picker's and the chooser's CANCEL.
    const auto lightOnDark = [this](const char *name) {
        auto *button = qobject_cast<QQuickItem *>(find(name));
        if (!button)
            return -1;
        const QImage shot = window()->grabWindow();
        const qreal ratio = shot.devicePixelRatio();
        const QRectF r = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        int brightest = 0;
        for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio); ++y)
            for (int x = int(r.left() * ratio); x < int(r.right() * ratio); ++x)
                brightest = std::max(brightest, QColor(shot.pixel(x, y)).value());
        return brightest;
    };
    QVERIFY(QMetaObject::invokeMethod(find("editBar_ADD"), "clicked"));
    QTRY_VERIFY(find("pickerCancel"));
    QTest::qWait(100);
    QVERIFY2(lightOnDark("pickerCancel") > 160, qPrintable(QString::number(lightOnDark("pickerCancel"))));
    QVERIFY(QMetaObject::invokeMethod(find("pickerCancel"), "clicked"));
    QTRY_VERIFY(!find("dashPicker"));
    QVERIFY(QMetaObject::invokeMethod(find("editBar_LOOKS"), "clicked"));
    QTRY_VERIFY(find("chooserCancel"));
    QTest::qWait(100);
    QVERIFY2(lightOnDark("chooserCancel") > 160, qPrintable(QString::number(lightOnDark("chooserCancel"))));
    save(QStringLiteral("dash-chooser-cancel.png"));
    QVERIFY(QMetaObject::invokeMethod(find("chooserCancel"), "clicked"));
    QTRY_VERIFY(!find("dashChooser"));
}

void TestSimpleDash::piecesKeepTheirFiguresWhole_data()
{
    addRiderSizes();
    QTest::newRow("412x915") << QSize(412, 915) << false;
}

// Every text of every piece lies inside its piece: a section taller than
// its cells is drawn smaller, not cut.
void TestSimpleDash::piecesKeepTheirFiguresWhole()
{
    QFETCH(QSize, size);
    QFETCH(bool, sidebar);
    const auto restore = qScopeGuard([this] { window()->setProperty("wideFrom", 100000); });
    openDashAt(size, sidebar);
    steps(100);
    QTest::qWait(50);
    const int pieces = dash()->property("layout").toMap().value("pieces").toList().size();
    QVERIFY(pieces >= 5);
    // The grid's slots: the items that hold a piece.
    QList<QQuickItem *> holders;
    for (QQuickItem *child : qobject_cast<QQuickItem *>(find("dashGrid"))->childItems()) {
        if (child->property("p").toMap().contains(QStringLiteral("kind")))
            holders << child;
    }
    QCOMPARE(holders.size(), pieces);
    for (int i = 0; i < pieces; ++i) {
        QQuickItem *slot = holders.at(i);
        const QRectF room =
            slot->mapRectToScene(QRectF(0, 0, slot->width(), slot->height())).adjusted(-1, -1, 1, 1);
        // Each item with the part of the scene its clipping ancestors leave
        // it (an odometer's rolling digits are cut to their cells).
        QList<std::pair<QQuickItem *, QRectF>> items;
        for (QQuickItem *child : slot->childItems())
            items.append({child, QRectF(-1e6, -1e6, 2e6, 2e6)});
        while (!items.isEmpty()) {
            const auto [item, clip] = items.takeFirst();
            if (!item->isVisible() || item->opacity() == 0)
                continue;
            const QRectF whole = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            for (QQuickItem *child : item->childItems())
                items.append({child, item->clip() ? clip.intersected(whole) : clip});
            const QString text = item->property("text").toString();
            if (text.isEmpty() || item->objectName() == QLatin1String("gaugeFigureFit"))
                continue;
            const QRectF r = whole.intersected(clip);
            if (r.isEmpty())
                continue;
            QVERIFY2(room.contains(r),
                     qPrintable(QStringLiteral("piece %1 (%2): \"%3\" at %4,%5 %6x%7 outside %8,%9 %10x%11")
                                    .arg(i)
                                    .arg(slot->property("p").toMap().value("kind").toString(), text)
                                    .arg(r.x())
                                    .arg(r.y())
                                    .arg(r.width())
                                    .arg(r.height())
                                    .arg(room.x())
                                    .arg(room.y())
                                    .arg(room.width())
                                    .arg(room.height())));
        }
    }
    call(window(), "showPage", {"home"});
    QTRY_VERIFY(!dash());
}

void TestSimpleDash::pickerHidesTheGrid_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// Nothing of the grid shows through the kind picker: below its last button
// it is black (through a veil the handles' titles and frames read as part
// of the list), at each window shape.
void TestSimpleDash::pickerHidesTheGrid()
{
    QFETCH(QSize, size);
    openDash(size.width(), size.height());
    if (QTest::currentTestFailed())
        return;
    call(dash(), "holdEditMark");
    QVERIFY(dash()->property("editing").toBool());
    QVERIFY(QMetaObject::invokeMethod(find("editBar_ADD"), "clicked"));
    QTRY_VERIFY(find("pickerCancel"));
    auto *picker = qobject_cast<QQuickItem *>(find("dashPicker"));
    auto *cancel = qobject_cast<QQuickItem *>(find("pickerCancel"));
    // Below its cancel button, once drawn: nothing of the grid shows through.
    QRectF below;
    int brightest = 0;
    const auto drawnDark = [&] {
        const QImage shot = window()->grabWindow();
        const qreal ratio = shot.devicePixelRatio();
        below = AppWindowProbe::sceneRect(picker)
                    .adjusted(0, 0, 0, -1)
                    .intersected(QRectF(0, AppWindowProbe::sceneRect(cancel).bottom() + 4, 1e6, 1e6));
        brightest = 0;
        for (int y = int(below.top() * ratio); y < int(below.bottom() * ratio); ++y)
            for (int x = int(below.left() * ratio); x < int(below.right() * ratio); ++x)
                brightest = std::max(brightest, QColor(shot.pixel(x, y)).value());
        return below.height() > 40 && brightest <= 8;
    };
    QTRY_VERIFY2(
        drawnDark(),
        qPrintable(
            QStringLiteral("%1 px high below the button, brightest %2").arg(below.height()).arg(brightest)));
    save(QStringLiteral("dash-picker-%1.png").arg(AppWindowProbe::sizeName(size)));
    QVERIFY(QMetaObject::invokeMethod(find("pickerCancel"), "clicked"));
    QTRY_VERIFY(!find("dashPicker"));
    call(window(), "showPage", {"home"});
    QTRY_VERIFY(!dash());
}

void TestSimpleDash::figuresOverTheCameraOnAScrim_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// With the camera as the background every piece stands on a dark scrim, so
// its figures read over the picture, and why there is no picture is said at
// the foot, under no piece; without it there is no scrim.
void TestSimpleDash::figuresOverTheCameraOnAScrim()
{
    QFETCH(QSize, size);
    openDash(size.width(), size.height());
    if (QTest::currentTestFailed())
        return;
    const auto scrims = [this] {
        int shown = 0;
        QList<QQuickItem *> items{window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == QLatin1String("dashScrim") && item->isVisible())
                ++shown;
            items.append(item->childItems());
        }
        return shown;
    };
    QCOMPARE(scrims(), 0);
    dashSettings()->setProperty("cameraBackground", true);
    QTRY_VERIFY(find("dashCameraBackground")->property("visible").toBool());
    QCOMPARE(scrims(), dash()->property("layout").toMap().value("pieces").toList().size());
    // Why there is no picture is said at the foot, in the room kept for it,
    // not across the gauges.
    auto *background = qobject_cast<QQuickItem *>(find("dashCameraBackground"));
    const QList<QQuickItem *> said = AppWindowProbe::shownItemsWhere(background, [](QQuickItem *item) {
        return item->property("text").toString() == QLatin1String("Set the camera board's address.");
    });
    QCOMPARE(said.size(), 1);
    const QRectF saidAt = AppWindowProbe::sceneRect(said.first());
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(saidAt));
    for (QQuickItem *slot : qobject_cast<QQuickItem *>(find("dashGrid"))->childItems()) {
        if (slot->property("p").toMap().contains(QStringLiteral("kind")))
            QVERIFY2(!AppWindowProbe::sceneRect(slot).intersects(saidAt),
                     qPrintable(slot->property("p").toMap().value("kind").toString()));
    }
    save(QStringLiteral("dash-camera-scrim-%1.png").arg(AppWindowProbe::sizeName(size)));
    dashSettings()->setProperty("cameraBackground", false);
    QCOMPARE(scrims(), 0);
    call(window(), "showPage", {"home"});
    QTRY_VERIFY(!dash());
}

void TestSimpleDash::softwareFramesLeaveNoOldPixels_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("camera");
    for (const bool camera : {false, true}) {
        for (const QSize &size : AppWindowProbe::windowSizes())
            QTest::newRow(qPrintable(AppWindowProbe::sizeName(size) +
                                     (camera ? QStringLiteral(", camera") : QString())))
                << size << camera;
    }
}

bool TestSimpleDash::calmAtRest() const
{
    if (GlideClock::instance()->isRunning())
        return false;
    // A part's hold runs out on its next tick, a tenth of a second on.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) - 200;
    QObject *att = dash()->property("att").value<QObject *>();
    const QMetaObject *meta = att->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QObject *part = meta->property(i).read(att).value<QObject *>();
        if (part && (part->property("flashing").toBool() || part->property("litUntil").toDouble() > now))
            return false;
    }
    return true;
}

// The software renderer repaints only what a frame changes. After the demo
// ride has played a moment on a dashboard just opened, calm mode fading its
// parts, the window shows what the same dashboard drawn afresh shows:
// nothing is left where no frame repainted. (A picture copied into a sliver
// of a repainted rectangle, less than a pixel at its edge, was copied whole
// instead: gauge cells left under the throttle and efficiency sections.)
void TestSimpleDash::softwareFramesLeaveNoOldPixels()
{
    QFETCH(QSize, size);
    QFETCH(bool, camera);
    if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        QSKIP("the window is not drawn by the software renderer");
    QSettings().setValue(QStringLiteral("simpleDash/cameraBackground"), camera);
    openDash(size.width(), size.height());
    if (QTest::currentTestFailed())
        return;
    QObject *demo = find("dashDemo");
    QTRY_VERIFY(demo->property("t").toDouble() >= 1.0);
    demo->setProperty("running", false);
    QTRY_VERIFY_WITH_TIMEOUT(calmAtRest(), 5000);
    // The frames of the last changes (an odometer's digits rolling into place).
    QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
    for (int quiet = 0; quiet < 20 && frames.wait(400); ++quiet) {
    }
    const QImage shown =
        window()->screen()->grabWindow(window()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QSharedPointer<QQuickItemGrabResult> fresh = qobject_cast<QQuickItem *>(dash())->grabToImage();
    QVERIFY(fresh);
    QSignalSpy ready(fresh.data(), &QQuickItemGrabResult::ready);
    QVERIFY(ready.wait());
    const QImage drawn = fresh->image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(drawn.size(), shown.size());
    QRect apart;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != drawn.pixel(x, y))
                apart |= QRect(x, y, 1, 1);
        }
    }
    if (!apart.isEmpty()) {
        shown.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/dash-software-shown.png"));
        drawn.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/dash-software-fresh.png"));
    }
    QVERIFY2(apart.isEmpty(), qPrintable(QStringLiteral("old pixels within %1,%2 %3x%4")
                                             .arg(apart.x())
                                             .arg(apart.y())
                                             .arg(apart.width())
                                             .arg(apart.height())));
    call(window(), "showPage", {"home"});
    QTRY_VERIFY(!dash());
}

void TestSimpleDash::labelsDrawnSmallerKeepEveryStroke_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QString>("label");
    QTest::newRow("a cap in a section drawn smaller") << 0.904 << R"(text: "120°C"; font.pixelSize: 12)";
    QTest::newRow("a title while arranging")
        << 0.75 << R"(text: "ENGINE TEMP"; font.pixelSize: 15; font.bold: true; font.letterSpacing: 2)";
    QTest::newRow("a figure") << 0.83 << R"(text: "87°C"; font.pixelSize: 30; font.bold: true)";
    QTest::newRow("in a preview of a look")
        << 0.31 << R"(text: "CONTROLLER TEMP"; font.pixelSize: 15; font.bold: true; font.letterSpacing: 2)";
    QTest::newRow("at its own size") << 1.0
                                     << R"(text: "THROTTLE 93%"; font.pixelSize: 11; font.letterSpacing: 1)";
}

// A label inside something drawn smaller than its own size (a section that
// does not fit its cells, the camera's strip, arranging, a preview) shows
// its text as drawn at that size: every stroke of every letter, where a
// picture made at its own size and shown smaller pixel by pixel lost whole
// columns ("120°C" read "12Ͻ°C"). On a display's renderer, which shows the
// label as a picture, and on the software renderer, which draws its text.
void TestSimpleDash::labelsDrawnSmallerKeepEveryStroke()
{
    QFETCH(qreal, scale);
    QFETCH(QString, label);
    QQmlComponent component(mUi->engine());
    component.setData(QStringLiteral("import QtQuick\nimport Morvek.ruxo.dashlabel 1.0\n"
                                     "Rectangle { color: \"black\"; x: 20; y: 30; width: 360; height: 120\n"
                                     "  property Item label: shown\n"
                                     "  Item { scale: %1; transformOrigin: Item.TopLeft\n"
                                     "    DashLabel { id: shown; color: \"white\"; %2 } } }\n")
                          .arg(scale)
                          .arg(label)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/mobile/simple/labelprobe.qml")));
    std::unique_ptr<QObject> holder(component.create());
    QVERIFY2(holder, qPrintable(component.errorString()));
    auto *ground = qobject_cast<QQuickItem *>(holder.get());
    ground->setParentItem(window()->contentItem());
    ground->setZ(5000);
    const auto *shown = holder->property("label").value<QQuickItem *>();
    QCOMPARE(shown->mapToScene(QPointF(0, 0)), QPointF(20, 30));

    // The text laid out as a line of its own and drawn at the size shown,
    // white on the black ground.
    const qreal ratio = window()->effectiveDevicePixelRatio();
    QTextLayout layout(shown->property("text").toString(), shown->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    line.setPosition(QPointF());
    layout.endLayout();
    QImage ink(window()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    {
        QPainter painter(&ink);
        painter.translate(QPointF(20, 30) * ratio);
        painter.scale(scale * ratio, scale * ratio);
        painter.setPen(Qt::white);
        for (const QGlyphRun &run : layout.glyphRuns())
            painter.drawGlyphRun(QPointF(), run);
    }
    QImage expected(ink.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter(&expected).drawImage(0, 0, ink);
    const QRect area = QRectF(QPointF(20, 30) * ratio, QSizeF(360, 120) * ratio).toAlignedRect();

    // Steps of 255 the window is apart from that, at worst.
    const auto apart = [&] {
        const QImage frame = window()->grabWindow().convertToFormat(QImage::Format_RGB32);
        int most = 255;
        if (frame.size() != expected.size())
            return most;
        most = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb a = frame.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b))});
            }
        }
        return most;
    };
    // The same coverage blended on another path: a step or two at most.
    constexpr int tolerance = 4;
    QTRY_VERIFY2(apart() <= tolerance, qPrintable(QStringLiteral("%1 steps apart").arg(apart())));
}

// The application's light theme when the run asks for it.
int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_simpledash"));
    QSettings(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"))
        .setValue(QStringLiteral("darkMode"),
                  qEnvironmentVariable("BRINDLOW_TEST_THEME") != QLatin1String("light"));
    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    TestSimpleDash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_simpledash.moc"
