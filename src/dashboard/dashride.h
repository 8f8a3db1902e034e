#ifndef BRINDLOW_DASHBOARD_DASHRIDE_H
#define BRINDLOW_DASHBOARD_DASHRIDE_H

#include "dashinstruments.h"
#include "samplehistory.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>

class RuxoInterface;
struct SETUP_VALUES;
Q_MOC_INCLUDE("session/ruxointerface.h")

// The riding dashboard's live state: one set of setup values in, the figures
// its pages draw out. It keeps the gauges' full scales and nominal points
// (from the motor configuration and the rider's ratings), this ride's sums
// (top speed, distance, energy, time past nominal), the moving Wh/km and the
// learnt best, range, thermal headroom with its last minute, and the graphs'
// histories. Every figure signals only when it changes, so a reply touches
// only what moved. Before the first set of values the figures are an example,
// so the page reads.
class DashRide : public QObject
{
    Q_OBJECT
    // Where the scales, the speed source and the GPS distance come from.
    Q_PROPERTY(RuxoInterface *session READ session WRITE setSession NOTIFY sessionChanged)
    // "best", "target" or "motor": what efficiency is measured against.
    Q_PROPERTY(QString effMode READ effMode WRITE setEffMode NOTIFY effModeChanged)
    Q_PROPERTY(double effTargetWhKm READ effTargetWhKm WRITE setEffTargetWhKm NOTIFY effTargetWhKmChanged)
    // The lowest steady Wh/km ridden so far; -1 when none. Learnt only while
    // `learnsBest`; a new best is announced with bestLearnt().
    Q_PROPERTY(double bestWhKm READ bestWhKm WRITE setBestWhKm NOTIFY bestWhKmChanged)
    Q_PROPERTY(bool learnsBest READ learnsBest WRITE setLearnsBest NOTIFY learnsBestChanged)
    // JSON {powerW, motorA, batteryA}: what the vehicle sustains.
    Q_PROPERTY(QString ratings READ ratings WRITE setRatings NOTIFY ratingsChanged)

    Q_PROPERTY(double engineTemp READ engineTemp NOTIFY engineTempChanged)
    Q_PROPERTY(double engineTempMax READ engineTempMax CONSTANT)
    Q_PROPERTY(double ctrlTemp READ ctrlTemp NOTIFY ctrlTempChanged)
    Q_PROPERTY(double ctrlTempMax READ ctrlTempMax CONSTANT)
    Q_PROPERTY(double phaseA READ phaseA NOTIFY phaseAChanged)
    Q_PROPERTY(double powerKw READ powerKw NOTIFY powerKwChanged)
    Q_PROPERTY(double speedKmh READ speedKmh NOTIFY speedKmhChanged)
    Q_PROPERTY(double rpm READ rpm NOTIFY rpmChanged)
    Q_PROPERTY(double battA READ battA NOTIFY battAChanged)
    Q_PROPERTY(double battPct READ battPct NOTIFY battPctChanged)
    Q_PROPERTY(double packV READ packV NOTIFY packVChanged)
    Q_PROPERTY(double regenA READ regenA NOTIFY regenAChanged)
    Q_PROPERTY(double regenKw READ regenKw NOTIFY regenKwChanged)
    // The fault's name without "FAULT_CODE_"; empty: none.
    Q_PROPERTY(QString fault READ fault NOTIFY faultChanged)
    Q_PROPERTY(double tripKm READ tripKm NOTIFY tripKmChanged)
    Q_PROPERTY(double totalKm READ totalKm NOTIFY totalKmChanged)

    Q_PROPERTY(double phaseAMax READ phaseAMax NOTIFY phaseAMaxChanged)
    Q_PROPERTY(double powerKwMax READ powerKwMax NOTIFY powerKwMaxChanged)
    Q_PROPERTY(double speedKmhMax READ speedKmhMax NOTIFY speedKmhMaxChanged)
    Q_PROPERTY(double rpmMax READ rpmMax NOTIFY rpmMaxChanged)
    Q_PROPERTY(double battAMax READ battAMax NOTIFY battAMaxChanged)
    Q_PROPERTY(double phaseNom READ phaseNom NOTIFY phaseNomChanged)
    Q_PROPERTY(double powerNom READ powerNom NOTIFY powerNomChanged)
    Q_PROPERTY(double speedNom READ speedNom NOTIFY speedNomChanged)
    Q_PROPERTY(double rpmNom READ rpmNom NOTIFY rpmNomChanged)
    Q_PROPERTY(double battNom READ battNom NOTIFY battNomChanged)
    Q_PROPERTY(double packWh READ packWh NOTIFY packWhChanged)

