// Configuration requests and replies: motor, app and custom configurations,
// the stored configurations, the write check, the layout resolver call, the
// firmware version and the plain acknowledgements.
#include "commands.h"

#include "commands/commandslog.h"
#include "commands/transferreplies.h"

#include "config/configparams.h"
#include "protocol/commandids.h"

#include <QtEndian>

namespace {

// Offsets the controller recalibrates itself unless told to keep them.
const char *const calibratedOffsets[] = {
    "foc_offsets_current__0",          "foc_offsets_current__1",          "foc_offsets_current__2",
    "foc_offsets_voltage__0",          "foc_offsets_voltage__1",          "foc_offsets_voltage__2",
    "foc_offsets_voltage_undriven__0", "foc_offsets_voltage_undriven__1", "foc_offsets_voltage_undriven__2",
};

// Bit of "foc_offsets_cal_mode" that keeps the offsets written by the user.
constexpr int keepOffsetsBit = 2;

// The index travels as an int8: a larger one would name another custom
// configuration (or grow the guard list without bound).
constexpr int maxCustomConfigIndex = 127;

bool customIndexValid(int confInd)
{
    if (confInd >= 0 && confInd <= maxCustomConfigIndex)
        return true;
    qCWarning(lcCommands, "Custom configuration index %d is not valid", confInd);
    return false;
}

} // namespace

void Commands::setMcConfig(ConfigParams *mcConfig)
{
    mMcConfig = mcConfig;
    if (!mcConfig)
        return;
    connect(mcConfig, &ConfigParams::updateRequested, this, &Commands::getMcconf);
    connect(mcConfig, &ConfigParams::updateRequestDefault, this, &Commands::getMcconfDefault);
}

void Commands::setAppConfig(ConfigParams *appConfig)
{
    mAppConfig = appConfig;
    if (!appConfig)
        return;
    connect(appConfig, &ConfigParams::updateRequested, this, &Commands::getAppConf);
    connect(appConfig, &ConfigParams::updateRequestDefault, this, &Commands::getAppConfDefault);
}

bool Commands::acquireMcConfRead(int id, Purpose purpose)
{
    if (!acquire(id, purpose))
        return false;
    mGuards.forgetPurpose(CommandTable::InFlight::McConf, sendTarget(), Purpose::WriteCheck);
    return true;
}

void Commands::getMcconf()
{
    if (acquireMcConfRead(COMM_GET_MCCONF, Purpose::Plain))
        sendId(COMM_GET_MCCONF);
}

void Commands::getMcconfDefault()
{
    if (acquireMcConfRead(COMM_GET_MCCONF_DEFAULT, Purpose::Plain))
        sendId(COMM_GET_MCCONF_DEFAULT);
}

void Commands::getMcconfStored()
{
    if (!acquireMcConfRead(COMM_GET_MCCONF, Purpose::Stored))
        return;
    VByteArray vb = request(COMM_GET_MCCONF);
    vb.vbAppendUint8(1);
    emitData(vb);
}

void Commands::sendConfig(int id, ConfigParams *conf)
{
    VByteArray vb = request(id);
    conf->serialize(vb);
    const CommandTable::InFlight kind = CommandTable::find(id)->inFlight;
    const int write = ++mLastConfigWrite;
    // Sent twice: the controller acknowledges each copy. The copies travel
    // together.
    Q_EMIT sendBurst(true);
    for (int copy = 0; copy < 2; ++copy) {
        note(kind, Purpose::Plain, write);
        emitData(vb);
    }
    Q_EMIT sendBurst(false);
}

void Commands::setMcconf(bool check)
{
    if (!mMcConfig)
        return;
    // The write check compares what comes back with what was sent. Only a
    // checked write keeps a copy: the copy shares the values with the set,
    // and the next configuration read would copy them all.
    if (check)
        *mLastMcConfig = *mMcConfig;
    sendConfig(COMM_SET_MCCONF, mMcConfig);
    if (check)
        checkMcConfig();
    Q_EMIT mcConfigWriteSent(check);
}

