/*
 * Compresses a byte stream in blocks with a state machine that pauses whenever the output is full.
 * Sink gathers input in the upper half of a double-window buffer, whose lower half holds the bytes
 * before it. Once that half is full, or finish is called, poll indexes the buffer, searches for a
 * match at each scan position and emits a tagged literal or back-reference. A used-up block slides
 * down to become history for the next. The caller must poll until empty before sinking again, and
 * after finish must keep polling until finish reports done.
 */
#include "heatshrink_encoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace heatshrink;

namespace {

enum State : uint8_t {
    NotFull,     // waiting for input
    Filled,      // input half full or finishing: build the index
    Search,      // find the longest match at the scan position
    YieldTagBit, // literal or back-reference tag
    YieldLiteral,
    YieldDistance,
    YieldLength,
    SaveBacklog, // block exhausted: slide the window down
    FlushBits,   // write the last partial byte
    Done,
};

constexpr uint8_t FlagFinishing = 0x01;
constexpr uint16_t noMatch = 0xFFFF;

// Has no bounds check of its own: a push of at most 8 bits completes at most one byte, so the
// steps test for one free byte before each push.
struct Output
{
    uint8_t *buf;
    size_t size;
    size_t *written;
    bool hasRoom() const { return *written < size; }
};

bool isFinishing(const heatshrink_encoder *hse)
{
    return hse->flags & FlagFinishing;
}

// Packs bits from the top of `current_byte` down; `bit_mask` marks the next free place. With the
// mask at 0x20, six of eight bits complete the byte and the other two start the next one.
void pushBits(heatshrink_encoder *hse, uint8_t count, uint8_t bits, Output &out)
{
    // A whole byte on a byte boundary goes out as it is.
    if (count == 8 && hse->bit_mask == 0x80) {
        out.buf[(*out.written)++] = bits;
        return;
    }
    for (int i = count - 1; i >= 0; --i) {
        if (bits & (1u << i))
            hse->current_byte |= hse->bit_mask;
        hse->bit_mask >>= 1;
        if (hse->bit_mask == 0) {
            hse->bit_mask = 0x80;
            out.buf[(*out.written)++] = hse->current_byte;
            hse->current_byte = 0;
        }
    }
}

// Writes at most eight of the outgoing bits, high ones first; returns how many.
uint8_t pushOutgoingBits(heatshrink_encoder *hse, Output &out)
{
    uint8_t count;
    uint8_t bits;
    // A 13-bit distance goes out as its high 8 bits, then its low 5. A further call returns 0,
    // which tells the caller that the field is complete.
    if (hse->outgoing_bits_count > 8) {
        count = 8;
        bits = uint8_t(hse->outgoing_bits >> (hse->outgoing_bits_count - 8));
    } else {
        count = hse->outgoing_bits_count;
        bits = uint8_t(hse->outgoing_bits);
    }
    if (count > 0) {
        pushBits(hse, count, bits, out);
        hse->outgoing_bits_count -= count;
    }
    return count;
}

// Links each position to the previous one holding the same byte value, or to -1. The search can
// then visit only candidates whose first byte matches. The links are buffer positions, so they
// must be rebuilt after the buffer slides.
void buildIndex(heatshrink_encoder *hse)
{
    int16_t last[256];
    std::fill(std::begin(last), std::end(last), int16_t(-1));
    const int end = windowSize + hse->input_size;
    for (int i = 0; i < end; ++i) {
        const uint8_t v = hse->buffer[i];
        hse->index[i] = last[v];
        last[v] = int16_t(i);
    }
}

// The nearest position with the longest match of up to `maxLen` bytes at
// buffer position `end`, searching back to `start`; returns the distance or
// noMatch when nothing longer than the break-even point exists.
uint16_t findLongestMatch(heatshrink_encoder *hse, int start, int end, uint16_t maxLen, uint16_t *matchLength)
{
    const uint8_t *buf = hse->buffer;
    const uint8_t *needle = &buf[end];
    uint16_t bestLen = 0;
    int bestPos = -1;
    // Going from near to far and replacing only on a strictly longer match keeps the nearest of
    // equals. A candidate may run on into the needle itself, which the decoder reproduces by
    // copying byte by byte.
    for (int pos = hse->index[end]; pos >= start; pos = hse->index[pos]) {
        const uint8_t *candidate = &buf[pos];
        // Only a candidate that also agrees at the best length so far can beat it.
        if (candidate[bestLen] != needle[bestLen])
            continue;
        uint16_t len = 1;
        while (len < maxLen && candidate[len] == needle[len])
            ++len;
        if (len > bestLen) {
            bestLen = len;
            bestPos = pos;
            if (len == maxLen)
                break;
        }
    }
    // The break-even value is 19 / 8 = 2, so a match needs at least 3 bytes: 19 bits against 27 as
    // literals, while two literals cost only 18.
    if (bestLen > breakEven) {
        *matchLength = bestLen;
        return uint16_t(end - bestPos);
    }
    return noMatch;
}

State stepSearch(heatshrink_encoder *hse)
{
    const int msi = hse->match_scan_index;
    const bool finishing = isFinishing(hse);
    // Unless finishing, the scan stops when fewer than 32 bytes lie ahead, so that a match is not
    // cut short at the block's end. In a full block of 8192 the last position searched is 8160.
    // When finishing, it runs through the last byte, and an empty input goes straight to the
    // flush.
    if (msi > int(hse->input_size) - (finishing ? 1 : int(lookaheadSize)))
        return finishing ? FlushBits : SaveBacklog;

    const int end = windowSize + msi;
    // Limits the distance to 8192, the largest that 13 bits of distance - 1 can hold.
    const int start = end - windowSize;
    const uint16_t maxPossible = uint16_t(std::min<int>(lookaheadSize, hse->input_size - msi));
    uint16_t length = 0;
    const uint16_t distance = findLongestMatch(hse, start, end, maxPossible, &length);
    if (distance == noMatch) {
        // A zero match length marks a literal for the tag step. The scan index moves on here for a
        // literal, but for a match only after its length has been written.
        ++hse->match_scan_index;
        hse->match_length = 0;
    } else {
        hse->match_distance = distance;
        hse->match_length = length;
    }
    return YieldTagBit;
}

State yieldTagBit(heatshrink_encoder *hse, Output &out)
{
    if (!out.hasRoom())
        return YieldTagBit;
    if (hse->match_length == 0) {
        pushBits(hse, 1, 1, out);
        return YieldLiteral;
    }
    pushBits(hse, 1, 0, out);
    hse->outgoing_bits = hse->match_distance - 1;
    hse->outgoing_bits_count = windowBits;
    return YieldDistance;
}

State yieldLiteral(heatshrink_encoder *hse, Output &out)
{
    if (!out.hasRoom())
        return YieldLiteral;
    // The scan index has already moved past the literal.
    pushBits(hse, 8, hse->buffer[windowSize + hse->match_scan_index - 1], out);
    return Search;
}

State yieldDistance(heatshrink_encoder *hse, Output &out)
{
    if (!out.hasRoom())
        return YieldDistance;
    // Returning the same state makes poll call again for the remaining bits; the length is loaded
    // only when none are left.
    if (pushOutgoingBits(hse, out) > 0)
        return YieldDistance;
    hse->outgoing_bits = hse->match_length - 1;
    hse->outgoing_bits_count = lookaheadBits;
    return YieldLength;
}

State yieldLength(heatshrink_encoder *hse, Output &out)
{
    if (!out.hasRoom())
        return YieldLength;
    if (pushOutgoingBits(hse, out) > 0)
        return YieldLength;
    hse->match_scan_index += hse->match_length;
    hse->match_length = 0;
    return Search;
}

State saveBacklog(heatshrink_encoder *hse)
{
    // Keep the window before the scan position and the unencoded tail.
    const uint16_t msi = hse->match_scan_index;
    // Keeps the full window of 8192 bytes before the scan position. With a scan index of 8170 and
    // 8192 bytes of input, the 22 unencoded bytes land at the start of the upper half, where sink
    // appends to them. The ranges overlap, hence memmove.
    std::memmove(&hse->buffer[0], &hse->buffer[msi], 2 * windowSize - msi);
    hse->match_scan_index = 0;
    hse->input_size -= msi;
    return NotFull;
}

State flushBits(heatshrink_encoder *hse, Output &out)
{
    // The mask is back at its top bit only when no partial byte is pending. Otherwise the unused
    // low bits go out as zeros.
    if (hse->bit_mask == 0x80)
        return Done;
    if (!out.hasRoom())
        return FlushBits;
    out.buf[(*out.written)++] = hse->current_byte;
    return Done;
}

} // namespace

