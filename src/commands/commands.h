#ifndef BRINDLOW_COMMANDS_COMMANDS_H
#define BRINDLOW_COMMANDS_COMMANDS_H

#include "commands/commandtypes.h"
#include "commands/outgoingfilter.h"
#include "commands/requestguards.h"

#include "protocol/commandids.h"
#include "protocol/datatypes.h"
#include "protocol/vbytearray.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class ConfigParams;
class QTimer;
class ReplyWait;

Q_DECLARE_METATYPE(CRASH_REPORT)
Q_DECLARE_METATYPE(CRASH_COLLECTED_ENTRY)

// The controller's command layer: one method per request, one signal per
// decoded reply. Every request leaves through emitData(), which applies the
// limited-mode filter, the CAN forwarding prefix and a friend's rights before
// emitting dataToSend; processPacket() decodes every received payload.
// The session owns one instance and connects dataToSend to its framer.
//
// The rules of each command (its in-flight guard, a friend's right to send
// it, when a limited firmware accepts it) are rows of the command table
// (commandtable.h). Guards are kept per target: a request to a controller
// behind the connected one is not held back by an unanswered request of the
// same kind to another controller (RequestGuards explains how a reply is
// matched to its request).
class Commands : public QObject
{
    Q_OBJECT

public:
    // How long the flash-erase window keeps the link from being declared dead.
    static constexpr int flashEraseWindowMs = 20000;
    // The last command id the reply decoder knows.
    static constexpr int lastReplyId = COMM_CUSTOM_CONFIG_GET_STORED;

    explicit Commands(QObject *parent = nullptr);
    ~Commands() override;

    // Outgoing path
    void emitData(const QByteArray &data);
    void emitDataVia(const QByteArray &data, int canId);
    Q_INVOKABLE void sendCameraPacket(const QByteArray &packet);
    // The name of a fault code, "Unknown fault" outside the known codes.
    Q_INVOKABLE static QString faultToStr(int fault) { return faultCodeName(fault); }

    // Forwarding to another controller on the CAN bus
    Q_INVOKABLE bool setSendCan(bool sendCan, int id = -1);
    Q_INVOKABLE bool getSendCan() const { return mSendCan; }
    Q_INVOKABLE void setCanSendId(unsigned int id);
    Q_INVOKABLE int getCanSendId() const { return mCanSendId; }
    // Where a request sent now goes: the CAN id while forwarding is on, else
    // RequestGuards::connectedTarget.
    int sendTarget() const { return mSendCan ? mCanSendId : RequestGuards::connectedTarget; }
    // While a reply's signals are emitted: the target of the request it
    // answers, or RequestGuards::unknownTarget for a reply no request waits for.
    Q_INVOKABLE int replyTarget() const { return mAnswering.target; }

    // Limited mode, set by the firmware handshake
    void setLimitedMode(bool limited) { mLimited.enabled = limited; }
    Q_INVOKABLE bool isLimitedMode() const { return mLimited.enabled; }
    void setLimitedSupportsFwdAllCan(bool on) { mLimited.allowFwdAllCan = on; }
    Q_INVOKABLE bool getLimitedSupportsFwdAllCan() const { return mLimited.allowFwdAllCan; }
    void setLimitedSupportsEraseBootloader(bool on) { mLimited.allowEraseBootloader = on; }
    Q_INVOKABLE bool getLimitedSupportsEraseBootloader() const { return mLimited.allowEraseBootloader; }
    void setLimitedCompatibilityCommands(const QList<int> &ids) { mLimited.compatibilityCommands = ids; }
    Q_INVOKABLE QList<int> getLimitedCompatibilityCommands() const { return mLimited.compatibilityCommands; }

    // Set while the relay-hub link runs under a friend's pairing.
    void setHubFriend(bool isFriend) { mHubFriend = isFriend; }
    bool isHubFriend() const { return mHubFriend; }

