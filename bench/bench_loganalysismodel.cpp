// The log analysis model on the one-hour 20 Hz realtime log: opening it
// through openFile, one drag step of the Logs page (a window change and the
// envelopes of eight charts 1000 pixels wide), and the once-a-second refresh
// of a recording the page follows.
//
// Single timed runs for bench/pandas_compare.py, which alternates them with
// pandas' read_csv of the same file:
//   bench_loganalysismodel --write-log FILE    writes the generated log
//   bench_loganalysismodel --open FILE         one openFile
//   bench_loganalysismodel --csv FILE OUT      saveCsv of the opened log
#include "benchhome.h"
#include "benchlogfile.h"
#include "logs/loganalysismodel.h"
#include "logs/rtlog.h"
#include "rtloggenerator.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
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
    QByteArray data = generatedRtLog();

    GeneratedFile()
    {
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

void BM_ModelOpenFile(benchmark::State &state)
{
    const QString path = generated().path;
    LogAnalysisModel model;
    for (auto _ : state) {
        if (!model.openFile(path))
            state.SkipWithError("open failed");
    }
    state.SetBytesProcessed(state.iterations() * generated().data.size());
}
BENCHMARK(BM_ModelOpenFile)->Unit(benchmark::kMillisecond);

// A ten-minute window dragged across the hour, one step per iteration.
void BM_DragStep(benchmark::State &state)
{
    LogAnalysisModel model;
    model.openFile(generated().path);
    QList<int> charted;
    for (const QVariant &panel : model.panels()) {
        for (const QVariant &field : panel.toMap().value(QStringLiteral("fields")).toList()) {
            if (charted.size() < 8)
                charted.append(field.toInt());
        }
    }
    const double span = 600;
    const double room = model.timeMax() - span;
    double start = 0;
    for (auto _ : state) {
        start = start + 7.3 > room ? 0 : start + 7.3;
        model.setViewRange(start, start + span);
        for (int field : std::as_const(charted))
            benchmark::DoNotOptimize(model.envelope(field, start, start + span, 1000));
    }
    state.counters["charts"] = double(charted.size());
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

// What following a one-hour recording costs once a second.
void BM_RecordingRefresh(benchmark::State &state)
{
    RuxoInterface ruxo;
    ruxo.rtLog()->loadRtLogFile(generated().data);
    LogAnalysisModel model;
    model.setRuxo(&ruxo);
    for (auto _ : state) {
        if (!model.openRecording())
            state.SkipWithError("nothing recorded");
    }
    state.counters["rows"] = double(model.sampleCount());
}
BENCHMARK(BM_RecordingRefresh)->Unit(benchmark::kMillisecond);

int singleRun(int argc, char **argv)
{
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("--write-log"))
        return BenchLogFile::writeGeneratedLog(path) ? 0 : 1;
    LogAnalysisModel model;
    QElapsedTimer timer;
    timer.start();
    if (!model.openFile(path))
        return 1;
    const double openSeconds = timer.nsecsElapsed() / 1e9;
    if (mode == QLatin1String("--open")) {
        std::printf("open_s=%.6f rows=%d peak_rss_kb=%ld\n", openSeconds, model.sampleCount(),
                    BenchLogFile::peakRssKb());
        return 0;
    }
    if (mode == QLatin1String("--csv") && argc > 3) {
        timer.restart();
        if (!model.saveCsv(QString::fromLocal8Bit(argv[3])))
            return 1;
        std::printf("csv_s=%.6f bytes=%lld\n", timer.nsecsElapsed() / 1e9,
                    qint64(QFile(QString::fromLocal8Bit(argv[3])).size()));
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    QCoreApplication app(argc, argv);
    RtLog::install();
    if (argc > 2 && std::strncmp(argv[1], "--", 2) == 0 && std::strncmp(argv[1], "--benchmark", 11) != 0)
        return singleRun(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
