#ifndef BRINDLOW_SESSION_OUTGOINGFILTER_H
#define BRINDLOW_SESSION_OUTGOINGFILTER_H

#include <QByteArray>
#include <QList>

// The limited-mode filter: while the connected firmware is only partly
// compatible, only the commands it is known to accept leave the application.
class LimitedModeFilter
{
public:
    bool enabled = false;
    bool allowFwdAllCan = false;       // ids 59, 60, 61
    bool allowEraseBootloader = false; // ids 73, 74
    QList<int> compatibilityCommands;

    // Always true while the filter is off.
    bool passes(const QByteArray &payload) const;
};

// Puts [COMM_FORWARD_CAN, canId] in front of a payload bound for another
// controller on the CAN bus; a negative canId leaves it as it is.
QByteArray withCanForwardPrefix(const QByteArray &payload, int canId);

#endif // BRINDLOW_SESSION_OUTGOINGFILTER_H
