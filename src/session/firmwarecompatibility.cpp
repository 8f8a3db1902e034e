/*
 * Derives from a firmware version which commands, workarounds and verdict apply to a board. The
 * functions keep no state. Versions compare as pairs, major first, so 3.100 ranks above 3.64 and
 * 5.2 below 5.10.
 */
#include "firmwarecompatibility.h"

#include <algorithm>

namespace {

void addRange(QList<int> &ids, int first, int last)
{
    for (int id = first; id <= last; ++id)
        ids.append(id);
}

} // namespace

// Test build 52 of 5.3 gets the power-loss flag, while 5.3 with a test number of 0 does not.
FirmwareCompatibility::Allowances FirmwareCompatibility::allowances(Version version, int isTestFw)
{
    Allowances a;
    a.fwdAllCan = version >= Version(3, 45);
    a.eraseBootloader = version >= Version(3, 59);
    // Builds before 5.3 test build 53 misreport the power-loss limit.
    a.maxPowerLossBug =
        version < Version(5, 3) || (version == Version(5, 3) && isTestFw >= 1 && isTestFw <= 52);
    return a;
}

// The steps add up: 3.52 gets the ids of the 3.47 step plus 64 and 65. From 5.2 on, 86 is in the
// list twice.
QList<int> FirmwareCompatibility::compatibilityCommands(Version version, int hwType, bool hasParameterFiles)
{
    QList<int> ids;
    if (version >= Version(3, 47)) {
        addRange(ids, 4, 12);
        addRange(ids, 19, 51);
        ids << 57 << 58 << 62 << 63;
    }
    if (version >= Version(3, 52))
        ids << 64 << 65;
    if (version >= Version(3, 54))
        addRange(ids, 66, 70);
    if (version >= Version(3, 59))
        ids << 71 << 72;
    if (version >= Version(3, 60))
        addRange(ids, 75, 78);
    if (version >= Version(3, 62))
        ids << 79 << 80;
    if (version >= Version(3, 63))
        addRange(ids, 81, 83);
    if (version >= Version(3, 64))
        ids << 84 << 86;
    if (version >= Version(5, 2))
        addRange(ids, 85, 110);
    if (version >= Version(5, 3))
        addRange(ids, 111, 128);
    if (version >= Version(6, 0)) {
        addRange(ids, 129, 151);
        ids << 166;
    }
    if (version >= Version(7, 0) && hwType == 2)
        ids << 160;
    if (hwType == 0 && hasParameterFiles)
        addRange(ids, 13, 18);

    // Builds that renumbered their commands accept none of the above.
    const bool renumbered = (version >= Version(3, 100) && version <= Version(3, 103)) ||
                            (version >= Version(23, 34) && version <= Version(23, 46));
    // Clearing comes last because 3.100 and 23.34 also pass thresholds above.
    if (renumbered)
        ids.clear();
    return ids;
}

FirmwareCompatibility::Version FirmwareCompatibility::newest(const QList<Version> &versions)
{
    if (versions.isEmpty())
        return {-1, -1};
    return *std::max_element(versions.cbegin(), versions.cend());
}

// The order of the tests matters. An invalid version goes first, as it would otherwise count as
// too old, and a listed version is supported even below 1.1. Unlisted, 1.0 is too old and 1.1 is
// limited. With an empty list `newest` is -1.-1, and any valid version would be Newer.
FirmwareCompatibility::Verdict FirmwareCompatibility::verdict(Version version, Version newest,
                                                              const QList<Version> &supported)
{
    if (version.first < 0)
        return Verdict::Invalid;
    if (version > newest)
        return Verdict::Newer;
    if (supported.contains(version))
        return Verdict::Supported;
    if (version < Version(1, 1))
        return Verdict::TooOld;
    return Verdict::OlderLimited;
}
