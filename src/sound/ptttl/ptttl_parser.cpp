/*
 * Parses PTTTL text as a stream, pulling single bytes through a read callback and handing out one
 * packed note per call. Initialisation reads the name and the settings, then scans the first block
 * to save a cursor for each channel. After that, channels can be read in any order, since each
 * call seeks to its own channel's cursor and leaves it at the next note. The helpers work on
 * whichever cursor st->current points to, and errors take their line and column from it. A failure
 * is stored in the state for the caller to fetch.
 */
#include "ptttl_parser.h"

#include <cstring>

namespace {

const char *const msgEof = "Unexpected EOF encountered";
const char *const msgCallback = "interface callback returned -1";
// fail() recognises this message and the next by pointer, so callers must pass these constants and
// not a copy of the text.
const char *const msgInvalidOption = "Invalid option setting";
const char *const msgUnknownKey = "Unrecognized option key";
const char *const msgBadDuration = "Invalid note duration (must be 1, 2, 4, 8, 16 or 32)";
const char *const msgBadOctave = "Invalid octave (must be 0 through 8)";
const char *const msgBadName = "Invalid musical note name";
const char *const msgExpectNote = "Expecting a musical note name";

// Results of the reading helpers.
const int ok = 0;
// Unlike failed, this records no error: the caller decides whether the input may end there.
const int atEnd = 1;
const int failed = -1;

// Stores the message with the current cursor's place and returns failed, so callers can return its
// result directly. The two option messages step back one column, and a column of 0, where nothing
// on the line is consumed yet, is reported as 1.
int fail(ptttl_state *st, const char *message)
{
    const ptttl_cursor *c = st->current;
    uint32_t column = c->column;
    if ((message == msgInvalidOption || message == msgUnknownKey) && column >= 2)
        column -= 1;
    st->error.message = message;
    st->error.line = c->line;
    st->error.column = column < 1 ? 1 : column;
    return failed;
}

// Covers tab through carriage return and the space. Plain comparisons do not depend on the locale
// and are defined for negative char values too.
bool isSpace(char c)
{
    return (c >= 9 && c <= 13) || c == ' ';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Looks at the next byte without consuming it: it stays as the cursor's
// look-ahead. A byte counts in the line and column only once consumed.
int peek(ptttl_state *st, char *out)
{
    ptttl_cursor *c = st->current;
    if (c->have_lookahead) {
        *out = c->lookahead;
        return ok;
    }
    const int r = st->read(out);
    if (r < 0)
        return fail(st, msgCallback);
    if (r != 0)
        return atEnd;
    // position counts the look-ahead byte as read, though line and column do not. Seeking to
    // position therefore continues after the byte the cursor already holds.
    c->position += 1;
    c->lookahead = *out;
    c->have_lookahead = 1;
    return ok;
}

// Must follow a successful peek, since it acts on the look-ahead byte. A newline sets the column
// to 0, which makes the next byte column 1.
void consume(ptttl_state *st)
{
    ptttl_cursor *c = st->current;
    c->have_lookahead = 0;
    if (c->lookahead == '\n') {
        c->line += 1;
        c->column = 0;
    } else {
        c->column += 1;
    }
}

int next(ptttl_state *st, char *out)
{
    const int r = peek(st, out);
    if (r == ok)
        consume(st);
    return r;
}

// Skips white space and "/" comments that run to the end of the line.
int skipBlank(ptttl_state *st)
{
    for (;;) {
        char c = 0;
        int r = peek(st, &c);
        if (r != ok)
            return r;
        if (isSpace(c)) {
            consume(st);
        } else if (c == '/') {
            consume(st);
            do {
                // The comment may hold any byte, including separators, and the newline ending it
                // is consumed with it. Input that ends inside a comment counts as a normal end.
                r = next(st, &c);
                if (r != ok)
                    return r;
            } while (c != '\n');
        } else {
            return ok;
        }
    }
}

// Same, with the end of the input as a failure.
int skipBlankNoEnd(ptttl_state *st)
{
    const int r = skipBlank(st);
    return r == atEnd ? fail(st, msgEof) : r;
}

int nextNoEnd(ptttl_state *st, char *out)
{
    const int r = next(st, out);
    return r == atEnd ? fail(st, msgEof) : r;
}

// One to five decimal digits; the first byte that is not a digit stays.
int readNumber(ptttl_state *st, uint32_t *value)
{
    uint32_t v = 0;
    int digits = 0;
    for (;;) {
        char c = 0;
        const int r = peek(st, &c);
        if (r == atEnd)
            return fail(st, msgEof);
        if (r != ok)
            return r;
        if (!isDigit(c)) {
            if (digits == 0) {
                // Consumes the offending byte so that the error column points at it.
                consume(st);
                return fail(st, "Expected a numerical digit");
            }
            *value = v;
            return ok;
        }
        consume(st);
        // Five digits give at most 99999, so the 32-bit value cannot overflow.
        if (++digits > 5)
            return fail(st, "Integer is too long");
        v = v * 10 + uint32_t(c - '0');
    }
}

// The power of two for an allowed duration, so 16 gives 4. The -1 for other values doubles as the
// validity check for settings and notes.
int durationExponent(uint32_t duration)
{
    switch (duration) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    case 32:
        return 5;
    default:
        return -1;
    }
}

// Reads "key=value" pairs up to the closing colon, such as "b=120,d=4:". Options left out keep the
// defaults set here, and a repeated option takes its last value.
int readSettings(ptttl_state *st)
{
    ptttl_settings &s = st->settings;
    s.bpm = 123;
    s.default_duration = 8;
    s.default_octave = 4;
    s.default_vibrato_freq = 7;
    s.default_vibrato_var = 10;

    for (bool first = true;; first = false) {
        char key = 0;
        char c = 0;
        uint32_t value = 0;
        if (skipBlankNoEnd(st) != ok || nextNoEnd(st, &key) != ok)
            return failed;
        if (key == ':') {
            // An empty section is allowed, but a colon straight after a comma is not.
            if (first)
                return ok;
            return fail(st, "Expected another option setting");
        }
        if (skipBlankNoEnd(st) != ok || nextNoEnd(st, &c) != ok)
            return failed;
        if (c != '=')
            return fail(st, msgInvalidOption);
        if (readNumber(st, &value) != ok)
            return failed;
        switch (key) {
        case 'b':
            if (value == 0)
                return fail(st, "BPM cannot be zero");
            s.bpm = value;
            break;
        case 'd':
            if (durationExponent(value) < 0)
                return fail(st, msgBadDuration);
            s.default_duration = value;
            break;
        case 'o':
            if (value >= 9)
                return fail(st, msgBadOctave);
            s.default_octave = value;
            break;
        case 'f':
            // Frequency and variance are later packed into 16 bits each, which sets this limit.
            if (value > 65535)
                return fail(st, "Vibrato frequency too high (maximum is 65,535)");
            s.default_vibrato_freq = value;
            break;
        case 'v':
            if (value > 65535)
                return fail(st, "Vibrato variance too high (maximum is 65,535)");
            s.default_vibrato_var = value;
            break;
        default:
            return fail(st, msgUnknownKey);
        }
        if (skipBlankNoEnd(st) != ok || nextNoEnd(st, &c) != ok)
            return failed;
        if (c == ':')
            return ok;
        if (c != ',')
            return fail(st, "Malformed settings section (did you forget a comma?)");
    }
}

// Records where each channel of the first block begins.
int scanChannels(ptttl_state *st)
{
    st->header.block = 0;
    // A copied cursor carries its look-ahead byte along, so the channel can resume from the copy
    // without reading that byte again.
    st->channels[0] = st->header;
    st->channel_count = 1;
    for (;;) {
        char c = 0;
        int r = skipBlank(st);
        if (r == ok)
            r = next(st, &c);
        if (r == atEnd)
            return ok;
        if (r != ok)
            return failed;
        // Only the first block is scanned; jumpToNextBlock finds the later sections as each
        // channel gets there.
        if (c == ';')
            return ok;
        if (c != '|')
            continue;
        if (st->channel_count >= PTTTL_MAX_CHANNELS)
            return fail(st, "Exceeded maximum channel count");
        // Moves past blanks so the saved cursor stands at the channel's first note. An end of
        // input here still records the channel, which then has no notes.
        if (skipBlank(st) == failed)
            return failed;
        st->channels[st->channel_count++] = st->header;
    }
}

// Moves channel i to its section of the next block, after its section
// ended with separator sep.
int jumpToNextBlock(ptttl_state *st, unsigned int channel, char sep)
{
    ptttl_cursor *cur = st->current;
    char c = 0;
    int r = ok;
    // After '|' the rest of this block belongs to higher channels and is skipped up to its ';'.
    // After ';' the cursor is already at the next block.
    if (sep == '|') {
        do {
            r = skipBlank(st);
            if (r == ok)
                r = next(st, &c);
            if (r != ok)
                break;
        } while (c != ';');
    }
    if (r == ok)
        r = skipBlank(st);
    if (r == atEnd) {
        // Marks the channel as finished but reports success, because the note read just before
        // still has to be delivered. The next call then returns 1.
        cur->block = -1;
        return ok;
    }
    if (r != ok)
        return failed;

    // Passes one '|' for each lower channel; channel 0 passes none. In "a|c;d|e", channel 1 ends c
    // at ';', skips d and its '|', and lands on e.
    for (unsigned int separators = 0; separators < channel;) {
        r = skipBlank(st);
        if (r == ok)
            r = next(st, &c);
        if (r == atEnd) {
            cur->block = -1;
            return ok;
        }
        if (r != ok)
            return failed;
        if (c == ';')
            return fail(st, "Unexpected end of block (all blocks must have the same channel count)");
        if (c == '|') {
            ++separators;
            if (separators == channel) {
                r = peek(st, &c);
                if (r == failed)
                    return failed;
                if (r == ok && c == '|')
                    return fail(st,
                                "Too many channels in block (all blocks must have the same channel count)");
            }
        }
    }
    cur->block += 1;
    return skipBlank(st) == failed ? failed : ok;
}

// Semitone from c of a note name, or -1 when the name is not allowed.
int semitoneOf(char letter, char accidental)
{
    static const int naturals[7] = {9, 11, 0, 2, 4, 5, 7}; // a..g
    const int base = naturals[letter - 'a'];
    // Sharps and flats stay within the octave: b# would be 12 and cb would be -1, the error value.
    // A second letter other than b, as in "ce", also ends in -1.
    if (accidental == 0)
        return base;
    if (accidental == '#')
        return (letter == 'b') ? -1 : base + 1; // e# is f; b# is not a name
    if (accidental == 'b')
        return (letter == 'c' || letter == 'f') ? -1 : base - 1;
    return -1;
}

// Includes p, the rest. As b is also the flat sign, the same test serves for the character after
// the note letter.
bool isNoteLetter(char c)
{
    const char l = lower(c);
    return (l >= 'a' && l <= 'g') || l == 'p';
}

// Packs the frequency into the low 16 bits and the variance into the high 16. No v gives 0, a bare
// v takes both defaults, and "v5-20" gives 5 + 20 * 65536 = 1310725.
int readVibrato(ptttl_state *st, uint32_t *vibrato)
{
    char c = 0;
    int r = peek(st, &c);
    if (r == failed)
        return failed;
    if (r != ok || c != 'v') {
        *vibrato = 0;
        return ok;
    }
    consume(st);
    uint32_t freq = st->settings.default_vibrato_freq;
    uint32_t var = st->settings.default_vibrato_var;
    r = peek(st, &c);
    if (r == failed)
        return failed;
    if (r == ok && isDigit(c)) {
        if (readNumber(st, &freq) != ok)
            return failed;
        if (freq > 65535)
            return fail(st, "Vibrato frequency too high (maximum is 65,535)");
        // A frequency written without a variance means a variance of 0, not the default.
        var = 0;
        r = peek(st, &c);
        if (r == failed)
            return failed;
        if (r == ok && c == '-') {
            consume(st);
            if (readNumber(st, &var) != ok)
                return failed;
            if (var > 65535)
                return fail(st, "Vibrato variance too high (maximum is 65,535)");
        }
    }
    *vibrato = (freq & 0xFFFFu) | ((var & 0xFFFFu) << 16);
    return ok;
}

} // namespace

