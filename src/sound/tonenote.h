#ifndef BRINDLOW_SOUND_TONENOTE_H
#define BRINDLOW_SOUND_TONENOTE_H

#include <QList>

// One note or rest of a ringtone. Notes play strictly one after another: the
// start of a note is the sum of the durations before it.
struct ToneNote
{
    double freqHz = 0; // exactly 0 for a rest
    int durationMs = 0;
};

#endif // BRINDLOW_SOUND_TONENOTE_H
