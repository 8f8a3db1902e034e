/*
 * Turns each reading into the figures, sums and histories the pages bind to. take() converts its
 * input for takeValues(), which sets the live figures first, then the gauge scales, then runs
 * addSample(), updateEfficiency() and updateRange(). The order matters, because the later steps
 * read fields the earlier ones have just written. Nearly every field goes through update(), which
 * signals only on a change.
 */
#include "dashride.h"

#include "protocol/datatypes.h"
#include "session/preferences.h"
#include "session/ruxointerface.h"
#include "session/speedsources.h"

#include <QJSValue>
#include <QMetaProperty>

#include <algorithm>
#include <cmath>

namespace {

// The gadget's fields by name from a map (the demo ride's values); fields
// the map lacks keep their defaults.
SETUP_VALUES fromMap(const QVariantMap &map)
{
    SETUP_VALUES v;
    const QMetaObject &meta = SETUP_VALUES::staticMetaObject;
    // Walking the gadget's own properties rather than the map means that map keys matching no
    // field are ignored.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const auto found = map.constFind(QLatin1String(property.name()));
        if (found != map.constEnd())
            property.writeOnGadget(&v, *found);
    }
    return v;
}

constexpr double secondsPerHour = 3600;
constexpr double metresPerKm = 1000;
constexpr double msPerS = 1000;
// Below this a full scale counts as this, so a share never divides by 0.
constexpr double smallestScale = 1e-6;

} // namespace

DashRide::DashRide(QObject *parent)
    : QObject(parent)
    , mClock(&DashInstruments::monotonicMs)
{
    for (SampleHistory *h :
         {&mPowerHist, &mSpeedHist, &mPhaseHist, &mBattHist, &mCtrlTempHist, &mMotorTempHist, &mRpmHist,
          &mVoltsHist, &mWhKmHist, &mRangeHist, &mHeadroomHist})
        h->setSpan(span);
    // The same choice as updateHeadroom() makes, so that the example headroom agrees with the
    // default scales before any reading arrives.
    const bool motorNearer =
        mScales.motorSensor && mScales.motorStartC - mEngineTemp < mScales.ctrlStartC - mCtrlTemp;
    mHeadroomDeg = motorNearer ? mScales.motorStartC - mEngineTemp : mScales.ctrlStartC - mCtrlTemp;
    mHeadroomPart = motorNearer ? QStringLiteral("motor") : QStringLiteral("ctrl");
}

void DashRide::setSession(RuxoInterface *session)
{
    if (mSession == session)
        return;
    mSession = session;
    mInstruments.setSession(session);
    Q_EMIT sessionChanged();
}

void DashRide::setEffMode(const QString &mode)
{
    update(mEffMode, mode, &DashRide::effModeChanged);
}

void DashRide::setEffTargetWhKm(double whKm)
{
    // Efficiency is not recalculated here: updateEfficiency() picks up the new target at the next
    // reading.
    update(mEffTargetWhKm, whKm, &DashRide::effTargetWhKmChanged);
}

void DashRide::setBestWhKm(double whKm)
{
    update(mBestWhKm, whKm, &DashRide::bestWhKmChanged);
}

void DashRide::setLearnsBest(bool learns)
{
    update(mLearnsBest, learns, &DashRide::learnsBestChanged);
}

void DashRide::setRatings(const QString &ratings)
{
    // Comparing the raw text avoids parsing the same JSON again. New ratings reach the scales with
    // the next reading.
    if (mRatingsText == ratings)
        return;
    mRatingsText = ratings;
    mRatings = DashRatings::fromJson(ratings);
    Q_EMIT ratingsChanged();
}

void DashRide::setClock(Clock clock)
{
    // Calling an empty std::function throws, so an empty clock falls back to the default one.
    mClock = clock ? std::move(clock) : Clock(&DashInstruments::monotonicMs);
}

