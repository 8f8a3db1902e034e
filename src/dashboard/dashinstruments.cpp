/*
 * Computes what the dashboard gauges show, mostly as pure functions of their arguments; only
 * scales() and fluxLinkage() read the session's motor configuration. scales() takes the previous
 * result and returns the next, so the caller must pass each result back in for the learnt speed
 * estimates to build up. Missing configuration values and ratings read as 0, which the
 * calculations treat as not set. The demo ride is computed from time alone, so the same moment
 * gives the same values.
 */
#include "dashinstruments.h"

#include "config/configparams.h"
#include "session/ruxointerface.h"
#include "speedofigures.h"
#include "speedoload.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// An unlit cell keeps this share of its colour, so the scale stays legible.
constexpr double unlitShare = 0.14;
// A lit cell's share of the scale may sit this far above the value.
constexpr double litSlack = 0.0001;
// Used when the configuration has no positive duty limit.
constexpr double defaultMaxDuty = 0.95;
// Field weakening turns the motor past its full-duty speed, so the top of the scale is raised by
// this factor.
constexpr double fieldWeakeningHeadroom = 1.25;
constexpr double defaultNominal = 0.75;
// Below these the motor hardly turns under drive: no sample of its speed.
constexpr double learnMinDuty = 0.15;
constexpr double learnMinErpm = 500;
// Below this draw the motor's efficiency says nothing.
constexpr double minEfficiencyPowerW = 20;
constexpr double minRangeWhKm = 0.5;
// Headroom must be followed for 20 s and shrink by more than 0.005 degrees a second, or 0.3 a
// minute, before a time is given.
constexpr double cutbackMinSpanMs = 20000;
constexpr double cutbackMinRate = 0.005;

double configValue(const ConfigParams *mc, const char *name)
{
    const QString key = QLatin1String(name);
    return (mc && mc->hasParam(key)) ? mc->getParamDouble(key) : 0.0;
}

// The nominal point as a share of full scale: 3 of 6 gives 0.5. It stays within 0.05..1, so a
// rating above the scale puts it at the very end, and if either figure is missing the default
// applies.
double share(double sustained, double full)
{
    return (sustained > 0 && full > 0) ? std::clamp(sustained / full, 0.05, 1.0) : defaultNominal;
}

double ratingOf(const QJsonObject &ratings, const char *name)
{
    // Only a JSON number counts; a missing key or a number written as text gives 0.
    const QJsonValue v = ratings.value(QLatin1String(name));
    const double d = v.isDouble() ? v.toDouble() : 0.0;
    return std::isfinite(d) ? d : 0.0;
}

// Eases from a to b with no slope at either end. x is limited to 0..1, so the value rests at a
// before the span and at b after it.
double smooth(double a, double b, double x)
{
    const double s = std::clamp(x, 0.0, 1.0);
    return a + (b - a) * s * s * (3.0 - 2.0 * s);
}

} // namespace

DashInstruments::DashInstruments(RuxoInterface *session, QObject *parent)
    : QObject(parent)
    , mSession(session)
{
}

QColor DashInstruments::ramp(const QString &kind, double fill, double nominal)
{
    return SpeedoFigures::ramp(kind, fill, nominal);
}

int DashInstruments::litCells(double value, int cells)
{
    // A bar of one cell has no scale to divide: its one cell is lit.
    if (cells < 2)
        return cells < 1 ? 0 : 1;
    // Cell i lights when i / (cells - 1) is at most the value. With 11 cells, 0.5 lights cells 0
    // to 5, so six. The slack keeps a rounding error from darkening a cell that lies exactly on
    // the value.
    const double v = SpeedoFigures::clampFinite(value, 0.0, 1.0, 0.0) + litSlack;
    int lit = 0;
    while (lit < cells && double(lit) / double(cells - 1) <= v)
        ++lit;
    return lit;
}

