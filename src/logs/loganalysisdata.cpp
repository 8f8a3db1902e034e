/*
 * Reads and writes the column CSV and finds the well-known columns by key. openCsv() takes lines
 * with nextLine(), cuts them with splitInto() and turns them into headers and rows; its views
 * point into the caller's bytes, so text is copied only for the headers. csvOf() is the reverse
 * path. Every index member comes from updateInds(), which has to run again whenever the headers
 * change.
 */
#include "loganalysisdata.h"

#include "bytefields.h"
#include "logslog.h"

#include <QVarLengthArray>

#include <cstring>

#include <algorithm>
#include <cmath>

namespace {

// Splits at `sep`, keeping empty parts; the views point into `line`.
template<typename Parts> void splitInto(QByteArrayView line, char sep, Parts &out)
{
    out.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == sep) {
            out.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    // The last part is always added, so "a;;b" gives three parts and an empty line gives one empty
    // part. Callers rely on this when they take the first part unchecked.
    out.append(line.sliced(start));
}

// The next line of `data` from `pos`, without "\n" or "\r\n"; moves `pos`.
QByteArrayView nextLine(QByteArrayView data, qsizetype &pos)
{
    // An empty view may have no data at all, which memchr must not see.
    const qsizetype rest = data.size() - pos;
    const char *nl =
        rest > 0 ? static_cast<const char *>(std::memchr(data.data() + pos, '\n', size_t(rest))) : nullptr;
    const qsizetype end = nl ? nl - data.data() : data.size();
    QByteArrayView line = data.sliced(pos, end - pos);
    // After a last line without a line end, pos is one past the size. Callers must therefore test
    // pos against the size before asking for another line.
    pos = end + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool flagOf(QByteArrayView part)
{
    bool ok = false;
    const qint64 v = part.toLongLong(&ok, 10);
    // Any nonzero integer counts as set; text such as "true" does not parse and reads as false.
    return ok && v != 0;
}

// Read as a decimal number, truncated toward zero, and kept to 0..17: a
// larger figure would format every value with that many digits.
int precisionOf(QByteArrayView part)
{
    const double v = std::trunc(ByteFields::toDouble(part));
    // Clamped while still a double, since converting a huge value to int would be undefined. "2.9"
    // gives 2, "-3" gives 0 and "40" gives 17.
    return int(std::clamp(v, 0.0, double(LogAnalysisData::maxPrecision)));
}

LOG_HEADER headerOf(QByteArrayView cell)
{
    // Parts left out keep the defaults of LOG_HEADER: "roll:Roll" sets the key and name alone.
    // Parts after the sixth are ignored.
    QVarLengthArray<QByteArrayView, 8> parts;
    splitInto(cell, ':', parts);
    LOG_HEADER h;
    h.key = QString::fromUtf8(parts[0]);
    if (parts.size() > 1)
        h.name = QString::fromUtf8(parts[1]);
    if (parts.size() > 2)
        h.unit = QString::fromUtf8(parts[2]);
    if (parts.size() > 3)
        h.precision = precisionOf(parts[3]);
    if (parts.size() > 4)
        h.isRelativeToFirst = flagOf(parts[4]);
    if (parts.size() > 5)
        h.isTimeStamp = flagOf(parts[5]);
    return h;
}

// ":" and ";" would split the field on reading, and a line break the header.
QByteArray fieldText(const QString &text)
{
    QByteArray out = text.toUtf8();
    // Working on bytes is enough: in UTF-8 every byte of a multi-byte character is above the ASCII
    // range, so none can be mistaken for a separator.
    for (char &c : out) {
        if (c == ':' || c == ';' || c == '\n' || c == '\r')
            c = '_';
    }
    return out;
}

} // namespace

LogAnalysisData::OpenResult LogAnalysisData::openCsv(const QByteArray &bytes,
                                                     const std::function<bool(double)> &progress)
{
    // Lines between two progress reports.
    constexpr int linesPerReport = 4096;
    QByteArrayView data(bytes);
    // A byte order mark would otherwise become part of the first key, and updateInds() would not
    // recognise that column.
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    qsizetype pos = 0;
    const QByteArrayView headerLine = nextLine(data, pos);
    QList<QByteArrayView> cells;
    splitInto(headerLine, ';', cells);
    // Checked before clearLog(), so a file of another format leaves the current log untouched.
    if (!cells.first().contains(':'))
        return OpenNotColumnCsv;

    clearLog();
    headers.reserve(cells.size());
    for (QByteArrayView cell : std::as_const(cells))
        headers.append(headerOf(cell));

    const qsizetype columns = headers.size();
    // The last value seen in each column. An empty cell repeats it: the lines "1;5" and "2;" give
    // the rows 1, 5 and 2, 5. Before a column's first value it is 0.
    QList<double> previous(columns, 0.0);
    // No reservation from a count of line ends: a file of nothing but line
    // ends would claim memory for rows it never has.
    int untilReport = linesPerReport;
    while (pos < data.size()) {
        // The count runs down only when there is a callback. Fewer than 4096 lines after the
        // header bring no report.
        if (progress && --untilReport == 0) {
            untilReport = linesPerReport;
            // Stopping here keeps the headers and the rows read so far, but the column indexes are
            // still -1 from clearLog().
            if (!progress(double(pos) / double(data.size())))
                return OpenCancelled;
        }
        const QByteArrayView line = nextLine(data, pos);
        splitInto(line, ';', cells);
        // Lines with too few or too many cells are skipped and do not touch the carried values. A
        // blank line is one empty cell, so it is skipped too unless the log has a single column.
        if (cells.size() != columns)
            continue;
        QList<double> row(columns);
        for (qsizetype c = 0; c < columns; ++c) {
            if (!cells[c].isEmpty())
                previous[c] = ByteFields::toDouble(cells[c]);
            row[c] = previous[c];
        }
        rows.append(std::move(row));
    }
    qCDebug(lcLogs) << "column CSV:" << columns << "columns," << rows.size() << "rows";
    updateInds();
    generateMissingEntries();
    return OpenOk;
}

QByteArray LogAnalysisData::csvOf(const QList<QList<double>> &someRows) const
{
    QByteArray out;
    // A rough estimate of 32 bytes per header cell and 12 per value; it saves regrowth and limits
    // nothing.
    out.reserve(headers.size() * 32 + someRows.size() * headers.size() * 12);
    for (qsizetype c = 0; c < headers.size(); ++c) {
        const LOG_HEADER &h = headers[c];
        if (c > 0)
            out.append(';');
        out.append(fieldText(h.key)).append(':').append(fieldText(h.name)).append(':');
        out.append(fieldText(h.unit)).append(':').append(QByteArray::number(h.precision)).append(':');
        out.append(h.isRelativeToFirst ? '1' : '0').append(':').append(h.isTimeStamp ? '1' : '0');
    }
    out.append('\n');

    QList<int> precisions;
    for (const LOG_HEADER &h : headers)
        precisions.append(std::clamp(h.precision, 0, maxPrecision));
    for (const QList<double> &row : someRows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                out.append(';');
            // Rows may be wider than the headers; the extra values get two decimals.
            ByteFields::appendFixed(out, row[c], c < precisions.size() ? precisions[c] : 2);
        }
        out.append('\n');
    }
    return out;
}

