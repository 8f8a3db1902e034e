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
// last handshake, the CAN bus, the user's messages and the upload state.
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
    void showDialog(const QString &title, const QString &text);

    // The upload state the link timer relays and the pages read.
    double progress() const;
    void setProgress(double progress);
    QString status() const;
    void setBootloader(bool isBootloader);
    bool cancelRequested() const;
    void setCancelRequested(bool requested);
    bool entered() const;
    void setEntered(bool entered);
    // Sets the status and tells the pages with `progress`.
    void report(const QString &status, double progress, bool isOngoing);

Q_SIGNALS:
    // The link to the controller went down.
    void linkLost();

private:
    RuxoInterface *mRuxo;
    UploadTiming *mTiming;
};

#endif // BRINDLOW_FIRMWARE_UPLOADTARGET_H
