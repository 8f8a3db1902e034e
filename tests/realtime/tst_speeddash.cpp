// The speed dashboard's figures against a session with the newest motor
// configuration: the small gauges' scales per kind and vehicle, the speed
// scale and figure in either unit, consumption, grade, faults and the
// odometer the command can carry.

#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "realtime/speeddash.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

class TestSpeedDash : public QObject
{
    Q_OBJECT

    RuxoInterface *mRuxo = nullptr;
    SpeedDash *mDash = nullptr;
    QStringList mStatus;

    void set(const char *name, double value)
    {
        ConfigParams *mc = mRuxo->mcConfig();
        const QString key = QLatin1String(name);
        if (mc->isParamInt(key))
            mc->updateParamInt(key, int(value));
        else
            mc->updateParamDouble(key, value);
        QCOMPARE(mc->getParamDouble(key), value);
    }
    QVariantMap gauge(int slot) const { return mDash->gauges().at(slot).toMap(); }
    void chooseSlot0(const QString &kind)
    {
        QStringList kinds = mRuxo->preferences()->speedDashGauges();
        kinds[0] = kind;
        mRuxo->preferences()->setSpeedDashGauges(kinds);
    }
    static SETUP_VALUES vehicle(int controllers, double vIn)
    {
        SETUP_VALUES v;
        v.num_ruxos = controllers;
        v.v_in = vIn;
        v.fault_str = QStringLiteral("FAULT_CODE_NONE");
        return v;
    }

private Q_SLOTS:
    void init()
    {
        mRuxo = new RuxoInterface;
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->preferences()->setUseImperialUnits(false);
        mRuxo->preferences()->setSpeedDashGauges(QStringList());
        mRuxo->preferences()->setSpeedDashBatteryShows(QStringLiteral("range"));
        mRuxo->preferences()->setSpeedGaugeUseNegativeValues(false);
        set("l_current_max", 60);
        set("l_current_min", -60);
        set("l_in_current_max", 50);
        set("l_in_current_min", -40);
        set("l_watt_max", 1500000);
        set("l_watt_min", -1500000);
        set("foc_motor_flux_linkage", 0);
        mDash = new SpeedDash(mRuxo);
        mDash->setSession(mRuxo);
        mStatus.clear();
        connect(mRuxo, &RuxoInterface::statusMessage, this, [this](const QString &m, bool) { mStatus << m; });
    }
    void cleanup()
    {
        delete mRuxo;
        mRuxo = nullptr;
    }

    void slotsShowTheirDefaults()
    {
        QStringList stored = {"motor_current", "no_such_kind", "duty", "esc_temp", "", "motor_temp"};
        mRuxo->preferences()->setSpeedDashGauges(stored);
        QCOMPARE(mDash->slotKinds(),
                 (QStringList{"motor_current", "power", "duty", "esc_temp", "consumption", "motor_temp"}));
        mDash->takeSetupValues(vehicle(1, 48));
        QCOMPARE(gauge(1).value("kind").toString(), QStringLiteral("power"));
        QCOMPARE(gauge(4).value("unit").toString(), QStringLiteral("WH/KM"));
    }

