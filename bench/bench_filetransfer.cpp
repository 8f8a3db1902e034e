// The blocking file transfers over loopback TCP: one MiB written and read
// back through the command layer, against the simulated controller's file
// store behind a TCP port, side by side with bench/file_transfer_client.py,
// a small stop-and-wait client of the same commands, against the same peer.
// The peer runs in a process of its own (this program with "--peer"), so
// neither client shares its thread with it.
// Both move at most 384 bytes per write round trip and what the peer gives
// per read reply.
#include "benchgoal.h"
#include "benchhome.h"
#include "commands/commands.h"
#include "protocol/commandids.h"
#include "session/ruxointerface.h"
#include "virtualpeer.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int transferSize = 1024 * 1024;

QByteArray patterned(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7) & 0xff);
    return data;
}

struct Seconds
{
    double write = 0;
    double read = 0;
};

// One megabyte written and read back by the command layer.
bool commandsRound(Commands *commands, const QByteArray &data, Seconds &total)
{
    QElapsedTimer timer;
    timer.start();
    const bool written = commands->fileBlockWrite(QStringLiteral("/bench/tool.bin"), data);
    total.write += timer.nsecsElapsed() / 1e9;
    timer.restart();
    const bool readBack = commands->fileBlockRead(QStringLiteral("/bench/tool.bin")) == data;
    total.read += timer.nsecsElapsed() / 1e9;
    return written && readBack;
}

// The same by the Python client; it times itself, without its start-up.
bool pythonRound(quint16 port, Seconds &total)
{
    const QHash<QByteArray, double> fields = virtualpeer::runClient(
        QStringLiteral(BRINDLOW_BENCH_DIR "/file_transfer_client.py"), port, transferSize);
    if (!fields.contains("write_s") || !fields.contains("read_s"))
        return false;
    total.write += fields.value("write_s");
    total.read += fields.value("read_s");
    return true;
}

double mibPerSecond(double seconds, qint64 rounds)
{
    return double(transferSize) * double(rounds) / seconds / 1048576.0;
}

// Rounds alternate between the two clients, so that the load of a shared
// machine weighs on both alike.
void BM_FileTransferBesidePython(benchmark::State &state)
{
    virtualpeer::PeerProcess &peer = virtualpeer::peerProcess();
    RuxoInterface ruxo;
    if (!virtualpeer::connectSession(ruxo, peer.port())) {
        state.SkipWithError("no handshake");
        return;
    }
    const QByteArray data = patterned(transferSize);
    Seconds ours, python;
    for (auto _ : state) {
        if (!commandsRound(ruxo.commands(), data, ours))
            state.SkipWithError("the command layer's transfer failed");
        if (!pythonRound(peer.port(), python))
            state.SkipWithError("the Python client failed");
    }
    const qint64 rounds = state.iterations();
    state.counters["write_MiB_s"] = mibPerSecond(ours.write, rounds);
    state.counters["read_MiB_s"] = mibPerSecond(ours.read, rounds);
    state.counters["py_write_MiB_s"] = mibPerSecond(python.write, rounds);
    state.counters["py_read_MiB_s"] = mibPerSecond(python.read, rounds);
    state.counters["write_vs_py"] = python.write / ours.write;
    state.counters["read_vs_py"] = python.read / ours.read;
    BenchGoal::recordRatio("file write vs the Python client", mibPerSecond(ours.write, rounds),
                           mibPerSecond(python.write, rounds), BenchGoal::Kind::AtLeast, 0.8, "MiB/s");
    BenchGoal::recordRatio("file read vs the Python client", mibPerSecond(ours.read, rounds),
                           mibPerSecond(python.read, rounds), BenchGoal::Kind::AtLeast, 0.8, "MiB/s");
}
BENCHMARK(BM_FileTransferBesidePython)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    const int code = virtualpeer::benchMain(argc, argv);
    BenchGoal::printGoals();
    return code;
}
