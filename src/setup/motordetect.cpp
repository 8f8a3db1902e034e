// The measuring half of MotorDetect: starting, ending and cancelling steps,
// resistance and inductance, open-loop flux linkage and the hall table.
#include "motordetect.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/ruxointerface.h"
#include "setup/detecttexts.h"
#include "setup/setuplog.h"
#include "setup/zerocurrenttail.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Takes its list by value because sorting reorders it. The list must not be empty; an even count
// yields the upper of the two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

MotorDetect::MotorDetect(QObject *parent)
    : QObject(parent)
    , mReplyLimit(new QTimer(this))
{
    mReplyLimit->setObjectName(QStringLiteral("replyLimit"));
    mReplyLimit->setSingleShot(true);
    mReplyLimit->setTimerType(Qt::PreciseTimer);
    connect(mReplyLimit, &QTimer::timeout, this, &MotorDetect::onNoReply);
}

MotorDetect::~MotorDetect()
{
    cancel();
}

void MotorDetect::setMaxPowerLoss(double watts)
{
    // NaN and infinity are dropped here, so currentMax() can divide and take the root of a finite
    // figure.
    if (!std::isfinite(watts) || watts == mMaxPowerLoss)
        return;
    mMaxPowerLoss = std::max(watts, 0.0);
    Q_EMIT maxPowerLossChanged();
}

void MotorDetect::setTargetName(const QString &name)
{
    if (name == mTargetName)
        return;
    mTargetName = name;
    Q_EMIT targetNameChanged();
}

void MotorDetect::setStep(const QString &step)
{
    if (step == mStep)
        return;
    mStep = step;
    Q_EMIT stepChanged();
}

void MotorDetect::awaitReply(int ms)
{
    mReplyLimit->start(ms);
}

void MotorDetect::onNoReply()
{
    // Without a running step there is nothing to time out.
    if (mStep.isEmpty() || mStep == stepFluxControl)
        return; // the control run keeps its own count of ticks
    // A repeat spin-up that is still scheduled carries the old generation and is dropped.
    ++mGeneration;
    // The stop comes before finishStep(), which ends the override and reports the step; a handler
    // of stepDone() may start the next one straight away.
    if (mRuxo)
        stopMotorNow();
    const QString who = mTargetName.isEmpty() ? tr("the controller") : mTargetName;
    qCDebug(lcSetup) << "motor detection: no reply to step" << mStep;
    finishStep(false, DetectTexts::noAnswerFrom(who));
}

void MotorDetect::setRuxo(RuxoInterface *ruxo)
{
    // The old connections go first: setting the same interface twice would otherwise deliver each
    // reply twice, and a replaced one could still feed its replies in here.
    if (mRuxo) {
        disconnect(mRuxo->commands(), nullptr, this, nullptr);
        disconnect(mRuxo, nullptr, this, nullptr);
    }
    mRuxo = ruxo;
    if (!ruxo)
        return;
    Commands *commands = ruxo->commands();
    connect(commands, &Commands::motorRLReceived, this, &MotorDetect::onRL);
    connect(commands, &Commands::motorLinkageReceived, this, &MotorDetect::onLinkage);
    connect(commands, &Commands::valuesReceived, this, &MotorDetect::onControlValues);
    connect(commands, &Commands::focHallTableReceived, this, &MotorDetect::onHallTable);
    connect(ruxo, &RuxoInterface::portConnectedChanged, this, &MotorDetect::onLinkChanged);
}

void MotorDetect::setTarget(int canId)
{
    if (busy()) {
        qCDebug(lcSetup) << "motor detection: target change refused while a step runs";
        return;
    }
    if (canId == mTarget)
        return;
    mTarget = canId;
    clearFigures();
}

void MotorDetect::clearFigures()
{
    // Zero stands for not measured: measureFlux() refuses to start and currentMax() returns 0
    // while the resistance is below 1e-10.
    mResistance = mInductance = mLdLqDiff = mFluxLinkage = 0;
    mHallTable.clear();
    mHallFound = false;
    // The current limits belong to a target as well, so the next flux step that needs them reads
    // them anew.
    mLimitRead = false;
    mFluxHeldAtLimit = false;
    mCurrentLimitMax = mCurrentLimitMin = 0;
    mFluxStepCurrent = 0;
    mFluxRuns.clear();
    mDuties.clear();
    mSamples.clear();
    mControlPoints.clear();
    mControlFlux = 0;
    mControlError.clear();
}