    bool flashEraseInFlight() const;
    Q_INVOKABLE int bmsGetCanDevNum() const { return int(mBmsCanValues.size()); }
    Q_INVOKABLE BMS_VALUES bmsGetCanValues(int can_id) const { return mBmsCanValues.value(can_id); }
    Q_INVOKABLE bool bmsHasCanValues(int can_id) const { return mBmsCanValues.contains(can_id); }

    Q_INVOKABLE void emitPlotInit(const QString &xLabel, const QString &yLabel);
    Q_INVOKABLE void emitPlotData(double x, double y);
    Q_INVOKABLE void emitPlotAddGraph(const QString &name);
    Q_INVOKABLE void emitPlotSetGraph(int graph);

    Q_INVOKABLE bool getMaxPowerLossBug() const { return mMaxPowerLossBug; }
    void setMaxPowerLossBug(bool on) { mMaxPowerLossBug = on; }

    // Parameter sets and the layout resolver, bound once by the session
    void setMcConfig(ConfigParams *mcConfig);
    void setAppConfig(ConfigParams *appConfig);
    using ConfigResolver = std::function<void(bool isMc, unsigned int signature)>;
    void setConfigResolver(ConfigResolver resolver) { mConfigResolver = std::move(resolver); }

    // Results of the blocking transfers
    Q_INVOKABLE bool lastWaitTimedOut() const { return mLastWaitTimedOut; }
    Q_INVOKABLE double getFilePercentage() const { return mFilePercentage; }
    Q_INVOKABLE double getFileSpeed() const { return mFileSpeed; }

    // Blocking transfers of files, crash dumps and bootloader memory: each
    // sends its requests and waits for the replies in a nested event loop
    // (ReplyWait), one operation at a time (BlockingOperation).
    static constexpr int fileWaitMs = 1500;
    static constexpr int fileMaxSends = 4;
    static constexpr int fileWriteChunk = 384;
    static constexpr int crashInfoWaitMs = 3000;
    static constexpr int crashChunkWaitMs = 2000;
    static constexpr int crashChunkMaxSends = 4;
    static constexpr int crashListWaitMs = 2000;
    static constexpr int crashEraseWaitMs = 3000;
    static constexpr int crashReportWaitMs = 1500;
    static constexpr int crashCollectedWaitMs = 2000;
    static constexpr int crashCollectedMaxChunks = 64;
    static constexpr qint64 maxCrashDumpSize = 64 * 1024 * 1024;
    // The most a file read takes from a controller: a file it announces as
    // larger is refused before any of it is kept. Nearly two hours of the
    // realtime log at 20 rows a second (an hour is about 35 MiB), nearly four
    // of the ride logger's 10 a second.
    static constexpr qint64 maxFileReadSize = 64 * 1024 * 1024;
    // The most entries one listing takes: a board that keeps saying "more"
    // is not asked past them. The pages build a row for each.
    static constexpr qsizetype maxListEntries = 1000;
    static constexpr int bmWriteNoAnswer = -10;
    // One folder's listing: its entries sorted by name ignoring case, whether
    // the board answered every page asked for (a folder that could not be
    // listed is not an empty one), and whether it was cut at the bound with
    // more entries to come.
    struct FileListing
    {
        QList<FILE_LIST_ENTRY> entries;
        bool answered = false;
        bool cut = false;
    };
    FileListing fileBlockListFolder(const QString &path, qsizetype maxEntries = maxListEntries);
    // For QML: {"ok": answered, "cut": cut, "entries": the list}; when not
    // ok or cut, fileBlockError() says why.
    Q_INVOKABLE QVariantMap fileBlockListing(const QString &path);
    Q_INVOKABLE QByteArray fileBlockRead(const QString &path);
    Q_INVOKABLE bool fileBlockWrite(const QString &path, const QByteArray &data);
    Q_INVOKABLE bool fileBlockMkdir(const QString &path);
    Q_INVOKABLE bool fileBlockRemove(const QString &path);
    Q_INVOKABLE void fileBlockCancel();
    Q_INVOKABLE bool fileBlockDidCancel() const { return mFileCancelled; }
    // Why the last listing or read did not bring all it was asked for, in
    // words for the user (a file too large, a listing cut, no answer); empty
    // when it did, and after a cancel.
    Q_INVOKABLE QString fileBlockError() const { return mFileError; }
    // The words of a listing cut at `maxEntries`.
    static QString listCutText(qsizetype maxEntries);
    // The words of a listing or read refused because another transfer runs.
    static QString transferBusyText();
    // Outputs through pointers (may be null): C++ callers only.
    QByteArray crashDumpBlockRead(int *res, QString *appSha, int slot);
    int crashDumpBlockList(int *slotCount, QList<int> *sizes, QStringList *shas);
    CRASH_REPORT crashReportBlocking(bool *ok);
    QList<CRASH_COLLECTED_ENTRY> crashCollectedList(bool *ok);
    QByteArray crashCollectedRead(int index, bool *ok);
    Q_INVOKABLE int crashDumpBlockErase();
    Q_INVOKABLE QByteArray bmReadMemWait(unsigned int addr, unsigned short size, int timeoutMs);
    Q_INVOKABLE int bmWriteMemWait(unsigned int addr, const QByteArray &data, int timeoutMs);
    // The waits' time-outs come from here when set (tests): it is told each
    // wait's time-out as the wait starts, and expireWait() ends the
    // innermost running wait as its timer would.
    using WaitClock = std::function<void(int timeoutMs)>;
    void setWaitClock(WaitClock clock) { mWaitClock = std::move(clock); }
    void expireWait();

