#ifndef BRINDLOW_SETUP_MOTORDETECT_H
#define BRINDLOW_SETUP_MOTORDETECT_H

#include "protocol/datatypes.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QTimer;
class RuxoInterface;

// Measures a brushless motor one step at a time on the connected controller
// or on one behind it on the CAN bus: resistance and inductance ("rl"), the
// flux linkage by open-loop spin-ups ("flux"), the hall table ("halls"), and
// the flux linkage while the controller runs the motor by duty cycle
// ("fluxControl"). A step starts at once and ends with stepDone() when the
// controller's reply arrives. The second half (motordetectwrite.cpp) turns
// the figures into settings and writes them to the target.
//
// Safety: a motor is never left running (cancel, destruction and a lost link
// all stop it; the control run ends with a tail of zero-current commands), a
// limit the user set is never widened, and figures of two targets are never
// mixed (a new target clears them).
class MotorDetect : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double fluxCurrent READ fluxCurrent CONSTANT)
    Q_PROPERTY(double hallCurrent READ hallCurrent CONSTANT)
    Q_PROPERTY(double timeConstantUs READ timeConstantUs CONSTANT)
    Q_PROPERTY(double maxPowerLoss READ maxPowerLoss WRITE setMaxPowerLoss NOTIFY maxPowerLossChanged)
    // The running step's name; empty while idle.
    Q_PROPERTY(QString step READ step NOTIFY stepChanged)
    // What the rider calls the target, for "No answer from %1".
    Q_PROPERTY(QString targetName READ targetName WRITE setTargetName NOTIFY targetNameChanged)

public:
    // The step names stepDone() reports.
    static inline const QString stepRl = QStringLiteral("rl");
    static inline const QString stepFlux = QStringLiteral("flux");
    static inline const QString stepHalls = QStringLiteral("halls");
    static inline const QString stepFluxControl = QStringLiteral("fluxControl");

    static constexpr double defaultFluxCurrent = 5.0;  // A, without a heat figure
    static constexpr double defaultHallCurrent = 10.0; // A
    static constexpr double currentLoopTimeConstantUs = 500.0;
    static constexpr int limitReadTimeoutMs = 4000;
    static constexpr int writeReadTimeoutMs = 4000;
    static constexpr int fluxRepeatDelayMs = 500;
    // How long a step waits for the controller's reply, the waits of the
    // full interface's detection: a controller that does not answer in
    // this time is told to stop and the step ends with "No answer from".
    static constexpr int rlReplyMs = 8000;
    static constexpr int fluxReplyMs = 12000; // for each of the spin-ups
    static constexpr int hallReplyMs = 25000;
    static constexpr int fluxRuns = 3;
    // The control run: a tick every 50 ms, 20 ramp ticks then 40 hold ticks
    // per duty, 40 ticks for the first reply, 5 zero-current ticks to stop.
    static constexpr int controlTickMs = 50;
    static constexpr int rampTicks = 20;
    static constexpr int dutyTicks = 60;
    static constexpr int firstReplyTicks = 40;
    static constexpr int stopTicks = 5;
    static constexpr int minSamplesPerDuty = 10;
    // The app output stays off for the longest run: first reply, three
    // duties and the zero tail; it is given back when the run ends.
    static constexpr int controlAppOffMs = (firstReplyTicks + 3 * dutyTicks + 2 * stopTicks) * controlTickMs;

    explicit MotorDetect(QObject *parent = nullptr);
    // Stops like cancel(): zero current to a running control run, the
    // override ended.
    ~MotorDetect() override;

    double fluxCurrent() const { return defaultFluxCurrent; }
    double hallCurrent() const { return defaultHallCurrent; }
    double timeConstantUs() const { return currentLoopTimeConstantUs; }
    double maxPowerLoss() const { return mMaxPowerLoss; }
    // Takes only finite figures; negatives count as 0.
    void setMaxPowerLoss(double watts);

    Q_INVOKABLE void setRuxo(RuxoInterface *ruxo);
    // Refused while a step runs. Another target clears every figure.
    Q_INVOKABLE void setTarget(int canId);
    Q_INVOKABLE int target() const { return mTarget; }
    QString step() const { return mStep; }
    QString targetName() const { return mTargetName; }
    void setTargetName(const QString &name);
    Q_INVOKABLE bool busy() const { return !mStep.isEmpty() || mStarting; }
    Q_INVOKABLE double currentMax() const;
    Q_INVOKABLE double fluxCurrentFor() const;

    Q_INVOKABLE bool measureRL();
    Q_INVOKABLE bool measureFlux(double current = 0);
    Q_INVOKABLE bool measureHalls(double current = defaultHallCurrent);
    Q_INVOKABLE bool measureFluxUnderControl(double ratedVolts);
    // Abandons the running step without stepDone(); a motor that may be
    // turning is told to stop.
    Q_INVOKABLE void cancel();

    // Results and write-back (motordetectwrite.cpp).
    Q_INVOKABLE QVariantMap results() const;
    Q_INVOKABLE QVariantMap derived() const;
    Q_INVOKABLE double fluxSpread() const;
    Q_INVOKABLE static double fluxFromKv(double kv, int polePairs);
    Q_INVOKABLE static QVariantMap compare(const QString &what, double measured, double expected,
                                           double tolerance);
    Q_INVOKABLE QString write();

    // The control run's tick period; tests run it faster. The run counts
    // ticks, so its behaviour does not change.
    void setControlTickMs(int ms) { mControlTickMs = ms; }

