// Requests for motor control, the signal generator, realtime values, polled
// readings, terminal and custom data, sampling and motor detection.
#include "commands.h"

#include "protocol/commandids.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Larger sample packets are split once the body exceeds this many bytes.
constexpr int maxSampleBody = 400;

} // namespace

// Starts a packet with its one-byte command id. Callers append the fields behind it, and their
// order and widths are the wire format, so swapping two append calls changes what the controller
// reads. The cast loses nothing for ids in the command table, which are checked there to be below
// 256.
VByteArray Commands::request(int id)
{
    VByteArray vb;
    vb.vbAppendUint8(quint8(id));
    return vb;
}

// For requests without fields. It does not call acquire, so callers whose command may be in flight
// only once must do that first.
void Commands::sendId(int id)
{
    emitData(request(id));
}

// The value travels as a scaled integer: a duty of 0.25 at 1e5 becomes 25000. The factor has to
// match the one the controller divides by.
void Commands::setDutyCycle(double dutyCycle)
{
    VByteArray vb = request(COMM_SET_DUTY_CYCLE);
    vb.vbAppendDouble32(dutyCycle, 1e5);
    emitData(vb);
}

void Commands::setCurrent(double current)
{
    VByteArray vb = request(COMM_SET_CURRENT);
    vb.vbAppendDouble32(current, 1e3);
    emitData(vb);
}

void Commands::setCurrentBrake(double current)
{
    VByteArray vb = request(COMM_SET_CURRENT_BRAKE);
    vb.vbAppendDouble32(current, 1e3);
    emitData(vb);
}

void Commands::setRpm(int rpm)
{
    VByteArray vb = request(COMM_SET_RPM);
    vb.vbAppendInt32(rpm);
    emitData(vb);
}

// The larger factor narrows the range: 180 becomes 180000000, and a signed 32-bit field ends at
// about 2147.
void Commands::setPos(double pos)
{
    VByteArray vb = request(COMM_SET_POS);
    vb.vbAppendDouble32(pos, 1e6);
    emitData(vb);
}

void Commands::setHandbrake(double current)
{
    VByteArray vb = request(COMM_SET_HANDBRAKE);
    vb.vbAppendDouble32(current, 1e3);
    emitData(vb);
}

void Commands::setDetect(disp_pos_mode mode)
{
    VByteArray vb = request(COMM_SET_DETECT);
    vb.vbAppendInt8(char(mode));
    emitData(vb);
}

// Only 16 bits wide, unlike the other setpoints: 0.5 becomes 500, and a signed field ends at about
// 32.7.
void Commands::setServoPos(double pos)
{
    VByteArray vb = request(COMM_SET_SERVO_POS);
    vb.vbAppendDouble16(pos, 1e3);
    emitData(vb);
}

// Scaled by 1e5 where setCurrent uses 1e3, so the two are not interchangeable by swapping the
// command id.
void Commands::setCurrentRel(double current)
{
    VByteArray vb = request(COMM_SET_CURRENT_REL);
    vb.vbAppendDouble32(current, 1e5);
    emitData(vb);
}

// The casts keep only the low bits, so js_x and js_y have to lie within 0 to 255 and the acc
// values within a signed 16-bit range.
void Commands::setChukData(const chuck_data &data)
{
    VByteArray vb = request(COMM_SET_CHUK_DATA);
    vb.vbAppendUint8(quint8(data.js_x));
    vb.vbAppendUint8(quint8(data.js_y));
    vb.vbAppendUint8(data.bt_c);
    vb.vbAppendUint8(data.bt_z);
    vb.vbAppendInt16(short(data.acc_x));
    vb.vbAppendInt16(short(data.acc_y));
    vb.vbAppendInt16(short(data.acc_z));
    emitData(vb);
}

