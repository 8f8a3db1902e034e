// Tone events and chunk commands for a generated MIDI tune of 20,000 notes
// in four-note chords with vibrato on every note (MotorSound::events and
// streamChunks), and the player's midiPreview() on the same file, side by
// side in one run with bench/motorsound_reference.py, a pure-Python
// implementation of the same algorithm. Both print the MD5 of their chunk
// commands: the run checks that they agree.
#include "benchgoal.h"
#include "midibuilder.h"
#include "sound/midifile.h"
#include "sound/motorsound.h"
#include "sound/toneplayer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using midi::be;
using midi::vlq;

constexpr int chordCount = 5000;
constexpr double r = 0.05;
constexpr double l = 0.0001;

// 5000 four-note chords on one channel, a chord every 360 ticks (375 ms)
// lasting 300 to 700 ticks, so that chords overlap now and then.
QByteArray generatedMidi()
{
    struct Ev
    {
        quint32 tick;
        int on;
        int note;
    };
    std::vector<Ev> evs;
    quint32 seed = 4711;
    // The fixed seed makes each run generate the same tune. A draw uses bits 16 and up of the
    // state and lies in 0 to n - 1, so n must be above zero.
    auto random = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(n));
    };
    for (int i = 0; i < chordCount; ++i) {
        // Starts never run backwards, since the jitter of 0 to 39 ticks is less than the spacing,
        // but an end can pass later starts: chord 0 may last until tick 738, while chord 1 starts
        // by 399.
        const quint32 start = quint32(i) * 360 + quint32(random(40));
        const quint32 length = quint32(300 + random(400));
        // Neighbouring chords can share a pitch: chord 0 is 48, 52, 55, 60 and chord 1 is 53, 57,
        // 60, 65, so 60 may be struck again while it is held. The highest note is 71 + 12 = 83.
        const int root = 48 + (i * 5) % 24;
        for (int step : {0, 4, 7, 12}) {
            evs.push_back({start, 1, root + step});
            evs.push_back({start + length, 0, root + step});
        }
    }
    // Delta times are unsigned differences, so the events must be in tick order or they would
    // wrap. At equal ticks releases go first, so a pitch ending where it starts again is not cut
    // off by its own release.
    std::stable_sort(evs.begin(), evs.end(), [](const Ev &a, const Ev &b) {
        return a.tick < b.tick || (a.tick == b.tick && a.on < b.on);
    });
    QByteArray track;
    quint32 previous = 0;
    for (const Ev &e : evs) {
        track += vlq(e.tick - previous) + char(e.on ? 0x90 : 0x80) + char(e.note) + char(e.on ? 90 : 0);
        previous = e.tick;
    }
    // The length is given because the data begins with a zero byte, which would otherwise end the
    // string at once.
    track += QByteArray("\x00\xFF\x2F\x00", 4);
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(480, 2) + "MTrk" + be(quint32(track.size()), 4) +
           track;
}

struct Tune
{
    // Declared before the paths, because members are initialised in this order and both paths are
    // built from it.
    QTemporaryDir dir;
    QString midiPath = dir.filePath("chords.mid");
    QString notesPath = dir.filePath("chords.txt");
    QList<MidiNote> notes; // with vibrato

    Tune()
    {
        const QByteArray data = generatedMidi();
        QFile midi(midiPath);
        if (midi.open(QIODevice::WriteOnly))
            midi.write(data);
        QString error;
        notes = MidiFile::parse(data, &error, nullptr);
        QByteArray lines;
        // The vibrato exists only in this list and the text file, not in the MIDI file. Rate
        // cycles through 5 to 8 Hz and depth through 3 to 7 Hz, so note 6 gets 7 and 4, and the
        // pairs repeat after 20 notes.
        for (int i = 0; i < notes.size(); ++i) {
            notes[i].vibratoHz = 5 + i % 4;
            notes[i].vibratoDepthHz = 3 + i % 5;
            const MidiNote &n = notes.at(i);
            // Seventeen significant digits bring a double back exactly, so Python computes from
            // the same values; rounding here could change the chunk commands and their MD5.
            lines += QByteArray::number(n.startMs, 'g', 17) + ' ' + QByteArray::number(n.endMs, 'g', 17) +
                     ' ' + QByteArray::number(n.note) + ' ' + QByteArray::number(n.vibratoHz, 'g', 17) + ' ' +
                     QByteArray::number(n.vibratoDepthHz, 'g', 17) + '\n';
        }
        QFile text(notesPath);
        if (text.open(QIODevice::WriteOnly))
            text.write(lines);
    }
};

