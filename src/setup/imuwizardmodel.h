#ifndef BRINDLOW_SETUP_IMUWIZARDMODEL_H
#define BRINDLOW_SETUP_IMUWIZARDMODEL_H

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/datatypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// Roll, pitch and yaw in radians.
struct ImuAngles
{
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
};

// What the IMU wizard computes: it filters the IMU values the controller
// sends, keeps the highest accelerations, searches the yaw at which the IMU
// is pitched most, judges from the gyro's jitter whether the IMU is alive,
// and edits the "imu_conf" settings of the app configuration (profiles,
// offsets, orientation). Sending the configuration is the page's.
class ImuWizardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Commands *commands READ commands WRITE setCommands NOTIFY commandsChanged)
    Q_PROPERTY(ConfigParams *appConfig READ appConfig WRITE setAppConfig NOTIFY appConfigChanged)
    Q_PROPERTY(bool workingImu READ workingImu NOTIFY valuesChanged)
    Q_PROPERTY(double roll READ roll NOTIFY valuesChanged)
    Q_PROPERTY(double pitch READ pitch NOTIFY valuesChanged)
    Q_PROPERTY(double yaw READ yaw NOTIFY valuesChanged)
    Q_PROPERTY(double accX READ accX NOTIFY valuesChanged)
    Q_PROPERTY(double accY READ accY NOTIFY valuesChanged)
    Q_PROPERTY(double accZ READ accZ NOTIFY valuesChanged)
    Q_PROPERTY(double gyroX READ gyroX NOTIFY valuesChanged)
    Q_PROPERTY(double gyroY READ gyroY NOTIFY valuesChanged)
    Q_PROPERTY(double gyroZ READ gyroZ NOTIFY valuesChanged)
    Q_PROPERTY(double maxAccX READ maxAccX NOTIFY valuesChanged)
    Q_PROPERTY(double maxAccY READ maxAccY NOTIFY valuesChanged)
    Q_PROPERTY(double maxAccZ READ maxAccZ NOTIFY valuesChanged)
    // The yaw offset the search has reached.
    Q_PROPERTY(double yawOffset READ yawOffset NOTIFY valuesChanged)
    // Replies taken since the liveness measure was last reset.
    Q_PROPERTY(int repliesSinceReset READ repliesSinceReset NOTIFY valuesChanged)
    // The offsets (degrees) the orientation pages show, by axis.
    Q_PROPERTY(QList<double> liveOffsets READ liveOffsets NOTIFY valuesChanged)
    // An axis's maximum has been measured since it was last cleared.
    Q_PROPERTY(bool maxXMeasured READ maxXMeasured NOTIFY valuesChanged)
    Q_PROPERTY(bool maxYMeasured READ maxYMeasured NOTIFY valuesChanged)
    Q_PROPERTY(bool maxZMeasured READ maxZMeasured NOTIFY valuesChanged)

