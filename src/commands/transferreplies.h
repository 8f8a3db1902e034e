#ifndef BRINDLOW_COMMANDS_TRANSFERREPLIES_H
#define BRINDLOW_COMMANDS_TRANSFERREPLIES_H

#include "protocol/datatypes.h"
#include "protocol/vbytearray.h"

#include <QStringList>

// Decoders of the transfer, file, log and crash replies that carry more than a
// few plain fields. Each reads the payload after its command id (and, for the
// crash replies, after the sub-command byte) and never past its end.
namespace TransferReplies {

FW_RX_PARAMS fwVersion(VByteArray &vb);
QList<FILE_LIST_ENTRY> fileList(VByteArray &vb, bool &hasMore);
LOG_HEADER logHeader(VByteArray &vb);
CRASH_REPORT crashReport(VByteArray &vb);
QList<CRASH_COLLECTED_ENTRY> crashCollectedList(VByteArray &vb);

struct CrashDumpList
{
    int res = 0;
    int slotCount = 0;
    QList<int> sizes;
    QStringList shas;
};
CrashDumpList crashDumpList(VByteArray &vb);

// Reads up to `count` bytes, while bytes remain, as lower-case hexadecimal.
QString popHex(VByteArray &vb, int count);

} // namespace TransferReplies

#endif // BRINDLOW_COMMANDS_TRANSFERREPLIES_H
