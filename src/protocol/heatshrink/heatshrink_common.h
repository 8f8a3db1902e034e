#ifndef BRINDLOW_PROTOCOL_HEATSHRINK_COMMON_H
#define BRINDLOW_PROTOCOL_HEATSHRINK_COMMON_H

#include <cstddef>
#include <cstdint>

// The fixed configuration of the firmware image codec: an LZSS stream with a
// window of 2^13 bytes and back-references of up to 2^5 bytes. Both sides
// assume it; the stream carries no header.
namespace heatshrink {
constexpr int windowBits = 13;
constexpr int lookaheadBits = 5;
constexpr uint16_t windowSize = 1u << windowBits;       // 8192
constexpr uint16_t lookaheadSize = 1u << lookaheadBits; // 32
constexpr uint16_t decoderInputSize = 32;
// A literal costs 9 bits and a back-reference 19: only matches longer than
// this many bytes pay for themselves.
constexpr uint16_t breakEven = (1 + windowBits + lookaheadBits) / 8;
} // namespace heatshrink

#endif // BRINDLOW_PROTOCOL_HEATSHRINK_COMMON_H
