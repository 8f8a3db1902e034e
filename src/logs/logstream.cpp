/*
 * Collects live samples into a table. setField() describes the columns, then start() fixes their
 * number and clears the rows; setSamples() overwrites places in the current row and tick() appends
 * a copy of it, so a value that was not updated repeats.
 */
#include "logstream.h"

#include "logslog.h"

#include <cmath>

LOG_HEADER LogStream::timeHeader()
{
    LOG_HEADER h;
    h.key = QStringLiteral("t_day");
    h.name = QStringLiteral("Time");
    h.unit = QStringLiteral("s");
    h.precision = 2;
    h.isTimeStamp = true;
    return h;
}

void LogStream::start(int fieldNum, double rate, bool withTime)
{
    appendTime = withTime;
    // Counted in 64 bits so that the extra time column cannot overflow.
    const qint64 n = qint64(fieldNum) + (withTime ? 1 : 0);
    if (n < 1)
        return;
    if (n > maxFields) {
        qCWarning(lcLogs) << "log stream: refusing" << fieldNum << "fields";
        return;
    }
    headers.resize(n);
    if (withTime) {
        // Goes from the end so that no header is overwritten before it is copied: A, B becomes
        // time, A, B.
        for (qsizetype i = n - 1; i > 0; --i)
            headers[i] = headers[i - 1];
        headers[0] = timeHeader();
    }
    fieldsPending = false;
    current = QList<double>(n, 0.0);
    rows.clear();
    rateHz = rate;
    running = true;
}

void LogStream::setField(int fieldInd, const LOG_HEADER &header)
{
    if (fieldInd < 0)
        return;
    if (fieldInd >= maxFields) {
        qCWarning(lcLogs) << "log stream: field index" << fieldInd << "out of range";
        return;
    }
    fieldsPending = true;
    if (headers.size() <= fieldInd)
        headers.resize(fieldInd + 1);
    headers[fieldInd] = header;
}

void LogStream::setSamples(int fieldStart, const QList<double> &values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        const qint64 place = qint64(fieldStart) + i + (appendTime ? 1 : 0);
        if (place >= 0 && place < current.size())
            current[place] = values[i];
    }
}

void LogStream::tick(double timeOfDay)
{
    if (!running)
        return;
    // Once full, the table keeps its oldest rows and drops new ones.
    if (rows.size() >= maxRows)
        return;
    if (appendTime && !current.isEmpty())
        current[0] = timeOfDay;
    rows.append(current);
}

int LogStream::tickIntervalMs() const
{
    // The negation also catches NaN.
    if (!(rateHz > 0))
        return 0;
    // 30 Hz gives 33 ms; 5000 Hz would give 0 and is raised to 1.
    const double ms = std::floor(1000.0 / rateHz);
    return ms < 1.0 ? 1 : ms > 1e9 ? 1000000000 : int(ms);
}
