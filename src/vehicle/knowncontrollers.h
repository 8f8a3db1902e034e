#ifndef BRINDLOW_VEHICLE_KNOWNCONTROLLERS_H
#define BRINDLOW_VEHICLE_KNOWNCONTROLLERS_H

#include "vehicle/vehiclerun.h"

#include <QList>

// The motor controllers a vehicle has had since its link came up. A scan of
// the bus lists only the controllers that answer it, so one that falls
// silent (a cut power or bus wire) would drop out of the vehicle, and an
// operation on every controller would claim to have reached them all. Kept
// here, it stays a member of the vehicle, marked as not answering, and the
// operations name it. Kept for one connection of the session: the next
// link may reach another vehicle.
class KnownControllers
{
public:
    // The controllers a scan over connection `connection` (the session's
    // connection count) `found`, and in its place among them every one an
    // earlier scan of that connection found that is missing now (answered
    // false); the controllers found are remembered, with their latest name
    // and UUID. A controller missing under its old id whose UUID the scan
    // found under another (its id was changed) is the same controller and
    // is not kept under the old one.
    QList<VehicleController> merge(const QList<VehicleController> &found, int connection);
    // How many controllers the vehicle has over connection `connection`,
    // those not answering among them: what a pack shared among them all is
    // divided by. 0 before the connection's first scan.
    int count(int connection) const;

private:
    QList<VehicleController> mKnown;
    int mConnection = -1;
};

#endif // BRINDLOW_VEHICLE_KNOWNCONTROLLERS_H
