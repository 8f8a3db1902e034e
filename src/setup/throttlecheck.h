#ifndef BRINDLOW_SETUP_THROTTLECHECK_H
#define BRINDLOW_SETUP_THROTTLECHECK_H

#include "setup/sessionconnections.h"
#include "setup/throttlejudge.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QTimer;
class RuxoInterface;

// Sweeps a rider's analog throttle on a controller's ADC input (the
// connected one, or one behind it on the CAN bus) and judges it with one
// ThrottleJudge per sensor; apply() then writes the proposed range, which
// also turns the firmware's throttle guard on. For the whole sweep the ADC
// app's control type is off on the target (not stored, so a power cycle
// brings it back), so the throttle cannot drive the motor while it is
// turned. The CAN override to the target is held from start() to stop().
//
// start(), stop() and apply() wait in nested event loops; one called while
// another of them waits returns at once.
class ThrottleCheck : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap result READ result NOTIFY updated)
    Q_PROPERTY(bool running READ running NOTIFY updated)
    Q_PROPERTY(double volts READ volts NOTIFY updated)
    Q_PROPERTY(QString error READ error NOTIFY updated)
    Q_PROPERTY(bool redundant READ redundant WRITE setRedundant NOTIFY updated)
    Q_PROPERTY(bool redundantAvailable READ redundantAvailable NOTIFY updated)
    // The throttle was not turned for a while after the check asked for it.
    Q_PROPERTY(bool stalled READ stalled NOTIFY updated)

public:
    static constexpr int pollIntervalMs = 40;
    static constexpr int readTimeoutMs = 4000;
    // The rider is asked to turn the throttle: after this long without a
    // turn the page gives a hint, and after the limit the sweep ends.
    static constexpr qint64 turnHintMs = 5000;
    static constexpr qint64 turnLimitMs = 30000;

    // Milliseconds of a monotonic clock; tests install their own.
    using Clock = std::function<qint64()>;

    explicit ThrottleCheck(QObject *parent = nullptr);
    ~ThrottleCheck() override;

    Q_INVOKABLE void setRuxo(RuxoInterface *ruxo);
    // -1: the connected controller; else the CAN id of one behind it.
    Q_INVOKABLE void start(int canId);
    Q_INVOKABLE void stop();
    // Empty on success, else why nothing was written.
    Q_INVOKABLE QString apply();
    // Forgets the last sweep, its error and what it learnt of the target's
    // second sensor: another controller is about to be checked. Nothing
    // while a sweep runs or a call waits.
    Q_INVOKABLE void forget();

    QVariantMap result() const;
    bool running() const { return mRunning; }
    double volts() const { return mVolts; }
    QString error() const { return mError; }
    bool redundant() const { return mRedundant; }
    void setRedundant(bool on);
    bool redundantAvailable() const { return mRedundantParam && mSecondAvailable; }
    bool stalled() const { return mStalled; }

    const ThrottleJudge &judge1() const { return mJudge1; }
    const ThrottleJudge &judge2() const { return mJudge2; }
    void setClock(Clock clock) { mClock = std::move(clock); }

Q_SIGNALS:
    void updated();

private:
    // Marks a start, stop or apply as waiting, for its scope.
    class Busy;

    void poll();
    // Ends a sweep whose throttle never turned; hints first.
    void watchTheTurn();
    void onAdc(double value, double voltage, double value2, double voltage2);
    void onAdcFeatures(bool reported, int features);
    void onLinkChanged();
    void clearSweep();
    void endSweep();
    bool linkUp() const;
    // Points every request from now on at the target (again: a scan or
    // another page may have moved the forwarding meanwhile).
    void holdTarget();
    QString readAppConf();
    QString writeAppConf(bool store);
    bool targetReadsAdc() const;

    QPointer<RuxoInterface> mRuxo;
    QTimer *mPollTimer;
    ThrottleJudge mJudge1;
    ThrottleJudge mJudge2;
    bool mRedundant = false;
    bool mRedundantParam = false;
    bool mSecondAvailable = true;
    double mRedundantDiff = 0.0;
    int mTarget = -1;
    bool mRunning = false;
    double mVolts = 0.0;
    qint64 mStartMs = 0;
    qint64 mWaitSinceMs = -1; // when the rider was asked to turn; -1 until then
    bool mStalled = false;
    int mSavedCtrlType = -1;
    QString mError;
    bool mBusy = false;
    QElapsedTimer mMonotonic;
    Clock mClock;
    SessionConnections mConnections;
};

#endif // BRINDLOW_SETUP_THROTTLECHECK_H
