#include "hubfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace HubFiles {

bool makeOwnerOnlyFolder(const QString &path)
{
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileInfo info(path);
    if (!info.exists()) {
        if (!QDir().mkpath(info.absolutePath()))
            return false;
        if (!QDir().mkdir(path, ownerOnly) && !QFileInfo(path).isDir())
            return false;
    } else if (!info.isDir()) {
        return false;
    }
    return QFile::setPermissions(path, ownerOnly);
}

bool writeSecret(const QString &path, const QByteArray &data)
{
    // Unbuffered, so that a short write shows in write()'s count.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace HubFiles
