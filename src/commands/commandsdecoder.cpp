// The reply decoder: dispatch by command id and the realtime, status,
// transfer, detection and pass-through replies. The configuration replies are
// in commandsconfig.cpp.
#include "commands.h"

#include "commands/statusreplies.h"
#include "commands/transferreplies.h"

#include "protocol/commandids.h"

// Takes the id byte off the payload and offers the rest to the decoders in turn until one claims
// it; an id that none of them knows is dropped silently. Decoders emit their signals directly, so
// listeners connected directly run inside this call.
void Commands::processPacket(const QByteArray &data)
{
    VByteArray vb(data);
    const int id = vb.vbPopFrontUint8(); // an empty payload reads as id 0
    if (id > lastReplyId)
        return;

    // Replies can nest: a listener may wait for the next reply in its slot.
    const RequestGuards::Request outer = mAnswering;
    // Worked out before the decoders run, because they take bytes off vb as they read.
    mAnswering = answeredRequest(id, vb);
    // A decoder that returns false must leave vb untouched, since the next one starts from the
    // same bytes. The status and transfer decoders keep to this by popping only inside a matched
    // case.
    if (!decodeConfigReply(id, vb) && !decodeStatusReply(id, vb) && !decodeTransferReply(id, vb))
        decodeCrashReply(id, vb);
    // Sent after decoding, so listeners get the reply's own signals before the acknowledgement. A
    // nested call puts mAnswering back before it returns, so the value tested here still belongs
    // to this packet. A negative write means there is nothing to acknowledge.
    if (mAnswering.write >= 0)
        Q_EMIT configWriteAcknowledged(mAnswering.write);
    mAnswering = outer;
}

