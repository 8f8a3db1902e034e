/*
 * Runs the TCP, hub and UDP links, the manager that picks between them, and the receive pacer
 * against real sockets on loopback. A test plays the remote end itself, so what a link sends is
 * read from a plain peer socket and what it receives is seen through signal spies. Sockets, spies
 * and code under test share one thread: nothing queued moves until the event loop runs, which is
 * why results are awaited with time limits. Checks made with no wait in between show what a call
 * does before it returns.
 */
#include "links/linkmanager.h"
#include "links/receivepacer.h"
#include "links/tcplink.h"
#include "links/udplink.h"

#include <QNetworkDatagram>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

// A link manager with a TCP and a UDP link, each with a peer of its own on
// loopback; start() connects the TCP link and leaves it selected.
struct TwoLinks
{
    QTcpServer server;
    QUdpSocket bridge;
    // Must be declared before links, which is constructed from it; members are destroyed in
    // reverse, so the manager also goes before its store.
    QSettings store;
    LinkManager links;
    // Both links are handed to the manager in the constructor; this struct keeps plain pointers
    // and deletes neither.
    TcpLink *tcp = new TcpLink;
    UdpLink *udp = new UdpLink;
    // Null until start() has accepted the connection. The socket is a child of server and goes
    // with it.
    QTcpSocket *peer = nullptr;

    explicit TwoLinks(const QString &storeFile)
        : store(storeFile, QSettings::IniFormat)
        , links(store)
    {
        links.add(tcp);
        links.add(udp);
    }

    // True once the TCP link is up with its peer accepted.
    bool start()
    {
        // Port 0 lets the system pick a free port, read back later with localPort(); listen() does
        // the same by default.
        if (!server.listen(QHostAddress::LocalHost) || !bridge.bind(QHostAddress::LocalHost, 0))
            return false;
        links.select(tcp);
        tcp->open(QStringLiteral("127.0.0.1"), server.serverPort());
        // Blocks without running the event loop, so only the server side is settled here; the link
        // learns of its connection in the wait below.
        if (!server.waitForNewConnection(2000))
            return false;
        peer = server.nextPendingConnection();
        return QTest::qWaitFor([this] { return tcp->isUp(); });
    }

    // Needs start() first, since that binds the bridge whose port is the target here.
    void selectUdp()
    {
        links.select(udp);
        udp->open(QHostAddress::LocalHost, bridge.localPort());
    }
};

// The directory is shared by the tests, so each one that stores settings uses a file name of its
// own and starts with no stored target.
class TestLinks : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

