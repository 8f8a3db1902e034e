/*
 * Turns the controller's IMU samples into filter settings, sensor offsets and mounting rotations
 * in the app configuration. Each reply goes through take(), which smooths the readings, keeps
 * acceleration peaks and moves the yaw search one step; the save methods then add those results to
 * the stored offsets. Orientation runs in a fixed order: beginOrientation() keeps the old values
 * and takes the old rotation out of the offsets, then each axis is applied or skipped in the order
 * roll, pitch, yaw, and restoreOrientation() can put the kept values back. Angles are radians in
 * the code but degrees in the rotation parameters.
 */
#include "imuwizardmodel.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "setup/setuplog.h"

#include <QRegularExpression>
#include <QtMath>

#include <cmath>

namespace {

const QString gyroOffset = QStringLiteral("imu_conf.gyro_offsets__%1");
const QString accelOffset = QStringLiteral("imu_conf.accel_offsets__%1");
// The position in this list is the axis number used throughout: 0 roll, 1 pitch, 2 yaw.
const QStringList rotationNames{"imu_conf.rot_roll", "imu_conf.rot_pitch", "imu_conf.rot_yaw"};

// An angle of exactly 0 leaves the rotation's sines and cosines exact.
void sinCos(double angle, double *s, double *c)
{
    if (angle == 0.0) {
        *s = 0.0;
        *c = 1.0;
    } else {
        *s = std::sin(angle);
        *c = std::cos(angle);
    }
}

double toDegrees(double radians)
{
    return radians * 180.0 / ImuWizardModel::pi;
}

double toRadians(double degrees)
{
    return degrees * ImuWizardModel::pi / 180.0;
}

} // namespace

ImuWizardModel::ImuWizardModel(QObject *parent)
    : QObject(parent)
{
}

void ImuWizardModel::setCommands(Commands *commands)
{
    if (mCommands == commands)
        return;
    // The old connection has to go first, or samples from the previous object would keep mixing
    // into the averages.
    disconnect(mValuesConnection);
    mCommands = commands;
    if (commands) {
        mValuesConnection = connect(commands, &Commands::valuesImuReceived, this,
                                    [this](const IMU_VALUES &values, unsigned int) { take(values); });
    }
    Q_EMIT commandsChanged();
}

void ImuWizardModel::setAppConfig(ConfigParams *config)
{
    if (mAppConfig == config)
        return;
    mAppConfig = config;
    Q_EMIT appConfigChanged();
}

// Treats the three fields of a as the x, y and z of a vector and turns it by roll first, then
// pitch, then yaw. A yaw of 90 degrees takes (1, 0, 0) to (0, 1, 0). The order matters to
// beginOrientation(), which has to undo it backwards.
ImuAngles ImuWizardModel::rotate(const ImuAngles &a, const ImuAngles &r)
{
    double s1, c1, s2, c2, s3, c3;
    sinCos(r.yaw, &s1, &c1);
    sinCos(r.pitch, &s2, &c2);
    sinCos(r.roll, &s3, &c3);
    ImuAngles out;
    out.roll = c1 * c2 * a.roll + (c1 * s2 * s3 - c3 * s1) * a.pitch + (s1 * s3 + c1 * c3 * s2) * a.yaw;
    out.pitch = c2 * s1 * a.roll + (c1 * c3 + s1 * s2 * s3) * a.pitch + (c3 * s1 * s2 - c1 * s3) * a.yaw;
    out.yaw = -s2 * a.roll + c2 * s3 * a.pitch + c2 * c3 * a.yaw;
    return out;
}

// One step of a hill climb towards the yaw at which the rotated pitch is largest, which is where
// the whole tilt shows as pitch and none as roll. At the peak, or with no tilt, neither neighbour
// is higher and the offset stays. It takes many samples to arrive from far away.
double ImuWizardModel::yawSearchStep(const ImuAngles &a, double offset)
{
    const auto pitchAt = [&a](double yaw) { return rotate(a, {0.0, 0.0, yaw}).pitch; };
    const double p = pitchAt(offset);
    if (pitchAt(offset + yawStep) > p)
        offset += yawStep;
    else if (pitchAt(offset - yawStep) > p)
        offset -= yawStep;
    // Stepping over one end continues from the other, which keeps the offset between -pi and pi.
    if (offset > pi)
        offset = -pi;
    else if (offset < -pi)
        offset = pi;
    return offset;
}

