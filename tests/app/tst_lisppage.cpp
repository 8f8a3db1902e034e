// The "LispBM" tab of the running full interface against the simulated
// controller: upload with and without Auto Run and what the page says of it
// (against a scripted board: a start it never confirmed claimed by no later
// reply), read back into the editor, erase, the recent files, the REPL's commands
// and a controller that does not answer them, the console's line limit, the
// statistics polled only while their tab shows, the examples, the file name
// kept off the window's edge; screenshots of its three tabs at each window
// size in the build folder (BRINDLOW_TEST_THEME=light runs in the light
// theme, its pictures named -light).
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardcode.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "protocol/commandids.h"
#include "session/ruxointerface.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A screenshot's name, with "-light" in the light theme.
QString shotName(const QString &name)
{
    // Drops the four characters of ".png" and puts the suffix in their place, so "lisp-repl.png"
    // becomes "lisp-repl-light.png". The name passed in must therefore end in a four-character
    // extension.
    return qEnvironmentVariable("BRINDLOW_TEST_THEME") == QLatin1String("light")
               ? name.chopped(4) + QStringLiteral("-light.png")
               : name;
}

// The good status lines shown about the code (the session shows its own
// beside them as the controller reloads).
QStringList codeStatus(const QSignalSpy &status)
{
    QStringList out;
    for (const QList<QVariant> &args : status) {
        // The signal carries the text first and then whether it is good news. The lines keep the
        // order they were shown in, so tests can compare the whole list and catch an extra or
        // missing line as well as a wrong one.
        if (args.at(1).toBool() && args.at(0).toString().startsWith(QLatin1String("Code ")))
            out.append(args.at(0).toString());
    }
    return out;
}

// The filter handed to QmlWarnings::counts(): it picks out messages naming the LispBM page or the
// main window, and those are what cleanup() fails a test for.
bool fromLispPage(const QString &msg)
{
    return msg.contains(QLatin1String("qrc:/mobile/Lisp.qml")) ||
           msg.contains(QLatin1String("qrc:/mobile/main.qml"));
}

// The payloads sent whose command id is `id`.
QList<QByteArray> sentWith(const QSignalSpy &sent, int id)
{
    QList<QByteArray> out;
    for (const QList<QVariant> &args : sent) {
        const QByteArray p = args.at(0).toByteArray();
        // The cast to unsigned matters for ids of 128 and more. The run command starts with 0x85,
        // which a signed char holds as -123 and which would never equal the id 133.
        if (!p.isEmpty() && quint8(p.at(0)) == id)
            out.append(p);
    }
    return out;
}

} // namespace

// The tests share one window and one page, and run in the order declared here. Auto Run, Auto
// Poll, the inner tab and the window size keep whatever value a test gives them, so a test that
// changes one puts it back before it ends.
class TestLispPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        // init() empties the list before each test, so what is found here was raised by the test
        // that has just run. The warnings themselves become the failure text.
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void uploadRunReadAndErase();
    void uploadWithoutAutoRunDoesNotStart();
    void unansweredStartIsNotClaimedLater_data();
    void unansweredStartIsNotClaimedLater();
    void recentFilesKeepFortyWithoutDuplicates();
    void replEchoesAndSaysWhenNoAnswerCame();
    void consoleKeepsTheLastLines();
    void statsPollOnlyOnTheirTab();
    void examplesLoadIntoTheEditor();
    void fileNameKeepsOffTheEdge_data() { AppWindowProbe::addWindowSizeRows(); }
    void fileNameKeepsOffTheEdge();
    void screenshots();

