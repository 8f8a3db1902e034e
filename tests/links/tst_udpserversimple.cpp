// The UDP server as the connect screen's ear for bridge announcements, fed
// by real datagrams from a loopback sender: only well-formed announcements
// count, the list stays bounded under a flood, names are kept exactly as
// sent, and a silent bridge leaves the list after five seconds.
#include "links/udpserversimple.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <vector>

// Names a SOCKS proxy on a closed port for every connection, and counts
// how often it is asked.
class ClosedSocksProxy : public QNetworkProxyFactory
{
public:
    explicit ClosedSocksProxy(int *asked)
        : mAsked(asked)
    {
    }

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override
    {
        ++*mAsked;
        return {QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9)};
    }

private:
    int *mAsked;
};

class TestUdpServerSimple : public QObject
{
    Q_OBJECT

    UdpServerSimple *mListener = nullptr;
    QUdpSocket mSender;
    quint16 mPort = 0;
    qint64 mNow = 1000;

    // Sends one datagram, then a known announcement behind it, and returns
    // once that has arrived: loopback keeps the order, so the first has been
    // handled by then. Every datagram is passed on through dataRx.
    bool sendAndSettle(const QByteArray &datagram)
    {
        QSignalSpy rx(mListener, &UdpServerSimple::dataRx);
        const QByteArray marker = "Marker::127.0.0.1::1";
        if (mSender.writeDatagram(datagram, QHostAddress::LocalHost, mPort) != datagram.size() ||
            mSender.writeDatagram(marker, QHostAddress::LocalHost, mPort) != marker.size())
            return false;
        return QTest::qWaitFor([&] { return !rx.isEmpty() && rx.last().first().toByteArray() == marker; },
                               5000);
    }

    QStringList names() const
    {
        QStringList out;
        for (const QVariant &b : mListener->bridges())
            out << b.toMap().value(QStringLiteral("name")).toString();
        return out;
    }

    // A port nothing else listens on.
    static quint16 freePort()
    {
        QUdpSocket probe;
        probe.bind(QHostAddress::AnyIPv4, 0);
        return probe.localPort();
    }

private Q_SLOTS:
    void init()
    {
        mListener = new UdpServerSimple;
        mListener->setClock([this] { return mNow; });
        mPort = freePort();
        QVERIFY(mListener->startServerBroadcast(mPort));
        QVERIFY(mListener->isServerRunning());
    }

    void cleanup()
    {
        delete mListener;
        mListener = nullptr;
    }

    void listeningPortIsChecked()
    {
        UdpServerSimple other;
        QVERIFY(!other.startServerBroadcast(0));
        QVERIFY(!other.startServerBroadcast(65536));
        QVERIFY(!other.isServerRunning());
    }

    // A server binds on this machine's own addresses, whatever proxy the
    // application or the system names: none is looked up (through a proxy
    // the server would listen elsewhere, and the system's lookup alone
    // starts a thread for the rest of the run).
    void serversBindWithoutAProxy_data()
    {
        QTest::addColumn<bool>("broadcast");
        QTest::newRow("announcement listener") << true;
        QTest::newRow("bridge") << false;
    }

