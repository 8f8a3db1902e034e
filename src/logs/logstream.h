#ifndef BRINDLOW_LOGS_LOGSTREAM_H
#define BRINDLOW_LOGS_LOGSTREAM_H

#include "protocol/datatypes.h"
#include "rtlog.h"

#include <QList>

// The log a controller streams: a script describes its fields, announces
// the start with a field count and a rate, then sends values as they change.
// Each tick of the log model's clock appends the latest values as one row.
class LogStream
{
public:
    // Field counts and indexes come from the controller: bounded before any
    // list grows to them.
    static constexpr int maxFields = 1024;
    // Rows stop here, as the realtime log's samples do.
    static constexpr qsizetype maxRows = RtLog::maxSamples;

    void start(int fieldNum, double rateHz, bool appendTime);
    void setField(int fieldInd, const LOG_HEADER &header);
    void setSamples(int fieldStart, const QList<double> &values);
    // `timeOfDay` in seconds since midnight.
    void tick(double timeOfDay);
    // The clock's interval for the announced rate: whole milliseconds, at
    // least 1; 0 when the stream gives no rate (no clock).
    int tickIntervalMs() const;

    static LOG_HEADER timeHeader();

    QList<LOG_HEADER> headers;
    QList<QList<double>> rows;
    QList<double> current;
    double rateHz = 0;
    bool appendTime = false;
    bool fieldsPending = false;
    bool running = false;
};

#endif // BRINDLOW_LOGS_LOGSTREAM_H
