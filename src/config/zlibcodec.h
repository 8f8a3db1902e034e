#ifndef BRINDLOW_CONFIG_ZLIBCODEC_H
#define BRINDLOW_CONFIG_ZLIBCODEC_H

#include <QByteArray>

// zlib streams (RFC 1950) from outside, inflated with a hard bound on the
// output whatever a length header claims.
class ZlibCodec
{
public:
    // Inflates one whole zlib stream into at most `maxSize` bytes. The size is
    // counted first through a small scratch buffer, so a stream that would
    // inflate past `maxSize` is refused having used no more memory than that.
    // Truncated or corrupt streams return false; bytes after the end of the
    // stream are ignored, as qUncompress does.
    static bool inflate(const QByteArray &input, QByteArray &output, qsizetype maxSize);
};

#endif // BRINDLOW_CONFIG_ZLIBCODEC_H
