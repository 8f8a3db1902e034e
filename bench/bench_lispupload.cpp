// A LispBM code upload of the largest body a motor controller's slot takes
// (131060 bytes, 131066 with the container) through the code loader over
// loopback TCP, side by side with bench/lisp_upload_client.py, a raw
// stop-and-wait client of the same write command, against the same peer:
// the simulated controller in a process of its own. Both write 384 bytes
// per acknowledged round trip.
#include "benchgoal.h"
#include "packages/transfer/codeloader.h"
#include "session/ruxointerface.h"
#include "virtualpeer.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int bodySize = 131060;

QByteArray codeBody()
{
    QByteArray body(bodySize, Qt::Uninitialized);
    body[0] = 0;
    body[1] = 0;
    for (int i = 2; i < bodySize; ++i)
        body[i] = char(((i * 7) & 0x7F) | 1);
    return body;
}

// The Python client's upload; it times itself, without its start-up.
bool rawClientUpload(quint16 port, double &seconds)
{
    const QHash<QByteArray, double> fields =
        virtualpeer::runClient(QStringLiteral(BRINDLOW_BENCH_DIR "/lisp_upload_client.py"), port, bodySize);
    if (!fields.contains("upload_s"))
        return false;
    seconds += fields.value("upload_s");
    return true;
}

double kibPerSecond(double seconds, qint64 rounds)
{
    return double(bodySize + 6) * double(rounds) / seconds / 1024.0;
}

// Rounds alternate between the two clients, so that the load of a shared
// machine weighs on both alike.
void BM_LispUploadBesideRawClient(benchmark::State &state)
{
    virtualpeer::PeerProcess &peer = virtualpeer::peerProcess();
    RuxoInterface ruxo;
    if (!virtualpeer::connectSession(ruxo, peer.port())) {
        state.SkipWithError("no handshake");
        return;
    }
    CodeLoader loader;
    loader.setRuxo(&ruxo);
    const QByteArray body = codeBody();
    double ours = 0, raw = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!loader.lispUpload(body))
            state.SkipWithError("the code loader's upload failed");
        ours += timer.nsecsElapsed() / 1e9;
        if (!rawClientUpload(peer.port(), raw))
            state.SkipWithError("the raw client failed");
    }
    const qint64 rounds = state.iterations();
    state.counters["upload_KiB_s"] = kibPerSecond(ours, rounds);
    state.counters["raw_KiB_s"] = kibPerSecond(raw, rounds);
    state.counters["vs_raw"] = raw / ours;
    BenchGoal::recordRatio("lispUpload vs the raw stop-and-wait client", kibPerSecond(ours, rounds),
                           kibPerSecond(raw, rounds), BenchGoal::Kind::AtLeast, 0.5, "KiB/s");
}
BENCHMARK(BM_LispUploadBesideRawClient)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    const int code = virtualpeer::benchMain(argc, argv);
    BenchGoal::printGoals();
    return code;
}
