/*
 * Encodes and decodes typed fields in the byte array itself. Integers go through appendBigEndian
 * and popBigEndian; scaled doubles are first made integers by roundScaled, while auto floats are
 * packed into a 32-bit word. Popping consumes the buffer, so fields must be read in the order they
 * were appended, with the same types and scales.
 */
#include "vbytearray.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rounds half away from zero: 2.5 -> 3, -2.5 -> -3, -2.4 -> -2. A value past
// what `width` bytes hold saturates, and NaN gives 0, so that no value from a
// file or the wire reaches an undefined conversion.
qint64 roundScaled(double number, double scale, int width)
{
    const double x = number * scale;
    if (std::isnan(x))
        return 0;
    const double limit = std::ldexp(1.0, width * 8 - 1); // 2^(bits - 1)
    // At width 2 the limit is 32768: from 32767.5 up, rounding would reach 32768, so 32767 is
    // returned. Eight bytes need their own branch because 2^63 does not fit a qint64.
    if (x >= limit - 0.5)
        return width == 8 ? std::numeric_limits<qint64>::max() : static_cast<qint64>(limit) - 1;
    if (x <= -limit - 0.5)
        return width == 8 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(limit);
    return static_cast<qint64>(x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
}

quint32 encodeAutoFloat(double number)
{
    // Below about 1.18e-38 a float is subnormal and e + 126 would drop under 1, the lowest
    // exponent field of a normal float. The cut at 1.5e-38 stays above that and sends such values
    // as zero.
    if (std::isnan(number) || std::fabs(number) < 1.5e-38)
        number = 0.0;
    // Past the largest float: the largest float, rather than an undefined cast.
    number = std::clamp(number, double(-std::numeric_limits<float>::max()),
                        double(std::numeric_limits<float>::max()));

    const float f = static_cast<float>(number);
    int e = 0;
    const float m = std::frexp(f, &e);
    const float mAbs = std::fabs(m);

    quint32 fraction = 0;
    quint32 exponent = 0;
    if (mAbs >= 0.5f) {
        // frexp leaves the magnitude in [0.5, 1), so its distance from 0.5 fills the 23 fraction
        // bits. For 1.5, m is 0.75 and e is 1: fraction 0x400000, exponent 127, word 0x3FC00000,
        // as in IEEE 754.
        fraction = static_cast<quint32>((mAbs - 0.5f) * 2.0f * 8388608.0f) & 0x7FFFFF;
        exponent = static_cast<quint32>(e + 126) & 0xFF;
    }
    const quint32 sign = m < 0.0f ? 1u : 0u;
    return (sign << 31) | (exponent << 23) | fraction;
}

double decodeAutoFloat(quint32 word)
{
    const int exponentField = int((word >> 23) & 0xFF);
    const quint32 fraction = word & 0x7FFFFF;

    float m = 0.0f;
    int exponent = 0;
    if (exponentField != 0 || fraction != 0) {
        // Undoes the packing: 0x3FC00000 has fraction 4194304, so m is 0.5 + 0.25 = 0.75, and with
        // exponent 127 - 126 = 1 the result is 1.5.
        m = 0.5f + float(fraction) / 16777216.0f;
        exponent = exponentField - 126;
    }
    if (word & 0x80000000u)
        m = -m;
    return static_cast<double>(std::ldexp(m, exponent));
}

} // namespace

void VByteArray::appendBigEndian(quint64 value, int width)
{
    // Written in place: a configuration is hundreds of fields, and an
    // append per byte (or per field) costs more than the field itself.
    const qsizetype at = size();
    resize(at + width);
    // Fetched after the resize, which may move the buffer.
    char *bytes = data() + at;
    for (int i = 0; i < width; ++i)
        bytes[i] = char((value >> ((width - 1 - i) * 8)) & 0xFF);
}

bool VByteArray::popBigEndian(quint64 &value, int width)
{
    if (size() < width) {
        // The pops of scaled doubles ignore the return value and rely on this zero.
        value = 0;
        return false;
    }
    value = 0;
    // Unsigned, since a negative char would set all the higher bits of value when or-ed in.
    const auto *bytes = reinterpret_cast<const unsigned char *>(constData());
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    remove(0, width);
    return true;
}

