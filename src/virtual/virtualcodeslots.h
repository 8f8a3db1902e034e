#ifndef BRINDLOW_VIRTUAL_VIRTUALCODESLOTS_H
#define BRINDLOW_VIRTUAL_VIRTUALCODESLOTS_H

#include <QByteArray>
#include <QString>

class VByteArray;

// The simulated controller's two code slots (a LispBM program and a QML user
// interface) and the LispBM running flag. Each slot holds one container as the
// uploader wrote it: uint32 payload length N, CRC-16 over the mode word and the
// payload, uint16 mode word, then N payload bytes. The slots live in
// "lisp.bin" and "qml.bin" of a storage folder across runs.
class VirtualCodeSlots
{
public:
    // Writes can fill a slot up to this many bytes; a stored container may
    // announce a payload of up to this length.
    static constexpr qint64 maxSlotSize = 131072;
    static constexpr int containerHeaderSize = 8;
    // The longest chunk one read request may ask for.
    static constexpr int maxReadLength = 502;

    // The payload of a valid container, else empty.
    static QByteArray codeSlotPayload(const QByteArray &container);
    // Writes data at offset, padding a short slot with 0xFF; false, with
    // nothing changed, when the end would pass maxSlotSize.
    static bool writeCodeSlot(QByteArray &slot, unsigned offset, const QByteArray &data);
    // Whether [offset, offset + length) is a chunk of at most maxLength bytes
    // inside `size` bytes. Summed in 64 bits, so no pair of 32-bit fields wraps.
    static bool chunkInRange(qint64 offset, qint64 length, qint64 size, qint64 maxLength);

    QByteArray lispSlot;
    QByteArray qmlSlot;
    bool lispRunning = false;

    // The QML slot when its payload is not empty, else empty.
    QByteArray firstQmlContainer() const;
    // The low byte of the QML container's mode word (1 normal, 2 full screen),
    // 0 without a valid QML interface.
    int qmlAppMode() const;
    QByteArray lispPayload() const { return codeSlotPayload(lispSlot); }

    // Reply to a read request (118 or 130) of the given container: the payload
    // chunk, or empty when the request is out of range and stays unanswered.
    static QByteArray readReply(int commandId, const QByteArray &container, VByteArray &body);

    // Reads both slots from `folder`; a missing file leaves its slot empty.
    // The running flag follows whether the LispBM slot holds a program.
    void load(const QString &folder);
    // Writes each slot that holds a program to its file, atomically, and
    // deletes the file of a slot that does not. False when any of it failed;
    // a file that could not be written keeps its earlier contents.
    bool save(const QString &folder) const;
};

#endif // BRINDLOW_VIRTUAL_VIRTUALCODESLOTS_H
