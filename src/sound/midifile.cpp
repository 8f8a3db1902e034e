/*
 * Turns the bytes of a MIDI file into notes timed in milliseconds and groups them into parts.
 * parse() checks the header, then gives each track chunk to a TrackReader, and all readers append
 * to one list of raw events. That list must be sorted by tick before timeNotes() runs, because a
 * tempo change in one track sets the speed of all the others. parts() and polyphony() work on the
 * finished notes and share one sweep for counting notes that sound together.
 */
#include "midifile.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

enum RawKind { Tempo = 0, NoteOn = 1, NoteOff = 2, ProgramChange = 3 };

// One event before timing. The kind decides which fields count: tempo holds microseconds per
// quarter note, and for a program change the note field carries the program number.
struct Raw
{
    qint64 tick = 0;
    int order = 0;
    int kind = 0;
    int channel = 0;
    int note = 0;
    int velocity = 0;
    int tempo = 0;
    int track = 0;
};

quint32 be32(const uchar *p)
{
    // MIDI stores numbers with the high byte first. The casts come before the shifts so that a top
    // byte of 0x80 or more does not shift into the sign bit of an int.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 be16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

// Reads the events of one track chunk body.
class TrackReader
{
public:
    enum Result { Read, CutShort, NoStatus };

    // Keeps references to order and raws and does not own the body, so all three must outlive the
    // reader.
    TrackReader(const uchar *body, qint64 size, int track, int &order, QList<Raw> &raws)
        : m_p(body)
        , m_size(size)
        , m_track(track)
        , m_order(order)
        , m_raws(raws)
    {
    }

    // Reads pairs of delta time and event until an end-of-track event or the end of the chunk. A
    // chunk that simply stops between events also counts as Read.
    Result read()
    {
        qint64 tick = 0;
        // Running status: the last channel status byte, or -1 before the first. System exclusive
        // and meta events leave it unchanged.
        int status = -1;
        while (m_pos < m_size) {
            quint32 delta = 0;
            if (!readVarLen(&delta))
                return CutShort;
            tick += delta;
            if (m_pos >= m_size)
                return CutShort;
            const int byte = m_p[m_pos];
            // System exclusive data is skipped by its length, but its delta time has already been
            // added, so later events keep their place.
            if (byte == 0xF0 || byte == 0xF7) {
                ++m_pos;
                quint32 length = 0;
                if (!readVarLen(&length))
                    return CutShort;
                if (qint64(length) > m_size - m_pos)
                    return Read; // runs past the chunk: the track simply ends
                m_pos += length;
                continue;
            }
            if (byte == 0xFF) {
                ++m_pos;
                if (m_pos >= m_size)
                    return CutShort;
                const int type = m_p[m_pos++];
                quint32 length = 0;
                if (!readVarLen(&length))
                    return CutShort;
                // Three bytes, high first: 07 A1 20 gives 500000 microseconds per quarter note, or
                // 120 beats a minute. A tempo event of another length is skipped below like any
                // unused meta event.
                if (type == 0x51 && length == 3) {
                    if (m_size - m_pos < 3)
                        return CutShort;
                    const int tempo = (m_p[m_pos] << 16) | (m_p[m_pos + 1] << 8) | m_p[m_pos + 2];
                    record(tick, Tempo, 0, 0, 0, tempo);
                    m_pos += 3;
                    continue;
                }
                if (type == 0x2F)
                    return Read;
                if (qint64(length) > m_size - m_pos)
                    return Read;
                // The first name that is not blank wins, since a name trimmed to nothing leaves
                // m_name empty for a later one.
                if (type == 0x03 && m_name.isEmpty())
                    m_name =
                        QString::fromLatin1(reinterpret_cast<const char *>(m_p + m_pos), qsizetype(length))
                            .trimmed();
                m_pos += length;
                continue;
            }
            // A byte without the high bit is already data and is not consumed here; the previous
            // status applies again. In 90 3C 40 00 3E 40 the second note has delta 0 and reuses
            // 90.
            if (byte & 0x80) {
                status = byte;
                ++m_pos;
            } else if (status < 0) {
                return NoStatus;
            }
            if (m_pos >= m_size)
                return CutShort;
            const int data1 = m_p[m_pos++] & 0x7F;
            const int high = status & 0xF0;
            const int channel = status & 0x0F;
            // Program change and channel pressure carry a single data byte. They must leave before
            // data2 is read, or the next event's delta time would be eaten.
            if (high == 0xC0) {
                record(tick, ProgramChange, channel, data1, 0, 0);
                continue;
            }
            if (high == 0xD0)
                continue;
            if (m_pos >= m_size)
                return CutShort;
            const int data2 = m_p[m_pos++] & 0x7F;
            // A note-on with velocity 0 means note-off. Other two-byte messages, such as
            // controllers and pitch bend, are consumed without a record.
            if (high == 0x90 && data2 > 0)
                record(tick, NoteOn, channel, data1, data2, 0);
            else if (high == 0x80 || high == 0x90)
                record(tick, NoteOff, channel, data1, 0, 0);
        }
        return Read;
    }

    QString name() const { return m_name; }

private:
    // At most four bytes; a number that runs on, or past the chunk, fails.
    bool readVarLen(quint32 *out)
    {
        // Each byte adds seven bits and its high bit says that another follows: 81 48 is 1 * 128 +
        // 72 = 200. Four bytes give at most 28 bits, so the value cannot overflow. On failure the
        // output is left untouched.
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_pos >= m_size)
                return false;
            const uchar b = m_p[m_pos++];
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                *out = value;
                return true;
            }
        }
        return false;
    }

    void record(qint64 tick, int kind, int channel, int note, int velocity, int tempo)
    {
        Raw r;
        r.tick = tick;
        r.order = m_order++;
        r.kind = kind;
        r.channel = channel;
        r.note = note;
        r.velocity = velocity;
        r.tempo = tempo;
        r.track = m_track;
        m_raws.append(r);
    }

    const uchar *m_p;
    qint64 m_size;
    qint64 m_pos = 0;
    int m_track;
    int &m_order;
    QList<Raw> &m_raws;
    QString m_name;
};