void Commands::gpdSetFsw(float fsw)
{
    // Truncated to an unsigned frequency; a negative, huge or NaN value would
    // make the conversion undefined, so it is clamped first.
    double hz = std::isnan(fsw) ? 0.0 : std::trunc(double(fsw));
    // After the clamp -5 gives 0, 20000.7 gives 20000 and 1e12 gives 4294967295.
    hz = std::clamp(hz, 0.0, double(std::numeric_limits<quint32>::max()));
    VByteArray vb = request(COMM_GPD_SET_FSW);
    // The append call takes a signed int, but the four bytes are those of the unsigned value:
    // 4294967295 passes through as -1 with the same bits.
    vb.vbAppendInt32(int(quint32(hz)));
    emitData(vb);
}

void Commands::getGpdBufferSizeLeft()
{
    sendId(COMM_GET_GPD_BUFFER_SIZE_LEFT);
}

// Packs the samples at 4, 2 or 1 bytes each and sends a packet as soon as the body has passed
// maxSampleBody. The test follows the append, so a full body is slightly over the limit: 101
// samples or 404 bytes at width 4, 201 or 402 at width 2, 401 at width 1. An empty list sends
// nothing.
template<typename T> void Commands::sendChunked(int id, const QList<T> &samples, int width)
{
    VByteArray body;
    // Every packet needs its own command id in front. Clearing the body afterwards keeps samples
    // from being sent twice.
    auto flush = [&] {
        QByteArray packet = request(id);
        packet.append(body);
        emitData(packet);
        body.clear();
    };
    for (const T sample : samples) {
        if (width == 4)
            body.vbAppendDouble32Auto(sample);
        else if (width == 2)
            body.vbAppendInt16(short(sample));
        else
            body.vbAppendInt8(char(sample));
        if (body.size() > maxSampleBody)
            flush();
    }
    // Sends the remainder. It is empty when the last sample filled a packet, as with exactly 101
    // floats.
    if (!body.isEmpty())
        flush();
}

// The width selects the encoding, not the sample type: 2 or 1 here would cast the floats to
// integers.
void Commands::gpdFillBuffer(const QList<float> &samples)
{
    sendChunked(COMM_GPD_FILL_BUFFER, samples, 4);
}

void Commands::gpdOutputSample(float sample)
{
    VByteArray vb = request(COMM_GPD_OUTPUT_SAMPLE);
    vb.vbAppendDouble32Auto(sample);
    emitData(vb);
}

void Commands::gpdSetMode(gpd_output_mode mode)
{
    VByteArray vb = request(COMM_GPD_SET_MODE);
    vb.vbAppendInt8(char(mode));
    emitData(vb);
}

void Commands::gpdFillBufferInt8(const QList<qint8> &samples)
{
    sendChunked(COMM_GPD_FILL_BUFFER_INT8, samples, 1);
}

void Commands::gpdFillBufferInt16(const QList<qint16> &samples)
{
    sendChunked(COMM_GPD_FILL_BUFFER_INT16, samples, 2);
}

void Commands::gpdSetBufferIntScale(float scale)
{
    VByteArray vb = request(COMM_GPD_SET_BUFFER_INT_SCALE);
    vb.vbAppendDouble32Auto(scale);
    emitData(vb);
}

// When acquire refuses, the call is dropped silently and not queued, so a caller that polls simply
// tries again later.
void Commands::getFwVersion()
{
    if (acquire(COMM_GET_FW_VERSION))
        sendId(COMM_GET_FW_VERSION);
}

void Commands::getValues()
{
    if (acquire(COMM_GET_VALUES))
        sendId(COMM_GET_VALUES);
}

// In the command table this request shares the in-flight kind Values with COMM_GET_VALUES.
void Commands::getValuesSelective(unsigned int mask)
{
    if (!acquire(COMM_GET_VALUES_SELECTIVE))
        return;
    VByteArray vb = request(COMM_GET_VALUES_SELECTIVE);
    vb.vbAppendUint32(mask);
    emitData(vb);
}

