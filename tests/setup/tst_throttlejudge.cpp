// The judgement of one throttle sensor's sweep, fed sample by sample.
#include "setup/throttlejudge.h"

#include <QTest>

namespace {

// Released for two seconds at `low`/`high` alternately (40 ms apart), then
// turned in `step` V steps to `full`, held, and let go back to released.
struct Sweep
{
    // The defaults give the worked example: the released level averages 0.85 V with a 0.02 V
    // spread, and the full level lies 2.2 V above it.
    double low = 0.84;
    double high = 0.86;
    double full = 3.05;
    double step = 0.1;

    // Plays the sweep into the judge in time order with one clock running through it, so the
    // phases follow from the samples alone. The final step back to the released level lets the
    // judge reach its done phase.
    void feed(ThrottleJudge &j) const
    {
        double t = 0;
        int i = 0;
        for (; t < 2.0; t += 0.04, ++i)
            j.add(t, i % 2 ? high : low);
        // The steps start from the middle of the two released levels, and the sign lets the same
        // loop serve a sensor whose voltage falls as it is turned.
        const double rest = (low + high) / 2;
        const int direction = full > rest ? 1 : -1;
        // The distance left is multiplied by the direction, so it counts down to zero either way.
        // The tolerance of 1e-9 keeps the last step, 3.05 V here, when the summed steps land a
        // hair past full.
        for (double v = rest + direction * step; (full - v) * direction > -1e-9; v += direction * step) {
            t += 0.04;
            j.add(t, v);
        }
        for (int k = 0; k < 5; ++k)
            j.add(t += 0.04, full);
        j.add(t += 0.04, rest);
    }
};

// A missing key reads as 0.0, so a misspelt name fails against a non-zero expectation.
double at(const QVariantMap &m, const char *key)
{
    return m.value(QLatin1String(key)).toDouble();
}

} // namespace

