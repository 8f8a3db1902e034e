// The tools a builder uses at the bench, in the running full interface: the
// Terminal tab and the manual motor control dialog against the simulated
// controller; the throttle mapping tools, the Bluetooth module dialog and
// the remote pairing panel against a scripted board; screenshots of the
// terminal and of the controls over the realtime tab in the build folder.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// QML's own warnings about the pages of this test.
bool fromTools(const QString &msg)
{
    // The names are matched whole, directly followed by ".qml": ConfigPageApp.qml counts, a
    // ConfigPageAppExtra.qml would not. Add a page here when a new test opens it, or its warnings
    // go unnoticed.
    static const QRegularExpression pages(QStringLiteral(
        "^qrc:/mobile/(Terminal|Controls|InputMapTool|PpmMap|AdcMap|NrfPair|BleSetupDialog|StartPage|"
        "ConfigPageApp)\\.qml"));
    return pages.match(msg).hasMatch();
}

// Expected payloads are written as hex, with the command id as the first byte: "14" is a single
// byte of value 0x14, not two characters.
QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The payloads sent whose command id is one of `ids`.
QList<QByteArray> sentWith(const QSignalSpy &sent, const QList<int> &ids)
{
    // Other traffic, such as polling, shares the dataToSend signal, so tests compare a filtered
    // list. Order is kept and repeats stay in, which lets a comparison catch a command sent twice.
    QList<QByteArray> out;
    for (const QList<QVariant> &args : sent) {
        const QByteArray p = args.at(0).toByteArray();
        // The cast to quint8 is needed because char may be signed: the id 0x9C would read as -100
        // and never match 156. Empty payloads are skipped first, as they have no first byte to
        // read.
        if (!p.isEmpty() && ids.contains(quint8(p.at(0))))
            out.append(p);
    }
    return out;
}

// The commands that move or brake the motor. Filtering by the whole group, not by the expected id
// alone, also exposes a motor command of the wrong kind.
const QList<int> motorIds{COMM_SET_DUTY_CYCLE, COMM_SET_CURRENT, COMM_SET_CURRENT_BRAKE, COMM_SET_RPM,
                          COMM_SET_POS};

// Builds the board's answer to a PPM request: the command id, then the decoded value and the pulse
// length, both as 32-bit numbers scaled by 1e6. A pulse of 1.5 ms travels as 1500000.
QByteArray ppmReading(double value, double pulseMs)
{
    VByteArray vb;
    vb.vbAppendUint8(COMM_GET_DECODED_PPM);
    vb.vbAppendDouble32(value, 1e6);
    vb.vbAppendDouble32(pulseMs, 1e6);
    return vb;
}

} // namespace

// The slots run in declaration order and build on each other. Up to screenshots() the session
// talks to the simulated controller; ppmToolLearnsAndWrites() then connects the scripted board,
// which the later tests expect to find connected. pairingWithoutAnswer() must be the first to
// start a pairing, because it checks that the panel does not exist yet, and the pairing tests
// after it use the panel it created.
class TestBenchTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        // Called after each test function and after each data row, so a QML warning is reported
        // against the row that produced it.
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void terminalSendsAndShowsReplies();
    void terminalMenuPayloads_data();
    void terminalMenuPayloads();
    void terminalAppendsEachPrint();
    void terminalGreysForFriend();
    void terminalWrapsLongLines_data();
    void terminalWrapsLongLines();
    void controlsPressAndRelease_data();
    void controlsPressAndRelease();
    void controlsReleaseButtonAlwaysReleases();
    void controlsKeepAliveOnlyWhileShown();
    void controlsSwipeAwayReleases();
    void screenshots();

    void ppmToolLearnsAndWrites();
    void ppmToolRefusesNarrowRange();
    void adcToolRefusesResetMapping();
    void mappingToolsSilentWhenHiddenOrOffline();
    void bleModulePayloads_data();
    void bleModulePayloads();
    void bluetoothButtonOpensSetupWhenModuleAllows();
    void pairingWithoutAnswer();
    void pairingEndsOutOfView_data();
    void pairingEndsOutOfView();
    void pairingAnswered();
    void pairingCountdownTicksOnlyWhileCounting();
    void cleanupTestCase();

private:
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Looks an object up by objectName anywhere below the window. Ask for QQuickItem where
    // geometry, visibility or the enabled state is needed; the result is null when the name is
    // missing or the object is of another type.
    template<typename T = QObject> T *find(const QString &name) const
    {
        return window()->findChild<T *>(name);
    }
    // Shows the tab with this title; false when there is none.
    bool showTab(const QString &title) const { return AppWindowProbe(mUi).showTabTitled(title); }
    QObject *terminal();
    QObject *openControls();
    void connectBoard();
    QObject *appPageTool(const QString &dialog, const QString &tool);

    QmlUi *mUi = nullptr;
    RuxoInterface *mSession = nullptr;
    Commands *mCommands = nullptr;
    // The scripted board, replaced by each connectBoard() and kept between tests. Null while the
    // tests still run against the simulated controller.
    std::unique_ptr<FakeBoard> mBoard;
    // Pulse length in milliseconds that the board reports. The reply reads it at each request, so
    // a test turns the throttle by assigning it and waiting for msNow to follow.
    double mPulseMs = 1.0;
};

void TestBenchTools::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QmlWarnings::counts() = fromTools;
    QmlWarnings::install();
    mSession = QmlUi::session();
    mCommands = mSession->commands();
    QVERIFY(QMetaObject::invokeMethod(mSession, "connectVirtual"));
    // The firmware answer marks the simulated controller as ready; the connect screen has to be
    // gone as well before the tests use the tabs behind it.
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    QTRY_COMPARE(find("connectScreen")->property("opened").toBool(), false);
}

