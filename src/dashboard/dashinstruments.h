#ifndef BRINDLOW_DASHBOARD_DASHINSTRUMENTS_H
#define BRINDLOW_DASHBOARD_DASHINSTRUMENTS_H

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

class RuxoInterface;

// What the vehicle sustains, as the set-up page rates it; 0: not rated.
struct DashRatings
{
    double powerW = 0;
    double motorA = 0;
    double batteryA = 0;

    // From the rating JSON {powerW, motorA, batteryA}; unreadable text rates
    // nothing.
    static DashRatings fromJson(const QString &json);
};

// The gauges' full scales and nominal points (shares of full scale past
// which a gauge turns purple), with the estimates they are learnt from, as
// the page shows them before any values.
struct DashScales
{
    double phaseAMax = 1000;
    double battAMax = 100;
    double powerKwMax = 20;
    double rpmMax = 12000;
    double speedKmhMax = 120;
    double ctrlStartC = 85;
    double motorStartC = 85;
    bool motorSensor = true;
    double packWh = 0;
    // ERPM at full duty and km/h per ERPM, learnt while the motor pulls;
    // -1 until known.
    double erpmPerDuty = -1;
    double kmhPerErpm = -1;
    double phaseNom = 0.75;
    double powerNom = 0.75;
    double battNom = 0.75;
    double rpmNom = 0.86;
    double speedNom = 0.86;

    bool operator==(const DashScales &) const = default;
};

// The arithmetic behind the riding dashboard and the dyno page, for their
// QML to bind to: the segmented bars' cells and colours (on the speedometer's
// ramps), the full scales and nominal points drawn from the motor
// configuration, efficiency, range and thermal headroom, the made-up demo
// ride, and a monotonic clock for sample times.
class DashInstruments : public QObject
{
    Q_OBJECT

public:
    explicit DashInstruments(RuxoInterface *session = nullptr, QObject *parent = nullptr);
    void setSession(RuxoInterface *session) { mSession = session; }

    // The colour ramp "load", "temp" or "red" at `fill` with the nominal
    // point `nominal`: the one the speedometer draws with.
    Q_INVOKABLE static QColor ramp(const QString &kind, double fill, double nominal);
    // How many of a bar's `cells` are lit at `value` (0..1 of full scale):
    // the first always, every one at 1.
    Q_INVOKABLE static int litCells(double value, int cells);
    // A bar's colours, cell by cell from the start: {lit: [...], unlit: [...]}.
    Q_INVOKABLE static QVariantMap barColors(const QString &scheme, double nominal, bool reversed, int cells);

    // The full scales and nominal points after one set of values, from the
    // motor configuration and the set-up page's ratings; `now` holds the
    // scales so far and the learnt estimates. A limit the configuration does
    // not set keeps its scale.
    DashScales scales(const DashScales &now, int controllers, double vIn, double dutyNow, double rpm,
                      double speedKmh, const DashRatings &ratings) const;
    // The motor's flux linkage, 0 without a configuration.
    Q_INVOKABLE double fluxLinkage() const;

    // Motor efficiency: mechanical power over electrical, 0..1; 0 below 20 W
    // or without a flux linkage.
    Q_INVOKABLE static double motorEfficiency(double powerW, double motorA, double erpm, double flux);
    // A reference Wh/km over the Wh/km ridden, 0..1; 0 without both.
    Q_INVOKABLE static double referenceEfficiency(double referenceWhKm, double whKm);
    // Range in km on what is left of the pack; -1 when unknown.
    Q_INVOKABLE static double rangeKm(double batteryPercent, double packWh, double rideWh, double rideKm,
                                      double rollingWhKm);
    // Minutes until the thermal cutback from [ms, degrees] pairs of the last
    // minute; -1 when unknown (too little history or not warming).
    Q_INVOKABLE static double minutesToCutback(const QVariantList &log);
    // The same from the log's first and last entries.
    static double minutesToCutback(double firstMs, double firstDeg, double lastMs, double lastDeg);

    // The demo ride `t` seconds into its loop: setup values by name, with
    // "throttle" and "regen" beside them.
    Q_INVOKABLE static QVariantMap demoAt(double t);
    static constexpr double demoLoopS = 60.0;

    // Milliseconds on a monotonic clock, for sample spacing.
    Q_INVOKABLE static double monotonicMs();

private:
    QPointer<RuxoInterface> mSession;
};

#endif // BRINDLOW_DASHBOARD_DASHINSTRUMENTS_H