public:
    // The constants of the wizard's arithmetic.
    static constexpr double pi = 3.14159265358;
    static constexpr double yawStep = 0.261799387798; // 15 degrees
    static constexpr double accelWeight = 0.02;
    static constexpr double gyroWeight = 0.01;
    static constexpr double noiseWeight = 0.1;
    static constexpr double aliveNoise = 0.01;
    static constexpr double maxAccelStart = -10.0;
    // The IMU values asked for: roll, pitch, yaw, accelerations, rates.
    static constexpr unsigned int pollMask = 0x1FF;

    // The filter profiles of the configurator.
    enum Profile { ProfileDefault, ProfileLogs, ProfileBalanceUnicycle, ProfileBalanceSkateboard };
    Q_ENUM(Profile)

    explicit ImuWizardModel(QObject *parent = nullptr);

    Commands *commands() const { return mCommands; }
    void setCommands(Commands *commands);
    ConfigParams *appConfig() const { return mAppConfig; }
    void setAppConfig(ConfigParams *config);

    bool workingImu() const { return mWorking; }
    double roll() const { return mAngles.roll; }
    double pitch() const { return mAngles.pitch; }
    double yaw() const { return mAngles.yaw; }
    double accX() const { return mAcc[0]; }
    double accY() const { return mAcc[1]; }
    double accZ() const { return mAcc[2]; }
    double gyroX() const { return mGyro[0]; }
    double gyroY() const { return mGyro[1]; }
    double gyroZ() const { return mGyro[2]; }
    double maxAccX() const { return mMaxAcc[0]; }
    double maxAccY() const { return mMaxAcc[1]; }
    double maxAccZ() const { return mMaxAcc[2]; }
    double yawOffset() const { return mYawOffset; }
    int repliesSinceReset() const { return mReplies; }
    bool maxXMeasured() const { return mMaxAcc[0] > maxAccelStart; }
    bool maxYMeasured() const { return mMaxAcc[1] > maxAccelStart; }
    bool maxZMeasured() const { return mMaxAcc[2] > maxAccelStart; }

    // The arithmetic, for every caller.
    // Rotates the angle vector `a` by `r`: yaw about z, then pitch about y,
    // then roll about x.
    static ImuAngles rotate(const ImuAngles &a, const ImuAngles &r);
    // One step of the yaw search from `offset` for the angles `a`.
    static double yawSearchStep(const ImuAngles &a, double offset);
    // The sample rate of a profile for an IMU type.
    Q_INVOKABLE static int profileRate(int profile, int imuType);
    // "Madgwick", "Mahony", "Madgwick Fusion", else "Unknown".
    Q_INVOKABLE static QString modeName(int mode);
    // What the configurator shows of an internal IMU, from the controller's
    // answer to "imu_type_internal": "text" for the rider and "type", the
    // IMU type the profiles choose their rate by (the chip's own where it
    // is one of types 2 to 5, else 1). Only a chip's name is shown as one:
    // a refusal or any other sentence in its place is said to be no name.
    Q_INVOKABLE static QVariantMap internalImu(const QString &reply);
    // The chip of IMU type `type` (2 to 5), as the configuration names it;
    // empty for any other type.
    Q_INVOKABLE static QString imuTypeName(int type);

    // One IMU reply: filters, maxima, one yaw-search step, liveness.
    void take(const IMU_VALUES &values);
    // Starts the liveness measure again: a search judges each type by its
    // own replies.
    Q_INVOKABLE void resetLiveness();
    // All maxima back to their start.
    Q_INVOKABLE void clearMaxima();
    // "Clear Max" of one axis (0 x, 1 y, 2 z): the filtered value shrinks
    // to 90 % and the maximum starts again.
    Q_INVOKABLE void clearMax(int axis);

    // Edits of the app configuration; nothing is sent.
    // Writes a profile's six values.
    Q_INVOKABLE void applyProfile(int profile, int imuType);
    // Rotates the gyro and accelerometer offsets by (roll, pitch, yaw).
    Q_INVOKABLE void rotateCalibration(double roll, double pitch, double yaw);
    // Gyro offsets grown by the filtered rates.
    Q_INVOKABLE void saveGyroOffsets();
    // The axis's accelerometer offset grown by its maximum less 1 g.
    Q_INVOKABLE void saveAccelOffset(int axis);
    // Takes the configurator's seven values, to put back on cancel.
    Q_INVOKABLE void keepConfigurator();
    Q_INVOKABLE void restoreConfigurator();
    // Orientation calibration begins: keeps the three angles and six
    // offsets, zeroes the angles and takes the stored rotation out of the
    // offsets (yaw, then pitch, then roll, each undone).
    Q_INVOKABLE void beginOrientation();
    Q_INVOKABLE void restoreOrientation();
    // The angle (degrees) kept when orientation calibration began, by axis.
    Q_INVOKABLE double keptRotation(int axis) const;
    // Applies one angle of the orientation (radians): stores it in degrees
    // and rotates the calibration about that axis.
    Q_INVOKABLE void applyOrientation(int axis, double angle);
    // "Skip": applies the angle kept when orientation calibration began.
    Q_INVOKABLE void skipOrientation(int axis);
    // The offset (degrees) an orientation page shows live: the angle the IMU
    // reads now (roll negated; yaw the search's, negated) less the kept one.
    Q_INVOKABLE double liveOffset(int axis) const;
    QList<double> liveOffsets() const { return {liveOffset(0), liveOffset(1), liveOffset(2)}; }

Q_SIGNALS:
    void commandsChanged();
    void appConfigChanged();
    void valuesChanged();

private:
    static QStringList configuratorNames();
    static QStringList orientationNames();
    QList<double> values(const QStringList &names) const;
    void setValues(const QStringList &names, const QList<double> &values);

    QPointer<Commands> mCommands;
    QPointer<ConfigParams> mAppConfig;
    QMetaObject::Connection mValuesConnection;

    ImuAngles mAngles;
    double mAcc[3] = {0, 0, 0};
    double mGyro[3] = {0, 0, 0};
    double mMaxAcc[3] = {maxAccelStart, maxAccelStart, maxAccelStart};
    double mYawOffset = 0.0;
    double mGyroXNoise = 0.0;
    double mGyroXPrevious = 0.0;
    bool mWorking = false;
    int mReplies = 0;

    QList<double> mConfiguratorKept;
    QList<double> mOrientationKept;
};

#endif // BRINDLOW_SETUP_IMUWIZARDMODEL_H
