// What the Logs page's charts, range bar, cursor and statistics read of the
// log analysis model.
#include "loganalysismodel.h"

#include "ridestats.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The whole map of choices is stored as one value under this key, so setSeriesShown() rewrites the
// map and resetSeries() removes it in one go.
const QString seriesKey = QStringLiteral("loganalysis_mobile/series");

// One chart: its title and the column keys that may share it. Keys a log does not have are
// skipped, so one definition can serve several log formats.
struct PanelDef
{
    QString title;
    QStringList keys;
};

// Related columns share a chart; keys of realtime-data logs and of the
// controller's own logs alike.
const QList<PanelDef> &panelTable()
{
    // The order of the entries is the order of the charts, and the order of the keys is the order
    // of the columns within a chart. A key listed in two entries would go to the earlier one,
    // because panels() lets a column be claimed once.
    static const QList<PanelDef> table = {
        {QStringLiteral("Speed"),
         {QStringLiteral("kmh_ruxo"), QStringLiteral("gnss_h_vel"), QStringLiteral("kmh_gnss")}},
        {QStringLiteral("Motor"),
         {QStringLiteral("RPM"), QStringLiteral("Duty"), QStringLiteral("erpm"), QStringLiteral("duty")}},
        {QStringLiteral("Current"),
         {QStringLiteral("Current"), QStringLiteral("Current In"), QStringLiteral("setup_curr_motor"),
          QStringLiteral("setup_curr_battery")}},
        {QStringLiteral("Power"), {QStringLiteral("setup_power")}},
        {QStringLiteral("Voltage"), {QStringLiteral("Input Voltage"), QStringLiteral("v_in")}},
        {QStringLiteral("Temperature"),
         {QStringLiteral("Temp Fet"), QStringLiteral("Temp Motor"), QStringLiteral("Temp Batt"),
          QStringLiteral("t_mosfet"), QStringLiteral("t_motor")}},
        {QStringLiteral("Battery"),
         {QStringLiteral("Batt"), QStringLiteral("soc"), QStringLiteral("cnt_wh"), QStringLiteral("cnt_ah")}},
        {QStringLiteral("Trip"),
         {QStringLiteral("trip_ruxo"), QStringLiteral("trip_ruxo_abs"), QStringLiteral("trip_gnss")}},
        {QStringLiteral("Elevation"), {QStringLiteral("gnss_alt")}},
        {QStringLiteral("IMU"), {QStringLiteral("roll"), QStringLiteral("pitch"), QStringLiteral("yaw")}},
        {QStringLiteral("FOC Currents"),
         {QStringLiteral("iq"), QStringLiteral("id"), QStringLiteral("iq-set"), QStringLiteral("id-set")}},
        {QStringLiteral("FOC Voltages"), {QStringLiteral("vq"), QStringLiteral("vd")}},
        {QStringLiteral("Aux"),
         {QStringLiteral("ADC1"), QStringLiteral("ADC2"), QStringLiteral("Power Factor"),
          QStringLiteral("fault")}},
        {QStringLiteral("Pedalling"), {QStringLiteral("pas_cadence"), QStringLiteral("pas_torque")}},
        {QStringLiteral("Assist Power"),
         {QStringLiteral("pas_rider_w"), QStringLiteral("pas_assist_w"), QStringLiteral("pas_measured_w")}},
        {QStringLiteral("PAS Output"), {QStringLiteral("pas_output"), QStringLiteral("pas_flags")}},
    };
    return table;
}

// One line of the ride's records. The keys are alternatives in order of preference, not columns to
// combine, and `highest` chooses between the largest and the smallest value.
struct PeakDef
{
    QString what;
    QStringList keys;
    bool highest;
    QString unit;
};

