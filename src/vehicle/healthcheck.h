#ifndef BRINDLOW_VEHICLE_HEALTHCHECK_H
#define BRINDLOW_VEHICLE_HEALTHCHECK_H

#include "vehicle/vehiclerun.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class ControllerHealth;
class RuxoInterface;
class Vehicle;

// The health page's round of the vehicle: every controller asked in turn
// for its recorded faults and its throttle guard, one question per turn of
// the event loop, so the page says whom it is asking and can be cancelled
// between and during the questions. A controller that prints nothing is
// reported as not heard, never as one without faults.
//
// Each entry of `report` is {name, active, faults, throttle} for a
// controller that answered, or {name, error, unheard: true} for one that
// did not: also for one the vehicle had that no longer answers the scan,
// which is not asked again. The report goes with the link.
class HealthCheck : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // The controller being asked now, in the page's words; empty between rounds.
    Q_PROPERTY(QString asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QVariantList report READ report NOTIFY reportChanged)
    // One line over the round: never "healthy" while a controller was not heard.
    Q_PROPERTY(QString summary READ summary NOTIFY reportChanged)

public:
    HealthCheck(RuxoInterface *session, Vehicle *vehicle, ControllerHealth *health,
                QObject *parent = nullptr);

    bool running() const { return mRunning; }
    QString asking() const { return mAsking; }
    QVariantList report() const { return mReport; }
    QString summary() const;
    int unheard() const;

    // The name a controller goes by on the page: -1 is the connected one.
    static QString nameOf(int canId);

    // Starts a new round (the report is cleared); a round that runs goes on.
    Q_INVOKABLE void start();
    // Ends the round at once; what was heard so far stays.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void runningChanged();
    void askingChanged();
    void reportChanged();
    // ok false when cancelled or the link went away.
    void finished(bool ok, const QString &why);

private:
    void next();
    void askOne(const VehicleController &controller);
    void linkChanged();
    void finish(bool ok, const QString &why);
    void setAsking(const QString &name);

    QPointer<RuxoInterface> mSession;
    QPointer<Vehicle> mVehicle;
    QPointer<ControllerHealth> mHealth;
    bool mRunning = false;
    bool mListed = false;
    bool mComplete = false; // the last round asked every controller
    quint64 mRound = 0;     // advanced by every start and cancel
    int mConnection = -1;   // the session's connection the report was heard over
    QList<VehicleController> mQueue;
    QString mAsking;
    QVariantList mReport;
};

#endif // BRINDLOW_VEHICLE_HEALTHCHECK_H
