// Requests for bootloader and flash writing, battery and IO boards, power
// switches, stored code and QML, files, crash dumps, the CAN bus, radio and
// the sub-protocols.
#include "commands.h"

#include "protocol/commandids.h"

namespace {

// Builds the requests for firmware and flash writing, battery, IO and power switch boards, stored
// scripts and QML, files, crash dumps and the CAN bus. A method starts a packet with request(id),
// appends its fields in the order the receiver reads them, and hands it to emitData; a request
// without fields goes through sendId. Replies arrive elsewhere, so nothing here waits for or
// returns a result. Three polling requests first ask acquire and are dropped when it refuses.
// Field order and width are the wire format: changing either breaks the receiver's reading of all
// that follows.
enum CrashDumpSub { CrashDumpInfo = 0, CrashDumpRead = 1, CrashDumpErase = 2, CrashDumpList = 3 };
// A separate numbering from the crash dump one: 0 asks for the list here but for the info there.
// The values are written out because they travel as the byte after the id.
enum CrashCollectedSub { CrashCollectedList = 0, CrashCollectedRead = 1 };

} // namespace

// Picks one of three ids for the same bootloader operation and returns the started packet, so
// callers append offset, size or data after whatever head was chosen.
VByteArray Commands::bootloaderHead(int plainId, int allCanId, int hwId, bool fwdCan, HW_TYPE hwType,
                                    const QString &hwName) const
{
    // The hardware-specific form needs all three conditions. With fwdCan set and an empty hwName,
    // the all-CAN id goes out with no type or name; without fwdCan, hwType and hwName are ignored.
    if (fwdCan && hwType != HW_TYPE_RUXO && !hwName.isEmpty()) {
        VByteArray vb = request(hwId);
        vb.vbAppendUint8(quint8(hwType));
        vb.vbAppendString(hwName);
        return vb;
    }
    return request(fwdCan ? allCanId : plainId);
}

void Commands::jumpToBootloader(bool fwdCan, HW_TYPE hwType, const QString &hwName)
{
    emitData(bootloaderHead(COMM_JUMP_TO_BOOTLOADER, COMM_JUMP_TO_BOOTLOADER_ALL_CAN,
                            COMM_JUMP_TO_BOOTLOADER_HW, fwdCan, hwType, hwName));
}

void Commands::eraseNewApp(bool fwdCan, quint32 fwSize, HW_TYPE hwType, const QString &hwName)
{
    VByteArray vb = bootloaderHead(COMM_ERASE_NEW_APP, COMM_ERASE_NEW_APP_ALL_CAN, COMM_ERASE_NEW_APP_HW,
                                   fwdCan, hwType, hwName);
    // The size follows the optional type and name, so its position in the packet depends on the
    // head chosen.
    vb.vbAppendUint32(fwSize);
    emitData(vb);
}

void Commands::eraseBootloader(bool fwdCan, HW_TYPE hwType, const QString &hwName)
{
    emitData(bootloaderHead(COMM_ERASE_BOOTLOADER, COMM_ERASE_BOOTLOADER_ALL_CAN, COMM_ERASE_BOOTLOADER_HW,
                            fwdCan, hwType, hwName));
}

void Commands::writeNewAppData(const QByteArray &data, quint32 offset, bool fwdCan, HW_TYPE hwType,
                               const QString &hwName)
{
    VByteArray vb = bootloaderHead(COMM_WRITE_NEW_APP_DATA, COMM_WRITE_NEW_APP_DATA_ALL_CAN,
                                   COMM_WRITE_NEW_APP_DATA_HW, fwdCan, hwType, hwName);
    vb.vbAppendUint32(offset);
    vb.append(data);
    emitData(vb);
}