QVariantMap DashInstruments::barColors(const QString &scheme, double nominal, bool reversed, int cells)
{
    QVariantList lit;
    QVariantList unlit;
    for (int i = 0; i < cells; ++i) {
        // The same position litCells() gives the cell, so colour and lighting agree; a single cell
        // sits at 0 to avoid dividing by zero.
        const double f = cells < 2 ? 0.0 : double(i) / double(cells - 1);
        const QColor c = SpeedoFigures::ramp(scheme, reversed ? 1.0 - f : f, nominal);
        lit << c;
        unlit << QColor::fromRgbF(c.redF() * unlitShare, c.greenF() * unlitShare, c.blueF() * unlitShare);
    }
    return {{QStringLiteral("lit"), lit}, {QStringLiteral("unlit"), unlit}};
}

DashRatings DashRatings::fromJson(const QString &json)
{
    // Text that does not parse yields an empty object, and each rating then reads as 0.
    const QJsonObject rated = QJsonDocument::fromJson(json.toUtf8()).object();
    return {ratingOf(rated, "powerW"), ratingOf(rated, "motorA"), ratingOf(rated, "batteryA")};
}

DashScales DashInstruments::scales(const DashScales &now, int controllers, double vIn, double dutyNow,
                                   double rpm, double speedKmh, const DashRatings &ratings) const
{
    const ConfigParams *mc = mSession ? mSession->mcConfig() : nullptr;
    const SpeedoLoad::Limits limits = SpeedoLoad::Limits::fromConfig(mc);
    const int n = std::max(1, controllers);
    DashScales out = now;

    const double currentMax = configValue(mc, "l_current_max");
    // Current and power limits are per controller, so they are multiplied by the number of
    // controllers.
    if (currentMax > 0)
        out.phaseAMax = currentMax * n;
    if (limits.inCurrentMax > 0)
        out.battAMax = limits.inCurrentMax * n;
    const double ah = configValue(mc, "si_battery_ah");
    const double cells = configValue(mc, "si_battery_cells");
    // Unlike the scales, pack energy falls back to 0 when either figure is unset. At 3.6 V a cell,
    // 10 Ah and 14 cells give 504 Wh.
    out.packWh = (ah > 0 && cells > 0) ? ah * cells * 3.6 : 0.0;
    if (limits.tempFetStart > 0)
        out.ctrlStartC = limits.tempFetStart;
    if (limits.tempMotorStart > 0)
        out.motorStartC = limits.tempMotorStart;
    out.motorSensor = limits.motorSensor;
    // 60 A at 50 V gives a 3 kW scale, unless the watt limit for all controllers is lower.
    if (out.battAMax > 0 && vIn > 0) {
        double kw = out.battAMax * vIn / 1000.0;
        if (limits.wattMax > 0)
            kw = std::min(kw, limits.wattMax * n / 1000.0);
        out.powerKwMax = kw;
    }

    // These come after the full scales because each is a share of the scale just worked out.
    out.powerNom = share(ratings.powerW / 1000.0, out.powerKwMax);
    out.phaseNom = share(ratings.motorA, out.phaseAMax);
    out.battNom = share(ratings.batteryA, out.battAMax);

    // Speed and RPM scale to what the motor reaches, learnt from how fast it
    // turns per share of duty, not to the ERPM limit.
    const double maxDuty = limits.maxDuty > 0 ? limits.maxDuty : defaultMaxDuty;
    const bool weakening = limits.fwCurrentMax > 0 && limits.fwDutyStart > 0;
    // At rest or at low duty the earlier estimates stay as they are, so the scales do not collapse
    // when the vehicle stops.
    if (std::abs(dutyNow) > learnMinDuty && std::abs(rpm) > learnMinErpm) {
        out.erpmPerDuty = SpeedoLoad::nextFullDutyErpm(out.erpmPerDuty, dutyNow, rpm);
        out.kmhPerErpm = speedKmh / std::abs(rpm);
    }
    double rpmNom = 1.0;
    if (out.erpmPerDuty > 0) {
        // With 20000 ERPM at full duty, a limit of 0.95 and no field weakening, the top is 19000.
        // With weakening from duty 0.9 it is 23750, and the nominal point is 18000 / 23750, about
        // 0.76.
        const double top = out.erpmPerDuty * maxDuty * (weakening ? fieldWeakeningHeadroom : 1.0);
        out.rpmMax = limits.maxErpm > 0 ? std::min(limits.maxErpm, top) : top;
        if (out.kmhPerErpm > 0)
            out.speedKmhMax = out.rpmMax * out.kmhPerErpm;
        rpmNom = weakening ? std::clamp(out.erpmPerDuty * limits.fwDutyStart / out.rpmMax, 0.05, 1.0) : 1.0;
    } else {
        // Nothing is learnt yet, so the scale keeps its earlier top and the duty where weakening
        // starts serves as the nominal point.
        rpmNom = weakening ? limits.fwDutyStart : 1.0;
    }
    out.rpmNom = rpmNom;
    // Speed is ERPM times a constant, so both gauges share one nominal point.
    out.speedNom = rpmNom;
    return out;
}

