// The connect screen, the polling table and the reusable controls, each
// created on a QML engine set up as the application sets its own up.

#include "appwindowprobe.h"
#include "qmlwarnings.h"

#include "testhome.h"

#include "app/decimaltextvalidator.h"
#include "app/qmlui.h"
#include "app/ztapp.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "links/udpserversimple.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Hands out a reference to the recorder's own list, so clearing it in init() or filtering it in
// cleanup() changes what is recorded, not a copy.
QStringList &warnings()
{
    return QmlWarnings::recorded();
}

} // namespace

// Each test builds a small QML document through create(), drives it by object name and property,
// and reads the outcome back. The engine is shared by the whole run, so whatever QmlUi registers
// on it, and the session behind it, carries over from one test to the next. A test that leaves a
// clock or a link behind would therefore disturb later ones.
class TestQmlComponents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The test's own message handler replaced the recording one when the
    // tests started; recording goes on from here.
    void initTestCase() { QmlWarnings::install(); }
    // Qt Test calls this before each test function and before each data row, so a warning is
    // charged to the row that caused it.
    void init() { warnings().clear(); }
    void cleanup()
    {
        // The rich-text control fetch of the announcement test, cut off with
        // its window, may make Qt's network layer complain about itself
        // later on; that is not a warning of our QML.
        warnings().removeIf(
            [](const QString &w) { return w.startsWith(QLatin1String("QNetworkReplyImplPrivate::error")); });
        // Runs after each row as well, which makes "no QML warnings" a condition of every test
        // here, including those that never mention it. The list is joined so that a failure shows
        // all the messages at once.
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join(QLatin1Char('\n'))));
    }

    void announcementAddsBridgeEntry();
    void announcedNameIsShownAsText_data();
    void announcedNameIsShownAsText();
    void longBridgeNameStopsBeforeItsButton();
    void announcementsRefreshAndExpire();
    void malformedAnnouncementsIgnored_data();
    void malformedAnnouncementsIgnored();
    void manualTcpChecksHostAndPort_data();
    void manualTcpChecksHostAndPort();
    void manualTcpDialogNamesItsFields();
    void busyDialogTimesOut();
    void pollingFollowsPage_data();
    void pollingFollowsPage();
    void pollingSendsThroughCommands();
    void pollingLooksUpEachMethodOnce();
    void doubleSpinBoxReadsText_data();
    void doubleSpinBoxReadsText();
    void doubleSpinBoxRefusesSecondPoint();
    void decimalTextKeepsThePatternsRule();
    void doubleSpinBoxStepsInRealUnits();
    void tapToEditTapFocusesDragScrolls();
    void pickerAtRootCannotMoveUp();
    void pickerEntersFolders_data();
    void pickerEntersFolders();
    void directoryPickerOkReportsDocuments();
    void qt5ImportsLoad();
    void valueRecordReachesQmlQueued();

private:
    QObject *create(const QByteArray &qml);

    // Made by the first create() call and reused after that. It is a child of the test object,
    // which deletes it.
    QQmlEngine *mEngine = nullptr;
    QList<QObject *> mObjects;
};

// Compiles the QML text and creates its root object. On a QML error it prints the error text and
// returns null, so callers that go on to use the object check it with QVERIFY first.
QObject *TestQmlComponents::create(const QByteArray &qml)
{
    // The engine waits for the first use so that it is made while the QApplication in main()
    // exists. The singletons are registered once, together with it, before any document can import
    // them.
    if (!mEngine) {
        mEngine = new QQmlEngine(this);
        QmlUi::registerSingletons(mEngine);
    }
    QQmlComponent component(mEngine);
    // The URL gives the text a place to live, though no such file has to exist. QML looks up
    // unknown types in the document's own directory, so ConnectScreen, DoubleSpinBox or FilePicker
    // are found in qrc:/mobile without an import. With another URL these tests would fail to
    // create anything.
    component.setData(qml, QUrl(QStringLiteral("qrc:/mobile/test.qml")));
    QObject *obj = component.create();
    if (!obj)
        qWarning() << component.errorString();
    mObjects.append(obj);
    return obj;
}

static QObject *connectScreen(QObject *root)
{
    return root->findChild<QObject *>(QStringLiteral("connectScreen"));
}

// The screen sits inside a plain Item because findChild() looks at descendants and not at the
// object it is called on. The Item also gives the screen a size to fill.
static const QByteArray connectScreenQml =
    "import QtQuick\n"
    "Item { width: 400; height: 700\n"
    "  ConnectScreen { objectName: 'connectScreen'; anchors.fill: parent } }\n";

static int modelCount(QObject *screen)
{
    return screen->findChild<QObject *>(QStringLiteral("deviceModel"))->property("count").toInt();
}

