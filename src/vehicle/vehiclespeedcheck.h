#ifndef BRINDLOW_VEHICLE_VEHICLESPEEDCHECK_H
#define BRINDLOW_VEHICLE_VEHICLESPEEDCHECK_H

#include "session/gpstrip.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class RuxoInterface;
class Vehicle;

// The check of pole pairs and wheel diameter against GPS: one sample of the
// motor's speed over the GPS speed per fix while the rider drives at a
// steady speed, their median judged against the figures of the controller
// the check started on, and the corrected figures written to the vehicle's
// controllers that carry those figures. QML reaches it as the singleton
// `VehicleSpeedCheck`; speeds in m/s, currents in A.
class VehicleSpeedCheck : public QObject
{
    Q_OBJECT

public:
    VehicleSpeedCheck(RuxoInterface *session, Vehicle *vehicle, QObject *parent = nullptr);

    // Starts over; reads the live controller's pole pairs and wheel.
    Q_INVOKABLE void speedCheckReset();
    // True when a sample was taken: at most one per GPS fix.
    Q_INVOKABLE bool speedCheckAdd(double motorSpeed, double motorCurrent);
    // {"samples", "needed", "ready", "ratio"}, and once ready "confirmed",
    // "polePairs", "diameter" (m) and "why".
    Q_INVOKABLE QVariantMap speedCheckResult() const;
    // Empty on success (the samples are cleared), else the error.
    Q_INVOKABLE QString speedCheckApply(int polePairs, double diameter);

    const SpeedCheck &check() const { return mCheck; }

private:
    QPointer<RuxoInterface> mSession;
    QPointer<Vehicle> mVehicle;
    SpeedCheck mCheck;
    int mCheckFixCount = 0;
    // The figures the check judges against: those of the controller the
    // session's motor configuration held when the check started.
    int mPolePairs = 0;
    double mDiameter = 0;
};

#endif // BRINDLOW_VEHICLE_VEHICLESPEEDCHECK_H
