#ifndef BRINDLOW_LOGS_RTLOGFORMAT_H
#define BRINDLOW_LOGS_RTLOGFORMAT_H

#include "protocol/datatypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <limits>

// The realtime-data CSV: one header line of 61 column names, then one row
// per sample, every field followed by ";". The setup and IMU receipt times of
// a sample travel in LOG_DATA::aux1 and LOG_DATA::aux2.
namespace RtLogFormat {

constexpr int columnCount = 61;
constexpr int millisPerDay = 86400000;
constexpr int maxFaultCode = 34;

using Tokens = QVarLengthArray<QByteArrayView, columnCount + 1>;

// The header line, with its newline.
QByteArray headerLine();
// Appends one row, with its newline, to `out`.
void appendRow(QByteArray &out, const LOG_DATA &sample);
// Parses a whole file; lines of 21 tokens or fewer are skipped, the first
// longer one is taken as the header. Keeps the newest maxRows rows (none when
// maxRows is not positive). `isLog`, when given, tells whether the data is a
// realtime log: empty, or its header is ours or one of our rows (a file that
// lost its header).
QList<LOG_DATA> parse(const QByteArray &data, qsizetype maxRows = std::numeric_limits<qsizetype>::max(),
                      bool *isLog = nullptr);
// Parses one line already split into tokens (more than 21 of them).
LOG_DATA parseRow(const Tokens &tokens);

// Reads a file line by line as every reader of the format does: splits at
// ";" (or "," when a line has no ";"), skips lines of 21 tokens or fewer,
// takes the first longer one as the header and every later one as a row.
class LineReader
{
public:
    enum Kind { Skipped, Header, Row };

    // `line` without its newline; a trailing carriage return is dropped, and
    // a UTF-8 byte-order mark before the first line.
    // `tokens` receive the line's fields for a row.
    Kind read(QByteArrayView line, Tokens &tokens);
    // Whether the data read so far is a realtime log: empty, or its header
    // is ours or one of our rows (a file that lost its header).
    bool isLog() const { return mHeaderSeen ? mHeaderOurs : mBlank; }

private:
    bool mFirstLine = true;
    bool mHeaderSeen = false;
    bool mHeaderOurs = false;
    bool mBlank = true;
};
// "prefix2026-03-07_09-05-01.csv" for a local date and time.
QString fileName(const QString &namePrefix, const QDateTime &localTime);
// UTC milliseconds since midnight, -1 for an invalid time.
int msOfDay(const QDateTime &time);

} // namespace RtLogFormat

#endif // BRINDLOW_LOGS_RTLOGFORMAT_H