// Shows the Terminal tab and returns its page, or null when the tab is missing or the page is not
// ready within five seconds. Safe to repeat at the start of each test, whichever tab was shown
// before.
QObject *TestBenchTools::terminal()
{
    if (!showTab(QStringLiteral("Terminal")))
        return nullptr;
    // Loaded asynchronously: complete once its loader has it as its item.
    const bool loaded = QTest::qWaitFor(
        [this] {
            auto *page = find<QQuickItem>("terminalPage");
            // The page's parent item is its loader. Finding the page by name is not enough, as it
            // can be in the tree before its loader has finished with it.
            return page && page->parentItem() &&
                   page->parentItem()->property("item").value<QObject *>() == page;
        },
        5000);
    return loaded ? find("terminalPage") : nullptr;
}

// Returns the dialog once it is open and its pages can be found, or null after the wait runs out.
// Callers close it again, since the same dialog serves all the controls tests.
QObject *TestBenchTools::openControls()
{
    // Built when first opened; the loader forwards the call.
    QMetaObject::invokeMethod(find("controlsLoader"), "openDialog");
    QObject *dialog = find("controlsDialog");
    // Open, and the pages built asynchronously ready.
    const bool ready = QTest::qWaitFor([&] {
        return dialog->property("opened").toBool() && find("controlsCurrent") && find("controlsRpm") &&
               find("controlsPosition");
    });
    return ready ? dialog : nullptr;
}

void TestBenchTools::terminalSendsAndShowsReplies()
{
    QObject *page = terminal();
    QVERIFY(page);
    auto *input = find("terminalInput");
    auto *console = find("terminalConsole");
    // Two ends of the exchange: dataToSend carries the payload leaving the command layer,
    // printReceived the text that comes back from the controller.
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QSignalSpy printed(mCommands, &Commands::printReceived);
    input->setProperty("text", QStringLiteral("faults"));
    QMetaObject::invokeMethod(find("terminalSend"), "clicked");
    // The payload is the command id and the bare text, with no terminator: 0x14 followed by
    // "faults". The comparison runs straight after the click, so sending must not wait for a later
    // event.
    QCOMPARE(sentWith(sent, {COMM_TERMINAL_CMD}), QList<QByteArray>{bytes("14") + "faults"});
    QCOMPARE(input->property("text").toString(), QString());
    QVERIFY(printed.wait(3000));
    // A line break goes in front of each print rather than behind it, hence the leading "\n" in a
    // console that was empty.
    QTRY_COMPARE(console->property("text").toString(),
                 QStringLiteral("\nNo faults registered since startup"));

    // An empty line is sent as an empty command.
    sent.clear();
    QMetaObject::invokeMethod(find("terminalSend"), "clicked");
    QCOMPARE(sentWith(sent, {COMM_TERMINAL_CMD}), QList<QByteArray>{bytes("14")});

    // Return in the command line sends, as SEND does.
    sent.clear();
    auto *field = qobject_cast<QQuickItem *>(input);
    QVERIFY(field);
    field->setProperty("text", QStringLiteral("help"));
    // Key events go to the item with active focus, so without this Return would not reach the
    // command line.
    field->forceActiveFocus();
    QTest::keyClick(field->window(), Qt::Key_Return);
    QCOMPARE(sentWith(sent, {COMM_TERMINAL_CMD}), QList<QByteArray>{bytes("14") + "help"});
    QCOMPARE(input->property("text").toString(), QString());

    QMetaObject::invokeMethod(find("terminalClear"), "clicked");
    QCOMPARE(console->property("text").toString(), QString());
}

// Each row's name is also the label the menu entry must show, and the item number is its place in
// the menu. Reordering or renaming an entry means changing the row with it.
void TestBenchTools::terminalMenuPayloads_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("Print Faults") << 0 << QByteArray(bytes("14") + "faults");
    QTest::newRow("Print Threads") << 1 << QByteArray(bytes("14") + "threads");
    QTest::newRow("Show Help") << 2 << QByteArray(bytes("14") + "help");
    QTest::newRow("Reboot") << 3 << bytes("1D");
    QTest::newRow("Shutdown") << 4 << bytes("9C0000");
    QTest::newRow("Restart LispBM") << 5 << bytes("8501");
}

void TestBenchTools::terminalMenuPayloads()
{
    QFETCH(int, item);
    QFETCH(QByteArray, payload);
    QVERIFY(terminal());
    QObject *menu = find("terminalMenu");
    QQuickItem *entry = nullptr;
    // Entries are fetched by position through the menu's own itemAt, which returns null past the
    // end.
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, item));
    QVERIFY(entry);
    QCOMPARE(entry->property("text").toString(), QString::fromLatin1(QTest::currentDataTag()));
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QMetaObject::invokeMethod(entry, "triggered");
    // Filters by the id of the expected payload itself, so one test body serves terminal commands
    // and the entries that have a command of their own.
    QCOMPARE(sentWith(sent, {quint8(payload.at(0))}), QList<QByteArray>{payload});
}

void TestBenchTools::terminalAppendsEachPrint()
{
    QVERIFY(terminal());
    auto *console = find("terminalConsole");
    // The console keeps its text between tests, so it is emptied before an exact comparison.
    QMetaObject::invokeMethod(find("terminalClear"), "clicked");
    Q_EMIT mCommands->printReceived(QStringLiteral("a"));
    Q_EMIT mCommands->printReceived(QStringLiteral("b"));
    QCOMPARE(console->property("text").toString(), QStringLiteral("\na\nb"));
}

void TestBenchTools::terminalGreysForFriend()
{
    QQuickItem *page = qobject_cast<QQuickItem *>(terminal());
    QVERIFY(page);
    // Three calls below, two signals: true changes the state, the second true does not, false
    // changes it back. The page must be enabled at the start for that count to hold.
    QSignalSpy changed(mSession, &RuxoInterface::hubFriendChanged);
    QVERIFY(page->isEnabled());
    mSession->setHubFriend(true);
    QVERIFY(mSession->isHubFriend());
    QVERIFY(!page->isEnabled());
    mSession->setHubFriend(true); // no change, no signal
    mSession->setHubFriend(false);
    QVERIFY(page->isEnabled());
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
}