    Q_INVOKABLE void emitEmptyValues();
    Q_INVOKABLE void emitEmptySetupValues();
    Q_INVOKABLE void emitEmptyStats();

    // Status texts
    Q_INVOKABLE static QString hubText(const QVariantMap &st);
    Q_INVOKABLE static QString batteryText(const QVariantMap &st);
    Q_INVOKABLE static QString ppmFeaturesWarning(unsigned int missing);
    Q_INVOKABLE static QString ppmFeaturesRunningText(unsigned int running);
    Q_INVOKABLE static QString cppmMovedNote();

    // Motor control and the signal generator
    Q_INVOKABLE void setDutyCycle(double dutyCycle);
    Q_INVOKABLE void setCurrent(double current);
    Q_INVOKABLE void setCurrentBrake(double current);
    Q_INVOKABLE void setRpm(int rpm);
    Q_INVOKABLE void setPos(double pos);
    Q_INVOKABLE void setHandbrake(double current);
    Q_INVOKABLE void setDetect(disp_pos_mode mode);
    Q_INVOKABLE void setServoPos(double pos);
    Q_INVOKABLE void setCurrentRel(double current);
    Q_INVOKABLE void setChukData(const chuck_data &data);
    Q_INVOKABLE void gpdSetFsw(float fsw);
    Q_INVOKABLE void getGpdBufferSizeLeft();
    Q_INVOKABLE void gpdFillBuffer(const QList<float> &samples);
    Q_INVOKABLE void gpdOutputSample(float sample);
    Q_INVOKABLE void gpdSetMode(gpd_output_mode mode);
    Q_INVOKABLE void gpdFillBufferInt8(const QList<qint8> &samples);
    Q_INVOKABLE void gpdFillBufferInt16(const QList<qint16> &samples);
    Q_INVOKABLE void gpdSetBufferIntScale(float scale);

