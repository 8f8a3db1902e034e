#include "gpstrip.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {
constexpr double earthDiameterM = 12742000.0;

double haversineM(double lat1, double lon1, double lat2, double lon2)
{
    const double dLat = qDegreesToRadians(lat2 - lat1);
    const double dLon = qDegreesToRadians(lon2 - lon1);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(qDegreesToRadians(lat1)) *
                                                                   std::cos(qDegreesToRadians(lat2)) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    return earthDiameterM * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0)));
}
} // namespace

void GpsTrip::addFix(double fixLat, double fixLon, double groundSpeed, double horizontalAccuracy,
                     qint64 nowMs)
{
    if (std::isnan(fixLat) || std::isnan(fixLon))
        return;
    if (!std::isnan(horizontalAccuracy) && horizontalAccuracy > maxAccuracyM)
        return;
    if (hasFix && nowMs <= timeMs)
        return;

    if (hasFix) {
        const double dist = haversineM(lat, lon, fixLat, fixLon);
        const double computed = dist / (double(nowMs - timeMs) / 1000.0);
        if (computed > maxPlausibleSpeed)
            return;
        speedMps = groundSpeed >= 0 ? groundSpeed : computed;
        if (speedMps >= minMovingSpeed)
            distanceM += dist;
    }

    hasFix = true;
    lat = fixLat;
    lon = fixLon;
    timeMs = nowMs;
    ++fixCount;
}

double GpsTrip::speed(qint64 nowMs, qint64 maxAgeMs) const
{
    if (!hasFix || speedMps < 0 || nowMs - timeMs > maxAgeMs)
        return -1;
    return speedMps;
}

void SpeedScale::addSample(double gpsSpeed, double motorSpeed, double motorCurrent)
{
    if (gpsSpeed < minSpeed || motorSpeed < minSpeed)
        return;
    if (freewheel && motorCurrent < freewheelCurrent)
        return;
    const double ratio = std::clamp(gpsSpeed / motorSpeed, 0.5, 2.0);
    factor = count == 0 ? ratio : 0.8 * factor + 0.2 * ratio;
    ++count;
}

double SpeedScale::shown(double motorSpeed, double motorCurrent, double gpsSpeed) const
{
    if (gpsSpeed >= 0 && motorCurrent < freewheelCurrent && freewheel)
        return gpsSpeed;
    return motorSpeed * factor;
}
