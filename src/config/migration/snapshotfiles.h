#ifndef BRINDLOW_CONFIG_MIGRATION_SNAPSHOTFILES_H
#define BRINDLOW_CONFIG_MIGRATION_SNAPSHOTFILES_H

#include <QByteArray>
#include <QString>

// File helpers of the migration store. Every write replaces the file
// atomically, so an interrupted write leaves the previous file or none.
namespace SnapshotFiles {

// Writes all of data to path; false when the file could not be written whole.
bool write(const QString &path, const QByteArray &data);

// The whole content of path; empty when it cannot be read.
QByteArray read(const QString &path);

// Deletes the folder and everything in it. A symbolic link is removed itself,
// never followed, so nothing outside the folder can be deleted through it.
void removeFolder(const QString &dir);

} // namespace SnapshotFiles

#endif // BRINDLOW_CONFIG_MIGRATION_SNAPSHOTFILES_H