void DashRide::take(const QVariant &values, double tripM)
{
    if (values.metaType() == QMetaType::fromType<SETUP_VALUES>()) {
        takeValues(values.value<SETUP_VALUES>(), tripM);
        return;
    }
    // An object passed from QML script can arrive wrapped in a QJSValue and has to be unwrapped
    // first. Anything that is not a map then becomes an empty one, which gives a reading of
    // default fields.
    const QVariant plain =
        values.metaType() == QMetaType::fromType<QJSValue>() ? values.value<QJSValue>().toVariant() : values;
    takeValues(fromMap(plain.toMap()), tripM);
}

void DashRide::takeValues(const SETUP_VALUES &v, double tripM)
{
    // At least 1, because the motor current is divided by it below.
    const int n = std::max(v.num_ruxos, 1);
    update(mEngineTemp, v.temp_motor, &DashRide::engineTempChanged);
    update(mCtrlTemp, v.temp_mos, &DashRide::ctrlTempChanged);
    update(mPhaseA, std::abs(v.current_motor), &DashRide::phaseAChanged);
    // Signed: -5 A at 50 V is -250 W, so mPowerKw falls below zero while mBattA shows 5.
    const double powerW = v.current_in * v.v_in;
    update(mPowerKw, powerW / 1000, &DashRide::powerKwChanged);
    SpeedSources *sources = mSession ? mSession->speedSources() : nullptr;
    const double speed =
        sources ? sources->dashSpeed(v.speed, v.current_motor / n).value(QStringLiteral("speed")).toDouble()
                : v.speed;
    update(mSpeedKmh, std::abs(speed * 3.6), &DashRide::speedKmhChanged);
    // Must follow the new speed, which it takes in, and precede addSample(), which compares this
    // reading with the scales.
    applyScales(mInstruments.scales(mScales, n, v.v_in, v.duty_now, v.rpm, mSpeedKmh, mRatings));
    update(mRpm, std::abs(v.rpm), &DashRide::rpmChanged);
    update(mBattA, std::abs(v.current_in), &DashRide::battAChanged);
    update(mBattPct, std::round(v.battery_level * 100), &DashRide::battPctChanged);

    // The controller's total: its odometer, or without one the distance
    // since it started.
    const double totalM = v.odometer > 0 ? double(v.odometer) : v.tachometer_abs;
    update(mTotalKm, totalM / metresPerKm, &DashRide::totalKmChanged);
    if (tripM >= 0) {
        // A freewheeling hub motor stops while coasting: the GPS counts on.
        const bool gps = sources && mSession->preferences()->speedDashUseGps();
        update(mTripKm, (gps ? sources->gpsDistance() : tripM) / metresPerKm, &DashRide::tripKmChanged);
    } else {
        // The first total seen becomes the start. A total below the start means the count began
        // again, so the trip restarts at 0 instead of going negative: from a start of 5000 m, 5750
        // m shows 0.75 km, and a following 200 m shows 0.
        if (mOwnStartM < 0 || totalM < mOwnStartM)
            mOwnStartM = totalM;
        update(mTripKm, (totalM - mOwnStartM) / metresPerKm, &DashRide::tripKmChanged);
    }

    static const QString noFault = QStringLiteral("FAULT_CODE_NONE");
    static const QString faultPrefix = QStringLiteral("FAULT_CODE_");
    update(mFault, v.fault_str == noFault ? QString() : QString(v.fault_str).remove(faultPrefix),
           &DashRide::faultChanged);

    // Needs this reading's currents, power, temperatures, battery share and scales already in the
    // fields, since the nominal test, range and headroom read them there.
    addSample(powerW, mSpeedKmh, mClock());
    mPhaseHist.push(mPhaseA);
    mBattHist.push(v.current_in);
    mCtrlTempHist.push(mCtrlTemp);
    mMotorTempHist.push(mEngineTemp);
    mRpmHist.push(mRpm);
    update(mPackV, v.v_in, &DashRide::packVChanged);
    mVoltsHist.push(mPackV);
    // An unknown Wh/km (-1) is kept out of the graph.
    if (mWhKm > 0)
        mWhKmHist.push(mWhKm);
    updateEfficiency(powerW, mSpeedKmh, v.current_motor, v.rpm);

    // Only current flowing into the pack counts: -10 A at 50 V gives 10 A and 0.5 kW, while any
    // draw gives 0 for both.
    update(mRegenA, v.current_in < 0 ? -v.current_in : 0.0, &DashRide::regenAChanged);
    update(mRegenKw, mRegenA * v.v_in / 1000, &DashRide::regenKwChanged);
    // With the Wh/km of this reading.
    updateRange();
}

