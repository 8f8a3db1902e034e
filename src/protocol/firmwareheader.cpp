/*
 * Makes the header that precedes a firmware image and takes it off again. Both directions run the
 * same CRC helper over the bytes as sent, so a compressed image is checked before it is expanded.
 * Removal reports its outcome through an optional pointer, and data that fails a header check
 * comes back whole.
 */
#include "firmwareheader.h"

#include "protocol/heatshrink/heatshrinkif.h"
#include "protocol/packet.h"
#include "protocol/protocollog.h"

#include <QtEndian>

namespace FirmwareHeader {

namespace {

quint16 crcOf(const char *data, qsizetype len)
{
    return Packet::crc16(reinterpret_cast<const unsigned char *>(data), uint(len));
}

} // namespace

QByteArray build(const QByteArray &imageAsSent, bool compressed)
{
    QByteArray header(size, '\0');
    // An image as sent is below 2^24 bytes when compressed, so the mark and
    // the size never overlap.
    const quint32 sizeWord = quint32(imageAsSent.size()) | (compressed ? compressedMark : 0u);
    qToBigEndian(sizeWord, header.data());
    qToBigEndian(crcOf(imageAsSent.constData(), imageAsSent.size()), header.data() + 4);
    return header;
}

QByteArray remove(const QByteArray &data, Read *how)
{
    Read dummy;
    Read &result = how ? *how : dummy;
    // Set before the checks, so that each early return below reports NoHeader.
    result = Read::NoHeader;
    if (data.size() <= size)
        return data;

    const quint32 sizeWord = qFromBigEndian<quint32>(data.constData());
    const quint16 crc = qFromBigEndian<quint16>(data.constData() + 4);
    const qsizetype bodyLength = data.size() - size;
    if (crc != crcOf(data.constData() + size, bodyLength))
        return data;
    // The masked comparison repeats every 2^24 bytes: without the second test a body of 0x01000010
    // bytes would match a stored size of 0x10.
    if ((sizeWord & 0x00FFFFFFu) != (quint32(bodyLength) & 0x00FFFFFFu) || bodyLength > 0x00FFFFFF)
        return data;

    const QByteArray body = data.mid(size);
    // Only the exact mark selects expansion; with any other top byte the body is returned as it
    // is.
    if ((sizeWord & 0xFF000000u) == compressedMark) {
        QByteArray image;
        HeatshrinkIf codec;
        if (!codec.decodeBounded(body, maxImageSize, &image)) {
            qCWarning(lcProtocol) << "A compressed firmware file expands past" << maxImageSize
                                  << "bytes; refused";
            result = Read::TooLarge;
            return {};
        }
        qCDebug(lcProtocol) << "Decompressed and removed header from firmware file...";
        result = Read::Decompressed;
        return image;
    }
    qCDebug(lcProtocol) << "Removed header from firmware file...";
    result = Read::Removed;
    return body;
}

} // namespace FirmwareHeader
