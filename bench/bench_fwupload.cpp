// Firmware images: the heatshrink codec on a 700,000-byte image, and an
// upload over loopback TCP to a peer in another process (bench/fwpeer.py),
// side by side with a raw stop-and-wait client sending the same bytes to
// the same peer, 384 bytes per round trip.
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

// Seconds per upload, by client and image kind, for the goals after the runs.
struct UploadTimes
{
    std::vector<double> ours[2];
    std::vector<double> raw[2];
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
    const bool compressible = state.range(0) != 0;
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
    for (auto _ : state) {
        QByteArray data = image(compressible);
        QElapsedTimer clock;
        clock.start();
        if (!ruxo.fwUpload(data, false, false, true, false)) // the peer ignores the jump
            state.SkipWithError("upload failed");
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        uploadTimes().ours[compressible].push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
}
BENCHMARK(upload)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"compressible"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void rawStopAndWaitClient(benchmark::State &state)
{
    Peer peer;
    for (auto _ : state) {
        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"),
                     {peerScript(), QStringLiteral("--client"), QString::number(peerPort),
                      QString::number(imageSize),
                      state.range(0) ? QStringLiteral("compressible") : QStringLiteral("random")});
        client.waitForFinished(120000);
        const double seconds = client.readAllStandardOutput().trimmed().toDouble();
        uploadTimes().raw[state.range(0) != 0].push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
}
BENCHMARK(rawStopAndWaitClient)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"compressible"})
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
    for (int compressible = 0; compressible < 2; ++compressible) {
        const UploadTimes &t = uploadTimes();
        if (t.ours[compressible].empty() || t.raw[compressible].empty())
            continue;
        const double mib = imageSize / 1048576.0;
        BenchGoal::recordRatio(compressible ? "upload vs raw client, compressible" : "upload vs raw client, random",
                               mib / BenchGoal::median(t.ours[compressible]),
                               mib / BenchGoal::median(t.raw[compressible]), BenchGoal::Kind::AtLeast, 0.5, "MiB/s");
    }
    BenchGoal::printGoals();
    return 0;
}
