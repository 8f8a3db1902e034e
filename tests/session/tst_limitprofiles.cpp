// The session's motor-limit profiles: the default profile, the list
// operations and their signal, the conversion between a profile's speeds and
// the motor configuration's ERPM limits, the in-use test, the card texts,
// and the list kept across sessions in the same home.

#include "testhome.h"

#include "config/configparams.h"
#include "session/limitprofiles.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Starts from the default profile and changes only the name and the top speed. The fallback speed
// of 10.0 differs from the default's 5.0, so a profile made here cannot compare equal to the
// default that a bad index returns.
MCCONF_TEMP profile(const QString &name, double speedMax = 10.0)
{
    MCCONF_TEMP p = LimitProfiles::defaultProfile();
    p.name = name;
    p.erpm_or_speed_max = speedMax;
    return p;
}

// Keeps the list's order, so comparing the result checks order and membership at once. An element
// holding another type would contribute the name of an empty record instead of being skipped.
QStringList names(const QVariantList &list)
{
    QStringList result;
    for (const QVariant &v : list)
        result.append(v.value<MCCONF_TEMP>().name);
    return result;
}

// A motor with 14 poles, no gear and a wheel of 0.5 m unless told otherwise.
void setMotor(ConfigParams *mc, int poles = 14, double gear = 1.0, double wheel = 0.5)
{
    // These three values alone fix the speed factor. With the fallback values there are 7 pole
    // pairs and a circumference of pi * 0.5 = 1.571 m, so 1 m/s is 60 / 1.571 * 7 = 267.38 ERPM.
    mc->updateParamInt(QStringLiteral("si_motor_poles"), poles);
    mc->updateParamDouble(QStringLiteral("si_gear_ratio"), gear);
    mc->updateParamDouble(QStringLiteral("si_wheel_diameter"), wheel);
}

// The order counts: writesTheEightLimitsInOrder() compares it with the order in which the
// parameters signal their change. inUseWithinTolerance_data() also makes three rows from each
// name.
const QStringList limitParameters{"l_current_min_scale", "l_current_max_scale", "l_watt_min", "l_watt_max",
                                  "l_min_erpm",          "l_max_erpm",          "l_min_duty", "l_max_duty"};

// Each limit has a value of its own, so two swapped fields show up in a comparison. The values
// must also differ from those of a freshly loaded configuration, because a parameter that already
// holds the value sends no signal and would be missing from the recorded order.
MCCONF_TEMP distinctProfile()
{
    MCCONF_TEMP p;
    p.name = QStringLiteral("Distinct");
    p.current_min_scale = 0.55;
    p.current_max_scale = 0.65;
    p.erpm_or_speed_min = -3.0;
    p.erpm_or_speed_max = 10.0;
    p.duty_min = 0.02;
    p.duty_max = 0.91;
    p.watt_min = -1234.0;
    p.watt_max = 4321.0;
    return p;
}

} // namespace

class TestLimitProfiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first init(), so every session of this test class is built while the
    // test home exists.
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_limitprofiles")); }

    // Each test function and each data row gets a new session. The parameter sets are loaded
    // before setMotor() because the motor values are written into parameters which that load
    // describes.
    void init()
    {
        mRuxo = std::make_unique<RuxoInterface>();
        QVERIFY(mRuxo->parameterSets()->configLoadLatest());
        setMotor(mRuxo->mcConfig());
    }
    void cleanup()
    {
        // The list outlives the session in the stored settings, so it is emptied and stored before
        // the session goes. Without this the next init() would start with the profiles of the
        // previous row, and indexes and counts would be off.
        mRuxo->limitProfiles()->clearProfiles();
        mRuxo->storeSettings();
        mRuxo.reset();
    }

    void defaultProfile()
    {
        // createMcconfTemp() is the template for a new profile. Its values are pinned here because
        // the same record also answers for an index outside the list.
        const MCCONF_TEMP d = mRuxo->limitProfiles()->createMcconfTemp();
        QCOMPARE(d.name, QStringLiteral("Unnamed Profile"));
        QCOMPARE(d.current_min_scale, 1.0);
        QCOMPARE(d.current_max_scale, 1.0);
        QCOMPARE(d.erpm_or_speed_min, -5.0);
        QCOMPARE(d.erpm_or_speed_max, 5.0);
        QCOMPARE(d.duty_min, 0.05);
        QCOMPARE(d.duty_max, 0.95);
        QCOMPARE(d.watt_min, -500.0);
        QCOMPARE(d.watt_max, 500.0);

        mRuxo->limitProfiles()->addProfile(QVariant::fromValue(profile("A")));
        mRuxo->limitProfiles()->addProfile(QVariant::fromValue(profile("B")));
        QCOMPARE(mRuxo->limitProfiles()->getProfile(1).name, QStringLiteral("B"));
        // With two profiles held, 5 is far outside, 2 is the first index past the end and -1 lies
        // below the start. All three yield the default profile instead of failing.
        QCOMPARE(mRuxo->limitProfiles()->getProfile(5), d);
        QCOMPARE(mRuxo->limitProfiles()->getProfile(2), d);
        QCOMPARE(mRuxo->limitProfiles()->getProfile(-1), d);
    }

    // Every row starts from A, B, C. The rows that expect the same list cover the edges: an index
    // of -1, an index of 3 equal to the count, and moves that would push the first entry up or the
    // last one down.
    void listOperations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("after");

        const QStringList same{"A", "B", "C"};
        QTest::newRow("up first") << "up" << 0 << same;
        QTest::newRow("up past end") << "up" << 3 << same;
        // Moving up swaps with the neighbour before: index 1 is B, which changes places with A.
        // "down first" reaches the same list from the other side, by swapping index 0 with index
        // 1.
        QTest::newRow("up middle") << "up" << 1 << QStringList{"B", "A", "C"};
        QTest::newRow("down last") << "down" << 2 << same;
        QTest::newRow("down negative") << "down" << -1 << same;
        QTest::newRow("down first") << "down" << 0 << QStringList{"B", "A", "C"};
        QTest::newRow("delete count") << "delete" << 3 << same;
        QTest::newRow("delete negative") << "delete" << -1 << same;
        QTest::newRow("delete middle") << "delete" << 1 << QStringList{"A", "C"};
        QTest::newRow("update negative") << "update" << -1 << same;
        QTest::newRow("update count") << "update" << 3 << same;
        QTest::newRow("update last") << "update" << 2 << QStringList{"A", "B", "X"};
        QTest::newRow("add") << "add" << 0 << QStringList{"A", "B", "C", "X"};
        QTest::newRow("clear") << "clear" << 0 << QStringList{};
    }

    void listOperations()
    {
        QFETCH(QString, operation);
        QFETCH(int, index);
        QFETCH(QStringList, after);
        for (const char *n : {"A", "B", "C"})
            mRuxo->limitProfiles()->addProfile(QVariant::fromValue(profile(QString::fromLatin1(n))));

        // The spy is made after the three profiles are added, so their own signals are not
        // counted.
        QSignalSpy updated(mRuxo.get(), &RuxoInterface::profilesUpdated);
        const QVariant x = QVariant::fromValue(profile(QStringLiteral("X")));
        if (operation == "up")
            mRuxo->limitProfiles()->moveProfileUp(index);
        else if (operation == "down")
            mRuxo->limitProfiles()->moveProfileDown(index);
        else if (operation == "delete")
            mRuxo->limitProfiles()->deleteProfile(index);
        else if (operation == "update")
            mRuxo->limitProfiles()->updateProfile(index, x);
        else if (operation == "add")
            mRuxo->limitProfiles()->addProfile(x);
        else if (operation == "clear")
            mRuxo->limitProfiles()->clearProfiles();

        QCOMPARE(names(mRuxo->limitProfiles()->getProfiles()), after);
        const bool changed = after != QStringList{"A", "B", "C"} || operation == "clear";
        // An operation that changes the list signals exactly once, and one refused for its index
        // stays silent. For example, "up" at 3 leaves A, B, C and must give 0 signals, while "up"
        // at 1 gives 1.
        QCOMPARE(updated.size(), changed ? 1 : 0);
    }

    // Index 0 exists here, so the default profile for bad indexes does not apply. The variant
    // holds an int that does not convert to the record, and the result is a default-constructed
    // record.
    void elementOfAnotherTypeReadsAsEmptyRecord()
    {
        mRuxo->limitProfiles()->addProfile(QVariant(42));
        QCOMPARE(mRuxo->limitProfiles()->getProfile(0), MCCONF_TEMP());
    }

    // ERPM = speed / (pi * wheel) * 60 * gear * poles / 2. For the first row that is 10 / 1.5708 *
    // 60 * 7 = 2673.803.
    void speedsBecomeErpm_data()
    {
        QTest::addColumn<int>("poles");
        QTest::addColumn<double>("gear");
        QTest::addColumn<double>("wheel");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("erpm");
        QTest::newRow("14 poles, 10 m/s") << 14 << 1.0 << 0.5 << 10.0 << 2673.803;
        // Half the poles in real division: 7.5 pole pairs.
        QTest::newRow("15 poles") << 15 << 1.0 << 0.5 << 10.0 << 2864.789;
        // A gear of 2.5 makes up for the lower speed, as 4 * 2.5 = 10, so the magnitude equals
        // that of the first row. The sign of the speed must survive the conversion.
        QTest::newRow("gear 2.5, reverse") << 14 << 2.5 << 0.5 << -4.0 << -2673.803;
    }

    void speedsBecomeErpm()
    {
        QFETCH(int, poles);
        QFETCH(double, gear);
        QFETCH(double, wheel);
        QFETCH(double, speed);
        QFETCH(double, erpm);
        ConfigParams *mc = mRuxo->mcConfig();
        setMotor(mc, poles, gear, wheel);
        MCCONF_TEMP p = distinctProfile();
        // Both limits get the same speed, so one expected number checks the forward and the
        // reverse conversion.
        p.erpm_or_speed_max = speed;
        p.erpm_or_speed_min = speed;
        mRuxo->limitProfiles()->updateMcconfFromProfile(p);
        // The expected values are written to three decimals, hence the absolute tolerance of 1e-3.
        // On failure the message shows the ERPM actually written.
        QVERIFY2(std::abs(mc->getParamDouble("l_max_erpm") - erpm) < 1e-3,
                 qPrintable(QString::number(mc->getParamDouble("l_max_erpm"), 'f', 4)));
        QVERIFY(std::abs(mc->getParamDouble("l_min_erpm") - erpm) < 1e-3);
        // The way back starts from an empty record, so the speed can only come from the
        // configuration. It needs no rounding allowance beyond floating-point error, hence the far
        // tighter 1e-9.
        QVERIFY(std::abs(mRuxo->limitProfiles()->fromMotorConfig(MCCONF_TEMP()).erpm_or_speed_max - speed) <
                1e-9);
    }

    void writesTheEightLimitsInOrder()
    {
        ConfigParams *mc = mRuxo->mcConfig();
        QSignalSpy changed(mc, &ConfigParams::paramChangedDouble);
        const MCCONF_TEMP p = distinctProfile();
        mRuxo->limitProfiles()->updateMcconfFromProfile(p);
        QStringList order;
        // The signal's second argument is the parameter's name. A changed parameter signals once,
        // so the collected names give the write order, and a ninth write or a missing one would
        // also break the comparison.
        for (const QList<QVariant> &args : changed)
            order.append(args.at(1).toString());
        QCOMPARE(order, limitParameters);
        QCOMPARE(mc->getParamDouble("l_current_min_scale"), 0.55);
        QCOMPARE(mc->getParamDouble("l_current_max_scale"), 0.65);
        QCOMPARE(mc->getParamDouble("l_watt_min"), -1234.0);
        QCOMPARE(mc->getParamDouble("l_watt_max"), 4321.0);
        QCOMPARE(mc->getParamDouble("l_min_duty"), 0.02);
        QCOMPARE(mc->getParamDouble("l_max_duty"), 0.91);

        // A value already held does not change or signal again.
        changed.clear();
        mRuxo->limitProfiles()->updateMcconfFromProfile(p);
        QCOMPARE(changed.size(), 0);

        // Read back, it is the same profile.
        const MCCONF_TEMP back =
            mRuxo->limitProfiles()->fromMotorConfig(mRuxo->limitProfiles()->createMcconfTemp());
        // The configuration has no profile name, so the name comes from the record passed in,
        // while the limits are overwritten with what the motor holds.
        QCOMPARE(back.name, QStringLiteral("Unnamed Profile"));
        QVERIFY(std::abs(back.erpm_or_speed_max - 10.0) < 1e-9);
        QVERIFY(std::abs(back.erpm_or_speed_min + 3.0) < 1e-9);
        QCOMPARE(back.watt_max, 4321.0);
    }

    // In each row the factor between speed and ERPM is zero, negative or would need a division by
    // zero, so no usable conversion exists.
    void noSpeedFactorChangesNothing_data()
    {
        QTest::addColumn<int>("poles");
        QTest::addColumn<double>("wheel");
        QTest::newRow("wheel 0") << 14 << 0.0;
        QTest::newRow("no poles") << 0 << 0.5;
        QTest::newRow("negative wheel") << 14 << -0.5;
    }

    void noSpeedFactorChangesNothing()
    {
        QFETCH(int, poles);
        QFETCH(double, wheel);
        ConfigParams *mc = mRuxo->mcConfig();
        const MCCONF_TEMP p = distinctProfile();
        mRuxo->limitProfiles()->updateMcconfFromProfile(p);
        mRuxo->limitProfiles()->addProfile(QVariant::fromValue(p));
        // Shows that the profile counts as in use while the motor values are good. The opposite
        // result after setMotor() is therefore due to the speed factor alone, since the eight
        // limits stay as written.
        QVERIFY(mRuxo->limitProfiles()->isProfileInUse(0));

        setMotor(mc, poles, 1.0, wheel);
        QVERIFY(!mRuxo->limitProfiles()->isProfileInUse(0));
        // Made after setMotor(), whose own parameter changes would otherwise be counted.
        QSignalSpy changed(mc, &ConfigParams::paramChangedDouble);
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        MCCONF_TEMP other = LimitProfiles::defaultProfile();
        mRuxo->limitProfiles()->updateMcconfFromProfile(other);
        // None of the eight limits is written, not even the power, duty and current ones that need
        // no conversion. A profile is applied whole or not at all, and one message marked as not
        // good names the three settings to look at.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().at(1).toBool(), false);
        const QString text = status.first().at(0).toString();
        QVERIFY(text.contains("wheel diameter") && text.contains("gear ratio") &&
                text.contains("motor poles"));

        // Reading the configuration keeps the speeds it cannot convert.
        const MCCONF_TEMP read = mRuxo->limitProfiles()->fromMotorConfig(other);
        // The 5.0 comes from the record passed in, as no speed can be worked out. The 4321.0 comes
        // from the configuration, because power needs no conversion; it was written before the
        // motor values were spoilt.
        QCOMPARE(read.erpm_or_speed_max, 5.0);
        QCOMPARE(read.watt_max, 4321.0);
    }

    void inUseWithinTolerance_data()
    {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<double>("relative");
        QTest::addColumn<bool>("inUse");
        // One row lies just inside the limit of 1e-4, and two lie outside it, one in each
        // direction.
        for (const QString &name : limitParameters) {
            QTest::addRow("%s within 1e-4", qPrintable(name)) << name << 0.9e-4 << true;
            QTest::addRow("%s off by 2e-4", qPrintable(name)) << name << 2e-4 << false;
            QTest::addRow("%s off by -2e-4", qPrintable(name)) << name << -2e-4 << false;
        }
    }

    void inUseWithinTolerance()
    {
        QFETCH(QString, parameter);
        QFETCH(double, relative);
        QFETCH(bool, inUse);
        ConfigParams *mc = mRuxo->mcConfig();
        mRuxo->limitProfiles()->addProfile(QVariant::fromValue(distinctProfile()));
        mRuxo->limitProfiles()->updateMcconfFromProfile(distinctProfile());
        QVERIFY(mRuxo->limitProfiles()->isProfileInUse(0));
        // 10 m/s with this motor is 2673.8 ERPM.
        QVERIFY(std::abs(mc->getParamDouble("l_max_erpm") - 2673.8) < 0.01);

        // Relative to the larger magnitude, and to 1 for fractions.
        const double v = mc->getParamDouble(parameter);
        // The floor of 1 sets the step for small values. The power limit of 4321 moves by 0.9e-4 *
        // 4321 = 0.39 W and still counts as in use, while the duty limit of 0.02 moves by 0.9e-4
        // itself and not by a fraction of 0.02.
        mc->updateParamDouble(parameter, v + relative * std::max(std::abs(v), 1.0));
        QCOMPARE(mRuxo->limitProfiles()->isProfileInUse(0), inUse);
    }

    void cardText_data()
    {
        QTest::addColumn<double>("wattMax");
        QTest::addColumn<double>("wattMin");
        QTest::addColumn<bool>("imperial");
        QTest::addColumn<QString>("text");
        // 10 m/s is 36.0 km/h and the reverse speed of -3 m/s is shown without its sign as 10.8
        // km/h. The scales 0.65 and 0.55 become whole percentages.
        const QString four = QStringLiteral("Speed Forward   : 36.0km/h\n"
                                            "Speed Reverse   : 10.8km/h\n"
                                            "Current Accel   : 65 %\n"
                                            "Current Brake   : 55 %");
        // Power of 1500000 W either way counts as no limit, so both power lines are left out. As
        // soon as one side is lower, both lines appear, including the side that is still
        // unlimited.
        QTest::newRow("no power limit") << 1500000.0 << -1500000.0 << false << four;
        QTest::newRow("power out") << 5000.0 << -1500000.0 << false
                                   << four + "\nMax Power Out   : 5000.0 W\nMax Power Regen : -1500000.0 W";
        QTest::newRow("regen only") << 1500000.0 << -2500.5 << false
                                    << four + "\nMax Power Out   : 1500000.0 W\nMax Power Regen : -2500.5 W";
        QTest::newRow("imperial") << 1500000.0 << -1500000.0 << true
                                  << QStringLiteral("Speed Forward   : 22.4mph\n"
                                                    "Speed Reverse   : 6.7mph\n"
                                                    "Current Accel   : 65 %\n"
                                                    "Current Brake   : 55 %");
    }

    void cardText()
    {
        QFETCH(double, wattMax);
        QFETCH(double, wattMin);
        QFETCH(bool, imperial);
        QFETCH(QString, text);
        MCCONF_TEMP p = distinctProfile();
        p.watt_max = wattMax;
        p.watt_min = wattMin;
        QCOMPARE(LimitProfiles::cardText(p, imperial), text);
        // The four basic lines hold 3 line breaks and the two power lines add 2 more. A count of 5
        // therefore means the card shows the power, and hasPowerLimit() has to agree with that.
        QCOMPARE(mRuxo->limitProfiles()->hasPowerLimit(p), text.count(u'\n') == 5);
    }

    // speedFromShown() must undo speedShown() in both units, or a speed would drift each time it
    // is shown and read back. 7.3 m/s is taken through miles per hour, whose factor is not a round
    // number.
    void shownSpeedsRoundTrip()
    {
        LimitProfiles *profiles = mRuxo->limitProfiles();
        QVERIFY(std::abs(profiles->speedShown(10.0, false) - 36.0) < 1e-12);
        QVERIFY(std::abs(profiles->speedShown(10.0, true) - 22.36936) < 1e-5);
        QVERIFY(std::abs(profiles->speedFromShown(profiles->speedShown(7.3, true), true) - 7.3) < 1e-12);
        QVERIFY(std::abs(profiles->speedFromShown(36.0, false) - 10.0) < 1e-12);
    }

    void listKeptAcrossSessions()
    {
        const QStringList order{"Eco", "Street", "Track"};
        for (const QString &name : order) {
            MCCONF_TEMP p = distinctProfile();
            p.name = name;
            // Gives the profiles different limits, 1003, 1006 and 1005 W, so a limit stored with
            // the wrong name would be noticed.
            p.watt_max = 1000.0 + name.size();
            mRuxo->limitProfiles()->addProfile(QVariant::fromValue(p));
        }
        // Swaps Eco and Street, so the stored order is neither the order of adding nor, by chance,
        // the alphabetical one.
        mRuxo->limitProfiles()->moveProfileDown(0);
        const QVariantList before = mRuxo->limitProfiles()->getProfiles();
        mRuxo->storeSettings();

        // A second session reads the stored list while the first still exists, so storeSettings()
        // must have written everything by then. The names check the order, and the whole records
        // then check every field.
        RuxoInterface next;
        QCOMPARE(names(next.limitProfiles()->getProfiles()), (QStringList{"Street", "Eco", "Track"}));
        QCOMPARE(next.limitProfiles()->getProfiles(), before);
    }

    void storedCountIsBounded()
    {
        {
            // The inner scope ends the settings object, which writes its values out before the
            // next session reads them.
            QSettings s;
            // A stored count is not believed as it stands: 100000000 is cut to maxArrayEntries,
            // which bounds the time and memory spent on loading. Entries in a settings array are
            // numbered from 1, so "profiles/1" becomes profile 0.
            s.setValue(QStringLiteral("profiles/size"), 100000000);
            s.setValue(QStringLiteral("profiles/1/name"), QStringLiteral("First"));
        }
        RuxoInterface next;
        QCOMPARE(next.limitProfiles()->getProfiles().size(), SessionSettings::maxArrayEntries);
        QCOMPARE(next.limitProfiles()->getProfile(0).name, QStringLiteral("First"));
    }

private:
    std::unique_ptr<TestHome> mHome;
    // Declared after mHome and so destroyed before it; a session never outlives its home.
    std::unique_ptr<RuxoInterface> mRuxo;
};

QTEST_GUILESS_MAIN(TestLimitProfiles)
#include "tst_limitprofiles.moc"
