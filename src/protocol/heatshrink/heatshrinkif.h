#ifndef BRINDLOW_PROTOCOL_HEATSHRINKIF_H
#define BRINDLOW_PROTOCOL_HEATSHRINKIF_H

#include <QByteArray>

#include <memory>

struct heatshrink_encoder;
struct heatshrink_decoder;

// Compresses or expands one whole byte array per call with the firmware
// image codec. It keeps nothing between calls, so one object serves any
// number of them; it reports nothing and returns what the stream yields.
class HeatshrinkIf
{
public:
    HeatshrinkIf();
    ~HeatshrinkIf();
    HeatshrinkIf(const HeatshrinkIf &) = delete;
    HeatshrinkIf &operator=(const HeatshrinkIf &) = delete;

    QByteArray encode(const QByteArray &data);
    QByteArray decode(const QByteArray &data);

    // Expands a stream, giving up (and returning false) once the output
    // would pass `maxSize` bytes: a hostile stream of back-references grows
    // 32 / 19 bits per bit, so callers that take streams from outside bound it.
    bool decodeBounded(const QByteArray &data, qsizetype maxSize, QByteArray *out);

private:
    std::unique_ptr<heatshrink_encoder> mEncoder;
    std::unique_ptr<heatshrink_decoder> mDecoder;
};

#endif // BRINDLOW_PROTOCOL_HEATSHRINKIF_H
