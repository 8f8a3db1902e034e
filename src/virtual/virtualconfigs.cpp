/*
 * Answers configuration commands from parameter sets held in memory. handle() picks a method by
 * command id, which consumes the body field by field and returns a reply payload, or an empty
 * array for no answer. Motor and app sets share one scheme: a stored copy is taken just before the
 * first unsaved change, a flag tells whether that copy counts, and reboot() puts it back. The
 * custom commands stay unanswered until updateCustomConfig() finds a compressed XML description
 * inside a LispBM payload.
 */
#include "virtualconfigs.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "virtualcodeslots.h"
#include "virtualreply.h"

#include <QtEndian>

#include <cmath>

#include <zlib.h>

namespace {

// Temporary motor limits, in the order the request carries them.
const char *const tempLimitNames[] = {"l_current_min_scale", "l_current_max_scale", "l_min_erpm",
                                      "l_max_erpm",          "l_min_duty",          "l_max_duty",
                                      "l_watt_min",          "l_watt_max"};
// Same order as the request: detectAll() pops one value per name.
const char *const detectAllNames[] = {"l_in_current_min", "l_in_current_max", "foc_openloop_rpm",
                                      "foc_sl_erpm"};

constexpr int detectAllResult = -100; // "no fault, detection failed"
constexpr int descriptionSearchWindow = 300;
const QByteArray zlibBestHeader("\x78\xDA", 2);

QByteArray serialized(int replyId, ConfigParams &params)
{
    VByteArray reply = replyStart(replyId);
    params.serialize(reply);
    return reply;
}

} // namespace

void VirtualConfigs::loadMainConfigs(const QString &mcconfXml, const QString &appconfXml)
{
    if (mMcCurrent.loadParamsXml(mcconfXml))
        mMcDefault = mMcCurrent;
    if (mAppCurrent.loadParamsXml(appconfXml))
        mAppDefault = mAppCurrent;
}

QByteArray VirtualConfigs::handle(int commandId, VByteArray &body)
{
    switch (commandId) {
    case COMM_SET_MCCONF:
    case COMM_SET_APPCONF:
    case COMM_SET_APPCONF_NO_STORE:
        return write(commandId, body);
    case COMM_GET_MCCONF:
    case COMM_GET_APPCONF:
        return read(commandId, body);
    case COMM_GET_MCCONF_DEFAULT:
    case COMM_GET_APPCONF_DEFAULT:
        return readDefault(commandId);
    case COMM_SET_MCCONF_TEMP:
        return writeTempLimits(body);
    case COMM_DETECT_ALL_FOC:
        return detectAll(body);
    case COMM_CUSTOM_CONFIG_GET_CHUNK:
        return customChunk(body);
    case COMM_CUSTOM_CONFIG_GET:
    case COMM_CUSTOM_CONFIG_GET_DEFAULT:
        return customRead(commandId, body);
    case COMM_CUSTOM_CONFIG_SET:
        return customWrite(body);
    default:
        return {};
    }
}

QByteArray VirtualConfigs::write(int commandId, VByteArray &body)
{
    const bool motor = commandId == COMM_SET_MCCONF;
    // The copy has to precede deSerialize(), which overwrites the current set. A second unsaved
    // write skips it, or reboot() would restore the first unsaved values.
    if (commandId == COMM_SET_APPCONF_NO_STORE && !mAppUnsaved) {
        mAppStored = mAppCurrent;
        mAppUnsaved = true;
    }
    if (!(motor ? mMcCurrent : mAppCurrent).deSerialize(body))
        return {};
    // Clearing the flag is enough to store the set, since read() and reboot() ignore the stored
    // copy while it is false.
    if (commandId == COMM_SET_MCCONF)
        mMcUnsaved = false;
    else if (commandId == COMM_SET_APPCONF)
        mAppUnsaved = false;
    return replyStart(commandId);
}

QByteArray VirtualConfigs::read(int commandId, VByteArray &body)
{
    const bool motor = commandId == COMM_GET_MCCONF;
    // A leading 1 asks for the stored values, which go out under a reply id of their own.
    if (body.vbPopFrontUint8() != 1)
        return serialized(commandId, motor ? mMcCurrent : mAppCurrent);
    if (motor)
        return serialized(COMM_GET_MCCONF_STORED, mMcUnsaved ? mMcStored : mMcCurrent);
    return serialized(COMM_GET_APPCONF_STORED, mAppUnsaved ? mAppStored : mAppCurrent);
}

