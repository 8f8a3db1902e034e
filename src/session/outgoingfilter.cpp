/*
 * Judges outgoing payloads by their first byte, the command id, and prefixes those to be forwarded
 * over CAN.
 */
#include "outgoingfilter.h"

#include "protocol/commandids.h"

bool LimitedModeFilter::passes(const QByteArray &payload) const
{
    if (!enabled)
        return true;
    // Where char is signed, ids above 127 would turn negative without quint8 and pass the next
    // test. An empty payload counts as id 0.
    const int id = payload.isEmpty() ? 0 : quint8(payload.at(0));
    // Version, bootloader jump, erase and write: what a firmware update needs.
    if (id <= COMM_WRITE_NEW_APP_DATA)
        return true;
    if (allowFwdAllCan && id >= COMM_JUMP_TO_BOOTLOADER_ALL_CAN && id <= COMM_WRITE_NEW_APP_DATA_ALL_CAN)
        return true;
    if (allowEraseBootloader && (id == COMM_ERASE_BOOTLOADER || id == COMM_ERASE_BOOTLOADER_ALL_CAN))
        return true;
    return compatibilityCommands.contains(id);
}

QByteArray withCanForwardPrefix(const QByteArray &payload, int canId)
{
    if (canId < 0)
        return payload;
    QByteArray out;
    out.reserve(payload.size() + 2);
    out.append(char(COMM_FORWARD_CAN));
    // Only the low byte is sent.
    out.append(char(canId & 0xFF));
    out.append(payload);
    return out;
}
