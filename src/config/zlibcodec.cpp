#include "config/zlibcodec.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

// Runs `input` through inflate, writing into `out` (size `outSize`) or, with
// no `out`, into a scratch buffer that is overwritten. The count of inflated
// bytes, or -1 for a stream that is damaged, cut short or longer than
// `maxSize`.
qint64 inflateInto(const QByteArray &input, char *out, qint64 outSize, qint64 maxSize)
{
    if (input.size() > std::numeric_limits<uInt>::max())
        return -1;
    char scratch[65536];
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return -1;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());

    int result = Z_OK;
    while (result == Z_OK) {
        if (out) {
            stream.next_out = reinterpret_cast<Bytef *>(out + stream.total_out);
            stream.avail_out =
                uInt(std::min<qint64>(outSize - qint64(stream.total_out), std::numeric_limits<uInt>::max()));
        } else {
            stream.next_out = reinterpret_cast<Bytef *>(scratch);
            stream.avail_out = uInt(sizeof(scratch));
        }
        if (stream.avail_out == 0) {
            // Full: one byte more would go past the bound.
            stream.next_out = reinterpret_cast<Bytef *>(scratch);
            stream.avail_out = 1;
        }
        result = ::inflate(&stream, Z_NO_FLUSH);
        if (qint64(stream.total_out) > std::min(maxSize, out ? outSize : maxSize))
            result = Z_BUF_ERROR;
    }
    const qint64 produced = qint64(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? produced : -1;
}

} // namespace

bool ZlibCodec::inflate(const QByteArray &input, QByteArray &output, qsizetype maxSize)
{
    if (input.isEmpty() || maxSize < 0)
        return false;
    const qint64 size = inflateInto(input, nullptr, 0, maxSize);
    if (size < 0)
        return false;
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    if (inflateInto(input, buffer.data(), size, maxSize) != size)
        return false;
    output = buffer;
    return true;
}