void heatshrink_encoder_reset(heatshrink_encoder *hse)
{
    // The zeroed history can be matched from the first byte on: input starting with 32 zeros
    // becomes one back-reference of distance 1. This relies on the decoder's window starting out
    // zeroed too.
    std::memset(hse->buffer, 0, sizeof(hse->buffer));
    hse->input_size = 0;
    hse->state = NotFull;
    hse->match_scan_index = 0;
    hse->flags = 0;
    hse->bit_mask = 0x80;
    hse->current_byte = 0;
    hse->match_length = 0;
    hse->match_distance = 0;
    hse->outgoing_bits = 0;
    hse->outgoing_bits_count = 0;
}

int heatshrink_encoder_sink(heatshrink_encoder *hse, const uint8_t *in, size_t size, size_t *input_size)
{
    if (!hse || !in || !input_size)
        return HSER_SINK_ERROR_NULL;
    // Input is refused while a block is being encoded, since the index and scan position describe
    // the buffer as it stands, and after finish until a reset.
    if (isFinishing(hse) || hse->state != NotFull)
        return HSER_SINK_ERROR_MISUSE;
    const size_t room = windowSize - hse->input_size;
    const size_t take = std::min(room, size);
    std::memcpy(&hse->buffer[windowSize + hse->input_size], in, take);
    *input_size = take;
    hse->input_size += uint16_t(take);
    // A partly filled block stays in NotFull, so poll returns empty with no output until more
    // input or finish arrives.
    if (take == room)
        hse->state = Filled;
    return HSER_SINK_OK;
}

