#include "hub/hubclient.h"
#include "hub/hubidentity.h"
#include "hub/hubpairing.h"
#include "relayfixture.h"
#include "testhome.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// A relay stand-in: answers the request line with a fixed text.
class RelayStandIn : public QObject
{
public:
    // An empty answer makes a relay that takes the request and stays silent, since writing no
    // bytes sends nothing.
    explicit RelayStandIn(QByteArray answer)
        : mAnswer(std::move(answer))
    {
        mServer.listen(QHostAddress::LocalHost);
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = mServer.nextPendingConnection();
            // The socket is also the context object, so the handler goes away with it.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!request.isEmpty() || !socket->canReadLine())
                    return; // the first line only; TLS bytes may follow
                request = socket->readLine();
                socket->write(mAnswer);
            });
        });
    }
    quint16 port() const { return mServer.serverPort(); }
    // The first line as received, line ending included; relayAnswers() compares it with the whole
    // handshake text.
    QByteArray request;

private:
    QTcpServer mServer;
    QByteArray mAnswer;
};

class TestHubClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<TransitRelay> mRelay;
    std::unique_ptr<HubIdentity> mIdentity;
    QTemporaryDir mDir;
    QByteArray mBoardPem;
    QByteArray mOtherPem;
    QString mToolCertPath;
    // 32 bytes, the length connectToDevice() accepts: 31 and 33 are refused in the tests below.
    // Board and client must be given the same secret to meet at the relay.
    const QByteArray mSecret =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

    QString file(const QString &name) const { return mDir.filePath(name); }

    // `trusted` is the certificate the board accepts as the tool's. Left empty, it is this tool's
    // own; another file makes the board refuse the client.
    std::unique_ptr<PythonBoard> board(const QString &mode = QStringLiteral("serve"),
                                       const QString &trusted = QString()) const
    {
        return std::make_unique<PythonBoard>(mRelay->port(), mSecret, file(QStringLiteral("board.pem")),
                                             file(QStringLiteral("board.key")),
                                             trusted.isEmpty() ? mToolCertPath : trusted, mode);
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_hubclient"));
        mIdentity = std::make_unique<HubIdentity>();
        QVERIFY(mIdentity->load());
        mToolCertPath = file(QStringLiteral("tool.pem"));
        QFile tool(mToolCertPath);
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(mIdentity->certPem().chopped(1));
        // Closing writes the file out before a board process reads it.
        tool.close();
        mBoardPem = HubPeer::makeCert(file(QStringLiteral("board.pem")), file(QStringLiteral("board.key")));
        mOtherPem = HubPeer::makeCert(file(QStringLiteral("other.pem")), file(QStringLiteral("other.key")));
        mRelay = std::make_unique<TransitRelay>();
        // Boards connect as soon as they start, so the relay must be listening before the first
        // test.
        QVERIFY(mRelay->waitListening());
    }

    void securedLinkCarriesFramesAndKeepsAlive()
    {
        auto peer = board();
        HubClient client;
        QSignalSpy connected(&client, &HubClient::connected);
        QSignalSpy errors(&client, &HubClient::error);
        QSignalSpy received(&client, &HubClient::dataReceived);
        client.writeData("dropped before the link is secure");
        // The certificate is passed with a trailing zero byte here and without one in other tests;
        // both forms have to work.
        QVERIFY(client.connectToDevice(QStringLiteral("127.0.0.1"), mRelay->port(), mSecret, mBoardPem + '\0',
                                       mIdentity.get()));
        // If the link does not come up, the message is the client's first error or, failing that,
        // what the board wrote to its error output.
        QVERIFY2(connected.wait(30000),
                 qPrintable(errors.isEmpty() ? peer->errors() : errors.at(0).at(0).toString()));
        QVERIFY(client.isSecure());
        QVERIFY(peer->waitForLine(QStringLiteral("first 02011ef3ff03")));

        // The next keep-alive comes with the 5 s timer, and again after it.
        QCOMPARE(client.heartbeatTimer()->interval(), 5000);
        QVERIFY(client.heartbeatTimer()->isActive());
        QVERIFY(!client.heartbeatTimer()->isSingleShot());
        // One keep-alive is there already, so the client does not wait for the first 5 s to pass.
        QCOMPARE(peer->count(QStringLiteral("alive")), 1);
        // The timer repeats, so at 0 it fires on every turn of the event loop until it is set back
        // to 5000. That is why the count is tested as at least 2, not exactly 2.
        client.heartbeatTimer()->start(0);
        QVERIFY(QTest::qWaitFor([&] { return peer->count(QStringLiteral("alive")) >= 2; }, 10000));
        client.heartbeatTimer()->start(5000);

        const QByteArray frame = QByteArray::fromHex("0203c8010245a603");
        client.writeData(frame);
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, 10000));
        // The board sends the frame back, so this covers both directions and shows that the bytes
        // arrive unchanged.
        QCOMPARE(received.at(0).at(0).toByteArray(), frame);
        QVERIFY(!peer->lines.contains(QStringLiteral("payload 2064726f70706564")));

        // A secret of the wrong length leaves the open link alone.
        QVERIFY(!client.connectToDevice(QStringLiteral("127.0.0.1"), mRelay->port(), mSecret.left(31),
                                        mBoardPem, mIdentity.get()));
        QVERIFY(client.isSecure());

        QSignalSpy down(&client, &HubClient::disconnectedFromDevice);
        client.disconnectFromDevice();
        // No waiting: the signal is sent within disconnectFromDevice(). A wanted disconnect is not
        // an error, as the next line checks.
        QCOMPARE(down.size(), 1);
        QVERIFY(errors.isEmpty());
    }

    void anotherBoardIsRefused()
    {
        auto peer = board();
        HubClient client;
        QSignalSpy errors(&client, &HubClient::error);
        // The call succeeds although the wrong certificate is expected; the mismatch shows only
        // when the board presents its own.
        QVERIFY(client.connectToDevice(QStringLiteral("127.0.0.1"), mRelay->port(), mSecret, mOtherPem,
                                       mIdentity.get()));
        QVERIFY(errors.wait(30000));
        // The expected fingerprint comes first, then the one received, so swapping them would fail
        // here.
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("This is not the device that was paired. Expected %1, got %2.")
                     .arg(HubPairing::fingerprintText(HubPairing::certFingerprint(mOtherPem)),
                          HubPairing::fingerprintText(HubPairing::certFingerprint(mBoardPem))));
        QVERIFY(!client.isSecure());
    }

    void boardThatDoesNotListThisTool()
    {
        // The board is told to trust the other certificate, so the client accepts the board but
        // the board turns the client away.
        auto peer = board(QStringLiteral("serve"), file(QStringLiteral("other.pem")));
        HubClient client;
        QSignalSpy errors(&client, &HubClient::error);
        QVERIFY(client.connectToDevice(QStringLiteral("127.0.0.1"), mRelay->port(), mSecret, mBoardPem,
                                       mIdentity.get()));
        QVERIFY(errors.wait(30000));
        // Only the fixed beginning is compared; the reason after it is left open.
        QVERIFY2(
            errors.at(0).at(0).toString().startsWith(QStringLiteral("The board refused this computer: ")),
            qPrintable(errors.at(0).at(0).toString()));
    }

    void boardClosingAfterOkIsRetriedOnce()
    {
        auto peer = board(QStringLiteral("close-once"));
        HubClient client;
        QSignalSpy connected(&client, &HubClient::connected);
        QSignalSpy errors(&client, &HubClient::error);
        QVERIFY(client.connectToDevice(QStringLiteral("127.0.0.1"), mRelay->port(), mSecret, mBoardPem,
                                       mIdentity.get()));
        QVERIFY2(connected.wait(30000), qPrintable(peer->errors()));
        QVERIFY(errors.isEmpty());
        // Two joins are the first attempt and one retry. The retry stays hidden from the user,
        // since no error was sent.
        QCOMPARE(peer->count(QStringLiteral("joined")), 2);
    }

    void relayAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        // An empty `error` column means the relay's answer is accepted and the handshake begins.
        QTest::newRow("no") << QByteArray("no\n") << "The relay refused the connection: no";
        // The answer is matched with its case: "ok" is accepted, "OK" is a refusal.
        QTest::newRow("upper case") << QByteArray("OK\n") << "The relay refused the connection: OK";
        QTest::newRow("empty line") << QByteArray("\n") << "The relay refused the connection: ";
        // The longest answer still taken as a line: 256 characters before the newline, repeated in
        // full in the error.
        QTest::newRow("256 bytes and a newline") << QByteArray(256, 'x') + '\n'
                                                 << "The relay refused the connection: " + QString(256, u'x');
        // One byte more without a newline, and the client gives up at once instead of collecting
        // further input.
        QTest::newRow("257 bytes") << QByteArray(257, 'x') << "The relay sent a reply that is not one.";
        // White space around the word is ignored, a carriage return included.
        QTest::newRow("carriage return") << QByteArray("ok\r\n") << "";
        QTest::newRow("blanks") << QByteArray("  ok \n") << "";
    }

    void relayAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        RelayStandIn relay(answer);
        HubClient client;
        QSignalSpy errors(&client, &HubClient::error);
        QVERIFY(client.connectToDevice(QStringLiteral("127.0.0.1"), relay.port(), mSecret, mBoardPem,
                                       mIdentity.get()));
        if (error.isEmpty()) {
            QTRY_COMPARE(client.state(), HubClient::Handshaking);
            // The request is built from the token and side derived from the secret; the secret
            // itself is not compared or sent here.
            QCOMPARE(relay.request, HubPairing::relayHandshake(HubPairing::rendezvousToken(mSecret),
                                                               HubPairing::rendezvousSide(mSecret)));
            client.attemptTimer()->start(0);
            QVERIFY(errors.wait());
            QCOMPARE(errors.at(0).at(0).toString(),
                     QStringLiteral("The device did not complete the encrypted handshake."));
        } else {
            QVERIFY(errors.wait());
            QCOMPARE(errors.at(0).at(0).toString(), error);
        }
        // Whatever the relay said, a failed attempt ends in Idle.
        QCOMPARE(client.state(), HubClient::Idle);
    }

    // The rendezvous token opens the way to the board at the relay: no part
    // of it reaches the log, at any level.
    void tokenStaysOutOfTheLog()
    {
        // Static because a message handler is a plain function pointer, so the lambda cannot
        // capture a local list.
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { messages.append(message); });
        QLoggingCategory::setFilterRules(QStringLiteral("brindlow.hub.debug=true"));
        RelayStandIn relay(QByteArray("no\n"));
        HubClient client;
        QSignalSpy errors(&client, &HubClient::error);
        QVERIFY(client.connectToDevice(QStringLiteral("127.0.0.1"), relay.port(), mSecret, mBoardPem,
                                       mIdentity.get()));
        // The result is kept rather than verified on the spot: a failing QVERIFY returns from the
        // test and would leave the filter rules and the handler in place.
        const bool failed = errors.wait();
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);

        QVERIFY(failed);
        const QString log = messages.join(u'\n');
        // Shows that the client's messages were caught at all; with an empty log the search below
        // would pass without meaning anything.
        QVERIFY2(log.contains(u"hub client: connected"), qPrintable(log));
        // Eight hexadecimal digits of the token, anywhere, would be part of it.
        const QString token = QString::fromLatin1(HubPairing::rendezvousToken(mSecret).toHex());
        // Slides a window of eight digits over the token one digit at a time, the last window
        // included, so a fragment is found wherever it begins.
        for (qsizetype i = 0; i + 8 <= token.size(); ++i)
            QVERIFY2(!log.contains(token.mid(i, 8), Qt::CaseInsensitive), qPrintable(log));
    }

    // The keep-alive and the attempt's time limit end on the millisecond,
    // never up to 5 % early as a coarse timer may.
    void protocolTimersArePrecise()
    {
        HubClient client;
        QCOMPARE(client.heartbeatTimer()->timerType(), Qt::PreciseTimer);
        QCOMPARE(client.attemptTimer()->timerType(), Qt::PreciseTimer);
        for (int i = 0; i < 5; ++i) {
            client.heartbeatTimer()->start();
            const int left = client.heartbeatTimer()->remainingTime();
            // The 30 ms allow for the time between start() and the reading. A coarse timer may be
            // 5 % off, which is 250 ms of 5000 and well outside this range.
            QVERIFY2(left >= HubClient::heartbeatIntervalMs - 30 && left <= HubClient::heartbeatIntervalMs,
                     qPrintable(QString::number(left)));
            // Another phase of the clock, where a coarse timer would move
            // its end to another round figure.
            QTest::qWait(113);
        }
        client.heartbeatTimer()->stop();
    }

    void silentRelayAndBoard()
    {
        // Braces, because with parentheses the line would declare a function.
        RelayStandIn relay{QByteArray()};
        HubClient client;
        QSignalSpy errors(&client, &HubClient::error);
        QVERIFY(client.connectToDevice(QStringLiteral("127.0.0.1"), relay.port(), mSecret, mBoardPem,
                                       mIdentity.get()));
        QTRY_COMPARE(client.state(), HubClient::AwaitingRelay);
        QCOMPARE(client.attemptTimer()->interval(), 20000);
        // The same timer as in relayAnswers(), but the relay has not answered yet, so the error
        // speaks of a device that is not waiting.
        client.attemptTimer()->start(0);
        QVERIFY(errors.wait());
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("The device is not waiting at the relay."));
    }

    void unusableInputs()
    {
        HubClient client;
        // Never loaded, so it has no certificate or key to offer.
        HubIdentity empty;
        QVERIFY(!client.connectToDevice(QStringLiteral("127.0.0.1"), 1, mSecret, mBoardPem, &empty));
        // 33 bytes, one too many; the secured link test covers one too few.
        QVERIFY(!client.connectToDevice(QStringLiteral("127.0.0.1"), 1, mSecret + 'x', mBoardPem,
                                        mIdentity.get()));
        QVERIFY(!client.connectToDevice(QStringLiteral("127.0.0.1"), 1, mSecret, "garbage", mIdentity.get()));
        // Each call was refused for its input before an attempt began, so the client can be used
        // again directly.
        QCOMPARE(client.state(), HubClient::Idle);
    }
};

// Sockets, processes and timers need an event loop but no GUI, so the core application is enough.
QTEST_GUILESS_MAIN(TestHubClient)
#include "tst_hubclient.moc"