private:
    QQuickWindow *window() const
    {
        // The list is empty until the interface has loaded, which gives null here. Once it has
        // loaded, the window is taken to be the last root object.
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    template<typename T = QObject> T *find(const QString &name) const
    {
        // Searches the window's QObject children by objectName and gives null when no child of
        // type T has that name. Renaming an object in the QML therefore breaks the tests here, not
        // at build time.
        return window()->findChild<T *>(name);
    }
    bool showTab(const QString &title) { return mProbe.showTabTitled(title); }
    QObject *lispPage();
    // Invokes the button's signal by name instead of sending a mouse event, so the button need not
    // lie under a pointer or on the inner tab that is showing.
    void click(const char *name) { QVERIFY(QMetaObject::invokeMethod(find(QLatin1String(name)), "clicked")); }
    // Runs a function of the page's script, whose parameters and result are all QVariant. An
    // invalid `arg` means "no argument", because invokeMethod picks the function by the number of
    // arguments as well as its name.
    QVariant call(QObject *page, const char *method, const QVariant &arg = QVariant())
    {
        QVariant result;
        if (arg.isValid())
            QMetaObject::invokeMethod(page, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arg));
        else
            QMetaObject::invokeMethod(page, method, Q_RETURN_ARG(QVariant, result));
        // A script value (an array) as the variant it holds.
        if (result.metaType() == QMetaType::fromType<QJSValue>())
            return result.value<QJSValue>().toVariant();
        return result;
    }
    // Waits until the page's long operation has run and its dialog closed.
    bool operationDone(QObject *page)
    {
        // Runs the event loop for up to five seconds, the default of qWaitFor, and gives false
        // when that time is over. The condition is tested before any waiting, so the click must
        // already have marked the operation as pending when this is called.
        return QTest::qWaitFor([&] {
            return page->property("pendingOperation").toString().isEmpty() &&
                   !find("lispProgressDialog")->property("visible").toBool();
        });
    }
    QString editorText() { return find("lispEditor")->property("text").toString(); }

    // Must stay above mProbe: members are initialised in the order they are declared, and the
    // probe is made from this one. It is still null at that point and is set in initTestCase().
    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    Commands *mCommands = nullptr;
};

void TestLispPage::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // Set ahead of install(), so the filter is already in place when recording begins.
    QmlWarnings::counts() = fromLispPage;
    QmlWarnings::install();
    mSession = QmlUi::session();
    mCommands = mSession->commands();
    QVERIFY(QMetaObject::invokeMethod(mSession, "connectVirtual"));
    // The tests need a controller that has answered with its firmware version, not just an open
    // port.
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    QTRY_COMPARE(find("connectScreen")->property("opened").toBool(), false);
}

QObject *TestLispPage::lispPage()
{
    // Makes the tab current before asking for its page. Null means that either step failed, which
    // is why each test checks the result before using it.
    return mProbe.showTabTitled(QStringLiteral("LispBM")) ? mProbe.loadedPage("lispPage") : nullptr;
}