// Returns true as soon as the id belongs here, however short the payload is; false means nothing
// was read and another decoder may try.
bool Commands::decodeStatusReply(int id, VByteArray &vb)
{
    using namespace StatusReplies;
    switch (id) {
    case COMM_GET_VALUES:
    case COMM_GET_VALUES_SELECTIVE: {
        // The full reply has no mask in front, so all fields are assumed; the selective one starts
        // with its mask. Popping a mask from a full reply would eat the first values and shift the
        // rest. The setup values below work the same way.
        const unsigned int mask = id == COMM_GET_VALUES ? allFields : vb.vbPopFrontUint32();
        const MC_VALUES v = values(vb, mask);
        Q_EMIT valuesReceived(v, mask);
        return true;
    }
    case COMM_GET_VALUES_SETUP:
    case COMM_GET_VALUES_SETUP_SELECTIVE: {
        const unsigned int mask = id == COMM_GET_VALUES_SETUP ? allFields : vb.vbPopFrontUint32();
        const SETUP_VALUES v = setupValues(vb, mask);
        Q_EMIT valuesSetupReceived(v, mask);
        return true;
    }
    case COMM_GET_IMU_DATA: {
        // This mask is 16 bits wide, unlike the 32-bit masks of the other replies; reading the
        // wrong width would misplace each field after it.
        const unsigned int mask = vb.vbPopFrontUint16();
        const IMU_VALUES v = imuValues(vb, mask);
        Q_EMIT valuesImuReceived(v, mask);
        return true;
    }
    case COMM_GET_IMU_CALIBRATION: {
        QList<double> cal;
        for (int i = 0; i < 9; i++)
            cal.append(vb.vbPopFrontDouble32(1e6));
        Q_EMIT imuCalibrationReceived(cal);
        return true;
    }
    case COMM_GET_STATS: {
        const unsigned int mask = vb.vbPopFrontUint32();
        const STAT_VALUES v = stats(vb, mask);
        Q_EMIT statsRx(v, mask);
        return true;
    }
    case COMM_GET_GNSS: {
        const unsigned int mask = vb.vbPopFrontUint32();
        const GNSS_DATA v = gnss(vb, mask);
        Q_EMIT gnssRx(v, mask);
        return true;
    }
    case COMM_BMS_GET_VALUES: {
        Q_EMIT bmsValuesRx(bmsValues(vb));
        return true;
    }
    // Updates the stored mBmsCanValues in place; no signal is emitted here.
    case COMM_BMS_CAN_VALUES:
        bmsCanValues(vb, mBmsCanValues);
        return true;
    case COMM_IO_BOARD_GET_ALL:
        Q_EMIT ioBoardValRx(ioBoardValues(vb));
        return true;
    case COMM_PSW_GET_STATUS:
        Q_EMIT pswStatusRx(pswStatus(vb));
        return true;
    case COMM_LISP_GET_STATS: {
        QVariantMap asMap;
        // One pass fills both the struct and the map. The payload is used up by it, so the two
        // signals share this result instead of parsing twice.
        const LISP_STATS s = lispStats(vb, asMap);
        Q_EMIT lispStatsRxMap(asMap);
        Q_EMIT lispStatsRx(s);
        return true;
    }
    case COMM_GET_DECODED_PPM: {
        const double value = vb.vbPopFrontDouble32(1e6);
        const double lastLen = vb.vbPopFrontDouble32(1e6);
        Q_EMIT decodedPpmReceived(value, lastLen);
        // The feature word is optional. Its absence is signalled too, so a listener can tell "not
        // supplied" from a word of zero.
        if (vb.size() < 4) {
            Q_EMIT decodedPpmFeaturesReceived(false, 0, 0);
        } else {
            // Two 16-bit halves in one word: 0x00030005 is passed on as 5 (low half) and then 3
            // (high half).
            const unsigned int w = vb.vbPopFrontUint32();
            Q_EMIT decodedPpmFeaturesReceived(true, w & 0xFFFF, w >> 16);
        }
        return true;
    }
    case COMM_GET_DECODED_ADC: {
        const double value = vb.vbPopFrontDouble32(1e6);
        const double voltage = vb.vbPopFrontDouble32(1e6);
        const double value2 = vb.vbPopFrontDouble32(1e6);
        const double voltage2 = vb.vbPopFrontDouble32(1e6);
        Q_EMIT decodedAdcReceived(value, voltage, value2, voltage2);
        // The cruise block takes 6 bytes: flags (1), set speed (4) and last exit (1). With 7 bytes
        // left, cruise takes six and the features byte below gets the last one; with exactly 6,
        // cruise is reported and the features are signalled as absent.
        if (vb.size() < 6) {
            Q_EMIT adcCruiseReceived(false, 0, 0, 0);
        } else {
            const int flags = vb.vbPopFrontUint8();
            const double setSpeed = vb.vbPopFrontDouble32(1e3);
            const int lastExit = vb.vbPopFrontUint8();
            Q_EMIT adcCruiseReceived(true, flags, setSpeed, lastExit);
        }
        if (vb.isEmpty())
            Q_EMIT adcFeaturesReceived(false, 0);
        else
            Q_EMIT adcFeaturesReceived(true, vb.vbPopFrontUint8());
        return true;
    }
    case COMM_GET_DECODED_CHUK:
        Q_EMIT decodedChukReceived(vb.vbPopFrontDouble32(1e6));
        return true;
    case COMM_PING_CAN: {
        QList<int> devs;
        // The payload is simply one id per byte. The cast matters where char is signed: without
        // it, id 200 would come out as -56.
        for (char c : std::as_const(vb))
            devs.append(quint8(c));
        Q_EMIT pingCanRx(devs, false);
        return true;
    }
    case COMM_NET_STATUS:
        Q_EMIT netStatusRx(netStatus(vb));
        return true;
    default:
        return false;
    }
}

namespace {

// The first byte after the id, looked at without taking it; 0 when absent.
bool firstByteOk(const VByteArray &vb)
{
    // Any non-zero byte counts as success and an empty payload as failure. The emptiness test must
    // come first, because at(0) needs a byte to exist.
    return !vb.isEmpty() && vb.at(0) != 0;
}

// float32 or float64 values while a whole one remains.
QList<double> popSamples(VByteArray &vb, bool wide)
{
    QList<double> samples;
    const int width = wide ? 8 : 4;
    // Bytes that do not make up a whole value are left unread: 10 bytes of float32 give two
    // samples and leave two bytes over.
    while (vb.size() >= width)
        samples.append(wide ? vb.vbPopFrontDouble64Auto() : vb.vbPopFrontDouble32Auto());
    return samples;
}

// Reads 9 bytes: two 4-byte values and one byte for the direction. The openloop linkage case tests
// for that same length, so change both together. Setting detect_rx marks the result as received.
ENCODER_DETECT_RES popEncoderResult(VByteArray &vb)
{
    ENCODER_DETECT_RES res;
    res.offset = vb.vbPopFrontDouble32(1e6);
    res.ratio = vb.vbPopFrontDouble32(1e6);
    res.inverted = vb.vbPopFrontInt8() != 0;
    res.detect_rx = true;
    return res;
}

// Always takes eight entries. Both callers read a result byte straight after the table, so the
// count here also fixes where that byte is found.
QList<int> popHallTable(VByteArray &vb)
{
    QList<int> table;
    for (int i = 0; i < 8; i++)
        table.append(vb.vbPopFrontUint8());
    return table;
}

// Copies what is left and then empties vb. It has to be the last read of a reply, as nothing can
// be popped after it.
QByteArray takeRest(VByteArray &vb)
{
    QByteArray rest = vb;
    vb.clear();
    return rest;
}

} // namespace

