// Lending the link to other tools, in the running application: a second
// instance of the application finds this one's bridge by its announcement
// and talks to the simulated controller behind it; the start page's bridge
// and hub boxes; and the connect screen's hub entries and dialogs.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "bridgeinstanceprocess.h"
#include "slownameserver.h"

#include "app/qmlui.h"
#include "app/utility.h"
#include "links/networkaddresses.h"
#include "links/tcpserversimple.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

namespace {

// A plain TCP hub on loopback: answers "PING:<id>:0" lines with PONG and
// keeps the first line of every other connection (a login line).
class LoopbackHub : public QObject
{
    Q_OBJECT

public:
    LoopbackHub()
    {
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = mServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine())
                        return;
                    const QByteArray line = socket->readLine();
                    if (line.startsWith("PING:"))
                        socket->write("PONG\n");
                    else
                        logins.append(line);
                });
            }
        });
        mServer.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return mServer.serverPort(); }
    QList<QByteArray> logins;

private:
    QTcpServer mServer;
};

} // namespace

// While it lives, the name server holds the names ending in ".slow.test"
// until the window draws a frame in which `shown` holds with a lookup
// waiting: the code under test waits for the name with the window drawing,
// not stopped in the lookup. Whatever is held goes free at its end.
class NameHeldUntilDrawn
{
public:
    NameHeldUntilDrawn(QQuickWindow *window, std::function<bool()> shown)
    {
        SlowNameServer::hold();
        mOnFrame = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this, shown] {
            if (mReleased || SlowNameServer::waiting() == 0 || !shown())
                return;
            mReleased = true;
            SlowNameServer::release();
        });
    }
    ~NameHeldUntilDrawn()
    {
        QObject::disconnect(mOnFrame);
        SlowNameServer::release();
    }
    bool released() const { return mReleased; }

private:
    QMetaObject::Connection mOnFrame;
    bool mReleased = false;
};

class TestBridgeBoxes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondInstanceReachesTheFirstsController();
    void boxesBelowAreMadeWhenReached();
    void bridgeBoxStartsAndShowsTheBridge();
    void hubBoxResetsToDefaults();
    void hubBoxChecksOnlyWhileShown();
    void startPageScreenshot();
    void connectScreenPingsRemembersAndClearsHubDevices();
    void connectScreenStaysLiveWhileAHubsNameIsLookedUp();
    void scanMenuClosesBeforeTheHubsArePinged();
    void hubDialogConnectsAsClient();
    void cleanupTestCase();

private:
    QQuickWindow *window() const;
    QQuickItem *item(const char *name) const;
    QObject *object(const char *name) const;
    QQuickItem *shownItem(const char *name) const;
    QVariantMap entryOfType(int connectionType) const;
    void saveScreenshot(const QString &name);
    static void toggle(QQuickItem *checkBox, bool checked);
    bool busyDialogShown() const;
    static void rememberOnlyHubDevice(const QString &id, const QString &server, quint16 port);

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    BridgeInstanceProcess mFirst{QStringLiteral(BRINDLOW_BRIDGE_INSTANCE)};
};

QQuickWindow *TestBridgeBoxes::window() const
{
    return mProbe.window();
}

QQuickItem *TestBridgeBoxes::item(const char *name) const
{
    return mProbe.item(name);
}

QObject *TestBridgeBoxes::object(const char *name) const
{
    return mProbe.object(name);
}

QQuickItem *TestBridgeBoxes::shownItem(const char *name) const
{
    return mProbe.shownItem(name);
}

QVariantMap TestBridgeBoxes::entryOfType(int connectionType) const
{
    return mProbe.entryOfType(connectionType);
}

void TestBridgeBoxes::saveScreenshot(const QString &name)
{
    QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
}

// What a tap on a check box does: the new state, then its toggled signal.
void TestBridgeBoxes::toggle(QQuickItem *checkBox, bool checked)
{
    checkBox->setProperty("checked", checked);
    QMetaObject::invokeMethod(checkBox, "toggled");
}

