// The IMU wizard's arithmetic: rotating angle vectors and the calibration,
// the yaw search, the filters and maxima, the liveness judged from the
// gyro's jitter, the profiles' rates, and the orientation kept and put back.

#include "setup/imuwizardmodel.h"

#include "commands/commands.h"
#include "config/configparams.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// An app configuration with the IMU settings the wizard edits.
class ImuConfig : public ConfigParams
{
public:
    // Registers the sixteen parameters the tests touch. No starting values are given here, so a
    // test that doesn't set a parameter relies on the double starting at 0.0, as the check of
    // accel_confidence_decay after restoreConfigurator does.
    ImuConfig()
    {
        add(QStringLiteral("imu_conf.type"), CFG_T_ENUM);
        add(QStringLiteral("imu_conf.sample_rate_hz"), CFG_T_INT);
        add(QStringLiteral("imu_conf.mode"), CFG_T_ENUM);
        for (const char *name :
             {"imu_conf.accel_confidence_decay", "imu_conf.mahony_kp", "imu_conf.accel_lowpass_filter_z",
              "imu_conf.gyro_lowpass_filter", "imu_conf.rot_roll", "imu_conf.rot_pitch", "imu_conf.rot_yaw"})
            add(QLatin1String(name), CFG_T_DOUBLE);
        // The suffix is the axis: __0 takes the X value, __1 the Y and __2 the Z, as the gyro save
        // test shows.
        for (int i = 0; i < 3; ++i) {
            add(QStringLiteral("imu_conf.gyro_offsets__%1").arg(i), CFG_T_DOUBLE);
            add(QStringLiteral("imu_conf.accel_offsets__%1").arg(i), CFG_T_DOUBLE);
        }
    }

    // The result keeps the order of the names given, so it can be compared item by item with a
    // list written in the same order.
    QList<double> doubles(const QStringList &names) const
    {
        QList<double> v;
        for (const QString &n : names)
            v << getParamDouble(n);
        return v;
    }

private:
    // Both pairs of limits are filled in whatever the type is. They lie far outside the values the
    // tests store, so limits play no part in the expected results.
    void add(const QString &name, int type)
    {
        ConfigParam p;
        p.type = type;
        p.minDouble = -1e6;
        p.maxDouble = 1e6;
        p.minInt = -1000000;
        p.maxInt = 1000000;
        addParam(name, p);
    }
};

// The order matters: the three rotations come first, in degrees, and the offsets start at index 3.
// The orientation test takes mid(0, 3) for the rotations, loops from 3 for the offsets and lists
// its starting values in this same order.
const QStringList orientationNames{
    "imu_conf.rot_roll",         "imu_conf.rot_pitch",        "imu_conf.rot_yaw",
    "imu_conf.gyro_offsets__0",  "imu_conf.gyro_offsets__1",  "imu_conf.gyro_offsets__2",
    "imu_conf.accel_offsets__0", "imu_conf.accel_offsets__1", "imu_conf.accel_offsets__2"};

// Pitch comes before roll in the arguments, unlike in ImuAngles: reading(0.5, 0.0, 0.3, 0.2) has
// pitch 0.3 and roll 0.2. The fields not set here keep the defaults of IMU_VALUES.
IMU_VALUES reading(double gyroX, double accX = 0.0, double pitch = 0.0, double roll = 0.0)
{
    IMU_VALUES v;
    v.gyroX = gyroX;
    v.accX = accX;
    v.pitch = pitch;
    v.roll = roll;
    return v;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests that need a model or a configuration build their own, so none
// depends on what another left behind.
class TestImuWizardModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rotatesAboutYaw();
    void inverseSequenceUndoesRotation_data();
    void inverseSequenceUndoesRotation();
    void profileRatesByImuType_data();
    void profileRatesByImuType();
    void internalImuNamesOnlyAChip_data();
    void internalImuNamesOnlyAChip();
    void typesNameTheirChips();
    void liveness_data();
    void liveness();
    void livenessResetJudgesAfresh();
    void filtersAndMaxima();
    void yawSearchStepsAndWraps();
    void repliesReachTheModel();
    void gyroSaveGrowsOffsets();
    void orientationCancelRestoresNineValues();
    void configuratorRestoresSevenValues();
};

