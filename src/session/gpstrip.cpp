/*
 * Adds up a trip from GPS fixes and compares GPS speed with motor speed in two ways: a smoothed
 * scale for the shown speed, and a median over collected samples. Each accepted fix is the base
 * for judging the next, and a refused one changes nothing.
 */
#include "gpstrip.h"

#include <algorithm>
#include <cmath>

namespace {
// Twice the radius, which takes in the factor 2 of the haversine formula.
constexpr double earthDiameterM = 12742000.0;
constexpr double degree = 0.017453292519943295;

// The haversine distance on a sphere of the earth's mean size.
double haversineM(double lat1, double lon1, double lat2, double lon2)
{
    const double sinLat = std::sin((lat2 - lat1) * degree / 2);
    const double sinLon = std::sin((lon2 - lon1) * degree / 2);
    // Rounding could push the sum just past 1, and the root of 1 - h would then be NaN.
    const double h = std::clamp(
        sinLat * sinLat + std::cos(lat1 * degree) * std::cos(lat2 * degree) * sinLon * sinLon, 0.0, 1.0);
    return earthDiameterM * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}
} // namespace

void GpsTrip::addFix(double fixLat, double fixLon, double groundSpeed, double horizontalAccuracy,
                     qint64 fixTimeMs)
{
    if (std::isnan(fixLat) || std::isnan(fixLon))
        return;
    // A fix without an accuracy carries -1 and passes.
    if (horizontalAccuracy > maxAccuracyM)
        return;

    double fixSpeed = groundSpeed;
    if (started) {
        // Refuses repeated and late fixes, and keeps the division below from a zero time.
        if (fixTimeMs - timeMs <= 0)
            return;
        const double dist = haversineM(lat, lon, fixLat, fixLon);
        // 100 m in 1 s implies 100 m/s and is refused. As the base stays, the same place 2 s after
        // it implies 50 m/s and is accepted.
        const double implied = dist / (double(fixTimeMs - timeMs) / 1000.0);
        if (implied > maxPlausibleSpeed)
            return; // a jump: the last fix stays
        // Only a first fix can leave the speed at -1, having no earlier fix to derive it from.
        fixSpeed = groundSpeed >= 0 ? groundSpeed : implied;
        // Standing still adds no GPS wander.
        if (fixSpeed >= minMovingSpeed)
            distanceM += dist;
    }

    started = true;
    lat = fixLat;
    lon = fixLon;
    speed = fixSpeed;
    timeMs = fixTimeMs;
    ++fixes;
}

double GpsTrip::speedAt(qint64 nowMs, qint64 maxAgeMs) const
{
    if (!started || speed < 0 || nowMs - timeMs > maxAgeMs)
        return -1;
    return speed;
}

void SpeedScale::addSample(double gpsSpeed, double motorSpeed, double motorCurrent)
{
    if (gpsSpeed < minSpeed || motorSpeed < minSpeed)
        return;
    // A coasting motor's speed says nothing about the wheel.
    if (freewheel && motorCurrent < freewheelCurrent)
        return;
    const double ratio = std::clamp(gpsSpeed / motorSpeed, 0.5, 2.0);
    // The first sample replaces the default scale; later ones count a fifth, so scale 1.0 and
    // ratio 1.5 give 1.1.
    scale = samples == 0 ? ratio : 0.8 * scale + 0.2 * ratio;
    ++samples;
}

double SpeedScale::shown(double motorSpeed, double motorCurrent, double gpsSpeed) const
{
    // A gpsSpeed of -1 falls through to the scaled motor speed even while coasting.
    if (freewheel && gpsSpeed >= 0 && motorCurrent < freewheelCurrent)
        return gpsSpeed;
    return motorSpeed * scale;
}

bool SpeedCheck::addSample(double gpsSpeed, double motorSpeed, double motorCurrent)
{
    // Written as negations so that NaN is refused too; it would upset the sort in ratio().
    if (!(gpsSpeed >= minGpsSpeed) || !(motorSpeed > 0) || !(motorCurrent >= minCurrent))
        return false;
    samples.append(motorSpeed / gpsSpeed);
    return true;
}

double SpeedCheck::ratio() const
{
    if (samples.isEmpty())
        return 1.0;
    // Sorts a copy, leaving the samples in order of arrival. For 0.9, 1.0, 1.1 and 1.6 the result
    // is 1.05.
    QList<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const qsizetype mid = sorted.size() / 2;
    return sorted.size() % 2 ? sorted.at(mid) : (sorted.at(mid - 1) + sorted.at(mid)) / 2;
}