// The connect screen's "Connecting..." dialog is on show.
bool TestBridgeBoxes::busyDialogShown() const
{
    const QObject *busy = object("connectBusyDialog");
    return busy && busy->property("visible").toBool();
}

// The remembered hub devices become this one alone.
void TestBridgeBoxes::rememberOnlyHubDevice(const QString &id, const QString &server, quint16 port)
{
    RuxoInterface *session = QmlUi::session();
    session->rememberedLinks()->clearTcpHubDevs();
    TCP_HUB_DEVICE device;
    device.server = server;
    device.port = port;
    device.id = id;
    session->settingsRecord().tcpHubDevices.append(device);
}

// The first instance runs in a process of its own with the simulated
// controller and its bridge; this one hears its announcement, lists it on
// the connect screen and connects through it.
void TestBridgeBoxes::secondInstanceReachesTheFirstsController()
{
    const int port = mFirst.start();
    QVERIFY(port > 0);

    // Started after the first instance, whose own connect screen listens on
    // the same port (the test's, which it inherits): on loopback the socket
    // bound last hears the announcements.
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    RuxoInterface *session = QmlUi::session();

    const QString entry = QStringLiteral("127.0.0.1:%1").arg(port);
    QQuickItem *connectButton = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            connectButton = shownItem("deviceConnectButton");
            return connectButton != nullptr;
        },
        15000));
    const QVariantMap bridge = entryOfType(2);
    QVERIFY2(bridge.value(QStringLiteral("name")).toString().endsWith(QStringLiteral(" (TCP)\n") + entry),
             qPrintable(bridge.value(QStringLiteral("name")).toString()));
    QCOMPARE(bridge.value(QStringLiteral("tcpPort")).toInt(), port);
    saveScreenshot(QStringLiteral("bridge-announced.png"));

    QMetaObject::invokeMethod(connectButton, "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(session->fwRx(), 10000);
    QCOMPARE(session->getLastFwRxParams().major, 7);
    QCOMPARE(session->getLastFwRxParams().minor, 1);
    QCOMPARE(session->getLastFwRxParams().hw, QStringLiteral("R6")); // the simulated controller
    QCOMPARE(session->getConnectedPortName(), QStringLiteral("Connected (TCP) to ") + entry);
    QVERIFY(!session->isLimitedMode());
    QTRY_COMPARE(object("connectScreen")->property("opened").toBool(), false);
}

// The boxes below the start page's buttons show their titles at once and
// their contents once the view first reaches them (the window has kept its
// first size, where they start below the view); kept from then on.
void TestBridgeBoxes::boxesBelowAreMadeWhenReached()
{
    QVERIFY(mProbe.showTab(QStringLiteral("start")));
    QVERIFY(mProbe.loadedPage("startPage"));
    QQuickItem *hubBox = item("hubBox");
    QTRY_VERIFY(hubBox->y() > 0); // placed by the page's layout
    const qreal hubBoxAt = hubBox->y();
    const char *contents[] = {"logBox", "activateBridge", "hubServer"};
    for (const char *name : contents)
        QVERIFY2(!object(name), name);

    QVERIFY(mProbe.reachOnStartPage("hubServer"));
    QList<QObject *> made;
    for (const char *name : contents) {
        QVERIFY2(object(name), name);
        made << object(name);
    }
    // Laid out in their boxes: the boxes grew around them.
    QTRY_VERIFY(hubBox->y() > hubBoxAt);
    QQuickItem *logBox = item("logBox");
    QTRY_VERIFY(logBox->width() > 0 && logBox->width() == logBox->parentItem()->width());
    QVERIFY(logBox->height() > 0);

    // Scrolled back up and shown again, the boxes keep what they hold.
    item("startScroll")->property("contentItem").value<QObject *>()->setProperty("contentY", 0);
    QVERIFY(mProbe.showTab(QStringLiteral("rt")));
    QVERIFY(mProbe.showTab(QStringLiteral("start")));
    for (int i = 0; i < made.size(); ++i)
        QCOMPARE(object(contents[i]), made.at(i));
}