namespace {
// The chips of IMU types 2 to 5.
const QStringList &imuChips()
{
    static const QStringList chips{"MPU6050", "ICM20948", "BMI160", "LSM6DS3"};
    return chips;
}
} // namespace

// Type 3 gives index 1, the ICM20948. For a type outside 2 to 5, value() returns an empty string
// instead of failing.
QString ImuWizardModel::imuTypeName(int type)
{
    return imuChips().value(type - 2);
}

// The order of the tests matters: "Timeout" and the known chips also fit the chip name pattern, so
// they must be caught before it. Type 1 is returned whenever the chip is not one of the four
// listed.
QVariantMap ImuWizardModel::internalImu(const QString &reply)
{
    const QStringList &chips = imuChips();
    // A chip's name is one short word; the firmware echoes the command when
    // it could not read the chip.
    static const QRegularExpression chipName(QStringLiteral("^[A-Za-z0-9_.-]{1,24}$"));
    constexpr qsizetype longestShown = 80;
    const QString said = reply.trimmed();
    const auto shown = [](const QString &text, int type) {
        return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("type"), type}};
    };
    if (said == QLatin1String("-> imu_type_internal"))
        return shown(tr("Internal: Read error, redo search."), 1);
    // What the read gives when nothing was printed: no chip is named that.
    if (said == QLatin1String("Timeout"))
        return shown(tr("Internal, type not known: the controller did not answer."), 1);
    // The list starts at type 2, so BMI160 at index 2 gives type 4.
    const qsizetype chip = chips.indexOf(said);
    if (chip >= 0)
        return shown(QStringLiteral("Internal ") + said, 2 + int(chip));
    if (chipName.match(said).hasMatch())
        return shown(QStringLiteral("Internal ") + said, 1);
    if (said.isEmpty())
        return shown(tr("Internal, type not known"), 1);
    // A text over 80 characters is cut to 79 plus the ellipsis, so it shows as 80.
    const QString words = said.size() > longestShown ? said.left(longestShown - 1) + QChar(0x2026) : said;
    return shown(tr("Internal, type not known: %1").arg(words), 1);
}

// Types 4 and 5 are the BMI160 and LSM6DS3 of imuChips(), which get rates of their own; the
// default profile uses 200 whatever the chip.
int ImuWizardModel::profileRate(int profile, int imuType)
{
    switch (profile) {
    case ProfileBalanceUnicycle:
        return imuType == 4 ? 800 : imuType == 5 ? 833 : 1000;
    case ProfileBalanceSkateboard:
        return imuType == 4 ? 800 : imuType == 5 ? 832 : 1000;
    default:
        return 200;
    }
}

QString ImuWizardModel::modeName(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("Madgwick");
    case 1:
        return QStringLiteral("Mahony");
    case 2:
        return QStringLiteral("Madgwick Fusion");
    default:
        return QStringLiteral("Unknown");
    }
}

void ImuWizardModel::take(const IMU_VALUES &values)
{
    mAngles = {values.roll, values.pitch, values.yaw};
    const double acc[3] = {values.accX, values.accY, values.accZ};
    const double gyro[3] = {values.gyroX, values.gyroY, values.gyroZ};
    for (int i = 0; i < 3; ++i) {
        mAcc[i] = (1.0 - accelWeight) * mAcc[i] + accelWeight * acc[i];
        mGyro[i] = (1.0 - gyroWeight) * mGyro[i] + gyroWeight * gyro[i];
        // The peak follows the smoothed value, so a single spike in the raw reading moves it only
        // by its small weight.
        mMaxAcc[i] = qMax(mMaxAcc[i], mAcc[i]);
    }
    mYawOffset = yawSearchStep(mAngles, mYawOffset);

    // A gyro that does not jitter at all is taken as dead.
    const double noise = std::abs(values.gyroX - mGyroXPrevious);
    mGyroXPrevious = values.gyroX;
    // Averages the jump between successive samples, not the reading itself. A stuck value gives
    // jumps of 0, so the average decays below aliveNoise however large the value is.
    mGyroXNoise = (1.0 - noiseWeight) * mGyroXNoise + noiseWeight * noise;
    mWorking = mGyroXNoise >= aliveNoise;
    ++mReplies;
    Q_EMIT valuesChanged();
}

