/*
 * Builds the log table from realtime samples and supplies columns that another log lacks, above
 * all the distance travelled according to GNSS. loadRealtime() writes rows in a fixed column order
 * and computes the trip by fixed positions. generateMissingEntries() works on rows already loaded
 * and finds its columns through the indexes that updateInds() refreshes. Both paths share headers,
 * rows, enuReference and the outlier limits. The reference point has to be settled before a trip
 * is summed, because positions are converted to metres relative to it.
 */
#include "loganalysisdata.h"

#include "jumpfilter.h"
#include "session/geodesy.h"

#include <algorithm>
#include <cmath>

namespace {

// Positions of the converted realtime log's columns that the trip reads.
enum RealtimeColumn {
    // Zero-based positions in realtimeHeaders() and in the row built by appendRealtimeRow().
    // Inserting or moving a column before one of these means changing the number here as well.
    colTDayPos = 3,
    colTripGnss = 7,
    colLat = 45,
    colLon = 46,
    colAlt = 47,
    colHAcc = 49,
};

// Latitude, longitude and altitude used as the reference when no row offers a usable accuracy, so
// that conversions still have a defined origin.
constexpr double fallbackReference[3] = {57.71495867, 12.89134921, 220.0};
// An accuracy at or above this bound, in metres, does not qualify a row as the reference.
constexpr double referenceAccuracyBound = 100000.0;

// `relative` makes valueTexts() show the value less that of the first shown row; `time` makes it
// show a time of day and keeps the column out of the charts. Texts are read as UTF-8 because units
// such as "°C" go beyond ASCII.
LOG_HEADER header(const char *key, const char *name, const char *unit, int precision, bool relative = false,
                  bool time = false)
{
    LOG_HEADER h;
    h.key = QString::fromUtf8(key);
    h.name = QString::fromUtf8(name);
    h.unit = QString::fromUtf8(unit);
    h.precision = precision;
    h.isRelativeToFirst = relative;
    h.isTimeStamp = time;
    return h;
}

} // namespace

// The order here is a contract with appendRealtimeRow() and RealtimeColumn, as nothing checks that
// a value stands under its own header. The list is built on the first call and shared afterwards.
const QList<LOG_HEADER> &LogAnalysisData::realtimeHeaders()
{
    // Time stamps keep milliseconds: at 0 decimals a saved 20 Hz log would
    // round them to whole seconds.
    static const QList<LOG_HEADER> headers = {
        header("kmh_ruxo", "Speed RUXO", "km/h", 2),
        header("kmh_gnss", "Speed GNSS", "km/h", 2),
        header("t_day", "Time", "s", 3, false, true),
        header("t_day_pos", "Time GNSS", "s", 3, false, true),
        header("t_trip", "Time of trip", "s", 3, true, true),
        header("trip_ruxo", "Trip RUXO", "m", 3, true),
        header("trip_ruxo_abs", "Trip RUXO ABS", "m", 3, true),
        header("trip_gnss", "Trip GNSS", "m", 3, true),
        header("setup_curr_motor", "Current Motors", "A", 2),
        header("setup_curr_battery", "Current Battery", "A", 2),
        header("setup_power", "Power", "W", 0),
        header("erpm", "ERPM", "", 0),
        header("duty", "Duty", "%", 1),
        header("fault", "Fault Code", "", 0),
        header("v_in", "Input Voltage", "V", 2),
        header("soc", "Battery Level", "%", 1),
        header("t_mosfet", "Temp MOSFET", "°C", 1),
        header("t_motor", "Temp Motor", "°C", 1),
        header("cnt_ah", "Ah Used", "Ah", 3),
        header("cnt_ah_chg", "Ah Charged", "Ah", 3),
        header("cnt_wh", "Wh Used", "Wh", 3),
        header("cnt_wh_chg", "Wh Charged", "Wh", 3),
        header("id", "id", "A", 2),
        header("iq", "iq", "A", 2),
        header("vd", "vd", "V", 2),
        header("vq", "vq", "V", 2),
        header("t_mosfet_1", "Temp MOSFET 1", "°C", 1),
        header("t_mosfet_2", "Temp MOSFET 2", "°C", 1),
        header("t_mosfet_3", "Temp MOSFET 3", "°C", 1),
        header("position", "Motor Pos", "°", 1),
        header("roll", "Roll", "rad", 3),
        header("pitch", "Pitch", "rad", 3),
        header("yaw", "Yaw", "rad", 3),
        header("acc_x", "Accel X", "G", 2),
        header("acc_y", "Accel Y", "G", 2),
        header("acc_z", "Accel Z", "G", 2),
        header("gyro_x", "Gyro X", "°/s", 1),
        header("gyro_y", "Gyro Y", "°/s", 1),
        header("gyro_z", "Gyro Z", "°/s", 1),
        header("v1_curr_motor", "V1 Current", "A", 2),
        header("v1_curr_battery", "V1 Current Battery", "A", 2),
        header("v1_cnt_ah", "V1 Ah Used", "Ah", 3),
        header("v1_cnt_ah_chg", "V1 Ah Charged", "Ah", 3),
        header("v1_cnt_wh", "V1 Wh Used", "Wh", 3),
        header("v1_cnt_wh_chg", "V1 Wh Charged", "Wh", 3),
        header("gnss_lat", "Latitude", "°", 6),
        header("gnss_lon", "Longitude", "°", 6),
        header("gnss_alt", "Altitude", "m", 2),
        header("gnss_v_vel", "V. Speed GNSS", "km/h", 2),
        header("gnss_h_acc", "H. Accuracy GNSS", "m", 2),
        header("gnss_v_acc", "V. Accuracy GNSS", "m", 2),
        header("num_ruxo", "RUXO num", "", 0),
    };
    return headers;
}