int heatshrink_encoder_poll(heatshrink_encoder *hse, uint8_t *out, size_t out_size, size_t *output_size)
{
    if (!hse || !out || !output_size)
        return HSER_POLL_ERROR_NULL;
    if (out_size == 0)
        return HSER_POLL_ERROR_MISUSE;
    *output_size = 0;
    Output output{out, out_size, output_size};

    // Unlike in the decoder, an unchanged state alone does not mean a stall, because the distance
    // and length steps repeat themselves. Poll therefore returns for more room only when the
    // output is full as well.
    for (;;) {
        const uint8_t before = hse->state;
        switch (before) {
        case NotFull:
        case Done:
            return HSER_POLL_EMPTY;
        case Filled:
            buildIndex(hse);
            hse->state = Search;
            break;
        case Search:
            hse->state = stepSearch(hse);
            break;
        case YieldTagBit:
            hse->state = yieldTagBit(hse, output);
            break;
        case YieldLiteral:
            hse->state = yieldLiteral(hse, output);
            break;
        case YieldDistance:
            hse->state = yieldDistance(hse, output);
            break;
        case YieldLength:
            hse->state = yieldLength(hse, output);
            break;
        case SaveBacklog:
            hse->state = saveBacklog(hse);
            break;
        case FlushBits:
            hse->state = flushBits(hse, output);
            break;
        default:
            return HSER_POLL_ERROR_MISUSE;
        }
        // A state that could not advance waits for room in the output.
        if (hse->state == before && *output_size == out_size)
            return HSER_POLL_MORE;
    }
}

int heatshrink_encoder_finish(heatshrink_encoder *hse)
{
    if (!hse)
        return HSER_FINISH_ERROR_NULL;
    hse->flags |= FlagFinishing;
    // Starts a short or empty last block. In any other state the block under way simply continues
    // to its end, so repeated calls do no harm.
    if (hse->state == NotFull)
        hse->state = Filled;
    return hse->state == Done ? HSER_FINISH_DONE : HSER_FINISH_MORE;
}
