#include "hub/tcphub.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QStringList gMessages;
QtMessageHandler gPreviousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    gMessages.append(message);
    gPreviousHandler(type, context, message);
}

QString peersScript()
{
    return QString::fromLocal8Bit(qgetenv("BRINDLOW_SOURCE_DIR")) +
           QStringLiteral("/tests/hub/tcphub_peers.py");
}

// The resident set of this process, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

// The hub's clock in the test's hand: time passes when the test says so, and
// the hub's wait timer fires at once when it does.
struct HubClock
{
    TcpHub &hub;
    qint64 now = 1'000'000;
    QTimer pace;

    explicit HubClock(TcpHub &h)
        : hub(h)
    {
        hub.setClock([this] { return now; });
        QObject::connect(&pace, &QTimer::timeout, [this] { pass(1000); });
    }
    QTimer *waitTimer() const { return hub.findChild<QTimer *>(QStringLiteral("passwordWaitTimer")); }
    void pass(qint64 ms)
    {
        now += ms;
        if (waitTimer()->isActive())
            waitTimer()->start(0);
    }
    // From now on a second passes every 5 ms of the wall clock, for peers
    // in another process that meet the delays.
    void run() { pace.start(5); }
};

int countOf(const QString &text)
{
    return int(std::count_if(gMessages.cbegin(), gMessages.cend(),
                             [&](const QString &m) { return m.contains(text); }));
}

// A tool's connection from this process, its line sent.
std::unique_ptr<QTcpSocket> toolWith(TcpHub &hub, const QByteArray &line)
{
    auto tool = std::make_unique<QTcpSocket>();
    tool->connectToHost(QHostAddress::LocalHost, quint16(hub.serverPort()));
    if (tool->waitForConnected(5000))
        tool->write(line);
    return tool;
}

// Bytes written on one side arrive on the other: the tool is attached.
bool exchanges(QTcpSocket &tool, QTcpSocket &board)
{
    tool.write("to board");
    if (!QTest::qWaitFor([&] { return board.bytesAvailable() >= 8; }, 5000) || board.readAll() != "to board")
        return false;
    board.write("to tool");
    return QTest::qWaitFor([&] { return tool.bytesAvailable() >= 7; }, 5000) && tool.readAll() == "to tool";
}

// A hub on loopback, its clock in the test's hand, with a board "ABC123"
// registered under the password "secret".
struct HubWithBoard
{
    TcpHub hub;
    HubClock clock{hub};
    std::unique_ptr<QTcpSocket> board;

    bool start()
    {
        if (!hub.start(0, QHostAddress::LocalHost))
            return false;
        board = toolWith(hub, "RUXO:abc123:secret\n");
        return QTest::qWaitFor([] { return countOf(QStringLiteral("RUXO with UUID ABC123 connected")) == 1; },
                               5000);
    }
};

} // namespace

class TestTcpHub : public QObject
{
    Q_OBJECT

private:
    // Runs one scenario of tcphub_peers.py against the hub while this
    // thread's event loop serves it; returns what it printed.
    QByteArray runPeers(TcpHub &hub, const QString &scenario, int timeoutMs = 60000)
    {
        HubClock clock(hub);
        clock.run();
        QProcess peers;
        peers.start(QStringLiteral("/usr/bin/python3"),
                    {peersScript(), QString::number(hub.serverPort()), scenario});
        if (!peers.waitForStarted())
            return "python3 did not start";
        const bool finished =
            QTest::qWaitFor([&] { return peers.state() == QProcess::NotRunning; }, timeoutMs);
        const QByteArray out = peers.readAllStandardOutput();
        const QByteArray err = peers.readAllStandardError();
        if (!finished || peers.exitCode() != 0)
            return "failed: " + out + err;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        gMessages.clear();
        gPreviousHandler = qInstallMessageHandler(recordMessage);
    }

    void cleanup() { qInstallMessageHandler(gPreviousHandler); }