void TestBridgeBoxes::bridgeBoxStartsAndShowsTheBridge()
{
    RuxoInterface *session = QmlUi::session();
    NetworkAddresses::setSource([] {
        return QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.3")};
    });
    // The start page is built asynchronously with the window, the box once
    // the page is scrolled down to it.
    QVERIFY(mProbe.loadedPage("startPage"));
    QVERIFY(mProbe.reachOnStartPage("activateBridge") && item("bridgePort"));
    QQuickItem *active = item("activateBridge");
    QQuickItem *port = item("bridgePort");
    QTRY_COMPARE(active->property("text").toString(), QStringLiteral("Activate Bridge"));
    QCOMPARE(port->property("value").toInt(), 65102);
    QVERIFY(port->property("enabled").toBool());
    QCOMPARE(item("bridgeAddresses")->property("text").toString(), QStringLiteral("IP(s)"));

    // A port the system picks, so no other program's bridge is in the way.
    port->setProperty("value", 0);
    toggle(active, true);
    QVERIFY(session->bridges()->tcpServerIsRunning());
    QTRY_VERIFY(!port->property("enabled").toBool());
    QCOMPARE(item("bridgeAddresses")->property("text").toString(),
             QStringLiteral("IP(s)\n192.168.1.20\n10.0.0.3"));
    QCOMPARE(item("bridgeClient")->property("text").toString(), QStringLiteral("Connected Client"));

    QTcpSocket tool;
    tool.connectToHost(QHostAddress::LocalHost, quint16(session->bridges()->tcpServer()->lastPort()));
    QVERIFY(tool.waitForConnected(2000));
    QTRY_COMPARE(item("bridgeClient")->property("text").toString(),
                 QStringLiteral("Connected Client\n127.0.0.1"));
    QVERIFY(item("bridgeWarning")->property("text").toString().contains(QStringLiteral("any device")));

    toggle(active, false);
    QVERIFY(!session->bridges()->tcpServerIsRunning());
    QTRY_VERIFY(port->property("enabled").toBool());
    QCOMPARE(item("bridgeAddresses")->property("text").toString(), QStringLiteral("IP(s)"));
}

void TestBridgeBoxes::hubBoxResetsToDefaults()
{
    RuxoInterface *session = QmlUi::session();
    QVERIFY(session->fwRx());
    QQuickItem *server = mProbe.reachOnStartPage("hubServer");
    QQuickItem *port = item("hubPort");
    QQuickItem *id = item("hubId");
    QVERIFY(server && port && id);
    QCOMPARE(item("hubPassword")->property("echoMode").toInt(), 2); // TextInput.Password
    server->setProperty("text", QStringLiteral("elsewhere.example"));
    port->setProperty("value", 7000);
    id->setProperty("text", QStringLiteral("X"));

    QMetaObject::invokeMethod(item("hubResetDefaults"), "clicked");
    QCOMPARE(server->property("text").toString(), session->bridges()->tcpHubDefaultServer());
    QCOMPARE(port->property("value").toInt(), 65101);
    QVERIFY(!session->getConnectedUuid().isEmpty());
    QCOMPARE(id->property("text").toString(), Utility::strCrc32(session->getConnectedUuid()));
}

// The hub box looks at the session twice a second while it shows, and not
// at all while its page is out of view beside the one in use.
void TestBridgeBoxes::hubBoxChecksOnlyWhileShown()
{
    QVERIFY(mProbe.showTab(QStringLiteral("start")));
    QQuickItem *start = mProbe.loadedPage("startPage");
    QVERIFY(start);
    QVERIFY(mProbe.reachOnStartPage("hubServer"));
    QObject *check = start->findChild<QObject *>(QStringLiteral("hubTimer"));
    QVERIFY(check);
    QTRY_VERIFY(check->property("running").toBool());
    QVERIFY(mProbe.showTab(QStringLiteral("rt")));
    QTRY_VERIFY(!check->property("running").toBool());
    QVERIFY(mProbe.showTab(QStringLiteral("start")));
    QTRY_VERIFY(check->property("running").toBool());
}

