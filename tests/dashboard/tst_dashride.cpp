// The riding dashboard's live state against a session with the newest motor
// configuration: one set of values in, the figures out. This ride's sums,
// the moving Wh/km and the learnt best, range, the thermal headroom's last
// minute, the scales and the trip, on a clock the test moves.
#include "testhome.h"

#include "config/configparams.h"
#include "dashboard/dashinstruments.h"
#include "dashboard/dashride.h"
#include "protocol/datatypes.h"
#include "session/parametersetloader.h"
#include "session/preferences.h"
#include "session/ruxointerface.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

SETUP_VALUES standing()
{
    SETUP_VALUES v;
    v.num_ruxos = 1;
    v.v_in = 50;
    v.battery_level = 0.6;
    v.temp_mos = 30;
    v.temp_motor = 30;
    v.odometer = 500000;
    v.fault_str = QStringLiteral("FAULT_CODE_NONE");
    return v;
}

// `watts` drawn at `kmh`, the motor turning with it.
SETUP_VALUES riding(double kmh, double watts)
{
    SETUP_VALUES v = standing();
    v.current_in = watts / v.v_in;
    v.current_motor = 2 * v.current_in;
    v.speed = kmh / 3.6;
    v.rpm = kmh * 120;
    v.duty_now = kmh / 100;
    return v;
}

} // namespace

class TestDashRide : public QObject
{
    Q_OBJECT

    void set(const char *name, double value)
    {
        ConfigParams *mc = mRuxo->mcConfig();
        const QString key = QLatin1String(name);
        QVERIFY2(mc->hasParam(key), name);
        if (mc->isParamInt(key))
            mc->updateParamInt(key, int(value));
        else
            mc->updateParamDouble(key, value);
    }

    // A ride on the session whose clock is `mNowMs`.
    std::unique_ptr<DashRide> newRide()
    {
        auto ride = std::make_unique<DashRide>();
        ride->setSession(mRuxo);
        ride->setClock([this] { return mNowMs; });
        return ride;
    }

    // Feeds `v` after `seconds` more on the clock.
    void feed(DashRide &ride, const SETUP_VALUES &v, double seconds, double tripM = -1)
    {
        mNowMs += seconds * 1000;
        ride.takeValues(v, tripM);
    }

    RuxoInterface *mRuxo = nullptr;
    double mNowMs = 1000;

private Q_SLOTS:
    void initTestCase()
    {
        mRuxo = new RuxoInterface(this);
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->preferences()->setSpeedDashUseGps(false);
        set("l_current_max", 100);
        set("l_in_current_max", 50);
        set("l_watt_max", 0);
        set("si_battery_ah", 10);
        set("si_battery_cells", 13);
        set("l_temp_fet_start", 80);
        set("l_temp_motor_start", 100);
        set("foc_fw_current_max", 0);
    }

    // Before any values the page reads an example.
    void exampleBeforeTheFirstValues()
    {
        DashRide ride;
        QCOMPARE(ride.speedKmh(), 65.8);
        QCOMPARE(ride.phaseA(), 742.0);
        QCOMPARE(ride.engineTemp(), 87.0);
        QCOMPARE(ride.tripKm(), 243.7);
        QCOMPARE(ride.whKm(), -1.0);
        QCOMPARE(ride.rangeKm(), -1.0);
        // The motor, 2 degrees past its 85, is the part nearest its cutback.
        QCOMPARE(ride.headroomDeg(), -2.0);
        QCOMPARE(ride.headroomPart(), QStringLiteral("motor"));
        QCOMPARE(ride.powerHist()->count(), 0);
    }

    // The ride's time, distance, energy and top speed between samples: a gap
    // counts at most 2 s, standing adds no time or distance, regen counts
    // back.
    void rideSums_data()
    {
        QTest::addColumn<QList<double>>("gapsS");
        QTest::addColumn<QList<double>>("kmhs");
        QTest::addColumn<QList<double>>("watts");
        QTest::addColumn<double>("rideS");
        QTest::addColumn<double>("rideKm");
        QTest::addColumn<double>("rideWh");
        QTest::addColumn<double>("topKmh");

        // The first sample counts no time.
        QTest::newRow("first sample")
            << QList<double>{5} << QList<double>{36} << QList<double>{720} << 0.0 << 0.0 << 0.0 << 36.0;
        // 36 km/h for 2 s: 20 m; 720 W for 2 s: 0.4 Wh.
        QTest::newRow("steady") << QList<double>{0, 1, 1} << QList<double>{36, 36, 36}
                                << QList<double>{720, 720, 720} << 2.0 << 0.02 << 0.4 << 36.0;
        // A gap of 10 s counts 2 s.
        QTest::newRow("gap capped") << QList<double>{0, 10} << QList<double>{36, 36}
                                    << QList<double>{720, 720} << 2.0 << 0.02 << 0.4 << 36.0;
        // Standing draws but does not ride.
        QTest::newRow("standing") << QList<double>{0, 1, 1} << QList<double>{0, 0.5, 1}
                                  << QList<double>{36, 36, 36} << 0.0 << 0.0 << 0.02 << 1.0;
        // Regen gives back.
        QTest::newRow("regen") << QList<double>{0, 1, 1} << QList<double>{36, 36, 18}
                               << QList<double>{720, 720, -1440} << 2.0 << 0.015 << -0.2 << 36.0;
    }

