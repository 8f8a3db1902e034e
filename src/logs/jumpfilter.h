#ifndef BRINDLOW_LOGS_JUMPFILTER_H
#define BRINDLOW_LOGS_JUMPFILTER_H

#include <algorithm>
#include <cmath>

// Drops GNSS points that would need more than 100 m/s from the last point
// accepted. After five rejections in a row the next point is taken as a new
// start (adding no distance), so a log that moved on is not lost for good.
class JumpFilter
{
public:
    static constexpr double maxSpeed = 100.0;
    static constexpr double minTimeStep = 0.1;
    static constexpr int maxRejections = 4;
    static constexpr double halfDay = 43200.0;
    static constexpr double day = 86400.0;

    struct Verdict
    {
        bool accepted = false;
        double added = 0; // horizontal metres the point adds to a trip
    };

    explicit JumpFilter(bool active)
        : mActive(active)
    {
    }

    Verdict offer(double x, double y, double t)
    {
        Verdict v;
        if (!mHasLast) {
            v.accepted = true;
        } else {
            const double dx = x - mX;
            const double dy = y - mY;
            const double step = std::sqrt(dx * dx + dy * dy);
            double dt = t - mT;
            if (dt < -halfDay)
                dt += day;
            if (!mActive) {
                v = {true, step};
            } else if (mRejected > maxRejections) {
                v.accepted = true;
            } else if (step > maxSpeed * std::max(std::abs(dt), minTimeStep)) {
                ++mRejected;
                return v;
            } else {
                v = {true, step};
            }
        }
        mRejected = 0;
        mHasLast = true;
        mX = x;
        mY = y;
        mT = t;
        return v;
    }

private:
    bool mActive;
    bool mHasLast = false;
    double mX = 0;
    double mY = 0;
    double mT = 0;
    int mRejected = 0;
};

#endif // BRINDLOW_LOGS_JUMPFILTER_H
