#ifndef BRINDLOW_SESSION_FIRMWAREUPLOADER_H
#define BRINDLOW_SESSION_FIRMWAREUPLOADER_H

#include <QByteArray>

// What the session asks of the firmware upload. The procedure lives in a
// higher area; the session owns one through this interface and its
// invokable upload operations forward to it.
class FirmwareUploader
{
public:
    virtual ~FirmwareUploader() = default;

    // Uploads `image` (changed in place) to the connected controller, or to
    // every controller on its CAN bus; true when the board confirmed it all.
    virtual bool upload(QByteArray &image, bool isBootloader, bool toAllOnCan, bool useLzo,
                        bool disconnectAfter) = 0;
};

#endif // BRINDLOW_SESSION_FIRMWAREUPLOADER_H