void TestBenchTools::terminalWrapsLongLines_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// A line longer than the console is wide wraps, a word too long for a line
// of its own included: the console never scrolls sideways, and the end of
// the newest line shows without a sideways scroll, at each window shape.
void TestBenchTools::terminalWrapsLongLines()
{
    QFETCH(QSize, size);
    // Put back at the end, so the tests that follow run in the window shape they had before.
    const QSize before = window()->size();
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    QVERIFY(terminal());
    auto *console = find<QQuickItem>("terminalConsole");
    QVERIFY(console);
    // The view the console scrolls in.
    QQuickItem *view = console->parentItem();
    // Climbs from the text to the nearest Flickable, whose viewport and content width decide what
    // a reader sees and whether the console can move sideways.
    while (view && !view->inherits("QQuickFlickable"))
        view = view->parentItem();
    QVERIFY(view);
    QMetaObject::invokeMethod(find("terminalClear"), "clicked");
    // 216 characters with spaces, which can wrap between words.
    const QString words =
        QStringLiteral("Thread main: stack 1024 free 312 prio 64 state READY; ").repeated(4);
    // 128 characters without a space, which can wrap only by breaking inside the word.
    const QString token = QStringLiteral("0123456789abcdef").repeated(8);
    Q_EMIT mCommands->printReceived(words);
    for (int i = 0; i < 40; ++i)
        Q_EMIT mCommands->printReceived(QStringLiteral("line %1").arg(i));
    Q_EMIT mCommands->printReceived(token + QStringLiteral(" END"));
    // Laid out and scrolled to the end: the last character where a reader
    // looks for it.
    QRectF shown;
    QRectF at;
    const auto endInView = [&] {
        // Grabbing renders a frame, so the layout and scroll position measured next are current.
        window()->grabWindow();
        QRectF end;
        // The rectangle at position `length` is where a cursor behind the last character would
        // stand, that is the end of the newest line.
        QMetaObject::invokeMethod(console, "positionToRectangle", Q_RETURN_ARG(QRectF, end),
                                  Q_ARG(int, console->property("length").toInt()));
        // Both rectangles are compared in scene coordinates. The view is widened by half a pixel
        // on each side so that rounding in the layout does not fail the check.
        shown = AppWindowProbe::sceneRect(view).adjusted(-0.5, -0.5, 0.5, 0.5);
        at = console->mapRectToScene(end);
        return shown.contains(at);
    };
    // `shown` and `at` are declared outside the lambda so that the failure text can give the last
    // places measured.
    QTRY_VERIFY2(endInView(), qPrintable(QStringLiteral("the end at %1,%2, the view %3,%4 %5x%6")
                                             .arg(at.x())
                                             .arg(at.y())
                                             .arg(shown.x())
                                             .arg(shown.y())
                                             .arg(shown.width())
                                             .arg(shown.height())));
    // Content no wider than the view leaves nothing to scroll sideways; the half pixel is for
    // rounding again.
    QVERIFY2(view->property("contentWidth").toReal() <= view->width() + 0.5,
             qPrintable(QStringLiteral("content %1 wide in a view of %2")
                            .arg(view->property("contentWidth").toReal())
                            .arg(view->width())));
    QVERIFY(console->property("lineCount").toInt() > 42);
    QVERIFY(AppWindowProbe(mUi).saveScreenshot(
        QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
        QStringLiteral("benchtools-terminal-%1.png").arg(AppWindowProbe::sizeName(size))));
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
}

// The button is named "page:label", and an empty `released` column means that nothing may be sent
// on release.
void TestBenchTools::controlsPressAndRelease_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("continueAfter");
    QTest::addColumn<QByteArray>("pressed");
    QTest::addColumn<QByteArray>("released");
    // Letting go sends a current of zero in every mode, whether the button set current, duty,
    // speed or position.
    const QByteArray release = bytes("0600000000");
    // The four bytes behind the id are a signed 32-bit number, high byte first: 00000BB8 is 3000
    // and FFFFF448 is -3000. REV is therefore the same command as FWD with the sign turned.
    QTest::newRow("current REV") << "controlsCurrent:Set REV" << false << bytes("06FFFFF448") << release;
    QTest::newRow("current FWD") << "controlsCurrent:Set FWD" << false << bytes("0600000BB8") << release;
    QTest::newRow("brake") << "controlsCurrent:Brake" << false << bytes("0700000BB8") << release;
    QTest::newRow("duty FWD") << "controlsDuty:Set FWD" << false << bytes("0500002710") << release;
    // A duty of zero is a command of its own (05) and holds the motor braked; the release that
    // follows is a current of zero (06). The ids tell the two apart, as their values are the same.
    QTest::newRow("duty brake") << "controlsDuty:0 Duty (brake)" << false << bytes("0500000000") << release;
    QTest::newRow("rpm FWD") << "controlsRpm:Set FWD" << false << bytes("0800000BB8") << release;
    QTest::newRow("rpm REV") << "controlsRpm:Set REV" << false << bytes("08FFFFF448") << release;
    QTest::newRow("position") << "controlsPosition:Set" << false << bytes("0901312D00") << release;
    QTest::newRow("current REV, continue")
        << "controlsCurrent:Set REV" << true << bytes("06FFFFF448") << QByteArray();
}

