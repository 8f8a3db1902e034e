#include "packet.h"
#include "protocollog.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

namespace {

constexpr uint8_t endByte = 3;

// Room for four buffers' worth of bytes: unconsumed bytes (at most
// bufferLength) move to the front only when the end is reached, so moving
// them, and visiting them again for CRCs, costs less than a byte per byte.
constexpr uint32_t storageLength = 4 * uint32_t(Packet::bufferLength);

// A silence lasts hundreds of milliseconds: the coarse clock's few
// milliseconds of resolution do, read at a sixth of the precise clock's cost
// (which is paid per received chunk that leaves a frame unfinished).
qint64 monotonicNowMs()
{
#ifdef CLOCK_MONOTONIC_COARSE
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
#else
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

} // namespace

Packet::Packet(QObject *parent)
    : QObject(parent)
    , mCrcs(storageLength, uint32_t(maxPayloadLength))
    , mNow(&monotonicNowMs)
{
    static_assert(maxPayloadLength <= Crc16Windows::maxTableWindow);
}

Packet::~Packet() = default;

quint16 Packet::crc16(const unsigned char *data, unsigned int len)
{
    return Crc16Windows::checksum(data, len);
}

void Packet::sendPacket(const QByteArray &data)
{
    const qsizetype len = data.size();
    if (len == 0 || len > maxPayloadLength) {
        qCWarning(lcProtocol) << "Not sending a payload of" << len << "bytes: a frame carries 1 to"
                              << maxPayloadLength;
        return;
    }

    QByteArray frame;
    frame.reserve(len + 7);
    if (len <= 255) {
        frame.append(char(2));
        frame.append(char(len));
    } else if (len <= 65535) {
        frame.append(char(3));
        frame.append(char(len >> 8));
        frame.append(char(len & 0xFF));
    } else {
        frame.append(char(4));
        frame.append(char(len >> 16));
        frame.append(char((len >> 8) & 0xFF));
        frame.append(char(len & 0xFF));
    }
    frame.append(data);
    const quint16 crc = crc16(reinterpret_cast<const unsigned char *>(data.constData()), uint(len));
    frame.append(char(crc >> 8));
    frame.append(char(crc & 0xFF));
    frame.append(char(endByte));

    Q_EMIT dataToSend(frame);
}

void Packet::resetState()
{
    mReadPos = 0;
    mWritePos = 0;
    mBytesAwaited = 0;
    mCrcs.forget();
    mPausesSeen = 0;
    if (mSilenceTimer)
        mSilenceTimer->stop();
}

void Packet::setSilenceMs(int ms)
{
    mSilenceMs = std::max(0, ms);
    if (mSilenceMs == 0) {
        if (mSilenceTimer)
            mSilenceTimer->stop();
        return;
    }
    if (!mSilenceTimer) {
        mSilenceTimer = new QTimer(this);
        mSilenceTimer->setObjectName(QStringLiteral("frameSilence"));
        mSilenceTimer->setSingleShot(true);
        mSilenceTimer->setTimerType(Qt::PreciseTimer);
        connect(mSilenceTimer, &QTimer::timeout, this, &Packet::checkSilence);
    }
    // A frame held already may have come in just now: it gets the whole
    // silence from here.
    if (heldBytes() > 0) {
        mLastInputMs = mNow();
        armSilence(mSilenceMs);
    }
}

void Packet::setPauseLimit(int gapMs, int count)
{
    mPauseGapMs = std::max(0, gapMs);
    mPauseLimit = mPauseGapMs > 0 ? std::max(0, count) : 0;
    mPausesSeen = 0;
    // A frame held already gets its pauses counted from here.
    if (heldBytes() > 0)
        mLastInputMs = mNow();
}

void Packet::setClock(std::function<qint64()> nowMs)
{
    mNow = nowMs ? std::move(nowMs) : std::function<qint64()>(&monotonicNowMs);
}

void Packet::armSilence(qint64 ms)
{
    mSilenceDueMs = mNow() + ms;
    mSilenceTimer->start(int(ms));
}

void Packet::checkSilence()
{
    if (mSilenceMs == 0 || heldBytes() == 0)
        return;
    const qint64 now = mNow();
    const qint64 quietMs = now - mLastInputMs;
    if (quietMs < mSilenceMs) {
        armSilence(mSilenceMs - quietMs);
        return;
    }
    // Fired well after its time: the event loop was held, and the link may
    // hold bytes of this frame that have not been read yet. They get a turn
    // before the frame is given up.
    if (now - mSilenceDueMs > lateToleranceMs) {
        armSilence(lateRecheckMs);
        return;
    }
    giveUpHeldFrame("after the link's silence");
}

// Bytes come at `nowMs` after a pause: one more pause for the frame at the
// head when it is as long as the limit's gap. True when that makes the limit.
bool Packet::pausesGiveUp(qint64 nowMs)
{
    if (nowMs - mLastInputMs < mPauseGapMs)
        return false;
    return ++mPausesSeen >= mPauseLimit;
}

// No frame held can still be coming: the link has been quiet for the
// silence, or the held frame waited out more pauses than a frame's flow
// shows. Every start that has not completed is dropped and the bytes after
// it are scanned again, so complete frames among them are found.
void Packet::giveUpHeldFrame(const char *why)
{
    if (mSilenceTimer)
        mSilenceTimer->stop();
    const int held = heldBytes();
    QList<QByteArray> found;
    while (mWritePos != mReadPos) {
        ++mReadPos;
        decodeAvailable(found);
    }
    qCDebug(lcProtocol) << "Gave up a frame start" << why << ":" << held << "bytes held," << found.size()
                        << "frames found in them";
    emitFound(found);
}

void Packet::emitFound(const QList<QByteArray> &found)
{
    for (const QByteArray &payload : found)
        Q_EMIT packetReceived(payload);
}

Packet::Decoded Packet::tryDecodePacket(QList<QByteArray> &found, unsigned int &consumed)
{
    mBytesAwaited = 0;
    const uint8_t *head = mBuffer.get() + mReadPos;
    const uint32_t available = mWritePos - mReadPos;

    if (available == 0) {
        mBytesAwaited = 1;
        return Decoded::Incomplete;
    }

    const uint8_t start = head[0];
    if (start < 2 || start > 4)
        return Decoded::DropOne;

    // The start byte and its length field together are `start` bytes long.
    if (available < start) {
        mBytesAwaited = int32_t(start - available);
        return Decoded::Incomplete;
    }

    uint32_t length = 0;
    for (unsigned i = 1; i < start; ++i)
        length = (length << 8) | head[i];

    if ((start == 4 && length < 65535) || (start == 3 && length < 255) || (start == 2 && length == 0))
        return Decoded::DropOne;
    if (length > uint32_t(maxPayloadLength))
        return Decoded::DropOne;

    const uint32_t frameLength = start + length + 3;
    if (available < frameLength) {
        mBytesAwaited = int32_t(frameLength - available);
        return Decoded::Incomplete;
    }

    if (head[start + length + 2] != endByte)
        return Decoded::DropOne;

    const uint16_t received = uint16_t(head[start + length] << 8) | head[start + length + 1];
    const uint32_t payloadBegin = mReadPos + start;
    if (mCrcs.window(mBuffer.get(), payloadBegin, payloadBegin + length) != received)
        return Decoded::DropOne;

    found.append(QByteArray(reinterpret_cast<const char *>(head + start), qsizetype(length)));
    consumed = frameLength;
    return Decoded::Consumed;
}

void Packet::decodeAvailable(QList<QByteArray> &found)
{
    const uint32_t head = mReadPos;
    for (;;) {
        unsigned int consumed = 0;
        const Decoded result = tryDecodePacket(found, consumed);
        if (result == Decoded::Consumed)
            mReadPos += consumed;
        else if (result == Decoded::DropOne)
            mReadPos += 1;
        else
            break;
    }
    // Pauses count for the frame that waited them out, not for the next.
    if (mReadPos != head || mReadPos == mWritePos)
        mPausesSeen = 0;
    if (mReadPos == mWritePos) {
        mReadPos = 0;
        mWritePos = 0;
        mCrcs.forget();
    }
}

void Packet::processData(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    if (!mBuffer)
        mBuffer.reset(new uint8_t[storageLength]);
    QList<QByteArray> found;
    // The clock is read once a chunk, and only while a frame is held.
    std::optional<qint64> nowMs;
    if (mPauseLimit > 0 && heldBytes() > 0) {
        nowMs = mNow();
        // What came before this pause is read to its end first.
        if (pausesGiveUp(*nowMs))
            giveUpHeldFrame("after its pauses");
    }
    const auto *in = reinterpret_cast<const uint8_t *>(data.constData());
    const uint32_t total = uint32_t(data.size());
    uint32_t i = 0;

    while (i < total) {
        const uint32_t unconsumed = mWritePos - mReadPos;
        if (unconsumed == uint32_t(bufferLength)) {
            // Full of bytes that never made a frame: start over from this byte.
            mBytesAwaited = 0;
            mBuffer[0] = in[i++];
            mReadPos = 0;
            mWritePos = 1;
            mPausesSeen = 0;
            mCrcs.forget();
            continue;
        }
        if (mWritePos == storageLength) {
            std::memmove(mBuffer.get(), mBuffer.get() + mReadPos, unconsumed);
            mCrcs.forget();
            mReadPos = 0;
            mWritePos = unconsumed;
        }

        if (mBytesAwaited > 1) {
            // The frame at the head cannot be complete before these bytes are
            // in: store them in one go, exactly as the byte-wise path would.
            const uint32_t run = std::min({uint32_t(mBytesAwaited - 1), total - i, storageLength - mWritePos,
                                           uint32_t(bufferLength) - unconsumed});
            std::memcpy(mBuffer.get() + mWritePos, in + i, run);
            mWritePos += run;
            mBytesAwaited -= int32_t(run);
            i += run;
            continue;
        }

        mBuffer[mWritePos++] = in[i++];
        decodeAvailable(found);
    }

    // Only the time of input that leaves a frame unfinished matters.
    if (heldBytes() == 0) {
        if (mSilenceTimer)
            mSilenceTimer->stop();
    } else if (mSilenceMs > 0 || mPauseLimit > 0) {
        mLastInputMs = nowMs ? *nowMs : mNow();
        if (mSilenceMs > 0 && !mSilenceTimer->isActive())
            armSilence(mSilenceMs);
    }
    emitFound(found);
}
