/*
 * Builds Standard MIDI File bytes from the inside out. The event helpers return a delta time
 * followed by a message, a test joins their results into one track's events, and file() writes the
 * header and wraps each track in a chunk with its length. No helper appends an end-of-track event
 * by itself, so the caller adds endOfTrack() to the events.
 */
#ifndef BRINDLOW_TESTS_SOUND_MIDIBUILDER_H
#define BRINDLOW_TESTS_SOUND_MIDIBUILDER_H

#include <QByteArray>
#include <QList>

// Small Standard MIDI File fixtures, byte by byte.
namespace midi {

inline QByteArray be(quint32 v, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

inline QByteArray vlq(quint32 v)
{
    // The last byte has its top bit clear and each byte before it has it set: 200 becomes 0x81
    // 0x48, and 0 is a single zero byte.
    QByteArray out(1, char(v & 0x7F));
    while (v >>= 7)
        out.prepend(char(0x80 | (v & 0x7F)));
    return out;
}

inline QByteArray header(int format, int tracks, int division, int length = 6)
{
    QByteArray out = "MThd" + be(quint32(length), 4) + be(quint32(format), 2) + be(quint32(tracks), 2) +
                     be(quint32(division), 2);
    // A length above 6 is filled up with zeros to match the length field; a smaller one changes
    // that field alone.
    out.append(QByteArray(length - 6 > 0 ? length - 6 : 0, '\0'));
    return out;
}

inline QByteArray track(const QByteArray &events)
{
    return "MTrk" + be(quint32(events.size()), 4) + events;
}

inline QByteArray ev(quint32 delta, std::initializer_list<int> bytes)
{
    QByteArray out = vlq(delta);
    for (int b : bytes)
        out.append(char(b));
    return out;
}

inline QByteArray on(quint32 delta, int channel, int note, int velocity = 100)
{
    return ev(delta, {0x90 | channel, note, velocity});
}

inline QByteArray off(quint32 delta, int channel, int note)
{
    return ev(delta, {0x80 | channel, note, 0});
}

inline QByteArray tempo(quint32 delta, quint32 usPerQuarter)
{
    return vlq(delta) + QByteArray("\xFF\x51\x03", 3) + be(usPerQuarter, 3);
}

inline QByteArray meta(quint32 delta, int type, const QByteArray &data)
{
    return vlq(delta) + char(0xFF) + char(type) + vlq(quint32(data.size())) + data;
}

inline QByteArray endOfTrack()
{
    // The explicit size is needed because the bytes begin with a zero, which would end a plain C
    // string.
    return QByteArray("\x00\xFF\x2F\x00", 4);
}

inline QByteArray file(int format, int division, const QList<QByteArray> &trackEvents)
{
    QByteArray out = header(format, int(trackEvents.size()), division);
    for (const QByteArray &events : trackEvents)
        out += track(events);
    return out;
}

} // namespace midi

#endif // BRINDLOW_TESTS_SOUND_MIDIBUILDER_H
