// The file side of the log analysis model: recent logs, the folder of the
// application's own logs, deleting one of them, and saving CSVs, pictures
// and copies of controller files. Every file is written whole, in one
// checked write (ConfigUtility::writeFileAtomically), so a failed or
// cancelled save, a full disk included, leaves an existing file as it was
// and is reported.
#include "loganalysismodel.h"

#include "commands/commands.h"
#include "config/configutility.h"
#include "logslog.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString recentKey = QStringLiteral("loganalysis_mobile/recent");
const QString contentScheme = QStringLiteral("content:");

QVariantMap entryOf(const QFileInfo &info, const QString &timeFormat)
{
    return {{QStringLiteral("name"), info.fileName()},
            {QStringLiteral("path"), info.absoluteFilePath()},
            {QStringLiteral("size"), qint64(info.size())},
            {QStringLiteral("modified"), info.lastModified().toLocalTime().toString(timeFormat)}};
}

// Appends `suffix` unless the path already ends in it (in any case) or is a
// document provider's URI, whose name is not ours to change.
QString withSuffix(const QString &path, const QString &suffix)
{
    if (path.startsWith(contentScheme) || path.endsWith(suffix, Qt::CaseInsensitive))
        return path;
    return path + suffix;
}

// The recent list written in the background after a log opened there
// (GUI thread only): whatever reads or writes the list waits for it first.
QFuture<void> &recentWrite()
{
    static QFuture<void> write;
    return write;
}

void writeRecent(const QString &entry)
{
    QSettings settings;
    QStringList recent = settings.value(recentKey).toStringList();
    recent.removeAll(entry);
    recent.prepend(entry);
    while (recent.size() > LogAnalysisModel::maxRecent)
        recent.removeLast();
    settings.setValue(recentKey, recent);
}

QString recentEntryOf(const QString &path)
{
    return path.startsWith(contentScheme) ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

void LogAnalysisModel::recordRecent(const QString &path)
{
    recentWrite().waitForFinished();
    writeRecent(recentEntryOf(path));
}

// The settings file is written and flushed to disk: milliseconds the window
// need not wait for.
void LogAnalysisModel::recordRecentInBackground(const QString &path)
{
    recentWrite().waitForFinished();
    recentWrite() = QtConcurrent::run(&writeRecent, recentEntryOf(path));
}

QVariantList LogAnalysisModel::recentLogs()
{
    recentWrite().waitForFinished();
    QVariantList out;
    const QStringList recent = QSettings().value(recentKey).toStringList();
    for (const QString &entry : recent) {
        if (entry.startsWith(contentScheme)) {
            const QString decoded = QUrl::fromPercentEncoding(entry.toUtf8());
            out.append(QVariantMap{{QStringLiteral("name"), decoded.split(QLatin1Char('/')).last()},
                                   {QStringLiteral("path"), entry},
                                   {QStringLiteral("size"), qint64(-1)},
                                   {QStringLiteral("modified"), QString()}});
            continue;
        }
        const QFileInfo info(entry);
        if (info.isFile())
            out.append(entryOf(info, QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    return out;
}

void LogAnalysisModel::clearRecentLogs()
{
    recentWrite().waitForFinished();
    QSettings().remove(recentKey);
}

QString LogAnalysisModel::localLogDir()
{
    const QString fallback =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/logs");
    const QString dir = QSettings().value(QStringLiteral("path_rt_log"), fallback).toString();
    return dir.startsWith(QStringLiteral("file:/")) ? QUrl(dir).toLocalFile() : dir;
}

QVariantList LogAnalysisModel::localLogs()
{
    const QString dir = localLogDir();
    if (dir.isEmpty())
        return {};
    QVariantList out;
    const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.csv")}, QDir::Files, QDir::Time);
    for (const QFileInfo &info : files)
        out.append(entryOf(info, QStringLiteral("yyyy-MM-dd hh:mm")));
    return out;
}

bool LogAnalysisModel::deleteLocalLog(const QString &path)
{
    const QString dir = localLogDir();
    const QFileInfo info(localPath(path));
    const bool inFolder = !dir.isEmpty() && QDir::cleanPath(info.absolutePath()) == QDir(dir).absolutePath();
    if (!inFolder || !info.fileName().toLower().endsWith(QStringLiteral(".csv"))) {
        mError = tr("Not a log in %1").arg(dir);
        return false;
    }
    if (!QFile::remove(info.absoluteFilePath())) {
        mError = tr("Could not delete %1").arg(info.fileName());
        return false;
    }
    return true;
}

bool LogAnalysisModel::saveCsv(const QString &path)
{
    if (!loaded()) {
        mError = tr("No log to save");
        return false;
    }
    return writeCsv(path, mData.csv());
}

bool LogAnalysisModel::saveShownCsv(const QString &path)
{
    if (!loaded() || mData.shownRows.isEmpty()) {
        mError = tr("No log to save");
        return false;
    }
    return writeCsv(path, mData.csvShown());
}

bool LogAnalysisModel::writeCsv(const QString &path, const QByteArray &data)
{
    const QString target = withSuffix(localPath(path), QStringLiteral(".csv"));
    if (!ConfigUtility::writeFileAtomically(target, data)) {
        qCWarning(lcLogs) << "could not write" << target;
        mError = tr("Could not write %1").arg(target);
        return false;
    }
    recordRecent(target);
    return true;
}

bool LogAnalysisModel::saveImage(const QVariant &image, const QString &path)
{
    const QImage picture = image.value<QImage>();
    if (picture.isNull()) {
        mError = tr("No image to save");
        return false;
    }
    QString target = localPath(path);
    const bool pdf = target.toLower().endsWith(QStringLiteral(".pdf"));
    if (!pdf)
        target = withSuffix(target, QStringLiteral(".png"));
    const QString failed = tr("Could not write %1").arg(target);

    // Drawn into memory and written in one checked write: an image encoder
    // writing through a buffered file would hide a full disk.
    QByteArray encoded;
    QBuffer file(&encoded);
    file.open(QIODevice::WriteOnly);
    if (pdf) {
        QPdfWriter writer(&file);
        writer.setResolution(pdfDpi);
        writer.setPageSize(QPageSize(QSizeF(picture.width(), picture.height()) / pdfDpi, QPageSize::Inch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer)) {
            mError = failed;
            return false;
        }
        painter.drawImage(QRectF(painter.viewport()), picture, QRectF(picture.rect()));
        painter.end();
    } else if (!picture.save(&file, "PNG")) {
        mError = failed;
        return false;
    }
    if (!ConfigUtility::writeFileAtomically(target, encoded)) {
        mError = failed;
        return false;
    }
    return true;
}

bool LogAnalysisModel::saveDeviceFile(const QString &remotePath, const QString &path)
{
    if (!mRuxo || !mRuxo->isPortConnected()) {
        mError = tr("Not connected");
        return false;
    }
    // The controller is read first: a cancelled or failed read never
    // touches the chosen file.
    Commands *commands = mRuxo->commands();
    const QByteArray bytes = commands->fileBlockRead(remotePath);
    if (commands->fileBlockDidCancel()) {
        mError = tr("Cancelled");
        return false;
    }
    if (bytes.isEmpty()) {
        // The read's own reason where it has one (a file too large to read).
        const QString why = commands->fileBlockError();
        mError = why.isEmpty() ? tr("Could not read %1").arg(remotePath) : why;
        return false;
    }
    const QString target = localPath(path);
    if (!ConfigUtility::writeFileAtomically(target, bytes)) {
        mError = tr("Could not write %1").arg(target);
        return false;
    }
    return true;
}
