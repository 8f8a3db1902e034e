#ifndef BRINDLOW_SESSION_RUXOINTERFACE_H
#define BRINDLOW_SESSION_RUXOINTERFACE_H

#include "links/link.h"
#include "protocol/datatypes.h"
#include "session/blepairings.h"
#include "session/bridges.h"
#include "session/configbackups.h"
#include "session/configreads.h"
#include "session/devicecontent.h"
#include "session/latestvalues.h"
#include "session/limitprofiles.h"
#include "session/preferences.h"
#include "session/releaseserver.h"
#include "session/rememberedlinks.h"
#include "session/rtlogapi.h"
#include "session/sessionsettings.h"
#include "session/settingsmigration.h"
#include "session/speedsources.h"

#include "config/migration/configmigration.h"

#include <QDateTime>
#include <QObject>
#include <QSettings>

#include <functional>
#include <memory>

class CanForwarding;
class ConfigMigration;
class Commands;
class ConfigParams;
class FirmwareHandshake;
class FirmwareProbe;
class FirmwareUploader;
class LayoutResolver;
class LinkManager;
class Packet;
class ParameterSetLoader;
class QTimer;
class BleLink;
class BleUart;
class TcpHubLink;
class TcpLink;
class UdpLink;
class UpdateService;

// The device session: the one object that owns the link to a controller for
// the whole run. It routes every payload between the command layer and the
// open link, runs the firmware-version handshake, keeps the parameter sets
// that fit the controller and remembers the connection preferences. It is a
// facade: the links, the handshake, the layout resolver and the CAN
// forwarding state each live in their own class and see the session only
// through the small seam they declare.
class RuxoInterface : public QObject
{
    Q_OBJECT
    // Session state for bindings. The getters of the same facts stay
    // callable for callers and controller QML; pages bind to these names.
    Q_PROPERTY(bool portConnected READ isPortConnected NOTIFY portConnectedChanged)
    Q_PROPERTY(QString portName READ getConnectedPortName NOTIFY portConnectedChanged)
    Q_PROPERTY(bool fwReceived READ fwRx NOTIFY fwRxChanged)
    Q_PROPERTY(bool limitedMode READ isLimitedMode NOTIFY fwRxChanged)
    Q_PROPERTY(QString firmwareNow READ getFirmwareNow NOTIFY fwRxChanged)
    Q_PROPERTY(bool imperialUnits READ useImperialUnits NOTIFY useImperialUnitsChanged)
    Q_PROPERTY(LatestValues *latest READ latest CONSTANT)

public:
    // Link timer period and the handshake's patience. The timer runs while
    // it has work: without a link, during a handshake or an upload, while a
    // reply is handled where it arrived (it may wait for the next one), and
    // until a change of link or forwarding target is dealt with.
    static constexpr int linkTimerIntervalMs = 20;
    static constexpr int fwRequestEveryTicks = 4;
    static constexpr int fwRequestsBeforeGivingUp = 25;

    // Creates the realtime-data log each interface owns. The application
    // installs it; without one, the log operations report a closed log.
    using RtLogFactory = std::function<RtLogApi *(RuxoInterface *ruxo)>;
    static void setRtLogFactory(RtLogFactory factory);
    // Creates the automatic ride logger each interface owns (a child), in
    // the same way; QML binds its properties.
    using RideLogFactory = std::function<QObject *(RuxoInterface *ruxo)>;
    static void setRideLogFactory(RideLogFactory factory);

    explicit RuxoInterface(QObject *parent = nullptr);
    ~RuxoInterface() override;

    Q_INVOKABLE Commands *commands() const { return mCommands; }
    Q_INVOKABLE ConfigParams *mcConfig() const { return mMcConfig; }
    Q_INVOKABLE ConfigParams *appConfig() const { return mAppConfig; }
    Q_INVOKABLE ConfigParams *infoConfig() const { return mInfoConfig; }
    Q_INVOKABLE ConfigParams *fwConfig() const { return mFwConfig; }