void TestLispPage::uploadRunReadAndErase()
{
    QObject *page = lispPage();
    QVERIFY(page);
    // Between Terminal and Logs, before the configuration tabs come.
    QObject *tabBar = find("tabBar");
    QQuickItem *tab = nullptr;
    QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab),
                              Q_ARG(int, tabBar->property("currentIndex").toInt() - 1));
    // lispPage() has just made LispBM the current tab, so the one at currentIndex - 1 is its left
    // neighbour.
    QCOMPARE(tab->property("text").toString(), QStringLiteral("Terminal"));

    const QString script = QStringLiteral("(define speed 25) ; km/h\n(print speed)\n");
    find("lispEditor")->setProperty("text", script);
    find("lispReduce")->setProperty("checked", true);
    // Both spies are made right before the click, so nothing sent or shown earlier enters the
    // counts below.
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    click("lispUpload");
    QVERIFY(operationDone(page));
    // A script this short fits into a single write command. The upload is also expected to send no
    // erase command of its own.
    QCOMPARE(sentWith(sent, COMM_LISP_WRITE_CODE).size(), 1);
    QCOMPARE(sentWith(sent, COMM_LISP_ERASE_CODE).size(), 0);
    // 0x85 is the command id and 01 asks for the code to run. The check waits because the start
    // may go out after the progress dialog has closed.
    QTRY_COMPARE(sentWith(sent, COMM_LISP_SET_RUNNING), QList<QByteArray>{QByteArray::fromHex("8501")});
    // The page says the code is there, and again once it has started.
    QTRY_COMPARE(codeStatus(status), QStringList({QStringLiteral("Code uploaded to the controller."),
                                                  QStringLiteral("Code uploaded and started.")}));

    // Read back: the reduced script, under the read-back's name.
    find("lispEditor")->setProperty("text", QString());
    click("lispRead");
    QVERIFY(operationDone(page));
    // The editor was emptied before the read, so this text came from the controller. Reducing has
    // taken away "; km/h" and the space in front of it and kept both line breaks.
    QCOMPARE(editorText(), QStringLiteral("(define speed 25)\n(print speed)\n"));
    QCOMPARE(page->property("currentFilePath").toString(), QStringLiteral("From RUXO"));
    QCOMPARE(find("lispFileName")->property("text").toString(), QStringLiteral("From RUXO"));

    // Erase 16 bytes; a read then finds nothing and leaves the editor.
    sent.clear();
    click("lispErase");
    // After the id 0x84 comes the size in four bytes, highest first: 00 00 00 10 is 16. No wait is
    // needed, as the command leaves during the click itself.
    QCOMPARE(sentWith(sent, COMM_LISP_ERASE_CODE), QList<QByteArray>{QByteArray::fromHex("8400000010")});
    click("lispRead");
    QVERIFY(operationDone(page));
    QCOMPARE(editorText(), QStringLiteral("(define speed 25)\n(print speed)\n"));
    find("lispReduce")->setProperty("checked", false);

    // Stream: the simulated controller leaves streams unanswered; the wait
    // ends on the test's clock, and the loader reports it.
    mCommands->setWaitClock([this](int) { QTimer::singleShot(0, mCommands, &Commands::expireWait); });
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    sent.clear();
    click("lispStream");
    QVERIFY(operationDone(page));
    // An empty function takes the test's clock away again. Left in place, it would end the waits
    // of later uploads and reads almost at once.
    mCommands->setWaitClock({});
    QCOMPARE(sentWith(sent, COMM_LISP_STREAM_CODE).size(), 1);
    // The script's text starts at the eleventh byte of the payload, after the command id and nine
    // more bytes. It is compared whole, so it has to fit into the one command counted above.
    QCOMPARE(sentWith(sent, COMM_LISP_STREAM_CODE).first().mid(10), editorText().toUtf8());
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(1).toString(), QStringLiteral("Stream failed. Result: -10"));
    QMetaObject::invokeMethod(find("messageDialog"), "close");
}

void TestLispPage::uploadWithoutAutoRunDoesNotStart()
{
    QObject *page = lispPage();
    QVERIFY(page);
    find("lispAutoRun")->setProperty("checked", false);
    find("lispEditor")->setProperty("text", QStringLiteral("(print 1)\n"));
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    click("lispUpload");
    QVERIFY(operationDone(page));
    QCOMPARE(sentWith(sent, COMM_LISP_WRITE_CODE).size(), 1);
    // There is no signal to wait for when something must not happen. The pause gives a start
    // command that is wrongly sent a little late the time to show up in the spy.
    QTest::qWait(50);
    QVERIFY(sentWith(sent, COMM_LISP_SET_RUNNING).isEmpty());
    QCOMPARE(codeStatus(status), QStringList({QStringLiteral("Code uploaded to the controller.")}));
    find("lispAutoRun")->setProperty("checked", true);

    // An upload that fails says why and claims nothing.
    find("lispEditor")->setProperty("text", QStringLiteral("(import \"/nowhere/lib.bin\" 'lib)\n"));
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    // The first upload's success line is still in the spy and would otherwise be counted as a
    // claim made by the failing one.
    status.clear();
    click("lispUpload");
    QVERIFY(operationDone(page));
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(codeStatus(status).isEmpty());
    QMetaObject::invokeMethod(find("messageDialog"), "close");
}

// An upload's start that the controller never confirmed is not claimed by a
// later reply to the run flag: the rider's Stop or Run, or a start asked by
// something else once the link came back.
void TestLispPage::unansweredStartIsNotClaimedLater_data()
{
    // Holds the name of the menu item to trigger after the unanswered start. An empty name selects
    // the other course, where the link is dropped and made again.
    QTest::addColumn<QString>("then");
    QTest::newRow("stop") << QStringLiteral("lispStopItem");
    QTest::newRow("run") << QStringLiteral("lispRunItem");
    QTest::newRow("link lost, another start") << QString();
}

