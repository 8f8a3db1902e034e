#ifndef BRINDLOW_LOGS_RTLOGCOLUMNLOADER_H
#define BRINDLOW_LOGS_RTLOGCOLUMNLOADER_H

#include "loganalysisdata.h"
#include "rtlog.h"
#include "rtlogformat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Opens a realtime-data log straight into analysis columns: the bytes are
// walked once, in chunks of any size, and each line becomes its row of
// columns without a list of samples in between. The result equals
// RtLogFormat::parse followed by LogAnalysisData::loadRealtime.
class RtLogColumnLoader
{
public:
    static constexpr qsizetype chunkSize = 1 << 20;

    // Keeps the newest `maxRows` rows, as the realtime log's own reader does.
    explicit RtLogColumnLoader(LogAnalysisData &target, qsizetype maxRows = RtLog::maxSamples,
                               qsizetype expectedBytes = 0);

    void feed(QByteArrayView chunk);
    // Takes the last line, then measures the GNSS trip and finds the
    // known columns. Returns whether the bytes were a realtime-data log.
    bool finish();

    static bool loadBytes(const QByteArray &data, LogAnalysisData &target,
                          qsizetype maxRows = RtLog::maxSamples);
    // Reads the file in reused chunks; false when it cannot be opened, with
    // the log left as it was.
    static bool loadFile(const QString &path, LogAnalysisData &target, bool *isLog = nullptr,
                         qsizetype maxRows = RtLog::maxSamples);

private:
    void line(QByteArrayView line);
    void reserveFor(qsizetype lineBytes);

    LogAnalysisData &mData;
    qsizetype mMaxRows;
    qsizetype mExpectedBytes;
    QByteArray mCarry;
    RtLogFormat::Tokens mTokens;
    LOG_DATA mSample;
    RtLogFormat::LineReader mLines;
    bool mReserved = false;
};

#endif // BRINDLOW_LOGS_RTLOGCOLUMNLOADER_H
