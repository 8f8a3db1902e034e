/*
 * Turns note lists into tone events for the motor and packs those events into LispBM commands for
 * the controller. Timed notes first become one sorted list of starts, releases and pitch steps,
 * which is then dealt out to at most four voices; a ringtone goes straight to voice 0. Each
 * event's delay counts from the event before it, so the list must be played whole and in order.
 * The setup commands have to run before the first chunk, since they define the player that
 * receives it. Player, chunks and halt all rely on the same generation number in the controller.
 */
#include "motorsound.h"

#include "midifile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const double initialStepMs = 40;
const int denseChanges = 31; // changes within one second that count as dense
// The held and sounding arrays in events() spell out four initial values. With a larger count, the
// extra held slots would start at 0, which means note index 0 and not a free voice.
const int maxVoices = 4;

// The values are the sort order for changes at the same time. Release comes first so that a note
// starting as another ends can take over its voice.
enum ChangeKind { Release = 0, Start = 1, PitchStep = 2 };

// One moment at which a note begins, ends or shifts pitch. noteIndex points into the note list and
// is how a later change finds its voice again; freqHz is 0 for a release.
struct Change
{
    double timeMs;
    int kind;
    int noteIndex;
    double freqHz;
    qsizetype order; // the order of appending, which ties keep
};

// Magnitude of a resistance and an inductance in series. For 0.03 ohm and 20 uH at 1000 Hz, x is
// about 0.126 and the result about 0.129 ohm.
double impedance(double freqHz, double r, double l)
{
    const double x = 2.0 * M_PI * freqHz * l;
    return std::sqrt(r * r + x * x);
}

// The pitch-step spacing of one note's vibrato at this interval.
double stepOf(const MidiNote &n, double intervalMs)
{
    // Eight steps per vibrato cycle, but never closer than the interval. A 2 Hz vibrato at 40 ms
    // gives 62.5 ms, while 5 Hz would give 25 ms and is held at 40 ms.
    return std::max(intervalMs, 1000.0 / (8.0 * std::min(n.vibratoHz, 10.0)));
}

bool vibrates(const MidiNote &n)
{
    return n.vibratoHz > 0 && n.vibratoDepthHz > 0;
}

// Calls step(k, t) for each pitch step of a vibrato note.
template<typename Step> void forEachStep(const MidiNote &n, double s, Step step)
{
    for (int k = 1;; ++k) {
        const double t = n.startMs + k * s;
        // The last step stays more than half a spacing away from the note's end. A note from 0 to
        // 100 ms with a 40 ms spacing gets a step at 40 only, because 80 is not below 80.
        if (!(t < n.endMs - s / 2))
            break;
        step(t);
    }
}

// Uses the same stepOf and forEachStep as mostChangesPerSecond, so the list built here has exactly
// the times that were counted there.
std::vector<Change> buildChanges(const QList<MidiNote> &notes, double intervalMs)
{
    std::vector<Change> changes;
    changes.reserve(size_t(notes.size()) * 2);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const MidiNote &n = notes.at(i);
        const double f = MidiFile::frequency(n.note);
        changes.push_back({n.startMs, Start, int(i), f, qsizetype(changes.size())});
        changes.push_back({n.endMs, Release, int(i), 0.0, qsizetype(changes.size())});
        if (vibrates(n)) {
            // The cap must match the one in stepOf, or the steps would no longer fit the cycle
            // they sample.
            const double rate = std::min(n.vibratoHz, 10.0);
            forEachStep(n, stepOf(n, intervalMs), [&](double t) {
                const double hz =
                    f + n.vibratoDepthHz * std::sin(2.0 * M_PI * rate * (t - n.startMs) / 1000.0);
                // A depth larger than the note's own frequency could reach zero or below, and
                // events() treats 0 as silence, so the pitch stops at 1 Hz.
                changes.push_back({t, PitchStep, int(i), std::max(hz, 1.0), qsizetype(changes.size())});
            });
        }
    }
    // By time, then release before start before pitch step; the appending
    // order breaks the remaining ties, as a stable sort would.
    std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) {
        if (a.timeMs != b.timeMs)
            return a.timeMs < b.timeMs;
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return a.order < b.order;
    });
    return changes;
}