void ImuWizardModel::resetLiveness()
{
    mGyroXNoise = 0.0;
    mWorking = false;
    mReplies = 0;
    Q_EMIT valuesChanged();
}

void ImuWizardModel::clearMaxima()
{
    for (double &m : mMaxAcc)
        m = maxAccelStart;
    Q_EMIT valuesChanged();
}

void ImuWizardModel::clearMax(int axis)
{
    if (axis < 0 || axis > 2)
        return;
    // The average is lowered too, because take() would otherwise carry the old peak straight back
    // into the maximum.
    mAcc[axis] *= 0.9;
    mMaxAcc[axis] = maxAccelStart;
    Q_EMIT valuesChanged();
}

void ImuWizardModel::applyProfile(int profile, int imuType)
{
    if (!mAppConfig)
        return;
    const bool skateboard = profile == ProfileBalanceSkateboard;
    mAppConfig->updateParamInt(QStringLiteral("imu_conf.sample_rate_hz"), profileRate(profile, imuType));
    // Mode 0 is Madgwick and 1 is Mahony, as in modeName().
    mAppConfig->updateParamEnum(QStringLiteral("imu_conf.mode"), profile == ProfileDefault ? 0 : 1);
    mAppConfig->updateParamDouble(QStringLiteral("imu_conf.accel_confidence_decay"), skateboard ? 0.02 : 1.0);
    mAppConfig->updateParamDouble(QStringLiteral("imu_conf.mahony_kp"), skateboard ? 2.0
                                                                        : profile == ProfileBalanceUnicycle
                                                                            ? 0.2
                                                                            : 0.3);
    mAppConfig->updateParamDouble(QStringLiteral("imu_conf.accel_lowpass_filter_z"), skateboard ? 1.0 : 0.0);
    mAppConfig->updateParamDouble(QStringLiteral("imu_conf.gyro_lowpass_filter"), 0.0);
}

// Takes radians. The offsets belong to the rotated axes, so they must turn along with the mounting
// rotation. All three components are read before the first write, since each result depends on all
// of them.
void ImuWizardModel::rotateCalibration(double roll, double pitch, double yaw)
{
    if (!mAppConfig)
        return;
    for (const QString &pattern : {gyroOffset, accelOffset}) {
        const ImuAngles a{mAppConfig->getParamDouble(pattern.arg(0)),
                          mAppConfig->getParamDouble(pattern.arg(1)),
                          mAppConfig->getParamDouble(pattern.arg(2))};
        const ImuAngles r = rotate(a, {roll, pitch, yaw});
        mAppConfig->updateParamDouble(pattern.arg(0), r.roll);
        mAppConfig->updateParamDouble(pattern.arg(1), r.pitch);
        mAppConfig->updateParamDouble(pattern.arg(2), r.yaw);
    }
}

// Adds the averaged reading to the stored offset: 0.5 with an average of 0.1 becomes 0.6. Movement
// while averaging would be stored as offset too.
void ImuWizardModel::saveGyroOffsets()
{
    if (!mAppConfig)
        return;
    for (int i = 0; i < 3; ++i)
        mAppConfig->updateParamDouble(gyroOffset.arg(i),
                                      mAppConfig->getParamDouble(gyroOffset.arg(i)) + mGyro[i]);
}

void ImuWizardModel::saveAccelOffset(int axis)
{
    if (!mAppConfig || axis < 0 || axis > 2)
        return;
    const QString name = accelOffset.arg(axis);
    // An axis pointing straight along gravity should peak at 1.0, so a peak of 1.03 raises the
    // offset by 0.03.
    mAppConfig->updateParamDouble(name, mAppConfig->getParamDouble(name) + mMaxAcc[axis] - 1.0);
}

QStringList ImuWizardModel::configuratorNames()
{
    return {"imu_conf.type",
            "imu_conf.sample_rate_hz",
            "imu_conf.mode",
            "imu_conf.accel_confidence_decay",
            "imu_conf.mahony_kp",
            "imu_conf.accel_lowpass_filter_z",
            "imu_conf.gyro_lowpass_filter"};
}

