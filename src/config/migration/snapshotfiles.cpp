/*
 * Reads whole files and deletes folder trees; neither function tells its caller why something
 * failed.
 */
#include "config/migration/snapshotfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace SnapshotFiles {

QByteArray read(const QString &path)
{
    QFile file(path);
    // An empty file and an unreadable one give the same result.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void removeFolder(const QString &dir)
{
    const QFileInfo info(dir);
    if (info.isSymLink()) {
        QFile::remove(dir);
        return;
    }
    QDir(dir).removeRecursively();
}

} // namespace SnapshotFiles
