/*
 * Checks how a session chooses the speed on its dash: a hub sensor first, then GPS, either as
 * measured or as a learned correction of the controller's speed, and otherwise the controller's
 * speed itself. The GPS trip and the learned ratio are tested alone, then through a whole session
 * with fixes fed by hand. Those session tests move a clock kept in the test object, while the NMEA
 * replay runs in real time. The sessions share one temporary settings store, so a preference
 * stored by one test can still be there for the tests declared after it.
 */
#include "../support/nmeareplay.h"
#include "commands/commands.h"
#include "config/configparam.h"
#include "config/configparams.h"
#include "session/ruxointerface.h"
#include "session/speedsources.h"

#include <QBuffer>
#include <QNmeaPositionInfoSource>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A GPS fix about `metres` north of 57 N, 11 E.
QGeoPositionInfo fixAt(double metresNorth, double groundSpeed = -1, double accuracy = 5)
{
    // One degree of latitude is 111194.93 m on a sphere of radius 6371 km, so 8 m north adds about
    // 0.000072 degrees. The real time stamped here does not space the fixes of ride(); the clock
    // installed by useClock() does.
    QGeoPositionInfo info(QGeoCoordinate(57.0 + metresNorth / 111194.93, 11.0),
                          QDateTime::currentDateTimeUtc());
    // A negative argument leaves the attribute unset, as from a receiver that does not measure it.
    // The default accuracy of 5 m lies within the 25 m a trip accepts.
    if (groundSpeed >= 0)
        info.setAttribute(QGeoPositionInfo::GroundSpeed, groundSpeed);
    if (accuracy >= 0)
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
    return info;
}

// A source that exists but never reports; fixes are fed by hand.
class SilentSource : public QGeoPositionInfoSource
{
public:
    using QGeoPositionInfoSource::QGeoPositionInfoSource;
    // Kept in a field of its own, without calling the base class, so that a test can compare what
    // the session asked for.
    void setUpdateInterval(int msec) override { interval = msec; }
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override { running = true; }
    void stopUpdates() override { running = false; }
    void requestUpdate(int) override {}
    int interval = 0;
    bool running = false;
};
} // namespace

class TestSpeedSources : public QObject
{
    Q_OBJECT

    QTemporaryDir mHome;
    // Milliseconds. It is not reset between tests and moves only forward, so tests rely on
    // differences, not on its value.
    qint64 mNow = 1'000'000;

    void useClock(SpeedSources *s)
    {
        // The lambda reads mNow at each call, so raising mNow ages fixes and hub speeds without
        // any sleeping.
        s->setClock([this] { return mNow; });
    }

