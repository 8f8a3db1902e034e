// A speed limit across a vehicle of four controllers (a board that is one,
// and CAN nodes 10, 20 and 30 behind it) over loopback TCP to a peer in
// another process (bench/vehiclepeer.py) that answers at once, side by side
// with a raw Python client doing the same exchange against the same peer:
// probe the board, scan the bus, probe each node, then per controller read
// the motor configuration, write it and wait for the acknowledgement, and a
// closing read.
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
#include <QTemporaryDir>

namespace {

constexpr quint16 peerPort = 47231;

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
    int run = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // 25 and 30 km/h in turn: every run writes every controller.
        if (!vehicle.setSpeedLimit(++run % 2 ? 25 : 30).isEmpty())
            state.SkipWithError("the speed limit failed");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(speedLimit)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void rawPythonClient(benchmark::State &state)
{
    RuxoInterface layouts;
    layouts.parameterSets()->configLoadLatest();
    Peer peer(layouts.mcConfig());
    for (auto _ : state) {
        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"),
                     {peerScript(), QStringLiteral("--client"), QString::number(peerPort), QStringLiteral("20")});
        client.waitForFinished(60000);
        state.SetIterationTime(client.readAllStandardOutput().trimmed().toDouble());
    }
}
BENCHMARK(rawPythonClient)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
    return 0;
}
