#ifndef BRINDLOW_SOUND_MIDIFILE_H
#define BRINDLOW_SOUND_MIDIFILE_H

#include "midinote.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

// Reads Standard MIDI Files (formats 0 and 1, timed in ticks per quarter
// note) into timed notes, and groups and measures them.
class MidiFile
{
    Q_DECLARE_TR_FUNCTIONS(MidiFile)

public:
    static double frequency(int note);

    // Notes sorted by start, then note number; the drum channel is dropped.
    // trackNames is emptied first and receives one entry per track read to
    // its end. On failure the list is empty and *error holds the message.
    static QList<MidiNote> parse(const QByteArray &data, QString *error, QList<QString> *trackNames);

    // One part per (track, channel), ordered by track, then channel.
    static QList<MidiPart> parts(const QList<MidiNote> &notes, const QList<QString> &trackNames);

    // The most notes sounding at once; a note ending as another starts does
    // not overlap it.
    static int polyphony(const QList<MidiNote> &notes);

    // The General MIDI instrument family of a program 0..127, else empty.
    static QString programFamily(int program);

    // Orders notes by start, ties by note number.
    static bool startsBefore(const MidiNote &a, const MidiNote &b)
    {
        return a.startMs < b.startMs || (a.startMs == b.startMs && a.note < b.note);
    }
};

#endif // BRINDLOW_SOUND_MIDIFILE_H
