// The vehicle's controllers and the per-controller write, with the speed
// limit, drive share and battery current written through it, against the
// fake board: a bridge with two motor controllers behind it, or a board that
// is a controller itself with one more on its bus; and every vehicle-wide
// write when one controller of three falls silent.
#include "testhome.h"
#include "vehiclefixture.h"

#include "vehicle/controllermemory.h"
#include "vehicle/vehicleprofiles.h"
#include "vehicle/vehiclespeedcheck.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QString maxErpm = QStringLiteral("l_max_erpm");
const QString inMax = QStringLiteral("l_in_current_max");
const QString scale = QStringLiteral("l_current_max_scale");

QMap<QString, double> motor(double poles, double wheel, double erpm, double batteryA)
{
    return {{QStringLiteral("si_motor_poles"), poles},
            {QStringLiteral("si_gear_ratio"), 1},
            {QStringLiteral("si_wheel_diameter"), wheel},
            {maxErpm, erpm},
            {inMax, batteryA},
            {scale, 1}};
}

} // namespace

class TestVehicleLimits : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<VehicleFixture> f;

    // A bridge board with nodes 10 and 20 behind it.
    void bridgeVehicle()
    {
        f->controllers->makeBridge();
        f->controllers->controller(10, motor(30, 0.7, 100000, 50));
        f->controllers->controller(20, motor(14, 0.5, 100000, 30));
        QVERIFY(f->connect());
        // The bridge holds no motor configuration: the closing re-read of
        // every run waits this long for nothing.
        f->vehicle->setWaitMs(1500);
    }
    // A board that is a controller, with node 5 behind it.
    void boardAndNodeFive()
    {
        f->controllers->controller(-1, motor(30, 0.7, 100000, 50));
        f->controllers->controller(5, motor(14, 0.5, 100000, 30));
        QVERIFY(f->connect());
    }
    // Once node 20 has received this many write copies, its silence is run
    // out (once).
    void runOutWhenNodeTwentyHas(int copies)
    {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(f->board.get(), &FakeBoard::payloadReceived, this, [this, copies, connection] {
            if (f->received(20, COMM_SET_MCCONF) != copies)
                return;
            disconnect(*connection);
            QTimer::singleShot(0, this, [this] { f->runOutOwedAcknowledgements(); });
        });
    }
    // The board a controller (it reads the throttle, and drives the others
    // over CAN), nodes 10 and 20 behind it; the vehicle is read once.
    void threeControllers()
    {
        const QMap<QString, double> throttle{{QStringLiteral("app_to_use"), 2},
                                             {QStringLiteral("app_adc_conf.ctrl_type"), 4},
                                             {QStringLiteral("app_adc_conf.multi_esc"), 1}};
        f->controllers->controller(-1, motor(30, 0.7, 100000, 50), throttle);
        f->controllers->controller(10, motor(30, 0.7, 100000, 50));
        f->controllers->controller(20, motor(30, 0.7, 100000, 50));
        QVERIFY(f->connect());
        QCOMPARE(f->vehicle->controllersOnBus().size(), 3);
    }
    // The controllers that received this command since the board's log was cleared.
    QList<int> receivedBy(int commandId) const
    {
        QList<int> nodes;
        for (int node : {-1, 10, 20}) {
            if (f->received(node, commandId) > 0)
                nodes << node;
        }
        return nodes;
    }
    double erpmOf(int node) const { return f->controllers->motorValue(node, maxErpm); }
    static bool has(const QString &key) { return QSettings().contains(key); }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_vehiclelimits")); }
    void init() { f = std::make_unique<VehicleFixture>(); }
    void cleanup() { f.reset(); }

    void noLinkNoVehicle()
    {
        QCOMPARE(f->vehicle->setSpeedLimit(qQNaN()), QStringLiteral("The speed limit has to be a number"));
        QCOMPARE(f->vehicle->setSpeedLimit(25), QStringLiteral("Not connected to a controller"));
        const QVariantList bus = f->vehicle->controllersOnBus();
        QCOMPARE(bus.size(), 1);
        QCOMPARE(bus.at(0).toMap().value(QStringLiteral("error")).toString(),
                 QStringLiteral("Not connected to a controller"));
        QCOMPARE(f->vehicle->vehicleControllerList(), QVariantList());
    }

    void aBridgeIsNoMemberOfItsVehicle()
    {
        bridgeVehicle();
        const QVariantList list = f->vehicle->vehicleControllerList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toMap().value(QStringLiteral("id")).toInt(), 10);
        QCOMPARE(list.at(0).toMap().value(QStringLiteral("name")).toString(),
                 QStringLiteral("CAN 10 (FAKE75)"));
        QCOMPARE(list.at(1).toMap().value(QStringLiteral("id")).toInt(), 20);

        const QVariantList bus = f->vehicle->controllersOnBus();
        QCOMPARE(bus.size(), 2);
        const QVariantMap ten = bus.at(0).toMap(), twenty = bus.at(1).toMap();
        QCOMPARE(ten.value(QStringLiteral("id")).toInt(), 10);
        QCOMPARE(ten.value(QStringLiteral("polePairs")).toInt(), 15);
        QCOMPARE(twenty.value(QStringLiteral("polePairs")).toInt(), 7);
        QCOMPARE(ten.value(QStringLiteral("batteryMax")).toDouble(), 50.0);
        QCOMPARE(twenty.value(QStringLiteral("batteryMax")).toDouble(), 30.0);
        QCOMPARE(twenty.value(QStringLiteral("wheel")).toDouble(), 0.5);
        QCOMPARE(ten.value(QStringLiteral("maxErpm")).toDouble(), 100000.0);
        // Read, not written.
        QCOMPARE(f->received(10, COMM_SET_MCCONF) + f->received(20, COMM_SET_MCCONF), 0);

        // Forwarding to node 10 does not make the bridge look like it: the
        // board is asked with forwarding off.
        f->session->commands()->setSendCan(true, 10);
        const QVariantList forwarded = f->vehicle->vehicleControllerList();
        QCOMPARE(forwarded.size(), 2);
        QCOMPARE(forwarded.at(0).toMap().value(QStringLiteral("id")).toInt(), 10);
    }

    // The writes the vehicle profiles and traction control build on.
    void oneControllerAndTheAppConfigurations()
    {
        bridgeVehicle();
        VehicleRun run(*f->session, 1500);
        QCOMPARE(run.writeSettingsTo(20, {{inMax, 40, QString()}}), QString());
        QCOMPARE(f->controllers->motorValue(20, inMax), 40.0);
        QVERIFY(run.writeSettingsTo(20, {{inMax, 4000, QString()}}).contains(QStringLiteral("(0 to 500)")));
        f->board->canNode(20).configs->silentOnWrites = true;
        runOutWhenNodeTwentyHas(4);
        QCOMPARE(run.writeSettingsTo(20, {{inMax, 35, QString()}}),
                 QStringLiteral("CAN 20 did not confirm the write"));

        const QString exp = QStringLiteral("app_adc_conf.throttle_exp");
        QList<int> visited;
        QCOMPARE(run.eachAppController([&](const VehicleController &c, ConfigParams *app, QString *) {
            visited << c.id;
            app->updateParamDouble(exp, 1);
            return c.id == 10;
        }),
                 QString());
        QCOMPARE(visited, (QList<int>{10, 20}));
        QCOMPARE(f->controllers->appValue(10, exp), 1.0);
        QVERIFY(f->controllers->appValue(20, exp) != 1.0);

        f->board->canNode(20).silence(COMM_GET_APPCONF);
        const int appReads = f->received(-1, COMM_GET_APPCONF);
        QCOMPARE(
            run.eachAppController([](const VehicleController &, ConfigParams *, QString *) { return false; }),
            QStringLiteral("Could not read the app settings of CAN 20"));
        // The closing read of the app settings happens after a failure too.
        QTRY_COMPARE(f->received(-1, COMM_GET_APPCONF), appReads + 1);
    }

    void speedLimitOnAndOff()
    {
        bridgeVehicle();
        QCOMPARE(f->vehicle->setSpeedLimit(25), QString());
        QVERIFY(qAbs(erpmOf(10) - 2842.05) < 0.01);
        QVERIFY(qAbs(erpmOf(20) - 1856.81) < 0.01);
        QCOMPARE(QSettings().value(ControllerMemory::maxErpmBeforeKey(10)).toDouble(), 100000.0);

        // A later limit keeps the limit from before the first.
        QCOMPARE(f->vehicle->setSpeedLimit(30), QString());
        QVERIFY(qAbs(erpmOf(10) - 3410.46) < 0.01);
        QCOMPARE(QSettings().value(ControllerMemory::maxErpmBeforeKey(10)).toDouble(), 100000.0);

        QCOMPARE(f->vehicle->setSpeedLimit(0), QString());
        QCOMPARE(erpmOf(10), 100000.0);
        QCOMPARE(erpmOf(20), 100000.0);
        QVERIFY(!has(ControllerMemory::maxErpmBeforeKey(10)));
        QVERIFY(!has(ControllerMemory::maxErpmBeforeKey(20)));

        // No limit on: nothing is written.
        const int writes = f->received(10, COMM_SET_MCCONF) + f->received(20, COMM_SET_MCCONF);
        QCOMPARE(f->vehicle->setSpeedLimit(0), QString());
        QCOMPARE(f->received(10, COMM_SET_MCCONF) + f->received(20, COMM_SET_MCCONF), writes);
    }

    // The limits before are on the disk before any controller is written:
    // when the settings cannot be saved, none is, and nothing stays
    // recorded. The same holds for the limits before a ride mode.
    void noControllerIsChangedWithoutItsLimitBeforeSaved()
    {
        bridgeVehicle();
        const QString file = QSettings().fileName();
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file)); // the settings file cannot be written
        const auto restore = qScopeGuard([&file] { QDir(file).removeRecursively(); });
        QCOMPARE(f->vehicle->setSpeedLimit(25),
                 QStringLiteral("The settings could not be saved, so no controller was changed"));
        QCOMPARE(f->received(10, COMM_SET_MCCONF) + f->received(20, COMM_SET_MCCONF), 0);
        QCOMPARE(erpmOf(10), 100000.0);
        QVERIFY(!has(ControllerMemory::maxErpmBeforeKey(10)));

        f->runOutPendingRequests();
        QVERIFY(f->vehicle
                    ->saveRideModes({QVariantMap{{QStringLiteral("name"), QStringLiteral("Eco")},
                                                 {QStringLiteral("drive"), 0.6}}})
                    .isEmpty());
        QCOMPARE(f->vehicle->applyRideMode(QStringLiteral("Eco"), QString()),
                 QStringLiteral("The settings could not be saved, so CAN 10 was left as it is"));
        QCOMPARE(f->received(10, COMM_SET_MCCONF_TEMP), 0);
    }

    // The limit before belongs to the controller it was taken from: another
    // board on the same id has none to put back.
    void theLimitBeforeIsTheControllersOwn()
    {
        f->controllers->controller(-1, motor(30, 0.7, 100000, 50));
        QVERIFY(f->connect());
        QCOMPARE(f->vehicle->setSpeedLimit(25), QString());
        f->board->board().firmware.uuid = QByteArray::fromHex("ffeeddccbbaa998877665544");
        const int writes = f->received(-1, COMM_SET_MCCONF);
        QCOMPARE(f->vehicle->setSpeedLimit(0), QString());
        QCOMPARE(f->received(-1, COMM_SET_MCCONF), writes);
        QVERIFY(qAbs(erpmOf(-1) - 2842.05) < 0.01);
    }

    void limitsOutsideTheControllersOwnAreRefused_data()
    {
        QTest::addColumn<double>("wheel");
        QTest::addColumn<double>("kmh");
        QTest::addColumn<QString>("error");
        QTest::newRow("no wheel") << 0.0 << 25.0 << QStringLiteral("A controller has no wheel size set");
        // The controller's layout takes up to 500000 ERPM.
        QTest::newRow("past the layout") << 0.05 << 900.0 << QStringLiteral("(0 to 500000)");
    }
    void limitsOutsideTheControllersOwnAreRefused()
    {
        QFETCH(double, wheel);
        QFETCH(double, kmh);
        QFETCH(QString, error);
        f->controllers->controller(-1, motor(30, wheel, 100000, 50));
        QVERIFY(f->connect());
        const QString result = f->vehicle->setSpeedLimit(kmh);
        QVERIFY2(result.contains(error), qPrintable(result));
        QCOMPARE(f->received(-1, COMM_SET_MCCONF), 0);
        QCOMPARE(erpmOf(-1), 100000.0);
    }

    // Node 10 acknowledges both copies of its write, node 20 none: the run
    // is not reported done, and only the confirmed controller's key goes.
    void aSilentControllerIsNotReportedDone()
    {
        bridgeVehicle();
        QCOMPARE(f->vehicle->setSpeedLimit(25), QString());
        f->board->canNode(20).configs->silentOnWrites = true;
        runOutWhenNodeTwentyHas(4);
        QCOMPARE(f->vehicle->setSpeedLimit(0), QStringLiteral("A controller did not confirm the write"));
        QCOMPARE(erpmOf(10), 100000.0);
        QVERIFY(!has(ControllerMemory::maxErpmBeforeKey(10)));
        // Node 20 took the write but never confirmed it: its limit before is kept.
        QCOMPARE(QSettings().value(ControllerMemory::maxErpmBeforeKey(20)).toDouble(), 100000.0);
    }

    // A controller that cannot be read stops a run, and the configuration is
    // read again. A first speed limit reads every controller before it
    // writes any (their limits before go to the disk together), so it
    // writes and records nothing; with the limit on, a change writes the
    // controllers before the one that cannot be read.
    void aReadFailureStopsTheRunAndReadsAgain()
    {
        bridgeVehicle();
        f->vehicle->setWaitMs(300);
        FakeBoard::Node &twenty = f->board->canNode(20);
        const FakeBoard::Responder read = twenty.responders.value(COMM_GET_MCCONF);
        twenty.silence(COMM_GET_MCCONF);
        QCOMPARE(f->vehicle->setBatteryCurrentTotal(60),
                 QStringLiteral("Could not read the configuration of CAN 20"));
        f->runOutPendingRequests();
        f->board->received.clear();
        QCOMPARE(f->vehicle->setSpeedLimit(25), QStringLiteral("Could not read the configuration of CAN 20"));
        QCOMPARE(erpmOf(10), 100000.0);
        QCOMPARE(erpmOf(20), 100000.0);
        QCOMPARE(f->received(10, COMM_SET_MCCONF), 0);
        QVERIFY(!has(ControllerMemory::maxErpmBeforeKey(10)));
        // The closing re-read goes to the board the link reaches.
        QTRY_COMPARE(f->received(-1, COMM_GET_MCCONF), 1);

        twenty.respond(COMM_GET_MCCONF, read);
        f->runOutPendingRequests();
        QCOMPARE(f->vehicle->setSpeedLimit(25), QString());
        twenty.silence(COMM_GET_MCCONF);
        f->runOutPendingRequests();
        f->board->received.clear();
        QCOMPARE(f->vehicle->setSpeedLimit(30), QStringLiteral("Could not read the configuration of CAN 20"));
        QVERIFY(qAbs(erpmOf(10) - 3410.46) < 0.01);
        QVERIFY(qAbs(erpmOf(20) - 1856.81) < 0.01);
        QCOMPARE(QSettings().value(ControllerMemory::maxErpmBeforeKey(20)).toDouble(), 100000.0);
        QTRY_COMPARE(f->received(-1, COMM_GET_MCCONF), 1);
    }

    // A reply to an earlier read of another controller arrives while node
    // 10 is read: it fills the session's set, but is not taken for node 10's.
    void aReadCountsOnlyFromTheControllerVisited()
    {
        f->controllers->makeBridge();
        f->controllers->controller(10, motor(30, 0.7, 100000, 50));
        QVERIFY(f->connect());
        // The bridge answers an old read late, with a configuration of no wheel.
        VByteArray stale;
        stale.vbAppendUint8(COMM_GET_MCCONF);
        {
            ConfigParams set;
            set = *f->session->mcConfig();
            set.updateParamDouble(QStringLiteral("si_wheel_diameter"), 0);
            set.serialize(stale);
        }
        f->board->board().answer(COMM_GET_MCCONF, stale, 150);
        std::shared_ptr<FakeBoard::ConfigStore> ten = f->board->canNode(10).configs;
        f->board->canNode(10).respond(COMM_GET_MCCONF, [ten](const QByteArray &) {
            return FakeBoard::Reply{{QByteArray(1, char(COMM_GET_MCCONF)) + ten->mc}, 400};
        });
        f->session->commands()->getMcconf();
        QCOMPARE(f->vehicle->setSpeedLimit(25), QString());
        QVERIFY(qAbs(erpmOf(10) - 2842.05) < 0.01);
    }

    // Forwarding the user set in the full interface, and a page's override,
    // are theirs: the run leaves both as it found them.
    void forwardingAndOverridesSurviveARun()
    {
        boardAndNodeFive();
        f->session->commands()->setSendCan(true, 5);
        QCOMPARE(f->vehicle->setSpeedLimit(25), QString());
        QVERIFY(f->session->commands()->getSendCan());
        QCOMPARE(f->session->commands()->getCanSendId(), 5);
        // The node forwarded to is a member and was written.
        QVERIFY(qAbs(erpmOf(5) - 1856.81) < 0.01);
        QVERIFY(qAbs(erpmOf(-1) - 2842.05) < 0.01);

        f->session->commands()->setSendCan(false, -1);
        f->session->canTmpOverride(true, 5);
        QCOMPARE(f->vehicle->setSpeedLimit(0), QString());
        QVERIFY(f->session->canTmpOverrideActive());
        QVERIFY(f->session->commands()->getSendCan());
        QCOMPARE(f->session->commands()->getCanSendId(), 5);
        f->session->canTmpOverrideEnd();
        QVERIFY(!f->session->commands()->getSendCan());
        QCOMPARE(erpmOf(5), 100000.0);
    }

    void batteryCurrentIsSharedByTheLimits()
    {
        bridgeVehicle();
        QSignalSpy sent(f->session->commands(), &Commands::dataToSend);
        QCOMPARE(f->vehicle->setBatteryCurrentTotal(0),
                 QStringLiteral("The battery current has to be above 0 A"));
        QCOMPARE(sent.size(), 0);
        QCOMPARE(f->vehicle->setBatteryCurrentTotal(60), QString());
        QCOMPARE(f->controllers->motorValue(10, inMax), 37.5);
        QCOMPARE(f->controllers->motorValue(20, inMax), 22.5);
    }

    void noBatteryLimitToScale()
    {
        f->controllers->controller(-1, motor(30, 0.7, 100000, 0));
        QVERIFY(f->connect());
        QCOMPARE(f->vehicle->setBatteryCurrentTotal(60),
                 QStringLiteral("The controllers have no battery current limit to scale"));
        QCOMPARE(f->received(-1, COMM_SET_MCCONF), 0);
    }

    void driveShareUnderTheModeInForce()
    {
        boardAndNodeFive();
        QSettings().setValue(QStringLiteral("simple/rideModeNow"), QStringLiteral("Eco")); // drive 0.6
        const QString shareOf = QStringLiteral("simple/modeBase/%1/share");

        QCOMPARE(f->vehicle->setDrive(-1, 0.5), QString());
        QVERIFY(qAbs(f->controllers->motorValue(-1, scale) - 0.3) < 1e-6);
        QCOMPARE(f->controllers->motorValue(5, scale), 1.0);
        QCOMPARE(QSettings().value(shareOf.arg(-1)).toDouble(), 0.5);

        // Past 1 the share is written scaled, but not kept.
        QCOMPARE(f->vehicle->setDrive(5, 1.2), QString());
        QVERIFY(qAbs(f->controllers->motorValue(5, scale) - 0.72) < 1e-6);
        QVERIFY(!has(shareOf.arg(5)));

        // Not a member: nothing written, the share kept.
        const int writes = f->received(-1, COMM_SET_MCCONF) + f->received(5, COMM_SET_MCCONF);
        QCOMPARE(f->vehicle->setDrive(9, 0.5), QString());
        QCOMPARE(f->received(-1, COMM_SET_MCCONF) + f->received(5, COMM_SET_MCCONF), writes);
        QCOMPARE(QSettings().value(shareOf.arg(9)).toDouble(), 0.5);

        // No mode in force: as given.
        QSettings().remove(QStringLiteral("simple/rideModeNow"));
        QCOMPARE(f->vehicle->setDrive(-1, 0.5), QString());
        QVERIFY(qAbs(f->controllers->motorValue(-1, scale) - 0.5) < 1e-6);
    }

    // Node 20 of three stops answering after the vehicle was read: every
    // write reaches the two that answer and names node 20 instead of
    // claiming every controller. What concerns only the others succeeds.
    void aControllerThatFellSilentIsNamed_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("writeCommand");
        QTest::addColumn<QList<int>>("written");
        QTest::addColumn<QString>("result");
        const QList<int> both{-1, 10};
        QTest::newRow("speed limit") << "limit" << int(COMM_SET_MCCONF) << both
                                     << "CAN 20 did not answer: its speed limit was not set";
        QTest::newRow("speed limit off") << "limit off" << int(COMM_SET_MCCONF) << both
                                         << "CAN 20 did not answer: its speed limit was not taken off";
        QTest::newRow("its drive") << "drive 20" << int(COMM_SET_MCCONF) << QList<int>()
                                   << "CAN 20 did not answer: its drive strength was not written";
        QTest::newRow("another's drive") << "drive 10" << int(COMM_SET_MCCONF) << QList<int>{10} << "";
        // The others would take its part of the total on top of theirs.
        QTest::newRow("battery current")
            << "battery" << int(COMM_SET_MCCONF) << QList<int>()
            << "CAN 20 did not answer: the battery current is shared among every controller, so none was "
               "changed";
        QTest::newRow("ride mode") << "mode" << int(COMM_SET_MCCONF_TEMP) << both
                                   << "CAN 20 did not answer: the ride mode was not sent to it";
        QTest::newRow("traction on") << "traction 3" << int(COMM_SET_APPCONF) << QList<int>()
                                     << "CAN 20 did not answer, so the wheels cannot be compared";
        QTest::newRow("traction off") << "traction 0" << int(COMM_SET_APPCONF) << QList<int>{-1}
                                      << "CAN 20 did not answer: its traction control was not changed";
        QTest::newRow("cruise") << "cruise" << int(COMM_SET_APPCONF) << QList<int>{-1}
                                << "CAN 20 did not answer: its cruise control was not changed";
        QTest::newRow("profile") << "profile" << int(COMM_SET_MCCONF) << both
                                 << "CAN 20 did not answer: the profile was not written to it";
        QTest::newRow("speed check")
            << "speed check" << int(COMM_SET_MCCONF) << both
            << "CAN 20 did not answer: its pole pairs and wheel size were not corrected";
    }
    void aControllerThatFellSilentIsNamed()
    {
        QFETCH(QString, operation);
        QFETCH(int, writeCommand);
        QFETCH(QList<int>, written);
        QFETCH(QString, result);
        threeControllers();
        VehicleProfiles profiles(f->session.get(), f->vehicle.get());
        VehicleSpeedCheck check(f->session.get(), f->vehicle.get());
        if (operation == QLatin1String("limit off"))
            QCOMPARE(f->vehicle->setSpeedLimit(25), QString());
        if (operation == QLatin1String("speed check"))
            check.speedCheckReset(); // measured against the board's 15 pole pairs and 0.7 m wheel
        f->controllers->fallSilent(20);
        f->board->received.clear();

        const QHash<QString, std::function<QString()>> operations{
            {"limit", [&] { return f->vehicle->setSpeedLimit(25); }},
            {"limit off", [&] { return f->vehicle->setSpeedLimit(0); }},
            {"drive 20", [&] { return f->vehicle->setDrive(20, 0.5); }},
            {"drive 10", [&] { return f->vehicle->setDrive(10, 0.5); }},
            {"battery", [&] { return f->vehicle->setBatteryCurrentTotal(60); }},
            {"mode", [&] { return f->vehicle->applyRideMode(QStringLiteral("Eco"), {}); }},
            {"traction 3", [&] { return f->vehicle->setTractionControl(3); }},
            {"traction 0", [&] { return f->vehicle->setTractionControl(0); }},
            {"cruise", [&] { return f->vehicle->setCruise(true, 0.2); }},
            {"profile",
             [&] {
                 return profiles.applyProfile(QStringLiteral(R"({"profile": 1, "vehicle": "Trike",
                     "battery": {"cells": 13, "packCurrentA": 60, "packs": [{"name": "Big", "ah": 20}]},
                     "motor": {"polePairs": 10, "gearRatio": 1}, "wheel": {"diameterM": 0.6}})"),
                                              0);
             }},
            {"speed check", [&] { return check.speedCheckApply(14, 0.72); }},
        };
        QVERIFY(operations.contains(operation));
        QCOMPARE(operations.value(operation)(), result);
        QCOMPARE(receivedBy(writeCommand), written);
        // Nothing but the bus ping reached the silent node's id.
        QCOMPARE(f->received(20, COMM_GET_MCCONF) + f->received(20, COMM_GET_APPCONF), 0);

        // A mode that did not reach every controller is not the mode in force,
        // and a share not written is not kept.
        QCOMPARE(f->vehicle->rideModeNow(), QString());
        QVERIFY(!has(ControllerMemory::modeBaseKey(20, "share")));
    }

    // The silent node stays in the vehicle, as not answering, until it
    // answers again; a tool is offered only the controllers that answer.
    // The next link starts from the controllers it finds.
    void aSilentControllerStaysInTheVehicle()
    {
        threeControllers();
        f->controllers->fallSilent(20);
        QVariantList bus = f->vehicle->controllersOnBus();
        QCOMPARE(bus.size(), 3);
        QCOMPARE(bus.at(0).toMap().value(QStringLiteral("id")).toInt(), -1);
        QCOMPARE(bus.at(1).toMap().value(QStringLiteral("batteryMax")).toDouble(), 50.0);
        QCOMPARE(bus.at(2).toMap(),
                 (QVariantMap{{QStringLiteral("id"), 20},
                              {QStringLiteral("error"), QStringLiteral("CAN 20 did not answer")},
                              {QStringLiteral("unheard"), true}}));
        QCOMPARE(f->vehicle->vehicleControllerList().size(), 2);
        QCOMPARE(f->vehicle->controllerCount(), 3);

        f->controllers->answerAgain(20);
        bus = f->vehicle->controllersOnBus();
        QCOMPARE(bus.size(), 3);
        QCOMPARE(bus.at(2).toMap().value(QStringLiteral("batteryMax")).toDouble(), 50.0);
        QCOMPARE(f->vehicle->setSpeedLimit(25), QString());

        f->controllers->fallSilent(20);
        f->session->disconnectPort();
        QTRY_VERIFY(!f->session->isPortConnected());
        QCOMPARE(f->vehicle->controllersOnBus().value(0).toMap().value(QStringLiteral("error")).toString(),
                 QStringLiteral("Not connected to a controller"));
        f->session->connectTcp(QStringLiteral("127.0.0.1"), f->board->port());
        QTRY_VERIFY_WITH_TIMEOUT(f->session->fwRx(), 5000);
        QCOMPARE(f->vehicle->controllersOnBus().size(), 2);
    }

    // Started from a nested wait of a run, a second operation is refused
    // before it sends anything.
    void oneOperationAtATime()
    {
        bridgeVehicle();
        QSignalSpy busyChanges(f->vehicle.get(), &Vehicle::vehicleBusyChanged);
        QStringList refused;
        int sentMeanwhile = -1;
        bool busyMeanwhile = false;
        connect(f->board.get(), &FakeBoard::payloadReceived, this, [&] {
            if (f->received(10, COMM_GET_MCCONF) != 1 || sentMeanwhile >= 0)
                return;
            QSignalSpy sent(f->session->commands(), &Commands::dataToSend);
            busyMeanwhile = f->vehicle->vehicleBusy();
            refused
                << f->vehicle->setBatteryCurrentTotal(60) << f->vehicle->setSpeedLimit(0)
                << f->vehicle->setDrive(10, 0.5) << f->vehicle->applyRideMode(QStringLiteral("Eco"), {})
                << f->vehicle->controllersOnBus().value(0).toMap().value(QStringLiteral("error")).toString();
            sentMeanwhile = int(sent.size());
        });
        QCOMPARE(f->vehicle->setSpeedLimit(25), QString());
        QVERIFY(busyMeanwhile);
        QCOMPARE(sentMeanwhile, 0);
        QCOMPARE(refused, QStringList(5, Vehicle::busyText()));
        QCOMPARE(f->controllers->motorValue(10, inMax), 50.0);
        QVERIFY(!f->vehicle->vehicleBusy());
        QCOMPARE(busyChanges.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestVehicleLimits)
#include "tst_vehiclelimits.moc"
