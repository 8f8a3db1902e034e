#ifndef BRINDLOW_PROTOCOL_CRC16WINDOWS_H
#define BRINDLOW_PROTOCOL_CRC16WINDOWS_H

#include <cstddef>
#include <cstdint>
#include <memory>

// CRC-16/XMODEM (polynomial 0x1021, start value 0) of any window of a byte
// buffer, in constant time per window once the bytes up to its end have been
// visited.
//
// With a start value of 0 the CRC is linear: for the running value P[i] over
// the buffer from any common origin, crc(bytes [a, b)) is
// P[b] ^ (P[a] * x^(8 * (b - a)) mod G). Running values are computed lazily,
// eight bytes a step, each byte once, and kept at every eighth position; so
// checking many overlapping candidate frames costs work per byte, not per
// candidate.
class Crc16Windows
{
public:
    // The longest window served from running values; a longer one is summed
    // in full.
    static constexpr uint32_t maxTableWindow = 16384;

    // `capacity` is the buffer's size; windows longer than `maxWindow` (or
    // than maxTableWindow) are summed in full.
    Crc16Windows(uint32_t capacity, uint32_t maxWindow);

    // The CRC of `length` bytes.
    static uint16_t checksum(const uint8_t *data, size_t length);

    // The CRC of buffer[begin, end). The bytes visited for earlier windows
    // must not have changed since; call forget() when they do.
    uint16_t window(const uint8_t *buffer, uint32_t begin, uint32_t end);

    // The buffer's bytes were replaced or moved: no running value is valid.
    void forget();

private:
    // The running value at `position`, which lies in [mBegin, mEnd].
    uint16_t valueAt(const uint8_t *buffer, uint32_t position) const;
    void extend(const uint8_t *buffer, uint32_t end);

    // mCheckpoints[p / 8] holds the running value at every multiple p of 8 in
    // (mBegin, mEnd]; the value at mBegin, the origin, is 0. Made with the
    // first window: many framers never receive a byte.
    std::unique_ptr<uint16_t[]> mCheckpoints;
    uint32_t mCapacity;
    uint32_t mMaxWindow;
    uint32_t mBegin = 0;
    uint32_t mEnd = 0;
};

#endif // BRINDLOW_PROTOCOL_CRC16WINDOWS_H
