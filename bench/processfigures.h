#ifndef BRINDLOW_BENCH_PROCESSFIGURES_H
#define BRINDLOW_BENCH_PROCESSFIGURES_H

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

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
// two read first decided it). The children time their halfway mark and
// their end with precise timers: a coarse timer may fire 5 % early or late
// (6 s of 120), which would also make the CPU share's span other than half.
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

} // namespace ProcessFigures

#endif // BRINDLOW_BENCH_PROCESSFIGURES_H
