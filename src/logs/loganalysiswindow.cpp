/*
 * Cuts the loaded rows to a window and answers what is asked about it: times, the row at a moment,
 * display texts, positions and statistics. truncate() comes first, as it fills shownRows and the
 * trace, and most of the other methods read shownRows. Positions are metres from enuReference,
 * which must therefore be set before the cut. Times of day may pass midnight within a log, so a
 * negative difference has one day added. placeLiveFix() stands apart and works from its arguments
 * alone.
 */
#include "loganalysisdata.h"

#include "jumpfilter.h"
#include "protocol/faultcodes.h"
#include "session/geodesy.h"

#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr double secondsPerDay = 86400.0;
constexpr double msPerDay = 86400000.0;
// The highest code given a name; a double, so that a cell can be compared before it is turned into
// an int.
constexpr double maxFaultCode = 34;
constexpr int faultPrefixLength = 11; // "FAULT_CODE_"
// Horizontal distance in metres beyond which placeLiveFix() no longer places a fix relative to the
// reference.
constexpr double farFromReference = 10000.0;

// Milliseconds since midnight as "hh:mm:ss.zzz". The value is reduced to one
// day in floating point first: a cell from a file may hold any double.
QString timeOfDayMsText(double wholeMs)
{
    double ms = std::fmod(wholeMs, msPerDay);
    // The remainder of an infinite value is NaN, which has no meaningful int; it is shown as
    // midnight.
    if (!std::isfinite(ms))
        ms = 0;
    // std::fmod keeps the sign, so times before midnight come out negative: -1000 ms becomes
    // 86399000 and reads "23:59:59.000".
    if (ms < 0)
        ms += msPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("hh:mm:ss.zzz"));
}

QString timeOfDayText(double seconds)
{
    // Cuts off fractions of a millisecond instead of rounding: 1.2345 s reads "00:00:01.234".
    return timeOfDayMsText(std::trunc(seconds * 1000.0));
}

QString faultText(double value)
{
    const double code = std::round(value);
    // The range is tested on the double, since converting NaN or a huge cell to int would be
    // undefined. Such values fail the test and are shown as UNKNOWN with their number.
    if (code >= 0 && code <= maxFaultCode)
        return faultCodeName(int(code)).mid(faultPrefixLength);
    return QStringLiteral("UNKNOWN (%1)").arg(QString::number(code, 'g', QLocale::FloatingPointShortest));
}

} // namespace

// Start and end are fractions of the log by row count, not by time. Each row inside goes to
// shownRows, and its fix goes to the trace if it passes the tests in turn.
void LogAnalysisData::truncate(double start, double end)
{
    shownRows.clear();
    trace.clear();
    const qsizetype n = rows.size();
    const int timeCol = timeColumn();
    JumpFilter jumps(filterOutliers && timeCol >= 0);
    const bool fixTimeTest = indTDayPos >= 0 && indGnssHAcc >= 0;
    bool hasLastFix = false;
    double lastFixMs = 0;

    // Counting from 1 gives the last row the fraction 1. With 4 rows, start = 0.5 and end = 1 keep
    // rows 2, 3 and 4, and start = 0 keeps the first row too.
    for (qsizetype k = 1; k <= n; ++k) {
        const double at = double(k) / double(n);
        if (at < start || at > end)
            continue;
        const QList<double> &row = rows[k - 1];
        // Added before the fix is examined, so a row without a usable position still appears in
        // charts and statistics.
        shownRows.append(row);

        if (fixTimeTest) {
            const double acc = row.value(indGnssHAcc);
            // Written as negated comparisons so that a NaN accuracy is rejected as well.
            if (!(acc > 0) || (filterOutliers && !(acc < maxHAcc)))
                continue;
            const double fixMs = std::trunc(row.value(indTDayPos) * 1000.0);
            // Samples can come faster than fixes and repeat the last one; the same fix time in
            // whole milliseconds adds no second point.
            if (hasLastFix && fixMs == lastFixMs)
                continue;
            hasLastFix = true;
            lastFixMs = fixMs;
        }
        double llh[3];
        if (!rowFix(row, llh))
            continue;
        // Both heights are given as 0, so an altitude error cannot push a fix over the limit.
        if (filterOutliers && !(Geodesy::distLlhToLlh(llh[0], llh[1], 0, enuReference[0], enuReference[1],
                                                      0) < maxDistKm * 1000.0))
            continue;
        double enu[3];
        Geodesy::llhToEnu(enuReference, llh, enu);
        // Offered last, so that fixes already turned down do not become a point from which later
        // jumps are judged.
        if (!jumps.offer(enu[0], enu[1], timeCol >= 0 ? row.value(timeCol) : 0.0).accepted)
            continue;
        TracePoint p;
        p.x = enu[0];
        p.y = enu[1];
        p.hasTime = indTDay >= 0;
        if (p.hasTime)
            p.timeText = QStringLiteral("%1").arg(row.value(indTDay), 0, 'g', 6);
        trace.append(p);
    }
}

