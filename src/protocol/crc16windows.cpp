#include "crc16windows.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint16_t polynomial = 0x1021;

using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

// tables[k][b]: the CRC of byte b followed by k zero bytes.
constexpr CrcTables makeCrcTables()
{
    CrcTables tables{};
    for (unsigned b = 0; b < 256; ++b) {
        auto crc = uint16_t(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ polynomial) : uint16_t(crc << 1);
        tables[0][b] = crc;
    }
    for (unsigned k = 1; k < 8; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            const uint16_t previous = tables[k - 1][b];
            tables[k][b] = tables[0][previous >> 8] ^ uint16_t(previous << 8);
        }
    }
    return tables;
}

constexpr CrcTables crcTables = makeCrcTables();

constexpr uint16_t step(uint16_t crc, uint8_t byte)
{
    return crcTables[0][((crc >> 8) ^ byte) & 0xFF] ^ uint16_t(crc << 8);
}

// zeroShifts[n] = x^(8n) mod G: feeding a zero byte multiplies the register
// by x^8. One table in the program's constant data serves every instance.
using ZeroShifts = std::array<uint16_t, Crc16Windows::maxTableWindow + 1>;

constexpr ZeroShifts makeZeroShifts()
{
    ZeroShifts shifts{};
    shifts[0] = 1;
    for (uint32_t n = 1; n < shifts.size(); ++n)
        shifts[n] = step(shifts[n - 1], 0);
    return shifts;
}

constexpr ZeroShifts zeroShifts = makeZeroShifts();

// Eight bytes at once: the register joins the first two bytes, and each
// byte's share is its CRC followed by the zero bytes after it.
inline uint16_t step8(uint16_t crc, const uint8_t *data)
{
    const auto &t = crcTables;
    return t[7][data[0] ^ (crc >> 8)] ^ t[6][data[1] ^ (crc & 0xFF)] ^ t[5][data[2]] ^ t[4][data[3]] ^
           t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
}

uint16_t advance(uint16_t crc, const uint8_t *data, size_t length)
{
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
        crc = step8(crc, data + i);
    for (; i < length; ++i)
        crc = step(crc, data[i]);
    return crc;
}

// a * b modulo the polynomial, both as polynomials over GF(2).
uint16_t multiply(uint16_t a, uint16_t b)
{
    uint16_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product = uint16_t(product << 1) ^ uint16_t(polynomial & -(product >> 15));
        product ^= uint16_t(b & -((a >> bit) & 1));
    }
    return product;
}

} // namespace

Crc16Windows::Crc16Windows(uint32_t capacity, uint32_t maxWindow)
    : mCapacity(capacity)
    , mMaxWindow(std::min(maxWindow, maxTableWindow))
{
}

uint16_t Crc16Windows::checksum(const uint8_t *data, size_t length)
{
    return advance(0, data, length);
}

uint16_t Crc16Windows::window(const uint8_t *buffer, uint32_t begin, uint32_t end)
{
    if (end - begin > mMaxWindow)
        return checksum(buffer + begin, end - begin);
    if (begin < mBegin || begin > mEnd) {
        // Nothing known at the window's start: a new origin there.
        mBegin = begin;
        mEnd = begin;
    }
    if (end > mEnd)
        extend(buffer, end);
    return valueAt(buffer, end) ^ multiply(valueAt(buffer, begin), zeroShifts[end - begin]);
}

void Crc16Windows::forget()
{
    mBegin = 0;
    mEnd = 0;
}

uint16_t Crc16Windows::valueAt(const uint8_t *buffer, uint32_t position) const
{
    uint32_t from = position & ~7u;
    uint16_t crc = 0;
    if (from <= mBegin)
        from = mBegin;
    else
        crc = mCheckpoints[from / 8];
    return advance(crc, buffer + from, position - from);
}

void Crc16Windows::extend(const uint8_t *buffer, uint32_t end)
{
    if (!mCheckpoints)
        mCheckpoints.reset(new uint16_t[mCapacity / 8 + 1]);
    uint32_t at = mEnd;
    uint16_t crc = valueAt(buffer, at);
    while (at < end && at % 8 != 0)
        crc = step(crc, buffer[at++]);
    if (at % 8 == 0 && at > mBegin)
        mCheckpoints[at / 8] = crc;
    for (; at + 8 <= end; at += 8) {
        crc = step8(crc, buffer + at);
        mCheckpoints[(at + 8) / 8] = crc;
    }
    // The last few bytes get no checkpoint: valueAt() steps over them.
    mEnd = end;
}
