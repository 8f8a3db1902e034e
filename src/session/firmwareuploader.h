#ifndef BRINDLOW_SESSION_FIRMWAREUPLOADER_H
#define BRINDLOW_SESSION_FIRMWAREUPLOADER_H

#include <QByteArray>

#include <QString>

// What the session asks of the firmware upload. The procedure and its state
// live in a higher area, whose object QML reaches for the upload's progress
// and cancel; the session owns one through this interface, starts uploads
// through it (fwUpload) and relays their state on its link timer.
class FirmwareUploader
{
public:
    virtual ~FirmwareUploader() = default;

    // Uploads `image` (changed in place) to the connected controller, or to
    // every controller on its CAN bus; true when the board confirmed it all.
    virtual bool upload(QByteArray &image, bool isBootloader, bool toAllOnCan, bool useLzo,
                        bool disconnectAfter) = 0;

    // -1 while no upload runs, else 0 to 1.
    virtual double progress() const = 0;
    // The last status text.
    virtual QString status() const = 0;
    // The running or last upload is a bootloader image.
    virtual bool isBootloader() const = 0;
    // From the start to the end of the session's fwUpload(), its snapshot
    // and failed-update handling included.
    virtual bool entered() const = 0;
};

#endif // BRINDLOW_SESSION_FIRMWAREUPLOADER_H
