#ifndef BRINDLOW_VEHICLE_CONTROLLERHEALTH_H
#define BRINDLOW_VEHICLE_CONTROLLERHEALTH_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class QEventLoop;

class RuxoInterface;

// Two questions asked of one controller of the vehicle through its text
// terminal: the faults it has recorded ("faults") and how its throttle guard
// stands ("throttle_status"). Controller ids as everywhere in the vehicle
// area: -1 the connected board, else a CAN id reached by forwarding.
//
// A query holds a CAN override of its own (CanForwarding::Scope) while it
// listens, so one asked during another override ends only its own, and waits
// in a nested event loop. Every line the controller prints meanwhile is
// collected. One query runs at a time: another, asked from inside the wait,
// answers at once as if nothing had been printed.
class ControllerHealth : public QObject
{
    Q_OBJECT

public:
    // How long a query listens, and how much it keeps.
    struct Timing
    {
        int firstLineMs = 3000; // for the first printed line
        int quietMs = 300;      // a fault list ends after this long without a line
        int totalMs = 10000;    // a controller that never falls quiet is cut off here
        qsizetype maxChars = 64 * 1024;
    };

    explicit ControllerHealth(RuxoInterface *session, QObject *parent = nullptr);

    // The lines "faults" printed, each ending in "\n"; empty when no link is
    // open or nothing was printed.
    Q_INVOKABLE QString faultsOf(int canId);
    // ThrottleStatus::toMap() of what "throttle_status" printed;
    // {"known": false} when no link is open or no status line came.
    Q_INVOKABLE QVariantMap throttleStatusOf(int canId);

    // The faults as faultsOf() collects them, or nothing when the
    // controller printed nothing (it did not answer), no link is open or
    // the query was cancelled: silence is not an empty fault list.
    std::optional<QString> faultsAnswer(int canId);
    // Ends the query that waits now, as if its controller fell quiet.
    void cancel();

    void setTiming(const Timing &timing) { mTiming = timing; }

private:
    // Sends `command` to controller `canId` and collects what it prints:
    // every line until it falls quiet, or only up to the first line.
    // Nothing when nothing was printed.
    std::optional<QString> ask(int canId, const QString &command, bool untilQuiet);

    QPointer<RuxoInterface> mSession;
    Timing mTiming;
    bool mAsking = false;
    bool mCancelled = false;
    QEventLoop *mLoop = nullptr; // the running query's wait
};

#endif // BRINDLOW_VEHICLE_CONTROLLERHEALTH_H
