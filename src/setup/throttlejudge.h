#ifndef BRINDLOW_SETUP_THROTTLEJUDGE_H
#define BRINDLOW_SETUP_THROTTLEJUDGE_H

#include <QString>
#include <QVariantMap>

// Judges one throttle sensor's sweep: held released, turned slowly to full
// and let go. It learns the released voltage and its noise, follows the
// turn (direction, peak, the biggest single step, dips past released), ends
// when the throttle is back, and then proposes the ADC app's range: start,
// end, and the guard's bounds outside of which a broken wire holds the motor
// off. A plain record, fed sample by sample.
struct ThrottleJudge
{
    enum Phase { Rest = 0, Wait = 1, Twist = 2, Done = 3 };

    // Released at least this long and this many samples.
    static constexpr double restSeconds = 1.5;
    static constexpr int restSamples = 3;
    // A turn starts this far from released.
    static constexpr double turnVolts = 0.4;
    static constexpr double steadyVolts = 0.05;
    static constexpr double guardCeiling = 3.25;

    int phase = Rest;
    double restMin = 1e9;
    double restMax = -1e9;
    double restSum = 0.0;
    int restCount = 0;
    double rest = 0.0;
    int direction = 0;
    double peak = 0.0;
    double previous = 0.0;
    double biggestJump = 0.0;
    double backMost = 1e9; // smallest voltage x direction read past released
    double latest = 0.0;
    int samples = 0;

    // `t`: seconds since the sweep began; `v`: the voltage.
    void add(double t, double v);

    double noise() const { return restMax - restMin; }
    double travel() const { return (peak - rest) * direction; }
    bool dropout() const { return backMost < 1e8; }
    bool done() const { return phase == Done; }
    // "rest", "wait", "twist" or "done".
    QString phaseName() const;
    // The judgement so far; when done with "checks", "ok" and the proposals
    // "start", "end", "min", "max", "highCaught".
    QVariantMap result() const;
};

#endif // BRINDLOW_SETUP_THROTTLEJUDGE_H