// Adds one value per header, in the same order, converted to the header's unit: 10 m/s becomes 36
// km/h, 1500 ms becomes 1.5 s and a duty of 0.5 becomes 50 %. valTime is written twice, once as
// the time of day and once for the trip time, which is shown relative to the first row. A negative
// posTime stays negative and so still marks a sample without a fix.
void LogAnalysisData::appendRealtimeRow(QList<double> &row, const LOG_DATA &s)
{
    const MC_VALUES &v = s.values;
    const SETUP_VALUES &st = s.setupValues;
    const IMU_VALUES &imu = s.imuValues;
    row.append({st.speed * 3.6,
                s.gVel * 3.6,
                s.valTime / 1000.0,
                s.posTime / 1000.0,
                s.valTime / 1000.0,
                st.tachometer,
                st.tachometer_abs,
                0.0, // the GNSS trip, filled in once every fix is known
                st.current_motor,
                st.current_in,
                st.current_in * v.v_in,
                v.rpm,
                v.duty_now * 100.0,
                double(v.fault_code),
                v.v_in,
                st.battery_level * 100.0,
                v.temp_mos,
                v.temp_motor,
                st.amp_hours,
                st.amp_hours_charged,
                st.watt_hours,
                st.watt_hours_charged,
                v.id,
                v.iq,
                v.vd,
                v.vq,
                v.temp_mos_1,
                v.temp_mos_2,
                v.temp_mos_3,
                v.position,
                imu.roll,
                imu.pitch,
                imu.yaw,
                imu.accX,
                imu.accY,
                imu.accZ,
                imu.gyroX,
                imu.gyroY,
                imu.gyroZ,
                v.current_motor,
                v.current_in,
                v.amp_hours,
                v.amp_hours_charged,
                v.watt_hours,
                v.watt_hours_charged,
                s.lat,
                s.lon,
                s.alt,
                s.vVel * 3.6,
                s.hAcc,
                s.vAcc,
                double(st.num_ruxos)});
}