void DashRide::resetTrip()
{
    // A negative start makes takeValues() adopt the next total. It has no bearing on a trip passed
    // in by the caller.
    mOwnStartM = -1;
    update(mTripKm, 0.0, &DashRide::tripKmChanged);
}

void DashRide::applyScales(const DashScales &next)
{
    const DashScales was = mScales;
    // The whole set is replaced before any signal, so a handler that reads several scales never
    // sees old and new ones mixed.
    mScales = next;
    const auto changed = [this](double before, double after, void (DashRide::*signal)()) {
        if (before != after)
            Q_EMIT(this->*signal)();
    };
    changed(was.phaseAMax, next.phaseAMax, &DashRide::phaseAMaxChanged);
    changed(was.powerKwMax, next.powerKwMax, &DashRide::powerKwMaxChanged);
    changed(was.speedKmhMax, next.speedKmhMax, &DashRide::speedKmhMaxChanged);
    changed(was.rpmMax, next.rpmMax, &DashRide::rpmMaxChanged);
    changed(was.battAMax, next.battAMax, &DashRide::battAMaxChanged);
    changed(was.phaseNom, next.phaseNom, &DashRide::phaseNomChanged);
    changed(was.powerNom, next.powerNom, &DashRide::powerNomChanged);
    changed(was.speedNom, next.speedNom, &DashRide::speedNomChanged);
    changed(was.rpmNom, next.rpmNom, &DashRide::rpmNomChanged);
    changed(was.battNom, next.battNom, &DashRide::battNomChanged);
    changed(was.packWh, next.packWh, &DashRide::packWhChanged);
}

// One ride sample; `nowMs` on the monotonic clock.
void DashRide::addSample(double powerW, double kmh, double nowMs)
{
    // The first sample has no predecessor and adds no time. Later gaps are held to 0 to 2 s, so a
    // 10 s pause adds 2 s to the sums.
    const double dt =
        mLastSampleMs < 0 ? 0.0 : std::clamp((nowMs - mLastSampleMs) / msPerS, 0.0, maxSampleGapS);
    mLastSampleMs = nowMs;
    mPowerHist.push(powerW / 1000);
    mSpeedHist.push(kmh);
    update(mRideTopKmh, std::max(mRideTopKmh, kmh), &DashRide::rideTopKmhChanged);
    // Standing time is left out, which makes the average a moving one; the energy below is summed
    // even at a standstill. At 36 km/h, 0.5 s adds 0.005 km.
    if (kmh > movingKmh) {
        update(mRideS, mRideS + dt, &DashRide::rideSChanged);
        update(mRideKm, mRideKm + kmh * dt / secondsPerHour, &DashRide::rideKmChanged);
    }
    // Regen counts back.
    update(mRideWh, mRideWh + powerW * dt / secondsPerHour, &DashRide::rideWhChanged);
    update(mRideAvgKmh, mRideS > 0 ? mRideKm / (mRideS / secondsPerHour) : 0.0, &DashRide::rideAvgKmhChanged);
    // Dividing by the first few metres would give wild figures.
    update(mRideWhKm, mRideKm > rideUseMinKm ? mRideWh / mRideKm : 0.0, &DashRide::rideWhKmChanged);
    // The nominal point is a share of full scale: with a full scale of 100 and a nominal of 0.8,
    // 85 is past it and 80 is not.
    const auto past = [](double value, double full, double nominal) {
        return value / std::max(smallestScale, full) > nominal;
    };
    if (past(mPhaseA, mScales.phaseAMax, mScales.phaseNom) ||
        past(mPowerKw, mScales.powerKwMax, mScales.powerNom) ||
        past(mBattA, mScales.battAMax, mScales.battNom)) {
        update(mPastNomS, mPastNomS + dt, &DashRide::pastNomSChanged);
        update(mPastNomRunS, mPastNomRunS + dt, &DashRide::pastNomRunSChanged);
        update(mPastNomLongestS, std::max(mPastNomLongestS, mPastNomRunS), &DashRide::pastNomLongestSChanged);
    } else {
        // Ends the current run only; the total and the longest run stay.
        update(mPastNomRunS, 0.0, &DashRide::pastNomRunSChanged);
    }
    updateRange();
    if (mRangeKm >= 0)
        mRangeHist.push(mRangeKm);
    updateHeadroom(nowMs);
}