    // Configurations
    Q_INVOKABLE void getMcconf();
    Q_INVOKABLE void getMcconfDefault();
    Q_INVOKABLE void getMcconfStored();
    Q_INVOKABLE void setMcconf(bool check = true);
    void checkMcConfig();
    Q_INVOKABLE void getAppConf();
    Q_INVOKABLE void getAppConfDefault();
    Q_INVOKABLE void getAppConfStored();
    Q_INVOKABLE void setAppConf();
    Q_INVOKABLE void setAppConfNoStore();
    Q_INVOKABLE void setMcconfTemp(const MCCONF_TEMP &conf, bool is_setup, bool store, bool forward_can,
                                   bool divide_by_controllers, bool ack);
    Q_INVOKABLE void setMcconfTempBattery(const MCCONF_TEMP &conf, bool store, double inMin, double inMax);
    Q_INVOKABLE void customConfigGetChunk(int confInd, int len, int offset);
    Q_INVOKABLE void customConfigGet(int confInd, bool isDefault);
    Q_INVOKABLE void customConfigGetStored(int confInd);
    Q_INVOKABLE void customConfigSet(int confInd, ConfigParams *conf);
    // The stored configurations the last stored reads brought in.
    ConfigParams *mcConfigStored() const { return mStoredMcConfig; }
    ConfigParams *appConfigStored() const { return mStoredAppConfig; }
    // The number of the last configuration write (setMcconf, setAppConf,
    // setAppConfNoStore); configWriteAcknowledged and configWriteOverdue name
    // writes by it. 0 before the first.
    int lastConfigWrite() const { return mLastConfigWrite; }

    // Realtime values and polled readings
    Q_INVOKABLE void getFwVersion();
    Q_INVOKABLE void getValues();
    Q_INVOKABLE void getValuesSelective(unsigned int mask);
    Q_INVOKABLE void getValuesSetup();
    Q_INVOKABLE void getValuesSetupSelective(unsigned int mask);
    Q_INVOKABLE void getImuData(unsigned int mask);
    Q_INVOKABLE void getImuCalibration(double yaw);
    Q_INVOKABLE void getDecodedPpm();
    Q_INVOKABLE void getDecodedAdc();
    Q_INVOKABLE void getDecodedChuk();
    Q_INVOKABLE void getStats(unsigned int mask);
    Q_INVOKABLE void resetStats(bool sendAck);
    Q_INVOKABLE void getGnss(unsigned int mask);
    Q_INVOKABLE void getNetStatus();

    // Terminal, custom data and sampling
    Q_INVOKABLE void sendTerminalCmd(const QString &cmd);
    Q_INVOKABLE void sendTerminalCmdSync(const QString &cmd);
    Q_INVOKABLE void sendCustomAppData(const QByteArray &data);
    void sendCustomAppData(const unsigned char *data, unsigned int len);
    Q_INVOKABLE void sendCustomAppDataTo(int canId, const QByteArray &data);
    Q_INVOKABLE void sendCustomHwData(const QByteArray &data);
    Q_INVOKABLE void samplePrint(debug_sampling_mode mode, int sample_len, int dec, bool raw);
    Q_INVOKABLE void samplePrintQml(int mode, int sample_len, int dec, bool raw);

    // Motor detection and measurement
    Q_INVOKABLE void detectMotorParam(double current, double min_rpm, double low_duty);
    Q_INVOKABLE void measureRL();
    Q_INVOKABLE void measureLinkage(double current, double min_rpm, double low_duty, double resistance);
    Q_INVOKABLE void measureEncoder(double current);
    Q_INVOKABLE void measureHallFoc(double current);
    Q_INVOKABLE void measureLinkageOpenloop(double current, double erpm_per_sec, double low_duty,
                                            double resistance, double inductance);
    Q_INVOKABLE void detectAllFoc(bool detect_can, double max_power_loss, double min_current_in,
                                  double max_current_in, double openloop_rpm, double sl_erpm);

    // Bootloader and firmware writing
    Q_INVOKABLE void jumpToBootloader(bool fwdCan, HW_TYPE hwType, const QString &hwName);
    Q_INVOKABLE void eraseNewApp(bool fwdCan, quint32 fwSize, HW_TYPE hwType, const QString &hwName);
    Q_INVOKABLE void eraseBootloader(bool fwdCan, HW_TYPE hwType, const QString &hwName);
    Q_INVOKABLE void writeNewAppData(const QByteArray &data, quint32 offset, bool fwdCan, HW_TYPE hwType,
                                     const QString &hwName);
    Q_INVOKABLE void writeNewAppDataLzo(const QByteArray &data, quint32 offset, quint16 decompressedLen,
                                        bool fwdCan);

