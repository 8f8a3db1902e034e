/*
 * Works out what a speed dashboard shows from each setup record and signals when a drawn figure
 * has moved. While live and with a session, a record goes through readInputs, which gathers what
 * the figures depend on; if that repeats and the consumption low-pass has barely moved, the gauges
 * and texts are left alone. Otherwise showInputs fills the gauge slots, fits the speed scale and
 * formats the texts. The scales for current, power, ERPM and speed have memory: they grow at once
 * but shrink only when the range falls well below the shown one. IMU records drive only the grade.
 */
#include "speeddash.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "session/latestvalues.h"
#include "session/ruxointerface.h"

#include <QVariantMap>

#include <cmath>
#include <numbers>
#include <type_traits>

namespace {

// kindLabels lists its labels in this same order, and showSlot has a branch for each key, with
// consumption as its final else. A new key needs a change in all three places.
const QStringList kindKeys = {"motor_current", "battery_current", "power",          "duty",
                              "erpm",          "esc_temp",        "motor_temp",     "consumption",
                              "battery_ah",    "battery_wh",      "battery_voltage"};
const QStringList slotDefaults = {"motor_current", "power", "duty", "esc_temp", "consumption", "motor_temp"};

// The configuration's names of SpeedDash's values, in the order of its
// `Param`.
const QString paramNames[] = {QStringLiteral("l_current_max"),
                              QStringLiteral("l_current_min"),
                              QStringLiteral("l_in_current_max"),
                              QStringLiteral("l_in_current_min"),
                              QStringLiteral("l_watt_max"),
                              QStringLiteral("l_watt_min"),
                              QStringLiteral("foc_motor_flux_linkage"),
                              QStringLiteral("l_temp_fet_start"),
                              QStringLiteral("l_temp_fet_end"),
                              QStringLiteral("l_temp_motor_start"),
                              QStringLiteral("l_temp_motor_end"),
                              QStringLiteral("si_battery_ah"),
                              QStringLiteral("si_battery_cells"),
                              QStringLiteral("si_motor_poles"),
                              QStringLiteral("si_gear_ratio"),
                              QStringLiteral("si_wheel_diameter")};

// The consumption gauge's scale, Wh per km or mile.
constexpr double consumptionMin = -50;
constexpr double consumptionMax = 50;

// Whether a scale needs to change to `max`: the slot showed another kind,
// the range outgrew the shown one or shrank below `share` of it.
bool needsRescale(bool changed, double max, double shownMax, double share)
{
    // With a shown top of 100 and a share of 0.7, a new top of 80 keeps the scale, while 105 or 60
    // replaces it. This keeps the labels still while the supply voltage wavers around a rounding
    // limit.
    return changed || max > shownMax || max < share * shownMax;
}

// A scale that can be drawn: finite ends, the top above the bottom.
bool usable(double min, double max)
{
    return std::isfinite(min) && std::isfinite(max) && max > min;
}

// Electrical speed reachable on `vIn` with this flux linkage; 0 without one.
double reachableErpm(double vIn, double fluxLinkage)
{
    // Written as a negated test so that NaN also gives 0. At 50 V a linkage of 0.02 gives about
    // 13783.
    if (!(fluxLinkage > 0))
        return 0;
    return vIn * 60 / (std::sqrt(3.0) * 2 * std::numbers::pi * fluxLinkage);
}

// A value moves a drawn needle or trace only by a change of at least this
// share of its scale: below a pixel of the largest dial.
constexpr double shownResolution = 1.0 / 1000;

bool movesBy(double a, double b, double span)
{
    // On a scale 100 across, a change of 0.1 counts. A difference involving NaN never passes the
    // first test, so the second one catches a value turning finite or ceasing to be. A span of 0
    // lets any finite change count, even none.
    return std::abs(a - b) >= std::abs(span) * shownResolution || std::isfinite(a) != std::isfinite(b);
}

// Whether two gauges' figures agree in all but the value.
bool sameScale(const SpeedDashFigures &a, const SpeedDashFigures &b)
{
    return a.kind == b.kind && a.min == b.min && a.max == b.max && a.step == b.step &&
           a.tickScale == b.tickScale && a.suffix == b.suffix && a.unit == b.unit && a.name == b.name &&
           a.throttleStart == b.throttleStart;
}

// Whether a gauge's figures differ from the shown ones in what the dial
// draws: the value by at least what a pixel shows, anything else at all.
bool drawnDiffers(const SpeedDashFigures &shown, const SpeedDashFigures &next)
{
    return movesBy(shown.value, next.value, next.max - next.min) || !sameScale(shown, next);
}

} // namespace