void TestImuWizardModel::rotatesAboutYaw()
{
    // A quarter turn about yaw sends (x, y) to (-y, x), so (0.1, 0.2) becomes (-0.2, 0.1) and the
    // third value stays. The cosine of M_PI / 2 is not exactly zero in floating point, hence the
    // tolerance.
    const ImuAngles r = ImuWizardModel::rotate({0.1, 0.2, 0.3}, {0.0, 0.0, M_PI / 2});
    QVERIFY(std::abs(r.roll - -0.2) < 1e-12);
    QVERIFY(std::abs(r.pitch - 0.1) < 1e-12);
    QVERIFY(std::abs(r.yaw - 0.3) < 1e-12);
    // A rotation by nothing leaves the vector exactly as it was.
    const ImuAngles same = ImuWizardModel::rotate({0.1, 0.2, 0.3}, {});
    QCOMPARE(same.roll, 0.1);
    QCOMPARE(same.pitch, 0.2);
    QCOMPARE(same.yaw, 0.3);
}

void TestImuWizardModel::inverseSequenceUndoesRotation_data()
{
    QTest::addColumn<double>("roll");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("yaw");
    QTest::newRow("small") << 0.1 << -0.2 << 0.3;
    // Large angles make the order of the three rotations matter strongly, so undoing them in the
    // wrong order could not pass as rounding.
    QTest::newRow("large") << 2.5 << 1.2 << -3.0;
    QTest::newRow("one axis") << 0.0 << 0.7 << 0.0;
}

void TestImuWizardModel::inverseSequenceUndoesRotation()
{
    QFETCH(double, roll);
    QFETCH(double, pitch);
    QFETCH(double, yaw);
    const ImuAngles v{0.4, -1.3, 2.2};
    // One call with three angles has to apply roll first, then pitch, then yaw, because the
    // negated single turns below cancel it only in the reverse order.
    ImuAngles r = ImuWizardModel::rotate(v, {roll, pitch, yaw});
    // Undone as orientation calibration does: yaw, then pitch, then roll.
    r = ImuWizardModel::rotate(r, {0.0, 0.0, -yaw});
    r = ImuWizardModel::rotate(r, {0.0, -pitch, 0.0});
    r = ImuWizardModel::rotate(r, {-roll, 0.0, 0.0});
    QVERIFY(std::abs(r.roll - v.roll) < 1e-9);
    QVERIFY(std::abs(r.pitch - v.pitch) < 1e-9);
    QVERIFY(std::abs(r.yaw - v.yaw) < 1e-9);
}

void TestImuWizardModel::profileRatesByImuType_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<QList<int>>("rates"); // for IMU types 4, 5, 3
    // Type 5 is the one where the two balance profiles differ, 833 against 832; types 4 and 3 give
    // both the same rate.
    QTest::newRow("unicycle") << int(ImuWizardModel::ProfileBalanceUnicycle) << QList<int>{800, 833, 1000};
    QTest::newRow("skateboard") << int(ImuWizardModel::ProfileBalanceSkateboard)
                                << QList<int>{800, 832, 1000};
    QTest::newRow("default") << int(ImuWizardModel::ProfileDefault) << QList<int>{200, 200, 200};
    QTest::newRow("logs") << int(ImuWizardModel::ProfileLogs) << QList<int>{200, 200, 200};
}

void TestImuWizardModel::profileRatesByImuType()
{
    QFETCH(int, profile);
    QFETCH(QList<int>, rates);
    QCOMPARE(ImuWizardModel::profileRate(profile, 4), rates[0]);
    QCOMPARE(ImuWizardModel::profileRate(profile, 5), rates[1]);
    QCOMPARE(ImuWizardModel::profileRate(profile, 3), rates[2]);

    ImuConfig config;
    ImuWizardModel model;
    model.setAppConfig(&config);
    // Type 5 is applied, so the stored rate must be the middle one of the row, for example 833 for
    // the unicycle. The other settings checked below depend on the profile.
    model.applyProfile(profile, 5);
    QCOMPARE(config.getParamInt(QStringLiteral("imu_conf.sample_rate_hz")), rates[1]);
    const bool skateboard = profile == ImuWizardModel::ProfileBalanceSkateboard;
    // The default profile is the only one of the four that stores mode 0; the logs profile shares
    // its rate of 200 but stores mode 1.
    QCOMPARE(config.getParamEnum(QStringLiteral("imu_conf.mode")),
             profile == ImuWizardModel::ProfileDefault ? 0 : 1);
    QCOMPARE(config.getParamDouble(QStringLiteral("imu_conf.accel_confidence_decay")),
             skateboard ? 0.02 : 1.0);
    QCOMPARE(config.getParamDouble(QStringLiteral("imu_conf.accel_lowpass_filter_z")),
             skateboard ? 1.0 : 0.0);
}

