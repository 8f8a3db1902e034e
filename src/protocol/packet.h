#ifndef BRINDLOW_PROTOCOL_PACKET_H
#define BRINDLOW_PROTOCOL_PACKET_H

#include "protocol/crc16windows.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

// Frames controller payloads for a byte stream and finds whole payloads again
// in received bytes. Frame: start byte (2, 3 or 4 for a 1-, 2- or 3-byte
// length), big-endian length, payload, big-endian CRC-16/XMODEM, end byte 3.
//
// The receiver keeps up to bufferLength unconsumed bytes. It tries a frame at
// the oldest byte and drops just that byte when the candidate fails, so a
// frame hidden inside a false start is still found. Its work per received
// byte is bounded: candidate CRCs come from running values (Crc16Windows), not
// from a fresh pass over each candidate's payload.
//
// A false start (a stray start byte with a plausible length) would hold every
// following byte as its body until the length it announced has come, which
// may be thousands of bytes of replies. With a silence set (setSilenceMs), a
// frame whose bytes stop coming for that long is given up: what is held is
// read to its end as if the stream stopped there, so the frames behind a false
// start arrive once the link has been quiet that long.
//
// Replies that keep coming behind a false start may never leave the link
// quiet that long (several polls, each sent again while unanswered). They
// come in bursts with pauses between them that a frame's own flow does not
// show: with a pause limit set (setPauseLimit), a frame that has waited out
// that many such pauses is given up when the bytes after the last one come,
// before those bytes are read. A frame whose bytes keep coming at the link's
// pace, however long it is, is never cut.
class Packet : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxPayloadLength = 10000;
    static constexpr int bufferLength = 10008;

    explicit Packet(QObject *parent = nullptr);
    ~Packet() override;

    // The longest a timer may fire after its time before its silence is
    // looked at again instead of trusted: the event loop was held meanwhile,
    // and bytes that came in that time may wait unread in the link.
    static constexpr int lateToleranceMs = 50;
    static constexpr int lateRecheckMs = 20;

    void sendPacket(const QByteArray &data);
    void resetState();

    // How long the bytes of a partly received frame may pause before the
    // frame is given up; 0 (the default) waits however long it takes.
    void setSilenceMs(int ms);
    // How many pauses of at least `gapMs` between the bytes of a partly
    // received frame give it up; a count of 0 (the default) sets no limit.
    void setPauseLimit(int gapMs, int count);
    // The clock the silence is measured by, in ms (a monotonic one unless a
    // test sets its own; null restores it).
    void setClock(std::function<qint64()> nowMs);
    // Received bytes not yet part of a payload: the start of a frame.
    int heldBytes() const { return int(mWritePos - mReadPos); }

    static quint16 crc16(const unsigned char *data, unsigned int len);

public Q_SLOTS:
    void processData(const QByteArray &data);
    // The silence timer's slot: gives up the held frame when no byte came
    // for the silence, else waits for the rest of it.
    void checkSilence();

Q_SIGNALS:
    void dataToSend(const QByteArray &data);
    void packetReceived(const QByteArray &packet);

private:
    enum class Decoded { Consumed, DropOne, Incomplete };

    Decoded tryDecodePacket(QList<QByteArray> &found, unsigned int &consumed);
    void decodeAvailable(QList<QByteArray> &found);
    void armSilence(qint64 ms);
    void giveUpHeldFrame(const char *why);
    bool pausesGiveUp(qint64 nowMs);
    void emitFound(const QList<QByteArray> &found);

    uint32_t mReadPos = 0;
    uint32_t mWritePos = 0;
    int32_t mBytesAwaited = 0;
    // Made with the first bytes: many framers never receive any.
    std::unique_ptr<uint8_t[]> mBuffer;
    Crc16Windows mCrcs;

    int mSilenceMs = 0;
    int mPauseGapMs = 0;
    int mPauseLimit = 0;
    int mPausesSeen = 0;             // by the frame at the head
    QTimer *mSilenceTimer = nullptr; // made when a silence is set
    std::function<qint64()> mNow;
    qint64 mLastInputMs = 0;
    qint64 mSilenceDueMs = 0; // when the silence timer is meant to fire
};

#endif // BRINDLOW_PROTOCOL_PACKET_H
