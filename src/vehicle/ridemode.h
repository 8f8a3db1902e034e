#ifndef BRINDLOW_VEHICLE_RIDEMODE_H
#define BRINDLOW_VEHICLE_RIDEMODE_H

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVariantMap>

// One ride mode: a named set of limits the rider picks before riding. Shares
// scale each controller's own limits; a top speed or a power of 0 adds no
// limit. Kept in the settings as a map per mode.
struct RideMode
{
    Q_DECLARE_TR_FUNCTIONS(RideMode)

public:
    QString name;
    double drive = 1;                            // share 0..1 of each motor's own motor current
    double regen = 1;                            // share 0..1 of the motors' braking current
    double battery = 1;                          // share (0..1] of each controller's own battery current
    double topKmh = 0;                           // 0: no extra speed limit
    double powerW = 0;                           // the whole vehicle's; 0: no extra limit
    QString response = QStringLiteral("linear"); // "smooth", "linear" or "sharp"
    double rampS = -1;                           // throttle ramp; below 0 leaves the controller's own
    bool legal = false;
    bool enabled = true; // for the legal mode: turned on

    // Missing keys take the defaults above; the name is trimmed.
    static RideMode fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    // Empty when the mode is sound, else the first rule it breaks.
    QString check() const;
};

// What one controller receives for a mode.
struct RideModePlan
{
    double driveShare = 1;
    double regenShare = 1;
    double erpmLimit = 0;
    double powerLimit = 0;
    double batteryLimit = 0;
};

// The arithmetic of ride modes, without state.
namespace RideModes {

QList<RideMode> defaults();
// The limits for one controller of `controllers`, from its own limits
// before any mode (`base*`, 0 = none) and the rider's drive `share`. A mode
// only ever lowers a limit.
RideModePlan plan(const RideMode &mode, int controllers, double share, int polePairs, double gearRatio,
                  double wheelDiameterM, double baseErpm, double baseWatt, double baseInMax);
// The throttle curve's exponent for a response: -1 smooth, 1 sharp, else 0.
double throttleExp(const QString &response);
// Whether applying `mode` stores its limits in the controllers: only the
// legal mode is stored once an enabled legal mode exists.
bool stored(const RideMode &mode, const QList<RideMode> &modes);
// Lower-case hexadecimal SHA-256 of the UTF-8 text salt + ":" + pin.
QString pinHash(const QString &pin, const QString &salt);
// The motor speed for a road speed: 0 without a wheel.
double kmhToErpm(double kmh, int polePairs, double gearRatio, double wheelDiameterM);
// The road speed for a motor speed: 0 without pole pairs or gear.
double erpmToKmh(double erpm, int polePairs, double gearRatio, double wheelDiameterM);

} // namespace RideModes

#endif // BRINDLOW_VEHICLE_RIDEMODE_H