// Replaces whatever log was held. The rows must be complete before the trip is computed, since its
// reference is chosen from all of them; the trip uses fixed positions, so it does not have to wait
// for updateInds().
void LogAnalysisData::loadRealtime(const QList<LOG_DATA> &data)
{
    clearLog();
    headers = realtimeHeaders();
    rows.reserve(data.size());
    for (const LOG_DATA &sample : data) {
        QList<double> row;
        row.reserve(headers.size());
        appendRealtimeRow(row, sample);
        rows.append(std::move(row));
    }
    computeRealtimeTrip();
    updateInds();
}

// The reference moves to the most accurate fix; the trip then adds the
// horizontal steps between accepted fixes. A sample has a fix when its
// "t_day_pos" (the fix time) is not negative.
void LogAnalysisData::computeRealtimeTrip()
{
    if (rows.isEmpty())
        return;
    // Row 0 stands until a row with a fix and a positive accuracy beats it. An accuracy of zero or
    // less counts as unknown: with fixes of accuracy 0, 5, 3 and 4 the choice moves to row 1 and
    // then stays at row 2.
    qsizetype best = 0;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QList<double> &r = rows[i];
        if (r[colTDayPos] >= 0 && r[colHAcc] > 0 &&
            (r[colHAcc] < rows[best][colHAcc] || rows[best][colHAcc] <= 0))
            best = i;
    }
    const QList<double> &b = rows[best];
    // Row 0 may have been kept without having a fix, in which case the reference is left as it
    // was.
    if (b[colTDayPos] >= 0) {
        enuReference[0] = b[colLat];
        enuReference[1] = b[colLon];
        enuReference[2] = b[colAlt];
    }

    double trip = 0;
    bool hasLast = false;
    double last[3] = {0, 0, 0};
    for (QList<double> &r : rows) {
        bool candidate = r[colTDayPos] >= 0;
        // With the filter on, a fix must be accurate enough and lie within maxDistKm of the best
        // fix; the factor 1000 turns kilometres into metres.
        if (candidate && filterOutliers) {
            candidate =
                r[colHAcc] < maxHAcc && Geodesy::distLlhToLlh(r[colLat], r[colLon], r[colAlt], b[colLat],
                                                              b[colLon], b[colAlt]) < maxDistKm * 1000.0;
        }
        if (candidate) {
            const double llh[3] = {r[colLat], r[colLon], r[colAlt]};
            double enu[3];
            Geodesy::llhToEnu(enuReference, llh, enu);
            // The first accepted fix has nothing to measure from and adds nothing. Later steps
            // start at the last accepted fix, so a gap is bridged by a straight line.
            if (hasLast)
                trip += horizontal(last, enu);
            std::copy(enu, enu + 3, last);
            hasLast = true;
        }
        // Rows without an accepted fix carry the total on. For fixes at 0, 10, one rejected and 30
        // m along a line, the column reads 0, 10, 10, 30.
        r[colTripGnss] = trip;
    }
}

// Leaves out the third component, so that noise in the altitude does not lengthen the trip.
double LogAnalysisData::horizontal(const double *a, const double *b)
{
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Completes a log in dependent steps: a sample column if there is no time of day, then the
// reference point, then the trip, which needs both positions and reference. Each added column goes
// to the headers and to every row alike, to keep the two in step.
void LogAnalysisData::generateMissingEntries()
{
    updateInds();
    if (indTDay < 0) {
        headers.append(header("t_day", "Sample", "", 0));
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i].append(double(i));
    }
    // The column just added is known to timeColumn() only after the indexes are refreshed.
    updateInds();
    if (indGnssLat < 0 || indGnssLon < 0)
        return;

    qsizetype best = -1;
    if (indGnssHAcc >= 0) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const double acc = rows[i].value(indGnssHAcc);
            // The comparison is strict, so among equally accurate rows the first one is kept.
            // Accuracies of 0, 8, 3 and 3 select row 2.
            if (acc > 0 && acc < referenceAccuracyBound && (best < 0 || acc < rows[best].value(indGnssHAcc)))
                best = i;
        }
    }
    if (best >= 0) {
        const QList<double> &r = rows[best];
        enuReference[0] = r.value(indGnssLat);
        enuReference[1] = r.value(indGnssLon);
        // A log without altitude uses 0 here, as rowFix() does for its rows, so the heights agree.
        enuReference[2] = indGnssAlt >= 0 ? r.value(indGnssAlt) : 0.0;
    } else {
        std::copy(fallbackReference, fallbackReference + 3, enuReference);
    }

    if (indTripGnss < 0) {
        headers.append(header("trip_gnss", "Trip GNSS", "m", 3, true));
        // The cells have to exist before computeTripGnss() runs, because it writes to them by
        // index and does not append.
        for (QList<double> &r : rows)
            r.append(0.0);
        updateInds();
        computeTripGnss();
    } else if (tripNeedsComputing()) {
        computeTripGnss();
    }
    updateInds();
}

