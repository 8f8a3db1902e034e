#ifndef BRINDLOW_SESSION_FIRMWAREHANDSHAKE_H
#define BRINDLOW_SESSION_FIRMWAREHANDSHAKE_H

#include "protocol/datatypes.h"

#include <QObject>
#include <QString>

#include <functional>

class RuxoInterface;

// The firmware-version handshake: from the first version reply on a link it
// decides everything that follows (CAN target restore, limited mode and the
// commands a partly compatible firmware accepts, which parameter files fit,
// what the user is told) and records the firmware texts others show.
class FirmwareHandshake : public QObject
{
    Q_OBJECT

public:
    static constexpr int canRestoreProbeTimeoutMs = 1500;

    explicit FirmwareHandshake(RuxoInterface *session);

    void run(const FW_RX_PARAMS &params);
    // The last link closed: the CAN target restore may be tried again.
    void linkClosed() { mRestoreTried = false; }

    FW_RX_PARAMS lastParams() const { return mLast; }
    QString firmwareText() const { return mFirmwareText; }
    bool configurationSupported() const { return mConfigurationSupported; }
    bool blockFwSwap() const { return mBlockFwSwap; }
    void setBlockFwSwap(bool block) { mBlockFwSwap = block; }
    // Identifier of the board the link itself reaches (upper-case hex).
    QString localUuid() const { return mLocalUuid; }
    QString connectedUuid() const { return mConnectedUuid; }
    QPair<int, int> firmwareVersion() const { return mVersion; }
    QString hardwareName() const { return mHardware; }

    // Whether a configuration migration waits for the board with this key;
    // the migration store installs the answer.
    std::function<bool(const QString &key)> migrationPending;

private:
    bool tryRestoreCanTarget();
    bool ensureSupportedList(QList<QPair<int, int>> &supported);
    QString versionStatus(const FW_RX_PARAMS &params, const QString &spacedUuid) const;
    void showFirmwareNotes(const FW_RX_PARAMS &params);

    RuxoInterface *mSession;
    FW_RX_PARAMS mLast;
    QString mFirmwareText = QStringLiteral("x.x");
    QString mConnectedUuid;
    QString mLocalUuid;
    bool mRestoreTried = false;
    bool mBlockFwSwap = false;
    bool mConfigurationSupported = false;
    QPair<int, int> mVersion{-1, -1};
    QString mHardware;
};

#endif // BRINDLOW_SESSION_FIRMWAREHANDSHAKE_H