// A QML function with untyped parameters appears to C++ as taking and returning QVariant. The
// arguments must be passed as exactly that type, or invokeMethod() finds no matching method and
// the entry stays empty. The same holds for the other calls into QML functions below.
static QVariantMap modelEntry(QObject *screen, int i)
{
    QVariant entry;
    QMetaObject::invokeMethod(screen, "modelEntry", Q_RETURN_ARG(QVariant, entry), Q_ARG(QVariant, i));
    return entry.toMap();
}

// The screen's own ear for announcements.
static UdpServerSimple *announcements(QObject *screen)
{
    return screen->findChild<UdpServerSimple *>(QStringLiteral("announcements"));
}

// Sends `text` to the announcement port, then a known announcement behind
// it, and returns once the screen has heard that one: loopback keeps the
// order, so the first has been handled by then.
static bool announce(QObject *screen, const QByteArray &text)
{
    // The spy is set up before anything is sent, so an announcement heard early is not missed.
    QSignalSpy rx(announcements(screen), &UdpServerSimple::dataRx);
    // The marker is itself a well-formed announcement, so it leaves an entry of its own. That is
    // why tests using announce() expect "Marker" in the list beside what they sent.
    const QByteArray marker = "Marker::127.0.0.1::1";
    QUdpSocket sender;
    sender.writeDatagram(text, QHostAddress::LocalHost, quint16(UdpServerSimple::announcePort()));
    sender.writeDatagram(marker, QHostAddress::LocalHost, quint16(UdpServerSimple::announcePort()));
    // Waits for the last datagram heard to be the marker, and gives false if that has not happened
    // after 3 s. Waiting runs the event loop, which the socket needs to deliver anything.
    return QTest::qWaitFor([&] { return !rx.isEmpty() && rx.last().first().toByteArray() == marker; }, 3000);
}

static QStringList entryNames(QObject *screen)
{
    QStringList names;
    for (int i = 0; i < modelCount(screen); ++i)
        names << modelEntry(screen, i).value(QStringLiteral("name")).toString().section(u' ', 0, 0);
    return names;
}

void TestQmlComponents::announcementAddsBridgeEntry()
{
    QObject *root = create(connectScreenQml);
    QVERIFY(root);
    QObject *screen = connectScreen(root);

    // A real datagram on the announcement port.
    QUdpSocket sender;
    // The comma expression sends the datagram again at each try, so one that is lost or comes too
    // early does no harm. Repeats from the same address do not add entries, and the count stays at
    // 1. The outer parentheses keep the macro from taking the comma as a separator between its
    // arguments.
    QTRY_VERIFY_WITH_TIMEOUT((sender.writeDatagram("Board::10.0.0.7::65102", QHostAddress::LocalHost,
                                                   quint16(UdpServerSimple::announcePort())),
                              modelCount(screen) == 1),
                             3000);

    const QVariantMap e = modelEntry(screen, 0);
    QCOMPARE(e.value(QStringLiteral("name")).toString(), QStringLiteral("Board (TCP)\n10.0.0.7:65102"));
    QCOMPARE(e.value(QStringLiteral("connectionType")).toInt(), 2);
    QCOMPARE(e.value(QStringLiteral("bleAddr")).toString(), QStringLiteral("10.0.0.7"));
    QCOMPARE(e.value(QStringLiteral("tcpPort")).toInt(), 65102);
}

// The connect screen in a shown window, with a rich text beside it whose
// text the test sets.
static const QByteArray connectWindowQml =
    "import QtQuick\n"
    "Window { width: 400; height: 700; visible: true\n"
    "  property string richText: ''\n"
    "  ConnectScreen { objectName: 'connectScreen'; anchors.fill: parent }\n"
    "  Text { textFormat: Text.RichText; text: richText } }\n";

// The first item of that name in the window's item tree; a list's
// delegates are found there, not among QObject children.
static QQuickItem *firstDelegateChild(QObject *root, const char *name)
{
    // Walks the item tree level by level: items are taken from the front and their children added
    // at the back. If several delegates carry the name, the one nearest the top of the tree wins.
    // The root must be a Window, and the result is null while no such item exists.
    QList<QQuickItem *> items{qobject_cast<QQuickWindow *>(root)->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (item->objectName() == QLatin1String(name))
            return item;
        items.append(item->childItems());
    }
    return nullptr;
}

void TestQmlComponents::announcedNameIsShownAsText_data()
{
    QTest::addColumn<QByteArray>("imageTag"); // %1 the image's address
    QTest::newRow("address as it stands") << QByteArray("<img src=%1>");
    QTest::newRow("address quoted") << QByteArray("<img src=\"%1\">");
}