double DashInstruments::fluxLinkage() const
{
    return configValue(mSession ? mSession->mcConfig() : nullptr, "foc_motor_flux_linkage");
}

double DashInstruments::motorEfficiency(double powerW, double motorA, double erpm, double flux)
{
    // Written as a negated test so that NaN is turned away as well.
    if (!(powerW > minEfficiencyPowerW && flux > 0))
        return 0.0;
    // Torque times angular speed. The pole pairs would multiply the torque and divide the speed,
    // so they cancel and ERPM can be used directly. A flux of 0.02, 40 A and 9000 ERPM give about
    // 1131 W; from 1300 W drawn that is 0.87.
    const double mechanicalW =
        1.5 * flux * std::abs(motorA) * (std::abs(erpm) * 2.0 * std::numbers::pi / 60.0);
    return SpeedoFigures::clampFinite(mechanicalW / powerW, 0.0, 1.0, 0.0);
}

double DashInstruments::referenceEfficiency(double referenceWhKm, double whKm)
{
    if (!(whKm > 0) || !(referenceWhKm > 0))
        return 0.0;
    return SpeedoFigures::clampFinite(referenceWhKm / whKm, 0.0, 1.0, 0.0);
}

double DashInstruments::rangeKm(double batteryPercent, double packWh, double rideWh, double rideKm,
                                double rollingWhKm)
{
    // Under 1 km the ride's own average swings too much, so the rolling figure is used. With 60 %
    // of a 500 Wh pack left and 200 Wh used over 10 km, the range is 300 / 20 = 15 km. Use at or
    // below 0.5 Wh/km, as when regen outweighs drive, gives -1.
    const double use = rideKm >= 1.0 ? rideWh / rideKm : rollingWhKm;
    if (!(packWh > 0) || !(use > minRangeWhKm))
        return -1.0;
    return std::max(0.0, batteryPercent / 100.0 * packWh / use);
}

double DashInstruments::minutesToCutback(const QVariantList &log)
{
    if (log.size() < 2)
        return -1.0;
    const QVariantList first = log.first().toList();
    const QVariantList last = log.last().toList();
    if (first.size() < 2 || last.size() < 2)
        return -1.0;
    return minutesToCutback(first.at(0).toDouble(), first.at(1).toDouble(), last.at(0).toDouble(),
                            last.at(1).toDouble());
}

// The degrees are headroom left before the cutback, so warming makes them fall. From 18 to 15 in
// 60 s is 0.05 a second, and the remaining 15 last 300 s, or 5 minutes.
double DashInstruments::minutesToCutback(double firstMs, double firstDeg, double lastMs, double lastDeg)
{
    const double spanMs = lastMs - firstMs;
    if (!(spanMs >= cutbackMinSpanMs))
        return -1.0;
    // Tested before the rate, so a part already at its cutback reports 0 even while it cools.
    if (lastDeg <= 0)
        return 0.0;
    const double rate = (firstDeg - lastDeg) / (spanMs / 1000.0);
    if (rate > cutbackMinRate)
        return lastDeg / rate / 60.0;
    return -1.0;
}

