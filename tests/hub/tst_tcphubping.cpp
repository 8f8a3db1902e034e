#include "hub/tcphub.h"
#include "protocol/datatypes.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// A loopback peer that answers a PING line with a fixed reply, or not at all.
class PingPeer : public QObject
{
public:
    explicit PingPeer(QByteArray answer)
        : mAnswer(std::move(answer))
    {
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = mServer.nextPendingConnection();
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

    void idThatWouldChangeTheLineIsRefused()
    {
        PingPeer peer("PONG\n");
        QVERIFY(!TcpHub::ping(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("a:b")));
        QVERIFY(!TcpHub::ping(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("ab\nPING:x")));
        QVERIFY(peer.lastLine.isEmpty());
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