void TestBenchTools::controlsPressAndRelease()
{
    QFETCH(QString, button);
    QFETCH(bool, continueAfter);
    QFETCH(QByteArray, pressed);
    QFETCH(QByteArray, released);
    QObject *dialog = openControls();
    QVERIFY(dialog);
    // The part before the colon names the page: "controlsCurrent:Set REV" gives "controlsCurrent",
    // whose box is "controlsCurrent:continue".
    const QString pageName = button.section(QLatin1Char(':'), 0, 0);
    QObject *continueBox = find(pageName + ":continue");
    QVERIFY(continueBox);
    continueBox->setProperty("checked", continueAfter);
    QObject *b = find(button);
    QVERIFY(b);
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QMetaObject::invokeMethod(b, "pressed");
    // Exactly one motor command per press. The spy is then cleared, so the next comparison sees
    // the release alone.
    QCOMPARE(sentWith(sent, motorIds), QList<QByteArray>{pressed});
    sent.clear();
    QMetaObject::invokeMethod(b, "released");
    QCOMPARE(sentWith(sent, motorIds),
             released.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{released});
    // The dialog outlives this row, so a box left ticked would suppress the release in the next
    // one.
    continueBox->setProperty("checked", false);
    QMetaObject::invokeMethod(dialog, "close");
}

void TestBenchTools::controlsReleaseButtonAlwaysReleases()
{
    QObject *dialog = openControls();
    QVERIFY(dialog);
    // With this box ticked, letting go of a set button sends nothing. The Release button has to
    // stop the motor all the same.
    find("controlsDuty:continue")->setProperty("checked", true);
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QMetaObject::invokeMethod(find("controlsDuty:Release"), "clicked");
    QCOMPARE(sentWith(sent, motorIds), QList<QByteArray>{bytes("0600000000")});
    find("controlsDuty:continue")->setProperty("checked", false);
    QMetaObject::invokeMethod(dialog, "close");
}

void TestBenchTools::controlsKeepAliveOnlyWhileShown()
{
    QObject *timer = find("controlsAliveTimer");
    QCOMPARE(timer->property("interval").toInt(), 200);
    QVERIFY(timer->property("repeat").toBool());
    // The timer runs with the dialog closed too; what depends on visibility is whether a tick
    // sends anything.
    QVERIFY(timer->property("running").toBool());
    QObject *dialog = find("controlsDialog");
    // The previous test closed the dialog, but its closing transition may still be under way.
    QTRY_VERIFY(!dialog->property("visible").toBool());

    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QMetaObject::invokeMethod(timer, "triggered");
    QCOMPARE(sentWith(sent, {COMM_ALIVE}).size(), 0);

    QVERIFY(openControls());
    // While the dialog opened, the real timer may have ticked and sent keep-alives. Clearing here
    // and comparing without returning to the event loop leaves just the tick made by hand.
    sent.clear();
    QMetaObject::invokeMethod(timer, "triggered");
    QCOMPARE(sentWith(sent, {COMM_ALIVE}), QList<QByteArray>{bytes("1E")});
    // Closing sends no release of its own.
    sent.clear();
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // No motor command on closing: a motor left running by the continue box keeps its last
    // command.
    QCOMPARE(sentWith(sent, motorIds).size(), 0);
}

