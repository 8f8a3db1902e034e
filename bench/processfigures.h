#ifndef BRINDLOW_BENCH_PROCESSFIGURES_H
#define BRINDLOW_BENCH_PROCESSFIGURES_H

#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

// What a process costs while it runs, read from the kernel: its resident
// memory three ways, its processor time and how often it was switched.
namespace ProcessFigures {

// In MiB, from /proc/self/smaps_rollup. `rss` counts every resident page;
// `pss` shares each page among the processes that map it; `anonymous`
// counts the pages no file backs (heap, stacks, graphics buffers), which a
// process cannot shrink by handing pages back to the file cache.
struct Memory
{
    double rss = 0;
    double pss = 0;
    double anonymous = 0;
};

inline Memory memory()
{
    Memory m;
    FILE *file = std::fopen("/proc/self/smaps_rollup", "r");
    if (!file)
        return m;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        double kib = 0;
        if (std::sscanf(line, "Rss: %lf kB", &kib) == 1)
            m.rss = kib / 1024;
        else if (std::sscanf(line, "Pss: %lf kB", &kib) == 1)
            m.pss = kib / 1024;
        else if (std::sscanf(line, "Anonymous: %lf kB", &kib) == 1)
            m.anonymous = kib / 1024;
    }
    std::fclose(file);
    return m;
}

inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline long contextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// How long an idle child stays after printing its line. Two children
// measured side by side each read their PSS while the other still runs:
// PSS shares the pages both map between them, so a child that read its
// figures after the other had gone counted those pages whole (which of the
// two read first decided it).
constexpr int idleLingerMs = 3000;

// The line an idle child prints at its end: RSS, PSS and anonymous MiB,
// the CPU share in % and the switches per second over `seconds`.
inline void printIdle(const char *tag, double cpuSince, long switchesSince, double seconds)
{
    const Memory m = memory();
    std::printf("%s %f %f %f %f %f\n", tag, m.rss, m.pss, m.anonymous,
                (cpuSeconds() - cpuSince) / seconds * 100,
                double(contextSwitches() - switchesSince) / seconds);
    std::fflush(stdout);
}

// Ends an idle child's run: at `seconds` prints its `tag` line over the
// second half, stays idleLingerMs and exits. Halfway mark and end are timed
// with precise timers: a coarse timer may fire 5 % early or late (6 s of
// 120), which would make the span other than half.
inline void endIdleAfter(QObject *context, int seconds, const char *tag)
{
    struct AtHalf
    {
        double cpu = 0;
        long switches = 0;
    };
    auto atHalf = std::make_shared<AtHalf>();
    QTimer::singleShot(seconds * 500, Qt::PreciseTimer, context, [atHalf] {
        atHalf->cpu = cpuSeconds();
        atHalf->switches = contextSwitches();
    });
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, context, [atHalf, seconds, tag] {
        printIdle(tag, atHalf->cpu, atHalf->switches, seconds / 2.0);
        QTimer::singleShot(idleLingerMs, [] { _exit(0); });
    });
}

} // namespace ProcessFigures

#endif // BRINDLOW_BENCH_PROCESSFIGURES_H
