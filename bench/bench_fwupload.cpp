// Firmware images: the heatshrink codec on a 700,000-byte image, and an
// upload over loopback TCP to a peer in another process (bench/fwpeer.py),
// in turns with two raw stop-and-wait clients sending the same bytes to a
// peer of the same script, 384 bytes per round trip, in the same kind of
// chunk: bench/fw_raw_client.cpp in C++ (the ceiling) and fwpeer.py's own.
// Every side counts the header and the erase. The upload is timed to its
// "done" report; the fixed pause after the jump into the bootloader is shown
// beside, outside the goal.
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
constexpr quint16 rawPort = 47214; // the raw clients' peer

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
// compressible bytes in plain chunks and in LZO chunks. Every client sends
// the same kind of chunk, so the ratio compares the transport alone.
enum Way { RandomPlain, CompressiblePlain, CompressibleLzo, wayCount };

const char *wayName(int way)
{
    static const char *const names[wayCount] = {"random, plain chunks", "compressible, plain chunks",
                                                "compressible, LZO chunks"};
    return names[way];
}

struct Peer
{
    QProcess process;
    bool ready = false;
    explicit Peer(quint16 port)
    {
        process.start(QStringLiteral("/usr/bin/python3"), {peerScript(), QString::number(port)});
        // A peer that cannot listen (its port held by another) says
        // nothing, and the uploads would go to whatever holds the port.
        ready = process.waitForReadyRead(5000) && process.readLine().trimmed() == "ready";
    }
    ~Peer()
    {
        process.kill();
        process.waitForFinished();
    }
};

// Our upload, connected once to a peer of its own. `seconds` runs from the
// call to the upload's "done" report: the header, the erase and every chunk
// confirmed, the same bytes the raw clients send. `wholeSeconds` adds what
// follows the last chunk: the jump into the bootloader and the fixed pause
// after it, which no stop-and-wait client has and which is the same 500 ms
// for any image.
class OurUpload
{
public:
    OurUpload()
        : mPeer(oursPort)
    {
        mRuxo.parameterSets()->configLoadLatest();
        mRuxo.connectTcp(QStringLiteral("127.0.0.1"), oursPort);
        QElapsedTimer handshake;
        handshake.start();
        while (!mRuxo.fwRx() && handshake.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QObject::connect(&mRuxo, &RuxoInterface::fwUploadStatus, &mWatch,
                         [this](const QString &, double progress, bool isOngoing) {
                             if (mDoneNs < 0 && !isOngoing && progress == 1.0)
                                 mDoneNs = mClock.nsecsElapsed();
                         });
    }

    bool connected() const { return mPeer.ready && mRuxo.fwRx(); }

    bool run(int way, double *seconds, double *wholeSeconds)
    {
        QByteArray data = image(way != RandomPlain);
        mDoneNs = -1;
        mClock.start();
        // The peer ignores the jump.
        const bool ok = mRuxo.fwUpload(data, false, false, way == CompressibleLzo, false) && mDoneNs >= 0;
        *wholeSeconds = double(mClock.nsecsElapsed()) / 1e9;
        *seconds = double(mDoneNs) / 1e9;
        return ok;
    }

private:
    static constexpr quint16 oursPort = peerPort;
    Peer mPeer;
    RuxoInterface mRuxo;
    QElapsedTimer mClock;
    qint64 mDoneNs = -1;
    QObject mWatch; // goes before the clock and the session it reads
};

// A raw client's seconds for one upload, or a negative figure: the Python
// one (fwpeer.py --client) or the C++ one (fw_raw_client), against a peer of
// the same script.
double rawUpload(bool python, int way)
{
    const QString kind = way == RandomPlain ? QStringLiteral("random") : QStringLiteral("compressible");
    QStringList arguments = {QString::number(rawPort), QString::number(imageSize), kind};
    if (way == CompressibleLzo)
        arguments.append(QStringLiteral("lzo"));
    QProcess client;
    if (python)
        client.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{peerScript(), QStringLiteral("--client")} + arguments);
    else
        client.start(QStringLiteral(BRINDLOW_FW_RAW_CLIENT), arguments);
    client.waitForFinished(120000);
    bool ok = false;
    const double seconds = client.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok && client.exitCode() == 0 ? seconds : -1;
}

// Rounds of the three sides on each way; the order turns each round so that
// a drift of the machine's load favours none.
bool uploadRounds(int rounds)
{
    OurUpload ours;
    Peer rawPeer(rawPort);
    if (!ours.connected() || !rawPeer.ready) {
        std::fprintf(stderr, "a peer did not start or did not answer the handshake\n");
        return false;
    }
    const double mib = imageSize / 1048576.0;
    std::vector<double> oursWhole[wayCount], oursDone[wayCount];
    std::printf("\nUploads of %d bytes, ours / C++ raw client / Python raw client (ms):\n", imageSize);
    for (int round = 0; round < rounds; ++round) {
        for (int way = 0; way < wayCount; ++way) {
            double times[3] = {-1, -1, -1}; // ours, C++, Python
            double whole = 0;
            for (int turn = 0; turn < 3; ++turn) {
                const int side = (turn + round) % 3;
                if (side == 0 && !ours.run(way, &times[0], &whole))
                    times[0] = -1;
                else if (side > 0)
                    times[side] = rawUpload(side == 2, way);
            }
            if (times[0] < 0 || times[1] < 0 || times[2] < 0) {
                std::fprintf(stderr, "an upload failed (%s)\n", wayName(way));
                return false;
            }
            oursDone[way].push_back(times[0]);
            oursWhole[way].push_back(whole);
            std::printf("  round %d, %-28s %8.1f %8.1f %8.1f\n", round + 1, wayName(way), times[0] * 1000,
                        times[1] * 1000, times[2] * 1000);
            BenchGoal::recordRatio(std::string("upload vs C++ raw client, ") + wayName(way), mib / times[0],
                                   mib / times[1], BenchGoal::Kind::AtLeast, 0.5, "MiB/s");
            BenchGoal::recordRatio(std::string("upload vs Python raw client, ") + wayName(way),
                                   mib / times[0], mib / times[2], BenchGoal::Kind::AtLeast, 0.8, "MiB/s");
        }
    }
    std::printf("\nWhole uploads, the jump and the pause after it included (median ms; no goal):\n");
    for (int way = 0; way < wayCount; ++way)
        std::printf("  %-28s %8.1f ms to the last chunk, %8.1f ms whole\n", wayName(way),
                    BenchGoal::median(oursDone[way]) * 1000, BenchGoal::median(oursWhole[way]) * 1000);
    std::fflush(stdout);
    return true;
}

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
    const bool uploaded = uploadRounds(5);
    // No reference build of the codec can be had here (no distribution
    // package carries one): the codec's own round trip is checked instead,
    // after the runs so that its allocations do not move the figures.
    const QByteArray sample = firmwareLike(700000);
    HeatshrinkIf codec;
    const bool roundTrip = codec.decode(codec.encode(sample)) == sample;
    std::printf("\nheatshrink round trip of the 700,000-byte image: %s\n",
                roundTrip ? "identical" : "DIFFERS");
    BenchGoal::printGoals();
    return roundTrip && uploaded ? 0 : 1;
}
