/*
 * Defines the realtime log as text, in both directions. headerLine and appendRow produce a file;
 * parse takes one apart by passing each line through a LineReader, which splits it and tells
 * headers, rows and lines to skip apart, and by handing the rows to parseRow. The reader carries
 * state from line to line, so each file needs a fresh one and its lines in order. Columns are
 * known by position alone, which ties the name table, the writer and the parser to one order.
 */
#include "rtlogformat.h"

#include <cstring>
#include <utility>

#include <QTimeZone>

#include <array>
#include <cmath>
#include <limits>

namespace RtLogFormat {
namespace {

// The order is the file format: a name's index is the token index that appendRow writes and
// parseRow reads. New columns belong at the end, since older files are recognised by their first
// names and read by their length.
constexpr std::array<const char *, columnCount> columnNames = {
    "ms_today",
    "input_voltage",
    "temp_mos_max",
    "temp_mos_1",
    "temp_mos_2",
    "temp_mos_3",
    "temp_motor",
    "current_motor",
    "current_in",
    "d_axis_current",
    "q_axis_current",
    "erpm",
    "duty_cycle",
    "amp_hours_used",
    "amp_hours_charged",
    "watt_hours_used",
    "watt_hours_charged",
    "tachometer",
    "tachometer_abs",
    "encoder_position",
    "fault_code",
    "ruxo_id",
    "d_axis_voltage",
    "q_axis_voltage",
    "ms_today_setup",
    "amp_hours_setup",
    "amp_hours_charged_setup",
    "watt_hours_setup",
    "watt_hours_charged_setup",
    "battery_level",
    "battery_wh_tot",
    "current_in_setup",
    "current_motor_setup",
    "speed_meters_per_sec",
    "tacho_meters",
    "tacho_abs_meters",
    "num_ruxos",
    "ms_today_imu",
    "roll",
    "pitch",
    "yaw",
    "accX",
    "accY",
    "accZ",
    "gyroX",
    "gyroY",
    "gyroZ",
    "gnss_posTime",
    "gnss_lat",
    "gnss_lon",
    "gnss_alt",
    "gnss_gVel",
    "gnss_vVel",
    "gnss_hAcc",
    "gnss_vAcc",
    "pas_cadence",
    "pas_torque_nm",
    "pas_rider_watts",
    "pas_assist_watts",
    "pas_output_rel",
    "pas_flags",
};

// Tokens from 22 on are read only from lines this long (they were added in
// two steps, and older files stop short).
constexpr int minTokensForSetupImuGnss = 55;
constexpr int minTokensForPas = 61;
// Counts the tokens up to and including ruxo_id, the columns that parseRow reads from every row.
constexpr int minTokensForRow = 22;

// Six significant digits in the shortest form, as printf's %g, but always
// with a point: printf follows the process locale, which Qt sets from the
// environment.
void appendG(QByteArray &out, double v)
{
    // For example, 12345.678 is written as 12345.7 and 1234567 as 1.23457e+06.
    out.append(QByteArray::number(v, 'g', 6));
    out.append(';');
}

void appendFixed(QByteArray &out, double v)
{
    // Positions need fixed decimals: with six significant digits a latitude of 57.12345678 would
    // shrink to 57.1235, a step of about 11 metres.
    out.append(QByteArray::number(v, 'f', 8));
    out.append(';');
}

void appendInt(QByteArray &out, qint64 v)
{
    out.append(QByteArray::number(v));
    out.append(';');
}

int toInt(QByteArrayView token)
{
    bool ok = false;
    // Read in 64 bits first, so that a number too large for int, such as 3000000000, is noticed
    // and gives 0 instead of wrapping. Empty tokens and fractions such as 12.5 give 0 too.
    const qint64 v = token.trimmed().toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return 0;
    return int(v);
}

// A token that is not a finite number reads as 0: a damaged cell must not
// carry NaN or infinity into the plots and sums built on the samples.
double toDouble(QByteArrayView token)
{
    bool ok = false;
    const double v = token.trimmed().toDouble(&ok);
    // The conversion accepts "nan" and "inf" as valid numbers, so ok alone is not enough.
    return ok && std::isfinite(v) ? v : 0.0;
}

} // namespace

QByteArray headerLine()
{
    QByteArray out;
    out.reserve(1024);
    for (const char *name : columnNames) {
        out.append(name);
        // The separator follows the last name as well, just as it follows the last value of a row.
        out.append(';');
    }
    out.append('\n');
    return out;
}

void appendRow(QByteArray &out, const LOG_DATA &s)
{
    // Appends to whatever the buffer holds, so the caller clears it between rows. The calls below
    // must follow the order of columnNames, and each ends its own cell with a separator.
    const MC_VALUES &v = s.values;
    const SETUP_VALUES &st = s.setupValues;
    const IMU_VALUES &imu = s.imuValues;

    appendInt(out, s.valTime);
    for (double d : {v.v_in, v.temp_mos, v.temp_mos_1, v.temp_mos_2, v.temp_mos_3, v.temp_motor,
                     v.current_motor, v.current_in, v.id, v.iq, v.rpm, v.duty_now, v.amp_hours,
                     v.amp_hours_charged, v.watt_hours, v.watt_hours_charged})
        appendG(out, d);
    appendInt(out, v.tachometer);
    appendInt(out, v.tachometer_abs);
    appendG(out, v.position);
    appendInt(out, v.fault_code);
    appendInt(out, v.ruxo_id);
    appendG(out, v.vd);
    appendG(out, v.vq);

    appendInt(out, s.aux1);
    for (double d :
         {st.amp_hours, st.amp_hours_charged, st.watt_hours, st.watt_hours_charged, st.battery_level,
          st.battery_wh, st.current_in, st.current_motor, st.speed, st.tachometer, st.tachometer_abs})
        appendG(out, d);
    appendInt(out, st.num_ruxos);

    appendInt(out, s.aux2);
    for (double d :
         {imu.roll, imu.pitch, imu.yaw, imu.accX, imu.accY, imu.accZ, imu.gyroX, imu.gyroY, imu.gyroZ})
        appendG(out, d);

    appendInt(out, s.posTime);
    // The pas values share the fixed format of the position, not the short one used for the other
    // measurements.
    for (double d : {s.lat, s.lon, s.alt, s.gVel, s.vVel, s.hAcc, s.vAcc, v.pas_cadence, v.pas_torque,
                     v.pas_rider_power, v.pas_assist_power, v.pas_output})
        appendFixed(out, d);
    appendInt(out, v.pas_flags);
    out.append('\n');
}

LOG_DATA parseRow(const Tokens &t)
{
    LOG_DATA s;
    MC_VALUES &v = s.values;
    const int n = int(t.size());
    // Too short for even the oldest layout: the sample is returned with its defaults.
    if (n < minTokensForRow)
        return s;

    // k moves through the tokens in file order, so adding, dropping or swapping one read shifts
    // every value after it.
    int k = 0;
    s.valTime = toInt(t[k++]);
    for (double *d : {&v.v_in, &v.temp_mos, &v.temp_mos_1, &v.temp_mos_2, &v.temp_mos_3, &v.temp_motor,
                      &v.current_motor, &v.current_in, &v.id, &v.iq, &v.rpm, &v.duty_now, &v.amp_hours,
                      &v.amp_hours_charged, &v.watt_hours, &v.watt_hours_charged})
        *d = toDouble(t[k++]);
    v.tachometer = toInt(t[k++]);
    v.tachometer_abs = toInt(t[k++]);
    v.position = toDouble(t[k++]);
    const int fault = toInt(t[k++]);
    // Casting an unknown number would give an enum value without a meaning, so anything out of
    // range becomes 0.
    v.fault_code = mc_fault_code(fault < 0 || fault > maxFaultCode ? 0 : fault);
    v.ruxo_id = toInt(t[k++]);

    // Groups that the line is too short for keep their defaults.
    if (n >= minTokensForSetupImuGnss) {
        SETUP_VALUES &st = s.setupValues;
        IMU_VALUES &imu = s.imuValues;
        v.vd = toDouble(t[k++]);
        v.vq = toDouble(t[k++]);
        s.aux1 = toInt(t[k++]);
        for (double *d : {&st.amp_hours, &st.amp_hours_charged, &st.watt_hours, &st.watt_hours_charged,
                          &st.battery_level, &st.battery_wh, &st.current_in, &st.current_motor, &st.speed,
                          &st.tachometer, &st.tachometer_abs})
            *d = toDouble(t[k++]);
        st.num_ruxos = toInt(t[k++]);
        s.aux2 = toInt(t[k++]);
        for (double *d : {&imu.roll, &imu.pitch, &imu.yaw, &imu.accX, &imu.accY, &imu.accZ, &imu.gyroX,
                          &imu.gyroY, &imu.gyroZ})
            *d = toDouble(t[k++]);
        s.posTime = toInt(t[k++]);
        for (double *d : {&s.lat, &s.lon, &s.alt, &s.gVel, &s.vVel, &s.hAcc, &s.vAcc})
            *d = toDouble(t[k++]);
    }
    if (n >= minTokensForPas) {
        // The index at which the previous block stops: 22 tokens, then 2 + 1 + 11 + 1 + 1 + 9 + 1
        // + 7 = 33 more.
        k = 55;
        for (double *d :
             {&v.pas_cadence, &v.pas_torque, &v.pas_rider_power, &v.pas_assist_power, &v.pas_output})
            *d = toDouble(t[k++]);
        v.pas_flags = toInt(t[k++]);
    }
    return s;
}

namespace {
// Splits at `sep`, keeping empty tokens; the views point into `line`. Stops
// after one token more than a row has: the rest is never read, and a line of
// separators must not cost memory per byte.
void split(QByteArrayView line, char sep, Tokens &out)
{
    out.clear();
    const char *start = line.data();
    const char *end = start + line.size();
    while (out.size() < columnCount) {
        const char *hit = static_cast<const char *>(std::memchr(start, sep, size_t(end - start)));
        if (!hit)
            break;
        out.append(QByteArrayView(start, hit - start));
        start = hit + 1;
    }
    // The remainder is a token too: an empty line gives one empty token, and a full row, which
    // ends in a separator, gives an empty one after its last column.
    out.append(QByteArrayView(start, end - start));
}

// The first line long enough to be a row decides whether a file is a log:
// our header (an older writer's is a shorter prefix of it), or, in a file
// that lost its header, a row of numbers.
bool isOurHeader(const Tokens &tokens)
{
    // Comparing just the first 22 names lets the shorter headers pass. The caller must have
    // checked that there are that many tokens.
    for (int k = 0; k < minTokensForRow; ++k) {
        if (tokens[k].trimmed() != QByteArrayView(columnNames[k]))
            return false;
    }
    return true;
}

bool isRowOfNumbers(const Tokens &tokens)
{
    for (int k = 0; k < minTokensForRow; ++k) {
        bool ok = false;
        (void)tokens[k].trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

QList<LOG_DATA> parse(const QByteArray &data, qsizetype maxRows, bool *isLog)
{
    // A negative limit counts as 0, which keeps no rows but still lets the reader judge the data.
    maxRows = qMax<qsizetype>(maxRows, 0);
    QList<LOG_DATA> out;
    // One line per newline, plus a last one without; the limit keeps a huge file from reserving
    // more than will be kept.
    out.reserve(qMin(data.count('\n') + 1, maxRows));
    Tokens tokens;
    LineReader reader;
    const QByteArrayView all(data);
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = all.size();
        const QByteArrayView line = all.sliced(pos, end - pos);
        pos = end + 1;
        if (reader.read(line, tokens) != LineReader::Row || maxRows == 0)
            continue;
        // Dropping the oldest keeps the newest rows: with a limit of 2, rows A, B and C leave B
        // and C.
        if (out.size() >= maxRows)
            out.removeFirst();
        out.append(parseRow(tokens));
    }
    if (isLog)
        *isLog = reader.isLog();
    return out;
}

LineReader::Kind LineReader::read(QByteArrayView line, Tokens &tokens)
{
    if (line.endsWith('\r'))
        line.chop(1);
    // The exchange clears the flag whether or not a byte order mark is there, so only the very
    // first line can lose one. Left in place, the mark would spoil the first column name.
    if (std::exchange(mFirstLine, false) && line.startsWith("\xEF\xBB\xBF"))
        line = line.sliced(3);
    // Stays true only while every line so far was blank; the byte order mark is already gone and
    // does not count as content.
    mBlank = mBlank && line.trimmed().isEmpty();

    split(line, ';', tokens);
    // No semicolon at all, so the line is tried again as comma-separated, as a spreadsheet may
    // have saved it.
    if (tokens.size() == 1)
        split(line, ',', tokens);
    // Skipped before the header test, so a short title or blank line on top does not decide what
    // the file is.
    if (tokens.size() < minTokensForRow)
        return Skipped;
    // The deciding line is reported as Header even if it is a row of numbers, so it yields no
    // sample. After it, every line that is long enough is a Row, even when the header was not
    // ours; callers must ask isLog at the end.
    if (!mHeaderSeen) {
        mHeaderSeen = true;
        mHeaderOurs = isOurHeader(tokens) || isRowOfNumbers(tokens);
        return Header;
    }
    return Row;
}

QString fileName(const QString &namePrefix, const QDateTime &t)
{
    // Hyphens stand in for colons, which Windows does not allow in file names. The time is used in
    // the zone it comes in, and names made within one second are equal.
    return namePrefix + t.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) + QStringLiteral(".csv");
}

int msOfDay(const QDateTime &time)
{
    if (!time.isValid())
        return -1;
    // Counted in UTC so that a change to or from daylight saving causes no jump: 01:02:03.004
    // gives 3723004. The largest value is 86399999, so -1 cannot be mistaken for a time.
    return time.toUTC().time().msecsSinceStartOfDay();
}

} // namespace RtLogFormat
