// The input and IMU set-up wizards in the running full interface, against a
// scripted board (a motor controller with motor controllers 3 and 7 on its
// bus, each holding its own configurations) and the simulated controller:
// the controllers each wizard reaches, the settings every controller ends
// with, the IMU search driven step by step, the calibrations, and a
// screenshot of each page in the build folder.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "app/utility.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"
#include "setup/canbatch.h"

#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <functional>

namespace {

// Decides which QML messages count against a test. The pattern is anchored at the start but not at
// the end, so a message such as "qrc:/mobile/PpmMap.qml:12: ..." matches, while one from a page
// not named here is let pass.
bool fromWizards(const QString &msg)
{
    static const QRegularExpression pages(QStringLiteral(
        "^qrc:/mobile/(SetupWizardInput|SetupWizardIMU|InputMapTool|PpmMap|AdcMap|NrfPair|StartPage)\\.qml"));
    return pages.match(msg).hasMatch();
}

using Edit = std::function<void(ConfigParams &)>;

// Serializes a private copy of the layout, so the edit never reaches the caller's parameters. A
// null edit gives the layout's values as they stand.
QByteArray body(const ConfigParams &layout, const Edit &edit)
{
    ConfigParams set;
    set = layout;
    if (edit)
        edit(set);
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

// The command byte is followed by two numbers scaled by 1e6, and the pulse length is the second:
// 1.5 ms is appended as 1500000. The first stays at 0.
QByteArray ppmReading(double pulseMs)
{
    VByteArray vb;
    vb.vbAppendUint8(COMM_GET_DECODED_PPM);
    vb.vbAppendDouble32(0.0, 1e6);
    vb.vbAppendDouble32(pulseMs, 1e6);
    return vb;
}

// An IMU reply with the nine fields the wizard asks for.
QByteArray imuReply(double gyroX, const double gyro[3] = nullptr)
{
    // With a gyro array the three rates come from it and gyroX is ignored; without one the reply
    // carries gyroX and two zeros.
    VByteArray vb;
    vb.vbAppendUint8(COMM_GET_IMU_DATA);
    // 0x1FF has its nine lowest bits set, one for each value appended below: six from the loop and
    // three rates. Adding or dropping a value means changing the mask with it.
    vb.vbAppendUint16(0x1FF);
    for (int i = 0; i < 6; ++i)
        vb.vbAppendDouble32Auto(i == 5 ? 1.0 : 0.0);
    vb.vbAppendDouble32Auto(gyro ? gyro[0] : gyroX);
    vb.vbAppendDouble32Auto(gyro ? gyro[1] : 0.0);
    vb.vbAppendDouble32Auto(gyro ? gyro[2] : 0.0);
    return vb;
}

} // namespace

// The tests share one window, one session and one board, and many go on from the state the one
// before left, such as an open wizard or a chosen controller. Qt Test runs the slots in the order
// they are declared here, not the order of their bodies below, so moving a declaration changes
// what a test starts from.
class TestSetupWizards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs before each test and each data row, so a row answers for its own warnings and not for
    // those of an earlier one.
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        // A failed check in cleanup fails the test that has just run, so a QML warning from a
        // wizard page is enough to fail a test whose own checks passed.
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    // Needs the link to the scripted board that initTestCase makes, so it has to stay ahead of the
    // tests that disconnect.
    void bitRateChangeIsToldOnTheStatusLine_data();
    void bitRateChangeIsToldOnTheStatusLine();
    void inputWizardListsTheControllers();
    void inputResetKeepsEachControllersCanSettings();
    void inputPpmTypeMakesThrottleSafe();
    void inputMappingThenSetup();
    void inputFinishWritesThenStopsForwarding();
    void inputNrfPassesOverMapping();
    void inputWizardIsLeftByEscapeOrItsCross_data();
    void inputWizardIsLeftByEscapeOrItsCross();
    void inputWizardPageNamesWhole_data();
    void inputWizardPageNamesWhole();
    void inputWizardWhileForwardingHasOneRow();
    void inputResetFailureClosesTheWizard();
    void imuSearchFindsTheLivelyType();
    void imuClosingStopsTheSearch();
    void imuGyroSaveGrowsOffsets();
    void imuAccelSaveWaitsForAReading();
    void imuOrientationCancelRestores();
    void imuPagesFitEachWindowSize_data();
    void imuPagesFitEachWindowSize();
    // The link to the scripted board ends here. The bridge test connects again for itself and
    // disconnects, and the last test relies on having no link.
    void imuSearchOnSimulatedControllerEndsOff();
    void imuWizardRefusesABridgeBoard();
    void withoutLinkTheButtonsOnlySaySo_data();
    void withoutLinkTheButtonsOnlySaySo();

private:
    // The main window is taken as the last root object of the engine. It is null while nothing is
    // loaded, so find() may be used only after the interface has started.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    template<typename T = QObject> T *find(const QString &name) const
    {
        // The search by object name is recursive, and gives null when nothing has that name or
        // when the object found is not a T.
        return window()->findChild<T *>(name);
    }
    // Here and in appWritesTo(), a negative id stands for the board itself and another for the
    // node with that CAN id.
    std::unique_ptr<ConfigParams> appOf(int canId) const;
    int appWritesTo(int canId) const;
    QStringList controllerRows() const;
    void waitIdle(QObject *wizard);
    void shoot(const QString &name);
    QObject *openImuWizard();
    void holdConfigs(FakeBoard::Node &node, int id);

    QmlUi *mUi = nullptr;
    RuxoInterface *mSession = nullptr;
    Commands *mCommands = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    // Does two jobs: it is the parameter layout for decoding what a controller holds, and the
    // default values a reset should bring back.
    ConfigParams mAppLayout;
    // The responder of node 7 reads this at each request, so a test moves the throttle just by
    // assigning it.
    double mPulseMs = 1.5;
    // Base rates for the board's IMU replies. They stay as a test leaves them, so the tests after
    // the gyroscope one still see its values.
    double mGyro[3] = {0, 0, 0};
};

// Gives a controller settings that tell what a reset did. The id and the bit rate should survive
// it; the 6 in "app_to_use" and the 2 in the PPM control type should go.
void TestSetupWizards::holdConfigs(FakeBoard::Node &node, int id)
{
    ConfigParams *mc = mSession->mcConfig();
    FakeBoard::ConfigStore &store =
        node.holdConfigs(body(*mc, nullptr), body(mAppLayout, [id](ConfigParams &set) {
                             set.updateParamInt(QStringLiteral("controller_id"), id);
                             set.updateParamEnum(QStringLiteral("can_baud_rate"), 3);
                             set.updateParamEnum(QStringLiteral("app_to_use"), 6);
                             set.updateParamEnum(QStringLiteral("app_ppm_conf.ctrl_type"), 2);
                         }));
    // The defaults are one unedited layout for every controller, with the same "controller_id" in
    // each. A wizard that wrote them as they are would lose the controllers' own ids, which the
    // reset test checks.
    store.appDefault = body(mAppLayout, nullptr);
}

