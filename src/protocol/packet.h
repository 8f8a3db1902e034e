#ifndef BRINDLOW_PROTOCOL_PACKET_H
#define BRINDLOW_PROTOCOL_PACKET_H

#include "protocol/crc16windows.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <memory>

// Frames controller payloads for a byte stream and finds whole payloads again
// in received bytes. Frame: start byte (2, 3 or 4 for a 1-, 2- or 3-byte
// length), big-endian length, payload, big-endian CRC-16/XMODEM, end byte 3.
//
// The receiver keeps up to bufferLength unconsumed bytes. It tries a frame at
// the oldest byte and drops just that byte when the candidate fails, so a
// frame hidden inside a false start is still found. Its work per received
// byte is bounded: candidate CRCs come from running values (Crc16Windows), not
// from a fresh pass over each candidate's payload.
class Packet : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxPayloadLength = 10000;
    static constexpr int bufferLength = 10008;

    explicit Packet(QObject *parent = nullptr);
    ~Packet() override;

    void sendPacket(const QByteArray &data);
    void resetState();

    static quint16 crc16(const unsigned char *data, unsigned int len);

public Q_SLOTS:
    void processData(const QByteArray &data);

Q_SIGNALS:
    void dataToSend(const QByteArray &data);
    void packetReceived(const QByteArray &packet);

private:
    enum class Decoded { Consumed, DropOne, Incomplete };

    Decoded tryDecodePacket(QList<QByteArray> &found, unsigned int &consumed);
    void decodeAvailable(QList<QByteArray> &found);

    uint32_t mReadPos = 0;
    uint32_t mWritePos = 0;
    int32_t mBytesAwaited = 0;
    // Made with the first bytes: many framers never receive any.
    std::unique_ptr<uint8_t[]> mBuffer;
    Crc16Windows mCrcs;
};

#endif // BRINDLOW_PROTOCOL_PACKET_H
