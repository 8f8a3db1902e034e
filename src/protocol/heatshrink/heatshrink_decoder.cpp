/*
 * Expands the bit stream with a state machine that can stop at any token part and resume in a
 * later call. After a reset, the caller alternates sink, which fills the small input buffer, with
 * poll, which runs one step function per state until input or output runs out; finish then tells
 * whether output may still be owed. Each step returns the next state, or its own when it cannot go
 * on. Literals and copied bytes go both to the output and into the circular window that later
 * back-references read.
 */
#include "heatshrink_decoder.h"

#include <algorithm>
#include <cstring>

using namespace heatshrink;

namespace {

enum State : uint8_t {
    TagBit,
    YieldLiteral,
    DistanceHigh, // the 5 high bits of distance - 1
    DistanceLow,  // its 8 low bits
    Length,       // 5 bits of length - 1
    YieldBackref, // copying from the window
};

// Cannot collide with data, since a read of at most 8 bits gives 255 or less.
constexpr uint16_t noBits = 0xFFFF;
constexpr uint16_t windowMask = windowSize - 1;

// Counts straight into the caller's `output_size`. `push` does not check for room, so the steps
// must do so first.
struct Output
{
    uint8_t *buf;
    size_t size;
    size_t *written;
    bool hasRoom() const { return *written < size; }
    void push(uint8_t c) { buf[(*written)++] = c; }
};

// Reads `count` bits (at most 8), high first, or nothing at all when the held
// input cannot complete them.
uint16_t getBits(heatshrink_decoder *hsd, uint8_t count)
{
    // The mask shows how many bits are left: 0x04 means three, so a 5-bit read, which needs at
    // least 0x10, fails here before any bit is consumed. With a byte still buffered, a read of up
    // to 8 bits can always complete.
    if (hsd->input_size == 0 && hsd->bit_mask < (1u << (count - 1)))
        return noBits;
    uint16_t value = 0;
    for (uint8_t i = 0; i < count; ++i) {
        if (hsd->bit_mask == 0) {
            if (hsd->input_size == 0)
                return noBits;
            hsd->current_byte = hsd->input[hsd->input_index++];
            // Space in the buffer is regained only here, once its last byte is taken.
            if (hsd->input_index == hsd->input_size) {
                hsd->input_index = 0;
                hsd->input_size = 0;
            }
            hsd->bit_mask = 0x80;
        }
        value <<= 1;
        if (hsd->current_byte & hsd->bit_mask)
            value |= 1;
        hsd->bit_mask >>= 1;
    }
    return value;
}

State tagBit(heatshrink_decoder *hsd)
{
    const uint16_t bit = getBits(hsd, 1);
    if (bit == noBits)
        return TagBit;
    return bit ? YieldLiteral : DistanceHigh;
}

State yieldLiteral(heatshrink_decoder *hsd, Output &out)
{
    // Room is checked before reading, because bits taken from the input cannot be put back.
    if (!out.hasRoom())
        return YieldLiteral;
    const uint16_t byte = getBits(hsd, 8);
    if (byte == noBits)
        return YieldLiteral;
    const uint8_t c = uint8_t(byte);
    hsd->window[hsd->head++ & windowMask] = c;
    out.push(c);
    return TagBit;
}

State distanceHigh(heatshrink_decoder *hsd)
{
    const uint16_t bits = getBits(hsd, windowBits - 8);
    if (bits == noBits)
        return DistanceHigh;
    hsd->pending_distance = uint16_t(bits << 8);
    return DistanceLow;
}

State distanceLow(heatshrink_decoder *hsd)
{
    const uint16_t bits = getBits(hsd, 8);
    if (bits == noBits)
        return DistanceLow;
    // The stream holds distance - 1, so 13 bits cover 1 to 8192: high bits 00001 and low bits
    // 00000010 give 0x102 + 1 = 259.
    hsd->pending_distance = uint16_t((hsd->pending_distance | bits) + 1);
    hsd->pending_count = 0;
    return Length;
}

State length(heatshrink_decoder *hsd)
{
    const uint16_t bits = getBits(hsd, lookaheadBits);
    if (bits == noBits)
        return Length;
    hsd->pending_count = uint16_t(bits + 1);
    return YieldBackref;
}

State yieldBackref(heatshrink_decoder *hsd, Output &out)
{
    // With room for 10 of 32 bytes, 10 are copied and 22 stay pending for the next poll.
    const size_t room = out.size - *out.written;
    const uint16_t count = uint16_t(std::min<size_t>(room, hsd->pending_count));
    // One byte at a time: a distance shorter than the length repeats bytes.
    for (uint16_t i = 0; i < count; ++i) {
        // `head` may wrap at 65536 without harm, as that is a multiple of the window size.
        const uint8_t c = hsd->window[uint16_t(hsd->head - hsd->pending_distance) & windowMask];
        out.push(c);
        hsd->window[hsd->head & windowMask] = c;
        ++hsd->head;
    }
    hsd->pending_count -= count;
    return hsd->pending_count == 0 ? TagBit : YieldBackref;
}

} // namespace

