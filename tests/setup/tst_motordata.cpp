// The operating-point model against hand-worked figures and its balance
// identities over random operating points.
#include "config/configparams.h"
#include "setup/motordata.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

class TestMotorData : public QObject
{
    Q_OBJECT

    ConfigParams mMc;

    // mMc is shared by the tests, so a test that needs a motor sets all its figures here. lDiff
    // falls back to 0, which keeps the 5e-6 of the random test from staying behind.
    void setMotor(double lambda, int poles, double noLoad, double r, double lDiff = 0)
    {
        mMc.updateParamDouble(QStringLiteral("foc_motor_flux_linkage"), lambda, nullptr);
        mMc.updateParamInt(QStringLiteral("si_motor_poles"), poles, nullptr);
        mMc.updateParamDouble(QStringLiteral("si_motor_nl_current"), noLoad, nullptr);
        mMc.updateParamDouble(QStringLiteral("foc_motor_r"), r, nullptr);
        mMc.updateParamDouble(QStringLiteral("foc_motor_l"), 30e-6, nullptr);
        mMc.updateParamDouble(QStringLiteral("foc_motor_ld_lq_diff"), lDiff, nullptr);
        mMc.updateParamDouble(QStringLiteral("si_wheel_diameter"), 0.083, nullptr);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without BRINDLOW_SOURCE_DIR the path begins at /res, which the failure message then
        // shows.
        const QString file =
            qEnvironmentVariable("BRINDLOW_SOURCE_DIR") + "/res/config/7.01/parameters_mcconf.xml";
        QVERIFY2(mMc.loadParamsXml(file), qPrintable(file));
    }

    void withoutAConfigurationNothingChanges()
    {
        MotorData data;
        QVERIFY(!data.update(1000, 1));
        QVERIFY(!data.updateTorqueVBusFW(1, 1000, 40));
        QCOMPARE(data.erpm, 0.0);
    }

    void workedExample()
    {
        setMotor(0.01, 14, 1, 0.05);
        MotorData data;
        data.mcconf = &mMc;
        QVERIFY(data.update(1000, 1));
        // 14 poles are 7 pole pairs, so 1000 rpm gives 7000 erpm.
        QCOMPARE(data.erpm, 7000.0);
        // The torque constant is 1.5 * 7 * 0.01 = 0.105 Nm/A: 1 Nm takes 9.52 A, and the 1 A
        // no-load current comes on top.
        QVERIFY(std::abs(data.iq - 10.52) < 0.01);
        // The no-load torque of 0.105 Nm at 104.72 rad/s is 11.0 W.
        QVERIFY(std::abs(data.loss_motor_other - 11.0) < 0.01);
        // 57 / (3 * pi * 7 * 0.01) = 86.4, the relation MotorDetect::fluxFromKv() is tested with,
        // turned round.
        QVERIFY(std::abs(data.kv_bldc_noload - 86.4) < 0.05);
        // Turning the other way turns the no-load torque, not its loss.
        QVERIFY(data.update(-1000, 1));
        QVERIFY(data.loss_motor_other > 0);
    }

    void balancesHoldOverRandomPoints()
    {
        setMotor(0.01, 14, 1, 0.05, 5e-6);
        // The fixed seed gives the same 500 points on each run, so a point named in `where` can be
        // run again.
        QRandomGenerator rng(20261214);
        for (int i = 0; i < 500; ++i) {
            MotorData data;
            data.mcconf = &mMc;
            data.gear_ratio = 1 + rng.bounded(5.0);
            data.gear_efficiency = 0.8 + rng.bounded(0.2);
            data.motor_count = 1 + rng.bounded(4);
            data.mtpa_enabled = rng.bounded(2) == 1;
            // Both signs of speed and torque occur, so driving and braking are covered in both
            // directions.
            const double rpm = rng.bounded(6000.0) - 3000;
            const double torque = rng.bounded(20.0) - 10;
            QVERIFY(data.update(rpm, torque));
            const QByteArray where = QByteArray::number(rpm) + " rpm " + QByteArray::number(torque) + " Nm";
            // The 1 in the bound keeps the tolerance above zero when the power is close to zero.
            QVERIFY2(std::abs(data.p_in - data.p_out - data.loss_tot) < 1e-6 * (1 + std::abs(data.p_in)),
                     where);
            QVERIFY2(data.efficiency >= 0 && data.efficiency <= 1, where);
            QVERIFY2(std::abs(data.erpm - 7 * rpm * data.gear_ratio) < 1e-9 * (1 + std::abs(data.erpm)),
                     where);
        }
    }

    void fieldWeakeningOnlyWhenTheBusNeedsIt()
    {
        setMotor(0.01, 14, 1, 0.05);
        MotorData data;
        data.mcconf = &mMc;
        // Set beforehand to show that fw_current is left alone while the 100 V bus is above
        // vbus_min.
        data.fw_current = 20;
        QVERIFY(data.updateTorqueVBusFW(1, 1000, 100));
        QCOMPARE(data.id, 0.0);
        QCOMPARE(data.fw_current, 20.0);
        QVERIFY(data.vbus_min < 100);
    }
};

QTEST_GUILESS_MAIN(TestMotorData)
#include "tst_motordata.moc"