void TestBenchTools::controlsSwipeAwayReleases()
{
    QObject *dialog = openControls();
    QVERIFY(dialog);
    auto *button = find<QQuickItem>("controlsCurrent:Set FWD");
    QVERIFY(button);
    // A position inside the button is needed for the real mouse events, so the button must be laid
    // out first.
    QTRY_VERIFY(button->isVisible() && button->width() > 0);
    QTest::qWait(300); // the swipe view at rest on the first page
    QQuickWindow *w = window();
    const QPoint start = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QTest::mousePress(w, Qt::LeftButton, {}, start);
    QCOMPARE(sentWith(sent, motorIds), QList<QByteArray>{bytes("0600000BB8")});
    // A drag far past the threshold: the pages take the gesture over.
    for (int dx = 10; dx <= 200; dx += 10)
        QTest::mouseMove(w, start - QPoint(dx, 0), 5);
    // The finger ends 200 pixels to the left, where the last of the twenty moves put it, outside
    // the button's own gesture.
    QTest::mouseRelease(w, Qt::LeftButton, {}, start - QPoint(200, 0));
    QCOMPARE(sentWith(sent, motorIds).last(), bytes("0600000000"));
    // Two in all, the press and one release. The swipe taking over the gesture and the mouse
    // button coming up must not each send one.
    QCOMPARE(sentWith(sent, motorIds).size(), 2);
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

void TestBenchTools::screenshots()
{
    QQuickWindow *w = window();
    QVERIFY(terminal());
    Q_EMIT mCommands->printReceived(QStringLiteral("Fault: none\nThreads: 12 running"));
    QTest::qWait(600); // the swipe and a few frames
    QVERIFY(w->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/benchtools-terminal.png")));

    QVERIFY(showTab(QStringLiteral("RT Data")));
    QObject *dialog = openControls();
    QVERIFY(dialog);
    // Partly transparent, so the picture shows the realtime tab through the dialog.
    find("controlsOpacity")->setProperty("value", 0.7);
    QTest::qWait(600);
    QVERIFY(w->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/benchtools-controls.png")));
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());

    QVERIFY(showTab(QStringLiteral("Start")));
    QTest::qWait(600);
    QVERIFY(w->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/benchtools-start.png")));
}

// A board whose PPM input reads mPulseMs, and whose firmware says its
// Bluetooth module takes a name and a PIN.
void TestBenchTools::connectBoard()
{
    // The link in use, to the simulated controller or to an earlier board, is closed first. Only
    // once the session reports it gone is the old FakeBoard replaced, which destroys it.
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->isPortConnected());
    mBoard = std::make_unique<FakeBoard>();
    QVERIFY(mBoard->listen());
    // Set before connecting, because the session learns what the module supports from the firmware
    // answer at connection.
    mBoard->board().firmware.nrfNameSupported = true;
    mBoard->board().firmware.nrfPinSupported = true;
    // The lambda captures the test object, not a value, so each request is answered with the
    // mPulseMs of that moment.
    mBoard->board().respond(COMM_GET_DECODED_PPM, [this](const QByteArray &) {
        return FakeBoard::Reply{{ppmReading(0.0, mPulseMs)}};
    });
    mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx() && mBoard->isConnected(), 5000);
}

// Opens the app page's dialog and returns the tool inside it.
QObject *TestBenchTools::appPageTool(const QString &dialog, const QString &tool)
{
    // The page is loaded asynchronously, so it is awaited by name. A missing tab, a page that does
    // not arrive and a dialog that does not open all give null, which callers check with QVERIFY.
    if (!showTab(QStringLiteral("App Cfg")) ||
        !QTest::qWaitFor([this] { return find("configPageApp") != nullptr; }, 3000))
        return nullptr;
    // The dialog is looked up below the app page and must exist there. The tool is looked up only
    // once the dialog is open.
    QObject *d = find("configPageApp")->findChild<QObject *>(dialog);
    QMetaObject::invokeMethod(d, "open");
    return QTest::qWaitFor([d] { return d->property("opened").toBool(); }) ? find(tool) : nullptr;
}

void TestBenchTools::ppmToolLearnsAndWrites()
{
    connectBoard();
    QObject *ppm = appPageTool("ppmMappingDialog", "appPpmMap");
    QVERIFY(ppm);
    auto *mapping = ppm->property("mapping").value<QObject *>();
    // Reset once the readings are at the first pulse length, so no earlier
    // reading is still on its way.
    mPulseMs = 1.0;
    QTRY_COMPARE(mapping->property("msNow").toDouble(), 1.0);
    QMetaObject::invokeMethod(ppm, "reset");
    // Holds until the first reading comes in. It can be checked here because no events are
    // processed between the reset and this line.
    QVERIFY(mapping->property("resetDone").toBool());
    // The first reading after the reset starts the range.
    QTRY_VERIFY(!mapping->property("resetDone").toBool());
    // Readings of 1.0, 2.0 and 1.5 ms set the minimum, the maximum and the centre. Waiting for
    // each to show in msNow matters, as a value changed too early would never be polled.
    for (double ms : {1.0, 2.0, 1.5}) {
        mPulseMs = ms;
        QTRY_COMPARE(mapping->property("msNow").toDouble(), ms);
    }
    QObject *text = ppm->findChild<QObject *>(QStringLiteral("mappingText"));
    QCOMPARE(text->property("text").toString(),
             QStringLiteral("Value  : 0.00\nNow    : 1.5000 ms\nMin    : 1.0000 ms\nMax    : 2.0000 ms\n"
                            "Center : 1.5000 ms"));
    mPulseMs = 1.9;
    // 1.9 ms lies within the learned range but near its end: the current reading follows it, the
    // centre stays at 1.5.
    QTRY_COMPARE(mapping->property("msNow").toDouble(), 1.9);
    QCOMPARE(mapping->property("msCenter").toDouble(), 1.5);

    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    // The board may have been sent an app configuration before, so the check below is for growth
    // over this count and not for a fixed number.
    const int writesBefore = mBoard->receivedCount(COMM_SET_APPCONF);
    QMetaObject::invokeMethod(ppm->findChild<QObject *>(QStringLiteral("mappingApply")), "clicked");
    ConfigParams *app = mSession->appConfig();
    // Applying changes the session's configuration at once, so these values are compared without
    // waiting; the write to the board is awaited further down.
    QCOMPARE(app->getParamDouble(QStringLiteral("app_ppm_conf.pulse_start")), 1.0);
    QCOMPARE(app->getParamDouble(QStringLiteral("app_ppm_conf.pulse_end")), 2.0);
    QCOMPARE(app->getParamDouble(QStringLiteral("app_ppm_conf.pulse_center")), 1.5);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("Start, End and Center Pulselengths Applied"));
    QTRY_VERIFY(mBoard->receivedCount(COMM_SET_APPCONF) > writesBefore);
    QTest::qWait(400); // a few frames
    QVERIFY(window()->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/benchtools-ppm.png")));
}

void TestBenchTools::ppmToolRefusesNarrowRange()
{
    QObject *ppm = appPageTool("ppmMappingDialog", "appPpmMap");
    QVERIFY(ppm);
    auto *mapping = ppm->property("mapping").value<QObject *>();
    mPulseMs = 0.9;
    QTRY_COMPARE(mapping->property("msNow").toDouble(), 0.9);
    // Starts a new range at 0.9 ms, or the 1.0 to 2.0 ms learned in the previous test would still
    // be in force and valid.
    QMetaObject::invokeMethod(ppm->findChild<QObject *>(QStringLiteral("mappingReset")), "clicked");
    QTRY_VERIFY(!mapping->property("resetDone").toBool());
    for (double ms : {0.9, 1.3}) {
        mPulseMs = ms;
        QTRY_COMPARE(mapping->property("msNow").toDouble(), ms);
    }
    QCOMPARE(mapping->property("msMin").toDouble(), 0.9);
    // The readings span 0.4 ms, from 0.9 to 1.3, which the tool rejects; the 1.0 ms span of the
    // previous test was accepted.
    QVERIFY(!mapping->property("valid").toBool());

    ConfigParams *app = mSession->appConfig();
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QMetaObject::invokeMethod(ppm->findChild<QObject *>(QStringLiteral("mappingApply")), "clicked");
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Apply Mapping"));
    // The third argument of messageDialog tells success from failure: false here, true for the
    // Bluetooth setup's summary.
    QCOMPARE(dialogs.first().at(2).toBool(), false);
    QCOMPARE(sentWith(sent, {COMM_SET_APPCONF}).size(), 0);
    // 1.0 is what ppmToolLearnsAndWrites() applied, so this test relies on running after it. A
    // refused mapping must leave that value alone.
    QCOMPARE(app->getParamDouble(QStringLiteral("app_ppm_conf.pulse_start")), 1.0);
    QMetaObject::invokeMethod(find("configPageApp")->findChild<QObject *>("ppmMappingDialog"), "close");
}

void TestBenchTools::adcToolRefusesResetMapping()
{
    QObject *adc = appPageTool("adcMappingDialog", "appAdcMap");
    QVERIFY(adc);
    QMetaObject::invokeMethod(adc->findChild<QObject *>(QStringLiteral("mappingReset")), "clicked");
    // The voltage in force is not known in advance, so it is read now and compared after the
    // refusal.
    const double endBefore =
        mSession->appConfig()->getParamDouble(QStringLiteral("app_adc_conf.voltage_end"));
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    // Follows the reset with no events processed in between, so the mapping holds no reading yet
    // when Apply is clicked.
    QMetaObject::invokeMethod(adc->findChild<QObject *>(QStringLiteral("mappingApply")), "clicked");
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Apply Mapping"));
    QCOMPARE(sentWith(sent, {COMM_SET_APPCONF}).size(), 0);
    QCOMPARE(mSession->appConfig()->getParamDouble(QStringLiteral("app_adc_conf.voltage_end")), endBefore);
    QMetaObject::invokeMethod(find("configPageApp")->findChild<QObject *>("adcMappingDialog"), "close");
}

void TestBenchTools::mappingToolsSilentWhenHiddenOrOffline()
{
    QObject *ppm = appPageTool("ppmMappingDialog", "appPpmMap");
    QVERIFY(ppm);
    QObject *dialog = find("configPageApp")->findChild<QObject *>("ppmMappingDialog");
    QObject *poll = ppm->findChild<QObject *>(QStringLiteral("mappingPoll"));
    QCOMPARE(poll->property("interval").toInt(), 50);
    // Each poll asks for a reading (the command layer then sends it unless
    // the previous one is still unanswered).
    QSignalSpy due(ppm, SIGNAL(pollDue()));
    // Ticked by hand and compared at once, so the 50 ms timer cannot add a tick of its own to the
    // count.
    QMetaObject::invokeMethod(poll, "triggered");
    QCOMPARE(due.size(), 1);
    QTRY_VERIFY(mBoard->receivedCount(COMM_GET_DECODED_PPM) > 0);

    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!qobject_cast<QQuickItem *>(ppm)->isVisible());
    // Real ticks may have come in until the tool was hidden; they are dropped before the hidden
    // state is tested.
    due.clear();
    QMetaObject::invokeMethod(poll, "triggered");
    QCOMPARE(due.size(), 0);

    // Without a link: nothing asked, the learned values kept.
    auto *mapping = ppm->property("mapping").value<QObject *>();
    const double min = mapping->property("msMin").toDouble();
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->isPortConnected());
    QMetaObject::invokeMethod(dialog, "open");
    QTRY_VERIFY(qobject_cast<QQuickItem *>(ppm)->isVisible());
    QMetaObject::invokeMethod(poll, "triggered");
    // The spy has not been cleared since the dialog was closed, so this covers the whole time
    // offline as well as the tick made by hand.
    QCOMPARE(due.size(), 0);
    QCOMPARE(mapping->property("msMin").toDouble(), min);
    QMetaObject::invokeMethod(dialog, "close");
    // The tests that follow need a link again, and this also gives them a fresh board with an
    // empty record.
    connectBoard();
}

