#ifndef BRINDLOW_FIRMWARE_FLASHERASER_H
#define BRINDLOW_FIRMWARE_FLASHERASER_H

#include "protocol/datatypes.h"

#include <QCoreApplication>
#include <QString>

class UploadTarget;

// Erases the area an image is written to: the new-app area before a
// firmware image, the bootloader area before a bootloader. Each erase waits
// for the controller's answer in a nested event loop and reports through the
// upload status; a link that drops ends the wait at once.
class FlashEraser
{
    Q_DECLARE_TR_FUNCTIONS(FlashEraser)

public:
    static constexpr int newAppTimeoutMs = 90000;
    static constexpr int bootloaderTimeoutMs = 20000;

    explicit FlashEraser(UploadTarget *target)
        : mTarget(target)
    {
    }

    bool eraseNewApp(bool toAllOnCan, quint32 imageSize);
    bool eraseBootloader(bool toAllOnCan);

    // Where a bootloader image starts, by the hardware of the last handshake.
    static quint32 bootloaderStart(HW_TYPE hwType, const QString &hwName);

private:
    enum Result { Confirmed = 1, Refused = -1, TimedOut = -10, LinkLost = -20 };

    bool finish(Result result, const QString &failure);

    UploadTarget *mTarget;
};

#endif // BRINDLOW_FIRMWARE_FLASHERASER_H
