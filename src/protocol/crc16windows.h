#ifndef BRINDLOW_PROTOCOL_CRC16WINDOWS_H
#define BRINDLOW_PROTOCOL_CRC16WINDOWS_H

#include <cstddef>
#include <cstdint>
#include <memory>

// CRC-16/XMODEM (polynomial 0x1021, start value 0) of any window of a byte
// buffer, in constant time per window once the bytes up to its end have been
// visited.
//
// With a start value of 0 the CRC is linear: for a running value P[i] over
// the buffer from any common origin, crc(bytes [a, b)) is
// P[b] ^ (P[a] * x^(8 * (b - a)) mod G). Running values are computed lazily,
// each byte at most once, so checking many overlapping candidate frames costs
// work per byte, not per candidate.
class Crc16Windows
{
public:
    // `capacity` is the buffer's size; no window is longer than `maxWindow`.
    Crc16Windows(uint32_t capacity, uint32_t maxWindow);

    // The CRC of `length` bytes.
    static uint16_t checksum(const uint8_t *data, size_t length);

    // The CRC of buffer[begin, end). The bytes the running values cover must
    // not have changed since they were visited; forget() and dropFront() keep
    // that true when the buffer's content changes.
    uint16_t window(const uint8_t *buffer, uint32_t begin, uint32_t end);

    // The buffer's bytes were replaced: no running value is valid any more.
    void forget();

    // The buffer's bytes from `count` on moved down to index 0.
    void dropFront(uint32_t count);

private:
    uint16_t shifted(uint16_t value, uint32_t zeroBytes) const;

    std::unique_ptr<uint16_t[]> mPrefix;
    std::unique_ptr<uint16_t[]> mZeroShift;
    uint32_t mMaxWindow;
    // mPrefix[i] holds the running value for every i in [mBegin, mEnd].
    uint32_t mBegin = 0;
    uint32_t mEnd = 0;
};

#endif // BRINDLOW_PROTOCOL_CRC16WINDOWS_H
