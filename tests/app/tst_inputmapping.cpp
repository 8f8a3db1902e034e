// The throttle mapping tools' arithmetic: the range learned from readings,
// the centre, the texts the tools show, when a mapping may be written and
// what writing stores in the app configuration.

#include "app/inputmapping.h"
#include "config/configparams.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Feeds readings by hand into the two throttle mappings and checks what they learn, then what
// store() leaves in an in-memory configuration. Readings go through take() into the minimum,
// maximum and centre, which isValid() judges before store() writes them; reset() empties the range
// again. Each test function builds its own mapping, so none depends on another having run. The
// configuration starts at -1, which no reading here equals, so a value that was not written shows
// up in a comparison.
const QStringList ppmNames{"app_ppm_conf.pulse_start", "app_ppm_conf.pulse_end", "app_ppm_conf.pulse_center"};
// The second input has a start and an end but no centre, hence five names and not six. Expected
// lists in the tests follow this order.
const QStringList adcNames{"app_adc_conf.voltage_start", "app_adc_conf.voltage_end",
                           "app_adc_conf.voltage_center", "app_adc_conf.voltage2_start",
                           "app_adc_conf.voltage2_end"};

// An app configuration holding the values the tools write, each at -1.
class AppConfig : public ConfigParams
{
public:
    AppConfig()
    {
        for (const QString &name : ppmNames + adcNames) {
            ConfigParam p;
            // The type and limits suit every value stored here: the largest is 3.0, and the
            // starting -1 lies inside them too.
            p.type = CFG_T_DOUBLE;
            p.minDouble = -10;
            p.maxDouble = 10;
            p.valDouble = -1;
            addParam(name, p);
        }
    }

    // Returns the values in the order of the names given, so one QCOMPARE checks a whole mapping.
    QList<double> values(const QStringList &names) const
    {
        QList<double> v;
        for (const QString &name : names)
            v.append(getParamDouble(name));
        return v;
    }
};

} // namespace

class TestInputMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void learnsRangeAndCentre_data();
    void learnsRangeAndCentre();
    void ppmTextBlock();
    void ppmSpanInWholeMicroseconds_data();
    void ppmSpanInWholeMicroseconds();
    void ppmStoresOnlyAValidMapping();
    void adcSecondInputLearnsOnlyItsEnds();
    void adcRefusesAResetMapping();
    void resetStartsAgain();
};

void TestInputMapping::learnsRangeAndCentre_data()
{
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("center");
    // With a range of 1.0 to 2.0 a quarter of the span is 0.25, so the middle half runs from 1.25
    // to 1.75. A last reading of 1.5 lies inside and becomes the centre.
    QTest::newRow("inside the middle half") << QList<double>{1.0, 2.0, 1.5} << 1.0 << 2.0 << 1.5;
    // 1.9 lies above 1.75, so the centre is (1.0 + 2.0) / 2 = 1.5 and not 1.9.
    QTest::newRow("outside: halfway") << QList<double>{1.0, 2.0, 1.5, 1.9} << 1.0 << 2.0 << 1.5;
    QTest::newRow("at a quarter is outside") << QList<double>{1.0, 2.0, 1.25} << 1.0 << 2.0 << 1.5;
    QTest::newRow("just inside a quarter") << QList<double>{1.0, 2.0, 1.26} << 1.0 << 2.0 << 1.26;
    QTest::newRow("first reading alone") << QList<double>{1.7} << 1.7 << 1.7 << 1.7;
    // The last reading is itself the new minimum, so the centre is halfway: (0.9 + 1.5) / 2 = 1.2.
    QTest::newRow("widens downwards") << QList<double>{1.5, 1.2, 0.9} << 0.9 << 1.5 << 1.2;
}

void TestInputMapping::learnsRangeAndCentre()
{
    QFETCH(QList<double>, readings);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, center);
    PpmMapping ppm;
    QSignalSpy changed(&ppm, &InputMapping::changed);
    for (double r : readings)
        ppm.take(0.0, r);
    // One signal for each reading, also for one such as 1.5 that leaves both ends where they were.
    QCOMPARE(changed.size(), readings.size());
    QCOMPARE(ppm.msMin(), minimum);
    QCOMPARE(ppm.msMax(), maximum);
    // QCOMPARE allows doubles a small relative difference, so a computed centre need not match to
    // the last bit.
    QCOMPARE(ppm.msCenter(), center);
    QCOMPARE(ppm.msNow(), readings.last());
    QVERIFY(!ppm.resetDone());
}

void TestInputMapping::ppmTextBlock()
{
    PpmMapping ppm;
    ppm.take(-1.0, 1.0);
    ppm.take(1.0, 2.0);
    // Taken last so that both ends are known and 1.5 counts as the centre; it also supplies the
    // Value and Now lines.
    ppm.take(0.0, 1.5);
    QCOMPARE(ppm.text(), QStringLiteral("Value  : 0.00\nNow    : 1.5000 ms\nMin    : 1.0000 ms\n"
                                        "Max    : 2.0000 ms\nCenter : 1.5000 ms"));
    QCOMPARE(ppm.valueNow(), 0.0);
}

