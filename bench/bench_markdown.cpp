// The Markdown renderer behind Utility.md2html: a mixed description of
// 256 KB, 1 MB and 4 MB (the cost should grow linearly, under 50 ms per MB)
// and two hostile long lines.
//
// The output is several times the input, so large descriptions allocate
// megabytes; where the allocator hands them back to the system after each
// render and faulting pages in is slow (virtual machines), that dominates.
// The benchmark keeps the heap between iterations (mallopt in main, as
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824
// would), and renders once before it starts its clock, so the pages the
// renderer needs are there and it shows the renderer's own cost. (The
// library's warm-up time alone does not do that: this version runs no
// warm-up unless a minimum time is set too.)
//   build/bench/bench_markdown
#include "benchgoal.h"
#include "benchhome.h"

#include "app/apppalette.h"
#include "app/utility.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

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
    benchmark::DoNotOptimize(Utility::md2html(text)); // the heap grows to what a rendering needs
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(Utility::md2html(text));
    const double msPerRender = clock.nsecsElapsed() / 1e6 / double(state.iterations());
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
    // Keep the heap between renders, as GLIBC_TUNABLES above would: the
    // renderer's own cost, not the system's page faults.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    QTemporaryDir home;
    useBenchHome(home);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
