#ifndef BRINDLOW_CONFIG_MIGRATION_SCRIPTBACKUP_H
#define BRINDLOW_CONFIG_MIGRATION_SCRIPTBACKUP_H

#include <QByteArray>
#include <QMap>
#include <QString>

// What a firmware update may wipe on a controller (its script or packages
// and the values its scripts keep in EEPROM), saved and put back. This part
// holds what needs no controller: the text form of the EEPROM values, which
// the migration store keeps, and the copy on disk. The reading, the bundle
// of packages and the restore live with the packages (packages/scriptbackup.h)
// in the same namespace.
namespace ScriptBackup {

// One line "address value\n" per entry in ascending address order.
QString toText(const QMap<int, qint32> &values);

// Reads the text back. Lines that are not two fields are skipped, a field
// that is not a decimal number reads as 0, the value keeps its low 32 bits
// (so 4294967295 reads as -1) and a repeated address keeps its last value.
QMap<int, qint32> fromText(const QString &text);

// Keeps the saved bytes as "script.bin" and, when given, the EEPROM values
// as "eeprom.txt" in a new folder "update-backups/<name>-<yyyyMMdd-hhmmss>"
// under the application data folder (a folder of the same second gets a
// suffix, so no copy is ever written over). The files are written into
// "<folder>.part", renamed to the folder once both are in, so a folder
// without ".part" always holds a whole copy. Returns the folder, or an empty
// text (and no folder) when the name is not a plain name or a file could not
// be written.
QString saveCopy(const QString &name, const QByteArray &script, const QMap<int, qint32> *eeprom);

// Removes the ".part" folders that a copy cut short (a kill, a crash) left
// in `root`, the backups' folder; saveCopy() calls it before it writes.
// Returns how many were removed.
int removeUnfinishedCopies(const QString &root);

} // namespace ScriptBackup

#endif // BRINDLOW_CONFIG_MIGRATION_SCRIPTBACKUP_H