const QList<PeakDef> &peakTable()
{
    // Both battery current entries read the same columns: the one with `highest` true finds the
    // strongest draw, the one with false the most negative value, which is charge flowing back.
    // rideStats() compares `what` with the text "Most braking current", so renaming that entry
    // here means changing it there too.
    static const QList<PeakDef> table = {
        {QStringLiteral("Top speed"),
         {QStringLiteral("kmh_ruxo"), QStringLiteral("kmh_gnss")},
         true,
         QStringLiteral("km/h")},
        {QStringLiteral("Most power"), {QStringLiteral("setup_power")}, true, QStringLiteral("W")},
        {QStringLiteral("Most motor current"),
         {QStringLiteral("setup_curr_motor"), QStringLiteral("Current")},
         true,
         QStringLiteral("A")},
        {QStringLiteral("Most battery current"),
         {QStringLiteral("setup_curr_battery"), QStringLiteral("Current In")},
         true,
         QStringLiteral("A")},
        {QStringLiteral("Most braking current"),
         {QStringLiteral("setup_curr_battery"), QStringLiteral("Current In")},
         false,
         QStringLiteral("A")},
        {QStringLiteral("Lowest voltage"),
         {QStringLiteral("v_in"), QStringLiteral("Input Voltage")},
         false,
         QStringLiteral("V")},
        {QStringLiteral("Hottest controller"),
         {QStringLiteral("t_mosfet"), QStringLiteral("Temp Fet")},
         true,
         QStringLiteral("°C")},
        {QStringLiteral("Hottest motor"),
         {QStringLiteral("t_motor"), QStringLiteral("Temp Motor")},
         true,
         QStringLiteral("°C")},
    };
    return table;
}

// The first column keyed `key` that is not a time stamp, -1 when none.
int chartableColumn(const QList<LOG_HEADER> &headers, const QString &key)
{
    for (qsizetype c = 0; c < headers.size(); ++c) {
        if (headers[c].key == key && !headers[c].isTimeStamp)
            return int(c);
    }
    return -1;
}

} // namespace

// The index is the column's position in the headers and in each row, so it can be handed back as
// the `field` of envelope(). Time stamps are included here, marked by isTimeStamp, while series()
// leaves them out.
QVariantList LogAnalysisModel::fields() const
{
    QVariantList out;
    for (qsizetype c = 0; c < mData.headers.size(); ++c) {
        const LOG_HEADER &h = mData.headers[c];
        out.append(QVariantMap{{QStringLiteral("index"), int(c)},
                               {QStringLiteral("key"), h.key},
                               {QStringLiteral("name"), h.name},
                               {QStringLiteral("unit"), h.unit},
                               {QStringLiteral("precision"), h.precision},
                               {QStringLiteral("isTimeStamp"), h.isTimeStamp}});
    }
    return out;
}

// Indexes are still positions among all headers, so they have gaps where time stamps were skipped:
// with time stamps at 0 and 2, the list starts with 1 and 3.
QVariantList LogAnalysisModel::series() const
{
    QVariantList out;
    for (qsizetype c = 0; c < mData.headers.size(); ++c) {
        const LOG_HEADER &h = mData.headers[c];
        if (h.isTimeStamp)
            continue;
        out.append(QVariantMap{{QStringLiteral("index"), int(c)},
                               {QStringLiteral("key"), h.key},
                               {QStringLiteral("name"), h.name},
                               {QStringLiteral("shown"), seriesShown(int(c))}});
    }
    return out;
}

// A choice made by the user wins in both directions; without one, a column is shown when mCarries
// says it holds something. A column of zeros is therefore hidden at first but can be switched on,
// and an index outside the headers gives false.
bool LogAnalysisModel::seriesShown(int column) const
{
    if (column < 0 || column >= mData.headers.size())
        return false;
    const auto choice = mSeriesChoice.constFind(mData.headers[column].key);
    if (choice != mSeriesChoice.constEnd())
        return choice->toBool();
    return mCarries.value(column);
}

// The choice is kept by key rather than by index, so it still applies to a log whose columns stand
// in another order. A key the present log lacks is stored as well.
void LogAnalysisModel::setSeriesShown(const QString &key, bool shown)
{
    mSeriesChoice.insert(key, shown);
    QSettings().setValue(seriesKey, mSeriesChoice);
    // The cached charts must go before the signal is sent, or a listener that calls panels() at
    // once would get the old arrangement.
    mPanels.reset();
    Q_EMIT seriesChanged();
}

// Drops the choices in memory and in the settings together, after which seriesShown() falls back
// to mCarries for each column.
void LogAnalysisModel::resetSeries()
{
    mSeriesChoice.clear();
    QSettings().remove(seriesKey);
    mPanels.reset();
    Q_EMIT seriesChanged();
}

