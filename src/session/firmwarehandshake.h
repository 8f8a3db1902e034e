#ifndef BRINDLOW_SESSION_FIRMWAREHANDSHAKE_H
#define BRINDLOW_SESSION_FIRMWAREHANDSHAKE_H

#include "links/link.h"
#include "protocol/datatypes.h"

#include <QObject>
#include <QString>

#include <functional>

class Commands;
class ConfigParams;
class ParameterSetLoader;
struct SessionSettings;

// The firmware-version handshake: from the first version reply on a link it
// decides everything that follows (CAN target restore, limited mode and the
// commands a partly compatible firmware accepts, which parameter files fit,
// what the user is told) and records the firmware texts others show. What it
// tells the user leaves through its signals.
class FirmwareHandshake : public QObject
{
    Q_OBJECT

public:
    static constexpr int canRestoreProbeTimeoutMs = 1500;

    // What the handshake needs of the session.
    class Seam
    {
    public:
        virtual ~Seam() = default;
        // The firmware-received state the link timer and the pages see.
        virtual bool fwReceived() const = 0;
        virtual void setFwReceived(bool received) = 0;
        // A procedure switches the forwarding target itself (the link
        // timer's ignore state): a firmware reply may then answer a request
        // sent to the target before the switch.
        virtual bool targetHeldByProcedure() const = 0;
        // Gives the link up after a firmware this build cannot talk to.
        virtual void disconnectLink() = 0;
        virtual Link::Kind linkKind() const = 0;
        virtual bool uploadRunning() const = 0;
        // Asks controller `canId` (-1 the connected one) for its firmware
        // without running the handshake; true when it answered in time.
        virtual bool probeFirmware(FW_RX_PARAMS *params, int canId, int timeoutMs) = 0;
        // Counted on every link change and every disconnect.
        virtual int connectionCount() const = 0;
        // Reads what the accepted board carries (its custom configurations
        // and QML) over the connection `connection` (a connectionCount())
        // that sent its firmware reply; firmware replies meanwhile run no
        // handshake.
        virtual void readDeviceContent(const FW_RX_PARAMS &params, int connection) = 0;
    };

    // While a Hold lives, firmware-version replies do not run the handshake,
    // so a procedure can ask for the version itself. Holds nest.
    class Hold
    {
    public:
        explicit Hold(FirmwareHandshake *handshake)
            : mHandshake(handshake)
        {
            ++mHandshake->mHolds;
        }
        ~Hold() { --mHandshake->mHolds; }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        FirmwareHandshake *mHandshake;
    };

    // `notes` holds the known issues of firmware versions.
    FirmwareHandshake(Seam &seam, Commands *commands, ParameterSetLoader *sets, ConfigParams *notes,
                      SessionSettings &prefs, QObject *parent = nullptr);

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

Q_SIGNALS:
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);

private:
    bool tryRestoreCanTarget();
    bool ensureSupportedList(QList<QPair<int, int>> &supported);
    QString versionStatus(const FW_RX_PARAMS &params, const QString &spacedUuid) const;
    void showFirmwareNotes(const FW_RX_PARAMS &params);
    void giveUp();

    Seam &mSeam;
    Commands *mCommands;
    ParameterSetLoader *mSets;
    ConfigParams *mNotes;
    SessionSettings &mPrefs;
    int mHolds = 0;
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