    // Links.
    Q_INVOKABLE void connectTcp(const QString &server, int port);
    Q_INVOKABLE void connectTcpHub(const QString &server, int port, const QString &id, const QString &pass);
    Q_INVOKABLE void connectUdp(const QString &server, int port);
    Q_INVOKABLE void connectVirtual();
    Q_INVOKABLE bool connectSerial(const QString &port, int baudrate = 115200);
    Q_INVOKABLE bool connectCANbus(const QString &backend, const QString &ifName, int bitrate);
    Q_INVOKABLE QVariantList listSerialPorts() const { return {}; }
    Q_INVOKABLE bool reconnectLastPort();
    Q_INVOKABLE bool autoconnect();
    Q_INVOKABLE void disconnectPort();
    Q_INVOKABLE bool isPortConnected() const;
    Q_INVOKABLE QString getConnectedPortName() const;
    Q_INVOKABLE bool isAutoconnectOngoing() const { return false; }
    Q_INVOKABLE double getAutoconnectProgress() const { return mAutoconnectProgress; }
    // The kind that came up last, as stored in "connection_type".
    int connectionType() const;
    // The kind of the open link, Link::KindNone when none is open.
    Link::Kind currentLinkKind() const;
    LinkManager *links() const { return mLinks; }

    // Handshake and firmware state.
    Q_INVOKABLE bool fwRx() const { return mFwRx; }
    // The controller answered with a firmware this build only updates.
    bool isLimitedMode() const;
    Q_INVOKABLE void updateFwRx(bool fwRx);
    // Reads the board again as after a handshake (its scripts or pages changed).
    Q_INVOKABLE void reloadFirmware() { updateFwRx(false); }
    Q_INVOKABLE FW_RX_PARAMS getLastFwRxParams() const;
    Q_INVOKABLE QString getFirmwareNow() const;
    Q_INVOKABLE QVariantList getSupportedFirmwarePairs() const;
    QList<QPair<int, int>> supportedFirmwarePairs() const;
    // Loads the parameter folders into the motor, app and info sets.
    ParameterSetLoader *parameterSets() const { return mSets; }
    // Blocking firmware-version probes of this session's controllers.
    FirmwareProbe *firmwareProbe() const { return mProbe.get(); }
    Q_INVOKABLE QStringList getSupportedFirmwares() const;
    Q_INVOKABLE bool getFwSupportsConfiguration() const;
    Q_INVOKABLE bool isBlockFwSwap() const;
    Q_INVOKABLE void setBlockFwSwap(bool newBlockFwSwap);
    ConfigMigration *configMigration() const { return mMigration.get(); }
    Q_INVOKABLE QString getCycNote() const { return mCycNote; }

    // CAN forwarding. canTmpOverride() begins the pages' override, or only
    // switches its target when it is held; canTmpOverrideEnd() ends it.
    // Scans and probes inside it restore it when they end; closing the link
    // ends every override (see CanForwarding for the nesting).
    Q_INVOKABLE QList<int> scanCan();
    Q_INVOKABLE void canTmpOverride(bool fwdCan, int canId);
    Q_INVOKABLE void canTmpOverrideEnd();
    Q_INVOKABLE bool canTmpOverrideActive() const;
    Q_INVOKABLE int liveController();
    Q_INVOKABLE QList<int> getCanDevsLast() const;
    Q_INVOKABLE void ignoreCanChange(bool ignore);
    Q_INVOKABLE bool isIgnoringCanChanges() const;
    CanForwarding *canForwarding() const { return mCan; }
    // The motor controllers of the vehicle in order (-1 the board the link
    // reaches, else CAN ids); `names` receives their hardware names.
    QList<int> vehicleControllers(QList<QString> *names);

    // What the connected board carries: its custom configurations and QML.
    static constexpr int customConfigRetryMs = 1000;
    Q_INVOKABLE int customConfigNum() const;
    Q_INVOKABLE bool customConfigsLoaded() const;
    Q_INVOKABLE bool customConfigRxDone() const;
    Q_INVOKABLE ConfigParams *customConfig(int configNum) const;
    // The board's own QML pages, for QML (`RuxoIf.deviceContent.qmlHw()`).
    Q_PROPERTY(DeviceContent *deviceContent READ deviceContent CONSTANT)
    DeviceContent *deviceContent() const { return mContent; }

    // Configuration backups and the per-board configuration cache, for QML
    // (`RuxoIf.backups`).
    Q_PROPERTY(ConfigBackups *backups READ backups CONSTANT)
    ConfigBackups *backups() const { return mBackups; }

