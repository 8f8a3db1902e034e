/*
 * Folds each new scan into the list remembered from the scans before it, matching controllers by
 * id and falling back on the UUID for one whose id changed. merge() stores its result as the base
 * for the next call, and count() only reads it.
 */
#include "knowncontrollers.h"

#include <algorithm>

QList<VehicleController> KnownControllers::merge(const QList<VehicleController> &found, int connection)
{
    if (connection != mConnection) {
        mKnown.clear();
        mConnection = connection;
    }
    const auto foundAs = [&found](int id) {
        return std::find_if(found.cbegin(), found.cend(),
                            [id](const VehicleController &controller) { return controller.id == id; });
    };
    // With id 5 remembered and its UUID now found under id 7, the old entry is dropped and 7 joins
    // at the end. An empty UUID proves nothing, so such a controller is kept.
    const auto foundElsewhere = [&found](const VehicleController &known) {
        return !known.uuid.isEmpty() &&
               std::any_of(found.cbegin(), found.cend(), [&known](const VehicleController &controller) {
                   return controller.uuid == known.uuid && controller.id != known.id;
               });
    };
    QList<VehicleController> vehicle;
    for (VehicleController known : std::as_const(mKnown)) {
        const auto now = foundAs(known.id);
        if (now != found.cend()) {
            vehicle.append(*now);
        } else if (!foundElsewhere(known)) {
            known.answered = false;
            vehicle.append(known);
        }
    }
    for (const VehicleController &controller : found) {
        const bool wasKnown = std::any_of(mKnown.cbegin(), mKnown.cend(), [&controller](const auto &known) {
            return known.id == controller.id;
        });
        if (!wasKnown)
            vehicle.append(controller);
    }
    mKnown = vehicle;
    return vehicle;
}

int KnownControllers::count(int connection) const
{
    return connection == mConnection ? int(mKnown.size()) : 0;
}
