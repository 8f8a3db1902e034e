// The session's bridge servers against the scripted board on loopback: a
// tool on the network reaches the controller through this application over
// TCP, over UDP, or through a plain TCP hub the bridge joins as a board; and
// the TCP bridge announces itself once a second.
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "links/bridgeannouncer.h"
#include "links/networkaddresses.h"
#include "links/tcpserversimple.h"
#include "links/udpserversimple.h"
#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "protocol/signalwait.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

namespace {

// A complete frame that the board counts as COMM_GET_FW_VERSION. Fixed bytes, not the output of
// Packet, let the tests check that the bridge passes a tool's frame on unchanged.
const QByteArray fwRequestFrame = QByteArray::fromHex("020100000003");

// Records each messageDialog, title and text at the same index. Tests compare whole lists, so a
// second, unexpected dialog fails them too.
struct Dialogs
{
    QStringList titles, texts;
    explicit Dialogs(RuxoInterface &ruxo)
    {
        QObject::connect(&ruxo, &RuxoInterface::messageDialog,
                         [this](const QString &title, const QString &msg, bool, bool) {
                             titles.append(title);
                             texts.append(msg);
                         });
    }
};

// A tool on the other side of a bridge: it frames what it sends and keeps
// every payload it gets back.
struct BridgeTool
{
    Packet framer;
    QList<QByteArray> payloads;
    // Stream data may come in pieces: processData() is given whatever has arrived, and a payload
    // is added once its frame is complete.
    BridgeTool()
    {
        QObject::connect(&framer, &Packet::packetReceived,
                         [this](const QByteArray &payload) { payloads.append(payload); });
    }
    // Searches everything received so far. A test that wants a new reply has to clear payloads
    // first, or an older one satisfies it.
    bool has(int commandId) const
    {
        for (const QByteArray &p : payloads) {
            // The id is compared as an unsigned byte: where char is signed, an id of 200 would
            // otherwise read as -56 and never match. Empty payloads have no id and are passed
            // over.
            if (!p.isEmpty() && quint8(p.at(0)) == commandId)
                return true;
        }
        return false;
    }
};

// Collects the log lines written while it lives.
struct LogCapture
{
    // Static because a message handler is a plain function and its lambda can capture nothing.
    // Only one capture can therefore be in use at a time.
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture()
    {
        lines.clear();
        // While this handler is installed, messages are collected and not passed on to the
        // previous one, which the destructor puts back.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &msg) { lines.append(msg); });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace

// A request travels from a test's socket through a bridge of mRuxo to mBoard, and the reply comes
// back the same way. Everything runs on loopback in this process, so waits must keep the event
// loop turning.
class TestBridges : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Declared before mRuxo, so the session is destroyed first, in the same order as in cleanup().
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;

    // The session connected to the scripted board, its handshake done.
    bool connectSession()
    {
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        // The handshake counts as done once the firmware version has come. Tests that count
        // version requests must allow for the one it makes.
        return QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_bridges")); }

    void init()
    {
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mRuxo = std::make_unique<RuxoInterface>();
    }

    void cleanup()
    {
        // The session goes before the board it is connected to. The address source is static and
        // would otherwise carry over into the next test.
        mRuxo.reset();
        mBoard.reset();
        NetworkAddresses::setSource({});
    }

    // Each socket is made when first needed: a session that reaches no
    // controller and serves no bridge holds none, and connecting makes only
    // the link's own.
    void idleSessionHoldsNoSocketUntilOneIsNeeded()
    {
        // Finds sockets at any depth below the session. QAbstractSocket covers TCP and UDP sockets
        // but not QTcpServer, which is why servers are looked for separately.
        QVERIFY(mRuxo->findChildren<QAbstractSocket *>().isEmpty());
        QVERIFY(mRuxo->findChildren<QTcpServer *>().isEmpty());
        QVERIFY(connectSession());
        QCOMPARE(mRuxo->findChildren<QAbstractSocket *>().size(), 1);
        QVERIFY(mRuxo->findChildren<QTcpServer *>().isEmpty());
    }

    void tcpClientReachesTheControllerAndASecondIsRefused()
    {
        QVERIFY(connectSession());
        // Port 0 lets the system choose a free port, so tests do not collide with other programs.
        // The port chosen is read back through lastPort().
        QVERIFY(mRuxo->bridges()->tcpServerStart(0));
        const quint16 port = quint16(mRuxo->bridges()->tcpServer()->lastPort());
        QVERIFY(port != 0);
        QVERIFY(mRuxo->bridges()->tcpServerIsRunning());

        QTcpSocket first;
        BridgeTool tool;
        QObject::connect(&first, &QTcpSocket::readyRead, [&] { tool.framer.processData(first.readAll()); });
        first.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(first.waitForConnected(2000));
        // waitForConnected() tells only that the client's side is up. The bridge takes the
        // connection when the event loop runs, so its side has to be polled.
        QTRY_VERIFY(mRuxo->bridges()->tcpServerIsClientConnected());
        QCOMPARE(mRuxo->bridges()->tcpServerClientIp(), QStringLiteral("127.0.0.1"));

        // The handshake has asked for the version already, so the test counts from here. One more
        // afterwards means the frame was passed on once.
        const int before = mBoard->receivedCount(COMM_GET_FW_VERSION);
        first.write(fwRequestFrame);
        QTRY_VERIFY(tool.has(COMM_GET_FW_VERSION));
        QCOMPARE(mBoard->receivedCount(COMM_GET_FW_VERSION), before + 1);
        QVERIFY(mBoard->rawReceived.endsWith(fwRequestFrame));

        // A second tool is closed at once; the first keeps the bridge.
        QTcpSocket second;
        // Being refused shows as a disconnect, not as a failed connection: the system accepts the
        // second tool before the bridge can close it.
        QSignalSpy secondGone(&second, &QTcpSocket::disconnected);
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(secondGone.wait(2000));
        // Drops the first reply, so that the check below needs a new one and proves the first tool
        // is still served.
        tool.payloads.clear();
        first.write(fwRequestFrame);
        QTRY_VERIFY(tool.has(COMM_GET_FW_VERSION));
        QCOMPARE(first.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(mRuxo->bridges()->tcpServerClientIp(), QStringLiteral("127.0.0.1"));
    }

    // The reply is framed to the bridge's client before the command layer
    // decodes it, so a handler that waits in a nested loop holds nothing up.
    void replyReachesTheClientWhileItsHandlerWaits()
    {
        QVERIFY(connectSession());
        QVERIFY(mRuxo->bridges()->tcpServerStart(0));
        QTcpSocket client;
        BridgeTool tool;
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { tool.framer.processData(client.readAll()); });
        client.connectToHost(QHostAddress::LocalHost, quint16(mRuxo->bridges()->tcpServer()->lastPort()));
        QVERIFY(client.waitForConnected(2000));
        QTRY_VERIFY(mRuxo->bridges()->tcpServerIsClientConnected());

        // Only the first reply waits. The handler runs a nested event loop, in which another
        // version reply could call it again.
        int handled = 0;
        bool reachedDuringWait = false;
        // Connected after the handshake, so the version reply that belongs to it is not counted.
        QObject::connect(mRuxo->commands(), &Commands::fwVersionReceived, mRuxo.get(), [&] {
            if (handled++ > 0)
                return;
            // The leading 2 is the code Qt's SIGNAL() macro puts before a signature. The wait
            // succeeds only if the client gets its frame while this handler is still running.
            reachedDuringWait =
                SignalWait::waitSignal(&tool.framer, QStringLiteral("2packetReceived(QByteArray)"), 3000);
        });
        client.write(fwRequestFrame);
        // The handler runs inside this macro's event processing, and the condition is looked at
        // again only after it has returned. By then reachedDuringWait holds its final value.
        QTRY_VERIFY(handled > 0);
        QVERIFY(reachedDuringWait);
    }

    void udpRepliesGoToTheLatestSenderOnly()
    {
        QVERIFY(connectSession());
        QVERIFY(mRuxo->bridges()->udpServerStart(0));
        QVERIFY(mRuxo->bridges()->udpServerIsRunning());
        const quint16 port = mRuxo->bridges()->udpServer()->localPort();
        // UDP has no connection, so there is no client until the first datagram tells the bridge
        // where to reply.
        QVERIFY(!mRuxo->bridges()->udpServerIsClientConnected());

        QUdpSocket first, second;
        QVERIFY(first.bind(QHostAddress::LocalHost, 0));
        QVERIFY(second.bind(QHostAddress::LocalHost, 0));
        first.writeDatagram(fwRequestFrame, QHostAddress::LocalHost, port);
        QVERIFY(QTest::qWaitFor([&] { return first.hasPendingDatagrams(); }, 3000));
        BridgeTool tool;
        // Takes the reply out of the socket. Anything pending on it later can only be a
        // misdirected reply to the second tool.
        tool.framer.processData(first.receiveDatagram().data());
        QVERIFY(tool.has(COMM_GET_FW_VERSION));
        QCOMPARE(mRuxo->bridges()->udpServerClientIp(),
                 QStringLiteral("127.0.0.1:%1").arg(first.localPort()));

        second.writeDatagram(fwRequestFrame, QHostAddress::LocalHost, port);
        QVERIFY(QTest::qWaitFor([&] { return second.hasPendingDatagrams(); }, 3000));
        QCOMPARE(mRuxo->bridges()->udpServerClientIp(),
                 QStringLiteral("127.0.0.1:%1").arg(second.localPort()));
        // The second tool has its reply by now; the extra 200 ms give a stray copy time to arrive
        // at the first.
        QVERIFY(!QTest::qWaitFor([&] { return first.hasPendingDatagrams(); }, 200));
    }

    // No session is connected and no datagram was sent, so the one signal comes from stopping
    // alone, with no address to name.
    void udpStopReportsTheLossEvenWithoutAClient()
    {
        QVERIFY(mRuxo->bridges()->udpServerStart(0));
        QSignalSpy changed(mRuxo->bridges()->udpServer(), &UdpServerSimple::connectionChanged);
        mRuxo->bridges()->udpServerStop();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toBool(), false);
        QCOMPARE(changed.first().at(1).toString(), QString());
        QVERIFY(!mRuxo->bridges()->udpServerIsRunning());
    }

    // A friend may not flash the board through this session's link; a tool
    // behind the bridge may not either.
    void bridgeNeverWidensAFriendsRights()
    {
        QVERIFY(connectSession());
        QVERIFY(mRuxo->bridges()->tcpServerStart(0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(mRuxo->bridges()->tcpServer()->lastPort()));
        QVERIFY(client.waitForConnected(2000));
        QTRY_VERIFY(mRuxo->bridges()->tcpServerIsClientConnected());
        // Set while the tool is already connected, so the limit must hold for a bridge that is
        // running, not only for one started later.
        mRuxo->commands()->setHubFriend(true);

        Packet framer;
        QByteArray frames;
        // This Packet only builds frames. Both are collected and sent in one write, which fixes
        // their order on the wire.
        QObject::connect(&framer, &Packet::dataToSend, [&](const QByteArray &f) { frames += f; });
        framer.sendPacket(QByteArray(1, char(COMM_ERASE_NEW_APP)) + QByteArray::fromHex("00001000"));
        framer.sendPacket(QByteArray(1, char(COMM_GET_VALUES)));
        client.write(frames);
        // The erase command was sent first. Once the harmless request behind it has reached the
        // board, an erase count of 0 means it was stopped, not that it is still on its way.
        QTRY_COMPARE(mBoard->receivedCount(COMM_GET_VALUES), 1);
        QCOMPARE(mBoard->receivedCount(COMM_ERASE_NEW_APP), 0);
    }

    void startingOnPortZeroKeepsTheBoundPortAndRestartCloses()
    {
        QVERIFY(mRuxo->bridges()->tcpServerStart(0));
        const quint16 first = quint16(mRuxo->bridges()->tcpServer()->lastPort());
        // lastPort() gives the port really bound and not the 0 that was asked for; a tool could
        // not be pointed at 0.
        QVERIFY(first != 0);
        // Starting again while running replaces the listener. The probe below must find nobody on
        // the first port.
        QVERIFY(mRuxo->bridges()->tcpServerStart(0));
        const quint16 second = quint16(mRuxo->bridges()->tcpServer()->lastPort());
        QVERIFY(second != first);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, first);
        QVERIFY(!probe.waitForConnected(2000));
    }

    void portInUseIsReportedAndKeptAsLastPort()
    {
        QTcpServer occupant;
        // Occupies the port on all addresses, so the bridge's own listen() must fail.
        QVERIFY(occupant.listen(QHostAddress::Any, 0));
        Dialogs dialogs(*mRuxo);
        QVERIFY(!mRuxo->bridges()->tcpServerStart(occupant.serverPort()));
        QCOMPARE(dialogs.titles, QStringList{QStringLiteral("Start TCP Server")});
        QVERIFY(dialogs.texts.first().startsWith(QStringLiteral("Could not start TCP server: ")));
        // The text has to go on after the fixed part with a reason. The reason itself is not
        // compared.
        QVERIFY(dialogs.texts.first().size() > QStringLiteral("Could not start TCP server: ").size());
        // The port that was tried is kept even though listening failed.
        QCOMPARE(mRuxo->bridges()->tcpServer()->lastPort(), int(occupant.serverPort()));
        QVERIFY(!mRuxo->bridges()->tcpServerIsRunning());
    }

    // The second row needs a name lookup before connecting; both must end in the same joined
    // state.
    void hubReadsTheBoardLineThenReachesTheController_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("address") << QStringLiteral("127.0.0.1");
        QTest::newRow("name") << QStringLiteral("localhost");
    }

