// The file side of the log analysis model: recent logs, the folder of the
// application's own logs, deleting one of them, and saving CSVs, pictures
// and copies of controller files. Every file is written through QSaveFile,
// so a failed or cancelled save leaves an existing file as it was.
#include "loganalysismodel.h"

#include "logslog.h"
#include "commands/commands.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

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

} // namespace

void LogAnalysisModel::recordRecent(const QString &path)
{
    const QString entry =
        path.startsWith(contentScheme) ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QSettings settings;
    QStringList recent = settings.value(recentKey).toStringList();
    recent.removeAll(entry);
    recent.prepend(entry);
    while (recent.size() > maxRecent)
        recent.removeLast();
    settings.setValue(recentKey, recent);
}

QVariantList LogAnalysisModel::recentLogs()
{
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
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(lcLogs) << "could not write" << target << file.errorString();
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

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        mError = failed;
        return false;
    }
    if (pdf) {
        QPdfWriter writer(&file);
        writer.setResolution(pdfDpi);
        writer.setPageSize(QPageSize(QSizeF(picture.width(), picture.height()) / pdfDpi, QPageSize::Inch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            mError = failed;
            return false;
        }
        painter.drawImage(QRectF(painter.viewport()), picture, QRectF(picture.rect()));
        painter.end();
    } else if (!picture.save(&file, "PNG")) {
        file.cancelWriting();
        mError = failed;
        return false;
    }
    if (!file.commit()) {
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
        mError = tr("Could not read %1").arg(remotePath);
        return false;
    }
    const QString target = localPath(path);
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        mError = tr("Could not write %1").arg(target);
        return false;
    }
    return true;
}
