// The control run of MotorDetect: the controller runs the motor by duty
// cycle at three speeds, the flux linkage is worked out from its dq voltages
// and currents at each, and the line through the three points is carried
// back to zero speed.
#include "motordetect.h"

#include "commands/commands.h"
#include "session/ruxointerface.h"
#include "setup/setuplog.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

// True means only that the run has started. From then on the timer sends the commands, the replies
// fill the samples, and the outcome comes later through finishStep().
bool MotorDetect::measureFluxUnderControl(double ratedVolts)
{
    // Written as a negated comparison so that a NaN voltage is refused too.
    if (!canStart() || mResistance < 1e-10 || mInductance < 1e-10 || !(ratedVolts > 0))
        return false;
    if (!mControlTimer) {
        mControlTimer = new QTimer(this);
        mControlTimer->setTimerType(Qt::PreciseTimer);
        connect(mControlTimer, &QTimer::timeout, this, &MotorDetect::controlTick);
    }
    mControlTimer->setInterval(mControlTickMs);
    ++mGeneration;
    mStepTarget = mTarget;
    overrideToTarget();
    setStep(stepFluxControl);
    mRatedVolts = ratedVolts;
    mDuties.clear();
    mControlPoints.clear();
    mSamples.clear();
    mDutyIndex = mTick = mStopTicks = 0;
    mControlFlux = 0;
    mControlError.clear();
    // The throttle must not drive the motor while the run does.
    mRuxo->commands()->disableAppOutput(controlAppOffMs, true);
    mRuxo->commands()->getValues();
    mControlTimer->start();
    return true;
}

void MotorDetect::onControlValues(const MC_VALUES &values)
{
    // Once stopping, no reply restarts the stopping phase.
    if (mStep != stepFluxControl || mStopTicks > 0)
        return;
    if (values.fault_code != FAULT_CODE_NONE) {
        finishControl(tr("The controller stopped with %1").arg(values.fault_str));
        return;
    }
    // An empty duty list marks the phase in which the run still waits for the bus voltage. The
    // reply that supplies it is used for nothing else.
    if (mDuties.isEmpty()) {
        if (values.v_in < 1) {
            finishControl(tr("No bus voltage reading"));
            return;
        }
        // Aims at half the rated voltage, capped at 0.3 duty: 24 V rated on a 48 V bus gives 0.25
        // and the steps 0.125, 0.1875 and 0.25.
        const double d = std::min(mRatedVolts * 0.5 / values.v_in, 0.3);
        mDuties = {0.5 * d, 0.75 * d, d};
        mTick = 0;
        return;
    }
    // Replies during the ramp are dropped, as the steady-state voltage equation below does not
    // hold while the speed changes.
    if (mTick > rampTicks) {
        const double omega = values.rpm * 2.0 * M_PI / 60.0;
        if (std::abs(omega) > 100) {
            // Solves the q-axis equation for the flux: 5 V less 0.1 ohm times 2 A, with no d
            // current, at 400 rad/s gives 0.012. The speed floor above keeps the divisor away from
            // zero.
            mSamples.append(
                std::abs((values.vq - mResistance * values.iq - omega * mInductance * values.id) / omega));
            mLastSpeed = std::abs(values.rpm);
        }
    }
}

void MotorDetect::controlTick()
{
    if (mStep != stepFluxControl || !mRuxo)
        return;
    if (!mRuxo->isPortConnected()) {
        onLinkChanged();
        return;
    }
    overrideToTarget();
    Commands *commands = mRuxo->commands();
    if (mStopTicks >= 1) {
        commands->setCurrent(0);
        // Zero current goes out on each of the stopTicks ticks, and only the last one reports the
        // step, with success when no error was kept.
        if (--mStopTicks == 0) {
            mControlTimer->stop();
            commands->disableAppOutput(0, true);
            finishStep(mControlError.isEmpty(), mControlError);
        }
        return;
    }
    if (mDuties.isEmpty()) {
        if (mTick++ < firstReplyTicks)
            commands->getValues();
        else
            finishControl(tr("No answer from the controller"));
        return;
    }
    controlTickRunning();
}

void MotorDetect::controlTickRunning()
{
    Commands *commands = mRuxo->commands();
    const double previous = mDutyIndex >= 1 ? mDuties.at(mDutyIndex - 1) : 0.0;
    const double targetDuty = mDuties.at(mDutyIndex);
    ++mTick;
    // Ramps from the previous duty, or from 0 for the first one, then holds the target until
    // dutyTicks.
    commands->setDutyCycle(mTick > rampTicks ? targetDuty
                                             : previous + (targetDuty - previous) * mTick / rampTicks);
    commands->getValues();
    if (mTick < dutyTicks)
        return;
    if (mSamples.size() < minSamplesPerDuty) {
        finishControl(tr("The motor did not run steadily at %1 duty").arg(targetDuty, 0, 'f', 3));
        return;
    }
    QList<double> sorted = mSamples;
    std::sort(sorted.begin(), sorted.end());
    // The median keeps a few stray samples from shifting the point; with an even count it is the
    // upper of the two middle values.
    mControlPoints.append({mLastSpeed, sorted.at(sorted.size() / 2)});
    mSamples.clear();
    ++mDutyIndex;
    mTick = 0;
    if (mDutyIndex < mDuties.size())
        return;
    double flux = 0;
    if (!fitControlFlux(&flux)) {
        finishControl(tr("The flux linkage fit gave no usable value"));
        return;
    }
    mControlFlux = flux;
    finishControl({});
}

// Least-squares line through speed and flux, of which only the value at zero speed is kept. Points
// (1000, 0.010), (2000, 0.011) and (3000, 0.012) give 0.009. If the speeds do not differ, the mean
// flux is taken instead.
bool MotorDetect::fitControlFlux(double *flux) const
{
    const double n = mControlPoints.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &[x, y] : mControlPoints) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double den = n * sxx - sx * sx;
    *flux = std::abs(den) > 1e-12 ? (sy * sxx - sxy * sx) / den : sy / n;
    return std::isfinite(*flux) && *flux > 1e-10;
}

// Ends the run for success and failure alike; an empty error means success.
void MotorDetect::finishControl(const QString &error)
{
    // The next ticks send zero current before the step reports.
    mControlError = error;
    mStopTicks = stopTicks;
    if (!mControlTimer->isActive())
        mControlTimer->start();
    if (!error.isEmpty())
        qCDebug(lcSetup) << "motor detection: control run stops:" << error;
}
