#ifndef BRINDLOW_SOUND_MIDINOTE_H
#define BRINDLOW_SOUND_MIDINOTE_H

#include <QList>
#include <QString>

// One timed note of a MIDI file or a PTTTL tune.
struct MidiNote
{
    double startMs = 0;
    double endMs = 0; // always after startMs in a parsed list
    int note = 0;     // MIDI note number, 69 is A4
    int channel = 0;  // 0 to 15; never 9 (drums) from a MIDI file
    int velocity = 0;
    int track = 0;        // 0-based track chunk index
    int program = -1;     // General MIDI program at the note's start, -1 for none
    double vibratoHz = 0; // 0 means no vibrato
    double vibratoDepthHz = 0;
};

// The notes of one track and channel, which the user may choose to play.
struct MidiPart
{
    int track = 0;
    int channel = 0;
    QString name;
    int program = -1;
    int noteCount = 0;
    int polyphony = 0;
    double firstStartMs = 0;
};

#endif // BRINDLOW_SOUND_MIDINOTE_H
