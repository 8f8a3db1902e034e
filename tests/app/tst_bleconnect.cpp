// Bluetooth LE in the running application, through the scripted backend:
// the connect screen scans, names and prefers devices and connects to the
// simulated controller behind one; the pairing dialog pairs and unpairs the
// connected board against the scripted board.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeblebackend.h"
#include "fakeboard.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "links/bleuart.h"
#include "protocol/commandids.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxo.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QtTest>

namespace {

// Drives one application window, built in initTestCase and shared by the tests that follow, by
// invoking QML methods and reading properties back. The Bluetooth side runs through the fake
// backend that the factory hands out, with a virtual controller attached at the address below. The
// pairing tests instead connect over loopback TCP to a FakeBoard of their own, whose held
// configuration counts the writes that reach it. Titles of the session's message dialogs collect
// in one list, which a test clears before the action whose dialog it expects. Tests that connect
// also disconnect at their end, leaving the session free for the next one.
const QString boardAddress = QStringLiteral("C1:22:33:44:55:66");

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first and cleanupTestCase
// last. The order matters: the scan test counts on exactly one scan having started since the
// window came up.
class TestBleConnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scanListsNamesAndPrefersDevices();
    void connectsOverBluetooth();
    void pairingDialogPairsTheConnectedBoard();
    void pairingRefusedInLimitedMode();
    void unpairWithoutAcknowledgementKeepsTheEntry();
    void lateAcknowledgementOfAnEarlierWriteConfirmsNoUnpairing();
    void cleanupTestCase();

private:
    QQuickWindow *window() const;
    QObject *object(const char *name) const;
    QQuickItem *shownItem(const char *name) const;
    QVariantMap entry(int index) const;
    int entries() const;
    void saveScreenshot(const QString &name);
    bool connectToBoard(FakeBoard &board);
    QObject *pairingDialog() const;

    QmlUi *mUi = nullptr;
    // mUi is still null when this initializer runs, and must stay declared above the probe.
    // Lookups through the probe are of use only once initTestCase has created the interface.
    AppWindowProbe mProbe{mUi};
    // Borrowed: the factory gives each backend to the parent it is called with, and this points at
    // the latest one.
    FakeBleBackend *mBackend = nullptr;
    VirtualRuxo mController;
    // Titles only, in order of arrival since initTestCase or the last clear().
    QStringList mDialogs;
};

QQuickWindow *TestBleConnect::window() const
{
    return mProbe.window();
}

QObject *TestBleConnect::object(const char *name) const
{
    return mProbe.object(name);
}

// The start page's pairing dialog; the page is built when the window first
// shows it, the dialog when first opened.
QObject *TestBleConnect::pairingDialog() const
{
    QObject *dialog = nullptr;
    // Each pass asks the slot to build its content and then looks for the dialog again, so a page
    // that is not there yet is simply retried. After qWaitFor's default five seconds the result is
    // null, which callers must expect.
    const bool built = QTest::qWaitFor([&] {
        if (QObject *slot = object("pairingDialogSlot"))
            QMetaObject::invokeMethod(slot, "built");
        return (dialog = object("pairingDialogItem")) != nullptr;
    });
    return built ? dialog : nullptr;
}

QQuickItem *TestBleConnect::shownItem(const char *name) const
{
    return mProbe.shownItem(name);
}

QVariantMap TestBleConnect::entry(int index) const
{
    return mProbe.entry(index);
}

int TestBleConnect::entries() const
{
    return mProbe.entries();
}

void TestBleConnect::saveScreenshot(const QString &name)
{
    // A failing QVERIFY returns from this helper only: the test is marked failed, but the calling
    // function goes on.
    QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
}

void TestBleConnect::initTestCase()
{
    // Must be installed before the QmlUi exists, because a scan already runs at start and has to
    // reach the fake backend.
    BleUart::setBackendFactory([this](QObject *parent) {
        mBackend = new FakeBleBackend;
        mBackend->setParent(parent);
        mBackend->attach(boardAddress, &mController);
        return mBackend;
    });
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // Only the title is kept. A test that needs the message text makes its own connection, as
    // pairingRefusedInLimitedMode does.
    connect(QmlUi::session(), &RuxoInterface::messageDialog, this,
            [this](const QString &title, const QString &, bool, bool) { mDialogs << title; });
}

