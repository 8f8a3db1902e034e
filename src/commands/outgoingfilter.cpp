/*
 * Decides whether a payload may go out in limited mode and wraps payloads for a CAN target. The
 * filter looks at the first byte only, so a wrapped payload is judged as COMM_FORWARD_CAN, not by
 * the command inside.
 */
#include "outgoingfilter.h"

#include "commands/commandtable.h"

#include "protocol/commandids.h"

bool LimitedModeFilter::passes(const QByteArray &payload) const
{
    if (!enabled)
        return true;
    // An empty payload is judged as a version request. The quint8 cast keeps ids above 127 from
    // turning negative.
    const int id = payload.isEmpty() ? int(COMM_GET_FW_VERSION) : quint8(payload.at(0));
    if (const CommandTable::Command *command = CommandTable::find(id)) {
        switch (command->limited.rule) {
        case CommandTable::Limited::Always:
            return true;
        case CommandTable::Limited::WithAllCanAllowance:
            if (allowFwdAllCan)
                return true;
            break;
        case CommandTable::Limited::WithEraseBootloaderAllowance:
            if (allowEraseBootloader)
                return true;
            break;
        default:
            break; // the compatibility list decides
        }
    }
    return compatibilityCommands.contains(id);
}

QByteArray withCanForwardPrefix(const QByteArray &payload, int canId)
{
    // A negative id means no forwarding.
    if (canId < 0)
        return payload;
    QByteArray out;
    out.reserve(payload.size() + 2);
    out.append(char(COMM_FORWARD_CAN));
    out.append(char(canId & 0xFF));
    out.append(payload);
    return out;
}