// Anyone on the network can announce a bridge. Its name is shown as it
// stands: markup in it is neither drawn nor followed to fetch an image.
void TestQmlComponents::announcedNameIsShownAsText()
{
    QFETCH(QByteArray, imageTag);
    // Stands for the site an announced image would be fetched from. No port is given, so the
    // system picks a free one, and the image address is put together after listen() has settled
    // it.
    QTcpServer web;
    QVERIFY(web.listen(QHostAddress::LocalHost));
    const QByteArray site = "http://127.0.0.1:" + QByteArray::number(web.serverPort());
    const QByteArray name =
        QString::fromUtf8(imageTag).arg(QString::fromUtf8(site + "/x.png")).toUtf8() + "<b>B</b>";

    QObject *root = create(connectWindowQml);
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QWindow *>(root)));
    QObject *screen = connectScreen(root);
    QUdpSocket sender;
    QTRY_VERIFY_WITH_TIMEOUT((sender.writeDatagram(name + "::127.0.0.1::65102", QHostAddress::LocalHost,
                                                   quint16(UdpServerSimple::announcePort())),
                              modelCount(screen) == 1),
                             3000);
    // The model has its entry before the view has built the delegate for it, so the item has to be
    // waited for separately.
    QTRY_VERIFY(firstDelegateChild(root, "deviceName"));
    QQuickItem *shown = firstDelegateChild(root, "deviceName");
    QCOMPARE(shown->property("text").toString(), QString::fromUtf8(name) + " (TCP)");
    QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));

    // Rich text with an image, laid out after the entry, does fetch: the
    // server hears from it, and from nothing before it.
    root->setProperty("richText", QString::fromUtf8("<img src=\"" + site + "/control.png\">"));
    QTRY_VERIFY_WITH_TIMEOUT(web.hasPendingConnections(), 5000);
    QTcpSocket *request = web.nextPendingConnection();
    // A connection can be pending before its request has arrived, so wait until a whole line is
    // there to read. Had the announced name been fetched, this line would ask for /x.png instead.
    QTRY_VERIFY(request->canReadLine());
    QVERIFY2(request->readLine().startsWith("GET /control.png "), "the first request was not the control's");
    // Taken out of the list first, so that mObjects does not keep a pointer to a deleted window.
    mObjects.removeOne(root);
    delete root; // before the server goes, so nothing waits on it
}

void TestQmlComponents::longBridgeNameStopsBeforeItsButton()
{
    QObject *root = create(connectWindowQml);
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QWindow *>(root)));
    QObject *screen = connectScreen(root);
    // Announced now: the screen's own list keeps it for five seconds.
    QUdpSocket sender;
    // Sixty wide letters cannot fit beside a button in a window 400 wide, so the name has to be
    // cut short.
    QTRY_VERIFY_WITH_TIMEOUT(
        (sender.writeDatagram(QByteArray(60, 'W') + "::10.0.0.7::65102", QHostAddress::LocalHost,
                              quint16(UdpServerSimple::announcePort())),
         modelCount(screen) == 1),
        3000);
    QTRY_VERIFY(firstDelegateChild(root, "deviceName"));
    QQuickItem *name = firstDelegateChild(root, "deviceName");
    QQuickItem *button = firstDelegateChild(root, "deviceConnectButton");
    // The cut shows up only once the text has been laid out, hence the wait. The plain checks
    // after it rely on that layout being done.
    QTRY_VERIFY(name->property("truncated").toBool());
    // Name and button may have different parents, so their own x values cannot be compared; both
    // are taken in scene coordinates. The next check makes sure that the drawn text, too, keeps
    // within the item and does not run out over its edge.
    QVERIFY(AppWindowProbe::sceneRect(name).right() <= AppWindowProbe::sceneRect(button).left());
    QVERIFY(name->property("contentWidth").toDouble() <= name->width());
    // The address under it stays whole.
    QQuickItem *address = firstDelegateChild(root, "deviceAddress");
    QCOMPARE(address->property("text").toString(), QStringLiteral("10.0.0.7:65102"));
    QVERIFY(!address->property("truncated").toBool());

    // The picture is left in the build directory for looking at by eye. The test itself only asks
    // that it could be saved.
    const QImage shot = qobject_cast<QQuickWindow *>(root)->grabWindow();
    QVERIFY(shot.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/connect-long-name.png")));
}

void TestQmlComponents::announcementsRefreshAndExpire()
{
    QObject *screen = connectScreen(create(connectScreenQml));
    UdpServerSimple *ear = announcements(screen);
    qint64 now = 1000;
    // Time is driven by hand: the lambda reads the local variable, so each change to it below is
    // what the ear sees as the current time, in milliseconds.
    ear->setClock([&now] { return now; });
    QVERIFY(announce(screen, "Board::10.0.0.7::65102"));
    QVERIFY(announce(screen, "Other::10.0.0.9::65102"));
    // Two calls to announce() sent the marker twice, yet it is listed once, since its address and
    // port were already known.
    QCOMPARE(entryNames(screen), (QStringList{"Board", "Marker", "Other"}));

    // The same address again only refreshes its time.
    now += 4000;
    QVERIFY(announce(screen, "Board::10.0.0.7::65102"));
    QCOMPARE(modelCount(screen), 3);

    // Silent for 5 s: gone; the refreshed ones stay until their own 5 s pass.
    now += 1001;
    // The time is now 6001. Other was last heard at 1000, which is 5001 ms ago, and goes. Board
    // and Marker were heard again at 5000, only 1001 ms ago, and stay.
    ear->sweepAnnouncements();
    QCOMPARE(entryNames(screen), (QStringList{"Board", "Marker"}));
    // Now 10000, exactly 5000 ms after the last announcement: an entry of that age is still kept.
    now += 3999;
    ear->sweepAnnouncements();
    QCOMPARE(modelCount(screen), 2);
    // Now 10001, so the age is 5001 ms and both go. Together with the step before, this pins the
    // limit to the millisecond.
    now += 1;
    ear->sweepAnnouncements();
    QCOMPARE(modelCount(screen), 0);
    // The ear lives on after this function, while the clock refers to a local variable of it. The
    // clock is taken away before that variable is gone.
    ear->setClock({});
}

