// Comparison of two sets and the grouping of parameters into pages and tabs.

#include "config/configlog.h"
#include "config/configparams.h"

#include <cmath>

namespace {

// Group and subgroup lookups ignore case, so "General" finds "general".
bool sameName(const QString &a, const QString &b)
{
    return a.toLower() == b.toLower();
}

// The scale ignores a NaN operand, like std::fmax.
bool floatsDiffer(float a, float b, float tolerance)
{
    // The floor of 1 makes the tolerance relative for large values and absolute for small ones. At
    // 0.0001, values near 1000 may be about 0.1 apart, while values below 1 may differ by 0.0001.
    const float scale = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0f);
    // A NaN on either side makes this comparison false and so counts as no difference.
    return std::fabs(a - b) > tolerance * scale;
}

} // namespace

// Returns names in this set's parameter order. Parameters that the other set lacks or holds as
// another kind are left out, not reported as different; a null set gives an empty list.
QStringList ConfigParams::checkDifference(ConfigParams *other) const
{
    if (other)
        other->ensureDescription();
    ensureDescription();
    QStringList result;
    if (!other)
        return result;
    for (const QString &name : mParamOrder) {
        const ConfigParam *mine = find(name);
        const ConfigParam *theirs = other->find(name);
        if (!mine || !theirs || mine->type != theirs->type)
            continue;

        bool differs = false;
        switch (mine->type) {
        case CFG_T_DOUBLE: {
            // Values sent as scaled 16-bit integers lose precision on the way.
            const float tolerance = mine->vTx == CFG_TX_DOUBLE16 ? 0.01f : 0.0001f;
            // For 10.0 against 10.05 the 16-bit tolerance allows about 0.1, so they match; the
            // other encodings allow about 0.001, so they differ.
            differs = floatsDiffer(float(mine->valDouble), float(theirs->valDouble), tolerance);
            break;
        }
        case CFG_T_INT:
        case CFG_T_ENUM:
        case CFG_T_BOOL:
        case CFG_T_BITFIELD:
            differs = mine->valInt != theirs->valInt;
            break;
        case CFG_T_QSTRING:
            differs = mine->valString != theirs->valString;
            break;
        default:
            break;
        }
        if (differs)
            result.append(name);
    }
    return result;
}

QStringList ConfigParams::getParamGroups() const
{
    ensureDescription();
    QStringList names;
    for (const Group &g : mParamGrouping)
        names.append(g.first);
    return names;
}

QStringList ConfigParams::getParamSubgroups(QString group) const
{
    ensureDescription();
    QStringList names;
    for (const Group &g : mParamGrouping) {
        if (!sameName(g.first, group))
            continue;
        for (const Subgroup &s : g.second)
            names.append(s.first);
        // Only the first group with a matching name is listed, even if a later one shares it.
        break;
    }
    return names;
}

QStringList ConfigParams::getParamsFromSubgroup(QString group, QString subgroup) const
{
    ensureDescription();
    bool groupFound = false;
    // Unlike getParamSubgroups, the search goes on into later groups of the same name when the
    // subgroup is not in the first.
    for (const Group &g : mParamGrouping) {
        if (!sameName(g.first, group))
            continue;
        groupFound = true;
        for (const Subgroup &s : g.second) {
            if (sameName(s.first, subgroup))
                return s.second;
        }
    }
    if (groupFound)
        qCWarning(lcConfig) << "Param subgroup" << subgroup << "not found.";
    else
        qCWarning(lcConfig) << "Param group" << group << "not found.";
    return {};
}

void ConfigParams::addParamGroup(QString groupName)
{
    ensureDescription();
    // Duplicates are not checked, so adding a name twice creates two groups.
    mParamGrouping.append(Group(groupName, {}));
}

// The group must have been added before; otherwise nothing is stored and the result is false. With
// duplicate names the first group receives the subgroup.
bool ConfigParams::addParamSubgroup(QString groupName, QString subgroupName)
{
    ensureDescription();
    for (Group &g : mParamGrouping) {
        if (sameName(g.first, groupName)) {
            g.second.append(Subgroup(subgroupName, {}));
            return true;
        }
    }
    return false;
}

bool ConfigParams::addParamToSubgroup(QString groupName, QString subgroupName, QString paramName)
{
    ensureDescription();
    for (Group &g : mParamGrouping) {
        if (!sameName(g.first, groupName))
            continue;
        for (Subgroup &s : g.second) {
            if (sameName(s.first, subgroupName)) {
                // The name is stored as given, without checking that a record exists for it or
                // that it is already listed.
                s.second.append(paramName);
                return true;
            }
        }
    }
    return false;
}
