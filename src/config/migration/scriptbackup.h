#ifndef BRINDLOW_CONFIG_MIGRATION_SCRIPTBACKUP_H
#define BRINDLOW_CONFIG_MIGRATION_SCRIPTBACKUP_H

#include <QMap>
#include <QString>

// The text form of a board's EEPROM values, shared by the migration store and
// the backup copies taken before a firmware update.
class ScriptBackup
{
public:
    // One line "address value\n" per entry in ascending address order.
    static QString toText(const QMap<int, qint32> &values);

    // Reads the text back. Lines that are not two fields are skipped, a field
    // that is not a decimal number reads as 0, the value keeps its low 32 bits
    // (so 4294967295 reads as -1) and a repeated address keeps its last value.
    static QMap<int, qint32> fromText(const QString &text);
};

#endif // BRINDLOW_CONFIG_MIGRATION_SCRIPTBACKUP_H