// Returns 0 on success and -1 on failure, with the reason kept in the state. It has to succeed
// before notes are requested.
int ptttl_parse_init(ptttl_state *state, ptttl_read_callback read, ptttl_seek_callback seek)
{
    if (state == nullptr)
        return -1;
    state->error.message = nullptr;
    state->error.line = 0;
    state->error.column = 0;
    state->channel_count = 0;
    std::memset(&state->header, 0, sizeof state->header);
    state->header.line = 1;
    // Set before the first possible failure, because fail() reads the cursor through it.
    state->current = &state->header;
    state->read = read;
    state->seek = seek;
    if (read == nullptr || seek == nullptr)
        return fail(state, "NULL interface pointer provided");
    if (seek(0) < 0)
        return fail(state, msgCallback);

    if (skipBlankNoEnd(state) != ok)
        return -1;
    unsigned int length = 0;
    for (;;) {
        char c = 0;
        if (nextNoEnd(state, &c) != ok)
            return -1;
        if (c == ':')
            break;
        // Keeps one place free for the terminating zero.
        if (length >= PTTTL_MAX_NAME_LEN - 1)
            return fail(state, "Maximum song name length exceeded");
        state->name[length++] = c;
    }
    state->name[length] = '\0';

    if (readSettings(state) != ok)
        return -1;
    const int r = skipBlank(state);
    // Input that ends after the settings is accepted with no channels, so any later request for a
    // note fails as an invalid channel.
    if (r == atEnd)
        return 0;
    if (r != ok)
        return -1;
    return scanChannels(state) == ok ? 0 : -1;
}

