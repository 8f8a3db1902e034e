#ifndef BRINDLOW_TESTS_SOUND_WAVBUILDER_H
#define BRINDLOW_TESTS_SOUND_WAVBUILDER_H

// Small WAV files for the clip tests, chunk by chunk.
#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <cmath>

namespace wav {

inline QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A chunk with its pad byte when the body is odd; `declared` (when not -1)
// replaces the size field.
inline QByteArray chunk(const char *id, const QByteArray &body, qint64 declared = -1)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(declared < 0 ? body.size() : declared)) + body;
    if (body.size() & 1)
        c += '\0';
    return c;
}

inline QByteArray fmt(int tag, int channels, int rate, int bits, int subTag = -1)
{
    QByteArray body = le16(quint16(tag)) + le16(quint16(channels)) + le32(quint32(rate)) +
                      le32(quint32(rate * channels * bits / 8)) + le16(quint16(channels * bits / 8)) +
                      le16(quint16(bits));
    if (subTag >= 0) // extensible: extra size, valid bits, channel mask, then the GUID
        body += le16(22) + le16(quint16(bits)) + le32(3) + le16(quint16(subTag)) + QByteArray(14, '\x10');
    return chunk("fmt ", body);
}

inline QByteArray riff(const QByteArray &chunks, const char *kind = "WAVE")
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + QByteArray(kind, 4) + chunks;
}

inline QByteArray pcm16(const QList<int> &values)
{
    QByteArray b;
    for (int v : values)
        b += le16(quint16(qint16(v)));
    return b;
}

// A mono 16-bit file of `seconds` of a sine at `hz` (amplitude 0.5).
inline QByteArray sine16(int rate, double seconds, double hz, int channels = 1)
{
    QList<int> values;
    const int n = int(std::lround(rate * seconds));
    for (int i = 0; i < n; ++i) {
        const int v = int(std::lround(16384 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            values << v;
    }
    return riff(fmt(1, channels, rate, 16) + chunk("data", pcm16(values)));
}

} // namespace wav

#endif // BRINDLOW_TESTS_SOUND_WAVBUILDER_H
