/*
 * Simulates a motor controller behind a framed byte link. Incoming bytes go through processData()
 * to mPacket, which hands complete payloads to processPacket(); that takes off the command id,
 * lets a handler build the reply, and passes it to send(), from where mPacket frames it and
 * dataToSend() carries it out. Changes to the code slots are saved after a delay, and the custom
 * configuration is derived from the LispBM slot, so both have to follow when slot handling
 * changes.
 */
#include "virtualruxo.h"

#include "config/configpaths.h"
#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "protocol/vbytearray.h"
#include "virtual/virtuallog.h"
#include "virtualaudiostream.h"
#include "virtualreply.h"
#include "virtualvalues.h"

#include <QStandardPaths>
#include <QTimer>

namespace {

const char *const faultsReply = "No faults registered since startup";
const char *const noTerminalReply = "Virtual ESC: the terminal is not available";
constexpr int detectModeStream = 3;

// The all-CAN variants reach this controller alone: answer them as the plain commands.
int plainCommand(int commandId)
{
    switch (commandId) {
    case COMM_JUMP_TO_BOOTLOADER_ALL_CAN:
        return COMM_JUMP_TO_BOOTLOADER;
    case COMM_ERASE_NEW_APP_ALL_CAN:
        return COMM_ERASE_NEW_APP;
    case COMM_WRITE_NEW_APP_DATA_ALL_CAN:
        return COMM_WRITE_NEW_APP_DATA;
    case COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO:
        return COMM_WRITE_NEW_APP_DATA_LZO;
    default:
        return commandId;
    }
}

} // namespace

VirtualRuxo::VirtualRuxo(QObject *parent)
    : QObject(parent)
    , mPacket(new Packet(this))
    , mUuid(VIRTUAL_UUID)
    , mAudio(new VirtualAudioStream(this))
{
    // Replies leave by the same object that parses requests: sendPacket() leads back here as
    // dataToSend.
    connect(mPacket, &Packet::packetReceived, this, &VirtualRuxo::processPacket);
    connect(mPacket, &Packet::dataToSend, this,
            [this](const QByteArray &frame) { Q_EMIT dataToSend(frame); });

    // The version has to be known before loadMainConfigs() below, which picks the parameter folder
    // by it, just as the storage folder must be set before loadCode().
    const auto latest = ConfigPaths::configLatestSupported();
    mFwMajor = latest.first;
    mFwMinor = latest.second;
    mStorageFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/virtual_ruxo";

    mSaveTimer = new QTimer(this);
    mSaveTimer->setObjectName(QStringLiteral("saveTimer"));
    mSaveTimer->setSingleShot(true);
    mSaveTimer->setInterval(saveDelayMs);
    connect(mSaveTimer, &QTimer::timeout, this, &VirtualRuxo::saveCode);

    loadMainConfigs();
    loadCode();
}

VirtualRuxo::~VirtualRuxo()
{
    // Code written in the last second before quitting, or whose last save
    // failed, still gets a try at reaching its file.
    if (mSavePending)
        saveCode();
}

void VirtualRuxo::processData(const QByteArray &data)
{
    mPacket->processData(data);
}

void VirtualRuxo::resetState()
{
    mPacket->resetState();
}

// An empty payload is how the handlers say that a request gets no answer.
void VirtualRuxo::send(const QByteArray &payload)
{
    if (!payload.isEmpty())
        mPacket->sendPacket(payload);
}

void VirtualRuxo::loadMainConfigs()
{
    const QString folder = ConfigPaths::configDirForFirmware(mFwMajor, mFwMinor);
    // The sets then stay empty and the controller still runs, reporting 0 as its id.
    if (folder.isEmpty()) {
        qCWarning(lcVirtual) << "simulated controller: no configurations found for firmware" << mFwMajor
                             << mFwMinor;
        return;
    }
    mConfigs.loadMainConfigs(ConfigPaths::configPath(folder + "/parameters_mcconf.xml"),
                             ConfigPaths::configPath(folder + "/parameters_appconf.xml"));
}

void VirtualRuxo::loadCode()
{
    mCode.load(mStorageFolder);
    // Scanned right after loading, so a description inside a saved program is known before the
    // first request.
    updateCustomConfig();
}

// Starting a running timer begins its delay again, so a burst of writes ends in one save: with
// changes at 0 and 600 ms, the slots are saved at 1600 ms. The flag lets the destructor save what
// the timer has not yet reached.
void VirtualRuxo::scheduleSave()
{
    mSavePending = true;
    mSaveTimer->start();
}

void VirtualRuxo::saveCode()
{
    // A failure does not restart the timer; the next try comes with the next slot change or in the
    // destructor.
    mSavePending = !mCode.save(mStorageFolder);
    // The slots stay in memory as they are, and the next save tries again.
    if (mSavePending)
        qCWarning(lcVirtual) << "simulated controller: could not save the code slots in" << mStorageFolder;
}

