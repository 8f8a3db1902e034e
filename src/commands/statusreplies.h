#ifndef BRINDLOW_COMMANDS_STATUSREPLIES_H
#define BRINDLOW_COMMANDS_STATUSREPLIES_H

#include "protocol/datatypes.h"
#include "protocol/valuefields.h"
#include "protocol/vbytearray.h"

#include <QMap>
#include <QVariantMap>

// Decoders of the replies that carry live values and status. Each reads the
// payload after its command id; a reply that stops early leaves the later
// fields at their defaults, and nothing reads past the end of the payload.
namespace StatusReplies {

using ValueFields::allFields;

MC_VALUES values(VByteArray &vb, unsigned int mask);
SETUP_VALUES setupValues(VByteArray &vb, unsigned int mask);
IMU_VALUES imuValues(VByteArray &vb, unsigned int mask);
STAT_VALUES stats(VByteArray &vb, unsigned int mask);
GNSS_DATA gnss(VByteArray &vb, unsigned int mask);
BMS_VALUES bmsValues(VByteArray &vb);
// A battery board's message relayed from the CAN bus, merged into its record.
void bmsCanValues(VByteArray &vb, QMap<int, BMS_VALUES> &byCanId);
IO_BOARD_VALUES ioBoardValues(VByteArray &vb);
PSW_STATUS pswStatus(VByteArray &vb);
// Fills `asMap` with the map form that QML reads.
LISP_STATS lispStats(VByteArray &vb, QVariantMap &asMap);
QVariantMap netStatus(VByteArray &vb);

} // namespace StatusReplies

#endif // BRINDLOW_COMMANDS_STATUSREPLIES_H
