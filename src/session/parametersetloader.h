#ifndef BRINDLOW_SESSION_PARAMETERSETLOADER_H
#define BRINDLOW_SESSION_PARAMETERSETLOADER_H

#include <QString>

class RuxoInterface;

// Replaces the session's motor, app and info parameter sets together from one
// parameter folder, so that their layout matches the controller's firmware.
class ParameterSetLoader
{
public:
    static constexpr int fwReplyTimeoutMs = 4000;

    // Loads "parameters_mcconf.xml", "parameters_appconf.xml" and "info.xml"
    // of `configDir` (a folder name, not a path). False, and nothing changed,
    // when one of the three is missing.
    static bool configLoadDir(RuxoInterface *ruxo, const QString &configDir);
    // Loads the folder serving this firmware version; false when none does.
    static bool configLoad(RuxoInterface *ruxo, int fwMajor, int fwMinor);
    // Loads the newest supported firmware's folder.
    static bool configLoadLatest(RuxoInterface *ruxo);
    // Asks the controller for its version and makes the sets serve it;
    // `uuidRx` receives the controller's identifier (24 hex digits).
    static bool configLoadCompatible(RuxoInterface *ruxo, QString &uuidRx);
};

#endif // BRINDLOW_SESSION_PARAMETERSETLOADER_H