QByteArray VirtualConfigs::readDefault(int commandId)
{
    return serialized(commandId, commandId == COMM_GET_MCCONF_DEFAULT ? mMcDefault : mAppDefault);
}

QByteArray VirtualConfigs::writeTempLimits(VByteArray &body)
{
    const int store = body.vbPopFrontInt8();
    body.vbPopFrontInt8(); // forward to CAN: nothing is behind this controller
    const int acknowledge = body.vbPopFrontInt8();
    body.vbPopFrontInt8(); // divide by controllers: there is one

    // Copied once, before the loop below: with l_max_duty stored as 0.95, requests for 0.5 and
    // then 0.3 still leave 0.95 to return to.
    if (store == 0 && !mMcUnsaved) {
        mMcStored = mMcCurrent;
        mMcUnsaved = true;
    }
    for (const char *name : tempLimitNames)
        mMcCurrent.updateParamDouble(QString::fromLatin1(name), body.vbPopFrontDouble32Auto());
    // The input current limits are an optional tail of two 4-byte floats; a shorter request leaves
    // them as they were.
    if (body.size() >= 8) {
        mMcCurrent.updateParamDouble(QStringLiteral("l_in_current_min"), body.vbPopFrontDouble32Auto());
        mMcCurrent.updateParamDouble(QStringLiteral("l_in_current_max"), body.vbPopFrontDouble32Auto());
    }
    // Storing covers the whole current set, so limits left unsaved by earlier requests become
    // permanent too.
    if (store != 0)
        mMcUnsaved = false;
    return acknowledge != 0 ? replyStart(COMM_SET_MCCONF_TEMP) : QByteArray();
}

QByteArray VirtualConfigs::detectAll(VByteArray &body)
{
    body.vbPopFrontInt8();           // detect on CAN
    body.vbPopFrontDouble32(1000.0); // maximum power loss
    for (const char *name : detectAllNames) {
        const QString param = QString::fromLatin1(name);
        double value = body.vbPopFrontDouble32(1000.0);
        // A value this close to zero selects the default: 0.0005 is replaced, -60 is kept.
        if (std::fabs(value) <= 0.001)
            value = mMcDefault.getParamDouble(param);
        mMcCurrent.updateParamDouble(param, value);
    }
    VByteArray reply = replyStart(COMM_DETECT_ALL_FOC);
    reply.vbAppendInt16(detectAllResult);
    return reply;
}

void VirtualConfigs::reboot()
{
    if (mMcUnsaved) {
        mMcCurrent = mMcStored;
        mMcUnsaved = false;
    }
    if (mAppUnsaved) {
        mAppCurrent = mAppStored;
        mAppUnsaved = false;
    }
}

// Keeps the id within one byte, so 300 becomes 44. Gives 0 when the app set lacks the parameter,
// as when its file did not load.
int VirtualConfigs::controllerId() const
{
    if (!mAppCurrent.hasParam(QStringLiteral("controller_id")))
        return 0;
    return mAppCurrent.getParamInt(QStringLiteral("controller_id")) & 0xFF;
}

int VirtualConfigs::announcedCustomConfigs(bool lispRunning) const
{
    return lispRunning && !mCustomDescription.isEmpty() ? customConfigCount : 0;
}

// Takes the index byte off the body, so callers run it once, before reading other fields. Only
// index 0 passes, which is why the replies write a fixed 0 there.
bool VirtualConfigs::customIndexValid(VByteArray &body) const
{
    const int index = body.vbPopFrontUint8();
    return index < customConfigCount && !mCustomDescription.isEmpty();
}

QByteArray VirtualConfigs::customChunk(VByteArray &body) const
{
    if (!customIndexValid(body))
        return {};
    const qint64 length = body.vbPopFrontInt32();
    const qint64 offset = body.vbPopFrontInt32();
    // Checked before mid(), which would quietly clip a bad range and return fewer bytes than asked
    // for.
    if (!VirtualCodeSlots::chunkInRange(offset, length, mCustomDescription.size(),
                                        VirtualCodeSlots::maxReadLength))
        return {};
    VByteArray reply = replyStart(COMM_CUSTOM_CONFIG_GET_CHUNK);
    reply.vbAppendUint8(0);
    reply.vbAppendInt32(int(mCustomDescription.size()));
    reply.vbAppendInt32(int(offset));
    reply.append(mCustomDescription.mid(offset, length));
    return reply;
}