void DashRide::updateRange()
{
    update(mRangeKm, DashInstruments::rangeKm(mBattPct, mScales.packWh, mRideWh, mRideKm, mWhKm),
           &DashRide::rangeKmChanged);
}

void DashRide::updateHeadroom(double nowMs)
{
    // The part nearest its cutback: the motor only with a sensor.
    const double motor = mScales.motorStartC - mEngineTemp;
    const double ctrl = mScales.ctrlStartC - mCtrlTemp;
    // A tie goes to the controller. With 10 degrees left on the motor and 15 on the controller the
    // motor is shown, but without a motor sensor the controller's 15 is.
    const bool motorNearer = mScales.motorSensor && motor < ctrl;
    update(mHeadroomDeg, motorNearer ? motor : ctrl, &DashRide::headroomDegChanged);
    update(mHeadroomPart, motorNearer ? QStringLiteral("motor") : QStringLiteral("ctrl"),
           &DashRide::headroomPartChanged);

    // Old entries go before the new one is added, so the log is never empty when its ends are
    // read. After a gap of over a minute only the new entry remains, and the estimate is unknown
    // until the next.
    while (!mHeadroomLog.empty() && mHeadroomLog.front().ms < nowMs - headroomLogMs)
        mHeadroomLog.pop_front();
    mHeadroomLog.push_back({nowMs, mHeadroomDeg});
    const HeadroomEntry &first = mHeadroomLog.front();
    const HeadroomEntry &last = mHeadroomLog.back();
    update(mCutbackMin,
           mHeadroomLog.size() < 2
               ? -1.0
               : DashInstruments::minutesToCutback(first.ms, first.deg, last.ms, last.deg),
           &DashRide::cutbackMinChanged);
    mHeadroomHist.push(mHeadroomDeg);
}

void DashRide::updateEfficiency(double powerW, double kmh, double motorA, double erpm)
{
    if (kmh > whKmMinKmh && powerW > 0) {
        // Watts over km/h are Wh/km: 500 W at 25 km/h is 20.
        const double reading = powerW / kmh;
        // The first reading is taken whole; after that 20 with a reading of 30 moves to 21.
        update(mWhKm, mWhKm > 0 ? mWhKm + whKmStep * (reading - mWhKm) : reading, &DashRide::whKmChanged);
        mWhKmSamples = kmh > bestMinKmh ? mWhKmSamples + 1 : 0;
        // The 31st reading in a row is the first that can set a best. A best of 0 or below counts
        // as none.
        if (mWhKmSamples > bestMinSamples && mLearnsBest && (mBestWhKm <= 0 || mWhKm < mBestWhKm)) {
            setBestWhKm(mWhKm);
            Q_EMIT bestLearnt(mWhKm);
        }
    } else {
        // Slowing down, coasting or regen breaks the row but keeps the moving Wh/km.
        mWhKmSamples = 0;
    }
    double efficiency = 0;
    // Motor mode works from this reading alone and needs no Wh/km; the others stay at 0 until one
    // is known.
    if (mEffMode == QLatin1String("motor")) {
        efficiency = DashInstruments::motorEfficiency(powerW, motorA, erpm, mInstruments.fluxLinkage());
    } else if (mWhKm > 0) {
        // Any mode other than "motor" or "target" is measured against the best.
        const double reference = mEffMode == QLatin1String("target") ? mEffTargetWhKm : mBestWhKm;
        efficiency = DashInstruments::referenceEfficiency(reference, mWhKm);
    }
    update(mEfficiency, efficiency, &DashRide::efficiencyChanged);
}