void Commands::checkMcConfig()
{
    // Unguarded: the check goes out even while a read is in flight.
    note(CommandTable::InFlight::McConf, Purpose::WriteCheck);
    sendId(COMM_GET_MCCONF);
}

void Commands::getAppConf()
{
    if (acquire(COMM_GET_APPCONF))
        sendId(COMM_GET_APPCONF);
}

void Commands::getAppConfDefault()
{
    if (acquire(COMM_GET_APPCONF_DEFAULT))
        sendId(COMM_GET_APPCONF_DEFAULT);
}

void Commands::getAppConfStored()
{
    if (!acquire(COMM_GET_APPCONF, Purpose::Stored))
        return;
    VByteArray vb = request(COMM_GET_APPCONF);
    vb.vbAppendUint8(1);
    emitData(vb);
}

void Commands::setAppConf()
{
    if (!mAppConfig)
        return;
    sendConfig(COMM_SET_APPCONF, mAppConfig);
    Q_EMIT appConfigWriteSent();
}

void Commands::setAppConfNoStore()
{
    if (mAppConfig)
        sendConfig(COMM_SET_APPCONF_NO_STORE, mAppConfig);
}

namespace {

void appendTempScales(VByteArray &vb, const MCCONF_TEMP &conf)
{
    for (double v : {conf.current_min_scale, conf.current_max_scale, conf.erpm_or_speed_min,
                     conf.erpm_or_speed_max, conf.duty_min, conf.duty_max, conf.watt_min, conf.watt_max})
        vb.vbAppendDouble32Auto(v);
}

} // namespace

void Commands::setMcconfTemp(const MCCONF_TEMP &conf, bool is_setup, bool store, bool forward_can,
                             bool divide_by_controllers, bool ack)
{
    VByteArray vb = request(is_setup ? COMM_SET_MCCONF_TEMP_SETUP : COMM_SET_MCCONF_TEMP);
    vb.vbAppendUint8(store);
    vb.vbAppendUint8(forward_can);
    vb.vbAppendUint8(ack);
    vb.vbAppendUint8(divide_by_controllers);
    appendTempScales(vb, conf);
    emitData(vb);
}

void Commands::setMcconfTempBattery(const MCCONF_TEMP &conf, bool store, double inMin, double inMax)
{
    VByteArray vb = request(COMM_SET_MCCONF_TEMP);
    vb.vbAppendUint8(store);
    vb.vbAppendUint8(0); // not forwarded
    vb.vbAppendUint8(1); // acknowledged
    vb.vbAppendUint8(0); // not divided between controllers
    appendTempScales(vb, conf);
    vb.vbAppendDouble32Auto(inMin);
    vb.vbAppendDouble32Auto(inMax);
    emitData(vb);
}

void Commands::customConfigGetChunk(int confInd, int len, int offset)
{
    VByteArray vb = request(COMM_CUSTOM_CONFIG_GET_CHUNK);
    vb.vbAppendInt8(char(confInd));
    vb.vbAppendInt32(len);
    vb.vbAppendInt32(offset);
    emitData(vb);
}

void Commands::customConfigGet(int confInd, bool isDefault)
{
    if (!customIndexValid(confInd))
        return;
    const int id = isDefault ? COMM_CUSTOM_CONFIG_GET_DEFAULT : COMM_CUSTOM_CONFIG_GET;
    if (!acquire(id, Purpose::Plain, confInd))
        return;
    VByteArray vb = request(id);
    vb.vbAppendInt8(char(confInd));
    emitData(vb);
}

void Commands::customConfigGetStored(int confInd)
{
    if (!customIndexValid(confInd))
        return;
    if (!acquire(COMM_CUSTOM_CONFIG_GET, Purpose::Stored, confInd))
        return;
    VByteArray vb = request(COMM_CUSTOM_CONFIG_GET);
    vb.vbAppendInt8(char(confInd));
    vb.vbAppendUint8(1);
    emitData(vb);
}

