#ifndef BRINDLOW_SOUND_MOTORSOUND_H
#define BRINDLOW_SOUND_MOTORSOUND_H

#include "midinote.h"
#include "tonenote.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

// Turns notes into timed tone events for the controller's four-voice tone
// generator, and writes the LispBM code that plays them: a small player
// process, chunk commands that feed it, and a halt.
class MotorSound
{
    Q_DECLARE_TR_FUNCTIONS(MotorSound)

public:
    // One change of one voice; the voice keeps sounding until its next event.
    struct Event
    {
        double delayS = 0; // from the previous event, or from the start
        int voice = 0;     // 0..3
        double freqHz = 0; // 0: the voice falls silent
        double volts = 0;
    };

    // One REPL command carrying consecutive events.
    struct Chunk
    {
        QString command;
        double startS = 0;  // tune time at which the first event's delay begins
        double lengthS = 0; // sum of the chunk's delays
    };

    // The drive voltage that pushes currentA through the winding at freqHz,
    // at most maxVolts.
    static double toneVoltage(double freqHz, double resistanceOhm, double inductanceH, double currentA,
                              double maxVolts);
    static bool checkMotor(double resistanceOhm, double inductanceH, QString *error);

    // A ringtone on voice 0, closed by a silent event.
    static QList<Event> events(const QList<ToneNote> &notes, double resistanceOhm, double inductanceH,
                               double currentA, double maxVolts);
    // Timed notes on up to `voices` voices, with vibrato as pitch steps; notes
    // that find no voice are counted through `dropped`.
    static QList<Event> events(const QList<MidiNote> &notes, double resistanceOhm, double inductanceH,
                               double currentA, double maxVolts, int voices, int *dropped);

    static QStringList streamSetup(int generation);
    static QList<Chunk> streamChunks(const QList<Event> &events, int maxChars, double maxSeconds);
    static QString haltCommand();
};

#endif // BRINDLOW_SOUND_MOTORSOUND_H
