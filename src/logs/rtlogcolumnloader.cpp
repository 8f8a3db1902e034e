/*
 * Turns the bytes of a realtime log into rows of analysis columns while they arrive. The
 * constructor empties the target and sets its headers, feed cuts the chunks into lines, and line
 * lets the LineReader classify each one and appends a row for those that hold data. finish must
 * come last, after all chunks, because the trip and the known columns are worked out from the
 * complete rows. loadBytes and loadFile run this whole sequence for a buffer or a file.
 */
#include "rtlogcolumnloader.h"

#include "bytefields.h"
#include "logslog.h"

#include <QFile>

#include <cstring>

namespace {

using ByteFields::toDouble;
using ByteFields::toInt;

// Lines this long carry the setup, IMU and position fields; older writers
// stop short and leave them at their defaults.
constexpr int minTokensForSetupImuGnss = 55;

// The fields of one line that the analysis columns use, in the realtime
// log's column order.
void readSample(const RtLogFormat::Tokens &t, LOG_DATA &s)
{
    // Expects at least 22 tokens, which LineReader ensures for a Row. The reads depend purely on
    // order, so they must stay in step with appendRow and parseRow; the pas columns from token 55
    // on are not read.
    MC_VALUES &v = s.values;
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
    // A number outside the known range becomes 0 before it is cast to the enum.
    v.fault_code = mc_fault_code(fault < 0 || fault > RtLogFormat::maxFaultCode ? 0 : fault);
    v.ruxo_id = toInt(t[k++]);
    if (t.size() < minTokensForSetupImuGnss)
        return;

    SETUP_VALUES &st = s.setupValues;
    IMU_VALUES &imu = s.imuValues;
    v.vd = toDouble(t[k++]);
    v.vq = toDouble(t[k++]);
    s.aux1 = toInt(t[k++]);
    for (double *d :
         {&st.amp_hours, &st.amp_hours_charged, &st.watt_hours, &st.watt_hours_charged, &st.battery_level,
          &st.battery_wh, &st.current_in, &st.current_motor, &st.speed, &st.tachometer, &st.tachometer_abs})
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

} // namespace

RtLogColumnLoader::RtLogColumnLoader(LogAnalysisData &target, qsizetype maxRows, qsizetype expectedBytes)
    : mData(target)
    , mMaxRows(qMax<qsizetype>(maxRows, 0))
    , mExpectedBytes(expectedBytes)
{
    mData.clearLog();
    mData.headers = LogAnalysisData::realtimeHeaders();
}

void RtLogColumnLoader::feed(QByteArrayView chunk)
{
    const char *pos = chunk.data();
    const char *end = pos + chunk.size();
    while (pos < end) {
        const char *nl = static_cast<const char *>(std::memchr(pos, '\n', size_t(end - pos)));
        if (!nl) {
            // The chunk ends inside a line, so its start is kept for the next call: "12;3"
            // followed by "4\n" is read as "12;34".
            mCarry.append(pos, end - pos);
            return;
        }
        if (mCarry.isEmpty()) {
            line(QByteArrayView(pos, nl - pos));
        } else {
            mCarry.append(pos, nl - pos);
            line(mCarry);
            // Cleared only after line returns, because the tokens are views into these bytes.
            mCarry.clear();
        }
        pos = nl + 1;
    }
}

bool RtLogColumnLoader::finish()
{
    // A last line without a newline is still waiting in the carry.
    if (!mCarry.isEmpty()) {
        line(mCarry);
        mCarry.clear();
    }
    mData.computeRealtimeTrip();
    mData.updateInds();
    return mLines.isLog();
}

// The rows are reserved once, from the size of the data over the length of
// its first row.
void RtLogColumnLoader::reserveFor(qsizetype lineBytes)
{
    // Set before the size check, so that an unknown size is not looked at again for each row.
    mReserved = true;
    if (mExpectedBytes <= 0)
        return;
    // The extra quarter allows for rows shorter than the first. For 1000000 bytes and a first row
    // of 399, this is 1000000 / 400 = 2500, then 3125, then 3141.
    const qsizetype estimate = mExpectedBytes / qMax<qsizetype>(lineBytes + 1, 1) * 5 / 4 + 16;
    mData.rows.reserve(qMin(estimate, mMaxRows));
}

void RtLogColumnLoader::line(QByteArrayView text)
{
    // The reader runs even when no rows are wanted, as it still has to find out whether this is a
    // log.
    if (mLines.read(text, mTokens) != RtLogFormat::LineReader::Row || mMaxRows == 0)
        return;
    if (!mReserved)
        reserveFor(text.size());
    if (mData.rows.size() >= mMaxRows)
        mData.rows.removeFirst();

    static const LOG_DATA defaults;
    // mSample is reused, so without this reset a short line would repeat the setup, IMU and
    // position values of the row before.
    mSample = defaults;
    readSample(mTokens, mSample);
    QList<double> row;
    row.reserve(mData.headers.size());
    LogAnalysisData::appendRealtimeRow(row, mSample);
    mData.rows.append(std::move(row));
}

bool RtLogColumnLoader::loadBytes(const QByteArray &data, LogAnalysisData &target, qsizetype maxRows)
{
    RtLogColumnLoader loader(target, maxRows, data.size());
    loader.feed(data);
    return loader.finish();
}

bool RtLogColumnLoader::loadFile(const QString &path, LogAnalysisData &target, bool *isLog, qsizetype maxRows)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcLogs) << "cannot open" << path << file.errorString();
        return false;
    }
    // Created only once the file is open, because the constructor already clears the target.
    RtLogColumnLoader loader(target, maxRows, file.size());
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        // A read error ends the loop just as the end of the file does; the rows read so far are
        // kept.
        if (got <= 0)
            break;
        loader.feed(QByteArrayView(chunk.constData(), got));
    }
    const bool ours = loader.finish();
    if (isLog)
        *isLog = ours;
    // True says that the file could be opened; whether it held a log is told only through isLog.
    return true;
}
