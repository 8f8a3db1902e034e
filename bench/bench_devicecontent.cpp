// Connecting to a board that carries a custom configuration with a 23 KB
// description, over a link with a 30 ms round trip: the time from the link
// opening to customConfigLoadDone, and the chunk requests sent, on the first
// connection (read from the board) and on a second one (from the board's
// cache folder).
#include "fakeboard.h"
#include "fakeboardcontent.h"
#include "testhome.h"

#include "protocol/commandids.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

QByteArray description()
{
    QFile file(QStringLiteral(BRINDLOW_SOURCE_DIR "/tests/virtual/data/customconf.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One connection; false when it did not finish.
bool connectOnce(FakeBoard &board, qint64 *elapsedMs)
{
    RuxoInterface ruxo;
    ruxo.parameterSets()->configLoadLatest();
    QElapsedTimer timer;
    timer.start();
    ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
    const bool done = QTest::qWaitFor([&] { return ruxo.customConfigRxDone(); }, 60000);
    *elapsedMs = timer.elapsed();
    ruxo.disconnectPort();
    // The next connection replaces one the board still holds.
    static_cast<void>(QTest::qWaitFor([&] { return !board.isConnected(); }, 2000));
    return done;
}

void BM_ConnectToCustomConfigLoadDone(benchmark::State &state)
{
    const bool cached = state.range(0) != 0;
    FakeBoard board;
    board.listen();
    // Stored uncompressed, so the description is as long on the wire as it is.
    auto content =
        FakeBoardContent::install(board.board(), {qCompress(description(), 0)}, {}, {}, {}, 0x5eed);
    content->delayMs = 30;
    board.board().silence(COMM_CUSTOM_CONFIG_GET);
    const QString hwCache = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/hw_cache";
    qint64 ms = 0;
    int requests = 0;
    for (auto _ : state) {
        QDir(hwCache).removeRecursively();
        if (cached && !connectOnce(board, &ms)) {
            state.SkipWithError("the first connection did not finish");
            return;
        }
        board.received.clear();
        if (!connectOnce(board, &ms)) {
            state.SkipWithError("the connection did not finish");
            return;
        }
        requests = board.receivedCount(COMM_CUSTOM_CONFIG_GET_CHUNK);
        state.SetIterationTime(double(ms) / 1000.0);
    }
    state.counters["chunkRequests"] = requests;
    state.counters["descriptionBytes"] = double(content->descriptions.first().size());
}
BENCHMARK(BM_ConnectToCustomConfigLoadDone)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cached")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("bench_devicecontent"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