// One time per shown row, in seconds from the first row whose time is not negative. Rows before
// that one get 0. Across midnight, 86390 followed by 10 gives 0 and 20.
QList<double> LogAnalysisData::times() const
{
    QList<double> out;
    out.reserve(shownRows.size());
    bool hasOrigin = false;
    double origin = 0;
    for (const QList<double> &row : shownRows) {
        // Without a time column the rows are simply numbered 1, 2, 3 and so on.
        if (indTDay < 0) {
            out.append(double(out.size() + 1));
            continue;
        }
        const double t = row.value(indTDay);
        if (!hasOrigin && t >= 0) {
            hasOrigin = true;
            origin = t;
        }
        if (!hasOrigin) {
            out.append(0.0);
            continue;
        }
        double d = t - origin;
        if (d < 0)
            d += secondsPerDay;
        out.append(d);
    }
    return out;
}

// Returns the first shown row at least t seconds after the window's first row, by a scan from the
// start. With rows at 0, 1 and 2 s, t = 1.2 gives the third. The first row is the answer when none
// is late enough or there is no time column.
QList<double> LogAnalysisData::sampleAt(double t) const
{
    if (shownRows.isEmpty())
        return {};
    if (indTDay >= 0) {
        const double first = shownRows.first().value(indTDay);
        for (const QList<double> &row : shownRows) {
            double d = row.value(indTDay) - first;
            if (d < 0)
                d += secondsPerDay;
            if (d >= t)
                return row;
        }
    }
    return shownRows.first();
}

// The row is read against the first shown row, so relative columns such as the trip start from 0
// in each window.
QStringList LogAnalysisData::valueTexts(const QList<double> &row) const
{
    QStringList out;
    if (shownRows.isEmpty())
        return out;
    const QList<double> &first = shownRows.first();
    for (qsizetype c = 0; c < row.size(); ++c) {
        const LOG_HEADER h = headers.value(c);
        double v = row[c];
        if (h.isRelativeToFirst) {
            v -= first.value(c);
            // Only times wrap at midnight; a trip that runs backwards keeps its negative value.
            if (v < 0 && h.isTimeStamp)
                v += secondsPerDay;
        }
        // Fault columns are tested first, as their codes are to be named rather than printed with
        // a unit.
        if (faultColumns.contains(int(c)))
            out.append(faultText(v));
        else if (h.isTimeStamp)
            out.append(timeOfDayText(v));
        else
            out.append(QString::number(v, 'f', std::clamp(h.precision, 0, maxPrecision)) + QLatin1Char(' ') +
                       h.unit);
    }
    return out;
}

// Applies the accuracy and distance tests of truncate() to a single row. The jump filter is left
// out because it depends on the rows before. xy is written only on success.
bool LogAnalysisData::positionOf(const QList<double> &row, double *xy) const
{
    if (indGnssHAcc >= 0) {
        const double acc = row.value(indGnssHAcc);
        if (!(acc > 0) || (filterOutliers && !(acc < maxHAcc)))
            return false;
    }
    double llh[3];
    if (!rowFix(row, llh))
        return false;
    if (filterOutliers &&
        !(Geodesy::distLlhToLlh(llh[0], llh[1], 0, enuReference[0], enuReference[1], 0) < maxDistKm * 1000.0))
        return false;
    double enu[3];
    Geodesy::llhToEnu(enuReference, llh, enu);
    xy[0] = enu[0];
    xy[1] = enu[1];
    return true;
}

// Looks at the whole log, not the window, and stops at the first value found. A log without rows
// counts as all zero.
bool LogAnalysisData::valuesAllZero() const
{
    for (const QList<double> &row : rows) {
        for (int i = 0; i < row.size() && i < headers.size(); ++i) {
            if (!headers.at(i).isTimeStamp && row.at(i) != 0.0)
                return false;
        }
    }
    return true;
}

