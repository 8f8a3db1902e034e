#ifndef BRINDLOW_SETUP_DETECTALLRUN_H
#define BRINDLOW_SETUP_DETECTALLRUN_H

#include <QList>
#include <QPointer>

class QEventLoop;
class RuxoInterface;

// One run of the controller's detection of all motors on a session, from
// the caller's first step to the controller's answer. The page that started
// it may cancel it while it runs: cancel() finds it by the session. A wait
// that ends without the answer, cancelled or past its time limit, tells
// each controller of the run to stop its motor the way a stopped
// measurement does (zero current at once, then ZeroCurrentTail, which also
// gives the controller's inputs back).
class DetectAllRun
{
public:
    enum class End { Answered, NoAnswer, LinkLost, Cancelled };

    // How many zero-current commands follow the first, and how far apart.
    static constexpr int stopTicks = 5;
    static constexpr int stopTickMs = 50;

    // Registered for cancel() unless the session already runs one (a
    // detection called from within another's run joins that run).
    explicit DetectAllRun(RuxoInterface *ruxo);
    ~DetectAllRun();
    DetectAllRun(const DetectAllRun &) = delete;
    DetectAllRun &operator=(const DetectAllRun &) = delete;

    // The session's run, or null.
    static DetectAllRun *running(const RuxoInterface *ruxo);
    // Cancels the session's run; false when none runs.
    static bool cancel(const RuxoInterface *ruxo);

    void cancel();
    bool cancelled() const { return mCancelled; }

    // The controllers on the bus the detection drives besides the one the
    // command layer addresses; they are told to stop as well.
    void setBusTargets(const QList<int> &canIds) { mBusTargets = canIds; }

    // Waits for the answer to the detection already asked for; `code` gets
    // it. Ends at once when cancelled before.
    End await(int timeLimitMs, int linkCheckMs, int *code);
    // The controllers the wait's end told to stop (-1 the connected one).
    QList<int> stopped() const { return mStopped; }

private:
    void stopMotors();

    QPointer<RuxoInterface> mRuxo;
    QList<int> mBusTargets;
    QList<int> mStopped;
    QEventLoop *mLoop = nullptr;
    bool mCancelled = false;
    bool mRegistered = false;
};

#endif // BRINDLOW_SETUP_DETECTALLRUN_H