void Commands::customConfigSet(int confInd, ConfigParams *conf)
{
    if (!customIndexValid(confInd))
        return;
    if (!conf) {
        qCWarning(lcCommands, "Custom configuration %d not sent: no valid parameter set", confInd);
        return;
    }
    VByteArray vb = request(COMM_CUSTOM_CONFIG_SET);
    vb.vbAppendInt8(char(confInd));
    conf->serialize(vb);
    emitData(vb);
}

bool Commands::decodeConfigReply(int id, VByteArray &vb)
{
    switch (id) {
    case COMM_GET_FW_VERSION:
        Q_EMIT fwVersionReceived(TransferReplies::fwVersion(vb));
        return true;
    case COMM_GET_MCCONF:
    case COMM_GET_MCCONF_DEFAULT:
        decodeMcConfig(id, vb);
        return true;
    case COMM_GET_APPCONF:
    case COMM_GET_APPCONF_DEFAULT:
        decodeAppConfig(id, vb);
        return true;
    case COMM_GET_MCCONF_STORED:
    case COMM_GET_APPCONF_STORED:
        decodeStoredConfig(id == COMM_GET_MCCONF_STORED, vb);
        return true;
    case COMM_CUSTOM_CONFIG_GET_CHUNK:
    case COMM_CUSTOM_CONFIG_GET:
    case COMM_CUSTOM_CONFIG_GET_DEFAULT:
    case COMM_CUSTOM_CONFIG_SET:
    case COMM_CUSTOM_CONFIG_GET_STORED:
        decodeCustomConfig(id, vb);
        return true;
    case COMM_SET_MCCONF:
    case COMM_SET_APPCONF:
    case COMM_SET_APPCONF_NO_STORE:
        decodeWriteAck(id);
        return true;
    case COMM_SET_MCCONF_TEMP:
        Q_EMIT ackReceived(QStringLiteral("COMM_SET_MCCONF_TEMP Write OK"));
        return true;
    case COMM_SET_MCCONF_TEMP_SETUP:
        Q_EMIT ackReceived(QStringLiteral("COMM_SET_MCCONF_TEMP_SETUP Write OK"));
        return true;
    case COMM_BM_DISCONNECT:
        Q_EMIT ackReceived(QStringLiteral("COMM_BM_DISCONNECT OK"));
        return true;
    case COMM_SET_BATTERY_CUT:
        Q_EMIT ackReceived(QStringLiteral("COMM_SET_BATTERY_CUT Write OK"));
        return true;
    default:
        return false;
    }
}

// A controller acknowledges every configuration write it takes, also one
// this session did not send (another tool on a bridge, a board's own script,
// a late second copy of a write already given up). Only the acknowledgement
// of a write sent here, still owed one, says that write is done: the others
// would report a success nobody asked for and take the values on the page
// for the controller's.
void Commands::decodeWriteAck(int id)
{
    if (mAnswering.write < 0) {
        qCDebug(lcCommands, "Acknowledgement %d of a configuration write not sent here: ignored", id);
        return;
    }
    switch (id) {
    case COMM_SET_MCCONF:
        Q_EMIT ackReceived(QStringLiteral("Motor config write OK"));
        Q_EMIT mcConfigFromDevice();
        break;
    case COMM_SET_APPCONF:
        Q_EMIT ackReceived(QStringLiteral("App config write OK"));
        Q_EMIT appConfigFromDevice();
        break;
    default:
        Q_EMIT ackReceived(QStringLiteral("App config set OK"));
        break;
    }
}

void Commands::resolveConfigLayout(bool isMc, const VByteArray &data)
{
    ConfigParams *set = isMc ? mMcConfig : mAppConfig;
    if (!set || !mConfigResolver || data.size() < 4)
        return;
    const quint32 signature = qFromBigEndian<quint32>(data.constData());
    if (signature != set->getSignature())
        mConfigResolver(isMc, signature);
}

