#ifndef BRINDLOW_SESSION_RUXOINTERFACE_H
#define BRINDLOW_SESSION_RUXOINTERFACE_H

#include "protocol/datatypes.h"
#include "session/limitprofiles.h"
#include "links/link.h"
#include "session/rtlogapi.h"
#include "session/sessionsettings.h"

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
class DeviceContent;
class FirmwareHandshake;
class FirmwareProbe;
class FirmwareUploader;
class LatestValues;
class LayoutResolver;
class LinkManager;
class Packet;
class ParameterSetLoader;
class QTimer;
class ReleaseServer;
class SpeedSources;
class BridgeAnnouncer;
class BleLink;
class BleUart;
class TcpHubLink;
class TcpServerSimple;
class UdpServerSimple;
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
    // Link timer period and the handshake's patience.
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
    Q_INVOKABLE QString getLastTcpServer() const;
    Q_INVOKABLE int getLastTcpPort() const;
    Q_INVOKABLE QString getLastUdpServer() const;
    Q_INVOKABLE int getLastUdpPort() const;
    // Changes the password of a remembered hub device and saves the list;
    // false when no device has `uuid` or the settings could not be saved.
    Q_INVOKABLE bool updateTcpHubPassword(const QString &uuid, const QString &newPass);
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
    Q_INVOKABLE bool hasPairedUuid(const QString &uuid) const;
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
    Q_INVOKABLE bool qmlHwLoaded() const;
    Q_INVOKABLE bool qmlAppLoaded() const;
    Q_INVOKABLE QString qmlHw() const;
    Q_INVOKABLE QString qmlApp() const;
    Q_INVOKABLE int qmlAppCount() const;
    Q_INVOKABLE QString qmlAppAt(int index) const;
    Q_INVOKABLE QString qmlAppName(int index) const;
    DeviceContent *deviceContent() const { return mContent; }

    // Configuration backups: one per board, kept in the settings. Each
    // operation reports through message dialogs.
    static constexpr int backupProbeTimeoutMs = 4000;
    static constexpr int backupReadTimeoutMs = 1500;
    static constexpr int restoreReadTimeoutMs = 2000;
    static constexpr int restoreAckTimeoutMs = 2000;
    Q_INVOKABLE bool confStoreBackup(bool can, const QString &name = QString());
    Q_INVOKABLE bool confRestoreBackup(bool can);
    Q_INVOKABLE bool confLoadBackup(const QString &uuid);
    Q_INVOKABLE QStringList confListBackups() const;
    Q_INVOKABLE QString confBackupName(const QString &uuid) const;
    Q_INVOKABLE void confClearBackups();

    // The per-board configuration cache. A configuration is kept, and loaded,
    // only for the board the handshake accepted on this link and the target
    // it was accepted on: the target key ("link generation:forwarding:CAN id")
    // tells which board a configuration came from.
    bool cacheConfig(ConfigParams *params, const QString &fileName, const QString &rootName, bool mainConf);
    Q_INVOKABLE bool cacheMcConf();
    Q_INVOKABLE bool cacheAppConf();
    Q_INVOKABLE bool loadCachedConfigs();
    Q_INVOKABLE QString configTargetKey() const;
    // The target the reply being handled answers, as a target key.
    QString replyTargetKey() const;
    // The reply being handled came from the board the handshake accepted on
    // this link, not through another forwarding target.
    bool configFromHandshakeBoard() const;

    // Settings across a firmware update. Before an upload the snapshot keeps
    // what every board holds (never over a snapshot still waiting to be
    // restored; the keys newly taken are returned); when a board comes back
    // with other settings they are offered, and an accepted offer is written,
    // read back and compared. A snapshot is deleted only once its restore is
    // confirmed, or when the user keeps the current settings.
    static constexpr int snapshotReplyTimeoutMs = 2500;
    static constexpr int snapshotForwardedTimeoutMs = 6000;
    static constexpr int snapshotCustomTimeoutMs = 2500;
    static constexpr int restoreStepMs = 5000;
    QStringList configMigrationSnapshot(bool fwdCan);
    Q_INVOKABLE QVariantList configMigrationRows() const;
    Q_INVOKABLE bool configMigrationFromRunning();
    Q_INVOKABLE QDateTime configMigrationTakenAt();
    Q_INVOKABLE void configMigrationDiscard();
    Q_INVOKABLE int configMigrationApply(bool scriptOnly = false);
    void configRestoreWrite(const QStringList &mcNames, const QStringList &appNames,
                            std::function<void(bool ok)> done);
    void configMigrationCheck(bool isMc);
    void configMigrationCheckCustom();
    // The start of a firmware upload drops the rows offered; the snapshot
    // stays for the board's return.
    void clearMigrationOffer();
    // Tests shorten the restore's step and the snapshot's waits.
    void setRestoreStepMs(int ms) { mRestoreStepMs = ms; }
    void setSnapshotTimeouts(int replyMs, int forwardedMs, int customMs)
    {
        mSnapshotReplyTimeoutMs = replyMs;
        mSnapshotForwardedTimeoutMs = forwardedMs;
        mSnapshotCustomTimeoutMs = customMs;
    }
    // The script, packages and EEPROM part of a snapshot and its restore,
    // installed by the packages area; without it only configurations are
    // kept. `bundleNames` names the packages of saved bytes that hold some.
    void setScriptMigration(std::function<void(const QString &key)> snapshot,
                            std::function<void(const QString &key)> restore,
                            std::function<QStringList(const QByteArray &)> bundleNames)
    {
        mScriptSnapshot = std::move(snapshot);
        mScriptRestore = std::move(restore);
        mBundleNames = std::move(bundleNames);
    }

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

    // Preferences and remembered lists. False, with a status message, when
    // the settings store could not be written.
    Q_INVOKABLE bool storeSettings();
    Q_INVOKABLE bool gpsAvailable() const { return true; }
    Q_INVOKABLE bool setWakeLock(bool) { return true; }
    Q_INVOKABLE QVariantList getTcpHubDevices() const;
    SessionSettings &preferences() { return mPrefs; }
    // Where storeSettings() reads the palette flag it writes as "darkMode";
    // the application shell installs its palette here.
    void setDarkModeSource(std::function<bool()> source) { mDarkModeSource = std::move(source); }

    // Preferences of the pages.
    Q_INVOKABLE bool useImperialUnits() const { return mPrefs.useImperialUnits; }
    Q_INVOKABLE void setUseImperialUnits(bool useImperialUnits);
    Q_INVOKABLE bool keepScreenOn() const { return mPrefs.keepScreenOn; }
    Q_INVOKABLE void setKeepScreenOn(bool on) { mPrefs.keepScreenOn = on; }
    Q_INVOKABLE bool useWakeLock() const { return mPrefs.useWakeLock; }
    Q_INVOKABLE void setUseWakeLock(bool on) { mPrefs.useWakeLock = on; }
    Q_INVOKABLE bool getLoadQmlUiOnConnect() const { return mPrefs.loadQmlUiOnConnect; }
    Q_INVOKABLE void setLoadQmlUiOnConnect(bool on) { mPrefs.loadQmlUiOnConnect = on; }
    Q_INVOKABLE bool getAllowScreenRotation() const { return mPrefs.allowScreenRotation; }
    Q_INVOKABLE void setAllowScreenRotation(bool allow);
    Q_INVOKABLE bool speedGaugeUseNegativeValues() const { return mPrefs.speedGaugeUseNegativeValues; }
    Q_INVOKABLE void setSpeedGaugeUseNegativeValues(bool on) { mPrefs.speedGaugeUseNegativeValues = on; }
    Q_INVOKABLE bool askQmlLoad() const { return mPrefs.askQmlLoad; }
    Q_INVOKABLE void setAskQmlLoad(bool on) { mPrefs.askQmlLoad = on; }
    Q_INVOKABLE QStringList speedDashGauges() const;
    Q_INVOKABLE void setSpeedDashGauges(const QStringList &gauges);
    Q_INVOKABLE bool speedDashUseGps() const { return mPrefs.speedDashUseGps; }
    Q_INVOKABLE void setSpeedDashUseGps(bool on);
    Q_INVOKABLE bool speedDashGpsScaled() const { return mPrefs.speedDashGpsScaled; }
    Q_INVOKABLE void setSpeedDashGpsScaled(bool on);
    Q_INVOKABLE bool speedDashFreewheel() const { return mPrefs.speedDashFreewheel; }
    Q_INVOKABLE void setSpeedDashFreewheel(bool on);
    Q_INVOKABLE QString speedDashBatteryShows() const { return mPrefs.speedDashBatteryShows; }
    Q_INVOKABLE void setSpeedDashBatteryShows(const QString &shows);
    Q_INVOKABLE bool simpleUi() const { return mPrefs.simpleUi; }
    Q_INVOKABLE void setSimpleUi(bool on);
    Q_INVOKABLE bool reconnectLastCan();
    Q_INVOKABLE void setReconnectLastCan(bool on);
    Q_INVOKABLE bool scanCanOnConnect();
    Q_INVOKABLE void setScanCanOnConnect(bool on);
    // Update preferences, stored at once, and the introduction's flag.
    Q_INVOKABLE bool appUpdateCheck() const { return mPrefs.appUpdateCheck; }
    Q_INVOKABLE void setAppUpdateCheck(bool on);
    Q_INVOKABLE bool showFwUpdateAvailable() const { return mPrefs.showFwUpdateAvailable; }
    Q_INVOKABLE void setShowFwUpdateAvailable(bool on);
    Q_INVOKABLE QString updateChannel() const { return mPrefs.updateChannel; }
    Q_INVOKABLE void setUpdateChannel(const QString &channel);
    Q_INVOKABLE bool isIntroDone();
    Q_INVOKABLE void setIntroDone(bool done);
    // The application's update checks, when the application installed them
    // (UpdateService, created with the session); without, they do nothing.
    using UpdateServiceFactory = std::function<UpdateService *(RuxoInterface *ruxo)>;
    static void setUpdateServiceFactory(UpdateServiceFactory factory);
    Q_INVOKABLE void checkAppUpdate(bool manual = false);
    Q_INVOKABLE void checkWhatsNew();
    void checkTestNotice(bool askServer);
    // Where setAllowScreenRotation() passes its wish (no effect here).
    void setScreenRotationSink(std::function<void(bool)> sink) { mScreenRotationSink = std::move(sink); }

    // Bluetooth LE names and preferred flags, and the last plain TCP hub.
    Q_INVOKABLE void storeBleName(const QString &address, const QString &name)
    {
        mPrefs.bleNames[address] = name;
    }
    Q_INVOKABLE QString getBleName(const QString &address) const { return mPrefs.bleNames.value(address); }
    Q_INVOKABLE void storeBlePreferred(const QString &address, bool preferred);
    Q_INVOKABLE bool getBlePreferred(const QString &address) const
    {
        return mPrefs.blePreferred.value(address);
    }
    Q_INVOKABLE QString getLastBleAddr() const;
    Q_INVOKABLE QString getLastTcpHubServer() const;
    Q_INVOKABLE int getLastTcpHubPort() const;
    Q_INVOKABLE QString getLastTcpHubRuxoID() const;
    Q_INVOKABLE QString getLastTcpHubRuxoPass() const;
    Q_INVOKABLE QVariantList getTcpHubDevs() const { return getTcpHubDevices(); }
    Q_INVOKABLE void clearTcpHubDevs() { mPrefs.tcpHubDevices.clear(); }
    Q_INVOKABLE bool connectTcpHubUuid(const QString &uuid);

    // Speed sources of the dashboards.
    Q_INVOKABLE void startSpeedGps();
    Q_INVOKABLE void stopSpeedGps();
    Q_INVOKABLE double gpsSpeed() const;
    Q_INVOKABLE double gpsDistance() const;
    Q_INVOKABLE bool gpsScaleReady() const;
    Q_INVOKABLE double updateGpsScaledSpeed(double motorSpeed, double motorCurrent);
    Q_INVOKABLE double hubSpeed() const;
    Q_INVOKABLE QVariantMap dashSpeed(double motorSpeed, double motorCurrent);
    void takeHubSpeed(const QByteArray &line, qint64 timeMs);
    SpeedSources *speedSources() const { return mSpeed; }

    // The realtime-data log.
    Q_INVOKABLE bool openRtLogFile(const QString &outDirectory, const QString &namePrefix = QString());
    Q_INVOKABLE bool openRtLogFileSaf(const QString &namePrefix = QString());
    Q_INVOKABLE bool openRtLogFileFd(int fd, const QString &displayName);
    Q_INVOKABLE void closeRtLogFile();
    Q_INVOKABLE bool isRtLogOpen() const;
    Q_INVOKABLE QString rtLogFilePath() const;
    Q_INVOKABLE QList<LOG_DATA> getRtLogData() const;
    Q_INVOKABLE bool loadRtLogFile(const QString &file);
    Q_INVOKABLE bool loadRtLogFile(const QByteArray &data);
    Q_INVOKABLE LOG_DATA getRtLogSample(double x) const;
    Q_INVOKABLE LOG_DATA getRtLogSampleAtValTimeFromStart(int time) const;
    Q_INVOKABLE bool rtLogQuiet() const { return mRtLog && mRtLog->quiet(); }
    Q_INVOKABLE void setRtLogQuiet(bool quiet);
    // The log, or null when the application installed none.
    RtLogApi *rtLog() const { return mRtLog; }
    // The ride logger, or null when the application installed none.
    Q_INVOKABLE QObject *rideLog() const { return mRideLog; }
    // The newest value records of the run, with or without a log.
    LatestValues *latest() const { return mLatest; }
    Q_INVOKABLE SETUP_VALUES getLastSetupValues() const;
    Q_INVOKABLE IMU_VALUES getLastImuValues() const;

    // State of a running firmware upload, relayed by the link timer.
    struct FwUploadState
    {
        double progress = -1.0; // -1 while no upload runs, else 0 to 1
        QString status = QStringLiteral("FW Upload Status");
        bool isBootloader = false;
        bool cancelRequested = false;
        bool entered = false; // from the start to the end of fwUpload()
        bool running() const { return progress > -0.1; }
    };
    FwUploadState &fwUploadState() { return mUpload; }

    // Firmware upload. The procedure lives above the session: the factory
    // the application installs makes one for each interface on first use.
    using FirmwareUploaderFactory = std::function<FirmwareUploader *(RuxoInterface *ruxo)>;
    static void setFirmwareUploaderFactory(FirmwareUploaderFactory factory);
    // Uploads `data` (changed in place); false without an installed procedure.
    bool fwUpload(QByteArray &data, bool isBootloader, bool fwdCan, bool isLzo, bool disconnectAfter);
    Q_INVOKABLE bool fwUpdate(QByteArray data) { return fwUpload(data, false, false, true, false); }
    Q_INVOKABLE void fwUploadCancel() { mUpload.cancelRequested = true; }
    Q_INVOKABLE double getFwUploadProgress() const { return mUpload.progress; }
    Q_INVOKABLE QString getFwUploadStatus() const { return mUpload.status; }
    Q_INVOKABLE bool isCurrentFwBootloader() const { return mUpload.isBootloader; }
    // True while fwUpload() runs, its snapshot and failed-update handling included.
    Q_INVOKABLE bool isFwUploadRunning() const { return mUpload.entered; }
    // Sets the status and progress and tells the pages.
    void reportFwUpload(const QString &status, double progress, bool isOngoing);

    // The release site and the packs downloaded from it.
    Q_INVOKABLE QString releasesUrl(const QString &path);
    QString releasesDownloadUrl(const QString &path);
    Q_INVOKABLE bool downloadFwArchive();
    Q_INVOKABLE bool downloadFwLatest();
    Q_INVOKABLE bool downloadConfigs();
    Q_INVOKABLE bool removeDownloadedConfigs();
    ReleaseServer *releases();

    // Counted on every link change the timer notices and every disconnect.
    int connectionCounter() const { return mConnectionCounter; }

    // The TCP and UDP bridges that lend the link to other tools, and the
    // announcement of the TCP bridge (ruxointerfacebridges.cpp).
    Q_INVOKABLE bool tcpServerStart(int port);
    Q_INVOKABLE void tcpServerStop();
    Q_INVOKABLE bool tcpServerIsRunning() const;
    Q_INVOKABLE bool tcpServerIsClientConnected() const;
    Q_INVOKABLE QString tcpServerClientIp() const;
    Q_INVOKABLE bool tcpServerConnectToHub(const QString &server, int port, const QString &id,
                                           const QString &pass);
    Q_INVOKABLE bool udpServerStart(int port);
    Q_INVOKABLE void udpServerStop();
    Q_INVOKABLE bool udpServerIsRunning() const;
    Q_INVOKABLE bool udpServerIsClientConnected() const;
    Q_INVOKABLE QString udpServerClientIp() const;
    TcpServerSimple *tcpServer() const { return mTcpServer; }
    UdpServerSimple *udpServer() const { return mUdpServer; }
    BridgeAnnouncer *bridgeAnnouncer() const { return mAnnouncer; }
    // The plain TCP hub the hub box offers by default.
    Q_INVOKABLE QString tcpHubDefaultServer() const;
    // The identifier of the connected board, empty while no link is up.
    Q_INVOKABLE QString getConnectedUuid() const;

    // Bluetooth LE and the boards paired with this installation
    // (ruxointerfaceble.cpp). The paired list changes in memory; callers
    // store the settings afterwards.
    Q_INVOKABLE BleUart *bleDevice() const;
    Q_INVOKABLE void connectBle(const QString &address);
    Q_INVOKABLE QStringList getPairedUuids() const;
    Q_INVOKABLE bool addPairedUuid(const QString &uuid);
    Q_INVOKABLE bool deletePairedUuid(const QString &uuid);
    Q_INVOKABLE void clearPairedUuids();

    // Motor-limit profiles: the list kept in the settings, forwarded to
    // LimitProfiles. Nothing here stores the settings: callers call
    // storeSettings() after a change.
    Q_PROPERTY(LimitProfiles *limitProfiles READ limitProfiles CONSTANT)
    LimitProfiles *limitProfiles();
    Q_INVOKABLE QVariantList getProfiles() { return limitProfiles()->all(); }
    Q_INVOKABLE void addProfile(const QVariant &profile) { limitProfiles()->add(profile.value<MCCONF_TEMP>()); }
    Q_INVOKABLE void clearProfiles() { limitProfiles()->clear(); }
    Q_INVOKABLE void deleteProfile(int index) { limitProfiles()->remove(index); }
    Q_INVOKABLE void moveProfileUp(int index) { limitProfiles()->moveUp(index); }
    Q_INVOKABLE void moveProfileDown(int index) { limitProfiles()->moveDown(index); }
    Q_INVOKABLE MCCONF_TEMP getProfile(int index) { return limitProfiles()->at(index); }
    Q_INVOKABLE void updateProfile(int index, const QVariant &profile)
    {
        limitProfiles()->replace(index, profile.value<MCCONF_TEMP>());
    }
    Q_INVOKABLE MCCONF_TEMP createMcconfTemp() const { return LimitProfiles::defaultProfile(); }
    Q_INVOKABLE bool isProfileInUse(int index) { return limitProfiles()->isInUse(index); }
    // Shows a status instead when the motor configuration gives no speed factor.
    Q_INVOKABLE void updateMcconfFromProfile(const MCCONF_TEMP &profile);

