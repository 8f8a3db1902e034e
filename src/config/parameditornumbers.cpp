/*
 * Works out the limits of a value box and a percentage box from one parameter record, and converts
 * numbers between stored, shown and percent form. update() derives every limit in one pass and
 * then signals once; the conversions afterwards use the scale, range and percent base it left. The
 * value box works in scaled units, while the percentages are taken from the stored, unscaled
 * limits.
 */
#include "config/parameditornumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// More decimals than a double carries are never asked for.
constexpr int maxDecimals = 15;

double bounded(double value, double limit)
{
    // std::clamp would hand NaN straight back, since every comparison with it is false.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, -limit, limit);
}

} // namespace

ParamEditorNumbers::ParamEditorNumbers(QObject *parent)
    : ParamEditorTarget(parent)
{
}

void ParamEditorNumbers::update()
{
    // A record that is neither double nor int keeps these defaults, so nothing of the previous
    // parameter stays behind.
    mInteger = false;
    mScale = 1.0;
    mDecimals = 0;
    mFrom = mTo = 0.0;
    mStep = 1.0;
    mPercentBase = 0.0;
    mPercentFrom = mPercentTo = 0;

    const ConfigParam p = record();
    if (p.type == CFG_T_DOUBLE || p.type == CFG_T_INT) {
        mInteger = p.type == CFG_T_INT;
        // A description without a usable scale shows the stored value.
        mScale = std::isfinite(p.editorScale) && p.editorScale != 0.0 ? p.editorScale : 1.0;
        const double min = mInteger ? double(p.minInt) : p.minDouble;
        const double max = mInteger ? double(p.maxInt) : p.maxDouble;
        // A negative scale swaps the ends: 0 to 10 at scale -1 becomes -10 to 0. Sorting them
        // keeps mFrom at or below mTo, which the clamp in shown() requires.
        const double lo = std::min(scaled(min), scaled(max));
        const double hi = std::max(scaled(min), scaled(max));
        // An int parameter takes its decimals from its scale, a double from its record.
        const int wanted = mInteger ? decimalsOfScale(mScale) : p.editorDecimalsDouble;
        mDecimals = fittingDecimals(lo, hi, wanted);
        const double limit = countLimit(mDecimals);
        mFrom = bounded(lo, limit);
        mTo = bounded(hi, limit);
        mStep = bounded(mInteger ? double(p.stepInt) : p.stepDouble, limit);
        mPercentBase = percentBaseOf(min, max);
        if (mPercentBase != 0.0) {
            mPercentFrom = nearestInt(100.0 * min / mPercentBase);
            mPercentTo = nearestInt(100.0 * max / mPercentBase);
        }
    }
    Q_EMIT limitsChanged();
}

double ParamEditorNumbers::shown(double stored) const
{
    // A box given a value outside its range would hold it to the range and
    // report the held value as a change of its own.
    const double value = scaled(stored);
    return std::isnan(value) ? mFrom : std::clamp(value, mFrom, mTo);
}

int ParamEditorNumbers::percent(double stored) const
{
    if (mPercentBase == 0.0)
        return 0;
    const int value = nearestInt(100.0 * stored / mPercentBase);
    // The base is positive, so the ends are reversed when the record's min exceeds its max;
    // std::clamp needs them in order.
    return std::clamp(value, std::min(mPercentFrom, mPercentTo), std::max(mPercentFrom, mPercentTo));
}

double ParamEditorNumbers::storedFromShown(double shown) const
{
    // update() never leaves mScale at zero. For ints, rounding also removes the division's error:
    // 1.234 shown at scale 0.001 stores 1234.
    const double value = shown / mScale;
    return mInteger ? double(nearestInt(value)) : value;
}

double ParamEditorNumbers::storedFromPercent(double percent) const
{
    const double value = percent / 100.0 * mPercentBase;
    return mInteger ? double(nearestInt(value)) : value;
}

double ParamEditorNumbers::percentBaseOf(double min, double max)
{
    // The upper limit's magnitude against the signed lower limit: -40 / 20
    // gives 20, so that box runs from -200 % to 100 %.
    return std::abs(max) > min ? std::abs(max) : std::abs(min);
}

int ParamEditorNumbers::fittingDecimals(double from, double to, int wanted)
{
    const double magnitude = std::max(std::abs(from), std::abs(to));
    int decimals = std::clamp(wanted, 0, maxDecimals);
    // The negated test also rejects NaN, which ends at 0 decimals. With a magnitude of 100000 and
    // 6 wanted, 6 and 5 decimals exceed maxCount, and 4 fit with a count of 1000000000.
    while (decimals > 0 && !(magnitude * std::pow(10.0, decimals) <= maxCount))
        --decimals;
    return decimals;
}

double ParamEditorNumbers::countLimit(int decimals)
{
    // Rounded down to a whole number: 3 decimals give 2147483, none give 2147483647.
    return std::floor(maxCount / std::pow(10.0, std::clamp(decimals, 0, maxDecimals)));
}

int ParamEditorNumbers::decimalsOfScale(double scale)
{
    const double magnitude = std::abs(scale);
    if (!std::isfinite(magnitude) || magnitude == 0.0)
        return 0;
    // Takes the first power of ten that makes the scale whole: 0.25 gives 0.25, 2.5, then 25, so 2
    // decimals. The tolerance absorbs binary rounding and grows with the value.
    for (int decimals = 0; decimals < maxScaleDecimals; ++decimals) {
        const double steps = magnitude * std::pow(10.0, decimals);
        if (std::abs(steps - std::round(steps)) <= 1e-9 * std::max(1.0, steps))
            return decimals;
    }
    return maxScaleDecimals;
}

int ParamEditorNumbers::nearestInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    // The bounds are checked before the cast, because converting an out-of-range double to int is
    // undefined. Halves round away from zero: -2.5 gives -3.
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(rounded);
}