void Commands::getValuesSetup()
{
    if (acquire(COMM_GET_VALUES_SETUP))
        sendId(COMM_GET_VALUES_SETUP);
}

void Commands::getValuesSetupSelective(unsigned int mask)
{
    if (!acquire(COMM_GET_VALUES_SETUP_SELECTIVE))
        return;
    VByteArray vb = request(COMM_GET_VALUES_SETUP_SELECTIVE);
    vb.vbAppendUint32(mask);
    emitData(vb);
}

// Only the low 16 bits of the mask are sent; higher bits are dropped, unlike the 32-bit masks of
// the selective value requests.
void Commands::getImuData(unsigned int mask)
{
    if (!acquire(COMM_GET_IMU_DATA))
        return;
    VByteArray vb = request(COMM_GET_IMU_DATA);
    vb.vbAppendUint16(quint16(mask));
    emitData(vb);
}

void Commands::getImuCalibration(double yaw)
{
    VByteArray vb = request(COMM_GET_IMU_CALIBRATION);
    vb.vbAppendDouble32(yaw, 1e3);
    emitData(vb);
}

void Commands::getDecodedPpm()
{
    if (acquire(COMM_GET_DECODED_PPM))
        sendId(COMM_GET_DECODED_PPM);
}

void Commands::getDecodedAdc()
{
    if (acquire(COMM_GET_DECODED_ADC))
        sendId(COMM_GET_DECODED_ADC);
}

void Commands::getDecodedChuk()
{
    if (acquire(COMM_GET_DECODED_CHUK))
        sendId(COMM_GET_DECODED_CHUK);
}

void Commands::getStats(unsigned int mask)
{
    if (!acquire(COMM_GET_STATS))
        return;
    VByteArray vb = request(COMM_GET_STATS);
    vb.vbAppendUint16(quint16(mask));
    emitData(vb);
}

void Commands::resetStats(bool sendAck)
{
    VByteArray vb = request(COMM_RESET_STATS);
    vb.vbAppendUint8(sendAck);
    emitData(vb);
}

// Sent without acquire, and the command table lists no in-flight kind for it, so repeated calls
// each send a request.
void Commands::getGnss(unsigned int mask)
{
    VByteArray vb = request(COMM_GET_GNSS);
    vb.vbAppendUint16(quint16(mask));
    emitData(vb);
}

void Commands::getNetStatus()
{
    sendId(COMM_NET_STATUS);
}

// The text is sent as Latin-1 without a terminator, so characters outside that set cannot be
// carried.
void Commands::sendTerminalCmd(const QString &cmd)
{
    QByteArray vb = request(COMM_TERMINAL_CMD);
    vb.append(cmd.toLatin1());
    emitData(vb);
}

void Commands::sendTerminalCmdSync(const QString &cmd)
{
    QByteArray vb = request(COMM_TERMINAL_CMD_SYNC);
    vb.append(cmd.toLatin1());
    emitData(vb);
}

void Commands::sendCustomAppData(const QByteArray &data)
{
    QByteArray vb = request(COMM_CUSTOM_APP_DATA);
    vb.append(data);
    emitData(vb);
}

// A null pointer is accepted with length 0, as an empty payload, and ignored with any other
// length. The bytes are copied, so the caller's buffer need not outlive the call.
void Commands::sendCustomAppData(const unsigned char *data, unsigned int len)
{
    if (!data && len > 0)
        return;
    sendCustomAppData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(len)));
}

// Ids outside 0 to 254 are dropped without any sign to the caller.
void Commands::sendCustomAppDataTo(int canId, const QByteArray &data)
{
    if (canId < 0 || canId > 254)
        return;
    QByteArray vb = request(COMM_CUSTOM_APP_DATA);
    vb.append(data);
    emitDataVia(vb, canId);
}

