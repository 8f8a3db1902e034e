/*
 * Holds the parts of LocPoint that are not inline: construction, the planar distance used to thin
 * traces and find the dot under the pointer, and the equality used to decide whether a redraw is
 * needed.
 */
#include "locpoint.h"

#include <cmath>

LocPoint::LocPoint(double x, double y, double height, double roll, double pitch, double yaw, double speed,
                   double radius, double sigma, QColor color, qint32 time, int id, bool drawLine)
    : mX(x)
    , mY(y)
    , mHeight(height)
    , mRoll(roll)
    , mPitch(pitch)
    , mYaw(yaw)
    , mSpeed(speed)
    , mRadius(radius)
    , mSigma(sigma)
    , mColor(color)
    , mTime(time)
    , mId(id)
    , mDrawLine(drawLine)
{
}

double LocPoint::getDistanceTo(const LocPoint &point) const
{
    return std::hypot(point.mX - mX, point.mY - mY);
}

void LocPoint::setXY(double x, double y)
{
    mX = x;
    mY = y;
}

// Compares every field of the class. A field added later has to be added here too, or
// MapItem::updateIfChanged() and MapWidget::updateClosestInfoPoint() will miss a change in it.
bool LocPoint::operator==(const LocPoint &other) const
{
    // Doubles compare exactly, so a point holding NaN equals nothing.
    return mX == other.mX && mY == other.mY && mHeight == other.mHeight && mRoll == other.mRoll &&
           mPitch == other.mPitch && mYaw == other.mYaw && mSpeed == other.mSpeed &&
           mRadius == other.mRadius && mSigma == other.mSigma && mInfo == other.mInfo &&
           mColor == other.mColor && mTime == other.mTime && mId == other.mId && mDrawLine == other.mDrawLine;
}