quint64 soundingKey(int track, int channel, int note)
{
    // The fields occupy separate bits, so keys cannot collide: track 1, channel 2, note 60 gives
    // 0x1023C.
    return (quint64(quint32(track)) << 16) | (quint64(channel & 0x0F) << 8) | quint64(note & 0x7F);
}

// Turns the tick-ordered events into notes in milliseconds.
QList<MidiNote> timeNotes(const QList<Raw> &raws, int division)
{
    QList<MidiNote> result;
    result.reserve(raws.size() / 2);
    QHash<quint64, MidiNote> sounding;
    // The latest program per channel, shared by all tracks; -1 means that none has been set yet.
    int programs[16];
    std::fill(std::begin(programs), std::end(programs), -1);
    double clock = 0;
    qint64 previousTick = 0;
    // Milliseconds per tick. Until a tempo event arrives MIDI assumes 120 beats a minute, or 500
    // ms per quarter note.
    double rate = 500.0 / division;
    for (const Raw &r : raws) {
        // The time since the last event is added at the old rate before a tempo event changes it.
        // With 480 ticks per quarter note and a change to 250000 microseconds at tick 480, tick
        // 960 falls at 500 + 250 = 750 ms.
        clock += double(r.tick - previousTick) * rate;
        previousTick = r.tick;
        if (r.kind == ProgramChange) {
            programs[r.channel] = r.note;
            continue;
        }
        if (r.kind == Tempo) {
            rate = r.tempo / 1000.0 / division;
            continue;
        }
        // Channel index 9 is the drum channel in General MIDI. Its events are dropped only after
        // the clock has advanced, so timing is unaffected.
        if (r.channel == 9)
            continue;
        const quint64 key = soundingKey(r.track, r.channel, r.note);
        const auto it = sounding.find(key);
        // Both a note-off and a repeated note-on end the note sounding under this key. A note-off
        // with nothing sounding does nothing, and notes of no length are dropped.
        if (it != sounding.end()) {
            MidiNote ended = it.value();
            sounding.erase(it);
            ended.endMs = clock;
            if (ended.endMs > ended.startMs)
                result.append(ended);
        }
        if (r.kind == NoteOn) {
            MidiNote n;
            n.startMs = clock;
            n.note = r.note;
            n.channel = r.channel;
            n.velocity = r.velocity;
            n.track = r.track;
            // The program in force at the start stays with the note, even if the channel changes
            // program while it sounds.
            n.program = programs[r.channel];
            sounding.insert(key, n);
        }
    }
    // Notes were appended as they ended, so they need sorting. Notes that no event ended are still
    // in sounding and are not returned.
    std::sort(result.begin(), result.end(), MidiFile::startsBefore);
    return result;
}

} // namespace