    void rideSums()
    {
        QFETCH(QList<double>, gapsS);
        QFETCH(QList<double>, kmhs);
        QFETCH(QList<double>, watts);
        const auto ride = newRide();
        for (int i = 0; i < gapsS.size(); ++i)
            feed(*ride, riding(kmhs.at(i), watts.at(i)), gapsS.at(i));
        QTEST(ride->rideS(), "rideS");
        QFETCH(double, rideKm);
        QVERIFY2(qAbs(ride->rideKm() - rideKm) < 1e-9, qPrintable(QString::number(ride->rideKm())));
        QFETCH(double, rideWh);
        QVERIFY2(qAbs(ride->rideWh() - rideWh) < 1e-9, qPrintable(QString::number(ride->rideWh())));
        QTEST(ride->rideTopKmh(), "topKmh");
        const QList<qreal> speeds = ride->speedHist()->samples();
        QCOMPARE(speeds.size(), kmhs.size());
        for (int i = 0; i < kmhs.size(); ++i)
            QVERIFY(qAbs(speeds.at(i) - kmhs.at(i)) < 1e-9);
    }

    // Wh/km moves a tenth of the way to each reading above 8 km/h; a best is
    // learnt only after more than 30 readings in a row above 15 km/h, only
    // while the ride may keep it, and efficiency follows the reference.
    void movingUseAndTheLearntBest()
    {
        const auto ride = newRide();
        ride->setLearnsBest(true);
        QSignalSpy learnt(ride.get(), &DashRide::bestLearnt);
        // 500 W at 25 km/h: 20 Wh/km, the first reading as it is.
        feed(*ride, riding(25, 500), 0);
        QCOMPARE(ride->whKm(), 20.0);
        // 300 W at 25: 12 Wh/km; a tenth of the way: 19.2.
        feed(*ride, riding(25, 300), 0.1);
        QVERIFY(qAbs(ride->whKm() - 19.2) < 1e-9);
        // Below 8 km/h, or coasting, nothing is read.
        feed(*ride, riding(7, 300), 0.1);
        feed(*ride, riding(25, 0), 0.1);
        QVERIFY(qAbs(ride->whKm() - 19.2) < 1e-9);
        QCOMPARE(learnt.size(), 0);

        // 30 readings at 12 km/h (above 8, not above 15) learn nothing.
        for (int i = 0; i < 40; ++i)
            feed(*ride, riding(12, 240), 0.1);
        QCOMPARE(learnt.size(), 0);
        QCOMPARE(ride->bestWhKm(), -1.0);
        // The 31st steady reading above 15 km/h is the first best.
        for (int i = 0; i < 30; ++i)
            feed(*ride, riding(20, 200), 0.1);
        QCOMPARE(learnt.size(), 0);
        feed(*ride, riding(20, 200), 0.1);
        QCOMPARE(learnt.size(), 1);
        QCOMPARE(learnt.at(0).at(0).toDouble(), ride->whKm());
        QCOMPARE(ride->bestWhKm(), ride->whKm());
        // Against the best it has just set: 100 %.
        QCOMPARE(ride->efficiency(), 1.0);
        // A worse reading is no best; efficiency drops below 100 %.
        feed(*ride, riding(20, 600), 0.1);
        QCOMPARE(learnt.size(), 1);
        QVERIFY(ride->efficiency() < 1.0);

        // Against a target of 15 at a steady 20 Wh/km: 75 %.
        const auto target = newRide();
        target->setEffMode(QStringLiteral("target"));
        target->setEffTargetWhKm(15);
        feed(*target, riding(25, 500), 0);
        QCOMPARE(target->efficiency(), 0.75);

        // A ride that keeps nothing (the demo) learns no best.
        const auto demo = newRide();
        QSignalSpy none(demo.get(), &DashRide::bestLearnt);
        for (int i = 0; i < 60; ++i)
            feed(*demo, riding(20, 200), 0.1);
        QCOMPARE(none.size(), 0);
        QCOMPARE(demo->bestWhKm(), -1.0);
    }

