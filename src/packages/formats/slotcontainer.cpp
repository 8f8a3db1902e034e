/*
 * Adds and checks the length and checksum header around a slot body, so that a body read back is
 * handed on only when it is whole.
 */
#include "slotcontainer.h"

#include "protocol/packet.h"
#include "protocol/vbytearray.h"

QByteArray SlotContainer::wrap(const QByteArray &body)
{
    VByteArray out;
    // The length leaves out the two kind bytes: a 100-byte body is stored as 98, though the CRC
    // covers all 100.
    out.vbAppendUint32(quint32(body.size() - 2));
    out.vbAppendUint16(
        Packet::crc16(reinterpret_cast<const unsigned char *>(body.constData()), unsigned(body.size())));
    out.append(body);
    return out;
}

bool SlotContainer::unwrap(const QByteArray &container, QByteArray &body)
{
    if (container.size() < 8)
        return false;
    VByteArray head(container.left(headerSize));
    const qint64 length = head.vbPopFrontUint32();
    const quint16 crc = head.vbPopFrontUint16();
    if (qint64(container.size()) < length + 8)
        return false;
    const QByteArray candidate = container.mid(headerSize, qsizetype(length + 2));
    if (Packet::crc16(reinterpret_cast<const unsigned char *>(candidate.constData()),
                      unsigned(candidate.size())) != crc)
        return false;
    body = candidate;
    return true;
}
