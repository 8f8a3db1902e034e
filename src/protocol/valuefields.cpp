/*
 * Converts one record field between its double value and its big-endian integer on the wire. The
 * row loops call read and append once per field, so the order of calls is the order of the bytes,
 * and both must treat each wire type alike.
 */
#include "valuefields.h"

#include <cmath>

namespace ValueFields {

namespace {

// The value times the scale as the nearest integer, half away from zero, held
// to [low, high]; NaN gives 0.
qint64 scaledInteger(double value, double scale, qint64 low, qint64 high)
{
    const double x = value * scale;
    if (std::isnan(x))
        return 0;
    const double rounded = x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
    if (rounded <= double(low))
        return low;
    if (rounded >= double(high))
        return high;
    return qint64(rounded);
}

} // namespace

double read(VByteArray &vb, Wire wire, double scale)
{
    switch (wire) {
    case Wire::Int8:
        return vb.vbPopFrontInt8() / scale;
    case Wire::Uint8:
        return vb.vbPopFrontUint8() / scale;
    case Wire::Int16:
        return vb.vbPopFrontDouble16(scale);
    case Wire::Uint16:
        return vb.vbPopFrontUint16() / scale;
    case Wire::Int32:
        return vb.vbPopFrontDouble32(scale);
    case Wire::Uint32:
        return vb.vbPopFrontUint32() / scale;
    }
    return 0;
}

// Int16 and Int32 pass value and scale on, since the codec scales, rounds and saturates those
// itself. The other types are held to their range before the cast: 3.0 at scale 100 in a Uint8
// gives 255 instead of wrapping to 44.
void append(VByteArray &vb, Wire wire, double scale, double value)
{
    switch (wire) {
    case Wire::Int8:
        vb.vbAppendInt8(qint8(scaledInteger(value, scale, -128, 127)));
        break;
    case Wire::Uint8:
        vb.vbAppendUint8(quint8(scaledInteger(value, scale, 0, 255)));
        break;
    case Wire::Int16:
        vb.vbAppendDouble16(value, scale);
        break;
    case Wire::Uint16:
        vb.vbAppendUint16(quint16(scaledInteger(value, scale, 0, 65535)));
        break;
    case Wire::Int32:
        vb.vbAppendDouble32(value, scale);
        break;
    case Wire::Uint32:
        vb.vbAppendUint32(quint32(scaledInteger(value, scale, 0, 4294967295LL)));
        break;
    }
}

} // namespace ValueFields