// Sorts times: by whole seconds first (counting), then within each second.
// Falls back to a plain sort when the times spread over far more seconds
// than there are times.
void sortTimes(std::vector<double> &times, std::vector<double> &scratch)
{
    if (times.size() < 2)
        return;
    const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
    const double low = *lo;
    const double span = (*hi - low) / 1000.0;
    // Written as a negation so that a NaN span also takes the plain sort and never reaches the
    // array size below.
    if (!(span < double(times.size()) * 4 + 1024)) {
        std::sort(times.begin(), times.end());
        return;
    }
    // Counts are stored one slot late, so the running sum turns them into start offsets. Times 0,
    // 900 and 2500 give counts 0, 2, 0, 1 and then offsets 0, 2, 2, 3: second 0 owns slots 0 and
    // 1, second 2 owns slot 2.
    std::vector<size_t> starts(size_t(span) + 2, 0);
    for (double t : times)
        ++starts[size_t((t - low) / 1000.0) + 1];
    for (size_t b = 1; b < starts.size(); ++b)
        starts[b] += starts[b - 1];
    scratch.resize(times.size());
    std::vector<size_t> fill(starts.begin(), starts.end() - 1);
    for (double t : times)
        scratch[fill[size_t((t - low) / 1000.0)]++] = t;
    for (size_t b = 0; b + 1 < starts.size(); ++b)
        std::sort(scratch.begin() + qsizetype(starts[b]), scratch.begin() + qsizetype(starts[b + 1]));
    // Swapping leaves the old buffer in scratch, so its memory serves the next call.
    times.swap(scratch);
}

// The most changes within one second, from the times of all changes: for
// each change, those at or before it in time order less than 1000 ms
// earlier, itself included. Only the times matter, so the full change list
// is built once, for the interval that is kept.
int mostChangesPerSecond(const QList<MidiNote> &notes, double intervalMs, std::vector<double> &times,
                         std::vector<double> &scratch)
{
    times.clear();
    for (const MidiNote &n : notes) {
        times.push_back(n.startMs);
        times.push_back(n.endMs);
        if (vibrates(n))
            forEachStep(n, stepOf(n, intervalMs), [&](double t) { times.push_back(t); });
    }
    sortTimes(times, scratch);
    int most = 0;
    size_t first = 0;
    for (size_t j = 0; j < times.size(); ++j) {
        // Slides the window's left edge. For times 0, 400, 999 and 1000 the last one pushes out 0,
        // since exactly 1000 ms apart is too far, and the count stays 3. The edge cannot pass j,
        // whose distance to itself is 0.
        while (times[j] - times[first] >= 1000.0)
            ++first;
        most = std::max(most, int(j - first + 1));
    }
    return most;
}

bool hasVibrato(const QList<MidiNote> &notes)
{
    return std::any_of(notes.cbegin(), notes.cend(), vibrates);
}

// Rounds halves away from zero, clamped to 32 bits first: crafted timings
// must not overflow the conversion.
qint64 rounded(double v)
{
    const double r = v >= 0 ? v + 0.5 : v - 0.5;
    const double lo = double(std::numeric_limits<qint32>::min());
    const double hi = double(std::numeric_limits<qint32>::max());
    // A NaN passes through std::clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(r))
        return 0;
    return qint64(qint32(std::clamp(r, lo, hi)));
}

// "delay voice frequency volts" as decimal integers.
QString groupText(qint64 delay, int voice, qint64 freq, qint64 volts)
{
    // Four 64-bit values take at most 20 characters each, plus three spaces: 83 in all, so
    // to_chars cannot run out of room.
    char buffer[96];
    char *at = buffer;
    char *const end = buffer + sizeof buffer;
    for (qint64 v : {delay, qint64(voice), freq, volts}) {
        if (at != buffer)
            *at++ = ' ';
        at = std::to_chars(at, end, v).ptr;
    }
    return QString::fromLatin1(buffer, at - buffer);
}

} // namespace

// Ohm's law with the winding's impedance at this frequency. With the 0.129 ohm worked out above, 5
// A needs about 0.65 V unless maxVolts is lower.
double MotorSound::toneVoltage(double freqHz, double resistanceOhm, double inductanceH, double currentA,
                               double maxVolts)
{
    const double v = currentA * impedance(freqHz, resistanceOhm, inductanceH);
    return maxVolts < v ? maxVolts : v;
}

