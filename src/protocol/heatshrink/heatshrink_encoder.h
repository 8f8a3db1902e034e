#ifndef BRINDLOW_PROTOCOL_HEATSHRINK_ENCODER_H
#define BRINDLOW_PROTOCOL_HEATSHRINK_ENCODER_H

#include "protocol/heatshrink/heatshrink_common.h"

// Streaming encoder with static buffers, driven by reset, sink, poll and
// finish. The output depends only on the input bytes, never on how they were
// cut into sink calls: a match only starts with a full lookahead in hand
// unless the input has ended, and the window always holds the bytes before
// the scan position (zeros before the stream starts).
struct heatshrink_encoder
{
    uint16_t input_size;       // bytes held in the input half
    uint16_t match_scan_index; // next input position to encode
    uint16_t match_length;     // 0: the current position is a literal
    uint16_t match_distance;   // 1 .. windowSize
    uint16_t outgoing_bits;    // distance or length bits still to write
    uint8_t outgoing_bits_count;
    uint8_t flags;
    uint8_t state;
    uint8_t current_byte;
    uint8_t bit_mask;
    // For each buffer position the nearest earlier position with the same
    // byte, or -1: the match search walks this chain nearest first.
    int16_t index[2 * heatshrink::windowSize];
    // Lower half: the window before the input half; upper half: input.
    uint8_t buffer[2 * heatshrink::windowSize];
};

enum HSE_sink_res { HSER_SINK_OK = 0, HSER_SINK_ERROR_NULL = -1, HSER_SINK_ERROR_MISUSE = -2 };
enum HSE_poll_res {
    HSER_POLL_EMPTY = 0,
    HSER_POLL_MORE = 1,
    HSER_POLL_ERROR_NULL = -1,
    HSER_POLL_ERROR_MISUSE = -2
};
enum HSE_finish_res { HSER_FINISH_DONE = 0, HSER_FINISH_MORE = 1, HSER_FINISH_ERROR_NULL = -1 };

void heatshrink_encoder_reset(heatshrink_encoder *hse);
int heatshrink_encoder_sink(heatshrink_encoder *hse, const uint8_t *in, size_t size, size_t *input_size);
int heatshrink_encoder_poll(heatshrink_encoder *hse, uint8_t *out, size_t out_size, size_t *output_size);
int heatshrink_encoder_finish(heatshrink_encoder *hse);

#endif // BRINDLOW_PROTOCOL_HEATSHRINK_ENCODER_H
