#ifndef BRINDLOW_VIRTUAL_VIRTUALCONFIGS_H
#define BRINDLOW_VIRTUAL_VIRTUALCONFIGS_H

#include "config/configparams.h"

#include <QByteArray>
#include <QString>

class VByteArray;

// The motor, app and custom configurations of the simulated controller, held
// in memory for the run: current, default and stored copies, the unsaved
// changes a reboot drops, and the custom configuration a LispBM program
// carries in its code.
class VirtualConfigs
{
public:
    static constexpr int customConfigCount = 1;
    // Bounds of the declared length of an embedded custom description.
    static constexpr qint64 minDescriptionLength = 100;
    static constexpr qint64 maxDescriptionLength = 4194304;

    // Loads the motor and app sets, current and default, from the parameter
    // description files; a file that does not load leaves its sets empty.
    void loadMainConfigs(const QString &mcconfXml, const QString &appconfXml);

    // Handles a configuration command (13 to 18, 48, 58, 92 to 95, 149) and
    // returns the reply payload, or empty when the request stays unanswered.
    QByteArray handle(int commandId, VByteArray &body);

    // A reboot drops the changes that were not stored.
    void reboot();

    // Rescans a LispBM payload for a custom description when it changed.
    void updateCustomConfig(const QByteArray &lispPayload);
    // Custom configurations the firmware-version reply announces.
    int announcedCustomConfigs(bool lispRunning) const;
    // The low byte of "controller_id" of the current app configuration.
    int controllerId() const;

    // A description compressed with qCompress embedded anywhere in a LispBM
    // payload, recompressed at level 9, or empty.
    static QByteArray findConfigXml(const QByteArray &code);
    // Inflates a qCompress stream (uint32 big-endian length, then zlib) when it
    // gives exactly `length` bytes (at most maxDescriptionLength), else empty. Stops one byte past `length`,
    // so a small stream that inflates much further costs no more than that.
    static QByteArray uncompressExactly(const QByteArray &compressed, qint64 length);

    ConfigParams &mcconf() { return mMcCurrent; }
    ConfigParams &appconf() { return mAppCurrent; }
    bool mcUnsaved() const { return mMcUnsaved; }
    bool appUnsaved() const { return mAppUnsaved; }

private:
    QByteArray write(int commandId, VByteArray &body);
    QByteArray read(int commandId, VByteArray &body);
    QByteArray readDefault(int commandId);
    QByteArray writeTempLimits(VByteArray &body);
    QByteArray detectAll(VByteArray &body);
    QByteArray customChunk(VByteArray &body) const;
    QByteArray customRead(int commandId, VByteArray &body);
    QByteArray customWrite(VByteArray &body);
    bool customIndexValid(VByteArray &body) const;

    ConfigParams mMcCurrent;
    ConfigParams mMcDefault;
    ConfigParams mAppCurrent;
    ConfigParams mAppDefault;
    ConfigParams mMcStored;
    ConfigParams mAppStored;
    ConfigParams mCustomCurrent;
    ConfigParams mCustomDefault;
    bool mMcUnsaved = false;
    bool mAppUnsaved = false;

    QByteArray mCustomDescription;
    QByteArray mLastLispPayload;
};

#endif // BRINDLOW_VIRTUAL_VIRTUALCONFIGS_H
