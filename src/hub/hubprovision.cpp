// The codec of the hub provisioning command (160): requests as payloads
// after the command id, replies read into plain values.
#include "hubpairing.h"

namespace {

// The sub-command is the first byte of each payload, and the whole payload for requests without
// arguments.
QByteArray withSub(int sub)
{
    return QByteArray(1, char(sub));
}

// High byte first: 1000 goes out as 0x03 0xE8. Higher bits are cut off, so callers must keep
// values within 0 to 65535.
void appendU16(QByteArray &bytes, int value)
{
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

// The caller must have checked that both bytes exist. The uchar casts keep a byte such as 0xE8
// from turning negative.
int u16At(const QByteArray &bytes, int at)
{
    return (uchar(bytes.at(at)) << 8) | uchar(bytes.at(at + 1));
}

bool isSub(const QByteArray &reply, int sub)
{
    return !reply.isEmpty() && uchar(reply.at(0)) == sub;
}

// [sub][offset][total][chunk]: the certificate text from `offset`.
QByteArray certRequest(int sub, const QByteArray &pem, int offset)
{
    // With 1000 bytes and offset 900, 100 are left, and the chunk is that or certChunkBytes,
    // whichever is smaller. An offset at or past the end gives the five header bytes alone.
    const int total = int(pem.size());
    const int length = qMin(qMax(total - offset, 0), HubPairing::certChunkBytes);
    QByteArray payload = withSub(sub);
    appendU16(payload, offset);
    appendU16(payload, total);
    if (length > 0)
        payload.append(pem.mid(offset, length));
    return payload;
}

} // namespace

QByteArray HubPairing::requestStatus()
{
    return withSub(HUB_PROV_STATUS);
}

QByteArray HubPairing::requestKeygen()
{
    return withSub(HUB_PROV_KEYGEN);
}

QByteArray HubPairing::requestDeviceCert(int offset)
{
    QByteArray payload = withSub(HUB_PROV_DEVICE_CERT);
    appendU16(payload, offset);
    return payload;
}

QByteArray HubPairing::requestAddTool(const QByteArray &pem, int offset)
{
    return certRequest(HUB_PROV_ADD_TOOL, pem, offset);
}

QByteArray HubPairing::requestAddFriend(const QByteArray &pem, int offset)
{
    return certRequest(HUB_PROV_ADD_FRIEND, pem, offset);
}

QByteArray HubPairing::requestRendezvousSecret()
{
    return withSub(HUB_PROV_RENDEZVOUS_SECRET);
}

// The point follows without a length field, so its size must be right beforehand; sendOwnerKey()
// checks it.
QByteArray HubPairing::requestAddOwner(const QByteArray &point)
{
    return withSub(HUB_PROV_ADD_OWNER) + point;
}

QByteArray HubPairing::requestListTools()
{
    return withSub(HUB_PROV_LIST_TOOLS);
}

QByteArray HubPairing::requestRemoveTool(const QByteArray &fingerprint)
{
    return withSub(HUB_PROV_REMOVE_TOOL) + fingerprint;
}

// Five bytes are enough for a valid status. The fingerprint takes 32 more, 37 in all, and stays
// empty in a shorter reply.
HubStatus HubPairing::parseStatus(const QByteArray &reply)
{
    HubStatus status;
    if (reply.size() < 5 || !isSub(reply, HUB_PROV_STATUS))
        return status;
    status.valid = true;
    status.ready1 = reply.at(1) != 0;
    status.ready2 = reply.at(2) != 0;
    status.toolCount = uchar(reply.at(3));
    status.ready4 = reply.at(4) != 0;
    if (reply.size() >= 37)
        status.fingerprint = reply.mid(5, 32);
    return status;
}

// A refusal, a short reply and a reply to another sub-command all give false alike.
bool HubPairing::parseAck(const QByteArray &reply, int subCommand)
{
    return reply.size() >= 2 && isSub(reply, subCommand) && reply.at(1) != 0;
}

// Does not look at the sub-command or the result byte, so parseAck() should come first, as in
// onToolCert().
int HubPairing::parseHeld(const QByteArray &reply)
{
    return reply.size() >= 4 ? u16At(reply, 2) : 0;
}

HubCertChunk HubPairing::parseDeviceCert(const QByteArray &reply)
{
    HubCertChunk chunk;
    if (reply.size() < 2 || !isSub(reply, HUB_PROV_DEVICE_CERT))
        return chunk;
    chunk.valid = true;
    chunk.ok = reply.at(1) != 0;
    // A refusal may end after two bytes and still counts as valid with ok false. Only an accepted
    // reply needs the full six-byte header.
    if (!chunk.ok)
        return chunk;
    if (reply.size() < 6) {
        chunk.valid = false;
        return chunk;
    }
    chunk.offset = u16At(reply, 2);
    chunk.total = u16At(reply, 4);
    chunk.data = reply.mid(6);
    return chunk;
}

// Bytes beyond the secret are ignored.
QByteArray HubPairing::parseRendezvousSecret(const QByteArray &reply)
{
    if (reply.size() < 2 + secretLength || !isSub(reply, HUB_PROV_RENDEZVOUS_SECRET) || reply.at(1) == 0)
        return {};
    return reply.mid(2, secretLength);
}

// Both outputs are filled in for a refusal too, but are left untouched when the reply is
// malformed.
bool HubPairing::parseAddOwner(const QByteArray &reply, int *count, int *reason)
{
    if (reply.size() < 3 || !isSub(reply, HUB_PROV_ADD_OWNER))
        return false;
    if (count)
        *count = uchar(reply.at(2));
    if (reason)
        *reason = reply.size() > 3 ? int(uchar(reply.at(3))) : -1;
    return reply.at(1) != 0;
}

QList<HubToolEntry> HubPairing::parseToolList(const QByteArray &reply, bool *ok)
{
    constexpr int entryBytes = 33;
    if (ok)
        *ok = false;
    QList<HubToolEntry> tools;
    if (reply.size() < 2 || !isSub(reply, HUB_PROV_LIST_TOOLS))
        return tools;
    const int n = uchar(reply.at(1));
    // The size must match exactly: two entries make 2 + 33 * 2 = 68 bytes. A count of zero in a
    // two-byte reply is a valid empty list with ok true.
    if (reply.size() != 2 + entryBytes * n)
        return tools;
    for (int i = 0; i < n; ++i) {
        const int at = 2 + entryBytes * i;
        // One flag byte, then the 32-byte fingerprint.
        tools.append(HubToolEntry{reply.at(at) != 0, reply.mid(at + 1, 32)});
    }
    if (ok)
        *ok = true;
    return tools;
}
