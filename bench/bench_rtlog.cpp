// The realtime-data log: the cost of one row (formatted, written and
// flushed, sample kept) and the load of a one-hour log at 20 Hz.
#include "benchhome.h"
#include "commands/commands.h"
#include "logs/rtlog.h"
#include "logs/rtlogformat.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

MC_VALUES busyValues()
{
    MC_VALUES v;
    v.v_in = 48.123456;
    v.temp_mos = 41.77;
    v.current_motor = -12.3456;
    v.rpm = 23456.789;
    v.duty_now = 0.4567;
    v.tachometer_abs = 1234567;
    v.pas_cadence = 81.5;
    return v;
}

// Each iteration emits one valuesReceived, so the time per iteration is the cost of one row;
// opening and closing the log stay outside the timed loop.
void BM_RtLogRow(benchmark::State &state)
{
    QTemporaryDir dir;
    RuxoInterface ruxo;
    auto *log = dynamic_cast<RtLog *>(ruxo.rtLog());
    // The factory hands back null, so the log gets no position source from it.
    log->setPositionSourceFactory([](QObject *) { return nullptr; });
    log->setQuiet(true);
    ruxo.rtLog()->openInFolder(dir.path());
    // Sent once before the loop, so its cost is not counted in the rows.
    Q_EMIT ruxo.commands()->valuesSetupReceived(SETUP_VALUES(), 0xFFFFFFFF);
    const MC_VALUES v = busyValues();
    for (auto _ : state)
        Q_EMIT ruxo.commands()->valuesReceived(v, 0xFFFFFFFF);
    ruxo.rtLog()->close();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtLogRow)->Unit(benchmark::kMicrosecond);

void BM_RtLogLoadOneHour(benchmark::State &state)
{
    constexpr int rows = 3600 * 20;
    QByteArray data = RtLogFormat::headerLine();
    LOG_DATA s;
    s.values = busyValues();
    for (int i = 0; i < rows; ++i) {
        // Steps of 50 ms give 20 rows a second; the last of the 72000 rows is at 36000000 + 71999
        // * 50 = 39599950.
        s.valTime = 36000000 + i * 50;
        RtLogFormat::appendRow(data, s);
    }
    RuxoInterface ruxo;
    for (auto _ : state)
        benchmark::DoNotOptimize(ruxo.rtLog()->loadRtLogFile(data));
    // Counted in rows, not loads, so the reported rate is rows per second.
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_RtLogLoadOneHour)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application, so the folder is removed only after the application is
    // destroyed.
    QTemporaryDir home;
    useBenchHome(home);
    QCoreApplication app(argc, argv);
    RtLog::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
