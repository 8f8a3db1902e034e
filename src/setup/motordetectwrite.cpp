// The results half of MotorDetect: what the steps measured, the settings
// that follow from it, the comparison with a motor part's figures, and the
// write into the target's motor configuration.
#include "motordetect.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/ruxointerface.h"
#include "setup/setuplog.h"

#include <algorithm>
#include <cmath>

namespace {

// QVariantMap values that are to be read as a list need each number wrapped in a QVariant.
QVariantList toVariantList(const QList<double> &values)
{
    QVariantList list;
    for (double v : values)
        list.append(v);
    return list;
}

} // namespace

double MotorDetect::fluxSpread() const
{
    if (mFluxRuns.size() < 2 || mFluxLinkage < 1e-10)
        return 0;
    const auto [min, max] = std::minmax_element(mFluxRuns.cbegin(), mFluxRuns.cend());
    return (*max - *min) / mFluxLinkage;
}

// Reports the values as they stand, so a step that has not delivered shows whatever its member
// holds. The erpm and fluxLinkage pairs are the points the control run fitted its line through.
QVariantMap MotorDetect::results() const
{
    QVariantList points;
    for (const auto &[erpm, flux] : mControlPoints)
        points.append(QVariantMap{{QStringLiteral("erpm"), erpm}, {QStringLiteral("fluxLinkage"), flux}});
    QVariantList halls;
    for (int entry : mHallTable)
        halls.append(entry);
    return {
        {QStringLiteral("r"), mResistance},
        {QStringLiteral("l"), mInductance},
        {QStringLiteral("ldLqDiff"), mLdLqDiff},
        {QStringLiteral("fluxLinkage"), mFluxLinkage},
        {QStringLiteral("fluxControl"), mControlFlux},
        {QStringLiteral("fluxControlPoints"), points},
        {QStringLiteral("fluxControlDuties"), toVariantList(mDuties)},
        {QStringLiteral("fluxRuns"), toVariantList(mFluxRuns)},
        {QStringLiteral("fluxSpread"), fluxSpread()},
        {QStringLiteral("fluxScattered"), fluxSpread() > 0.1},
        {QStringLiteral("hallTable"), halls},
        {QStringLiteral("hallOk"), mHallFound},
    };
}

// Leaves out the keys whose inputs are missing instead of inserting zeros. write() relies on this:
// it looks for kp and observerGain to learn whether enough has been measured.
QVariantMap MotorDetect::derived() const
{
    QVariantMap d;
    if (mResistance > 1e-10 && mInductance > 1e-10) {
        // The gains follow from the time constant in microseconds: 1000 would give a bandwidth of
        // 1000, so 50 microhenry yields a kp of 0.05 and 0.05 ohm a ki of 50.
        const double bandwidth = 1e6 / currentLoopTimeConstantUs;
        d.insert(QStringLiteral("kp"), mInductance * bandwidth);
        d.insert(QStringLiteral("ki"), mResistance * bandwidth);
        d.insert(QStringLiteral("bandwidth"), bandwidth);
    }
    // The flux from the control run takes precedence; the other measurement serves only when that
    // run gave none.
    const double lambda = mControlFlux > 1e-10 ? mControlFlux : mFluxLinkage;
    if (lambda > 1e-10) {
        // Falls with the square of the flux: 0.01 gives 10, and write() multiplies that by 1e6
        // before it goes into the configuration.
        d.insert(QStringLiteral("observerGain"), 0.001 / (lambda * lambda));
        d.insert(QStringLiteral("fluxLinkage"), lambda);
    }
    const double max = currentMax();
    if (max > 0) {
        d.insert(QStringLiteral("currentMax"), max);
        d.insert(QStringLiteral("fluxCurrent"), max / 2.5);
        // Present only when the controller's own limit has been read and is lower than the derived
        // one, the case in which write() keeps the lower limit.
        if (mLimitRead && mCurrentLimitMax < max)
            d.insert(QStringLiteral("currentKept"), mCurrentLimitMax);
    }
    return d;
}

// Flux falls as kv or the pole pairs rise: kv 100 with 7 pole pairs gives about 0.00864. Figures
// of zero or below give 0, which compare() treats as unknown when passed as the expected value.
double MotorDetect::fluxFromKv(double kv, int polePairs)
{
    if (kv <= 0 || polePairs <= 0)
        return 0;
    return 57.0 / (kv * 1.5 * M_PI * 2.0 * polePairs);
}

// Judges a measurement by its relative deviation. Without an expected figure the answer is ok but
// not known, so callers must read both keys to tell a match from a missing figure.
QVariantMap MotorDetect::compare(const QString &what, double measured, double expected, double tolerance)
{
    if (expected <= 0) {
        return {{QStringLiteral("ok"), true},
                {QStringLiteral("known"), false},
                {QStringLiteral("text"), tr("%1: no figure in the motor part to compare with").arg(what)}};
    }
    // Signed, so the text can say above or below: 0.12 measured against 0.10 expected is 0.2,
    // worded as 20% above when the tolerance is 0.15.
    const double off = (measured - expected) / expected;
    const bool ok = std::abs(off) <= tolerance;
    // Rounded for the text only. A deviation of 0.154 fails a tolerance of 0.15 although the text
    // says 15%.
    const int percent = int(std::round(std::abs(off) * 100));
    const QString text =
        ok ? tr("%1 is within %2% of the motor part's figure").arg(what).arg(percent)
           : tr("%1 is %2% %3 the motor part's figure: check the wiring and the part before writing it")
                 .arg(what)
                 .arg(percent)
                 .arg(off > 0 ? tr("above") : tr("below"));
    return {{QStringLiteral("ok"), ok},
            {QStringLiteral("known"), true},
            {QStringLiteral("off"), off},
            {QStringLiteral("text"), text}};
}

