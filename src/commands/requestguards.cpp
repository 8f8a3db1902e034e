/*
 * Keeps one journal of sent requests in sending order, so the first match found from the front is
 * the oldest. acquire() and note() append entries, while answer(), tick() and takeAll() take them
 * out. A guard is no more than the holdsGuard flag of an entry still in the journal, so removing
 * that entry releases it.
 */
#include "requestguards.h"

#include <utility>

int RequestGuards::ticksFor(Kind kind)
{
    switch (kind) {
    case Kind::CanPing:
        return canPingTicks; // every controller on the bus answers
    case Kind::McConfWrite:
    case Kind::AppConfWrite:
    case Kind::AppConfNoStoreWrite:
        return writeAckTicks;
    default:
        return inFlightTicks;
    }
}

bool RequestGuards::held(Kind kind, int target, int index) const
{
    for (const Request &r : mPending) {
        if (r.holdsGuard && r.kind == kind && r.index == index && r.target == target)
            return true;
    }
    return false;
}

bool RequestGuards::acquire(Kind kind, int target, int index, Purpose purpose)
{
    if (held(kind, target, index))
        return false;
    mPending.append({.kind = kind,
                     .index = index,
                     .target = target,
                     .purpose = purpose,
                     .ticksLeft = ticksFor(kind),
                     .holdsGuard = true});
    return true;
}

void RequestGuards::note(Kind kind, int target, Purpose purpose, int write)
{
    // holdsGuard stays false here, so the entry waits and runs out like the others but never makes
    // held() true.
    mPending.append(
        {.kind = kind, .target = target, .purpose = purpose, .write = write, .ticksLeft = ticksFor(kind)});
}

RequestGuards::Request RequestGuards::answer(Kind kind, int index)
{
    for (qsizetype i = 0; i < mPending.size(); ++i) {
        if (mPending[i].kind != kind || mPending[i].index != index)
            continue;
        const Request answered = mPending.takeAt(i);
        // The reply frees its target for the next request at once, also when
        // an unguarded request of that target is still unanswered.
        for (Request &r : mPending) {
            // If target 5 has a noted request and then a guarded one pending, the first reply
            // takes out the noted one, and clearing the flag lets acquire() succeed while the
            // guarded one still waits.
            if (r.kind == kind && r.index == index && r.target == answered.target)
                r.holdsGuard = false;
        }
        return answered;
    }
    return {};
}

void RequestGuards::forgetPurpose(Kind kind, int target, Purpose purpose)
{
    for (Request &r : mPending) {
        if (r.kind == kind && r.target == target && r.purpose == purpose)
            r.purpose = Purpose::Plain;
    }
}

QList<RequestGuards::Request> RequestGuards::tick()
{
    QList<Request> expired;
    for (qsizetype i = 0; i < mPending.size();) {
        // A count of 100 reaches 0 on the hundredth tick. The index advances only past entries
        // that stay, because takeAt() moves the next entry into place i.
        if (--mPending[i].ticksLeft > 0) {
            ++i;
            continue;
        }
        expired.append(mPending.takeAt(i));
    }
    return expired;
}

QList<RequestGuards::Request> RequestGuards::takeAll()
{
    return std::exchange(mPending, {});
}