    // Flash programming of another chip attached to the controller
    Q_INVOKABLE void bmConnect();
    Q_INVOKABLE void bmEraseFlashAll();
    Q_INVOKABLE void bmWriteFlash(uint32_t addr, const QByteArray &data);
    Q_INVOKABLE void bmWriteFlashLzo(uint32_t addr, quint16 decompressedLen, const QByteArray &data);
    Q_INVOKABLE void bmReboot();
    Q_INVOKABLE void bmDisconnect();
    Q_INVOKABLE void bmMapPinsDefault();
    Q_INVOKABLE void bmMapPinsNrf5x();
    Q_INVOKABLE void bmReadMem(uint32_t addr, quint16 size);

    // Battery management board
    Q_INVOKABLE void bmsGetValues();
    Q_INVOKABLE void bmsSetChargeAllowed(bool allowed);
    Q_INVOKABLE void bmsSetBalanceOverride(uint8_t cell, uint8_t override);
    Q_INVOKABLE void bmsResetCounters(bool ah, bool wh);
    Q_INVOKABLE void bmsForceBalance(bool bal_en);
    Q_INVOKABLE void bmsZeroCurrentOffset();

    // IO boards and power switches
    Q_INVOKABLE void ioBoardGetAll(int id);
    Q_INVOKABLE void ioBoardSetPwm(int id, int channel, double duty);
    Q_INVOKABLE void ioBoardSetDigital(int id, int channel, bool on);
    Q_INVOKABLE void pswGetStatus(bool by_id, int id_ind);
    Q_INVOKABLE void pswSwitch(int id, bool is_on, bool plot);

    // LispBM code and QML user interfaces stored on the controller
    Q_INVOKABLE void lispReadCode(int len, int offset);
    Q_INVOKABLE void lispWriteCode(const QByteArray &data, quint32 offset);
    Q_INVOKABLE void lispEraseCode(int size);
    Q_INVOKABLE void lispSetRunning(bool running);
    Q_INVOKABLE void lispGetStats(bool all);
    Q_INVOKABLE void lispSendReplCmd(const QString &str);
    Q_INVOKABLE void lispStreamCode(const QByteArray &data, quint32 offset, quint32 totLen, qint8 mode);
    Q_INVOKABLE void qmlUiHwGet(int len, int offset);
    Q_INVOKABLE void qmlUiAppGet(int len, int offset);
    Q_INVOKABLE void qmlUiErase(int size);
    Q_INVOKABLE void qmlUiWrite(const QByteArray &data, quint32 offset);

    // Files on the controller
    Q_INVOKABLE void fileList(const QString &path, const QString &from);
    Q_INVOKABLE void fileRead(const QString &path, int offset);
    Q_INVOKABLE void fileWrite(const QString &path, int offset, int size, const QByteArray &data);
    Q_INVOKABLE void fileMkdir(const QString &path);
    Q_INVOKABLE void fileRemove(const QString &path);

    // Crash dumps and crash reports
    Q_INVOKABLE void crashDumpInfo(int slot);
    Q_INVOKABLE void crashDumpRead(quint32 offset, quint16 len, int slot);
    Q_INVOKABLE void crashDumpErase();
    Q_INVOKABLE void crashDumpList();
    Q_INVOKABLE void crashReportGet();
    Q_INVOKABLE void crashCollectedGetList();
    Q_INVOKABLE void crashCollectedGetChunk(int index, quint32 offset, quint16 len);

