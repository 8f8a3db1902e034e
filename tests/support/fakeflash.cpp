/*
 * Plays the flash side of a firmware upload. Responders on the board and its nodes pass each
 * request to a handler, which logs it, applies the scripted result or fault and changes the state
 * of the units addressed. A new image needs an erase first, which opens the staging area for
 * writes; the jump then checks and unpacks what was staged. The responders hold a pointer to this
 * object, so it must outlive the requests the board delivers.
 */
#include "fakeflash.h"

#include "config/lzocodec.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

#include <QTimer>

namespace {

// Tells whether a command acts on every unit or just on the one that received it. The HW variants
// count as to all: the handlers skip the hardware fields they carry, without narrowing the
// targets.
bool isToAll(int command)
{
    switch (command) {
    case COMM_ERASE_NEW_APP_ALL_CAN:
    case COMM_ERASE_NEW_APP_HW:
    case COMM_WRITE_NEW_APP_DATA_ALL_CAN:
    case COMM_WRITE_NEW_APP_DATA_HW:
    case COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO:
    case COMM_ERASE_BOOTLOADER_ALL_CAN:
    case COMM_ERASE_BOOTLOADER_HW:
    case COMM_JUMP_TO_BOOTLOADER_ALL_CAN:
    case COMM_JUMP_TO_BOOTLOADER_HW:
        return true;
    default:
        return false;
    }
}

// CRC-16/XMODEM, bit by bit: the bootloader's own check.
quint16 xmodem(const QByteArray &data)
{
    // Starts from zero and works from the top bit down. The single byte 0x01 enters as 0x0100,
    // reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
    quint16 crc = 0;
    for (char c : data) {
        crc ^= quint16(quint8(c)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QByteArray writeReply(bool ok, bool withOffset, quint32 offset)
{
    VByteArray reply;
    // Every write variant is answered under this one id, whichever command carried the data.
    reply.vbAppendUint8(COMM_WRITE_NEW_APP_DATA);
    reply.vbAppendUint8(ok ? 1 : 0);
    if (withOffset)
        reply.vbAppendUint32(offset);
    return reply;
}

} // namespace

FakeFlash::FakeFlash(FakeBoard &board)
    : mBoard(board)
{
    installOn(board.board(), -1);
    for (int id : board.canNodeIds())
        installOn(board.canNode(id), id);
}

void FakeFlash::installOn(FakeBoard::Node &node, int id)
{
    Unit &u = mUnits[id];
    u.hwType = node.firmware.hwType;
    u.hwName = node.firmware.hw;
    // Stale bytes of an earlier image until the area is erased.
    u.staging = QByteArray(stagingSize, char(0x5A));
    // With no byte marked erased, a staging write before an erase can't change anything.
    u.erased = QBitArray(stagingSize, false);
    u.bootloader = QByteArray(bootloaderSize, char(0xFF));

    for (int command : {COMM_WRITE_NEW_APP_DATA, COMM_WRITE_NEW_APP_DATA_ALL_CAN, COMM_WRITE_NEW_APP_DATA_HW,
                        COMM_WRITE_NEW_APP_DATA_LZO, COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO})
        node.respond(command, [this, id, command](const QByteArray &r) { return write(id, command, r); });
    for (int command : {COMM_ERASE_NEW_APP, COMM_ERASE_NEW_APP_ALL_CAN, COMM_ERASE_NEW_APP_HW})
        node.respond(command,
                     [this, id, command](const QByteArray &r) { return eraseNewApp(id, command, r); });
    for (int command : {COMM_ERASE_BOOTLOADER, COMM_ERASE_BOOTLOADER_ALL_CAN, COMM_ERASE_BOOTLOADER_HW})
        node.respond(command,
                     [this, id, command](const QByteArray &) { return eraseBootloader(id, command); });
    for (int command : {COMM_JUMP_TO_BOOTLOADER, COMM_JUMP_TO_BOOTLOADER_ALL_CAN, COMM_JUMP_TO_BOOTLOADER_HW})
        node.respond(command, [this, id, command](const QByteArray &) { return jump(id, command); });
}

int FakeFlash::count(int command) const
{
    return int(std::count_if(events.cbegin(), events.cend(),
                             [command](const Event &e) { return e.command == command; }));
}

int FakeFlash::eraseCount() const
{
    int n = 0;
    for (int command : {COMM_ERASE_NEW_APP, COMM_ERASE_NEW_APP_ALL_CAN, COMM_ERASE_NEW_APP_HW,
                        COMM_ERASE_BOOTLOADER, COMM_ERASE_BOOTLOADER_ALL_CAN, COMM_ERASE_BOOTLOADER_HW})
        n += count(command);
    return n;
}

quint32 FakeFlash::bootloaderStart(HW_TYPE hwType, const QString &hwName)
{
    if (hwType == HW_TYPE_RUXO)
        return 0x60000;
    if (hwType == HW_TYPE_RUXO_BMS || (hwType == HW_TYPE_CUSTOM_MODULE && hwName == QLatin1String("hm1")))
        return 0x1E000;
    return hwType == HW_TYPE_CUSTOM_MODULE ? 0xE000 : 0;
}

QList<int> FakeFlash::targets(int id, bool toAll) const
{
    if (!toAll)
        return {id};
    return mUnits.keys();
}

FakeBoard::Reply FakeFlash::write(int id, int command, const QByteArray &request)
{
    VByteArray vb(request.mid(1));
    // The HW variant puts a type byte and a name string ahead of the address; both must be popped
    // or the address would be read from the wrong bytes.
    if (command == COMM_WRITE_NEW_APP_DATA_HW) {
        vb.vbPopFrontUint8();
        vb.vbPopFrontString();
    }
    const quint32 address = vb.vbPopFrontUint32();
    const bool lzo = command == COMM_WRITE_NEW_APP_DATA_LZO || command == COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO;
    QByteArray data = vb;
    int unpacked = int(data.size());
    if (lzo) {
        unpacked = vb.vbPopFrontUint16();
        QByteArray out;
        // A chunk that fails to expand, or expands to another size than it announced, is left
        // empty and so refused below.
        data = LzoCodec::decompress(vb, out, unpacked) && out.size() == unpacked ? out : QByteArray();
    }
    // Logged before faults apply, so dropped requests show up in the events too.
    events.append({command, id, address, unpacked});

    Fault *fault = nullptr;
    auto found = faults.find(address);
    // A count of 0 is spent and a negative one is never used up. With times at 2, the first two
    // writes to this address are hit and the third goes through.
    if (found != faults.end() && found->times != 0) {
        fault = &*found;
        if (fault->times > 0)
            --fault->times;
    }
    // Leaves before the flash is touched, while DropReply below leaves after the write, so a retry
    // then meets bytes that are already there.
    if (fault && fault->kind == Fault::DropRequest)
        return {};

    bool ok = !(lzo && (refuseLzo || data.isEmpty()));
    if (fault && fault->kind == Fault::Refuse)
        ok = false;
    if (ok) {
        // writeInto() stands left of the && so that each target is written even after an earlier
        // one has refused.
        for (int target : targets(id, isToAll(command)))
            ok = writeInto(mUnits[target], address, data) && ok;
    }
    if (fault && fault->kind == Fault::DropReply)
        return {};
    const quint32 offset = fault && fault->kind == Fault::WrongOffset ? address + 384 : address;
    FakeBoard::Reply reply{{writeReply(ok, repliesWithOffset, offset)}};
    if (fault && fault->kind == Fault::Late)
        reply.delayMs = fault->delayMs;
    if (fault && fault->kind == Fault::DuplicateReply)
        reply.payloads.append(reply.payloads.first());
    return reply;
}

bool FakeFlash::writeInto(Unit &unit, quint32 address, const QByteArray &data)
{
    if (unit.mode == Unit::None && address == bootloaderStart(unit.hwType, unit.hwName))
        unit.mode = Unit::Boot; // firmware too old to erase its bootloader area
    if (unit.mode == Unit::Boot) {
        const quint32 start = bootloaderStart(unit.hwType, unit.hwName);
        if (address < start || address + quint32(data.size()) > start + bootloaderSize)
            return false;
        // Programming can clear bits but not set them: 0x3C written over 0xF0 leaves 0x30.
        for (int i = 0; i < data.size(); ++i)
            unit.bootloader[int(address - start) + i] &= data[i];
        return true;
    }
    if (unit.mode != Unit::App || address + quint32(data.size()) > quint32(stagingSize))
        return false;
    // The whole range is checked before the first byte changes, so a refused write leaves the
    // staging area as it was.
    for (int i = 0; i < data.size(); ++i) {
        const int at = int(address) + i;
        if (!unit.erased.testBit(at) && unit.staging[at] != data[i])
            return false;
    }
    for (int i = 0; i < data.size(); ++i) {
        const int at = int(address) + i;
        unit.staging[at] = data[i];
        unit.erased.clearBit(at);
    }
    return true;
}

FakeBoard::Reply FakeFlash::eraseNewApp(int id, int command, const QByteArray &request)
{
    VByteArray vb(request.mid(1));
    if (command == COMM_ERASE_NEW_APP_HW) {
        vb.vbPopFrontUint8();
        vb.vbPopFrontString();
    }
    const quint32 size = vb.vbPopFrontUint32();
    events.append({command, id, size, 0});
    if (eraseResult == 1) {
        // Whole sectors, room for the header included.
        const int end = qMin<int>(stagingSize, int((size + 6 + eraseSector - 1) / eraseSector) * eraseSector);
        for (int target : targets(id, isToAll(command))) {
            Unit &u = mUnits[target];
            u.mode = Unit::App;
            for (int i = 0; i < end; ++i) {
                u.staging[i] = char(0xFF);
                u.erased.setBit(i);
            }
        }
    }
    FakeBoard::Reply reply;
    reply.delayMs = eraseDelayMs;
    for (const QString &text : erasePrints)
        reply.payloads.append(QByteArray(1, char(COMM_PRINT)) + text.toLatin1());
    // A negative result sends no answer, though the scripted prints still go out.
    if (eraseResult >= 0)
        reply.payloads.append(QByteArray(1, char(COMM_ERASE_NEW_APP)) + char(eraseResult));
    return reply;
}

FakeBoard::Reply FakeFlash::eraseBootloader(int id, int command)
{
    events.append({command, id, 0, 0});
    if (bootloaderEraseResult == 1) {
        for (int target : targets(id, isToAll(command))) {
            mUnits[target].mode = Unit::Boot;
            mUnits[target].bootloader.fill(char(0xFF));
        }
    }
    if (bootloaderEraseResult < 0)
        return {};
    return {{QByteArray(1, char(COMM_ERASE_BOOTLOADER)) + char(bootloaderEraseResult)}};
}

FakeBoard::Reply FakeFlash::jump(int id, int command)
{
    events.append({command, id, 0, 0});
    for (int target : targets(id, isToAll(command)))
        install(mUnits[target]);
    // Runs from the event loop, after this handler has returned; by then the units are already
    // installed and their verdicts set.
    QTimer::singleShot(0, &mBoard, [board = &mBoard] { board->dropConnection(); });
    return {};
}

void FakeFlash::install(Unit &unit)
{
    unit.installed.clear();
    const QByteArray head = unit.staging.left(6);
    // The header is big-endian: a size word, then the CRC. The word's low 24 bits are the length
    // and its top byte marks compression, so CC 00 10 00 means 4096 compressed bytes.
    const quint32 sizeWord = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                             (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
    const quint16 crc = quint16((quint8(head[4]) << 8) | quint8(head[5]));
    const int length = int(sizeWord & 0xFFFFFF);
    // An area erased but never written reads as length 0xFFFFFF, which is 16777215 and exceeds the
    // staging area, so it ends here.
    if (length == 0 || length + 6 > stagingSize) {
        unit.verdict = QStringLiteral("bad size");
        return;
    }
    const QByteArray body = unit.staging.mid(6, length);
    // The CRC covers the body as stored, so a compressed image is checked before it is expanded.
    if (xmodem(body) != crc) {
        unit.verdict = QStringLiteral("crc mismatch");
        return;
    }
    unit.installed = (sizeWord >> 24) == 0xCC ? inflate(body, 8000000) : body;
    unit.verdict = QStringLiteral("installed");
    // Only a successful install closes the staging area; the next upload must erase again before
    // it can write.
    unit.mode = Unit::None;
}

QByteArray FakeFlash::inflate(const QByteArray &stream, int limit)
{
    // 1 + 8 bits: a byte; 0 + 13 + 5 bits: copy length+1 bytes from
    // distance+1 back, the history starting as 8192 zero bytes.
    QByteArray out(8192, '\0');
    qint64 bit = 0;
    const qint64 bits = qint64(stream.size()) * 8;
    auto take = [&](int n) {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = (v << 1) | ((quint8(stream[int(bit / 8)]) >> (7 - bit % 8)) & 1);
        return v;
    };
    // Checked once per token, so a final copy of up to 32 bytes can carry the output as far as 31
    // bytes past the limit.
    while (out.size() - 8192 < limit) {
        // Fewer than 9 bits can't hold even the shorter token, so what remains is taken as padding
        // and ends the stream.
        if (bit + 9 > bits)
            break;
        if (take(1)) {
            out.append(char(take(8)));
            continue;
        }
        if (bit + 18 > bits)
            break;
        const int distance = take(13) + 1;
        const int length = take(5) + 1;
        // Copies byte by byte because source and target may overlap: distance 1 with length 5
        // repeats the last byte five times. The zero history keeps the largest distance, 8192,
        // inside the buffer from the first token on.
        for (int i = 0; i < length; ++i)
            out.append(out.at(out.size() - distance));
    }
    return out.mid(8192);
}