Q_SIGNALS:
    void maxPowerLossChanged();
    void stepDone(const QString &step, bool ok, const QString &error);
    void stepChanged();
    void targetNameChanged();

private:
    bool canStart() const;
    void overrideToTarget();
    void endOverride();
    void finishStep(bool ok, const QString &error);
    void setStep(const QString &step);
    // Waits `ms` for the running step's reply (motordetect.cpp).
    void awaitReply(int ms);
    void onNoReply();
    void clearFigures();
    bool readLimits();
    void sendFluxRequest();
    void onLinkChanged();
    void onRL(double r, double l, double ldLqDiff);
    void onLinkage(double fluxLinkage);
    void onHallTable(const QList<int> &table, int res);

    // The control run (motordetectcontrol.cpp).
    void onControlValues(const MC_VALUES &values);
    void controlTick();
    void controlTickRunning();
    void finishControl(const QString &error);
    bool fitControlFlux(double *flux) const;
    void stopMotorNow();

    // Write-back helpers (motordetectwrite.cpp).
    QString checkRanges(const QList<QPair<QString, double>> &values) const;

    QPointer<RuxoInterface> mRuxo;
    int mTarget = -1;
    int mStepTarget = -1; // the target the running step captured
    QString mStep;
    QString mTargetName;
    QTimer *mReplyLimit = nullptr;
    bool mStarting = false;  // a step was asked for and is reading limits
    quint64 mGeneration = 0; // advanced by every start and cancel
    bool mWriting = false;

    double mResistance = 0;
    double mInductance = 0;
    double mLdLqDiff = 0;
    double mFluxLinkage = 0;
    QList<int> mHallTable;
    bool mHallFound = false;
    double mMaxPowerLoss = 0;
    bool mLimitRead = false;
    bool mFluxHeldAtLimit = false;
    double mCurrentLimitMax = 0;
    double mCurrentLimitMin = 0;
    double mFluxStepCurrent = 0;
    QList<double> mFluxRuns;

    QTimer *mControlTimer = nullptr;
    int mControlTickMs = controlTickMs;
    double mRatedVolts = 0;
    QList<double> mDuties;
    int mDutyIndex = 0;
    int mTick = 0;
    int mStopTicks = 0;
    QList<double> mSamples;
    double mLastSpeed = 0;
    QList<QPair<double, double>> mControlPoints;
    double mControlFlux = 0;
    QString mControlError;
};

#endif // BRINDLOW_SETUP_MOTORDETECT_H
