// The set-up tool pages of the simple interface in the running application,
// against the fake board: Battery Safety judging the answers against the
// controllers and lowering their battery current, the Throttle Check's choice
// of controller, sweep, write and stop on leaving, and Detect the Motor step
// by step against the fake motor. Screenshots are saved in the build folder.
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardinputs.h"
#include "fakeboardmotor.h"
#include "fakeboardterminal.h"
#include "fakeboardvehicle.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "session/ruxointerface.h"
#include "setup/motordetect.h"
#include "setup/throttlecheck.h"

#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Key of the battery-side current limit in the motor configuration. The battery test sets it on
// each fake controller, then reads it back to see what the page wrote.
const QString inMax = QStringLiteral("l_in_current_max");
// Key in the app configuration. The throttle tests start it at 1, expect 0 while a sweep runs and
// expect 1 again once the throttle is given back.
const QString ctrlType = QStringLiteral("app_adc_conf.ctrl_type");

// Filter handed to QmlWarnings in initTestCase(). A message counts only if it names a file under
// this path, so warnings from other QML cannot fail a test in cleanup().
bool fromSimple(const QString &msg)
{
    return msg.contains(QLatin1String("qrc:/mobile/simple/"));
}

// A guard line of the given state, as "throttle_status" prints it.
QString guardLine(const QString &state)
{
    // Only the state word varies. The numbers after it stay the same in every line, so any
    // difference in which controller the page picks comes from the state alone.
    return QStringLiteral("throttle %1 0 0.85 0.50 3.40 0.82 3.10 0 0 0 0 -1").arg(state);
}

} // namespace

