// The motor configuration page's four detection dialogs in the running full
// interface, against the fake board's motor: the connection check, the
// replies they take and refuse, what "Apply & Close" puts into the motor
// configuration model, and a screenshot of each with its result.

#include "apptestmain.h"
#include "fakeboard.h"
#include "fakeboardmotor.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Picks the warnings that count as failures: those whose text starts with the URL of a Detect or
// ConfigPage QML file under qrc:/mobile/. The anchor means a message that merely mentions such a
// file further on is ignored.
bool fromPages(const QString &msg)
{
    static const QRegularExpression pages(QStringLiteral("^qrc:/mobile/(Detect|ConfigPage)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

} // namespace

// Qt Test runs the slots in the order declared, and they depend on it: the link is absent in the
// first test, opened by connectToTheMotor and used by those after it. Detection results also stay
// in the pages between tests, so reordering slots or running one alone can fail.
class TestDetectPages : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    // Borrowed from QmlUi::session() and not deleted here.
    RuxoInterface *mSession = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    // Built on a reference to *mBoard, so it must go first. Declaring it after mBoard gives that
    // order on destruction too, as members are destroyed in reverse.
    std::unique_ptr<FakeBoardMotor> mMotor;

    // Takes the root object loaded last, and gives null if nothing is loaded or that root is no
    // window. find() does not check for null, so it needs the interface to be up.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    // Returns null while the motor page does not exist, which is the case before a connection.
    // Otherwise it asks the matching loader to build its dialog before looking the dialog up, so
    // callers need not open it first.
    QObject *detectPage(const QString &name) const
    {
        QObject *motorPage = find(QStringLiteral("configPageMotor"));
        if (!motorPage)
            return nullptr;
        // The dialogs are built when first opened.
        if (QObject *slot = motorPage->findChild<QObject *>(name + QStringLiteral("Loader")))
            QMetaObject::invokeMethod(slot, "built");
        return motorPage->findChild<QObject *>(name);
    }
    // The page's QML function `function`, with no arguments.
    static void run(QObject *page, const char *function)
    {
        QVERIFY(QMetaObject::invokeMethod(page, function));
    }
    // Accepts the confirmation the page opened.
    static void confirm(QObject *page)
    {
        QObject *dialog = page->property("confirmDialog").value<QObject *>();
        // Retries because the confirmation may not be visible yet when the page function returns.
        // The detection goes ahead once accept is invoked.
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    }
    QString result(QObject *page) const { return page->property("resultText").toString(); }

    // Finds the tab by its label rather than a fixed position, so adding or moving tabs does not
    // break it. Reaching the end of the loop means no tab had that label.
    void showMotorPage()
    {
        QObject *tabBar = find(QStringLiteral("tabBar"));
        for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
            QQuickItem *tab = nullptr;
            QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
            if (tab && tab->property("text").toString() == QStringLiteral("Motor Cfg")) {
                tabBar->setProperty("currentIndex", i);
                // The page is built in the background; its dialogs when
                // first wanted, once it is done.
                QTRY_COMPARE(find(QStringLiteral("swipeView"))
                                 ->property("currentItem")
                                 .value<QObject *>()
                                 ->property("status")
                                 .toInt(),
                             1); // Loader.Ready
                QVERIFY(detectPage(QStringLiteral("detectFocParam")));
                return;
            }
        }
        QFAIL("Motor Cfg tab missing");
    }

private Q_SLOTS:
    void initTestCase()
    {
        mUi = new QmlUi;
        QVERIFY(mUi->startQmlUi());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // The filter is set before recording starts, and both come after the window is exposed, so
        // messages from loading the interface are not held against the tests.
        QmlWarnings::counts() = fromPages;
        QmlWarnings::install();
        mSession = QmlUi::session();
        QVERIFY(mSession);
    }

    // Clearing before and checking after each test function pins a QML warning on the test that
    // caused it.
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join('\n')));
    }

    void withoutLinkNothingIsSent()
    {
        QVERIFY(!mSession->isPortConnected());
        // The motor page exists only once connected; the dialogs alone here.
        QQmlComponent component(mUi->engine());
        // The URL gives the inline QML a base in qrc:/mobile/, which lets the four dialog types
        // resolve as files next to it. Its own name, probe.qml, falls outside the pattern in
        // fromPages.
        component.setData(
            "import QtQuick\nItem { DetectBldc { objectName: 'b' } DetectFocParam { objectName: 'p' }"
            " DetectFocHall { objectName: 'h' } DetectFocEncoder { objectName: 'e' } }",
            QUrl(QStringLiteral("qrc:/mobile/probe.qml")));
        std::unique_ptr<QObject> holder(component.create());
        QVERIFY2(holder, qPrintable(component.errorString()));
        QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
        QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
        // Five presses for four dialogs, as detectFocParam has two separate measurements. Each
        // press must raise exactly one message and send no data.
        const QList<QPair<QString, const char *>> presses{
            {"b", "detect"}, {"p", "detectRL"}, {"p", "detectLambda"}, {"h", "detect"}, {"e", "detect"}};
        for (const auto &[name, function] : presses)
            run(holder->findChild<QObject *>(name), function);
        QCOMPARE(dialogs.size(), presses.size());
        for (const QList<QVariant> &d : dialogs) {
            QCOMPARE(d.at(0).toString(), QStringLiteral("Connection Error"));
            QCOMPARE(d.at(1).toString(),
                     QStringLiteral("The RUXO is not connected. Please connect it to run detection."));
        }
        QCOMPARE(sent.size(), 0);
    }

    void connectToTheMotor()
    {
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        VByteArray mcBody, appBody;
        mSession->mcConfig()->serialize(mcBody);
        mSession->appConfig()->serialize(appBody);
        // The board starts out holding the session's own serialized configurations, so what it
        // returns on a read has the layout this session expects.
        mBoard->board().holdConfigs(mcBody, appBody);
        mMotor = std::make_unique<FakeBoardMotor>(*mBoard, *mSession->mcConfig());
        mMotor->install(mBoard->board(), -1);
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        // The motor page exists only when connected, so showMotorPage must wait for this.
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        showMotorPage();
    }

    void bldcTakesGoodRepliesOnly()
    {
        QObject *page = detectPage(QStringLiteral("detectBldc"));
        ConfigParams *mc = mSession->mcConfig();
        QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
        // Apply before any detection must be refused with a message.
        run(page, "apply");
        QCOMPARE(dialogs.last().at(1).toString(),
                 QStringLiteral("Detection result not received. Make sure to run the detection first."));

        // Both values below 0.01: refused, even with a good table.
        mMotor->model.bldcIntLimit = 0.005;
        mMotor->model.bldcCoupling = 0.005;
        run(page, "detect");
        confirm(page);
        QTRY_COMPARE(dialogs.last().at(0).toString(), QStringLiteral("BLDC Detection"));
        QCOMPARE(page->property("resultReceived").toBool(), false);

        // A failed hall detection arrives as 255: shown and kept as -1.
        mMotor->model.bldcIntLimit = 85.3;
        mMotor->model.bldcCoupling = 610.2;
        // As a signed byte 255 is 255 - 256 = -1, which is also why the table's outer entries read
        // -1 here.
        mMotor->model.bldcHallResult = 255;
        run(page, "detect");
        confirm(page);
        QTRY_VERIFY(page->property("resultReceived").toBool());
        QVERIFY(
            result(page).contains(QStringLiteral("Hall sensor detection failed:\n-1, 1, 3, 2, 5, 6, 4, -1")));
        QCOMPARE(page->property("hallRes").toInt(), -1);

        mMotor->model.bldcHallResult = 0;
        run(page, "detect");
        confirm(page);
        // resultReceived was already true after the previous run, so waiting on it could pass
        // before the new reply. hallRes going from -1 to 0 shows that the second result has
        // arrived.
        QTRY_COMPARE(page->property("hallRes").toInt(), 0);
        QCOMPARE(result(page), QStringLiteral("Integrator limit : 85.30\nBEMF Coupling    : 610.20\n"
                                              "Detected hall sensor table:\n-1, 1, 3, 2, 5, 6, 4, -1"));
        run(page, "apply");
        QCOMPARE(mc->getParamDouble(QStringLiteral("sl_cycle_int_limit")), 85.3);
        QCOMPARE(mc->getParamDouble(QStringLiteral("sl_bemf_coupling_k")), 610.2);
        QCOMPARE(mc->getParamInt(QStringLiteral("hall_table__0")), -1);
        // Entry 2 of -1, 1, 3, 2, 5, 6, 4, -1 is 3, which checks that the table is written in
        // order and not just its first value.
        QCOMPARE(mc->getParamInt(QStringLiteral("hall_table__2")), 3);
    }

    void focParametersFromTheMotor()
    {
        QObject *page = detectPage(QStringLiteral("detectFocParam"));
        ConfigParams *mc = mSession->mcConfig();
        // Reads the current box afresh on each call. Its value is a third of l_current_max: 60
        // gives 20 and 45 gives 15.
        auto box = [&] {
            return page->property("currentBox").value<QObject *>()->property("realValue").toDouble();
        };
        // The current box follows the limit, one change or a whole read.
        mc->updateParamDouble(QStringLiteral("l_current_max"), 60.0);
        QCOMPARE(box(), 20.0);
        // Changes the value on the board's side, so the box can only follow after getMcconf has
        // read it back.
        mMotor->setStored(-1, QStringLiteral("l_current_max"), 45);
        mSession->commands()->getMcconf();
        QTRY_COMPARE(box(), 15.0);

        QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
        // The flux linkage measurement needs R, so it is refused until detectRL has delivered one.
        run(page, "detectLambda");
        QCOMPARE(dialogs.last().at(1).toString(), QStringLiteral("R is 0. Please measure it first."));

        run(page, "detectRL");
        confirm(page);
        QTRY_COMPARE(page->property("res").toDouble(), 0.05);
        // Time constant 1000 us: bandwidth 1000.
        QCOMPARE(page->property("kp").toDouble(), 0.03);
        QCOMPARE(page->property("ki").toDouble(), 50.0);
        run(page, "detectLambda");
        confirm(page);
        QTRY_VERIFY(page->property("lambda").toDouble() > 0);
        QCOMPARE(result(page), QStringLiteral("R      : 50.00 mΩ\nL      : 30.00 µH\nλ      : 10.200 mWb\n"
                                              "KP     : 0.0300\nKI     : 50.00\nGain   : 9.61"));
        // The first value, 15, is the current box's content, derived from the limit of 45 read
        // back above.
        QCOMPARE(mMotor->fluxRequests.last().mid(0, 3), (QList<double>{15, 2000, 0.3}));
        run(page, "apply");
        // The gain is 1000 / λ²: with λ = 0.0102 that is 1000 / 0.00010404, about 9.6117e6. The
        // page shows it in millions as 9.61, while the configuration gets the full number, hence
        // the tolerance of 100.
        QVERIFY(qAbs(mc->getParamDouble(QStringLiteral("foc_observer_gain")) - 9.6117e6) < 100);
        QCOMPARE(mc->getParamDouble(QStringLiteral("foc_motor_r")), 0.05);
        QCOMPARE(mc->getParamDouble(QStringLiteral("foc_current_kp")), 0.03);
    }

    void hallTableMustHaveEightEntries()
    {
        QObject *page = detectPage(QStringLiteral("detectFocHall"));
        ConfigParams *mc = mSession->mcConfig();
        QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
        run(page, "apply");
        QCOMPARE(dialogs.last().at(1).toString(), QStringLiteral("Hall table is empty."));

        mMotor->model.hallResult = 1;
        // Remembered so that the refused apply further down can be shown to leave the
        // configuration untouched.
        const int before = mc->getParamInt(QStringLiteral("foc_hall_table__1"));
        run(page, "detect");
        confirm(page);
        QTRY_COMPARE(dialogs.last().at(0).toString(),
                     QStringLiteral("Bad FOC Hall Detection Result Received"));
        // A failed detection must leave the table empty, so apply is refused just as it was before
        // any detection.
        run(page, "apply");
        QCOMPARE(dialogs.last().at(1).toString(), QStringLiteral("Hall table is empty."));
        QCOMPARE(mc->getParamInt(QStringLiteral("foc_hall_table__1")), before);

        mMotor->model.hallResult = 0;
        run(page, "detect");
        confirm(page);
        QTRY_COMPARE(page->property("table").toList().size(), 8);
        // Unlike the BLDC dialog, this one shows the unused outer entries as unsigned 255 rather
        // than -1.
        QCOMPARE(result(page), QStringLiteral("Hall Table:\n255, 1, 3, 2, 5, 6, 4, 255"));
    }

    void encoderNeedsAGoodResult()
    {
        QObject *page = detectPage(QStringLiteral("detectFocEncoder"));
        ConfigParams *mc = mSession->mcConfig();
        QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
        QSignalSpy status(mSession, &RuxoInterface::statusMessage);
        // An offset of 1500 is not taken as an angle: the page reports it as encoder support being
        // disabled and keeps no result.
        mMotor->model.encoderOffset = 1500;
        run(page, "detect");
        confirm(page);
        QTRY_COMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.last().at(0).toString(), QStringLiteral("Error"));
        QCOMPARE(dialogs.last().at(1).toString(),
                 QStringLiteral("Encoder support is not enabled. Enable it in the general settings."));
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Encoder not enabled in firmware"));
        const double offsetBefore = mc->getParamDouble(QStringLiteral("foc_encoder_offset"));
        run(page, "apply");
        QCOMPARE(dialogs.last().at(1).toString(),
                 QStringLiteral("Detection result not received. Make sure to run the detection first."));
        QCOMPARE(mc->getParamDouble(QStringLiteral("foc_encoder_offset")), offsetBefore);

        mMotor->model.encoderOffset = 120.5;
        mMotor->model.encoderInverted = true;
        run(page, "detect");
        confirm(page);
        QTRY_VERIFY(page->property("resultReceived").toBool());
        // Left unapplied on purpose of order: applyClosesAndWritesTheEncoder later writes this
        // same offset, ratio and direction.
        QCOMPARE(result(page), QStringLiteral("Offset   : 120.5\nRatio    : 7.0\nInverted : true"));
    }

    void screenshots()
    {
        const QList<QPair<QString, QString>> shots{{"detectBldc", "detect-bldc.png"},
                                                   {"detectFocParam", "detect-foc-param.png"},
                                                   {"detectFocHall", "detect-foc-hall.png"},
                                                   {"detectFocEncoder", "detect-foc-encoder.png"}};
        // Earlier tests provoked messages in the shared dialog, which would otherwise lie over the
        // first screenshot.
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("messageDialog")), "close"));
        for (const auto &[name, file] : shots) {
            QObject *page = detectPage(name);
            run(page, "openDialog");
            QObject *dialog = page->property("dialog").value<QObject *>();
            // opened turns true only after the opening transition, so the picture does not catch a
            // half-shown dialog. The extra 300 ms gives the scene time to settle.
            QTRY_VERIFY(dialog->property("opened").toBool());
            QTest::qWait(300);
            const QImage image = window()->grabWindow();
            QVERIFY(image.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + file));
            QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
            // Waits until this dialog is gone, or it could still be visible in the next picture.
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
    }

    // Runs no detection itself: it relies on the good result that encoderNeedsAGoodResult left in
    // the page, so it must come after that test.
    void applyClosesAndWritesTheEncoder()
    {
        QObject *page = detectPage(QStringLiteral("detectFocEncoder"));
        ConfigParams *mc = mSession->mcConfig();
        run(page, "apply");
        QCOMPARE(mc->getParamDouble(QStringLiteral("foc_encoder_offset")), 120.5);
        QCOMPARE(mc->getParamDouble(QStringLiteral("foc_encoder_ratio")), 7.0);
        QCOMPARE(mc->getParamBool(QStringLiteral("foc_encoder_inverted")), true);
    }

    // Tears down from the outside in: the link is closed while both ends still exist, the motor
    // goes before the board it refers to, and mUi goes last because mSession was obtained through
    // it.
    void cleanupTestCase()
    {
        mSession->disconnectPort();
        mMotor.reset();
        mBoard.reset();
        delete mUi;
    }
};

BRINDLOW_APP_TEST_MAIN(TestDetectPages, "tst_detectpages")
#include "tst_detectpages.moc"
