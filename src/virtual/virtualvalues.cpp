/*
 * Builds reply packets for a controller with nothing attached. Each function starts a packet from
 * the command id, then appends fields in the order the wire layout needs. Where a request carries
 * a field mask, it is taken from the front of the body and echoed ahead of the fields. Nothing is
 * kept between calls.
 */
#include "virtualvalues.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "virtualreply.h"

namespace VirtualValues {

namespace {

void appendZeros(VByteArray &reply, int count)
{
    reply.append(QByteArray(count, '\0'));
}

// The mask, then four zero bytes (an auto-scaled 0) for each set bit below `fields`.
QByteArray maskedZeroFloats(int commandId, quint32 mask, int maskBytes, int fields)
{
    VByteArray reply = replyStart(commandId);
    if (maskBytes == 2)
        reply.vbAppendUint16(quint16(mask));
    else
        reply.vbAppendUint32(mask);
    for (int bit = 0; bit < fields; ++bit) {
        if (mask & (1u << bit))
            reply.vbAppendDouble32Auto(0.0);
    }
    return reply;
}

} // namespace

// The body is read only for the two selective commands; the others use the full field mask and
// send none back.
QByteArray valuesReply(int commandId, VByteArray &body, int controllerId)
{
    const bool setup = commandId == COMM_GET_VALUES_SETUP || commandId == COMM_GET_VALUES_SETUP_SELECTIVE;
    const bool selective =
        commandId == COMM_GET_VALUES_SELECTIVE || commandId == COMM_GET_VALUES_SETUP_SELECTIVE;

    VByteArray reply = replyStart(commandId);
    quint32 mask = ValueFields::allFields;
    if (selective) {
        mask = body.vbPopFrontUint32();
        reply.vbAppendUint32(mask);
    }
    // No motor: every value is zero but the controller id.
    MC_VALUES values;
    SETUP_VALUES setupValues;
    // The id is cut to its low byte, so 256 would be reported as 0.
    values.ruxo_id = controllerId & 0xFF;
    setupValues.ruxo_id = controllerId & 0xFF;
    for (int bit = 0; bit < valueFieldCount; ++bit) {
        if (setup)
            ValueFields::appendBit(reply, ValueFields::setupValues, mask, bit, setupValues);
        else
            ValueFields::appendBit(reply, ValueFields::mcValues, mask, bit, values);
    }
    return reply;
}

QByteArray imuReply(VByteArray &body)
{
    return maskedZeroFloats(COMM_GET_IMU_DATA, quint32(body.vbPopFrontUint16()), 2, 16);
}

QByteArray statsReply(VByteArray &body)
{
    return maskedZeroFloats(COMM_GET_STATS, quint32(body.vbPopFrontUint16()), 4, 11);
}

// An id without a case yields an empty array, dropping the packet already started.
QByteArray measurementReply(int commandId)
{
    VByteArray reply = replyStart(commandId);
    switch (commandId) {
    case COMM_DETECT_MOTOR_PARAM:
        appendZeros(reply, 17);
        break;
    case COMM_MEASURE_RL:
        appendZeros(reply, 12);
        break;
    case COMM_MEASURE_LINKAGE:
    case COMM_MEASURE_LINKAGE_OPENLOOP:
        appendZeros(reply, 4);
        break;
    case COMM_MEASURE_ENCODER:
        // An offset above 1000 tells the tool that encoder support is off.
        reply.vbAppendDouble32(1001.0, 1e6);
        // Zero encodes the same at any scale, but the field must still be present to keep the
        // length.
        reply.vbAppendDouble32(0.0, 1e6);
        reply.vbAppendInt8(0);
        break;
    case COMM_MEASURE_HALL_FOC:
        appendZeros(reply, 8);
        reply.vbAppendUint8(1); // any result but 0 is a failed hall detection
        break;
    default:
        return {};
    }
    return reply;
}

QByteArray decodedInputReply(int commandId)
{
    VByteArray reply = replyStart(commandId);
    switch (commandId) {
    // Two scaled values and a 32-bit count make 12 bytes after the packet start; the ADC case
    // makes 16.
    case COMM_GET_DECODED_PPM:
        reply.vbAppendDouble32(0.0, 1e6);
        reply.vbAppendDouble32(0.0, 1e6);
        reply.vbAppendUint32(0);
        break;
    case COMM_GET_DECODED_ADC:
        for (int i = 0; i < 4; ++i)
            reply.vbAppendDouble32(0.0, 1e6);
        break;
    case COMM_GET_DECODED_CHUK:
        reply.vbAppendDouble32(0.0, 1e6);
        break;
    default:
        return {};
    }
    return reply;
}

QByteArray rotorPositionPacket()
{
    VByteArray packet = replyStart(COMM_ROTOR_POSITION);
    packet.vbAppendDouble32(0.0, 1e5);
    return packet;
}

} // namespace VirtualValues
