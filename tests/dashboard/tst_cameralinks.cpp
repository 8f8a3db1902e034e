/*
 * Runs the camera links over real loopback sockets: a plain TCP link against a local server, and a
 * hub link that goes through a relay to a paired board. initTestCase() has to succeed first,
 * because it starts the relay and stores two pairings, "Rear Cam" and "Pal's cam", which the hub
 * tests then look up by name. The TCP tests make their own server and depend on none of that.
 * Signal spies watch opened, closed and received, so a link is judged by what it reports as well
 * as by the bytes that arrive.
 */
#include "dashboard/camera/camerafeed.h"
#include "dashboard/camera/camerahublink.h"
#include "dashboard/camera/cameralink.h"
#include "hub/hubidentity.h"
#include "hub/hubpairings.h"
#include "relayfixture.h"
#include "testhome.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestCameraLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Has to live as long as the tests: its port is written into both pairings, and the Python
    // board is given the same port.
    std::unique_ptr<TransitRelay> mRelay;
    QTemporaryDir mDir;
    QByteArray mBoardPem;
    QByteArray mFriendPem;
    QString mToolCertPath;
    // Both pairings and the Python board are given this same value, so a change here reaches both
    // ends together.
    const QByteArray mSecret =
        QByteArray::fromHex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");

    QString file(const QString &name) const { return mDir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_cameralinks"));
        HubIdentity identity;
        QVERIFY(identity.load());
        mToolCertPath = file(QStringLiteral("tool.pem"));
        QFile tool(mToolCertPath);
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // The file gets certPem() without its last byte, while the pairings below go the other way
        // and append a zero byte to the PEM text they store.
        tool.write(identity.certPem().chopped(1));
        // Closing flushes the text to disk, since the Python board is later handed only the path.
        tool.close();
        mBoardPem = HubPeer::makeCert(file(QStringLiteral("board.pem")), file(QStringLiteral("board.key")));
        mFriendPem =
            HubPeer::makeCert(file(QStringLiteral("friend.pem")), file(QStringLiteral("friend.key")));
        mRelay = std::make_unique<TransitRelay>();
        QVERIFY(mRelay->waitListening());

        HubPairings pairings;
        QVERIFY(pairings.load());
        HubPairedDevice board;
        board.name = QStringLiteral("Rear Cam");
        board.cert = mBoardPem + '\0';
        board.secret = mSecret;
        board.relayHost = QStringLiteral("127.0.0.1");
        board.relayPort = mRelay->port();
        QVERIFY(pairings.addOrReplace(board));
        // Starts as a copy, so the friend shares the secret, relay host and port of "Rear Cam" and
        // differs in name, certificate and the friend flag.
        HubPairedDevice friends = board;
        friends.name = QStringLiteral("Pal's cam");
        friends.cert = mFriendPem + '\0';
        friends.isFriend = true;
        QVERIFY(pairings.addOrReplace(friends));
    }

    void tcpLinkToAClosedPort()
    {
        // Listening without a port number lets the system pick a free one. Closing the probe again
        // leaves a port number on which nobody answers, so the connection fails.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        CameraTcpLink link(QStringLiteral("127.0.0.1"), port);
        QSignalSpy opened(&link, &CameraLink::opened);
        QSignalSpy closed(&link, &CameraLink::closed);
        link.open();
        QVERIFY(closed.wait(5000));
        // Gives a second closed signal 50 ms to turn up before the count is taken; without the
        // wait a double report could slip past.
        QTest::qWait(50);
        QCOMPARE(closed.size(), 1);
        QVERIFY(closed.at(0).at(0).toString().startsWith(
            QStringLiteral("Could not reach the camera at 127.0.0.1: ")));
        // The prefix checked above is 41 characters long, so a longer text means that a reason
        // follows the colon.
        QVERIFY(closed.at(0).at(0).toString().size() > 41);
        QCOMPARE(opened.size(), 0);
    }

    void tcpLinkCarriesBytesAndReportsItsEndOnce()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        CameraTcpLink link(QStringLiteral("127.0.0.1"), server.serverPort());
        QSignalSpy opened(&link, &CameraLink::opened);
        QSignalSpy closed(&link, &CameraLink::closed);
        QSignalSpy received(&link, &CameraLink::received);
        // Written before open(), so it must be dropped and not queued. The check for exactly 5
        // bytes below proves it: "too early" would add 9 and make 14.
        link.write("too early");
        link.open();
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *board = server.nextPendingConnection();
        // The server has accepted by now, but the link learns of its own connection through the
        // event loop, which this wait runs.
        QVERIFY(opened.wait(5000));
        QVERIFY(link.isOpen());
        link.write("hello");
        QTRY_COMPARE(board->bytesAvailable(), qint64(5));
        QCOMPARE(board->readAll(), QByteArrayLiteral("hello"));
        board->write("picture");
        QVERIFY(received.wait(5000));
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArrayLiteral("picture"));

        board->abort(); // both a disconnect and an error follow
        QVERIFY(closed.wait(5000));
        // Leaves time for the second of the two socket events, which must not lead to a second
        // closed signal.
        QTest::qWait(100);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toString(), QStringLiteral("The camera board closed the connection."));
        QVERIFY(!link.isOpen());
    }

    void tcpLinkClosesQuietly()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        CameraTcpLink link(QStringLiteral("127.0.0.1"), server.serverPort());
        QSignalSpy opened(&link, &CameraLink::opened);
        QSignalSpy closed(&link, &CameraLink::closed);
        link.open();
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *board = server.nextPendingConnection();
        QVERIFY(opened.wait(5000));
        // Tests both sides of close(): bytes written before it must still reach the board, bytes
        // written after it must not.
        link.write("last");
        link.close();
        link.write("dropped");
        // Either the 4 bytes of "last" have arrived or the connection has already ended. Both
        // count, since what was received can still be read after a disconnect.
        QTRY_VERIFY(board->state() != QAbstractSocket::ConnectedState || board->bytesAvailable() == 4);
        QTest::qWait(100);
        QCOMPARE(board->readAll(), QByteArrayLiteral("last"));
        // A close the caller asked for is not reported; closed is for ends that come from
        // elsewhere.
        QCOMPARE(closed.size(), 0);
    }

    void hubLinksComeFromThePairings()
    {
        // An empty name, a name in the wrong case and an unknown name each give null: the lookup
        // is exact, so "rear cam" does not find "Rear Cam".
        QVERIFY(!CameraHubLink::make(QString(), this));
        QVERIFY(!CameraHubLink::make(QStringLiteral("rear cam"), this));
        QVERIFY(!CameraHubLink::make(QStringLiteral("Nobody"), this));
        std::unique_ptr<CameraHubLink> link(CameraHubLink::make(QStringLiteral("Rear Cam"), nullptr));
        QVERIFY(link);
        QVERIFY(!link->isFriend());
    }

    void friendsSeeNoCamera()
    {
        std::unique_ptr<CameraHubLink> link(CameraHubLink::make(QStringLiteral("Pal's cam"), nullptr));
        QVERIFY(link);
        QVERIFY(link->isFriend());
        QSignalSpy closed(link.get(), &CameraLink::closed);
        link->open();
        QCOMPARE(closed.size(), 0); // on the next turn, not inside open()
        QVERIFY(closed.wait(1000));
        QCOMPARE(closed.at(0).at(0).toString(),
                 QStringLiteral("Only the owner of Pal's cam may watch its camera."));
        QVERIFY(!link->isOpen());
        // No socket was made: nothing but the link's own timer lives under it.
        QVERIFY(link->findChildren<QTcpSocket *>().isEmpty());
    }

    // A hub feed takes its link from the factory the application installs.
    void hubFeedsUseTheInstalledFactory()
    {
        CameraFeed::setHubLinkFactory(CameraHubLink::make);
        CameraFeed feed;
        feed.setVia(QStringLiteral("hub"));
        feed.setHubName(QStringLiteral("Pal's cam"));
        feed.setActive(true);
        QVERIFY(feed.link());
        // Still connecting although the link is bound to refuse: the refusal comes on a later turn
        // of the event loop, which QTRY_COMPARE runs.
        QCOMPARE(feed.state(), QStringLiteral("connecting"));
        QTRY_COMPARE(feed.state(), QStringLiteral("error"));
        QCOMPARE(feed.message(), QStringLiteral("Only the owner of Pal's cam may watch its camera."));
        QCOMPARE(feed.retryTimer()->interval(), 2000);
        // Renaming an active feed looks the board up again at once. The lower case name matches no
        // pairing, so the message is there without waiting.
        feed.setHubName(QStringLiteral("pal's cam"));
        QCOMPARE(feed.message(), QStringLiteral("No paired board is called pal's cam."));
        QCOMPARE(feed.state(), QStringLiteral("error"));
        // The factory is set on the class, not on this feed, so it is emptied again for whatever
        // makes a feed next.
        CameraFeed::setHubLinkFactory({});
    }

    void hubLinkReachesTheBoardThroughTheRelay()
    {
        PythonBoard peer(mRelay->port(), mSecret, file(QStringLiteral("board.pem")),
                         file(QStringLiteral("board.key")), mToolCertPath);
        std::unique_ptr<CameraHubLink> link(CameraHubLink::make(QStringLiteral("Rear Cam"), nullptr));
        QVERIFY(link);
        QSignalSpy opened(link.get(), &CameraLink::opened);
        QSignalSpy closed(link.get(), &CameraLink::closed);
        QSignalSpy received(link.get(), &CameraLink::received);
        link->write("dropped before the link opens");
        link->open();
        // On failure this prints the link's own reason if it closed, otherwise what the board
        // wrote as errors.
        QVERIFY2(opened.wait(30000),
                 qPrintable(closed.isEmpty() ? peer.errors() : closed.at(0).at(0).toString()));
        QVERIFY(link->isOpen());
        // The board serves the framed STOP back.
        const QByteArray stop = QByteArray::fromHex("0202a803a4b403");
        link->write(stop);
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 1, 10000);
        // received may fire more than once, so the parts are joined before the frame is searched
        // for.
        QByteArray echoed;
        for (const auto &arguments : received)
            echoed += arguments.at(0).toByteArray();
        QVERIFY(echoed.contains(stop));
        QVERIFY(peer.waitForLine(QStringLiteral("payload a803")));
        // 64726f70 is "drop" in hex, the start of the text written before open(), which must not
        // have reached the board.
        QVERIFY(!peer.lines.contains(QStringLiteral("payload 64726f70")));

        link->close();
        QVERIFY(!link->isOpen());
        link->write(stop);
        QTest::qWait(100);
        QCOMPARE(closed.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCameraLinks)
#include "tst_cameralinks.moc"
