// How often a source may try a board's password at the plain TCP hub: the
// delays, what a source is, and the bound on the records kept.
#include "hub/tcphubthrottle.h"

#include <QHostAddress>
#include <QTest>

namespace {

const QString victim = QStringLiteral("VICTIM");

QString address(int i)
{
    return QHostAddress(quint32(0xC0000000u + quint32(i))).toString();
}

} // namespace

class TestTcpHubThrottle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each wrong password in a row doubles the wait before the refusal and
    // the source's next try, up to the cap.
    void delayDoublesUpToItsCap_data()
    {
        QTest::addColumn<int>("wrongInARow");
        QTest::addColumn<qint64>("delayMs");
        QTest::newRow("first") << 1 << qint64(1000);
        QTest::newRow("second") << 2 << qint64(2000);
        QTest::newRow("fifth") << 5 << qint64(16000);
        QTest::newRow("sixth, capped") << 6 << TcpHubThrottle::maxDelayMs;
        QTest::newRow("fortieth") << 40 << TcpHubThrottle::maxDelayMs;
    }

    void delayDoublesUpToItsCap()
    {
        QFETCH(int, wrongInARow);
        QFETCH(qint64, delayMs);
        TcpHubThrottle throttle;
        const QString source = QStringLiteral("192.0.2.1");
        qint64 now = 5000;
        qint64 refusedAt = 0;
        for (int i = 0; i < wrongInARow; ++i) {
            now = throttle.comparableAt(source, victim, now);
            refusedAt = throttle.wrong(source, victim, now);
        }
        QCOMPARE(refusedAt - now, delayMs);
        QCOMPARE(throttle.comparableAt(source, victim, now), refusedAt);
        QCOMPARE(throttle.comparableAt(source, victim, refusedAt + 5), refusedAt + 5);
        // Another source, or the same source at another board, is not held.
        QCOMPARE(throttle.comparableAt(QStringLiteral("192.0.2.2"), victim, now), now);
        QCOMPARE(throttle.comparableAt(source, QStringLiteral("MINE"), now), now);
    }

    // Wrong passwords are forgotten after a quiet while, or when the right
    // one comes.
    void wrongPasswordsAreForgotten()
    {
        TcpHubThrottle throttle;
        const QString source = QStringLiteral("192.0.2.1");
        qint64 now = 0;
        for (int i = 0; i < 4; ++i)
            now = throttle.wrong(source, victim, now);
        QCOMPARE(throttle.wrong(source, victim, now) - now, qint64(16000));

        now += TcpHubThrottle::forgetAfterMs;
        QCOMPARE(throttle.comparableAt(source, victim, now), now);
        QCOMPARE(throttle.wrong(source, victim, now) - now, TcpHubThrottle::firstDelayMs);

        now = throttle.wrong(source, victim, now + TcpHubThrottle::firstDelayMs);
        throttle.right(source, victim);
        QCOMPARE(throttle.comparableAt(source, victim, now - 1), now - 1);
        QCOMPARE(throttle.wrong(source, victim, now) - now, TcpHubThrottle::firstDelayMs);
    }

    // Anyone may register a board of their own: the right password for it
    // must not forget the guesses at another board. Each step is
    // "wrong|right <source> <board>", taken as soon as it may be compared;
    // then the delay of one more wrong password from 192.0.2.1 for VICTIM.
    void rightPasswordForgetsOnlyItsOwnBoard_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<qint64>("delayMs");
        const QString guess = QStringLiteral("wrong 192.0.2.1 VICTIM");
        const QString ownBoard = QStringLiteral("right 192.0.2.1 MINE");
        QTest::newRow("right for the same board")
            << QStringList{guess, QStringLiteral("right 192.0.2.1 VICTIM")} << TcpHubThrottle::firstDelayMs;
        QTest::newRow("right for an own board") << QStringList{guess, ownBoard} << qint64(2000);
        QTest::newRow("own board after every guess")
            << QStringList{guess,    ownBoard, guess,    ownBoard, guess,
                           ownBoard, guess,    ownBoard, guess,    ownBoard}
            << TcpHubThrottle::maxDelayMs;
        QTest::newRow("right from another source")
            << QStringList{guess, QStringLiteral("right 192.0.2.2 VICTIM")} << qint64(2000);
        QTest::newRow("wrong for an own board")
            << QStringList{guess, QStringLiteral("wrong 192.0.2.1 MINE")} << qint64(2000);
    }

    void rightPasswordForgetsOnlyItsOwnBoard()
    {
        QFETCH(QStringList, steps);
        QFETCH(qint64, delayMs);
        TcpHubThrottle throttle;
        qint64 now = 5000;
        for (const QString &step : std::as_const(steps)) {
            const QStringList f = step.split(u' ');
            now = throttle.comparableAt(f.at(1), f.at(2), now);
            if (f.at(0) == u"wrong")
                throttle.wrong(f.at(1), f.at(2), now);
            else
                throttle.right(f.at(1), f.at(2));
        }
        const QString source = QStringLiteral("192.0.2.1");
        now = throttle.comparableAt(source, victim, now);
        QCOMPARE(throttle.wrong(source, victim, now) - now, delayMs);
    }

    // One source is one address, the same whether written as IPv4 or
    // mapped into IPv6; IPv6 addresses count by their /64 network.
    void sourcesOfAddresses_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("IPv4 and mapped") << "203.0.113.7"
                                         << "::ffff:203.0.113.7" << true;
        QTest::newRow("two IPv4") << "203.0.113.7"
                                  << "203.0.113.8" << false;
        QTest::newRow("one /64") << "2001:db8:1:2::1"
                                 << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true;
        QTest::newRow("neighbouring /64") << "2001:db8:1:2::1"
                                          << "2001:db8:1:3::1" << false;
        QTest::newRow("loopback") << "::1"
                                  << "127.0.0.1" << false;
    }

    void sourcesOfAddresses()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(TcpHubThrottle::sourceOf(QHostAddress(a)) == TcpHubThrottle::sourceOf(QHostAddress(b)),
                 same);
    }

    // Records beyond the bound push out those forgotten already, then of
    // those whose delay has run out the one with the fewest wrong passwords
    // in a row, quiet longest; a source that just failed stays held.
    void recordsKeptAreBounded()
    {
        TcpHubThrottle throttle;
        qint64 now = 0;
        // address(0) has three wrong passwords in a row: its record is kept
        // over quieter ones with a single wrong password.
        for (int i = 0; i < 3; ++i)
            now = throttle.wrong(address(0), victim, now);
        for (int i = 1; i < TcpHubThrottle::maxRecords; ++i)
            throttle.wrong(address(i), victim, now++);
        QCOMPARE(throttle.records(), TcpHubThrottle::maxRecords);

        now += TcpHubThrottle::firstDelayMs; // every delay has run out
        for (int i = 0; i < 10; ++i)
            throttle.wrong(address(TcpHubThrottle::maxRecords + i), victim, now++);
        QCOMPARE(throttle.records(), TcpHubThrottle::maxRecords);
        QCOMPARE(throttle.comparableAt(address(1), victim, now), now); // fewest and quiet longest: gone
        QVERIFY(throttle.comparableAt(address(TcpHubThrottle::maxRecords + 9), victim, now) > now);
        QCOMPARE(throttle.wrong(address(0), victim, now) - now, qint64(8000));

        now += TcpHubThrottle::forgetAfterMs;
        throttle.wrong(QStringLiteral("198.51.100.1"), victim, now);
        QCOMPARE(throttle.records(), 1);
    }

    // While every record's delay is still ahead, none makes room: whoever
    // has no record shares one that doubles like any other, so cycling
    // through more sources than are kept compares nothing early.
    void recordsWithTheirDelayAheadAreKept()
    {
        TcpHubThrottle throttle;
        // Two wrong passwords each: every record is due at 3000.
        for (int i = 0; i < TcpHubThrottle::maxRecords; ++i)
            throttle.wrong(address(i), victim, throttle.wrong(address(i), victim, 0));
        const qint64 recordsDue = 3000;
        const QString a = address(TcpHubThrottle::maxRecords);
        const QString b = address(TcpHubThrottle::maxRecords + 1);

        qint64 now = 1001;
        const qint64 sharedDue = throttle.wrong(a, victim, now);
        QCOMPARE(sharedDue - now, TcpHubThrottle::firstDelayMs);
        QCOMPARE(throttle.records(), TcpHubThrottle::maxRecords);
        for (int i = 0; i < TcpHubThrottle::maxRecords; ++i) {
            if (throttle.comparableAt(address(i), victim, now) != recordsDue)
                QFAIL(qPrintable(address(i) + QStringLiteral(" is compared early")));
        }
        // Those without a record of their own wait for the shared one.
        QCOMPARE(throttle.comparableAt(a, victim, now), sharedDue);
        QCOMPARE(throttle.comparableAt(b, QStringLiteral("MINE"), now), sharedDue);

        // The shared record doubles like any other.
        now = sharedDue;
        QCOMPARE(throttle.wrong(b, victim, now) - now, qint64(2000));
        QCOMPARE(throttle.comparableAt(a, victim, now), now + 2000);
        QCOMPARE(throttle.records(), TcpHubThrottle::maxRecords);

        // Once records' delays have run out, a newcomer gets one of its own.
        now += 2000;
        QVERIFY(now > recordsDue);
        QCOMPARE(throttle.comparableAt(b, victim, now), now);
        QCOMPARE(throttle.wrong(b, victim, now) - now, TcpHubThrottle::firstDelayMs);
        QCOMPARE(throttle.comparableAt(a, victim, now), now);
        QCOMPARE(throttle.records(), TcpHubThrottle::maxRecords);
    }
};

QTEST_GUILESS_MAIN(TestTcpHubThrottle)
#include "tst_tcphubthrottle.moc"
