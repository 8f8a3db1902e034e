#ifndef BRINDLOW_SESSION_GPSTRIP_H
#define BRINDLOW_SESSION_GPSTRIP_H

#include <QtGlobal>

// The GPS trip of the speed sources: the last accepted fix, its speed, the
// distance travelled and how many fixes were accepted. Speeds in m/s,
// distances in metres, times in ms since the epoch.
struct GpsTrip
{
    static constexpr double maxAccuracyM = 25.0;
    static constexpr double maxPlausibleSpeed = 70.0;
    static constexpr double minMovingSpeed = 0.5;

    bool hasFix = false;
    double lat = 0;
    double lon = 0;
    double speedMps = -1;
    qint64 timeMs = 0;
    double distanceM = 0;
    int fixCount = 0;

    void addFix(double lat, double lon, double groundSpeed, double horizontalAccuracy, qint64 nowMs);
    void reset() { *this = GpsTrip(); }
    // -1 without a fix, with an unknown speed or a fix older than maxAgeMs.
    double speed(qint64 nowMs, qint64 maxAgeMs) const;
};

// The ratio of GPS speed to the controller's speed, learned while riding.
struct SpeedScale
{
    static constexpr double minSpeed = 3.0;
    static constexpr double freewheelCurrent = 2.0;

    double factor = 1.0;
    int count = 0;
    bool freewheel = true;

    void addSample(double gpsSpeed, double motorSpeed, double motorCurrent);
    void reset()
    {
        factor = 1.0;
        count = 0;
    }
    double shown(double motorSpeed, double motorCurrent, double gpsSpeed) const;
};

#endif // BRINDLOW_SESSION_GPSTRIP_H
