/*
 * Learns the usable range of a throttle input from live readings and writes it into the app
 * configuration on request. A reading passes through take() of a mapping into its InputRange, and
 * changed() then makes bound views read the properties again. store() is the common gate: it
 * checks isValid() and the configuration before it calls storeInto() of the concrete mapping.
 * After a reset the ends and the centre are zero until the next reading starts them.
 */
#include "inputmapping.h"

#include "app/applog.h"

#include <QtMath>

namespace {

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

void InputRange::take(double value, bool withCenter)
{
    now = value;
    // The first reading sets both ends, so the zeros left by a reset never count as a minimum.
    if (resetDone) {
        resetDone = false;
        minimum = value;
        maximum = value;
    }
    if (value < minimum)
        minimum = value;
    if (value > maximum)
        maximum = value;
    if (!withCenter)
        return;
    const double range = maximum - minimum;
    const double pos = value - minimum;
    // With ends 1.0 and 2.0, a reading of 1.4 becomes the centre, while 1.25 or 1.9 puts it at
    // 1.5. On a first reading the range is 0, the test fails and the centre equals the reading.
    if (pos > range / 4.0 && pos < 3.0 * range / 4.0)
        center = value;
    else
        center = minimum + range / 2.0;
}

void InputRange::reset()
{
    // The last reading in now is kept, so the text still shows it after a reset.
    minimum = 0.0;
    maximum = 0.0;
    center = 0.0;
    resetDone = true;
}

void InputMapping::setAppConfig(ConfigParams *config)
{
    if (mAppConfig == config)
        return;
    mAppConfig = config;
    Q_EMIT appConfigChanged();
}

bool InputMapping::store()
{
    // mAppConfig is a QPointer: a configuration deleted in the meantime reads as null and is
    // refused here.
    if (!isValid() || !mAppConfig) {
        qCDebug(lcApp) << "input mapping not stored:"
                       << (mAppConfig ? "no usable range" : "no configuration");
        return false;
    }
    storeInto(mAppConfig);
    return true;
}

QString PpmMapping::text() const
{
    return QStringLiteral("Value  : %1\nNow    : %2 ms\nMin    : %3 ms\nMax    : %4 ms\nCenter : %5 ms")
        .arg(fixed(mValue, 2), fixed(mPulse.now, 4), fixed(mPulse.minimum, 4), fixed(mPulse.maximum, 4),
             fixed(mPulse.center, 4));
}

void PpmMapping::take(double value, double pulseMs)
{
    mValue = value;
    mPulse.take(pulseMs);
    Q_EMIT changed();
}

void PpmMapping::reset()
{
    mPulse.reset();
    Q_EMIT changed();
}

bool PpmMapping::spanValid(double minMs, double maxMs)
{
    // Each end is rounded before subtracting: 1.0 to 1.401 ms gives 1401 - 1000 = 401, which just
    // passes.
    return qRound64(maxMs * 1000.0) - qRound64(minMs * 1000.0) > minSpanUs;
}

void PpmMapping::storeInto(ConfigParams *config) const
{
    config->updateParamDouble(QStringLiteral("app_ppm_conf.pulse_start"), mPulse.minimum);
    config->updateParamDouble(QStringLiteral("app_ppm_conf.pulse_end"), mPulse.maximum);
    config->updateParamDouble(QStringLiteral("app_ppm_conf.pulse_center"), mPulse.center);
}

QString AdcMapping::text() const
{
    return QStringLiteral("Val: %1    Val2: %2\n"
                          "Now: %3 V  Now2: %4 V\n"
                          "Min: %5 V  Min2: %6 V\n"
                          "Max: %7 V  Max2: %8 V\n"
                          "Ctr: %9 V")
        .arg(fixed(mValue, 2), fixed(mValue2, 2), fixed(mInput.now, 2), fixed(mInput2.now, 2),
             fixed(mInput.minimum, 2), fixed(mInput2.minimum, 2), fixed(mInput.maximum, 2),
             fixed(mInput2.maximum, 2), fixed(mInput.center, 2));
}

void AdcMapping::take(double value, double voltage, double value2, double voltage2)
{
    mValue = value;
    mValue2 = value2;
    mInput.take(voltage);
    // The second input's center stays 0, and text() and storeInto() leave it out.
    mInput2.take(voltage2, false);
    Q_EMIT changed();
}

void AdcMapping::reset()
{
    mInput.reset();
    mInput2.reset();
    Q_EMIT changed();
}

void AdcMapping::storeInto(ConfigParams *config) const
{
    config->updateParamDouble(QStringLiteral("app_adc_conf.voltage_start"), mInput.minimum);
    config->updateParamDouble(QStringLiteral("app_adc_conf.voltage_end"), mInput.maximum);
    config->updateParamDouble(QStringLiteral("app_adc_conf.voltage_center"), mInput.center);
    config->updateParamDouble(QStringLiteral("app_adc_conf.voltage2_start"), mInput2.minimum);
    config->updateParamDouble(QStringLiteral("app_adc_conf.voltage2_end"), mInput2.maximum);
}
