// The write of a whole 128 KiB package code area after a firmware update
// (ScriptBackup::writeArea: 384-byte chunks, each acknowledged by its offset
// before the next goes) over loopback TCP, side by side with
// bench/lisp_upload_client.py, a raw stop-and-wait client of the same write
// command, writing the same number of bytes to the same peer: the simulated
// controller in a process of its own. Goal: at least half the raw client's
// throughput.
#include "benchgoal.h"
#include "packages/backup/scriptbackup.h"
#include "packages/transfer/codeloader.h"
#include "session/ruxointerface.h"
#include "virtualpeer.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int areaSize = 131072;

// One named package filling the area: its record, then data without a
// single chunk of erased flash, so every chunk is sent.
QByteArray codeImage()
{
    ScriptBackup::Package package;
    package.name = QStringLiteral("bench");
    package.version = QStringLiteral("1");
    package.code = QByteArray(areaSize - ScriptBackup::recordSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < package.code.size(); ++i)
        package.code[i] = char(((i * 7) & 0x7F) | 1);
    QString error;
    return ScriptBackup::areaImage({package}, 1, areaSize, false, &error);
}

bool rawClientUpload(quint16 port, double &seconds)
{
    // The client writes a container of size + 6 bytes: the same 128 KiB.
    const QHash<QByteArray, double> fields = virtualpeer::runClient(
        QStringLiteral(BRINDLOW_BENCH_DIR "/lisp_upload_client.py"), port, areaSize - 6);
    if (!fields.contains("upload_s"))
        return false;
    seconds += fields.value("upload_s");
    return true;
}

double kibPerSecond(double seconds, qint64 rounds)
{
    return double(areaSize) * double(rounds) / seconds / 1024.0;
}

// Rounds alternate between the two clients, so that the load of a shared
// machine weighs on both alike.
void BM_WriteAreaBesideRawClient(benchmark::State &state)
{
    virtualpeer::PeerProcess &peer = virtualpeer::peerProcess();
    RuxoInterface ruxo;
    if (!virtualpeer::connectSession(ruxo, peer.port())) {
        state.SkipWithError("no handshake");
        return;
    }
    CodeLoader loader;
    loader.setRuxo(&ruxo);
    const QByteArray image = codeImage();
    if (image.size() != areaSize) {
        state.SkipWithError("the image was not laid out");
        return;
    }
    double ours = 0, raw = 0;
    for (auto _ : state) {
        loader.lispErase(areaSize);
        QElapsedTimer timer;
        timer.start();
        if (!ScriptBackup::writeArea(&ruxo, 1, image))
            state.SkipWithError("writeArea failed");
        ours += timer.nsecsElapsed() / 1e9;
        if (!rawClientUpload(peer.port(), raw))
            state.SkipWithError("the raw client failed");
    }
    const qint64 rounds = state.iterations();
    state.counters["writeArea_KiB_s"] = kibPerSecond(ours, rounds);
    state.counters["raw_KiB_s"] = kibPerSecond(raw, rounds);
    state.counters["vs_raw"] = raw / ours;
    BenchGoal::recordRatio("writeArea vs the raw stop-and-wait client", kibPerSecond(ours, rounds),
                           kibPerSecond(raw, rounds), BenchGoal::Kind::AtLeast, 0.5, "KiB/s");
}
BENCHMARK(BM_WriteAreaBesideRawClient)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    const int code = virtualpeer::benchMain(argc, argv);
    BenchGoal::printGoals();
    return code;
}
