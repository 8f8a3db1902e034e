/*
 * Turns the log analysis model's statistics rows and peaks into texts a rider reads. Two fixed
 * tables drive it: one picks, orders and renames statistics rows, the other lists the peak names
 * that have a translation. A row passes through shownRows, which asks hasData whether its value is
 * worth showing; peaks and sprint times are formatted one at a time. Nothing is kept between
 * calls.
 */
#include "ridefigures.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QVariantMap>

#include <cmath>

namespace {

struct Figure
{
    // Compared exactly with a row's "name", so a renamed statistics row silently drops out of the
    // short list.
    const char *row;
    const char *shown;
};

// The statistics rows a rider sees, in order, and their plain names.
const Figure plainFigures[] = {
    {"Total Time", QT_TRANSLATE_NOOP("RideFigures", "Time")},
    {"Distance ABS", QT_TRANSLATE_NOOP("RideFigures", "Distance")},
    {"Distance GNSS", QT_TRANSLATE_NOOP("RideFigures", "Distance by GPS")},
    {"Avg Speed", QT_TRANSLATE_NOOP("RideFigures", "Average speed")},
    {"Wh", QT_TRANSLATE_NOOP("RideFigures", "Energy used")},
    {"Wh Charged", QT_TRANSLATE_NOOP("RideFigures", "Energy back from braking")},
    {"Efficiency", QT_TRANSLATE_NOOP("RideFigures", "Energy per km")},
};

// The log analysis model's peak names, for translation.
const char *const peakNames[] = {
    QT_TRANSLATE_NOOP("RideFigures", "Top speed"),
    QT_TRANSLATE_NOOP("RideFigures", "Most power"),
    QT_TRANSLATE_NOOP("RideFigures", "Most motor current"),
    QT_TRANSLATE_NOOP("RideFigures", "Most battery current"),
    QT_TRANSLATE_NOOP("RideFigures", "Most braking current"),
    QT_TRANSLATE_NOOP("RideFigures", "Lowest voltage"),
    QT_TRANSLATE_NOOP("RideFigures", "Hottest controller"),
    QT_TRANSLATE_NOOP("RideFigures", "Hottest motor"),
};

// The context must stay the one given in the QT_TRANSLATE_NOOP marks, or the lookup finds no
// translation and returns the source text.
QString translated(const char *text)
{
    return QCoreApplication::translate("RideFigures", text);
}

} // namespace

bool RideFigures::hasData(const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty() || v == QLatin1String("-"))
        return false;
    if (v.contains(QLatin1Char(':'))) {
        // "0:00:00" has no digit from 1 to 9 and counts as empty, while "0:04:10" is data.
        static const QRegularExpression nonZeroDigit(QStringLiteral("[1-9]"));
        return v.contains(nonZeroDigit);
    }
    // The number the value starts with; a value that is no number is data.
    static const QRegularExpression leading(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    // Only the leading number decides: "0.00 Wh" reads as 0 and is no data, "12.5 km" is.
    const QRegularExpressionMatch m = leading.match(v);
    return !m.hasMatch() || m.captured(0).toDouble() != 0.0;
}

QVariantList RideFigures::shownRows(const QVariantList &allRows, bool showAll)
{
    if (showAll)
        return allRows;
    QVariantList shown;
    // The table is the outer loop, so its order wins over the order of the incoming rows.
    for (const Figure &figure : plainFigures) {
        for (const QVariant &item : allRows) {
            const QVariantMap row = item.toMap();
            if (row.value(QStringLiteral("name")).toString() != QLatin1String(figure.row))
                continue;
            const QString value = row.value(QStringLiteral("value")).toString();
            if (hasData(value))
                shown.append(QVariantMap{{QStringLiteral("name"), translated(figure.shown)},
                                         {QStringLiteral("value"), value}});
            // The first row with the name settles the figure, even when its value holds no data.
            break;
        }
    }
    return shown;
}

QString RideFigures::peakName(const QString &what)
{
    for (const char *name : peakNames) {
        if (what == QLatin1String(name))
            return translated(name);
    }
    return what;
}

QString RideFigures::peakValue(double value, const QString &unit)
{
    const bool size = unit == QLatin1String("A") || unit == QLatin1String("W");
    const bool whole =
        unit == QLatin1String("km/h") || unit == QStringLiteral("°C") || unit == QLatin1String("W");
    const double shown = size ? std::abs(value) : value;
    QString number = QString::number(shown, 'f', whole ? 0 : 1);
    // Rounding can leave a minus sign before zero: -0.04 V prints as "-0.0" and is shown as "0.0
    // V".
    if (number == QLatin1String("-0") || number == QLatin1String("-0.0"))
        number.remove(0, 1);
    return number + QLatin1Char(' ') + unit;
}

QString RideFigures::sprintTime(double seconds)
{
    return translated(QT_TRANSLATE_NOOP("RideFigures", "%1 s")).arg(seconds, 0, 'f', 1);
}