void VirtualRuxo::updateCustomConfig()
{
    mConfigs.updateCustomConfig(mCode.lispPayload());
}

void VirtualRuxo::processPacket(const QByteArray &payload)
{
    // A working copy, because the handlers take fields off the front as they read.
    VByteArray body(payload);
    // The id is mapped once here, so an all-CAN erase is also answered under the plain erase id.
    const int commandId = plainCommand(body.vbPopFrontUint8());
    if (commandId > COMM_PKG)
        return;

    switch (commandId) {
    case COMM_GET_FW_VERSION:
        send(firmwareVersionReply());
        break;
    // Both end in the same simulated restart and get no reply.
    case COMM_JUMP_TO_BOOTLOADER:
    case COMM_REBOOT:
        reboot();
        break;
    case COMM_ERASE_NEW_APP:
    case COMM_WRITE_NEW_APP_DATA:
    case COMM_WRITE_NEW_APP_DATA_LZO:
        // This controller's own firmware never changes.
        send(statusReply(commandId, 0));
        break;
    case COMM_GET_VALUES:
    case COMM_GET_VALUES_SETUP:
    case COMM_GET_VALUES_SELECTIVE:
    case COMM_GET_VALUES_SETUP_SELECTIVE:
        send(VirtualValues::valuesReply(commandId, body, mConfigs.controllerId()));
        break;
    // Nothing is sent at once; the result is the position stream that starts or stops.
    case COMM_SET_DETECT:
        setDetect(body);
        break;
    case COMM_SET_MCCONF:
    case COMM_GET_MCCONF:
    case COMM_GET_MCCONF_DEFAULT:
    case COMM_SET_APPCONF:
    case COMM_GET_APPCONF:
    case COMM_GET_APPCONF_DEFAULT:
    case COMM_SET_MCCONF_TEMP:
    case COMM_DETECT_ALL_FOC:
    case COMM_CUSTOM_CONFIG_GET_CHUNK:
    case COMM_CUSTOM_CONFIG_GET:
    case COMM_CUSTOM_CONFIG_GET_DEFAULT:
    case COMM_CUSTOM_CONFIG_SET:
    case COMM_SET_APPCONF_NO_STORE:
        send(mConfigs.handle(commandId, body));
        break;
    case COMM_TERMINAL_CMD:
    case COMM_TERMINAL_CMD_SYNC:
        send(terminalReply(body));
        break;
    case COMM_DETECT_MOTOR_PARAM:
    case COMM_MEASURE_RL:
    case COMM_MEASURE_LINKAGE:
    case COMM_MEASURE_ENCODER:
    case COMM_MEASURE_HALL_FOC:
    case COMM_MEASURE_LINKAGE_OPENLOOP:
        send(VirtualValues::measurementReply(commandId));
        break;
    case COMM_GET_DECODED_PPM:
    case COMM_GET_DECODED_ADC:
    case COMM_GET_DECODED_CHUK:
        send(VirtualValues::decodedInputReply(commandId));
        break;
    case COMM_PING_CAN:
        send(replyStart(commandId)); // no controllers behind this one
        break;
    case COMM_GET_IMU_DATA:
        send(VirtualValues::imuReply(body));
        break;
    case COMM_GET_STATS:
        send(VirtualValues::statsReply(body));
        break;
    case COMM_QML_UI_APP_GET:
    case COMM_QML_UI_ERASE:
    case COMM_QML_UI_WRITE:
    case COMM_LISP_READ_CODE:
    case COMM_LISP_WRITE_CODE:
    case COMM_LISP_ERASE_CODE:
    case COMM_LISP_SET_RUNNING:
    case COMM_LISP_GET_STATS:
        send(codeSlotCommand(commandId, body));
        break;
    case COMM_FILE_LIST:
        send(mFiles.list(body));
        break;
    case COMM_FILE_READ:
        send(mFiles.read(body));
        break;
    case COMM_FILE_WRITE:
        send(mFiles.write(body));
        break;
    case COMM_FILE_MKDIR:
        send(mFiles.makeDirectory(body));
        break;
    case COMM_FILE_REMOVE:
        send(mFiles.remove(body));
        break;
    case COMM_AUDIO_STREAM:
        send(mAudio->handle(body));
        break;
    default:
        // Motor commands, CAN forwarding, custom app data, the REPL, GNSS, hub
        // provisioning, the package store and every unknown id: no answer.
        break;
    }
}