    // CAN bus, radio, sub-protocols and the rest
    Q_INVOKABLE void pingCan();
    Q_INVOKABLE void forwardCanFrame(const QByteArray &data, quint32 id, bool isExtended);
    Q_INVOKABLE void canUpdateBaudAll(int newBaud, int delayMs);
    Q_INVOKABLE void disableAppOutput(int time_ms, bool fwdCan);
    Q_INVOKABLE void setBatteryCut(double start, double end, bool store, bool fwdCan);
    Q_INVOKABLE void setOdometer(unsigned int odometer_meters);
    Q_INVOKABLE void motorEstop(int stopMs);
    Q_INVOKABLE void reboot();
    Q_INVOKABLE void shutdown();
    Q_INVOKABLE void sendAlive();
    Q_INVOKABLE void pairNrf(int ms);
    Q_INVOKABLE void setBleName(const QString &name);
    Q_INVOKABLE void setBlePin(const QString &pin);
    Q_INVOKABLE void sendHubProvision(const QByteArray &payload);
    Q_INVOKABLE void pkgCmd(const QByteArray &data);
    Q_INVOKABLE void audioStream(int sub, const QByteArray &payload = QByteArray());

public Q_SLOTS:
    void processPacket(const QByteArray &data);
    // Counts the in-flight guards down; run by the 10 ms request timer,
    // which runs only while a request waits for its reply.
    void timerSlot();
    // The link closed: its unanswered requests are given up at once, as if
    // they ran out. The next link's replies answer only its own requests,
    // and its requests are not held back by guards of the old one.
    void forgetRequests();

Q_SIGNALS:
    void dataToSend(const QByteArray &data);
    // Around payloads meant to travel together (true before the first,
    // false after the last): the link may hand them over in one go.
    void sendBurst(bool begins);
    void refusedForFriend(int packetId);
    // Forwarding was switched on or off, or its CAN id changed.
    void sendTargetChanged();

    void mcConfigWriteSent(bool checkSet);
    void appConfigWriteSent();
    // A copy of configuration write `write` was acknowledged: the oldest copy
    // still owed an acknowledgement of that kind takes it.
    void configWriteAcknowledged(int write);
    // A copy of configuration write `write` went unacknowledged for
    // RequestGuards::writeAckTicks and is no longer owed one.
    void configWriteOverdue(int write);
    void sampleDataQmlStarted(int sampleLen);

    // Version and configuration replies
    void fwVersionReceived(FW_RX_PARAMS params);
    void ackReceived(QString ackType);
    void mcConfigFromDevice();
    void mcConfigReadFromDevice();
    void appConfigFromDevice();
    void appConfigReadFromDevice();
    // The set holds the defaults the controller sent in answer to a
    // defaults request, not its present values.
    void mcConfigDefaultsReadFromDevice();
    void appConfigDefaultsReadFromDevice();
    void mcConfigStoredRx(bool stored);
    void appConfigStoredRx(bool stored);
    void mcConfigCheckResult(QStringList paramsNotSet);
    void deserializeConfigFailed(bool isMc, bool isApp);
    void customConfigChunkRx(int confInd, int lenConf, int ofsConf, QByteArray data);
    void customConfigRx(int confInd, QByteArray data);
    void customConfigFromDevice(int confInd);
    void customConfigAckReceived(int confId);
    void customConfigStoredRx(int confInd, bool stored, QByteArray data);

    // Realtime and status replies
    void valuesReceived(MC_VALUES values, unsigned int mask);
    void valuesSetupReceived(SETUP_VALUES values, unsigned int mask);
    void valuesImuReceived(IMU_VALUES values, unsigned int mask);
    void imuCalibrationReceived(QList<double> cal);
    void statsRx(STAT_VALUES val, unsigned int mask);
    void gnssRx(GNSS_DATA val, unsigned int mask);
    void bmsValuesRx(BMS_VALUES val);
    void ioBoardValRx(IO_BOARD_VALUES val);
    void pswStatusRx(PSW_STATUS stat);
    void lispStatsRx(LISP_STATS stats);
    void lispStatsRxMap(QVariantMap stats);
    void decodedPpmReceived(double value, double last_len);
    void decodedPpmFeaturesReceived(bool reported, unsigned int running, unsigned int missing);
    void decodedAdcReceived(double value, double voltage, double value2, double voltage2);
    void adcCruiseReceived(bool reported, int flags, double setSpeed, int lastExit);
    void adcFeaturesReceived(bool reported, int features);
    void decodedChukReceived(double value);
    void pingCanRx(QList<int> devs, bool isTimeout);
    void netStatusRx(QVariantMap status);