void Commands::decodeMcConfig(int id, VByteArray &vb)
{
    if (!mMcConfig)
        return;
    resolveConfigLayout(true, vb);
    // An editor's single-value read takes one value of the reply.
    const bool whole = mMcConfig->getUpdateOnly().isEmpty();
    if (!mMcConfig->deSerialize(vb)) {
        Q_EMIT deserializeConfigFailed(true, false);
        return;
    }
    mMcConfig->updateDone();
    if (id == COMM_GET_MCCONF) {
        Q_EMIT mcConfigFromDevice();
        Q_EMIT mcConfigReadFromDevice();
        if (mAnswering.purpose == Purpose::Stored)
            Q_EMIT mcConfigStoredRx(false);
    } else if (id == COMM_GET_MCCONF_DEFAULT && whole) {
        Q_EMIT mcConfigDefaultsReadFromDevice();
    }
    if (mAnswering.purpose == Purpose::WriteCheck)
        runWriteCheck();
}

void Commands::runWriteCheck()
{
    if (!mMcConfig)
        return; // a listener of the read signals unbound the set
    QStringList diff = mMcConfig->checkDifference(mLastMcConfig);
    const QString calMode = QStringLiteral("foc_offsets_cal_mode");
    if (mMcConfig->hasParam(calMode) && !(mMcConfig->getParamInt(calMode) & keepOffsetsBit)) {
        for (const char *name : calibratedOffsets)
            diff.removeAll(QString::fromLatin1(name));
    }
    Q_EMIT mcConfigCheckResult(diff);
}

void Commands::decodeAppConfig(int id, VByteArray &vb)
{
    if (!mAppConfig)
        return;
    resolveConfigLayout(false, vb);
    // An editor's single-value read takes one value of the reply.
    const bool whole = mAppConfig->getUpdateOnly().isEmpty();
    if (!mAppConfig->deSerialize(vb)) {
        Q_EMIT deserializeConfigFailed(false, true);
        return;
    }
    mAppConfig->updateDone();
    if (id == COMM_GET_APPCONF) {
        Q_EMIT appConfigFromDevice();
        Q_EMIT appConfigReadFromDevice();
        if (mAnswering.purpose == Purpose::Stored)
            Q_EMIT appConfigStoredRx(false);
    } else if (id == COMM_GET_APPCONF_DEFAULT && whole) {
        Q_EMIT appConfigDefaultsReadFromDevice();
    }
}

void Commands::decodeStoredConfig(bool isMc, VByteArray &vb)
{
    ConfigParams *bound = isMc ? mMcConfig : mAppConfig;
    if (!bound)
        return;
    resolveConfigLayout(isMc, vb);

    // The running configuration stays as it is; the stored one goes to a copy.
    ConfigParams *stored = isMc ? mStoredMcConfig : mStoredAppConfig;
    *stored = *bound;
    // Assignment also copies an editor's single-value read in progress; the
    // stored copy takes every value the controller sent.
    stored->setUpdateOnly(QString());
    stored->setUpdatesEnabled(true);
    if (!stored->deSerialize(vb)) {
        Q_EMIT deserializeConfigFailed(isMc, !isMc);
        return;
    }
    if (isMc)
        Q_EMIT mcConfigStoredRx(true);
    else
        Q_EMIT appConfigStoredRx(true);
}

void Commands::decodeCustomConfig(int id, VByteArray &vb)
{
    if (id == COMM_CUSTOM_CONFIG_SET) {
        const int confId = vb.vbPopFrontUint8();
        Q_EMIT customConfigAckReceived(confId);
        Q_EMIT customConfigFromDevice(confId);
        return;
    }

    const int confInd = vb.vbPopFrontInt8();
    if (id == COMM_CUSTOM_CONFIG_GET_CHUNK) {
        const int lenConf = int(vb.vbPopFrontUint32());
        const int ofsConf = int(vb.vbPopFrontUint32());
        Q_EMIT customConfigChunkRx(confInd, lenConf, ofsConf, vb);
        return;
    }

    if (id == COMM_CUSTOM_CONFIG_GET_STORED) {
        Q_EMIT customConfigStoredRx(confInd, true, vb);
        return;
    }

    Q_EMIT customConfigRx(confInd, vb);
    if (id == COMM_CUSTOM_CONFIG_GET) {
        Q_EMIT customConfigFromDevice(confInd);
        if (mAnswering.purpose == Purpose::Stored)
            Q_EMIT customConfigStoredRx(confInd, false, QByteArray());
    }
}
