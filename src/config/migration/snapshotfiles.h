#ifndef BRINDLOW_CONFIG_MIGRATION_SNAPSHOTFILES_H
#define BRINDLOW_CONFIG_MIGRATION_SNAPSHOTFILES_H

#include <QByteArray>
#include <QString>

// File helpers of the migration store; its files are written with
// ConfigUtility::writeFileAtomically.
namespace SnapshotFiles {

// The whole content of path; empty when it cannot be read.
QByteArray read(const QString &path);

// Deletes the folder and everything in it. A symbolic link is removed itself,
// never followed, so nothing outside the folder can be deleted through it.
void removeFolder(const QString &dir);

} // namespace SnapshotFiles

#endif // BRINDLOW_CONFIG_MIGRATION_SNAPSHOTFILES_H
