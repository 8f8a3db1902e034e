/*
 * Works out gauge ranges from the motor configuration and the battery voltage. Configuration
 * updates drive the current scale, while fitToVoltage drives ERPM and power. Each path computes
 * the range needed, replaces unusable results with a default, and lets rescaled decide whether the
 * shown range moves.
 */
#include "gaugescales.h"

#include "config/configparams.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The smaller of the two, or NaN when either is: a limit the configuration
// does not give must not make the other one count.
double minOf(double a, double b)
{
    return std::isnan(a) || std::isnan(b) ? std::numeric_limits<double>::quiet_NaN() : std::min(a, b);
}

} // namespace

GaugeScales::GaugeScales(QObject *parent)
    : QObject(parent)
{
}

void GaugeScales::setMotorConfig(ConfigParams *config)
{
    if (config == mConfig)
        return;
    // Without this, updates of the previous configuration would go on changing the scales.
    disconnect(mUpdated);
    mConfig = config;
    if (mConfig)
        mUpdated = connect(mConfig, &ConfigParams::updated, this, &GaugeScales::configUpdated);

    // The limit as it stands; the label step follows the scale until the
    // first update.
    mCurrent = usableRange(param("l_current_max"), defaultCurrentRange);
    mCurrentStep = mCurrent > 60 ? 20 : 10;
    Q_EMIT motorConfigChanged();
    Q_EMIT rangesChanged();
}

void GaugeScales::configUpdated()
{
    const double needed = neededCurrentRange(param("l_current_max"));
    mCurrent = rescaled(mCurrent, needed, currentShrinkTenths);
    mCurrentStep = currentLabelStepFor(needed);
    Q_EMIT rangesChanged();
}

void GaugeScales::fitToVoltage(double vIn)
{
    const double erpm = neededErpmRange(vIn, param("foc_motor_flux_linkage"));
    const double power =
        neededPowerRange(vIn, param("l_in_current_max"), param("l_current_max"), param("l_watt_max"));
    mErpm = rescaled(mErpm, erpm, erpmShrinkTenths);
    mPower = rescaled(mPower, power, powerShrinkTenths);
    Q_EMIT rangesChanged();
}

double GaugeScales::param(const char *name) const
{
    // With no configuration set, or one since destroyed, NaN runs through the arithmetic and
    // usableRange turns it into the default.
    return mConfig ? mConfig->getParamDouble(QLatin1String(name)) : std::numeric_limits<double>::quiet_NaN();
}

double GaugeScales::usableRange(double range, double fallback)
{
    return std::isfinite(range) && range > 0 ? range : fallback;
}

double GaugeScales::rescaled(double shown, double needed, int shrinkTenths)
{
    // With 100 shown and 6 tenths, a need of 60 keeps 100 (600 is not below 600), while 55 shrinks
    // the scale to 55.
    return needed > shown || needed * 10 < shrinkTenths * shown ? needed : shown;
}

double GaugeScales::neededCurrentRange(double currentMax)
{
    // 62 A gives 13 steps of 5, so 65. A limit of 0 gives 0, which becomes the default.
    return usableRange(std::ceil(currentMax / 5) * 5, defaultCurrentRange);
}

double GaugeScales::currentLabelStepFor(double neededRange)
{
    // A range of 65 gives 4 x 5 = 20.
    return std::ceil(neededRange / 20) * 5;
}

double GaugeScales::neededErpmRange(double vIn, double fluxLinkage)
{
    // 50 V and a linkage of 0.01 give about 27566, rounded up to 30000 and returned as 30. A
    // linkage of 0 gives infinity or NaN, hence the default.
    const double rpmMax = vIn * 60 / (std::sqrt(3.0) * 2 * std::numbers::pi * fluxLinkage);
    return usableRange(std::ceil(rpmMax / 5000) * 5000 / 1000, defaultErpmRange);
}

double GaugeScales::neededPowerRange(double vIn, double inCurrentMax, double currentMax, double wattMax)
{
    // 50 V with limits of 30 A, 60 A and 15000 W gives 1500 W, shown as 2000.
    const double p = minOf(vIn * minOf(inCurrentMax, currentMax), wattMax);
    return usableRange(std::ceil(p / 1000) * 1000, defaultPowerRange);
}
