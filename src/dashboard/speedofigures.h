#ifndef BRINDLOW_DASHBOARD_SPEEDOFIGURES_H
#define BRINDLOW_DASHBOARD_SPEEDOFIGURES_H

#include <QColor>
#include <QString>

// The texts and colours of the speedometer and the dashboard's bars. Every
// function takes values that may come straight from a controller: a value
// that is not finite counts as 0 (or as the default nominal point).
namespace SpeedoFigures {

// Where "load" turns red when no nominal point is known.
inline constexpr double defaultNominal = 0.75;
inline constexpr double milesPerKm = 0.621371192;

// "9999 W", "10.0 kW" (from 10 kW), "-350 W".
QString formatPower(double watts);
// "850W", "1.2kW" (from 1 kW): for narrow places.
QString compactPower(double watts);
// The level 0..1 as a whole percentage, "0%" to "100%".
QString formatBattery(double level);
// Whole degrees followed by "°".
QString formatTemp(double degrees);

// An opaque colour of the ramp `kind` at the share `fill` of full scale:
// "load" runs from near white over amber to red at `nominal`, "temp" from
// green over amber to red (it ignores `nominal`), and any other kind ("red",
// the night ramp) from dark red to red at 55 % of `nominal`. Past the nominal
// point every kind but "temp" turns from red to purple.
QColor ramp(const QString &kind, double fill, double nominal);
QColor loadColor(double fill, double nominal, bool night);
// Below 20 % the alarm red, else green to red as the level falls (night: the
// red ramp).
QColor batteryColor(double level, bool night);
QColor tempColor(double fill, bool night);

// `value` clamped to lo..hi; a value that is not finite gives `otherwise`.
double clampFinite(double value, double lo, double hi, double otherwise);

} // namespace SpeedoFigures

#endif // BRINDLOW_DASHBOARD_SPEEDOFIGURES_H