    void hubReadsTheBoardLineThenReachesTheController()
    {
        QFETCH(QString, server);
        QVERIFY(connectSession());
        QTcpServer hub;
        QVERIFY(hub.listen(QHostAddress::LocalHost, 0));
        // The bridge is listening before it joins, so the later check that it is not running shows
        // that joining ended that.
        QVERIFY(mRuxo->bridges()->tcpServerStart(0));

        // Installed before the join, so that every log line written during it is searched for the
        // password.
        LogCapture log;
        QVERIFY(mRuxo->bridges()->tcpServerConnectToHub(server, hub.serverPort(), QStringLiteral("BOARD7"),
                                                        QStringLiteral("s3cret")));
        QVERIFY(!mRuxo->bridges()->tcpServerIsRunning()); // joined: no longer listening
        QVERIFY(mRuxo->bridges()->tcpServerIsClientConnected());
        QCOMPARE(mRuxo->rememberedLinks()->getLastTcpHubRuxoID(), QStringLiteral("BOARD7"));
        QCOMPARE(mRuxo->rememberedLinks()->getLastTcpHubPort(), int(hub.serverPort()));
        // The connection may have been taken in while the bridge was joining.
        // waitForNewConnection() would then wait for another one, so pending ones are looked at
        // first.
        QVERIFY(hub.hasPendingConnections() || hub.waitForNewConnection(2000));
        QTcpSocket *tool = hub.nextPendingConnection();
        QVERIFY(QTest::qWaitFor([&] { return tool->bytesAvailable() >= 14; }, 2000));
        QCOMPARE(tool->readAll(), QByteArray("RUXO:BOARD7:s3cret\n"));
        QVERIFY(!LogCapture::lines.join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));