// The board swallows the upload's start and answers the next run command. That later reply reaches
// the page through the same signal the missing one would have used, and the page must not take it
// as the upload having started.
void TestLispPage::unansweredStartIsNotClaimedLater()
{
    QFETCH(QString, then);
    FakeBoard board;
    QVERIFY(board.listen());
    std::shared_ptr<FakeBoardCode> code = FakeBoardCode::install(board.board());
    bool startHeard = false; // the upload's start goes unanswered
    code->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
        // Just the first run command is swallowed. startHeard is false when it arrives and true
        // from then on, so a second run command, like any other request, gets the board's normal
        // answer.
        if (quint8(request.at(0)) != COMM_LISP_SET_RUNNING || startHeard)
            return answer;
        startHeard = true;
        return FakeBoard::Reply{};
    };
    const auto connectBoard = [&] {
        mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
        return QTest::qWaitFor([&] { return mSession->fwRx() && board.isConnected(); }, 5000);
    };
    QVERIFY(connectBoard());
    QObject *page = lispPage();
    QVERIFY(page);
    QVERIFY(find("lispAutoRun")->property("checked").toBool());
    find("lispEditor")->setProperty("text", QStringLiteral("(print 1)\n"));
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    QSignalSpy replies(mCommands, &Commands::lispRunningResRx);
    click("lispUpload");
    QVERIFY(operationDone(page));
    // The upload's start must have been swallowed before the test sends a run command of its own.
    // Otherwise the order could turn round and the wrong one of the two would go unanswered.
    QTRY_VERIFY(startHeard);
    QVERIFY(code->storedCode().startsWith("(print 1)\n"));

    if (then.isEmpty()) {
        QSignalSpy linkChanges(mSession, &RuxoInterface::portConnectedChanged);
        board.dropConnection();
        // The session has to notice the loss before it is asked to connect again. The spy is made
        // before the drop so that the change cannot be missed.
        QTRY_VERIFY(!linkChanges.isEmpty());
        QVERIFY(connectBoard());
        // Sent straight through the commands object, past the page, as some other part of the
        // program would do it.
        mCommands->lispSetRunning(true);
    } else {
        QVERIFY(QMetaObject::invokeMethod(find(then), "triggered"));
    }
    // One reply in all: the upload's start got none, and this is the answer to the second command.
    QTRY_COMPARE(replies.size(), 1);
    // This is true in the "stop" row as well, so the value is not the run state that was asked
    // for.
    QCOMPARE(replies.first().at(0).toBool(), true);
    QCOMPARE(codeStatus(status), QStringList({QStringLiteral("Code uploaded to the controller.")}));

    if (QObject *message = find("messageDialog"))
        QMetaObject::invokeMethod(message, "close");
    // Goes back to the simulated controller, which the tests after this one expect to find
    // connected.
    mSession->disconnectPort();
    QVERIFY(QMetaObject::invokeMethod(mSession, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx() && mSession->isPortConnected(), 5000);
    QTRY_COMPARE(find("connectScreen")->property("opened").toBool(), false);
}

