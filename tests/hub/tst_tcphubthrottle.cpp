// How often a source may try a password at the plain TCP hub: the delays,
// what a source is, and the bound on the sources remembered.
#include "hub/tcphubthrottle.h"

#include <QHostAddress>
#include <QTest>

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
            now = throttle.comparableAt(source, now);
            refusedAt = throttle.wrong(source, now);
        }
        QCOMPARE(refusedAt - now, delayMs);
        QCOMPARE(throttle.comparableAt(source, now), refusedAt);
        QCOMPARE(throttle.comparableAt(source, refusedAt + 5), refusedAt + 5);
        // Another source is not held by this one.
        QCOMPARE(throttle.comparableAt(QStringLiteral("192.0.2.2"), now), now);
    }

    // Wrong passwords are forgotten after a quiet while, or when the right
    // one comes.
    void wrongPasswordsAreForgotten()
    {
        TcpHubThrottle throttle;
        const QString source = QStringLiteral("192.0.2.1");
        qint64 now = 0;
        for (int i = 0; i < 4; ++i)
            now = throttle.wrong(source, now);
        QCOMPARE(throttle.wrong(source, now) - now, qint64(16000));

        now += TcpHubThrottle::forgetAfterMs;
        QCOMPARE(throttle.comparableAt(source, now), now);
        QCOMPARE(throttle.wrong(source, now) - now, TcpHubThrottle::firstDelayMs);

        now = throttle.wrong(source, now + TcpHubThrottle::firstDelayMs);
        throttle.right(source);
        QCOMPARE(throttle.comparableAt(source, now - 1), now - 1);
        QCOMPARE(throttle.wrong(source, now) - now, TcpHubThrottle::firstDelayMs);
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

    // Sources beyond the bound push out those forgotten already, then the
    // one quiet longest; a source that just failed stays held.
    void sourcesRememberedAreBounded()
    {
        TcpHubThrottle throttle;
        const auto address = [](int i) { return QHostAddress(quint32(0xC0000000u + quint32(i))).toString(); };
        qint64 now = 0;
        for (int i = 0; i < TcpHubThrottle::maxSources; ++i)
            throttle.wrong(address(i), now++);
        QCOMPARE(throttle.sources(), TcpHubThrottle::maxSources);

        for (int i = 0; i < 10; ++i)
            throttle.wrong(address(TcpHubThrottle::maxSources + i), now++);
        QCOMPARE(throttle.sources(), TcpHubThrottle::maxSources);
        QCOMPARE(throttle.comparableAt(address(0), now), now); // quiet longest: gone
        QVERIFY(throttle.comparableAt(address(TcpHubThrottle::maxSources + 9), now) > now);

        now += TcpHubThrottle::forgetAfterMs;
        throttle.wrong(QStringLiteral("198.51.100.1"), now);
        QCOMPARE(throttle.sources(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTcpHubThrottle)
#include "tst_tcphubthrottle.moc"
