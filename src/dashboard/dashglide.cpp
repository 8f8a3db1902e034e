#include "dashglide.h"

#include "glideclock.h"

#include <cmath>

#include <algorithm>

DashGlide::DashGlide(QObject *parent)
    : QObject(parent)
{
}

DashGlide::~DashGlide()
{
    if (mRunning)
        GlideClock::instance()->remove(this);
}

void DashGlide::setTarget(const QQmlProperty &property)
{
    mProperty = property;
    if (mComplete)
        show(mTo);
}

void DashGlide::classBegin()
{
}

void DashGlide::componentComplete()
{
    // The first value is where the part starts, not a change.
    mComplete = true;
    show(mTo);
}

void DashGlide::setTo(qreal to)
{
    if (to == mTo)
        return;
    mTo = to;
    Q_EMIT toChanged();
    if (!mComplete || !mProperty.isValid())
        return;
    // Decided once per new value, from where the part is now: a glide under
    // way is only cut short near its end.
    const qreal from = shown();
    if (std::abs(to - from) < mGlideFrom || mDurationMs <= 0) {
        settle();
        show(to);
        return;
    }
    mFrom = from;
    mStartMs = GlideClock::instance()->nowMs();
    GlideClock::instance()->add(this);
    setRunning(true);
}

void DashGlide::setDuration(int ms)
{
    if (ms == mDurationMs)
        return;
    mDurationMs = ms;
    Q_EMIT durationChanged();
}

void DashGlide::setGlideFrom(qreal step)
{
    if (step == mGlideFrom)
        return;
    mGlideFrom = step;
    Q_EMIT glideFromChanged();
}

void DashGlide::advance(qint64 nowMs)
{
    if (!mRunning)
        return;
    const qreal share = std::clamp(qreal(nowMs - mStartMs) / qMax(1, mDurationMs), qreal(0), qreal(1));
    if (share >= 1) {
        settle();
        show(mTo);
        return;
    }
    show(mFrom + (mTo - mFrom) * share);
}

qreal DashGlide::shown() const
{
    return mProperty.read().toReal();
}

void DashGlide::show(qreal value)
{
    if (mProperty.isValid())
        mProperty.write(value);
}

void DashGlide::settle()
{
    if (!mRunning)
        return;
    GlideClock::instance()->remove(this);
    setRunning(false);
}

void DashGlide::setRunning(bool running)
{
    if (running == mRunning)
        return;
    mRunning = running;
    Q_EMIT runningChanged();
}
