#ifndef BRINDLOW_VIRTUAL_VIRTUALVALUES_H
#define BRINDLOW_VIRTUAL_VIRTUALVALUES_H

#include "protocol/valuefields.h"

#include <QByteArray>

#include <array>

class VByteArray;

// Replies of a controller without motor, sensors or CAN bus: realtime values,
// measurements, decoded inputs, IMU data and statistics, all well-formed and
// zero apart from a few fixed results.
namespace VirtualValues {

// This controller answers mask bits 0 to 21 of the values and setup-values
// replies; the later fields of the values record are left out.
constexpr int valueFieldCount = 22;
// Field widths in bytes by mask bit, for the values and setup-values replies,
// as the decoder's field tables give them.
constexpr std::array<int, valueFieldCount> VALUES_FIELD_SIZES =
    ValueFields::bitWidths<valueFieldCount>(ValueFields::mcValues);
constexpr std::array<int, valueFieldCount> VALUES_SETUP_FIELD_SIZES =
    ValueFields::bitWidths<valueFieldCount>(ValueFields::setupValues);

// Reply to 4, 47, 50 or 51 (the ids of the values and setup-values requests);
// the selective ones read their mask from the body.
QByteArray valuesReply(int commandId, VByteArray &body, int controllerId);
// Reply to 65 (16-bit mask, 16 fields) or 128 (mask echoed as 32 bits, 11 fields).
QByteArray imuReply(VByteArray &body);
QByteArray statsReply(VByteArray &body);
// Fixed answers to the motor measurements (24 to 28 and 57).
QByteArray measurementReply(int commandId);
// Zero inputs for 31, 32 and 33.
QByteArray decodedInputReply(int commandId);
// The rotor position the detection stream sends.
QByteArray rotorPositionPacket();

} // namespace VirtualValues

#endif // BRINDLOW_VIRTUAL_VIRTUALVALUES_H
