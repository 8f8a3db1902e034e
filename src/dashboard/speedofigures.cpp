/*
 * Turns raw readings into the short texts and colours that the dashboard shows. Both power texts
 * come from one helper and differ only in the gap and in where kilowatts begin. The three colour
 * functions pick a ramp kind and a nominal point and leave the blending to ramp, apart from the
 * battery's alarm colour. No state is kept between calls, so they may come in any order.
 */
#include "speedofigures.h"

#include <algorithm>
#include <cmath>

namespace SpeedoFigures {

namespace {

struct Rgb
{
    double r, g, b;
};

Rgb lerp(const Rgb &a, const Rgb &b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

QColor toColor(const Rgb &c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b));
}

constexpr Rgb red{1.00, 0.07, 0.04};
constexpr Rgb purple{0.58, 0.08, 1.00};
constexpr Rgb green{0.30, 0.86, 0.32};
constexpr Rgb amber{1.00, 0.72, 0.10};
constexpr Rgb nearWhite{1.0, 0.95, 0.88};
constexpr Rgb loadAmber{1.0, 0.52, 0.08};
constexpr Rgb darkRed{0.2, 0.0, 0.0};

constexpr double batteryAlarmLevel = 0.2;
const QColor nightAlarm(QStringLiteral("#ff2a1a"));

QString power(double watts, double kiloFrom, const QString &gap)
{
    const double w = std::isfinite(watts) ? watts : 0.0;
    const double rounded = std::round(w); // half away from zero
    // The rounded value decides the unit, so with a limit of 10000 the value 9999.6 reads 10.0 kW
    // and not 10000 W.
    if (std::abs(rounded) >= kiloFrom)
        return QString::number(w / 1000.0, 'f', 1) + gap + QStringLiteral("kW");
    return QString::number(qint64(rounded)) + gap + QStringLiteral("W");
}

} // namespace

double clampFinite(double value, double lo, double hi, double otherwise)
{
    return std::isfinite(value) ? std::clamp(value, lo, hi) : otherwise;
}

QString formatPower(double watts)
{
    return power(watts, 10000.0, QStringLiteral(" "));
}

QString compactPower(double watts)
{
    return power(watts, 1000.0, QString());
}

QString formatBattery(double level)
{
    const double percent = std::isfinite(level) ? std::round(level * 100.0) : 0.0;
    return QString::number(int(std::clamp(percent, 0.0, 100.0))) + QLatin1Char('%');
}

QString formatTemp(double degrees)
{
    const double rounded = std::isfinite(degrees) ? std::round(degrees) : 0.0;
    return QString::number(qint64(rounded)) + QStringLiteral("°");
}

QColor ramp(const QString &kind, double fill, double nominal)
{
    const double e = clampFinite(fill, 0.0, 1.0, 0.0);
    // The lower bound of 0.05 keeps the divisions by n below away from zero.
    const double n = std::clamp(std::isfinite(nominal) ? nominal : defaultNominal, 0.05, 1.0);
    const bool temp = kind == QLatin1String("temp");

    if (temp) {
        if (e < 0.5)
            return toColor(lerp(green, amber, 2.0 * e));
        return toColor(lerp(amber, red, 2.0 * (e - 0.5)));
    }
    if (e > n) {
        // An exponent below 1 makes the purple show early: with n 0.75 and e 0.80 the share 0.2
        // becomes a blend of about 0.38.
        const double t = std::pow(std::min(1.0, (e - n) / std::max(1.0 - n, 0.01)), 0.6);
        return toColor(lerp(red, purple, t));
    }
    if (kind == QLatin1String("load")) {
        const double r = e / n;
        if (r < 0.5)
            return toColor(lerp(nearWhite, loadAmber, 2.0 * r));
        return toColor(lerp(loadAmber, red, 2.0 * (r - 0.5)));
    }
    const double t = std::pow(std::min(1.0, e / (0.55 * n)), 0.75);
    return toColor(lerp(darkRed, red, t));
}

QColor loadColor(double fill, double nominal, bool night)
{
    return ramp(night ? QStringLiteral("red") : QStringLiteral("load"), fill, nominal);
}

QColor batteryColor(double level, bool night)
{
    const double f = clampFinite(level, 0.0, 1.0, 0.0);
    if (f < batteryAlarmLevel)
        return night ? nightAlarm : toColor(red);
    // By day the level is turned round because the temp ramp reddens as its fill grows: a level of
    // 0.5 gives pure amber, and 0.2 lies 60 % of the way from amber to red.
    return night ? ramp(QStringLiteral("red"), f, 1.0) : ramp(QStringLiteral("temp"), 1.0 - f, 1.0);
}

QColor tempColor(double fill, bool night)
{
    return night ? ramp(QStringLiteral("red"), fill, 0.85) : ramp(QStringLiteral("temp"), fill, 1.0);
}

} // namespace SpeedoFigures