// Builds what the tests share, in an order that matters: the window before anything looks up an
// item, the layout before the link, and the responders before the session connects.
void TestSetupWizards::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The filter is set before the recorder is installed, so the recorder does not run here
    // without it.
    QmlWarnings::counts() = fromWizards;
    QmlWarnings::install();
    mSession = QmlUi::session();
    mCommands = mSession->commands();
    // Copied before the link exists, so it holds the session's own values and not those the board
    // is given below. The reset test checks that its "app_to_use" is not 6.
    mAppLayout = *mSession->appConfig();

    // The board and nodes 3 and 7; node 7's PPM input reads mPulseMs. The
    // board's IMU reports the rates of mGyro, jittering (alive) only while
    // its app configuration says type 3.
    mBoard = std::make_unique<FakeBoard>();
    // The board must be listening before its port is asked for in connectTcp() below.
    QVERIFY(mBoard->listen());
    holdConfigs(mBoard->board(), 1);
    holdConfigs(mBoard->canNode(3), 3);
    holdConfigs(mBoard->canNode(7), 7);
    // Node 7 is the one given a PPM reading, so the mapping test can see the throttle move only if
    // its requests are forwarded there.
    mBoard->canNode(7).respond(COMM_GET_DECODED_PPM, [this](const QByteArray &) {
        return FakeBoard::Reply{{ppmReading(mPulseMs)}};
    });
    // The counter is shared through a pointer because the responder is stored as a copyable
    // function: copies of it go on with one count.
    auto jitter = std::make_shared<int>(0);
    mBoard->board().respond(COMM_GET_IMU_DATA, [this, jitter](const QByteArray &) {
        // The stored configuration is decoded again at each request, so a change of IMU type shows
        // in the replies once the write has reached the board, not when the session's copy
        // changes.
        const auto app = appOf(-1);
        const bool alive = app && app->getParamEnum(QStringLiteral("imu_conf.type")) == 3;
        // While alive, every second reply adds 0.05 to the first rate: with a base of 2.0 the
        // replies go 2.00, 2.05, 2.00. While not alive the counter stands still and the rate is
        // flat.
        const double gyro[3] = {mGyro[0] + (alive && (*jitter)++ % 2 ? 0.05 : 0.0), mGyro[1], mGyro[2]};
        return FakeBoard::Reply{{imuReply(0.0, gyro)}};
    });
    // Gives the chip name to whatever terminal command is sent. The search test expects this text
    // after the word "Internal".
    mBoard->board().respond(COMM_TERMINAL_CMD_SYNC, [](const QByteArray &) {
        return FakeBoard::Reply{{QByteArray(1, char(COMM_PRINT)) + "ICM20948"}};
    });
    mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
    // Waits for both ends: the session has the firmware answer and the board sees its client. The
    // tests send requests at once and need both.
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx() && mBoard->isConnected(), 5000);
    QTRY_COMPARE(find("connectScreen")->property("opened").toBool(), false);
    // The start page is loaded asynchronously: complete once its loader has it.
    QTRY_VERIFY_WITH_TIMEOUT(
        find<QQuickItem>("startPage") && find<QQuickItem>("startPage")->parentItem() &&
            find<QQuickItem>("startPage")->parentItem()->property("item").value<QObject *>() ==
                find("startPage"),
        5000);
}

// Decodes what a controller holds now, so a test checks the bytes that arrived and not what the
// session believes it sent. Null means that the bytes did not fit the layout.
std::unique_ptr<ConfigParams> TestSetupWizards::appOf(int canId) const
{
    const FakeBoard::ConfigStore &store =
        canId < 0 ? *mBoard->board().configs : *mBoard->canNode(canId).configs;
    // The copy gives the set its parameters first; the bytes are then read into them, and the set
    // is handed over only if that worked.
    auto set = std::make_unique<ConfigParams>();
    *set = mAppLayout;
    VByteArray vb(store.app);
    return set->deSerialize(vb) ? std::move(set) : nullptr;
}

// Tests note this count before a step and then ask for a greater one. That proves a new write
// without fixing how many writes a step makes.
int TestSetupWizards::appWritesTo(int canId) const
{
    const FakeBoard::ConfigStore &store =
        canId < 0 ? *mBoard->board().configs : *mBoard->canNode(canId).configs;
    return store.appWrites;
}

// Reads the list as the QML model holds it, through its "count" and "get", and joins name and id,
// so node 7 becomes "RUXO on CAN-bus 7".
QStringList TestSetupWizards::controllerRows() const
{
    QObject *list = find("inputWizardControllers");
    auto *model = list->property("model").value<QObject *>();
    QStringList rows;
    for (int i = 0; i < model->property("count").toInt(); ++i) {
        QJSValue row;
        QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, row), Q_ARG(int, i));
        rows << row.property("name").toString() + " " + row.property("canId").toString();
    }
    return rows;
}

void TestSetupWizards::waitIdle(QObject *wizard)
{
    // A failed check here marks the test as failed but returns from this helper alone, so the
    // calling test goes on with its next line.
    QVERIFY(QTest::qWaitFor([wizard] { return !wizard->property("busy").toBool(); }, 15000));
}