// Most figures are the last shown row less the first, so counters that did not start at 0 do no
// harm. Fewer than two rows give no statistics.
QList<QPair<QString, QString>> LogAnalysisData::statRows(bool imperial) const
{
    QList<QPair<QString, QString>> out;
    if (shownRows.size() < 2)
        return out;
    const QList<double> &first = shownRows.first();
    const QList<double> &last = shownRows.last();
    // A missing column counts as no change, so its line reads 0.00 and is not left out.
    const auto diff = [&](int col) { return col >= 0 ? last.value(col) - first.value(col) : 0.0; };
    const auto fixed = [](double v) { return QString::number(v, 'f', 2); };

    double totalMs = 0;
    if (indTDay >= 0) {
        totalMs = std::trunc(diff(indTDay) * 1000.0);
        if (totalMs < 0)
            totalMs += msPerDay;
    }
    const double s = totalMs / 1000.0;
    const double whUsed = diff(indCntWh) - diff(indCntWhChg);
    // Net energy over distance: 150 Wh used, 10 Wh charged and 7000 m give 20.00 wh/km. Without
    // forward distance there is nothing to divide by, and a dash is shown.
    const auto efficiency = [&](double d) {
        return d > 0 ? fixed(whUsed / (d / 1000.0)) + QStringLiteral(" wh/km") : QStringLiteral("-");
    };
    const double dist = diff(indTripRuxo);
    const double distAbs = diff(indTripRuxoAbs);
    const double distGnss = diff(indTripGnss);

    out.append({QStringLiteral("Samples"), QString::number(shownRows.size())});
    out.append({QStringLiteral("Total Time"), timeOfDayMsText(totalMs)});
    out.append({QStringLiteral("Distance"), fixed(dist) + QStringLiteral(" m")});
    out.append({QStringLiteral("Distance ABS"), fixed(distAbs) + QStringLiteral(" m")});
    out.append({QStringLiteral("Distance GNSS"), fixed(distGnss) + QStringLiteral(" m")});
    out.append({QStringLiteral("Wh"), fixed(diff(indCntWh)) + QStringLiteral(" Wh")});
    out.append({QStringLiteral("Wh Charged"), fixed(diff(indCntWhChg)) + QStringLiteral(" Wh")});
    out.append({QStringLiteral("Ah"), fixed(diff(indCntAh)) + QStringLiteral(" Ah")});
    out.append({QStringLiteral("Ah Charged"), fixed(diff(indCntAhChg)) + QStringLiteral(" Ah")});
    // Metres over seconds times this factor: 100 m in 10 s gives 36.00 km/h or 22.37 mph.
    const double speedFactor = imperial ? 3.6 * 0.621371192 : 3.6; // from m/s
    const QString speedUnit = imperial ? QStringLiteral(" mph") : QStringLiteral(" km/h");
    out.append({QStringLiteral("Avg Speed"), fixed(distAbs * speedFactor / s) + speedUnit});
    out.append({QStringLiteral("Avg Speed GNSS"), fixed(distGnss * speedFactor / s) + speedUnit});
    out.append({QStringLiteral("Efficiency"), efficiency(distAbs)});
    out.append({QStringLiteral("Efficiency GNSS"), efficiency(distGnss)});
    out.append(
        {QStringLiteral("Avg Sample Rate"), fixed(double(shownRows.size()) / s) + QStringLiteral(" Hz")});
    return out;
}

// Returns 0 for a fix the filter refuses, leaving xy untouched, 1 for a placed fix and 2 for one
// too far from the reference, with xy set to the origin. The limits come from the parameters, not
// from the log's own settings.
int LogAnalysisData::placeLiveFix(const GNSS_DATA &fix, const double *reference, bool filterOutliers,
                                  double maxHAcc, double maxDistKm, double *xy)
{
    if (filterOutliers) {
        // The live fix is judged by hdop times 5 as its accuracy in metres: an hdop of 2 counts as
        // 10 m.
        if (fix.hdop * 5.0 > maxHAcc)
            return 0;
        if (Geodesy::distLlhToLlh(fix.lat, fix.lon, fix.height, reference[0], reference[1], reference[2]) >
            maxDistKm * 1000.0)
            return 0;
    }
    const double llh[3] = {fix.lat, fix.lon, fix.height};
    double enu[3];
    Geodesy::llhToEnu(reference, llh, enu);
    // Tested with the filter off as well, so a far fix does not stretch the map.
    if (std::sqrt(enu[0] * enu[0] + enu[1] * enu[1]) > farFromReference) {
        xy[0] = 0;
        xy[1] = 0;
        return 2;
    }
    xy[0] = enu[0];
    xy[1] = enu[1];
    return 1;
}
