/*
 * Turns a file dialog's answer into a path and picks the folder the dialogs open in. savePath()
 * builds on loadPath(), so both treat URLs alike and the extension is tested on the local path.
 */
#include "config/valuefilepath.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

bool isContentUri(const QString &path)
{
    return path.startsWith(QLatin1String("content:"));
}

} // namespace

QString ValueFilePath::loadPath(const QString &chosen)
{
    if (chosen.startsWith(QLatin1String("file:")))
        return QUrl(chosen).toLocalFile();
    return chosen;
}

QString ValueFilePath::savePath(const QString &chosen)
{
    QString path = loadPath(chosen);
    // Empty stays empty instead of becoming a bare ".xml"; "a.XML" is kept, "a" becomes "a.xml".
    if (path.isEmpty() || isContentUri(path) || path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        return path;
    return path + QLatin1String(".xml");
}

QUrl ValueFilePath::startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt can name a documents folder that does not exist on disk.
    const bool exists = !documents.isEmpty() && QFileInfo(documents).isDir();
    return QUrl::fromLocalFile(exists ? documents : QDir::homePath());
}
