#ifndef BRINDLOW_COMMANDS_OUTGOINGFILTER_H
#define BRINDLOW_COMMANDS_OUTGOINGFILTER_H

#include <QByteArray>
#include <QList>

// The limited-mode filter: while the connected firmware is only partly
// compatible, only the commands it is known to accept leave the application:
// those the command table lets through always (what a firmware update
// needs) or with one of the two allowances, and those of the firmware's
// compatibility list (FirmwareCompatibility::compatibilityCommands).
class LimitedModeFilter
{
public:
    bool enabled = false;
    bool allowFwdAllCan = false;       // the all-CAN bootloader commands
    bool allowEraseBootloader = false; // COMM_ERASE_BOOTLOADER and its all-CAN form
    QList<int> compatibilityCommands;

    // Always true while the filter is off.
    bool passes(const QByteArray &payload) const;
};

// Puts [COMM_FORWARD_CAN, canId] in front of a payload bound for another
// controller on the CAN bus; a negative canId leaves it as it is.
QByteArray withCanForwardPrefix(const QByteArray &payload, int canId);

#endif // BRINDLOW_COMMANDS_OUTGOINGFILTER_H