// Turns each reply into one signal or more. Matched cases break to the common return of true, even
// when a payload is too short to be reported; only an unknown id returns false, before anything is
// read.
bool Commands::decodeTransferReply(int id, VByteArray &vb)
{
    switch (id) {
    case COMM_ERASE_NEW_APP:
        Q_EMIT eraseNewAppResReceived(firstByteOk(vb));
        break;
    case COMM_WRITE_NEW_APP_DATA: {
        const bool ok = vb.vbPopFrontInt8() != 0;
        // Tested after the status byte is gone, so it counts only what follows: a 5-byte payload
        // has an offset, a 1-byte one does not. The flag is passed along because offset 0 is also
        // a real position.
        const bool hasOffset = vb.size() >= 4;
        const unsigned int offset = hasOffset ? vb.vbPopFrontUint32() : 0;
        Q_EMIT writeNewAppDataResReceived(ok, hasOffset, offset);
        break;
    }
    case COMM_ERASE_BOOTLOADER:
        Q_EMIT eraseBootloaderResReceived(firstByteOk(vb));
        break;
    case COMM_DETECT_MOTOR_PARAM: {
        bldc_detect param;
        param.cycle_int_limit = vb.vbPopFrontDouble32(1e3);
        param.bemf_coupling_k = vb.vbPopFrontDouble32(1e3);
        param.hall_table = popHallTable(vb);
        param.hall_res = vb.vbPopFrontUint8();
        Q_EMIT bldcDetectReceived(param);
        break;
    }
    case COMM_MEASURE_RL: {
        const double r = vb.vbPopFrontDouble32(1e6);
        const double l = vb.vbPopFrontDouble32(1e3);
        // The third value is optional and becomes 0 when the payload ends after the first two.
        const double ldLqDiff = vb.size() >= 4 ? vb.vbPopFrontDouble32(1e3) : 0;
        Q_EMIT motorRLReceived(r, l, ldLqDiff);
        break;
    }
    case COMM_MEASURE_LINKAGE:
        Q_EMIT motorLinkageReceived(vb.vbPopFrontDouble32(1e7));
        break;
    case COMM_MEASURE_ENCODER:
        Q_EMIT encoderParamReceived(popEncoderResult(vb));
        break;
    case COMM_MEASURE_HALL_FOC: {
        // The table is read into a local first because C++ does not fix the order in which call
        // arguments are evaluated. With two pops in one call, the result byte could be taken
        // before the table. The other cases with several fields use locals for the same reason.
        const QList<int> table = popHallTable(vb);
        Q_EMIT focHallTableReceived(table, vb.vbPopFrontUint8());
        break;
    }
    case COMM_MEASURE_LINKAGE_OPENLOOP: {
        Q_EMIT motorLinkageReceived(vb.vbPopFrontDouble32(1e7));
        // The encoder result is optional. If its 9 bytes are there, it is sent as a second signal
        // after the linkage; otherwise only the linkage is reported.
        if (vb.size() >= 9)
            Q_EMIT encoderParamReceived(popEncoderResult(vb));
        break;
    }
    case COMM_DETECT_ALL_FOC:
        Q_EMIT detectAllFocReceived(vb.vbPopFrontInt16());
        break;
    case COMM_ROTOR_POSITION:
        Q_EMIT rotorPosReceived(vb.vbPopFrontDouble32(1e5));
        break;
    case COMM_SAMPLE_PRINT:
        Q_EMIT samplesReceived(takeRest(vb));
        break;
    case COMM_EXPERIMENT_SAMPLE: {
        QList<double> samples;
        while (vb.size() >= 4)
            samples.append(vb.vbPopFrontDouble32(1e4));
        Q_EMIT experimentSamplesReceived(samples);
        break;
    }
    case COMM_PLOT_INIT: {
        const QString xLabel = vb.vbPopFrontString();
        Q_EMIT plotInitReceived(xLabel, vb.vbPopFrontString());
        break;
    }
    case COMM_PLOT_DATA: {
        const double x = vb.vbPopFrontDouble32Auto();
        Q_EMIT plotDataReceived(x, vb.vbPopFrontDouble32Auto());
        break;
    }
    case COMM_PLOT_ADD_GRAPH:
        Q_EMIT plotAddGraphReceived(vb.vbPopFrontString());
        break;
    case COMM_PLOT_SET_GRAPH:
        Q_EMIT plotSetGraphReceived(vb.vbPopFrontInt8());
        break;
    case COMM_PRINT:
        // Latin-1 maps each byte to one character, so no byte value can make the conversion fail.
        Q_EMIT printReceived(QString::fromLatin1(takeRest(vb)));
        break;
    case COMM_LISP_PRINT:
        Q_EMIT lispPrintReceived(QString::fromLatin1(takeRest(vb)));
        break;
    case COMM_CUSTOM_APP_DATA:
        Q_EMIT customAppDataReceived(takeRest(vb));
        break;
    case COMM_CUSTOM_HW_DATA:
        Q_EMIT customHwDataReceived(takeRest(vb));
        break;
    case COMM_CAN_FWD_FRAME: {
        // The frame data is the signal's first argument but the last part of the payload, so the
        // id and the type flag must be popped before takeRest empties vb.
        const unsigned int frameId = vb.vbPopFrontUint32();
        const bool isExtended = vb.vbPopFrontInt8() != 0;
        Q_EMIT canFrameRx(takeRest(vb), frameId, isExtended);
        break;
    }
    case COMM_PAIR_NRF:
        Q_EMIT nrfPairingRes(vb.vbPopFrontInt8());
        break;
    case COMM_GPD_BUFFER_NOTIFY:
        Q_EMIT gpdBufferNotifyReceived();
        break;
    case COMM_GET_GPD_BUFFER_SIZE_LEFT:
        Q_EMIT gpdBufferSizeLeftReceived(vb.vbPopFrontInt16());
        break;
    case COMM_BM_CONNECT:
        Q_EMIT bmConnRes(vb.vbPopFrontInt16());
        break;
    case COMM_BM_ERASE_FLASH_ALL:
        Q_EMIT bmEraseFlashAllRes(vb.vbPopFrontInt16());
        break;
    case COMM_BM_WRITE_FLASH:
    case COMM_BM_WRITE_FLASH_LZO:
        // Plain and compressed writes share this signal, so a listener cannot tell from it which
        // kind of write was answered.
        Q_EMIT bmWriteFlashRes(vb.vbPopFrontInt16());
        break;
    case COMM_BM_REBOOT:
        Q_EMIT bmRebootRes(vb.vbPopFrontInt16());
        break;
    case COMM_BM_MAP_PINS_DEFAULT:
        Q_EMIT bmMapPinsDefaultRes(vb.vbPopFrontInt16() != 0);
        break;
    case COMM_BM_MAP_PINS_NRF5X:
        Q_EMIT bmMapPinsNrf5xRes(vb.vbPopFrontInt16() != 0);
        break;
    case COMM_BM_MEM_READ: {
        // The bytes are passed on even with an error code; judging them is left to the listener,
        // as bmReadMemWait does by keeping data only when the code is 0.
        const int res = vb.vbPopFrontInt16();
        Q_EMIT bmReadMemRes(res, takeRest(vb));
        break;
    }
    case COMM_CAN_UPDATE_BAUD_ALL:
        Q_EMIT canUpdateBaudRx(vb.vbPopFrontInt8() != 0);
        break;
    case COMM_QML_UI_HW_GET:
    case COMM_QML_UI_APP_GET: {
        const int len = int(vb.vbPopFrontUint32());
        const int ofs = int(vb.vbPopFrontUint32());
        const QByteArray chunk = takeRest(vb);
        // Both ids have the same layout, length and offset followed by the chunk; only the signal
        // differs, so that listeners know which source the chunk came from.
        if (id == COMM_QML_UI_HW_GET)
            Q_EMIT qmluiHwRx(len, ofs, chunk);
        else
            Q_EMIT qmluiAppRx(len, ofs, chunk);
        break;
    }
    case COMM_QML_UI_ERASE:
        // Stopped before the signal goes out, so a listener that looks at the timer or starts the
        // next step no longer finds an erase running. The Lisp erase reply does the same.
        mFlashEraseTimer.invalidate();
        Q_EMIT eraseQmluiResReceived(firstByteOk(vb));
        break;
    case COMM_QML_UI_WRITE: {
        const bool ok = vb.vbPopFrontInt8() != 0;
        Q_EMIT writeQmluiResReceived(ok, vb.vbPopFrontUint32());
        break;
    }
    case COMM_LISP_READ_CODE: {
        const int len = int(vb.vbPopFrontUint32());
        const int ofs = int(vb.vbPopFrontUint32());
        Q_EMIT lispReadCodeRx(len, ofs, takeRest(vb));
        break;
    }
    case COMM_LISP_WRITE_CODE: {
        const bool ok = vb.vbPopFrontInt8() != 0;
        Q_EMIT lispWriteCodeRx(ok, vb.vbPopFrontUint32());
        break;
    }
    case COMM_LISP_ERASE_CODE:
        mFlashEraseTimer.invalidate();
        Q_EMIT lispEraseCodeRx(firstByteOk(vb));
        break;
    case COMM_LISP_SET_RUNNING:
        Q_EMIT lispRunningResRx(firstByteOk(vb));
        break;
    case COMM_LISP_STREAM_CODE: {
        const unsigned int offset = vb.vbPopFrontUint32();
        Q_EMIT lispStreamCodeRx(offset, short(vb.vbPopFrontInt16()));
        break;
    }
    case COMM_FILE_LIST: {
        bool hasMore = false;
        // hasMore is filled in by the parser, so the call has to be complete before the signal is
        // emitted; inside the argument list the flag might be read too early.
        const QList<FILE_LIST_ENTRY> files = TransferReplies::fileList(vb, hasMore);
        Q_EMIT fileListRx(hasMore, files);
        break;
    }
    case COMM_FILE_READ: {
        const int offset = int(vb.vbPopFrontUint32());
        const int size = int(vb.vbPopFrontUint32());
        Q_EMIT fileReadRx(offset, size, takeRest(vb));
        break;
    }
    case COMM_FILE_WRITE: {
        const int offset = int(vb.vbPopFrontUint32());
        Q_EMIT fileWriteRx(offset, vb.vbPopFrontInt8() != 0);
        break;
    }
    case COMM_FILE_MKDIR:
        Q_EMIT fileMkdirRx(vb.vbPopFrontInt8() != 0);
        break;
    case COMM_FILE_REMOVE:
        Q_EMIT fileRemoveRx(vb.vbPopFrontInt8() != 0);
        break;
    case COMM_LOG_START: {
        // The fields sit in this order on the wire, and a signal argument list would not guarantee
        // it, so each one is popped in its own statement.
        const int fieldNum = vb.vbPopFrontInt16();
        const double rateHz = vb.vbPopFrontDouble32Auto();
        const bool appendTime = vb.vbPopFrontInt8() != 0;
        const bool appendGnss = vb.vbPopFrontInt8() != 0;
        const bool appendGnssTime = vb.vbPopFrontInt8() != 0;
        Q_EMIT logStart(fieldNum, rateHz, appendTime, appendGnss, appendGnssTime);
        break;
    }
    case COMM_LOG_STOP:
        Q_EMIT logStop();
        break;
    case COMM_LOG_CONFIG_FIELD: {
        const int fieldInd = vb.vbPopFrontInt16();
        Q_EMIT logConfigField(fieldInd, TransferReplies::logHeader(vb));
        break;
    }
    case COMM_LOG_SAMPLES_F32:
    case COMM_LOG_SAMPLES_F64: {
        const int fieldStart = vb.vbPopFrontInt16();
        // The id alone tells how wide the samples are: 8 bytes for F64, 4 for F32. Nothing in the
        // payload would reveal a wrong choice.
        Q_EMIT logSamples(fieldStart, popSamples(vb, id == COMM_LOG_SAMPLES_F64));
        break;
    }
    case COMM_HUB_PROVISION:
        Q_EMIT hubProvisionRx(takeRest(vb));
        break;
    case COMM_AUDIO_STREAM: {
        // Six bytes is the sum of the fixed fields: three single bytes, a 16-bit underrun count
        // and the playing flag. A shorter reply is still claimed but gives no signal. The dropped
        // count needs two more bytes and is 0 without them.
        if (vb.size() < 6)
            break; // too short to be a status
        const int sub = vb.vbPopFrontUint8();
        const int freeSlots = vb.vbPopFrontUint8();
        const int queued = vb.vbPopFrontUint8();
        const int underruns = vb.vbPopFrontUint16();
        const bool playing = vb.vbPopFrontUint8() != 0;
        const int dropped = vb.size() >= 2 ? vb.vbPopFrontUint16() : 0;
        Q_EMIT audioStreamRx(sub, freeSlots, queued, underruns, playing, dropped);
        break;
    }
    case COMM_PKG:
        Q_EMIT pkgRx(takeRest(vb));
        break;
    case COMM_CAMERA: {
        QByteArray packet = takeRest(vb);
        // processPacket has already removed the id, so it is put back here: camera listeners get
        // the packet starting with its command byte, unlike those of the other raw replies.
        packet.prepend(char(COMM_CAMERA));
        Q_EMIT cameraRx(packet);
        break;
    }
    default:
        return false;
    }
    return true;
}

