/*
 * Turns the record's bit names into labels and visibility flags, and converts between an int and a
 * list of ticks. update() rebuilds both lists together, so they stay the same length, and the
 * count and height follow from them.
 */
#include "config/parameditorbits.h"

#include <algorithm>

ParamEditorBits::ParamEditorBits(QObject *parent)
    : ParamEditorTarget(parent)
{
    // The base constructor does not call update(), so the lists are first filled here.
    update();
}

void ParamEditorBits::update()
{
    mLabels = labelsFor(record().enumNames);
    mShown.clear();
    for (const QString &label : std::as_const(mLabels))
        mShown.append(label.toLower() != QLatin1String("unused"));
    Q_EMIT layoutChanged();
}

QStringList ParamEditorBits::labelsFor(const QStringList &bitNames)
{
    QStringList labels;
    // Names past the eighth are dropped.
    for (int bit = 0; bit < bitCount; ++bit)
        labels.append(bit < bitNames.size() ? bitNames.at(bit) : QStringLiteral("B%1").arg(bit));
    return labels;
}

int ParamEditorBits::shownCount() const
{
    return int(std::count(mShown.cbegin(), mShown.cend(), true));
}

bool ParamEditorBits::isSet(int value, int bit)
{
    return bit >= 0 && bit < bitCount && (value >> bit) & 1;
}

int ParamEditorBits::valueOf(const QVariantList &checked)
{
    int value = 0;
    for (int bit = 0; bit < std::min(int(checked.size()), bitCount); ++bit) {
        if (checked.at(bit).toBool())
            value |= 1 << bit;
    }
    return value;
}

int ParamEditorBits::heightFor(int boxes)
{
    // Rounds up to whole rows: 5 boxes give 3 rows and a height of 200; no boxes still give 120.
    const int rows = (std::max(boxes, 0) + 1) / 2;
    return 120 + 40 * std::max(0, rows - 1);
}