void TestSetupWizards::shoot(const QString &name)
{
    QTest::qWait(300); // the page and a few frames (the probe waits for more)
    QVERIFY(AppWindowProbe(mUi).saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
}

void TestSetupWizards::inputWizardListsTheControllers()
{
    // Calls the page's function rather than its button; the last test of the class covers the
    // button. The wizard stays open on its first page for the next test.
    QMetaObject::invokeMethod(find("startPage"), "openInputWizard");
    QObject *wizard = find("startInputWizard");
    QVERIFY(wizard);
    QObject *dialog = wizard->property("dialog").value<QObject *>();
    // "opened" becomes true once the dialog has finished opening, which is later than "visible".
    QTRY_VERIFY(dialog->property("opened").toBool());
    waitIdle(wizard);
    // The order matters as well as the content: later tests choose node 7 by its place, index 2.
    QCOMPARE(controllerRows(), (QStringList{"This RUXO 1", "RUXO on CAN-bus 3", "RUXO on CAN-bus 7"}));
    QCOMPARE(wizard->property("page").toInt(), 0);
    shoot("wizard-input-connection.png");
}

void TestSetupWizards::inputResetKeepsEachControllersCanSettings()
{
    // Goes on in the wizard the test before left open.
    QObject *wizard = find("startInputWizard");
    find("inputWizardControllers")->setProperty("currentIndex", 2);
    QMetaObject::invokeMethod(wizard, "next");
    // Checked before the wait: the page turns at once while the resets go on behind the busy
    // state.
    QCOMPARE(wizard->property("page").toInt(), 1);
    waitIdle(wizard);
    QVERIFY(find("inputWizardDialog")->property("opened").toBool());
    // The chosen controller, node 7, is now the one requests are forwarded to, so the later pages
    // read and write its settings.
    QVERIFY(mCommands->getSendCan());
    QCOMPARE(mCommands->getCanSendId(), 7);
    // Guards the loop below. If the default were also 6, a controller that was not reset would
    // look the same as one that was.
    QVERIFY(mAppLayout.getParamEnum(QStringLiteral("app_to_use")) != 6);
    // All three controllers are checked although node 7 alone was chosen, because the reset covers
    // the whole bus.
    for (int id : {-1, 3, 7}) {
        const auto app = appOf(id);
        QVERIFY(app);
        // The board must still have 1, node 3 its 3 and node 7 its 7, though the defaults they
        // were reset from hold a single id.
        QCOMPARE(app->getParamInt(QStringLiteral("controller_id")), id < 0 ? 1 : id);
        QCOMPARE(app->getParamEnum(QStringLiteral("can_baud_rate")), 3);
        // Every other setting at its default: the controllers held 6.
        QCOMPARE(app->getParamEnum(QStringLiteral("app_to_use")),
                 mAppLayout.getParamEnum(QStringLiteral("app_to_use")));
        QCOMPARE(app->getParamEnum(QStringLiteral("app_ppm_conf.ctrl_type")), 0);
    }
    shoot("wizard-input-type.png");
}

void TestSetupWizards::inputPpmTypeMakesThrottleSafe()
{
    QObject *wizard = find("startInputWizard");
    // Index 0 is the PPM entry; the choice decides which mapping page comes next.
    find("inputWizardTypes")->setProperty("currentIndex", 0);
    const int writes = appWritesTo(7);
    QMetaObject::invokeMethod(wizard, "next");
    QCOMPARE(wizard->property("page").toInt(), 2);
    // The page turns at once but the write has to cross the link, so the count is polled before
    // the stored configuration is read.
    QTRY_VERIFY(appWritesTo(7) > writes);
    const auto app = appOf(7);
    QCOMPARE(app->getParamEnum(QStringLiteral("app_to_use")), 4);
    // Both control types are 0 while the user moves the throttle to map it. The next test sees
    // them become 3 and 1 once the mapping is written.
    QCOMPARE(app->getParamEnum(QStringLiteral("app_ppm_conf.ctrl_type")), 0);
    QCOMPARE(app->getParamEnum(QStringLiteral("app_adc_conf.ctrl_type")), 0);
    for (const char *name : {"app_ppm_conf.multi_esc", "app_adc_conf.multi_esc", "app_chuk_conf.multi_esc"})
        QVERIFY2(app->getParamBool(QLatin1String(name)), name);
    // The other controllers keep their reset settings.
    QCOMPARE(appOf(3)->getParamEnum(QStringLiteral("app_to_use")),
             appOf(-1)->getParamEnum(QStringLiteral("app_to_use")));
    QVERIFY(find<QQuickItem>("inputWizardPpmMap")->isVisible());
    QVERIFY(!find<QQuickItem>("inputWizardAdcMap")->isVisible());
}

void TestSetupWizards::inputMappingThenSetup()
{
    QObject *wizard = find("startInputWizard");
    QObject *ppm = find("inputWizardPpmMap");
    auto *mapping = ppm->property("mapping").value<QObject *>();
    // The reset the page starts, driven at once instead of after 1.5 s.
    QObject *resetTimer = find("inputWizardResetTimer");
    QCOMPARE(resetTimer->property("interval").toInt(), 1500);
    QVERIFY(resetTimer->property("running").toBool());
    // The low pulse must have reached the page before the reset is driven, since the range starts
    // from the reading of that moment. A reset at the earlier 1.5 would leave 1.0 out of the
    // range.
    mPulseMs = 1.0;
    QTRY_COMPARE(mapping->property("msNow").toDouble(), 1.0);
    // Stopping the timer first keeps it from firing again by itself later, which would throw away
    // the range gathered below.
    QMetaObject::invokeMethod(resetTimer, "stop");
    QMetaObject::invokeMethod(resetTimer, "triggered");
    QVERIFY(mapping->property("resetDone").toBool());
    // The mark that a reset was done goes out again by itself, so the check polls for its end.
    QTRY_VERIFY(!mapping->property("resetDone").toBool());
    // The page has to show a value before the next is set, or a poll could miss the 2.0 peak. The
    // last value, 1.5, is what ends up as the centre.
    for (double ms : {2.0, 1.5}) {
        mPulseMs = ms;
        QTRY_COMPARE(mapping->property("msNow").toDouble(), ms);
    }
    QVERIFY(mapping->property("valid").toBool());
    shoot("wizard-input-mapping.png");

    // Leaving the mapping page writes the range and the control types together; the checks read
    // them back from node 7's store.
    const int writes = appWritesTo(7);
    QMetaObject::invokeMethod(wizard, "next");
    waitIdle(wizard);
    QCOMPARE(wizard->property("page").toInt(), 3);
    QVERIFY(appWritesTo(7) > writes);
    const auto app = appOf(7);
    QCOMPARE(app->getParamDouble(QStringLiteral("app_ppm_conf.pulse_start")), 1.0);
    QCOMPARE(app->getParamDouble(QStringLiteral("app_ppm_conf.pulse_end")), 2.0);
    QCOMPARE(app->getParamDouble(QStringLiteral("app_ppm_conf.pulse_center")), 1.5);
    QCOMPARE(app->getParamEnum(QStringLiteral("app_ppm_conf.ctrl_type")), 3);
    QCOMPARE(app->getParamEnum(QStringLiteral("app_adc_conf.ctrl_type")), 1);
    shoot("wizard-input-setup.png");
}

void TestSetupWizards::inputFinishWritesThenStopsForwarding()
{
    QObject *wizard = find("startInputWizard");
    const int writes = appWritesTo(7);
    // On the last page "next" finishes the wizard: it writes once more and closes.
    QMetaObject::invokeMethod(wizard, "next");
    QTRY_VERIFY(!find("inputWizardDialog")->property("visible").toBool());
    QVERIFY(appWritesTo(7) > writes);
    // The last app configuration write went to node 7.
    QByteArray lastWrite;
    // A forwarded packet is the forward command, the node's id and then the node's own command, so
    // its command is at index 2; a direct packet has it at index 0. The size check passes over
    // packets too short to have one there.
    for (const QByteArray &p : std::as_const(mBoard->received)) {
        const int at = quint8(p.at(0)) == COMM_FORWARD_CAN ? 2 : 0;
        if (p.size() > at && quint8(p.at(at)) == COMM_SET_APPCONF)
            lastWrite = p;
    }
    QCOMPARE(quint8(lastWrite.at(0)), quint8(COMM_FORWARD_CAN));
    QCOMPARE(quint8(lastWrite.at(1)), quint8(7));
    // The forwarding found at opening is back: the next request goes to the board.
    QVERIFY(!mCommands->getSendCan());
    // The count before the request is also the index of the first packet to arrive after it, which
    // is the one looked at below.
    const int before = mBoard->received.size();
    mCommands->getFwVersion();
    QTRY_VERIFY(mBoard->received.size() > before);
    QVERIFY(quint8(mBoard->received.at(before).at(0)) != COMM_FORWARD_CAN);
}

// Runs the wizard on the board itself: no controller is chosen after opening, and the result is
// read from the board's own store.
void TestSetupWizards::inputNrfPassesOverMapping()
{
    QObject *wizard = find("startInputWizard");
    QMetaObject::invokeMethod(find("startPage"), "openInputWizard");
    QTRY_VERIFY(find("inputWizardDialog")->property("opened").toBool());
    waitIdle(wizard);
    QCOMPARE(controllerRows().size(), 3);
    QMetaObject::invokeMethod(wizard, "next");
    waitIdle(wizard);
    // Index 1 is the NRF entry. It has no throttle range to map, so "next" goes from page 1
    // straight to page 3.
    find("inputWizardTypes")->setProperty("currentIndex", 1);
    QMetaObject::invokeMethod(wizard, "next");
    waitIdle(wizard);
    QCOMPARE(wizard->property("page").toInt(), 3);
    QVERIFY(find<QQuickItem>("inputWizardPairingGroup")->isVisible());
    // The pairing dialog comes up by itself on that page, and must be dismissed before the wizard
    // is used further.
    QTRY_VERIFY(find("inputWizardPairingDialog")->property("opened").toBool());
    QCOMPARE(appOf(-1)->getParamEnum(QStringLiteral("app_to_use")), 3);
    QMetaObject::invokeMethod(find("inputWizardPairingDialog"), "reject");
    QMetaObject::invokeMethod(wizard, "previous");
    // Going back passes over the mapping page too: from 3 to 1.
    QCOMPARE(wizard->property("page").toInt(), 1);
    QMetaObject::invokeMethod(wizard, "previous");
    QMetaObject::invokeMethod(wizard, "previous"); // Cancel on the first page
    QTRY_VERIFY(!find("inputWizardDialog")->property("visible").toBool());
    QVERIFY(!mCommands->getSendCan());
}

// One row for each way out, each on another page, so that leaving is tried both before and after
// the mapping page has come up.
void TestSetupWizards::inputWizardIsLeftByEscapeOrItsCross_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<int>("page");
    QTest::newRow("Escape on Type") << true << 1;
    QTest::newRow("cross on Mapping") << false << 2;
}

