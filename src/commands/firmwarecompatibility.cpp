/*
 * Turns a reported firmware version into allowances, a list of accepted command ids and a
 * handshake verdict. The functions keep no state, and versions compare as pairs, so 3.100 is newer
 * than 3.59. The id list comes from the command table's rules.
 */
#include "firmwarecompatibility.h"

#include "commands/commandtable.h"

#include "protocol/datatypes.h"

#include <algorithm>

namespace {

// Builds that renumbered their commands accept none of the table's ids.
bool renumbered(FirmwareCompatibility::Version version)
{
    using Version = FirmwareCompatibility::Version;
    // Both ranges include their ends: 3.103 is renumbered, 3.104 is not.
    return (version >= Version(3, 100) && version <= Version(3, 103)) ||
           (version >= Version(23, 34) && version <= Version(23, 46));
}

} // namespace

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

QList<int> FirmwareCompatibility::compatibilityCommands(Version version, int hwType, bool hasParameterFiles)
{
    QList<int> ids;
    if (renumbered(version))
        return ids;
    for (const CommandTable::Command &command : CommandTable::all()) {
        const CommandTable::Limited &limited = command.limited;
        const Version since(limited.major, limited.minor);
        bool accepted = false;
        switch (limited.rule) {
        case CommandTable::Limited::Since:
            accepted = version >= since;
            break;
        case CommandTable::Limited::MotorControllerWithFiles:
            accepted = hwType == HW_TYPE_RUXO && hasParameterFiles;
            break;
        case CommandTable::Limited::CustomModuleSince:
            accepted = hwType == HW_TYPE_CUSTOM_MODULE && version >= since;
            break;
        // Always, Never and the two allowance rules add no id here; LimitedModeFilter handles
        // Always and the allowances itself.
        default:
            break;
        }
        if (accepted)
            ids.append(command.id);
    }
    return ids;
}

FirmwareCompatibility::Version FirmwareCompatibility::newest(const QList<Version> &versions)
{
    // max_element returns the end iterator for an empty list, which must not be dereferenced. Any
    // valid version then counts as Newer than (-1, -1).
    if (versions.isEmpty())
        return {-1, -1};
    return *std::max_element(versions.cbegin(), versions.cend());
}

FirmwareCompatibility::Verdict FirmwareCompatibility::verdict(Version version, Version newest,
                                                              const QList<Version> &supported)
{
    if (version.first < 0)
        return Verdict::Invalid;
    // Tested before the supported list, which may have gained this version during the handshake:
    // with 6.2 as newest, 6.5 stays Newer even if the list now contains it.
    if (version > newest)
        return Verdict::Newer;
    if (supported.contains(version))
        return Verdict::Supported;
    // Reached only without parameter files, so a listed version below 1.1 is still Supported.
    if (version < Version(1, 1))
        return Verdict::TooOld;
    return Verdict::OlderLimited;
}
