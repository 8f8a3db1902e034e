#include "config/lzocodec.h"

#include <lzo/lzo1x.h>

#include <mutex>

namespace {

bool lzoReady()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = lzo_init() == LZO_E_OK; });
    return ok;
}

} // namespace

bool LzoCodec::compress(const QByteArray &input, QByteArray &output)
{
    if (!lzoReady())
        return false;
    // Worst case of LZO1X for incompressible input.
    const qsizetype n = input.size();
    QByteArray buffer(n + n / 16 + 67, Qt::Uninitialized);
    QByteArray workMemory(LZO1X_1_MEM_COMPRESS, Qt::Uninitialized);
    lzo_uint outLen = lzo_uint(buffer.size());
    const int rc =
        lzo1x_1_compress(reinterpret_cast<const unsigned char *>(input.constData()), lzo_uint(n),
                         reinterpret_cast<unsigned char *>(buffer.data()), &outLen, workMemory.data());
    if (rc != LZO_E_OK)
        return false;
    buffer.truncate(qsizetype(outLen));
    output = buffer;
    return true;
}

bool LzoCodec::decompress(const QByteArray &input, QByteArray &output, qsizetype maxSize)
{
    if (!lzoReady() || input.isEmpty() || maxSize <= 0)
        return false;
    // The safe decoder never writes past the buffer it is given. The buffer
    // starts near the input's size and doubles on an overrun, up to maxSize,
    // so a short stream does not cost the whole bound.
    qsizetype size = qMin(maxSize, qMax<qsizetype>(4096, input.size() * 4));
    for (;;) {
        QByteArray buffer(size, Qt::Uninitialized);
        lzo_uint outLen = lzo_uint(size);
        const int rc = lzo1x_decompress_safe(
            reinterpret_cast<const unsigned char *>(input.constData()), lzo_uint(input.size()),
            reinterpret_cast<unsigned char *>(buffer.data()), &outLen, nullptr);
        if (rc == LZO_E_OK) {
            buffer.truncate(qsizetype(outLen));
            output = buffer;
            return true;
        }
        if (rc != LZO_E_OUTPUT_OVERRUN || size == maxSize)
            return false;
        size = qMin(maxSize, size * 2);
    }
}