    // Where a configuration came from. A configuration is kept, and loaded,
    // only for the board the handshake accepted on this link and the target
    // it was accepted on: the target key ("link generation:forwarding:CAN id")
    // tells which board a configuration came from.
    QString configTargetKey() const;
    // The key of the handshake's board, empty while none was accepted.
    QString handshakeTargetKey() const { return mHandshakeKey; }
    // The identifier of the board the handshake accepted (also while the
    // link is down).
    QString handshakeUuid() const;
    // The target each configuration set was last read from.
    QString mcConfigSource() const { return mMcTargetKey; }
    QString appConfigSource() const { return mAppTargetKey; }
    // Whether the motor and app sets hold the controller's values, and the
    // reads the configuration pages ask for (`RuxoIf.configReads`).
    Q_PROPERTY(ConfigReads *configReads READ configReads CONSTANT)
    ConfigReads *configReads() const { return mConfigReads; }
    void setConfigSources(const QString &mc, const QString &app)
    {
        mMcTargetKey = mc;
        mAppTargetKey = app;
    }
    // The target the reply being handled answers, as a target key.
    QString replyTargetKey() const;
    // The reply being handled came from the board the handshake accepted on
    // this link, not through another forwarding target.
    bool configFromHandshakeBoard() const;

    // Settings across a firmware update: the snapshot before an upload, the
    // offer and the verified restore (`RuxoIf.migration`).
    Q_PROPERTY(SettingsMigration *migration READ migration CONSTANT)
    SettingsMigration *migration() const { return mSettingsMigration; }

    // Messages.
    Q_INVOKABLE void emitStatusMessage(const QString &msg, bool isGood) { Q_EMIT statusMessage(msg, isGood); }
    Q_INVOKABLE void emitMessageDialog(const QString &title, const QString &msg, bool isGood,
                                       bool richText = false)
    {
        Q_EMIT messageDialog(title, msg, isGood, richText);
    }
    Q_INVOKABLE void emitConfigurationChanged() { Q_EMIT configurationChanged(); }
    Q_INVOKABLE bool deserializeFailedSinceConnected() const { return mDeserializeFailed; }

    // A friend's session through the relay hub: the command layer refuses
    // what a friend may not do, and pages that need the owner's rights
    // (the terminal, uploads) disable themselves.
    Q_INVOKABLE bool isHubFriend() const;
    void setHubFriend(bool isFriend);

    // Writes the preferences and remembered lists; false, with a status
    // message, when the settings store could not be written.
    Q_INVOKABLE bool storeSettings();
    // The settings record the session and its families share.
    SessionSettings &settingsRecord() { return mPrefs; }
    // Where storeSettings() reads the palette flag it writes as "darkMode";
    // the application shell installs its palette here.
    void setDarkModeSource(std::function<bool()> source) { mDarkModeSource = std::move(source); }

    // The preferences of the pages and the update choices, for QML
    // (`RuxoIf.preferences`).
    Q_PROPERTY(Preferences *preferences READ preferences CONSTANT)
    Preferences *preferences() const { return mPreferences; }
    bool useImperialUnits() const;
    // Where setAllowScreenRotation() passes its wish (no effect here).
    void setScreenRotationSink(std::function<void(bool)> sink);
    // The links used before and the remembered hub devices
    // (`RuxoIf.rememberedLinks`).
    Q_PROPERTY(RememberedLinks *rememberedLinks READ rememberedLinks CONSTANT)
    RememberedLinks *rememberedLinks() const { return mRemembered; }
    // Bluetooth LE names, preferred flags and paired boards (`RuxoIf.blePairings`).
    Q_PROPERTY(BlePairings *blePairings READ blePairings CONSTANT)
    BlePairings *blePairings() const { return mBlePairings; }

    // The application's update checks, when the application installed them
    // (UpdateService, created with the session); without, they do nothing.
    // QML asks through `RuxoIf.releases`.
    using UpdateServiceFactory = std::function<UpdateService *(RuxoInterface *ruxo)>;
    static void setUpdateServiceFactory(UpdateServiceFactory factory);
    void checkTestNotice(bool askServer);