QVariantMap DashInstruments::demoAt(double t)
{
    // fmod() keeps the sign of t, so -5 stays negative and becomes 55 below.
    t = std::isfinite(t) ? std::fmod(t, demoLoopS) : 0.0;
    if (t < 0)
        t += demoLoopS;
    double throttle = 0, regen = 0, kmh = 0;
    // The empty branches are standstills: throttle, regen and speed keep their zeros.
    if (t < 2) {
    } else if (t < 9) {
        // Throttle is fully open after 1.2 s while speed builds over the whole 7 s.
        throttle = smooth(0, 1, (t - 2) / 1.2);
        kmh = smooth(0, 52, (t - 2) / 7);
    } else if (t < 22) {
        throttle = 0.38 + 0.04 * std::sin(t);
        kmh = 52 + 2 * std::sin(t / 2);
    } else if (t < 27) {
        regen = smooth(0, 0.8, (t - 22) / 0.8);
        kmh = smooth(52, 18, (t - 22) / 5);
    } else if (t < 42) {
        throttle = 0.85;
        kmh = smooth(18, 30, (t - 27) / 4);
    } else if (t < 47) {
        regen = smooth(0, 0.4, t - 42);
        kmh = smooth(30, 0, (t - 42) / 5);
    } else if (t < 50) {
    } else if (t < 56) {
        throttle = smooth(0, 0.6, t - 50);
        kmh = smooth(0, 35, (t - 50) / 6);
    } else {
        throttle = 0.2;
        kmh = 35;
    }
    const bool pull = t >= 2 && t < 9;
    const bool hill = t >= 27 && t < 42;
    // Regen makes the battery current negative, down to -17.6 A at 0.8; under throttle the peak
    // depends on the leg, with 95 A in the first pull.
    const double amps = regen > 0.05 ? -22 * regen : throttle * (pull ? 95 : hill ? 80 : 40);
    const double phase = std::abs(amps) * (kmh < 15 ? 3.2 : 1.6);
    // Warmth climbs from 0 to 1 over the 15 s hill, then fades over 18 s to reach 0 at 60 s, so
    // temperatures do not jump when the loop restarts.
    const double warmth = hill ? (t - 27) / 15 : t >= 42 ? std::max(0.0, 1 - (t - 42) / 18) : 0.0;
    const bool fault = t >= 53 && t < 54;

    // The pack voltage sags with current: 95 A takes 52.4 V down to about 48.1 V, and regen lifts
    // it. Speed is given in metres per second.
    return {
        {QStringLiteral("num_ruxos"), 1},
        {QStringLiteral("v_in"), 52.4 - 0.045 * amps},
        {QStringLiteral("current_in"), amps},
        {QStringLiteral("current_motor"), amps > 0 ? phase : -phase},
        {QStringLiteral("speed"), kmh / 3.6},
        {QStringLiteral("rpm"), kmh * 140},
        {QStringLiteral("duty_now"), std::min(0.95, kmh / 60)},
        {QStringLiteral("temp_mos"), 38 + 30 * warmth},
        {QStringLiteral("temp_motor"), 45 + 55 * warmth},
        {QStringLiteral("battery_level"), 0.82 - t / 6000},
        {QStringLiteral("tachometer_abs"), 12457000 + 12 * t},
        {QStringLiteral("odometer"), 0},
        {QStringLiteral("fault_str"),
         fault ? QStringLiteral("FAULT_CODE_OVER_TEMP_FET") : QStringLiteral("FAULT_CODE_NONE")},
        {QStringLiteral("throttle"), throttle},
        {QStringLiteral("regen"), regen},
    };
}

double DashInstruments::monotonicMs()
{
    // The clock starts at the first call and is shared by all callers, so only differences between
    // readings carry meaning.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return double(clock.nsecsElapsed()) / 1e6;
}