void VByteArray::vbAppendInt8(signed char number)
{
    appendBigEndian(quint8(number), 1);
}
void VByteArray::vbAppendUint8(unsigned char number)
{
    appendBigEndian(number, 1);
}
void VByteArray::vbAppendInt16(short number)
{
    appendBigEndian(quint16(number), 2);
}
void VByteArray::vbAppendUint16(unsigned short number)
{
    appendBigEndian(number, 2);
}
void VByteArray::vbAppendInt32(int number)
{
    appendBigEndian(quint32(number), 4);
}
void VByteArray::vbAppendUint32(unsigned int number)
{
    appendBigEndian(number, 4);
}
void VByteArray::vbAppendInt64(long long number)
{
    appendBigEndian(quint64(number), 8);
}

void VByteArray::vbAppendDouble16(double number, double scale)
{
    appendBigEndian(quint16(qint16(roundScaled(number, scale, 2))), 2);
}

void VByteArray::vbAppendDouble32(double number, double scale)
{
    appendBigEndian(quint32(qint32(roundScaled(number, scale, 4))), 4);
}

void VByteArray::vbAppendDouble64(double number, double scale)
{
    appendBigEndian(quint64(roundScaled(number, scale, 8)), 8);
}

void VByteArray::vbAppendDouble32Auto(double number)
{
    appendBigEndian(encodeAutoFloat(number), 4);
}

void VByteArray::vbAppendString(const QString &text)
{
    // A zero byte inside the text would end it early when it is popped; an empty text still takes
    // one byte.
    append(text.toUtf8());
    append(char(0));
}

int VByteArray::vbPopFrontInt8()
{
    quint64 v;
    return popBigEndian(v, 1) ? int(qint8(v)) : 0;
}

int VByteArray::vbPopFrontUint8()
{
    quint64 v;
    return popBigEndian(v, 1) ? int(v) : 0;
}

int VByteArray::vbPopFrontInt16()
{
    quint64 v;
    return popBigEndian(v, 2) ? int(qint16(v)) : 0;
}

int VByteArray::vbPopFrontUint16()
{
    quint64 v;
    return popBigEndian(v, 2) ? int(v) : 0;
}

int VByteArray::vbPopFrontInt32()
{
    quint64 v;
    return popBigEndian(v, 4) ? int(qint32(quint32(v))) : 0;
}

unsigned int VByteArray::vbPopFrontUint32()
{
    quint64 v;
    return popBigEndian(v, 4) ? quint32(v) : 0u;
}

double VByteArray::vbPopFrontDouble16(double scale)
{
    quint64 v;
    popBigEndian(v, 2);
    return double(qint16(v)) / scale;
}

double VByteArray::vbPopFrontDouble32(double scale)
{
    quint64 v;
    popBigEndian(v, 4);
    return double(qint32(quint32(v))) / scale;
}

double VByteArray::vbPopFrontDouble64(double scale)
{
    quint64 v;
    popBigEndian(v, 8);
    return double(qint64(v)) / scale;
}

double VByteArray::vbPopFrontDouble32Auto()
{
    quint64 v;
    return popBigEndian(v, 4) ? decodeAutoFloat(quint32(v)) : 0.0;
}

// The sum of two auto floats, eight bytes in all. With four to seven bytes left, only the first is
// taken and the second counts as 0.
double VByteArray::vbPopFrontDouble64Auto()
{
    const double first = vbPopFrontDouble32Auto();
    const double second = vbPopFrontDouble32Auto();
    return first + second;
}

QString VByteArray::vbPopFrontString()
{
    if (isEmpty())
        return {};
    const qsizetype nul = indexOf('\0');
    // Without a terminator the rest of the buffer is the text. The text is decoded into its own
    // string before the bytes and their terminator are removed.
    const qsizetype textLength = nul < 0 ? size() : nul;
    const QString text = QString::fromUtf8(constData(), textLength);
    remove(0, nul < 0 ? size() : nul + 1);
    return text;
}