    // Connects to a remembered plain TCP hub device.
    Q_INVOKABLE bool connectTcpHubUuid(const QString &uuid);

    // Speed sources of the dashboards (`RuxoIf.speedSources`).
    Q_PROPERTY(SpeedSources *speedSources READ speedSources CONSTANT)
    SpeedSources *speedSources() const { return mSpeed; }
    void takeHubSpeed(const QByteArray &line, qint64 timeMs);

    // The realtime-data log and the ride logger, or null when the
    // application installed none. Both are objects of the logs area, which
    // QML reaches as its typed singletons `RealtimeLog` and `RideLog`
    // (RtLog::of, RideLogger::of); the session only owns them.
    RtLogApi *rtLog() const { return mRtLog; }
    QObject *rideLog() const { return mRideLog; }
    // The newest value records of the run, with or without a log.
    LatestValues *latest() const { return mLatest; }
    SETUP_VALUES getLastSetupValues() const;
    IMU_VALUES getLastImuValues() const;

    // Firmware upload. The procedure and its state live above the session
    // (QML reaches them as `FwUpload`): the factory the application installs
    // makes one for each interface on first use.
    using FirmwareUploaderFactory = std::function<FirmwareUploader *(RuxoInterface *ruxo)>;
    static void setFirmwareUploaderFactory(FirmwareUploaderFactory factory);
    // This session's upload, made now if need be; null without a factory.
    FirmwareUploader *firmwareUploader();
    // Uploads `data` (changed in place); false without an installed procedure.
    bool fwUpload(QByteArray &data, bool isBootloader, bool fwdCan, bool isLzo, bool disconnectAfter);
    // Chunks are going out (the upload's progress is not -1).
    bool fwUploadRunning() const;
    // fwUpload() runs, its snapshot and failed-update handling included.
    bool fwUploadEntered() const;
    // Tells the pages the upload's status and progress.
    void reportFwUpload(const QString &status, double progress, bool isOngoing);

    // The release site and the packs downloaded from it (`RuxoIf.releases`).
    Q_PROPERTY(ReleaseServer *releases READ releases CONSTANT)
    ReleaseServer *releases() const { return mReleases; }

    // Counted when a link opens or closes and on every disconnect.
    int connectionCounter() const { return mConnectionCounter; }

    // The TCP and UDP bridges that lend the link to other tools, and the
    // announcement of the TCP bridge (`RuxoIf.bridges`).
    Q_PROPERTY(Bridges *bridges READ bridges CONSTANT)
    Bridges *bridges() const { return mBridges; }
    // The identifier of the connected board, empty while no link is up.
    Q_INVOKABLE QString getConnectedUuid() const;

    // Bluetooth LE: the transport and connecting to a device.
    Q_INVOKABLE BleUart *bleDevice() const;
    Q_INVOKABLE void connectBle(const QString &address);

    // Motor-limit profiles: the list kept in the settings (`RuxoIf.limitProfiles`).
    // Nothing there stores the settings: callers call storeSettings() after
    // a change.
    Q_PROPERTY(LimitProfiles *limitProfiles READ limitProfiles CONSTANT)
    LimitProfiles *limitProfiles() const { return mProfiles; }

Q_SIGNALS:
    void profilesUpdated();

Q_SIGNALS:
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);
    void fwUploadStatus(const QString &status, double progress, bool isOngoing);
    void fwArchiveDlProgress(const QString &msg, double prog);
    void fwRxChanged(bool rx, bool limited);
    void portConnectedChanged();
    void autoConnectProgressUpdated(double progress, bool isOngoing);
    void autoConnectFinished();
    void configurationChanged();
    void customConfigLoadDone();
    void qmlLoadDone();
    void configurationBackupsChanged();
    void configMigrationOffered();
    void configMigrationUnchanged();
    // The offer went with its board (the link dropped or another board was
    // identified); the dialog closes.
    void configMigrationWithdrawn();
    void configRestoreVerified(bool ok, const QString &summary, const QStringList &differing);
    void scriptRestoreFinished(bool ok, const QString &summary);
    void useImperialUnitsChanged(bool useImperialUnits);
    void hubFriendChanged(bool isFriend);
    // The update checks' outcomes (UpdateService).
    void appUpdateAvailable(const QString &release, const QString &pageUrl, const QString &changesHtml);
    void appWhatsNew(const QString &changesHtml);
    void appUpdateChecked(bool ok, bool newer, const QString &release);
    void testNoticeDecided(bool shown);
    // Bluetooth LE: a link dropped without being asked to; the paired list changed.
    void unintentionalBleDisconnect();
    void pairingListUpdated();