    // Two controllers double the current scale; a slot switched to another
    // kind takes that kind's scale at once, even one the old kind's
    // hysteresis would have kept.
    void scalesFollowTheVehicleAndTheKind()
    {
        mDash->takeSetupValues(vehicle(2, 48));
        QVariantMap g = gauge(0);
        QCOMPARE(g.value("min").toDouble(), -120.0);
        QCOMPARE(g.value("max").toDouble(), 120.0);
        QCOMPARE(g.value("step").toDouble(), 30.0);
        QCOMPARE(g.value("unit").toString(), QStringLiteral("A"));

        chooseSlot0(QStringLiteral("power"));
        mDash->takeSetupValues(vehicle(2, 48));
        g = gauge(0);
        // top 48 V x 50 A x 2, bottom 48 V x -40 A x 2, to whole kilowatts.
        QCOMPARE(g.value("max").toDouble(), 5000.0);
        QCOMPARE(g.value("min").toDouble(), -4000.0);
        QCOMPARE(g.value("step").toDouble(), 2000.0);
        QCOMPARE(g.value("suffix").toString(), QStringLiteral("k"));

        // 40 V needs 4000 W: within the power scale's hysteresis, so kept...
        mDash->takeSetupValues(vehicle(2, 40));
        QCOMPARE(gauge(0).value("max").toDouble(), 5000.0);
        // ...but a slot that comes back to power takes it at once.
        chooseSlot0(QStringLiteral("motor_current"));
        mDash->takeSetupValues(vehicle(2, 40));
        chooseSlot0(QStringLiteral("power"));
        mDash->takeSetupValues(vehicle(2, 40));
        QCOMPARE(gauge(0).value("max").toDouble(), 4000.0);

        // A small scale in watts, not kilowatts that all read "0k"; with no
        // voltage yet, the scale shown stays, in watts too.
        chooseSlot0(QStringLiteral("motor_current"));
        mDash->takeSetupValues(vehicle(1, 48));
        chooseSlot0(QStringLiteral("power"));
        mDash->takeSetupValues(vehicle(1, 10));
        g = gauge(0);
        QCOMPARE(g.value("max").toDouble(), 500.0);
        QCOMPARE(g.value("min").toDouble(), -400.0);
        QCOMPARE(g.value("step").toDouble(), 200.0);
        QCOMPARE(g.value("suffix").toString(), QString());
        chooseSlot0(QStringLiteral("motor_current"));
        mDash->takeSetupValues(vehicle(1, 48));
        chooseSlot0(QStringLiteral("power"));
        mDash->takeSetupValues(vehicle(1, 0));
        g = gauge(0);
        QVERIFY(g.value("max").toDouble() - g.value("min").toDouble() <= 2000.0);
        QCOMPARE(g.value("suffix").toString(), QString());
    }

