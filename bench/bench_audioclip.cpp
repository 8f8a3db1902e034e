// Sound clips: decoding a 10-minute 44.1 kHz stereo MP3 made by lame
// (QMiniMp3::decodeFileMono) beside ffmpeg decoding the same file to mono
// floats, with our peak memory against the size of the mono output; and
// conditioning 10 minutes at 48 kHz for the motor (AudioClip::prepare)
// beside numpy and scipy (bench/audioclip_scipy.py). The fixtures are made
// when the run starts and removed after it.
#include "benchgoal.h"
#include "sound/audioclip.h"
#include "sound/qminimp3/qminimp3.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

// Both fixtures use this length: 26,460,000 stereo frames at 44.1 kHz for the MP3 and 28,800,000
// samples at 48 kHz for the conditioning.
constexpr int minutes = 10;

// Kilobytes of a /proc/self/status line ("VmHWM", "VmRSS").
qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The key carries its colon, so skipping one character more than its length lands past the
        // tab; "VmRSS:", a tab and "  5120 kB" trims and splits to 5120.
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toLongLong();
    }
    // No line began with the key; an unreadable file gives the same -1.
    return -1;
}

// Starts counting the peak resident size afresh from now.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 makes the kernel set VmHWM back to the current resident size. Without it a later
    // round would report the highest peak of the whole process so far.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Something like music: two gliding tones, a beat and a little noise.
float musicAt(qint64 i, int rate, quint32 &seed)
{
    const double t = double(i) / rate;
    // The multiplication wraps modulo 2^32. The caller keeps the seed, so the same starting seed
    // and order of calls give the same noise in every run.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits become a fraction in [0, 1), which is centred and scaled to between -0.025
    // and 0.025.
    const double noise = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.05;
    const double glide = 440 + 220 * std::sin(2 * M_PI * 0.05 * t);
    // The beat sounds for the first 50 ms of each half second, four cycles of 80 Hz.
    const double beat = std::fmod(t, 0.5) < 0.05 ? std::sin(2 * M_PI * 80 * t) : 0;
    // The parts add up to at most 0.3 + 0.2 + 0.3 + 0.025 = 0.825, so the caller's factor of 30000
    // peaks near 24750 and fits a qint16.
    return float(0.3 * std::sin(2 * M_PI * glide * t) + 0.2 * std::sin(2 * M_PI * 1.5 * glide * t) +
                 0.3 * beat + noise);
}

// Builds everything in its constructor and leaves ok false on each early return. The directory
// must stay the first member, as the two paths are initialised from it; its destructor deletes the
// files.
struct Fixtures
{
    QTemporaryDir dir;
    QString mp3 = dir.filePath(QStringLiteral("ten-minutes.mp3"));
    QString f32 = dir.filePath(QStringLiteral("ten-minutes-48k.f32"));
    QList<float> samples48k;
    bool ok = false;

    Fixtures()
    {
        std::fprintf(stderr, "Making the fixtures (a 10-minute MP3 through lame)...\n");
        const QString wav = dir.filePath(QStringLiteral("ten-minutes.wav"));
        {
            // The inner scope closes the WAV, and so flushes it, before lame opens it.
            const int rate = 44100;
            const qint64 frames = qint64(minutes) * 60 * rate;
            QFile f(wav);
            if (!f.open(QIODevice::WriteOnly))
                return;
            auto le32 = [](quint32 v) {
                QByteArray b(4, '\0');
                qToLittleEndian(v, b.data());
                return b;
            };
            auto le16 = [](quint16 v) {
                QByteArray b(2, '\0');
                qToLittleEndian(v, b.data());
                return b;
            };
            // Four bytes a frame make 105,840,000 bytes, well within the 32-bit size field.
            const quint32 dataBytes = quint32(frames * 4);
            // A 44-byte header: PCM, two channels, 16 bits, four bytes a frame. The RIFF size
            // leaves out its own first eight bytes, hence 36 plus the data.
            f.write("RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(rate) +
                    le32(rate * 4) + le16(4) + le16(16) + "data" + le32(dataBytes));
            quint32 seed = 7;
            QByteArray block;
            for (qint64 i = 0; i < frames; ++i) {
                // Left and right are separate statements because each call advances the shared
                // seed; the order stays fixed. The right channel runs 1000 frames, about 23 ms,
                // ahead.
                const qint16 l = qint16(std::lround(musicAt(i, rate, seed) * 30000));
                const qint16 r = qint16(std::lround(musicAt(i + 1000, rate, seed) * 30000));
                block += le16(quint16(l)) + le16(quint16(r));
                // Samples gather into blocks of about 1 MiB, which saves a file write for each
                // frame.
                if (block.size() >= 1 << 20) {
                    f.write(block);
                    block.clear();
                }
            }
            f.write(block);
        }
        QProcess lame;
        lame.start(QStringLiteral("lame"), {"--quiet", "-b", "128", wav, mp3});
        if (!lame.waitForFinished(-1) || lame.exitCode() != 0)
            return;
        QFile::remove(wav);

        quint32 seed = 11;
        const qint64 n = qint64(minutes) * 60 * 48000;
        samples48k.reserve(n);
        for (qint64 i = 0; i < n; ++i)
            samples48k.append(musicAt(i, 48000, seed));
        QFile raw(f32);
        if (!raw.open(QIODevice::WriteOnly))
            return;
        // The same samples go to disk as raw floats in the machine's byte order, so the Python
        // peer conditions exactly what prepare gets from memory.
        raw.write(reinterpret_cast<const char *>(samples48k.constData()), n * qint64(sizeof(float)));
        ok = true;
    }
};

