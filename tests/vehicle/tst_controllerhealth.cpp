// The health queries of one controller against the fake board's terminal:
// the recorded faults of the board and of a CAN node, the cut-offs for a
// controller that never falls quiet or prints too much, and the throttle
// guard's status line.
#include "fakeboardterminal.h"
#include "testhome.h"
#include "vehiclefixture.h"

#include "session/canforwarding.h"
#include "vehicle/controllerhealth.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

// The fake board runs in the same process and thread as the queries. A query that waits keeps the
// event loop running, which is what lets the board answer and the timers below fire during the
// call.
class TestControllerHealth : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<VehicleFixture> f;
    std::unique_ptr<ControllerHealth> health;

    Commands *commands() const { return f->session->commands(); }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_controllerhealth")); }
    // Every test, and every data row, starts with a new board and session, so scripts, timings and
    // overrides do not carry over. The link is not up yet: a test scripts the board first and then
    // calls connect().
    void init()
    {
        f = std::make_unique<VehicleFixture>();
        health = std::make_unique<ControllerHealth>(f->session.get());
    }
    void cleanup()
    {
        // The health object was given a plain pointer to the fixture's session, so it goes first.
        health.reset();
        f.reset();
    }

    // connect() is not called here, so the queries must notice the missing link and not wait out
    // their time limits.
    void withoutALinkBothAnswerAtOnce()
    {
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(health->faultsOf(-1), QString());
        QCOMPARE(health->throttleStatusOf(5), (QVariantMap{{"known", false}}));
        QVERIFY(clock.elapsed() < 200);
        // Without a session at all, too.
        ControllerHealth orphan(nullptr);
        QCOMPARE(orphan.faultsOf(-1), QString());
    }

    void faultsOfTheBoard()
    {
        auto terminal = FakeTerminal::install(*f->board, f->board->board());
        // The numbers are the delay before the first line and the gap between lines, in
        // milliseconds: the lines come at 50, 200 and 350 ms.
        terminal->scripts.insert(
            QStringLiteral("faults"),
            {{QStringLiteral("FAULT_CODE_OVER_VOLTAGE at 12 s"), QStringLiteral("FAULT_CODE_DRV at 40 s"),
              QStringLiteral("2 faults since boot")},
             50,
             150});
        QVERIFY(f->connect());

        // A second query asked during the wait answers at once and sends nothing.
        QString nested = QStringLiteral("unset");
        // Fires while the outer query waits. The initial "unset" tells a nested call that returned
        // an empty text from one that never ran.
        QTimer::singleShot(100, this, [&] { nested = health->faultsOf(-1); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(health->faultsOf(-1),
                 QStringLiteral("FAULT_CODE_OVER_VOLTAGE at 12 s\nFAULT_CODE_DRV at 40 s\n"
                                "2 faults since boot\n"));
        QCOMPARE(nested, QString());
        QCOMPARE(terminal->received, QStringList{QStringLiteral("faults")});
        // Last line at 350 ms, then the quiet 300 ms.
        QVERIFY2(clock.elapsed() >= 600 && clock.elapsed() < 2000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // Node 5 has no terminal script, so the query runs into its limit for a first line. Meanwhile
    // it has to forward to node 5 and then hand the forwarding back to the override for node 3.
    void aSilentNodeLeavesTheForwardingAsItWas()
    {
        f->board->canNode(5);
        f->board->canNode(3);
        QVERIFY(f->connect());
        // A page's override to node 3 is in force.
        CanForwarding *can = f->session->canForwarding();
        can->beginOverride(true, 3);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(health->faultsOf(5), QString());
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 3250 && took < 4500, qPrintable(QString::number(took)));
        // The command did go to node 5, so the override in force did not divert it to node 3.
        QCOMPARE(f->received(5, COMM_TERMINAL_CMD), 1);
        // The query ended only its own override.
        QVERIFY(can->overrideActive());
        QVERIFY(commands()->getSendCan());
        QCOMPARE(commands()->getCanSendId(), 3);
        // With the page's own override ended too, forwarding is back to off, as before the test.
        can->endOverride();
        QVERIFY(!commands()->getSendCan());
        QVERIFY(!can->overrideActive());
    }

    void aControllerThatNeverFallsQuietIsCutOff()
    {
        auto terminal = FakeTerminal::install(*f->board, f->board->board());
        // The last two numbers are the gap and the repeats: 200 lines at 200 ms would run for 40
        // s, and a gap shorter than the quiet time of 300 ms never counts as the end.
        terminal->scripts.insert(QStringLiteral("faults"),
                                 {{QStringLiteral("FAULT_CODE_ABS_OVER_CURRENT")}, 0, 200, 200});
        QVERIFY(f->connect());
        // In order: the wait for a first line, the quiet that ends a list, the limit for the whole
        // query, all in milliseconds, and the size cap. The third, 1500, is what ends this one.
        health->setTiming({3000, 300, 1500, 64 * 1024});
        QElapsedTimer clock;
        clock.start();
        const QString text = health->faultsOf(-1);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // About eight lines fit into 1500 ms at one every 200 ms; asking for six leaves room for a
        // slow machine.
        QVERIFY(text.count(QLatin1Char('\n')) >= 6);
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        QVERIFY(!commands()->getSendCan());
    }

    void aLongListIsKeptUpToTheCap()
    {
        auto terminal = FakeTerminal::install(*f->board, f->board->board());
        // Each line is 1000 characters with its line end, so 80 of them make 80000, more than the
        // cap of 65536.
        terminal->scripts.insert(QStringLiteral("faults"), {{QString(999, QLatin1Char('x'))}, 0, 2, 80});
        QVERIFY(f->connect());
        const QString text = health->faultsOf(-1);
        // 65 whole lines take 65000 characters; the remaining 536 hold 535 of the next line and a
        // line end, so the text is exactly as long as the cap and still ends cleanly.
        QCOMPARE(text.size(), 64 * 1024);
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        QCOMPARE(text.count(QLatin1Char('\n')), 66); // 65 whole lines and the cut one
    }

    void aLostLinkEndsTheWait()
    {
        QVERIFY(f->connect());
        QTimer::singleShot(100, f->board.get(), [this] { f->board->dropConnection(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(health->throttleStatusOf(-1), (QVariantMap{{"known", false}}));
        // Well below the three seconds and more that a silent node takes, so it was the lost link
        // that ended the wait.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!f->session->canForwarding()->overrideActive());
    }

    void throttleStatus_data()
    {
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QVariantMap>("expected");
        // The answer of a controller that does not have the command: text arrives, but it is no
        // status line, so the result is only "known" as false.
        QTest::newRow("no such command") << QStringList{QStringLiteral("Invalid command: throttle_status")}
                                         << QVariantMap{{"known", false}};
        QTest::newRow("nothing printed") << QStringList{} << QVariantMap{{"known", false}};
        // The twelve values after "throttle" fill the map in order, from state to since. The fault
        // code 0 becomes "ok" and the last code 1 becomes "low"; "known" and "seen" are not
        // printed but derived.
        QTest::newRow("guard ok") << QStringList{QStringLiteral(
                                         "throttle ok 0 0.85 0.50 3.40 0.82 3.10 1 0 2 1 12.5")}
                                  << QVariantMap{{"known", true}, {"state", "ok"},   {"fault", "ok"},
                                                 {"now", 0.85},   {"min", 0.5},      {"max", 3.4},
                                                 {"seen", true},  {"seenMin", 0.82}, {"seenMax", 3.1},
                                                 {"low", 1},      {"high", 0},       {"spike", 2},
                                                 {"last", "low"}, {"since", 12.5}};
    }
    void throttleStatus()
    {
        QFETCH(QStringList, printed);
        QFETCH(QVariantMap, expected);
        // Asked of node 7 behind the board.
        auto terminal = FakeTerminal::install(*f->board, f->board->canNode(7));
        terminal->scripts.insert(QStringLiteral("throttle_status"), {printed, 30, 0});
        QVERIFY(f->connect());
        // With nothing printed the query waits for its first line in vain; 500 ms keeps this row
        // short.
        if (printed.isEmpty())
            health->setTiming({500, 300, 10000, 64 * 1024});
        const QVariantMap status = health->throttleStatusOf(7);
        // QVariantMap keeps its keys sorted, so this compares the sets of keys: one too many fails
        // as well as one missing.
        QCOMPARE(status.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Parsed decimals are compared with a tolerance; flags, counts and words go through
            // their text, so the integer type does not matter.
            if (it.value().typeId() == QMetaType::Double)
                QVERIFY2(qFuzzyCompare(status.value(it.key()).toDouble(), it.value().toDouble()),
                         qPrintable(it.key()));
            else
                QCOMPARE(status.value(it.key()).toString(), it.value().toString());
        }
        QCOMPARE(terminal->received, QStringList{QStringLiteral("throttle_status")});
        // The forwarding to node 7 was only for the query and is off again, whatever the
        // controller printed.
        QVERIFY(!commands()->getSendCan());
    }
};

QTEST_GUILESS_MAIN(TestControllerHealth)
#include "tst_controllerhealth.moc"