    // Wh per km, moving 0.1 of the way each reading; -1 until known.
    Q_PROPERTY(double whKm READ whKm NOTIFY whKmChanged)
    Q_PROPERTY(double efficiency READ efficiency NOTIFY efficiencyChanged)
    // km on what is left of the pack; -1 when unknown.
    Q_PROPERTY(double rangeKm READ rangeKm NOTIFY rangeKmChanged)
    Q_PROPERTY(double rideTopKmh READ rideTopKmh NOTIFY rideTopKmhChanged)
    Q_PROPERTY(double rideKm READ rideKm NOTIFY rideKmChanged)
    Q_PROPERTY(double rideWh READ rideWh NOTIFY rideWhChanged)
    Q_PROPERTY(double rideS READ rideS NOTIFY rideSChanged)
    // This ride's distance over its moving time; 0 before it moves.
    Q_PROPERTY(double rideAvgKmh READ rideAvgKmh NOTIFY rideAvgKmhChanged)
    // This ride's energy over its distance once past 0.1 km, else 0.
    Q_PROPERTY(double rideWhKm READ rideWhKm NOTIFY rideWhKmChanged)
    Q_PROPERTY(double pastNomS READ pastNomS NOTIFY pastNomSChanged)
    Q_PROPERTY(double pastNomRunS READ pastNomRunS NOTIFY pastNomRunSChanged)
    Q_PROPERTY(double pastNomLongestS READ pastNomLongestS NOTIFY pastNomLongestSChanged)
    // Degrees left before the nearer part ("motor" or "ctrl") cuts back.
    Q_PROPERTY(double headroomDeg READ headroomDeg NOTIFY headroomDegChanged)
    Q_PROPERTY(QString headroomPart READ headroomPart NOTIFY headroomPartChanged)
    // Minutes to the cutback at the last minute's rate; -1 when unknown.
    Q_PROPERTY(double cutbackMin READ cutbackMin NOTIFY cutbackMinChanged)

    Q_PROPERTY(int histSpan READ histSpan CONSTANT)
    Q_PROPERTY(SampleHistory *powerHist READ powerHist CONSTANT)
    Q_PROPERTY(SampleHistory *speedHist READ speedHist CONSTANT)
    Q_PROPERTY(SampleHistory *phaseHist READ phaseHist CONSTANT)
    Q_PROPERTY(SampleHistory *battHist READ battHist CONSTANT)
    Q_PROPERTY(SampleHistory *ctrlTempHist READ ctrlTempHist CONSTANT)
    Q_PROPERTY(SampleHistory *motorTempHist READ motorTempHist CONSTANT)
    Q_PROPERTY(SampleHistory *rpmHist READ rpmHist CONSTANT)
    Q_PROPERTY(SampleHistory *voltsHist READ voltsHist CONSTANT)
    Q_PROPERTY(SampleHistory *whKmHist READ whKmHist CONSTANT)
    Q_PROPERTY(SampleHistory *rangeHist READ rangeHist CONSTANT)
    Q_PROPERTY(SampleHistory *headroomHist READ headroomHist CONSTANT)

public:
    using Clock = std::function<double()>;

    // Samples each graph keeps.
    static constexpr int span = 240;
    // The headroom log's reach: the cutback estimate looks back a minute.
    static constexpr double headroomLogMs = 60000;
    // Readings steadily above this speed, more than this many in a row,
    // may set a new best Wh/km.
    static constexpr double bestMinKmh = 15;
    static constexpr int bestMinSamples = 30;
    // Wh/km is read only above this speed.
    static constexpr double whKmMinKmh = 8;
    // The share of the way the moving Wh/km goes to each reading.
    static constexpr double whKmStep = 0.1;
    // A gap between samples counts at most this long.
    static constexpr double maxSampleGapS = 2;
    // Above this the ride's time and distance grow.
    static constexpr double movingKmh = 1;
    // The ride's own energy use counts from this distance on.
    static constexpr double rideUseMinKm = 0.1;

