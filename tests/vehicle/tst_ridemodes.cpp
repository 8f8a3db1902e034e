// Ride modes: the record and its checks, the plan of one controller's
// limits, the saved list and the PIN, and applying a mode to the fake
// board's controllers (temporary limits, then the throttle curve).
#include "testhome.h"
#include "vehiclefixture.h"

#include "vehicle/ridemode.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Going through RideMode gives the map every key toMap() writes, with the defaults for what is not
// passed in, so a test can spoil one key and leave the rest sound.
QVariantMap modeMap(const QString &name, double drive = 1, bool legal = false, double topKmh = 0)
{
    RideMode m;
    m.name = name;
    m.drive = drive;
    m.legal = legal;
    m.topKmh = topKmh;
    return m.toMap();
}

// The values a mode is planned from. 14 poles are 7 pole pairs, which with gear 1 and a 0.5 m
// wheel match the numbers in plan(). An erpm or watt of 0 stands for no limit.
QMap<QString, double> motor(double erpm, double watt, double inMax)
{
    return {{QStringLiteral("si_motor_poles"), 14},     {QStringLiteral("si_gear_ratio"), 1},
            {QStringLiteral("si_wheel_diameter"), 0.5}, {QStringLiteral("l_max_erpm"), erpm},
            {QStringLiteral("l_watt_max"), watt},       {QStringLiteral("l_in_current_max"), inMax},
            {QStringLiteral("l_in_current_min"), -20},  {QStringLiteral("l_current_max_scale"), 1}};
}

// NaN compares false with everything, so a check written as "below 0 or above 1" would let it
// through. The NaN rows of check_data() are there for that.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

} // namespace