// Both values must be above zero, and NaN fails as well. error may be null.
bool MotorSound::checkMotor(double resistanceOhm, double inductanceH, QString *error)
{
    if (resistanceOhm > 0 && inductanceH > 0)
        return true;
    if (error)
        *error = tr("The motor has no measured resistance and inductance, so there is no safe volume to play "
                    "at. Run motor detection first.");
    return false;
}

// Each note's duration becomes the delay of the event after it: notes of 200 and 300 ms give
// delays 0, 0.2 and 0.3 s, the last on the silent closing event. An empty list yields just that
// closing event.
QList<MotorSound::Event> MotorSound::events(const QList<ToneNote> &notes, double resistanceOhm,
                                            double inductanceH, double currentA, double maxVolts)
{
    QList<Event> out;
    out.reserve(notes.size() + 1);
    double delayS = 0;
    for (const ToneNote &n : notes) {
        Event e;
        e.delayS = delayS;
        e.voice = 0;
        e.freqHz = n.freqHz;
        e.volts = n.freqHz > 0 ? toneVoltage(n.freqHz, resistanceOhm, inductanceH, currentA, maxVolts) : 0.0;
        out.append(e);
        delayS = n.durationMs / 1000.0;
    }
    Event close;
    close.delayS = delayS;
    out.append(close);
    return out;
}

QList<MotorSound::Event> MotorSound::events(const QList<MidiNote> &notes, double resistanceOhm,
                                            double inductanceH, double currentA, double maxVolts, int voices,
                                            int *dropped)
{
    if (dropped)
        *dropped = 0;
    QList<Event> out;
    if (notes.isEmpty())
        return out;

    // Fewer pitch steps per note until the controller gets at most about 30
    // changes a second; without vibrato the list never changes.
    double stepMs = initialStepMs;
    if (hasVibrato(notes)) {
        std::vector<double> times;
        std::vector<double> scratch;
        times.reserve(size_t(notes.size()) * 8);
        // Each pass widens the spacing by half: 40, 60, 90 and so on. If the list is still dense
        // at about 456 ms, the loop ends with about 683 ms, because starts and releases alone can
        // exceed the limit.
        while (stepMs <= 500 && mostChangesPerSecond(notes, stepMs, times, scratch) >= denseChanges)
            stepMs *= 1.5;
    }
    const std::vector<Change> changes = buildChanges(notes, stepMs);

    const int voiceCount = std::clamp(voices, 1, maxVoices);
    // The index of the note each voice is playing, or -1 for a free voice.
    int held[maxVoices] = {-1, -1, -1, -1};
    // Delays count from the earliest change, so silence ahead of the first note is not played.
    double previousMs = changes.front().timeMs;
    int leftOut = 0;
    out.reserve(qsizetype(changes.size()));
    for (const Change &c : changes) {
        int voice = -1;
        if (c.kind == Start) {
            for (int v = 0; v < voiceCount && voice < 0; ++v) {
                if (held[v] < 0)
                    voice = v;
            }
            if (voice < 0) {
                int lowest = 0;
                for (int v = 1; v < voiceCount; ++v) {
                    if (notes.at(held[v]).note < notes.at(held[lowest]).note)
                        lowest = v;
                }
                // With every voice busy, a new note takes over the lowest held one only if it is
                // strictly higher. Holding 60 and 64 on two voices, a 67 replaces 60, while
                // another 60 is left out and counted. The replaced note is not counted.
                if (notes.at(held[lowest]).note < notes.at(c.noteIndex).note) {
                    voice = lowest;
                } else {
                    ++leftOut;
                    continue;
                }
            }
            held[voice] = c.noteIndex;
        } else {
            for (int v = 0; v < voiceCount && voice < 0; ++v) {
                if (held[v] == c.noteIndex)
                    voice = v;
            }
            // The note was left out or has lost its voice, so its release and pitch steps must not
            // touch the voice's new owner.
            if (voice < 0)
                continue;
            if (c.kind == Release)
                held[voice] = -1;
        }
        Event e;
        e.delayS = (c.timeMs - previousMs) / 1000.0;
        e.voice = voice;
        e.freqHz = c.freqHz;
        e.volts = c.freqHz > 0 ? toneVoltage(c.freqHz, resistanceOhm, inductanceH, currentA, maxVolts) : 0.0;
        out.append(e);
        // Moves on only when an event is emitted, so time spent on skipped changes ends up in the
        // next event's delay.
        previousMs = c.timeMs;
    }
    if (dropped)
        *dropped = leftOut;

    // The chosen current is shared by the voices that sound at once.
    bool sounding[maxVoices] = {false, false, false, false};
    // The peak is taken over the whole tune and not per moment, which keeps a voice's loudness
    // steady as others come and go. With 6 A and a peak of three voices, each voice gets 2 A
    // throughout.
    int most = 0;
    for (const Event &e : std::as_const(out)) {
        sounding[e.voice] = e.freqHz > 0;
        most = std::max(most, int(std::count(std::begin(sounding), std::end(sounding), true)));
    }
    if (most > 1) {
        for (Event &e : out) {
            if (e.freqHz > 0)
                e.volts =
                    std::min(maxVolts, (currentA / most) * impedance(e.freqHz, resistanceOhm, inductanceH));
        }
    }
    return out;
}