    void otherKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("value");
        QTest::newRow("duty") << "duty" << -100.0 << 100.0 << 25.0 << 50.0;
        // 48 V over sqrt(3) 2 pi 0.01 Wb: 26,463 ERPM, to 30 thousand.
        QTest::newRow("erpm") << "erpm" << -30.0 << 30.0 << 10.0 << 12.0;
        QTest::newRow("battery voltage of 13 cells") << "battery_voltage" << 35.0 << 55.0 << 5.0 << 48.0;
        QTest::newRow("consumption") << "consumption" << -50.0 << 50.0 << 10.0 << 0.0;
    }
    void otherKinds()
    {
        QFETCH(QString, kind);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, step);
        QFETCH(double, value);
        set("foc_motor_flux_linkage", 0.01);
        set("si_battery_cells", 13);
        chooseSlot0(kind);
        SETUP_VALUES v = vehicle(1, 48);
        v.duty_now = 0.5;
        v.rpm = 12000;
        mDash->takeSetupValues(v);
        const QVariantMap g = gauge(0);
        QCOMPARE(g.value("min").toDouble(), min);
        QCOMPARE(g.value("max").toDouble(), max);
        QCOMPARE(g.value("step").toDouble(), step);
        QCOMPARE(g.value("value").toDouble(), value);
    }

    // Imperial units: 10 m/s reads 22 mph; consumption per mile and range
    // in miles.
    void imperialUnits()
    {
        mRuxo->preferences()->setUseImperialUnits(true);
        SETUP_VALUES v = vehicle(1, 48);
        v.speed = 10;
        v.watt_hours = 20;
        v.tachometer_abs = 2000;
        v.battery_wh = 500;
        mDash->takeSetupValues(v);
        QCOMPARE(QString::number(mDash->speed(), 'f', 0), QStringLiteral("22"));
        QCOMPARE(mDash->speedUnit(), QStringLiteral("mph"));
        QCOMPARE(mDash->consumptionUnit(), QStringLiteral("Wh/mi"));
        // 10 Wh/km is 16.1 Wh/mi; 500 Wh go 31.1 mi.
        QCOMPARE(mDash->averageConsumption(), QStringLiteral("16.1"));
        QCOMPARE(mDash->batteryBig(), QStringLiteral("31.1"));
        QCOMPARE(mDash->batteryCaption(), QStringLiteral("MI\nRANGE"));
    }

    void restingVehicleAndNoDistance()
    {
        SETUP_VALUES v = vehicle(1, 48);
        v.current_in = 2;
        v.watt_hours = 5;
        mDash->takeSetupValues(v);
        // At rest any battery current is the limit, 60, filtered in by 5 %.
        QCOMPARE(mDash->efficiencyLpf(), 3.0);
        mDash->takeSetupValues(v);
        QCOMPARE(mDash->efficiencyLpf(), 0.95 * 3.0 + 3.0);
        QCOMPARE(mDash->averageConsumption(), QStringLiteral("∞"));
    }

    void gradeOfThePitch()
    {
        IMU_VALUES imu;
        imu.pitch = 0.1;
        mDash->takeImuValues(imu);
        QCOMPARE(QString::number(mDash->grade(), 'f', 0), QStringLiteral("10"));
    }

    // The page polls IMU values at 20 Hz: the grade changes, and the incline
    // redraws, only when the whole percent it shows changes.
    void gradeChangesWithItsShownFigure_data()
    {
        QTest::addColumn<QList<double>>("pitches");
        QTest::addColumn<int>("changes");
        QTest::addColumn<double>("grade");
        const double nan = std::nan("");
        const double inf = std::numeric_limits<double>::infinity();
        // A pitch of 0.05 rad is a grade of 5.004 %, 0.0504 rad 5.044 %.
        QTest::newRow("a wobble within a percent")
            << QList<double>{0.0500, 0.0502, 0.0498, 0.0504} << 1 << 5.0;
        QTest::newRow("each percent crossed")
            << QList<double>{std::atan(0.05), std::atan(0.056), std::atan(0.07), std::atan(0.056)} << 4
            << 6.0;
        QTest::newRow("level noise around zero") << QList<double>{0.001, -0.002, 0.0049, -0.0049} << 0 << 0.0;
        QTest::newRow("downhill") << QList<double>{-0.08, -0.0801, -0.0799} << 1 << -8.0;
        QTest::newRow("not a number keeps the grade") << QList<double>{0.1, nan, nan, inf} << 1 << 10.0;
    }
    void gradeChangesWithItsShownFigure()
    {
        QFETCH(QList<double>, pitches);
        QFETCH(int, changes);
        QFETCH(double, grade);
        QSignalSpy changed(mDash, &SpeedDash::gradeChanged);
        IMU_VALUES imu;
        for (double pitch : pitches) {
            imu.pitch = pitch;
            mDash->takeImuValues(imu);
        }
        QCOMPARE(changed.size(), changes);
        QCOMPARE(mDash->grade(), grade);
    }

    // A configuration without a top speed keeps the scale shown (first
    // 0..60 by 10); a usable one sets it, and negative speeds mirror it.
    void speedScale()
    {
        mDash->takeSetupValues(vehicle(1, 48));
        QCOMPARE(mDash->speedMin(), 0.0);
        QCOMPARE(mDash->speedMax(), 60.0);
        QCOMPARE(mDash->speedStep(), 10.0);
        QVERIFY(std::isfinite(mDash->speedMax()));

        // 100 V over 0.02 Wb: 27,566 ERPM; 7 pole pairs through a 5:1 gear
        // on a 0.5 m wheel: 74.2 km/h, so 80.
        set("foc_motor_flux_linkage", 0.02);
        set("si_motor_poles", 14);
        set("si_gear_ratio", 5);
        set("si_wheel_diameter", 0.5);
        mDash->takeSetupValues(vehicle(1, 100));
        QCOMPARE(mDash->speedMax(), 80.0);
        QCOMPARE(mDash->speedStep(), 10.0);
        mRuxo->preferences()->setSpeedGaugeUseNegativeValues(true);
        mDash->takeSetupValues(vehicle(1, 100));
        QCOMPARE(mDash->speedMin(), -80.0);
        // Both halves on the one gauge: twice the step, ten steps across.
        QCOMPARE(mDash->speedStep(), 20.0);
        mRuxo->preferences()->setSpeedGaugeUseNegativeValues(false);
        set("si_wheel_diameter", 0);
        mDash->takeSetupValues(vehicle(1, 100));
        QCOMPARE(mDash->speedMin(), 0.0);
        QCOMPARE(mDash->speedMax(), 80.0);
    }

    // A gauge labels every step from its bottom end (CustomGauge): a scale
    // across 0 must have 0 among those labels, and stay within ten steps.
    void scalesAcrossZeroLabelZero_data()
    {
        QTest::addColumn<QString>("gauge");
        QTest::addColumn<double>("vIn");
        QTest::addColumn<double>("currentMin");
        QTest::addColumn<double>("inCurrentMin");
        // 0.02 Wb, 7 pole pairs, 5:1, 0.5 m: 100 V tops 74 km/h, 120 V 89.
        QTest::newRow("speed to 80") << "speed" << 100.0 << -60.0 << -40.0;
        QTest::newRow("speed to 90") << "speed" << 120.0 << -60.0 << -40.0;
        QTest::newRow("speed to 110") << "speed" << 145.0 << -60.0 << -40.0;
        // 100 V: 5 kW up, 3 kW down, by 2 kW.
        QTest::newRow("power -3..5 kW") << "power" << 100.0 << -60.0 << -30.0;
        QTest::newRow("power -4..5 kW") << "power" << 100.0 << -60.0 << -40.0;
        // -50..60 A by 15.
        QTest::newRow("current -50..60 A") << "motor_current" << 48.0 << -50.0 << -40.0;
    }
    void scalesAcrossZeroLabelZero()
    {
        QFETCH(QString, gauge);
        QFETCH(double, vIn);
        QFETCH(double, currentMin);
        QFETCH(double, inCurrentMin);
        set("foc_motor_flux_linkage", 0.02);
        set("si_motor_poles", 14);
        set("si_gear_ratio", 5);
        set("si_wheel_diameter", 0.5);
        set("l_current_min", currentMin);
        set("l_in_current_min", inCurrentMin);
        mRuxo->preferences()->setSpeedGaugeUseNegativeValues(true);
        if (gauge != u"speed")
            chooseSlot0(gauge);
        mDash->takeSetupValues(vehicle(1, vIn));
        const bool speed = gauge == u"speed";
        const double min = speed ? mDash->speedMin() : this->gauge(0).value("min").toDouble();
        const double max = speed ? mDash->speedMax() : this->gauge(0).value("max").toDouble();
        const double step = speed ? mDash->speedStep() : this->gauge(0).value("step").toDouble();
        QVERIFY(min < 0 && max > 0 && step > 0);
        const int labels = int(std::floor((max - min) / step + 1));
        QStringList shown;
        bool zero = false;
        for (int i = 0; i < labels; ++i) {
            shown << QString::number(min + i * step);
            zero = zero || min + i * step == 0;
        }
        QVERIFY2(zero, qPrintable(shown.join(QLatin1String(", "))));
        QVERIFY2(labels <= 11, qPrintable(shown.join(QLatin1String(", "))));
    }

    // A repeated record redraws nothing, though the consumption low-pass
    // still creeps; a change a dial shows is announced.
    void onlyChangesAreShown()
    {
        SETUP_VALUES v = vehicle(1, 48);
        v.speed = 5;
        v.current_in = 10;
        mDash->takeSetupValues(v);
        QSignalSpy gauges(mDash, &SpeedDash::gaugesChanged);
        QSignalSpy figures(mDash, &SpeedDash::valuesShown);
        for (int i = 0; i < 200; ++i)
            mDash->takeSetupValues(v);
        // The low-pass settles over the records: steps of at least a pixel
        // while it does (about 65 here, not 200), then nothing.
        QVERIFY2(gauges.count() < 100, qPrintable(QString::number(gauges.count())));
        const qsizetype settled = gauges.count();
        const qsizetype settledFigures = figures.count();
        for (int i = 0; i < 100; ++i)
            mDash->takeSetupValues(v);
        QCOMPARE(gauges.count(), settled);
        QCOMPARE(figures.count(), settledFigures);

        v.current_motor = 30;
        mDash->takeSetupValues(v);
        QCOMPARE(gauges.count(), settled + 1);
        QCOMPARE(gauge(0).value("value").toDouble(), 30.0);
        v.speed = 6;
        mDash->takeSetupValues(v);
        QCOMPARE(figures.count(), settledFigures + 1);
    }

    // A record that repeats the one before still shows what changed
    // around it: settings and the configuration.
    void repeatedRecordShowsNewSettings_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("configuration") << "configuration";
        QTest::newRow("units") << "units";
        QTest::newRow("battery shows") << "battery";
        QTest::newRow("slot kind") << "kind";
        QTest::newRow("negative speeds") << "negative";
    }

    void repeatedRecordShowsNewSettings()
    {
        QFETCH(QString, change);
        SETUP_VALUES v = vehicle(1, 48);
        v.odometer = 10000;
        for (int i = 0; i < 3; ++i)
            mDash->takeSetupValues(v);
        QCOMPARE(gauge(0).value("max").toDouble(), 60.0);
        QCOMPARE(mDash->odometerText(), QStringLiteral("10.0"));
        QCOMPARE(mDash->batteryCaption(), QStringLiteral("KM\nRANGE"));
        QCOMPARE(mDash->speedMin(), 0.0);
        if (change == "configuration")
            set("l_current_max", 80);
        else if (change == "units")
            mRuxo->preferences()->setUseImperialUnits(true);
        else if (change == "battery")
            mRuxo->preferences()->setSpeedDashBatteryShows(QStringLiteral("voltage"));
        else if (change == "kind")
            chooseSlot0(QStringLiteral("duty"));
        else
            mRuxo->preferences()->setSpeedGaugeUseNegativeValues(true);
        QSignalSpy figures(mDash, &SpeedDash::valuesShown);
        mDash->takeSetupValues(v);
        if (change == "configuration")
            QCOMPARE(gauge(0).value("max").toDouble(), 80.0);
        else if (change == "units")
            QCOMPARE(mDash->odometerText(), QStringLiteral("6.2"));
        else if (change == "battery")
            QCOMPARE(mDash->batteryCaption(), QStringLiteral("VOLTS"));
        else if (change == "kind")
            QCOMPARE(mDash->slotGauges().at(0)->property("kind").toString(), QStringLiteral("duty"));
        else
            QCOMPARE(mDash->speedMin(), -60.0);
        if (change == "units" || change == "battery")
            QCOMPARE(figures.size(), 1);
    }

    // Records that repeat but for the controller's up-time move the
    // up-time, and the consumption gauge follows its low-pass to within
    // what it shows, its warning colour included.
    void repeatedRecordsKeepTimeAndLowPass()
    {
        SETUP_VALUES v = vehicle(1, 48);
        v.speed = 5;
        v.current_in = 10;
        // 480 W at 18 km/h.
        const double instant = 480.0 / 18.0;
        QObject *consumption = mDash->slotGauges().at(4);
        QSignalSpy figures(mDash, &SpeedDash::valuesShown);
        for (int i = 1; i <= 300; ++i) {
            v.uptime_ms = 250 * i;
            mDash->takeSetupValues(v);
            const double lpf = instant * (1 - std::pow(0.95, i));
            QVERIFY(std::abs(mDash->efficiencyLpf() - lpf) < 1e-9);
            const double shown = consumption->property("value").toDouble();
            QVERIFY2(std::abs(shown - lpf) < 0.1,
                     qPrintable(QStringLiteral("%1: %2 for %3").arg(i).arg(shown).arg(lpf)));
            QCOMPARE(consumption->property("alarm").toInt(),
                     SpeedDashSlot::alarmOf("consumption", shown, 70));
            QCOMPARE(mDash->uptimeText(), SpeedDash::clockText(v.uptime_ms / 1000.0));
        }
        QCOMPARE(consumption->property("kind").toString(), QStringLiteral("consumption"));
        QCOMPARE(consumption->property("alarm").toInt(), 1);
        // Settled: each new second of up-time is shown, nothing else.
        QSignalSpy gauges(mDash, &SpeedDash::gaugesChanged);
        figures.clear();
        for (int i = 1; i <= 40; ++i) {
            v.uptime_ms = 75000 + 250 * i;
            mDash->takeSetupValues(v);
        }
        QCOMPARE(gauges.size(), 0);
        QCOMPARE(figures.size(), 10);
        QCOMPARE(mDash->uptimeText(), QStringLiteral("00:01:25"));
    }

    // Live, the dashboard takes the session's records as they come; not
    // live, it keeps what it shows.
    void liveTakesTheSessionsRecords()
    {
        Commands *commands = mRuxo->commands();
        SETUP_VALUES v = vehicle(1, 48);
        v.current_motor = 20;
        IMU_VALUES imu;
        imu.pitch = 0.1;
        Q_EMIT commands->valuesSetupReceived(v, 0xFFFFFFFF);
        Q_EMIT commands->valuesImuReceived(imu, 0xFFFFFFFF);
        QCOMPARE(mDash->revision(), 0);
        QCOMPARE(mDash->grade(), 0.0);

        QSignalSpy live(mDash, &SpeedDash::liveChanged);
        mDash->setLive(true);
        QCOMPARE(live.size(), 1);
        Q_EMIT commands->valuesSetupReceived(v, 0xFFFFFFFF);
        Q_EMIT commands->valuesImuReceived(imu, 0xFFFFFFFF);
        QCOMPARE(gauge(0).value("value").toDouble(), 20.0);
        QCOMPARE(QString::number(mDash->grade(), 'f', 0), QStringLiteral("10"));

        mDash->setLive(false);
        v.current_motor = 30;
        Q_EMIT commands->valuesSetupReceived(v, 0xFFFFFFFF);
        QCOMPARE(gauge(0).value("value").toDouble(), 20.0);
    }

    // Each slot's object shows what its gauge map says, and how the value
    // stands against its kind's warning marks.
    void slotObjectsFollowTheGauges()
    {
        SETUP_VALUES v = vehicle(1, 48);
        v.current_motor = 30;
        v.temp_mos = 50;
        mDash->takeSetupValues(v);
        const QList<QObject *> slotObjects = mDash->slotGauges();
        QCOMPARE(slotObjects.size(), SpeedDash::slotCount);
        for (int i = 0; i < SpeedDash::slotCount; ++i) {
            const QVariantMap g = gauge(i);
            for (const char *key : {"kind", "min", "max", "step", "value", "unit", "name"})
                QCOMPARE(slotObjects[i]->property(key), g.value(QLatin1String(key)));
        }
        QSignalSpy values(slotObjects[0], SIGNAL(valueChanged()));
        QSignalSpy scales(slotObjects[0], SIGNAL(scaleChanged()));
        v.current_motor = 31;
        mDash->takeSetupValues(v);
        QCOMPARE(slotObjects[0]->property("value").toDouble(), 31.0);
        QCOMPARE(values.size(), 1);
        QCOMPARE(scales.size(), 0);
    }

    void alarmOfTheKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("alarm");
        QTest::newRow("cool ESC") << "esc_temp" << 40.0 << 0;
        QTest::newRow("warm ESC") << "esc_temp" << 41.0 << 1;
        QTest::newRow("ESC throttling") << "esc_temp" << 81.0 << 2;
        QTest::newRow("warm motor") << "motor_temp" << 80.0 << 1;
        QTest::newRow("thrifty") << "consumption" << 25.0 << 0;
        QTest::newRow("thirsty") << "consumption" << 30.0 << 1;
        QTest::newRow("very thirsty") << "consumption" << 46.0 << 2;
        QTest::newRow("currents never warn") << "motor_current" << 500.0 << 0;
    }

    void alarmOfTheKinds()
    {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(int, alarm);
        QCOMPARE(SpeedDashSlot::alarmOf(kind, value, 80), alarm);
    }

    void sameFaultReportsOnce()
    {
        SETUP_VALUES v = vehicle(1, 48);
        mDash->takeSetupValues(v);
        v.fault_str = QStringLiteral("FAULT_CODE_OVER_VOLTAGE");
        mDash->takeSetupValues(v);
        mDash->takeSetupValues(v);
        v.fault_str = QStringLiteral("FAULT_CODE_NONE");
        mDash->takeSetupValues(v);
        QCOMPARE(mStatus, QStringList{QStringLiteral("FAULT_CODE_OVER_VOLTAGE")});
    }

    // The odometer field reaches what 32 bits of metres carry and no more.
    void odometerFitsTheCommand_data()
    {
        QTest::addColumn<bool>("imperial");
        QTest::addColumn<double>("maxInUnit");
        QTest::newRow("km") << false << 4294967.0;
        // 2,668,768.9 mi are 4,294,967,295 m: a whole mile more would not fit.
        QTest::newRow("mi") << true << 2668768.0;
    }
    void odometerFitsTheCommand()
    {
        QFETCH(bool, imperial);
        QFETCH(double, maxInUnit);
        mRuxo->preferences()->setUseImperialUnits(imperial);
        QCOMPARE(mDash->odometerMaxInUnit(), maxInUnit);
        QSignalSpy sent(mRuxo->commands(), &Commands::dataToSend);
        mDash->setOdometer(maxInUnit);
        mDash->setOdometer(20000000);
        QCOMPARE(sent.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QByteArray p = sent.at(i).at(0).toByteArray();
            QCOMPARE(quint8(p.at(0)), quint8(COMM_SET_ODOMETER));
            const quint32 metres = quint32(quint8(p.at(1))) << 24 | quint32(quint8(p.at(2))) << 16 |
                                   quint32(quint8(p.at(3))) << 8 | quint8(p.at(4));
            QVERIFY2(metres >= 4294960000u, qPrintable(QString::number(metres)));
        }
    }
};

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_speeddash"));
    QCoreApplication app(argc, argv);
    TestSpeedDash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_speeddash.moc"