// Returns the message for the first value out of range, or an empty string when none is.
// Parameters the configuration does not have are skipped.
QString MotorDetect::checkRanges(const QList<QPair<QString, double>> &values) const
{
    const ConfigParams *mc = mRuxo->mcConfig();
    for (const auto &[name, value] : values) {
        if (!mc->hasParam(name))
            continue;
        const bool isDouble = mc->isParamDouble(name);
        const double min = isDouble ? mc->getParamMinDouble(name) : mc->getParamMinInt(name);
        const double max = isDouble ? mc->getParamMaxDouble(name) : mc->getParamMaxInt(name);
        // The finite check is needed because a NaN compares false with both limits and would
        // otherwise pass.
        if (!std::isfinite(value) || value < min || value > max)
            return tr("%1 = %2 lies outside the controller's range %3 to %4: nothing was written")
                .arg(name)
                .arg(value)
                .arg(min)
                .arg(max);
    }
    return {};
}

// Returns an empty string on success and the reason otherwise. It reads the target's
// configuration, changes the measured parameters in that copy and sends it back, so the other
// settings stay as the controller has them.
QString MotorDetect::write()
{
    if (!mRuxo || !mRuxo->isPortConnected())
        return tr("Not connected to a controller");
    if (mWriting)
        return tr("A write is already running");
    if (busy())
        return tr("Wait for the running step to end");
    const QVariantMap d = derived();
    if (!d.contains(QStringLiteral("kp")) || !d.contains(QStringLiteral("observerGain")))
        return tr("Measure the resistance, inductance and flux linkage first");

    // Every wait below runs a nested event loop: the object may go away.
    QPointer<MotorDetect> self(this);
    // Set before the first wait, since its event loop could let a second write() in.
    mWriting = true;
    mStepTarget = mTarget;
    overrideToTarget();
    Commands *commands = mRuxo->commands();
    ConfigParams *mc = mRuxo->mcConfig();
    commands->getMcconf();
    if (!SignalWait::waitSignal(mc, QStringLiteral("2updated()"), writeReadTimeoutMs)) {
        if (!self)
            return {};
        mWriting = false;
        endOverride();
        return tr("Could not read the controller's configuration");
    }
    if (!self)
        return {};

    // The limits are those just read: a limit the user lowered meanwhile stays.
    mCurrentLimitMax = mc->getParamDouble(QStringLiteral("l_current_max"));
    mCurrentLimitMin = mc->getParamDouble(QStringLiteral("l_current_min"));
    mLimitRead = true;

    QList<QPair<QString, double>> values{
        {QStringLiteral("foc_motor_r"), mResistance},
        {QStringLiteral("foc_motor_l"), mInductance},
        {QStringLiteral("foc_motor_ld_lq_diff"), mLdLqDiff},
        {QStringLiteral("foc_motor_flux_linkage"), d.value(QStringLiteral("fluxLinkage")).toDouble()},
        {QStringLiteral("foc_current_kp"), d.value(QStringLiteral("kp")).toDouble()},
        {QStringLiteral("foc_current_ki"), d.value(QStringLiteral("ki")).toDouble()},
        {QStringLiteral("foc_observer_gain"), d.value(QStringLiteral("observerGain")).toDouble() * 1e6},
    };
    // The current limits are only ever tightened: a derived 60 against limits of 50 and -80 writes
    // 50 and -60. Without a derived current neither limit is touched.
    const double c = currentMax();
    if (c > 0) {
        values.append({QStringLiteral("l_current_max"), std::min(c, mCurrentLimitMax)});
        values.append({QStringLiteral("l_current_min"), std::max(mCurrentLimitMin, -c)});
    }
    QList<QPair<QString, double>> halls;
    // Written only as a complete table of a successful Hall step, never in part.
    if (mHallFound && mHallTable.size() == 8) {
        for (int i = 0; i < 8; ++i)
            halls.append({QStringLiteral("foc_hall_table__%1").arg(i), mHallTable.at(i)});
    }
    // The whole list is checked before the first parameter changes, so a refusal leaves the
    // configuration as it was read.
    QString error = checkRanges(values + halls);
    if (error.isEmpty()) {
        for (const auto &[name, value] : std::as_const(values))
            mc->updateParamDouble(name, value, nullptr);
        for (const auto &[name, value] : std::as_const(halls))
            mc->updateParamInt(name, int(value), nullptr);
        if (!ConfirmedWrite::send(commands, ConfirmedWrite::Config::Motor))
            error = tr("The controller did not confirm the write");
        if (!self)
            return {};
    } else {
        qCWarning(lcSetup) << "motor detection:" << error;
    }
    mWriting = false;
    endOverride();
    // The configuration model shows the controller addressed before again.
    commands->getMcconf();
    return error;
}