double MotorDetect::currentMax() const
{
    if (mMaxPowerLoss <= 0 || mResistance < 1e-10)
        return 0;
    // Solves P = 1.5 * I * I * R for the current: 60 W in 0.1 ohm gives the root of 400, 20 A.
    return std::sqrt(mMaxPowerLoss / mResistance / 1.5);
}

double MotorDetect::fluxCurrentFor() const
{
    const double max = currentMax();
    // The 20 A of a 60 W, 0.1 ohm motor become 8 A here; measureFlux() uses the same formula but
    // also caps the result at the target's current limit.
    return max > 0 ? max / 2.5 : defaultFluxCurrent;
}

bool MotorDetect::canStart() const
{
    return mRuxo && mRuxo->isPortConnected() && !busy() && !mWriting;
}

void MotorDetect::overrideToTarget()
{
    // A target of -1 means the connected controller itself and switches the override off. 0 is a
    // valid CAN id, so the test is >= 0. The captured mStepTarget is used, so the step keeps to
    // one controller.
    mRuxo->canTmpOverride(mStepTarget >= 0, std::max(mStepTarget, 0));
}

void MotorDetect::endOverride()
{
    if (mRuxo)
        mRuxo->canTmpOverrideEnd();
}

void MotorDetect::finishStep(bool ok, const QString &error)
{
    // The name is copied because setStep() clears it before the signal reports it. Step and
    // override are both ended before stepDone(), so a handler can start the next step from inside
    // the signal: canStart() no longer sees a running step, and the new step's override is not
    // ended by this one.
    const QString step = mStep;
    mReplyLimit->stop();
    setStep(QString());
    endOverride();
    Q_EMIT stepDone(step, ok, error);
}

bool MotorDetect::measureRL()
{
    if (!canStart())
        return false;
    ++mGeneration;
    mStepTarget = mTarget;
    overrideToTarget();
    // The step is named before the request goes out, since onRL() ignores a reply while another
    // step or none is running.
    setStep(stepRl);
    mRuxo->commands()->measureRL();
    awaitReply(rlReplyMs);
    return true;
}

void MotorDetect::onRL(double r, double l, double ldLqDiff)
{
    // A reply that comes after a timeout or cancel finds the step cleared and changes nothing.
    if (mStep != stepRl)
        return;
    if (r < 1e-10 || l < 1e-10) {
        finishStep(false, tr("The measurement failed: is the motor connected?"));
        return;
    }
    mResistance = r;
    // Inductances arrive a million times larger than they are kept: 30 becomes 0.00003, the scale
    // passed on to the flux measurement.
    mInductance = l * 1e-6;
    mLdLqDiff = ldLqDiff * 1e-6;
    finishStep(true, {});
}

bool MotorDetect::readLimits()
{
    if (mLimitRead)
        return true;
    ConfigParams *mc = mRuxo->mcConfig();
    mRuxo->commands()->getMcconf();
    // The leading 2 is what Qt's SIGNAL() macro puts before a signature. On a timeout mLimitRead
    // stays false, so a later flux step asks again.
    if (!SignalWait::waitSignal(mc, QStringLiteral("2updated()"), limitReadTimeoutMs))
        return false;
    mCurrentLimitMax = mc->getParamDouble(QStringLiteral("l_current_max"));
    mCurrentLimitMin = mc->getParamDouble(QStringLiteral("l_current_min"));
    mLimitRead = true;
    return true;
}

bool MotorDetect::measureFlux(double current)
{
    // Resistance and inductance go into the spin-up request, so measureRL() must have succeeded
    // for this target first.
    if (!canStart() || mResistance < 1e-10 || mInductance < 1e-10)
        return false;
    const quint64 generation = ++mGeneration;
    mStepTarget = mTarget;
    // The override is set before the limits are read, so that the request goes to the target and
    // not to the connected controller.
    overrideToTarget();
    mFluxHeldAtLimit = false;
    mFluxStepCurrent = current;
    // A positive current is used as given. Otherwise the step chooses one from the permitted heat,
    // or the default when no heat figure is set.
    if (current <= 0) {
        mFluxStepCurrent = defaultFluxCurrent;
        const double b = mMaxPowerLoss > 0 ? mMaxPowerLoss / mResistance / 1.5 : 0;
        if (b > 0) {
            mFluxStepCurrent = std::sqrt(b) / 2.5;
            // The limit read waits in a nested event loop: the object may be
            // cancelled, retargeted or destroyed meanwhile.
            QPointer<MotorDetect> self(this);
            // mStep is still empty during the wait, so this flag is what makes busy() refuse
            // another step or a change of target.
            mStarting = true;
            const bool read = readLimits();
            if (!self)
                return false;
            mStarting = false;
            // cancel() advances the generation even without a named step, which is how it reaches
            // this start.
            if (!read || generation != mGeneration || !mRuxo || !mRuxo->isPortConnected()) {
                qCDebug(lcSetup) << "motor detection: limits not read, the flux step does not start";
                endOverride();
                return false;
            }
            // With 8 A from the heat figure and a limit of 6 A the motor is spun with 6 A. The
            // flag lets onLinkage() name the limit as the reason if the motor then fails to spin
            // up.
            if (mCurrentLimitMax < mFluxStepCurrent) {
                mFluxStepCurrent = mCurrentLimitMax;
                mFluxHeldAtLimit = true;
            }
        }
    }
    overrideToTarget();
    setStep(stepFlux);
    mFluxRuns.clear();
    sendFluxRequest();
    return true;
}

