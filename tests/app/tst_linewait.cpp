// Reading one line from a loopback peer: a line that is already waiting,
// and a peer that floods without ever sending a newline.
#include "app/linewait.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

class TestLineWait : public QObject
{
    Q_OBJECT

    QTcpServer mServer;
    std::unique_ptr<QTcpSocket> mClient;
    QTcpSocket *mPeer = nullptr;

private Q_SLOTS:
    void init()
    {
        QVERIFY(mServer.listen(QHostAddress::LocalHost));
        mClient = std::make_unique<QTcpSocket>();
        mClient->connectToHost(QHostAddress::LocalHost, mServer.serverPort());
        QVERIFY(mServer.waitForNewConnection(5000));
        mPeer = mServer.nextPendingConnection();
        QVERIFY(mClient->waitForConnected(5000));
    }

    void cleanup()
    {
        mClient.reset();
        mServer.close();
    }

    void aLineAlreadyWaitingIsRead()
    {
        mPeer->write("RUXO:abc:pw\n\x02\x01");
        mPeer->flush();
        QVERIFY(QTest::qWaitFor([this] { return mClient->bytesAvailable() == 14; }, 5000));
        QCOMPARE(LineWait::waitForLine(mClient.get(), 300), QStringLiteral("RUXO:abc:pw"));
        QCOMPARE(mClient->readAll(), QByteArray("\x02\x01"));
    }

    void theLongestLineIsRead()
    {
        const QByteArray longest(LineWait::maxLineLength, 'a');
        mPeer->write(longest + "\nnext");
        QCOMPARE(LineWait::waitForLine(mClient.get(), 5000), QString::fromLatin1(longest));
    }

    void aFloodWithoutNewlineFailsAtOnce_data()
    {
        QTest::addColumn<QByteArray>("sent");
        // 64 MiB and no newline: the wait gives up after one line's worth,
        // not when its time runs out, and holds no more than that.
        QTest::newRow("flood") << QByteArray(64 * 1024 * 1024, 'x');
        QTest::newRow("one byte too long") << QByteArray(LineWait::maxLineLength + 1, 'y') + "\n";
    }

    void aFloodWithoutNewlineFailsAtOnce()
    {
        QFETCH(QByteArray, sent);
        mPeer->write(sent);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no newline within 4096 bytes")));
        QCOMPARE(LineWait::waitForLine(mClient.get(), 10000), QString());
    }
};

QTEST_GUILESS_MAIN(TestLineWait)
#include "tst_linewait.moc"
