/*
 * Decides when two configuration values count as equal, and carries values over to parameters that
 * were renamed. The rename mapping walks the old layout, asks the new one for each vanished name
 * and stores the converted value in a copy of the new record. Callers can then treat it like any
 * other record of the new layout.
 */
#include "config/migration/migrationcompare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace MigrationCompare {

bool sameValue(const ConfigParam &a, const ConfigParam &b)
{
    if (a.type == CFG_T_QSTRING)
        return a.valString == b.valString;
    if (a.type != CFG_T_DOUBLE)
        return a.valInt == b.valInt;

    const double diff = std::abs(a.valDouble - b.valDouble);
    const bool scaledWire = a.vTx == CFG_TX_DOUBLE16 || a.vTx == CFG_TX_DOUBLE32;
    // With a scale of 100 one step is 0.01, so values up to that far apart are equal.
    if (scaledWire && a.vTxDoubleScale > 0.0)
        return diff <= 1.0 / a.vTxDoubleScale;
    // For 1000 the bound is 0.001, so 1000.0005 still counts as equal.
    const double bound = std::max(1e-12, 1e-6 * std::max(std::abs(a.valDouble), std::abs(b.valDouble)));
    return diff <= bound;
}

QMap<QString, ConfigParam> renamedInto(ConfigParams &oldSet, ConfigParams &newSet, QStringList *consumed)
{
    QMap<QString, ConfigParam> renamed;
    const QStringList oldOrder = oldSet.getSerializeOrder();
    const QStringList newOrder = newSet.getSerializeOrder();

    for (const QString &oldName : oldOrder) {
        // A name the new layout still serializes was not renamed.
        if (!oldSet.hasParam(oldName) || newOrder.contains(oldName))
            continue;
        const ConfigParam old = oldSet.getParamCopy(oldName);
        double value = 0.0;
        switch (old.type) {
        case CFG_T_DOUBLE:
            value = old.valDouble;
            break;
        case CFG_T_INT:
        case CFG_T_ENUM:
        case CFG_T_BOOL:
        case CFG_T_BITFIELD:
            value = old.valInt;
            break;
        default:
            continue;
        }

        QString newName;
        double newValue = 0.0;
        if (!newSet.renamedParam(oldName, value, &newName, &newValue))
            continue;
        // If the old layout also had the new name, that parameter keeps its own old value.
        if (oldOrder.contains(newName) || !newOrder.contains(newName) || !newSet.hasParam(newName))
            continue;

        ConfigParam converted = newSet.getParamCopy(newName);
        // Clamping comes before the cast, as converting an out-of-range double is undefined.
        // Fractions are cut towards zero: 3.9 becomes 3.
        if (converted.type == CFG_T_DOUBLE)
            converted.valDouble = newValue;
        else
            converted.valInt = qint32(std::clamp(std::trunc(newValue), double(INT32_MIN), double(INT32_MAX)));
        renamed.insert(newName, converted);
        if (consumed)
            consumed->append(oldName);
    }
    return renamed;
}

} // namespace MigrationCompare