// Drives the real window through its properties and named items, while a fake board answers over
// TCP. The window and session live for the whole run; the board and vehicle are new for every test
// and every data row. A test first adds its controllers, terminal scripts and inputs, then calls
// connectBoard(), then open(), because the page questions the controllers as it opens and open()
// returns once that reading is over.
class TestSetupToolPages : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    // Declared after mUi because its initialiser uses that member. mUi is still null at this
    // point; both are handed to startSimplePages() in initTestCase().
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    // Built on *mBoard, so it must go before the board does. The declaration order gives that on
    // destruction, and cleanup() keeps the same order by hand.
    std::unique_ptr<FakeBoardVehicle> mVehicle;

    QQuickWindow *window() const { return mProbe.window(); }
    QQuickItem *page() const { return mProbe.simplePage(); }
    // Searches all descendants of the open page by objectName. A page must be open, and the name
    // must exist on it, since text() and most callers use the result straight away.
    QQuickItem *in(const char *name) const { return page()->findChild<QQuickItem *>(QLatin1String(name)); }
    QString text(const char *name) const { return in(name)->property("text").toString(); }
    // Emits the button's clicked signal directly instead of sending a mouse event. Position and
    // focus do not matter, and the handler runs even on a disabled button, which
    // detectNotConnected() uses to ask for a step that is not offered.
    void click(QQuickItem *button) const { QVERIFY(QMetaObject::invokeMethod(button, "clicked")); }

    // The board has to exist first because the vehicle takes a reference to it. The vehicle also
    // gets the session's motor and app configurations, so initTestCase() must have set mSession.
    void makeBoard()
    {
        mBoard = std::make_unique<FakeBoard>();
        mVehicle = std::make_unique<FakeBoardVehicle>(*mBoard, *mSession->mcConfig(), *mSession->appConfig());
    }
    // The board listens before its port is read, and the link counts as up only when the session
    // has the firmware answer and the window has noticed it too. As in the other helpers, a failed
    // QVERIFY returns from this function only, not from the test that called it.
    void connectBoard()
    {
        QVERIFY(mBoard->listen());
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        QTRY_VERIFY(window()->property("connected").toBool());
    }
    // Opens the page and waits until it has asked the controllers.
    void open(const char *name, const char *objectName)
    {
        // The page is switched by name, then recognised by the objectName of its root item. The
        // null test is needed because page() gives nothing while the home screen is up. The long
        // limit covers the questions put to every controller on the bus.
        window()->setProperty("page", QLatin1String(name));
        QTRY_VERIFY(page() && page()->objectName() == QLatin1String(objectName));
        QTRY_VERIFY_WITH_TIMEOUT(!page()->property("reading").toBool(), 20000);
    }
    // Returns only when the page is gone, so whatever the page does on closing has been started
    // before the test goes on.
    void leave()
    {
        window()->setProperty("page", QStringLiteral("home"));
        QTRY_VERIFY(!page());
    }
    // Unlike save() and saveSizes(), this does not wait for connectVeil to hide first.
    void saveShapes(const QString &name)
    {
        QVERIFY(mProbe.saveScreenshotShapes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    // As save(), at each size a page is looked at, as name-WxH.png.
    void saveSizes(const QString &name)
    {
        // Waits for the veil to disappear, so that the pictures show the page and not what lies
        // over it.
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    void save(const QString &name)
    {
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    // The texts of the shown items of that name under `root`, in order.
    static QStringList shownTexts(QQuickItem *root, const char *name)
    {
        // Breadth-first walk: an item is taken from the front and its children join the back, so
        // texts come out level by level and, within a level, in child order. A matching item's own
        // children are searched too. isVisible() is also false when a parent is hidden, so texts
        // in a hidden group are left out.
        QStringList found;
        QList<QQuickItem *> items{root};
        while (!items.isEmpty()) {
            QQuickItem *i = items.takeFirst();
            if (i->objectName() == QLatin1String(name) && i->isVisible())
                found << i->property("text").toString();
            // childItems() follows the visual parents, whereas findChild() in in() follows QObject
            // ownership.
            items.append(i->childItems());
        }
        return found;
    }
    // Requests of one command id the board received, forwarded ones by
    // their inner id.
    int sentCount(int commandId) const
    {
        int count = 0;
        for (const QByteArray &p : mBoard->received) {
            // A forwarded packet starts with COMM_FORWARD_CAN and one more byte, then the inner
            // packet. With three bytes or more, the one at index 2 is therefore the command:
            // COMM_FORWARD_CAN, 4, COMM_MEASURE_RL counts as a COMM_MEASURE_RL. A shorter one is
            // counted by its first byte.
            const bool forwarded = p.size() >= 3 && quint8(p.at(0)) == COMM_FORWARD_CAN;
            // The cast to quint8 matters because char may be signed, and an id above 127 would
            // then compare as negative. The empty test comes first so that at() is never called on
            // an empty packet.
            count += !p.isEmpty() && quint8(p.at(forwarded ? 2 : 0)) == commandId ? 1 : 0;
        }
        return count;
    }
    QStringList notesOf(const char *group) const { return shownTexts(in(group), "note"); }
    QStringList pointTexts() const { return shownTexts(page(), "point"); }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come first, as it sets up the window that every helper reaches through mProbe. The
        // filter is set before the handler is installed, so no message is judged without it.
        QVERIFY(startSimplePages(mUi, mProbe));
        QmlWarnings::counts() = fromSimple;
        QmlWarnings::install();
        mSession = QmlUi::session();
    }
    void init()
    {
        // Clears what was recorded between tests, so that cleanup() blames a test only for its own
        // warnings.
        QmlWarnings::recorded().clear();
        makeBoard();
    }
    void cleanup()
    {
        // Also runs after a failed test, so a page may still be open. It is closed while the link
        // is up, so that it can still send what it has to on leaving; then the link is dropped,
        // and only then do the vehicle and the board go.
        if (window()->property("page").toString() != QLatin1String("home"))
            leave();
        if (mSession->isPortConnected()) {
            mSession->disconnectPort();
            QTRY_VERIFY(!window()->property("connected").toBool());
        }
        mVehicle.reset();
        mBoard.reset();
        // Checked last, so that warnings raised while the page closes or the link drops fail the
        // test as well.
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() { delete mUi; }

    // Without a link the page has only the rider's answers to go by. It must still find the
    // dangerous pair of no BMS protection and no fuse, and must say that the comparison with the
    // controllers is missing.
    void batteryNotConnected()
    {
        // The connect screen is closed by hand here, because no connection is made in this test.
        mProbe.object("connectScreen")->setProperty("opened", false);
        open("battery", "simpleBattery");
        QCOMPARE(text("drawLine"), QStringLiteral("Not connected: the answers are judged on their own."));
        in("bmsChoice")->setProperty("currentIndex", 2);  // bypassed
        in("fuseChoice")->setProperty("currentIndex", 3); // none
        QCOMPARE(text("verdictLine"), QStringLiteral("Unsafe to ride as it is"));
        const QStringList points = pointTexts();
        QCOMPARE(points.size(), 2);
        QVERIFY(points.first().startsWith(QStringLiteral("✗ The BMS is bypassed and there is no fuse")));
        QCOMPARE(points.last(),
                 QStringLiteral("• Connect to the controllers to compare the answers with what they "
                                "can draw."));
        // With no controllers connected there is no battery current to lower, so the button is not
        // offered.
        QVERIFY(!in("lowerButton")->isVisible());
        save(QStringLiteral("simplebattery-alone.png"));

        // A rating selected whole and typed over counts as typed, at once.
        in("fuseChoice")->setProperty("currentIndex", 1); // a fuse
        in("fuseRating")->setProperty("value", 40);
        // Key events sent to the window reach the item with active focus, and an item gets that
        // only in an active window. Both are awaited before typing.
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        // The value box's inner text field; the selection and the keyboard focus belong to it, not
        // to the box.
        auto *field = in("fuseRating")->property("contentItem").value<QQuickItem *>();
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QVERIFY(QMetaObject::invokeMethod(field, "selectAll"));
        // The first key replaces the selected 40, and the next two extend it: 1, 12, 125. No Enter
        // is sent and focus is not moved, so the value and the page's answers below must follow
        // each key.
        for (char key : {'1', '2', '5'})
            QTest::keyClick(window(), key);
        QCOMPARE(field->property("text").toString(), QStringLiteral("125"));
        QCOMPARE(in("fuseRating")->property("value").toInt(), 125);
        // The page keeps its answers as a JavaScript object, which arrives wrapped in a QJSValue
        // and has to be converted before its fields can be read.
        QCOMPARE(page()->property("answers").value<QJSValue>().toVariant().toMap().value("fuseA").toInt(),
                 125);
    }

    void batteryLowersTheControllers()
    {
        // Controller -1 is the board itself and 5 a node on its CAN bus. Their limits of 40 A and
        // 20 A make the 60 A the page must show.
        mVehicle->controller(-1, {{inMax, 40}});
        mVehicle->controller(5, {{inMax, 20}});
        connectBoard();
        open("battery", "simpleBattery");
        QCOMPARE(text("drawLine"),
                 QStringLiteral("The 2 controllers can draw 60 A from the battery together."));

        in("bmsChoice")->setProperty("currentIndex", 3);  // no BMS
        in("fuseChoice")->setProperty("currentIndex", 1); // a fuse
        // A 150 A fuse is far above the 60 A the controllers can draw. The size the page names
        // instead, 75 A, is 1.25 times that draw.
        in("fuseRating")->setProperty("value", 150);
        QCOMPARE(text("verdictLine"), QStringLiteral("Unsafe to ride as it is"));
        QVERIFY(pointTexts().first().endsWith(QStringLiteral("One of about 75 A suits them.")));

        // Now the fuse is too small for the draw. The 40 A offered is the 50 A rating divided by
        // the same 1.25, so the verdict is milder but a lower limit is proposed.
        in("fuseRating")->setProperty("value", 50);
        QCOMPARE(text("verdictLine"), QStringLiteral("Worth a look"));
        QVERIFY(in("lowerButton")->isVisible());
        QCOMPARE(text("lowerButton"), QStringLiteral("Set the controllers to 40 A together"));
        saveShapes(QStringLiteral("simplebattery.png"));

        // The 40 A are shared out by the old limits, each multiplied by 40/60: the board goes from
        // 40 A to 26.67 A and node 5 from 20 A to 13.33 A. A single value for both would break the
        // ratio between them.
        click(in("lowerButton"));
        QCOMPARE(text("statusLine"), QStringLiteral("Battery current set"));
        // In proportion to the limits they had.
        QVERIFY(qAbs(mVehicle->motorValue(-1, inMax) - 40.0 * 40 / 60) < 0.01);
        QVERIFY(qAbs(mVehicle->motorValue(5, inMax) - 20.0 * 40 / 60) < 0.01);
        // The page counts again from the new limits without being reopened. At 40 A the 50 A fuse
        // fits, so the verdict clears and the button goes.
        QCOMPARE(text("drawLine"),
                 QStringLiteral("The 2 controllers can draw 40 A from the battery together."));
        QCOMPARE(text("verdictLine"), QStringLiteral("Looks right"));
        QVERIFY(!in("lowerButton")->isVisible());

        // A 35 A BMS in the current's path asks for less.
        in("bmsChoice")->setProperty("currentIndex", 1);
        // The fuse alone would still allow 40 A, so the BMS is now the tighter limit. Its 35 A
        // rating is used as it is, without the margin applied to a fuse.
        in("bmsRating")->setProperty("value", 35);
        QCOMPARE(text("lowerButton"), QStringLiteral("Set the controllers to 35 A together"));
    }

    void throttlePreselectsTheGuardedController_data()
    {
        // The chosen column is an index into the page's controller list: 0 is the board, 1 is node
        // 7. Node 7 always answers "ok". With the board "off" the choice moves on to node 7; with
        // the board "held" it counts as guarded too and, being first in the list, is taken.
        QTest::addColumn<QString>("boardState");
        QTest::addColumn<int>("chosen");
        QTest::newRow("only node 7") << "off" << 1;
        QTest::newRow("the board and node 7") << "held" << 0;
    }
    void throttlePreselectsTheGuardedController()
    {
        QFETCH(QString, boardState);
        QFETCH(int, chosen);
        mVehicle->controller(-1, {});
        mVehicle->controller(7, {});
        FakeTerminal::install(*mBoard, mBoard->board())
            ->scripts.insert(QStringLiteral("throttle_status"), {{guardLine(boardState)}, 20, 0});
        FakeTerminal::install(*mBoard, mBoard->canNode(7))
            ->scripts.insert(QStringLiteral("throttle_status"), {{guardLine(QStringLiteral("ok"))}, 20, 0});
        connectBoard();
        open("throttle", "simpleThrottle");
        // Can be read straight away, since open() has waited for both controllers to answer.
        QCOMPARE(page()->property("chosen").toInt(), chosen);
        QVERIFY(in("throttleTarget")->isVisible());
        QCOMPARE(in("throttleTarget")->property("currentText").toString(),
                 chosen == 0 ? QStringLiteral("This controller") : QStringLiteral("CAN 7"));
    }

    // One whole visit to the page: a sweep on the fake inputs, its result written to the
    // controller, then a second sweep abandoned by leaving the page.
    void throttleSweepWriteAndLeave()
    {
        const QMap<QString, double> adcApp{{QStringLiteral("app_to_use"), 2}, {ctrlType, 1}};
        mVehicle->controller(-1, {}, adcApp);
        FakeTerminal::install(*mBoard, mBoard->board())
            ->scripts.insert(QStringLiteral("throttle_status"),
                             {{guardLine(QStringLiteral("unguarded"))}, 20, 0});
        auto inputs = FakeInputs::install(mBoard->board());
        inputs->adc = FakeInputs::throttleSweep();
        // Each reading moves the fake clock on by 100 ms, so the pace of the sweep is set by the
        // number of readings and not by how fast the test machine is.
        inputs->msPerAdc = 100;
        connectBoard();
        open("throttle", "simpleThrottle");
        QVERIFY(!in("throttleTarget")->isVisible()); // one controller
        QCOMPARE(text("stepLine"),
                 QStringLiteral("Press Start, then leave the throttle released for two seconds."));
        auto *check =
            qobject_cast<ThrottleCheck *>(page()->findChild<QObject *>(QStringLiteral("throttleCheck")));
        QVERIFY(check);
        // The check measures its steps on this clock instead of real time. It has to be set before
        // Start, or the sweep would begin on another clock.
        check->setClock([inputs] { return inputs->clockMs; });

        click(in("startButton"));
        QVERIFY(check->running());
        QCOMPARE(text("startButton"), QStringLiteral("Stop"));
        QCOMPARE(mVehicle->appValue(-1, ctrlType), 0.0); // off while the throttle is turned
        // The limit here is real time and only guards against a sweep that never ends; the check's
        // own timing runs on the fake clock.
        QTRY_VERIFY_WITH_TIMEOUT(!check->running(), 15000);
        QCOMPARE(text("stepLine"), QStringLiteral("The throttle is good."));
        QCOMPARE(text("startButton"), QStringLiteral("Again"));
        // The range to be written lies inside the measured one, 0.08 V above the released reading
        // and 0.07 V below full. A released throttle at 0.85 V therefore stays under the 0.93 V
        // start.
        QVERIFY(text("rangeText")
                    .startsWith(QStringLiteral("Released it reads 0.85 V, full 3.05 V. Brindlow will "
                                               "map 0.93 to 2.98 V")));
        QVERIFY(in("writeButton")->isVisible());
        QCOMPARE(text("writeButton"), QStringLiteral("Write"));
        saveShapes(QStringLiteral("simplethrottle.png"));
        click(in("writeButton"));
        QCOMPARE(text("statusLine"), QStringLiteral("Throttle range written"));
        QVERIFY(qAbs(mVehicle->appValue(-1, QStringLiteral("app_adc_conf.voltage_start")) - 0.93) < 1e-3);

        // Leaving in the middle of another check gives the throttle back.
        inputs->adcAnswered = 0;
        // The fake's count of readings has just been set back, and the sweep is started afresh
        // with the written range already on the controller.
        click(in("startButton"));
        QVERIFY(check->running());
        QCOMPARE(mVehicle->appValue(-1, ctrlType), 0.0);
        leave();
        // 1 is the value the controller started with. The restore travels over the link after the
        // page has closed, so it is waited for, as is the end of the session's temporary CAN
        // redirection.
        QTRY_COMPARE(mVehicle->appValue(-1, ctrlType), 1.0);
        QTRY_VERIFY(!mSession->canTmpOverrideActive());
    }

    // A sweep's result belongs to the controller it was made on: choosing
    // another clears it. A controller without the ADC app is refused with
    // what the rider can do. The two-sensor choice wraps on a narrow phone.
    void throttleResultGoesWithItsController()
    {
        mVehicle->controller(-1, {}, {{QStringLiteral("app_to_use"), 2}, {ctrlType, 1}});
        mVehicle->controller(7, {}, {{QStringLiteral("app_to_use"), 1}}); // PPM
        FakeTerminal::install(*mBoard, mBoard->board())
            ->scripts.insert(QStringLiteral("throttle_status"),
                             {{guardLine(QStringLiteral("unguarded"))}, 20, 0});
        FakeTerminal::install(*mBoard, mBoard->canNode(7))
            ->scripts.insert(QStringLiteral("throttle_status"), {{guardLine(QStringLiteral("off"))}, 20, 0});
        auto inputs = FakeInputs::install(mBoard->board());
        inputs->adc = FakeInputs::throttleSweep();
        inputs->msPerAdc = 100;
        connectBoard();
        open("throttle", "simpleThrottle");
        // The board reports "unguarded" and node 7 "off". Neither has a guard at work, and the
        // page starts on the board.
        QCOMPARE(in("throttleTarget")->property("currentText").toString(), QStringLiteral("This controller"));
        auto *check =
            qobject_cast<ThrottleCheck *>(page()->findChild<QObject *>(QStringLiteral("throttleCheck")));
        check->setClock([inputs] { return inputs->clockMs; });
        click(in("startButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!check->running(), 15000);
        QCOMPARE(text("stepLine"), QStringLiteral("The throttle is good."));

        // The board has a second sensor input: the choice is offered, whole
        // at a phone's width.
        QQuickItem *box = in("redundantBox");
        QVERIFY(box->isVisible());
        // The window is shared by all tests, so its size is kept here and put back after the
        // narrow pictures.
        const QSize size = window()->size();
        QVERIFY(AppWindowProbe::resizeWindow(window(), QSize(400, 800)));
        auto *label = box->property("contentItem").value<QQuickItem *>();
        // At least 32 pixels of the 400 must stay free beside the box. The layout settles some
        // time after the resize, hence the wait.
        QTRY_VERIFY(box->width() <= 400 - 32);
        QVERIFY(!label->property("truncated").toBool());
        // The painted text must fit the height the label was given, or the wrapped lines would run
        // over what is below. One pixel is allowed for rounding, and the message prints the sizes
        // if it never fits.
        QTRY_VERIFY2(label->property("paintedHeight").toReal() <= label->height() + 1,
                     qPrintable(QStringLiteral("painted %1 in %2, box %3 x %4, lines %5")
                                    .arg(label->property("paintedHeight").toReal())
                                    .arg(label->height())
                                    .arg(box->width())
                                    .arg(box->height())
                                    .arg(label->property("lineCount").toInt())));
        QVERIFY(AppWindowProbe::sceneRect(box).right() <= 400);
        saveSizes(QStringLiteral("simplethrottle-done.png"));
        QVERIFY(AppWindowProbe::resizeWindow(window(), size));

        // Node 7: nothing of the board's sweep stays on show.
        QVERIFY(QMetaObject::invokeMethod(in("throttleTarget"), "activated", Q_ARG(int, 1)));
        // The choice was made by emitting activated, the signal a ComboBox sends when a user picks
        // an entry; setting currentIndex from code does not send it.
        QCOMPARE(text("stepLine"),
                 QStringLiteral("Press Start, then leave the throttle released for two seconds."));
        // shownTexts() returns only visible items, so an empty list means that no line of the
        // board's sweep is on show, even if the items still exist.
        QCOMPARE(shownTexts(page(), "checkLine"), QStringList());
        QVERIFY(!in("rangeText")->isVisible());
        QVERIFY(!in("writeButton")->isVisible());
        QVERIFY(!in("redundantBox")->isVisible());
        QCOMPARE(text("startButton"), QStringLiteral("Start"));

        // It does not run the ADC app: the refusal says what to do.
        click(in("startButton"));
        // The refusal is complete when the click returns: the check is not running and the message
        // can be compared without waiting.
        QVERIFY(!check->running());
        QCOMPARE(
            text("statusLine"),
            QStringLiteral("This controller does not read its throttle through the ADC app. If the throttle "
                           "is wired to another controller, check that one instead. If it is wired to this "
                           "one, set it up as an ADC throttle first (in Advanced: Setup Input, then ADC "
                           "input), and start again."));
        QCOMPARE(mVehicle->appValue(7, QStringLiteral("app_to_use")), 1.0); // left alone
        QVERIFY(!in("redundantBox")->isVisible()); // no sweep to judge a second sensor in
        saveSizes(QStringLiteral("simplethrottle-notadc.png"));
        // Back on the board: that refusal was node 7's.
        QVERIFY(QMetaObject::invokeMethod(in("throttleTarget"), "activated", Q_ARG(int, 0)));
        QCOMPARE(shownTexts(page(), "statusLine"), QStringList());
    }

    // A throttle that never turns: a hint after a few seconds, then the
    // sweep ends by its time limit and gives the throttle back. A good
    // sweep's result goes with the link it was made on.
    void throttleThatDoesNotTurnAndAReconnect()
    {
        // The two settings that let a sweep start: the ADC app in use and a control type of 1,
        // which must be back at the end.
        const QMap<QString, double> adcApp{{QStringLiteral("app_to_use"), 2}, {ctrlType, 1}};
        mVehicle->controller(-1, {}, adcApp);
        FakeTerminal::install(*mBoard, mBoard->board())
            ->scripts.insert(QStringLiteral("throttle_status"),
                             {{guardLine(QStringLiteral("unguarded"))}, 20, 0});
        auto inputs = FakeInputs::install(mBoard->board());
        // A single pair of readings, so the throttle stays at its released voltage however often
        // it is asked.
        inputs->adc = {{0.85, 0.85}};
        inputs->msPerAdc = 1000; // the check's clock: a second per reading
        connectBoard();
        open("throttle", "simpleThrottle");
        auto *check =
            qobject_cast<ThrottleCheck *>(page()->findChild<QObject *>(QStringLiteral("throttleCheck")));
        check->setClock([inputs] { return inputs->clockMs; });
        const QString turn = QStringLiteral("Now turn it slowly all the way, over about three seconds.");

        click(in("startButton"));
        QVERIFY(check->running());
        // The released step passes as usual, because a throttle at rest is what it looks for. Only
        // the turning step can stall.
        QTRY_COMPARE_WITH_TIMEOUT(text("stepLine"), turn, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(check->stalled(), 10000);
        // Checked on the fake clock, so the hint may not appear before its time.
        QVERIFY(inputs->clockMs >= ThrottleCheck::turnHintMs);
        QVERIFY(text("stepLine").startsWith(QStringLiteral("The throttle has not moved yet.")));
        save(QStringLiteral("simplethrottle-stalled.png"));
        QTRY_VERIFY_WITH_TIMEOUT(!check->running(), 20000);
        QVERIFY(inputs->clockMs >= ThrottleCheck::turnLimitMs);
        // At one second per reading the end can only be noticed with a reading, so a few readings
        // beyond the limit are allowed.
        QVERIFY(inputs->clockMs < ThrottleCheck::turnLimitMs + 5000);
        QVERIFY(text("statusLine").startsWith(QStringLiteral("The throttle did not move")));
        QTRY_COMPARE(mVehicle->appValue(-1, ctrlType), 1.0); // given back
        QTRY_VERIFY(!mSession->canTmpOverrideActive());

        // Now a good sweep.
        inputs->adc = FakeInputs::throttleSweep();
        // Readings, count and pace are all set before Start. The test does not set the clock back,
        // so the new sweep has to measure its times from its own beginning.
        inputs->adcAnswered = 0;
        inputs->msPerAdc = 100;
        click(in("startButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!check->running(), 15000);
        QCOMPARE(text("stepLine"), QStringLiteral("The throttle is good."));
        QVERIFY(in("writeButton")->isVisible());

        // The link goes: that result is not offered for the next one.
        mSession->disconnectPort();
        QTRY_VERIFY(!window()->property("connected").toBool());
        // The page stays open when the link drops. It must fall back to its first instruction and
        // hide Write, or the old range could be written to whatever is connected next.
        QCOMPARE(text("stepLine"),
                 QStringLiteral("Press Start, then leave the throttle released for two seconds."));
        QVERIFY(!in("writeButton")->isVisible());
        QVERIFY(!in("startButton")->isEnabled());
        // The board is still listening on the same port, so the same address connects again.
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(window()->property("connected").toBool(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!page()->property("reading").toBool() && in("startButton")->isEnabled(),
                                 20000);
        // "Start" and not "Again": the reconnected controller counts as not yet checked, although
        // it is the same one.
        QCOMPARE(text("startButton"), QStringLiteral("Start"));
    }

    void detectWithoutAMotorController()
    {
        // No controller is added and the board acts only as a bridge, so there is a working link
        // but nothing on it to measure.
        mVehicle->makeBridge();
        connectBoard();
        open("detect", "simpleDetect");
        QCOMPARE(page()->property("targets").toList().size(), 0);
        // Every step is off, and the page says why; no empty choice.
        QCOMPARE(shownTexts(page(), "detectBlocked"),
                 {QStringLiteral(
                     "No motor controller was found on this vehicle, so there is nothing to measure.")});
        QVERIFY(!in("detectTarget")->isVisible());
        QVERIFY(!in("groupRl")->findChild<QQuickItem *>(QStringLiteral("stepButton"))->isEnabled());
        // Calls the page's function directly, past the disabled button, to show that the function
        // itself refuses. Arguments of a QML function are passed as QVariant.
        QMetaObject::invokeMethod(page(), "startStep", Q_ARG(QVariant, QStringLiteral("rl")));
        QCOMPARE(page()->property("running").toString(), QString());
        QCOMPARE(mBoard->receivedCount(COMM_MEASURE_RL), 0);
    }

    void detectNotConnected()
    {
        mProbe.object("connectScreen")->setProperty("opened", false);
        open("detect", "simpleDetect");
        const QVariantList targets = page()->property("targets").toList();
        // Without a link the page still lists one entry for the board, unlike the bridge case
        // above, where the controllers were asked and the list is empty.
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).toMap().value("name").toString(), QStringLiteral("This controller"));
        // Nothing to measure without a link: the steps are not offered, the
        // page says why at its top, and a step asked anyway says it next to
        // its button.
        QCOMPARE(shownTexts(page(), "detectBlocked"), {QStringLiteral("Not connected to a controller")});
        QQuickItem *rl = in("groupRl")->findChild<QQuickItem *>(QStringLiteral("stepButton"));
        QVERIFY(!rl->isEnabled());
        saveSizes(QStringLiteral("simpledetect-notconnected.png"));
        // The button is disabled, but click() emits its signal anyway, so this reaches the refusal
        // in the handler.
        click(rl);
        QCOMPARE(shownTexts(in("groupRl"), "stepStatus"), {QStringLiteral("Not connected to a controller")});
    }

    // A controller that never answers the measurement: the step ends with
    // its time limit, or at once with Cancel; either way the controller is
    // told to stop and every step can be started again.
    void detectOnASilentController_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("said");
        QTest::newRow("time limit") << false << QStringLiteral("No answer from CAN 4 (FAKE75)");
        QTest::newRow("cancel") << true << QStringLiteral("Cancelled; the controller was told to stop.");
    }
    void detectOnASilentController()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, said);
        mVehicle->controller(4, {}); // no motor model: it never answers a measurement
        // With the board as a bridge, node 4 is the only target, so the request has to travel as a
        // forwarded packet.
        mVehicle->makeBridge();
        connectBoard();
        open("detect", "simpleDetect");
        QCOMPARE(page()->property("targets").toList().size(), 1);
        QQuickItem *rl = in("groupRl")->findChild<QQuickItem *>(QStringLiteral("stepButton"));
        QQuickItem *halls = in("groupHalls")->findChild<QQuickItem *>(QStringLiteral("stepButton"));
        QVERIFY(!in("groupRl")->findChild<QQuickItem *>(QStringLiteral("cancelStep"))->isVisible());
        click(rl);
        // The step is marked as running within the click, before anything is answered. That is
        // what disables the other steps and shows Cancel.
        QCOMPARE(page()->property("running").toString(), QStringLiteral("rl"));
        QCOMPARE(rl->property("text").toString(), QStringLiteral("Measuring…"));
        QQuickItem *stop = in("groupRl")->findChild<QQuickItem *>(QStringLiteral("cancelStep"));
        QVERIFY(stop->isVisible());
        QVERIFY(!halls->isEnabled());
        // sentCount() looks inside forwarded packets, so this proves that the request went out,
        // and only once.
        QTRY_COMPARE(sentCount(COMM_MEASURE_RL), 1);
        auto *detect =
            qobject_cast<MotorDetect *>(page()->findChild<QObject *>(QStringLiteral("motorDetect")));
        auto *limit = detect->findChild<QTimer *>(QStringLiteral("replyLimit"));
        // The timer must be running here: the time-limit row fires it by hand below, which would
        // prove little if it had never been started.
        QVERIFY(limit && limit->isActive());
        QCOMPARE(limit->interval(), MotorDetect::rlReplyMs);
        QCOMPARE(limit->timerType(), Qt::PreciseTimer);
        // Either end takes effect at once. Emitting the timeout spares the test the real wait,
        // whose length was compared with rlReplyMs just above.
        if (cancel)
            click(stop);
        else
            QVERIFY(QMetaObject::invokeMethod(limit, "timeout"));
        QCOMPARE(page()->property("running").toString(), QString());
        QVERIFY(!stop->isVisible());
        // The two ends speak in different places: a cancel shows under the button as the step's
        // status, a missing answer stands where the result would be.
        const QStringList shown = shownTexts(in("groupRl"), cancel ? "stepStatus" : "resultLine");
        QCOMPARE(shown, {said});
        QVERIFY(rl->isEnabled());
        QVERIFY(halls->isEnabled());
        QCOMPARE(rl->property("text").toString(), QStringLiteral("Measure"));
        QTRY_VERIFY(!mSession->canTmpOverrideActive());
        // Stopped on the controller: a zero current sent to the node.
        QTRY_VERIFY(sentCount(COMM_SET_CURRENT) >= 1);
        if (!cancel)
            save(QStringLiteral("simpledetect-noanswer.png"));
    }

    void detectStepByStep()
    {
        mVehicle->controller(-1, {{QStringLiteral("l_current_max"), 60}});
        mVehicle->controller(3, {{QStringLiteral("l_current_max"), 60}});
        FakeBoardMotor motor(*mBoard, *mSession->mcConfig());
        // Each fake motor is attached to one controller under its own id, so that node 3 can be
        // chosen later as a second, unmeasured target.
        motor.install(mBoard->board(), -1);
        motor.install(mBoard->canNode(3), 3);
        connectBoard();
        open("detect", "simpleDetect");
        QCOMPARE(page()->property("targets").toList().size(), 2);
        // The set-up page's motor part: its own resistance, a rated kV, 13 cells.
        page()->setProperty(
            "part", QVariantMap{{"resistanceOhm", 0.05}, {"kvRpmPerV", 85}, {"polePairs", 7}, {"cells", 13}});
        // 13 cells at 4.2 V each make the 54.6 V.
        QCOMPARE(in("ratedVolts")->property("realValue").toDouble(), 54.6);
        in("heatChoice")->setProperty("currentIndex", 1); // 50 W

        QQuickItem *rl = in("groupRl")->findChild<QQuickItem *>(QStringLiteral("stepButton"));
        QQuickItem *flux = in("groupFlux")->findChild<QQuickItem *>(QStringLiteral("stepButton"));
        QQuickItem *write = in("groupControl")->findChild<QQuickItem *>(QStringLiteral("writeButton"));
        QQuickItem *control = in("groupControl")->findChild<QQuickItem *>(QStringLiteral("resultLine"));
        // Flux needs R and L first, and writing needs all three, so both are closed until their
        // inputs are measured.
        QVERIFY(!flux->isEnabled());
        QVERIFY(!write->isEnabled());
        QCOMPARE(control->property("text").toString(),
                 QStringLiteral("Worked out once R, L and λ are measured."));

        click(rl);
        QCOMPARE(page()->property("running").toString(), QStringLiteral("rl"));
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("running").toString(), QString(), 10000);
        QCOMPARE(
            in("groupRl")->findChild<QQuickItem *>(QStringLiteral("resultLine"))->property("text").toString(),
            QStringLiteral("R 50.0 mΩ, L 30.0 µH"));
        QVERIFY(flux->isEnabled());
        QVERIFY(!write->isEnabled()); // no observer gain yet
        QVERIFY(notesOf("groupRl").contains(
            QStringLiteral("Resistance is within 0% of the motor part's figure")));
        QString worked = control->property("text").toString();
        // The same bandwidth gives both gains: 30 µH × 2000 = 0.0600 and 0.05 Ω × 2000 = 100.00.
        // For the 50 W of heat chosen, √(50 ÷ 0.05 ÷ 1.5) = √666.7 = 25.8 A.
        QVERIFY2(worked.contains(QStringLiteral("KP = L × bandwidth = 0.0600")), qPrintable(worked));
        QVERIFY(worked.contains(QStringLiteral("KI = R × bandwidth = 100.00")));
        QVERIFY2(worked.contains(QStringLiteral("√(50 W ÷ R ÷ 1.5) = 25.8 A")), qPrintable(worked));

        click(flux);
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("running").toString(), QString(), 20000);
        worked = control->property("text").toString();
        // A gain of 9.61 belongs to a λ of about 10.2 mWb, as 0.001 ÷ 0.0102² shows. That is less
        // than half a percent from the rated 10.165 mWb, which is why the note further down reads
        // 0%.
        QVERIFY2(worked.contains(QStringLiteral("Observer gain = 0.001 / λ² = 9.61")), qPrintable(worked));
        QVERIFY(write->isEnabled());
        // The expected name is taken from the page's own chosen target, so this checks that the
        // button and the choice agree.
        QCOMPARE(write->property("text").toString(), page()
                                                         ->property("chosenTarget")
                                                         .toMap()
                                                         .value("name")
                                                         .toString()
                                                         .prepend(QStringLiteral("Write to ")));
        QVERIFY2(notesOf("groupFlux")
                     .contains(QStringLiteral("Flux linkage is within 0% of 85 kV rated, 10.165 mWb")),
                 qPrintable(notesOf("groupFlux").join(QLatin1Char('|'))));
        auto *flick = page()->findChild<QQuickItem *>(QStringLiteral("toolFlick"));
        // Scrolls the group to the top of the view so that the picture shows it.
        flick->setProperty("contentY", in("groupFlux")->y());
        saveShapes(QStringLiteral("simpledetect.png"));

        QQuickItem *refine = in("groupRefine")->findChild<QQuickItem *>(QStringLiteral("stepButton"));
        QVERIFY(!refine->isEnabled()); // the settings are not on the controller yet
        click(write);
        // Said under the button pressed, not at the page's foot.
        QCOMPARE(shownTexts(in("groupControl"), "stepStatus"), {QStringLiteral("Written")});
        QVERIFY(page()->property("written").toBool());
        // Read from the fake controller's stored configuration, not from the page, so this proves
        // that the 0.0600 worked out above arrived.
        QVERIFY(qAbs(motor.storedDouble(-1, QStringLiteral("foc_current_kp")) - 0.06) < 1e-4);

        // The refine step runs the motor by itself.
        auto *detect =
            qobject_cast<MotorDetect *>(page()->findChild<QObject *>(QStringLiteral("motorDetect")));
        QVERIFY(detect);
        // Set before the step is started, so that its control loop ticks every 2 ms from the
        // beginning.
        detect->setControlTickMs(2);
        QVERIFY(refine->isEnabled());
        click(refine);
        QCOMPARE(page()->property("running").toString(), QStringLiteral("fluxControl"));
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("running").toString(), QString(), 20000);
        const QString refined = in("groupRefine")
                                    ->findChild<QQuickItem *>(QStringLiteral("resultLine"))
                                    ->property("text")
                                    .toString();
        // Only the leading digits are fixed, since this value comes out of a control run and may
        // differ slightly in the last place.
        QVERIFY2(refined.startsWith(QStringLiteral("λ 9.8")) &&
                     refined.contains(QStringLiteral(" mWb at no speed, from ")),
                 qPrintable(refined));
        flick->setProperty("contentY", in("groupRefine")->y());
        save(QStringLiteral("simpledetect-refined.png"));

        // Another controller: chosen at once, so nothing measured is written to it.
        QVERIFY(QMetaObject::invokeMethod(in("detectTarget"), "activated", Q_ARG(int, 1)));
        // Index 1 in the list is the controller with CAN id 3. The target, the button's name and
        // the cleared results are compared without waiting, so there is no moment in which the
        // board's figures could be written to node 3.
        QCOMPARE(detect->target(), 3);
        QCOMPARE(write->property("text").toString(), QStringLiteral("Write to CAN 3 (FAKE75)"));
        QVERIFY(!write->isEnabled());
        QCOMPARE(
            in("groupRl")->findChild<QQuickItem *>(QStringLiteral("resultLine"))->property("text").toString(),
            QStringLiteral("R —, L —"));
    }
};

// Supplies the program's entry point for this class. The class with Q_OBJECT is declared in a
// source file, so the generated moc file has to be included after it.
BRINDLOW_APP_TEST_MAIN(TestSetupToolPages, "tst_setuptoolpages")
#include "tst_setuptoolpages.moc"
