#ifndef BRINDLOW_SESSION_GPSTRIP_H
#define BRINDLOW_SESSION_GPSTRIP_H

#include <QList>
#include <QtGlobal>

// The GPS trip of the speed sources: the last accepted fix, its speed, the
// distance travelled and how many fixes were accepted. Speeds in m/s,
// distances in metres, times in ms since the epoch.
struct GpsTrip
{
    static constexpr double maxAccuracyM = 25.0;
    static constexpr double maxPlausibleSpeed = 70.0;
    static constexpr double minMovingSpeed = 0.5;

    bool started = false;
    double lat = 0;
    double lon = 0;
    double speed = -1; // of the last accepted fix; -1 when unknown
    qint64 timeMs = 0;
    double distanceM = 0;
    int fixes = 0;

    // `groundSpeed` and `horizontalAccuracy` are -1 when the fix has none.
    void addFix(double lat, double lon, double groundSpeed, double horizontalAccuracy, qint64 timeMs);
    void reset() { *this = GpsTrip(); }
    // The last fix's speed; -1 without a fix, with an unknown speed or a
    // fix older than maxAgeMs. (Named apart from the field it reads.)
    double speedAt(qint64 nowMs, qint64 maxAgeMs) const;
};

// The ratio of GPS speed to the controller's speed, learned while riding.
struct SpeedScale
{
    static constexpr double minSpeed = 3.0;
    static constexpr double freewheelCurrent = 2.0;

    double scale = 1.0;
    int samples = 0;
    bool freewheel = true; // the speed display's mode; kept by reset()

    void addSample(double gpsSpeed, double motorSpeed, double motorCurrent);
    void reset()
    {
        scale = 1.0;
        samples = 0;
    }
    double shown(double motorSpeed, double motorCurrent, double gpsSpeed) const;
};

// The samples of a check of pole pairs and wheel against GPS: the motor's
// speed over the GPS speed, taken only while driving at a useful speed.
struct SpeedCheck
{
    static constexpr double minGpsSpeed = 3.0;
    static constexpr double minCurrent = 2.0;
    static constexpr int needed = 10;

    QList<double> samples;

    // True when the sample was taken.
    bool addSample(double gpsSpeed, double motorSpeed, double motorCurrent);
    // The median ratio; 1.0 without samples.
    double ratio() const;
    void reset() { samples.clear(); }
};

#endif // BRINDLOW_SESSION_GPSTRIP_H