// An announcement has exactly three parts, so one part too few, one too many and no text at all
// are tried.
void TestQmlComponents::malformedAnnouncementsIgnored_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("two parts") << "Board::10.0.0.7";
    QTest::newRow("four parts") << "Board::10.0.0.7::65102::x";
    QTest::newRow("empty") << "";
}

void TestQmlComponents::malformedAnnouncementsIgnored()
{
    QFETCH(QString, text);
    QObject *screen = connectScreen(create(connectScreenQml));
    QVERIFY(announce(screen, text.toUtf8()));
    // The marker being listed shows that the screen was listening, so the absence of anything else
    // means the text was refused and not merely lost.
    QCOMPARE(entryNames(screen), QStringList{"Marker"});
}

void TestQmlComponents::manualTcpChecksHostAndPort_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    // The ports sit just outside the allowed range at both ends, 0 and 65536, and an empty text
    // counts as out of range too. Each bad row has one fault only, so the expected message is
    // clear.
    QTest::newRow("port 0") << "10.0.0.7"
                            << "0"
                            << "Port must be between 1 and 65535.";
    QTest::newRow("empty port") << "10.0.0.7"
                                << ""
                                << "Port must be between 1 and 65535.";
    QTest::newRow("port too big") << "10.0.0.7"
                                  << "65536"
                                  << "Port must be between 1 and 65535.";
    QTest::newRow("blank host") << "   "
                                << "65102"
                                << "Enter a host name or address.";
    QTest::newRow("good") << " 127.0.0.1 "
                          << "1"
                          << "";
}

void TestQmlComponents::manualTcpChecksHostAndPort()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, error);

    QObject *screen = connectScreen(create(connectScreenQml));
    // QML creates a singleton when it is first used. This small object refers to RuxoIf, so the
    // session is there by the time it is asked for, whichever test runs first.
    create("import QtQml\nimport Morvek.ruxo.ruxointerface 1.0\nQtObject { property var s: RuxoIf }");
    RuxoInterface *session = QmlUi::session();
    QVERIFY(session);
    QSignalSpy dialogs(session, &RuxoInterface::messageDialog);

    QVariant accepted;
    QMetaObject::invokeMethod(screen, "connectManualTcp", Q_RETURN_ARG(QVariant, accepted),
                              Q_ARG(QVariant, host), Q_ARG(QVariant, port));
    // An empty error column marks the row as one that must be accepted.
    QCOMPARE(accepted.toBool(), error.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Connect TCP"));
        QCOMPARE(dialogs.first().at(1).toString(), error);
        // A refused entry must not have started any link.
        QCOMPARE(session->currentLinkKind(), Link::KindNone);
    } else {
        QCOMPARE(session->rememberedLinks()->getLastTcpServer(), QStringLiteral("127.0.0.1"));
        QCOMPARE(session->rememberedLinks()->getLastTcpPort(), 1);
        session->disconnectPort();
    }
    // Both texts are kept for the next time (the store is written shortly after).
    QTRY_COMPARE(QSettings().value(QStringLiteral("tcp_manual_host")).toString(), host);
    // The typed text is kept as it was, blanks included, and for refused input as well: the row
    // with port 65536 finds "65536" here. Only the remembered link above has the trimmed host.
    QTRY_COMPARE(QSettings().value(QStringLiteral("tcp_manual_port")).toString(), port);
}

void TestQmlComponents::manualTcpDialogNamesItsFields()
{
    QObject *screen = connectScreen(create(connectScreenQml));
    // The screen builds its dialogs the first time one is wanted.
    QVERIFY(!screen->findChild<QObject *>(QStringLiteral("tcpDialog")));
    // This call is what builds the dialogs. The same search that had to fail before it must now
    // succeed.
    QVERIFY(QMetaObject::invokeMethod(screen, "dialogs"));
    QObject *dialog = screen->findChild<QObject *>(QStringLiteral("tcpDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Connect TCP"));
    for (const char *label : {"hostLabel", "portLabel"})
        QVERIFY2(dialog->findChild<QObject *>(QLatin1String(label)), label);
    QCOMPARE(dialog->findChild<QObject *>(QStringLiteral("hostLabel"))->property("text").toString(),
             QStringLiteral("Host"));
    QCOMPARE(dialog->findChild<QObject *>(QStringLiteral("portLabel"))->property("text").toString(),
             QStringLiteral("Port"));
    QCOMPARE(
        dialog->findChild<QObject *>(QStringLiteral("hostField"))->property("placeholderText").toString(),
        QStringLiteral("192.168.1.50"));
}

