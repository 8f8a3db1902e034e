#include "hub/tcphub.h"
#include "protocol/datatypes.h"
#include "slownameserver.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

// A loopback peer that answers a PING line with a fixed reply, or not at all.
class PingPeer : public QObject
{
    Q_OBJECT

public:
    explicit PingPeer(QByteArray answer)
        : mAnswer(std::move(answer))
    {
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = mServer.nextPendingConnection();
            Q_EMIT accepted(socket);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine())
                    return;
                lastLine = socket->readLine();
                if (!mAnswer.isEmpty())
                    socket->write(mAnswer);
            });
        });
        mServer.listen(QHostAddress::LocalHost);
    }
    int port() const { return mServer.serverPort(); }
    QByteArray lastLine;

Q_SIGNALS:
    void accepted(QTcpSocket *socket);

private:
    QTcpServer mServer;
    QByteArray mAnswer;
};

class TestTcpHubPing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("registered");
        QTest::newRow("pong") << QByteArray("PONG\n") << true;
        QTest::newRow("null") << QByteArray("NULL\n") << false;
        QTest::newRow("lower case") << QByteArray("pong\n") << false;
        QTest::newRow("silent") << QByteArray() << false;
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, registered);
        PingPeer peer(answer);
        QCOMPARE(TcpHub::ping(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("abc123")),
                 registered);
        QCOMPARE(peer.lastLine, QByteArray("PING:abc123:0\n"));
    }

    void unreachableHubs()
    {
        QVERIFY(!TcpHub::ping(QStringLiteral("name.that.does.not.resolve.invalid"), 65101,
                              QStringLiteral("x1y2")));

        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const int port = closed.serverPort();
        closed.close();
        QVERIFY(!TcpHub::ping(QStringLiteral("127.0.0.1"), port, QStringLiteral("x1y2")));
    }

    // The hub is named, and the name server is slow: the ping looks the
    // name up while the window's event loop runs. Here the name server
    // answers only once that loop has run a timer of the test's.
    void aSlowNameLookupLeavesTheEventLoopRunning()
    {
        PingPeer peer("PONG\n");
        SlowNameServer::hold();
        QTimer::singleShot(0, this, [] { SlowNameServer::release(); });
        QVERIFY(TcpHub::ping(QStringLiteral("hub.slow.test"), peer.port(), QStringLiteral("abc123")));
        QCOMPARE(peer.lastLine, QByteArray("PING:abc123:0\n"));
    }

    // A name server that does not answer costs the ping its connection
    // time, not the system's lookup time-outs.
    void aSilentNameServerCostsOnlyTheConnectionTime()
    {
        PingPeer peer("PONG\n");
        SlowNameServer::hold();
        QVERIFY(!TcpHub::ping(QStringLiteral("silent.slow.test"), peer.port(), QStringLiteral("abc123")));
        // The ping is over and its lookup still held (on a loaded machine
        // the lookup's thread may only now be reaching the name server).
        QTRY_COMPARE(SlowNameServer::waiting(), 1);
        QVERIFY(peer.lastLine.isEmpty());
        // The lookup's late answer finds nobody waiting for it.
        SlowNameServer::release();
        QTRY_COMPARE(SlowNameServer::waiting(), 0);
        QVERIFY(peer.lastLine.isEmpty());
    }

    void idThatWouldChangeTheLineIsRefused()
    {
        PingPeer peer("PONG\n");
        QVERIFY(!TcpHub::ping(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("a:b")));
        QVERIFY(!TcpHub::ping(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("ab\nPING:x")));
        QVERIFY(peer.lastLine.isEmpty());
    }

    void aFloodWithoutNewlineFailsAfterOneLine()
    {
        // The hub answers the ping with 64 MiB and no newline. The ping gives
        // up once a line's worth has come, long before the peer is through.
        constexpr qint64 flood = 64 * 1024 * 1024;
        PingPeer peer(QByteArray(flood, 'P'));
        qint64 written = 0;
        connect(&peer, &PingPeer::accepted, this, [&written](QTcpSocket *socket) {
            connect(socket, &QTcpSocket::bytesWritten, socket, [&written](qint64 n) { written += n; });
        });
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no newline within 4096 bytes")));
        QVERIFY(!TcpHub::ping(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("abc123")));
        QCOMPARE(peer.lastLine, QByteArray("PING:abc123:0\n"));
        QVERIFY2(written < flood / 2, qPrintable(QString::number(written)));
    }

    void hubDevicePingsThroughTheHub()
    {
        PingPeer peer("PONG\n");
        TcpHub::installHubDevicePinger();
        TCP_HUB_DEVICE device;
        device.server = QStringLiteral("127.0.0.1");
        device.port = peer.port();
        device.id = QStringLiteral("BOARD7");
        QVERIFY(device.ping());
        QCOMPARE(peer.lastLine, QByteArray("PING:BOARD7:0\n"));
    }
};

QTEST_GUILESS_MAIN(TestTcpHubPing)
#include "tst_tcphubping.moc"