void TestLispPage::recentFilesKeepFortyWithoutDuplicates()
{
    QObject *page = lispPage();
    QVERIFY(page);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("main.lbm"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("(define from-file 1)\n");
    f.close();

    // Adds s0 to s40, 41 names. The file opened next makes 42, two over the limit of 40, so s0 and
    // s1 drop out and s2 is the oldest one left.
    for (int i = 0; i < 41; ++i)
        call(page, "addRecent", QStringLiteral("/scripts/s%1.lbm").arg(i));
    call(page, "openFile", file);
    // Opening the same file again must leave it at the top once, not add a second entry.
    call(page, "openFile", file);
    QCOMPARE(editorText(), QStringLiteral("(define from-file 1)\n"));
    QCOMPARE(page->property("currentFilePath").toString(), file);

    const QStringList list = call(page, "recentList").toStringList();
    QCOMPARE(list.size(), 40);
    QCOMPARE(list.first(), file);
    QCOMPARE(list.count(file), 1);
    QCOMPARE(list.at(1), QStringLiteral("/scripts/s40.lbm"));
    QVERIFY(!list.contains(QStringLiteral("/scripts/s1.lbm"))); // the oldest two pushed out
    QVERIFY(list.contains(QStringLiteral("/scripts/s2.lbm")));
    // Kept in the settings as JSON text (written a moment later).
    const auto stored = [] {
        // A missing or unreadable value parses to an empty array, so the size is 0 and the check
        // below simply goes on waiting until the settings are written.
        return QJsonDocument::fromJson(QSettings().value(QStringLiteral("recentFiles")).toString().toUtf8())
            .array()
            .size();
    };
    QTRY_COMPARE(stored(), 40);

    // Uploading the named text resolves its imports next to it.
    QFile lib(dir.filePath(QStringLiteral("lib.bin")));
    QVERIFY(lib.open(QIODevice::WriteOnly));
    lib.write("LIB");
    lib.close();
    // Replacing the text leaves the file path as it was, so the page still counts as showing
    // main.lbm and "lib.bin" is looked for in that file's folder.
    find("lispEditor")->setProperty("text", QStringLiteral("(import \"lib.bin\" 'lib)\n"));
    QCOMPARE(call(page, "importDirectory").toString(), dir.path());
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    click("lispUpload");
    QVERIFY(operationDone(page));
    QCOMPARE(dialogs.size(), 0);
    // Closing forgets the path together with the text, which leaves imports without a folder to
    // start from.
    call(page, "closeFile");
    QCOMPARE(editorText(), QString());
    QCOMPARE(call(page, "importDirectory").toString(), QString());
}

void TestLispPage::replEchoesAndSaysWhenNoAnswerCame()
{
    QObject *page = lispPage();
    QVERIFY(page);
    // The page's inner tabs are the editor at 0, the REPL at 1 and the statistics at 2.
    find("lispTabBar")->setProperty("currentIndex", 1);
    call(page, "clearConsole");
    // The simulated controller has no REPL: nothing answers.
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    find("lispReplInput")->setProperty("text", QStringLiteral("(+ 1 2)"));
    click("lispReplSend");
    QCOMPARE(sentWith(sent, COMM_LISP_REPL_CMD).size(), 1);
    QCOMPARE(find("lispReplInput")->property("text").toString(), QString());
    QCOMPARE(page->property("consoleText").toString(), QStringLiteral("> (+ 1 2)"));
    // Called directly, so the test does not have to sit out the time the page allows for an
    // answer.
    QVERIFY(QMetaObject::invokeMethod(find("lispRepl"), "answerWaitExpired"));
    QCOMPARE(page->property("consoleText").toString(),
             QStringLiteral("> (+ 1 2)\nNo answer from the controller."));
    QTest::qWait(300);
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       shotName(QStringLiteral("lisp-repl-no-answer.png"))));
    find("lispTabBar")->setProperty("currentIndex", 0);
}