    // Feeds fixes 1 s apart moving at `speed`, starting where the trip is.
    void ride(SpeedSources *s, double speed, int fixes, double &north)
    {
        for (int i = 0; i < fixes; ++i) {
            // The clock moves before the fix is taken, so `speed` metres in one second agree with
            // the reported ground speed. `north` is a reference, which lets the next call continue
            // the same track.
            mNow += 1000;
            north += speed;
            s->takeFix(fixAt(north, speed));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must run before the first session opens its settings; on Unix QSettings then keeps its
        // file in the temporary directory instead of the user's own configuration.
        qputenv("XDG_CONFIG_HOME", mHome.filePath(QStringLiteral("config")).toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("BrindlowTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_speedsources"));
    }

    void gpsTripAcceptsPlausibleFixes()
    {
        GpsTrip trip;
        trip.addFix(57, 11, 4, 5, 1000);
        QCOMPARE(trip.fixes, 1);
        QCOMPARE(trip.speedAt(1000, 3000), 4.0); // the first fix keeps its ground speed
        // An accuracy of -1 means unknown and does not bar the fix. Without a ground speed the
        // speed comes from the distance over the time: 0.0001 degrees are 11.12 m, in 1 s.
        trip.addFix(57.0001, 11, -1, -1, 2000);  // ~11.1 m in 1 s, no ground speed
        QCOMPARE(trip.fixes, 2);
        QVERIFY(qAbs(trip.speedAt(2000, 3000) - 11.12) < 0.05);
        QVERIFY(qAbs(trip.distanceM - 11.12) < 0.05);
        // Four fixes that must each be refused for a different reason. The count stays at 2, so
        // the next good fix is still measured against the one at 2000 ms.
        trip.addFix(57.0002, 11, 5, 30, 3000); // accuracy worse than 25 m
        trip.addFix(57.0002, 11, 5, 5, 2000);  // not newer
        trip.addFix(57.01, 11, 5, 5, 3000);    // ~1 km in 1 s
        trip.addFix(qQNaN(), 11, 5, 5, 3000);
        QCOMPARE(trip.fixes, 2);
        // The step east is about 0.06 m. The fix counts and its ground speed of 0.2 is taken, but
        // so small a step adds nothing to the distance, which keeps jitter at a standstill from
        // adding up.
        trip.addFix(57.0001, 11.000001, 0.2, qQNaN(), 4000); // standing: no distance
        QCOMPARE(trip.fixes, 3);
        QVERIFY(qAbs(trip.distanceM - 11.12) < 0.05);
        // The last fix is from 4000 ms. An age of exactly 3000 ms still counts; one millisecond
        // more gives -1, meaning no speed.
        QCOMPARE(trip.speedAt(7000, 3000), 0.2);
        QCOMPARE(trip.speedAt(7001, 3000), -1.0);
    }

    void speedScaleLearnsTheRatio()
    {
        SpeedScale scale;
        // The arguments are the GPS speed, the controller's speed and the motor current. A sample
        // is refused at low motor speed or low current, where the ratio would say nothing about
        // the configured speed factor.
        scale.addSample(10, 2, 5);  // motor too slow
        scale.addSample(10, 10, 1); // freewheeling
        QCOMPARE(scale.samples, 0);
        // 30 / 10 is 3, limited to 2. The first sample replaces the initial scale of 1 outright;
        // blended like later ones it would give 1.2.
        scale.addSample(30, 10, 5); // clamped to 2
        QCOMPARE(scale.scale, 2.0);
        scale.addSample(10, 10, 5);
        // Later samples are blended in with a weight of one fifth: 0.8 * 2.0 + 0.2 * 1.0 = 1.8.
        QCOMPARE(scale.scale, 0.8 * 2.0 + 0.2 * 1.0);
        QCOMPARE(scale.samples, 2);
        // At 1 A the motor counts as freewheeling, so the GPS speed of 7 is shown. With no GPS
        // speed (-1) the scaled speed is used instead: 10 * 1.8 = 18.
        QCOMPARE(scale.shown(10, 1, 7), 7.0);
        QCOMPARE(scale.shown(10, 1, -1), 18.0);
        scale.freewheel = false;
        QCOMPARE(scale.shown(10, 1, 7), 18.0);
        scale.reset();
        QCOMPARE(scale.scale, 1.0);
        // reset() forgets what was learned but keeps the freewheel choice, which is a preference
        // and not a measurement.
        QVERIFY(!scale.freewheel);
    }

    void hubSpeedLivesOneSecond_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Age of the message in milliseconds when it is asked for. An expected value of -1 stands
        // for no hub speed.
        QTest::addColumn<qint64>("after");
        QTest::addColumn<double>("expected");
        QTest::newRow("fresh") << QByteArray("hubspeed 4.5") << qint64(1000) << 4.5;
        QTest::newRow("aged out") << QByteArray("hubspeed 4.5") << qint64(1001) << -1.0;
        QTest::newRow("more text") << QByteArray("hubspeed 4.5 km") << qint64(0) << 4.5;
        QTest::newRow("trailing newline") << QByteArray("hubspeed 4.5\n") << qint64(0) << 4.5;
        // Exactly one space may stand between the word and the number, whereas text after the
        // number is ignored.
        QTest::newRow("second space") << QByteArray("hubspeed  4.5") << qint64(0) << -1.0;
        QTest::newRow("not a number") << QByteArray("hubspeed fast") << qint64(0) << -1.0;
        QTest::newRow("no value") << QByteArray("hubspeed ") << qint64(0) << -1.0;
        QTest::newRow("other message") << QByteArray("speed 4.5") << qint64(0) << -1.0;
        QTest::newRow("negative") << QByteArray("hubspeed -2") << qint64(0) << -1.0;
    }

