#include "config/migration/scriptbackup.h"

#include "config/configlog.h"
#include "config/configutility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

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
        values.insert(address, qint32(quint32(quint64(value) & 0xffffffffu)));
    }
    return values;
}

QString ScriptBackup::saveCopy(const QString &name, const QByteArray &script, const QMap<int, qint32> *eeprom)
{
    // The name comes from a board: it must not lead out of the backups' folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String(".."))) {
        qCWarning(lcConfig) << "No script copy kept: not a plain board name:" << name;
        return {};
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                         QStringLiteral("/update-backups/") + name + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString folder = base;
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = base + QLatin1Char('-') + QString::number(n);
    if (!QDir().mkpath(folder)) {
        qCWarning(lcConfig) << "No script copy kept: could not create" << folder;
        return {};
    }
    bool written = ConfigUtility::writeFileAtomically(folder + QStringLiteral("/script.bin"), script);
    if (written && eeprom)
        written = ConfigUtility::writeFileAtomically(folder + QStringLiteral("/eeprom.txt"),
                                                     toText(*eeprom).toUtf8());
    if (!written) {
        qCWarning(lcConfig) << "No script copy kept: could not write into" << folder;
        return {};
    }
    return folder;
}
