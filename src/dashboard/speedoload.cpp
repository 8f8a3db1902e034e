/*
 * Works out how far speed, power and temperature lie along their scales, each as a share from 0 to
 * 1. Limits::fromConfig gathers the configured limits, with 0 for a parameter that does not exist,
 * and the scale functions answer such a 0 with a default or another source. The caller holds the
 * only running state, the full-duty RPM estimate: it passes the old one to nextFullDutyErpm and
 * hands the result to speedScale.
 */
#include "speedoload.h"

#include "config/configparams.h"
#include "speedofigures.h"

#include <algorithm>
#include <cmath>

namespace SpeedoLoad {

namespace {

// Below these the motor hardly turns or coasts: its speed says nothing of
// the speed at full duty.
constexpr double estimateMinDuty = 0.15;
constexpr double estimateMinErpm = 500;
constexpr double estimateWeight = 0.05;
// Field weakening lets the motor run this much past the duty limit.
constexpr double fieldWeakeningHeadroom = 1.25;
constexpr double defaultMaxDuty = 0.95;
// A rating is the power a vehicle can hold; full scale lies above it.
constexpr double ratedShareOfFull = 0.75;
constexpr double defaultFetLimit = 100;
constexpr double defaultMotorLimit = 120;
// A motor sensor that reads this cold is unplugged.
constexpr double motorSensorMissingBelow = -50;

double fillOf(double value, double full)
{
    // A full scale of 0 makes the quotient infinite or NaN, and clampFinite turns both into an
    // empty bar.
    return SpeedoFigures::clampFinite(value / full, 0.0, 1.0, 0.0);
}

double nominalOf(double value)
{
    return SpeedoFigures::clampFinite(value, 0.05, 1.0, SpeedoFigures::defaultNominal);
}

double read(const ConfigParams *mc, const char *name)
{
    const QString key = QLatin1String(name);
    return mc->hasParam(key) ? mc->getParamDouble(key) : 0.0;
}

} // namespace

Limits Limits::fromConfig(const ConfigParams *mc)
{
    Limits l;
    if (!mc)
        return l;
    l.fwCurrentMax = read(mc, "foc_fw_current_max");
    l.fwDutyStart = read(mc, "foc_fw_duty_start");
    l.maxDuty = read(mc, "l_max_duty");
    l.maxErpm = read(mc, "l_max_erpm");
    l.inCurrentMax = read(mc, "l_in_current_max");
    l.wattMax = read(mc, "l_watt_max");
    l.tempFetStart = read(mc, "l_temp_fet_start");
    l.tempMotorStart = read(mc, "l_temp_motor_start");

    const QString sensor = QStringLiteral("m_motor_temp_sens_type");
    if (mc->hasParam(sensor)) {
        // The entry is looked up by its name, so its place in the list does not matter; a list
        // without it gives -1 and counts as a sensor being present.
        const int disabled = mc->getParamEnumNames(sensor).indexOf(QStringLiteral("Disabled"));
        l.motorSensor = disabled < 0 || mc->getParamEnum(sensor) != disabled;
    }
    return l;
}

double nextFullDutyErpm(double estimate, double dutyNow, double rpm)
{
    // Written as a negation so that a NaN duty or RPM, which fails the comparison, also leaves the
    // estimate as it was.
    if (!(std::abs(dutyNow) > estimateMinDuty && std::abs(rpm) > estimateMinErpm))
        return estimate;
    const double sample = std::abs(rpm) / std::abs(dutyNow);
    // The first sample is taken whole; later ones move the estimate by 5 % of the gap, so 40000
    // with a sample of 42000 becomes 40100.
    return estimate < 0 ? sample : estimate + estimateWeight * (sample - estimate);
}

Scale speedScale(const Limits &limits, double fullDutyErpm, double rpm, double dutyNow)
{
    const bool weakening = limits.fieldWeakening() && limits.fwDutyStart > 0;
    const double headroom = weakening ? fieldWeakeningHeadroom : 1.0;
    const double maxDuty = limits.maxDuty > 0 ? limits.maxDuty : defaultMaxDuty;

    Scale s;
    if (fullDutyErpm > 0) {
        // With a maximum duty of 0.95 and an estimate of 40000, weakening gives a full scale of
        // 47500; a start duty of 0.9 then puts the nominal point at 36000 / 47500, about 0.76.
        double full = headroom * maxDuty * fullDutyErpm;
        if (limits.maxErpm > 0 && limits.maxErpm < full)
            full = limits.maxErpm;
        s.fill = fillOf(std::abs(rpm), full);
        s.nominal = weakening ? nominalOf(limits.fwDutyStart * fullDutyErpm / full) : 1.0;
    } else {
        s.fill = fillOf(std::abs(dutyNow), maxDuty * headroom);
        s.nominal = weakening ? nominalOf(limits.fwDutyStart / (maxDuty * headroom)) : 1.0;
    }
    return s;
}

Scale powerScale(const Limits &limits, int controllers, double vIn, double currentIn, double ratedPowerW)
{
    const int n = std::max(1, controllers);
    double maxPower = 0;
    if (limits.inCurrentMax > 0 && vIn > 0) {
        maxPower = limits.inCurrentMax * n * vIn;
        if (limits.wattMax > 0)
            maxPower = std::min(maxPower, limits.wattMax * n);
    } else if (limits.wattMax > 0) {
        maxPower = limits.wattMax * n;
    }
    // Configured limits win over the rating. A rating of 3000 W alone gives a full scale of 4000 W
    // and so a nominal point of 0.75; with neither, full stays 0 and the bar empty.
    const double full = (maxPower > 0 || !(ratedPowerW > 0)) ? maxPower : ratedPowerW / ratedShareOfFull;

    Scale s;
    s.nominal = (ratedPowerW > 0 && full > 0) ? nominalOf(ratedPowerW / full) : SpeedoFigures::defaultNominal;
    s.fill = full > 0 ? fillOf(currentIn * vIn, full) : 0.0;
    return s;
}

TempPick pickTemp(double tempMos, double fetStart, double tempMotor, double motorStart, bool sensor,
                  const QString &source)
{
    TempPick controller;
    controller.tempC = std::isfinite(tempMos) ? tempMos : 0.0;
    const double controllerRatio = tempMos / (fetStart > 0 ? fetStart : defaultFetLimit);
    controller.fill = SpeedoFigures::clampFinite(controllerRatio, 0.0, 1.0, 0.0);
    controller.part = QStringLiteral("C");

    const bool motorKnown = sensor && std::isfinite(tempMotor) && tempMotor > motorSensorMissingBelow &&
                            source != QLatin1String("controller");
    if (!motorKnown)
        return controller;

    TempPick motor;
    motor.tempC = tempMotor;
    const double motorRatio = tempMotor / (motorStart > 0 ? motorStart : defaultMotorLimit);
    motor.fill = SpeedoFigures::clampFinite(motorRatio, 0.0, 1.0, 0.0);
    motor.part = QStringLiteral("M");

    if (source == QLatin1String("motor"))
        return motor;
    // The unclamped ratios are compared, so two parts past their limits still differ: 110 of 100
    // is 1.10 and 150 of 120 is 1.25, so the motor is picked although both fills are 1. A tie goes
    // to the controller.
    if (source == QLatin1String("combined") && motorRatio > controllerRatio)
        return motor;
    return controller;
}

} // namespace SpeedoLoad
