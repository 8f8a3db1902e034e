// The Markdown renderer behind Utility.md2html: a mixed description of
// 256 KB, 1 MB and 4 MB (the cost should grow linearly, under 50 ms per MB)
// and two hostile long lines.
//
// The output is several times the input, so large descriptions allocate
// megabytes. The benchmark runs with the allocator as the application has
// it: glibc's defaults, and the application's heap trimmer handing freed
// memory back before each render (untimed), as it does every ten seconds
// while a user reads; so each render pays for the pages it faults in, as
// a user's does.
//   build/bench/bench_markdown
#include "benchgoal.h"
#include "benchhome.h"

#include "app/apppalette.h"
#include "app/heaptrimmer.h"
#include "app/utility.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// One of every block kind and inline rule; images are local names, so
// nothing is downloaded.
const QString descriptionPart =
    QStringLiteral("# Package title\n"
                   "Some **strong** words, an _emphasis_, a ~~struck~~ part, `inline code` and a "
                   "[link](https://x.invalid/p).\n"
                   "A second line of the paragraph with 2*3*4 and snake_case_name.\n"
                   "\n"
                   "* task one\n"
                   "- [x] done\n"
                   "* task two\n"
                   "\n"
                   "1. first\n"
                   "2. second\n"
                   "  - nested\n"
                   "\n"
                   "- bullet\n"
                   "+ another\n"
                   "\n"
                   "> quoted text\n"
                   "> more **quoted** text\n"
                   "\n"
                   "\n"
                   "|table>\n"
                   "Name|Value\n"
                   "- | - | -\n"
                   "speed|**12** km/h\n"
                   "|<table\n"
                   "```cpp\n"
                   "int main() { return 0; }\n"
                   "```\n"
                   "<b>raw html</b>\n"
                   "\n"
                   "![icon](images/icon.png)\n"
                   "\n"
                   "---\n");

QString mixedDescription(qsizetype bytes)
{
    QString text;
    while (text.size() < bytes)
        text += descriptionPart;
    return text;
}

void BM_MixedDescription(benchmark::State &state)
{
    AppPalette::applyTheme(true); // the code blocks' colours, as at start-up
    const QString text = mixedDescription(state.range(0));
    HeapTrimmer trimmer;
    qint64 renderNs = 0;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        trimmer.trimIfWorthIt();
        QElapsedTimer clock;
        const long faultsBefore = pageFaults();
        state.ResumeTiming();
        clock.start();
        benchmark::DoNotOptimize(Utility::md2html(text));
        renderNs += clock.nsecsElapsed();
        faults += pageFaults() - faultsBefore;
    }
    // Each fresh page a render touches costs a fault, which on a virtual
    // machine is much of its time.
    state.counters["faults_per_render"] = double(faults) / double(state.iterations());
    const double msPerRender = renderNs / 1e6 / double(state.iterations());
    state.counters["html_chars"] = double(Utility::md2html(text).size());
    state.SetBytesProcessed(state.iterations() * text.size());
    BenchGoal::record("Markdown " + std::to_string(state.range(0) >> 10) + " KiB, ms per MB",
                      msPerRender / (double(text.size()) / (1 << 20)), BenchGoal::Kind::AtMost, 50, "ms");
}
BENCHMARK(BM_MixedDescription)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->MinTime(0.5)
    ->MinWarmUpTime(1.0)
    ->Unit(benchmark::kMillisecond);

void BM_LongHeadlineLine(benchmark::State &state)
{
    const QString line = QStringLiteral("# ") + QString(99998, QLatin1Char('a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(Utility::md2html(line));
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_LongHeadlineLine)->Unit(benchmark::kMillisecond);

void BM_StrongPairsLine(benchmark::State &state)
{
    const QString line = QStringLiteral("**x**").repeated(20000);
    for (auto _ : state)
        benchmark::DoNotOptimize(Utility::md2html(line));
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_StrongPairsLine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
