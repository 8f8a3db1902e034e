/*
 * Drives a session through RelayHub to a board process over a relay on this machine, and checks
 * the pairing operations that need no board. A test stores a pairing, connects by its fingerprint,
 * then reads what reached the board from the board's lines and what the user would see from signal
 * spies. Operations that return text use an empty string for success; those that finish later
 * report through a signal. The relay and the board's certificate are made once and shared, while
 * the stored pairings are removed before each test. The pairing must be stored before connecting,
 * and the hub must exist before the board, which has to trust the hub's certificate.
 */
#include "commands/commands.h"
#include "fakeboard.h"
#include "hub/hubidentity.h"
#include "hub/hubpairing.h"
#include "hub/hubpairings.h"
#include "hub/relayhub.h"
#include "links/linkmanager.h"
#include "relayfixture.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "testhome.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

// The session reaching a paired board through Debian's transit relay and
// the Python TLS board, through the "Hub" operations.
class TestRelayHub : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // One relay serves the whole run. Its port goes into both the stored pairing and the board, so
    // it has to be listening before either is made.
    std::unique_ptr<TransitRelay> mRelay;
    // The tests share this folder, so certificates made inside a test use names other than
    // board.pem and board.key.
    QTemporaryDir mDir;
    QByteArray mBoardPem;
    // The pairing and the board are both given this same secret.
    const QByteArray mSecret = QByteArray(32, 's');

    QString file(const QString &name) const { return mDir.filePath(name); }

    // Stores the board as a pairing; its fingerprint in hexadecimal.
    QString pair(const QString &name, bool isFriend)
    {
        // Loaded first so that pairings already in the store are kept. No separate save follows:
        // addOrReplace() has to write the store, because the hub under test reads it through an
        // object of its own.
        HubPairings store;
        store.load();
        HubPairedDevice device;
        device.name = name;
        // A stored certificate carries a terminating zero byte, which mBoardPem does not have.
        device.cert = mBoardPem + '\0';
        device.secret = mSecret;
        device.relayHost = QStringLiteral("127.0.0.1");
        device.relayPort = mRelay->port();
        device.isFriend = isFriend;
        store.addOrReplace(device);
        return QString::fromLatin1(device.fingerprint().toHex());
    }

    // The tool's certificate for the board to trust.
    QString toolCert(RelayHub &hub)
    {
        hub.hubIdentityFingerprint(); // makes the identity
        QFile tool(file(QStringLiteral("tool.pem")));
        tool.open(QIODevice::WriteOnly);
        // The identity's PEM ends in a zero byte too, which does not belong in a PEM file. The
        // file is closed on return, so it is complete before the board is started with it.
        tool.write(hub.identity()->certPem().chopped(1));
        return tool.fileName();
    }

    // The caller owns the board and must hold on to it for as long as the test talks to it. The
    // last argument is the firmware version answer it gives in the handshake.
    std::unique_ptr<PythonBoard> board(RelayHub &hub)
    {
        return std::make_unique<PythonBoard>(mRelay->port(), mSecret, file(QStringLiteral("board.pem")),
                                             file(QStringLiteral("board.key")), toolCert(hub),
                                             QStringLiteral("serve"),
                                             FakeBoard::fwVersionPayload(FakeBoard::defaultFirmware()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_relayhub"));
        RelayHub::install();
        mBoardPem = HubPeer::makeCert(file(QStringLiteral("board.pem")), file(QStringLiteral("board.key")));
        mRelay = std::make_unique<TransitRelay>();
        // A connection tried before the relay listens would be refused, so the tests wait for it
        // here.
        QVERIFY(mRelay->waitListening());
    }

    // Tests count pairings and pick them by position, so each starts with an empty store.
    void init() { QFile::remove(HubPairings::filePath()); }

    void ownerConnectsAndRunsTheHandshake()
    {
        RuxoInterface session;
        session.parameterSets()->configLoadLatest();
        const QString fingerprint = pair(QStringLiteral("Garage"), false);
        RelayHub hub(&session);
        auto peer = board(hub);
        // Set up before connecting, since the first message is sent during the call itself and is
        // read straight after it.
        QSignalSpy status(&session, &RuxoInterface::statusMessage);
        // An empty string says that the attempt has begun. The link comes up later in the event
        // loop, and fwRx() turning true marks the end of the handshake.
        QCOMPARE(hub.connectHubRelay(fingerprint), QString());
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Looking for Garage at 127.0.0.1..."));
        QVERIFY2(QTest::qWaitFor([&] { return session.fwRx(); }, 30000), qPrintable(peer->errors()));
        QVERIFY(peer->lines.contains(QStringLiteral("first 02011ef3ff03")));
        QVERIFY(hub.isHubRelayConnected());
        QVERIFY(!hub.isHubFriend());
        QCOMPARE(session.getConnectedPortName(), QStringLiteral("Connected (hub) to Garage"));
        // The key is built from the pairing's name, not from the relay's address.
        QCOMPARE(hub.mainLinkKey(), QStringLiteral("hub:Garage"));
        QCOMPARE(session.connectionType(), int(Link::KindRelayHub));

        // Pairing needs the board in hand; an owner invites and removes
        // through the hub.
        QSignalSpy dialogs(&session, &RuxoInterface::messageDialog);
        QCOMPARE(hub.hubStartPairing(QStringLiteral("Garage"), QStringLiteral("127.0.0.1"), 4001),
                 QStringLiteral(
                     "Pairing has to happen over a local connection -- USB or Bluetooth -- not through the "
                     "hub. Connect the device directly and try again."));
        const QByteArray friendPem =
            HubPeer::makeCert(file(QStringLiteral("f.pem")), file(QStringLiteral("f.key")));
        QSignalSpy finished(&hub, &RelayHub::hubPairingFinished);
        // Again, empty means started; the outcome arrives through hubPairingFinished.
        QCOMPARE(hub.hubStartInvite(HubPairing::friendIdText(friendPem), QStringLiteral("Board"),
                                    QStringLiteral("127.0.0.1"), 4001),
                 QString());
        // a0 is command 160 and 00 the status request, so an invitation begins by asking the board
        // for its status. An echo of that has one byte after the command, while a status reply
        // needs at least five.
        QVERIFY(peer->waitForLine(QStringLiteral("payload a000")));
        // The echoing board's answer is no status reply.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toString(),
                 QStringLiteral("The device sent a status reply that could not be read."));
        // The board lists this tool as its one owner and keeps it: the
        // refusal's reason comes back to the page.
        QSignalSpy listed(&hub, &RelayHub::hubToolListRx);
        hub.hubRequestToolList();
        QVERIFY(listed.wait(10000));
        QCOMPARE(listed.at(0).at(1).toBool(), true);
        const QVariantList tools = listed.at(0).at(0).toList();
        QCOMPARE(tools.size(), 1);
        // isThis marks the entry that belongs to this hub's own identity, which is the one the
        // test then tries to remove.
        QVERIFY(tools.at(0).toMap().value(QStringLiteral("isThis")).toBool());
        const QString tool = tools.at(0).toMap().value(QStringLiteral("fingerprint")).toString();
        QSignalSpy removed(&hub, &RelayHub::hubToolRemoved);
        hub.hubRemoveTool(tool);
        // 0b is sub-command 11, followed by the fingerprint in the same hexadecimal form the list
        // gave. The request does reach the board, so this refusal is the board's own.
        QVERIFY(peer->waitForLine(QStringLiteral("payload a00b") + tool));
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 10000);
        QCOMPARE(
            removed.at(0),
            QList<QVariant>({false, QStringLiteral("The board did not remove it. The last owner cannot be "
                                                   "removed, and a friend cannot remove anyone.")}));
        // Checked before the reconnect below, which does open a message.
        QVERIFY(dialogs.isEmpty());

        // Kind 7 is not reopened by itself.
        session.disconnectPort();
        // The link closes through the event loop, so the state is polled rather than read at once.
        QTRY_VERIFY(!hub.isHubRelayConnected());
        QVERIFY(hub.mainLinkKey().isEmpty());
        QVERIFY(!session.reconnectLastPort());
        QCOMPARE(dialogs.last().at(0).toString(), QStringLiteral("Reconnect"));
    }

    void friendIsRefusedWhatFriendsMayNotDo()
    {
        RuxoInterface session;
        session.parameterSets()->configLoadLatest();
        const QString fingerprint = pair(QStringLiteral("Shed"), true);
        RelayHub hub(&session);
        auto peer = board(hub);
        // Counts changes in both directions: one on connecting as a friend and a second after the
        // link closes.
        QSignalSpy friendChanged(&session, &RuxoInterface::hubFriendChanged);
        QCOMPARE(hub.connectHubRelay(fingerprint), QString());
        QVERIFY2(QTest::qWaitFor([&] { return session.fwRx(); }, 30000), qPrintable(peer->errors()));
        QVERIFY(hub.isHubFriend());
        QCOMPARE(friendChanged.size(), 1);
        QCOMPARE(session.getConnectedPortName(), QStringLiteral("Connected (hub) to Shed, as a friend"));

        // Refusals every 200 ms are shown at 0, 1200 and 2400 ms.
        qint64 now = 0;
        // The hub takes its time from this variable, so 2.4 seconds of refusals are tested without
        // waiting.
        hub.setClock([&] { return now; });
        QSignalSpy status(&session, &RuxoInterface::statusMessage);
        QList<qint64> shownAt;
        connect(&session, &RuxoInterface::statusMessage, this, [&](const QString &text) {
            if (text.startsWith(u"Not open to friends"))
                shownAt.append(now);
        });
        // Thirteen commands, 200 ms apart. After the message at 0, the refusals from 200 to 1000
        // are silent and the one at 1200 is shown; the count then starts again from 1200, which
        // gives 2400.
        for (now = 0; now <= 2400; now += 200)
            session.commands()->sendTerminalCmd(QStringLiteral("faults"));
        QCOMPARE(shownAt, QList<qint64>({0, 1200, 2400}));
        QCOMPARE(status.at(0).at(0).toString(),
                 QStringLiteral("Not open to friends (packet 20): ask the board's owner to do this."));
        // Gives a packet that slipped through time to reach the board, as there is no event to
        // wait for when nothing is sent. Packet 20 would appear as payload 14 in hexadecimal.
        QTest::qWait(200);
        QVERIFY(!peer->lines.join(u'\n').contains(u"payload 14"));

        // A friend may read the board's list, but not invite or remove.
        QSignalSpy dialogs(&session, &RuxoInterface::messageDialog);
        const QByteArray friendPem =
            HubPeer::makeCert(file(QStringLiteral("g.pem")), file(QStringLiteral("g.key")));
        QCOMPARE(hub.hubStartInvite(HubPairing::friendIdText(friendPem), QStringLiteral("Board"),
                                    QStringLiteral("127.0.0.1"), 4001),
                 QStringLiteral("You are connected as a friend. Only the board's owner can invite people."));
        QSignalSpy removed(&hub, &RelayHub::hubToolRemoved);
        // 64 digits make a well-formed 32-byte fingerprint, so the refusal comes from being a
        // friend and not from bad input. The signal is sent during the call, so no wait is needed.
        hub.hubRemoveTool(QString(64, u'c'));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).toBool(), false);
        QVERIFY(
            removed.at(0).at(1).toString().startsWith(u"The board removes tools only for a device in hand"));
        // The area says why; the page shows it.
        QVERIFY(dialogs.isEmpty());
        // This request goes out after the refused removal. Once the board has logged a00a, a
        // removal sent earlier would already be in its lines, so the missing a00b means that none
        // was sent.
        hub.hubRequestToolList();
        QVERIFY(peer->waitForLine(QStringLiteral("payload a00a")));
        QVERIFY(!peer->lines.join(u'\n').contains(u"payload a00b"));

        session.disconnectPort();
        QTRY_VERIFY(!hub.isHubFriend());
        QCOMPARE(friendChanged.size(), 2);
    }

    void mainLinkKeyOfOtherLinks()
    {
        RuxoInterface session;
        RelayHub hub(&session);
        QVERIFY(hub.mainLinkKey().isEmpty());
        // Accepting the connection is enough for the session to count as connected; nothing here
        // answers it.
        QTcpServer board;
        QVERIFY(board.listen(QHostAddress::LocalHost));
        session.connectTcp(QStringLiteral("127.0.0.1"), board.serverPort());
        QTRY_VERIFY(session.isPortConnected());
        QCOMPARE(hub.mainLinkKey(), QStringLiteral("tcp:127.0.0.1:%1").arg(board.serverPort()));
        // UDP has no connection handshake, so it needs no listener on this port. This kind of link
        // has no key, and the TCP key must not linger after the switch.
        session.connectUdp(QStringLiteral("127.0.0.1"), board.serverPort());
        QTRY_COMPARE(session.currentLinkKind(), Link::KindUdp);
        QVERIFY(hub.mainLinkKey().isEmpty());
        session.disconnectPort();
    }

    void pairedDevicesRenameAndForget()
    {
        RuxoInterface session;
        RelayHub hub(&session);
        // Stored after the hub was made, yet listed by it below, so the hub has to read the store
        // when asked and not just when it is created.
        const QString garage = pair(QStringLiteral("Garage"), false);
        QByteArray otherPem = HubPeer::makeCert(file(QStringLiteral("o.pem")), file(QStringLiteral("o.key")));
        HubInvite invite{QStringLiteral("Board"), otherPem, QByteArray(32, 'o'), QStringLiteral("127.0.0.1"),
                         4001};
        const QString text = HubPairing::inviteText(invite);
        QCOMPARE(hub.hubPreviewInvite(text).value(QStringLiteral("checkCode")).toString(),
                 HubPairing::checkCode(HubPairing::certFingerprint(otherPem)));
        // An invitation cut short gives an empty map instead of a partly filled one.
        QVERIFY(hub.hubPreviewInvite(text.left(text.size() - 10)).isEmpty());
        // With no name given, the name inside the invitation is used, here Board.
        QCOMPARE(hub.hubAcceptInvite(text, QString()), QString());

        // Pairings come back in the order they were added: Garage first, then the invited board,
        // which is marked as a friend.
        QVariantList devices = hub.hubPairedDevices();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Board"));
        QVERIFY(devices.at(1).toMap().value(QStringLiteral("friend")).toBool());
        QCOMPARE(devices.at(0).toMap().value(QStringLiteral("fingerprint")).toString(), garage);

        // The owner's own board cannot be taken over by an invitation.
        HubInvite own{QStringLiteral("Mine"), mBoardPem, mSecret, QStringLiteral("127.0.0.1"), 4001};
        QSignalSpy dialogs(&session, &RuxoInterface::messageDialog);
        QCOMPARE(hub.hubAcceptInvite(HubPairing::inviteText(own), QString()),
                 QStringLiteral("You are already paired with Garage as its owner."));

        const QString board = devices.at(1).toMap().value(QStringLiteral("fingerprint")).toString();
        // Renaming to a name in use is refused, while accepting an invitation with such a name
        // adds a number, as twoInvitesNamedBoard() shows.
        QCOMPARE(hub.hubRenameDevice(board, QStringLiteral("Garage")),
                 QStringLiteral("Another paired device is already called Garage."));
        QCOMPARE(hub.hubRenameDevice(board, QStringLiteral("   ")),
                 QStringLiteral("A paired device needs a name."));
        // Spaces around a name are trimmed, which is also why the name of three spaces above
        // counts as empty. A device may keep its own name without clashing with itself.
        QCOMPARE(hub.hubRenameDevice(board, QStringLiteral("  Board  ")), QString());
        QCOMPARE(hub.hubRenameDevice(board, QStringLiteral("Shed")), QString());
        QCOMPARE(hub.hubPairedDevices().at(1).toMap().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Shed"));
        QCOMPARE(hub.hubForgetDevice(garage), QString());
        // Forgetting is not silently repeatable: the second call finds nothing and says so, in the
        // same words connectHubRelay() uses.
        QCOMPARE(hub.hubForgetDevice(garage), QStringLiteral("No device is paired with that fingerprint."));
        QCOMPARE(hub.hubPairedDevices().size(), 1);
        QCOMPARE(hub.connectHubRelay(garage), QStringLiteral("No device is paired with that fingerprint."));
        // Every failure came back to the caller; none opened the window's message.
        QVERIFY(dialogs.isEmpty());
    }

    void twoInvitesNamedBoard()
    {
        RuxoInterface session;
        RelayHub hub(&session);
        for (int i = 0; i < 2; ++i) {
            const QByteArray pem = HubPeer::makeCert(file(QStringLiteral("i%1.pem").arg(i)),
                                                     file(QStringLiteral("i%1.key").arg(i)));
            // The two differ in certificate and secret, so they are separate devices that merely
            // share a name.
            HubInvite invite{QStringLiteral("Board"), pem, QByteArray(32, char('0' + i)), QStringLiteral("h"),
                             4001};
            QCOMPARE(hub.hubAcceptInvite(HubPairing::inviteText(invite), QString()), QString());
        }
        const QVariantList devices = hub.hubPairedDevices();
        QCOMPARE(devices.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Board"));
        QCOMPARE(devices.at(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Board (2)"));
    }

    void unreadableStoreIsLeftAlone()
    {
        QDir().mkpath(HubIdentity::directory());
        QFile broken(HubPairings::filePath());
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // This is valid JSON but an object instead of a list, so the store has to check the shape
        // as well as the syntax.
        broken.write("{\"not\": \"a list\"}");
        broken.close();
        RuxoInterface session;
        RelayHub hub(&session);
        QSignalSpy dialogs(&session, &RuxoInterface::messageDialog);
        QVERIFY(hub.hubPairedDevices().isEmpty());
        QVERIFY(hub.hubReadiness().contains(u"could not be read"));
        // The unreadable store is reported ahead of anything about the invitation, and nothing is
        // added.
        QCOMPARE(hub.hubAcceptInvite(QStringLiteral("brindlow-invite:AQ"), QString()), hub.hubReadiness());
        QVERIFY(dialogs.isEmpty());
        QVERIFY(broken.open(QIODevice::ReadOnly));
        // Saving a fresh list here would wipe whatever the user could still rescue, so the bytes
        // must be unchanged.
        QCOMPARE(broken.readAll(), QByteArray("{\"not\": \"a list\"}"));
        broken.close();
        QVERIFY(broken.remove());
        // 32 bytes as two digits each with 31 separators: 64 + 31 = 95 characters.
        QVERIFY(hub.hubIdentityFingerprint().size() == 95);
    }

    void relayDefaults()
    {
        // Both functions must read the environment on each call, since the answers change within
        // this one test.
        qputenv("ZT_RELAY_HOST", "127.0.0.9");
        qputenv("ZT_RELAY_PORT", "4555");
        QCOMPARE(RelayHub::defaultRelayHost(), QStringLiteral("127.0.0.9"));
        QCOMPARE(RelayHub::defaultRelayPort(), 4555);
        qunsetenv("ZT_RELAY_HOST");
        qunsetenv("ZT_RELAY_PORT");
        QCOMPARE(RelayHub::defaultRelayHost(), QStringLiteral("relay.brindlow.net"));
        QCOMPARE(RelayHub::defaultRelayPort(), 4001);
        // Leaves both variables pointing at this machine, so that code running later in the
        // process does not fall back to the public relay.
        qputenv("ZT_RELAY_HOST", "127.0.0.1");
        qputenv("ZT_RELAY_PORT", "1");
    }
};

// No window is needed: messages meant for the user are caught as signals.
QTEST_GUILESS_MAIN(TestRelayHub)
#include "tst_relayhub.moc"
