#ifndef BRINDLOW_SETUP_THROTTLESTATUS_H
#define BRINDLOW_SETUP_THROTTLESTATUS_H

#include <QString>
#include <QVariantMap>

// The controller's throttle guard as its terminal command "throttle_status"
// prints it: one line "throttle <state> <fault> <now> <min> <max> <seenMin>
// <seenMax> <low> <high> <spike> <last> <since>", every token separated by
// one blank. The guard holds the motor off while the throttle voltage is
// outside [min, max] or jumps, and counts such faults since power-up.
struct ThrottleStatus
{
    bool known = false;   // the text held a status line
    QString state;        // "off", "unguarded", "held" or "ok"
    QString fault;        // the fault in force now, by name
    double now = 0.0;     // V
    double min = 0.0;     // V, below it the motor is held off
    double max = 0.0;     // V, above it the motor is held off
    double seenMin = 0.0; // V since power-up; above seenMax while nothing was read
    double seenMax = 0.0;
    int low = 0;         // faults below the range since power-up
    int high = 0;        // faults above it
    int spike = 0;       // sudden jumps
    QString last;        // the last fault's kind, named like fault
    double since = -1.0; // s since the last fault

    // The first status line anywhere in `text` (a whole terminal reply);
    // known false when there is none.
    static ThrottleStatus parse(const QString &text);
    // {"known"}, and every field when known ("seen": seenMin <= seenMax).
    QVariantMap toMap() const;
    // A printed fault token as its name: "ok", "low", "high", "spike",
    // "unknown" for other 32-bit numbers, the token itself otherwise.
    static QString faultName(const QString &token);
};

#endif // BRINDLOW_SETUP_THROTTLESTATUS_H
