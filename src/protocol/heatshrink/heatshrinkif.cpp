/*
 * Drives the streaming encoder and decoder over whole byte arrays: reset, sink as much input as is
 * taken, poll until no more output is reported, then sink the rest. Finish is called as soon as
 * the last byte is in, ahead of the polling, so the same loop drains the tail. Calls on one object
 * share its codec state and must not overlap.
 */
#include "heatshrinkif.h"

#include "heatshrink_decoder.h"
#include "heatshrink_encoder.h"

#include <limits>

HeatshrinkIf::HeatshrinkIf()
    : mEncoder(std::make_unique<heatshrink_encoder>())
    , mDecoder(std::make_unique<heatshrink_decoder>())
{
}

// Defaulted here because unique_ptr needs the complete codec types to delete them, and the header
// only forward-declares them.
HeatshrinkIf::~HeatshrinkIf() = default;

QByteArray HeatshrinkIf::encode(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    heatshrink_encoder_reset(mEncoder.get());

    // For 8 input bytes the buffer gets 8 + 4 + 4 = 16 bytes, where 9 bits each need 9.
    const size_t n = size_t(data.size());
    // More than the worst case of 9 bits per byte.
    QByteArray out(qsizetype(n + n / 2 + 4), '\0');
    const auto *in = reinterpret_cast<const uint8_t *>(data.constData());
    auto *outBuf = reinterpret_cast<uint8_t *>(out.data());
    size_t taken = 0;
    size_t written = 0;

    while (taken < n) {
        size_t count = 0;
        heatshrink_encoder_sink(mEncoder.get(), in + taken, n - taken, &count);
        taken += count;
        // Without this the encoder would keep waiting for a full lookahead and hold back the last
        // bytes.
        if (taken == n)
            heatshrink_encoder_finish(mEncoder.get());
        int res;
        do {
            size_t polled = 0;
            res = heatshrink_encoder_poll(mEncoder.get(), outBuf + written, size_t(out.size()) - written,
                                          &polled);
            written += polled;
        } while (res == HSER_POLL_MORE);
        if (taken == n)
            heatshrink_encoder_finish(mEncoder.get());
    }
    out.truncate(qsizetype(written));
    return out;
}

QByteArray HeatshrinkIf::decode(const QByteArray &data)
{
    QByteArray out;
    decodeBounded(data, std::numeric_limits<qsizetype>::max(), &out);
    return out;
}

bool HeatshrinkIf::decodeBounded(const QByteArray &data, qsizetype maxSize, QByteArray *out)
{
    out->clear();
    heatshrink_decoder_reset(mDecoder.get());
    const size_t n = size_t(data.size());
    const auto *in = reinterpret_cast<const uint8_t *>(data.constData());
    size_t taken = 0;
    uint8_t buf[4096]; // large polls: 16-byte appends made big images slow to grow

    while (taken < n) {
        size_t count = 0;
        heatshrink_decoder_sink(mDecoder.get(), in + taken, n - taken, &count);
        taken += count;
        if (taken == n)
            heatshrink_decoder_finish(mDecoder.get());
        int res;
        do {
            size_t polled = 0;
            res = heatshrink_decoder_poll(mDecoder.get(), buf, sizeof(buf), &polled);
            // Checked before appending, so `out` never passes the limit but keeps earlier chunks
            // on failure: with maxSize 10000 and full polls, the third fails and leaves 8192
            // bytes.
            if (out->size() + qsizetype(polled) > maxSize)
                return false;
            out->append(reinterpret_cast<const char *>(buf), qsizetype(polled));
        } while (res == HSDR_POLL_MORE);
        if (taken == n)
            heatshrink_decoder_finish(mDecoder.get());
    }
    return true;
}