void TestBenchTools::bleModulePayloads_data()
{
    QTest::addColumn<bool>("nameOn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pinOn");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<QString>("summary");
    // A PIN is padded with zeros to six digits and ends in a zero byte: "12" becomes 58, the
    // characters "000012", then 00.
    QTest::newRow("pin 12") << false << "" << true << "12" << QList<QByteArray>{bytes("5830303030313200")}
                            << "New Pin : 000012\n";
    // An empty PIN is still sent, as the id and the closing zero byte alone; the summary reports
    // it as switching the PIN off.
    QTest::newRow("pin empty") << false << "" << true << "" << QList<QByteArray>{bytes("5800")}
                               << "Pin code disabled.\n";
    // The name "A" is sent like any other, but the summary reports it as a return to the default
    // name.
    QTest::newRow("name A") << true << "A" << false << "" << QList<QByteArray>{bytes("574100")}
                            << "Name reset to default value.\n";
    // The lengths are given because the payloads end in a zero byte, which a plain string
    // constructor would drop: id, five letters and zero make 7. The literals are split after the
    // id, or the "Be" of "Bench" and the digits of the PIN would be read as part of the hex
    // escape.
    QTest::newRow("name and pin") << true << "Bench" << true << "123456"
                                  << QList<QByteArray>{QByteArray("\x57"
                                                                  "Bench\0",
                                                                  7),
                                                       QByteArray("\x58"
                                                                  "123456\0",
                                                                  8)}
                                  << "New Name: Bench\nNew Pin : 123456\n";
}

void TestBenchTools::bleModulePayloads()
{
    QFETCH(bool, nameOn);
    QFETCH(QString, name);
    QFETCH(bool, pinOn);
    QFETCH(QString, pin);
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(QString, summary);
    QVERIFY(mSession->isPortConnected());
    QMetaObject::invokeMethod(find("startPage"), "openBluetoothSetup");
    QTRY_VERIFY(find("bleSetupDialog")->property("opened").toBool());
    // All four fields are set for each row, since the dialog keeps what the row before it left
    // there.
    find("bleNameBox")->setProperty("checked", nameOn);
    find("blePinBox")->setProperty("checked", pinOn);
    find("bleNameInput")->setProperty("text", name);
    find("blePinInput")->setProperty("text", pin);
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QMetaObject::invokeMethod(find("bleApply"), "clicked");
    // Filtering by both ids checks the order too, name before PIN, and that an unticked field
    // sends nothing.
    QCOMPARE(sentWith(sent, {COMM_SET_BLE_NAME, COMM_SET_BLE_PIN}), payloads);
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("BLE Setup"));
    QCOMPARE(dialogs.first().at(1).toString(), summary);
    QCOMPARE(dialogs.first().at(2).toBool(), true);
    QTRY_VERIFY(!find("bleSetupDialog")->property("visible").toBool());
    // Waits for the payload to arrive at the board, beyond having left the command layer. One
    // board serves all the rows, so the last payload must differ from row to row for the count to
    // be 1.
    QTRY_COMPARE(mBoard->received.count(payloads.last()), 1);
}