void TestQmlComponents::busyDialogTimesOut()
{
    QObject *root = create(connectWindowQml); // the dialog needs a window to open in
    QObject *screen = connectScreen(root);
    create("import QtQml\nimport Morvek.ruxo.ruxointerface 1.0\nQtObject { property var s: RuxoIf }");
    QSignalSpy dialogs(QmlUi::session(), &RuxoInterface::messageDialog);
    auto *timer = screen->findChild<QObject *>(QStringLiteral("busyTimer"));
    QVERIFY(timer);

    QMetaObject::invokeMethod(screen, "disableDialog");
    QVERIFY(timer->property("running").toBool());
    QCOMPARE(timer->property("interval").toInt(), 15000);

    // Raises the timer's signal by hand instead of waiting. The timer itself has not run out at
    // this point, so the last check, that it is no longer running, shows that the handler stops
    // it.
    QMetaObject::invokeMethod(timer, "triggered"); // the 15 s have passed
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Connect"));
    QCOMPARE(dialogs.first().at(1).toString(), QStringLiteral("Connection timed out"));
    QVERIFY(!timer->property("running").toBool());
}

// Each request is written as its method name, with ":" and the argument if it has one. rtIndex is
// the tab within the "rt" page, and -1 is given for the other pages.
void TestQmlComponents::pollingFollowsPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("rtIndex");
    QTest::addColumn<bool>("logOpen");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("requests");

    QTest::newRow("rt values") << "rt" << 0 << false << 50 << "getValues";
    QTest::newRow("rt setup") << "rt" << 1 << false << 50 << "getValuesSetup,getImuData:2";
    QTest::newRow("rt imu") << "rt" << 2 << false << 20 << "getImuData:511";
    // 4294967295 has to stay a plain JavaScript number. A bitwise operation on it in the script
    // would turn it into -1, and this text would no longer match.
    QTest::newRow("rt stats") << "rt" << 3 << false << 100
                              << "getValuesSetupSelective:32256,getStats:4294967295";
    QTest::newRow("rt speed") << "rt" << 4 << false << 50 << "getValuesSetup";
    QTest::newRow("bms") << "bms" << -1 << false << 100 << "bmsGetValues";
    QTest::newRow("start: nothing, interval kept") << "start" << -1 << false << 0 << "";
    QTest::newRow("log open anywhere")
        << "start" << -1 << true << 50 << "getValues,getValuesSetup,getImuData:65535";
    // The log's three requests come first and the page's own is added behind them. The interval is
    // the log's 50, not the 100 that "bms" has by itself.
    QTest::newRow("log open on bms") << "bms" << -1 << true << 50
                                     << "getValues,getValuesSetup,getImuData:65535,bmsGetValues";
}

void TestQmlComponents::pollingFollowsPage()
{
    QFETCH(QString, page);
    QFETCH(int, rtIndex);
    QFETCH(bool, logOpen);
    QFETCH(int, interval);
    QFETCH(QString, requests);

    // Flattens a plan into one line that can be compared. A request is an array of the method name
    // and perhaps an argument, so interval 50 with [getValuesSetup] and [getImuData, 2] becomes
    // "50|getValuesSetup,getImuData:2". A plan without requests ends right after the bar, as in
    // "0|".
    QObject *obj = create("import QtQuick\nimport 'qrc:/mobile/Polling.js' as Polling\n"
                          "QtObject { function plan(p, i, l) {\n"
                          "  var r = Polling.plan(p, i, l)\n"
                          "  return r.interval + '|' + r.requests.map(x => x.length > 1 ? x[0] + ':' + x[1] "
                          ": x[0]).join(',') } }");
    QVERIFY(obj);
    QVariant result;
    QMetaObject::invokeMethod(obj, "plan", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, page),
                              Q_ARG(QVariant, rtIndex), Q_ARG(QVariant, logOpen));
    QCOMPARE(result.toString(), QString::number(interval) + QLatin1Char('|') + requests);
}

void TestQmlComponents::pollingSendsThroughCommands()
{
    // The window hands the plan to the command layer as calls.
    QObject *obj =
        create("import QtQuick\nimport 'qrc:/mobile/Polling.js' as Polling\n"
               "QtObject { property var calls: []\n"
               "  function run() { var c = { getValuesSetup: function() { calls.push('setup') },\n"
               "                             getImuData: function(m) { calls.push('imu' + m) } }\n"
               "    Polling.send(c, Polling.plan('rt', 1, false).requests); return calls.join(' ') } }");
    QVariant result;
    QMetaObject::invokeMethod(obj, "run", Q_RETURN_ARG(QVariant, result));
    // The plan for tab 1 holds getValuesSetup without an argument and getImuData with 2. Both
    // arrive in the plan's order, and the 2 is passed on to the method.
    QCOMPARE(result.toString(), QStringLiteral("setup imu2"));
}

