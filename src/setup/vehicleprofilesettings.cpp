// A vehicle profile as configuration settings, their checks against a
// parameter set, the vehicle's ratings and the GPS check of the wheel.
#include "vehicleprofile.h"
#include "vehicleprofiletext.h"

#include "config/configparams.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace VehicleProfile {

using Text::setError;
using Text::tr;

namespace {

// Halves away from zero, as the controller's integer parameters want.
double roundHalfAway(double value)
{
    return std::trunc(value >= 0 ? value + 0.5 : value - 0.5);
}

// A reason followed by where it comes from, without a bare colon when the
// profile names no source.
QString withSource(const QString &reason, const QString &source)
{
    return source.isEmpty() ? reason : reason + QLatin1String(": ") + source;
}

// Collects settings from figures that are JSON numbers; anything else is absent.
class SettingsBuilder
{
public:
    explicit SettingsBuilder(QList<Setting> &out)
        : mOut(out)
    {
    }

    static bool has(const QJsonObject &section, const char *key)
    {
        return section.value(QLatin1String(key)).isDouble();
    }
    static double figure(const QJsonObject &section, const char *key)
    {
        return section.value(QLatin1String(key)).toDouble();
    }
    static QString text(const QJsonObject &section, const char *key)
    {
        return section.value(QLatin1String(key)).toString();
    }

    void add(const char *name, double value, const QString &why)
    {
        mOut.append(Setting{QString::fromLatin1(name), value, why});
    }
    // The figure `key` of `section` as parameter `name`, times `scale`.
    void addFigure(const char *name, const QJsonObject &section, const char *key, const char *whyKey,
                   double scale = 1.0)
    {
        if (has(section, key))
            add(name, figure(section, key) * scale, text(section, whyKey));
    }

private:
    QList<Setting> &mOut;
};

} // namespace

QList<Setting> settings(const QJsonObject &profile, int pack, int controllers, QString *error)
{
    using B = SettingsBuilder;
    const QJsonObject battery = profile.value(QLatin1String("battery")).toObject();
    const QJsonObject motor = profile.value(QLatin1String("motor")).toObject();
    const QJsonObject wheel = profile.value(QLatin1String("wheel")).toObject();
    const QJsonArray packs = battery.value(QLatin1String("packs")).toArray();
    if (pack < 0 || pack >= packs.size()) {
        setError(error, tr("No such pack in the profile"));
        return {};
    }
    const QJsonObject chosen = packs.at(pack).toObject();

    QList<Setting> out;
    B b(out);
    b.addFigure("si_battery_cells", battery, "cells", "cellsSource");
    if (B::has(chosen, "ah"))
        b.add("si_battery_ah", B::figure(chosen, "ah"),
              withSource(B::text(chosen, "name") + QLatin1String(" pack"), B::text(battery, "packsSource")));
    // The cut-offs only as a pair: one alone would leave the other wrong.
    if (B::has(battery, "cutStartV") && B::has(battery, "cutEndV")) {
        b.addFigure("l_battery_cut_start", battery, "cutStartV", "cutSource");
        b.addFigure("l_battery_cut_end", battery, "cutEndV", "cutSource");
    }
    if (B::has(battery, "currentPerControllerA")) {
        b.addFigure("l_in_current_max", battery, "currentPerControllerA", "currentSource");
    } else if (B::has(battery, "packCurrentA")) {
        const double packCurrent = B::figure(battery, "packCurrentA");
        const int shares = controllers < 2 ? 1 : controllers;
        // Each share in tenths of an ampere, rounded down: a plan reads
        // "13.3 A", not "13.3333333333 A", and the shares never add up to
        // more than the pack gives.
        const double share = std::floor(packCurrent / shares * 10 + 1e-9) / 10;
        b.add("l_in_current_max", share,
              withSource(tr("the pack's %1 A shared by %2 controller%3")
                             .arg(QString::number(packCurrent, 'g', 6), QString::number(shares),
                                  controllers > 1 ? QStringLiteral("s") : QString()),
                         B::text(battery, "packCurrentASource")));
    }
    b.addFigure("si_motor_poles", motor, "polePairs", "polePairsSource", 2.0);
    b.addFigure("si_gear_ratio", motor, "gearRatio", "gearRatioSource");
    b.addFigure("si_wheel_diameter", wheel, "diameterM", "diameterMSource");

    if (out.isEmpty())
        setError(error, tr("The profile sets nothing this version knows"));
    return out;
}