Q_SIGNALS:
    void profilesUpdated();

private:
    LimitProfiles *mProfiles = nullptr; // made on first use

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
    void rememberHubDevice();
    bool setHubDevicePassword(const QString &uuid, const QString &newPass);
    void reportSettingsNotSaved();
    void linkTimerHandshakeStep();
    void linkTimerUploadRelay();
    void linkTimerLinkChange();
    void setUpDeviceContent();
    void requestMissingCustomConfigs();
    struct BackupPass;
    bool runBackupPass(BackupPass &pass, bool can);
    bool backupBoard(BackupPass &pass);
    bool readBoardConfigs(int timeoutMs, bool *customRead);
    bool writeCustomConfirmed(int confInd, ConfigParams *custom, int timeoutMs);
    void setUpConfigCache();
    void handshakeTargetChanged(bool accepted);
    QString boardCacheFolder() const;
    void snapshotBoard(const FW_RX_PARAMS &fw, bool connectedBoard, QStringList *keys);
    void snapshotCustomModule(const QString &key, QStringList *keys);
    void migrationReadsStarting();
    void withdrawMigrationOffer();
    int applyCustomMigration(const QString &key);
    void setUpBridges();
    void fromBridgeClient(const QByteArray &payload);
    void setUpBle();

    QSettings mSettings;
    SessionSettings mPrefs;
    std::function<bool()> mDarkModeSource;
    std::function<void(bool)> mScreenRotationSink;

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
    // The bridges and their announcement.
    TcpServerSimple *mTcpServer = nullptr;
    UdpServerSimple *mUdpServer = nullptr;
    BridgeAnnouncer *mAnnouncer = nullptr;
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
    // The migration offer.
    QList<ConfigMigration::Row> mOfferRows;
    QString mPendingKey;
    bool mMcArrived = false;
    bool mAppArrived = false;
    bool mCustomOffer = false;
    bool mRestoreRunning = false;
    int mRestoreStepMs = restoreStepMs;
    int mSnapshotReplyTimeoutMs = snapshotReplyTimeoutMs;
    int mSnapshotForwardedTimeoutMs = snapshotForwardedTimeoutMs;
    int mSnapshotCustomTimeoutMs = snapshotCustomTimeoutMs;
    std::function<void(const QString &)> mScriptSnapshot;
    std::function<void(const QString &)> mScriptRestore;
    std::function<QStringList(const QByteArray &)> mBundleNames;
    RtLogApi *mRtLog = nullptr; // a child QObject when installed
    QObject *mRideLog = nullptr; // a child when installed

    std::unique_ptr<ConfigMigration> mMigration;
    static UpdateServiceFactory &updateServiceFactory();
    void startUpdateService();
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
    FwUploadState mUpload;
    bool mUploadWasRunning = false;
    std::unique_ptr<FirmwareUploader> mUploader;
    ReleaseServer *mReleases = nullptr; // made on first use
};

#endif // BRINDLOW_SESSION_RUXOINTERFACE_H