void TestBridgeBoxes::startPageScreenshot()
{
    window()->resize(500, 1400);
    QTRY_COMPARE(window()->contentItem()->height(), 1400.0);
    // The page from its top: the cases above scrolled down to the boxes.
    item("startScroll")->property("contentItem").value<QObject *>()->setProperty("contentY", 0);
    QTRY_VERIFY(item("activateBridge") && item("bridgePort"));
    toggle(item("activateBridge"), true);
    QTRY_VERIFY(!item("bridgePort")->property("enabled").toBool());
    saveScreenshot(QStringLiteral("start-bridge-hub-boxes.png"));
    toggle(item("activateBridge"), false);
    window()->resize(500, 850);
}

void TestBridgeBoxes::connectScreenPingsRemembersAndClearsHubDevices()
{
    RuxoInterface *session = QmlUi::session();
    session->rememberedLinks()->clearTcpHubDevs();
    LoopbackHub hub;
    // A hub link that came up once is remembered.
    session->connectTcpHub(QStringLiteral("127.0.0.1"), hub.port(), QStringLiteral("DEV1"),
                           QStringLiteral("old"));
    QTRY_COMPARE(hub.logins.size(), 1);
    QCOMPARE(hub.logins.first(), QByteArray("RUXOTOOL:DEV1:old\n"));
    QTRY_COMPARE(session->rememberedLinks()->getTcpHubDevs().size(), 1);
    session->disconnectPort();
    QObject *screen = object("connectScreen");
    QTRY_VERIFY(screen->property("opened").toBool());

    QMetaObject::invokeMethod(screen, "pingHubDevices");
    QTRY_VERIFY(shownItem("hubPasswordButton"));
    const QVariantMap e = entryOfType(3);
    QCOMPARE(e.value(QStringLiteral("name")).toString(), QStringLiteral("DEV1 (TCP Hub)\n127.0.0.1"));
    QCOMPARE(e.value(QStringLiteral("connectionType")).toInt(), 3);
    const QString uuid = QStringLiteral("127.0.0.1:%1:DEV1").arg(hub.port());
    QCOMPARE(e.value(QStringLiteral("hubUuid")).toString(), uuid);

    // "Update Password", then "Connect" logs in with the new one.
    QQuickItem *passwordButton = shownItem("hubPasswordButton");
    QMetaObject::invokeMethod(passwordButton, "clicked");
    QObject *dialog = object("hubPasswordDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(item("hubPasswordField")->property("echoMode").toInt(), 2);
    item("hubPasswordField")->setProperty("text", QStringLiteral("new"));
    QMetaObject::invokeMethod(dialog, "accept");
    QCOMPARE(session->rememberedLinks()->getTcpHubDevs().first().value<TCP_HUB_DEVICE>().password,
             QStringLiteral("new"));
    QMetaObject::invokeMethod(
        passwordButton->parentItem()->findChild<QQuickItem *>(QStringLiteral("deviceConnectButton")),
        "clicked");
    QTRY_COMPARE(hub.logins.size(), 2);
    QCOMPARE(hub.logins.last(), QByteArray("RUXOTOOL:DEV1:new\n"));
    session->disconnectPort();

    // "Clear TCP hub devs" forgets them.
    QVERIFY(QMetaObject::invokeMethod(screen, "dialogs"));
    QObject *clear = object("clearHubDialog");
    QMetaObject::invokeMethod(clear, "open");
    QTRY_VERIFY(clear->property("opened").toBool());
    QMetaObject::invokeMethod(clear, "accept");
    QVERIFY(session->rememberedLinks()->getTcpHubDevs().isEmpty());
}

void TestBridgeBoxes::connectScreenStaysLiveWhileAHubsNameIsLookedUp()
{
    RuxoInterface *session = QmlUi::session();
    LoopbackHub hub;
    rememberOnlyHubDevice(QStringLiteral("DEV2"), QStringLiteral("hub.slow.test"), hub.port());
    session->disconnectPort();
    QObject *screen = object("connectScreen");
    QVERIFY(screen);
    QTRY_VERIFY(screen->property("opened").toBool());

    // The hub's name is held until a frame shows the busy dialog (its
    // opening animation need not end within the ping's second).
    const NameHeldUntilDrawn name(window(), [this] { return busyDialogShown(); });
    QMetaObject::invokeMethod(screen, "pingHubDevices");
    QTRY_VERIFY(!entryOfType(3).isEmpty());
    QVERIFY(name.released());
    QCOMPARE(entryOfType(3).value(QStringLiteral("name")).toString(),
             QStringLiteral("DEV2 (TCP Hub)\nhub.slow.test"));
    session->rememberedLinks()->clearTcpHubDevs();
}

// "Scan..." then "Ping TCP hub", clicked: the menu goes before the pings
// wait for the hub, so the busy dialog shows over the screen alone. The
// name server holds the hub's name until a frame shows the busy dialog
// without the menu.
void TestBridgeBoxes::scanMenuClosesBeforeTheHubsArePinged()
{
    RuxoInterface *session = QmlUi::session();
    LoopbackHub hub;
    // A name of its own: the lookup of the test before is remembered.
    rememberOnlyHubDevice(QStringLiteral("DEV3"), QStringLiteral("menu.slow.test"), hub.port());
    QObject *screen = object("connectScreen");
    QVERIFY(screen);
    QTRY_VERIFY(screen->property("opened").toBool());
    // Up from below, since the test before disconnected, and with that
    // test's busy dialog gone (while it fades it takes the taps).
    QTRY_COMPARE(screen->property("y").toDouble(), 0.0);
    QTRY_VERIFY(!busyDialogShown());
    QVERIFY(mProbe.tap(item("scanButton")));
    QObject *menu = object("scanMenu");
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());

    const NameHeldUntilDrawn name(
        window(), [this, menu] { return busyDialogShown() && !menu->property("visible").toBool(); });
    QVERIFY(mProbe.tap(item("pingHubItem")));
    QTRY_VERIFY(!entryOfType(3).isEmpty());
    QVERIFY(name.released());
    QVERIFY(!menu->property("visible").toBool());
    QCOMPARE(entryOfType(3).value(QStringLiteral("name")).toString(),
             QStringLiteral("DEV3 (TCP Hub)\nmenu.slow.test"));
    session->rememberedLinks()->clearTcpHubDevs();
}