void LogAnalysisData::updateInds()
{
    struct Known
    {
        const char *key;
        // A pointer to member lets the one table drive both the reset and the lookup, so a new
        // known column needs a member and an entry here.
        int LogAnalysisData::*index;
    };
    static const Known known[] = {
        {"t_day", &LogAnalysisData::indTDay},          {"t_day_pos", &LogAnalysisData::indTDayPos},
        {"gnss_h_acc", &LogAnalysisData::indGnssHAcc}, {"gnss_lat", &LogAnalysisData::indGnssLat},
        {"gnss_lon", &LogAnalysisData::indGnssLon},    {"gnss_alt", &LogAnalysisData::indGnssAlt},
        {"trip_ruxo", &LogAnalysisData::indTripRuxo},  {"trip_ruxo_abs", &LogAnalysisData::indTripRuxoAbs},
        {"trip_gnss", &LogAnalysisData::indTripGnss},  {"cnt_wh", &LogAnalysisData::indCntWh},
        {"cnt_wh_chg", &LogAnalysisData::indCntWhChg}, {"cnt_ah", &LogAnalysisData::indCntAh},
        {"cnt_ah_chg", &LogAnalysisData::indCntAhChg}, {"roll", &LogAnalysisData::indRoll},
        {"pitch", &LogAnalysisData::indPitch},         {"yaw", &LogAnalysisData::indYaw},
    };
    // Reset first, so a column the new headers lack reads as -1 instead of keeping its old
    // position.
    for (const Known &k : known)
        this->*k.index = -1;
    faultColumns.clear();
    for (int c = 0; c < int(headers.size()); ++c) {
        const QString &key = headers[c].key;
        if (key == QLatin1String("fault")) {
            faultColumns.append(c);
            continue;
        }
        for (const Known &k : known) {
            // Keys must match exactly. If a key occurs twice the later column wins, whereas
            // "fault" columns are all collected in order.
            if (key == QLatin1String(k.key))
                this->*k.index = c;
        }
    }
}

void LogAnalysisData::setFilter(bool filter, double hAcc, double distKm)
{
    filterOutliers = filter;
    maxHAcc = hAcc;
    maxDistKm = distKm;
}

void LogAnalysisData::setEnuRef(const double *llh)
{
    // The caller must pass three doubles; they are copied, so the array need not outlive the call.
    std::copy(llh, llh + 3, enuReference);
}

void LogAnalysisData::enuRef(double *llh) const
{
    std::copy(enuReference, enuReference + 3, llh);
}

void LogAnalysisData::clearLog()
{
    headers.clear();
    rows.clear();
    shownRows.clear();
    // With the headers gone this sets every index to -1 and empties faultColumns. The filter
    // settings and the reference position survive, so they can be set before a load.
    updateInds();
}