// Builds the charts in two passes, first the related columns of panelTable(), then the leftovers,
// and keeps the result until the choice of series resets it. The charts hold column indexes, not
// data, so zooming does not make them stale.
QVariantList LogAnalysisModel::panels() const
{
    if (mPanels)
        return *mPanels;
    const QList<LOG_HEADER> &headers = mData.headers;
    // Marks columns that the table has dealt with, so that the second pass does not give them a
    // chart of their own.
    QList<bool> claimed(headers.size(), false);
    QVariantList out;
    for (const PanelDef &def : panelTable()) {
        QVariantList fieldList;
        for (const QString &key : def.keys) {
            // The search goes on after a match, so two columns with the same key both land in this
            // chart.
            for (qsizetype c = 0; c < headers.size(); ++c) {
                if (claimed[c] || headers[c].key != key || headers[c].isTimeStamp)
                    continue;
                // Claimed before asking whether it is shown: a hidden column still belongs to this
                // chart and is not offered to a later one.
                claimed[c] = true;
                if (seriesShown(int(c)))
                    fieldList.append(int(c));
            }
        }
        // A chart whose columns are absent or hidden is dropped rather than shown empty.
        if (!fieldList.isEmpty())
            out.append(
                QVariantMap{{QStringLiteral("title"), def.title}, {QStringLiteral("fields"), fieldList}});
    }
    // Columns the table does not know each get their own chart, titled with the column's name and
    // in header order, so an unfamiliar log can still be plotted.
    for (qsizetype c = 0; c < headers.size(); ++c) {
        if (claimed[c] || headers[c].isTimeStamp || !seriesShown(int(c)))
            continue;
        out.append(QVariantMap{{QStringLiteral("title"), headers[c].name},
                               {QStringLiteral("fields"), QVariantList{int(c)}}});
    }
    mPanels = out;
    return out;
}

// The pair is half open: `first` is the first row inside, `second` the one after the last, with
// both t0 and t1 counted as inside. Times 0, 1, 2, 3 with t0 = 1 and t1 = 2 give {1, 3}. Equal
// values mean no row lies in the range, and with t0 <= t1 the end does not come before the
// beginning in either branch.
std::pair<qsizetype, qsizetype> LogAnalysisModel::rowsBetween(double t0, double t1) const
{
    // The binary searches need ascending times, which is why the sorted flag is tested first.
    if (mTimesSorted) {
        const auto begin = std::lower_bound(mTimes.cbegin(), mTimes.cend(), t0);
        const auto end = std::upper_bound(mTimes.cbegin(), mTimes.cend(), t1);
        return {begin - mTimes.cbegin(), end - mTimes.cbegin()};
    }
    // Times that step backwards (a day's clock going back) have no order to
    // search in: the first row at or after t0 and the first after t1.
    const auto begin = std::find_if(mTimes.cbegin(), mTimes.cend(), [t0](double t) { return t >= t0; });
    const auto end = std::find_if(mTimes.cbegin(), mTimes.cend(), [t1](double t) { return t > t1; });
    return {begin - mTimes.cbegin(), end - mTimes.cbegin()};
}

// Turns a time span into inclusive first and last rows and always leaves at least one row in view.
// With times 0, 1, 2, 3, a span of 1.2 to 1.8 holds no row: begin and end are both 2, so first is
// 2 and last is raised from 1 to 2.
void LogAnalysisModel::setViewRange(double t0, double t1)
{
    if (mTimes.isEmpty())
        return;
    const int n = int(mTimes.size());
    const auto [begin, end] = rowsBetween(t0, t1);
    // A t0 later than the last time gives begin = n, which is no row, so it is pulled back to n -
    // 1.
    const int first = std::clamp(int(begin), 0, n - 1);
    const int last = std::max(std::min(int(end) - 1, n - 1), first);
    // Small movements of the range bar often select the same rows; leaving here avoids cutting the
    // window again for nothing.
    if (first == mViewFirst && last == mViewLast)
        return;
    showRows(first, last);
}

// True as soon as the view leaves out a row at either end.
bool LogAnalysisModel::zoomed() const
{
    return loaded() && !mTimes.isEmpty() && (mViewFirst > 0 || mViewLast < mTimes.size() - 1);
}