public Q_SLOTS:
    void timerSlot();
    void fwVersionReceived(const FW_RX_PARAMS &params);
    void applyCycLabels();
    // Replies about the configurations.
    void customConfigRx(int confInd, const QByteArray &data);
    void ackReceived(const QString &ackType);
    void mcconfUpdated();
    void appconfUpdated();

private:
    class Seams;
    static RtLogFactory &rtLogFactory();
    static FirmwareUploaderFactory &firmwareUploaderFactory();
    static RideLogFactory &rideLogFactory();

    void onLinkOpened();
    void onLinkClosed();
    void reportSettingsNotSaved();
    void linkTimerHandshakeStep();
    void linkTimerUploadRelay();
    void linkTimerLinkChange();
    bool linkTimerHasWork() const;
    void wakeLinkTimer();
    void setUpDeviceContent();
    void requestMissingCustomConfigs();
    void setUpPreferences();
    void setUpFamilies();
    void setUpConfigCache();
    void setUpReleases();
    void handshakeTargetChanged(bool accepted);
    void setUpBridges();
    void setUpBle();

    QSettings mSettings;
    SessionSettings mPrefs;
    std::function<bool()> mDarkModeSource;

    ConfigParams *mMcConfig;
    ConfigParams *mAppConfig;
    ConfigParams *mInfoConfig;
    ConfigParams *mFwConfig;
    Packet *mPacket;
    Commands *mCommands;
    QTimer *mLinkTimer;

    LinkManager *mLinks;
    TcpLink *mTcpLink;
    TcpHubLink *mHubLink;
    UdpLink *mUdpLink;
    BleLink *mBleLink = nullptr;

    std::unique_ptr<Seams> mSeams;
    ParameterSetLoader *mSets;
    FirmwareHandshake *mHandshake;
    CanForwarding *mCan;
    std::unique_ptr<FirmwareProbe> mProbe;
    LayoutResolver *mResolver;
    SpeedSources *mSpeed;
    LatestValues *mLatest;
    DeviceContent *mContent = nullptr;
    QTimer *mCustomConfigTimer = nullptr;
    // Target keys: of the handshake's board, and where each set came from.
    QString mHandshakeKey;
    QString mMcTargetKey;
    QString mAppTargetKey;
    // The families of session operations, children of the session.
    Preferences *mPreferences = nullptr;
    RememberedLinks *mRemembered = nullptr;
    BlePairings *mBlePairings = nullptr;
    LimitProfiles *mProfiles = nullptr;
    ConfigBackups *mBackups = nullptr;
    ConfigReads *mConfigReads = nullptr;
    SettingsMigration *mSettingsMigration = nullptr;
    Bridges *mBridges = nullptr;
    ReleaseServer *mReleases = nullptr;
    RtLogApi *mRtLog = nullptr;  // a child QObject when installed
    QObject *mRideLog = nullptr; // a child when installed

    std::unique_ptr<ConfigMigration> mMigration;
    static UpdateServiceFactory &updateServiceFactory();
    UpdateService *mUpdates = nullptr; // a child QObject when installed
    QString mCycNote;
    bool mFwRx = false;
    bool mLimitedAnnounced = false;
    bool mDeserializeFailed = false;
    double mAutoconnectProgress = 0.0;

    // Link timer state.
    int mTickCounter = 0;
    int mFwRequestsUnanswered = 0;
    bool mLastSendCan = false;
    int mLastCanId = -1;
    bool mLastLinkUp = false;
    int mConnectionCounter = 0;
    // Since the last tick: a link opened or closed; a link ended.
    bool mLinkEventSinceTick = false;
    bool mLinkEndedSinceTick = false;
    bool mUploadWasRunning = false;
    std::unique_ptr<FirmwareUploader> mUploader;
};

#endif // BRINDLOW_SESSION_RUXOINTERFACE_H
