#ifndef BRINDLOW_BENCH_BENCHLOGFILE_H
#define BRINDLOW_BENCH_BENCHLOGFILE_H

#include "rtloggenerator.h"

#include <QSaveFile>
#include <QString>

#include <sys/resource.h>

// What the log benchmarks share when bench/pandas_compare.py drives them
// one run at a time: the generated one-hour log written to a file, and the
// process's peak memory.
namespace BenchLogFile {

inline bool writeGeneratedLog(const QString &path)
{
    // Unbuffered, so that a short write shows in write()'s count.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray log = generatedRtLog();
    if (f.write(log) != log.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

inline long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace BenchLogFile

#endif // BRINDLOW_BENCH_BENCHLOGFILE_H