// Returns 0 with a note in out, 1 when the channel has no more notes, and -1 on failure. The
// separator after the note is read in the same call, so a bad one fails the call even though out
// is already filled.
int ptttl_parse_next(ptttl_state *state, unsigned int channel, ptttl_note_out *out)
{
    if (channel >= state->channel_count) {
        // There is no channel cursor to report from, so the error takes its place from the header.
        state->current = &state->header;
        return fail(state, "Invalid channel requested");
    }
    ptttl_cursor *cur = &state->channels[channel];
    state->current = cur;
    if (cur->block < 0)
        return 1;
    // All channels share one input, and the previous call may have left it in another channel's
    // section.
    const int s = state->seek(cur->position);
    if (s < 0)
        return fail(state, msgCallback);
    if (s != 0) {
        cur->block = -1;
        return 1;
    }

    char c = 0;
    int r = peek(state, &c);
    if (r == atEnd)
        return 1;
    if (r != ok)
        return -1;
    if (c == '|' || c == ';') {
        consume(state);
        // An empty section yields key 0 with the exponent field set to 7. Real durations reach
        // only 5, so this value cannot be mistaken for a written rest.
        out->note = 0x380;
        out->vibrato = 0;
        return jumpToNextBlock(state, channel, c) == ok ? 0 : -1;
    }

    uint32_t duration = state->settings.default_duration;
    if (isDigit(c)) {
        if (readNumber(state, &duration) != ok)
            return -1;
        if (durationExponent(duration) < 0)
            return fail(state, msgBadDuration);
    }
    const uint32_t exponent = uint32_t(durationExponent(duration));

    r = next(state, &c);
    if (r == failed)
        return -1;
    // A '#' passes this test only to get the more fitting message about a bad name below.
    if (r == atEnd || (!isNoteLetter(c) && c != '#'))
        return fail(state, msgExpectNote);
    if (c == '#')
        return fail(state, msgBadName);
    const char letter = lower(c);
    const bool rest = letter == 'p';

    char accidental = 0;
    r = peek(state, &c);
    if (r == failed)
        return -1;
    if (r == ok && (isNoteLetter(c) || c == '#')) {
        consume(state);
        accidental = lower(c);
    }
    int semitone = 0;
    if (rest) {
        if (accidental != 0)
            return fail(state, msgBadName);
    } else {
        semitone = semitoneOf(letter, accidental);
        if (semitone < 0)
            return fail(state, msgBadName);
    }

    // The dot may stand before or after the octave digit, so "c.5" and "c5." mean the same. Each
    // step runs only while r is ok, which lets one check at the end catch a failure from any of
    // the peeks.
    bool dotted = false;
    uint32_t octave = state->settings.default_octave;
    r = peek(state, &c);
    if (r == ok && c == '.') {
        consume(state);
        dotted = true;
        r = peek(state, &c);
    }
    if (r == ok && isDigit(c)) {
        consume(state);
        if (c == '9')
            return fail(state, msgBadOctave);
        octave = uint32_t(c - '0');
        r = peek(state, &c);
    }
    if (r == ok && c == '.') {
        consume(state);
        dotted = true;
    }
    if (r == failed)
        return -1;

    uint32_t key = 0;
    if (!rest) {
        // Notes below a in octave 0 would get key 0 or less, and 0 is the key of a rest.
        if (octave == 0 && semitone < 9)
            return fail(state, "Invalid musical note for octave 0");
        // Numbers the keys from a0 as 1: a4 gives 9 + 48 - 8 = 49, and the highest, b8, gives 99,
        // which fits the seven key bits.
        key = uint32_t(semitone + 12 * int(octave) - 8);
    }
    // Key in bits 0 to 6, exponent in bits 7 to 9, dot in bit 10. A dotted "4a4." becomes 49 + 256
    // + 1024 = 1329.
    out->note = key | (exponent << 7) | (uint32_t(dotted) << 10);
    if (readVibrato(state, &out->vibrato) != ok)
        return -1;

    r = skipBlank(state);
    if (r == ok)
        r = next(state, &c);
    if (r == atEnd)
        return 0;
    if (r != ok)
        return -1;
    // Looks ahead to the next note at once, so a comma followed by a separator or the end of input
    // fails here and not on the next call. The peeked byte stays in the cursor for that call.
    if (c == ',') {
        r = skipBlank(state);
        if (r == ok)
            r = peek(state, &c);
        if (r == atEnd)
            return fail(state, msgExpectNote);
        if (r != ok)
            return -1;
        if (c == ',' || c == ';' || c == '|')
            return fail(state, "Expecting a musical note name (2)");
        return 0;
    }
    if (c == '|' || c == ';')
        return jumpToNextBlock(state, channel, c) == ok ? 0 : -1;
    return fail(state, "Expecting '|', ';', ',', or note vibrato settings");
}

// Returns a copy. The message is null until something fails, and a later success does not clear
// it.
ptttl_error ptttl_parser_error(ptttl_state *state)
{
    return state->error;
}