// The rotations must stay in front, because keptRotation() reads them from places 0 to 2 of the
// kept list.
QStringList ImuWizardModel::orientationNames()
{
    QStringList names = rotationNames;
    for (int i = 0; i < 3; ++i)
        names << gyroOffset.arg(i);
    for (int i = 0; i < 3; ++i)
        names << accelOffset.arg(i);
    return names;
}

// Each value under its own type; enums and ints travel as doubles here.
QList<double> ImuWizardModel::values(const QStringList &names) const
{
    QList<double> out;
    for (const QString &name : names) {
        if (mAppConfig->isParamEnum(name))
            out << mAppConfig->getParamEnum(name);
        else if (mAppConfig->isParamInt(name))
            out << mAppConfig->getParamInt(name);
        else
            out << mAppConfig->getParamDouble(name);
    }
    return out;
}

// Pairs names and values by position, so the names must come from the same list that was used for
// keeping. It stops at the shorter list: restoring before anything was kept writes nothing. The
// caller checks mAppConfig.
void ImuWizardModel::setValues(const QStringList &names, const QList<double> &values)
{
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        if (mAppConfig->isParamEnum(names[i]))
            mAppConfig->updateParamEnum(names[i], qRound(values[i]));
        else if (mAppConfig->isParamInt(names[i]))
            mAppConfig->updateParamInt(names[i], qRound(values[i]));
        else
            mAppConfig->updateParamDouble(names[i], values[i]);
    }
}

void ImuWizardModel::keepConfigurator()
{
    if (mAppConfig)
        mConfiguratorKept = values(configuratorNames());
}

void ImuWizardModel::restoreConfigurator()
{
    if (mAppConfig)
        setValues(configuratorNames(), mConfiguratorKept);
}

void ImuWizardModel::beginOrientation()
{
    if (!mAppConfig)
        return;
    // Must come before the rotations are zeroed, since the steps below read them through
    // keptRotation().
    mOrientationKept = values(orientationNames());
    for (const QString &name : rotationNames)
        mAppConfig->updateParamDouble(name, 0.0);
    // The offsets were turned by roll, pitch, then yaw, so undoing that takes yaw out first and
    // roll last. One call with all three angles negated would turn by roll first and not give the
    // inverse.
    rotateCalibration(0.0, 0.0, -toRadians(keptRotation(2)));
    rotateCalibration(0.0, -toRadians(keptRotation(1)), 0.0);
    rotateCalibration(-toRadians(keptRotation(0)), 0.0, 0.0);
    qCDebug(lcSetup) << "orientation calibration begins from" << mOrientationKept.mid(0, 3);
    Q_EMIT valuesChanged();
}

void ImuWizardModel::restoreOrientation()
{
    if (mAppConfig)
        setValues(orientationNames(), mOrientationKept);
}

double ImuWizardModel::keptRotation(int axis) const
{
    return axis >= 0 && axis < 3 && axis < mOrientationKept.size() ? mOrientationKept.at(axis) : 0.0;
}

// Takes radians and stores degrees. Calling it for axes 0, 1 and 2 in that order builds the same
// combined rotation as a single rotate(); another order gives different offsets.
void ImuWizardModel::applyOrientation(int axis, double angle)
{
    if (!mAppConfig || axis < 0 || axis > 2)
        return;
    mAppConfig->updateParamDouble(rotationNames.at(axis), toDegrees(angle));
    rotateCalibration(axis == 0 ? angle : 0.0, axis == 1 ? angle : 0.0, axis == 2 ? angle : 0.0);
}

// Puts the kept angle back for this axis. Skipping all three in order brings the offsets back to
// their kept values, apart from rounding.
void ImuWizardModel::skipOrientation(int axis)
{
    applyOrientation(axis, toRadians(keptRotation(axis)));
}

// The change against the kept rotation, in degrees. Roll and yaw are negated and pitch is not: a
// live roll of -0.1 rad is 5.73 degrees, and with a kept 2 the result is 3.73. Yaw comes from the
// search in take(), not from the reported yaw.
double ImuWizardModel::liveOffset(int axis) const
{
    const double now = axis == 0 ? -mAngles.roll : axis == 1 ? mAngles.pitch : -mYawOffset;
    return toDegrees(now) - keptRotation(axis);
}
