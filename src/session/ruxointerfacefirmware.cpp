// The session's firmware upload members: they forward to the procedure the
// application installs and keep the state the link timer relays.
#include "ruxointerface.h"

#include "session/firmwareuploader.h"
#include "session/sessionlog.h"

RuxoInterface::FirmwareUploaderFactory &RuxoInterface::firmwareUploaderFactory()
{
    static FirmwareUploaderFactory factory;
    return factory;
}

void RuxoInterface::setFirmwareUploaderFactory(FirmwareUploaderFactory factory)
{
    firmwareUploaderFactory() = std::move(factory);
}

bool RuxoInterface::fwUpload(QByteArray &data, bool isBootloader, bool fwdCan, bool isLzo,
                             bool disconnectAfter)
{
    if (!mUploader && firmwareUploaderFactory())
        mUploader.reset(firmwareUploaderFactory()(this));
    if (!mUploader) {
        qCWarning(lcSession) << "No firmware upload is installed; nothing was uploaded";
        return false;
    }
    return mUploader->upload(data, isBootloader, fwdCan, isLzo, disconnectAfter);
}

void RuxoInterface::reportFwUpload(const QString &status, double progress, bool isOngoing)
{
    mUpload.status = status;
    Q_EMIT fwUploadStatus(status, progress, isOngoing);
}
