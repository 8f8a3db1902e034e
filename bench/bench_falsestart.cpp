// Firmware probes after a false start on the link, on the wall clock: a
// board over loopback TCP answers the handshake, then sends "03 23 28" (a
// frame start announcing 9000 bytes that never come) and answers every
// firmware-version request that follows. 24 probes, each waiting up to 2 s,
// as a page that checks the controller would run them. Counted: the probes
// answered, the requests the board answered, the wait of the first probe
// answered and the time of the whole run.
#include "fakeboard.h"
#include "testhome.h"

#include "benchgoal.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "session/firmwareprobe.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

constexpr int probes = 24;
constexpr int probeWaitMs = 2000;

void BM_ProbesAfterAFalseStart(benchmark::State &state)
{
    int answered = 0;
    int requests = 0;
    qint64 firstAnswerMs = -1;
    qint64 runMs = 0;
    for (auto _ : state) {
        FakeBoard board;
        if (!board.listen()) {
            state.SkipWithError("the board did not listen");
            return;
        }
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.fwConfig()->loadParamsXml(QStringLiteral(":/res/config/fw.xml"));
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        if (!QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000)) {
            state.SkipWithError("the handshake did not finish");
            return;
        }
        const int before = board.receivedCount(COMM_GET_FW_VERSION);
        board.sendRaw(QByteArray::fromHex("032328"));
        answered = 0;
        firstAnswerMs = -1;
        QElapsedTimer run;
        run.start();
        for (int i = 0; i < probes; ++i) {
            QElapsedTimer probe;
            probe.start();
            FW_RX_PARAMS fw;
            if (ruxo.firmwareProbe()->getFwVersionBlocking(&fw, probeWaitMs) && fw.major >= 0) {
                ++answered;
                if (firstAnswerMs < 0)
                    firstAnswerMs = probe.elapsed();
            }
        }
        runMs = run.elapsed();
        requests = board.receivedCount(COMM_GET_FW_VERSION) - before;
        state.SetIterationTime(double(runMs) / 1000.0);
    }
    state.counters["probes"] = probes;
    state.counters["answered"] = answered;
    state.counters["board_answered"] = requests;
    state.counters["first_answer_ms"] = double(firstAnswerMs);
    BenchGoal::record("probes answered after a false start", answered, BenchGoal::Kind::AtLeast, probes);
}
BENCHMARK(BM_ProbesAfterAFalseStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("bench_falsestart"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
