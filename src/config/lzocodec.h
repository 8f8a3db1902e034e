#ifndef BRINDLOW_CONFIG_LZOCODEC_H
#define BRINDLOW_CONFIG_LZOCODEC_H

#include <QByteArray>

// LZO1X streams (the published format, through liblzo2): compressed
// configuration value strings, and reusable for firmware chunks.
class LzoCodec
{
public:
    // The raw LZO1X-1 stream of `input`; false on a compressor error.
    static bool compress(const QByteArray &input, QByteArray &output);

    // Decodes a raw LZO1X stream into at most `maxSize` bytes. Only a complete
    // success counts: output beyond `maxSize`, truncated or corrupt input and
    // bytes left over after the end of the stream all return false.
    static bool decompress(const QByteArray &input, QByteArray &output, qsizetype maxSize);
};

#endif // BRINDLOW_CONFIG_LZOCODEC_H