class TestRideModes : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<VehicleFixture> f;

    // The legal mode turned on and in force, with a PIN.
    void legalInForceWithPin()
    {
        // Index 3 is the legal mode of the default list, so this needs settings in which no other
        // list has been saved.
        QVariantList modes = f->vehicle->rideModes();
        QVariantMap legal = modes.at(3).toMap();
        legal[QStringLiteral("enabled")] = true;
        modes[3] = legal;
        QCOMPARE(f->vehicle->saveRideModes(modes), QString());
        // Written straight to the settings because applying the mode would need a connected
        // controller, and leavingTheLegalModeWithoutAPin() has none.
        QSettings().setValue(QStringLiteral("simple/rideModeNow"), QStringLiteral("Legal"));
        // No PIN is set yet, so the current one is given as empty.
        QCOMPARE(f->vehicle->setRideModePin(QString(), QStringLiteral("2468")), QString());
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_ridemodes")); }
    // The tests count on empty settings at their start: pin() expects no PIN, and
    // legalInForceWithPin() needs the four default modes although savingModes() stores a list of
    // two.
    void init() { f = std::make_unique<VehicleFixture>(); }
    void cleanup() { f.reset(); }

    void modeFromAMap()
    {
        // Two keys are given. The name loses its outer spaces, and the missing keys take their
        // defaults: full battery, a linear response and a ramp of -1.
        const RideMode m = RideMode::fromMap(
            {{QStringLiteral("name"), QStringLiteral("  Hill  ")}, {QStringLiteral("drive"), 0.7}});
        QCOMPARE(m.name, QStringLiteral("Hill"));
        QCOMPARE(m.drive, 0.7);
        QCOMPARE(m.battery, 1.0);
        QCOMPARE(m.response, QStringLiteral("linear"));
        QCOMPARE(m.rampS, -1.0);
        QCOMPARE(m.toMap().size(), 10);
        // Going to a map and back must lose nothing, as each mode passes between the saved list
        // and its callers as a map. A new field has to be added to both directions and to the
        // count above.
        QCOMPARE(RideMode::fromMap(m.toMap()).toMap(), m.toMap());
    }

    void check_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error");
        // The space before the percent sign is a no-break space (U+00A0); an ordinary one would
        // fail the comparison.
        const QString share =
            QStringLiteral("Drive, braking and battery current are a share up to 100\u00a0%");
        const QString negative = QStringLiteral("Top speed and power can't be negative");
        QTest::newRow("sound") << "drive" << QVariant(0.5) << QString();
        // Drive may be 0 but battery may not, as the "battery 0" row shows: the two shares have
        // different lower ends.
        QTest::newRow("drive 0 passes") << "drive" << QVariant(0.0) << QString();
        QTest::newRow("no name") << "name" << QVariant(QStringLiteral("   "))
                                 << QStringLiteral("A mode needs a name");
        QTest::newRow("battery 0") << "battery" << QVariant(0.0) << share;
        QTest::newRow("regen above 1") << "regen" << QVariant(1.2) << share;
        QTest::newRow("drive NaN") << "drive" << QVariant(notANumber) << share;
        QTest::newRow("battery NaN") << "battery" << QVariant(notANumber) << share;
        QTest::newRow("top negative") << "topKmh" << QVariant(-1.0) << negative;
        QTest::newRow("top NaN") << "topKmh" << QVariant(notANumber) << negative;
        // Infinity is not negative, but it is refused with the same message as NaN and values
        // below zero.
        QTest::newRow("power infinite") << "powerW" << QVariant(inf) << negative;
        QTest::newRow("ramp NaN") << "rampS" << QVariant(notANumber)
                                  << QStringLiteral("The throttle ramp has to be a number of seconds");
        // The words are matched with their case, so "Smooth" is refused.
        QTest::newRow("response") << "response" << QVariant(QStringLiteral("Smooth"))
                                  << QStringLiteral("The throttle response is smooth, linear or sharp");
        // modeMap() leaves the top speed at 0, so turning on "legal" is enough to make the mode
        // unsound.
        QTest::newRow("legal without top")
            << "legal" << QVariant(true) << QStringLiteral("A legal mode needs a top speed");
    }
    void check()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        // One key is changed in an otherwise sound mode, so the error can come from that key
        // alone.
        QVariantMap map = modeMap(QStringLiteral("M"));
        map[key] = value;
        QCOMPARE(RideMode::fromMap(map).check(), error);
    }

    void plan()
    {
        // 25 km/h is 6.944 m/s. The wheel's circumference is 0.5 m times pi, or 1.571 m, which
        // gives 4.421 turns a second or 265.26 a minute; times 7 pole pairs that is 1856.81 ERPM.
        RideMode legal = RideMode::fromMap(modeMap(QStringLiteral("Legal"), 1, true, 25));
        // 7 pole pairs, gear 1, 0.5 m wheel: about 1856.8 ERPM, when the base is higher or none.
        QVERIFY(qAbs(RideModes::plan(legal, 1, 1, 7, 1, 0.5, 100000, 0, 30).erpmLimit - 1856.81) < 0.01);
        QVERIFY(qAbs(RideModes::plan(legal, 1, 1, 7, 1, 0.5, 0, 0, 30).erpmLimit - 1856.81) < 0.01);
        // The controller's own 1500 is below 1856.81 and stays: a mode may lower a limit but not
        // raise it.
        QCOMPARE(RideModes::plan(legal, 1, 1, 7, 1, 0.5, 1500, 0, 30).erpmLimit, 1500.0);
        // With a wheel diameter of 0 the speed can't be turned into ERPM, so the controller's own
        // limit is used and nothing is divided by zero.
        QCOMPARE(RideModes::plan(legal, 1, 1, 7, 1, 0, 1500, 0, 30).erpmLimit, 1500.0);

        RideMode power = RideMode::fromMap(modeMap(QStringLiteral("P")));
        power.powerW = 2000;
        power.battery = 0.5;
        power.drive = 0.6;
        // The mode's 2000 W are shared by two controllers, 1000 W each. A base of 0 counts as no
        // limit, a base of 800 is lower and wins, and a base of 1500 gives way to the 1000.
        QCOMPARE(RideModes::plan(power, 2, 1, 7, 1, 0.5, 0, 0, 30).powerLimit, 1000.0);
        QCOMPARE(RideModes::plan(power, 2, 1, 7, 1, 0.5, 0, 800, 30).powerLimit, 800.0);
        QCOMPARE(RideModes::plan(power, 2, 1, 7, 1, 0.5, 0, 1500, 30).powerLimit, 1000.0);
        // The battery share works on this controller's own limit, 30 A times 0.5, and is not
        // divided by the number of controllers.
        QCOMPARE(RideModes::plan(power, 2, 1, 7, 1, 0.5, 0, 1500, 30).batteryLimit, 15.0);
        // The mode's drive multiplies the scale the controller already has: 0.6 times 0.5 is 0.3.
        QCOMPARE(RideModes::plan(power, 2, 0.5, 7, 1, 0.5, 0, 1500, 30).driveShare, 0.3);
    }

    void helpers()
    {
        QCOMPARE(RideModes::throttleExp(QStringLiteral("smooth")), -1.0);
        QCOMPARE(RideModes::throttleExp(QStringLiteral("sharp")), 1.0);
        QCOMPARE(RideModes::throttleExp(QStringLiteral("linear")), 0.0);
        QList<RideMode> modes = RideModes::defaults();
        QCOMPARE(modes.size(), 4);
        QVERIFY(RideModes::stored(modes.at(2), modes)); // no legal mode turned on
        // Once a legal mode is turned on, it is the one that gets stored and the others are sent
        // for now only, so the same mode at index 2 changes its answer.
        modes[3].enabled = true;
        QVERIFY(!RideModes::stored(modes.at(2), modes));
        QVERIFY(RideModes::stored(modes.at(3), modes));
        // A fixed PIN and salt with their expected hash. If the way of hashing changed, PINs
        // already saved in the settings would no longer match.
        QCOMPARE(RideModes::pinHash(QStringLiteral("2468"),
                                    QStringLiteral("0f2c3c4e-1111-4222-8333-944445555666")),
                 QStringLiteral("d59fe7a637a3639d9d74395c459587e9e4b65e9395b5205dd672015c957dd64b"));
    }

    void savingModes()
    {
        // Nothing is saved yet, so the list is the four defaults.
        QCOMPARE(f->vehicle->rideModes().size(), 4);
        // Names are compared without regard to case; the message shows the later spelling.
        QCOMPARE(f->vehicle->saveRideModes({modeMap(QStringLiteral("eco")), modeMap(QStringLiteral("Eco"))}),
                 QStringLiteral("Two modes are called Eco"));
        QCOMPARE(f->vehicle->saveRideModes(
                     {modeMap(QStringLiteral("A"), 1, true, 25), modeMap(QStringLiteral("B"), 1, true, 25)}),
                 QStringLiteral("There can be one legal mode"));
        // The mode's own check() runs for the whole list, and its message is given the mode's name
        // in front so that the user can tell which one is meant.
        QVariantMap noBattery = modeMap(QStringLiteral("Hill"));
        noBattery[QStringLiteral("battery")] = 0;
        QCOMPARE(f->vehicle->saveRideModes({noBattery}),
                 QStringLiteral("Hill: Drive, braking and battery current are a share up to 100\u00a0%"));
        // After three refused lists the key doesn't exist: everything is checked before anything
        // is written.
        QVERIFY(!QSettings().contains(QStringLiteral("simple/rideModes")));

        QCOMPARE(
            f->vehicle->saveRideModes({modeMap(QStringLiteral(" Hill ")), modeMap(QStringLiteral("Flat"))}),
            QString());
        const QVariantList saved = f->vehicle->rideModes();
        // Saving replaces the list, so there are two modes and not the defaults plus two. The name
        // was stored without its outer spaces.
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Hill"));
    }

    void pin()
    {
        QVERIFY(!f->vehicle->rideModePinSet());
        QCOMPARE(f->vehicle->setRideModePin(QString(), QStringLiteral("246")),
                 QStringLiteral("A PIN needs four or more digits"));
        QCOMPARE(f->vehicle->setRideModePin(QString(), QStringLiteral("2468")), QString());
        QVERIFY(f->vehicle->rideModePinSet());
        QSettings settings;
        const QString salt = settings.value(QStringLiteral("simple/rideModePinSalt")).toString();
        // 36 characters is the length of a UUID written without braces, the same form as the salt
        // in helpers().
        QCOMPARE(salt.size(), 36);
        // The settings hold the hash instead of the digits, and it can be computed again from the
        // salt kept beside it.
        QCOMPARE(settings.value(QStringLiteral("simple/rideModePin")).toString(),
                 RideModes::pinHash(QStringLiteral("2468"), salt));

        // A refused change leaves the old PIN in force: 2468 is still accepted on the next line.
        QCOMPARE(f->vehicle->setRideModePin(QStringLiteral("1111"), QStringLiteral("1357")),
                 QStringLiteral("That is not the current PIN"));
        QCOMPARE(f->vehicle->setRideModePin(QStringLiteral("2468"), QStringLiteral("1357")), QString());
        const QString newSalt = QSettings().value(QStringLiteral("simple/rideModePinSalt")).toString();
        // Each new PIN brings a new salt, so the hash has to be computed with the salt that was
        // saved along with it.
        QVERIFY(newSalt != salt);
        // An empty PIN removes it; the salt stays.
        QCOMPARE(f->vehicle->setRideModePin(QStringLiteral("1357"), QString()), QString());
        QVERIFY(!f->vehicle->rideModePinSet());
        QCOMPARE(QSettings().value(QStringLiteral("simple/rideModePinSalt")).toString(), newSalt);
    }

    void gatesBeforeAnyController()
    {
        f->controllers->controller(-1, motor(100000, 0, 30));
        QVERIFY(f->connect());
        // Drops what connecting has sent, so that the count further down covers just the attempts
        // to apply a mode.
        f->board->received.clear();
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Legal"), {}),
                 QStringLiteral("The legal mode is not turned on"));
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Turbo"), {}),
                 QStringLiteral("No mode called Turbo"));

        legalInForceWithPin();
        // "pin" is a signal for the caller to ask for the PIN, not a sentence to show. It comes
        // when none was given; a wrong one gets a message instead.
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Sport"), {}), QStringLiteral("pin"));
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Sport"), QStringLiteral("1111")),
                 QStringLiteral("That is not the PIN"));
        // Four attempts were refused, and none of them sent the board a single packet: the mode's
        // name, its being turned on and the PIN are all checked first.
        QCOMPARE(f->board->received.size(), 0);
        // Applying the legal mode again doesn't leave it, so no PIN is asked even though one is
        // set.
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Legal"), {}), QString());
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Sport"), QStringLiteral("2468")), QString());
        QCOMPARE(f->vehicle->rideModeNow(), QStringLiteral("Sport"));
    }

    void leavingTheLegalModeWithoutAPin()
    {
        // The legal mode stays in force while its PIN is removed, which makes the missing PIN the
        // reason the gate opens.
        legalInForceWithPin();
        QCOMPARE(f->vehicle->setRideModePin(QStringLiteral("2468"), QString()), QString());
        // Past the gate; no link to send it on.
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Sport"), {}),
                 QStringLiteral("Not connected to a controller"));
    }

    // Eco on a board with node 5: temporary limits to each, the throttle
    // curve only where an application reads the throttle.
    void applyingAMode()
    {
        // Only the board is given an application that reads the throttle; node 5 gets none, so
        // that the test can tell whether its application configuration is left alone.
        QMap<QString, double> adc{{QStringLiteral("app_to_use"), 2}};
        FakeBoard::ConfigStore &board = f->controllers->controller(-1, motor(100000, 0, 30), adc);
        // Node 5 differs from the board in each limit, with no ERPM limit, 1500 W and 50 A, so
        // limits mixed up between the two would show.
        FakeBoard::ConfigStore &five = f->controllers->controller(5, motor(0, 1500, 50));
        QVERIFY(f->connect());

        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Eco"), {}), QString());
        QCOMPARE(f->vehicle->rideModeNow(), QStringLiteral("Eco"));
        const QList<FakeBoardVehicle::TempLimits> sentBoard = f->controllers->tempLimits(-1);
        const QList<FakeBoardVehicle::TempLimits> sentFive = f->controllers->tempLimits(5);
        QCOMPARE(sentBoard.size(), 1);
        QCOMPARE(sentFive.size(), 1);
        const FakeBoardVehicle::TempLimits &b = sentBoard.first();
        QVERIFY(b.store); // no legal mode turned on
        // Each controller is sent limits planned for it alone. It has to acknowledge them, but
        // must not pass them on over CAN or divide them again.
        QVERIFY(b.ack && !b.forwardCan && !b.divide);
        // Eco's drive of 0.6 times the controller's scale of 1. The tolerance is wider than
        // QCOMPARE's to allow for rounding in the packet.
        QVERIFY(qAbs(b.limits.current_max_scale - 0.6) < 1e-6);
        QCOMPARE(b.limits.current_min_scale, 1.0);
        // Eco has no top speed that would lower this, so the controller's own limit is sent back
        // unchanged, as are the battery currents below.
        QCOMPARE(b.limits.erpm_or_speed_max, 100000.0);
        QCOMPARE(b.inMin, -20.0);
        QCOMPARE(b.inMax, 30.0);
        // 50 A and 1500 W are node 5's own values; the board has 30 A and no power limit.
        QCOMPARE(sentFive.first().inMax, 50.0);
        QCOMPARE(sentFive.first().limits.watt_max, 1500.0);
        // The board reads the throttle through the ADC application: smooth,
        // stored (one write, in two copies).
        QCOMPARE(board.appWrites, 2);
        QCOMPARE(f->controllers->appValue(-1, QStringLiteral("app_adc_conf.throttle_exp")), -1.0);
        // Both kinds of write are added up, so that neither a stored nor a temporary one can slip
        // by.
        QCOMPARE(five.appWrites + five.appNoStoreWrites, 0);
        // Nothing of the motor configurations was written.
        QCOMPARE(board.mcWrites + five.mcWrites, 0);
        // The controller's own limit is remembered under its CAN id, apart from what the mode
        // sent.
        QCOMPARE(QSettings().value(QStringLiteral("simple/modeBase/5/watt")).toDouble(), 1500.0);

        // With the legal mode turned on, another mode is sent without storing.
        QVariantList modes = f->vehicle->rideModes();
        QVariantMap legal = modes.at(3).toMap();
        legal[QStringLiteral("enabled")] = true;
        modes[3] = legal;
        QCOMPARE(f->vehicle->saveRideModes(modes), QString());
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Sport"), {}), QString());
        QVERIFY(!f->controllers->tempLimits(-1).last().store);
        // Sport's curve also goes out in two copies, this time without being stored; the sharp
        // response is the exponent of 1 below.
        QCOMPARE(board.appNoStoreWrites, 2);
        QCOMPARE(f->controllers->appValue(-1, QStringLiteral("app_adc_conf.throttle_exp")), 1.0);

        // The legal mode itself is stored, with its top speed on node 5's wheel.
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Legal"), {}), QString());
        QVERIFY(f->controllers->tempLimits(5).last().store);
        // Node 5 has no ERPM limit of its own (0), so the figure worked out in plan() for 25 km/h
        // is sent as it is.
        QVERIFY(qAbs(f->controllers->tempLimits(5).last().limits.erpm_or_speed_max - 1856.81) < 0.01);
        // Two stored writes from Eco and two from Legal; Sport in between added none.
        QCOMPARE(board.appWrites, 4);
    }

    void aSilentControllerEndsTheMode()
    {
        f->controllers->controller(-1, motor(100000, 0, 30));
        f->controllers->controller(5, motor(100000, 0, 30));
        QVERIFY(f->connect());
        // Shortens the wait for an acknowledgement that won't come. It has to be set before the
        // mode is applied.
        f->vehicle->setWaitMs(300);
        // Node 5 acknowledges something else: only the temporary limits' own
        // acknowledgement confirms the mode.
        f->board->canNode(5).answer(COMM_SET_MCCONF_TEMP, QByteArray(1, char(COMM_SET_MCCONF_TEMP_SETUP)));
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Eco"), {}),
                 QStringLiteral("CAN 5 did not confirm the mode"));
        // The board took the limits and node 5 did not confirm them, so no mode can be said to be
        // in force.
        QCOMPARE(f->vehicle->rideModeNow(), QString());
        // Forwarding to CAN has to be off again after the failure too, or the next commands would
        // go to node 5 instead of the connected board.
        QVERIFY(!f->session->commands()->getSendCan());
        // The board got its limits; the connected controller is read again.
        QCOMPARE(f->controllers->tempLimits(-1).size(), 1);
    }

    // Another vehicle connected later has a -1 too: it starts from its own
    // limits, not from those the first one had.
    void anotherVehicleDoesNotInheritTheBase()
    {
        f->controllers->controller(-1, motor(100000, 0, 30));
        QVERIFY(f->connect());
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Eco"), {}), QString());
        QCOMPARE(f->controllers->tempLimits(-1).last().limits.erpm_or_speed_max, 100000.0);

        // The UUID changes while the link stays up and the id is still -1, so the UUID is what
        // tells the two vehicles apart.
        f->board->board().firmware.uuid = QByteArray::fromHex("ffeeddccbbaa998877665544");
        f->controllers->controller(-1, motor(50000, 0, 20));
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Daily"), {}), QString());
        // Daily leaves the limits as they are, so these are the second vehicle's own 50000 ERPM
        // and 20 A. A base kept from the first would show up as 100000 and 30.
        QCOMPARE(f->controllers->tempLimits(-1).last().limits.erpm_or_speed_max, 50000.0);
        QCOMPARE(f->controllers->tempLimits(-1).last().inMax, 20.0);
    }
};

QTEST_GUILESS_MAIN(TestRideModes)
#include "tst_ridemodes.moc"
