/*
 * Checks two figures RideStats works out from lists of times in seconds and speeds in km/h: the
 * shortest time from a standstill to a given speed, and to a given distance. Both place the end
 * between two samples, and -1 means that no run qualifies.
 */
#include "logs/ridestats.h"

#include <QTest>

class TestRideStats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeToSpeed_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<double>>("speeds");
        QTest::addColumn<double>("best");
        // 25 km/h lies midway between 20 at 1 s and 30 at 2 s.
        QTest::newRow("halfway through") << QList<double>{0, 1, 2} << QList<double>{0, 20, 30} << 1.5;
        QTest::newRow("rolling start") << QList<double>{0, 1, 2} << QList<double>{5, 20, 30} << -1.0;
        QTest::newRow("first crossing only")
            << QList<double>{0, 1, 2, 3, 4} << QList<double>{0, 30, 24, 23, 40} << 25.0 / 30.0;
        QTest::newRow("3 km/h dip ends it")
            << QList<double>{0, 1, 2, 3} << QList<double>{0, 20, 17, 30} << -1.0;
        // The run goes on through the dip: from 18 at 2 s to 28 at 3 s, 25 is reached after 7/10
        // of the step.
        QTest::newRow("2 km/h dip does not")
            << QList<double>{0, 1, 2, 3} << QList<double>{0, 20, 18, 28} << 2.7;
        QTest::newRow("2.5 s gap ends it") << QList<double>{0, 1, 3.5} << QList<double>{0, 20, 30} << -1.0;
        QTest::newRow("2 s gap does not") << QList<double>{0, 1, 3} << QList<double>{0, 20, 30} << 2.0;
        // Time running backwards ends the first run. The second starts at 10 s and passes 25 at 11
        // + 15/20, which makes 1.75 s.
        QTest::newRow("backward step, then a real sprint")
            << QList<double>{0, 1, 0.2, 10, 11, 12} << QList<double>{0, 10, 30, 0, 10, 30} << 1.75;
        QTest::newRow("empty") << QList<double>{} << QList<double>{} << -1.0;
        QTest::newRow("one sample") << QList<double>{0} << QList<double>{0} << -1.0;
        QTest::newRow("reverse counts") << QList<double>{0, 1, 2} << QList<double>{0, -20, -30} << 1.5;
    }
    void timeToSpeed()
    {
        QFETCH(QList<double>, times);
        QFETCH(QList<double>, speeds);
        QFETCH(double, best);
        QCOMPARE(RideStats::bestTimeToSpeed(times, speeds, 25), best);
    }

    void timeToDistance()
    {
        QList<double> times;
        QList<double> speeds;
        for (int i = 0; i <= 40; ++i) {
            times.append(i * 0.5);
            // 36 km/h is 10 m/s. The first half second averages 5 m/s and gives 2.5 m; the other
            // 97.5 m take 9.75 s, so 10.25 in all.
            speeds.append(i == 0 ? 0 : 36);
        }
        QCOMPARE(RideStats::bestTimeToDistance(times, speeds, 100), 10.25);
        QCOMPARE(RideStats::bestTimeToDistance(times, speeds, 1000), -1.0);
        // The first ride stops short of 10 m; the second counts from its own
        // standstill.
        QList<double> t2 = {0, 1, 2, 3, 4, 5, 6};
        QList<double> v2 = {0, 18, 18, 0, 36, 36, 36};
        // From 3 s to 4 s the speed rises to 10 m/s and covers 5 m; the other 5 m take half a
        // second.
        QCOMPARE(RideStats::bestTimeToDistance(t2, v2, 10), 4.0 - 3.0 + 0.5);
    }
};

QTEST_GUILESS_MAIN(TestRideStats)
#include "tst_ridestats.moc"
