// The realtime motor page's gauge scales: the ranges the configuration and
// the battery voltage call for, the fallbacks when they give none, and the
// scales' reluctance to move for small changes.

#include "app/gaugescales.h"
#include "config/configparams.h"

#include <QtTest>

#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A motor configuration with the four values the scales read.
class MotorConfig : public ConfigParams
{
public:
    MotorConfig()
    {
        for (const char *name :
             {"l_current_max", "l_in_current_max", "l_watt_max", "foc_motor_flux_linkage"}) {
            ConfigParam p;
            p.type = CFG_T_DOUBLE;
            addParam(QLatin1String(name), p);
        }
    }

    void set(double currentMax, double inCurrentMax, double wattMax, double flux)
    {
        updateParamDouble(QStringLiteral("l_current_max"), currentMax);
        updateParamDouble(QStringLiteral("l_in_current_max"), inCurrentMax);
        updateParamDouble(QStringLiteral("l_watt_max"), wattMax);
        updateParamDouble(QStringLiteral("foc_motor_flux_linkage"), flux);
    }
};

} // namespace

class TestGaugeScales : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rescaleOnlyPastTheShare_data();
    void rescaleOnlyPastTheShare();
    void erpmAndPowerRanges_data();
    void erpmAndPowerRanges();
    void currentScaleFollowsTheConfiguration_data();
    void currentScaleFollowsTheConfiguration();
    void scalesMoveOnlyForLargeChanges();
    void noConfigurationKeepsTheDefaults();
};

void TestGaugeScales::rescaleOnlyPastTheShare_data()
{
    QTest::addColumn<double>("shown");
    QTest::addColumn<double>("needed");
    QTest::addColumn<int>("shrinkTenths");
    QTest::addColumn<double>("result");

    QTest::newRow("grows") << 100.0 << 105.0 << 6 << 105.0;
    QTest::newRow("same") << 100.0 << 100.0 << 6 << 100.0;
    QTest::newRow("just within the share") << 100.0 << 60.0 << 6 << 100.0;
    QTest::newRow("below the share") << 100.0 << 55.0 << 6 << 55.0;
    QTest::newRow("current: within 70 %") << 65.0 << 50.0 << 7 << 65.0;
    QTest::newRow("current: below 70 %") << 65.0 << 40.0 << 7 << 40.0;
}

void TestGaugeScales::rescaleOnlyPastTheShare()
{
    QFETCH(double, shown);
    QFETCH(double, needed);
    QFETCH(int, shrinkTenths);
    QFETCH(double, result);
    QCOMPARE(GaugeScales::rescaled(shown, needed, shrinkTenths), result);
}

void TestGaugeScales::erpmAndPowerRanges_data()
{
    QTest::addColumn<double>("vIn");
    QTest::addColumn<double>("flux");
    QTest::addColumn<double>("wattMax");
    QTest::addColumn<double>("erpmNeeded");
    QTest::addColumn<double>("powerNeeded");
    // What the page shows after one values record, from the default scales.
    QTest::addColumn<double>("erpmShown");
    QTest::addColumn<double>("powerShown");

    // Current limits 40 A in, 60 A motor. Power: min(48 x 40, 1500) = 1500,
    // rounded up to 2000.
    QTest::newRow("48 V, 1500 W") << 48.0 << 0.006 << 1500.0 << 45.0 << 2000.0 << 45.0 << 2000.0;
    // About 45,944 ERPM.
    QTest::newRow("50 V, 6 mWb") << 50.0 << 0.006 << 1500.0 << 50.0 << 2000.0 << 50.0 << 2000.0;
    // About 55,133 ERPM, rounded to 60: not below 60 % of 100, so it stays.
    QTest::newRow("50 V, 5 mWb stays") << 50.0 << 0.005 << 1500.0 << 60.0 << 2000.0 << 100.0 << 2000.0;
    // The input current limit counts before the power limit.
    QTest::newRow("no power limit reached") << 20.0 << 0.006 << 5000.0 << 20.0 << 1000.0 << 20.0 << 1000.0;
    // No usable scale: the default ranges, never infinite or negative.
    QTest::newRow("flux 0") << 50.0 << 0.0 << 1500.0 << 100.0 << 2000.0 << 100.0 << 2000.0;
    QTest::newRow("negative flux") << 50.0 << -0.006 << 1500.0 << 100.0 << 2000.0 << 100.0 << 2000.0;
    QTest::newRow("flux not a number") << 50.0 << notANumber << 1500.0 << 100.0 << 2000.0 << 100.0 << 2000.0;
    QTest::newRow("no voltage") << 0.0 << 0.006 << 1500.0 << 100.0 << 10000.0 << 100.0 << 10000.0;
    QTest::newRow("power limit 0") << 48.0 << 0.006 << 0.0 << 45.0 << 10000.0 << 45.0 << 10000.0;
    QTest::newRow("power limit not a number")
        << 48.0 << 0.006 << notANumber << 45.0 << 10000.0 << 45.0 << 10000.0;
}