    // Range on the pack's 468 Wh: the rolling use, then the ride's own
    // once it has covered a km.
    void rangeFromTheUse()
    {
        const auto ride = newRide();
        SETUP_VALUES v = riding(36, 720); // 20 Wh/km
        v.battery_level = 0.5;
        feed(*ride, v, 0);
        QCOMPARE(ride->packWh(), 10 * 13 * 3.6);
        QVERIFY(qAbs(ride->rangeKm() - 0.5 * 468 / 20) < 1e-9);
        QCOMPARE(ride->rangeHist()->count(), 0); // the sample went in before the use was known
        feed(*ride, v, 1);
        QCOMPARE(ride->rangeHist()->count(), 1);
        // 100 s at 36 km/h: 1 km on 20 Wh: the ride's own 20 Wh/km.
        for (int i = 0; i < 50; ++i)
            feed(*ride, v, 2);
        QVERIFY(ride->rideKm() >= 1.0);
        QVERIFY(qAbs(ride->rangeKm() - 0.5 * 468 / (ride->rideWh() / ride->rideKm())) < 1e-9);
    }

    // The headroom of the part nearest its cutback, and the minutes left at
    // the last minute's rate: older entries leave the log.
    void headroomOverTheLastMinute()
    {
        const auto ride = newRide();
        // Controller 80 - 30 = 50, motor 100 - 30 = 70: the controller.
        SETUP_VALUES v = standing();
        feed(*ride, v, 0);
        QCOMPARE(ride->headroomPart(), QStringLiteral("ctrl"));
        QCOMPARE(ride->headroomDeg(), 50.0);
        QCOMPARE(ride->cutbackMin(), -1.0);
        // Steady for two minutes: no estimate.
        for (int i = 0; i < 12; ++i)
            feed(*ride, v, 10);
        QCOMPARE(ride->cutbackMin(), -1.0);
        // Warming 1 degree each 10 s: 6 a minute. The log reaches back 60 s
        // only, so the steady start no longer counts once a minute passed.
        for (int i = 1; i <= 6; ++i) {
            v.temp_mos = 30 + i;
            feed(*ride, v, 10);
        }
        QCOMPARE(ride->headroomDeg(), 44.0);
        QVERIFY2(qAbs(ride->cutbackMin() - 44.0 / 6) < 1e-9, qPrintable(QString::number(ride->cutbackMin())));
        // Under 20 s of log (after a pause longer than the log) says nothing.
        feed(*ride, v, 120);
        QCOMPARE(ride->cutbackMin(), -1.0);
        QCOMPARE(ride->headroomHist()->latest(), 44.0);

        // The motor nearer, with a sensor: the motor.
        v.temp_motor = 90;
        feed(*ride, v, 1);
        QCOMPARE(ride->headroomPart(), QStringLiteral("motor"));
        QCOMPARE(ride->headroomDeg(), 10.0);
        // Without the sensor the controller counts.
        ConfigParams *mc = mRuxo->mcConfig();
        const QString sensor = QStringLiteral("m_motor_temp_sens_type");
        const int kept = mc->getParamEnum(sensor);
        mc->updateParamEnum(sensor, int(mc->getParamEnumNames(sensor).indexOf(QStringLiteral("Disabled"))));
        feed(*ride, v, 1);
        mc->updateParamEnum(sensor, kept);
        QCOMPARE(ride->headroomPart(), QStringLiteral("ctrl"));
        QCOMPARE(ride->headroomDeg(), 80.0 - 36);
    }

    // Time past nominal: any of phase, power or battery amps past its share.
    void pastNominalRuns()
    {
        const auto ride = newRide();
        // 50 A of 50: past the battery's 0.75.
        const SETUP_VALUES hard = riding(30, 2500);
        const SETUP_VALUES easy = riding(30, 500);
        feed(*ride, hard, 0);
        feed(*ride, hard, 1);
        feed(*ride, hard, 1);
        QCOMPARE(ride->pastNomS(), 2.0);
        QCOMPARE(ride->pastNomRunS(), 2.0);
        feed(*ride, easy, 1);
        QCOMPARE(ride->pastNomRunS(), 0.0);
        feed(*ride, hard, 1);
        QCOMPARE(ride->pastNomS(), 3.0);
        QCOMPARE(ride->pastNomRunS(), 1.0);
        QCOMPARE(ride->pastNomLongestS(), 2.0);
    }

