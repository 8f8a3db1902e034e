#ifndef BRINDLOW_PROTOCOL_FIRMWAREHEADER_H
#define BRINDLOW_PROTOCOL_FIRMWAREHEADER_H

#include <QByteArray>

// The 6-byte header in front of a firmware image as the bootloader takes it:
// the size of the image as sent (big-endian u32, top byte 0xCC when the
// image is heatshrink-compressed, the lower 24 bits then the compressed
// size) and the CRC-16/XMODEM of the image bytes as sent.
namespace FirmwareHeader {

constexpr int size = 6;
constexpr quint32 compressedMark = 0xCC000000u;
// No uncompressed image is larger; a compressed one never expands past it.
constexpr qsizetype maxImageSize = 8000000;

// The header for `imageAsSent`, marked compressed when it is.
QByteArray build(const QByteArray &imageAsSent, bool compressed);

enum class Read { NoHeader, Removed, Decompressed, TooLarge };

// Strips a valid header: its CRC matches the bytes after it and its size
// word's lower 24 bits equal their count, so a raw image whose first bytes
// happen to look like a header with a matching CRC keeps them. A compressed
// image is expanded, at most to `maxImageSize` bytes (TooLarge beyond, with
// an empty result). Anything else comes back unchanged.
QByteArray remove(const QByteArray &data, Read *how = nullptr);

} // namespace FirmwareHeader

#endif // BRINDLOW_PROTOCOL_FIRMWAREHEADER_H
