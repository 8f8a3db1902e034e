#include "ridestats.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace RideStats {
namespace {

// Where in the segment ending at sample j the target is reached, as a
// fraction 0..1, or -1 when it is not reached by the segment's end.
using Crossing = std::function<double(int j, double before, double after)>;

double best(const QList<double> &times, const QList<double> &speeds, const Crossing &crossing)
{
    const qsizetype n = std::min(times.size(), speeds.size());
    if (n < 2)
        return noResult;
    bool hasStart = std::abs(speeds[0]) < standstillKmh;
    qsizetype start = 0;
    bool reached = false;
    double distance = 0;
    double top = 0;
    double result = noResult;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double v = std::abs(speeds[i + 1]);
        const double dt = times[i + 1] - times[i];
        // A gap, or a step back in time, breaks the sprint: a negative step
        // would otherwise give a best time below any real one.
        if (dt > maxGapSeconds || dt < 0)
            hasStart = false;
        if (v < standstillKmh) {
            hasStart = true;
            start = i + 1;
            reached = false;
            distance = 0;
            top = 0;
            continue;
        }
        if (!hasStart || reached)
            continue;
        if (v < top - maxDipKmh) {
            hasStart = false;
            reached = false;
            continue;
        }
        top = std::max(top, v);
        const double after = distance + (std::abs(speeds[i]) + v) / 2.0 / 3.6 * dt;
        const double f = crossing(int(i + 1), distance, after);
        if (f >= 0) {
            const double t = times[i] + f * dt - times[start];
            if (result < 0 || t < result)
                result = t;
            reached = true;
        }
        distance = after;
    }
    return result;
}

} // namespace

double bestTimeToSpeed(const QList<double> &times, const QList<double> &speeds, double speedKmh)
{
    return best(times, speeds, [&](int j, double, double) {
        const double c = std::abs(speeds[j]);
        const double p = std::abs(speeds[j - 1]);
        if (c < speedKmh)
            return -1.0;
        if (c <= p)
            return 1.0;
        return std::clamp((speedKmh - p) / (c - p), 0.0, 1.0);
    });
}

double bestTimeToDistance(const QList<double> &times, const QList<double> &speeds, double metres)
{
    return best(times, speeds, [&](int, double before, double after) {
        if (after < metres)
            return -1.0;
        if (after <= before)
            return 1.0;
        return std::clamp((metres - before) / (after - before), 0.0, 1.0);
    });
}

} // namespace RideStats
