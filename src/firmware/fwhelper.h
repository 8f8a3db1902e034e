#ifndef BRINDLOW_FIRMWARE_FWHELPER_H
#define BRINDLOW_FIRMWARE_FWHELPER_H

#include "protocol/datatypes.h"

#include <QObject>
#include <QVariantMap>

class RuxoInterface;

// Behind the firmware page: lists the hardware groups, images, bootloaders
// and archived versions the downloaded packs hold, reads an image file (raw
// or Intel HEX) and starts its upload through the session.
class FwHelper : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 largestFile = 8000000;

    explicit FwHelper(QObject *parent = nullptr);

    Q_INVOKABLE QVariantMap getHardwares(const FW_RX_PARAMS &params, const QString &hw);
    Q_INVOKABLE QVariantMap getFirmwares(const QString &hw);
    Q_INVOKABLE QVariantMap getBootloaders(const FW_RX_PARAMS &params, const QString &hw);
    Q_INVOKABLE QVariantMap getArchiveDirs();
    Q_INVOKABLE QVariantMap getArchiveFirmwares(const QString &fwPath, const FW_RX_PARAMS &params);
    // False when the upload did not start or failed; uploadFailure() says
    // why when the file was at fault (the upload's own refusals come as
    // FirmwareUpload::failed).
    Q_INVOKABLE bool uploadFirmwareV2(const QString &filename, RuxoInterface *ruxo, bool isBootloader,
                                      bool checkName, bool fwdCan, bool autoDisconnect);
    Q_INVOKABLE QString uploadFailure() const { return mUploadFailure; }
    Q_INVOKABLE bool uploadFirmware(const QString &filename, RuxoInterface *ruxo, bool isBootloader,
                                    bool checkName, bool fwdCan);
    Q_INVOKABLE bool uploadFirmwareSingleShotTimer(const QString &filename, RuxoInterface *ruxo,
                                                   bool isBootloader, bool isIncluded, bool fwdCan,
                                                   const QString &blFilename);
    Q_INVOKABLE void reloadLatest();
    Q_INVOKABLE QString fwDlText(RuxoInterface *ruxo);
    Q_INVOKABLE QString cycNote(const QString &hw);

    // 0 no firmware pack, 1 a pack without a group for this hardware, 2 found.
    int listState() const { return mListState; }

    // Reads a firmware file as the page chose it ("file:" URLs too): the
    // image, or an empty array with `error` set.
    static QByteArray readImageFile(const QString &fileName, bool checkName, QString *error);

Q_SIGNALS:
    // The upload started by uploadFirmwareSingleShotTimer ended; `why` as
    // uploadFailure() gives it.
    void fwUploadRes(bool res, bool isBootloader, const QString &why);

private:
    int mListState = 0;
    QString mUploadFailure;
    QString mCycNote;
};

// The interface of an ESP32 flashing tool: nothing here can reach one.
class Esp32Flash : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE bool connectEsp(const QString &) { return false; }
    Q_INVOKABLE bool flashFirmware(const QByteArray &, quint64) { return false; }
    Q_INVOKABLE bool eraseFlash(quint64, quint64) { return false; }
    Q_INVOKABLE bool isBuiltinUsb() { return false; }
    Q_INVOKABLE bool isEspConnected() { return false; }
    Q_INVOKABLE bool disconnectEsp() { return true; }
    Q_INVOKABLE quint64 getBootloaderOffset() { return 0; }
    Q_INVOKABLE int getTarget() { return 14; }
    Q_INVOKABLE QString getTargetName() { return {}; }

Q_SIGNALS:
    void flashProgress(double prog);
    void stateUpdate(const QString &text);
};

#endif // BRINDLOW_FIRMWARE_FWHELPER_H