// The controller's answer about its internal IMU: a chip it names is shown
// (and a known one sets the type the profiles use); a refusal or any other
// sentence is not taken for a chip.
void TestImuWizardModel::internalImuNamesOnlyAChip_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    // Type 4 or 5 is expected only for a chip that is recognised. Every other row expects 1, also
    // when the chip has a name that can be shown, as with LSM6DSV32X.
    QTest::newRow("known chip") << "BMI160"
                                << "Internal BMI160" << 4;
    // The line end must be gone both from the shown text and from the name that is matched to a
    // type.
    QTest::newRow("known chip, line end") << "LSM6DS3\n"
                                          << "Internal LSM6DS3" << 5;
    QTest::newRow("other chip") << "LSM6DSV32X"
                                << "Internal LSM6DSV32X" << 1;
    QTest::newRow("no answer") << "Timeout"
                               << "Internal, type not known: the controller did not answer." << 1;
    QTest::newRow("echo") << "-> imu_type_internal \n"
                          << "Internal: Read error, redo search." << 1;
    QTest::newRow("refusal") << "Virtual ESC: the terminal is not available"
                             << "Internal, type not known: Virtual ESC: the terminal is not available" << 1;
    // A reply of blanks has nothing to quote, so the text ends without the colon that the refusal
    // row has.
    QTest::newRow("empty line") << " "
                                << "Internal, type not known" << 1;
    // The quoted reply is cut to 80 characters: 79 of its own and the ellipsis.
    QTest::newRow("long sentence") << QString(200, QLatin1Char('x')) + " y"
                                   << "Internal, type not known: " + QString(79, QLatin1Char('x')) +
                                          QChar(0x2026)
                                   << 1;
}

void TestImuWizardModel::internalImuNamesOnlyAChip()
{
    QFETCH(QString, reply);
    QFETCH(QString, text);
    QFETCH(int, type);
    // A key missing from the map would read as an empty text or as type 0. No row expects either,
    // so a missing key fails the test.
    const QVariantMap shown = ImuWizardModel::internalImu(reply);
    QCOMPARE(shown.value(QStringLiteral("text")).toString(), text);
    QCOMPARE(shown.value(QStringLiteral("type")).toInt(), type);
}

void TestImuWizardModel::liveness_data()
{
    QTest::addColumn<QList<double>>("gyroX");
    QTest::addColumn<bool>("alive");
    // Thirty equal readings are plenty in number, so these two lists show that it is change that
    // counts, not how many replies came or how large the rate is.
    QList<double> still(30, 0.0);
    QList<double> constant(30, 0.3);
    QList<double> jitter;
    for (int i = 0; i < 10; ++i)
        jitter << (i % 2 ? 0.05 : 0.0);
    QTest::newRow("still at zero") << still << false;
    QTest::newRow("constant rate") << constant << false;
    QTest::newRow("jitter of 0.05, ten replies") << jitter << true;
    // The first two readings hold a single change, from 0.0 to 0.05, which must not be enough to
    // call the gyro alive.
    QTest::newRow("jitter of 0.05, one reply") << jitter.mid(0, 2) << false;
}

void TestImuWizardModel::liveness()
{
    QFETCH(QList<double>, gyroX);
    QFETCH(bool, alive);
    ImuWizardModel model;
    for (double g : gyroX)
        model.take(reading(g));
    QCOMPARE(model.workingImu(), alive);
}

void TestImuWizardModel::livenessResetJudgesAfresh()
{
    ImuWizardModel model;
    for (int i = 0; i < 10; ++i)
        model.take(reading(i % 2 ? 0.05 : 0.0));
    QVERIFY(model.workingImu());
    // The reset has to drop both the verdict and the reply count, otherwise the earlier jitter
    // would go on vouching for the gyro.
    model.resetLiveness();
    QVERIFY(!model.workingImu());
    QCOMPARE(model.repliesSinceReset(), 0);
    // A gyro that went still after the reset stays dead.
    for (int i = 0; i < 5; ++i)
        model.take(reading(0.05));
    // The last reading before the reset was 0.05 as well (i = 9), so these five bring no change
    // even when measured against it.
    QVERIFY(!model.workingImu());
}