double MidiFile::frequency(int note)
{
    // Equal temperament with note 69 at 440 Hz: twelve semitones double the frequency, so note 81
    // gives 880 Hz.
    return 440.0 * std::pow(2.0, double(note - 69) / 12.0);
}

// The error text is written only on failure and not cleared on success. If a later track fails,
// trackNames still holds the names of the tracks read before it.
QList<MidiNote> MidiFile::parse(const QByteArray &data, QString *error, QList<QString> *trackNames)
{
    if (trackNames)
        trackNames->clear();
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return QList<MidiNote>();
    };

    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const qint64 size = data.size();
    if (size < 4 || data.left(4) != "MThd")
        return fail(tr("Not a MIDI file: it does not start with MThd."));
    // The fields below reach byte 13, so 14 bytes must be there before they are read.
    if (size < 14 || be32(p + 4) < 6)
        return fail(tr("The MIDI header is cut short."));
    const int format = be16(p + 8);
    const int tracks = be16(p + 10);
    const int division = be16(p + 12);
    if (format >= 2)
        return fail(tr("MIDI format %1 holds separate songs; only formats 0 and 1 are read.").arg(format));
    // A set high bit marks SMPTE timing, where the field no longer counts ticks per quarter note.
    if (division & 0x8000)
        return fail(tr("This MIDI file is timed in SMPTE frames, which is not read."));
    if (division == 0)
        return fail(tr("The MIDI file has 0 ticks per quarter note."));

    // Offsets in 64 bits: a chunk length near 2^32 must not wrap around.
    qint64 chunk = 8 + qint64(be32(p + 4));
    QList<Raw> raws;
    raws.reserve(size / 4); // an event takes at least 2 bytes; most take 3 or 4
    int order = 0;
    for (int k = 1; k <= tracks; ++k) {
        // The tag and the length need 8 bytes. Chunks must follow one another directly as MTrk;
        // one of another type is reported as a missing track, not skipped.
        if (chunk > size - 8 || data.mid(chunk, 4) != "MTrk")
            return fail(tr("Track %1 of %2 is missing.").arg(k).arg(tracks));
        const qint64 length = be32(p + chunk + 4);
        const qint64 body = chunk + 8;
        if (length > size || body + length > size)
            return fail(tr("Track %1 runs past the end of the file.").arg(k));
        // Messages count tracks from 1, while the notes carry a track index from 0.
        TrackReader reader(p + body, length, k - 1, order, raws);
        switch (reader.read()) {
        case TrackReader::CutShort:
            return fail(tr("Track %1 is cut short.").arg(k));
        case TrackReader::NoStatus:
            return fail(tr("Track %1 has data before any status byte.").arg(k));
        case TrackReader::Read:
            break;
        }
        // Appended even when empty, so that a note's track index also finds its name in this list.
        if (trackNames)
            trackNames->append(reader.name());
        // The next chunk follows from the declared length, wherever the reader stopped in this
        // one.
        chunk = body + length;
    }

    // Events of one tick keep file order, earlier tracks first.
    std::stable_sort(raws.begin(), raws.end(), [](const Raw &a, const Raw &b) { return a.tick < b.tick; });
    QList<MidiNote> notes = timeNotes(raws, division);
    // Treating no notes as a failure means that an empty result always stands for an error.
    if (notes.isEmpty())
        return fail(tr("The MIDI file has no notes outside the drum channel."));
    return notes;
}