    void hubSpeedLivesOneSecond()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, after);
        QFETCH(double, expected);
        RuxoInterface ruxo;
        useClock(ruxo.speedSources());
        // The controller's custom application data reaches the sources.
        Q_EMIT ruxo.commands()->customAppDataReceived(line);
        // The age counts from the moment the line arrived, so the clock may move only after the
        // signal. 1000 ms is still fresh, 1001 ms is not.
        mNow += after;
        QCOMPARE(ruxo.speedSources()->hubSpeed(), expected);
        // Without a hub speed the dash falls back to the controller's speed of 3. This relies on
        // the GPS option being off, as it is before dashSpeedWithGps() has run.
        const QVariantMap shown = ruxo.speedSources()->dashSpeed(3, 1);
        QCOMPARE(shown.value("label").toString(), expected >= 0 ? QString("Hub Sensor") : QString("Speed"));
        QCOMPARE(shown.value("speed").toDouble(), expected >= 0 ? expected : 3.0);
    }

    void dashSpeedWithGps()
    {
        RuxoInterface ruxo;
        SpeedSources *s = ruxo.speedSources();
        useClock(s);
        // Has to be installed before startSpeedGps(), which obtains the source from it; the cast
        // below relies on that type.
        s->setPositionSourceFactory([](QObject *parent) { return new SilentSource(parent); });
        ruxo.preferences()->setSpeedDashUseGps(true);
        ruxo.preferences()->setSpeedDashGpsScaled(false);
        ruxo.preferences()->setSpeedDashFreewheel(true);
        ruxo.speedSources()->startSpeedGps();
        QVERIFY(s->gpsRunning());
        QCOMPARE(static_cast<SilentSource *>(s->positionSource())->interval,
                 SpeedSources::gpsUpdateIntervalMs);

        // With the GPS option on and no fix yet, the dash shows 0 and says why, rather than
        // passing off the controller's 10 as a GPS speed.
        QVariantMap shown = ruxo.speedSources()->dashSpeed(10, 5);
        QCOMPARE(shown.value("label").toString(), QString("No GPS Fix"));
        QCOMPARE(shown.value("speed").toDouble(), 0.0);

        // A hub sensor wins over GPS.
        ruxo.takeHubSpeed("hubspeed 5.0", mNow);
        QCOMPARE(ruxo.speedSources()->dashSpeed(10, 5).value("label").toString(), QString("Hub Sensor"));
        // Two seconds exceed the one-second life of the hub speed, which would otherwise keep
        // hiding the GPS speed.
        mNow += 2000;

        // Scaled: three fixes at 8 m/s while the motor reports 10 m/s.
        ruxo.preferences()->setSpeedDashGpsScaled(true);
        double north = 0;
        mNow += 1000;
        s->takeFix(fixAt(north));
        QCOMPARE(ruxo.speedSources()->dashSpeed(10, 5).value("label").toString(),
                 QString("No GPS Fix")); // a first fix without ground speed: no speed yet
        // Each fix gives the ratio 8 / 10. The first sample sets the scale to 0.8 and the next two
        // leave it there.
        for (int i = 0; i < 3; ++i) {
            ride(s, 8, 1, north);
            // Asked often, each fix still gives one sample.
            ruxo.speedSources()->dashSpeed(10, 5);
            ruxo.speedSources()->dashSpeed(10, 5);
        }
        // Asking the dash is what takes the sample, at most once per fix: six calls on three fixes
        // give three samples.
        QCOMPARE(s->scale().samples, 3);
        QVERIFY(ruxo.speedSources()->gpsScaleReady());
        QVERIFY(qAbs(s->scale().scale - 0.8) < 1e-9);
        shown = ruxo.speedSources()->dashSpeed(10, 5);
        QCOMPARE(shown.value("label").toString(), QString("GPS Scaled"));
        QVERIFY(qAbs(shown.value("speed").toDouble() - 8.0) < 1e-9);
        // 20 * 0.8 = 16. No new fix has come, so the ratio 8 / 20 is not learned; as a sample it
        // would pull the result below 16.
        QCOMPARE(ruxo.speedSources()->updateGpsScaledSpeed(20, 5), 16.0);

        // Freewheeling at 1 A shows the GPS speed itself.
        shown = ruxo.speedSources()->dashSpeed(10, 1);
        QCOMPARE(shown.value("label").toString(), QString("GPS Speed"));
        QCOMPARE(shown.value("speed").toDouble(), 8.0);

        // Without a fix the ready scale still scales the controller's speed.
        mNow += 5000;
        // The last fix is now too old to use, but the scale learned from it stays ready: 10 * 0.8
        // = 8.
        shown = ruxo.speedSources()->dashSpeed(10, 5);
        QCOMPARE(shown.value("label").toString(), QString("GPS Scaled"));
        QVERIFY(qAbs(shown.value("speed").toDouble() - 8.0) < 1e-9);
        // Three steps of 8 m make 24 m.
        QVERIFY(ruxo.speedSources()->gpsDistance() > 23 && ruxo.speedSources()->gpsDistance() < 25);

        // Turning the option off leaves the source running; stopping ends it.
        ruxo.preferences()->setSpeedDashUseGps(false);
        QVERIFY(s->gpsRunning());
        QCOMPARE(ruxo.speedSources()->dashSpeed(10, 5).value("label").toString(), QString("Speed"));
        ruxo.speedSources()->stopSpeedGps();
        QVERIFY(!s->gpsRunning());
        QVERIFY(ruxo.speedSources()->gpsDistance() > 23); // kept until the next start
        ruxo.preferences()->setSpeedDashUseGps(true);
        ruxo.speedSources()->startSpeedGps();
        // Starting, not stopping, clears the trip and the learned scale, so the distance can still
        // be read after a ride.
        QCOMPARE(ruxo.speedSources()->gpsDistance(), 0.0);
        QCOMPARE(s->scale().samples, 0);
        ruxo.speedSources()->stopSpeedGps();
    }

    void gpsSpeedFromAnNmeaReplay()
    {
        RuxoInterface ruxo;
        SpeedSources *s = ruxo.speedSources();
        // Owned by the test object, so it outlives the session and the source that reads from it.
        // The source opens it itself.
        auto *buffer = new QBuffer(this);
        buffer->setData(nmeaRideReplay());
        s->setPositionSourceFactory([buffer](QObject *parent) {
            // Simulation mode plays the sentences back at the pace of their time stamps, hence the
            // real wait below and no useClock() here.
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            source->setDevice(buffer);
            return source;
        });
        ruxo.speedSources()->startSpeedGps();
        QVERIFY(QTest::qWaitFor([s] { return s->trip().fixes >= 2; }, 5000));
        QVERIFY(qAbs(ruxo.speedSources()->gpsSpeed() - 10.0) < 0.01); // 19.438 knots
        ruxo.speedSources()->stopSpeedGps();
    }

    void gpsProblemsAreReported()
    {
        RuxoInterface ruxo;
        SpeedSources *s = ruxo.speedSources();
        QSignalSpy status(&ruxo, &RuxoInterface::statusMessage);
        // A factory that returns null stands for a device without a receiver: the start ends with
        // a message and the speed reads -1.
        s->setPositionSourceFactory([](QObject *) { return nullptr; });
        ruxo.speedSources()->startSpeedGps();
        QCOMPARE(status.last().at(0).toString(), QString("No GPS on this device"));
        QVERIFY(!s->gpsRunning());
        QCOMPARE(ruxo.speedSources()->gpsSpeed(), -1.0);

        s->setPositionSourceFactory([](QObject *parent) { return new SilentSource(parent); });
        // A refusal ends the start before the source runs. The second argument, which would ask
        // the user, is null here; the undetermined case below supplies one.
        s->setPermission([] { return SpeedSources::Permission::Denied; }, nullptr);
        ruxo.speedSources()->startSpeedGps();
        QCOMPARE(status.last().at(0).toString(), QString("GPS speed needs location access"));
        QVERIFY(!s->gpsRunning());

        // The installed platform check reaches sessions made afterwards.
        SpeedSources::setDefaultPermissionCheck([] { return SpeedSources::Permission::Denied; });
        {
            RuxoInterface later;
            QSignalSpy laterStatus(&later, &RuxoInterface::statusMessage);
            later.speedSources()->setPositionSourceFactory(
                [](QObject *parent) { return new SilentSource(parent); });
            later.speedSources()->startSpeedGps();
            QCOMPARE(laterStatus.size(), 1);
            QVERIFY(!later.speedSources()->gpsRunning());
        }
        // The default check is static and outlives the sessions, so it is set back to Granted for
        // those made later.
        SpeedSources::setDefaultPermissionCheck([] { return SpeedSources::Permission::Granted; });

        std::function<void(bool)> pending;
        // With the permission undetermined, startSpeedGps() hands over a callback and returns. The
        // test keeps the callback and answers by hand, so that it can see the source start with
        // the answer and not before.
        s->setPermission([] { return SpeedSources::Permission::Undetermined; },
                         [&pending](std::function<void(bool)> answer) { pending = std::move(answer); });
        ruxo.preferences()->setSpeedDashUseGps(true);
        ruxo.speedSources()->startSpeedGps();
        QVERIFY(!s->gpsRunning());
        pending(true);
        QVERIFY(s->gpsRunning());
    }

    void speedFactorOfTheMotorConfiguration()
    {
        // Electrical revolutions per minute for 1 m/s: 14 poles are 7 pole pairs, and the wheel's
        // circumference is 0.5 * pi, so 7 * 60 / 1.5708 = 267.38.
        QVERIFY(qAbs(SpeedSources::speedFactor(14, 1.0, 0.5) - 7 * 60 / (0.5 * M_PI)) < 1e-9);
        QVERIFY(qAbs(SpeedSources::speedFactor(14, 1.0, 0.5) - 267.38) < 0.01);
        // A missing pole count, an undefined gear ratio or a wheel of no size gives 0 instead of
        // an infinite or undefined factor.
        QCOMPARE(SpeedSources::speedFactor(14, 1.0, 0.0), 0.0);
        QCOMPARE(SpeedSources::speedFactor(0, 1.0, 0.5), 0.0);
        QCOMPARE(SpeedSources::speedFactor(14, qQNaN(), 0.5), 0.0);

        ConfigParams mc;
        ConfigParam poles;
        poles.type = CFG_T_INT;
        poles.valInt = 14;
        mc.addParam(QStringLiteral("si_motor_poles"), poles);
        ConfigParam gear;
        gear.type = CFG_T_DOUBLE;
        gear.valDouble = 1.0;
        mc.addParam(QStringLiteral("si_gear_ratio"), gear);
        ConfigParam wheel = gear;
        wheel.valDouble = 0.5;
        mc.addParam(QStringLiteral("si_wheel_diameter"), wheel);
        // The overload reads the same three values by name from the configuration; 10 m/s make
        // 2673.8.
        QVERIFY(qAbs(SpeedSources::speedFactor(&mc) * 10 - 2673.8) < 0.05);
    }

    void preferencesOfThePages()
    {
        {
            RuxoInterface ruxo;
            QCOMPARE(ruxo.preferences()->speedDashGauges().size(), 6);
            QCOMPARE(ruxo.preferences()->speedDashGauges().first(), QString("motor_current"));
            // A list that does not hold six gauges is refused whole and the earlier choice stays.
            ruxo.preferences()->setSpeedDashGauges({"a", "b", "c", "d", "e"});
            QCOMPARE(ruxo.preferences()->speedDashGauges().first(), QString("motor_current"));
            ruxo.preferences()->setSpeedDashGauges({"a", "b", "c", "d", "e", "f"});
            QCOMPARE(ruxo.preferences()->speedDashGauges().last(), QString("f"));

            QSignalSpy units(&ruxo, &RuxoInterface::useImperialUnitsChanged);
            // The signal marks a real change only, so setting the current value must stay silent.
            // The value found here is put back afterwards, since it is stored.
            const bool was = ruxo.useImperialUnits();
            ruxo.preferences()->setUseImperialUnits(was);
            QCOMPARE(units.size(), 0);
            ruxo.preferences()->setUseImperialUnits(!was);
            QCOMPARE(units.size(), 1);
            ruxo.preferences()->setUseImperialUnits(was);

            QCOMPARE(ruxo.blePairings()->getBleName("AA:BB"), QString());
            QVERIFY(!ruxo.blePairings()->getBlePreferred("AA:BB"));
            ruxo.preferences()->setReconnectLastCan(false);
            QVERIFY(!ruxo.preferences()->reconnectLastCan());
            ruxo.preferences()->setSpeedDashFreewheel(false);
            // The preference reaches the scale of the running session at once, without a restart.
            QVERIFY(!ruxo.speedSources()->scale().freewheel);
            ruxo.preferences()->setSpeedDashBatteryShows("voltage");
            QVERIFY(!ruxo.connectTcpHubUuid("127.0.0.1:65101:none"));
        }
        // The first session is gone by now, so these values come from the store. The freewheel
        // choice must also reach the new session's scale without its setter being called.
        RuxoInterface again;
        QCOMPARE(again.preferences()->speedDashGauges().last(), QString("f"));
        QVERIFY(!again.preferences()->reconnectLastCan());
        QVERIFY(again.preferences()->scanCanOnConnect());
        QVERIFY(!again.preferences()->speedDashFreewheel());
        QVERIFY(!again.speedSources()->scale().freewheel);
        QCOMPARE(again.preferences()->speedDashBatteryShows(), QString("voltage"));
    }
};

QTEST_GUILESS_MAIN(TestSpeedSources)
#include "tst_speedsources.moc"
