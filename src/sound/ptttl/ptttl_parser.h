#ifndef BRINDLOW_SOUND_PTTTL_PARSER_H
#define BRINDLOW_SOUND_PTTTL_PARSER_H

// A streaming reader of PTTTL tunes (many-voice ringtone texts). It never
// holds the text: it reads one byte at a time through a callback and keeps
// one cursor per channel, seeking back into the input to read a channel's
// next note. Memory stays constant whatever the length of the tune.

#include <cstdint>

#define PTTTL_MAX_CHANNELS (16u)
#define PTTTL_MAX_NAME_LEN (256u)

// Returns 0 with one byte in *out, 1 at the end of the input, < 0 on failure.
typedef int (*ptttl_read_callback)(char *out);
// Returns 0, 1 when pos lies beyond the end of the input, < 0 on failure.
typedef int (*ptttl_seek_callback)(unsigned int pos);

struct ptttl_cursor
{
    uint32_t position; // bytes taken from the input so far (look-ahead included)
    uint32_t line;     // from 1
    uint32_t column;   // 0 before the first byte of a line
    int32_t block;     // block index; -1 once the channel has ended
    char lookahead;
    uint8_t have_lookahead;
};

struct ptttl_settings
{
    uint32_t bpm;
    uint32_t default_duration;
    uint32_t default_octave;
    uint32_t default_vibrato_freq;
    uint32_t default_vibrato_var;
};

struct ptttl_error
{
    const char *message; // null when there was no failure
    uint32_t line;
    uint32_t column;
};

struct ptttl_state
{
    char name[PTTTL_MAX_NAME_LEN];
    ptttl_settings settings;
    ptttl_error error;
    uint32_t channel_count;
    ptttl_cursor *current;
    ptttl_cursor header;
    ptttl_cursor channels[PTTTL_MAX_CHANNELS];
    ptttl_read_callback read;
    ptttl_seek_callback seek;
};

// note: bits 0-6 key (piano numbering, 0 for a rest), 7-9 duration exponent,
// 10 dotted. vibrato: bits 0-15 frequency in Hz, 16-31 variance in Hz.
struct ptttl_note_out
{
    uint32_t note;
    uint32_t vibrato;
};

#define PTTTL_NOTE_KEY(note) ((note)&0x7Fu)
#define PTTTL_NOTE_EXPONENT(note) (((note) >> 7) & 0x7u)
#define PTTTL_NOTE_DOTTED(note) (((note) >> 10) & 0x1u)
#define PTTTL_VIBRATO_FREQ(vibrato) ((vibrato)&0xFFFFu)
#define PTTTL_VIBRATO_VAR(vibrato) (((vibrato) >> 16) & 0xFFFFu)

// Reads the name, the settings and the first block's channel layout.
// Returns 0, or -1 with the error set.
int ptttl_parse_init(ptttl_state *state, ptttl_read_callback read, ptttl_seek_callback seek);

// Returns 0 with the channel's next note in *out, 1 when the channel has no
// more notes, -1 with the error set.
int ptttl_parse_next(ptttl_state *state, unsigned int channel, ptttl_note_out *out);

ptttl_error ptttl_parser_error(ptttl_state *state);

#endif // BRINDLOW_SOUND_PTTTL_PARSER_H