void TestLispPage::consoleKeepsTheLastLines()
{
    QObject *page = lispPage();
    QVERIFY(page);
    call(page, "clearConsole");
    QStringList lines;
    for (int i = 1; i <= 4999; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    // All 4999 lines go in with one call, which shows that the limit counts lines and not the
    // number of times text was added.
    call(page, "appendConsole", lines.join(QLatin1Char('\n')));
    Q_EMIT mCommands->lispPrintReceived(QStringLiteral("line 5000"));
    QCOMPARE(page->property("consoleText").toString().split(QLatin1Char('\n')).size(), 5000);
    Q_EMIT mCommands->lispPrintReceived(QStringLiteral("line 5001"));
    const QStringList kept = page->property("consoleText").toString().split(QLatin1Char('\n'));
    QCOMPARE(kept.size(), 5000);
    QCOMPARE(kept.first(), QStringLiteral("line 2"));
    QCOMPARE(kept.last(), QStringLiteral("line 5001"));
}

void TestLispPage::statsPollOnlyOnTheirTab()
{
    QObject *page = lispPage();
    QVERIFY(page);
    QObject *timer = find("lispStatsTimer");
    QObject *tabs = find("lispTabBar");
    tabs->setProperty("currentIndex", 0);
    QVERIFY(!timer->property("running").toBool());

    QSignalSpy sent(mCommands, &Commands::dataToSend);
    tabs->setProperty("currentIndex", 2);
    QVERIFY(timer->property("running").toBool());
    QCOMPARE(timer->property("interval").toInt(), 500);
    // Two requests show that the polling repeats. A single one could also come from opening the
    // tab.
    QTRY_VERIFY(sentWith(sent, COMM_LISP_GET_STATS).size() >= 2);

    // Another tab of the window, then Auto Poll off: no more polls.
    QVERIFY(showTab(QStringLiteral("Logs")));
    QVERIFY(!timer->property("running").toBool());
    QVERIFY(showTab(QStringLiteral("LispBM")));
    // The inner tab was left on the statistics, so coming back to the page starts the polling
    // again without another click.
    QVERIFY(timer->property("running").toBool());
    find("lispAutoPoll")->setProperty("checked", false);
    QVERIFY(!timer->property("running").toBool());
    find("lispAutoPoll")->setProperty("checked", true);

    // The globals list is updated in place.
    QObject *globals = find("lispGlobals");
    const auto entry = [](const char *name, double value) {
        return QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("value"), value}};
    };
    Q_EMIT mCommands->lispStatsRxMap(
        {{QStringLiteral("cpu_use"), 12.5},
         {QStringLiteral("globals"), QVariantList{entry("a", 1), entry("b", 2)}}});
    QCOMPARE(page->property("lispCpuUse").toDouble(), 12.5);
    QCOMPARE(globals->property("count").toInt(), 2);
    Q_EMIT mCommands->lispStatsRxMap(
        {{QStringLiteral("globals"), QVariantList{entry("b", 3), entry("c", 4)}}});
    // The second map has no "cpu_use", and a figure that is missing keeps its last value. The
    // globals went from a, b to b, c: the count stays 2 while the first row changes from a = 1 to
    // b = 3.
    QCOMPARE(page->property("lispCpuUse").toDouble(), 12.5);
    QCOMPARE(globals->property("count").toInt(), 2);
    QJSValue first, second;
    QMetaObject::invokeMethod(globals, "get", Q_RETURN_ARG(QJSValue, first), Q_ARG(int, 0));
    QMetaObject::invokeMethod(globals, "get", Q_RETURN_ARG(QJSValue, second), Q_ARG(int, 1));
    QCOMPARE(first.property(QStringLiteral("name")).toString(), QStringLiteral("b"));
    QCOMPARE(first.property(QStringLiteral("value")).toNumber(), 3.0);
    QCOMPARE(second.property(QStringLiteral("name")).toString(), QStringLiteral("c"));
    // A map without "globals" counts as having none and empties the list, unlike a missing
    // processor figure, which is kept.
    Q_EMIT mCommands->lispStatsRxMap({});
    QCOMPARE(globals->property("count").toInt(), 0);
    tabs->setProperty("currentIndex", 0);
}

void TestLispPage::examplesLoadIntoTheEditor()
{
    QObject *page = lispPage();
    QVERIFY(page);
    QObject *examples = find("lispExamples");
    // The list fills in after the page has loaded, hence the wait. Adding or removing an example
    // means changing this number.
    QTRY_COMPARE(examples->property("count").toInt(), 65);
    QVariant path;
    QMetaObject::invokeMethod(examples, "get", Q_RETURN_ARG(QVariant, path), Q_ARG(int, 0),
                              Q_ARG(QString, QStringLiteral("filePath")));
    call(page, "openFile", QStringLiteral("/scripts/named.lbm"));
    call(page, "openExample", path);
    // Tests the first example in the list's own order, so a new example sorting ahead of it would
    // fail here.
    QVERIFY(editorText().startsWith(QStringLiteral("; Blinks the auxiliary output")));
    QCOMPARE(page->property("currentFilePath").toString(), QString());
}

