// The Riding page of the simple interface, in the running application,
// against the fake board's controllers: speed limits in the rider's unit,
// the drive share before a ride mode scales it, traction control offered
// only where the wheels compare, cruise control, a controller that falls
// silent, and the page without a link. Saves screenshots in the build
// folder.
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardinputs.h"
#include "fakeboardvehicle.h"
#include "partedfigures.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "app/utility.h"
#include "session/preferences.h"
#include "session/ruxointerface.h"
#include "vehicle/ridemode.h"
#include "vehicle/traction.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

const QString maxErpm = QStringLiteral("l_max_erpm");
const QString scale = QStringLiteral("l_current_max_scale");

QMap<QString, double> motor(double poles, double currentScale = 1)
{
    return {{QStringLiteral("si_motor_poles"), poles},
            {QStringLiteral("si_gear_ratio"), 1},
            {QStringLiteral("si_wheel_diameter"), 0.5},
            {maxErpm, 100000},
            {scale, currentScale}};
}

// The ADC throttle with its brake on ADC2 (so cruise control can work),
// driving the others over CAN or not, with traction control at this many
// ERPM apart (0: off).
QMap<QString, double> adcThrottle(bool multiEsc, double tcErpm = 0)
{
    return {{QStringLiteral("app_to_use"), 2},
            {QStringLiteral("app_adc_conf.ctrl_type"), 4},
            {QStringLiteral("app_adc_conf.multi_esc"), multiEsc ? 1 : 0},
            {QStringLiteral("app_adc_conf.tc"), tcErpm > 0 ? 1 : 0},
            {QStringLiteral("app_adc_conf.tc_max_diff"), tcErpm > 0 ? tcErpm : 3000}};
}

// ERPM per km/h of the test's 7 pole pairs on a 0.5 m wheel.
double erpmPerKmh()
{
    return Traction::erpmPerKmh(7, 1, 0.5);
}

} // namespace

