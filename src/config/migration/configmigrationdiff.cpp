// Differences between a snapshot and the current configuration, and the
// copying of the earlier values back.

#include "config/migration/configmigration.h"
#include "config/migration/migrationcompare.h"

using MigrationCompare::renamedInto;
using MigrationCompare::sameValue;

namespace {

// The longest exact decimal expansion of a double has 1074 fraction digits.
// A description can ask for more (the custom configurations come from the
// board), and formatting billions of digits aborts.
constexpr int maxDecimals = 1074;

// diffOne leaves "now" empty for dropped parameters and "before" empty for added ones, so an empty
// text can mean that this side has no such parameter.
ConfigMigration::Row makeRow(const QString &config, const QString &name, const QString &longName,
                             const QString &before, const QString &now, int kind)
{
    ConfigMigration::Row row;
    row.config = config;
    row.name = name;
    row.longName = longName;
    row.before = before;
    row.now = now;
    row.kind = kind;
    return row;
}

// A name counts as present only when the layout both serializes it and has a record for it. The
// order is passed in so that loops fetch it once rather than for each name.
bool inOrderWithRecord(const QString &name, const QStringList &order, const ConfigParams &set)
{
    return order.contains(name) && set.hasParam(name);
}

} // namespace

// Formats a value with the scale, unit and decimals of its own record, so equal numbers can read
// differently in two layouts and different ones can round to the same text. Equality is therefore
// decided with sameValue and not by comparing these texts.
QString ConfigMigration::valueText(const ConfigParam &param)
{
    switch (param.type) {
    case CFG_T_DOUBLE: {
        // The editor scale is applied before the percentage: 0.25 with a scale of 1 and one
        // decimal reads "25.0 %". The percent sign replaces the record's suffix instead of
        // following it.
        double v = param.valDouble * param.editorScale;
        QString unit = param.suffix;
        if (param.editAsPercentage) {
            v *= 100.0;
            unit = QStringLiteral(" %");
        }
        return QString::number(v, 'f', qBound(0, param.editorDecimalsDouble, maxDecimals)) + unit;
    }
    case CFG_T_QSTRING:
        return param.valString;
    case CFG_T_ENUM:
        // A stored index outside the list of names is shown as its number, so it stays visible and
        // at() is not called out of range.
        if (param.valInt >= 0 && param.valInt < param.enumNames.size())
            return param.enumNames.at(param.valInt);
        return QString::number(param.valInt);
    case CFG_T_BOOL:
        return param.valInt != 0 ? QStringLiteral("on") : QStringLiteral("off");
    case CFG_T_BITFIELD:
        // The cast to unsigned shows the bits as stored: -1 reads 0xffffffff rather than a
        // negative hexadecimal number.
        return QStringLiteral("0x") + QString::number(quint32(param.valInt), 16);
    default:
        return QString::number(param.valInt) + param.suffix;
    }
}

// Builds the rows in two passes: first the old layout's parameters in their order, then those only
// the new layout has. A renamed parameter gives at most one row, under its new name, and equal
// values give none.
QList<ConfigMigration::Row> ConfigMigration::diffOne(const QString &config, ConfigParams &oldSet,
                                                     ConfigParams &newSet)
{
    QStringList consumed;
    // This has to run before the first loop, which uses consumed to keep renamed parameters from
    // being reported as dropped.
    const QMap<QString, ConfigParam> renamed = renamedInto(oldSet, newSet, &consumed);
    const QStringList oldOrder = oldSet.getSerializeOrder();
    const QStringList newOrder = newSet.getSerializeOrder();
    QList<Row> rows;

    for (const QString &name : oldOrder) {
        if (!oldSet.hasParam(name) || consumed.contains(name))
            continue;
        const ConfigParam old = oldSet.getParamCopy(name);
        if (!inOrderWithRecord(name, newOrder, newSet)) {
            rows.append(makeRow(config, name, old.longName, valueText(old), QString(), RowDropped));
            continue;
        }
        const ConfigParam now = newSet.getParamCopy(name);
        // The types are compared first because sameValue picks the member to compare from its
        // first argument alone.
        if (old.type != now.type)
            rows.append(makeRow(config, name, now.longName, valueText(old), valueText(now), RowRetyped));
        else if (!sameValue(old, now))
            rows.append(makeRow(config, name, now.longName, valueText(old), valueText(now), RowChanged));
    }

    for (const QString &name : newOrder) {
        // Names the old layout serializes belong to the first loop; what is left here is either
        // renamed or new.
        if (oldOrder.contains(name) || !newSet.hasParam(name))
            continue;
        const ConfigParam now = newSet.getParamCopy(name);
        // The old value of a renamed parameter was already converted into a copy of the new
        // record, so it is compared and formatted like the current one.
        const auto it = renamed.constFind(name);
        if (it == renamed.cend())
            rows.append(makeRow(config, name, now.longName, QString(), valueText(now), RowAdded));
        else if (!sameValue(*it, now))
            rows.append(makeRow(config, name, now.longName, valueText(*it), valueText(now), RowChanged));
    }
    return rows;
}