// Does not use bootloaderHead: the compressed write has a plain and an all-CAN id here but no
// hardware-specific one, so it cannot be narrowed to one hardware name.
void Commands::writeNewAppDataLzo(const QByteArray &data, quint32 offset, quint16 decompressedLen,
                                  bool fwdCan)
{
    VByteArray vb = request(fwdCan ? COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO : COMM_WRITE_NEW_APP_DATA_LZO);
    vb.vbAppendUint32(offset);
    // The length after unpacking is 16 bits wide, so one chunk may unpack to at most 65535 bytes.
    // The compressed length is not sent; the data simply fills the rest of the packet.
    vb.vbAppendUint16(decompressedLen);
    vb.append(data);
    emitData(vb);
}

void Commands::bmConnect()
{
    sendId(COMM_BM_CONNECT);
}

void Commands::bmEraseFlashAll()
{
    sendId(COMM_BM_ERASE_FLASH_ALL);
}

void Commands::bmWriteFlash(uint32_t addr, const QByteArray &data)
{
    VByteArray vb = request(COMM_BM_WRITE_FLASH);
    vb.vbAppendUint32(addr);
    vb.append(data);
    emitData(vb);
}

void Commands::bmWriteFlashLzo(uint32_t addr, quint16 decompressedLen, const QByteArray &data)
{
    VByteArray vb = request(COMM_BM_WRITE_FLASH_LZO);
    vb.vbAppendUint32(addr);
    vb.vbAppendUint16(decompressedLen);
    vb.append(data);
    emitData(vb);
}

void Commands::bmReboot()
{
    sendId(COMM_BM_REBOOT);
}

// The reply to this one comes back through decodeConfigReply, which reports it with ackReceived.
void Commands::bmDisconnect()
{
    sendId(COMM_BM_DISCONNECT);
}

void Commands::bmMapPinsDefault()
{
    sendId(COMM_BM_MAP_PINS_DEFAULT);
}

void Commands::bmMapPinsNrf5x()
{
    sendId(COMM_BM_MAP_PINS_NRF5X);
}

// The size field has 16 bits, so a larger area has to be read in several calls of at most 65535
// bytes, each with its own address.
void Commands::bmReadMem(uint32_t addr, quint16 size)
{
    VByteArray vb = request(COMM_BM_MEM_READ);
    vb.vbAppendUint32(addr);
    vb.vbAppendUint16(size);
    emitData(vb);
}

void Commands::bmsGetValues()
{
    // A call made while acquire refuses is dropped, not queued; a caller that polls simply asks
    // again later.
    if (acquire(COMM_BMS_GET_VALUES))
        sendId(COMM_BMS_GET_VALUES);
}

void Commands::bmsSetChargeAllowed(bool allowed)
{
    VByteArray vb = request(COMM_BMS_SET_CHARGE_ALLOWED);
    vb.vbAppendUint8(allowed);
    emitData(vb);
}

void Commands::bmsSetBalanceOverride(uint8_t cell, uint8_t override)
{
    VByteArray vb = request(COMM_BMS_SET_BALANCE_OVERRIDE);
    vb.vbAppendUint8(cell);
    vb.vbAppendUint8(override);
    emitData(vb);
}

void Commands::bmsResetCounters(bool ah, bool wh)
{
    VByteArray vb = request(COMM_BMS_RESET_COUNTERS);
    vb.vbAppendUint8(ah);
    vb.vbAppendUint8(wh);
    emitData(vb);
}

void Commands::bmsForceBalance(bool bal_en)
{
    VByteArray vb = request(COMM_BMS_FORCE_BALANCE);
    vb.vbAppendUint8(bal_en);
    emitData(vb);
}

void Commands::bmsZeroCurrentOffset()
{
    sendId(COMM_BMS_ZERO_CURRENT_OFFSET);
}

void Commands::ioBoardGetAll(int id)
{
    VByteArray vb = request(COMM_IO_BOARD_GET_ALL);
    // Ids and channels travel as int16 throughout the board requests. The cast does not check the
    // range: 40000 would go out as -25536.
    vb.vbAppendInt16(short(id));
    emitData(vb);
}

