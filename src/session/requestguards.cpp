/*
 * Keeps a countdown for each request kind and each custom configuration index, where a value above
 * zero means that the guard is held until a release or enough ticks bring it to zero.
 */
#include "requestguards.h"

namespace {

// Counts down one tick; true when this tick ran the counter out.
bool countDown(int &counter)
{
    if (counter <= 0)
        return false;
    // Reports the step from 1 to 0 once; later ticks find 0 and return false.
    return --counter == 0;
}

} // namespace

bool RequestGuards::acquire(Kind kind, int ticks)
{
    if (mCounters[kind] > 0)
        return false;
    mCounters[kind] = ticks;
    return true;
}

void RequestGuards::release(Kind kind)
{
    mCounters[kind] = 0;
}

bool RequestGuards::acquireCustom(int index)
{
    if (index < 0)
        return false;
    // Index 2 on an empty list creates three free guards.
    while (mCustom.size() <= index)
        mCustom.append(0);
    if (mCustom[index] > 0)
        return false;
    mCustom[index] = inFlightTicks;
    return true;
}

void RequestGuards::releaseCustom(int index)
{
    if (index >= 0 && index < mCustom.size())
        mCustom[index] = 0;
}

int RequestGuards::customCounter(int index) const
{
    return index >= 0 && index < mCustom.size() ? mCustom[index] : 0;
}

RequestGuards::Expired RequestGuards::tick()
{
    Expired expired;
    for (int k = 0; k < KindCount; k++) {
        // Every kind is counted down, but just the three below are reported; the others become
        // free silently.
        const bool ranOut = countDown(mCounters[k]);
        if (k == McConf)
            expired.mcConf = ranOut;
        else if (k == AppConf)
            expired.appConf = ranOut;
        else if (k == CanPing)
            expired.canPing = ranOut;
    }
    for (int i = 0; i < mCustom.size(); i++) {
        if (countDown(mCustom[i]))
            expired.custom.append(i);
    }
    return expired;
}