    void scenarios_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("logged");
        QTest::newRow("case and spaces") << "case_and_spaces"
                                         << "RUXO with UUID ABC123 connected";
        QTest::newRow("refusals") << "refusals"
                                  << "Invalid connect string, not 3 tokens";
        QTest::newRow("second board") << "second_board"
                                      << "RUXO with UUID ABC123 disconnected";
        QTest::newRow("second tool") << "second_tool"
                                     << "Brindlow Tool disconnected from ABC123";
        QTest::newRow("line and frame in one segment") << "line_and_frame"
                                                       << "Brindlow Tool connected to ABC123";
    }

    void scenarios()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, logged);
        TcpHub hub;
        QVERIFY(hub.start(0, QHostAddress::LocalHost));
        const QByteArray out = runPeers(hub, scenario);
        QVERIFY2(out.endsWith("ok\n"), out.constData());
        QVERIFY2(gMessages.join(u'\n').contains(logged), qPrintable(gMessages.join(u'\n')));
    }

    void refusalsAreLogged()
    {
        TcpHub hub;
        QVERIFY(hub.start(0, QHostAddress::LocalHost));
        const QByteArray out = runPeers(hub, QStringLiteral("refusals"));
        QVERIFY2(out.endsWith("ok\n"), out.constData());
        const QString log = gMessages.join(u'\n');
        QVERIFY(log.contains(u"Too short UUID"));
        QVERIFY(log.contains(u"Invalid connect string: "));
        QVERIFY(log.contains(u"No RUXO with UUID NOSUCH1 found"));
        QVERIFY(log.contains(u"Connect string longer than 4096 bytes"));
    }

    void wrongPasswordLogsTheUuidOnly()
    {
        TcpHub hub;
        QVERIFY(hub.start(0, QHostAddress::LocalHost));
        const QByteArray out = runPeers(hub, QStringLiteral("wrong_password"));
        QVERIFY2(out.endsWith("ok\n"), out.constData());
        const QString log = gMessages.join(u'\n');
        QVERIFY2(log.contains(u"Invalid password for UUID ABC123"), qPrintable(log));
        QVERIFY2(!log.contains(u"secret"), qPrintable(log));
    }

    // A malformed line may still carry a password from its third field on:
    // the log names the type, the id and the number of fields only.
    void malformedLinesKeepTheirPasswordOutOfTheLog_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("logged");
        QTest::newRow("unknown type") << QByteArray("RUXOX:ABCDEF:hunter2secret\n")
                                      << "Invalid connect string: type \"RUXOX\" id \"ABCDEF\" fields 3";
        QTest::newRow("four fields")
            << QByteArray("RUXOTOOL:ABCDEF:hunter2secret:x\n")
            << "Invalid connect string, not 3 tokens: type \"RUXOTOOL\" id \"ABCDEF\" "
               "fields 4";
        QTest::newRow("password in a later field")
            << QByteArray("RUXO:ABCDEF:a:hunter2secret:b\n")
            << "Invalid connect string, not 3 tokens: type \"RUXO\" id \"ABCDEF\" fields 5";
    }

    void malformedLinesKeepTheirPasswordOutOfTheLog()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, logged);
        TcpHub hub;
        QVERIFY(hub.start(0, QHostAddress::LocalHost));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, quint16(hub.serverPort()));
        QVERIFY(peer.waitForConnected(5000));
        peer.write(line);
        QTRY_COMPARE(peer.state(), QAbstractSocket::UnconnectedState);
        const QString log = gMessages.join(u'\n');
        QVERIFY2(gMessages.contains(logged), qPrintable(log));
        QVERIFY2(!log.contains(u"hunter2"), qPrintable(log));
    }

    void idleConnectionsDoNotDelayABoard()
    {
        TcpHub hub;
        QVERIFY(hub.start(0, QHostAddress::LocalHost));
        const QByteArray out = runPeers(hub, QStringLiteral("idle_connections"));
        QVERIFY2(out.endsWith("ok\n"), out.constData());
        qInfo().noquote() << out.trimmed();
    }

    void silentConnectionIsClosedWhenItsTimeRunsOut()
    {
        TcpHub hub;
        QVERIFY(hub.start(0, QHostAddress::LocalHost));
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, quint16(hub.serverPort()));
        QTimer *timer = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            timer = hub.findChild<QTimer *>(QStringLiteral("connectStringTimer"));
            return timer != nullptr;
        }));
        QCOMPARE(timer->interval(), TcpHub::connectStringTimeoutMs);
        QVERIFY(timer->isActive());
        timer->start(0); // the 5 s are over
        QTRY_COMPARE(silent.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(gMessages.contains(QStringLiteral("Waiting for connect string timed out")));
    }

    // The hub's memory stays bounded while a board reads slowly or floods
    // with no tool attached.
    void forwardingIsBounded_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("slow board") << "slow_board";
        QTest::newRow("flooding board") << "flooding_board";
    }

    void forwardingIsBounded()
    {
        QFETCH(QString, scenario);
        TcpHub hub;
        QVERIFY(hub.start(0, QHostAddress::LocalHost));
        const qint64 before = residentBytes();
        qint64 peak = before;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
        sampler.start(10);
        const QByteArray out = runPeers(hub, scenario);
        QVERIFY2(out.endsWith("ok\n"), out.constData());
        const qint64 growth = peak - before;
        qInfo() << scenario << "memory growth" << growth / 1024 << "KiB";
        QVERIFY2(growth < 4 * 1024 * 1024, qPrintable(QString::number(growth)));
    }

    void destroyingTheHubClosesBoardsAndTools()
    {
        auto hub = std::make_unique<TcpHub>();
        QVERIFY(hub->start(0, QHostAddress::LocalHost));
        QProcess peers;
        peers.start(QStringLiteral("/usr/bin/python3"),
                    {peersScript(), QString::number(hub->serverPort()), QStringLiteral("attached_pair")});
        QVERIFY(QTest::qWaitFor([&] { return peers.canReadLine() || peers.state() == QProcess::NotRunning; },
                                30000));
        QCOMPARE(peers.readLine(), QByteArray("attached\n"));
        hub.reset();
        QVERIFY(QTest::qWaitFor([&] { return peers.state() == QProcess::NotRunning; }, 30000));
        QVERIFY2(peers.exitCode() == 0, peers.readAllStandardError().constData());
    }

    // A wrong password is refused only when its delay has passed; until
    // then the tool's connection stays open.
    void wrongPasswordIsRefusedAfterItsDelay()
    {
        HubWithBoard fixture;
        QVERIFY(fixture.start());
        TcpHub &hub = fixture.hub;
        HubClock &clock = fixture.clock;

        const auto tool = toolWith(hub, "RUXOTOOL:abc123:secreT\n");
        QTRY_COMPARE(countOf(QStringLiteral("Invalid password for UUID ABC123")), 1);
        QVERIFY(clock.waitTimer()->isActive());
        QCOMPARE(clock.waitTimer()->interval(), int(TcpHubThrottle::firstDelayMs));

        clock.pass(TcpHubThrottle::firstDelayMs - 1);
        QTRY_COMPARE(clock.waitTimer()->interval(), 1);
        QCOMPARE(tool->state(), QAbstractSocket::ConnectedState);
        clock.pass(1);
        QTRY_COMPARE(tool->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!clock.waitTimer()->isActive());
    }

    // Many connections from one source at once: one password is compared,
    // a few more wait their turn, the rest are closed without being
    // compared; the turns come after 1, 2 and 4 s.
    void guessesFromOneSourceTakeTurns()
    {
        HubWithBoard fixture;
        QVERIFY(fixture.start());
        TcpHub &hub = fixture.hub;
        HubClock &clock = fixture.clock;

        constexpr int guesses = 10;
        std::vector<std::unique_ptr<QTcpSocket>> tools;
        for (int i = 0; i < guesses; ++i)
            tools.push_back(toolWith(hub, "RUXOTOOL:abc123:guess" + QByteArray::number(i) + "\n"));
        const auto closed = [&] {
            return int(std::count_if(tools.cbegin(), tools.cend(), [](const auto &t) {
                return t->state() == QAbstractSocket::UnconnectedState;
            }));
        };
        const int refusedAtOnce = guesses - TcpHub::maxWaitingPerSource;
        QTRY_COMPARE(closed(), refusedAtOnce);
        QCOMPARE(countOf(QStringLiteral("Invalid password")), 1);
        QCOMPARE(countOf(QStringLiteral("Too many connections waiting to try a password from 127.0.0.1")),
                 refusedAtOnce);

        int compared = 1;
        for (const qint64 delay : {1000, 2000, 4000}) {
            clock.pass(delay - 1);
            QTRY_COMPARE(clock.waitTimer()->interval(), 1);
            QCOMPARE(countOf(QStringLiteral("Invalid password")), compared);
            clock.pass(1);
            ++compared;
            QTRY_COMPARE(countOf(QStringLiteral("Invalid password")), compared);
            QTRY_COMPARE(closed(), refusedAtOnce + compared - 1);
        }
        clock.pass(8000);
        QTRY_COMPARE(closed(), guesses);
        QCOMPARE(countOf(QStringLiteral("Invalid password")), TcpHub::maxWaitingPerSource);
    }

    // The right password after a wrong one waits for that refusal, is then
    // attached, not refused, and makes the source's wrong passwords forgotten.
    void rightPasswordWaitsItsTurnAndIsAttached()
    {
        HubWithBoard fixture;
        QVERIFY(fixture.start());
        TcpHub &hub = fixture.hub;
        HubClock &clock = fixture.clock;
        QTcpSocket &board = *fixture.board;

        const auto wrong = toolWith(hub, "RUXOTOOL:abc123:guess\n");
        QTRY_COMPARE(countOf(QStringLiteral("Invalid password")), 1);
        QCOMPARE(clock.waitTimer()->interval(), int(TcpHubThrottle::firstDelayMs));
        // Time passes and the hub's timer is stopped: only a connection held
        // for its turn starts it again, set to the refusal 600 ms ahead. (Left
        // running, the timer would wake on the wall clock and set itself so.)
        clock.now += 400;
        clock.waitTimer()->stop();
        const auto right = toolWith(hub, "RUXOTOOL:abc123:secret\n");
        QTRY_VERIFY(clock.waitTimer()->isActive());
        QCOMPARE(clock.waitTimer()->interval(), 600);
        right->write("early");

        clock.pass(599);
        QTRY_COMPARE(clock.waitTimer()->interval(), 1);
        QCOMPARE(countOf(QStringLiteral("Brindlow Tool connected to ABC123")), 0);
        QCOMPARE(board.bytesAvailable(), 0);
        QCOMPARE(right->state(), QAbstractSocket::ConnectedState);

        clock.pass(1);
        QTRY_COMPARE(countOf(QStringLiteral("Brindlow Tool connected to ABC123")), 1);
        QTRY_COMPARE(wrong->state(), QAbstractSocket::UnconnectedState);
        // What the tool sent while it waited reaches the board now.
        QVERIFY(QTest::qWaitFor([&] { return board.bytesAvailable() >= 5; }, 5000));
        QCOMPARE(board.readAll(), QByteArray("early"));
        QVERIFY(exchanges(*right, board));

        const auto again = toolWith(hub, "RUXOTOOL:abc123:guess\n");
        QTRY_COMPARE(countOf(QStringLiteral("Invalid password")), 2);
        QCOMPARE(clock.waitTimer()->interval(), int(TcpHubThrottle::firstDelayMs));
    }

    // A guesser who registers a board of their own and logs in to it after
    // every refused guess at another board: the guesses' delays double all
    // the same, and the own board's tool is attached at once, even while a
    // guess waits for its refusal.
    void ownBoardLoginsDoNotResetGuessesAtAnother()
    {
        HubWithBoard fixture;
        QVERIFY(fixture.start());
        TcpHub &hub = fixture.hub;
        HubClock &clock = fixture.clock;
        const auto mine = toolWith(hub, "RUXO:mine:pw\n");
        QTRY_COMPARE(countOf(QStringLiteral("RUXO with UUID MINE connected")), 1);
        int guesses = 0;
        int logins = 0;
        const auto logIn = [&] {
            const auto own = toolWith(hub, "RUXOTOOL:mine:pw\n");
            ++logins;
            return QTest::qWaitFor(
                       [&] { return countOf(QStringLiteral("Brindlow Tool connected to MINE")) == logins; },
                       5000) &&
                   exchanges(*own, *mine);
        };

        for (const qint64 delay : {1000, 2000, 4000, 8000}) {
            const auto guess = toolWith(hub, "RUXOTOOL:abc123:guess\n");
            ++guesses;
            QTRY_COMPARE(countOf(QStringLiteral("Invalid password for UUID ABC123")), guesses);
            QCOMPARE(clock.waitTimer()->interval(), int(delay));
            clock.pass(delay);
            QTRY_COMPARE(guess->state(), QAbstractSocket::UnconnectedState);
            QVERIFY(logIn());
        }

        const auto guess = toolWith(hub, "RUXOTOOL:abc123:guess\n");
        ++guesses;
        QTRY_COMPARE(countOf(QStringLiteral("Invalid password for UUID ABC123")), guesses);
        QCOMPARE(clock.waitTimer()->interval(), 16000);
        QVERIFY(logIn());
        QCOMPARE(guess->state(), QAbstractSocket::ConnectedState);
    }

    // Only the very password attaches: one that differs in a letter's case,
    // by a character more or less, or is empty is refused; the right one
    // from a source without wrong ones is attached at once.
    void passwordsMatchExactly_data()
    {
        QTest::addColumn<QByteArray>("offered");
        QTest::addColumn<bool>("attached");
        QTest::newRow("the same") << QByteArray("secret") << true;
        QTest::newRow("case") << QByteArray("Secret") << false;
        QTest::newRow("prefix") << QByteArray("secre") << false;
        QTest::newRow("longer") << QByteArray("secret1") << false;
        QTest::newRow("trailing blank") << QByteArray("secret ") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void passwordsMatchExactly()
    {
        QFETCH(QByteArray, offered);
        QFETCH(bool, attached);
        HubWithBoard fixture;
        QVERIFY(fixture.start());
        TcpHub &hub = fixture.hub;
        HubClock &clock = fixture.clock;
        QTcpSocket &board = *fixture.board;
        const auto tool = toolWith(hub, "RUXOTOOL:abc123:" + offered + "\n");
        if (attached) {
            QVERIFY(exchanges(*tool, board));
            QVERIFY(!clock.waitTimer()->isActive());
        } else {
            QTRY_COMPARE(countOf(QStringLiteral("Invalid password")), 1);
            clock.pass(TcpHubThrottle::firstDelayMs);
            QTRY_COMPARE(tool->state(), QAbstractSocket::UnconnectedState);
        }
    }

    void startReportsFailure()
    {
        TcpHub first;
        QVERIFY(first.start(0, QHostAddress::LocalHost));
        TcpHub second;
        QVERIFY(!second.start(first.serverPort(), QHostAddress::LocalHost));
        QCOMPARE(second.serverPort(), 0);
        QVERIFY(!second.start(70000));
    }
};

QTEST_GUILESS_MAIN(TestTcpHub)
#include "tst_tcphub.moc"