// Twenty sends a second: a method is looked up once per command layer (each
// lookup of a method of the real one makes a new function object, garbage for
// the JavaScript heap), and another command layer is asked for its own.
void TestQmlComponents::pollingLooksUpEachMethodOnce()
{
    QObject *obj = create("import QtQuick\nimport 'qrc:/mobile/Polling.js' as Polling\n"
                          "QtObject { property var calls: []; property int lookups: 0\n"
                          "  function layer(name) { var self = this; return {\n"
                          "    get getValues() { self.lookups++; return function() { self.calls.push(name + "
                          "' values') } } } }\n"
                          "  function run() { var a = layer('a'), b = layer('b'); var r = Polling.plan('rt', "
                          "0, false).requests\n"
                          "    for (var i = 0; i < 3; i++) Polling.send(a, r)\n"
                          "    Polling.send(b, r); Polling.send(b, r)\n"
                          "    return lookups + ': ' + calls.join(', ') } }");
    QVERIFY(obj);
    QVariant result;
    QMetaObject::invokeMethod(obj, "run", Q_RETURN_ARG(QVariant, result));
    // The getter counts each time getValues is read from a layer. Five sends to two layers must
    // read it twice: looking it up for each send would give 5, and one memory shared by both
    // layers would give 1 and send b's calls to a.
    QCOMPARE(result.toString(), QStringLiteral("2: a values, a values, a values, b values, b values"));
}

void TestQmlComponents::doubleSpinBoxReadsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("comma") << "1,5" << 1.5;
    QTest::newRow("point") << "2.25" << 2.25;
    // A sign or a point alone is a number still being typed. It must read as 0, not as NaN.
    QTest::newRow("minus only") << "-" << 0.0;
    QTest::newRow("point only") << "." << 0.0;
    QTest::newRow("negative") << "-3.5" << -3.5;
}

void TestQmlComponents::doubleSpinBoxReadsText()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QObject *box = create("import QtQuick\nDoubleSpinBox { realFrom: -10; realTo: 10 }");
    QVERIFY(box);
    QVariant parsed;
    QMetaObject::invokeMethod(box, "parseText", Q_RETURN_ARG(QVariant, parsed), Q_ARG(QVariant, text));
    QCOMPARE(parsed.toDouble(), value);

    // Typed and accepted, the real value follows.
    QJSValue fromText = mEngine->toScriptValue(box).property(QStringLiteral("valueFromText"));
    const int scaled = fromText.call({QJSValue(text), QJSValue()}).toInt();
    // The box counts in whole hundredths: "1,5" gives 150 and "-3.5" gives -350. Both calls only
    // convert, so the box itself still shows 0.00 afterwards.
    QCOMPARE(scaled, qRound(value * 100));
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("0.00"));
}

void TestQmlComponents::doubleSpinBoxRefusesSecondPoint()
{
    QObject *box = create("import QtQuick\nDoubleSpinBox {}");
    auto *input = qvariant_cast<QQuickItem *>(box->property("contentItem"));
    QVERIFY(input);
    input->setProperty("text", QStringLiteral("1.2"));
    QVERIFY(input->property("acceptableInput").toBool());
    // Text set from code stays in the field even when the validator refuses it, whereas typing
    // would be stopped. The refusal is therefore read from acceptableInput.
    input->setProperty("text", QStringLiteral("1.2.3"));
    QVERIFY(!input->property("acceptableInput").toBool());
    input->setProperty("text", QStringLiteral("+1,2"));
    QVERIFY(input->property("acceptableInput").toBool());
}

// The spin boxes' validator refuses and accepts exactly what the pattern
// it replaced did: every text of up to five characters from signs, digits,
// separators and a few others.
void TestQmlComponents::decimalTextKeepsThePatternsRule()
{
    const QRegularExpressionValidator pattern(QRegularExpression(QStringLiteral("[-+]?[0-9]*[.,]?[0-9]*")));
    const DecimalTextValidator decimal;
    // Ten characters: both signs, the two ends of the digit range, both separators, and four that
    // must be refused. The last is the Arabic-Indic digit one, which Unicode counts as a digit but
    // [0-9] does not match, so a check with QChar::isDigit() would be caught here.
    const QString alphabet = QStringLiteral("-+09.,a e\u0661");
    QStringList texts{QString()};
    QStringList shorter = texts;
    // Each round extends only the texts of the round before, so no text occurs twice. With the
    // empty one that makes 1 + 10 + 100 + 1000 + 10000 + 100000 = 111111 texts.
    for (int length = 1; length <= 5; ++length) {
        QStringList longer;
        for (const QString &text : std::as_const(shorter)) {
            for (const QChar c : alphabet)
                longer << text + c;
        }
        texts << longer;
        shorter = longer;
    }
    int refused = 0;
    for (QString text : std::as_const(texts)) {
        // validate() may change both the text and the position it is given. Each validator gets
        // its own pair with the same start, so neither can affect the other's answer.
        QString copy = text;
        int expectedPos = 1;
        int pos = 1;
        const QValidator::State expected = pattern.validate(copy, expectedPos);
        const QValidator::State state = decimal.validate(text, pos);
        QVERIFY2(state == expected, qPrintable(text));
        QCOMPARE(pos, expectedPos);
        refused += state == QValidator::Invalid;
    }
    // Guards against an empty comparison: the texts must include some that are refused and some
    // that are not.
    QVERIFY(refused > 0 && refused < texts.size());
}