// The last decoder in the chain. Dump and collected replies share one id per family and are told
// apart by a sub-command byte; the plain crash report has none and is parsed from its first byte.
// An unknown sub-command is claimed without a signal, so a blocking caller would then run into its
// timeout.
bool Commands::decodeCrashReply(int id, VByteArray &vb)
{
    if (id == COMM_CRASH_REPORT) {
        Q_EMIT crashReportRx(TransferReplies::crashReport(vb));
        return true;
    }
    if (id != COMM_CRASH_DUMP && id != COMM_CRASH_COLLECTED)
        return false;

    const int sub = vb.vbPopFrontUint8();
    if (id == COMM_CRASH_DUMP) {
        if (sub == 0) {
            const short res = short(vb.vbPopFrontInt16());
            const unsigned int size = vb.vbPopFrontUint32();
            const unsigned int addr = vb.vbPopFrontUint32();
            // The hash string is optional: when the payload ends after the address, listeners get
            // an empty one.
            Q_EMIT crashDumpInfoRx(res, size, addr, vb.isEmpty() ? QString() : vb.vbPopFrontString());
        } else if (sub == 1) {
            const short res = short(vb.vbPopFrontInt16());
            const unsigned int offset = vb.vbPopFrontUint32();
            const unsigned int len = vb.vbPopFrontUint32();
            // With an error code any remaining bytes are not passed on, so listeners never get
            // them as dump content. The offset is still sent, as crashDumpBlockRead needs it to
            // match the reply to its request.
            Q_EMIT crashDumpReadRx(res, offset, len, res == 0 ? takeRest(vb) : QByteArray());
        } else if (sub == 2) {
            Q_EMIT crashDumpEraseRx(short(vb.vbPopFrontInt16()));
        } else if (sub == 3) {
            const TransferReplies::CrashDumpList list = TransferReplies::crashDumpList(vb);
            Q_EMIT crashDumpListRx(short(list.res), list.slotCount, list.sizes, list.shas);
        }
        return true;
    }

    if (sub == 0) {
        Q_EMIT crashCollectedListRx(TransferReplies::crashCollectedList(vb));
    } else if (sub == 1) {
        const short res = short(vb.vbPopFrontInt16());
        // The index is a single byte, so only entries 0 to 255 can match the one
        // crashCollectedRead is waiting for.
        const int index = vb.vbPopFrontUint8();
        const unsigned int offset = vb.vbPopFrontUint32();
        // This is what crashCollectedRead takes as the length of the whole entry, not of the
        // chunk; the chunk's own length is that of the remaining bytes.
        const unsigned int len = vb.vbPopFrontUint32();
        Q_EMIT crashCollectedReadRx(res, index, offset, len, res == 0 ? takeRest(vb) : QByteArray());
    }
    return true;
}