// The reader takes the fields by position, so a field added or moved here shifts those after it.
QByteArray VirtualRuxo::firmwareVersionReply() const
{
    VByteArray reply = replyStart(COMM_GET_FW_VERSION);
    reply.vbAppendInt8(qint8(mFwMajor));
    reply.vbAppendInt8(qint8(mFwMinor));
    reply.vbAppendString(QString::fromLatin1(hardwareName));
    // Twelve raw bytes without a terminator; another length would shift the fields that follow.
    reply.append(mUuid);
    reply.vbAppendUint8(0); // paired
    reply.vbAppendUint8(0); // test firmware
    reply.vbAppendUint8(0); // hardware type: motor controller
    // Depends on whether the program runs, so this count can change between two requests.
    reply.vbAppendUint8(uchar(mConfigs.announcedCustomConfigs(mCode.lispRunning)));
    reply.vbAppendUint8(0);
    reply.vbAppendUint8(0); // hardware QML
    reply.vbAppendUint8(uchar(mCode.qmlAppMode()));
    reply.vbAppendUint8(0); // radio name and PIN
    reply.vbAppendString(QString::fromLatin1(firmwareName));
    return reply;
}

// Drops unsaved motor and app settings but leaves the code slots, the files and the position
// stream alone. The signal comes last, so a receiver called directly finds the stored settings
// already back.
void VirtualRuxo::reboot()
{
    mConfigs.reboot();
    Q_EMIT rebooted();
}

// Mode 3 starts the rotor position stream, and any other mode stops it.
void VirtualRuxo::setDetect(VByteArray &body)
{
    if (body.vbPopFrontInt8() != detectModeStream) {
        // Stopped at once: deletion waits for the event loop, and a start in
        // the meantime must not leave two streams sending.
        if (mPositionStream) {
            mPositionStream->stop();
            mPositionStream->deleteLater();
        }
        // The timer still exists until the event loop deletes it, so the pointer has to be cleared
        // by hand. Otherwise a start before then would find it set, return early and leave no
        // stream running.
        mPositionStream.clear();
        return;
    }
    // A repeated start keeps the running stream instead of adding a second one.
    if (mPositionStream)
        return;
    mPositionStream = new QTimer(this);
    mPositionStream->setObjectName(QStringLiteral("positionStream"));
    mPositionStream->setTimerType(Qt::PreciseTimer);
    connect(mPositionStream, &QTimer::timeout, this, [this] { send(VirtualValues::rotorPositionPacket()); });
    // One packet every 50 ms, or 20 a second.
    mPositionStream->start(positionStreamIntervalMs);
}

// Handles both code slots. Writing and erasing schedule a save, while starting or stopping the
// program does not.
QByteArray VirtualRuxo::codeSlotCommand(int commandId, VByteArray &body)
{
    switch (commandId) {
    case COMM_QML_UI_WRITE:
    case COMM_LISP_WRITE_CODE: {
        const quint32 offset = body.vbPopFrontUint32();
        QByteArray &slot = commandId == COMM_QML_UI_WRITE ? mCode.qmlSlot : mCode.lispSlot;
        // What is left of the body after the offset is the code to write. The custom configuration
        // is not rescanned here, since a program can arrive in several pieces; that waits until it
        // is started or stopped.
        const bool ok = VirtualCodeSlots::writeCodeSlot(slot, offset, body);
        scheduleSave();
        VByteArray reply = replyStart(commandId);
        reply.vbAppendUint8(ok ? 1 : 0);
        reply.vbAppendUint32(offset);
        return reply;
    }
    case COMM_QML_UI_ERASE:
        mCode.qmlSlot.clear();
        scheduleSave();
        return statusReply(commandId, 1);
    case COMM_LISP_ERASE_CODE:
        // Cleared before updateCustomConfig(), which reads the payload back from mCode and would
        // otherwise find the old program.
        mCode.lispSlot.clear();
        mCode.lispRunning = false;
        updateCustomConfig();
        scheduleSave();
        return statusReply(commandId, 1);
    case COMM_QML_UI_APP_GET:
        // QML reads are served from firstQmlContainer(), not from the whole slot as the LispBM
        // reads are.
        return VirtualCodeSlots::readReply(commandId, mCode.firstQmlContainer(), body);
    case COMM_LISP_READ_CODE:
        return VirtualCodeSlots::readReply(commandId, mCode.lispSlot, body);
    case COMM_LISP_SET_RUNNING:
        mCode.lispRunning = body.vbPopFrontUint8() != 0;
        // Picks up the description of a program written since the last scan; if the payload is
        // unchanged, the custom values stay as they are.
        updateCustomConfig();
        return statusReply(commandId, 1);
    case COMM_LISP_GET_STATS: {
        VByteArray reply = replyStart(commandId);
        // Four zeros and an empty string, whether or not the program is marked as running.
        for (int i = 0; i < 4; ++i)
            reply.vbAppendDouble16(0.0, 100.0);
        reply.vbAppendString(QString());
        return reply;
    }
    default:
        return {};
    }
}

// Answers as printed text under COMM_PRINT, not under the id of the request. Only the start of the
// trimmed line is compared, so " faults" with a leading space matches too.
QByteArray VirtualRuxo::terminalReply(const QByteArray &line) const
{
    VByteArray reply = replyStart(COMM_PRINT);
    reply.append(line.trimmed().startsWith("faults") ? faultsReply : noTerminalReply);
    return reply;
}
