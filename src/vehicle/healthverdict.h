#ifndef BRINDLOW_VEHICLE_HEALTHVERDICT_H
#define BRINDLOW_VEHICLE_HEALTHVERDICT_H

#include "protocol/datatypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class HealthCheck;
class RuxoInterface;

// What Home's Health tile says of the vehicle, decided here once so that
// the tile and the health page cannot disagree: no answer is not an empty
// answer. "Not connected" without a link; the fault the latest values name
// while they are fresh; "No faults" only while the values are fresh and the
// last health round heard every controller; "Not known" otherwise.
//
// Values are fresh for `freshMs` after they came: the shell asks for them
// ten times a second and gives a request up after a second, so three
// seconds without one means the controller fell silent.
class HealthVerdict : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // A fault in force, as fresh values named it.
    Q_PROPERTY(bool warn READ warn NOTIFY changed)

public:
    using Clock = std::function<qint64()>;
    static constexpr int freshMs = 3000;

    HealthVerdict(RuxoInterface *session, HealthCheck *check, QObject *parent = nullptr);

    QString text() const { return mText; }
    bool warn() const { return mWarn; }

    // For tests: a monotonic clock in milliseconds (none restores the real
    // one), and the timer that ends the values' freshness.
    void setClock(Clock clock);
    QTimer *staleTimer() { return &mStale; }

Q_SIGNALS:
    void changed();

private:
    qint64 now() const;
    void takeValues(const SETUP_VALUES &values);
    void takeReport();
    void linkChanged();
    void update();

    QPointer<RuxoInterface> mSession;
    QPointer<HealthCheck> mCheck;
    Clock mClock;
    QTimer mStale;
    qint64 mValuesAt = -1; // when the latest values came; -1 none on this link
    QString mFault;        // their fault's name, empty for none
    int mUnheard = 0;      // controllers the last finished round did not hear
    QString mText;
    bool mWarn = false;
};

#endif // BRINDLOW_VEHICLE_HEALTHVERDICT_H
