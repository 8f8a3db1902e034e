#ifndef BRINDLOW_VEHICLE_VEHICLE_H
#define BRINDLOW_VEHICLE_VEHICLE_H

#include "vehicle/knowncontrollers.h"
#include "vehicle/ridemode.h"
#include "vehicle/vehiclerun.h"

#include "session/ruxointerface.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

// The vehicle-wide settings of the simple interface, on every motor
// controller reachable over the session's link: the controllers themselves,
// a speed limit, one motor's drive share, the total battery current and the
// ride modes. QML reaches it as the singleton `Vehicle`.
//
// The operations block in nested event loops while they visit the
// controllers and return an empty text on success, else the error. One runs
// at a time: another, started from a page during a nested wait, returns
// busyText() at once and sends nothing; `vehicleBusy` lets pages disable
// their buttons meanwhile.
//
// The vehicle is every controller found since the link came up: one that
// stops answering stays in the lists, as not answering, and an operation
// that could not reach it says so by name (KnownControllers).
class Vehicle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool vehicleBusy READ vehicleBusy NOTIFY vehicleBusyChanged)

public:
    explicit Vehicle(RuxoInterface *session, QObject *parent = nullptr);

    bool vehicleBusy() const { return mBusy; }
    static QString busyText() { return tr("Another change to the vehicle is still running"); }

    // The controllers that answer, as {"id", "name"} maps: those a tool
    // can be run on.
    Q_INVOKABLE QVariantList vehicleControllerList();
    // How many controllers the last scan of this link left in the vehicle,
    // those that did not answer among them (scans nothing): a pack's current
    // is shared among them all, as a profile is written.
    Q_INVOKABLE int controllerCount() const;
    // Each controller's limits and speed figures, or [{"error": text}]; one
    // that did not answer is {"id", "error", "unheard": true}.
    Q_INVOKABLE QVariantList controllersOnBus();
    // Every controller of the vehicle, those that did not answer the scan
    // among them; empty with no link or while another operation runs.
    QList<VehicleController> controllers();

    // kmh <= 0 takes the limit off again.
    Q_INVOKABLE QString setSpeedLimit(double kmh);
    Q_INVOKABLE QString setDrive(int canId, double scale);
    Q_INVOKABLE QString setBatteryCurrentTotal(double totalA);

    // Traction control between the controllers and gesture cruise control,
    // in the throttle apps (vehicletraction.cpp). kmh 0 turns traction
    // control off; exitLevel is a fraction of the throttle (0.15: 15 %).
    Q_INVOKABLE QVariantMap tractionStatus();
    Q_INVOKABLE QString setTractionControl(double kmh);
    Q_INVOKABLE QVariantMap cruiseStatus();
    Q_INVOKABLE QString setCruise(bool on, double exitLevel);
    // The road speed of a motor speed; 0 without pole pairs or gear.
    Q_INVOKABLE double erpmToKmh(double erpm, int polePairs, double gear, double wheel) const;
    // The motor speed of a road speed; 0 without a wheel size.
    Q_INVOKABLE double kmhToErpm(double kmh, int polePairs, double gear, double wheel) const;

    // Ride modes: the saved list (or the defaults) as maps, the mode in
    // force, the PIN that guards leaving the legal mode.
    Q_INVOKABLE QVariantList rideModes() const;
    Q_INVOKABLE QString saveRideModes(const QVariantList &modes);
    Q_INVOKABLE QString rideModeNow() const;
    Q_INVOKABLE bool rideModePinSet() const;
    Q_INVOKABLE QString setRideModePin(const QString &oldPin, const QString &pin);
    // Empty on success, "pin" when the PIN is needed, else the error.
    Q_INVOKABLE QString applyRideMode(const QString &name, const QString &pin);

    // Tests shorten the wait for each read and temporary-limit acknowledgement.
    void setWaitMs(int ms) { mWaitMs = ms; }

    // Holds the one-at-a-time flag for a public operation (also for the
    // vehicle's other objects, VehicleProfiles and VehicleSpeedCheck).
    class Busy
    {
    public:
        explicit Busy(Vehicle &vehicle);
        ~Busy();
        bool refused() const { return mRefused; }

    private:
        Vehicle &mVehicle;
        bool mRefused;
    };

    // A run over the vehicle's controllers (for the vehicle's other objects
    // too), which keeps those known from earlier scans as members.
    VehicleRun run() { return VehicleRun(*mSession, mWaitMs, &mKnown); }

Q_SIGNALS:
    void vehicleBusyChanged();

private:
    QString applyRideModeTo(const RideMode &mode, bool store, VehicleRun &run);
    // Visits each of `controllers` that answered; stops at the first error.
    QString applyRideModeTo(const RideMode &mode, bool store, const QList<VehicleController> &controllers,
                            VehicleRun &run);
    QString limitSpeed(double kmh, VehicleRun &run, QSettings &settings);
    // The settings the controllers' records live in, opened on first use:
    // opening them looks at every settings file on the disk, which would
    // be a good part of a speed limit that changes nothing but the limit.
    // Objects of the same file share what they hold, so other readers see
    // every change at once; the records that must reach the disk before a
    // controller is written are synced explicitly (ControllerMemory::keep).
    QSettings &settings();

    QPointer<RuxoInterface> mSession;
    std::unique_ptr<QSettings> mSettings;
    KnownControllers mKnown;
    int mWaitMs = VehicleRun::readTimeoutMs;
    bool mBusy = false;
};

#endif // BRINDLOW_VEHICLE_VEHICLE_H