void TestGaugeScales::erpmAndPowerRanges()
{
    QFETCH(double, vIn);
    QFETCH(double, flux);
    QFETCH(double, wattMax);
    QFETCH(double, erpmNeeded);
    QFETCH(double, powerNeeded);
    QFETCH(double, erpmShown);
    QFETCH(double, powerShown);

    QCOMPARE(GaugeScales::neededErpmRange(vIn, flux), erpmNeeded);
    QCOMPARE(GaugeScales::neededPowerRange(vIn, 40, 60, wattMax), powerNeeded);

    MotorConfig config;
    config.set(60, 40, wattMax, flux);
    GaugeScales scales;
    scales.setMotorConfig(&config);
    QSignalSpy changed(&scales, &GaugeScales::rangesChanged);
    scales.fitToVoltage(vIn);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(scales.erpmRange(), erpmShown);
    QCOMPARE(scales.powerRange(), powerShown);
}

void TestGaugeScales::currentScaleFollowsTheConfiguration_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("range");
    QTest::addColumn<double>("step");
    // The scale after an update, from the default of 100 A.
    QTest::addColumn<double>("shown");

    // Rounded up to 5 A; the label step is a quarter of it, rounded up to 5.
    QTest::newRow("62 A") << 62.0 << 65.0 << 20.0 << 65.0;
    QTest::newRow("72 A: within 70 %") << 72.0 << 75.0 << 20.0 << 100.0;
    QTest::newRow("40 A") << 40.0 << 40.0 << 10.0 << 40.0;
    QTest::newRow("200 A") << 200.0 << 200.0 << 50.0 << 200.0;
    QTest::newRow("no limit") << 0.0 << 100.0 << 25.0 << 100.0;
    QTest::newRow("limit not a number") << notANumber << 100.0 << 25.0 << 100.0;
}

void TestGaugeScales::currentScaleFollowsTheConfiguration()
{
    QFETCH(double, limit);
    QFETCH(double, range);
    QFETCH(double, step);
    QFETCH(double, shown);

    QCOMPARE(GaugeScales::neededCurrentRange(limit), range);
    QCOMPARE(GaugeScales::currentLabelStepFor(range), step);

    MotorConfig config;
    GaugeScales scales;
    scales.setMotorConfig(&config);
    QCOMPARE(scales.currentRange(), GaugeScales::defaultCurrentRange);
    config.set(limit, 0, 0, 0);
    QSignalSpy changed(&scales, &GaugeScales::rangesChanged);
    Q_EMIT config.updated();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(scales.currentRange(), shown);
    QCOMPARE(scales.currentLabelStep(), step);
}

void TestGaugeScales::scalesMoveOnlyForLargeChanges()
{
    MotorConfig config;
    config.set(62, 40, 100000, 0.006);
    GaugeScales scales;
    scales.setMotorConfig(&config);

    // The current scale starts at the limit as it stands.
    QCOMPARE(scales.currentRange(), 62.0);
    QCOMPARE(scales.currentLabelStep(), 20.0);
    Q_EMIT config.updated();
    QCOMPARE(scales.currentRange(), 65.0);
    config.set(50, 40, 100000, 0.006);
    Q_EMIT config.updated();
    QCOMPARE(scales.currentRange(), 65.0);
    QCOMPARE(scales.currentLabelStep(), 15.0); // from the limit, even while the scale stays

    // ERPM: 45 at 48 V; 40 at 43 V stays (within 60 %); 25 at 26 V shrinks;
    // 50 at 52 V grows.
    scales.fitToVoltage(48);
    QCOMPARE(scales.erpmRange(), 45.0);
    scales.fitToVoltage(43);
    QCOMPARE(scales.erpmRange(), 45.0);
    scales.fitToVoltage(26);
    QCOMPARE(scales.erpmRange(), 25.0);
    scales.fitToVoltage(52);
    QCOMPARE(scales.erpmRange(), 50.0);

    // Power follows the voltage the same way: 52 x 40 = 2080, shown as 3000.
    QCOMPARE(scales.powerRange(), 3000.0);
    scales.fitToVoltage(40); // 1600: 2000 is within 60 % of 3000
    QCOMPARE(scales.powerRange(), 3000.0);
    scales.fitToVoltage(20); // 800: 1000
    QCOMPARE(scales.powerRange(), 1000.0);

    // A configuration that is gone leaves the scales where they were.
    scales.setMotorConfig(nullptr);
    QCOMPARE(scales.currentRange(), GaugeScales::defaultCurrentRange);
    Q_EMIT config.updated();
    QCOMPARE(scales.currentRange(), GaugeScales::defaultCurrentRange);
}

void TestGaugeScales::noConfigurationKeepsTheDefaults()
{
    GaugeScales scales;
    scales.fitToVoltage(48);
    QCOMPARE(scales.currentRange(), GaugeScales::defaultCurrentRange);
    QCOMPARE(scales.erpmRange(), GaugeScales::defaultErpmRange);
    QCOMPARE(scales.powerRange(), GaugeScales::defaultPowerRange);
}

QTEST_GUILESS_MAIN(TestGaugeScales)
#include "tst_gaugescales.moc"
