#ifndef BRINDLOW_FIRMWARE_UPLOADTARGET_H
#define BRINDLOW_FIRMWARE_UPLOADTARGET_H

#include "protocol/datatypes.h"

#include <QList>
#include <QObject>
#include <QString>

class Commands;
class RuxoInterface;
class UploadTiming;

// What an upload needs of the session: the command layer, the link, the
// last handshake, the CAN bus and the upload state; and the one way its steps
// say why it stopped (`failed`).
class UploadTarget : public QObject
{
    Q_OBJECT

public:
    explicit UploadTarget(RuxoInterface *ruxo, UploadTiming *timing, QObject *parent = nullptr);

    Commands *commands() const;
    UploadTiming *timing() const { return mTiming; }
    bool linkOpen() const;
    FW_RX_PARAMS lastFirmware() const;
    bool probeFirmware(FW_RX_PARAMS *params, int timeoutMs);
    QList<int> scanCan();
    bool ignoringCanChanges() const;
    void setIgnoreCanChanges(bool ignore);
    void disconnectLink();
    bool isFriend() const;
    // Tells why the upload stops, under the title the user reads it with;
    // the reason becomes the status, which the session tells again at the
    // upload's end (else the step before the refusal would stand there).
    void refuse(const QString &title, const QString &why)
    {
        mStatus = why;
        Q_EMIT failed(title, why);
    }

    // The upload state the session's link timer relays and the pages read.
    // -1 while no upload runs, else 0 to 1.
    double progress() const { return mProgress; }
    void setProgress(double progress) { mProgress = progress; }
    QString status() const { return mStatus; }
    // The running or last upload is a bootloader image.
    bool isBootloader() const { return mBootloader; }
    void setBootloader(bool isBootloader) { mBootloader = isBootloader; }
    bool cancelRequested() const { return mCancelRequested; }
    void setCancelRequested(bool requested) { mCancelRequested = requested; }
    // From the start to the end of the session's fwUpload().
    bool entered() const { return mEntered; }
    void setEntered(bool entered) { mEntered = entered; }
    // Sets the status and tells the pages with `progress`.
    void report(const QString &status, double progress, bool isOngoing);

Q_SIGNALS:
    // The link to the controller went down.
    void linkLost();
    void failed(const QString &title, const QString &why);

private:
    RuxoInterface *mRuxo;
    UploadTiming *mTiming;
    double mProgress = -1.0;
    QString mStatus = QStringLiteral("FW Upload Status");
    bool mBootloader = false;
    bool mCancelRequested = false;
    bool mEntered = false;
};

#endif // BRINDLOW_FIRMWARE_UPLOADTARGET_H