QVariantMap SpeedDashFigures::toMap() const
{
    return {{"kind", kind},     {"min", min},
            {"max", max},       {"step", step},
            {"value", value},   {"tickScale", tickScale},
            {"suffix", suffix}, {"unit", unit},
            {"name", name},     {"throttleStart", throttleStart}};
}

// All the state is stored before the first signal goes out, so a receiver of one signal already
// reads the matching scale, value and alarm.
void SpeedDashSlot::show(const SpeedDashFigures &figures)
{
    const bool scale = !sameScale(figures, mShown);
    const bool value = figures.value != mShown.value;
    mShown = figures;
    const int alarm = alarmOf(mShown.kind, mShown.value, mShown.throttleStart);
    const bool alarmMoved = alarm != mAlarm;
    mAlarm = alarm;
    if (scale)
        Q_EMIT scaleChanged();
    if (value)
        Q_EMIT valueChanged();
    if (alarmMoved)
        Q_EMIT alarmChanged();
}

int SpeedDashSlot::alarmOf(const QString &kind, double value, double throttleStart)
{
    // The throttle limit is tested first, so it wins even if it lies below 40. The limits
    // themselves belong to the lower level: with a throttle start of 85, a value of 85 gives 1 and
    // 86 gives 2.
    if (kind == QStringLiteral("esc_temp") || kind == QStringLiteral("motor_temp"))
        return value > throttleStart ? 2 : value > 40 ? 1 : 0;
    if (kind == QStringLiteral("consumption"))
        return value > 45 ? 2 : value > 25 ? 1 : 0;
    return 0;
}

QStringList SpeedDash::kinds()
{
    return kindKeys;
}

QStringList SpeedDash::kindLabels()
{
    return {tr("Motor current"),
            tr("Battery current"),
            tr("Power (battery)"),
            tr("Duty cycle"),
            tr("ERPM"),
            tr("ESC temperature"),
            tr("Motor temperature"),
            tr("Consumption"),
            tr("Battery Ah left"),
            tr("Battery Wh left"),
            tr("Battery voltage")};
}

QString SpeedDash::defaultKind(int slot)
{
    // An index outside the list gives an empty string.
    return slotDefaults.value(slot);
}

SpeedDash::SpeedDash(QObject *parent)
    : QObject(parent)
{
    // Both lists get all their entries here, so they can be indexed before the first record
    // arrives. showInputs casts the entries of mSlotGauges back to SpeedDashSlot, so nothing else
    // may go into that list.
    for (int i = 0; i < slotCount; ++i) {
        mGauges.append(QVariantMap{{"kind", QString()}});
        mSlotGauges.append(new SpeedDashSlot(this));
    }
}

void SpeedDash::setSession(RuxoInterface *session)
{
    if (session == mSession)
        return;
    mSession = session;
    // Forces the first record of the new session through the full work, even if its inputs equal
    // the last ones of the old session.
    mInputsShown = false;
    followLatest();
    Q_EMIT sessionChanged();
}

void SpeedDash::setLive(bool live)
{
    if (live == mLive)
        return;
    mLive = live;
    followLatest();
    Q_EMIT liveChanged();
}

void SpeedDash::followLatest()
{
    // The old connections go first, so a change of session or of the live state never leaves two
    // feeds running. When not live, nothing is connected and the last figures stay as they are.
    disconnect(mSetupFeed);
    disconnect(mImuFeed);
    if (!mLive || !mSession)
        return;
    LatestValues *latest = mSession->latest();
    mSetupFeed = connect(latest, &LatestValues::setupValuesChanged, this,
                         [this, latest] { takeSetupValues(latest->setupValues()); });
    mImuFeed = connect(latest, &LatestValues::imuValuesChanged, this,
                       [this, latest] { takeImuValues(latest->imuValues()); });
}

double SpeedDash::unitFactor() const
{
    return mSession && mSession->preferences()->useImperialUnits() ? milesPerKm : 1.0;
}