// The file name ends as far from the window's right edge as the Auto Run
// box's square begins from its left.
void TestLispPage::fileNameKeepsOffTheEdge()
{
    // One run for each window size that addWindowSizeRows() lists.
    QFETCH(QSize, size);
    QObject *page = lispPage();
    QVERIFY(page);
    find("lispTabBar")->setProperty("currentIndex", 0);
    page->setProperty("currentFilePath", QStringLiteral("/home/rider/scripts/long/folder/names/count.lbm"));
    const QSize before = window()->size();
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    // The tab's swipe view brings the page back in place after a resize.
    auto *shown = qobject_cast<QQuickItem *>(page);
    // The expected y and size are read from the page itself, so what this really waits for is the
    // left edge being back at 0.
    QTRY_COMPARE(AppWindowProbe::sceneRect(shown),
                 QRectF(QPointF(0, shown->mapToScene({0, 0}).y()), shown->size()));
    QCOMPARE(shown->width(), qreal(size.width()));
    window()->grabWindow(); // laid out
    auto *name = find<QQuickItem>(QStringLiteral("lispFileName"));
    auto *box = find<QQuickItem>(QStringLiteral("lispAutoRun"));
    // The gap is measured from the square that is drawn, since the check box item may begin
    // further left than its square.
    auto *square = box->property("indicator").value<QQuickItem *>();
    QVERIFY(name && square);
    QTRY_VERIFY(name->isVisible() && name->width() > 0);
    const qreal leftGap = AppWindowProbe::sceneRect(square).left();
    const qreal rightGap = window()->width() - AppWindowProbe::sceneRect(name).right();
    // Checks one side only: the name may end further in than the square begins, but not closer to
    // the edge. With the square at 12 in a window 480 wide, the name may reach 468, or 468.5 with
    // the half pixel allowed for rounding.
    QVERIFY2(rightGap + 0.5 >= leftGap,
             qPrintable(QStringLiteral("%1 px from the right edge, the box %2 px from the left")
                            .arg(rightGap)
                            .arg(leftGap)));
    QVERIFY(mProbe.saveScreenshot(
        QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
        shotName(QStringLiteral("lisp-file-name-%1.png").arg(AppWindowProbe::sizeName(size)))));
    // The later screenshots and checks start from the window's earlier size, and the made-up path
    // must not stay as the open file.
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
    page->setProperty("currentFilePath", QString());
}

void TestLispPage::screenshots()
{
    QObject *page = lispPage();
    QVERIFY(page);
    QObject *tabs = find("lispTabBar");
    tabs->setProperty("currentIndex", 0);
    find("lispEditor")
        ->setProperty("text", QStringLiteral("; Counts to ten.\n(define i 0)\n(loopwhile (< i 10)\n"
                                             "  (progn (print i) (setq i (+ i 1))))\n"));
    page->setProperty("currentFilePath", QStringLiteral("/home/rider/scripts/count.lbm"));
    QTest::qWait(600);
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       shotName(QStringLiteral("lisp-editor.png"))));

    tabs->setProperty("currentIndex", 1);
    call(page, "clearConsole");
    for (int i = 0; i < 10; ++i)
        Q_EMIT mCommands->lispPrintReceived(QString::number(i));
    QTest::qWait(300);
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       shotName(QStringLiteral("lisp-repl.png"))));

    tabs->setProperty("currentIndex", 2);
    // The simulated controller's statistics are zeros: shown are these.
    find("lispAutoPoll")->setProperty("checked", false);
    const auto entry = [](const char *name, double value) {
        return QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("value"), value}};
    };
    Q_EMIT mCommands->lispStatsRxMap(
        {{QStringLiteral("cpu_use"), 23.4},
         {QStringLiteral("heap_use"), 41.0},
         {QStringLiteral("mem_use"), 12.8},
         {QStringLiteral("globals"), QVariantList{entry("i", 10), entry("speed", 25.5)}}});
    // With polling off, no reply from the controller can replace the figures while the pictures
    // are taken at each size.
    QTest::qWait(300);
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       shotName(QStringLiteral("lisp-stats.png"))));
    find("lispAutoPoll")->setProperty("checked", true);
    tabs->setProperty("currentIndex", 0);
}

BRINDLOW_APP_TEST_MAIN(TestLispPage, "tst_lisppage")
#include "tst_lisppage.moc"