    explicit DashRide(QObject *parent = nullptr);

    RuxoInterface *session() const { return mSession; }
    void setSession(RuxoInterface *session);
    QString effMode() const { return mEffMode; }
    void setEffMode(const QString &mode);
    double effTargetWhKm() const { return mEffTargetWhKm; }
    void setEffTargetWhKm(double whKm);
    double bestWhKm() const { return mBestWhKm; }
    void setBestWhKm(double whKm);
    bool learnsBest() const { return mLearnsBest; }
    void setLearnsBest(bool learns);
    QString ratings() const { return mRatingsText; }
    void setRatings(const QString &ratings);
    // Milliseconds on a monotonic clock for the samples' spacing; none: the
    // instruments' clock.
    void setClock(Clock clock);

    // One set of setup values (the gadget, or a map of its fields as the demo
    // ride gives). `tripM` is the kept trip in metres, shown as it is (or the
    // GPS distance where the speed dashboard uses GPS); below 0 the ride
    // counts its own trip from the first total it sees.
    Q_INVOKABLE void take(const QVariant &values, double tripM = -1);
    void takeValues(const SETUP_VALUES &v, double tripM = -1);
    // A new trip: counted again from the next total.
    Q_INVOKABLE void resetTrip();

    double engineTemp() const { return mEngineTemp; }
    static constexpr double engineTempMax() { return 120; }
    double ctrlTemp() const { return mCtrlTemp; }
    static constexpr double ctrlTempMax() { return 100; }
    double phaseA() const { return mPhaseA; }
    double powerKw() const { return mPowerKw; }
    double speedKmh() const { return mSpeedKmh; }
    double rpm() const { return mRpm; }
    double battA() const { return mBattA; }
    double battPct() const { return mBattPct; }
    double packV() const { return mPackV; }
    double regenA() const { return mRegenA; }
    double regenKw() const { return mRegenKw; }
    QString fault() const { return mFault; }
    double tripKm() const { return mTripKm; }
    double totalKm() const { return mTotalKm; }

    double phaseAMax() const { return mScales.phaseAMax; }
    double powerKwMax() const { return mScales.powerKwMax; }
    double speedKmhMax() const { return mScales.speedKmhMax; }
    double rpmMax() const { return mScales.rpmMax; }
    double battAMax() const { return mScales.battAMax; }
    double phaseNom() const { return mScales.phaseNom; }
    double powerNom() const { return mScales.powerNom; }
    double speedNom() const { return mScales.speedNom; }
    double rpmNom() const { return mScales.rpmNom; }
    double battNom() const { return mScales.battNom; }
    double packWh() const { return mScales.packWh; }

    double whKm() const { return mWhKm; }
    double efficiency() const { return mEfficiency; }
    double rangeKm() const { return mRangeKm; }
    double rideTopKmh() const { return mRideTopKmh; }
    double rideKm() const { return mRideKm; }
    double rideWh() const { return mRideWh; }
    double rideS() const { return mRideS; }
    double rideAvgKmh() const { return mRideAvgKmh; }
    double rideWhKm() const { return mRideWhKm; }
    double pastNomS() const { return mPastNomS; }
    double pastNomRunS() const { return mPastNomRunS; }
    double pastNomLongestS() const { return mPastNomLongestS; }
    double headroomDeg() const { return mHeadroomDeg; }
    QString headroomPart() const { return mHeadroomPart; }
    double cutbackMin() const { return mCutbackMin; }

    static constexpr int histSpan() { return span; }
    SampleHistory *powerHist() { return &mPowerHist; }
    SampleHistory *speedHist() { return &mSpeedHist; }
    SampleHistory *phaseHist() { return &mPhaseHist; }
    SampleHistory *battHist() { return &mBattHist; }
    SampleHistory *ctrlTempHist() { return &mCtrlTempHist; }
    SampleHistory *motorTempHist() { return &mMotorTempHist; }
    SampleHistory *rpmHist() { return &mRpmHist; }
    SampleHistory *voltsHist() { return &mVoltsHist; }
    SampleHistory *whKmHist() { return &mWhKmHist; }
    SampleHistory *rangeHist() { return &mRangeHist; }
    SampleHistory *headroomHist() { return &mHeadroomHist; }

Q_SIGNALS:
    void sessionChanged();
    void effModeChanged();
    void effTargetWhKmChanged();
    void bestWhKmChanged();
    void learnsBestChanged();
    void ratingsChanged();
    // A new best Wh/km was ridden, for the page to keep.
    void bestLearnt(double whKm);