class TestSimpleRidingPage : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<FakeBoardVehicle> mControllers;

    QQuickWindow *window() const { return mProbe.window(); }
    QQuickItem *page() const { return mProbe.item("simpleRiding"); }
    QQuickItem *item(const char *name) const { return mProbe.shownItem(name); }
    QList<QQuickItem *> shownItems(const char *name) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> items{window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *i = items.takeFirst();
            if (i->objectName() == QLatin1String(name) && i->isVisible())
                found.append(i);
            items.append(i->childItems());
        }
        return found;
    }
    QStringList texts(const char *name) const
    {
        QStringList list;
        for (QQuickItem *i : shownItems(name))
            list << i->property("text").toString();
        return list;
    }
    void click(QQuickItem *button) const
    {
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }
    void connectBoard()
    {
        QVERIFY(mBoard->listen());
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        QTRY_VERIFY(window()->property("connected").toBool());
    }
    void openRiding()
    {
        mProbe.object("connectScreen")->setProperty("opened", false);
        QVERIFY(QMetaObject::invokeMethod(window(), "showPage", Q_ARG(QVariant, QStringLiteral("riding"))));
        QTRY_VERIFY(page());
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
    }
    // The board and node 5, alike; the board reads the throttle for both.
    void boardAndNodeFive(double tcErpm = 0, double nodeScale = 1)
    {
        mControllers->controller(-1, motor(14), adcThrottle(true, tcErpm));
        mControllers->controller(5, motor(14, nodeScale), adcThrottle(false));
        answerAdc(mBoard->board());
        answerAdc(mBoard->canNode(5));
        connectBoard();
    }
    // The controller answers its decoded inputs, with the cruise fields.
    static void answerAdc(FakeBoard::Node &node)
    {
        const std::shared_ptr<FakeInputs> inputs = FakeInputs::install(node);
        inputs->adc = {{0.8, 0.8}};
    }
    void checkedLevels(const QStringList &expected) const
    {
        QStringList checked;
        for (const char *name : {"tractionOff", "tractionGentle", "tractionFirm"}) {
            if (item(name)->property("checked").toBool())
                checked << QString::fromLatin1(name);
        }
        QCOMPARE(checked, expected);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QSettings().setValue(QStringLiteral("simpleUi"), true);
        QSettings().remove(QStringLiteral("simple"));
        mUi = new QmlUi;
        QVERIFY(mUi->startQmlUi());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QCOMPARE(window()->objectName(), QStringLiteral("simpleWindow"));
        QmlWarnings::counts() = [](const QString &msg) {
            return msg.contains(QLatin1String("qrc:/mobile/"));
        };
        QmlWarnings::install();
        mSession = QmlUi::session();
        window()->setProperty("showBoot", false);
        window()->setProperty("showPreviewNotice", false);
    }
    void init()
    {
        QmlWarnings::recorded().clear();
        QSettings().remove(QStringLiteral("simple"));
        mSession->preferences()->setUseImperialUnits(false);
        mSession->preferences()->setSpeedDashFreewheel(true);
        mBoard = std::make_unique<FakeBoard>();
        mControllers =
            std::make_unique<FakeBoardVehicle>(*mBoard, *mSession->mcConfig(), *mSession->appConfig());
    }
    void cleanup()
    {
        QVERIFY(QMetaObject::invokeMethod(window(), "showPage", Q_ARG(QVariant, QStringLiteral("home"))));
        QTRY_VERIFY(!page());
        if (mSession->isPortConnected()) {
            mSession->disconnectPort();
            QTRY_VERIFY(!window()->property("connected").toBool());
        }
        mControllers.reset();
        mBoard.reset();
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() { delete mUi; }

    // Tractions set through the page, the cruise row, and the screenshot.
    void tractionAndCruise()
    {
        boardAndNodeFive();
        window()->setHeight(1700);
        openRiding();
        QVERIFY(item("tractionGroup"));
        QCOMPARE(texts("tractionText"), QStringList{QStringLiteral("Off.")});
        checkedLevels({QStringLiteral("tractionOff")});

        click(item("tractionFirm"));
        QCOMPARE(page()->property("status").toString(), QStringLiteral("Traction control set"));
        QVERIFY(qAbs(mControllers->appValue(-1, QStringLiteral("app_adc_conf.tc_max_diff")) -
                     3 * erpmPerKmh()) < 1e-3);
        QTRY_VERIFY(item("tractionFirm")->property("checked").toBool());
        checkedLevels({QStringLiteral("tractionFirm")});
        QCOMPARE(texts("tractionText"),
                 QStringList{QStringLiteral(
                     "On: a wheel turning 3.0 km/h faster than the slowest has its current cut "
                     "to nothing.")});

        // Cruise control: available, off, ends past 10 %.
        QCOMPARE(texts("cruiseText"), QStringList{QStringLiteral("Off.")});
        QVERIFY(item("cruiseRow")->isEnabled());
        QCOMPARE(item("cruiseExit")->property("value").toInt(), 10);
        QVERIFY(!item("cruiseWrite")->isEnabled());
        item("cruiseOn")->setProperty("checked", true);
        item("cruiseExit")->setProperty("value", 25);
        click(item("cruiseWrite"));
        QCOMPARE(page()->property("status").toString(), QStringLiteral("Cruise control on"));
        QCOMPARE(mControllers->appValue(-1, QStringLiteral("app_adc_conf.cc_gesture")), 1.0);
        QTRY_COMPARE(
            texts("cruiseText"),
            QStringList{QStringLiteral("On: anything past 25\u00a0% on the throttle or the brake ends it.")});
        QVERIFY(!item("cruiseWrite")->isEnabled());
        QVERIFY2(partedFigures(window()->contentItem()).isEmpty(),
                 qPrintable(partedFigures(window()->contentItem()).join(u'|')));

        QCOMPARE(texts("speedLimitLine").size(), 2);
        QVERIFY(mProbe.saveScreenshotShapes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                            QStringLiteral("simpleriding.png")));
        window()->setHeight(850);
    }

    void tractionLevelsAsTheControllersHoldThem_data()
    {
        QTest::addColumn<double>("tcKmh");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("off") << 0.0 << QStringList{QStringLiteral("tractionOff")};
        QTest::newRow("gentle") << 8.0 << QStringList{QStringLiteral("tractionGentle")};
        // Set elsewhere to 5 km/h: no level matches.
        QTest::newRow("5 km/h") << 5.0 << QStringList();
    }
    void tractionLevelsAsTheControllersHoldThem()
    {
        QFETCH(double, tcKmh);
        QFETCH(QStringList, checked);
        boardAndNodeFive(tcKmh * erpmPerKmh());
        openRiding();
        checkedLevels(checked);
        QVERIFY(item("tractionGentle")->isEnabled());
    }

    // The second motor does not drive and its hub freewheels.
    void wheelsThatCannotBeComparedOnlyTurnItOff()
    {
        boardAndNodeFive(0, 0);
        openRiding();
        QVERIFY(item("tractionOff")->isEnabled());
        QVERIFY(!item("tractionGentle")->isEnabled());
        QVERIFY(!item("tractionFirm")->isEnabled());
        const QString why = page()->property("traction").toMap().value(QStringLiteral("why")).toString();
        QVERIFY(why.startsWith(QStringLiteral("CAN 5 drives at 0\u00a0%")));
        QCOMPARE(texts("tractionText"), QStringList{QStringLiteral("Off. ") + why + QLatin1Char('.')});
        // "0 %" stays on one line on a phone.
        QVERIFY2(partedFigures(window()->contentItem()).isEmpty(),
                 qPrintable(partedFigures(window()->contentItem()).join(u'|')));
        QVERIFY(mProbe.saveScreenshotAndNarrow(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                               QStringLiteral("simpleriding-freewheel.png")));

        // A driven hub: the idle motor turns with its wheel.
        item("speedFreewheel")->setProperty("checked", false);
        QVERIFY(QMetaObject::invokeMethod(item("speedFreewheel"), "toggled"));
        QVERIFY(!mSession->preferences()->speedDashFreewheel());
        QTRY_VERIFY(item("tractionFirm")->isEnabled());
        QCOMPARE(texts("tractionText"), QStringList{QStringLiteral("Off.")});
    }

    // The slider shows the rider's share, not the one a mode scaled; the
    // limits read in the rider's unit.
    void driveShareAndSpeedLimit()
    {
        mSession->preferences()->setUseImperialUnits(true);
        mControllers->controller(-1, motor(14, 0.48), adcThrottle(false));
        answerAdc(mBoard->board());
        connectBoard();
        QSettings().setValue(QStringLiteral("simple/rideModeNow"), QStringLiteral("Eco")); // drive 0.6
        QSettings().setValue(QStringLiteral("simple/modeBase/-1/share"), 0.8);
        QSettings().setValue(QStringLiteral("simple/modeBase/-1/uuid"),
                             QString::fromLatin1(mBoard->board().firmware.uuid.toHex()));
        openRiding();

        // One controller: no traction group, and its status is not asked.
        QVERIFY(!item("tractionGroup"));
        QVERIFY(page()->property("traction").toMap().isEmpty());
        QCOMPARE(item("rideModesButton")->property("text").toString(), QStringLiteral("Ride Modes (in Eco)"));

        QQuickItem *slider = item("driveSlider");
        QCOMPARE(slider->property("value").toDouble(), 0.8);
        QVERIFY(!item("driveWrite")->isEnabled());
        slider->setProperty("value", 0.5);
        click(item("driveWrite"));
        QCOMPARE(page()->property("status").toString(), QStringLiteral("Drive strength written"));
        QVERIFY(qAbs(mControllers->motorValue(-1, scale) - 0.3) < 1e-6);
        QTRY_COMPARE(page()
                         ->property("controllers")
                         .toList()
                         .value(0)
                         .toMap()
                         .value(QStringLiteral("driveShare"))
                         .toDouble(),
                     0.5);
        QCOMPARE(item("driveSlider")->property("value").toDouble(), 0.5);
        QVERIFY(!item("driveWrite")->isEnabled());

        // 20 mph is 32.18688 km/h, and reads back as 20 mph.
        item("speedLimitField")->setProperty("realValue", 20);
        click(item("speedLimitSet"));
        QCOMPARE(page()->property("status").toString(),
                 QStringLiteral("Speed limit set on every controller"));
        QVERIFY(qAbs(mControllers->motorValue(-1, maxErpm) - RideModes::kmhToErpm(32.18688, 7, 1, 0.5)) <
                0.01);
        QTRY_COMPARE(texts("speedLimitLine"), QStringList{QStringLiteral("This controller: 20 mph")});

        click(item("speedLimitOff"));
        QCOMPARE(page()->property("status").toString(), QStringLiteral("Speed limit taken off"));
        // Said over the page in view, not on its last line screens below.
        QQuickItem *toast = item("ridingToast");
        QVERIFY(toast);
        QCOMPARE(item("ridingStatus")->property("text").toString(), QStringLiteral("Speed limit taken off"));
        const QRectF shown = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
        QVERIFY(QRectF(QPointF(0, 0), window()->size()).contains(shown));
        QCOMPARE(mControllers->motorValue(-1, maxErpm), 100000.0);
        QTRY_COMPARE(texts("speedLimitLine"), QStringList{QStringLiteral("This controller: 837 mph")});
    }

    // Three controllers listed; CAN 20 then answers nothing. It stays on
    // the page as one that did not answer, Set names it instead of claiming
    // every controller, and so does a ride mode; once it answers again,
    // every controller is limited and said to be.
    void aControllerThatFellSilent()
    {
        mControllers->controller(-1, motor(14), adcThrottle(true));
        answerAdc(mBoard->board());
        for (int node : {10, 20}) {
            mControllers->controller(node, motor(14), adcThrottle(false));
            answerAdc(mBoard->canNode(node));
        }
        connectBoard();
        openRiding();
        QCOMPARE(texts("speedLimitLine").size(), 3);

        mControllers->fallSilent(20);
        item("speedLimitField")->setProperty("realValue", 25);
        click(item("speedLimitSet"));
        const QString notSet = QStringLiteral("CAN 20 did not answer: its speed limit was not set");
        QCOMPARE(page()->property("status").toString(), notSet);
        QVERIFY(qAbs(mControllers->motorValue(10, maxErpm) - RideModes::kmhToErpm(25, 7, 1, 0.5)) < 0.01);
        QCOMPARE(mControllers->motorValue(20, maxErpm), 100000.0);
        QTRY_COMPARE(texts("speedLimitLine"),
                     QStringList({"This controller: 25 km/h", "CAN 10: 25 km/h", "CAN 20: did not answer"}));
        QCOMPARE(shownItems("driveRow").size(), 3);
        QCOMPARE(shownItems("driveSlider").size(), 2);
        QCOMPARE(texts("driveUnheard"), QStringList{QStringLiteral("did not answer")});
        QVERIFY(texts("tractionText")
                    .value(0)
                    .endsWith(QStringLiteral(" CAN 20 did not answer, so the wheels cannot be compared.")));
        QVERIFY(!item("tractionFirm")->isEnabled());
        QCOMPARE(item("ridingStatus")->property("text").toString(), notSet);
        QVERIFY(item("ridingToast"));
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                           QStringLiteral("simpleriding-silent.png")));

        // A ride mode reaches the others and names CAN 20; it is not the mode in force.
        click(item("rideModesButton"));
        QTRY_VERIFY(mProbe.shownItem("simpleModes"));
        click(mProbe.shownItem("rideButton"));
        QCOMPARE(mProbe.shownItem("statusLine")->property("text").toString(),
                 QStringLiteral("CAN 20 did not answer: the ride mode was not sent to it"));
        QCOMPARE(mControllers->tempLimits(10).size(), 1);
        QVERIFY(mControllers->tempLimits(20).isEmpty());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                           QStringLiteral("simplemodes-silent.png")));
        QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("simpleModes"), "done"));
        QTRY_VERIFY(!mProbe.shownItem("simpleModes"));
        QCOMPARE(item("rideModesButton")->property("text").toString(), QStringLiteral("Ride Modes"));

        // Left and opened again, the page still knows CAN 20.
        QVERIFY(QMetaObject::invokeMethod(window(), "showPage", Q_ARG(QVariant, QStringLiteral("home"))));
        QTRY_VERIFY(!page());
        openRiding();
        QCOMPARE(texts("speedLimitLine").value(2), QStringLiteral("CAN 20: did not answer"));

        mControllers->answerAgain(20);
        click(item("speedLimitSet"));
        QCOMPARE(page()->property("status").toString(),
                 QStringLiteral("Speed limit set on every controller"));
        QTRY_COMPARE(texts("speedLimitLine"),
                     QStringList({"This controller: 25 km/h", "CAN 10: 25 km/h", "CAN 20: 25 km/h"}));
        QVERIFY(texts("driveUnheard").isEmpty());
    }

    // The speed limit's figure and unit take the night palette: the full
    // interface's field drew the day palette's dark figure on the night's
    // black.
    void numberFieldAtNight()
    {
        openRiding();
        QQmlComponent component(mUi->engine());
        component.setData("import QtQml\n"
                          "import Morvek.ruxo.simpletheme 1.0\n"
                          "QtObject { property QtObject theme: SimpleTheme }\n",
                          QUrl(QStringLiteral("qrc:/mobile/simple/themeprobe.qml")));
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        QObject *theme = probe->property("theme").value<QObject *>();
        QQuickItem *field = item("speedLimitField");
        auto *figure = field->property("contentItem").value<QQuickItem *>();
        QCOMPARE(figure->property("color").value<QColor>(), QColor(Utility::getAppHexColor("lightText")));
        theme->setProperty("night", true);
        QCOMPARE(figure->property("color").value<QColor>(), QColor(QStringLiteral("#ff4a33")));
        QCOMPARE(field->property("unitColor").value<QColor>(), QColor(QStringLiteral("#6e1a12")));
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                      QStringLiteral("simple-riding-night-field.png")));
        theme->setProperty("night", false);
    }

    void withoutALink()
    {
        openRiding();
        QCOMPARE(texts("speedLimitLine"), QStringList());
        QCOMPARE(shownItems("driveRow").size(), 0);
        QVERIFY(!item("tractionGroup"));
        QCOMPARE(texts("cruiseText"), QStringList{QStringLiteral("Not connected to a controller")});
        QVERIFY(!item("cruiseRow")->isEnabled());
        QCOMPARE(item("cruiseExit")->property("value").toInt(), 15);
        QCOMPARE(item("rideModesButton")->property("text").toString(), QStringLiteral("Ride Modes"));
        // The speedometer part stays hidden on this platform.
        QVERIFY(!item("speedoPart"));

        // Where the platform has a floating speedometer, its part writes
        // straight into the shell's settings of it.
        QObject *prefs = mProbe.object("speedoPrefs");
        page()->setProperty("speedoPrefs", QVariant::fromValue(prefs));
        page()->setProperty("speedoAvailable", true);
        QVERIFY(item("speedoPart"));
        QCOMPARE(item("speedoButton")->property("text").toString(), QStringLiteral("Speedo over other apps"));
        QList<QQuickItem *> choices = shownItems("speedoChoice");
        QCOMPARE(choices.size(), 1);
        QVERIFY(QMetaObject::invokeMethod(choices.at(0), "activated", Q_ARG(int, 2)));
        QCOMPARE(prefs->property("style").toString(), QStringLiteral("corners"));
        QTRY_COMPARE(shownItems("speedoChoice").size(), 6);
        prefs->setProperty("style", QStringLiteral("edge"));
        QTRY_COMPARE(shownItems("speedoChoice").size(), 3);
        prefs->setProperty("style", QStringLiteral("pill"));
        page()->setProperty("speedoAvailable", false);

        // The ride modes open over the page and close back to it.
        click(item("rideModesButton"));
        QTRY_VERIFY(mProbe.shownItem("simpleModes"));
        QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("simpleModes"), "done"));
        QTRY_VERIFY(!mProbe.shownItem("simpleModes"));
        QVERIFY(page());
    }
};

BRINDLOW_APP_TEST_MAIN(TestSimpleRidingPage, "tst_simpleridingpage")
#include "tst_simpleridingpage.moc"
