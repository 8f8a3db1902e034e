#ifndef BRINDLOW_LOGS_LOGOPEN_H
#define BRINDLOW_LOGS_LOGOPEN_H

#include "loganalysisdata.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// What the Logs page reads of one load beside the data itself, computed
// once per load: the row times, whether they only go forward (so a binary
// search holds) and which columns carry something.
struct LogIndex
{
    QList<double> times;
    bool timesSorted = true;
    QList<bool> carries;

    // For a log whose whole length is shown (after truncate(0, 1)), or an
    // empty one.
    static LogIndex of(const LogAnalysisData &data);
};

// One log read and made ready for the model, on any thread: the model takes
// it over in one step on the GUI thread.
struct ParsedLog
{
    LogAnalysisData data;
    LogIndex index;
    QString name;
    // Set when the file could not be opened or read; the model then shows
    // this error and nothing of the data.
    QString readError;
    // Whether the realtime-data reader took the bytes (the model reports
    // how many entries it loaded).
    bool realtimeRead = false;
    bool cancelled = false;
};

// Reading logs into ParsedLog. `progress` is told the fraction done now and
// then and returns false to stop; a stopped read comes back `cancelled`.
namespace LogOpen {

using Progress = std::function<bool(double fraction)>;

struct Filter
{
    bool outliers = true;
    double maxHAcc = 20;
    double maxDistKm = 50;
    const double *enuReference = nullptr;
};

ParsedLog readFile(const QString &localPath, const Filter &filter, const Progress &progress = {});
ParsedLog readBytes(const QString &name, const QByteArray &bytes, const Filter &filter,
                    const Progress &progress = {});

} // namespace LogOpen

#endif // BRINDLOW_LOGS_LOGOPEN_H
