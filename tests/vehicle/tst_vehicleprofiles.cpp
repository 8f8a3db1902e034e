// Vehicle profiles written to the fake board's controllers (a board that is
// a controller, with node 20 on its bus), the rider's own profile files, the
// speed conversions, and the GPS helpers with the check of pole pairs and
// wheel against GPS.
#include "../support/nmeareplay.h"
#include "testhome.h"
#include "vehiclefixture.h"

#include "session/gpstrip.h"
#include "session/preferences.h"
#include "session/speedsources.h"
#include "vehicle/vehicleprofiles.h"
#include "vehicle/vehiclespeedcheck.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNmeaPositionInfoSource>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <numbers>

namespace {

// These names are the keys for both filling the fake controllers in motor() and reading them back
// through valueOf(), so a change of name has to hold for the two sides at once.
const QString inMax = QStringLiteral("l_in_current_max");
const QString poles = QStringLiteral("si_motor_poles");
const QString wheel = QStringLiteral("si_wheel_diameter");

// Settings for one fake controller. The controller counts poles while the profiles count pole
// pairs, so 30 here means 15 pairs, and a profile with 10 pairs must come back as 20.0.
QMap<QString, double> motor(double motorPoles, double wheelM)
{
    return {{poles, motorPoles}, {QStringLiteral("si_gear_ratio"), 1}, {wheel, wheelM}, {inMax, 50}};
}

// Every controller alike, a 60 A pack.
const QString alikeProfile = QStringLiteral(R"({"profile": 1, "vehicle": "Commuter",
    "battery": {"cells": 13, "packCurrentA": 60, "packs": [{"name": "Big", "ah": 20}]},
    "motor": {"polePairs": 10, "gearRatio": 1}, "wheel": {"diameterM": 0.6}})");

// Two controllers with different motors.
QString twoMotors(int secondPolePairs = 4)
{
    // Only the rear motor's pole pairs vary, through %1. The default of 4 ends up as 8 poles on
    // the controller; a huge number makes a profile that parses but holds a value the controller
    // refuses.
    return QStringLiteral(R"({"profile": 1, "vehicle": "Twin",
        "battery": {"cells": 13, "packs": [{"name": "Big", "ah": 20}]}, "wheel": {"diameterM": 0.6},
        "controllers": [{"role": "front", "motor": {"polePairs": 7, "gearRatio": 1}},
                        {"role": "rear", "motor": {"polePairs": %1, "gearRatio": 1}}]})")
        .arg(secondPolePairs);
}

// A position `metresNorth` from latitude 57. The longitude stays at 11, so the distance between
// two fixes is the difference of their arguments. A negative ground speed or accuracy leaves that
// attribute unset, which is different from reporting 0.
QGeoPositionInfo fix(double metresNorth, double groundSpeed = -1, double accuracy = -1)
{
    // One degree of latitude is taken as 111194.93 m, so 10 m north adds about 0.00009 degrees.
    // The timestamp is real time and does not follow mNow.
    QGeoPositionInfo info(QGeoCoordinate(57.0 + metresNorth / 111194.93, 11.0),
                          QDateTime::currentDateTimeUtc());
    if (groundSpeed >= 0)
        info.setAttribute(QGeoPositionInfo::GroundSpeed, groundSpeed);
    if (accuracy >= 0)
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
    return info;
}

// The metres a step of `metres` to the north covers at latitude 57.
constexpr double degreesPerMetre = 1 / 111194.93;

} // namespace

class TestVehicleProfiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // `profiles` and `check` hold pointers to this fixture's session and vehicle, so it is built
    // before them and released after them.
    std::unique_ptr<VehicleFixture> f;
    std::unique_ptr<VehicleProfiles> profiles;
    std::unique_ptr<VehicleSpeedCheck> check;
    // Milliseconds, read by the session's speed sources through the clock set in init(). It is not
    // set back between tests; what counts is how far it moves between a fix and its use.
    qint64 mNow = 1'000'000;

    // Node -1 is the board itself and 20 the controller on its bus. By default they have different
    // motors, 15 and 7 pole pairs, on equal 0.7 m wheels. Both are described before the link is
    // opened.
    void boardAndNodeTwenty(double boardPoles = 30, double nodePoles = 14)
    {
        f->controllers->controller(-1, motor(boardPoles, 0.7));
        f->controllers->controller(20, motor(nodePoles, 0.7));
        QVERIFY(f->connect());
    }
    // Reads the fake controller's own store, so a test sees what arrived there and not what the
    // session believes it sent.
    double valueOf(int node, const QString &name) const { return f->controllers->motorValue(node, name); }
    // Counts the motor configurations received by either controller. Zero after a refused call
    // shows that not even the first of several controllers was touched.
    int motorWrites() const { return f->received(-1, COMM_SET_MCCONF) + f->received(20, COMM_SET_MCCONF); }
    // One fix a second further on, `metres` to the north of the last.
    void rideOn(double &north, double metres, double groundSpeed)
    {
        // The clock moves before the fix is taken, so the fix is fresh at the new time. `north`
        // belongs to the caller and carries the position on; 10 m a step agrees with a ground
        // speed of 10 m/s.
        mNow += 1000;
        north += metres;
        f->session->speedSources()->takeFix(fix(north, groundSpeed));
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_vehicleprofiles")); }
    void init()
    {
        f = std::make_unique<VehicleFixture>();
        profiles = std::make_unique<VehicleProfiles>(f->session.get(), f->vehicle.get());
        check = std::make_unique<VehicleSpeedCheck>(f->session.get(), f->vehicle.get());
        f->session->speedSources()->setClock([this] { return mNow; });
        // Saved files outlive the objects, so the folder goes before each test. Otherwise a
        // vehicle saved earlier would show up in the list or already occupy a file name.
        QDir(VehicleProfiles::userProfileDir()).removeRecursively();
    }
    void cleanup()
    {
        // Reverse order of init(): the two objects built on the fixture's session and vehicle go
        // before the fixture.
        check.reset();
        profiles.reset();
        f.reset();
    }

    void slugs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("words") << "My Cargo Bike 2"
                               << "my-cargo-bike-2.json";
        // The letter outside ASCII is dropped rather than spelled another way, and the exclamation
        // mark goes too, which leaves "rger".
        QTest::newRow("umlaut") << QStringLiteral("Ärger!") << "rger.json";
        QTest::newRow("nothing left") << "!!!"
                                      << "vehicle.json";
        // A run of spaces and hyphens becomes one hyphen, and none is left at either end.
        QTest::newRow("edges") << "  --Fast  Bike--  "
                               << "fast-bike.json";
    }
    void slugs()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QJsonObject p = QJsonDocument::fromJson(alikeProfile.toUtf8()).object();
        p.insert(QStringLiteral("vehicle"), name);
        const QString profile = QString::fromUtf8(QJsonDocument(p).toJson());
        // An empty string means the profile was saved; otherwise the text is the reason it was
        // not.
        QCOMPARE(profiles->saveUserProfile(profile), QString());
        const QString path = profiles->userProfilePath(profile);
        QCOMPARE(path, VehicleProfiles::userProfileDir() + u'/' + file);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The bytes can be compared because QJsonObject keeps its keys sorted, so the same content
        // gives the same text whatever order the keys were inserted in.
        QCOMPARE(saved.readAll(), QJsonDocument(p).toJson(QJsonDocument::Indented));
    }

    // Names that give one slug (other scripts give "vehicle", punctuation
    // goes) are different vehicles: neither replaces the other's file, and
    // saving a vehicle again replaces its own file.
    void profilesSharingASlugKeepTheirOwnFiles_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Both names give "cargo-bike", so the second must land in cargo-bike-2.json. The rows in
        // other scripts meet at "vehicle" in the same way.
        QTest::newRow("punctuation") << "Cargo Bike"
                                     << "Cargo-Bike!";
        QTest::newRow("Cyrillic") << QStringLiteral("Грузовой") << QStringLiteral("Велосипед");
        QTest::newRow("Greek") << QStringLiteral("Ποδήλατο") << QStringLiteral("Φορτηγό");
        QTest::newRow("CJK") << QStringLiteral("货运自行车") << QStringLiteral("电动车");
        QTest::newRow("Arabic") << QStringLiteral("دراجة") << QStringLiteral("شاحنة");
        // The slug ignores case but the vehicle's identity does not: these are two vehicles with
        // two files.
        QTest::newRow("letter case") << "Commuter"
                                     << "commuter";
    }

    void profilesSharingASlugKeepTheirOwnFiles()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // The pack's name serves as a marker: it differs between two savings of one vehicle, so
        // the listing shows which content a file holds. The quotes in the search text keep it to a
        // whole JSON string.
        const auto named = [](const QString &name, const QString &motor) {
            QJsonObject p = QJsonDocument::fromJson(alikeProfile.toUtf8()).object();
            p.insert(QStringLiteral("vehicle"), name);
            return QString::fromUtf8(QJsonDocument(p).toJson()).replace("\"Big\"", motor);
        };
        // The path is asked for after saving, when the vehicle has its file. A failed save gives
        // an empty path, which the check below catches.
        const auto save = [&](const QString &profile) {
            const QString why = profiles->saveUserProfile(profile);
            return why.isEmpty() ? profiles->userProfilePath(profile) : QString();
        };
        const QString firstPath = save(named(first, QStringLiteral("\"Big\"")));
        const QString secondPath = save(named(second, QStringLiteral("\"Big\"")));
        QVERIFY(!firstPath.isEmpty() && !secondPath.isEmpty());
        QVERIFY2(firstPath != secondPath, qPrintable(secondPath));
        QCOMPARE(QFileInfo(firstPath).fileName(), VehicleProfiles::slug(first) + QStringLiteral(".json"));
        QCOMPARE(QFileInfo(secondPath).fileName(), VehicleProfiles::slug(second) + QStringLiteral("-2.json"));
        // Saved again, each vehicle replaces its own file only.
        QCOMPARE(save(named(second, QStringLiteral("\"Huge\""))), secondPath);
        // The second vehicle was saved again first, so this also shows that the numbered file does
        // not draw the first vehicle away from its plain name.
        QCOMPARE(save(named(first, QStringLiteral("\"Small\""))), firstPath);

        // Keyed by vehicle name, so a size of 2 means that each name is listed under its exact
        // spelling.
        QMap<QString, QString> listed;
        for (const QVariant &entry : profiles->userProfiles())
            listed.insert(entry.toMap().value("name").toString(), entry.toMap().value("profile").toString());
        QCOMPARE(listed.size(), 2);
        QVERIFY(listed.value(first).contains(QStringLiteral("Small")));
        QVERIFY(listed.value(second).contains(QStringLiteral("Huge")));
    }

    void savedProfilesAreListedAndRemoved()
    {
        QSignalSpy status(f->session.get(), &RuxoInterface::statusMessage);
        // A name of spaces alone counts as no name.
        QCOMPARE(profiles->saveUserProfile(QStringLiteral(R"({"profile": 1, "vehicle": "  "})")),
                 QStringLiteral("A profile needs a vehicle name"));
        QVERIFY(profiles->saveUserProfile(QStringLiteral("[1]"))
                    .startsWith(QStringLiteral("The profile is not a JSON object")));
        // The page shows why; the session's status line is not the area's.
        QVERIFY(status.isEmpty());
        QVERIFY(profiles->userProfiles().isEmpty()); // no folder yet

        // Twin is saved before Commuter, yet the list further down starts with Commuter: its order
        // is not the order of saving.
        QCOMPARE(profiles->saveUserProfile(twoMotors()), QString());
        QCOMPARE(profiles->saveUserProfile(alikeProfile), QString());
        const QString second = profiles->userProfilePath(twoMotors());
        const QString first = profiles->userProfilePath(alikeProfile);
        // A second profile of the same slug replaces the first.
        const QString huge = QString(alikeProfile).replace("\"Big\"", "\"Huge\"");
        // `huge` differs from the saved profile in its pack name alone. The vehicle name is the
        // same, so it goes to the same path and no "-2" file appears.
        QCOMPARE(profiles->saveUserProfile(huge), QString());
        QCOMPARE(profiles->userProfilePath(huge), first);
        const QDir dir(VehicleProfiles::userProfileDir());
        // Two files that must not be listed: one with JSON cut off in the middle, and one in a
        // subfolder. With them there are four files on disk and two entries in the list.
        QFile broken(dir.filePath(QStringLiteral("broken.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("{\"profile\": 1,") > 0);
        broken.close();
        QVERIFY(dir.mkpath(QStringLiteral("sub")));
        QFile inSub(dir.filePath(QStringLiteral("sub/inner.json")));
        QVERIFY(inSub.open(QIODevice::WriteOnly) && inSub.write("{\"profile\": 1}") > 0);
        inSub.close();

        const QVariantList list = profiles->userProfiles();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toMap().value("name").toString(), QStringLiteral("Commuter"));
        QCOMPARE(list.at(0).toMap().value("path").toString(), first);
        QVERIFY(list.at(0).toMap().value("profile").toString().contains(QStringLiteral("Huge")));
        QCOMPARE(list.at(1).toMap().value("name").toString(), QStringLiteral("Twin"));

        // Only files of the profiles folder itself go.
        const QString outside = mHome->path() + QStringLiteral("/outside.json");
        // Opening for writing is enough to create the file, so a refused removal can be told from
        // a file that was never there.
        QFile other(outside);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(!profiles->removeUserProfile(outside));
        QVERIFY(QFile::exists(outside));
        QVERIFY(!profiles->removeUserProfile(inSub.fileName()));
        QVERIFY(QFile::exists(inSub.fileName()));
        QVERIFY(
            !profiles->removeUserProfile(dir.filePath(QStringLiteral("sub/../../profiles/../outside.json"))));
        // A path is judged by where it leads and not by its text: this one passes through "sub"
        // but ends in the profiles folder, so it is removed, while the one above climbs out of the
        // folder and is refused.
        QVERIFY(profiles->removeUserProfile(dir.filePath(QStringLiteral("sub/../twin.json"))));
        QVERIFY(!QFile::exists(second));
        QCOMPARE(profiles->userProfiles().size(), 1);
    }

    void speedConversions()
    {
        // 20000 electrical rpm over 15 pole pairs is 1333.3 turns a minute, or 22.2 a second.
        // Times a circumference of 2.199 m that is 48.87 m/s, and times 3.6 it is 175.93 km/h.
        const double kmh = 20000.0 / 15 / 60 * std::numbers::pi * 0.7 * 3.6;
        QVERIFY(qAbs(f->vehicle->erpmToKmh(20000, 15, 1, 0.7) - kmh) < 1e-9);
        QVERIFY(qAbs(kmh - 175.93) < 0.005);
        QVERIFY(qAbs(f->vehicle->kmhToErpm(kmh, 15, 1, 0.7) - 20000) < 1e-6);
        // A wheel, pole pair count or gear ratio of zero gives a speed of 0 instead of a division
        // by zero.
        QCOMPARE(f->vehicle->kmhToErpm(25, 15, 1, 0), 0.0);
        QCOMPARE(f->vehicle->erpmToKmh(20000, 0, 1, 0.7), 0.0);
        QCOMPARE(f->vehicle->erpmToKmh(20000, 15, 0, 0.7), 0.0);
    }

    void planWithoutALink()
    {
        // The plan needs no connection: the number of controllers, 2, is passed in, and the pack's
        // current is divided by it.
        const QVariantList plan = profiles->profileSettings(alikeProfile, 0, {}, -1, 2);
        QCOMPARE(plan.size(), 6);
        QCOMPARE(plan.at(2).toMap().value("name").toString(), inMax);
        QCOMPARE(plan.at(2).toMap().value("value").toDouble(), 30.0); // 60 A shared by the 2 found
        // Errors come back as an entry with an "error" key in place of the settings, so a caller
        // has to look for it before using the list. The profile has one pack, so index 3 does not
        // exist.
        QCOMPARE(profiles->profileSettings(alikeProfile, 3).value(0).toMap().value("error").toString(),
                 QStringLiteral("No such pack in the profile"));
        QVERIFY(profiles->profileSettings(QStringLiteral(R"({"profile": 1, "parts": {"motor": "m9"}})"), 0)
                    .value(0)
                    .toMap()
                    .contains("error"));
        // The listed controller's own motor.
        QCOMPARE(profiles->profileSettings(twoMotors(), 0, {}, 1).last().toMap().value("value").toDouble(),
                 0.6);
        // A profile that cannot be parsed counts as not alike and has no ratings.
        QVERIFY(profiles->profileControllersAlike(alikeProfile));
        QVERIFY(!profiles->profileControllersAlike(twoMotors()));
        QVERIFY(!profiles->profileControllersAlike(QStringLiteral("{")));
        QVERIFY(profiles->profileRatings(QStringLiteral("{")).isEmpty());
        QCOMPARE(profiles->profileRatings(alikeProfile).size(), 3);
        QCOMPARE(profiles->applyProfile(alikeProfile, 0), QStringLiteral("Not connected to a controller"));
        // The bad profile is reported even though there is no link either, so the text is checked
        // before the connection.
        QVERIFY(profiles->applyProfile(QStringLiteral("{"), 0)
                    .startsWith(QStringLiteral("The profile is not a JSON object")));
    }

    void alikeControllersShareThePack()
    {
        boardAndNodeTwenty();
        // No assignment is needed when the controllers are alike. Each gets half of the 60 A pack,
        // and 10 pole pairs become 20 poles.
        QCOMPARE(profiles->applyProfile(alikeProfile, 0), QString());
        for (int node : {-1, 20}) {
            QCOMPARE(valueOf(node, inMax), 30.0);
            QCOMPARE(valueOf(node, poles), 20.0);
            // QCOMPARE allows doubles a relative difference of about 1e-12 only, so the wheel gets
            // a wider tolerance.
            QVERIFY(qAbs(valueOf(node, wheel) - 0.6) < 1e-6);
        }
    }

    void differentControllersByAssignment()
    {
        boardAndNodeTwenty();
        // The profile lists two controllers, so naming one node is refused just like naming none.
        QCOMPARE(profiles->applyProfile(twoMotors(), 0, {}, {20}), VehicleProfiles::differentText(2));
        QCOMPARE(profiles->applyProfile(twoMotors(), 0), VehicleProfiles::differentText(2));
        // One controller named twice: refused before any write.
        QCOMPARE(profiles->applyProfile(twoMotors(), 0, {}, {20, 20}), VehicleProfiles::differentText(2));
        QCOMPARE(motorWrites(), 0);
        // A value outside the controller's limits: nothing is written.
        const QString outside = profiles->applyProfile(twoMotors(1000), 0, {}, {20, -1});
        // The list follows the profile's order: front on 20, rear on -1. The bad value, 1000 pole
        // pairs, belongs to the second, and still the first is not written, so all values are
        // checked before the first write.
        QVERIFY2(outside.contains(QStringLiteral("outside what the controller takes")), qPrintable(outside));
        QCOMPARE(motorWrites(), 0);

        QCOMPARE(profiles->applyProfile(twoMotors(), 0, {}, {20, -1}), QString());
        QCOMPARE(valueOf(20, poles), 14.0);
        QCOMPARE(valueOf(-1, poles), 8.0);
        QVERIFY(qAbs(valueOf(-1, wheel) - 0.6) < 1e-6);
        // Node 20 had 14 poles from the start; its wheel going from 0.7 to 0.6 is what shows that
        // the profile reached it.
        QVERIFY(qAbs(valueOf(20, wheel) - 0.6) < 1e-6);
    }

    void aFreewheelingMotorShowsGpsSpeed()
    {
        boardAndNodeTwenty();
        Preferences *prefs = f->session->preferences();
        // Both preferences start switched off, so finding them on afterwards is the profile's
        // doing.
        prefs->setSpeedDashUseGps(false);
        prefs->setSpeedDashFreewheel(false);
        QString freewheel = alikeProfile;
        freewheel.replace(QStringLiteral("\"vehicle\""),
                          QStringLiteral("\"speed\": {\"source\": \"gps-freewheel\"}, \"vehicle\""));
        QCOMPARE(profiles->applyProfile(freewheel, 0), QString());
        QVERIFY(prefs->speedDashUseGps());
        QVERIFY(prefs->speedDashFreewheel());
        QCOMPARE(QSettings().value(QStringLiteral("speedDashUseGps")).toBool(), true);
        QCOMPARE(QSettings().value(QStringLiteral("speedDashFreewheel")).toBool(), true);
        // A profile that says nothing about the speed source leaves the rider's preferences as
        // they are.
        QCOMPARE(profiles->applyProfile(alikeProfile, 0), QString());
        QVERIFY(prefs->speedDashUseGps());
        QVERIFY(prefs->speedDashFreewheel());
    }

    void gpsTripFixes_data()
    {
        QTest::addColumn<double>("metres");      // north of the first fix, 1 s later
        QTest::addColumn<double>("groundSpeed"); // of the second fix; -1 none
        QTest::addColumn<double>("accuracy");
        QTest::addColumn<int>("fixes");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("distance");
        // 100 m in one second is refused: the count stays at 1 and the first fix's speed of 5
        // stands.
        QTest::newRow("a jump") << 100.0 << -1.0 << -1.0 << 1 << 5.0 << 0.0;
        // Without a ground speed the speed comes from the distance: 30 m in 1 s.
        QTest::newRow("no ground speed") << 30.0 << -1.0 << -1.0 << 2 << 30.0 << 30.0;
        // At 0.3 m/s the fix counts and updates the speed, but the 4 m are not added to the
        // distance, so standing still does not build up a trip.
        QTest::newRow("wander") << 4.0 << 0.3 << -1.0 << 2 << 0.3 << 0.0;
        // An accuracy of exactly 25 is still taken; the next row, just above, is dropped.
        QTest::newRow("accuracy 25") << 10.0 << 10.0 << 25.0 << 2 << 10.0 << 10.0;
        QTest::newRow("accuracy 25.1") << 10.0 << 10.0 << 25.1 << 1 << 5.0 << 0.0;
    }
    void gpsTripFixes()
    {
        QFETCH(double, metres);
        QFETCH(double, groundSpeed);
        QFETCH(double, accuracy);
        QFETCH(int, fixes);
        QFETCH(double, speed);
        QFETCH(double, distance);
        GpsTrip trip;
        trip.reset();
        QCOMPARE(trip.speed, -1.0);
        trip.addFix(57, 11, 5, -1, 1000); // the first keeps its ground speed
        QVERIFY(trip.started);
        QCOMPARE(trip.speed, 5.0);
        trip.addFix(57 + metres * degreesPerMetre, 11, groundSpeed, accuracy, 2000);
        QCOMPARE(trip.fixes, fixes);
        QVERIFY2(qAbs(trip.speed - speed) < 0.01, qPrintable(QString::number(trip.speed)));
        QVERIFY(qAbs(trip.distanceM - distance) < 0.01);
        // A speed is valid up to and including an age of 3000 ms. Where the second fix was
        // refused, the last good one is from 1000, so its age is already 4000 and the answer is
        // -1.
        QCOMPARE(trip.speedAt(2000 + 3000, 3000), fixes == 2 ? trip.speed : -1.0);
        QCOMPARE(trip.speedAt(2000 + 3001, 3000), -1.0);
    }

    void speedScaleAndMedian()
    {
        SpeedScale scale;
        // The motor speed of 2 is below the minimum of 5, so this sample is not counted.
        scale.addSample(10, 2, 5);
        QCOMPARE(scale.samples, 0);
        scale.addSample(30, 10, 5);
        // 30 over 10 would be 3, but the scale comes out as 2.0. The next sample has a ratio of 1
        // and weighs one fifth: 0.8 * 2 + 0.2 * 1 = 1.8.
        QCOMPARE(scale.scale, 2.0);
        scale.addSample(10, 10, 5);
        QCOMPARE(scale.scale, 0.8 * 2 + 0.2 * 1);
        QCOMPARE(scale.shown(-10, 5, 7), -18.0); // the sign is kept

        SpeedCheck check;
        QCOMPARE(check.ratio(), 1.0);
        QVERIFY(!check.addSample(2.9, 10, 5));
        QVERIFY(!check.addSample(10, 0, 5));
        QVERIFY(!check.addSample(10, 10, 1.9));
        // Ratios 1.0, 1.2, 1.1 and 5.0. With an even count the median is the mean of the middle
        // two, (1.1 + 1.2) / 2 = 1.15, and the outlier does not pull it. A fifth ratio of 1.15
        // then sits in the middle itself.
        for (double motorSpeed : {10.0, 12.0, 11.0, 50.0})
            QVERIFY(check.addSample(10, motorSpeed, 2));
        QCOMPARE(check.ratio(), 1.15);
        QVERIFY(check.addSample(10, 11.5, 2));
        QCOMPARE(check.ratio(), 1.15);
    }

    void speedCheckOneSamplePerFix()
    {
        boardAndNodeTwenty(30, 30);
        check->speedCheckReset();
        double north = 0;
        rideOn(north, 10, 10);
        QVERIFY(check->speedCheckAdd(-11, 5)); // reversed: its size counts
        // The same fix cannot give a second sample, however often the motor speed is reported.
        QVERIFY(!check->speedCheckAdd(11, 5));
        for (int i = 0; i < 8; ++i) {
            rideOn(north, 10, 10);
            QVERIFY(check->speedCheckAdd(11, 5));
        }
        QVariantMap result = check->speedCheckResult();
        // One sample from the reversed motor and eight from the loop, one short of the 10 needed.
        // Until then the result has four entries and no verdict; the tenth sample brings the other
        // four.
        QCOMPARE(result.value("samples").toInt(), 9);
        QCOMPARE(result.value("needed").toInt(), 10);
        QCOMPARE(result.value("ready").toBool(), false);
        QVERIFY(!result.contains("confirmed"));
        QCOMPARE(result.size(), 4);
        rideOn(north, 10, 10);
        QVERIFY(check->speedCheckAdd(11, 5));
        result = check->speedCheckResult();
        QCOMPARE(result.size(), 8);
        QCOMPARE(result.value("ready").toBool(), true);
        QCOMPARE(result.value("ratio").toDouble(), 1.1);
        QVERIFY(!result.value("why").toString().isEmpty());
        // A stale fix gives no sample.
        rideOn(north, 10, 10);
        // No fix arrives while the clock moves on, so the last one is 3001 ms old when the motor
        // speed comes in.
        mNow += 3001;
        QVERIFY(!check->speedCheckAdd(11, 5));
    }

    void speedCheckApplyWritesTheControllersMeasured()
    {
        boardAndNodeTwenty(30, 14);
        // Written nowhere before the check knows the figures it judges.
        QCOMPARE(check->speedCheckApply(7, 0.476),
                 QStringLiteral("No controller has the pole pairs and wheel the check started from"));
        QCOMPARE(motorWrites(), 0);
        // The reset takes its starting figures from the configuration read here, so the read has
        // to come first.
        QVERIFY(VehicleRun(*f->session).readMcconf());
        check->speedCheckReset(); // on the board: 15 pole pairs, 0.7 m
        QCOMPARE(check->speedCheckApply(7, 0.476), QString());
        QCOMPARE(valueOf(-1, poles), 14.0);
        QVERIFY(qAbs(valueOf(-1, wheel) - 0.476) < 1e-6);
        // Node 20's motor is another: it keeps its own figures.
        QCOMPARE(valueOf(20, poles), 14.0);
        // Node 20 already had 14 poles, the same number the check writes, so the unchanged 0.7 m
        // wheel is what proves it was left alone.
        QVERIFY(qAbs(valueOf(20, wheel) - 0.7) < 1e-6);
    }

    void speedCheckApplyNeedsALink()
    {
        // The check has no starting figures here either, yet the missing link is what gets
        // reported, so that is tested first.
        QCOMPARE(check->speedCheckApply(7, 0.476), QStringLiteral("Not connected to a controller"));
    }

    void nmeaFixesReachTheCheck()
    {
        auto *buffer = new QBuffer(this);
        buffer->setData(nmeaRideReplay());
        SpeedSources *s = f->session->speedSources();
        // The replay delivers its fixes in real time, so the standing clock from init() is
        // replaced by the real one.
        s->setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
        // Set before the GPS is started, so that the replay is used as its position source. The
        // buffer belongs to the test object and outlives the source that reads it.
        s->setPositionSourceFactory([buffer](QObject *parent) {
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            source->setDevice(buffer);
            return source;
        });
        s->startSpeedGps();
        check->speedCheckReset();
        // Returns false until a usable fix has arrived, so it is polled for up to five seconds;
        // the first success leaves one sample, 12 over 10.
        QVERIFY(QTest::qWaitFor([this] { return check->speedCheckAdd(12, 5); }, 5000));
        QVERIFY(qAbs(check->check().samples.value(0) - 1.2) < 0.01); // 19.438 knots: 10 m/s
        s->stopSpeedGps();
    }
};

QTEST_MAIN(TestVehicleProfiles)
#include "tst_vehicleprofiles.moc"
