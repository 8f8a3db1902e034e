#include "config/migration/snapshotfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace SnapshotFiles {

bool write(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray read(const QString &path)
{
    QFile file(path);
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