// Reduces the rows of a time span to at most a low and a high per pixel column in one pass, so
// that short spikes survive when many rows share a pixel. Pixels without rows get no entry, which
// is why px is stored beside lo and hi.
LogAnalysisModel::Envelope LogAnalysisModel::envelopeOf(int field, double t0, double t1, int columns) const
{
    Envelope out;
    // Inverted infinities let the first value replace both. When no row is found they remain, so
    // min > max tells the caller there is nothing to scale by.
    out.min = std::numeric_limits<double>::infinity();
    out.max = -std::numeric_limits<double>::infinity();
    // Written as !(t0 < t1) so that NaN is refused along with an empty or reversed span; the
    // division for the scale relies on it.
    if (field < 0 || field >= mData.headers.size() || !(t0 < t1) || columns <= 0 || mTimes.isEmpty())
        return out;
    const auto [begin, end] = rowsBetween(t0, t1);
    const double scale = double(columns) / (t1 - t0);
    const double *times = mTimes.constData();
    int column = -1;
    double low = 0, high = 0;
    // Writes out the pixel column collected so far. A column of -1 means no row has been read yet,
    // so the first call adds nothing.
    const auto flush = [&] {
        if (column < 0)
            return;
        out.px.append(column);
        out.lo.append(low);
        out.hi.append(high);
    };
    for (qsizetype r = begin; r < end; ++r) {
        const double v = mData.rows[r].value(field);
        // A row exactly at t1 would fall one past the end: for 0 to 10 s over 100 columns, t = 10
        // gives 100 and is held at 99. The clamp also takes in rows outside the span, which can
        // occur between begin and end when times step backwards.
        const int c = std::clamp(int(std::floor((times[r] - t0) * scale)), 0, columns - 1);
        // A pixel is closed as soon as a row lands in another one. Sorted times give ascending px
        // without repeats; times that step back can list a pixel twice.
        if (c != column) {
            flush();
            column = c;
            low = high = v;
        } else {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        out.min = std::min(out.min, v);
        out.max = std::max(out.max, v);
    }
    // The last pixel has no following row to close it, so it is written here.
    flush();
    return out;
}

// The same envelope as plain lists for the page. px, lo and hi run in parallel and have n entries
// each; with n = 0, min and max are the infinities set by envelopeOf().
QVariantMap LogAnalysisModel::envelope(int field, double t0, double t1, int columns) const
{
    const Envelope env = envelopeOf(field, t0, t1, columns);
    QVariantList px, lo, hi;
    px.reserve(env.px.size());
    lo.reserve(env.px.size());
    hi.reserve(env.px.size());
    for (qsizetype i = 0; i < env.px.size(); ++i) {
        px.append(env.px[i]);
        lo.append(env.lo[i]);
        hi.append(env.hi[i]);
    }
    return {{QStringLiteral("n"), qint64(px.size())},
            {QStringLiteral("px"), px},
            {QStringLiteral("lo"), lo},
            {QStringLiteral("hi"), hi},
            {QStringLiteral("min"), env.min},
            {QStringLiteral("max"), env.max}};
}

// Time of the first row in view, on the scale of mTimes, which covers the whole log. Gives 0 when
// there is no such row.
double LogAnalysisModel::windowStart() const
{
    return mTimes.value(mViewFirst);
}

// Finds the row under the cursor. The caller's t is on the whole log's time scale, while
// sampleAt() counts from the first shown row, hence the subtraction. *row is left alone when false
// is returned.
bool LogAnalysisModel::windowSample(double t, QList<double> *row) const
{
    if (mData.shownRows.isEmpty() || mTimes.isEmpty())
        return false;
    const double start = windowStart();
    const double stop = mTimes.value(mViewLast);
    // A cursor outside the window is held at its edge. Times can step back, so stop may be less
    // than start, and std::clamp needs its bounds in order.
    t = std::clamp(t, start, std::max(start, stop));
    *row = mData.sampleAt(t - start);
    return true;
}

// Gives the names and formatted values in column order, or an empty list when there is no row to
// read. Columns without a name or a value at the end are left out.
QVariantList LogAnalysisModel::valuesAt(double t) const
{
    QList<double> row;
    if (!windowSample(t, &row))
        return {};
    const QStringList texts = mData.valueTexts(row);
    QVariantList out;
    for (qsizetype c = 0; c < texts.size() && c < mData.headers.size(); ++c) {
        out.append(QVariantMap{{QStringLiteral("name"), mData.headers[c].name},
                               {QStringLiteral("value"), texts[c]}});
    }
    return out;
}

// xy is written only when a row is found and positionOf() accepts its fix; a false return leaves
// it as it was.
bool LogAnalysisModel::positionAt(double t, double *xy) const
{
    QList<double> row;
    return windowSample(t, &row) && mData.positionOf(row, xy);
}

// Position columns alone are not enough: at least one fix in the window must have passed the tests
// for the trace.
bool LogAnalysisModel::hasPosition() const
{
    return mData.indGnssLat >= 0 && mData.indGnssLon >= 0 && !mData.trace.isEmpty();
}

// Read from what the load found: a column carries something when a row
// holds a value other than zero in it.
bool LogAnalysisModel::valuesAllZero() const
{
    // An unloaded log is not reported as all zero, so it can be told apart from a log that loaded
    // but has nothing in it.
    if (!loaded())
        return false;
    for (qsizetype c = 0; c < mData.headers.size(); ++c) {
        if (!mData.headers[c].isTimeStamp && mCarries.value(c))
            return false;
    }
    return true;
}

QList<QPointF> LogAnalysisModel::trackPoints() const
{
    QList<QPointF> out;
    out.reserve(mData.trace.size());
    for (const LogAnalysisData::TracePoint &p : mData.trace)
        out.append(QPointF(p.x, p.y));
    return out;
}

// One result is cached together with its unit system. Asking for the other system computes the
// rows anew and replaces it.
QVariantList LogAnalysisModel::statRows(bool imperial) const
{
    if (mStatRows && mStatRowsImperial == imperial)
        return *mStatRows;
    QVariantList out;
    const auto rows = mData.statRows(imperial);
    for (const auto &[name, value] : rows)
        out.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
    mStatRows = out;
    mStatRowsImperial = imperial;
    return out;
}

// Peaks and sprints are taken from all rows of the log, not from the window in view, so zooming
// does not change them. The result is computed once and then served from mRideStats.
QVariantMap LogAnalysisModel::rideStats() const
{
    if (mRideStats)
        return *mRideStats;
    const QList<LOG_HEADER> &headers = mData.headers;
    QVariantList peaks;
    for (const PeakDef &def : peakTable()) {
        int column = -1;
        // The first key with a column decides, even if that column turns out to hold only zeros;
        // later keys are not tried then.
        for (const QString &key : def.keys) {
            column = chartableColumn(headers, key);
            if (column >= 0)
                break;
        }
        if (column < 0)
            continue;
        bool any = false;
        double extreme = 0;
        for (const QList<double> &row : mData.rows) {
            const double v = row.value(column);
            // Zero is taken as no reading. Otherwise a voltage column of 0, 48.2, 46.9 would give
            // 0 as its lowest value instead of 46.9.
            if (v == 0 || std::isnan(v))
                continue;
            // The first reading is taken whatever its sign, since comparing it with the initial 0
            // would lose a maximum among negative values.
            if (!any || (def.highest ? v > extreme : v < extreme))
                extreme = v;
            any = true;
        }
        // Braking shows only where the battery current went below zero.
        if (!any || (def.what == QStringLiteral("Most braking current") && !(extreme < 0)))
            continue;
        peaks.append(QVariantMap{{QStringLiteral("what"), def.what},
                                 {QStringLiteral("value"), extreme},
                                 {QStringLiteral("unit"), def.unit}});
    }

    QVariantList sprints;
    int speedColumn = chartableColumn(headers, QStringLiteral("kmh_ruxo"));
    if (speedColumn < 0)
        speedColumn = chartableColumn(headers, QStringLiteral("kmh_gnss"));
    // Times and speeds are paired by index, so sprints are worked out only when there is one time
    // for each row.
    if (speedColumn >= 0 && mTimes.size() == mData.rows.size()) {
        QList<double> speeds;
        speeds.reserve(mData.rows.size());
        for (const QList<double> &row : mData.rows)
            speeds.append(row.value(speedColumn));
        // The speed columns are in km/h, as are the speed targets; the distances are in metres,
        // 201.17 being an eighth of a mile.
        const QList<std::pair<QString, double>> results = {
            {QStringLiteral("0-25 km/h"), RideStats::bestTimeToSpeed(mTimes, speeds, 25)},
            {QStringLiteral("0-45 km/h"), RideStats::bestTimeToSpeed(mTimes, speeds, 45)},
            {QStringLiteral("100 m"), RideStats::bestTimeToDistance(mTimes, speeds, 100)},
            {QStringLiteral("1/8 mile"), RideStats::bestTimeToDistance(mTimes, speeds, 201.17)},
        };
        for (const auto &[what, seconds] : results) {
            // Only a positive time is listed, so a target without one gets no line at all.
            if (seconds > 0)
                sprints.append(
                    QVariantMap{{QStringLiteral("what"), what}, {QStringLiteral("seconds"), seconds}});
        }
    }
    mRideStats = QVariantMap{{QStringLiteral("peaks"), peaks}, {QStringLiteral("sprints"), sprints}};
    return *mRideStats;
}
