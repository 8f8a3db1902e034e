#include "motorsound.h"

#include "midifile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const double initialStepMs = 40;
const double longestStepMs = 683.4375; // 40 raised by half seven times
const int denseChanges = 31; // changes within one second that count as dense
const int maxVoices = 4;

enum ChangeKind { Release = 0, Start = 1, PitchStep = 2 };

struct Change
{
    double timeMs;
    int kind;
    int noteIndex;
    double freqHz;
};

double impedance(double freqHz, double r, double l)
{
    const double x = 2.0 * M_PI * freqHz * l;
    return std::sqrt(r * r + x * x);
}

std::vector<Change> buildChanges(const QList<MidiNote> &notes, double stepMs)
{
    std::vector<Change> changes;
    changes.reserve(size_t(notes.size()) * 2);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const MidiNote &n = notes.at(i);
        const double f = MidiFile::frequency(n.note);
        changes.push_back({n.startMs, Start, int(i), f});
        changes.push_back({n.endMs, Release, int(i), 0.0});
        if (n.vibratoHz > 0 && n.vibratoDepthHz > 0) {
            const double rate = std::min(n.vibratoHz, 10.0);
            const double s = std::max(stepMs, 1000.0 / (8.0 * rate));
            for (int k = 1;; ++k) {
                const double t = n.startMs + k * s;
                if (!(t < n.endMs - s / 2))
                    break;
                const double hz = f + n.vibratoDepthHz * std::sin(2.0 * M_PI * rate * (t - n.startMs) / 1000.0);
                changes.push_back({t, PitchStep, int(i), std::max(hz, 1.0)});
            }
        }
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) {
        return a.timeMs < b.timeMs || (a.timeMs == b.timeMs && a.kind < b.kind);
    });
    return changes;
}

// The most changes within one second: for each change, those at or before it
// in sorted order less than 1000 ms earlier, itself included.
int mostChangesPerSecond(const std::vector<Change> &changes)
{
    int most = 0;
    size_t first = 0;
    for (size_t j = 0; j < changes.size(); ++j) {
        while (changes[j].timeMs - changes[first].timeMs >= 1000.0)
            ++first;
        most = std::max(most, int(j - first + 1));
    }
    return most;
}

bool hasVibrato(const QList<MidiNote> &notes)
{
    return std::any_of(notes.cbegin(), notes.cend(),
                       [](const MidiNote &n) { return n.vibratoHz > 0 && n.vibratoDepthHz > 0; });
}

// Rounds halves away from zero, clamped to 32 bits first: crafted timings
// must not overflow the conversion.
qint64 rounded(double v)
{
    const double r = v >= 0 ? v + 0.5 : v - 0.5;
    const double lo = double(std::numeric_limits<qint32>::min());
    const double hi = double(std::numeric_limits<qint32>::max());
    if (std::isnan(r))
        return 0;
    return qint64(qint32(std::clamp(r, lo, hi)));
}

} // namespace

double MotorSound::toneVoltage(double freqHz, double resistanceOhm, double inductanceH, double currentA,
                               double maxVolts)
{
    const double v = currentA * impedance(freqHz, resistanceOhm, inductanceH);
    return maxVolts < v ? maxVolts : v;
}

bool MotorSound::checkMotor(double resistanceOhm, double inductanceH, QString *error)
{
    if (resistanceOhm > 0 && inductanceH > 0)
        return true;
    if (error)
        *error = tr("The motor has no measured resistance and inductance, so there is no safe volume to play "
                    "at. Run motor detection first.");
    return false;
}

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
    std::vector<Change> changes = buildChanges(notes, stepMs);
    if (hasVibrato(notes)) {
        while (stepMs <= 500 && mostChangesPerSecond(changes) >= denseChanges) {
            stepMs *= 1.5;
            changes = buildChanges(notes, stepMs);
        }
    }

    const int voiceCount = std::clamp(voices, 1, maxVoices);
    int held[maxVoices] = {-1, -1, -1, -1};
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
        previousMs = c.timeMs;
    }
    if (dropped)
        *dropped = leftOut;

    // The chosen current is shared by the voices that sound at once.
    bool sounding[maxVoices] = {false, false, false, false};
    int most = 0;
    for (const Event &e : std::as_const(out)) {
        sounding[e.voice] = e.freqHz > 0;
        most = std::max(most, int(std::count(std::begin(sounding), std::end(sounding), true)));
    }
    if (most > 1) {
        for (Event &e : out) {
            if (e.freqHz > 0)
                e.volts = std::min(maxVolts, (currentA / most) * impedance(e.freqHz, resistanceOhm, inductanceH));
        }
    }
    return out;
}

QStringList MotorSound::streamSetup(int generation)
{
    return {
        QStringLiteral("(defun brd-tone-run (g l) (if (or (eq l nil) (not (eq g brd-tone-gen))) nil (progn "
                       "(sleep (/ (ix l 0) 1000.0)) (if (eq g brd-tone-gen) (foc-play-tone (ix l 1) (if (> (ix l 2) 0) "
                       "(/ (ix l 2) 10.0) 500) (/ (ix l 3) 1000.0))) (brd-tone-run g (drop l 4)))))"),
        QStringLiteral("(defun brd-tone-loop (g) (recv-to 5.0 (timeout (if (eq g brd-tone-gen) (foc-play-stop))) "
                       "((brd-tone-chunk (? l)) (progn (brd-tone-run g l) (if (eq g brd-tone-gen) "
                       "(brd-tone-loop g))))))"),
        QStringLiteral("(progn (def brd-tone-gen %1) (def brd-tone-pid (spawn brd-tone-loop %1)))").arg(generation),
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
        const QString group = QStringLiteral("%1 %2 %3 %4")
                                  .arg(rounded(e.delayS * 1000.0))
                                  .arg(e.voice)
                                  .arg(rounded(e.freqHz * 10.0))
                                  .arg(rounded(e.volts * 1000.0));
        if (!groups.isEmpty()
            && (prefix.size() + groups.size() + group.size() + suffix.size() + 1 > maxChars
                || current.lengthS + e.delayS > maxSeconds)) {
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

QString MotorSound::haltCommand()
{
    return QStringLiteral("(progn (def brd-tone-gen 0) (foc-play-stop))");
}