// The wizard can be left midway, by Escape or its ✕, as a user does: it
// closes, puts back the forwarding it found, stops the pending reset of
// the mapping page, and the status line says that
// the input settings were reset. Taps outside still do not close it.
void TestSetupWizards::inputWizardIsLeftByEscapeOrItsCross()
{
    QFETCH(bool, escape);
    QFETCH(int, page);
    QObject *wizard = find("startInputWizard");
    auto *dialog = find("inputWizardDialog");
    // The test before may still be fading its dialog out; opening the wizard during that would
    // confuse the waits below.
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QMetaObject::invokeMethod(find("startPage"), "openInputWizard");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QTRY_COMPARE(controllerRows().size(), 3);
    waitIdle(wizard);
    find("inputWizardControllers")->setProperty("currentIndex", 2);
    // Chosen before the type page is reached, so that "next" from there leads to the mapping page
    // and not past it, as it would with the NRF entry.
    find("inputWizardTypes")->setProperty("currentIndex", 0);
    // The row for page 1 takes one step and the row for page 2 takes two, each waiting for the
    // writes of the step before.
    while (wizard->property("page").toInt() < page) {
        QMetaObject::invokeMethod(wizard, "next");
        waitIdle(wizard);
    }
    QCOMPARE(wizard->property("page").toInt(), page);
    QVERIFY(mCommands->getSendCan());
    QCOMPARE(mCommands->getCanSendId(), 7);

    // The busy dialog of the last step fades out before the wizard takes
    // a tap again.
    QTRY_VERIFY(!find("inputWizardBusy")->property("visible").toBool());
    const AppWindowProbe probe(mUi);
    // The Escape key needs the window to be active. The comma asks for activation and then waits,
    // and is reached only when the window is not active yet.
    QVERIFY(window()->isActive() || (window()->requestActivate(), QTest::qWaitForWindowActive(window())));
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(2, 2)); // outside the dialog
    QVERIFY(dialog->property("visible").toBool());
    // Left as the mapping page has just come up: the reset of what the
    // throttle did meanwhile is still pending then.
    QObject *resetTimer = find("inputWizardResetTimer");
    // The timer is made to run in both rows, also on the type page, so the later check that it
    // stopped cannot pass just because it was never started.
    QMetaObject::invokeMethod(resetTimer, "restart");
    // Set up before leaving, or the status message sent while the wizard closes would be missed.
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    if (escape) {
        QTest::keyClick(window(), Qt::Key_Escape);
    } else {
        auto *cross = find<QQuickItem>("inputWizardClose");
        QVERIFY(cross);
        QCOMPARE(cross->property("text").toString(), QStringLiteral("\u2715"));
        QVERIFY(probe.tap(cross));
    }
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(!resetTimer->property("running").toBool());
    QVERIFY(!mCommands->getSendCan());
    // Other status messages may come as well, so one that fits is enough. Its second argument must
    // be false, the same flag that tells failure in the bit rate test.
    QVERIFY(std::any_of(status.cbegin(), status.cend(), [](const QList<QVariant> &args) {
        return args.at(0).toString().startsWith(
                   QLatin1String("Input wizard left: the input settings were reset")) &&
               !args.at(1).toBool();
    }));
}

void TestSetupWizards::inputWizardPageNamesWhole_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// The four page names above the input wizard show whole beside its ✕ at
// each window shape, the window resized while the wizard is open; a
// screenshot of the first two pages at each.
void TestSetupWizards::inputWizardPageNamesWhole()
{
    QFETCH(QSize, size);
    // Kept so that the window can be given back its size at the end, as later tests share it.
    const QSize before = window()->size();
    QObject *wizard = find("startInputWizard");
    auto *dialog = find("inputWizardDialog");
    QMetaObject::invokeMethod(find("startPage"), "openInputWizard");
    QTRY_VERIFY(dialog->property("opened").toBool());
    waitIdle(wizard);
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    window()->grabWindow(); // laid out for the size
    auto *header = dialog->property("header").value<QQuickItem *>();
    auto *body = dialog->property("contentItem").value<QQuickItem *>();
    QVERIFY(header && body);
    // The room is the dialog's header and content together, in scene coordinates like the items
    // compared with it. It must itself lie in the window, or names inside it could still be cut
    // off.
    const QRectF room = AppWindowProbe::sceneRect(header).united(AppWindowProbe::sceneRect(body));
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(room));
    for (const char *name : {"Connection", "Type", "Mapping", "Setup"}) {
        const QList<QQuickItem *> shown = AppWindowProbe::shownItemsWhere(header, [&](QQuickItem *item) {
            return item->property("text").toString() == QLatin1String(name);
        });
        // The outermost item showing the name (a button's label is inside it).
        QVERIFY2(!shown.isEmpty(), name);
        const QRectF at = AppWindowProbe::sceneRect(shown.first());
        // Half a pixel of slack on each side, since scaled layouts land on fractions of a pixel.
        QVERIFY2(room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at), name);
        QVERIFY2(!shown.first()->property("truncated").toBool(), name);
    }
    QVERIFY(find<QQuickItem>("inputWizardClose")->isVisible());
    shoot(QStringLiteral("wizard-input-connection-%1.png").arg(AppWindowProbe::sizeName(size)));
    QMetaObject::invokeMethod(wizard, "next");
    waitIdle(wizard);
    shoot(QStringLiteral("wizard-input-type-%1.png").arg(AppWindowProbe::sizeName(size)));
    // Leaves from the type page, past the first step, so each size starts again with a closed
    // wizard.
    QMetaObject::invokeMethod(wizard, "leave");
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
}