void TestBridgeBoxes::hubDialogConnectsAsClient()
{
    QObject *screen = object("connectScreen");
    QTRY_VERIFY(screen->property("opened").toBool());
    LoopbackHub hub;
    // The screen builds its dialogs the first time one is wanted.
    QVERIFY(QMetaObject::invokeMethod(screen, "dialogs"));
    QObject *dialog = object("hubDialog");
    QMetaObject::invokeMethod(dialog, "open");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QQuickItem *box = item("hubDialogBox");
    QVERIFY(box);
    // The box without its own controls.
    QCOMPARE(box->findChild<QQuickItem *>(QStringLiteral("hubConnectAsServer"))->isVisible(), false);
    box->findChild<QQuickItem *>(QStringLiteral("hubServer"))
        ->setProperty("text", QStringLiteral("127.0.0.1"));
    box->findChild<QQuickItem *>(QStringLiteral("hubPort"))->setProperty("value", hub.port());
    box->findChild<QQuickItem *>(QStringLiteral("hubId"))->setProperty("text", QStringLiteral("BOARD9"));
    box->findChild<QQuickItem *>(QStringLiteral("hubPassword"))->setProperty("text", QStringLiteral("pw"));
    saveScreenshot(QStringLiteral("connect-hub-dialog.png"));

    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_COMPARE(hub.logins.size(), 1);
    QCOMPARE(hub.logins.first(), QByteArray("RUXOTOOL:BOARD9:pw\n"));
    QmlUi::session()->disconnectPort();
}

void TestBridgeBoxes::cleanupTestCase()
{
    NetworkAddresses::setSource({});
    delete mUi;
    mUi = nullptr;
    mFirst.stop();
}

BRINDLOW_APP_TEST_MAIN(TestBridgeBoxes, "tst_bridgeboxes")
#include "tst_bridgeboxes.moc"