void TestInputMapping::ppmSpanInWholeMicroseconds_data()
{
    QTest::addColumn<double>("minMs");
    QTest::addColumn<double>("maxMs");
    QTest::addColumn<bool>("valid");
    // As doubles these differences are 0.4 exactly, a hair above and a hair
    // below: all three are 400 microseconds.
    QTest::newRow("0.9 to 1.3") << 0.9 << 1.3 << false;
    QTest::newRow("1.2 to 1.6") << 1.2 << 1.6 << false;
    QTest::newRow("1.0 to 1.4") << 1.0 << 1.4 << false;
    // The span must exceed 400 microseconds: 401 is the smallest whole number that passes.
    QTest::newRow("one microsecond more") << 1.0 << 1.401 << true;
    QTest::newRow("a full range") << 1.0 << 2.0 << true;
    QTest::newRow("nothing learned") << 0.0 << 0.0 << false;
}

void TestInputMapping::ppmSpanInWholeMicroseconds()
{
    QFETCH(double, minMs);
    QFETCH(double, maxMs);
    QFETCH(bool, valid);
    QCOMPARE(PpmMapping::spanValid(minMs, maxMs), valid);
    PpmMapping ppm;
    // The lower end goes in first, then the upper, so the learned range is the row's pair and
    // isValid() must agree with the static spanValid().
    ppm.take(0.0, minMs);
    ppm.take(0.0, maxMs);
    QCOMPARE(ppm.isValid(), valid);
}

void TestInputMapping::ppmStoresOnlyAValidMapping()
{
    AppConfig config;
    PpmMapping ppm;
    QVERIFY(!ppm.store()); // no configuration set
    ppm.setAppConfig(&config);
    // 0.9 to 1.3 is exactly 400 microseconds, which is refused, and a refused store() must leave
    // all three values alone.
    ppm.take(0.0, 0.9);
    ppm.take(0.0, 1.3);
    QVERIFY(!ppm.store());
    QCOMPARE(config.values(ppmNames), (QList<double>{-1, -1, -1}));

    // Created after the refused attempt, so it counts only the signals of the store() that
    // succeeds.
    QSignalSpy changedDouble(&config, &ConfigParams::paramChangedDouble);
    // Without the reset, 0.9 would remain the minimum and be stored in place of 1.0.
    ppm.reset();
    for (double r : {1.0, 2.0, 1.5})
        ppm.take(0.0, r);
    QVERIFY(ppm.store());
    QCOMPARE(config.values(ppmNames), (QList<double>{1.0, 2.0, 1.5}));
    // Through the update rules, with no source: open editors follow.
    QCOMPARE(changedDouble.size(), 3);
    QCOMPARE(changedDouble.first().first().value<QObject *>(), nullptr);
    QCOMPARE(config.values(adcNames), (QList<double>{-1, -1, -1, -1, -1}));
}

void TestInputMapping::adcSecondInputLearnsOnlyItsEnds()
{
    AppConfig config;
    AdcMapping adc;
    adc.setAppConfig(&config);
    adc.take(0.0, 0.8, 0.1, 1.0);
    adc.take(1.0, 3.0, 0.9, 2.5);
    // The arguments are value and voltage of the first input, then of the second. 1.9 lies in the
    // middle half of 0.8 to 3.0 (1.35 to 2.45) and becomes the first centre; 1.2 only falls within
    // the second range.
    adc.take(0.5, 1.9, 0.4, 1.2);
    QCOMPARE(adc.vCenter(), 1.9);
    QCOMPARE(adc.vMin2(), 1.0);
    QCOMPARE(adc.vMax2(), 2.5);
    QCOMPARE(adc.text(), QStringLiteral("Val: 0.50    Val2: 0.40\n"
                                        "Now: 1.90 V  Now2: 1.20 V\n"
                                        "Min: 0.80 V  Min2: 1.00 V\n"
                                        "Max: 3.00 V  Max2: 2.50 V\n"
                                        "Ctr: 1.90 V"));
    QVERIFY(adc.isValid());
    QVERIFY(adc.store());
    QCOMPARE(config.values(adcNames), (QList<double>{0.8, 3.0, 1.9, 1.0, 2.5}));
    QCOMPARE(config.values(ppmNames), (QList<double>{-1, -1, -1}));
}

void TestInputMapping::adcRefusesAResetMapping()
{
    AppConfig config;
    AdcMapping adc;
    adc.setAppConfig(&config);
    adc.take(0.3, 1.2, 0.0, 0.0);
    adc.take(0.6, 2.2, 0.0, 0.0);
    // The two readings had given a range of 1.2 to 2.2, which the reset must drop.
    adc.reset();
    QVERIFY(!adc.isValid());
    QVERIFY(!adc.store());
    // One reading gives no range either: the maximum must lie above the minimum.
    adc.take(0.3, 1.2, 0.0, 0.0);
    QVERIFY(!adc.isValid());
    QVERIFY(!adc.store());
    QCOMPARE(config.values(adcNames), (QList<double>{-1, -1, -1, -1, -1}));
}

void TestInputMapping::resetStartsAgain()
{
    PpmMapping ppm;
    for (double r : {1.0, 2.0, 1.5})
        ppm.take(0.2, r);
    // Created after the readings, so the one signal counted is the reset's own.
    QSignalSpy changed(&ppm, &InputMapping::changed);
    ppm.reset();
    QCOMPARE(changed.size(), 1);
    QVERIFY(ppm.resetDone());
    QCOMPARE(ppm.msMin(), 0.0);
    QCOMPARE(ppm.msMax(), 0.0);
    QCOMPARE(ppm.msCenter(), 0.0);
    // The next reading starts the range again instead of widening from 0.
    ppm.take(0.2, 1.6);
    QCOMPARE(ppm.msMin(), 1.6);
    QCOMPARE(ppm.msMax(), 1.6);
}

QTEST_GUILESS_MAIN(TestInputMapping)

#include "tst_inputmapping.moc"