void Commands::ioBoardSetPwm(int id, int channel, double duty)
{
    VByteArray vb = request(COMM_IO_BOARD_SET_PWM);
    vb.vbAppendInt16(short(id));
    vb.vbAppendInt16(short(channel));
    // Unlike the battery cut voltages, the duty is sent without a fixed scale, and it is not
    // clamped here, so the caller keeps it in range.
    vb.vbAppendDouble32Auto(duty);
    emitData(vb);
}

void Commands::ioBoardSetDigital(int id, int channel, bool on)
{
    VByteArray vb = request(COMM_IO_BOARD_SET_DIGITAL);
    vb.vbAppendInt16(short(id));
    vb.vbAppendInt16(short(channel));
    vb.vbAppendUint8(on);
    emitData(vb);
}

void Commands::pswGetStatus(bool by_id, int id_ind)
{
    VByteArray vb = request(COMM_PSW_GET_STATUS);
    // The flag precedes the number because both kinds of lookup share the one int16 field.
    vb.vbAppendUint8(by_id);
    vb.vbAppendInt16(short(id_ind));
    emitData(vb);
}

void Commands::pswSwitch(int id, bool is_on, bool plot)
{
    VByteArray vb = request(COMM_PSW_SWITCH);
    vb.vbAppendInt16(short(id));
    vb.vbAppendUint8(is_on);
    vb.vbAppendUint8(plot);
    emitData(vb);
}

void Commands::lispReadCode(int len, int offset)
{
    VByteArray vb = request(COMM_LISP_READ_CODE);
    vb.vbAppendInt32(len);
    vb.vbAppendInt32(offset);
    emitData(vb);
}

void Commands::lispWriteCode(const QByteArray &data, quint32 offset)
{
    VByteArray vb = request(COMM_LISP_WRITE_CODE);
    vb.vbAppendUint32(offset);
    vb.append(data);
    emitData(vb);
}

void Commands::lispEraseCode(int size)
{
    VByteArray vb = request(COMM_LISP_ERASE_CODE);
    vb.vbAppendInt32(size);
    // The same timer serves the QML erase as well. It is started before the packet is emitted, so
    // it is already running when the request leaves.
    mFlashEraseTimer.start();
    emitData(vb);
}

void Commands::lispSetRunning(bool running)
{
    VByteArray vb = request(COMM_LISP_SET_RUNNING);
    vb.vbAppendUint8(running);
    emitData(vb);
}

void Commands::lispGetStats(bool all)
{
    // The guard is keyed by the command id and does not see the flag: a call with all set is also
    // dropped while a call without it holds the guard.
    if (!acquire(COMM_LISP_GET_STATS))
        return;
    VByteArray vb = request(COMM_LISP_GET_STATS);
    vb.vbAppendUint8(all);
    emitData(vb);
}

void Commands::lispSendReplCmd(const QString &str)
{
    VByteArray vb = request(COMM_LISP_REPL_CMD);
    vb.vbAppendString(str);
    emitData(vb);
}

void Commands::lispStreamCode(const QByteArray &data, quint32 offset, quint32 totLen, qint8 mode)
{
    VByteArray vb = request(COMM_LISP_STREAM_CODE);
    // The casts to int keep the 32 bits as they are, so the offset has the same bytes as the
    // unsigned one in lispWriteCode.
    vb.vbAppendInt32(int(offset));
    vb.vbAppendInt32(int(totLen));
    vb.vbAppendInt8(mode);
    vb.append(data);
    emitData(vb);
}

void Commands::qmlUiHwGet(int len, int offset)
{
    VByteArray vb = request(COMM_QML_UI_HW_GET);
    vb.vbAppendInt32(len);
    vb.vbAppendInt32(offset);
    emitData(vb);
}

void Commands::qmlUiAppGet(int len, int offset)
{
    VByteArray vb = request(COMM_QML_UI_APP_GET);
    vb.vbAppendInt32(len);
    vb.vbAppendInt32(offset);
    emitData(vb);
}

