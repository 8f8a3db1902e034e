// Vehicle profiles: reading and combining documents, the settings they make
// for one controller, their checks against the newest motor configuration,
// the ratings and the GPS check of pole pairs and wheel.
#include "config/configparams.h"
#include "config/configpaths.h"
#include "setup/vehicleprofile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {

// Parse errors are dropped and give an empty object, so a typo in a test's literal shows up as
// missing values and not as a parse message.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Puts a settings list into one string of name=value pairs, so a single comparison covers names,
// values and order.
QString names(const QList<VehicleProfile::Setting> &settings)
{
    QStringList out;
    for (const VehicleProfile::Setting &s : settings)
        out << QStringLiteral("%1=%2").arg(s.name).arg(s.value);
    return out.join(u' ');
}

// One part of each kind the tests refer to. The motor's gear ratio of 1 and the pack named Small
// are there to be overridden or to win, depending on the test.
const char *const motorLibrary = R"({"profile": 1, "kind": "parts", "parts": [
    {"id": "m1", "kind": "motor", "motor": {"polePairs": 7, "gearRatio": 1, "kvRpmPerV": 50}},
    {"id": "w1", "kind": "wheel", "wheel": {"diameterM": 0.5}},
    {"id": "b1", "kind": "battery", "battery": {"cells": 13, "cutStartV": 42, "cutEndV": 39,
        "packs": [{"name": "Small", "ah": 10}]}}
]})";

} // namespace

class TestVehicleProfile : public QObject
{
    Q_OBJECT

    ConfigParams mMotor;

private Q_SLOTS:
    // Runs before the other test functions, and their data functions too, some of which read
    // limits from mMotor. If loading fails, QtTest skips the rest instead of comparing against an
    // empty configuration.
    void initTestCase()
    {
        QVERIFY(mMotor.loadParamsXml(ConfigPaths::configPath(QStringLiteral("7.01/parameters_mcconf.xml"))));
    }

