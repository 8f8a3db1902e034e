#include "dashglide.h"

#include "glideclock.h"

#include <algorithm>
#include <cmath>

DashGlide::DashGlide(QObject *parent)
    : QObject(parent)
{
}

DashGlide::~DashGlide()
{
    settle();
}

void DashGlide::setTarget(const QQmlProperty &property)
{
    mProperty = property;
}

void DashGlide::classBegin() {}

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
    if (std::abs(to - from) < glideFrom) {
        settle();
        show(to);
        return;
    }
    mFrom = from;
    mStartMs = GlideClock::instance()->nowMs();
    mGliding = true;
    GlideClock::instance()->add(this);
}

void DashGlide::advance(qint64 nowMs)
{
    if (!mGliding)
        return;
    const qreal share = std::clamp(qreal(nowMs - mStartMs) / durationMs, qreal(0), qreal(1));
    if (share < 1) {
        show(mFrom + (mTo - mFrom) * share);
        return;
    }
    settle();
    show(mTo);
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
    if (!mGliding)
        return;
    mGliding = false;
    GlideClock::instance()->remove(this);
}
