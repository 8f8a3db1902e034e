// A speed limit across a vehicle of four controllers (a board that is one,
// and CAN nodes 10, 20 and 30 behind it) over loopback TCP to a peer in
// another process (bench/vehiclepeer.py) that answers at once, side by side
// with a raw Python client doing the same exchange against the same peer:
// probe the board, scan the bus, probe each node, then per controller read
// the motor configuration, write it and wait for the acknowledgement, and a
// closing read.
//
// A sample is 20 runs from a vehicle without a speed limit: the first run
// also records each controller's limit from before on the disk. The sides
// take turns sample by sample, each against a peer of the same script; the
// goal compares the mean runs of each pair of samples and holds on every
// pair (the goal line shows the range).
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

#include <cstdio>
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

constexpr quint16 oursPort = 47231;
constexpr quint16 rawPort = 47232; // the raw client's peer
constexpr int runsPerSample = 20;
constexpr int samples = 5;

QString peerScript()
{
    return QStringLiteral(BRINDLOW_BENCH_DIR "/vehiclepeer.py");
}

struct Peer
{
    QTemporaryDir dir;
    QProcess process;
    bool ready = false;
    Peer(ConfigParams *layout, quint16 port)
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
                      {peerScript(), QString::number(port), bodyFile, QStringLiteral("10,20,30")});
        // A peer that cannot listen (its port held by another) says
        // nothing, and the runs would go to whatever holds the port.
        ready = process.waitForReadyRead(5000) && process.readLine().trimmed() == "ready";
    }
    ~Peer()
    {
        process.kill();
        process.waitForFinished();
    }
};

// What one sample of ours measured, in seconds.
struct OurSample
{
    double mean = 0;
    double first = 0;
    double later = 0;
    double laterCpu = 0;
    double laterSystem = 0;
};

// A sample of our speed limit: runsPerSample runs from a vehicle without a
// speed limit, so that the first records each controller's limit before.
bool ourSample(Vehicle &vehicle, OurSample *sample)
{
    QSettings().remove(QStringLiteral("simple"));
    double total = 0, cpuLater = 0, systemLater = 0;
    for (int run = 1; run <= runsPerSample; ++run) {
        const double cpuBefore = threadCpuSeconds();
        const double systemBefore = threadSystemSeconds();
        QElapsedTimer clock;
        clock.start();
        // 25 and 30 km/h in turn: every run writes every controller.
        if (!vehicle.setSpeedLimit(run % 2 ? 25 : 30).isEmpty())
            return false;
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        total += seconds;
        if (run == 1) {
            sample->first = seconds;
        } else {
            cpuLater += threadCpuSeconds() - cpuBefore;
            systemLater += threadSystemSeconds() - systemBefore;
        }
    }
    sample->mean = total / runsPerSample;
    sample->later = (total - sample->first) / (runsPerSample - 1);
    sample->laterCpu = cpuLater / (runsPerSample - 1);
    sample->laterSystem = systemLater / (runsPerSample - 1);
    return true;
}

// A sample of the raw Python client: the mean of runsPerSample runs, in
// seconds, or a negative figure.
double rawSample()
{
    QProcess client;
    client.start(
        QStringLiteral("/usr/bin/python3"),
        {peerScript(), QStringLiteral("--client"), QString::number(rawPort), QString::number(runsPerSample)});
    client.waitForFinished(60000);
    bool ok = false;
    const double seconds = client.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok && client.exitCode() == 0 ? seconds : -1;
}

// The two sides take turns sample by sample, the order turning each time,
// so that a drift of the machine's load weighs on both alike. Each sample
// records its own ratio: the goal holds on every one.
void BM_SpeedLimitBesideRawClient(benchmark::State &state)
{
    RuxoInterface ruxo;
    ruxo.parameterSets()->configLoadLatest();
    Peer oursPeer(ruxo.mcConfig(), oursPort);
    Peer rawPeer(ruxo.mcConfig(), rawPort);
    if (!oursPeer.ready || !rawPeer.ready) {
        state.SkipWithError("a peer did not start");
        return;
    }
    ruxo.connectTcp(QStringLiteral("127.0.0.1"), oursPort);
    QElapsedTimer handshake;
    handshake.start();
    while (!ruxo.fwRx() && handshake.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!ruxo.fwRx()) {
        state.SkipWithError("the peer did not answer the handshake");
        return;
    }
    Vehicle vehicle(&ruxo);
    int sampleNumber = 0;
    std::vector<double> first, later, laterCpu, laterSystem;
    for (auto _ : state) {
        OurSample ours;
        double raw = -1;
        const bool rawFirst = sampleNumber++ % 2;
        if (rawFirst)
            raw = rawSample();
        if (!ourSample(vehicle, &ours)) {
            state.SkipWithError("the speed limit failed");
            return;
        }
        if (!rawFirst)
            raw = rawSample();
        if (raw < 0) {
            state.SkipWithError("the raw client failed");
            return;
        }
        std::printf("sample %d: ours %.3f ms a run (first %.3f, later %.3f), raw client %.3f ms\n",
                    sampleNumber, ours.mean * 1e3, ours.first * 1e3, ours.later * 1e3, raw * 1e3);
        std::fflush(stdout);
        first.push_back(ours.first);
        later.push_back(ours.later);
        laterCpu.push_back(ours.laterCpu);
        laterSystem.push_back(ours.laterSystem);
        BenchGoal::recordRatio("speed limit vs raw Python client", ours.mean * 1e3, raw * 1e3,
                               BenchGoal::Kind::AtMost, 1.5, "ms");
        BenchGoal::holdOnEveryRun("speed limit vs raw Python client");
    }
    state.counters["first_ms"] = BenchGoal::median(first) * 1e3;
    state.counters["later_ms"] = BenchGoal::median(later) * 1e3;
    state.counters["later_cpu_ms"] = BenchGoal::median(laterCpu) * 1e3;
    state.counters["later_sys_ms"] = BenchGoal::median(laterSystem) * 1e3;
}
BENCHMARK(BM_SpeedLimitBesideRawClient)->Iterations(samples)->Unit(benchmark::kMillisecond);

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
    BenchGoal::printGoals();
    return 0;
}