void TestQmlComponents::tapToEditTapFocusesDragScrolls()
{
    QObject *root =
        create("import QtQuick\nimport QtQuick.Controls\n"
               "Window { width: 300; height: 300; visible: true\n"
               "  Flickable { objectName: 'page'; anchors.fill: parent; contentHeight: 2000\n"
               "    TextField { id: f; objectName: 'field'; y: 100; width: 280; text: 'abcdefghij' }\n"
               "    TapToEdit { field: f } } }");
    auto *window = qobject_cast<QQuickWindow *>(root);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QQuickItem *field = window->findChild<QQuickItem *>(QStringLiteral("field"));
    QQuickItem *page = window->findChild<QQuickItem *>(QStringLiteral("page"));

    // A drag over the field scrolls the page and leaves the field alone.
    const QPoint start(150, 120);
    // The press lands on the field, and the pointer then goes up 100 pixels in steps of 10 with
    // pauses, so the Flickable sees a drag and not a single jump.
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(window, start - QPoint(0, i * 10), 20);
    QTest::mouseRelease(window, Qt::LeftButton, {}, start - QPoint(0, 100), 20);
    QTRY_VERIFY(page->property("contentY").toDouble() > 0);
    QVERIFY(!field->hasActiveFocus());

    // A tap focuses it with the cursor where it was tapped.
    page->setProperty("contentY", 0);
    // Scrolling back to 0 has put the field where it was. The tap is two pixels from its left
    // edge, ahead of the first letter, so the cursor must end up at position 0.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(field->mapToScene(QPointF(2, 10)).toPoint()));
    QTRY_VERIFY(field->hasActiveFocus());
    QCOMPARE(field->property("cursorPosition").toInt(), 0);
}

void TestQmlComponents::doubleSpinBoxStepsInRealUnits()
{
    QObject *box =
        create("import QtQuick\nDoubleSpinBox { realValue: 1.5; realStepSize: 0.25; realTo: 1.9 }");
    QVERIFY(box);
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("1.50"));
    QMetaObject::invokeMethod(box, "increase");
    QCOMPARE(box->property("realValue").toDouble(), 1.75);
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("1.75"));
    // 1.75 + 0.25 would be 2.0, which is above realTo, so the value stops at 1.9 rather than
    // staying at 1.75.
    QMetaObject::invokeMethod(box, "increase"); // held at the top
    QCOMPARE(box->property("realValue").toDouble(), 1.9);
    // Setting the real value also moves the whole-number one underneath, which counts hundredths:
    // 0.5 becomes 50.
    box->setProperty("realValue", 0.5);
    QCOMPARE(box->property("value").toInt(), 50);
}

void TestQmlComponents::pickerAtRootCannotMoveUp()
{
    QObject *picker = create("import QtQuick\nFilePicker { width: 300; height: 400; folder: 'file:///' }");
    QVERIFY(picker);
    QVariant up;
    QMetaObject::invokeMethod(picker, "canMoveUp", Q_RETURN_ARG(QVariant, up));
    QCOMPARE(up.toBool(), false);
    // The button has to agree with canMoveUp(), or it would offer a step that does not exist.
    QCOMPARE(picker->findChild<QObject *>(QStringLiteral("upButton"))->property("enabled").toBool(), false);
}

void TestQmlComponents::pickerEntersFolders_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("folder");

    // At the root the path already ends in a slash, so joining it with another one would give
    // "//tmp".
    QTest::newRow("at the root") << QStringLiteral("/") << QStringLiteral("tmp");
    // In a URL a "#" starts the fragment, so a name pasted in unescaped would end at "a". The
    // empty parent asks the test to make the folder in a temporary directory.
    QTest::newRow("name with hash") << QString() << QStringLiteral("a#b c");
}

