/*
 * Runs the TCP, hub and UDP links against real sockets on the loopback address, with the test
 * playing the far end. Each test lets the system pick a free port, opens a link to it and watches
 * the link's signals with spies. The link lives in the test's own thread, so its signals arrive
 * while a wait runs the event loop. Besides the exchange of bytes, the tests pin down what a link
 * must refuse: hub credentials that would alter the login line, and datagrams from a sender other
 * than its target.
 */
#include "session/tcplink.h"
#include "session/udplink.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

class TestLinks : public QObject
{
    Q_OBJECT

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
        // wait() sees only a signal that comes after it starts. If the link opened earlier, the
        // wait runs out and the count decides.
        QVERIFY(opened.wait(2000) || opened.count() == 1);
        QVERIFY(link.isUp());
        QCOMPARE(link.kind(), Link::KindTcp);

        // The length is given because the data contains zero bytes; taken as a plain string it
        // would end after the first two.
        link.write(QByteArray("\x02\x01\x00\x00\x00\x03", 6));
        // TCP keeps no message boundaries, so the six bytes may arrive in pieces.
        QVERIFY(QTest::qWaitFor([&] { return peer->bytesAvailable() >= 6; }));
        QCOMPARE(peer->readAll(), QByteArray("\x02\x01\x00\x00\x00\x03", 6));

        peer->write("abc");
        QVERIFY(received.wait(2000));
        QCOMPARE(received.first().first().toByteArray(), QByteArray("abc"));

        QSignalSpy closed(&link, &Link::closed);
        peer->abort();
        QVERIFY(closed.wait(2000));
        QVERIFY(!link.isUp());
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
        QVERIFY(QTest::qWaitFor([&] { return peer->canReadLine(); }));
        // This is the first line the peer reads, so nothing may be sent ahead of the login.
        QCOMPARE(peer->readLine(), QByteArray("RUXOTOOL:BOARD1:pw\n"));
    }

    void hubCredentialsThatWouldChangeTheLineAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::newRow("colon in id") << QStringLiteral("a:b") << QStringLiteral("pw");
        QTest::newRow("colon in password") << QStringLiteral("id") << QStringLiteral("p:w");
        // Put into the line unchanged, this password would end it early and add a second line,
        // "RUXO:x:y". A colon would similarly shift the fields.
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
        // No wait comes first: the refusal is signalled before open() returns. Its text must not
        // repeat the password, as messages may be displayed.
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.first().first().toString().contains(password));
        // Here the timeout is the expected result: refused credentials must not even cause a
        // connection.
        QVERIFY(!server.waitForNewConnection(100));
    }

    void refusedConnectionIsReported()
    {
        QTcpServer closedServer;
        QVERIFY(closedServer.listen(QHostAddress::LocalHost));
        // Listening and closing again yields a port that was free a moment ago, so the connection
        // should be refused.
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
        // UDP has no handshake, so the link is up as soon as open() returns.
        QVERIFY(link.isUp());
        link.write("hello");
        QVERIFY(QTest::qWaitFor([&] { return bridge.hasPendingDatagrams(); }));
        // The request tells both sockets which port the link sends from.
        const QNetworkDatagram request = bridge.receiveDatagram();
        QCOMPARE(request.data(), QByteArray("hello"));

        // The stranger shares the bridge's address and differs only in its port, so the link has
        // to compare both. It sends first, so its datagram would normally be the first one
        // received.
        stranger.writeDatagram("forged", request.senderAddress(), quint16(request.senderPort()));
        bridge.writeDatagram("answer", request.senderAddress(), quint16(request.senderPort()));
        QVERIFY(received.wait(2000));
        // Leaves time for a second datagram to show up before the count is checked.
        QTest::qWait(50);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toByteArray(), QByteArray("answer"));
    }
};

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