QString SpeedDash::speedUnit() const
{
    // Comparing exactly is fine here: unitFactor returns either the literal 1.0 or the mile
    // factor, with no arithmetic in between.
    return unitFactor() != 1.0 ? QStringLiteral("mph") : QStringLiteral("km/h");
}

QString SpeedDash::consumptionUnit() const
{
    return unitFactor() != 1.0 ? QStringLiteral("Wh/mi") : QStringLiteral("Wh/km");
}

QStringList SpeedDash::slotKinds() const
{
    return resolvedKinds(mSession ? mSession->preferences()->speedDashGauges() : QStringList());
}

QStringList SpeedDash::resolvedKinds(QStringList chosen)
{
    // A short list is padded with empty entries, which are no known kinds and so become the
    // defaults of their slots; a long list is cut. The list was passed by value, so the caller's
    // own is not touched.
    chosen.resize(slotCount);
    for (int i = 0; i < slotCount; ++i) {
        if (!kindKeys.contains(chosen[i]))
            chosen[i] = defaultKind(i);
    }
    return chosen;
}

QString SpeedDash::clockText(double seconds)
{
    // Whole days are dropped: 90061 seconds are 25 h, 1 min and 1 s, and show as 01:01:01.
    const qint64 s = qint64(std::floor(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg((s / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString SpeedDash::boundedText(double value)
{
    // NaN and infinity fail the comparison as well and show as ∞, so callers may divide by zero
    // first.
    return value < 999 ? QString::number(value, 'f', 1) : QStringLiteral("∞");
}

// Works out one gauge for this record. The scale lives in the slot between records, so when no new
// one is set, or the new one cannot be drawn, the figures are returned with the scale already
// shown.
SpeedDashFigures SpeedDash::showSlot(Slot &slot, const QString &kind, const SETUP_VALUES &v)
{
    const bool changed = slot.kind != kind;
    const double n = std::max(v.num_ruxos, 1);
    double value = 0;
    double tickScale = 1;
    QString suffix;
    QString unit;
    QString name;
    // Sets the scale when it can be drawn; otherwise the shown one stays.
    // The gauge labels every step from its bottom end, so a scale across 0
    // starts at a whole number of steps below it: 0 is always a label.
    const auto setScale = [&slot](double min, double max, double step) {
        if (!usable(min, max) || !(step > 0))
            return;
        // A bottom of -90 with a step of 20 becomes -100, so the labels run -100, -80 and so on
        // through 0.
        if (min < 0 && max > 0)
            min = -std::ceil(-min / step) * step;
        slot.min = min;
        slot.max = max;
        slot.step = step;
    };

    if (kind == "motor_current" || kind == "battery_current") {
        const bool motor = kind == "motor_current";
        // Limits of 58 and -58 round outwards to 60 and -60; 120 across gives a step of ceil(120 /
        // 40) * 5 = 15, which is nine labels.
        const double max = std::ceil(param(motor ? CurrentMax : InCurrentMax) / 5) * 5 * n;
        const double min = std::floor(param(motor ? CurrentMin : InCurrentMin) / 5) * 5 * n;
        if (needsRescale(changed, max, slot.max, 0.7))
            setScale(min, max, std::ceil((max - min) / 40) * 5);
        value = motor ? v.current_motor : v.current_in;
        unit = QStringLiteral("A");
        name = motor ? QStringLiteral("Current") : QStringLiteral("Battery\nCurrent");
    } else if (kind == "power") {
        // The tighter of the two current limits counts, and then the watt limit: at 50 V with 30
        // A, 60 A and 5000 W the top is 1500 W. The lower limits are negative, so there the
        // tighter one is the larger number, hence std::max.
        const double top =
            std::min(v.v_in * std::min(param(InCurrentMax), param(CurrentMax)), param(WattMax)) * n;
        const double bottom =
            std::max(v.v_in * std::max(param(InCurrentMin), param(CurrentMin)), param(WattMin)) * n;
        // Whole kilowatts, or below 2 kW across, hundreds of watts: labels
        // that read alike ("0k 0k 0k") tell nothing.
        const bool kilowatts = top - bottom > 2000;
        const double grain = kilowatts ? 1000 : 100;
        const double max = std::ceil(top / grain) * grain;
        const double min = std::floor(bottom / grain) * grain;
        if (needsRescale(changed, max, slot.max, 0.6))
            setScale(min, max, std::ceil((max - min) / (5 * grain)) * grain);
        value = v.current_in * v.v_in;
        // Asks the scale in force rather than `kilowatts`: if no rescale took place, the labels
        // still belong to the older range.
        if (slot.max - slot.min > 2000) {
            tickScale = 0.001;
            suffix = QStringLiteral("k");
        }
        unit = QStringLiteral("W");
        name = QStringLiteral("Power");
    } else if (kind == "duty") {
        setScale(-100, 100, 25);
        value = v.duty_now * 100;
        unit = QStringLiteral("%");
        name = QStringLiteral("Duty");
    } else if (kind == "erpm") {
        // The scale counts in thousands: 13783 rounds up to 15, with a step of 5. The minimum of 5
        // gives a drawable scale even when the flux linkage is missing and the reachable speed is
        // 0.
        const double r = reachableErpm(v.v_in, param(FluxLinkage));
        const double max = std::max(std::ceil(r / 5000) * 5, 5.0);
        if (needsRescale(changed, max, slot.max, 0.6))
            setScale(-max, max, std::max(std::ceil(max / 20) * 5, 5.0));
        value = v.rpm / 1000;
        unit = QStringLiteral("x1000");
        name = QStringLiteral("ERPM");
    } else if (kind == "esc_temp" || kind == "motor_temp") {
        const bool esc = kind == "esc_temp";
        // The scale depends on the configuration alone, so it can be set with each record without
        // flickering. An end temperature of 100 gives a step of 10.
        const double max = std::ceil(param(esc ? TempFetEnd : TempMotorEnd) / 5) * 5;
        setScale(0, max, std::ceil(max / 50) * 5);
        // This stays in the slot when another kind is chosen, but alarmOf looks at it only for the
        // two temperature kinds.
        slot.throttleStart = std::ceil(param(esc ? TempFetStart : TempMotorStart) / 5) * 5;
        value = esc ? v.temp_mos : v.temp_motor;
        unit = QStringLiteral("°C");
        name = esc ? QStringLiteral("TEMP\nESC") : QStringLiteral("TEMP\nMOTOR");
    } else if (kind == "battery_ah") {
        const double ah = param(BatteryAh);
        const double max = std::max(std::ceil(ah / 5) * 5, 5.0);
        setScale(0, max, std::max(std::ceil(max / 20), 1.0));
        value = v.battery_level * ah;
        unit = QStringLiteral("Ah");
        name = QStringLiteral("Ah Left");
    } else if (kind == "battery_wh") {
        // The reported energy counts too when it is the larger, so the needle cannot run past the
        // top. For 10 Ah and 12 cells the product is 444, which gives a scale to 500 with a step
        // of 100.
        const double full = std::max(param(BatteryAh) * param(BatteryCells) * 3.7, v.battery_wh);
        const double max = std::max(std::ceil(full / 100) * 100, 100.0);
        setScale(0, max, std::max(std::ceil(max / 500) * 100, 100.0));
        if (slot.max >= 2000) {
            tickScale = 0.001;
            suffix = QStringLiteral("k");
        }
        value = v.battery_wh;
        unit = QStringLiteral("Wh");
        name = QStringLiteral("Wh Left");
    } else if (kind == "battery_voltage") {
        // At least one cell is assumed. Twelve cells span 36 to 50.4 V, rounded out to 35 and 55
        // with a step of 5; a measured voltage outside that range widens the scale, so the needle
        // stays on it.
        const double cells = std::max(param(BatteryCells), 1.0);
        const double max = std::ceil(std::max(cells * 4.2, v.v_in) / 5) * 5;
        const double min = std::floor(std::min(cells * 3.0, v.v_in) / 5) * 5;
        setScale(min, max, std::max(std::ceil((max - min) / 50) * 5, 1.0));
        value = v.v_in;
        unit = QStringLiteral("V");
        name = QStringLiteral("Battery");
    } else { // consumption
        setScale(consumptionMin, consumptionMax, 10);
        // The only figure that does not come straight from the record: takeSetupValues has already
        // updated the low-pass by now.
        value = mEfficiencyLpf;
        unit = consumptionUnit().toUpper();
        name = QStringLiteral("Consump.");
    }
    // Stored only now, so that `changed` above compared with the kind of the previous record.
    slot.kind = kind;
    return {kind, slot.min, slot.max, slot.step, value, tickScale, suffix, unit, name, slot.throttleStart};
}

// Fits the speed dial to the reachable top speed. It reads mInputs, so these must already be those
// of the current record.
void SpeedDash::fitSpeedScale(const SETUP_VALUES &v)
{
    const double f = mInputs.unitFactor;
    const double r = reachableErpm(v.v_in, param(FluxLinkage));
    // k is the electrical speed per m/s: pole pairs times 60 times the gear ratio, over the
    // wheel's circumference. With 14 poles, ratio 1 and a 0.25 m wheel it is about 535, so 13783
    // ERPM makes 25.8 m/s or 92.8 km/h, and the top becomes 100. The lower limit of 0.001 avoids a
    // division by zero.
    const double k = std::max(
        (param(MotorPoles) / 2) * 60 * param(GearRatio) / (param(WheelDiameter) * std::numbers::pi), 0.001);
    const double topSpeed = kmhPerMs * r / k;
    double s = std::ceil(topSpeed * f / 10) * 10;
    const bool negative = mInputs.negativeSpeed;
    // Switching the negative half on or off needs a new scale even if the top speed stays the
    // same.
    const bool negativeChanged = negative != (mSpeedMin < 0);
    // A configuration that gives no top speed (no flux linkage, no wheel)
    // keeps the scale shown.
    const bool sUsable = std::isfinite(s) && s > 0;
    if (!(sUsable && (s > mSpeedMax || s < 0.6 * mSpeedMax)) && !negativeChanged)
        return;
    if (!sUsable)
        s = mSpeedMax;
    // At most ten steps across the whole scale, negative half included: a
    // phone-sized gauge prints its labels over each other beyond that. A
    // step that divides the top keeps 0 a label when the scale starts below.
    const double span = negative ? 2 * s : s;
    // A top of 100 gets a step of 10 alone, but 20 with a negative half, 200 across. With a top of
    // 90 and a negative half no step passes both tests, so the second call settles for 20 and the
    // top then grows to 100.
    const auto niceStep = [span, s](bool dividesTop) {
        for (const double nice : {5.0, 10.0, 20.0, 25.0, 40.0, 50.0, 100.0, 200.0, 250.0, 500.0}) {
            if (span / nice <= 10 && (!dividesTop || std::fmod(s, nice) == 0))
                return nice;
        }
        return 0.0;
    };
    double step = niceStep(true);
    if (!(step > 0))
        step = niceStep(false);
    // Reached only for spans above 5000, where even steps of 500 would be more than ten.
    if (!(step > 0))
        step = std::ceil(span / 10);
    // Across 0 the labels count from the bottom end, -s: a top that is a
    // whole number of steps keeps 0 a label (90 by 20 would label -90,
    // -70, ..., -10, 10, ...). Still at most ten steps: s / step was at
    // most five.
    if (negative)
        s = std::ceil(s / step) * step;
    mSpeedMax = s;
    mSpeedMin = negative ? -s : 0;
    mSpeedStep = step;
    Q_EMIT speedScaleChanged();
}

SpeedDash::Inputs SpeedDash::readInputs(const SETUP_VALUES &v)
{
    // Guards only the number of names; their order has to be kept in line with `Param` by hand.
    static_assert(std::size(paramNames) == ParamCount);
    Inputs in;
    in.values = v;
    // The up-time moves on with time, and left in it would make otherwise equal inputs differ.
    // takeSetupValues handles it on its own.
    in.values.uptime_ms = 0;
    // Asked for each reply: a speed source may sample what it is given.
    const QVariantMap shown =
        mSession->speedSources()->dashSpeed(v.speed, v.current_motor / std::max(v.num_ruxos, 1));
    in.sourceSpeed = shown.value(QStringLiteral("speed")).toDouble();
    in.sourceLabel = shown.value(QStringLiteral("label")).toString();
    const Preferences *prefs = mSession->preferences();
    in.trip = prefs->speedDashUseGps() ? mSession->speedSources()->gpsDistance() : v.tachometer_abs;
    in.unitFactor = unitFactor();
    // Worked out again only when the choice changed.
    const QStringList chosen = prefs->speedDashGauges();
    if (mResolvedKinds.isEmpty() || chosen != mChosenKinds) {
        mChosenKinds = chosen;
        mResolvedKinds = resolvedKinds(chosen);
    }
    in.kinds = mResolvedKinds;
    in.negativeSpeed = prefs->speedGaugeUseNegativeValues();
    in.batteryShows = prefs->speedDashBatteryShows();
    // The parameters are read again for each record, so a changed configuration reaches the gauges
    // with the next one, without a signal of its own.
    const ConfigParams *config = mSession->mcConfig();
    for (int i = 0; i < ParamCount; ++i)
        in.params[i] = config->getParamDouble(paramNames[i]);
    return in;
}

void SpeedDash::takeSetupValues(const SETUP_VALUES &v)
{
    if (!mSession)
        return;
    // Taken before anything below changes a member, so that the comparison at the end sees every
    // effect of this record.
    const ShownFigures before = shownFigures();
    Inputs inputs = readInputs(v);

    // Watts divided by km/h are Wh per km: 500 W at 25 km/h is 20. Near standstill the tiny
    // divisor makes the quotient huge, and the clamp keeps such a record from swamping the
    // low-pass.
    const double speedInUnit = inputs.sourceSpeed * kmhPerMs * inputs.unitFactor;
    const double instant =
        std::clamp(inputs.values.current_in * inputs.values.v_in / std::max(std::abs(speedInUnit), 0.000001),
                   -60.0, 60.0);
    // Runs for repeated records too, so the average goes on settling: from 0 with a steady 20 it
    // goes to 1.0, then 1.95. Its pace follows the number of records, not the time.
    mEfficiencyLpf = 0.95 * mEfficiencyLpf + 0.05 * instant;
    if (mUptimeSecond != v.uptime_ms / 1000) {
        mUptimeSecond = v.uptime_ms / 1000;
        mUptime = clockText(mUptimeSecond);
    }

    // The same inputs work out the same figures, but for the low-pass:
    // while it creeps by less than its gauge shows, only the up-time and
    // the consumption figure can move.
    const bool repeated = mInputsShown && inputs == mInputs &&
                          !movesBy(mEfficiencyLpf, mGaugedEfficiency, consumptionMax - consumptionMin);
    if (!repeated) {
        // The new inputs must be in place before showInputs, since it and fitSpeedScale read them
        // from the member.
        mInputs = std::move(inputs);
        mInputsShown = true;
        showInputs(v);
    }
    if (shownFigures() != before)
        Q_EMIT valuesShown();
}

void SpeedDash::showInputs(const SETUP_VALUES &v)
{
    const double f = mInputs.unitFactor;
    const double s = mInputs.sourceSpeed;
    std::array<SpeedDashFigures, slotCount> slotFigures;
    bool gaugesMoved = false;
    for (int i = 0; i < slotCount; ++i) {
        // Each slot is worked out before deciding on a redraw; if any of them moved, all are shown
        // anew, so the gauges always come from one record.
        slotFigures[i] = showSlot(mSlots[i], mInputs.kinds[i], v);
        gaugesMoved = gaugesMoved || !mShownGauges || drawnDiffers(mShownSlots[i], slotFigures[i]);
    }
    // A repeated record, or the low-pass creeping, redraws nothing.
    if (gaugesMoved) {
        mShownSlots = slotFigures;
        mShownGauges = true;
        mGauges.clear();
        for (const SpeedDashFigures &figures : std::as_const(mShownSlots))
            mGauges.append(figures.toMap());
        mGaugedEfficiency = mEfficiencyLpf;
        ++mRevision;
    }

    // Comes before the speed, because the smallest change worth drawing depends on the scale's
    // span.
    fitSpeedScale(v);
    double speed = s * kmhPerMs * f;
    if (!mInputs.negativeSpeed)
        speed = std::abs(speed);
    if (movesBy(speed, mSpeed, mSpeedMax - mSpeedMin))
        mSpeed = speed;
    mSpeedLabel = mInputs.sourceLabel;

    // Net energy per km: 180 Wh over 10 km is 18 Wh/km, or 29.0 Wh/mi after dividing by the
    // factor. Without any distance the divisor is tiny, so used energy gives a huge figure that
    // shows as ∞.
    const double average = (v.watt_hours - v.watt_hours_charged) / std::max(v.tachometer_abs / 1000, 1e-10);
    mAverage = boundedText(average / f);

    mBatteryLevel = v.battery_level * 100;
    const QString level = QString::number(mBatteryLevel, 'f', 0) + QStringLiteral("%");
    const QString &shows = mInputs.batteryShows;
    if (shows == QStringLiteral("voltage")) {
        mBatteryBig = QString::number(v.v_in, 'f', 1);
        mBatteryCaption = QStringLiteral("VOLTS");
        mBatterySmall = level;
    } else if (shows == QStringLiteral("percent")) {
        mBatteryBig = level;
        mBatteryCaption.clear();
        mBatterySmall = QString::number(v.v_in, 'f', 1) + QStringLiteral(" V");
    } else {
        // Remaining energy over average consumption: 360 Wh at 18 Wh/km gives 20.0 km. An average
        // of 0 makes the quotient infinite and shows as ∞.
        mBatteryBig = boundedText(v.battery_wh / (average / f));
        mBatteryCaption = f != 1.0 ? QStringLiteral("MI\nRANGE") : QStringLiteral("KM\nRANGE");
        mBatterySmall = level;
    }

    mOdometerMetres = v.odometer;
    mOdometer = QString::number(v.odometer * f / 1000, 'f', 1);
    mTrip = QString::number(mInputs.trip * f / 1000, 'f', 1);

    // A fault is announced when it appears, not with each record that carries it. The change back
    // to no fault is stored silently, so the same fault is announced again if it returns.
    if (v.fault_str != mLastFault && v.fault_str != QStringLiteral("FAULT_CODE_NONE"))
        mSession->emitStatusMessage(v.fault_str, false);
    mLastFault = v.fault_str;

    if (gaugesMoved) {
        // Done last, when the speed, battery and distance texts are already stored, so receivers
        // of these signals do not read a half-updated dashboard.
        for (int i = 0; i < slotCount; ++i)
            static_cast<SpeedDashSlot *>(mSlotGauges[i])->show(mShownSlots[i]);
        Q_EMIT gaugesChanged();
    }
}

// The snapshot that takeSetupValues compares before and after a record; a figure missing here
// could change without valuesShown. Consumption is rounded to tenths, so 12.34 counts as 123 and
// smaller creeping sends no signal.
SpeedDash::ShownFigures SpeedDash::shownFigures() const
{
    // The consumption figure as its gauge draws it.
    const double efficiency = std::round(mEfficiencyLpf / (100 * shownResolution));
    return {mSpeed,     mSpeedLabel, mBatteryLevel, mBatteryBig, mBatteryCaption, mBatterySmall,
            efficiency, mAverage,    mOdometer,     mTrip,       mUptime,         mOdometerMetres};
}

void SpeedDash::takeImuValues(const IMU_VALUES &values)
{
    // The pitch is in radians: 0.1 gives a grade of 10 %. Rounding to whole percents keeps sensor
    // noise from sending a signal with each sample, and a result that is not finite is dropped.
    const double grade = std::round(std::tan(values.pitch) * 100);
    if (!std::isfinite(grade) || grade == mGrade)
        return;
    mGrade = grade;
    Q_EMIT gradeChanged();
}

double SpeedDash::odometerInUnit() const
{
    return mOdometerMetres * unitFactor() / 1000;
}

double SpeedDash::odometerMaxInUnit() const
{
    // Rounded down, so that the largest whole number offered still converts back to no more than
    // the limit in metres.
    return std::floor(maxOdometerMetres * unitFactor() / 1000);
}

void SpeedDash::setOdometer(double distanceInUnit)
{
    if (!mSession || !std::isfinite(distanceInUnit))
        return;
    // Converts back to whole metres: 12.5 miles become 20117. Negative entries become 0, and the
    // clamp has to come before the cast, because converting a double outside the integer's range
    // is undefined. The shown odometer is not touched here; it follows with a later record.
    const double metres =
        std::clamp(std::round(distanceInUnit * 1000 / unitFactor()), 0.0, maxOdometerMetres);
    mSession->commands()->setOdometer(static_cast<unsigned int>(metres));
}
