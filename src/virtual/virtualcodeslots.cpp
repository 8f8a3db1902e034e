/*
 * Keeps uploaded code in two slots and checks a container each time its payload is wanted, not
 * when it is written, since an upload may arrive in pieces. codeSlotPayload makes that check for
 * reading, saving and the running flag alike. An empty payload therefore means the same
 * everywhere: the slot holds no program.
 */
#include "virtualcodeslots.h"

#include "config/configutility.h"
#include "protocol/packet.h"
#include "protocol/vbytearray.h"
#include "virtual/virtuallog.h"

#include <QDir>
#include <QFile>

namespace {

const char *const lispFileName = "lisp.bin";
const char *const qmlFileName = "qml.bin";

// Most significant byte first: 00 00 01 02 reads as 258. The caller makes sure that four bytes are
// there.
quint32 readUint32(const QByteArray &data, int at)
{
    const auto *b = reinterpret_cast<const uchar *>(data.constData()) + at;
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

quint16 readUint16(const QByteArray &data, int at)
{
    const auto *b = reinterpret_cast<const uchar *>(data.constData()) + at;
    return quint16((b[0] << 8) | b[1]);
}

QByteArray readSlotFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Nothing past the largest container can be part of one.
    return file.read(VirtualCodeSlots::maxSlotSize + VirtualCodeSlots::containerHeaderSize);
}

// A slot without a valid payload loses its file, or the next load would bring the old program
// back.
bool saveSlotFile(const QString &path, const QByteArray &slot)
{
    if (VirtualCodeSlots::codeSlotPayload(slot).isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    if (!ConfigUtility::writeFileAtomically(path, slot)) {
        qCWarning(lcVirtual) << "code slot: writing" << path << "failed";
        return false;
    }
    return true;
}

} // namespace

QByteArray VirtualCodeSlots::codeSlotPayload(const QByteArray &container)
{
    if (container.size() < containerHeaderSize)
        return {};
    const qint64 length = readUint32(container, 0);
    // The length is held in 64 bits, so an announced 0xFFFFFFFF stays a large number and is
    // refused instead of turning negative.
    if (length > maxSlotSize || container.size() < length + containerHeaderSize)
        return {};
    const quint16 crc = readUint16(container, 4);
    // The checksum starts at the mode word, hence the 2 extra bytes: a payload of 10 covers bytes
    // 6 to 17.
    const auto *checked = reinterpret_cast<const unsigned char *>(container.constData()) + 6;
    if (Packet::crc16(checked, unsigned(length + 2)) != crc)
        return {};
    return container.mid(containerHeaderSize, length);
}

bool VirtualCodeSlots::writeCodeSlot(QByteArray &slot, unsigned offset, const QByteArray &data)
{
    const qint64 end = qint64(offset) + data.size();
    if (end > maxSlotSize)
        return false;
    // Four bytes at offset 8 of a 4-byte slot first grow it to 12; bytes 4 to 7 then stay 0xFF.
    if (slot.size() < end)
        slot.append(QByteArray(end - slot.size(), char(0xFF)));
    slot.replace(offset, data.size(), data);
    return true;
}

bool VirtualCodeSlots::chunkInRange(qint64 offset, qint64 length, qint64 size, qint64 maxLength)
{
    return offset >= 0 && length >= 0 && length <= maxLength && offset + length <= size;
}

QByteArray VirtualCodeSlots::firstQmlContainer() const
{
    return codeSlotPayload(qmlSlot).isEmpty() ? QByteArray() : qmlSlot;
}

int VirtualCodeSlots::qmlAppMode() const
{
    const QByteArray container = firstQmlContainer();
    // A container that passed the check has its full 8-byte header, so byte 7 exists.
    return container.isEmpty() ? 0 : int(uchar(container.at(7)));
}

QByteArray VirtualCodeSlots::readReply(int commandId, const QByteArray &container, VByteArray &body)
{
    const qint64 length = body.vbPopFrontInt32();
    const qint64 offset = body.vbPopFrontInt32();
    const QByteArray payload = codeSlotPayload(container);

    VByteArray reply;
    reply.vbAppendUint8(uchar(commandId));
    // An empty slot is answered with two zeros, whatever range was asked for.
    if (payload.isEmpty()) {
        reply.vbAppendInt32(0);
        reply.vbAppendInt32(0);
        return reply;
    }
    if (!chunkInRange(offset, length, payload.size(), maxReadLength))
        return {};
    reply.vbAppendInt32(int(payload.size()));
    reply.vbAppendInt32(int(offset));
    reply.append(payload.mid(offset, length));
    return reply;
}

void VirtualCodeSlots::load(const QString &folder)
{
    const QDir dir(folder);
    lispSlot = readSlotFile(dir.filePath(lispFileName));
    qmlSlot = readSlotFile(dir.filePath(qmlFileName));
    lispRunning = !lispPayload().isEmpty();
}

bool VirtualCodeSlots::save(const QString &folder) const
{
    if (!QDir().mkpath(folder))
        return false;
    const QDir dir(folder);
    // Both files are tried before the results are combined, so a failure of the first doesn't skip
    // the second.
    const bool lispSaved = saveSlotFile(dir.filePath(lispFileName), lispSlot);
    const bool qmlSaved = saveSlotFile(dir.filePath(qmlFileName), qmlSlot);
    return lispSaved && qmlSaved;
}
