/*
 * Turns names and paths from scripts into one open QFile. Both open routes refuse while a file is
 * open, so close() must come between two opens; the folder route also checks the name and reads
 * its directory from QSettings.
 */
#include "scripttextfile.h"

#include "app/applog.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

const QString ScriptTextFile::inputFolderKey = QStringLiteral("path_script_input");
const QString ScriptTextFile::outputFolderKey = QStringLiteral("path_script_output");
const QString ScriptTextFile::defaultFolder = QStringLiteral("./log");

QString ScriptTextFile::localPath(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("file:")))
        return QUrl(pathOrUrl).toLocalFile();
    return pathOrUrl;
}

bool ScriptTextFile::isPlainName(const QString &name)
{
    // Only the whole names "." and ".." are refused, so "a..b" passes. The backslash is refused on
    // every platform, even where a file name may hold one.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !QDir::isAbsolutePath(name);
}

bool ScriptTextFile::openInFolder(const QString &folderKey, const QString &fileName, QIODevice::OpenMode mode)
{
    if (mFile.isOpen())
        return false;
    if (!isPlainName(fileName)) {
        qCWarning(lcApp) << "Script file name refused, it leaves its folder:" << fileName;
        return false;
    }
    const QString folder = localPath(QSettings().value(folderKey, defaultFolder).toString());
    QDir dir(folder);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    // The result of mkpath is not looked at; this test catches a folder that could not be made and
    // a plain file in its place.
    if (!QFileInfo(folder).isDir()) {
        qCDebug(lcApp, "Output directory does not exist");
        return false;
    }
    mFile.setFileName(QStringLiteral("%1/%2").arg(folder, fileName));
    return mFile.open(mode);
}

bool ScriptTextFile::openPath(const QString &pathOrUrl, QIODevice::OpenMode mode)
{
    if (mFile.isOpen())
        return false;
    mFile.setFileName(localPath(pathOrUrl));
    return mFile.open(mode);
}

void ScriptTextFile::close()
{
    if (mFile.isOpen())
        mFile.close();
}