QByteArray VirtualConfigs::customRead(int commandId, VByteArray &body)
{
    if (!customIndexValid(body))
        return {};
    const bool defaults = commandId == COMM_CUSTOM_CONFIG_GET_DEFAULT;
    // For defaults the && skips the pop. There is no separate stored custom set: a stored read
    // returns the current values and differs only in its reply id.
    const bool stored = !defaults && body.vbPopFrontUint8() == 1;
    VByteArray reply = replyStart(stored ? COMM_CUSTOM_CONFIG_GET_STORED : commandId);
    reply.vbAppendUint8(0);
    (defaults ? mCustomDefault : mCustomCurrent).serialize(reply);
    return reply;
}

QByteArray VirtualConfigs::customWrite(VByteArray &body)
{
    if (!customIndexValid(body) || !mCustomCurrent.deSerialize(body))
        return {};
    return replyStart(COMM_CUSTOM_CONFIG_SET);
}

void VirtualConfigs::updateCustomConfig(const QByteArray &lispPayload)
{
    if (lispPayload.isEmpty()) {
        // The sets keep their contents but are no longer answered.
        mCustomDescription.clear();
        // Forgetting the payload lets the same program be scanned again when it comes back.
        mLastLispPayload.clear();
        return;
    }
    // Reloading for an unchanged payload would overwrite the values set through customWrite().
    if (lispPayload == mLastLispPayload)
        return;
    mLastLispPayload = lispPayload;
    mCustomDescription = findConfigXml(lispPayload);
    if (!mCustomDescription.isEmpty()) {
        // findConfigXml() has already loaded this text into a scratch set, so the results are not
        // checked again.
        mCustomCurrent.loadCompressedParamsXml(mCustomDescription);
        mCustomDefault.loadCompressedParamsXml(mCustomDescription);
    }
}

QByteArray VirtualConfigs::findConfigXml(const QByteArray &code)
{
    // Four length bytes must precede the header, so the search starts at 4. For a match at 10, the
    // length is read from bytes 6 to 9 and the slice begins at 6. A rejected match moves on by one
    // byte, since the header bytes can occur by chance in program code.
    for (qsizetype p = code.indexOf(zlibBestHeader, 4); p >= 0; p = code.indexOf(zlibBestHeader, p + 1)) {
        const qint64 declared = qFromBigEndian<quint32>(code.constData() + p - 4);
        if (declared < minDescriptionLength || declared > maxDescriptionLength)
            continue;
        // The slice runs to the end of the program; inflating stops where the stream ends, so the
        // bytes after it do no harm.
        const QByteArray xml = uncompressExactly(code.mid(p - 4), declared);
        if (xml.isEmpty())
            continue;
        if (!xml.left(descriptionSearchWindow).contains("<ConfigParams"))
            continue;
        // Compressing again gives a buffer without the program bytes that followed the stream.
        const QByteArray recompressed = qCompress(xml, 9);
        ConfigParams scratch;
        if (scratch.loadCompressedParamsXml(recompressed) && !scratch.getSerializeOrder().isEmpty())
            return recompressed;
    }
    return {};
}

QByteArray VirtualConfigs::uncompressExactly(const QByteArray &compressed, qint64 length)
{
    constexpr qint64 lengthFieldSize = 4;
    if (length <= 0 || length > maxDescriptionLength || compressed.size() <= lengthFieldSize)
        return {};
    // One spare byte tells a stream that goes on past `length`.
    QByteArray out(length + 1, Qt::Uninitialized);
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData() + lengthFieldSize));
    stream.avail_in = uInt(compressed.size() - lengthFieldSize);
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    int result = Z_OK;
    // For a length of 100 the buffer holds 101 bytes. A stream of exactly 100 ends with
    // Z_STREAM_END and one byte free, a longer one shows up as 101 produced, and a truncated one
    // runs out of input without reaching Z_STREAM_END.
    while (result == Z_OK && stream.avail_out > 0)
        result = inflate(&stream, Z_NO_FLUSH);
    const qint64 produced = qint64(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != length)
        return {};
    out.truncate(length);
    return out;
}
