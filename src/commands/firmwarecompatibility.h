#ifndef BRINDLOW_COMMANDS_FIRMWARECOMPATIBILITY_H
#define BRINDLOW_COMMANDS_FIRMWARECOMPATIBILITY_H

#include <QList>
#include <QPair>

// What a firmware version lets the command layer do, decided from the version
// a controller reports alone: the allowances of limited mode, the command ids
// a partly compatible firmware accepts, and the verdict of the handshake.
class FirmwareCompatibility
{
public:
    using Version = QPair<int, int>; // (major, minor), compared major first

    enum class Verdict {
        Invalid,      // major below 0: refused
        Newer,        // newer than the newest supported: limited mode
        Supported,    // parameter files exist for it
        TooOld,       // older than 1.1: refused
        OlderLimited, // older, no own parameter files: limited mode
    };

    struct Allowances
    {
        bool fwdAllCan = false;
        bool eraseBootloader = false;
        bool maxPowerLossBug = false;
    };

    static Allowances allowances(Version version, int isTestFw);

    // The command ids a limited firmware of this version and HW_TYPE accepts,
    // in the order of the ids, as the command table gives them. The
    // configuration reads and writes are accepted from a motor controller
    // whose version has parameter files (`hasParameterFiles`).
    static QList<int> compatibilityCommands(Version version, int hwType, bool hasParameterFiles);

    // `newest` is the newest supported version as the handshake took it
    // before it loaded files for this version; `supported` the list after.
    static Verdict verdict(Version version, Version newest, const QList<Version> &supported);

    // The largest pair of the list; (-1, -1) for an empty list.
    static Version newest(const QList<Version> &versions);
};

#endif // BRINDLOW_COMMANDS_FIRMWARECOMPATIBILITY_H