Fixtures &fixtures()
{
    // Built on the first call and shared by both benchmarks, then destroyed at normal program
    // exit.
    static Fixtures f;
    return f;
}

// The time includes starting the process. A nonzero exit code gives -1 instead of a time.
double ffmpegSeconds(qint64 *bytesOut)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-i", fixtures().mp3, "-f", "f32le", "-ac", "1", "-"});
    qint64 total = 0;
    // Only the size of the output is kept; draining it as it comes stops some 106 MB of floats
    // from piling up in this process.
    while (ffmpeg.state() != QProcess::NotRunning || ffmpeg.bytesAvailable() > 0) {
        ffmpeg.waitForReadyRead(1000);
        total += ffmpeg.readAllStandardOutput().size();
        // Output can arrive between the last read and the exit, so it is read once more before
        // leaving.
        if (ffmpeg.state() == QProcess::NotRunning) {
            total += ffmpeg.readAllStandardOutput().size();
            break;
        }
    }
    ffmpeg.waitForFinished(-1);
    *bytesOut = total;
    return ffmpeg.exitCode() == 0 ? timer.nsecsElapsed() / 1e9 : -1;
}

// Ours and ffmpeg on the same file in one run, each the best of three.
void BM_DecodeMp3BesideFfmpeg(benchmark::State &state)
{
    if (!fixtures().ok) {
        state.SkipWithError("the fixtures could not be made (lame?)");
        return;
    }
    for (auto _ : state) {
        double ours = 1e9, peer = 1e9;
        qint64 samples = 0, peerBytes = 0, peakKb = 0;
        for (int round = 0; round < 3; ++round) {
            // The baseline already holds the 48 kHz samples, about 115 MB, so subtracting it
            // leaves what the decoding adds.
            const qint64 before = statusKb("VmRSS:");
            resetPeak();
            QElapsedTimer timer;
            timer.start();
            MiniMp3Dec dec = QMiniMp3().decodeFileMono(fixtures().mp3);
            ours = std::min(ours, timer.nsecsElapsed() / 1e9);
            // Read while dec still holds its samples, so the peak includes the output itself.
            peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
            samples = dec.samples.size();
            if (dec.fSamp != 44100) {
                state.SkipWithError("the MP3 did not decode");
                return;
            }
            // Frees the decoded samples before ffmpeg takes its turn.
            dec = {};
            const double p = ffmpegSeconds(&peerBytes);
            if (p < 0) {
                state.SkipWithError("ffmpeg did not run");
                return;
            }
            peer = std::min(peer, p);
        }
        // With an eight-byte qreal, 26,460,000 samples come to about 212 MB.
        const double outputMb = double(samples) * sizeof(qreal) / 1e6;
        state.counters["ours_s"] = ours;
        state.counters["ffmpeg_s"] = peer;
        state.counters["samples"] = double(samples);
        state.counters["ffmpeg_samples"] = double(peerBytes / 4);
        state.counters["peak_MB"] = peakKb / 1000.0;
        state.counters["output_MB"] = outputMb;
        BenchGoal::recordRatio("decodeFileMono time vs ffmpeg", ours, peer, BenchGoal::Kind::AtMost, 1.5,
                               "s");
        BenchGoal::record("decodeFileMono peak memory / mono output", peakKb / 1000.0 / outputMb,
                          BenchGoal::Kind::AtMost, 3.0, "x");
    }
}
// One iteration, as the rounds are inside the loop. The time the library prints spans both
// programs; the counters hold the separate figures.
BENCHMARK(BM_DecodeMp3BesideFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

// Conditioning ten minutes at 48 kHz to 12 kHz, ours and numpy/scipy, each
// the best of five.
void BM_PrepareBesideScipy(benchmark::State &state)
{
    if (!fixtures().ok) {
        state.SkipWithError("the fixtures could not be made");
        return;
    }
    for (auto _ : state) {
        double ours = 1e9;
        qsizetype produced = 0;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray out = AudioClip::prepare(fixtures().samples48k, 48000, 12000, 0, 120, 2);
            ours = std::min(ours, timer.nsecsElapsed() / 1e9);
            // The output is counted in bytes, and this number must equal the length the Python
            // script reports.
            produced = out.size();
        }
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(BRINDLOW_BENCH_DIR "/audioclip_scipy.py"), fixtures().f32, "48000",
                      "12000", "5"});
        python.waitForFinished(-1);
        const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
        if (python.exitCode() != 0 || fields.size() != 2) {
            state.SkipWithError("numpy/scipy did not run (python3-scipy?)");
            return;
        }
        // Each of the two fields has its number after an eight-character prefix: seconds first,
        // then the length.
        const double peer = fields.at(0).mid(8).toDouble();
        // Times are compared only when both sides produced the same length.
        if (fields.at(1).mid(8).toLongLong() != produced) {
            state.SkipWithError("numpy/scipy made another length");
            return;
        }
        state.counters["ours_s"] = ours;
        state.counters["scipy_s"] = peer;
        state.counters["samples"] = double(produced);
        BenchGoal::recordRatio("prepare time vs numpy/scipy", ours, peer, BenchGoal::Kind::AtMost, 2.0, "s");
    }
}
BENCHMARK(BM_PrepareBesideScipy)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of the arguments.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed after both benchmarks have recorded their ratios; the exit code is 0 whatever the
    // goals show.
    BenchGoal::printGoals();
    return 0;
}