    // Transfer, detection and pass-through replies
    void eraseNewAppResReceived(bool ok);
    void writeNewAppDataResReceived(bool ok, bool hasOffset, unsigned int offset);
    void eraseBootloaderResReceived(bool ok);
    void bldcDetectReceived(bldc_detect param);
    void motorRLReceived(double r, double l, double ld_lq_diff);
    void motorLinkageReceived(double flux_linkage);
    void encoderParamReceived(ENCODER_DETECT_RES res);
    void focHallTableReceived(QList<int> hall_table, int res);
    void detectAllFocReceived(int result);
    void rotorPosReceived(double pos);
    void samplesReceived(QByteArray bytes);
    void experimentSamplesReceived(QList<double> samples);
    void plotInitReceived(QString xLabel, QString yLabel);
    void plotDataReceived(double x, double y);
    void plotAddGraphReceived(QString name);
    void plotSetGraphReceived(int graph);
    void printReceived(QString str);
    void lispPrintReceived(QString str);
    void customAppDataReceived(QByteArray data);
    void customHwDataReceived(QByteArray data);
    void canFrameRx(QByteArray data, unsigned int id, bool isExtended);
    void nrfPairingRes(int res);
    void gpdBufferNotifyReceived();
    void gpdBufferSizeLeftReceived(int sizeLeft);
    void bmConnRes(int res);
    void bmEraseFlashAllRes(int res);
    void bmWriteFlashRes(int res);
    void bmRebootRes(int res);
    void bmMapPinsDefaultRes(bool ok);
    void bmMapPinsNrf5xRes(bool ok);
    void bmReadMemRes(int res, QByteArray data);
    void canUpdateBaudRx(bool ok);
    void qmluiHwRx(int lenQml, int ofsQml, QByteArray data);
    void qmluiAppRx(int lenQml, int ofsQml, QByteArray data);
    void eraseQmluiResReceived(bool ok);
    void writeQmluiResReceived(bool ok, unsigned int offset);
    void lispReadCodeRx(int lenCode, int ofsCode, QByteArray data);
    void lispWriteCodeRx(bool ok, unsigned int offset);
    void lispEraseCodeRx(bool ok);
    void lispRunningResRx(bool ok);
    void lispStreamCodeRx(unsigned int offset, short res);
    void fileListRx(bool hasMore, QList<FILE_LIST_ENTRY> files);
    void fileReadRx(int offset, int size, QByteArray data);
    void fileWriteRx(int offset, bool ok);
    void fileMkdirRx(bool ok);
    void fileRemoveRx(bool ok);
    void logStart(int fieldNum, double rateHz, bool appendTime, bool appendGnss, bool appendGnssTime);
    void logStop();
    // Progress of a blocking read or write, and of a cancel (all zero).
    void fileProgress(int32_t prog, int32_t tot, double percentage, double bytesPerSec);
    void logConfigField(int fieldInd, LOG_HEADER header);
    void logSamples(int fieldStart, QList<double> samples);
    void crashDumpInfoRx(short res, unsigned int size, unsigned int addr, QString appSha);
    void crashDumpReadRx(short res, unsigned int offset, unsigned int len, QByteArray data);
    void crashDumpEraseRx(short res);
    void crashDumpListRx(short res, int slotCount, QList<int> sizes, QStringList shas);
    void crashReportRx(CRASH_REPORT report);
    void crashCollectedListRx(QList<CRASH_COLLECTED_ENTRY> entries);
    void crashCollectedReadRx(short res, int index, unsigned int offset, unsigned int len, QByteArray data);
    void hubProvisionRx(QByteArray payload);
    void audioStreamRx(int sub, int freeSlots, int queued, int underruns, bool playing, int dropped);
    void pkgRx(QByteArray data);
    void cameraRx(QByteArray packet);

private:
    using Purpose = RequestGuards::Purpose;
    // A guarded request of command `id` to the current target: false (and
    // nothing sent) while the guard the command table gives it is held.
    bool acquire(int id, Purpose purpose = Purpose::Plain, int index = 0);
    // Journals an unguarded request to the current target whose reply is
    // still expected (a write check, a copy of a configuration write).
    void note(CommandTable::InFlight kind, Purpose purpose, int write = -1);
    // Runs the request timer while a request waits for its reply, stops it
    // when none does.
    void followPendingRequests();
    // A motor configuration read; it supersedes a pending write check.
    bool acquireMcConfRead(int id, Purpose purpose);
    // The request a reply with this id answers, taken out of the journal.
    RequestGuards::Request answeredRequest(int id, const VByteArray &body);
    // Tells of requests given up unanswered (a CAN ping, a configuration
    // write).
    void giveUp(const QList<RequestGuards::Request> &requests);
    // A payload holding the command id; the fields are appended to it.
    static VByteArray request(int id);
    // Sends a request made of its command id alone.
    void sendId(int id);
    // The three-way choice of the bootloader commands: _HW, _ALL_CAN or plain.
    VByteArray bootloaderHead(int plainId, int allCanId, int hwId, bool fwdCan, HW_TYPE hwType,
                              const QString &hwName) const;
    template<typename T> void sendChunked(int id, const QList<T> &samples, int width);
    // Sends a configuration write twice (the controller acknowledges each
    // copy) and journals both copies under a new write number.
    void sendConfig(int id, ConfigParams *conf);