    // Two kinds of refusal: text that is no JSON object, and an object whose format is anything
    // but the number 1.
    void parseRefusesWhatIsNoProfile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: Qt's description of what is not an object
        const QString format = QStringLiteral("The profile's format is not one this version knows");
        QTest::newRow("empty") << QString() << QString();
        // Valid JSON, but not an object. Qt reports no parse error here, and the refusal still
        // quotes Qt's text for that.
        QTest::newRow("array") << "[1]" << QString();
        QTest::newRow("broken") << "{\"profile\": 1," << QString();
        // The format must be a number; the string "1" is not converted.
        QTest::newRow("string format") << R"({"profile": "1"})" << format;
        QTest::newRow("format 2") << R"({"profile": 2})" << format;
        QTest::newRow("format 1.5") << R"({"profile": 1.5})" << format;
        QTest::newRow("no format") << "{}" << format;
    }

    void parseRefusesWhatIsNoProfile()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        // The expected text is built from Qt's own error string at run time, so the test does not
        // depend on the wording of one Qt release.
        if (error.isEmpty()) {
            QJsonParseError e;
            QJsonDocument::fromJson(text.toUtf8(), &e);
            error = QStringLiteral("The profile is not a JSON object: ") + e.errorString();
        }
        QString got;
        QVERIFY(VehicleProfile::parse(text, &got).isEmpty());
        QCOMPARE(got, error);
    }

    // 1.0 and 1 are the same JSON number, so both are format one. Keys the program does not know,
    // such as extra, survive parsing.
    void parseTakesFormatOne()
    {
        QString error;
        const QJsonObject p =
            VehicleProfile::parse(R"({"profile": 1.0, "vehicle": "V", "extra": [1]})", &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(p.value("vehicle").toString(), QStringLiteral("V"));
        QCOMPARE(p.value("extra").toArray().size(), 1);
    }

    // A part fills in the section of its own kind, and the profile's own figures lie over it key
    // by key: the battery takes 13 cells from b1, and the motor keeps 7 pole pairs from m1 but
    // takes its own gear ratio of 4.
    void resolveTakesPartsFromTheLibraries()
    {
        QString error;
        const QJsonObject p =
            VehicleProfile::resolve(json(R"({"profile": 1, "parts": {"battery": "b1", "motor": "m1"},
                    "battery": {"packs": [{"name": "Big", "ah": 20}]}, "motor": {"gearRatio": 4}})"),
                                    {json(motorLibrary)}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonObject battery = p.value("battery").toObject();
        QCOMPARE(battery.value("cells").toInt(), 13);
        QCOMPARE(battery.value("cutEndV").toDouble(), 39.0);
        // The profile's own array replaces the part's whole.
        QCOMPARE(battery.value("packs").toArray().size(), 1);
        QCOMPARE(battery.value("packs").toArray().at(0).toObject().value("name").toString(),
                 QStringLiteral("Big"));
        QCOMPARE(p.value("motor").toObject().value("polePairs").toInt(), 7);
        QCOMPARE(p.value("motor").toObject().value("gearRatio").toInt(), 4);
        // The references stay in the resolved profile, beside the sections they filled.
        QVERIFY(p.contains("parts"));

        // Without references the profile comes back unchanged.
        const QJsonObject plain = json(R"({"profile": 1, "parts": {}, "motor": {"polePairs": 5}})");
        // Compared as a whole object: an empty parts section needs no library and adds nothing.
        QCOMPARE(VehicleProfile::resolve(plain, {}, &error), plain);
    }

    // Each row names a part that cannot be found, and the message must give its kind and id.
    void resolveFailures_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QList<QByteArray>>("libraries");
        QTest::addColumn<QString>("error");

        const QByteArray twoMissing = R"({"profile": 1, "parts": {"motor": "nope", "battery": "gone"}})";
        // Both parts are missing and motor stands first in the text, yet battery is the one
        // reported. The order in which a profile was written does not decide the message.
        QTest::newRow("first missing key in order")
            << twoMissing << QList<QByteArray>{motorLibrary}
            << "The profile's battery \"gone\" is in none of the parts packages";
        // The first library with the id ends the search, even without a section.
        const QByteArray hollow =
            R"({"profile": 1, "kind": "parts", "parts": [{"id": "m1", "kind": "motor"}]})";
        // The second library has a complete m1, but the search has already stopped at the first,
        // whose m1 carries no motor section. That counts as missing.
        QTest::newRow("hollow part first") << QByteArray(R"({"profile": 1, "parts": {"motor": "m1"}})")
                                           << QList<QByteArray>{hollow, motorLibrary}
                                           << "The profile's motor \"m1\" is in none of the parts packages";
        // References inside a controller entry are resolved too, not just those at the top level.
        QTest::newRow("in a controller")
            << QByteArray(R"({"profile": 1, "controllers": [{}, {"parts": {"wheel": "W"}}]})")
            << QList<QByteArray>{motorLibrary}
            << "The profile's wheel \"W\" is in none of the parts packages";
        QTest::newRow("id case matters")
            << QByteArray(R"({"profile": 1, "parts": {"motor": "M1"}})") << QList<QByteArray>{motorLibrary}
            << "The profile's motor \"M1\" is in none of the parts packages";
    }

    void resolveFailures()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QList<QByteArray>, libraries);
        QFETCH(QString, error);
        QList<QJsonObject> libs;
        for (const QByteArray &l : libraries)
            libs << json(l.constData());
        QString got;
        // A failed resolve returns an empty object, so a caller cannot go on with a half-filled
        // profile by mistake.
        QVERIFY(VehicleProfile::resolve(json(profile.constData()), libs, &got).isEmpty());
        QCOMPARE(got, error);
    }

    // Both libraries define m1, with 15 and 7 pole pairs. The order of the list decides, so a
    // library placed earlier can override a later one.
    void firstLibraryWins()
    {
        const char *other = R"({"profile": 1, "kind": "parts", "parts": [
            {"id": "m1", "kind": "motor", "motor": {"polePairs": 15}}]})";
        QString error;
        const QJsonObject p = VehicleProfile::resolve(json(R"({"profile": 1, "parts": {"motor": "m1"}})"),
                                                      {json(other), json(motorLibrary)}, &error);
        QCOMPARE(p.value("motor").toObject().value("polePairs").toInt(), 15);
    }

    // Covers the layers one controller sees. Its own figures come first, then its own part if it
    // names one, and the top level fills in only where no part took the section over.
    void controllersSeeTheirOwnParts()
    {
        QString error;
        const QJsonObject p =
            VehicleProfile::resolve(json(R"({"profile": 1, "motor": {"polePairs": 10, "gearRatio": 3},
                    "wheel": {"diameterM": 0.6}, "battery": {"cells": 20},
                    "controllers": [{"role": "front", "motor": {"polePairs": 4}},
                                    {"role": "rear", "parts": {"motor": "m1"}, "motor": {"kvRpmPerV": 60}}]})"),
                                    {json(motorLibrary)}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QJsonObject front = VehicleProfile::forController(p, 0).value("motor").toObject();
        // The front entry names no part, so its 4 pole pairs lie over the top-level motor, which
        // had 10.
        QCOMPARE(front.value("polePairs").toInt(), 4);
        QCOMPARE(front.value("gearRatio").toInt(), 3); // the top level below its own figures
        const QJsonObject rear = VehicleProfile::forController(p, 1).value("motor").toObject();
        QCOMPARE(rear.value("polePairs").toInt(), 7);
        // The entry's own 60 replaces the part's 50.
        QCOMPARE(rear.value("kvRpmPerV").toInt(), 60);
        QCOMPARE(rear.value("gearRatio").toInt(), 1); // the part's, none of the top-level motor

        // An index outside the list, negative ones included, gives the top-level sections instead
        // of an error.
        for (int index : {-1, 2, 99}) {
            const QJsonObject top = VehicleProfile::forController(p, index);
            QCOMPARE(top.value("motor"), p.value("motor"));
            QCOMPARE(top.value("battery"), p.value("battery"));
        }
        // A section the controller does not mention comes through from the top level untouched.
        QCOMPARE(VehicleProfile::forController(p, 1).value("battery"), p.value("battery"));
        QVERIFY(!VehicleProfile::sameForAll(p));
    }

    // Decides whether one set of figures fits every controller. A list with fewer than two entries
    // cannot differ, and roles alone make no difference.
    void sameForAll_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<bool>("same");
        QTest::newRow("no controllers") << QByteArray(R"({"motor": {"polePairs": 7}})") << true;
        QTest::newRow("one") << QByteArray(R"({"controllers": [{"motor": {"polePairs": 3}}]})") << true;
        QTest::newRow("roles only") << QByteArray(R"({"wheel": {"diameterM": 0.5},
            "controllers": [{"role": "front"}, {"role": "rear"}]})")
                                    << true;
        // The first controller inherits 0.5 m from the top level and the second sets 0.4 m. The
        // comparison therefore has to look at the figures after inheritance.
        QTest::newRow("wheels differ") << QByteArray(R"({"wheel": {"diameterM": 0.5},
            "controllers": [{"role": "front"}, {"wheel": {"diameterM": 0.4}}]})")
                                       << false;
    }

    void sameForAll()
    {
        QFETCH(QByteArray, profile);
        QFETCH(bool, same);
        QCOMPARE(VehicleProfile::sameForAll(json(profile.constData())), same);
    }

    // The rows fix which figures become settings, in what order, and which are left out. On
    // success the error must stay empty.
    void settingsOfOneController_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<int>("pack");
        QTest::addColumn<int>("controllers");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("error");

        // A pack must be chosen even if the motor figures alone would be usable; without a list,
        // index 0 is already out of range.
        QTest::newRow("no packs") << QByteArray(R"({"motor": {"polePairs": 7}})") << 0 << 1 << ""
                                  << "No such pack in the profile";
        QTest::newRow("pack past the end")
            << QByteArray(R"({"battery": {"packs": [{"ah": 5}]}})") << 1 << 1 << ""
            << "No such pack in the profile";
        // The pack exists but gives no capacity, so that setting is left out and the rest goes on.
        // Pole pairs count twice: 7 pairs are 14 poles.
        QTest::newRow("pack without ah: motor alone")
            << QByteArray(R"({"battery": {"packs": [{"name": "A"}]}, "motor": {"polePairs": 7}})") << 0 << 1
            << "si_motor_poles=14"
            << "";
        // Pole pairs given as a string are not taken for a number. With nothing left to set, the
        // result is an error and not a silent empty list.
        QTest::newRow("nothing known")
            << QByteArray(R"({"battery": {"packs": [{}]}, "motor": {"polePairs": "7"}})") << 0 << 1 << ""
            << "The profile sets nothing this version knows";
        // The two cut voltages go together. One alone is dropped, which avoids pairing it with
        // whatever end voltage the controller already holds.
        QTest::newRow("cut start alone")
            << QByteArray(R"({"battery": {"cutStartV": 40, "packs": [{"ah": 1}]}})") << 0 << 1
            << "si_battery_ah=1"
            << "";
        QTest::newRow("cut end alone") << QByteArray(R"({"battery": {"cutEndV": 38, "packs": [{"ah": 1}]}})")
                                       << 0 << 1 << "si_battery_ah=1"
                                       << "";
        // Pack index 1 selects 15 Ah. The current given per controller, 30 A, wins over the share
        // of the pack current, which would be 100 / 2 = 50 A.
        QTest::newRow("everything, in order")
            << QByteArray(
                   R"({"battery": {"cells": 13, "cutStartV": 42, "cutEndV": 39, "currentPerControllerA": 30,
                "packCurrentA": 100, "packs": [{"ah": 10}, {"ah": 15}]},
                "motor": {"polePairs": 7, "gearRatio": 4.5}, "wheel": {"diameterM": 0.6}})")
            << 1 << 2
            << "si_battery_cells=13 si_battery_ah=15 l_battery_cut_start=42 l_battery_cut_end=39 "
               "l_in_current_max=30 si_motor_poles=14 si_gear_ratio=4.5 si_wheel_diameter=0.6"
            << "";
        QTest::newRow("pack current shared")
            << QByteArray(R"({"battery": {"packCurrentA": 100, "packs": [{"ah": 1}]}})") << 0 << 2
            << "si_battery_ah=1 l_in_current_max=50"
            << "";
        // A count of zero is treated as one controller, so there is no division by zero and the
        // full 100 A results.
        QTest::newRow("pack current, no controllers")
            << QByteArray(R"({"battery": {"packCurrentA": 100, "packs": [{"ah": 1}]}})") << 0 << 0
            << "si_battery_ah=1 l_in_current_max=100"
            << "";
    }

    void settingsOfOneController()
    {
        QFETCH(QByteArray, profile);
        QFETCH(int, pack);
        QFETCH(int, controllers);
        QFETCH(QString, settings);
        QFETCH(QString, error);
        QString got;
        const QList<VehicleProfile::Setting> list =
            VehicleProfile::settings(json(profile.constData()), pack, controllers, &got);
        QCOMPARE(names(list), settings);
        QCOMPARE(got, error);
    }

    // Each setting carries a reason built from the profile's source notes, with the pack's name or
    // the sharing put in front where that explains the value.
    void settingsSayWhy()
    {
        QString error;
        const QList<VehicleProfile::Setting> list = VehicleProfile::settings(
            json(R"({"battery": {"packCurrentA": 100, "packCurrentASource": "the BMS", "cutStartV": 1,
                    "cutEndV": 0.5, "cutSource": "cells", "packsSource": "the shop",
                    "packs": [{"name": "Big", "ah": 20}]}, "motor": {"polePairs": 7}})"),
            0, 2, &error);
        // The order is capacity, cut start, cut end, input current, poles. The indexes below rely
        // on it.
        QCOMPARE(list.size(), 5);
        QCOMPARE(list.at(0).why, QStringLiteral("Big pack: the shop"));
        QCOMPARE(list.at(1).why, QStringLiteral("cells"));
        QCOMPARE(list.at(3).why, QStringLiteral("the pack's 100 A shared by 2 controllers: the BMS"));
        QCOMPARE(list.at(4).why, QString()); // no source: no reason

        // Without a source the reason ends without a colon.
        const QList<VehicleProfile::Setting> one = VehicleProfile::settings(
            json(R"({"battery": {"packCurrentA": 100, "packs": [{"name": "Big", "ah": 20}]}})"), 0, 1,
            &error);
        QCOMPARE(one.at(0).why, QStringLiteral("Big pack"));
        // The word is singular for one controller.
        QCOMPARE(one.at(1).why, QStringLiteral("the pack's 100 A shared by 1 controller"));
    }

    // A pack's current shared by several controllers: each share in tenths
    // of an ampere, rounded down, so the shares never exceed the pack.
    void packCurrentShares_data()
    {
        QTest::addColumn<double>("pack");
        QTest::addColumn<int>("controllers");
        QTest::addColumn<double>("share");
        QTest::newRow("40 A by 3") << 40.0 << 3 << 13.3;
        QTest::newRow("100 A by 2") << 100.0 << 2 << 50.0;
        // 50 / 3 is 16.67. Rounding to the nearest tenth would give 16.7, and three of those make
        // 50.1 A, more than the pack allows.
        QTest::newRow("50 A by 3") << 50.0 << 3 << 16.6;
        // Rounding down must not lose a tenth to binary fractions: a share that is already whole
        // tenths comes back as it was.
        QTest::newRow("0.3 A by 1") << 0.3 << 1 << 0.3;
        QTest::newRow("35 A by 1") << 35.0 << 1 << 35.0;
    }
    void packCurrentShares()
    {
        QFETCH(double, pack);
        QFETCH(int, controllers);
        QFETCH(double, share);
        QString error;
        // The one pack is empty and so adds no capacity setting, which leaves the current as the
        // single entry in the list.
        const QList<VehicleProfile::Setting> list = VehicleProfile::settings(
            QJsonObject{
                {"battery", QJsonObject{{"packCurrentA", pack}, {"packs", QJsonArray{QJsonObject{}}}}}},
            0, controllers, &error);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).value, share);
        QVERIFY(list.at(0).value * controllers <= pack + 1e-9);
    }

    // Expected limits are read from the loaded configuration, so the messages follow that file and
    // are not fixed here.
    void checkAgainstTheMotorConfiguration_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("error");
        // Half a pole pair is one pole, below the minimum of 2.
        QTest::newRow("half a pole pair")
            << "si_motor_poles" << 1.0
            << QStringLiteral("si_motor_poles = 1 is outside what the controller takes (2 to %1)")
                   .arg(maxPoles());
        QTest::newRow("unknown") << "si_nothing" << 3.0
                                 << "si_nothing is not in this controller's configuration";
        // Comparisons with NaN are false, so a check that just asks whether the value is below the
        // minimum or above the maximum would let it through.
        QTest::newRow("not a number")
            << "si_wheel_diameter" << nan
            << QStringLiteral("si_wheel_diameter = nan is outside what the controller takes "
                              "(%1 to %2)")
                   .arg(mMotor.getParamMinDouble("si_wheel_diameter"))
                   .arg(mMotor.getParamMaxDouble("si_wheel_diameter"));
        QTest::newRow("infinite") << "l_in_current_max" << inf
                                  << QStringLiteral(
                                         "l_in_current_max = inf is outside what the controller takes "
                                         "(%1 to %2)")
                                         .arg(mMotor.getParamMinDouble("l_in_current_max"))
                                         .arg(mMotor.getParamMaxDouble("l_in_current_max"));
        // A fractional value for an integer parameter passes the check as long as it lies within
        // the limits. Rounding is left to applying.
        QTest::newRow("within") << "si_motor_poles" << 13.5 << "";
    }

    void checkAgainstTheMotorConfiguration()
    {
        QFETCH(QString, name);
        QFETCH(double, value);
        QFETCH(QString, error);
        QString got;
        QCOMPARE(VehicleProfile::check(&mMotor, {{name, value, QString()}}, &got), error.isEmpty());
        QCOMPARE(got, error);
    }

    // Works on a copy so that mMotor keeps the loaded values for the other tests.
    void applyRoundsIntegersHalfAway()
    {
        ConfigParams set;
        set = mMotor;
        QString error;
        QVERIFY(VehicleProfile::applyTo(&set, {{"si_motor_poles", 13.5, {}}, {"si_wheel_diameter", 0.55, {}}},
                                        &error));
        QCOMPARE(set.getParamInt("si_motor_poles"), 14);
        QCOMPARE(set.getParamDouble("si_wheel_diameter"), 0.55);
        // A negative half goes away from zero too, where a limit allows it.
        ConfigParam offset;
        // The test adds a parameter of its own whose range reaches below zero, to have a place for
        // -2.5. Rounding half up would give -2 here.
        offset.type = CFG_T_INT;
        offset.minInt = -10;
        offset.maxInt = 10;
        set.addParam(QStringLiteral("offset"), offset);
        QVERIFY(VehicleProfile::applyTo(&set, {{"offset", -2.5, {}}}, &error));
        QCOMPARE(set.getParamInt("offset"), -3);
    }

    // The bad setting comes last on purpose. Writing while checking would already have changed the
    // wheel and the cells by the time the poles are refused.
    void applyIsAllOrNothing()
    {
        ConfigParams set;
        set = mMotor;
        const double diameter = set.getParamDouble("si_wheel_diameter");
        const int cells = set.getParamInt("si_battery_cells");
        QString error;
        QVERIFY(!VehicleProfile::applyTo(&set,
                                         {{"si_wheel_diameter", diameter + 0.1, {}},
                                          {"si_battery_cells", cells + 1.0, {}},
                                          {"si_motor_poles", 1, {}}},
                                         &error));
        // The message names the poles, which shows that the two settings before it passed their
        // checks.
        QVERIFY(error.startsWith(QStringLiteral("si_motor_poles = 1 is outside")));
        QCOMPARE(set.getParamDouble("si_wheel_diameter"), diameter);
        QCOMPARE(set.getParamInt("si_battery_cells"), cells);
    }

    // Motor figures are multiplied by the number of controllers, 3 * 500 W and 3 * 20 A. The
    // battery is shared, so its 40 A stays as it is.
    void ratingsSumTheMotors()
    {
        const QJsonObject single =
            json(R"({"motor": {"powerW": 500, "continuousA": 20}, "battery": {"continuousA": 40}})");
        VehicleProfile::Ratings r = VehicleProfile::ratings(single, 3);
        QCOMPARE(r.powerW, 1500.0);
        QCOMPARE(r.motorA, 60.0);
        QCOMPARE(r.batteryA, 40.0);
        // Zero controllers count as one, as in the settings.
        QCOMPARE(VehicleProfile::ratings(single, 0).powerW, 500.0);

        const QJsonObject listed =
            json(R"({"motor": {"powerW": 500}, "controllers": [{}, {"motor": {"powerW": 250}}]})");
        r = VehicleProfile::ratings(listed, 5);
        // With a controller list the list itself is summed and the count of 5 is ignored. The
        // empty entry inherits 500 W and the other brings 250 W. A battery without a rating gives
        // 0.
        QCOMPARE(r.powerW, 750.0);
        QCOMPARE(r.batteryA, 0.0);
    }

    // Each row gives the measured ratio with the pole pairs and wheel now set, then the proposal.
    // Input that cannot be used must return the set values unconfirmed, so a proposal is not
    // mistaken for a measurement.
    void calibrate_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("pairs");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("proposedPairs");
        QTest::addColumn<double>("proposedDiameter");
        QTest::addColumn<QString>("why");

        // A ratio near 1 is put down to the wheel: the pole pairs stay at 7 and the diameter
        // becomes 0.5 / 1.05 = 0.476 m.
        QTest::newRow("agrees")
            << 1.05 << 7 << 0.5 << true << 7 << 0.5 / 1.05
            << "The motor's speed and GPS agree with 7 pole pairs; the wheel measures 0.476 m "
               "across, against 0.500 m set";
        // A ratio of 2 would need a wheel of 0.5 / 2 = 0.25 m, half of what is set. Doubling the
        // pole pairs to 14 explains it with the wheel unchanged, and the result stays unconfirmed
        // until someone has checked the motor.
        QTest::newRow("twice")
            << 2.0 << 7 << 0.5 << false << 14 << 0.5
            << "With 7 pole pairs the wheel would be 0.250 m across, 50% from the 0.500 m set: "
               "the pole pairs look wrong. 14 pole pairs would make it 0.500 m. Check the motor's "
               "magnets before writing that";
        const QString nothing = QStringLiteral("Nothing measured yet");
        QTest::newRow("zero ratio") << 0.0 << 7 << 0.5 << false << 7 << 0.5 << nothing;
        QTest::newRow("no pole pairs") << 1.0 << 0 << 0.5 << false << 0 << 0.5 << nothing;
        // NaN and infinity have to be caught before the pole pairs are worked out, since turning
        // either into an int is undefined in C++.
        QTest::newRow("nan ratio") << nan << 7 << 0.5 << false << 7 << 0.5 << nothing;
        QTest::newRow("infinite ratio") << inf << 7 << 0.5 << false << 7 << 0.5 << nothing;
        // 7 * 1e12 pole pairs would overflow an int, so a finite ratio needs a bound as well.
        QTest::newRow("huge ratio") << 1e12 << 7 << 0.5 << false << 7 << 0.5 << nothing;
        // 40 * 7 is 280 pole pairs, or 560 poles. That fits an int without trouble but is still
        // refused as a proposal.
        QTest::newRow("past the poles") << 40.0 << 7 << 0.5 << false << 7 << 0.5 << nothing;
    }

    void calibrate()
    {
        QFETCH(double, ratio);
        QFETCH(int, pairs);
        QFETCH(double, diameter);
        QFETCH(bool, confirmed);
        QFETCH(int, proposedPairs);
        QFETCH(double, proposedDiameter);
        QFETCH(QString, why);
        const VehicleProfile::Calibration c = VehicleProfile::calibrate(ratio, pairs, diameter);
        QCOMPARE(c.confirmed, confirmed);
        QCOMPARE(c.polePairs, proposedPairs);
        QCOMPARE(c.diameter, proposedDiameter);
        QCOMPARE(c.why, why);
    }

private:
    // A helper for the expected text: it puts the upper limit of the poles into the form the
    // message uses.
    QString maxPoles() const { return QString::number(mMotor.getParamMaxInt("si_motor_poles")); }
};

QTEST_GUILESS_MAIN(TestVehicleProfile)

#include "tst_vehicleprofile.moc"
