// Reading a log for the Logs page, away from the GUI thread: a column CSV
// read whole, a realtime-data log in chunks straight into columns, then the
// whole log shown once and its index built, so that the model only has to
// take the result over.
#include "logopen.h"

#include "logslog.h"
#include "rtlogcolumnloader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The share of the progress bar the parse takes; showing the whole log and
// indexing it take the rest.
constexpr double parseShare = 0.9;
constexpr double truncateShare = 0.05;
// Enough of a file to tell a column CSV by its header line.
constexpr qint64 headerPeekBytes = 64 * 1024;

QString tr(const char *text)
{
    return QCoreApplication::translate("LogAnalysisModel", text);
}

bool report(const LogOpen::Progress &progress, double fraction)
{
    return !progress || progress(fraction);
}

LogOpen::Progress scaled(const LogOpen::Progress &progress, double from, double share)
{
    if (!progress)
        return {};
    return [progress, from, share](double fraction) { return progress(from + fraction * share); };
}

LogAnalysisData preparedData(const LogOpen::Filter &filter)
{
    LogAnalysisData data;
    data.setFilter(filter.outliers, filter.maxHAcc, filter.maxDistKm);
    if (filter.enuReference)
        data.setEnuRef(filter.enuReference);
    return data;
}

// The bytes of a column CSV, or of a realtime-data log when they are not
// one; the data stays empty when they are neither.
void parseBytes(ParsedLog &out, const QByteArray &bytes, const LogOpen::Filter &filter,
                const LogOpen::Progress &progress)
{
    out.data = preparedData(filter);
    const LogAnalysisData::OpenResult result = out.data.openCsv(bytes, scaled(progress, 0, parseShare));
    if (result == LogAnalysisData::OpenCancelled) {
        out.cancelled = true;
    } else if (result == LogAnalysisData::OpenNotColumnCsv) {
        LogAnalysisData parsed = preparedData(filter);
        RtLogColumnLoader loader(parsed, RtLog::maxSamples, bytes.size());
        for (qsizetype at = 0; at < bytes.size(); at += RtLogColumnLoader::chunkSize) {
            const qsizetype size = std::min<qsizetype>(RtLogColumnLoader::chunkSize, bytes.size() - at);
            loader.feed(QByteArrayView(bytes.constData() + at, size));
            if (!report(progress, parseShare * double(at + size) / double(bytes.size()))) {
                out.cancelled = true;
                return;
            }
        }
        loader.finish();
        out.data = std::move(parsed);
        out.realtimeRead = true;
    } else if (result != LogAnalysisData::OpenOk) {
        out.data = LogAnalysisData();
    }
}

// A realtime-data log read from the file in reused chunks.
void parseRealtimeFile(ParsedLog &out, QFile &file, const LogOpen::Filter &filter,
                       const LogOpen::Progress &progress)
{
    LogAnalysisData parsed = preparedData(filter);
    const qint64 total = std::max<qint64>(file.size(), 1);
    RtLogColumnLoader loader(parsed, RtLog::maxSamples, file.size());
    QByteArray chunk(RtLogColumnLoader::chunkSize, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0) {
            qCWarning(lcLogs) << "reading" << file.fileName() << "failed:" << file.errorString();
            out.readError = tr("Could not read %1").arg(file.fileName());
            return;
        }
        if (got == 0)
            break;
        loader.feed(QByteArrayView(chunk.constData(), got));
        done += got;
        if (!report(progress, parseShare * std::min(1.0, double(done) / double(total)))) {
            out.cancelled = true;
            return;
        }
    }
    loader.finish();
    out.data = std::move(parsed);
    out.realtimeRead = true;
}

// The whole log shown and indexed, as every open leaves it.
void complete(ParsedLog &out, const LogOpen::Progress &progress)
{
    if (out.cancelled || !out.readError.isEmpty())
        return;
    if (!out.data.rows.isEmpty())
        out.data.truncate(0, 1);
    if (!report(progress, parseShare + truncateShare)) {
        out.cancelled = true;
        return;
    }
    out.index = LogIndex::of(out.data);
    report(progress, 1.0);
}

} // namespace

LogIndex LogIndex::of(const LogAnalysisData &data)
{
    LogIndex index;
    if (!data.rows.isEmpty())
        index.times = data.times();
    index.timesSorted = std::is_sorted(index.times.cbegin(), index.times.cend());
    const qsizetype columns = data.headers.size();
    index.carries = QList<bool>(columns, false);
    for (const QList<double> &row : data.rows) {
        for (qsizetype c = 0; c < columns && c < row.size(); ++c) {
            if (row[c] != 0)
                index.carries[c] = true;
        }
    }
    return index;
}

ParsedLog LogOpen::readFile(const QString &localPath, const Filter &filter, const Progress &progress)
{
    ParsedLog out;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        out.readError = tr("Could not open %1").arg(localPath);
        return out;
    }
    out.name = QFileInfo(localPath).fileName();
    // A realtime-data log goes through the loader in chunks, without holding
    // the whole file in memory; a column CSV is read whole.
    LogAnalysisData probe;
    const bool columnCsv = probe.openCsv(file.peek(headerPeekBytes)) != LogAnalysisData::OpenNotColumnCsv;
    if (columnCsv) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            out.readError = tr("Could not read %1").arg(localPath);
            return out;
        }
        file.close();
        parseBytes(out, bytes, filter, progress);
    } else {
        parseRealtimeFile(out, file, filter, progress);
    }
    complete(out, progress);
    return out;
}

ParsedLog LogOpen::readBytes(const QString &name, const QByteArray &bytes, const Filter &filter,
                             const Progress &progress)
{
    ParsedLog out;
    out.name = name;
    parseBytes(out, bytes, filter, progress);
    complete(out, progress);
    return out;
}