void TestSetupWizards::inputWizardWhileForwardingHasOneRow()
{
    QObject *wizard = find("startInputWizard");
    // Forwarding is on before the wizard opens, so it treats node 3 as its one controller and does
    // not list the bus.
    mCommands->setSendCan(true, 3);
    QMetaObject::invokeMethod(find("startPage"), "openInputWizard");
    QTRY_VERIFY(find("inputWizardDialog")->property("opened").toBool());
    waitIdle(wizard);
    // The forwarding id, not the working configuration's "controller_id".
    QCOMPARE(controllerRows(), QStringList{"This RUXO (CAN FWD) 3"});
    QMetaObject::invokeMethod(wizard, "previous"); // Cancel
    QTRY_VERIFY(!find("inputWizardDialog")->property("visible").toBool());
    // Cancel gives back the forwarding found at opening, here node 3, rather than simply turning
    // it off.
    QVERIFY(mCommands->getSendCan());
    QCOMPARE(mCommands->getCanSendId(), 3);
    // Turned off by hand: the wizard left it on as it should, and the next test opens the wizard
    // on the board itself.
    mCommands->setSendCan(false, -1);
}

void TestSetupWizards::inputResetFailureClosesTheWizard()
{
    QObject *wizard = find("startInputWizard");
    QMetaObject::invokeMethod(find("startPage"), "openInputWizard");
    QTRY_VERIFY(find("inputWizardDialog")->property("opened").toBool());
    waitIdle(wizard);
    // Node 7 is chosen but node 3 is the one that fails, which shows that a single controller
    // anywhere on the bus is enough to stop the wizard.
    find("inputWizardControllers")->setProperty("currentIndex", 2);
    // Node 3 takes the write but never acknowledges it; the command layer's
    // request timer is driven so the write is given up at once.
    mBoard->canNode(3).configs->silentOnWrites = true;
    QTimer driver;
    connect(&driver, &QTimer::timeout, mCommands, [this] {
        // The command layer counts its time-outs in calls of this slot, so 30 calls on each 1 ms
        // tick use up the wait quickly.
        for (int i = 0; i < 30; ++i)
            mCommands->timerSlot();
    });
    driver.start(1);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    // Besides hiding the warning, this fails the test if the warning never comes, which proves
    // that the write was given up for want of an acknowledgement.
    QTest::ignoreMessage(QtWarningMsg, "Appconf set no ack received");
    QMetaObject::invokeMethod(wizard, "next");
    QTRY_VERIFY(!find("inputWizardDialog")->property("visible").toBool());
    // Both changes are undone before the checks, which may return early; otherwise later tests
    // would meet a node that does not acknowledge.
    driver.stop();
    mBoard->canNode(3).configs->silentOnWrites = false;
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(1).toString(),
             QStringLiteral("Could not reset the input settings of every controller."));
    QCOMPARE(dialogs.first().at(2).toBool(), false);
    QVERIFY(!mCommands->getSendCan());
}

// Gives null both when there is no wizard and when its dialog does not open in time, so callers
// need a single check.
QObject *TestSetupWizards::openImuWizard()
{
    QMetaObject::invokeMethod(find("startPage"), "openImuWizard");
    QObject *wizard = find("startImuWizard");
    if (!wizard)
        return nullptr;
    QObject *dialog = wizard->property("dialog").value<QObject *>();
    return QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }) ? wizard : nullptr;
}

// The board jitters only when set to type 3, so the search has to try types 1 and 2, find them
// still, and stop at 3. The test fires the step timer itself in place of the 2 s wait.
void TestSetupWizards::imuSearchFindsTheLivelyType()
{
    QObject *wizard = openImuWizard();
    QVERIFY(wizard);
    auto *model = wizard->property("model").value<QObject *>();
    // Noted before the search, which sets "app_to_use" to 0 while it runs and must put this value
    // back.
    const int appToUse = mSession->appConfig()->getParamEnum(QStringLiteral("app_to_use"));
    QCOMPARE(find("imuWizardDialog")->property("closePolicy").toInt(), 0); // not on Escape
    QMetaObject::invokeMethod(find("imuConfiguratorButton"), "clicked");
    QCOMPARE(wizard->property("page").toInt(), 8);
    shoot("wizard-imu-configurator.png");

    QObject *searchTimer = find("imuSearchTimer");
    QCOMPARE(searchTimer->property("interval").toInt(), 2000);
    QMetaObject::invokeMethod(find("imuSearchButton"), "clicked");
    QCOMPARE(find("imuSearchButton")->property("text").toString(), QStringLiteral("Searching...."));
    QCOMPARE(wizard->property("imuString").toString(), QStringLiteral("Internal ICM20948"));
    // The search has only set type 1 so far, as the loop below confirms, but the chip name from
    // the terminal already gives type 3 here.
    QCOMPARE(wizard->property("imuType").toInt(), 3);
    // Each type gets replies of its own before the step is judged.
    for (int type = 1; type <= 3; ++type) {
        QCOMPARE(mSession->appConfig()->getParamEnum(QStringLiteral("imu_conf.type")), type);
        // The count starts again with each type, so the 20 replies belong to the type being tried
        // and jitter seen under another cannot decide the step.
        QTRY_VERIFY(model->property("repliesSinceReset").toInt() >= 20);
        QCOMPARE(model->property("workingImu").toBool(), type == 3);
        // Stopped first so that the timer cannot fire by itself in between and move the search on
        // by two types.
        QMetaObject::invokeMethod(searchTimer, "stop");
        QMetaObject::invokeMethod(searchTimer, "triggered");
    }
    QVERIFY(!wizard->property("searching").toBool());
    QCOMPARE(find("imuSearchButton")->property("text").toString(), QStringLiteral("Search for IMU"));
    // The name has lost its "Internal": the IMU was found under its own type, not under type 1.
    QCOMPARE(wizard->property("imuString").toString(), QStringLiteral("ICM20948"));
    ConfigParams *app = mSession->appConfig();
    QCOMPARE(app->getParamEnum(QStringLiteral("imu_conf.type")), 3);
    QCOMPARE(app->getParamEnum(QStringLiteral("app_to_use")), appToUse);
    // The session's copy is right at once, while the board's follows when the write arrives, so
    // this one is polled.
    QTRY_COMPARE(appOf(-1)->getParamEnum(QStringLiteral("imu_conf.type")), 3);
    QTRY_COMPARE(appOf(-1)->getParamEnum(QStringLiteral("app_to_use")), appToUse);

    // A profile for the found type, then Save stores it.
    QQuickItem *skateboard = nullptr;
    // The profile buttons come from a repeater and are reached by index; the text check below
    // makes sure that 3 is the intended one.
    QMetaObject::invokeMethod(find("imuProfiles"), "itemAt", Q_RETURN_ARG(QQuickItem *, skateboard),
                              Q_ARG(int, 3));
    QVERIFY(skateboard);
    QCOMPARE(skateboard->property("text").toString(), QStringLiteral("Balance Skateboard"));
    QMetaObject::invokeMethod(skateboard, "clicked");
    QCOMPARE(app->getParamInt(QStringLiteral("imu_conf.sample_rate_hz")), 1000);
    QCOMPARE(find("imuProfileSummary")->property("text").toString(),
             QStringLiteral("Frequency: 1000\nAHRS: Mahony\nAcc Decay: 0.020\nMahony kp: 2.000\n"
                            "Accel Z Filter: 1.0\nGyro Filter: 0.0"));
    const int writes = appWritesTo(-1);
    QMetaObject::invokeMethod(find("imuSaveButton"), "clicked");
    QCOMPARE(wizard->property("page").toInt(), 0);
    QTRY_VERIFY(appWritesTo(-1) > writes);
}