void TestBleConnect::scanListsNamesAndPrefersDevices()
{
    // The scan at start found an adapter and ran.
    QCOMPARE(mBackend->scansStarted, 1);
    // Ends the scan from start, so that the one requested next is a fresh scan and moves the count
    // from 1 to 2.
    mBackend->finishScan();
    QObject *screen = object("connectScreen");
    QVERIFY(QMetaObject::invokeMethod(screen, "startBleScan", Q_ARG(QVariant, true)));
    QCOMPARE(mBackend->scansStarted, 2);
    QVERIFY(screen->property("scanning").toBool());
    mBackend->advertise(boardAddress, QStringLiteral("Board"), {BleUart::serviceUuid()});
    mBackend->advertise(QStringLiteral("C1:00:00:00:00:09"), QStringLiteral("Other"),
                        {BleUart::serviceUuid()});
    // Advertises no service, so it must not be listed: three devices are announced and two entries
    // are expected.
    mBackend->advertise(QStringLiteral("C1:00:00:00:00:0A"), QStringLiteral("Speaker"), {});
    mBackend->finishScan();
    QVERIFY(!screen->property("scanning").toBool());
    QTRY_COMPARE(entries(), 2);
    QCOMPARE(entry(0).value(QStringLiteral("name")).toString(),
             QStringLiteral("Board\n[") + boardAddress + "]");
    QCOMPARE(entry(0).value(QStringLiteral("connectionType")).toInt(), 0);

    // "Preferred" is stored at once, so the next scan's filter sees it.
    QVERIFY(QMetaObject::invokeMethod(
        screen, "setPreferred", Q_ARG(QVariant, QStringLiteral("C1:00:00:00:00:09")), Q_ARG(QVariant, true)));
    // The preferred device moves to the front: address ending in 09 goes from index 1 to 0, and
    // the board from 0 to 1, which is why its new name is looked up in entry(1) below.
    QCOMPARE(entry(0).value(QStringLiteral("bleAddr")).toString(), QStringLiteral("C1:00:00:00:00:09"));
    QVERIFY(entry(0).value(QStringLiteral("preferred")).toBool());
    // A separate QSettings object, so the check reads what was really stored and not the screen's
    // own state.
    QSettings settings;
    settings.sync();
    QCOMPARE(settings.beginReadArray(QStringLiteral("blePreferred")), 1);
    settings.endArray();

    // "Set Name" replaces the advertised name.
    QVERIFY(QMetaObject::invokeMethod(screen, "setBleName", Q_ARG(QVariant, boardAddress),
                                      Q_ARG(QVariant, QStringLiteral("My board"))));
    QCOMPARE(entry(1).value(QStringLiteral("name")).toString(),
             QStringLiteral("My board\n[") + boardAddress + "]");
    // The stored name is the bare one; the line with the address in brackets belongs to the list
    // entry alone.
    QCOMPARE(QmlUi::session()->blePairings()->getBleName(boardAddress), QStringLiteral("My board"));
    QTRY_VERIFY(shownItem("blePreferredSwitch"));
    saveScreenshot(QStringLiteral("connect-ble-devices.png"));
}

void TestBleConnect::connectsOverBluetooth()
{
    RuxoInterface *session = QmlUi::session();
    QVERIFY(QMetaObject::invokeMethod(object("connectScreen"), "connectBle", Q_ARG(QVariant, boardAddress)));
    QTRY_VERIFY_WITH_TIMEOUT(session->fwRx(), 5000);
    QCOMPARE(session->getConnectedPortName(), QStringLiteral("Connected (BLE) to ") + boardAddress);
    QTRY_COMPARE(object("connectScreen")->property("opened").toBool(), false);
    // The list has not been cleared since initTestCase, so this covers start and scanning as well
    // as this connection.
    QVERIFY(!mDialogs.contains(QStringLiteral("BLE Error")));
    session->disconnectPort();
    QTRY_COMPARE(object("connectScreen")->property("opened").toBool(), true);
}

// Connects the session over TCP to a board that is already listening; false means that one of the
// two waits ran out.
bool TestBleConnect::connectToBoard(FakeBoard &board)
{
    RuxoInterface *session = QmlUi::session();
    session->disconnectPort();
    // fwRx() must drop first. Otherwise the wait at the end could succeed at once on the state
    // left by the previous link.
    if (!QTest::qWaitFor([&] { return !session->fwRx(); }, 2000))
        return false;
    session->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    return QTest::qWaitFor([&] { return session->fwRx(); }, 5000);
}

