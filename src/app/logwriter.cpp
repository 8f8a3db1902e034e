/*
 * Writes text to one file, opened by name in the output folder or by path and emptied on opening.
 */
#include "logwriter.h"

#include "app/applog.h"

namespace {
constexpr QIODevice::OpenMode writeMode = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text;
}

LogWriter::LogWriter(QObject *parent)
    : QObject(parent)
{
}

bool LogWriter::openLogFile(const QString &fileName)
{
    return mFile.openInFolder(ScriptTextFile::outputFolderKey, fileName, writeMode);
}

bool LogWriter::openLogFileFullPath(const QString &filePath)
{
    return mFile.openPath(filePath, writeMode);
}

bool LogWriter::writeToLogFile(const QString &text)
{
    if (!mFile.isOpen())
        return false;
    const QByteArray bytes = text.toUtf8();
    QFile &file = mFile.file();
    // The count compared is of UTF-8 bytes, not characters. write() may only fill the buffer, so
    // flush() is needed for a disk error to show here.
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    if (!ok)
        qCWarning(lcApp) << "Script file write failed:" << file.fileName() << file.errorString();
    return ok;
}

void LogWriter::closeLogFile()
{
    mFile.close();
}

bool LogWriter::isLogOpen() const
{
    return mFile.isOpen();
}
