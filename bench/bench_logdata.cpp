// The column store: a one-hour 20 Hz realtime log opened into analysis
// columns by the one-pass loader and by the plain path (the realtime log's
// reader, then the conversion), and the column CSV of the result.
//
// Besides the Google Benchmark runs, single timed runs for
// bench/pandas_compare.py, one per process so peak memory is the run's own:
//   bench_logdata --write-log FILE        writes the generated log
//   bench_logdata --open FILE             one open into columns
//   bench_logdata --csv FILE OUT          csv() of the opened log, to OUT
#include "benchlogfile.h"
#include "logs/rtlogcolumnloader.h"
#include "rtloggenerator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

struct GeneratedFile
{
    QTemporaryDir dir;
    QString path = dir.filePath("ride.csv");
    qint64 size = 0;

    GeneratedFile()
    {
        const QByteArray data = generatedRtLog();
        size = data.size();
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }
};

GeneratedFile &generated()
{
    static GeneratedFile file;
    return file;
}

void BM_OpenOnePass(benchmark::State &state)
{
    const QString path = generated().path;
    for (auto _ : state) {
        LogAnalysisData d;
        RtLogColumnLoader::loadFile(path, d);
        benchmark::DoNotOptimize(d.rows.size());
    }
    state.SetBytesProcessed(state.iterations() * generated().size);
}
BENCHMARK(BM_OpenOnePass)->Unit(benchmark::kMillisecond);

void BM_OpenPlainPath(benchmark::State &state)
{
    const QString path = generated().path;
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot open");
        LogAnalysisData d;
        d.loadRealtime(RtLogFormat::parse(f.readAll(), RtLog::maxSamples));
        benchmark::DoNotOptimize(d.rows.size());
    }
    state.SetBytesProcessed(state.iterations() * generated().size);
}
BENCHMARK(BM_OpenPlainPath)->Unit(benchmark::kMillisecond);

void BM_ColumnCsv(benchmark::State &state)
{
    LogAnalysisData d;
    RtLogColumnLoader::loadFile(generated().path, d);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.csv());
}
BENCHMARK(BM_ColumnCsv)->Unit(benchmark::kMillisecond);

int singleRun(int argc, char **argv)
{
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("--write-log"))
        return BenchLogFile::writeGeneratedLog(path) ? 0 : 1;
    LogAnalysisData d;
    QElapsedTimer timer;
    timer.start();
    if (!RtLogColumnLoader::loadFile(path, d))
        return 1;
    const double openSeconds = timer.nsecsElapsed() / 1e9;
    if (mode == QLatin1String("--open")) {
        std::printf("open_s=%.6f rows=%lld peak_rss_kb=%ld\n", openSeconds, qint64(d.rows.size()),
                    BenchLogFile::peakRssKb());
        return 0;
    }
    if (mode == QLatin1String("--csv") && argc > 3) {
        timer.restart();
        const QByteArray out = d.csv();
        const double csvSeconds = timer.nsecsElapsed() / 1e9;
        QFile f(QString::fromLocal8Bit(argv[3]));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(out);
        std::printf("csv_s=%.6f bytes=%lld\n", csvSeconds, qint64(out.size()));
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::strncmp(argv[1], "--", 2) == 0 && std::strncmp(argv[1], "--benchmark", 11) != 0)
        return singleRun(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
