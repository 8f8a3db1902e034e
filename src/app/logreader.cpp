/*
 * Reads a text file from the input folder by line or as a whole, through one ScriptTextFile, and
 * decodes the bytes as UTF-8.
 */
#include "logreader.h"

LogReader::LogReader(QObject *parent)
    : QObject(parent)
{
}

bool LogReader::openLogFile(const QString &fileName)
{
    return mFile.openInFolder(ScriptTextFile::inputFolderKey, fileName,
                              QIODevice::ReadOnly | QIODevice::Text);
}

QString LogReader::readLine()
{
    if (!mFile.isOpen())
        return {};
    return QString::fromUtf8(mFile.file().readLine());
}

QString LogReader::readAll()
{
    if (!mFile.isOpen())
        return {};
    return QString::fromUtf8(mFile.file().readAll());
}

bool LogReader::atEnd()
{
    // True without an open file, so a loop that reads until the end stops at once.
    return !mFile.isOpen() || mFile.file().atEnd();
}

void LogReader::closeLogFile()
{
    mFile.close();
}

bool LogReader::isLogOpen() const
{
    return mFile.isOpen();
}
