#include "config/migration/scriptbackup.h"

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