class TestThrottleJudge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows the default sweep through to the numbers a user would get, and so pins the
    // arithmetic the other cases vary.
    void workedExample()
    {
        ThrottleJudge j;
        Sweep().feed(j);
        QVERIFY(j.done());
        const QVariantMap r = j.result();
        QCOMPARE(r.value("phase").toString(), QStringLiteral("done"));
        QCOMPARE(at(r, "rest"), 0.85);
        QVERIFY(qAbs(at(r, "noise") - 0.02) < 1e-9);
        QVERIFY(qAbs(at(r, "travel") - 2.2) < 1e-9);
        // The release drops 2.2 V between two samples, yet the biggest jump stays at the 0.1 V
        // step: letting go does not count as a jump.
        QVERIFY(qAbs(at(r, "biggestJump") - 0.1) < 1e-9);
        QCOMPARE(r.value("dropout").toBool(), false);
        QCOMPARE(r.value("rising").toBool(), true);
        QCOMPARE(r.value("ok").toBool(), true);
        // 0.93 is the released 0.85 plus 0.08. Three times the noise would give just 0.06, so the
        // noise does not decide the start here.
        QVERIFY(qAbs(at(r, "start") - 0.93) < 1e-9);
        // The end stops short of full by 3% of the travel: 3.05 - 0.03 * 2.2 = 2.984.
        QVERIFY(qAbs(at(r, "end") - 2.984) < 1e-9);
        // 0.595 is 70% of the lower end of the sweep, 0.85 V.
        QVERIFY(qAbs(at(r, "min") - 0.595) < 1e-9);
        QVERIFY(qAbs(at(r, "max") - 3.25) < 1e-9);
        QCOMPARE(r.value("highCaught").toBool(), true);
        const QVariantList checks = r.value("checks").toList();
        QCOMPARE(checks.size(), 4);
        QCOMPARE(checks.at(0).toMap().value("what").toString(),
                 QStringLiteral("Steady when released (it moves 0.02 V)"));
        QCOMPARE(checks.at(1).toMap().value("what").toString(),
                 QStringLiteral("It travels 2.20 V from released to full"));
        QCOMPARE(checks.at(2).toMap().value("what").toString(), QStringLiteral("It rises smoothly"));
        QCOMPARE(checks.at(3).toMap().value("what").toString(), QStringLiteral("No dropouts"));
    }

    // The upper limit sits 0.2 V above full until it meets 3.25 V. At 3.0 V that gives 3.2; at 3.1
    // V it would be 3.3, so 3.25 is expected and the high side no longer counts as caught.
    void guardCeiling_data()
    {
        QTest::addColumn<double>("full");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("caught");
        QTest::newRow("3.1 V") << 3.1 << 3.25 << false;
        QTest::newRow("3.0 V") << 3.0 << 3.2 << true;
    }

    void guardCeiling()
    {
        QFETCH(double, full);
        QFETCH(double, max);
        QFETCH(bool, caught);
        ThrottleJudge j;
        Sweep s;
        s.full = full;
        s.feed(j);
        const QVariantMap r = j.result();
        QVERIFY(qAbs(at(r, "max") - max) < 1e-9);
        QCOMPARE(r.value("highCaught").toBool(), caught);
    }

    // A sensor that falls from 3.0 V to 0.9 V: start and end keep their meaning, so start is the
    // larger voltage, while min and max remain the lower and upper limits.
    void fallingThrottle()
    {
        ThrottleJudge j;
        Sweep s;
        s.low = s.high = 3.0;
        s.full = 0.9;
        s.feed(j);
        QVERIFY(j.done());
        QCOMPARE(j.direction, -1);
        const QVariantMap r = j.result();
        QCOMPARE(r.value("rising").toBool(), false);
        // With no noise the margin is still 0.08 V, now taken downwards from 3.0.
        QVERIFY(qAbs(at(r, "start") - 2.92) < 1e-9);
        QVERIFY(qAbs(at(r, "end") - (0.9 + 0.063)) < 1e-9);
        // The limits follow the voltages and not the released position: 70% of 0.9 is 0.63, and
        // 3.0 + 0.2 is 3.2.
        QVERIFY(qAbs(at(r, "min") - 0.63) < 1e-9);
        QVERIFY(qAbs(at(r, "max") - 3.2) < 1e-9);
        QVERIFY(at(r, "start") > at(r, "end"));
    }

    // Elapsed time alone does not end the rest phase: after two samples spanning two seconds the
    // judge is still measuring the released level.
    void restNeedsThreeSamples()
    {
        ThrottleJudge j;
        j.add(0.0, 0.8);
        j.add(2.0, 0.8);
        QCOMPARE(j.phase, int(ThrottleJudge::Rest));
        j.add(2.1, 0.9);
        QCOMPARE(j.restCount, 3);
        j.add(2.2, 0.8);
        QCOMPARE(j.phase, int(ThrottleJudge::Wait));
        // The mean is (0.8 + 0.8 + 0.9) / 3, so the fourth sample, after which the phase is seen
        // to be Wait, is not part of it.
        QVERIFY(qAbs(j.rest - 2.5 / 3) < 1e-9);
        // Never turned far enough: it waits, and the map says so.
        j.add(2.3, 1.2);
        QCOMPARE(j.result().value("phase").toString(), QStringLiteral("wait"));
        QVERIFY(!j.result().contains("full"));
    }

    // Feeds a dip below the released level in mid-turn and checks that it is reported as a dropout
    // and not as a jump, while the leap back up does count.
    void dropoutAndJumps()
    {
        ThrottleJudge j;
        for (int i = 0; i < 40; ++i)
            j.add(i * 0.04, 0.85);
        j.add(1.7, 1.5); // twist
        j.add(1.74, 2.0);
        j.add(1.78, 0.5); // past released, away from full
        QCOMPARE(j.phase, int(ThrottleJudge::Twist));
        // 0.65 is the step from 0.85 to 1.5. The fall from 2.0 to 0.5 would have been 1.5.
        QVERIFY(qAbs(j.biggestJump - 0.65) < 1e-9); // the dropout sample moves no jump
        // The jump back is measured from the dropout sample itself, 3.0 - 0.5 = 2.5 V, which is
        // the figure the message below quotes.
        j.add(1.82, 3.0);
        j.add(1.86, 0.85);
        const QVariantMap r = j.result();
        QCOMPARE(r.value("dropout").toBool(), true);
        QCOMPARE(r.value("ok").toBool(), false);
        const QVariantList checks = r.value("checks").toList();
        QCOMPARE(checks.at(2).toMap().value("ok").toBool(), false); // 2.5 V at once
        QCOMPARE(checks.at(2).toMap().value("what").toString(),
                 QStringLiteral(
                     "It jumped 2.50 V at once while turning: a worn or dirty throttle, or one turned too "
                     "fast. Try again slowly."));
        QCOMPARE(checks.at(3).toMap().value("ok").toBool(), false);
    }

    // An unsteady sensor fails its own check but not the whole verdict: the start moves away to
    // make up for it.
    void noiseMovesTheStart()
    {
        ThrottleJudge j;
        Sweep s;
        s.low = 0.8;
        s.high = 0.9;
        s.feed(j);
        const QVariantMap r = j.result();
        const QVariantMap steady = r.value("checks").toList().at(0).toMap();
        QCOMPARE(steady.value("ok").toBool(), false);
        QCOMPARE(steady.value("what").toString(),
                 QStringLiteral("It wanders 0.10 V when released, so the start is set clear of that"));
        QCOMPARE(r.value("ok").toBool(), true);
        // Three times the 0.1 V noise is 0.3 V, more than the 0.08 V seen with a quiet sensor.
        QVERIFY(qAbs(at(r, "start") - (0.85 + 0.3)) < 1e-9);
    }
};

QTEST_GUILESS_MAIN(TestThrottleJudge)

#include "tst_throttlejudge.moc"
