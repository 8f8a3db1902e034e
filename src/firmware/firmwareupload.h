#ifndef BRINDLOW_FIRMWARE_FIRMWAREUPLOAD_H
#define BRINDLOW_FIRMWARE_FIRMWAREUPLOAD_H

#include "session/firmwareuploader.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class RuxoInterface;
class UploadTarget;
class UploadTiming;

// Puts a firmware or bootloader image onto the connected controller, or on
// every controller of its CAN bus: every refusal (header, sizes, empty image,
// compression, hardware check) comes before the erase; then the erase, the
// header and the acknowledged chunks, and the jump into the bootloader.
// Each session has one, made on first use; QML reaches the session's as the
// `FwUpload` singleton for the upload's progress, status and cancel. An
// upload that is refused or stops says why with `failed`, whoever started
// it; the page shows it.
class FirmwareUpload : public QObject, public FirmwareUploader
{
    Q_OBJECT

public:
    static constexpr int chunkSize = 384;
    static constexpr qsizetype smallestCompressed = 393209; // too big for the bootloader as it is
    static constexpr qsizetype largestCompressed = 699999;
    static constexpr qsizetype largestImage = 8000000;
    static constexpr int probeTimeoutMs = 4000;
    static constexpr int lzoRetriesBeforeGivingUp = 3;

    // The snapshot of the boards' settings around an update, installed
    // from above: `snapshot` returns the keys of the boards it newly took,
    // telling `step` how much of it is done before each of its reads and
    // stopping when `step` says so; `failed` is told the keys after an
    // upload that did not take place. When a
    // snapshot could not be stored (ConfigMigration::notSaved), the update
    // would lose those settings with the next start of the Tool:
    // `goOnUnsaved` asks the user, true to update anyway; without it the
    // upload stops.
    struct Migration
    {
        using Step = std::function<bool(double done)>;
        std::function<QStringList(RuxoInterface *ruxo, bool toAllOnCan, const Step &step)> snapshot;
        std::function<void(RuxoInterface *ruxo, const QStringList &keys)> failed;
        std::function<bool(const QString &title, const QString &text)> goOnUnsaved;
    };
    static void setMigration(Migration migration);
    // Makes the session create one upload each (the application calls this).
    static void install();
    // The session's upload, made now if need be; null when none is installed.
    static FirmwareUpload *of(RuxoInterface *ruxo);

    // `timing` may be null for real clocks and waits.
    explicit FirmwareUpload(RuxoInterface *ruxo, std::unique_ptr<UploadTiming> timing = {});
    ~FirmwareUpload() override;

    bool upload(QByteArray &image, bool isBootloader, bool toAllOnCan, bool useLzo,
                bool disconnectAfter) override;
    double progress() const override;
    QString status() const override;
    bool isBootloader() const override;
    bool entered() const override;

    // Uploads a firmware image through the session's entry (fwUpload).
    Q_INVOKABLE bool fwUpdate(QByteArray data);
    // Asks the running upload to stop after the chunk in flight.
    Q_INVOKABLE void fwUploadCancel();
    Q_INVOKABLE double getFwUploadProgress() const { return progress(); }
    Q_INVOKABLE QString getFwUploadStatus() const { return status(); }
    Q_INVOKABLE bool isCurrentFwBootloader() const { return isBootloader(); }
    // True while the session's fwUpload() runs, its snapshot and
    // failed-update handling included.
    Q_INVOKABLE bool isFwUploadRunning() const { return entered(); }

Q_SIGNALS:
    // An upload was refused or stopped, under the title the user reads it
    // with ("Firmware too big", "Firmware Upload"...). Told before the
    // upload call returns false.
    void failed(const QString &title, const QString &why);

private:
    // The snapshot of the boards the upload reaches, shown as the upload's
    // first step, which Cancel stops; false when it was stopped (nothing is
    // kept then).
    bool takeSnapshots(bool toAllOnCan, QStringList *keys);
    // False when a snapshot of `keys` could not be stored and the user
    // chose to stop.
    bool goOnWithSnapshots(const QStringList &keys);
    bool uploadImage(QByteArray &image, bool isBootloader, bool toAllOnCan, bool useLzo,
                     bool disconnectAfter);
    bool refuseBeforeErase(const QByteArray &image, bool isBootloader, bool *compress);
    bool checkCanHardware();
    bool writeChunks(const QByteArray &image, quint32 start, bool isBootloader, bool toAllOnCan, bool lzo,
                     qsizetype sizeAsSent);
    bool fail();
    bool failChunk(quint32 address, int result);

    static Migration &migration();

    RuxoInterface *mRuxo;
    std::unique_ptr<UploadTiming> mTiming;
    std::unique_ptr<UploadTarget> mTarget;
    int mRetries = 0;
};

#endif // BRINDLOW_FIRMWARE_FIRMWAREUPLOAD_H
