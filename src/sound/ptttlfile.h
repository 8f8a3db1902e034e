#ifndef BRINDLOW_SOUND_PTTTLFILE_H
#define BRINDLOW_SOUND_PTTTLFILE_H

#include "midinote.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QString>

// Reads many-voice PTTTL tunes into timed notes, one channel per voice, with
// vibrato where a note asks for it.
class PtttlFile
{
    Q_DECLARE_TR_FUNCTIONS(PtttlFile)

public:
    // True for a text whose notes hold "|" or ";", or whose settings set f or v.
    static bool looksLikePtttl(const QString &text);

    // Notes sorted by start, then note. Each pointer may be null; name,
    // channels and vibrato are set once the header was read. *error is set
    // on failure or when the tune has no notes, and left alone otherwise.
    static QList<MidiNote> parse(const QString &text, QString *error, QString *name, int *channels,
                                 bool *vibrato);

private:
    // The parser reads its input through these two callbacks, which work on
    // the shared input below; gLock keeps two parses from interleaving.
    static int readChar(char *out);
    static int seekTo(unsigned int pos);

    static QMutex gLock;
    static QByteArray gText;
    static int gPos;
};

#endif // BRINDLOW_SOUND_PTTTLFILE_H
