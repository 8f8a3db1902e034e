// A speed limit across a vehicle of four controllers (a board that is one,
// and CAN nodes 10, 20 and 30 behind it) over loopback TCP to a peer in
// another process (bench/vehiclepeer.py) that answers at once, side by side
// with a raw Python client doing the same exchange against the same peer:
// probe the board, scan the bus, probe each node, then per controller read
// the motor configuration, write it and wait for the acknowledgement, and a
// closing read.
//
// A sample is 20 runs from a vehicle without a speed limit: the first run
// also records each controller's limit from before on the disk. Each side's
// sample is repeated; the goal compares the medians of the mean run.
#include "benchgoal.h"

#include "config/configparams.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "vehicle/vehicle.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <vector>

namespace {

// The processor time this thread has used, in seconds: with the wall time
// it tells how much of a run is our own work and how much waiting.
double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Of that, the part spent in the system (sending, polling, reading).
double threadSystemSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

constexpr quint16 peerPort = 47231;
constexpr int runsPerSample = 20;
constexpr int samples = 5;

// The mean run of each sample, in seconds.
std::vector<double> &ourSamples()
{
    static std::vector<double> all;
    return all;
}
std::vector<double> &peerSamples()
{
    static std::vector<double> all;
    return all;
}

QString peerScript()
{
    return QStringLiteral(BRINDLOW_BENCH_DIR "/vehiclepeer.py");
}

struct Peer
{
    QTemporaryDir dir;
    QProcess process;
    explicit Peer(ConfigParams *layout)
    {
        ConfigParams motor;
        motor = *layout;
        motor.updateParamInt(QStringLiteral("si_motor_poles"), 14);
        motor.updateParamDouble(QStringLiteral("si_gear_ratio"), 1);
        motor.updateParamDouble(QStringLiteral("si_wheel_diameter"), 0.5);
        motor.updateParamDouble(QStringLiteral("l_max_erpm"), 100000);
        VByteArray body;
        motor.serialize(body);
        const QString bodyFile = dir.filePath(QStringLiteral("mcconf.bin"));
        QFile file(bodyFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(body);
        file.close();
        process.start(QStringLiteral("/usr/bin/python3"),
                      {peerScript(), QString::number(peerPort), bodyFile, QStringLiteral("10,20,30")});
        process.waitForReadyRead(5000);
    }
    ~Peer()
    {
        process.kill();
        process.waitForFinished();
    }
};

void speedLimit(benchmark::State &state)
{
    RuxoInterface ruxo;
    ruxo.parameterSets()->configLoadLatest();
    Peer peer(ruxo.mcConfig());
    ruxo.connectTcp(QStringLiteral("127.0.0.1"), peerPort);
    QElapsedTimer handshake;
    handshake.start();
    while (!ruxo.fwRx() && handshake.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!ruxo.fwRx()) {
        state.SkipWithError("the peer did not answer the handshake");
        return;
    }
    Vehicle vehicle(&ruxo);
    // Every sample starts from a vehicle without a speed limit.
    QSettings().remove(QStringLiteral("simple"));
    int run = 0;
    double first = 0;
    double total = 0;
    double cpuLater = 0;
    double systemLater = 0;
    for (auto _ : state) {
        const double cpuBefore = threadCpuSeconds();
        const double systemBefore = threadSystemSeconds();
        QElapsedTimer clock;
        clock.start();
        // 25 and 30 km/h in turn: every run writes every controller.
        if (!vehicle.setSpeedLimit(++run % 2 ? 25 : 30).isEmpty())
            state.SkipWithError("the speed limit failed");
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        if (run == 1)
            first = seconds;
        else {
            cpuLater += threadCpuSeconds() - cpuBefore;
            systemLater += threadSystemSeconds() - systemBefore;
        }
    }
    ourSamples().push_back(total / run);
    state.counters["first_ms"] = first * 1e3;
    state.counters["later_ms"] = run > 1 ? (total - first) * 1e3 / (run - 1) : 0;
    state.counters["later_cpu_ms"] = run > 1 ? cpuLater * 1e3 / (run - 1) : 0;
    state.counters["later_sys_ms"] = run > 1 ? systemLater * 1e3 / (run - 1) : 0;
}
BENCHMARK(speedLimit)
    ->UseManualTime()
    ->Iterations(runsPerSample)
    ->Repetitions(samples)
    ->Unit(benchmark::kMillisecond);

void rawPythonClient(benchmark::State &state)
{
    RuxoInterface layouts;
    layouts.parameterSets()->configLoadLatest();
    Peer peer(layouts.mcConfig());
    for (auto _ : state) {
        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"),
                     {peerScript(), QStringLiteral("--client"), QString::number(peerPort),
                      QString::number(runsPerSample)});
        client.waitForFinished(60000);
        const double seconds = client.readAllStandardOutput().trimmed().toDouble();
        state.SetIterationTime(seconds);
        peerSamples().push_back(seconds);
    }
}
BENCHMARK(rawPythonClient)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(samples)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The speed limit keeps each controller's limit before in the settings.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("BrindlowBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_vehicle"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!ourSamples().empty() && !peerSamples().empty())
        BenchGoal::recordRatio("speed limit vs raw Python client", BenchGoal::median(ourSamples()) * 1e3,
                               BenchGoal::median(peerSamples()) * 1e3, BenchGoal::Kind::AtMost, 1.5, "ms");
    BenchGoal::printGoals();
    return 0;
}