void Commands::sendCustomHwData(const QByteArray &data)
{
    QByteArray vb = request(COMM_CUSTOM_HW_DATA);
    vb.append(data);
    emitData(vb);
}

// The request has 16 bits for sample_len and 8 for dec; larger values lose their high bits.
void Commands::samplePrint(debug_sampling_mode mode, int sample_len, int dec, bool raw)
{
    VByteArray vb = request(COMM_SAMPLE_PRINT);
    vb.vbAppendInt8(char(mode));
    vb.vbAppendUint16(quint16(sample_len));
    vb.vbAppendUint8(quint8(dec));
    vb.vbAppendUint8(raw);
    emitData(vb);
}

// The signal goes out before the request, so listeners know the expected length before samples can
// arrive.
void Commands::samplePrintQml(int mode, int sample_len, int dec, bool raw)
{
    Q_EMIT sampleDataQmlStarted(sample_len);
    samplePrint(debug_sampling_mode(mode), sample_len, dec, raw);
}

void Commands::detectMotorParam(double current, double min_rpm, double low_duty)
{
    VByteArray vb = request(COMM_DETECT_MOTOR_PARAM);
    vb.vbAppendDouble32(current, 1e3);
    vb.vbAppendDouble32(min_rpm, 1e3);
    vb.vbAppendDouble32(low_duty, 1e3);
    emitData(vb);
}

void Commands::measureRL()
{
    sendId(COMM_MEASURE_RL);
}

void Commands::measureLinkage(double current, double min_rpm, double low_duty, double resistance)
{
    VByteArray vb = request(COMM_MEASURE_LINKAGE);
    vb.vbAppendDouble32(current, 1e3);
    vb.vbAppendDouble32(min_rpm, 1e3);
    vb.vbAppendDouble32(low_duty, 1e3);
    vb.vbAppendDouble32(resistance, 1e6);
    emitData(vb);
}

void Commands::measureEncoder(double current)
{
    VByteArray vb = request(COMM_MEASURE_ENCODER);
    vb.vbAppendDouble32(current, 1e3);
    emitData(vb);
}

void Commands::measureHallFoc(double current)
{
    VByteArray vb = request(COMM_MEASURE_HALL_FOC);
    vb.vbAppendDouble32(current, 1e3);
    emitData(vb);
}

// Small quantities need larger factors: an inductance of 0.00002 becomes 2000 at 1e8, while at 1e3
// it would vanish to 0.
void Commands::measureLinkageOpenloop(double current, double erpm_per_sec, double low_duty, double resistance,
                                      double inductance)
{
    VByteArray vb = request(COMM_MEASURE_LINKAGE_OPENLOOP);
    vb.vbAppendDouble32(current, 1e3);
    vb.vbAppendDouble32(erpm_per_sec, 1e3);
    vb.vbAppendDouble32(low_duty, 1e3);
    vb.vbAppendDouble32(resistance, 1e6);
    vb.vbAppendDouble32(inductance, 1e8);
    emitData(vb);
}

// With mMaxPowerLossBug set, a limit of 60 is sent as 30, which the firmware doubles back to 60.
// The parameter is a copy, so the caller's value is untouched.
void Commands::detectAllFoc(bool detect_can, double max_power_loss, double min_current_in,
                            double max_current_in, double openloop_rpm, double sl_erpm)
{
    // Some firmware doubles the power-loss limit it receives.
    if (mMaxPowerLossBug)
        max_power_loss /= 2.0;
    VByteArray vb = request(COMM_DETECT_ALL_FOC);
    vb.vbAppendUint8(detect_can);
    vb.vbAppendDouble32(max_power_loss, 1e3);
    vb.vbAppendDouble32(min_current_in, 1e3);
    vb.vbAppendDouble32(max_current_in, 1e3);
    vb.vbAppendDouble32(openloop_rpm, 1e3);
    vb.vbAppendDouble32(sl_erpm, 1e3);
    emitData(vb);
}