void Commands::qmlUiErase(int size)
{
    VByteArray vb = request(COMM_QML_UI_ERASE);
    vb.vbAppendInt32(size);
    mFlashEraseTimer.start();
    emitData(vb);
}

void Commands::qmlUiWrite(const QByteArray &data, quint32 offset)
{
    VByteArray vb = request(COMM_QML_UI_WRITE);
    vb.vbAppendUint32(offset);
    vb.append(data);
    emitData(vb);
}

void Commands::fileList(const QString &path, const QString &from)
{
    VByteArray vb = request(COMM_FILE_LIST);
    vb.vbAppendString(path);
    vb.vbAppendString(from);
    emitData(vb);
}

void Commands::fileRead(const QString &path, int offset)
{
    VByteArray vb = request(COMM_FILE_READ);
    vb.vbAppendString(path);
    vb.vbAppendInt32(offset);
    emitData(vb);
}

void Commands::fileWrite(const QString &path, int offset, int size, const QByteArray &data)
{
    VByteArray vb = request(COMM_FILE_WRITE);
    vb.vbAppendString(path);
    vb.vbAppendInt32(offset);
    // The size is the caller's number and is not derived from data, whose own length is not sent.
    vb.vbAppendInt32(size);
    vb.append(data);
    emitData(vb);
}

void Commands::fileMkdir(const QString &path)
{
    VByteArray vb = request(COMM_FILE_MKDIR);
    vb.vbAppendString(path);
    emitData(vb);
}

void Commands::fileRemove(const QString &path)
{
    VByteArray vb = request(COMM_FILE_REMOVE);
    vb.vbAppendString(path);
    emitData(vb);
}

void Commands::crashDumpInfo(int slot)
{
    VByteArray vb = request(COMM_CRASH_DUMP);
    vb.vbAppendUint8(CrashDumpInfo);
    vb.vbAppendUint8(quint8(slot));
    emitData(vb);
}

void Commands::crashDumpRead(quint32 offset, quint16 len, int slot)
{
    VByteArray vb = request(COMM_CRASH_DUMP);
    vb.vbAppendUint8(CrashDumpRead);
    vb.vbAppendUint32(offset);
    vb.vbAppendUint16(len);
    // The slot comes last here, after offset and length, while crashDumpInfo sends it right after
    // the sub-command. It is cut to one byte, so 256 would name slot 0.
    vb.vbAppendUint8(quint8(slot));
    emitData(vb);
}

void Commands::crashDumpErase()
{
    VByteArray vb = request(COMM_CRASH_DUMP);
    vb.vbAppendUint8(CrashDumpErase);
    emitData(vb);
}

void Commands::crashDumpList()
{
    VByteArray vb = request(COMM_CRASH_DUMP);
    vb.vbAppendUint8(CrashDumpList);
    emitData(vb);
}

void Commands::crashReportGet()
{
    sendId(COMM_CRASH_REPORT);
}

void Commands::crashCollectedGetList()
{
    VByteArray vb = request(COMM_CRASH_COLLECTED);
    vb.vbAppendUint8(CrashCollectedList);
    emitData(vb);
}

void Commands::crashCollectedGetChunk(int index, quint32 offset, quint16 len)
{
    VByteArray vb = request(COMM_CRASH_COLLECTED);
    vb.vbAppendUint8(CrashCollectedRead);
    // The index comes before offset and length, the reverse of the slot in crashDumpRead, so the
    // two packets cannot share one builder as they stand.
    vb.vbAppendUint8(quint8(index));
    vb.vbAppendUint32(offset);
    vb.vbAppendUint16(len);
    emitData(vb);
}

void Commands::pingCan()
{
    if (acquire(COMM_PING_CAN))
        sendId(COMM_PING_CAN);
}