void heatshrink_decoder_reset(heatshrink_decoder *hsd)
{
    std::memset(hsd->input, 0, sizeof(hsd->input));
    // A distance reaching before the first output byte must read zeros, as the encoder's cleared
    // history does.
    std::memset(hsd->window, 0, sizeof(hsd->window));
    hsd->state = TagBit;
    hsd->input_size = 0;
    hsd->input_index = 0;
    hsd->bit_mask = 0;
    hsd->current_byte = 0;
    hsd->pending_count = 0;
    hsd->pending_distance = 0;
    hsd->head = 0;
}

int heatshrink_decoder_sink(heatshrink_decoder *hsd, const uint8_t *in, size_t size, size_t *input_size)
{
    if (!hsd || !in || !input_size)
        return HSDR_SINK_ERROR_NULL;
    // Bytes already read still take up room until the whole buffer is drained, so poll before
    // offering the rest. Of 50 bytes offered to an empty buffer, 32 are taken.
    const size_t room = decoderInputSize - hsd->input_size;
    if (room == 0) {
        *input_size = 0;
        return HSDR_SINK_FULL;
    }
    const size_t take = std::min(room, size);
    std::memcpy(&hsd->input[hsd->input_size], in, take);
    hsd->input_size += uint16_t(take);
    *input_size = take;
    return HSDR_SINK_OK;
}

int heatshrink_decoder_poll(heatshrink_decoder *hsd, uint8_t *out, size_t out_size, size_t *output_size)
{
    if (!hsd || !out || !output_size)
        return HSDR_POLL_ERROR_NULL;
    *output_size = 0;
    Output output{out, out_size, output_size};

    for (;;) {
        const uint8_t before = hsd->state;
        switch (before) {
        case TagBit:
            hsd->state = tagBit(hsd);
            break;
        case YieldLiteral:
            hsd->state = yieldLiteral(hsd, output);
            break;
        case DistanceHigh:
            hsd->state = distanceHigh(hsd);
            break;
        case DistanceLow:
            hsd->state = distanceLow(hsd);
            break;
        case Length:
            hsd->state = length(hsd);
            break;
        case YieldBackref:
            hsd->state = yieldBackref(hsd, output);
            break;
        default:
            return HSDR_POLL_ERROR_UNKNOWN;
        }
        // A step that could not advance: the output is full or the input ran out.
        if (hsd->state == before)
            return *output_size == out_size ? HSDR_POLL_MORE : HSDR_POLL_EMPTY;
    }
}

int heatshrink_decoder_finish(heatshrink_decoder *hsd)
{
    if (!hsd)
        return HSDR_FINISH_ERROR_NULL;
    // A copy can still owe bytes after the last input byte has been read.
    if (hsd->state == YieldBackref)
        return HSDR_FINISH_MORE;
    // Leftover bits do not count: up to 7 zero padding bits read as a tag, five high distance bits
    // and one low bit, which never makes a whole token.
    return hsd->input_size == 0 ? HSDR_FINISH_DONE : HSDR_FINISH_MORE;
}