void TestSetupWizards::imuClosingStopsTheSearch()
{
    // Uses the wizard still open on its menu from the test before.
    QObject *wizard = find("startImuWizard");
    ConfigParams *app = mSession->appConfig();
    const int appToUse = app->getParamEnum(QStringLiteral("app_to_use"));
    const int type = app->getParamEnum(QStringLiteral("imu_conf.type"));
    QMetaObject::invokeMethod(find("imuConfiguratorButton"), "clicked");
    QMetaObject::invokeMethod(find("imuSearchButton"), "clicked");
    QVERIFY(wizard->property("searching").toBool());
    QCOMPARE(app->getParamEnum(QStringLiteral("app_to_use")), 0);
    // Closes the dialog itself, passing by the wizard's buttons, so the clean-up has to hang on
    // the closing and not on Cancel.
    QMetaObject::invokeMethod(wizard->property("dialog").value<QObject *>(), "close");
    QTRY_VERIFY(!find("imuWizardDialog")->property("visible").toBool());
    QVERIFY(!wizard->property("searching").toBool());
    QVERIFY(!find("imuSearchTimer")->property("running").toBool());
    // Both values are back to those from before the search, in the session first and then on the
    // board. Without this, closing midway would leave the app off.
    QCOMPARE(app->getParamEnum(QStringLiteral("app_to_use")), appToUse);
    QCOMPARE(app->getParamEnum(QStringLiteral("imu_conf.type")), type);
    QTRY_COMPARE(appOf(-1)->getParamEnum(QStringLiteral("app_to_use")), appToUse);
    // Opened again for the gyroscope test, which starts from the menu.
    QVERIFY(openImuWizard());
}

void TestSetupWizards::imuGyroSaveGrowsOffsets()
{
    QObject *wizard = find("startImuWizard");
    auto *model = wizard->property("model").value<QObject *>();
    ConfigParams *app = mSession->appConfig();
    mGyro[0] = 2.0;
    mGyro[1] = -1.0;
    mGyro[2] = 0.5;
    QList<double> before, filtered;
    // The offsets before saving are needed because SAVE adds to them: the rates come from an IMU
    // that already has these offsets applied.
    for (int i = 0; i < 3; ++i)
        before << app->getParamDouble(QStringLiteral("imu_conf.gyro_offsets__%1").arg(i));

    // An IMU that does not jitter is not working: the page says so where
    // SAVE is, and SAVE, off, keeps the offsets as they were.
    app->updateParamEnum(QStringLiteral("imu_conf.type"), 2);
    // Type 2 stops the jitter only once the board has it, since the responder looks at the board's
    // stored configuration.
    mCommands->setAppConfNoStore();
    QMetaObject::invokeMethod(find("imuGyroButton"), "clicked");
    QCOMPARE(wizard->property("page").toInt(), 1);
    // The step to the new rates is itself a jolt: not working once it died away.
    QTRY_VERIFY(model->property("gyroX").toDouble() > 0.2);
    QTRY_VERIFY(!model->property("workingImu").toBool());
    auto *save = find<QQuickItem>("imuSaveButton");
    // The footer laid out with the button the menu hides.
    QTRY_VERIFY(save->isVisible() && AppWindowProbe::sceneRect(save).left() > window()->width() / 3);
    // A real mouse click, since a disabled button ignores it. Invoking "clicked" would run the
    // handler even with the button off and prove nothing.
    QTest::mouseClick(window(), Qt::LeftButton, {}, AppWindowProbe::sceneRect(save).center().toPoint());
    QCOMPARE(wizard->property("page").toInt(), 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(app->getParamDouble(QStringLiteral("imu_conf.gyro_offsets__%1").arg(i)), before[i]);
    QVERIFY(!save->isEnabled());
    auto *refused = find<QQuickItem>("imuSaveRefused");
    QVERIFY(refused);
    QTRY_VERIFY(refused->isVisible());
    shoot("wizard-imu-gyro-not-working.png");

    // The IMU comes alive: SAVE takes the filtered rates.
    app->updateParamEnum(QStringLiteral("imu_conf.type"), 3);
    mCommands->setAppConfNoStore();
    QTRY_VERIFY(model->property("workingImu").toBool());
    QVERIFY(save->isEnabled());
    QVERIFY(!refused->isVisible());
    shoot("wizard-imu-gyro.png");
    // Read right before the click with no event loop in between, so no reply can move the filter
    // and the sums below can be compared with what was saved.
    filtered << model->property("gyroX").toDouble() << model->property("gyroY").toDouble()
             << model->property("gyroZ").toDouble();
    const int writes = appWritesTo(-1);
    QMetaObject::invokeMethod(find("imuSaveButton"), "clicked");
    // The filtered rate is added, not put in place of the old offset: an offset of 0.5 with a
    // filtered rate of 1.9 would become 2.4.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(app->getParamDouble(QStringLiteral("imu_conf.gyro_offsets__%1").arg(i)),
                 before[i] + filtered[i]);
    QTRY_VERIFY(appWritesTo(-1) > writes);
    QCOMPARE(wizard->property("page").toInt(), 0);
    // The second rate was set to -1.0, so this makes sure that the sums above also covered a
    // negative rate.
    QVERIFY(filtered[1] < 0);
}