void Commands::forwardCanFrame(const QByteArray &data, quint32 id, bool isExtended)
{
    VByteArray vb = request(COMM_CAN_FWD_FRAME);
    vb.vbAppendUint32(id);
    vb.vbAppendUint8(isExtended);
    // The frame's data closes the packet without a length field; its size is whatever remains
    // after the id and the flag.
    vb.append(data);
    emitData(vb);
}

void Commands::canUpdateBaudAll(int newBaud, int delayMs)
{
    VByteArray vb = request(COMM_CAN_UPDATE_BAUD_ALL);
    // Both numbers must fit in an int16, at most 32767; a larger value would wrap to another
    // number.
    vb.vbAppendInt16(short(newBaud));
    vb.vbAppendInt16(short(delayMs));
    emitData(vb);
}

void Commands::disableAppOutput(int time_ms, bool fwdCan)
{
    VByteArray vb = request(COMM_DISABLE_APP_OUTPUT);
    // The forward flag goes ahead of the time, the opposite of the argument order.
    vb.vbAppendUint8(fwdCan);
    vb.vbAppendInt32(time_ms);
    emitData(vb);
}

void Commands::setBatteryCut(double start, double end, bool store, bool fwdCan)
{
    VByteArray vb = request(COMM_SET_BATTERY_CUT);
    // Both limits are sent with a scale of 1e3, so 42.5 becomes 42500 and anything finer than a
    // thousandth is lost. The reply is reported through ackReceived.
    vb.vbAppendDouble32(start, 1e3);
    vb.vbAppendDouble32(end, 1e3);
    vb.vbAppendUint8(store);
    vb.vbAppendUint8(fwdCan);
    emitData(vb);
}

void Commands::setOdometer(unsigned int odometer_meters)
{
    VByteArray vb = request(COMM_SET_ODOMETER);
    vb.vbAppendUint32(odometer_meters);
    emitData(vb);
}

void Commands::motorEstop(int stopMs)
{
    VByteArray vb = request(COMM_MOTOR_ESTOP);
    // Holds 0 to 65535 ms; 70000 would wrap to 4464 and give a much shorter stop.
    vb.vbAppendUint16(quint16(stopMs));
    emitData(vb);
}

void Commands::reboot()
{
    sendId(COMM_REBOOT);
}

void Commands::shutdown()
{
    VByteArray vb = request(COMM_SHUTDOWN);
    // Two zero bytes are part of this request, which is why it is built by hand and not sent with
    // sendId as reboot is.
    vb.vbAppendUint8(0);
    vb.vbAppendUint8(0);
    emitData(vb);
}

void Commands::sendAlive()
{
    sendId(COMM_ALIVE);
}

void Commands::pairNrf(int ms)
{
    VByteArray vb = request(COMM_PAIR_NRF);
    vb.vbAppendInt32(ms);
    emitData(vb);
}

void Commands::setBleName(const QString &name)
{
    VByteArray vb = request(COMM_SET_BLE_NAME);
    vb.vbAppendString(name);
    emitData(vb);
}

void Commands::setBlePin(const QString &pin)
{
    VByteArray vb = request(COMM_SET_BLE_PIN);
    vb.vbAppendString(pin);
    emitData(vb);
}

// The payload is already encoded by the caller and is passed on unchanged behind the id, as in
// pkgCmd.
void Commands::sendHubProvision(const QByteArray &payload)
{
    VByteArray vb = request(COMM_HUB_PROVISION);
    vb.append(payload);
    emitData(vb);
}

void Commands::pkgCmd(const QByteArray &data)
{
    VByteArray vb = request(COMM_PKG);
    vb.append(data);
    emitData(vb);
}

void Commands::audioStream(int sub, const QByteArray &payload)
{
    VByteArray vb = request(COMM_AUDIO_STREAM);
    // The sub-command is one byte, 0 to 255, ahead of the raw payload; a larger value would lose
    // its upper bits.
    vb.vbAppendUint8(quint8(sub));
    vb.append(payload);
    emitData(vb);
}