void TestImuWizardModel::filtersAndMaxima()
{
    ImuWizardModel model;
    // The maxima start at -10, below the readings used here, so that the first reply replaces
    // them. That is why maxAccY becomes 0.0 after a reply whose Y value is zero.
    QCOMPARE(model.maxAccX(), -10.0);
    model.take(reading(1.0, 1.0));
    // The filters start at zero and take 2 % of each new acceleration and 1 % of each new gyro
    // rate, so a first input of 1.0 gives 0.02 and 0.01.
    QCOMPARE(model.accX(), 0.02);
    QCOMPARE(model.gyroX(), 0.01);
    QCOMPARE(model.maxAccX(), 0.02);
    QCOMPARE(model.maxAccY(), 0.0);
    model.take(reading(1.0, 0.0));
    // The old value keeps 98 %: 0.98 * 0.02 + 0.02 * 0 = 0.0196. The maximum follows the filtered
    // value, not the raw one, and so stays at 0.02.
    QCOMPARE(model.accX(), 0.98 * 0.02);
    QCOMPARE(model.maxAccX(), 0.02);
    // Clearing one axis also shrinks its filtered value to nine tenths, here from 0.0196 to
    // 0.01764. The other axes keep their maxima, as maxAccY shows.
    model.clearMax(0);
    QCOMPARE(model.accX(), 0.9 * 0.98 * 0.02);
    QCOMPARE(model.maxAccX(), -10.0);
    QCOMPARE(model.maxAccY(), 0.0);
    model.clearMaxima();
    QCOMPARE(model.maxAccY(), -10.0);
}

void TestImuWizardModel::yawSearchStepsAndWraps()
{
    // Pitched up 45 degrees with no roll: the pitch is largest at yaw 0.
    QCOMPARE(ImuWizardModel::yawSearchStep({0.0, 0.78, 0.0}, 0.0), 0.0);
    // Rolled instead: the search turns by one step per reply towards it.
    const double one = ImuWizardModel::yawSearchStep({0.5, 0.0, 0.0}, 0.0);
    // After a turn by yaw, a pure roll of 0.5 shows up as a pitch of 0.5 * sin(yaw), which is
    // largest a quarter turn in the positive direction. A roll of -0.5 has its peak on the other
    // side, so the step is negative.
    QCOMPARE(one, ImuWizardModel::yawStep);
    QCOMPARE(ImuWizardModel::yawSearchStep({0.5, 0.0, 0.0}, one), 2 * ImuWizardModel::yawStep);
    QCOMPARE(ImuWizardModel::yawSearchStep({-0.5, 0.0, 0.0}, 0.0), -ImuWizardModel::yawStep);
    // Past pi it wraps round to -pi.
    QCOMPARE(ImuWizardModel::yawSearchStep({0.0, -0.5, 0.0}, 3.0), -ImuWizardModel::pi);
    // With a negative pitch the peak lies half a turn away, so the search moves outwards from 3.0
    // and from -3.0 alike. A step past the limit lands exactly on the opposite limit, without
    // carrying over the remainder.
    QCOMPARE(ImuWizardModel::yawSearchStep({0.0, -0.5, 0.0}, -3.0), ImuWizardModel::pi);
}

void TestImuWizardModel::repliesReachTheModel()
{
    Commands commands;
    ImuWizardModel model;
    model.setCommands(&commands);
    QSignalSpy changed(&model, &ImuWizardModel::valuesChanged);
    // Emitting the signal by hand stands in for a reply from a controller, so no connection is
    // needed.
    Q_EMIT commands.valuesImuReceived(reading(0.5, 0.0, 0.3, 0.2), 0x1FF);
    QCOMPARE(changed.size(), 1);
    // Pitch and roll arrive unfiltered: one reply is enough to show 0.3 and 0.2 in full, whereas a
    // gyro rate would show only a hundredth.
    QCOMPARE(model.pitch(), 0.3);
    QCOMPARE(model.roll(), 0.2);
    // Passing null must disconnect the model from the old Commands object; the next signal then
    // leaves the count at 1.
    model.setCommands(nullptr);
    Q_EMIT commands.valuesImuReceived(reading(0.5), 0x1FF);
    QCOMPARE(changed.size(), 1);
}

void TestImuWizardModel::gyroSaveGrowsOffsets()
{
    ImuConfig config;
    config.updateParamDouble(QStringLiteral("imu_conf.gyro_offsets__0"), 1.0);
    config.updateParamDouble(QStringLiteral("imu_conf.gyro_offsets__2"), -2.0);
    ImuWizardModel model;
    model.setAppConfig(&config);
    IMU_VALUES v;
    v.gyroX = 2.0;
    v.gyroY = -1.0;
    v.gyroZ = 0.5;
    model.take(v);
    model.take(v);
    // Two equal replies through the gyro filter: 0.02 after the first, then 0.99 * 0.02 + 0.02 =
    // 0.0398.
    const double f = 0.01 * 2.0 * 0.99 + 0.01 * 2.0;
    QCOMPARE(model.gyroX(), f);
    model.saveGyroOffsets();
    // The filtered rate is added to the stored offset and doesn't replace it: 1.0 becomes 1.0398.
    // Y was never set and starts at 0.0. The Y and Z inputs are -1/2 and 1/4 of X, and so are
    // their shares of f.
    QCOMPARE(config.getParamDouble(QStringLiteral("imu_conf.gyro_offsets__0")), 1.0 + f);
    QCOMPARE(config.getParamDouble(QStringLiteral("imu_conf.gyro_offsets__1")), -f / 2);
    QCOMPARE(config.getParamDouble(QStringLiteral("imu_conf.gyro_offsets__2")), -2.0 + f / 4);
}