namespace {

// Sweeps the starts and ends in time order and keeps the highest running count, sorting the
// caller's vector in place. Notes at 0-500 and 500-900 ms give 1, not 2, because the end at 500 is
// counted first.
int mostAtOnce(std::vector<std::pair<double, int>> &points)
{
    // Ties sort the end (-1) before the start (+1).
    std::sort(points.begin(), points.end());
    int running = 0;
    int most = 0;
    for (const auto &point : points) {
        running += point.second;
        most = std::max(most, running);
    }
    return most;
}

} // namespace

QList<MidiPart> MidiFile::parts(const QList<MidiNote> &notes, const QList<QString> &trackNames)
{
    // Indexes of each (track, channel) group's notes, in list order.
    QMap<std::pair<int, int>, std::vector<qsizetype>> groups;
    for (qsizetype i = 0; i < notes.size(); ++i)
        groups[{notes.at(i).track, notes.at(i).channel}].push_back(i);

    // The map is ordered by track and then channel, and so are the parts returned.
    QList<MidiPart> result;
    result.reserve(groups.size());
    std::vector<std::pair<double, int>> points;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const std::vector<qsizetype> &group = it.value();
        // A group exists only once a note has been put in it, so front() is valid. It is the
        // earliest note when the list is sorted by start, as parse() returns it.
        const MidiNote &first = notes.at(group.front());
        MidiPart part;
        part.track = it.key().first;
        part.channel = it.key().second;
        // Names are optional: a track index beyond the list leaves the part's name unset.
        if (part.track >= 0 && part.track < trackNames.size())
            part.name = trackNames.at(part.track);
        part.program = first.program;
        part.firstStartMs = first.startMs;
        part.noteCount = int(group.size());
        points.clear();
        for (qsizetype i : group) {
            points.emplace_back(notes.at(i).startMs, 1);
            points.emplace_back(notes.at(i).endMs, -1);
        }
        part.polyphony = mostAtOnce(points);
        result.append(part);
    }
    return result;
}

// Counts across all tracks and channels, so the same pitch held in two tracks counts twice. An
// empty list gives 0.
int MidiFile::polyphony(const QList<MidiNote> &notes)
{
    std::vector<std::pair<double, int>> points;
    points.reserve(size_t(notes.size()) * 2);
    for (const MidiNote &n : notes) {
        points.emplace_back(n.startMs, 1);
        points.emplace_back(n.endMs, -1);
    }
    return mostAtOnce(points);
}

QString MidiFile::programFamily(int program)
{
    // Also covers -1, the value for notes that started before any program change.
    if (program < 0 || program > 127)
        return {};
    // Programs come in sixteen families of eight: program 40 gives 40 / 8 = 5, Strings. After the
    // range check only 15, programs 120 to 127, reaches the default.
    switch (program / 8) {
    case 0:
        return tr("Piano");
    case 1:
        return tr("Chromatic percussion");
    case 2:
        return tr("Organ");
    case 3:
        return tr("Guitar");
    case 4:
        return tr("Bass");
    case 5:
        return tr("Strings");
    case 6:
        return tr("Ensemble");
    case 7:
        return tr("Brass");
    case 8:
        return tr("Reed");
    case 9:
        return tr("Pipe");
    case 10:
        return tr("Synth lead");
    case 11:
        return tr("Synth pad");
    case 12:
        return tr("Synth effects");
    case 13:
        return tr("Ethnic");
    case 14:
        return tr("Percussive");
    default:
        return tr("Sound effects");
    }
}