void TestBleConnect::pairingDialogPairsTheConnectedBoard()
{
    // Its confirmations wrap long texts: they must lay out in one pass.
    QTest::failOnWarning(QRegularExpression("Binding loop"));
    RuxoInterface *session = QmlUi::session();
    FakeBoard board;
    QVERIFY(board.listen());
    FakeBoard::ConfigStore &configs = board.board().holdConfigs("MC", "APP");
    QVERIFY(connectToBoard(board));
    const QString uuid = session->getConnectedUuid();
    QVERIFY(!uuid.isEmpty());

    // Taken after connecting, so that only writes caused by pairing count.
    const int writesBefore = configs.appWrites;
    QObject *pairing = pairingDialog();
    QVERIFY(pairing);
    QVERIFY(QMetaObject::invokeMethod(pairing, "openDialog"));
    QObject *dialog = object("pairingDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    saveScreenshot(QStringLiteral("pairing-dialog-open.png"));
    auto *face = dialog->property("background").value<QQuickItem *>();
    // Baseline brightness, measured before the question opens; the later measurement of the same
    // item must come out lower.
    const double dialogShown = AppWindowProbe::meanGrey(face);
    QVERIFY(QMetaObject::invokeMethod(pairing, "requestPair"));
    QObject *confirm = object("pairConfirm");
    QTRY_VERIFY(confirm->property("opened").toBool());
    // The question darkens the dialog it was opened from, in the dark theme
    // too (the style's own veil is light there).
    QTRY_VERIFY2(AppWindowProbe::meanGrey(face) < dialogShown,
                 qPrintable(QStringLiteral("%1 -> %2").arg(dialogShown).arg(AppWindowProbe::meanGrey(face))));
    // The dialog and its question over it follow the window's size.
    const QSize before = window()->size();
    QString why;
    QVERIFY2(AppWindowProbe::dialogFollowsResizes(confirm, {QSize(850, 450), QSize(400, 800)}, &why),
             qPrintable(why));
    QVERIFY2(AppWindowProbe::dialogPartsOutside(dialog).isEmpty(),
             qPrintable(AppWindowProbe::dialogPartsOutside(dialog).join(QStringLiteral(", "))));
    QTest::qWait(400); // the pages come back to their place
    saveScreenshot(QStringLiteral("pairing-confirm-resized-%1.png")
                       .arg(qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark"))));
    // Back to the size from before the resizes, so later steps and tests do not run in the 400 by
    // 800 window.
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
    mDialogs.clear();
    QMetaObject::invokeMethod(confirm, "accept");
    QTRY_VERIFY_WITH_TIMEOUT(mDialogs.contains(QStringLiteral("Pairing Successful!")), 5000);
    QVERIFY(configs.appWrites > writesBefore);
    QVERIFY(session->appConfig()->getParamBool(QStringLiteral("pairing_done")));
    QCOMPARE(session->blePairings()->getPairedUuids(), QStringList{uuid});
    QCOMPARE(object("pairedModel")->property("count").toInt(), 1);
    saveScreenshot(QStringLiteral("pairing-dialog.png"));

    // Unpairing, acknowledged, removes the entry.
    const int writesPaired = configs.appWrites;
    // The checks after this call do not wait, so the write, its acknowledgement and the removal of
    // the entry must all be finished when unpairConnected returns.
    QVERIFY(QMetaObject::invokeMethod(pairing, "unpairConnected"));
    QVERIFY(configs.appWrites > writesPaired);
    QVERIFY(!session->appConfig()->getParamBool(QStringLiteral("pairing_done")));
    QVERIFY(session->blePairings()->getPairedUuids().isEmpty());
    QCOMPARE(object("pairedModel")->property("count").toInt(), 0);
    QMetaObject::invokeMethod(dialog, "close");
    session->disconnectPort();
}

void TestBleConnect::pairingRefusedInLimitedMode()
{
    RuxoInterface *session = QmlUi::session();
    FakeBoard board;
    QVERIFY(board.listen());
    // Newer than this build knows: limited mode.
    board.board().firmware.major = 8;
    board.board().firmware.minor = 0;
    FakeBoard::ConfigStore &configs = board.board().holdConfigs("MC", "APP");
    QVERIFY(connectToBoard(board));
    QVERIFY(session->isLimitedMode());
    const int writesBefore = configs.appWrites;
    QStringList texts;
    // The lambda holds a reference to the local texts, while the connection's context is the test
    // object, which outlives it. The disconnect after the request is therefore required.
    auto c = connect(session, &RuxoInterface::messageDialog, this,
                     [&](const QString &, const QString &msg, bool, bool) { texts << msg; });
    QVERIFY(QMetaObject::invokeMethod(pairingDialog(), "requestPair"));
    disconnect(c);
    // Compares the whole list: exactly one message, delivered before requestPair returned.
    QCOMPARE(texts, QStringList{QStringLiteral("The firmware must be updated to pair this RUXO.")});
    QVERIFY(!object("pairConfirm")->property("opened").toBool());
    QCOMPARE(configs.appWrites, writesBefore);
    session->disconnectPort();
}

void TestBleConnect::unpairWithoutAcknowledgementKeepsTheEntry()
{
    RuxoInterface *session = QmlUi::session();
    FakeBoard board;
    QVERIFY(board.listen());
    FakeBoard::ConfigStore &configs = board.board().holdConfigs("MC", "APP");
    // The board still takes and counts writes but does not answer them, so appWrites can grow
    // without an acknowledgement.
    configs.silentOnWrites = true;
    QVERIFY(connectToBoard(board));
    // Starts from an empty list and adds the board directly, without the pairing dialog, so the
    // final comparison expects exactly this one entry.
    session->blePairings()->clearPairedUuids();
    QVERIFY(session->blePairings()->addPairedUuid(session->getConnectedUuid()));
    const int writesBefore = configs.appWrites;
    mDialogs.clear();
    QVERIFY(QMetaObject::invokeMethod(pairingDialog(), "unpairConnected"));
    QVERIFY(configs.appWrites > writesBefore);
    QVERIFY(mDialogs.contains(QStringLiteral("Unpair RUXO")));
    QCOMPARE(session->blePairings()->getPairedUuids(), QStringList{session->getConnectedUuid()});
    session->disconnectPort();
}

// The acknowledgements of a write sent just before come late, while the
// board takes the unpairing write without a word: they belong to the write
// before, so the unpairing is not confirmed and the entry stays.
void TestBleConnect::lateAcknowledgementOfAnEarlierWriteConfirmsNoUnpairing()
{
    RuxoInterface *session = QmlUi::session();
    FakeBoard board;
    QVERIFY(board.listen());
    board.board().holdConfigs("MC", "APP");
    // Fetched after holdConfigs and kept, so that the replacement below can still pass each
    // request on to it.
    const FakeBoard::Responder set = board.board().responders.value(COMM_SET_APPCONF);
    // Shared, because the responder lambda is copied into the board while the test reads the same
    // counter at the end.
    auto copies = std::make_shared<int>(0);
    board.board().respond(COMM_SET_APPCONF, [set, copies](const QByteArray &request) {
        FakeBoard::Reply reply = set(request);
        // Requests 1 and 2 count as the earlier write and are answered 300 ms late; from request 3
        // on the reply is empty. The original responder has run by then in either case, so the
        // board has taken the write.
        if (++*copies > 2)
            return FakeBoard::Reply{};
        reply.delayMs = 300;
        return reply;
    });
    QVERIFY(connectToBoard(board));
    session->blePairings()->clearPairedUuids();
    QVERIFY(session->blePairings()->addPairedUuid(session->getConnectedUuid()));
    mDialogs.clear();
    // Nothing waits between this write and the unpairing, so the delayed answers can arrive while
    // the unpairing waits for its own.
    session->commands()->setAppConf();
    QVERIFY(QMetaObject::invokeMethod(pairingDialog(), "unpairConnected"));
    // Proves that a request beyond the first two arrived and went unanswered; without it the test
    // could pass without reaching the silent case.
    QVERIFY(*copies > 2);
    QVERIFY(mDialogs.contains(QStringLiteral("Unpair RUXO")));
    QCOMPARE(session->blePairings()->getPairedUuids(), QStringList{session->getConnectedUuid()});
    session->disconnectPort();
}

void TestBleConnect::cleanupTestCase()
{
    // Deleted here, while the application object and mController still exist; the backend was
    // given a pointer to that controller.
    delete mUi;
    mUi = nullptr;
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
BRINDLOW_APP_TEST_MAIN(TestBleConnect, "tst_bleconnect")
#include "tst_bleconnect.moc"