    // Reply families; each returns false for an id it does not handle.
    bool decodeConfigReply(int id, VByteArray &vb);
    bool decodeStatusReply(int id, VByteArray &vb);
    bool decodeTransferReply(int id, VByteArray &vb);
    bool decodeCrashReply(int id, VByteArray &vb);
    void decodeMcConfig(int id, VByteArray &vb);
    void decodeAppConfig(int id, VByteArray &vb);
    void decodeStoredConfig(bool isMc, VByteArray &vb);
    void decodeCustomConfig(int id, VByteArray &vb);
    void decodeWriteAck(int id);
    void resolveConfigLayout(bool isMc, const VByteArray &data);
    void runWriteCheck();

    QElapsedTimer mFlashEraseTimer;
    QTimer *mTimer = nullptr;
    bool mSendCan = false;
    int mCanSendId = -1;
    LimitedModeFilter mLimited;
    bool mHubFriend = false;
    bool mMaxPowerLossBug = false;
    QMap<int, BMS_VALUES> mBmsCanValues;

    ConfigParams *mMcConfig = nullptr;  // not owned
    ConfigParams *mAppConfig = nullptr; // not owned
    ConfigResolver mConfigResolver;
    // Owned copies, created with the first bound set (children of this object).
    ConfigParams *mLastMcConfig = nullptr;
    ConfigParams *mStoredMcConfig = nullptr;
    ConfigParams *mStoredAppConfig = nullptr;
    int mLastConfigWrite = 0;

    RequestGuards mGuards;
    // The request the reply being decoded answers.
    RequestGuards::Request mAnswering;

    double mFilePercentage = 0;
    double mFileSpeed = 0;
    bool mLastWaitTimedOut = false;

    // State of the blocking transfers.
    friend class ReplyWait;
    friend class BlockingOperation;
    void reportFileProgress(qint64 done, qint64 total, qint64 elapsedMs);
    bool mFileCancelled = false;
    QString mFileError;
    bool mBlockingRunning = false;
    QList<ReplyWait *> mRunningWaits;
    WaitClock mWaitClock;
};

#endif // BRINDLOW_COMMANDS_COMMANDS_H
