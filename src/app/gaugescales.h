#ifndef BRINDLOW_APP_GAUGESCALES_H
#define BRINDLOW_APP_GAUGESCALES_H

#include "config/configparams.h"

#include <QObject>
#include <QPointer>

// The scales of the realtime motor page's gauges: current from the motor
// configuration's current limit, ERPM from the battery voltage and the flux
// linkage (the fastest the motor can turn on that voltage), and power from
// the voltage and the current and power limits. Each range is symmetric
// about 0 (the gauges show -range..range).
//
// A scale changes only when the range it needs has outgrown the one shown
// or shrunk below a share of it (70 % for current, 60 % for ERPM and power),
// so it does not jump with every reading. A configuration that gives no
// usable range (a flux linkage of 0, a limit that is not finite) leaves the
// gauge on its default range.
class GaugeScales : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConfigParams *motorConfig READ motorConfig WRITE setMotorConfig NOTIFY motorConfigChanged)
    Q_PROPERTY(double currentRange READ currentRange NOTIFY rangesChanged)
    Q_PROPERTY(double currentLabelStep READ currentLabelStep NOTIFY rangesChanged)
    // In thousands of ERPM.
    Q_PROPERTY(double erpmRange READ erpmRange NOTIFY rangesChanged)
    // In watts.
    Q_PROPERTY(double powerRange READ powerRange NOTIFY rangesChanged)

public:
    static constexpr double defaultCurrentRange = 100;
    static constexpr double defaultErpmRange = 100;
    static constexpr double defaultPowerRange = 10000;
    // Shares below which a scale shrinks, in tenths of the shown range.
    static constexpr int currentShrinkTenths = 7;
    static constexpr int erpmShrinkTenths = 6;
    static constexpr int powerShrinkTenths = 6;

    explicit GaugeScales(QObject *parent = nullptr);

    ConfigParams *motorConfig() const { return mConfig; }
    // Starts the current scale at the configured limit and follows the
    // configuration's updates from then on.
    void setMotorConfig(ConfigParams *config);

    double currentRange() const { return mCurrent; }
    double currentLabelStep() const { return mCurrentStep; }
    double erpmRange() const { return mErpm; }
    double powerRange() const { return mPower; }

    // Fits the ERPM and power scales to a values record's battery voltage.
    Q_INVOKABLE void fitToVoltage(double vIn);

    // The arithmetic behind the scales.
    // `range` when it is finite and positive, else `fallback`.
    static double usableRange(double range, double fallback);
    // `needed` when it is above `shown` or below shrinkTenths tenths of it,
    // else `shown`. (Tenths keep 0.6 x 100 exactly 60.)
    static double rescaled(double shown, double needed, int shrinkTenths);
    // The current limit rounded up to 5 A.
    static double neededCurrentRange(double currentMax);
    static double currentLabelStepFor(double neededRange);
    // The electrical speed reachable on vIn, vIn x 60 / (sqrt(3) x 2 pi x
    // flux linkage), rounded up to 5000 ERPM and counted in thousands.
    static double neededErpmRange(double vIn, double fluxLinkage);
    // min(vIn x min(input current limit, motor current limit), power limit),
    // rounded up to 1000 W.
    static double neededPowerRange(double vIn, double inCurrentMax, double currentMax, double wattMax);

Q_SIGNALS:
    void motorConfigChanged();
    void rangesChanged();

private:
    double param(const char *name) const;
    void configUpdated();

    QPointer<ConfigParams> mConfig;
    QMetaObject::Connection mUpdated;
    double mCurrent = defaultCurrentRange;
    double mCurrentStep = 20;
    double mErpm = defaultErpmRange;
    double mPower = defaultPowerRange;
};

#endif // BRINDLOW_APP_GAUGESCALES_H
