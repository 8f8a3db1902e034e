#ifndef BRINDLOW_PROTOCOL_HEATSHRINK_DECODER_H
#define BRINDLOW_PROTOCOL_HEATSHRINK_DECODER_H

#include "protocol/heatshrink/heatshrink_common.h"

// Streaming decoder with static buffers. It accepts any bytes: a distance
// beyond what was produced reads the zero-filled window, and an incomplete
// token at the end of the input is dropped.
struct heatshrink_decoder
{
    uint16_t input_size;    // bytes held in the input buffer
    uint16_t input_index;   // next unread byte of it
    uint16_t pending_count; // bytes of the current back-reference still to copy
    uint16_t pending_distance;
    uint16_t head; // bytes produced, modulo 65536
    uint8_t state;
    uint8_t current_byte;
    uint8_t bit_mask; // next bit of the current byte, 0 when none is left
    uint8_t input[heatshrink::decoderInputSize];
    uint8_t window[heatshrink::windowSize];
};

enum HSD_sink_res { HSDR_SINK_OK = 0, HSDR_SINK_FULL = 1, HSDR_SINK_ERROR_NULL = -1 };
enum HSD_poll_res {
    HSDR_POLL_EMPTY = 0,
    HSDR_POLL_MORE = 1,
    HSDR_POLL_ERROR_NULL = -1,
    HSDR_POLL_ERROR_UNKNOWN = -2
};
enum HSD_finish_res { HSDR_FINISH_DONE = 0, HSDR_FINISH_MORE = 1, HSDR_FINISH_ERROR_NULL = -1 };

void heatshrink_decoder_reset(heatshrink_decoder *hsd);
int heatshrink_decoder_sink(heatshrink_decoder *hsd, const uint8_t *in, size_t size, size_t *input_size);
int heatshrink_decoder_poll(heatshrink_decoder *hsd, uint8_t *out, size_t out_size, size_t *output_size);
int heatshrink_decoder_finish(heatshrink_decoder *hsd);

#endif // BRINDLOW_PROTOCOL_HEATSHRINK_DECODER_H