Tune &tune()
{
    static Tune t;
    return t;
}

// Both benchmarks of the chunk path go through here. The Python script is not passed these
// settings, so a change to one must be matched there for the MD5 check to hold.
QList<MotorSound::Chunk> eventsAndChunks(int *eventCount, int *dropped)
{
    const QList<MotorSound::Event> events = MotorSound::events(tune().notes, r, l, 5, 5, 4, dropped);
    *eventCount = int(events.size());
    return MotorSound::streamChunks(events, 380, 2.0);
}

void BM_EventsAndChunks(benchmark::State &state)
{
    int events = 0;
    int dropped = 0;
    qsizetype chunks = 0;
    for (auto _ : state)
        chunks = eventsAndChunks(&events, &dropped).size();
    state.counters["notes"] = double(tune().notes.size());
    state.counters["events"] = events;
    state.counters["chunks"] = double(chunks);
}
BENCHMARK(BM_EventsAndChunks)->Unit(benchmark::kMillisecond);

void BM_MidiPreview(benchmark::State &state)
{
    TonePlayer player;
    // Loading happens once, before the loop, so only the preview is timed.
    if (!player.loadMidiFile(tune().midiPath)) {
        state.SkipWithError("the tune does not load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(player.midiPreview());
}
BENCHMARK(BM_MidiPreview)->Unit(benchmark::kMillisecond);

// Ours and the Python implementation on the same notes, interleaved round
// by round; each round records the ratio of our best of five to Python's.
void BM_BesidePython(benchmark::State &state)
{
    std::vector<double> oursRounds, pythonRounds;
    for (auto _ : state) {
        double oursBest = 1e9;
        QList<MotorSound::Chunk> chunks;
        int events = 0;
        int dropped = 0;
        // If this benchmark runs alone, the first pass also builds the tune; taking the minimum
        // keeps that out of the result.
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            chunks = eventsAndChunks(&events, &dropped);
            oursBest = std::min(oursBest, timer.nsecsElapsed() / 1e6);
        }
        QStringList commands;
        for (const MotorSound::Chunk &c : chunks)
            commands << c.command;
        // Hashed outside the timed passes, over the commands of the last one.
        const QByteArray md5 =
            QCryptographicHash::hash(commands.join('\n').toUtf8(), QCryptographicHash::Md5).toHex();

        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(BRINDLOW_BENCH_DIR "/motorsound_reference.py"), tune().notesPath,
                      QStringLiteral("1")});
        // Waits up to ten minutes, so the two sides do not compete for the processor.
        python.waitForFinished(600000);
        const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
        if (python.exitCode() != 0 || fields.size() != 5) {
            state.SkipWithError("the Python implementation did not run");
            return;
        }
        // Skips an eight-character label and turns seconds into milliseconds: 1.25 becomes 1250.
        const double pythonMs = fields.at(0).mid(8).toDouble() * 1000.0;
        // Checked before anything is recorded, so a ratio is kept only when both sides did the
        // same work.
        if (fields.at(1) != "events=" + QByteArray::number(events) || fields.at(4) != "md5=" + md5) {
            state.SkipWithError("the Python implementation gives other chunks");
            return;
        }
        state.counters["events"] = events;
        state.counters["chunks"] = double(chunks.size());
        state.counters["dropped"] = dropped;
        oursRounds.push_back(oursBest);
        pythonRounds.push_back(pythonMs);
        BenchGoal::recordRatio("events and chunks vs the Python implementation", oursBest, pythonMs,
                               BenchGoal::Kind::AtMost, 0.2, "ms");
    }
    state.counters["ours_ms"] = BenchGoal::median(oursRounds);
    state.counters["python_ms"] = BenchGoal::median(pythonRounds);
}
// A fixed count keeps the library from choosing its own number of rounds, each of which starts a
// Python process.
BENCHMARK(BM_BesidePython)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The goals are recorded while the benchmarks run, so they are printed last.
    BenchGoal::printGoals();
    return 0;
}