bool check(ConfigParams *params, const QList<Setting> &settings, QString *error)
{
    for (const Setting &s : settings) {
        if (!params || !params->hasParam(s.name)) {
            setError(error, s.name + tr(" is not in this controller's configuration"));
            return false;
        }
        const bool isInt = params->isParamInt(s.name);
        const double min = isInt ? params->getParamMinInt(s.name) : params->getParamMinDouble(s.name);
        const double max = isInt ? params->getParamMaxInt(s.name) : params->getParamMaxDouble(s.name);
        // A value that is not finite passes any below/above test; later
        // settings divide by these, so it is refused like one out of range.
        if (!std::isfinite(s.value) || s.value < min || s.value > max) {
            setError(error, tr("%1 = %2 is outside what the controller takes (%3 to %4)")
                                .arg(s.name, QString::number(s.value, 'g', 6), QString::number(min, 'g', 6),
                                     QString::number(max, 'g', 6)));
            return false;
        }
    }
    return true;
}

bool applyTo(ConfigParams *params, const QList<Setting> &settings, QString *error)
{
    if (!check(params, settings, error))
        return false;
    for (const Setting &s : settings) {
        if (params->isParamInt(s.name))
            params->updateParamInt(s.name, int(roundHalfAway(s.value)), nullptr);
        else
            params->updateParamDouble(s.name, s.value, nullptr);
    }
    return true;
}

Ratings ratings(const QJsonObject &profile, int controllers)
{
    const int listed = int(profile.value(QLatin1String("controllers")).toArray().size());
    const int count = std::max(1, listed >= 1 ? listed : controllers);
    Ratings r;
    for (int i = 0; i < count; ++i) {
        const QJsonObject motor =
            forController(profile, listed >= 1 ? i : -1).value(QLatin1String("motor")).toObject();
        r.powerW += motor.value(QLatin1String("powerW")).toDouble();
        r.motorA += motor.value(QLatin1String("continuousA")).toDouble();
    }
    r.batteryA =
        profile.value(QLatin1String("battery")).toObject().value(QLatin1String("continuousA")).toDouble();
    return r;
}

Calibration calibrate(double ratio, int polePairs, double diameter)
{
    Calibration c{false, polePairs, diameter, QString()};
    const auto nothing = [&c] {
        c.why = tr("Nothing measured yet");
        return c;
    };
    if (!std::isfinite(ratio) || ratio <= 0 || polePairs < 1 || !std::isfinite(diameter) || diameter <= 0)
        return nothing();

    const double measured = diameter / ratio;
    const double difference = std::abs(measured - diameter);
    if (difference <= diameter / 10) {
        c.confirmed = true;
        c.diameter = measured;
        c.why = tr("The motor's speed and GPS agree with %1 pole pairs; the wheel measures %2 m across, "
                   "against %3 m set")
                    .arg(QString::number(polePairs), QString::number(measured, 'f', 3),
                         QString::number(diameter, 'f', 3));
        return c;
    }

    // A count the controller cannot take is no proposal: rounding it into an
    // int would be undefined, and writing it impossible.
    const double proposedExact = roundHalfAway(ratio * polePairs);
    if (!std::isfinite(proposedExact) || proposedExact > maxPolePairs)
        return nothing();
    const int proposed = std::max(1, int(proposedExact));
    const double newDiameter = diameter * proposed / (ratio * polePairs);
    c.polePairs = proposed;
    c.diameter = newDiameter;
    c.why = tr("With %1 pole pairs the wheel would be %2 m across, %3% from the %4 m set: the pole pairs "
               "look wrong. %5 pole pairs would make it %6 m. Check the motor's magnets before writing that")
                .arg(QString::number(polePairs), QString::number(measured, 'f', 3),
                     QString::number(roundHalfAway(difference / diameter * 100), 'f', 0),
                     QString::number(diameter, 'f', 3), QString::number(proposed),
                     QString::number(newDiameter, 'f', 3));
    return c;
}

} // namespace VehicleProfile
