#ifndef BRINDLOW_PACKAGES_UPDATESCRIPTS_H
#define BRINDLOW_PACKAGES_UPDATESCRIPTS_H

#include <QString>
#include <QStringList>

#include <functional>

class RuxoInterface;

// The scripts, packages and EEPROM values of the boards around a firmware
// update: added to each board's settings snapshot before the upload, put
// back on the board after an accepted restore, and, when the upload failed,
// kept on disk for every board and put back on the connected one.
class UpdateScripts
{
public:
    static constexpr int probeTimeoutMs = 4000;

    // Gives the session's settings migration its script part.
    static void attach(RuxoInterface *ruxo);
    // Reads the script or packages and the EEPROM slots of the board the
    // session targets into the snapshot of `key`, telling `step` how much is
    // done before each read; when it says to stop, nothing more is read or
    // kept.
    static void snapshot(RuxoInterface *ruxo, const QString &key,
                         const std::function<bool(double done)> &step = {});
    // After an upload that did not take place: a copy on disk of every saved
    // script of `keys`, and the connected board's put back.
    static void failedUpload(RuxoInterface *ruxo, const QStringList &keys);
};

#endif // BRINDLOW_PACKAGES_UPDATESCRIPTS_H