// Tapping a folder enters it, wherever the picker is and whatever the name.
void TestQmlComponents::pickerEntersFolders()
{
    QFETCH(QString, parent);
    QFETCH(QString, folder);
    QTemporaryDir tmp;
    if (parent.isEmpty()) {
        parent = tmp.path();
        QVERIFY(QDir(parent).mkdir(folder));
    }
    const QString start = QUrl::fromLocalFile(parent).toString();
    QObject *picker =
        create("import QtQuick\nFilePicker { width: 300; height: 400; folder: '" + start.toUtf8() + "' }");
    QVERIFY(picker);
    // The signal is declared in QML and has no C++ member to point to, so the spy takes it by its
    // text signature.
    QSignalSpy files(picker, SIGNAL(fileSelected(QString)));
    const auto entered = [picker] {
        QVariant url;
        QMetaObject::invokeMethod(picker, "currentFolder", Q_RETURN_ARG(QVariant, url));
        return url.toUrl().toLocalFile();
    };
    const auto isFolder = [picker, folder] {
        QVariant yes;
        QMetaObject::invokeMethod(picker, "isFolder", Q_RETURN_ARG(QVariant, yes), Q_ARG(QVariant, folder));
        return yes.toBool();
    };
    // Until the listing has arrived the picker does not know the name as a folder, so the tap has
    // to wait for it.
    QTRY_VERIFY(isFolder()); // the folder model lists on a thread of its own

    QVERIFY(QMetaObject::invokeMethod(picker, "onItemClick", Q_ARG(QVariant, folder)));
    // Entering a folder must not be reported as choosing a file.
    QCOMPARE(files.size(), 0);
    QCOMPARE(QDir::cleanPath(entered()), QDir(parent).filePath(folder));
}

void TestQmlComponents::directoryPickerOkReportsDocuments()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation() names the directory but does not promise that it exists, so it is made
    // first.
    QVERIFY(QDir().mkpath(docs));
    QObject *picker = create("import QtQuick\nDirectoryPicker { width: 300; height: 400 }");
    QVERIFY(picker);
    QSignalSpy chosen(picker, SIGNAL(dirSelected(QString)));
    QObject *ok = picker->findChild<QObject *>(QStringLiteral("okButton"));
    // Invoking the signal raises it as a press of the button would. No folder was given to the
    // picker, so what it reports is its own starting place, as a URL and not as a path.
    QVERIFY(QMetaObject::invokeMethod(ok, "clicked"));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().at(0).toString(), QUrl::fromLocalFile(docs).toString());
    QCOMPARE(picker->property("visible").toBool(), false);
    QCOMPARE(picker->property("enabled").toBool(), false);
}

void TestQmlComponents::qt5ImportsLoad()
{
    // These module versions date from Qt 5. The test creates one type from each and reaches the
    // dialog through the alias.
    QObject *old = create("import QtQuick 2.15\nimport QtQuick.Dialogs 1.3\nimport QtGraphicalEffects 1.0\n"
                          "Item { property alias dialog: fd\n"
                          "  FileDialog { id: fd; selectExisting: false }\n"
                          "  DropShadow { } }");
    QVERIFY(old);
    QObject *dialog = qvariant_cast<QObject *>(old->property("dialog"));
    QVERIFY(dialog);
    // The old pair of flags has to be turned into the single fileMode: selectExisting false gives
    // 2, true gives 0, and true together with selectMultiple gives 1.
    QCOMPARE(dialog->property("fileMode").toInt(), 2); // save file
    dialog->setProperty("selectExisting", true);
    QCOMPARE(dialog->property("fileMode").toInt(), 0); // open file
    dialog->setProperty("selectMultiple", true);
    QCOMPARE(dialog->property("fileMode").toInt(), 1); // open files
}

void TestQmlComponents::valueRecordReachesQmlQueued()
{
    QObject *obj = create("import QtQuick\nimport Morvek.ruxo.ruxointerface 1.0\n"
                          "Item { property real vIn: 0; property int mask: 0\n"
                          "  Connections { target: RuxoIf.commands()\n"
                          "    function onValuesReceived(values, m) { vIn = values.v_in; mask = m } } }");
    QVERIFY(obj);
    MC_VALUES values;
    values.v_in = 48.5;
    Commands *commands = QmlUi::session()->commands();
    // A queued call copies its arguments into an event, which works only for types the meta-object
    // system knows. This checks that MC_VALUES is one of them, and that the QML handler can read
    // v_in from the record it receives.
    QVERIFY(QMetaObject::invokeMethod(commands, "valuesReceived", Qt::QueuedConnection,
                                      Q_ARG(MC_VALUES, values), Q_ARG(unsigned int, 5u)));
    QCOMPARE(obj->property("vIn").toDouble(), 0.0); // not before the next turn of the event loop
    QTRY_COMPARE(obj->property("vIn").toDouble(), 48.5);
    QCOMPARE(obj->property("mask").toInt(), 5);
}

int main(int argc, char **argv)
{
    // Declared first, so it is in place before anything below can read or write settings, and goes
    // last. The identity, colours and types are set up before the QApplication is made. The test
    // object comes after it, so the engine it owns is destroyed while the application still
    // exists.
    TestHome home(QStringLiteral("tst_qmlcomponents"));
    ZtAppStyle::initIdentity();
    ZtAppStyle::initColors(true);
    ZtApp::registerTypes();
    QApplication app(argc, argv);
    TestQmlComponents test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qmlcomponents.moc"