void MotorDetect::sendFluxRequest()
{
    // Repeated for each spin-up, as the requests lie apart in time and each must reach the
    // captured target.
    overrideToTarget();
    mRuxo->commands()->measureLinkageOpenloop(mFluxStepCurrent, 2000, 0.3, mResistance, mInductance);
    awaitReply(fluxReplyMs);
}

void MotorDetect::onLinkage(double fluxLinkage)
{
    if (mStep != stepFlux)
        return;
    // One failed spin-up ends the whole step; the runs collected so far are not used.
    if (fluxLinkage < 1e-10) {
        finishStep(false, mFluxHeldAtLimit ? DetectTexts::heldAtLimit(mCurrentLimitMax)
                                           : tr("The measurement failed: the motor did not spin up"));
        return;
    }
    mReplyLimit->stop(); // until the next spin-up is asked for
    mFluxRuns.append(fluxLinkage);
    if (mFluxRuns.size() >= fluxRuns) {
        // The median ignores a single outlier: 0.010, 0.030 and 0.011 give 0.011.
        mFluxLinkage = median(mFluxRuns);
        finishStep(true, {});
        return;
    }
    // The step name alone is not enough: a flux step cancelled and started again within the delay
    // would match it, and the old timer would send an extra request.
    const quint64 generation = mGeneration;
    QTimer::singleShot(fluxRepeatDelayMs, this, [this, generation] {
        if (generation == mGeneration && mStep == stepFlux && mRuxo)
            sendFluxRequest();
    });
}

bool MotorDetect::measureHalls(double current)
{
    if (!canStart())
        return false;
    ++mGeneration;
    mStepTarget = mTarget;
    overrideToTarget();
    setStep(stepHalls);
    mRuxo->commands()->measureHallFoc(current);
    awaitReply(hallReplyMs);
    return true;
}

void MotorDetect::onHallTable(const QList<int> &table, int res)
{
    if (mStep != stepHalls)
        return;
    // Only mHallFound is cleared: a table from an earlier run stays in mHallTable, so the flag
    // decides whether it counts.
    if (res != 0) {
        mHallFound = false;
        finishStep(false, tr("The halls were not found: with a sensorless motor that is expected; "
                             "otherwise check the hall plug"));
        return;
    }
    mHallTable = table;
    mHallFound = true;
    finishStep(true, {});
}

void MotorDetect::onLinkChanged()
{
    // A start still reading its limits has no step name yet and passes through here; measureFlux()
    // checks the connection itself after its wait.
    if (!mRuxo || mRuxo->isPortConnected() || mStep.isEmpty())
        return;
    ++mGeneration;
    if (mControlTimer)
        mControlTimer->stop();
    // No stop command is sent, as the link that would carry it is gone.
    finishStep(false, tr("The connection was lost"));
}

void MotorDetect::cancel()
{
    // Advanced even when idle, because a flux step that is reading limits can only be cancelled
    // this way.
    ++mGeneration;
    if (mStep.isEmpty())
        return; // a flux step still reading limits ends its override itself
    // Stopped first, so that the time limit cannot report a step that was abandoned.
    mReplyLimit->stop();
    if (mControlTimer)
        mControlTimer->stop();
    // Every step may have the motor turning or carrying current on the
    // controller: it is told to stop, whichever step it was.
    if (mRuxo)
        stopMotorNow();
    setStep(QString());
    endOverride();
}

void MotorDetect::stopMotorNow()
{
    // Zero current at once, then a few more on later ticks after the
    // override has ended.
    ZeroCurrentTail::stopNow(mRuxo, mStepTarget, stopTicks, mControlTickMs);
}
