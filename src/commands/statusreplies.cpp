/*
 * Turns status payloads into records or QML maps by popping fields off the front of the buffer.
 * The order of the statements is therefore the wire format, and moving one read shifts the fields
 * after it. Masked decoders get the mask from the caller, and it must be the one the payload was
 * built with. Several replies have optional tails, read only after a look at the bytes left. Most
 * decoders build a fresh result, but the relayed battery messages update records that the caller
 * keeps between calls.
 */
#include "statusreplies.h"

#include "protocol/faultcodes.h"
#include "protocol/valuefields.h"

#include <QStringList>

namespace StatusReplies {

namespace {

// n must stay below the width of the mask; the callers in this namespace go up to 15.
bool bit(unsigned int mask, int n)
{
    return (mask >> n) & 1u;
}

// A CAN-relayed run of values starting at index `first` of a list sized to
// `total`; values whose index falls outside the list are read and dropped.
void readRun(VByteArray &vb, QList<double> &list, double scale)
{
    // With first 4, total 12 and six bytes left, entries 4, 5 and 6 are set and the others keep
    // what earlier messages stored. Resizing to the announced total adds zeros for new entries and
    // cuts off those beyond it.
    const int first = vb.vbPopFrontUint8();
    const int total = vb.vbPopFrontUint8();
    list.resize(total);
    for (int index = first; vb.size() >= 2; index++) {
        const double value = vb.vbPopFrontDouble16(scale);
        if (index < total)
            list[index] = value;
    }
}

// The kinds of battery-board message a controller relays from the CAN bus.
enum BmsCanKind {
    BmsCanVoltages = 38,         // pack and charger voltage
    BmsCanCurrents = 39,         // pack current, and as the monitor chip measures it
    BmsCanCounters = 40,         // charge and energy counters
    BmsCanCellVoltages = 41,     // a run of cell voltages
    BmsCanBalancing = 42,        // which cells balance
    BmsCanTemperatures = 43,     // a run of sensor temperatures
    BmsCanEnvironment = 44,      // humidity sensor and monitor chip
    BmsCanCharge = 45,           // state of charge and health, hottest cell
    BmsCanChargedTotals = 53,    // totals counted while charging
    BmsCanDischargedTotals = 54, // totals counted while discharging
};

// The table covers states 0 to 9, and a higher one is shown as its number. The index has no lower
// check, so s must not be negative; netStatus() passes an unsigned byte.
QString modemStateText(int s)
{
    static const char *const states[] = {
        "off",       "powering",   "starting", "starting",         "waiting for the SIM",
        "searching", "connecting", "online",   "waiting to retry", "fault"};
    return s <= 9 ? QString::fromLatin1(states[s]) : QString::number(s);
}

// Fault 0 gives an empty text, so a reader can show the result as it is. As with the states, f
// must not be negative, and codes above 4 appear as numbers.
QString modemFaultText(int f)
{
    static const char *const faults[] = {"", "modem not answering", "no SIM", "the SIM wants a PIN",
                                         "the network refused registration"};
    return f <= 4 ? QString::fromLatin1(faults[f]) : QString::number(f);
}

// A negative code gives no text, and a code without a name here is shown as its number.
QString accessText(int a)
{
    if (a == 7)
        return QStringLiteral("LTE");
    if (a == 9)
        return QStringLiteral("NB-IoT");
    return a < 0 ? QString() : QString::number(a);
}

// -32768 marks a signal figure the modem did not report.
QVariant optionalInt16(int raw, double divisor = 1)
{
    // An invalid QVariant reaches QML as undefined, which keeps "not reported" apart from a real
    // 0.
    if (raw == -32768)
        return QVariant();
    // With divisor 10 a raw -105 becomes -10.5; with divisor 1 the variant keeps its integer type.
    return divisor == 1 ? QVariant(raw) : QVariant(raw / divisor);
}

} // namespace

MC_VALUES values(VByteArray &vb, unsigned int mask)
{
    using namespace ValueFields;
    // The bit numbers are looked up by field name in the table at compile time, so this function
    // holds no numbers of its own that could drift from it.
    constexpr int faultBit = bitOf(mcValues, "fault_code");
    constexpr int positionBit = bitOf(mcValues, "position");
    constexpr int controllerIdBit = bitOf(mcValues, "ruxo_id");
    constexpr int temperaturesBit = bitOf(mcValues, "temp_mos_1");
    constexpr int vdBit = bitOf(mcValues, "vd");
    constexpr int vqBit = bitOf(mcValues, "vq");
    constexpr int statusBit = bitOf(mcValues, "status_flags");
    constexpr int pedalAssistBit = bitOf(mcValues, "pas_cadence");
    constexpr int coldBatteryBit = bitOf(mcValues, "bms_temp_cell_min");

    MC_VALUES v;
    // The fields up to the fault code form the part that is read without a check of the bytes
    // left.
    for (int bit = 0; bit <= faultBit; ++bit)
        readBit(vb, mcValues, mask, bit, v);

    // The optional tail: older firmware stops after the fault code, and a
    // group is read only when all of its bytes are there.
    auto complete = [&](int bit) { return hasBit(mask, bit) && vb.size() >= bitWidth(mcValues, bit); };
    // -1 marks a position the payload was too short to carry.
    if (vb.size() >= bitWidth(mcValues, positionBit))
        readBit(vb, mcValues, mask, positionBit, v);
    else
        v.position = -1;

    // A payload that ends here has no id, and 255 stands for that. Returning now also keeps the
    // unchecked id read below from meeting an empty buffer.
    if (vb.isEmpty()) {
        v.ruxo_id = 255;
        return v;
    }
    readBit(vb, mcValues, mask, controllerIdBit, v);
    if (complete(temperaturesBit))
        readBit(vb, mcValues, mask, temperaturesBit, v);
    // The size test covers both fields together, so a payload that ends between them fills
    // neither.
    if (vb.size() >= bitWidth(mcValues, vdBit) + bitWidth(mcValues, vqBit)) {
        readBit(vb, mcValues, mask, vdBit, v);
        readBit(vb, mcValues, mask, vqBit, v);
    }
    if (complete(statusBit))
        readBit(vb, mcValues, mask, statusBit, v);
    if (complete(pedalAssistBit))
        readBit(vb, mcValues, mask, pedalAssistBit, v);
    // The flag is set only when the bytes were really there, so a reader can tell a received
    // temperature from the default.
    if (complete(coldBatteryBit)) {
        readBit(vb, mcValues, mask, coldBatteryBit, v);
        v.bms_cold_known = true;
    }
    return v;
}

SETUP_VALUES setupValues(VByteArray &vb, unsigned int mask)
{
    SETUP_VALUES v;
    // The rows are visited in table order, which must therefore be the order of the fields on the
    // wire.
    for (const auto &field : ValueFields::setupValues) {
        if (ValueFields::hasBit(mask, field.bit))
            field.set(v, ValueFields::read(vb, field.wire, field.scale));
    }
    return v;
}

IMU_VALUES imuValues(VByteArray &vb, unsigned int mask)
{
    IMU_VALUES v;
    // The place in this array is both the mask bit and the wire order. A mask of 0x1C0 has bits 6,
    // 7 and 8 set, so three numbers are read, into gyroX, gyroY and gyroZ.
    double *const fields[] = {&v.roll,  &v.pitch, &v.yaw,  &v.accX, &v.accY, &v.accZ, &v.gyroX, &v.gyroY,
                              &v.gyroZ, &v.magX,  &v.magY, &v.magZ, &v.q0,   &v.q1,   &v.q2,    &v.q3};
    for (int i = 0; i < 16; i++) {
        if (bit(mask, i))
            *fields[i] = vb.vbPopFrontDouble32Auto();
    }
    // The id has no mask bit; it follows the selected fields when a byte is left. Its absence
    // gives 0 here, whereas values() uses 255.
    v.ruxo_id = vb.isEmpty() ? 0 : vb.vbPopFrontUint8();
    return v;
}

STAT_VALUES stats(VByteArray &vb, unsigned int mask)
{
    STAT_VALUES v;
    // Wire order, which is not the record's order.
    double *const fields[] = {&v.speed_avg,      &v.speed_max,      &v.power_avg,    &v.power_max,
                              &v.current_avg,    &v.current_max,    &v.temp_mos_avg, &v.temp_mos_max,
                              &v.temp_motor_avg, &v.temp_motor_max, &v.count_time};
    // Bit i selects entry i of the array above: a mask of 0x401 reads speed_avg from bit 0 and
    // then count_time from bit 10.
    for (int i = 0; i < 11; i++) {
        if (bit(mask, i))
            *fields[i] = vb.vbPopFrontDouble32Auto();
    }
    return v;
}

GNSS_DATA gnss(VByteArray &vb, unsigned int mask)
{
    GNSS_DATA v;
    // At a scale of 1e16 a longitude of 180 degrees is 1.8e18, which still fits a signed 64-bit
    // integer (about 9.2e18).
    if (bit(mask, 0))
        v.lat = vb.vbPopFrontDouble64(1e16);
    if (bit(mask, 1))
        v.lon = vb.vbPopFrontDouble64(1e16);
    if (bit(mask, 2))
        v.height = vb.vbPopFrontDouble32Auto();
    if (bit(mask, 3))
        v.speed = vb.vbPopFrontDouble32Auto();
    if (bit(mask, 4))
        v.hdop = vb.vbPopFrontDouble32Auto();
    // A day has 86,400,000 milliseconds, so a time of day fits an int.
    if (bit(mask, 5))
        v.ms_today = int(vb.vbPopFrontUint32());
    if (bit(mask, 6))
        v.yy = vb.vbPopFrontInt16();
    if (bit(mask, 7))
        v.mo = vb.vbPopFrontInt8();
    if (bit(mask, 8))
        v.dd = vb.vbPopFrontInt8();
    if (bit(mask, 9))
        v.age_s = vb.vbPopFrontDouble32Auto();
    return v;
}

BMS_VALUES bmsValues(VByteArray &vb)
{
    BMS_VALUES v;
    v.v_tot = vb.vbPopFrontDouble32(1e6);
    v.v_charge = vb.vbPopFrontDouble32(1e6);
    v.i_in = vb.vbPopFrontDouble32(1e6);
    v.i_in_ic = vb.vbPopFrontDouble32(1e6);
    v.ah_cnt = vb.vbPopFrontDouble32(1e3);
    v.wh_cnt = vb.vbPopFrontDouble32(1e3);

    // One count governs two lists: first all the voltages, then all the balancing flags. For 12
    // cells that is 24 bytes followed by 12 bytes, so the two loops can't be merged. Both lists
    // get the announced length even if the payload stops early.
    const int cells = vb.vbPopFrontUint8();
    for (int i = 0; i < cells; i++)
        v.v_cells.append(vb.vbPopFrontDouble16(1e3));
    for (int i = 0; i < cells; i++)
        v.is_balancing.append(vb.vbPopFrontUint8() != 0);

    const int sensors = vb.vbPopFrontUint8();
    for (int i = 0; i < sensors; i++)
        v.temps.append(vb.vbPopFrontDouble16(1e2));

    v.temp_ic = vb.vbPopFrontDouble16(1e2);
    v.temp_hum_sensor = vb.vbPopFrontDouble16(1e2);
    v.humidity = vb.vbPopFrontDouble16(1e2);
    v.temp_cells_highest = vb.vbPopFrontDouble16(1e2);

    // From here on the fields are optional, and each size check stands for a place where a shorter
    // reply may end.
    if (vb.size() >= 2) {
        v.soc = vb.vbPopFrontDouble16(1e3);
        if (vb.size() >= 2)
            v.soh = vb.vbPopFrontDouble16(1e3);
    }
    if (!vb.isEmpty()) {
        v.can_id = vb.vbPopFrontUint8();
        // The four totals take 4 bytes each and are read all together or not at all.
        if (vb.size() >= 16) {
            v.ah_cnt_chg_total = vb.vbPopFrontDouble32Auto();
            v.wh_cnt_chg_total = vb.vbPopFrontDouble32Auto();
            v.ah_cnt_dis_total = vb.vbPopFrontDouble32Auto();
            v.wh_cnt_dis_total = vb.vbPopFrontDouble32Auto();
        }
        // The scale is a divisor, so 0.1 multiplies by ten: a raw 10132 becomes 101320.
        if (vb.size() >= 2)
            v.pressure = vb.vbPopFrontDouble16(0.1);
        if (!vb.isEmpty()) {
            v.data_version = vb.vbPopFrontUint8();
            if (!vb.isEmpty())
                v.status = vb.vbPopFrontString();
        }
    }
    v.updateTimeStamp();
    return v;
}

void bmsCanValues(VByteArray &vb, QMap<int, BMS_VALUES> &byCanId)
{
    // Each message carries one part of a board's record, named by its kind, so the fields of the
    // other kinds keep their earlier values.
    const int can = vb.vbPopFrontUint8();
    const int kind = vb.vbPopFrontUint8();
    BMS_VALUES &v = byCanId[can]; // created with defaults, even for an unknown kind

    switch (kind) {
    case BmsCanVoltages:
        v.v_tot = vb.vbPopFrontDouble32Auto();
        v.v_charge = vb.vbPopFrontDouble32Auto();
        break;
    case BmsCanCurrents:
        v.i_in = vb.vbPopFrontDouble32Auto();
        v.i_in_ic = vb.vbPopFrontDouble32Auto();
        break;
    case BmsCanCounters:
        v.ah_cnt = vb.vbPopFrontDouble32Auto();
        v.wh_cnt = vb.vbPopFrontDouble32Auto();
        break;
    case BmsCanCellVoltages:
        readRun(vb, v.v_cells, 1e3);
        break;
    case BmsCanBalancing: {
        // The top byte of the first word is the cell count; its low 24 bits and the whole second
        // word form 56 flags, with cell 0 in the lowest bit. Words 0x0C000000 and 0x00000005 mean
        // 12 cells, of which 0 and 2 balance.
        const quint64 w1 = vb.vbPopFrontUint32();
        const quint64 w2 = vb.vbPopFrontUint32();
        const int n = int(w1 >> 24);
        // The words are held as quint64 so that the shift by 32 keeps the upper flags.
        const quint64 bits = ((w1 & 0xFFFFFF) << 32) | w2;
        v.is_balancing.resize(n);
        // The count can reach 255 but there are only 56 flags, so later cells count as not
        // balancing. The bound also keeps the shift below 64, beyond which it would be undefined.
        for (int i = 0; i < n; i++)
            v.is_balancing[i] = i < 56 && ((bits >> i) & 1u);
        break;
    }
    case BmsCanTemperatures:
        readRun(vb, v.temps, 1e2);
        break;
    case BmsCanEnvironment:
        v.temp_hum_sensor = vb.vbPopFrontDouble16(1e2);
        v.humidity = vb.vbPopFrontDouble16(1e2);
        v.temp_ic = vb.vbPopFrontDouble16(1e2);
        break;
    case BmsCanCharge:
        // The reads must stay although their results are dropped, because they move the buffer on
        // to the state of charge.
        vb.vbPopFrontDouble16(1e3); // two figures this record does not keep
        vb.vbPopFrontDouble16(1e3);
        // The byte covers the range 0 to 1: 255 is 1.0 and 204 is 0.8.
        v.soc = vb.vbPopFrontUint8() / 255.0;
        v.soh = vb.vbPopFrontUint8() / 255.0;
        v.temp_cells_highest = vb.vbPopFrontUint8();
        break;
    case BmsCanChargedTotals:
        v.ah_cnt_chg_total = vb.vbPopFrontDouble32Auto();
        v.wh_cnt_chg_total = vb.vbPopFrontDouble32Auto();
        break;
    case BmsCanDischargedTotals:
        v.ah_cnt_dis_total = vb.vbPopFrontDouble32Auto();
        v.wh_cnt_dis_total = vb.vbPopFrontDouble32Auto();
        break;
    // An unknown kind returns before the lines below, so it neither sets the record's id nor makes
    // its time stamp look fresh.
    default:
        return;
    }
    v.can_id = can;
    v.updateTimeStamp();
}

IO_BOARD_VALUES ioBoardValues(VByteArray &vb)
{
    IO_BOARD_VALUES v;
    v.id = vb.vbPopFrontInt16();
    // The payload is a series of sections, each opened by a type byte. Every pass takes at least
    // that byte, so the loop ends for unknown types too.
    while (!vb.isEmpty()) {
        const int type = vb.vbPopFrontInt8();
        if (type == 1 || type == 2) {
            (type == 1 ? v.adc_1_4_age : v.adc_5_8_age) = vb.vbPopFrontDouble32Auto();
            QList<double> &adc = type == 1 ? v.adc_1_4 : v.adc_5_8;
            for (int i = 0; i < 4; i++)
                adc.append(vb.vbPopFrontDouble16(1e2));
        } else if (type == 3) {
            v.digital_age = vb.vbPopFrontDouble32Auto();
            const quint64 hi = vb.vbPopFrontUint32();
            const quint64 lo = vb.vbPopFrontUint32();
            // Input 0 is the lowest bit of the second word and input 32 the lowest bit of the
            // first.
            const quint64 bits = (hi << 32) | lo;
            for (int i = 0; i < 64; i++)
                v.digital.append((bits >> i) & 1u);
        }
    }
    return v;
}

PSW_STATUS pswStatus(VByteArray &vb)
{
    // All fields are read without size checks; a full payload is two 16-bit numbers, four 32-bit
    // numbers and three flag bytes, 23 bytes in all.
    PSW_STATUS s;
    s.id = vb.vbPopFrontInt16();
    s.psws_num = vb.vbPopFrontInt16();
    s.age_seconds = vb.vbPopFrontDouble32Auto();
    s.v_in = vb.vbPopFrontDouble32Auto();
    s.v_out = vb.vbPopFrontDouble32Auto();
    s.temp = vb.vbPopFrontDouble32Auto();
    s.is_out_on = vb.vbPopFrontInt8() != 0;
    s.is_pch_on = vb.vbPopFrontInt8() != 0;
    s.is_dsc_on = vb.vbPopFrontInt8() != 0;
    return s;
}

LISP_STATS lispStats(VByteArray &vb, QVariantMap &asMap)
{
    LISP_STATS s;
    s.cpu_use = vb.vbPopFrontDouble16(1e2);
    s.heap_use = vb.vbPopFrontDouble16(1e2);
    s.mem_use = vb.vbPopFrontDouble16(1e2);
    s.stack_use = vb.vbPopFrontDouble16(1e2);
    s.done_ctx_r = vb.vbPopFrontString();

    QVariantList globals;
    // The globals have no count: name and value pairs follow until the payload is used up. Each
    // goes both into the record and into the list for QML.
    while (!vb.isEmpty()) {
        const QString name = vb.vbPopFrontString();
        const double value = vb.vbPopFrontDouble32Auto();
        s.globals.append({name, value});
        globals.append(QVariantMap{{"name", name}, {"value", value}});
    }

    // The whole map is replaced, so no key from an earlier reply survives. A field added to the
    // record must be added here as well to reach QML.
    asMap = QVariantMap{{"cpu_use", s.cpu_use},     {"heap_use", s.heap_use},     {"mem_use", s.mem_use},
                        {"stack_use", s.stack_use}, {"done_ctx_r", s.done_ctx_r}, {"globals", globals}};
    return s;
}

QVariantMap netStatus(VByteArray &vb)
{
    // A group that isn't read leaves its keys out of the map, so a reader must take a missing key
    // as not reported.
    QVariantMap st;
    const int version = vb.vbPopFrontUint8();
    st["version"] = version;
    st["wifiMode"] = vb.vbPopFrontUint8();
    st["wifiUp"] = vb.vbPopFrontUint8() != 0;
    QStringList ip;
    for (int i = 0; i < 4; i++)
        ip << QString::number(vb.vbPopFrontUint8());
    st["wifiIp"] = ip.join(QLatin1Char('.'));
    st["hub"] = vb.vbPopFrontUint8() != 0;
    // The modem byte is itself optional; without it the modem counts as absent, and its key is
    // still set.
    const bool modem = !vb.isEmpty() && vb.vbPopFrontUint8() != 0;
    st["modem"] = modem;

    if (modem && vb.size() >= 25) {
        st["modemState"] = modemStateText(vb.vbPopFrontUint8());
        st["modemFault"] = modemFaultText(vb.vbPopFrontUint8());
        st["registration"] = vb.vbPopFrontInt8();
        st["access"] = accessText(vb.vbPopFrontInt8());
        st["rsrp"] = optionalInt16(vb.vbPopFrontInt16());
        st["rsrq"] = optionalInt16(vb.vbPopFrontInt16(), 10.0);
        st["rssi"] = optionalInt16(vb.vbPopFrontInt16());
        st["dataUp"] = vb.vbPopFrontUint8() != 0;
        st["connects"] = vb.vbPopFrontUint32();
        st["drops"] = vb.vbPopFrontUint32();
        st["resets"] = vb.vbPopFrontUint32();
        st["onlineSeconds"] = vb.vbPopFrontUint32();
        st["operator"] = vb.vbPopFrontString();
    }

    // Both tests are needed: the version tells that the format has this group, and the size that
    // this reply really carries it.
    if (version >= 2 && !vb.isEmpty()) {
        const bool gnssPresent = vb.vbPopFrontUint8() != 0;
        st["gnss"] = gnssPresent;
        // The group takes 7 bytes: a flag, a 32-bit count and a 16-bit age.
        if (gnssPresent && vb.size() >= 7) {
            st["gnssOn"] = vb.vbPopFrontUint8() != 0;
            st["gnssFixes"] = vb.vbPopFrontUint32();
            const int age = vb.vbPopFrontUint16();
            // 65535 marks an unknown age and becomes an invalid QVariant, so it is not shown as
            // some 18 hours.
            st["gnssAgeSeconds"] = age == 65535 ? QVariant() : QVariant(age);
        }
        if (!vb.isEmpty()) {
            const bool battery = vb.vbPopFrontUint8() != 0;
            st["battery"] = battery;
            if (battery && vb.size() >= 8) {
                st["batteryVolts"] = vb.vbPopFrontDouble32Auto();
                st["batteryPercent"] = vb.vbPopFrontDouble32Auto();
            }
        }
    }
    if (version >= 3 && !vb.isEmpty())
        st["hubWaiting"] = vb.vbPopFrontUint8() != 0;
    return st;
}

} // namespace StatusReplies