private Q_SLOTS:
    void tcpLinkCarriesBytesBothWays()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TcpLink link;
        QSignalSpy opened(&link, &Link::opened);
        QSignalSpy received(&link, &Link::bytesReceived);
        link.open(QStringLiteral("127.0.0.1"), server.serverPort());
        QVERIFY(server.waitForNewConnection(2000));
        QTcpSocket *peer = server.nextPendingConnection();
        // wait() only sees signals emitted while it runs. If the link came up earlier, it times
        // out and returns false, and the count settles the matter.
        QVERIFY(opened.wait(2000) || opened.count() == 1);
        QVERIFY(link.isUp());
        QCOMPARE(link.kind(), Link::KindTcp);

        // The length is given because the data holds zero bytes; taken as a C string it would end
        // after the first two.
        link.write(QByteArray("\x02\x01\x00\x00\x00\x03", 6));
        QVERIFY(QTest::qWaitFor([&] { return peer->bytesAvailable() >= 6; }));
        QCOMPARE(peer->readAll(), QByteArray("\x02\x01\x00\x00\x00\x03", 6));

        peer->write("abc");
        QVERIFY(received.wait(2000));
        QCOMPARE(received.first().first().toByteArray(), QByteArray("abc"));

        QSignalSpy closed(&link, &Link::closed);
        // The peer drops the connection without a goodbye from the link's side, so the link has to
        // notice the loss by itself and report it.
        peer->abort();
        QVERIFY(closed.wait(2000));
        QVERIFY(!link.isUp());
    }

    // Frames go to the system at once while it takes them; the rest waits in
    // the socket's queue. Neither may lose, cut or reorder a byte.
    void framesOutgrowingTheSystemBufferArriveWholeAndInOrder()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TcpLink link;
        QSignalSpy opened(&link, &Link::opened);
        link.open(QStringLiteral("127.0.0.1"), server.serverPort());
        QVERIFY(server.waitForNewConnection(2000));
        QTcpSocket *peer = server.nextPendingConnection();
        QVERIFY(opened.wait(2000) || opened.count() == 1);

        // Written while the peer reads nothing: far more than the loopback
        // buffers hold, so later frames are taken in part or not at all.
        constexpr int frames = 256;
        // 256 frames of 64 KiB make 16 MiB in all.
        constexpr int frameBytes = 64 * 1024;
        QByteArray expected;
        for (int i = 0; i < frames; ++i) {
            // A frame is filled with the low byte of its number and starts with the high byte,
            // which is 0 for all numbers up to 255. Frame 5 is thus one 0 followed by 65535 fives,
            // so a lost, cut or swapped frame shifts or changes the pattern.
            QByteArray frame(frameBytes, char(i));
            frame[0] = char(i >> 8);
            link.write(frame);
            expected += frame;
        }
        QByteArray arrived;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The peer is drained only here, between rounds of the event loop; each read makes
                // room for more of the link's queue to follow.
                arrived += peer->readAll();
                return arrived.size() >= expected.size();
            },
            20000));
        // The wait ends at "at least" the expected size, so surplus bytes, such as part of a frame
        // sent twice, are caught here.
        QCOMPARE(arrived.size(), expected.size());
        QVERIFY(arrived == expected);
    }

    void hubLinkSendsTheLoginLineFirst()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TcpHubLink link;
        QVERIFY(link.open({QStringLiteral("127.0.0.1"), server.serverPort(), QStringLiteral("BOARD1"),
                           QStringLiteral("pw")}));
        QCOMPARE(link.kind(), Link::KindTcpHub);
        QVERIFY(server.waitForNewConnection(2000));
        QTcpSocket *peer = server.nextPendingConnection();
        // Waits for the whole line including its newline, as TCP may deliver it in parts.
        QVERIFY(QTest::qWaitFor([&] { return peer->canReadLine(); }));
        QCOMPARE(peer->readLine(), QByteArray("RUXOTOOL:BOARD1:pw\n"));
    }

    void hubCredentialsThatWouldChangeTheLineAreRefused_data()
    {
        // The login line separates its fields with colons and ends at a newline. Id "a:b" with
        // "pw" would read as RUXOTOOL:a:b:pw, one field too many, and the last row's password
        // would add a second line of its own.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::newRow("colon in id") << QStringLiteral("a:b") << QStringLiteral("pw");
        QTest::newRow("colon in password") << QStringLiteral("id") << QStringLiteral("p:w");
        QTest::newRow("newline in password") << QStringLiteral("id") << QStringLiteral("pw\nRUXO:x:y");
    }

    void hubCredentialsThatWouldChangeTheLineAreRefused()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TcpHubLink link;
        QSignalSpy failed(&link, &Link::failed);
        QVERIFY(!link.open({QStringLiteral("127.0.0.1"), server.serverPort(), id, password}));
        // The refusal is reported inside open(): no event loop has run since the call.
        QCOMPARE(failed.count(), 1);
        // The message may end up in front of a user, so it must not repeat the password.
        QVERIFY(!failed.first().first().toString().contains(password));
        QVERIFY(!server.waitForNewConnection(100));
    }

    void refusedConnectionIsReported()
    {
        QTcpServer closedServer;
        QVERIFY(closedServer.listen(QHostAddress::LocalHost));
        // Read before close(), since a server that no longer listens reports port 0. Closing it
        // leaves a port number where the connection is refused.
        const quint16 port = closedServer.serverPort();
        closedServer.close();
        TcpLink link;
        QSignalSpy failed(&link, &Link::failed);
        link.open(QStringLiteral("127.0.0.1"), port);
        QVERIFY(failed.wait(2000));
        QVERIFY(failed.first().first().toString().startsWith(QStringLiteral("TCP Error")));
        QVERIFY(!link.isUp());
    }

    void udpLinkTakesDatagramsOnlyFromItsTarget()
    {
        QUdpSocket bridge;
        QVERIFY(bridge.bind(QHostAddress::LocalHost, 0));
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));

        UdpLink link;
        QSignalSpy received(&link, &Link::bytesReceived);
        link.open(QHostAddress::LocalHost, bridge.localPort());
        // UDP has no handshake, so the link counts as up as soon as open() returns.
        QVERIFY(link.isUp());
        link.write("hello");
        QVERIFY(QTest::qWaitFor([&] { return bridge.hasPendingDatagrams(); }));
        // The link's own port is learned from the datagram it sent; both senders below need it to
        // reach the link.
        const QNetworkDatagram request = bridge.receiveDatagram();
        QCOMPARE(request.data(), QByteArray("hello"));

        // Sent ahead of the real answer, so if it were let through it would be received first. The
        // short wait after the first signal gives a second one time to show up.
        stranger.writeDatagram("forged", request.senderAddress(), quint16(request.senderPort()));
        bridge.writeDatagram("answer", request.senderAddress(), quint16(request.senderPort()));
        QVERIFY(received.wait(2000));
        QTest::qWait(50);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toByteArray(), QByteArray("answer"));
    }

    void managerStoresTheTargetOfALinkThatComesUpAndReopensIt()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QSettings store(mDir.filePath(QStringLiteral("links.ini")), QSettings::IniFormat);
        {
            // The inner scope ends the first manager before another one is built on the same
            // store, as between two runs.
            LinkManager links(store);
            auto *tcp = new TcpLink;
            links.add(tcp);
            QSignalSpy opened(&links, &LinkManager::opened);
            links.select(tcp);
            tcp->open(QStringLiteral("127.0.0.1"), server.serverPort());
            QVERIFY(opened.wait(2000));
            QCOMPARE(links.openKind(), Link::KindTcp);
            QCOMPARE(store.value(QStringLiteral("connection_type")).toInt(), int(Link::KindTcp));
            QCOMPARE(store.value(QStringLiteral("tcp_port")).toInt(), int(server.serverPort()));
        }
        QVERIFY(server.hasPendingConnections());
        // Takes the first run's connection out of the queue, so the one awaited at the end belongs
        // to the reopened link.
        delete server.nextPendingConnection();

        // A new run reopens the kind that came up last, to its stored target.
        LinkManager links(store);
        auto *tcp = new TcpLink;
        links.add(tcp);
        links.add(new UdpLink);
        // The last kind and the target are there before anything is opened on the new links, so
        // they come from the store.
        QCOMPARE(links.lastKind(), int(Link::KindTcp));
        QCOMPARE(tcp->target().port, server.serverPort());
        QVERIFY(links.reopenLast());
        QVERIFY(server.waitForNewConnection(2000));
    }

    void managerKeepsOneLinkAtATime()
    {
        TwoLinks two(mDir.filePath(QStringLiteral("one.ini")));
        LinkManager &links = two.links;
        TcpLink *tcp = two.tcp;
        QUdpSocket &bridge = two.bridge;
        QSignalSpy received(&links, &LinkManager::received);
        QVERIFY(two.start());
        QTcpSocket *peer = two.peer;

        two.selectUdp();
        // Selecting the other link takes this one down within the call; the peer notices only once
        // the event loop runs.
        QVERIFY(!tcp->isUp());
        QVERIFY(QTest::qWaitFor([&] { return peer->state() != QAbstractSocket::ConnectedState; }));
        QCOMPARE(links.openKind(), Link::KindUdp);

        // Only the selected link's input is handed on, never inside the
        // call that delivered it.
        links.write("ping");
        QVERIFY(QTest::qWaitFor([&] { return bridge.hasPendingDatagrams(); }));
        const QNetworkDatagram request = bridge.receiveDatagram();
        bridge.writeDatagram("pong", request.senderAddress(), quint16(request.senderPort()));
        // Plays late input from the link that is no longer selected. It is emitted before the
        // event loop can deliver "pong", so it would come first if it were handed on.
        Q_EMIT tcp->bytesReceived("stale");
        QVERIFY(received.wait(2000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toByteArray(), QByteArray("pong"));
    }

    // Frames held back go out together and in order once released: over
    // TCP as one stream, over UDP still one datagram per frame. Released
    // after the link went down, they are dropped.
    void managerHandsHeldFramesOnTogether()
    {
        TwoLinks two(mDir.filePath(QStringLiteral("held.ini")));
        LinkManager &links = two.links;
        QUdpSocket &bridge = two.bridge;
        QVERIFY(two.start());
        QTcpSocket *peer = two.peer;
        links.holdWrites(true);
        links.write("first,");
        links.holdWrites(true);
        links.write("second,");
        links.holdWrites(false); // still held: holds nest
        links.write("third");
        links.holdWrites(false);
        QByteArray stream;
        QVERIFY(QTest::qWaitFor([&] {
            stream += peer->readAll();
            // "first," has 6 bytes, "second," 7 and "third" 5, which makes 18.
            return stream.size() >= 18;
        }));
        QCOMPARE(stream, QByteArray("first,second,third"));

        two.selectUdp();
        links.holdWrites(true);
        links.write("one");
        links.write("two");
        links.holdWrites(false);
        QList<QByteArray> datagrams;
        QVERIFY(QTest::qWaitFor([&] {
            while (bridge.hasPendingDatagrams())
                datagrams.append(bridge.receiveDatagram().data());
            return datagrams.size() >= 2;
        }));
        // Compared as a list, so two frames merged into one datagram "onetwo" would fail even with
        // all bytes present.
        QCOMPARE(datagrams, QList<QByteArray>({"one", "two"}));

        links.holdWrites(true);
        links.write("lost");
        links.close();
        links.holdWrites(false);
        links.holdWrites(false); // an unbalanced release changes nothing
        // Opened without a new select(): the UDP link stays selected across close(). The bridge's
        // queue was emptied above, so had "lost" been kept, it would be read ahead of "after".
        two.udp->open(QHostAddress::LocalHost, bridge.localPort());
        links.write("after");
        QVERIFY(QTest::qWaitFor([&] { return bridge.hasPendingDatagrams(); }));
        QCOMPARE(bridge.receiveDatagram().data(), QByteArray("after"));
    }

    void pacerHandsBytesOnInOrderABoundedAmountPerTurn()
    {
        ReceivePacer pacer;
        QByteArray out;
        connect(&pacer, &ReceivePacer::piece, this, [&out](const QByteArray &bytes) {
            // A failed check leaves only this lambda, but it is still recorded against the test,
            // and the piece is then missing from out.
            QVERIFY(bytes.size() <= ReceivePacer::pieceBytes);
            out += bytes;
        });
        // Two and a half turns' worth, so at least three turns are needed to hand it all on.
        QByteArray in(5 * ReceivePacer::turnBytes / 2, Qt::Uninitialized);
        // The pattern repeats every 251 bytes, out of step with power-of-two block sizes: byte 256
        // is 5, not 0. Blocks of such a size that swap places therefore show up in the comparison.
        for (qsizetype i = 0; i < in.size(); ++i)
            in[i] = char(i % 251);
        pacer.take(in.left(1000));
        pacer.take(in.mid(1000));
        QCOMPARE(out.size(), 0); // never inside take()

        QCoreApplication::processEvents();
        QVERIFY(!out.isEmpty());
        QVERIFY(out.size() <= ReceivePacer::turnBytes);
        QVERIFY(QTest::qWaitFor([&] { return out.size() == in.size(); }));
        QCOMPARE(out, in);
        QCOMPARE(pacer.pending(), 0);

        pacer.take("dropped");
        pacer.clear();
        // Lets a turn that was already scheduled run, which must find nothing left to hand on.
        QTest::qWait(10);
        QCOMPARE(out.size(), in.size());
    }

    // A small input taken outside a send goes on at once; one with a
    // backlog before it, or a burst, keeps its place and its pace.
    void pacerHandsASmallReplyOnAtOnce()
    {
        ReceivePacer pacer;
        QByteArray out;
        connect(&pacer, &ReceivePacer::piece, this, [&out](const QByteArray &bytes) { out += bytes; });
        pacer.take("reply", true);
        // No event loop has run, so the reply was handed on inside take(), unlike input taken
        // without the flag.
        QCOMPARE(out, QByteArray("reply"));

        out.clear();
        pacer.take("first");
        // The flag alone is not enough: with "first" still waiting, handing this on at once would
        // overtake it.
        pacer.take("second", true);
        QCOMPARE(out.size(), 0);
        QVERIFY(QTest::qWaitFor([&] { return pacer.pending() == 0; }));
        QCOMPARE(out, QByteArray("firstsecond"));

        out.clear();
        // One byte over a piece is the smallest input that counts as a burst and has to wait for
        // its turn.
        const QByteArray burst(ReceivePacer::pieceBytes + 1, 'b');
        pacer.take(burst, true);
        QCOMPARE(out.size(), 0);
        QVERIFY(QTest::qWaitFor([&] { return out.size() == burst.size(); }));
    }
};

// Supplies a main() with a core application, which gives the sockets and timers their event loop
// without needing a display. The include after it is needed because the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
