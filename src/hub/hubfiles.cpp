/*
 * Creates a folder and writes files that only their owner can read. Data goes to QSaveFile's
 * temporary file, whose permissions are narrowed before writing, and commit() renames it over the
 * target, so a failed step leaves the old file in place.
 */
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
        // A failed mkdir() is accepted when the folder has meanwhile appeared; setPermissions()
        // below narrows that one as well.
        if (!QDir().mkdir(path, ownerOnly) && !QFileInfo(path).isDir())
            return false;
    } else if (!info.isDir()) {
        return false;
    }
    return QFile::setPermissions(path, ownerOnly);
}

bool writeSecret(const QString &path, const QByteArray &data, WriteError *error)
{
    const auto failed = [error](WriteError why) {
        if (error)
            *error = why;
        return false;
    };
    // Unbuffered, so that a short write shows in write()'s count.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(WriteError::Open);
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return failed(WriteError::Restrict);
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return failed(WriteError::Write);
    }
    if (!file.commit())
        return failed(WriteError::Write);
    if (error)
        *error = WriteError::None;
    return true;
}

} // namespace HubFiles