void TestBenchTools::bluetoothButtonOpensSetupWhenModuleAllows()
{
    QVERIFY(showTab(QStringLiteral("Start")));
    QObject *dialog = find("bleSetupDialog");
    QMetaObject::invokeMethod(find("startBluetoothButton"), "clicked");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("BLE Module Setup"));
    // Both boxes unticked: nothing to apply.
    find("bleNameBox")->setProperty("checked", false);
    find("blePinBox")->setProperty("checked", false);
    QVERIFY(!find<QQuickItem>("bleApply")->isVisible());
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

void TestBenchTools::pairingWithoutAnswer()
{
    QVERIFY(showTab(QStringLiteral("Start")));
    // The Bluetooth module's summary read and closed.
    if (QObject *message = find("messageDialog")) {
        QMetaObject::invokeMethod(message, "close");
        QTRY_VERIFY(!message->property("visible").toBool());
    }
    // The panel is made when the first pairing starts.
    QVERIFY(!find("startNrfPair"));
    // Where the configuration's buttons are, to stay while a pairing runs.
    auto *quickPair = find<QQuickItem>("startQuickPairButton");
    // Collects the places of the visible siblings that have a buttonText property, which leaves
    // out the pairing panel and other items in the same box. Grabbing the window first brings the
    // layout up to date.
    const auto buttonPlaces = [&] {
        window()->grabWindow(); // laid out
        QList<QRectF> places;
        for (QQuickItem *item : quickPair->parentItem()->childItems()) {
            if (item->isVisible() && item->property("buttonText").isValid())
                places << AppWindowProbe::sceneRect(item);
        }
        return places;
    };
    const QList<QRectF> placesBefore = buttonPlaces();
    QCOMPARE(placesBefore.size(), 5);
    QMetaObject::invokeMethod(quickPair, "clicked");
    QObject *startDialog = nullptr;
    // Looked up again on each retry, as the dialog may be created by the click.
    QTRY_VERIFY((startDialog = find("nrfPairStartDialog")) && startDialog->property("opened").toBool());
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QMetaObject::invokeMethod(startDialog, "accept");
    auto *panel = find<QQuickItem>("startNrfPair");
    QVERIFY(panel && panel->isVisible());
    // Below the configuration buttons, across the box.
    auto *lastButton = find<QQuickItem>("startImuWizardButton");
    QTRY_VERIFY(panel->y() > lastButton->y() + lastButton->height());
    // The shared parent is what makes the comparison of the two y values above meaningful.
    QCOMPARE(panel->parentItem(), lastButton->parentItem());
    QCOMPARE(panel->width(), panel->parentItem()->width());
    // No button moves under the finger: the quick-pair button stays, greyed.
    QCOMPARE(buttonPlaces(), placesBefore);
    QVERIFY(quickPair->isVisible());
    QVERIFY(!quickPair->isEnabled());
    QVERIFY(AppWindowProbe(mUi).saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                                    QStringLiteral("benchtools-quickpair.png")));
    // The id is followed by the time in milliseconds: 00002710 is 10000, the ten seconds the panel
    // starts with.
    QCOMPARE(sentWith(sent, {COMM_PAIR_NRF}), QList<QByteArray>{bytes("2500002710")});

    // One second of pairing, counted down by hand.
    find("nrfPairTime")->setProperty("realValue", 1.0);
    QMetaObject::invokeMethod(panel, "startPairing");
    // A second request with the shorter time, 000003E8 or 1000 ms. last() is used because the spy
    // still holds the first request.
    QCOMPARE(sentWith(sent, {COMM_PAIR_NRF}).last(), bytes("25000003E8"));
    QObject *countdown = find("nrfPairCountdown");
    QObject *noAnswer = find("nrfPairNoAnswer");
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    for (int i = 0; i < 10; ++i)
        QMetaObject::invokeMethod(countdown, "triggered");
    // Ten ticks of a tenth of a second should use up the one second, but repeated subtraction can
    // leave a tiny remainder, so the value is compared with a margin.
    QVERIFY(panel->property("pairCnt").toDouble() < 0.01);
    QMetaObject::invokeMethod(countdown, "triggered");
    // The eleventh tick settles the count at exactly zero and starts the no-answer timer. No event
    // is processed since startPairing, so real ticks do not disturb the count.
    QCOMPARE(panel->property("pairCnt").toDouble(), 0.0);
    QVERIFY(noAnswer->property("running").toBool());
    QCOMPARE(noAnswer->property("interval").toInt(), 2000);
    // Reaching zero is not yet a failure: the board has two more seconds to answer, and the dialog
    // appears when that timer fires.
    QCOMPARE(dialogs.size(), 0);
    QMetaObject::invokeMethod(noAnswer, "triggered");
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("RUXO Remote Pairing"));
    QVERIFY(dialogs.first().at(1).toString().startsWith(QStringLiteral("No response received.")));
    QVERIFY(!panel->property("pairOngoing").toBool());
    // The start page's panel hides once the pairing ended.
    QVERIFY(!panel->isVisible());
    QVERIFY(quickPair->isEnabled());
    QCOMPARE(buttonPlaces(), placesBefore);
}

// A pairing started on the Start page runs on while the rider looks at
// another tab (where the page leaves the scene and reads as not visible):
// its end is said there, and back on Start the quick-pair button is live.
void TestBenchTools::pairingEndsOutOfView_data()
{
    QTest::addColumn<QByteArray>("result"); // what the board sends at the end; empty for nothing
    QTest::addColumn<QString>("said");
    QTest::newRow("no answer") << QByteArray() << QStringLiteral("No response received.");
    QTest::newRow("timed out") << bytes("2502") << QStringLiteral("Pairing timed out.");
    QTest::newRow("paired") << bytes("2501") << QStringLiteral("Pairing was successful.");
}

