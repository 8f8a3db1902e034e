// Reading a generated 16-track Standard MIDI File of 100,000 notes into
// timed notes and grouping them into parts, side by side in one run with
// python3-mido reading the same file and iterating its merged messages
// (bench/mido_read.py, which times itself without its start-up).
#include "benchgoal.h"
#include "midibuilder.h"
#include "sound/midifile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using midi::be;
using midi::vlq;

constexpr int trackCount = 16;
constexpr int notesPerTrack = 100000 / trackCount;

// Each track plays its own channel (the drum channel left out) in chords of
// up to three notes with running status, a program change now and then, and
// the first track changes the tempo every 500 notes.
QByteArray generatedFile()
{
    QByteArray file = "MThd" + be(6, 4) + be(1, 2) + be(trackCount, 2) + be(480, 2);
    quint32 seed = 12345;
    auto random = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(n));
    };
    for (int t = 0; t < trackCount; ++t) {
        const int channel = t < 9 ? t : (t + 1) % 16;
        QByteArray ev;
        ev += vlq(0) + QByteArray("\xFF\x03", 2) + vlq(7) + QByteArray("Track ") + char('A' + t);
        int written = 0;
        while (written < notesPerTrack) {
            if (t == 0 && written % 500 == 0)
                ev += vlq(0) + QByteArray("\xFF\x51\x03", 3) + be(quint32(400000 + random(200000)), 3);
            if (written % 1000 == 0)
                ev += vlq(0) + char(0xC0 | channel) + char(random(128));
            const int chord = std::min(1 + random(3), notesPerTrack - written);
            const int root = 40 + random(40);
            ev += vlq(quint32(random(60))) + char(0x90 | channel) + char(root) + char(64 + random(60));
            for (int i = 1; i < chord; ++i)
                ev += vlq(0) + char(root + 4 * i) + char(64);
            const quint32 length = quint32(60 + random(420));
            for (int i = 0; i < chord; ++i)
                ev += vlq(i == 0 ? length : 0) + char(root + 4 * i) + char(0); // note-on, velocity 0
            written += chord;
        }
        ev += QByteArray("\x00\xFF\x2F\x00", 4);
        file += "MTrk" + be(quint32(ev.size()), 4) + ev;
    }
    return file;
}

struct Generated
{
    QTemporaryDir dir;
    QString path = dir.filePath("bench.mid");
    QByteArray data = generatedFile();

    Generated()
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }
};

Generated &generated()
{
    static Generated g;
    return g;
}

void BM_ParseAndParts(benchmark::State &state)
{
    const QByteArray &data = generated().data;
    qsizetype notes = 0;
    for (auto _ : state) {
        QString error;
        QList<QString> names;
        const QList<MidiNote> parsed = MidiFile::parse(data, &error, &names);
        const QList<MidiPart> parts = MidiFile::parts(parsed, names);
        notes = parsed.size();
        benchmark::DoNotOptimize(parts.size());
    }
    state.counters["notes"] = double(notes);
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ParseAndParts)->Unit(benchmark::kMillisecond);

// Ours and mido on the same file, interleaved round by round; each round
// records the ratio of our best of five to mido's best of three.
void BM_BesideMido(benchmark::State &state)
{
    std::vector<double> oursRounds, midoRounds;
    for (auto _ : state) {
        double oursBest = 1e9;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            QString error;
            QList<QString> names;
            const QList<MidiNote> parsed = MidiFile::parse(generated().data, &error, &names);
            benchmark::DoNotOptimize(MidiFile::parts(parsed, names).size());
            oursBest = std::min(oursBest, timer.nsecsElapsed() / 1e6);
        }
        QProcess mido;
        mido.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BRINDLOW_BENCH_DIR "/mido_read.py"),
                                                        generated().path, QStringLiteral("3")});
        mido.waitForFinished(600000);
        const QByteArray out = mido.readAllStandardOutput().trimmed();
        if (mido.exitCode() != 0 || !out.startsWith("seconds=")) {
            state.SkipWithError("python3-mido did not run");
            return;
        }
        const double midoMs = out.split(' ').first().mid(8).toDouble() * 1000.0;
        oursRounds.push_back(oursBest);
        midoRounds.push_back(midoMs);
        BenchGoal::recordRatio("reading 100,000 notes vs python3-mido", oursBest, midoMs,
                               BenchGoal::Kind::AtMost, 0.2, "ms");
    }
    state.counters["ours_ms"] = BenchGoal::median(oursRounds);
    state.counters["mido_ms"] = BenchGoal::median(midoRounds);
}
BENCHMARK(BM_BesideMido)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