    void serversBindWithoutAProxy()
    {
        QFETCH(bool, broadcast);
        const quint16 port = freePort();
        QUdpSocket sender;
        sender.setProxy(QNetworkProxy::NoProxy);
        int asked = 0;
        QNetworkProxyFactory::setApplicationProxyFactory(new ClosedSocksProxy(&asked));
        const auto restore = qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });
        UdpServerSimple server;
        QVERIFY(broadcast ? server.startServerBroadcast(port) : server.startServer(port));
        QVERIFY(server.isServerRunning());
        QSignalSpy rx(&server, &UdpServerSimple::dataRx);
        QCOMPARE(sender.writeDatagram("Board::127.0.0.1::65102", QHostAddress::LocalHost, port), 23);
        QTRY_COMPARE(rx.size(), 1);
        QCOMPARE(asked, 0);
    }

    void malformedAnnouncementsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("two parts") << QByteArray("Board::10.0.0.7");
        QTest::newRow("four parts") << QByteArray("Board::10.0.0.7::65102::x");
        QTest::newRow("port 0") << QByteArray("Board::10.0.0.7::0");
        QTest::newRow("port 65536") << QByteArray("Board::10.0.0.7::65536");
        QTest::newRow("negative port") << QByteArray("Board::10.0.0.7::-1");
        QTest::newRow("port with a sign") << QByteArray("Board::10.0.0.7::+80");
        QTest::newRow("port with a blank") << QByteArray("Board::10.0.0.7:: 80");
        QTest::newRow("port not a number") << QByteArray("Board::10.0.0.7::80a");
        QTest::newRow("huge port") << QByteArray("Board::10.0.0.7::4294967377");
        QTest::newRow("address not an address") << QByteArray("Board::http://x/::80");
        QTest::newRow("empty address") << QByteArray("Board::::80");
        QTest::newRow("empty name") << QByteArray("::10.0.0.7::80");
        QTest::newRow("name with a line break") << QByteArray("Board\n10.0.0.9:80::10.0.0.7::80");
        QTest::newRow("name with a NUL") << QByteArray("Bo\0ard::10.0.0.7::80", 20);
        QTest::newRow("not UTF-8") << QByteArray("Bo\xff\xfe::10.0.0.7::80");
        QTest::newRow("too long") << QByteArray(BridgeAnnouncements::maxDatagramSize, 'n') + "::10.0.0.7::80";
    }

    void malformedAnnouncementsAreDropped()
    {
        QFETCH(QByteArray, datagram);
        QVERIFY(sendAndSettle(datagram));
        QCOMPARE(mListener->bridgeCount(), 1); // the marker only
        QCOMPARE(names(), QStringList{"Marker"});
    }

    void namesAreKeptExactlyAsSent()
    {
        const QByteArray markup = "<img src=http://127.0.0.1:9/x.png><b>B</b>::10.0.0.7::65102";
        QSignalSpy rx(mListener, &UdpServerSimple::dataRx);
        QVERIFY(sendAndSettle(markup));
        QCOMPARE(rx.first().first().toByteArray(), markup);
        const QVariantMap entry = mListener->bridges().first().toMap();
        QCOMPARE(entry.value("name").toString(),
                 QStringLiteral("<img src=http://127.0.0.1:9/x.png><b>B</b>"));
        QCOMPARE(entry.value("addr").toString(), QStringLiteral("10.0.0.7"));
        QCOMPARE(entry.value("port").toInt(), 65102);

        // Also taken: a long name in several scripts, and an IPv6 address
        // written out (a "::" would split the announcement).
        const QString wideName = QStringLiteral("Größe ✓ ") + QString(100, u'x');
        QVERIFY(sendAndSettle((wideName + QStringLiteral("::2001:db8:0:0:0:0:0:1::65535")).toUtf8()));
        QCOMPARE(names(), (QStringList{"<img src=http://127.0.0.1:9/x.png><b>B</b>", "Marker", wideName}));
    }

    void oneEntryPerAddressAndPort()
    {
        QSignalSpy changed(mListener, &UdpServerSimple::bridgesChanged);
        QVERIFY(sendAndSettle("Board::10.0.0.7::65102"));
        QVERIFY(sendAndSettle("Board::10.0.0.7::65102"));
        QVERIFY(sendAndSettle("Second::10.0.0.7::65103"));
        QVERIFY(sendAndSettle("Renamed::10.0.0.7::65102"));
        QCOMPARE(names(), (QStringList{"Renamed", "Marker", "Second"}));
        QCOMPARE(changed.count(), 4); // Board, Marker, Second, the new name
    }

    // One host announcing 20,000 invented bridges gets its few places; the
    // real bridge on another host stays listed.
    void aFloodFromOneHostHidesNoBridge()
    {
        QUdpSocket realBridge;
        QVERIFY(realBridge.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const QByteArray real = "Real bridge::192.168.1.20::65102";
        QVERIFY(realBridge.writeDatagram(real, QHostAddress::LocalHost, mPort) == real.size());
        QVERIFY(sendAndSettle("Marker::127.0.0.1::1"));
        QCOMPARE(names(), (QStringList{"Real bridge", "Marker"}));
        int maxSeen = 0;
        connect(mListener, &UdpServerSimple::bridgesChanged, this,
                [&] { maxSeen = qMax(maxSeen, mListener->bridgeCount()); });

        // In bursts the loopback buffer holds.
        constexpr int announcements = 20000;
        constexpr int burst = 100;
        for (int i = 0; i < announcements; i += burst) {
            for (int j = i; j < i + burst; ++j) {
                const QByteArray d = QStringLiteral("Flood %1::10.%2.%3.%4::%5")
                                         .arg(j)
                                         .arg(j >> 16 & 0xFF)
                                         .arg(j >> 8 & 0xFF)
                                         .arg(j & 0xFF)
                                         .arg(1 + j % 65535)
                                         .toUtf8();
                mSender.writeDatagram(d, QHostAddress::LocalHost, mPort);
            }
            QCoreApplication::processEvents();
        }
        QVERIFY(sendAndSettle("Marker::127.0.0.1::1"));
        QCOMPARE(mListener->bridgeCount(), 1 + BridgeAnnouncements::maxPerSender);
        QVERIFY(maxSeen <= 1 + BridgeAnnouncements::maxPerSender);
        QCOMPARE(names().first(), QStringLiteral("Real bridge"));

        // Still heard while the flood's places are taken.
        QVERIFY(realBridge.writeDatagram(QByteArray("Real bridge renamed::192.168.1.20::65102"),
                                         QHostAddress::LocalHost, mPort) > 0);
        QVERIFY(
            QTest::qWaitFor([&] { return names().first() == QStringLiteral("Real bridge renamed"); }, 5000));
    }

    // However many hosts announce, the list holds at most maxBridges; silence
    // frees the places for the next bridges to come.
    void manyHostsLeaveAtMostTheCap()
    {
        const int hosts = BridgeAnnouncements::maxBridges / BridgeAnnouncements::maxPerSender + 2;
        std::vector<std::unique_ptr<QUdpSocket>> senders;
        for (int h = 0; h < hosts; ++h) {
            auto socket = std::make_unique<QUdpSocket>();
            QVERIFY(socket->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(h + 1)), 0));
            for (int j = 0; j < BridgeAnnouncements::maxPerSender; ++j)
                socket->writeDatagram(
                    QStringLiteral("Host %1 bridge %2::10.1.%1.%2::80").arg(h).arg(j).toUtf8(),
                    QHostAddress::LocalHost, mPort);
            senders.push_back(std::move(socket));
            QCoreApplication::processEvents();
        }
        QVERIFY(sendAndSettle("Marker::127.0.0.1::1"));
        QTRY_COMPARE(mListener->bridgeCount(), BridgeAnnouncements::maxBridges);
        QCOMPARE(mListener->bridges().size(), BridgeAnnouncements::maxBridges);

        mNow += BridgeAnnouncements::forgetAfterMs + 1;
        mListener->sweepAnnouncements();
        QCOMPARE(mListener->bridgeCount(), 0);
        QVERIFY(sendAndSettle("New::10.0.0.1::80"));
        QCOMPARE(names(), (QStringList{"New", "Marker"}));
    }

    // Five seconds of silence take a bridge off the list; it keeps its place
    // a second longer, and comes back when heard again.
    void silentBridgeIsUnlistedAfterFiveSeconds()
    {
        QVERIFY(sendAndSettle("Board::10.0.0.7::65102"));
        QSignalSpy changed(mListener, &UdpServerSimple::bridgesChanged);
        mNow += BridgeAnnouncements::listedForMs;
        mListener->sweepAnnouncements();
        QCOMPARE(names(), (QStringList{"Board", "Marker"}));
        QCOMPARE(changed.count(), 0);
        mNow += 1;
        mListener->sweepAnnouncements();
        QVERIFY(names().isEmpty());
        QCOMPARE(mListener->bridgeCount(), 2);
        QCOMPARE(changed.count(), 1);
        mListener->sweepAnnouncements();
        QCOMPARE(changed.count(), 1);

        QVERIFY(sendAndSettle("Board::10.0.0.7::65102"));
        QCOMPARE(names(), (QStringList{"Board", "Marker"}));
    }

    void sweepRunsWhileListening()
    {
        auto *sweep = mListener->findChild<QTimer *>(QStringLiteral("sweepTimer"));
        QVERIFY(sweep);
        QVERIFY(sweep->isActive());
        QCOMPARE(sweep->interval(), UdpServerSimple::sweepIntervalMs);
        QVERIFY(sendAndSettle("Board::10.0.0.7::65102"));
        mNow += BridgeAnnouncements::forgetAfterMs + 1;
        QMetaObject::invokeMethod(sweep, "timeout", Qt::DirectConnection);
        QCOMPARE(mListener->bridgeCount(), 0);
        QVERIFY(mListener->bridges().isEmpty());
        mListener->stopServer();
        QVERIFY(!sweep->isActive());
    }
};

QTEST_GUILESS_MAIN(TestUdpServerSimple)
#include "tst_udpserversimple.moc"
