#ifndef BRINDLOW_PROTOCOL_VALUEFIELDS_H
#define BRINDLOW_PROTOCOL_VALUEFIELDS_H

#include "protocol/datatypes.h"
#include "protocol/faultcodes.h"
#include "protocol/vbytearray.h"

#include <array>
#include <string_view>
#include <type_traits>

// The wire layout of the value records whose replies follow a field mask:
// one row per record field, in the order of the mask bits. A set bit puts its
// fields into the reply, in the order of the rows; a clear bit leaves them out.
// The reply decoder reads with these tables, the simulated controller writes
// with them, and the mask of a selective request selects fields by their bits.
namespace ValueFields {

// The mask of a reply whose request names none: every field.
constexpr quint32 allFields = 0xFFFFFFFF;

// The integer a field travels as, big-endian; the field's value is that
// integer divided by the field's scale.
enum class Wire : quint8 { Int8, Uint8, Int16, Uint16, Int32, Uint32 };

constexpr int width(Wire wire)
{
    switch (wire) {
    case Wire::Int8:
    case Wire::Uint8:
        return 1;
    case Wire::Int16:
    case Wire::Uint16:
        return 2;
    case Wire::Int32:
    case Wire::Uint32:
        return 4;
    }
    return 0;
}

// Takes one field from the front of `vb`: 0 when too few bytes remain.
double read(VByteArray &vb, Wire wire, double scale);
// Appends one field: the value times the scale, rounded half away from zero
// and held to what the wire type can carry.
void append(VByteArray &vb, Wire wire, double scale, double value);

template<typename Record> struct Field
{
    int bit;
    const char *name;
    Wire wire;
    double scale;
    double (*get)(const Record &);
    void (*set)(Record &, double);
};

template<auto Member, typename Record> double memberValue(const Record &record)
{
    return double(record.*Member);
}

template<auto Member, typename Record> void setMember(Record &record, double value)
{
    using T = std::remove_cvref_t<decltype(record.*Member)>;
    record.*Member = T(value);
}

// The fault code carries its name along.
template<typename Record> double faultCode(const Record &record)
{
    return record.fault_code;
}

template<typename Record> void setFaultCode(Record &record, double code)
{
    record.fault_code = mc_fault_code(int(code));
    record.fault_str = faultCodeName(int(code));
}

// Two flags in one byte: bit 0 the input timeout, bit 1 the kill switch.
inline double statusFlags(const MC_VALUES &v)
{
    return (v.has_timeout ? 1 : 0) | (v.kill_sw_active ? 2 : 0);
}

inline void setStatusFlags(MC_VALUES &v, double flags)
{
    const int bits = int(flags);
    v.has_timeout = bits & 1;
    v.kill_sw_active = bits & 2;
}

// MC_VALUES, the reply of COMM_GET_VALUES and COMM_GET_VALUES_SELECTIVE.
// Fields from bit 16 on are optional: older firmware stops before them, and
// the decoder reads each group only when its bytes are there.
// clang-format off
#define BRINDLOW_FIELD(Record, member, bit, wire, scale) \
    Field<Record>{bit, #member, Wire::wire, scale, &memberValue<&Record::member, Record>, \
                  &setMember<&Record::member, Record>}

inline constexpr Field<MC_VALUES> mcValues[] = {
    BRINDLOW_FIELD(MC_VALUES, temp_mos,           0,  Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, temp_motor,         1,  Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, current_motor,      2,  Int32,  1e2),
    BRINDLOW_FIELD(MC_VALUES, current_in,         3,  Int32,  1e2),
    BRINDLOW_FIELD(MC_VALUES, id,                 4,  Int32,  1e2),
    BRINDLOW_FIELD(MC_VALUES, iq,                 5,  Int32,  1e2),
    BRINDLOW_FIELD(MC_VALUES, duty_now,           6,  Int16,  1e3),
    BRINDLOW_FIELD(MC_VALUES, rpm,                7,  Int32,  1e0),
    BRINDLOW_FIELD(MC_VALUES, v_in,               8,  Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, amp_hours,          9,  Int32,  1e4),
    BRINDLOW_FIELD(MC_VALUES, amp_hours_charged,  10, Int32,  1e4),
    BRINDLOW_FIELD(MC_VALUES, watt_hours,         11, Int32,  1e4),
    BRINDLOW_FIELD(MC_VALUES, watt_hours_charged, 12, Int32,  1e4),
    BRINDLOW_FIELD(MC_VALUES, tachometer,         13, Int32,  1e0),
    BRINDLOW_FIELD(MC_VALUES, tachometer_abs,     14, Int32,  1e0),
    {15, "fault_code", Wire::Int8, 1e0, &faultCode<MC_VALUES>, &setFaultCode<MC_VALUES>},
    BRINDLOW_FIELD(MC_VALUES, position,           16, Int32,  1e6),
    BRINDLOW_FIELD(MC_VALUES, ruxo_id,            17, Uint8,  1e0),
    BRINDLOW_FIELD(MC_VALUES, temp_mos_1,         18, Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, temp_mos_2,         18, Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, temp_mos_3,         18, Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, vd,                 19, Int32,  1e3),
    BRINDLOW_FIELD(MC_VALUES, vq,                 20, Int32,  1e3),
    {21, "status_flags", Wire::Uint8, 1e0, &statusFlags, &setStatusFlags},
    BRINDLOW_FIELD(MC_VALUES, pas_cadence,        22, Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, pas_torque,         22, Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, pas_rider_power,    22, Int16,  1e0),
    BRINDLOW_FIELD(MC_VALUES, pas_assist_power,   22, Int16,  1e0),
    BRINDLOW_FIELD(MC_VALUES, pas_output,         22, Int16,  1e3),
    BRINDLOW_FIELD(MC_VALUES, pas_flags,          22, Uint16, 1e0),
    BRINDLOW_FIELD(MC_VALUES, bms_temp_cell_min,  23, Int16,  1e1),
    BRINDLOW_FIELD(MC_VALUES, bms_cold_regen_scale, 23, Uint8, 1e2),
};

// SETUP_VALUES, the reply of COMM_GET_VALUES_SETUP and
// COMM_GET_VALUES_SETUP_SELECTIVE. No field depends on the bytes remaining.
inline constexpr Field<SETUP_VALUES> setupValues[] = {
    BRINDLOW_FIELD(SETUP_VALUES, temp_mos,           0,  Int16,  1e1),
    BRINDLOW_FIELD(SETUP_VALUES, temp_motor,         1,  Int16,  1e1),
    BRINDLOW_FIELD(SETUP_VALUES, current_motor,      2,  Int32,  1e2),
    BRINDLOW_FIELD(SETUP_VALUES, current_in,         3,  Int32,  1e2),
    BRINDLOW_FIELD(SETUP_VALUES, duty_now,           4,  Int16,  1e3),
    BRINDLOW_FIELD(SETUP_VALUES, rpm,                5,  Int32,  1e0),
    BRINDLOW_FIELD(SETUP_VALUES, speed,              6,  Int32,  1e3),
    BRINDLOW_FIELD(SETUP_VALUES, v_in,               7,  Int16,  1e1),
    BRINDLOW_FIELD(SETUP_VALUES, battery_level,      8,  Int16,  1e3),
    BRINDLOW_FIELD(SETUP_VALUES, amp_hours,          9,  Int32,  1e4),
    BRINDLOW_FIELD(SETUP_VALUES, amp_hours_charged,  10, Int32,  1e4),
    BRINDLOW_FIELD(SETUP_VALUES, watt_hours,         11, Int32,  1e4),
    BRINDLOW_FIELD(SETUP_VALUES, watt_hours_charged, 12, Int32,  1e4),
    BRINDLOW_FIELD(SETUP_VALUES, tachometer,         13, Int32,  1e3),
    BRINDLOW_FIELD(SETUP_VALUES, tachometer_abs,     14, Int32,  1e3),
    BRINDLOW_FIELD(SETUP_VALUES, position,           15, Int32,  1e6),
    {16, "fault_code", Wire::Int8, 1e0, &faultCode<SETUP_VALUES>, &setFaultCode<SETUP_VALUES>},
    BRINDLOW_FIELD(SETUP_VALUES, ruxo_id,            17, Uint8,  1e0),
    BRINDLOW_FIELD(SETUP_VALUES, num_ruxos,          18, Uint8,  1e0),
    BRINDLOW_FIELD(SETUP_VALUES, battery_wh,         19, Int32,  1e3),
    BRINDLOW_FIELD(SETUP_VALUES, odometer,           20, Uint32, 1e0),
    BRINDLOW_FIELD(SETUP_VALUES, uptime_ms,          21, Uint32, 1e0),
};

#undef BRINDLOW_FIELD
// clang-format on

// The rows of a table follow the mask bits.
template<typename Fields> constexpr bool inBitOrder(const Fields &fields)
{
    int last = 0;
    for (const auto &f : fields) {
        if (f.bit < last || f.bit > 31)
            return false;
        last = f.bit;
    }
    return true;
}
static_assert(inBitOrder(mcValues));
static_assert(inBitOrder(setupValues));

// The mask bit of the field called `name`; -1 when no field has that name.
template<typename Fields> constexpr int bitOf(const Fields &fields, std::string_view name)
{
    for (const auto &f : fields) {
        if (name == f.name)
            return f.bit;
    }
    return -1;
}

// The bytes one mask bit adds to a reply.
template<typename Fields> constexpr int bitWidth(const Fields &fields, int bit)
{
    int bytes = 0;
    for (const auto &f : fields) {
        if (f.bit == bit)
            bytes += width(f.wire);
    }
    return bytes;
}

// The widths of mask bits 0 to N - 1.
template<std::size_t N, typename Fields> constexpr std::array<int, N> bitWidths(const Fields &fields)
{
    std::array<int, N> widths{};
    for (std::size_t bit = 0; bit < N; ++bit)
        widths[bit] = bitWidth(fields, int(bit));
    return widths;
}

constexpr bool hasBit(quint32 mask, int bit)
{
    return bit >= 0 && bit < 32 && ((mask >> bit) & 1u);
}

// Reads the fields of `bit` into `record` when the mask sets it.
template<typename Fields, typename Record>
void readBit(VByteArray &vb, const Fields &fields, quint32 mask, int bit, Record &record)
{
    if (!hasBit(mask, bit))
        return;
    for (const auto &f : fields) {
        if (f.bit == bit)
            f.set(record, read(vb, f.wire, f.scale));
    }
}

// Appends the fields of `bit` from `record` when the mask sets it.
template<typename Fields, typename Record>
void appendBit(VByteArray &vb, const Fields &fields, quint32 mask, int bit, const Record &record)
{
    if (!hasBit(mask, bit))
        return;
    for (const auto &f : fields) {
        if (f.bit == bit)
            append(vb, f.wire, f.scale, f.get(record));
    }
}

} // namespace ValueFields

#endif // BRINDLOW_PROTOCOL_VALUEFIELDS_H