// Three commands to be run in order: the list walker, the receive loop, then the generation number
// and the process, set in that order so the loop finds its number current. The walker takes four
// numbers at a time (ms, voice, tenths of a hertz, millivolts) and checks the generation before
// and after each sleep. The loop stops the tone and ends after 5 seconds without a chunk.
// generation must not be 0, which haltCommand uses.
QStringList MotorSound::streamSetup(int generation)
{
    return {
        QStringLiteral(
            "(defun brd-tone-run (g l) (if (or (eq l nil) (not (eq g brd-tone-gen))) nil (progn "
            "(sleep (/ (ix l 0) 1000.0)) (if (eq g brd-tone-gen) (foc-play-tone (ix l 1) (if (> (ix l 2) 0) "
            "(/ (ix l 2) 10.0) 500) (/ (ix l 3) 1000.0))) (brd-tone-run g (drop l 4)))))"),
        QStringLiteral(
            "(defun brd-tone-loop (g) (recv-to 5.0 (timeout (if (eq g brd-tone-gen) (foc-play-stop))) "
            "((brd-tone-chunk (? l)) (progn (brd-tone-run g l) (if (eq g brd-tone-gen) "
            "(brd-tone-loop g))))))"),
        QStringLiteral("(progn (def brd-tone-gen %1) (def brd-tone-pid (spawn brd-tone-loop %1)))")
            .arg(generation),
    };
}

QList<MotorSound::Chunk> MotorSound::streamChunks(const QList<Event> &events, int maxChars, double maxSeconds)
{
    static const QString prefix = QStringLiteral("(send brd-tone-pid '(brd-tone-chunk (");
    static const QString suffix = QStringLiteral(")))");

    QList<Chunk> chunks;
    QString groups;
    Chunk current;
    double runningS = 0;
    auto close = [&]() {
        current.command = prefix + groups + suffix;
        chunks.append(current);
        groups.clear();
    };
    for (const Event &e : events) {
        const QString group = groupText(rounded(e.delayS * 1000.0), e.voice, rounded(e.freqHz * 10.0),
                                        rounded(e.volts * 1000.0));
        // The 1 is the space that joins two groups. An empty chunk takes its event whatever the
        // limits, so an oversized event gets a chunk of its own. Delays 0, 2 and 2 s with a 3 s
        // limit give one chunk of two events and a second starting at 2 s.
        if (!groups.isEmpty() &&
            (prefix.size() + groups.size() + group.size() + suffix.size() + 1 > maxChars ||
             current.lengthS + e.delayS > maxSeconds)) {
            close();
        }
        if (groups.isEmpty()) {
            current = Chunk();
            current.startS = runningS;
            groups = group;
        } else {
            groups += QLatin1Char(' ') + group;
        }
        current.lengthS += e.delayS;
        runningS += e.delayS;
    }
    if (!groups.isEmpty())
        close();
    return chunks;
}

// No player is started with generation 0, so a running one fails its next check and drops the rest
// of its list; the stop call silences the tone without waiting for that.
QString MotorSound::haltCommand()
{
    return QStringLiteral("(progn (def brd-tone-gen 0) (foc-play-stop))");
}
