#include "crc16windows.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint16_t polynomial = 0x1021;

constexpr auto makeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        auto crc = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ polynomial) : uint16_t(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> crcTable = makeCrcTable();

constexpr uint16_t step(uint16_t crc, uint8_t byte)
{
    return crcTable[((crc >> 8) ^ byte) & 0xFF] ^ uint16_t(crc << 8);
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
    : mPrefix(new uint16_t[capacity + 1])
    , mZeroShift(new uint16_t[maxWindow + 1])
    , mMaxWindow(maxWindow)
{
    // x^(8n) mod G: feeding a zero byte multiplies the register by x^8.
    mZeroShift[0] = 1;
    for (uint32_t n = 1; n <= maxWindow; ++n)
        mZeroShift[n] = step(mZeroShift[n - 1], 0);
    forget();
}

uint16_t Crc16Windows::checksum(const uint8_t *data, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = step(crc, data[i]);
    return crc;
}

uint16_t Crc16Windows::shifted(uint16_t value, uint32_t zeroBytes) const
{
    return multiply(value, mZeroShift[zeroBytes]);
}

uint16_t Crc16Windows::window(const uint8_t *buffer, uint32_t begin, uint32_t end)
{
    if (end - begin > mMaxWindow)
        return checksum(buffer + begin, end - begin);
    if (begin < mBegin || begin > mEnd) {
        // Nothing known at the window's start: a new origin there.
        mBegin = begin;
        mEnd = begin;
        mPrefix[begin] = 0;
    }
    for (; mEnd < end; ++mEnd)
        mPrefix[mEnd + 1] = step(mPrefix[mEnd], buffer[mEnd]);
    return mPrefix[end] ^ shifted(mPrefix[begin], end - begin);
}

void Crc16Windows::forget()
{
    mBegin = 0;
    mEnd = 0;
    mPrefix[0] = 0;
}

void Crc16Windows::dropFront(uint32_t count)
{
    if (mEnd < count) {
        forget();
        return;
    }
    const uint32_t from = std::max(mBegin, count);
    std::copy(mPrefix.get() + from, mPrefix.get() + mEnd + 1, mPrefix.get() + from - count);
    mBegin = from - count;
    mEnd -= count;
}