// Lists motor rows before app rows. An unknown key gives an empty list, and so does the key of a
// custom snapshot, which diffCustom handles.
QList<ConfigMigration::Row> ConfigMigration::diff(const QString &key, ConfigParams &mcconf,
                                                  ConfigParams &appconf)
{
    const auto s = find(key);
    if (!s || s->custom)
        return {};
    return diffOne(QStringLiteral("Motor"), s->mcconf, mcconf) +
           diffOne(QStringLiteral("App"), s->appconf, appconf);
}

QList<ConfigMigration::Row> ConfigMigration::diffCustom(const QString &key, ConfigParams &custom)
{
    const auto s = find(key);
    if (!s || !s->custom)
        return {};
    const QString label = s->label.isEmpty() ? QStringLiteral("Board") : s->label;
    return diffOne(label, s->customConf, custom);
}

// Copies values in two passes, same names first and then renamed ones, and returns how many
// parameters it changed. The passes cannot write the same parameter twice, since renamedInto
// leaves out new names that the old layout also serializes.
int ConfigMigration::applyOne(ConfigParams &from, ConfigParams &to)
{
    int count = 0;
    const QStringList toOrder = to.getSerializeOrder();
    for (const QString &name : from.getSerializeOrder()) {
        if (!from.hasParam(name) || !inOrderWithRecord(name, toOrder, to))
            continue;
        const ConfigParam source = from.getParamCopy(name);
        const ConfigParam target = to.getParamCopy(name);
        // A retyped parameter keeps its current value, because the old one sits in a different
        // member of the record. Equal values are skipped so that the count covers real changes
        // only.
        if (source.type != target.type || sameValue(source, target))
            continue;
        to.updateParamFromOther(name, source, nullptr);
        ++count;
    }

    // No type check is needed in this pass: each value was converted to the type of the target's
    // own record.
    const QMap<QString, ConfigParam> renamed = renamedInto(from, to, nullptr);
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) {
        if (!to.hasParam(it.key()) || sameValue(it.value(), to.getParamCopy(it.key())))
            continue;
        to.updateParamFromOther(it.key(), it.value(), nullptr);
        ++count;
    }
    return count;
}

// Returns 0 both for an unknown or custom key and when nothing differed, so 0 alone does not tell
// whether a snapshot was found.
int ConfigMigration::apply(const QString &key, ConfigParams &mcconf, ConfigParams &appconf)
{
    const auto s = find(key);
    if (!s || s->custom)
        return 0;
    return applyOne(s->mcconf, mcconf) + applyOne(s->appconf, appconf);
}

int ConfigMigration::applyCustom(const QString &key, ConfigParams &custom)
{
    const auto s = find(key);
    if (!s || !s->custom)
        return 0;
    return applyOne(s->customConf, custom);
}

bool ConfigMigration::isPerBootMeasurement(const QString &name)
{
    return name.startsWith(QLatin1String("foc_offsets_current")) ||
           name.startsWith(QLatin1String("foc_offsets_voltage"));
}

// Returns the names whose values do not match in both sets, in the given order. A name missing
// from either set, or with different types, counts as differing; per-boot measurements are left
// out even then.
QStringList ConfigMigration::differing(const QStringList &names, ConfigParams &a, ConfigParams &b)
{
    QStringList out;
    for (const QString &name : names) {
        if (isPerBootMeasurement(name))
            continue;
        if (a.hasParam(name) && b.hasParam(name)) {
            const ConfigParam pa = a.getParamCopy(name);
            const ConfigParam pb = b.getParamCopy(name);
            if (pa.type == pb.type && sameValue(pa, pb))
                continue;
        }
        out.append(name);
    }
    return out;
}

// Tells a value the board replaced by its own limit from a write that failed. The value read back
// must differ from the written one, repeat on a second read, and lie within the range of the
// written record.
bool ConfigMigration::boardLimited(const ConfigParam &written, const ConfigParam &readBack,
                                   const ConfigParam &readAgain)
{
    if (written.type != readBack.type || readBack.type != readAgain.type)
        return false;
    // Two reads that disagree are not a settled value, so they do not count as a limit.
    if (sameValue(written, readBack) || !sameValue(readBack, readAgain))
        return false;
    switch (written.type) {
    case CFG_T_DOUBLE:
        return readBack.valDouble >= written.minDouble && readBack.valDouble <= written.maxDouble;
    case CFG_T_INT:
        return readBack.valInt >= written.minInt && readBack.valInt <= written.maxInt;
    // For a switch only on turned to off counts as limited; off that reads back as on does not.
    case CFG_T_BOOL:
        return written.valInt != 0 && readBack.valInt == 0;
    default:
        return false;
    }
}

QVariantMap ConfigMigration::rowToMap(const Row &row)
{
    // Indexed by the numeric row kind, so the order must follow the Row constants: 0 gives
    // "changed" and 3 gives "retyped". Other numbers give an empty text.
    static const char *const kinds[] = {"changed", "added", "dropped", "retyped"};
    const QString kind = row.kind >= 0 && row.kind < 4 ? QString::fromLatin1(kinds[row.kind]) : QString();
    return {
        {QStringLiteral("config"), row.config},     {QStringLiteral("name"), row.name},
        {QStringLiteral("longName"), row.longName}, {QStringLiteral("before"), row.before},
        {QStringLiteral("now"), row.now},           {QStringLiteral("kind"), kind},
    };
}
