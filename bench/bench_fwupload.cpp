// Firmware images: the heatshrink codec on a 700,000-byte image, and an
// upload over loopback TCP to a peer in another process (bench/fwpeer.py),
// side by side with a raw stop-and-wait client sending the same bytes to
// the same peer, 384 bytes per round trip, in the same kind of chunk. The
// upload is timed to its "done" report; the fixed pause after the jump into
// the bootloader is shown beside, outside the goal.
#include "benchgoal.h"
#include "benchhome.h"
#include "firmware/firmwareupload.h"
#include "protocol/heatshrink/heatshrinkif.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

constexpr int imageSize = 393208; // the largest image sent as it is
constexpr quint16 peerPort = 47213;

QString peerScript()
{
    return QStringLiteral(BRINDLOW_BENCH_DIR "/fwpeer.py");
}

QByteArray image(bool compressible)
{
    QByteArray data(imageSize, '\0');
    QRandomGenerator rng(7);
    for (int i = 0; i < imageSize; ++i)
        data[i] = compressible ? char(((i * 7) / 3) & 0x3F) : char(rng.bounded(256));
    return data;
}

QByteArray firmwareLike(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = (i / 2048) % 5 == 4 ? char(0xFF)
                                      : "\x10\xb5\x04\x46\x00\x20\x70\x47\x08\xbd"[(i * 3 + i / 97) % 10];
    return data;
}

void heatshrinkEncode(benchmark::State &state)
{
    const QByteArray input = firmwareLike(700000);
    HeatshrinkIf codec;
    for (auto _ : state)
        benchmark::DoNotOptimize(codec.encode(input));
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(heatshrinkEncode)->Unit(benchmark::kMillisecond);

void heatshrinkDecode(benchmark::State &state)
{
    HeatshrinkIf codec;
    const QByteArray stream = codec.encode(firmwareLike(700000));
    for (auto _ : state)
        benchmark::DoNotOptimize(codec.decode(stream));
    state.SetBytesProcessed(state.iterations() * 700000);
}
BENCHMARK(heatshrinkDecode)->Unit(benchmark::kMillisecond);

// The three ways the same bytes go out: random bytes in plain chunks, and
// compressible bytes in plain chunks and in LZO chunks. Both clients send
// the same kind of chunk, so the ratio compares the transport alone.
enum Way { RandomPlain, CompressiblePlain, CompressibleLzo, wayCount };

const char *wayName(int way)
{
    static const char *const names[wayCount] = {"random, plain chunks", "compressible, plain chunks",
                                                "compressible, LZO chunks"};
    return names[way];
}

// Seconds per upload, by client and way, for the goals after the runs.
// `ours` runs from the call to the upload's "done" report: the erase, the
// header and every chunk confirmed, the same bytes the raw client sends.
// `oursWhole` adds what follows the last chunk: the jump into the
// bootloader and the fixed pause after it, which no stop-and-wait client
// has and which is the same 500 ms for any image.
struct UploadTimes
{
    std::vector<double> ours[wayCount];
    std::vector<double> oursWhole[wayCount];
    std::vector<double> raw[wayCount];
};

UploadTimes &uploadTimes()
{
    static UploadTimes times;
    return times;
}

struct Peer
{
    QProcess process;
    Peer()
    {
        process.start(QStringLiteral("/usr/bin/python3"), {peerScript(), QString::number(peerPort)});
        process.waitForReadyRead(5000);
    }
    ~Peer()
    {
        process.kill();
        process.waitForFinished();
    }
};

void upload(benchmark::State &state)
{
    const int way = int(state.range(0));
    Peer peer;
    RuxoInterface ruxo;
    ruxo.parameterSets()->configLoadLatest();
    ruxo.connectTcp(QStringLiteral("127.0.0.1"), peerPort);
    QElapsedTimer handshake;
    handshake.start();
    while (!ruxo.fwRx() && handshake.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!ruxo.fwRx()) {
        state.SkipWithError("the peer did not answer the handshake");
        return;
    }
    QElapsedTimer clock;
    qint64 doneNs = -1;
    QObject watch; // goes before the clock it reads
    QObject::connect(&ruxo, &RuxoInterface::fwUploadStatus, &watch,
                     [&](const QString &, double progress, bool isOngoing) {
                         if (doneNs < 0 && !isOngoing && progress == 1.0)
                             doneNs = clock.nsecsElapsed();
                     });
    for (auto _ : state) {
        QByteArray data = image(way != RandomPlain);
        doneNs = -1;
        clock.start();
        // The peer ignores the jump.
        if (!ruxo.fwUpload(data, false, false, way == CompressibleLzo, false) || doneNs < 0)
            state.SkipWithError("upload failed");
        const double whole = double(clock.nsecsElapsed()) / 1e9;
        const double seconds = double(doneNs) / 1e9;
        uploadTimes().ours[way].push_back(seconds);
        uploadTimes().oursWhole[way].push_back(whole);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
}
BENCHMARK(upload)
    ->Arg(RandomPlain)
    ->Arg(CompressiblePlain)
    ->Arg(CompressibleLzo)
    ->ArgNames({"way"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void rawStopAndWaitClient(benchmark::State &state)
{
    const int way = int(state.range(0));
    Peer peer;
    QStringList arguments = {peerScript(), QStringLiteral("--client"), QString::number(peerPort),
                             QString::number(imageSize),
                             way == RandomPlain ? QStringLiteral("random") : QStringLiteral("compressible")};
    if (way == CompressibleLzo)
        arguments.append(QStringLiteral("lzo"));
    for (auto _ : state) {
        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"), arguments);
        client.waitForFinished(120000);
        bool ok = false;
        const double seconds = client.readAllStandardOutput().trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("the raw client failed");
            return;
        }
        uploadTimes().raw[way].push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
}
BENCHMARK(rawStopAndWaitClient)
    ->Arg(RandomPlain)
    ->Arg(CompressiblePlain)
    ->Arg(CompressibleLzo)
    ->ArgNames({"way"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    QCoreApplication app(argc, argv);
    FirmwareUpload::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Throughput against the raw client's on the same bytes: the medians.
    const UploadTimes &t = uploadTimes();
    const double mib = imageSize / 1048576.0;
    for (int way = 0; way < wayCount; ++way) {
        if (t.ours[way].empty() || t.raw[way].empty())
            continue;
        BenchGoal::recordRatio(std::string("upload vs raw client, ") + wayName(way),
                               mib / BenchGoal::median(t.ours[way]), mib / BenchGoal::median(t.raw[way]),
                               BenchGoal::Kind::AtLeast, 0.5, "MiB/s");
    }
    std::printf("\nWhole uploads, the jump and the pause after it included (median ms; no goal):\n");
    for (int way = 0; way < wayCount; ++way) {
        if (!t.oursWhole[way].empty())
            std::printf("  %-28s %8.1f ms to the last chunk, %8.1f ms whole\n", wayName(way),
                        BenchGoal::median(t.ours[way]) * 1000, BenchGoal::median(t.oursWhole[way]) * 1000);
    }
    // No reference build of the codec can be had here (no distribution
    // package carries one): the codec's own round trip is checked instead,
    // after the runs so that its allocations do not move the figures.
    const QByteArray sample = firmwareLike(700000);
    HeatshrinkIf codec;
    const bool roundTrip = codec.decode(codec.encode(sample)) == sample;
    std::printf("\nheatshrink round trip of the 700,000-byte image: %s\n",
                roundTrip ? "identical" : "DIFFERS");
    BenchGoal::printGoals();
    return roundTrip ? 0 : 1;
}
