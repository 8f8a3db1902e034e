/*
 * Exercises the fake board over a real loopback TCP link: each case starts a listening board,
 * scripts it where needed, sends framed requests through a small client and checks the unframed
 * replies. Replies arrive through the event loop, so a case waits for the count it expects before
 * reading them. Where silence is expected, it lets a short time pass and checks that nothing more
 * has come.
 */
#include "fakeboard.h"

#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "protocol/vbytearray.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// A minimal client: frames requests to the fake board, collects its replies.
class Client : public QObject
{
public:
    explicit Client(quint16 port)
    {
        connect(&packet, &Packet::dataToSend, &socket, [this](const QByteArray &f) { socket.write(f); });
        // TCP may split or join frames, so the bytes are handed on as they come and Packet signals
        // each complete payload.
        connect(&socket, &QTcpSocket::readyRead, this, [this] { packet.processData(socket.readAll()); });
        connect(&packet, &Packet::packetReceived, this, [this](const QByteArray &p) { replies.append(p); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(1000);
    }
    void send(const QByteArray &payload) { packet.sendPacket(payload); }
    bool waitForReplies(int count, int timeoutMs = 2000)
    {
        // Returns as soon as enough replies are there and runs the event loop meanwhile; it does
        // not rule out further ones.
        return QTest::qWaitFor([&] { return replies.size() >= count; }, timeoutMs);
    }
    QTcpSocket socket;
    Packet packet;
    QList<QByteArray> replies;
};

class TestFakeBoard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersFirmwareVersion()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        Client client(board.port());
        client.send(QByteArray(1, char(COMM_GET_FW_VERSION)));
        QVERIFY(client.waitForReplies(1));
        // Each pop consumes bytes from the front, so the checks must follow the layout: command
        // byte, two one-byte numbers, then the string.
        VByteArray reply(client.replies.first());
        QCOMPARE(reply.vbPopFrontUint8(), int(COMM_GET_FW_VERSION));
        QCOMPARE(reply.vbPopFrontInt8(), 7);
        QCOMPARE(reply.vbPopFrontInt8(), 1);
        QCOMPARE(reply.vbPopFrontString(), QStringLiteral("FAKE75"));
    }

    void forwardsToCanNodesAndStaysSilentWhereScripted()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.canNode(5).answer(COMM_GET_VALUES, QByteArray::fromHex("04aa"));
        // Naming a node is enough to create it: 9 has no script, yet it appears in the 3e reply
        // below.
        board.canNode(9);
        board.board().silence(COMM_GET_VALUES);
        Client client(board.port());

        // Four requests, two replies: the board is silent on 04, node 5 answers 220504 with its
        // plain 04aa, without the forwarding prefix, and 3e lists nodes 5 and 9.
        client.send(QByteArray::fromHex("04"));
        client.send(QByteArray::fromHex("220504"));
        client.send(QByteArray::fromHex("3e"));
        client.send(QByteArray::fromHex("220704")); // no node 7
        QVERIFY(client.waitForReplies(2));
        // Gives an unwanted third reply time to show up before the whole list is compared.
        QTest::qWait(50);
        QCOMPARE(client.replies,
                 (QList<QByteArray>{QByteArray::fromHex("04aa"), QByteArray::fromHex("3e0509")}));
        QCOMPARE(board.receivedCount(COMM_FORWARD_CAN), 2);
    }

    void answersLateAndDropsTheLink()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.board().answer(COMM_GET_STATS, QByteArray::fromHex("80"), 200);
        Client client(board.port());
        client.send(QByteArray::fromHex("80"));
        // The answer is due after 200 ms, so at 50 ms nothing may have come.
        QTest::qWait(50);
        QVERIFY(client.replies.isEmpty());
        QVERIFY(client.waitForReplies(1));

        // The spy is set up before the drop, so the signal cannot be missed.
        QSignalSpy gone(&client.socket, &QTcpSocket::disconnected);
        QVERIFY(QTest::qWaitFor([&] { return board.isConnected(); }));
        board.dropConnection();
        QVERIFY(gone.wait(2000));
    }

    void replAnswersScriptedLines()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.replLines.insert(QStringLiteral("(+ 1 2)"), QStringLiteral("3"));
        Client client(board.port());
        VByteArray request;
        request.vbAppendUint8(COMM_LISP_REPL_CMD);
        request.vbAppendString(QStringLiteral("(+ 1 2)"));
        client.send(request);
        QVERIFY(client.waitForReplies(1));
        // The literal is in two parts because a hex escape swallows every hex digit after it:
        // "\x873" would be read as one character.
        QCOMPARE(client.replies.first(), QByteArray("\x87"
                                                    "3"));
    }

    // A configuration-backed node keeps what is written to it, per node, and
    // the no-store write changes only the working copy.
    void nodesHoldTheirOwnConfigurations()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        FakeBoard::ConfigStore &local = board.board().holdConfigs("MC-local", "APP-local");
        FakeBoard::ConfigStore &node = board.canNode(7).holdConfigs("MC-7", "APP-7");
        Client client(board.port());

        client.send(QByteArray::fromHex("2207") + QByteArray(1, char(COMM_SET_MCCONF)) + "MC-new");
        client.send(QByteArray(1, char(COMM_SET_APPCONF_NO_STORE)) + "APP-temp");
        // Both writes are acknowledged; these two replies are the ones mid(2) skips below.
        QVERIFY(client.waitForReplies(2));
        client.send(QByteArray::fromHex("2207") + QByteArray(1, char(COMM_GET_MCCONF)));
        client.send(QByteArray(1, char(COMM_GET_APPCONF)));
        // The extra byte 1 asks for the stored configuration: the plain request gives APP-temp,
        // this one APP-local.
        client.send(QByteArray(1, char(COMM_GET_APPCONF)) + QByteArray(1, 1));
        client.send(QByteArray(1, char(COMM_GET_MCCONF_DEFAULT)));
        QVERIFY(client.waitForReplies(6));
        QCOMPARE(client.replies.mid(2),
                 (QList<QByteArray>{QByteArray(1, char(COMM_GET_MCCONF)) + "MC-new",
                                    QByteArray(1, char(COMM_GET_APPCONF)) + "APP-temp",
                                    QByteArray(1, char(COMM_GET_APPCONF)) + "APP-local",
                                    QByteArray(1, char(COMM_GET_MCCONF_DEFAULT)) + "MC-local"}));
        QCOMPARE(node.mcWrites, 1);
        QCOMPARE(local.mc, QByteArray("MC-local"));
        QCOMPARE(local.appNoStoreWrites, 1);

        // Only the acknowledgement is withheld: the write still lands in the node's store, while
        // the reply count stays at 6.
        node.silentOnWrites = true;
        client.send(QByteArray::fromHex("2207") + QByteArray(1, char(COMM_SET_APPCONF)) + "APP-x");
        QTest::qWait(50);
        QCOMPARE(client.replies.size(), 6);
        QCOMPARE(node.app, QByteArray("APP-x"));
    }
};

QTEST_GUILESS_MAIN(TestFakeBoard)
#include "tst_fakeboard.moc"