// A trip column brought along is kept unless it is empty of information
// (one row, or one value throughout) or holds a step the filter forbids.
bool LogAnalysisData::tripNeedsComputing() const
{
    if (rows.isEmpty())
        return false;
    if (rows.size() == 1)
        return true;
    const double first = rows.first().value(indTripGnss);
    // A column stuck at one value says nothing about distance, whatever that value is.
    if (std::all_of(rows.cbegin(), rows.cend(),
                    [&](const QList<double> &r) { return r.value(indTripGnss) == first; }))
        return true;
    if (!filterOutliers)
        return false;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // Steps are judged in both directions. With maxDistKm = 1, a change from 200 to 1300 m
        // between neighbouring rows has the trip computed again, while one of exactly 1000 m does
        // not.
        if (std::abs(rows[i].value(indTripGnss) - rows[i - 1].value(indTripGnss)) > maxDistKm * 1000.0)
            return true;
    }
    return false;
}

// llh is filled in either case, with 0 for a missing column; the return value tells whether both
// latitude and longitude exist. It does not judge the fix, so accuracy and distance are for the
// caller to test.
bool LogAnalysisData::rowFix(const QList<double> &row, double *llh) const
{
    llh[0] = row.value(indGnssLat);
    llh[1] = row.value(indGnssLon);
    llh[2] = indGnssAlt >= 0 ? row.value(indGnssAlt) : 0.0;
    return indGnssLat >= 0 && indGnssLon >= 0;
}

// The time of day is preferred, with the fix time as second choice. The result is -1 when the log
// has neither.
int LogAnalysisData::timeColumn() const
{
    return indTDay >= 0 ? indTDay : indTDayPos;
}

// Sums the trip for logs whose column positions vary. Unlike computeRealtimeTrip(), it leaves the
// size of each step to a JumpFilter, which is given the time along with the position.
void LogAnalysisData::computeTripGnss()
{
    const int timeCol = timeColumn();
    // The filter is switched on only when there is a time column to feed it; otherwise it would be
    // judging steps by a constant time.
    JumpFilter jumps(filterOutliers && timeCol >= 0);
    double trip = 0;
    for (QList<double> &r : rows) {
        const double acc = indGnssHAcc >= 0 ? r.value(indGnssHAcc) : 0.0;
        double llh[3];
        rowFix(r, llh);
        // A fix needs a positive accuracy. In a log without an accuracy column no row qualifies,
        // and the trip stays 0 throughout.
        bool candidate = indGnssHAcc >= 0 && acc > 0;
        if (candidate && filterOutliers) {
            candidate =
                acc < maxHAcc && Geodesy::distLlhToLlh(llh[0], llh[1], llh[2], enuReference[0],
                                                       enuReference[1], enuReference[2]) < maxDistKm * 1000.0;
        }
        if (candidate) {
            double enu[3];
            Geodesy::llhToEnu(enuReference, llh, enu);
            trip += jumps.offer(enu[0], enu[1], timeCol >= 0 ? r.value(timeCol) : 0.0).added;
        }
        // Written for rejected rows too, so the column has a value in every row.
        r[indTripGnss] = trip;
    }
}