void TestSetupWizards::imuAccelSaveWaitsForAReading()
{
    QObject *wizard = find("startImuWizard");
    auto *save = find<QQuickItem>("imuSaveButton");
    QMetaObject::invokeMethod(find("imuAccelButton"), "clicked");
    QCOMPARE(wizard->property("page").toInt(), 2);
    // Nothing has been measured when the page opens, so SAVE is off until the first reply is in.
    QVERIFY(!save->isEnabled());
    QTRY_VERIFY(save->isEnabled());
    shoot("wizard-imu-accel.png");
    // "Clear Max" starts the maximum again: no saving until the next reading.
    auto *model = wizard->property("model").value<QObject *>();
    // The reading for axis 0 is thrown away, and SAVE goes off at once, before another reply can
    // arrive.
    QMetaObject::invokeMethod(model, "clearMax", Q_ARG(int, 0));
    QVERIFY(!save->isEnabled());
    QMetaObject::invokeMethod(find("imuCancelButton"), "clicked");
    QCOMPARE(wizard->property("page").toInt(), 0);
}

void TestSetupWizards::imuOrientationCancelRestores()
{
    QObject *wizard = find("startImuWizard");
    ConfigParams *app = mSession->appConfig();
    // Nine values in all: three angles, three gyroscope offsets and three accelerometer offsets.
    QStringList names{"imu_conf.rot_roll", "imu_conf.rot_pitch", "imu_conf.rot_yaw"};
    for (int i = 0; i < 3; ++i)
        names << QStringLiteral("imu_conf.gyro_offsets__%1").arg(i)
              << QStringLiteral("imu_conf.accel_offsets__%1").arg(i);
    // Values other than zero, since the wizard zeroes the roll as it starts; with zeros a missing
    // restore would go unseen.
    app->updateParamDouble(QStringLiteral("imu_conf.rot_roll"), 5.0);
    app->updateParamDouble(QStringLiteral("imu_conf.rot_yaw"), -30.0);
    app->updateParamDouble(QStringLiteral("imu_conf.accel_offsets__1"), 0.02);
    QList<double> before;
    for (const QString &n : names)
        before << app->getParamDouble(n);

    QMetaObject::invokeMethod(find("imuOrientationButton"), "clicked");
    QCOMPARE(wizard->property("page").toInt(), 5);
    QCOMPARE(app->getParamDouble(QStringLiteral("imu_conf.rot_roll")), 0.0);
    shoot("wizard-imu-roll.png");
    // Saving the roll moves on to page 6. Cancelling there must also undo the roll already saved,
    // so the restore goes back to the start of the whole orientation and not of one page.
    QMetaObject::invokeMethod(find("imuSaveButton"), "clicked");
    QCOMPARE(wizard->property("page").toInt(), 6);
    QMetaObject::invokeMethod(find("imuCancelButton"), "clicked");
    QCOMPARE(wizard->property("page").toInt(), 0);
    // Compared exactly, without the tolerance of QCOMPARE: the old values have to come back
    // themselves.
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(app->getParamDouble(names[i]) == before[i], qPrintable(names[i]));
    shoot("wizard-imu-menu.png");
    QMetaObject::invokeMethod(find("imuCancelButton"), "clicked"); // "Close" on the menu
    QTRY_VERIFY(!find("imuWizardDialog")->property("visible").toBool());
    // With the dialog gone nothing should go on asking the board for IMU data.
    QVERIFY(!find("imuPollTimer")->property("running").toBool());
}

void TestSetupWizards::imuPagesFitEachWindowSize_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// Each page of the IMU wizard stays in its room above the footer's buttons
// and scrolls to its last control, at each window shape; a screenshot of each.
void TestSetupWizards::imuPagesFitEachWindowSize()
{
    QFETCH(QSize, size);
    const QSize before = window()->size();
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    QObject *wizard = openImuWizard();
    QVERIFY(wizard);
    // The IMU not working: the menu says so, and the calibration pages say
    // why SAVE is off, each in its room.
    ConfigParams *app = mSession->appConfig();
    // Type 2 gives flat rates, so the IMU counts as not working and the text about SAVE has to
    // find its room too, which is the tighter layout.
    app->updateParamEnum(QStringLiteral("imu_conf.type"), 2);
    mCommands->setAppConfNoStore();
    QTRY_VERIFY(!wizard->property("model").value<QObject *>()->property("workingImu").toBool());
    auto *stack = find<QQuickItem>("imuWizardPages");
    // The menu, gyroscope, accelerometer X, roll, yaw and the configurator.
    struct Page
    {
        int index;
        const char *name;
        // The control that scrolling to the end must bring into view, or null for a page where
        // this is not checked.
        const char *last;
    };
    for (const Page &page :
         {Page{0, "menu", "imuOrientationButton"}, Page{1, "gyro", nullptr}, Page{2, "accel", nullptr},
          Page{5, "roll", nullptr}, Page{7, "yaw", nullptr}, Page{8, "configurator", "imuProfileSummary"}}) {
        if (page.index == 8) // as the menu opens it, with its profile summary
            QMetaObject::invokeMethod(find("imuConfiguratorButton"), "clicked");
        else
            QMetaObject::invokeMethod(wizard, "showPage", Q_ARG(QVariant, page.index));
        QCOMPARE(wizard->property("page").toInt(), page.index);
        QString why;
        if (page.last)
            QVERIFY2(AppWindowProbe::scrollEndShows(find<QQuickItem>(page.last), &why), qPrintable(why));
        // Grabbing forces the pending layout and a frame, so the positions read next belong to the
        // new page and size.
        window()->grabWindow(); // lays the page out for the size
        const QRectF room = AppWindowProbe::sceneRect(stack);
        QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(room));
        // Collects the shown items that stick out of the page's room; the list goes into the
        // failure message with the page index.
        const QStringList outside = AppWindowProbe::shownOutside(stack, room);
        QVERIFY2(outside.isEmpty(),
                 qPrintable(QString::number(page.index) + QLatin1Char(' ') + outside.join("; ")));
        // Why SAVE is off, whole, between the page and the buttons.
        auto *refused = find<QQuickItem>("imuSaveRefused");
        QVERIFY(refused);
        // The text belongs to the calibration pages 1 to 7. On the menu, 0, and the configurator,
        // 8, it must be hidden.
        QCOMPARE(refused->isVisible(), page.index >= 1 && page.index <= 7);
        if (refused->isVisible()) {
            const QRectF said = AppWindowProbe::sceneRect(refused);
            QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(said));
            // The text must start at or below the end of the page and end at or above SAVE, with
            // half a pixel of slack, so it overlaps neither.
            QVERIFY(said.top() >= room.bottom() - 0.5);
            QVERIFY(said.bottom() <=
                    AppWindowProbe::sceneRect(find<QQuickItem>("imuSaveButton")).top() + 0.5);
        }
        shoot(QStringLiteral("wizard-imu-%1-%2.png")
                  .arg(QLatin1String(page.name), AppWindowProbe::sizeName(size)));
    }
    QMetaObject::invokeMethod(find("imuCancelButton"), "clicked"); // the configurator's values back
    QCOMPARE(wizard->property("page").toInt(), 0);
    QMetaObject::invokeMethod(find("imuCancelButton"), "clicked"); // "Close" on the menu
    QTRY_VERIFY(!find("imuWizardDialog")->property("visible").toBool());
    // Type 3 goes back to the board as well, so it is left with the type the search had found.
    app->updateParamEnum(QStringLiteral("imu_conf.type"), 3);
    mCommands->setAppConfNoStore();
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
}

