#ifndef BRINDLOW_VIRTUAL_VIRTUALREPLY_H
#define BRINDLOW_VIRTUAL_VIRTUALREPLY_H

#include "protocol/vbytearray.h"

// Every reply payload starts with its command id.
inline VByteArray replyStart(int commandId)
{
    VByteArray reply;
    reply.vbAppendUint8(uchar(commandId));
    return reply;
}

// The id and one status byte.
inline VByteArray statusReply(int commandId, int status)
{
    VByteArray reply = replyStart(commandId);
    reply.vbAppendUint8(uchar(status));
    return reply;
}

#endif // BRINDLOW_VIRTUAL_VIRTUALREPLY_H