void TestImuWizardModel::orientationCancelRestoresNineValues()
{
    ImuConfig config;
    const QList<double> before{10.0, -20.0, 30.0, 0.1, 0.2, 0.3, 0.01, -0.02, 0.03};
    for (int i = 0; i < orientationNames.size(); ++i)
        config.updateParamDouble(orientationNames[i], before[i]);
    ImuWizardModel model;
    model.setAppConfig(&config);
    // Keeps the nine values, sets the stored rotation to zero and turns the offsets back by it. It
    // has to run before any applyOrientation or skipOrientation, which build on what was kept.
    model.beginOrientation();
    QCOMPARE(config.doubles(orientationNames.mid(0, 3)), (QList<double>{0.0, 0.0, 0.0}));
    QCOMPARE(model.keptRotation(1), -20.0);
    // The stored rotation taken out, then put in again, gives the offsets back.
    model.applyOrientation(0, 10.0 * ImuWizardModel::pi / 180.0);
    model.skipOrientation(1);
    model.skipOrientation(2);
    QList<double> again = config.doubles(orientationNames);
    for (int i = 3; i < before.size(); ++i)
        QVERIFY2(std::abs(again[i] - before[i]) < 1e-9, qPrintable(orientationNames[i]));

    // Cancel on the pitch page after saving the roll: the nine values as
    // they were when orientation calibration began.
    const QList<double> atBegin = config.doubles(orientationNames);
    // Starting again keeps a new set of nine values, so the cancel below returns to atBegin and
    // not to the values of the first run.
    model.beginOrientation();
    model.applyOrientation(0, 0.3);
    // Makes sure the saved roll really altered something; without it the comparison after the
    // restore could pass for nothing.
    QVERIFY(config.doubles(orientationNames) != atBegin);
    model.restoreOrientation();
    // Compared without the 1e-9 allowance used above: the kept values must come back as they were,
    // not as the result of another rotation.
    QCOMPARE(config.doubles(orientationNames), atBegin);
}

void TestImuWizardModel::configuratorRestoresSevenValues()
{
    ImuConfig config;
    config.updateParamEnum(QStringLiteral("imu_conf.type"), 3);
    config.updateParamInt(QStringLiteral("imu_conf.sample_rate_hz"), 500);
    config.updateParamDouble(QStringLiteral("imu_conf.mahony_kp"), 0.7);
    ImuWizardModel model;
    model.setAppConfig(&config);
    // Must come before applyProfile, or the profile's own values would be kept and later put back.
    model.keepConfigurator();
    model.applyProfile(ImuWizardModel::ProfileBalanceSkateboard, 4);
    // The type is changed on its own here, so the restore has to cover it as well as what the
    // profile wrote.
    config.updateParamEnum(QStringLiteral("imu_conf.type"), 0);
    model.restoreConfigurator();
    QCOMPARE(config.getParamEnum(QStringLiteral("imu_conf.type")), 3);
    QCOMPARE(config.getParamInt(QStringLiteral("imu_conf.sample_rate_hz")), 500);
    QCOMPARE(config.getParamDouble(QStringLiteral("imu_conf.mahony_kp")), 0.7);
    // This one was never set, so it must return to its starting 0.0 after the skateboard profile
    // put 0.02 there.
    QCOMPARE(config.getParamDouble(QStringLiteral("imu_conf.accel_confidence_decay")), 0.0);
}

// Types 2 to 5 are chips of their own; the others name none.
void TestImuWizardModel::typesNameTheirChips()
{
    QCOMPARE(ImuWizardModel::imuTypeName(2), QStringLiteral("MPU6050"));
    QCOMPARE(ImuWizardModel::imuTypeName(5), QStringLiteral("LSM6DS3"));
    for (int type : {0, 1, 6})
        QCOMPARE(ImuWizardModel::imuTypeName(type), QString());
}

// Only a core application is created, so the tests run without a display.
QTEST_GUILESS_MAIN(TestImuWizardModel)

#include "tst_imuwizardmodel.moc"
