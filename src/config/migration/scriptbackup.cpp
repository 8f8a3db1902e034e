/*
 * Keeps copies of a board's script, with its EEPROM values if there are any, in time-stamped
 * folders under the application's data location. Each save first clears leftovers of interrupted
 * ones, then writes into a temporary folder and renames it at the end. The EEPROM values are
 * stored as text, one address and value per line.
 */
#include "config/migration/scriptbackup.h"

#include "config/configlog.h"
#include "config/configutility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

// A copy's folder while its files are written.
const QString unfinishedSuffix = QStringLiteral(".part");

} // namespace

// The map is sorted, so lines come out by ascending address, as in "3 -1".
QString ScriptBackup::toText(const QMap<int, qint32> &values)
{
    QString text;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text += QStringLiteral("%1 %2\n").arg(it.key()).arg(it.value());
    return text;
}

QMap<int, qint32> ScriptBackup::fromText(const QString &text)
{
    QMap<int, qint32> values;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 2)
            continue;
        const int address = fields.at(0).toInt();
        const qint64 value = fields.at(1).toLongLong();
        // Keeps the low 32 bits, so a value written as unsigned reads back as the same signed one:
        // both 4294967295 and -1 give -1.
        values.insert(address, qint32(quint32(quint64(value) & 0xffffffffu)));
    }
    return values;
}

// Returns the finished folder, or an empty string on failure. A null eeprom writes no eeprom.txt,
// while an empty map writes an empty one.
QString ScriptBackup::saveCopy(const QString &name, const QByteArray &script, const QMap<int, qint32> *eeprom)
{
    // The name comes from a board: it must not lead out of the backups' folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String(".."))) {
        qCWarning(lcConfig) << "No script copy kept: not a plain board name:" << name;
        return {};
    }
    const QString root =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/update-backups");
    // This must come before the new folder is created, since it removes every unfinished folder
    // under the root.
    removeUnfinishedCopies(root);
    const QString base = root + QLatin1Char('/') + name + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString folder = base;
    // The stamp has a resolution of one second, so a second copy within it gets "-2", the next
    // "-3".
    for (int n = 2; QFileInfo::exists(folder) || QFileInfo::exists(folder + unfinishedSuffix); ++n)
        folder = base + QLatin1Char('-') + QString::number(n);

    // Both files go into "<folder>.part", which becomes the copy in one
    // rename: a kill or a full disk never leaves a copy without its EEPROM
    // values, which would read as a board that had none.
    const QString part = folder + unfinishedSuffix;
    if (!QDir().mkpath(part)) {
        qCWarning(lcConfig) << "No script copy kept: could not create" << part;
        return {};
    }
    bool written = ConfigUtility::writeFileAtomically(part + QStringLiteral("/script.bin"), script);
    if (written && eeprom)
        written = ConfigUtility::writeFileAtomically(part + QStringLiteral("/eeprom.txt"),
                                                     toText(*eeprom).toUtf8());
    if (!written || !QDir().rename(part, folder)) {
        qCWarning(lcConfig) << "No script copy kept: could not write" << folder;
        QDir(part).removeRecursively();
        return {};
    }
    return folder;
}

// Returns how many folders were removed completely; a missing root gives 0.
int ScriptBackup::removeUnfinishedCopies(const QString &root)
{
    const QDir dir(root);
    // Hidden entries are included because a board name may start with a dot.
    const QStringList unfinished = dir.entryList({QLatin1Char('*') + unfinishedSuffix},
                                                 QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    int removed = 0;
    for (const QString &name : unfinished)
        removed += QDir(dir.filePath(name)).removeRecursively() ? 1 : 0;
    return removed;
}