void TestBenchTools::pairingEndsOutOfView()
{
    QFETCH(QByteArray, result);
    QFETCH(QString, said);
    QVERIFY(showTab(QStringLiteral("Start")));
    auto *page = find<QQuickItem>("startPage");
    auto *quickPair = find<QQuickItem>("startQuickPairButton");
    QTRY_VERIFY(page->isVisible() && quickPair->isEnabled());
    QMetaObject::invokeMethod(quickPair, "clicked");
    // Created by pairingWithoutAnswer(), so it is already there and needs no repeated lookup.
    QObject *startDialog = find("nrfPairStartDialog");
    QTRY_VERIFY(startDialog->property("opened").toBool());
    QMetaObject::invokeMethod(startDialog, "accept");
    auto *panel = find<QQuickItem>("startNrfPair");
    QVERIFY(panel->isVisible());
    QVERIFY(!quickPair->isEnabled());

    QVERIFY(showTab(QStringLiteral("Terminal")));
    // The page has to be out of view before the pairing ends, or the test would cover the ordinary
    // case.
    QTRY_VERIFY(!page->isVisible());
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QObject *countdown = find("nrfPairCountdown");
    QObject *noAnswer = find("nrfPairNoAnswer");
    // The countdown ticked by hand to its end.
    for (int i = 0; i < 101 && countdown->property("running").toBool(); ++i)
        QMetaObject::invokeMethod(countdown, "triggered");
    // The loop stops with the timer. Its limit of 101 is enough for ten seconds: a hundred tenths,
    // and one more tick for a rounding remainder.
    QCOMPARE(panel->property("pairCnt").toDouble(), 0.0);
    if (result.isEmpty()) {
        QVERIFY(noAnswer->property("running").toBool());
        QMetaObject::invokeMethod(noAnswer, "triggered");
    } else {
        // Sent by the board unasked, since no answer to the pairing request is scripted at this
        // point.
        mBoard->sendPayload(result);
    }
    // The board's result comes over the network and has to be awaited; in the no-answer row the
    // dialog is already recorded.
    QTRY_COMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.first().at(1).toString().startsWith(said), qPrintable(dialogs.first().at(1).toString()));
    QVERIFY(!panel->property("pairOngoing").toBool());
    // The no-answer check, if it was started, finds nothing pending.
    QMetaObject::invokeMethod(noAnswer, "triggered");
    // One message per pairing: the late check must not add "No response received." to a result
    // already shown.
    QCOMPARE(dialogs.size(), 1);

    QVERIFY(showTab(QStringLiteral("Start")));
    QTRY_VERIFY(page->isVisible());
    QVERIFY(!panel->isVisible());
    QVERIFY(quickPair->isEnabled());
    QMetaObject::invokeMethod(find("messageDialog"), "close");
}

void TestBenchTools::pairingAnswered()
{
    // Scripts the answer to a pairing request, and the script stays with this board for the test
    // that follows.
    mBoard->board().answer(COMM_PAIR_NRF, bytes("2501"));
    auto *panel = find<QQuickItem>("startNrfPair");
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QMetaObject::invokeMethod(panel, "startPairing");
    // Waits for the answer to travel to the board and back. The dialog is expected by then, so its
    // count is checked without a further wait.
    QTRY_COMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("Pairing Successful"));
    QCOMPARE(status.first().at(1).toBool(), true);
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(1).toString(), QStringLiteral("Pairing was successful."));
    QVERIFY(!panel->property("pairOngoing").toBool());
    // The no-answer check finds nothing pending.
    QMetaObject::invokeMethod(find("nrfPairNoAnswer"), "triggered");
    QCOMPARE(dialogs.size(), 1);
}

// The countdown wakes the window ten times a second: only from the start
// of a pairing to its end, never while the panel waits.
void TestBenchTools::pairingCountdownTicksOnlyWhileCounting()
{
    auto *panel = find<QQuickItem>("startNrfPair");
    QObject *countdown = panel->findChild<QObject *>(QStringLiteral("nrfPairCountdown"));
    auto *startButton = panel->findChild<QQuickItem *>(QStringLiteral("nrfPairStart"));
    QVERIFY(countdown && startButton);
    QVERIFY(!countdown->property("running").toBool());
    panel->findChild<QObject *>(QStringLiteral("nrfPairTime"))->setProperty("realValue", 1.0);
    // The board would answer this request with success, as scripted in the previous test. The
    // answer cannot cut the countdown short, because nothing below returns to the event loop.
    QMetaObject::invokeMethod(panel, "startPairing");
    QVERIFY(countdown->property("running").toBool());
    QVERIFY(!startButton->isEnabled());
    // Ten ticks for the second and one for a possible rounding remainder, as in
    // pairingWithoutAnswer().
    for (int i = 0; i < 11; ++i)
        QMetaObject::invokeMethod(countdown, "triggered");
    QCOMPARE(panel->property("pairCnt").toDouble(), 0.0);
    QVERIFY(!countdown->property("running").toBool());
    // A new pairing can be started as soon as the count ends, even while the no-answer timer is
    // still running.
    QVERIFY(startButton->isEnabled());
    QVERIFY(panel->findChild<QObject *>(QStringLiteral("nrfPairNoAnswer"))->property("running").toBool());
    // Ends the pairing by hand, so that it does not reach into the next test.
    QMetaObject::invokeMethod(panel, "pairingEnded");
    QVERIFY(!countdown->property("running").toBool());
}

void TestBenchTools::cleanupTestCase()
{
    // The link is closed while both ends still exist. The interface goes next and the board last.
    mSession->disconnectPort();
    delete mUi;
    mUi = nullptr;
    mBoard.reset();
}

BRINDLOW_APP_TEST_MAIN(TestBenchTools, "tst_benchtools")

#include "tst_benchtools.moc"
