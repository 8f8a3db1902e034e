#ifndef BRINDLOW_DASHBOARD_SPEEDOLOAD_H
#define BRINDLOW_DASHBOARD_SPEEDOLOAD_H

#include <QString>

class ConfigParams;

// How loaded the vehicle is, from one set of setup values and the motor
// configuration: speed and power as shares of full scale with a nominal
// point, and the hotter of controller and motor.
namespace SpeedoLoad {

struct Scale
{
    double fill = 0.0;
    double nominal = 1.0;
};

struct TempPick
{
    double fill = 0.0;
    double tempC = 0.0;
    QString part = QStringLiteral("C");
};

// The motor configuration values the scales are drawn from; all 0 without a
// configuration.
struct Limits
{
    double fwCurrentMax = 0, fwDutyStart = 0;
    double maxDuty = 0, maxErpm = 0;
    double inCurrentMax = 0, wattMax = 0;
    double tempFetStart = 0, tempMotorStart = 0;
    bool motorSensor = true;

    static Limits fromConfig(const ConfigParams *mc);
    bool fieldWeakening() const { return fwCurrentMax > 0; }
};

// The estimate of the electrical RPM at full duty, smoothed over the samples
// taken while the motor clearly turns under drive; below 0 while unknown.
double nextFullDutyErpm(double estimate, double dutyNow, double rpm);

Scale speedScale(const Limits &limits, double fullDutyErpm, double rpm, double dutyNow);
// `controllers` multiplies the per-controller limits; `ratedPowerW` stands in
// for a missing configured maximum.
Scale powerScale(const Limits &limits, int controllers, double vIn, double currentIn, double ratedPowerW);
// `source` is "controller", "motor" or "combined".
TempPick pickTemp(double tempMos, double fetStart, double tempMotor, double motorStart, bool sensor,
                  const QString &source);

} // namespace SpeedoLoad

#endif // BRINDLOW_DASHBOARD_SPEEDOLOAD_H