    void engineTempChanged();
    void ctrlTempChanged();
    void phaseAChanged();
    void powerKwChanged();
    void speedKmhChanged();
    void rpmChanged();
    void battAChanged();
    void battPctChanged();
    void packVChanged();
    void regenAChanged();
    void regenKwChanged();
    void faultChanged();
    void tripKmChanged();
    void totalKmChanged();
    void phaseAMaxChanged();
    void powerKwMaxChanged();
    void speedKmhMaxChanged();
    void rpmMaxChanged();
    void battAMaxChanged();
    void phaseNomChanged();
    void powerNomChanged();
    void speedNomChanged();
    void rpmNomChanged();
    void battNomChanged();
    void packWhChanged();
    void whKmChanged();
    void efficiencyChanged();
    void rangeKmChanged();
    void rideTopKmhChanged();
    void rideKmChanged();
    void rideWhChanged();
    void rideSChanged();
    void rideAvgKmhChanged();
    void rideWhKmChanged();
    void pastNomSChanged();
    void pastNomRunSChanged();
    void pastNomLongestSChanged();
    void headroomDegChanged();
    void headroomPartChanged();
    void cutbackMinChanged();

private:
    template<typename T> void update(T &field, const T &value, void (DashRide::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }
    void applyScales(const DashScales &next);
    void addSample(double powerW, double kmh, double nowMs);
    void updateEfficiency(double powerW, double kmh, double motorA, double erpm);
    void updateHeadroom(double nowMs);
    void updateRange();

    QPointer<RuxoInterface> mSession;
    DashInstruments mInstruments;
    Clock mClock;
    QString mEffMode = QStringLiteral("best");
    double mEffTargetWhKm = 15;
    double mBestWhKm = -1;
    bool mLearnsBest = false;
    QString mRatingsText;
    DashRatings mRatings;

    // The example the page reads before the first values.
    double mEngineTemp = 87;
    double mCtrlTemp = 71;
    double mPhaseA = 742;
    double mPowerKw = 12.6;
    double mSpeedKmh = 65.8;
    double mRpm = 8420;
    double mBattA = 68.3;
    double mBattPct = 82;
    double mPackV = 0;
    double mRegenA = 0;
    double mRegenKw = 0;
    QString mFault;
    double mTripKm = 243.7;
    double mTotalKm = 12457.3;
    DashScales mScales;

    double mWhKm = -1;
    int mWhKmSamples = 0;
    double mEfficiency = 0.72;
    double mRangeKm = -1;
    double mRideTopKmh = 0;
    double mRideKm = 0;
    double mRideWh = 0;
    double mRideS = 0;
    double mRideAvgKmh = 0;
    double mRideWhKm = 0;
    double mPastNomS = 0;
    double mPastNomRunS = 0;
    double mPastNomLongestS = 0;
    double mLastSampleMs = -1;
    double mOwnStartM = -1;
    double mHeadroomDeg = 14;
    QString mHeadroomPart = QStringLiteral("ctrl");
    double mCutbackMin = -1;
    // [ms, degrees] of the last minute, oldest first.
    struct HeadroomEntry
    {
        double ms;
        double deg;
    };
    std::deque<HeadroomEntry> mHeadroomLog;

    SampleHistory mPowerHist;
    SampleHistory mSpeedHist;
    SampleHistory mPhaseHist;
    SampleHistory mBattHist;
    SampleHistory mCtrlTempHist;
    SampleHistory mMotorTempHist;
    SampleHistory mRpmHist;
    SampleHistory mVoltsHist;
    SampleHistory mWhKmHist;
    SampleHistory mRangeHist;
    SampleHistory mHeadroomHist;
};

#endif // BRINDLOW_DASHBOARD_DASHRIDE_H