void TestSetupWizards::imuSearchOnSimulatedControllerEndsOff()
{
    // The scripted board has to be let go first; the session then connects to the simulated
    // controller instead.
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->isPortConnected());
    QVERIFY(QMetaObject::invokeMethod(mSession, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    QObject *wizard = openImuWizard();
    QVERIFY(wizard);
    QMetaObject::invokeMethod(find("imuConfiguratorButton"), "clicked");
    QMetaObject::invokeMethod(find("imuSearchButton"), "clicked");
    // The internal IMU first: the simulated controller refuses the terminal
    // command that names the chip, and the refusal is not shown as a chip.
    QCOMPARE(mSession->appConfig()->getParamEnum(QStringLiteral("imu_conf.type")), 1);
    QCOMPARE(wizard->property("imuString").toString(),
             QStringLiteral("Internal, type not known: Virtual ESC: the terminal is not available"));
    QCOMPARE(wizard->property("imuType").toInt(), 1);
    QVERIFY(find("imuDetectedText")->property("text").toString().contains(QLatin1String("type not known")));
    shoot("wizard-imu-internal-unknown.png");
    QObject *searchTimer = find("imuSearchTimer");
    auto *model = wizard->property("model").value<QObject *>();
    // The cap of five steps keeps the test from looping forever if the search does not end; the
    // check after the loop then fails.
    for (int step = 1; step <= 5 && wizard->property("searching").toBool(); ++step) {
        QTRY_VERIFY(model->property("repliesSinceReset").toInt() >= 10);
        QMetaObject::invokeMethod(searchTimer, "stop");
        QMetaObject::invokeMethod(searchTimer, "triggered");
    }
    QVERIFY(!wizard->property("searching").toBool());
    QCOMPARE(wizard->property("imuString").toString(), QStringLiteral("Off"));
    // With no type showing a working IMU the search ends on 0, rather than on the last type it
    // tried.
    QCOMPARE(mSession->appConfig()->getParamEnum(QStringLiteral("imu_conf.type")), 0);
    QMetaObject::invokeMethod(find("imuCancelButton"), "clicked"); // back to the menu, values restored
    QMetaObject::invokeMethod(find("imuCancelButton"), "clicked"); // "Close"
    QTRY_VERIFY(!find("imuWizardDialog")->property("visible").toBool());
    // The next test waits for this link to be gone before it connects to the scripted board.
    mSession->disconnectPort();
}

void TestSetupWizards::imuWizardRefusesABridgeBoard()
{
    QTRY_VERIFY(!mSession->isPortConnected());
    // Changed before connecting, because the session learns the hardware type from the firmware
    // answer at the start of the link.
    mBoard->board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
    mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx() && mBoard->isConnected(), 5000);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QMetaObject::invokeMethod(find("startPage"), "openImuWizard");
    // Checked without waiting: the refusal comes during the call itself, and exactly once.
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("IMU Setup Wizard"));
    QCOMPARE(dialogs.first().at(2).toBool(), false);
    QVERIFY(!find("imuWizardDialog")->property("visible").toBool());
    QVERIFY(!find("imuPollTimer")->property("running").toBool());
    // Leaves the session without a link, which the last test needs.
    mSession->disconnectPort();
}

// What QML calls to change the bus's bit rate tells its outcome on the
// window's status line, once, and opens no message.
void TestSetupWizards::bitRateChangeIsToldOnTheStatusLine_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("status");
    // The last byte of the reply is the verdict: 01 gives true and 00 gives false. An empty reply
    // stands for a board that does not answer.
    QTest::newRow("ok") << QByteArray::fromHex("9e01") << true << QStringLiteral("Baud update OK!");
    QTest::newRow("failed") << QByteArray::fromHex("9e00") << false << QStringLiteral("Baud update failed");
    QTest::newRow("silent") << QByteArray() << false << QStringLiteral("Waiting for baud update timed out");
}

void TestSetupWizards::bitRateChangeIsToldOnTheStatusLine()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, result);
    QFETCH(QString, status);
    QVERIFY(mSession->isPortConnected());
    if (reply.isEmpty())
        mBoard->board().silence(COMM_CAN_UPDATE_BAUD_ALL);
    else
        mBoard->board().answer(COMM_CAN_UPDATE_BAUD_ALL, reply);
    // A copy of the waits, since CanBatch::waits() gives access to the shared ones, which the next
    // line changes.
    const CanBatch::Waits waits = CanBatch::waits();
    CanBatch::waits().replyMs = 300; // a silent board's verdict without its real wait
    QSignalSpy statuses(mSession, &RuxoInterface::statusMessage);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    const bool ok = Utility::canUpdateBaudAllBlocking(mSession, 500);
    // Put back before the first check, because a failing check returns at once and would leave the
    // short wait to the other tests.
    CanBatch::waits() = waits;
    QCOMPARE(ok, result);
    // The text and the success flag must agree in the same message; a right text with the wrong
    // flag is not counted.
    const auto told = std::count_if(statuses.cbegin(), statuses.cend(), [&](const QList<QVariant> &args) {
        return args.at(0).toString() == status && args.at(1).toBool() == result;
    });
    QCOMPARE(told, 1);
    QCOMPARE(dialogs.size(), 0);
}

void TestSetupWizards::withoutLinkTheButtonsOnlySaySo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("input") << "startInputWizardButton"
                           << "Input Setup Wizard"
                           << "inputWizardDialog";
    QTest::newRow("imu") << "startImuWizardButton"
                         << "IMU Setup Wizard"
                         << "imuWizardDialog";
}

void TestSetupWizards::withoutLinkTheButtonsOnlySaySo()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, dialog);
    QTRY_VERIFY(!mSession->isPortConnected());
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    // Catches whatever the command layer would send, so the last check can show that a refused
    // wizard asks for nothing.
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    // Goes through the button's own handler, as that is where the refusal must come from.
    QMetaObject::invokeMethod(find(button), "clicked");
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), title);
    QCOMPARE(
        dialogs.first().at(1).toString(),
        QStringLiteral("You are not connected to the RUXO. Please connect in order to run this wizard."));
    QCoreApplication::processEvents(); // the wizard would open on a 0 ms timer
    QVERIFY(!find(dialog)->property("visible").toBool());
    QCOMPARE(sent.size(), 0);
}

BRINDLOW_APP_TEST_MAIN(TestSetupWizards, "tst_setupwizards")

#include "tst_setupwizards.moc"