        const int before = mBoard->receivedCount(COMM_GET_FW_VERSION);
        // From here on the hub's end of the connection acts as the tool: after the board line, the
        // same stream carries frames in both directions.
        tool->write(fwRequestFrame);
        QTRY_COMPARE(mBoard->receivedCount(COMM_GET_FW_VERSION), before + 1);
        QVERIFY(mBoard->rawReceived.endsWith(fwRequestFrame));
        BridgeTool back;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // No readyRead handler is connected, so each round of the wait reads what is
                // there. The framer keeps an unfinished frame between rounds.
                back.framer.processData(tool->readAll());
                return back.has(COMM_GET_FW_VERSION);
            },
            2000));
    }

    void joiningAClosedPortFailsWithinTheBudget()
    {
        // Listening and closing again yields a port number that was free a moment ago and has no
        // listener now.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        Dialogs dialogs(*mRuxo);
        QElapsedTimer took;
        took.start();
        QVERIFY(!mRuxo->bridges()->tcpServerConnectToHub(QStringLiteral("127.0.0.1"), port,
                                                         QStringLiteral("B"), QStringLiteral("p")));
        // The 500 ms on top of the limit allow for a slow machine. A longer wait would mean the
        // limit was not kept.
        QVERIFY(took.elapsed() < TcpServerSimple::hubConnectTimeoutMs + 500);
        QCOMPARE(dialogs.titles, QStringList{QStringLiteral("Connect to Hub")});
        QCOMPARE(dialogs.texts, QStringList{QStringLiteral("Could not connect to hub")});
        QVERIFY(!mRuxo->bridges()->tcpServerIsClientConnected());
    }

    // A colon separates the fields and a line break ends the line. "a:b" with "pw" would give
    // RUXO:a:b:pw, with one field too many, and the password with the break would send a second
    // board line.
    void boardLineRefusesWhatWouldChangeIt_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::newRow("colon in id") << QStringLiteral("a:b") << QStringLiteral("pw");
        QTest::newRow("colon in password") << QStringLiteral("id") << QStringLiteral("p:w");
        QTest::newRow("line break in password") << QStringLiteral("id") << QStringLiteral("pw\nRUXO:x:y");
        QTest::newRow("control in id") << QStringLiteral("i\x01") << QStringLiteral("pw");
    }

    void boardLineRefusesWhatWouldChangeIt()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QTcpServer hub;
        QVERIFY(hub.listen(QHostAddress::LocalHost, 0));
        Dialogs dialogs(*mRuxo);
        QVERIFY(!mRuxo->bridges()->tcpServerConnectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(), id,
                                                         password));
        QCOMPARE(dialogs.titles, QStringList{QStringLiteral("Connect to Hub")});
        // The refused password must not be shown back in the dialog.
        QVERIFY(!dialogs.texts.first().contains(password));
        // The hub really is listening, so no connection within 100 ms shows the values were
        // refused before connecting, not after.
        QVERIFY(!hub.waitForNewConnection(100));
    }

    // An announcement needs three things: a listening bridge, a connected controller and an own
    // address. Each later row takes one away and expects nothing, written as an empty text.
    void announcementTells_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("expected");
        const QStringList addresses{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.3")};
        // Of the two addresses only the first is announced. The %1 is the port, which is known
        // only once the bridge is listening.
        QTest::newRow("serving") << true << true << addresses << "FAKE75::192.168.1.20::%1";
        QTest::newRow("bridge stopped") << false << true << addresses << "";
        QTest::newRow("no controller") << true << false << addresses << "";
        QTest::newRow("no own address") << true << true << QStringList() << "";
    }

    void announcementTells()
    {
        QFETCH(bool, listening);
        QFETCH(bool, linkUp);
        QFETCH(QStringList, addresses);
        QFETCH(QString, expected);
        // Replaces the machine's own addresses, so the expected text does not depend on where the
        // test runs.
        NetworkAddresses::setSource([addresses] { return addresses; });
        QVERIFY(connectSession());
        if (listening)
            QVERIFY(mRuxo->bridges()->tcpServerStart(0));
        if (!linkUp) {
            mRuxo->disconnectPort();
            QVERIFY(!mRuxo->isPortConnected());
        }

        QUdpSocket ear;
        QVERIFY(ear.bind(QHostAddress::LocalHost, 0));
        BridgeAnnouncer *announcer = mRuxo->bridges()->announcer();
        // Sends the announcement to the test's socket instead of the network, so it can be read
        // back and does not leave the machine.
        announcer->setDestination(QHostAddress::LocalHost, ear.localPort());
        auto *timer = announcer->findChild<QTimer *>(QStringLiteral("announceTimer"));
        // The timer runs in every row, with or without a bridge or controller. Whether there is
        // anything to send is decided at each tick.
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        // Makes a tick happen now instead of after a second. The direct call means its work is
        // done before the next line.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);

        const QByteArray text = expected.isEmpty()
                                    ? QByteArray()
                                    : expected.arg(mRuxo->bridges()->tcpServer()->lastPort()).toUtf8();
        QCOMPARE(announcer->announcement(), text);
        if (expected.isEmpty()) {
            // Silence can only be shown by waiting: 200 ms is ample for a datagram on loopback.
            QVERIFY(!QTest::qWaitFor([&] { return ear.hasPendingDatagrams(); }, 200));
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return ear.hasPendingDatagrams(); }, 2000));
        QCOMPARE(ear.receiveDatagram().data(), text);
    }

    void noAnnouncementWhileJoinedToAHub()
    {
        NetworkAddresses::setSource([] { return QStringList{QStringLiteral("192.168.1.20")}; });
        QVERIFY(connectSession());
        QVERIFY(mRuxo->bridges()->tcpServerStart(0));
        // Shows that everything an announcement needs is in place, so the empty one after joining
        // is due to the hub.
        QVERIFY(!mRuxo->bridges()->announcer()->announcement().isEmpty());
        QTcpServer hub;
        QVERIFY(hub.listen(QHostAddress::LocalHost, 0));
        QVERIFY(mRuxo->bridges()->tcpServerConnectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(),
                                                        QStringLiteral("B"), QStringLiteral("p")));
        QVERIFY(mRuxo->bridges()->announcer()->announcement().isEmpty());
    }

    void announcementsGoToTheBroadcastAddressUnlessConfigured()
    {
        // Cleared first, since the variable may be set where the tests run and would hide the
        // default.
        qunsetenv("ZT_ANNOUNCE_ADDRESS");
        QCOMPARE(BridgeAnnouncer::defaultDestination(), QHostAddress(QHostAddress::Broadcast));
        QCOMPARE(BridgeAnnouncer::defaultDestination().toString(), QStringLiteral("255.255.255.255"));
        QCOMPARE(BridgeAnnouncer::announcePort, quint16(65109));
        qputenv("ZT_ANNOUNCE_ADDRESS", "127.0.0.1");
        // The variable is read again at each call, so the change takes effect at once. It stays
        // set afterwards, which no later test sees because this is the last.
        QCOMPARE(BridgeAnnouncer::defaultDestination(), QHostAddress(QHostAddress::LocalHost));
    }
};

// Runs with a QCoreApplication and needs no display: the session reports its dialogs as signals,
// which Dialogs collects.
QTEST_GUILESS_MAIN(TestBridges)
#include "tst_bridges.moc"
