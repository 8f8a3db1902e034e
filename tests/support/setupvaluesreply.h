#ifndef BRINDLOW_TESTS_SETUPVALUESREPLY_H
#define BRINDLOW_TESTS_SETUPVALUESREPLY_H

#include "protocol/commandids.h"
#include "protocol/datatypes.h"
#include "protocol/valuefields.h"
#include "protocol/vbytearray.h"

// A controller's reply to the setup values with every field, as a board
// that runs sends it.
inline QByteArray setupValuesReply(const SETUP_VALUES &v)
{
    VByteArray reply;
    reply.vbAppendInt8(COMM_GET_VALUES_SETUP);
    for (int bit = 0; bit < 32; ++bit)
        ValueFields::appendBit(reply, ValueFields::setupValues, ValueFields::allFields, bit, v);
    return reply;
}

#endif // BRINDLOW_TESTS_SETUPVALUESREPLY_H