    // The scales from the configuration; ratings set the nominal points.
    void scalesAndRatings()
    {
        const auto ride = newRide();
        QSignalSpy phaseMax(ride.get(), &DashRide::phaseAMaxChanged);
        QSignalSpy powerNom(ride.get(), &DashRide::powerNomChanged);
        SETUP_VALUES v = standing();
        v.num_ruxos = 2;
        feed(*ride, v, 0);
        QCOMPARE(ride->phaseAMax(), 200.0);
        QCOMPARE(ride->battAMax(), 100.0);
        QCOMPARE(ride->powerKwMax(), 5.0);
        QCOMPARE(phaseMax.size(), 1);
        ride->setRatings(QStringLiteral(R"({"powerW":2500,"motorA":50,"batteryA":25})"));
        feed(*ride, v, 0.1);
        QCOMPARE(ride->powerNom(), 0.5);
        QCOMPARE(ride->phaseNom(), 0.25);
        QCOMPARE(ride->battNom(), 0.25);
        QCOMPARE(powerNom.size(), 1);
        // Unreadable ratings count as none.
        ride->setRatings(QStringLiteral("{powerW"));
        feed(*ride, v, 0.1);
        QCOMPARE(ride->powerNom(), 0.75);
        QCOMPARE(phaseMax.size(), 1);
    }

    // The same reply again changes only what the time between them moves:
    // each figure signals only when it changes.
    void signalsOnlyWhatChanged()
    {
        const auto ride = newRide();
        feed(*ride, riding(36, 720), 0);
        feed(*ride, riding(36, 720), 0.1);
        std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
        const QMetaObject *meta = ride->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            if (p.hasNotifySignal())
                spies.emplace_back(QString::fromLatin1(p.name()),
                                   std::make_unique<QSignalSpy>(ride.get(), p.notifySignal()));
        }
        feed(*ride, riding(36, 720), 0.1);
        QStringList fired;
        for (const auto &[name, spy] : spies) {
            QVERIFY2(spy->size() <= 1, qPrintable(name));
            if (!spy->isEmpty())
                fired << name;
        }
        // The average speed may move in its last digit.
        fired.removeOne(QStringLiteral("rideAvgKmh"));
        fired.sort();
        QCOMPARE(fired, QStringList({"rideKm", "rideS", "rideWh"}));
    }

    // The trip: the ride's own from its first total, or the kept one; a total
    // below the start starts again.
    void tripOwnOrKept()
    {
        const auto ride = newRide();
        SETUP_VALUES v = standing();
        feed(*ride, v, 0);
        QCOMPARE(ride->totalKm(), 500.0);
        QCOMPARE(ride->tripKm(), 0.0);
        v.odometer = 501500;
        feed(*ride, v, 1);
        QCOMPARE(ride->tripKm(), 1.5);
        v.odometer = 400000;
        feed(*ride, v, 1);
        QCOMPARE(ride->tripKm(), 0.0);
        // Without an odometer, the distance since the controller started.
        v.odometer = 0;
        v.tachometer_abs = 402000;
        feed(*ride, v, 1);
        QCOMPARE(ride->totalKm(), 402.0);
        QCOMPARE(ride->tripKm(), 2.0);
        ride->resetTrip();
        QCOMPARE(ride->tripKm(), 0.0);
        // The kept trip is shown as it is.
        feed(*ride, v, 1, 12345);
        QCOMPARE(ride->tripKm(), 12.345);
    }

    // The demo ride's map gives the same figures as the values themselves.
    void takesTheDemoRidesMap()
    {
        const QVariantMap demo = DashInstruments::demoAt(30);
        const auto fromMap = newRide();
        const auto fromValues = newRide();
        fromMap->take(demo);
        SETUP_VALUES v;
        v.num_ruxos = 1;
        v.v_in = demo.value("v_in").toDouble();
        v.current_in = demo.value("current_in").toDouble();
        v.current_motor = demo.value("current_motor").toDouble();
        v.speed = demo.value("speed").toDouble();
        v.rpm = demo.value("rpm").toDouble();
        v.duty_now = demo.value("duty_now").toDouble();
        v.temp_mos = demo.value("temp_mos").toDouble();
        v.temp_motor = demo.value("temp_motor").toDouble();
        v.battery_level = demo.value("battery_level").toDouble();
        v.tachometer_abs = demo.value("tachometer_abs").toDouble();
        v.fault_str = demo.value("fault_str").toString();
        fromValues->take(QVariant::fromValue(v));
        for (const char *name : {"speedKmh", "powerKw", "phaseA", "battA", "ctrlTemp", "engineTemp",
                                 "battPct", "totalKm", "rpmMax"})
            QCOMPARE(fromMap->property(name), fromValues->property(name));
        QVERIFY(fromMap->speedKmh() > 20);
        QCOMPARE(fromMap->fault(), QString());
        // A fault's name without its prefix.
        fromMap->take(DashInstruments::demoAt(53.5));
        QCOMPARE(fromMap->fault(), QStringLiteral("OVER_TEMP_FET"));
    }
};

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_dashride"));
    QGuiApplication app(argc, argv);
    TestDashRide test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dashride.moc"
