/*
 * Translates between camera requests or replies and their bytes, with multi-byte numbers in
 * big-endian order, and rebuilds a picture from its pieces. An Assembler is started by begin()
 * with a parsed FRAME reply; take() then hands out the offsets to request and add() files each
 * READ reply until complete() holds. Its received and asked flags, one pair per piece, must stay
 * in step with the running counters, which stand in for scans of the lists.
 */
#include "camerawire.h"

#include <QtEndian>

#include <algorithm>

namespace {

void appendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// There is no bounds check here: the caller must know that four bytes exist from `at`. The parsers
// ensure it by testing the minimum length first.
quint32 u32At(const QByteArray &bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

int u16At(const QByteArray &bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

} // namespace

QByteArray CameraWire::frameRequest(int quality, unsigned lastFrameId, const QString &size)
{
    QByteArray out;
    out.append(char(commandId));
    out.append(char(Frame));
    // Quality is forced into 1..100, so it fits the single byte it is sent in.
    out.append(char(std::clamp(quality, 1, 100)));
    appendU32(out, lastFrameId);
    out.append(size.toLatin1());
    out.append('\0');
    return out;
}

QByteArray CameraWire::readRequest(unsigned frameId, unsigned offset, unsigned short length)
{
    QByteArray out;
    out.append(char(commandId));
    out.append(char(Read));
    appendU32(out, frameId);
    appendU32(out, offset);
    out.append(char(length >> 8));
    out.append(char(length & 0xFF));
    return out;
}

QByteArray CameraWire::stopRequest()
{
    // fromRawData() does not copy; the literal lives as long as the program, so the array stays
    // valid. The bytes are 168 and Stop.
    return QByteArray::fromRawData("\xa8\x03", 2);
}

int CameraWire::commandOf(const QByteArray &payload)
{
    // Sub-commands are read as 0..255, so -1 cannot be mistaken for one.
    if (payload.size() < 2 || quint8(payload.at(0)) != commandId)
        return -1;
    return quint8(payload.at(1));
}

bool CameraWire::parseFrame(const QByteArray &payload, FrameReply &out)
{
    // The fixed part is 2 command bytes, 1 result, two 4-byte and three 2-byte numbers: 17 in all.
    // What follows is picture data and may be empty.
    if (payload.size() < frameReplyMinimum || commandOf(payload) != Frame)
        return false;
    out.result = quint8(payload.at(2));
    out.frameId = u32At(payload, 3);
    out.total = u32At(payload, 7);
    out.ageMs = u16At(payload, 11);
    out.reserved1 = u16At(payload, 13);
    out.reserved2 = u16At(payload, 15);
    out.data = payload.mid(frameReplyMinimum);
    return true;
}

bool CameraWire::parseRead(const QByteArray &payload, ReadReply &out)
{
    // Here the fixed part is 2 + 1 + 4 + 4 = 11 bytes.
    if (payload.size() < readReplyMinimum || commandOf(payload) != Read)
        return false;
    out.result = quint8(payload.at(2));
    out.frameId = u32At(payload, 3);
    out.offset = u32At(payload, 7);
    out.data = payload.mid(readReplyMinimum);
    return true;
}

QString CameraWire::resultText(int result)
{
    switch (result) {
    case Success:
        return QString();
    case NoCamera:
        return tr("No camera answered on that board.");
    case NoPicture:
        return tr("The camera sent no picture.");
    case NoMemory:
        return tr("The board is short of memory for the camera right now.");
    case BadSize:
        return tr("The camera cannot take pictures that size.");
    case Busy:
        return tr("The camera is busy with another picture.");
    case Replaced:
        return tr("The picture was replaced before it arrived.");
    default:
        return tr("The camera refused (error %1).").arg(result);
    }
}

bool CameraWire::jpegLooksWhole(const QByteArray &bytes)
{
    const int n = int(bytes.size());
    if (n < 4 || quint8(bytes.at(0)) != 0xFF || quint8(bytes.at(1)) != 0xD8)
        return false;
    // Boards pad a picture with up to 14 bytes after its end marker.
    const int lowest = n >= 19 ? n - 16 : 2;
    // Searches backwards for the end marker. With 100 bytes, `at` runs from 98 down to 84, which
    // covers 0 to 14 bytes of padding; in short input it stops at 2, clear of the start marker.
    for (int at = n - 2; at >= lowest; --at) {
        if (quint8(bytes.at(at)) == 0xFF && quint8(bytes.at(at + 1)) == 0xD9)
            return true;
    }
    return false;
}

void CameraWire::Assembler::clear()
{
    frameId = 0;
    total = 0;
    head = 0;
    data.clear();
    mGot.clear();
    mAsked.clear();
    mMissing = 0;
    mOpen = 0;
    mNextFree = 0;
}

bool CameraWire::Assembler::begin(const FrameReply &reply)
{
    // Clearing first means a refused reply leaves an empty assembler, not the previous picture.
    clear();
    const auto carried = quint32(reply.data.size());
    if (reply.result != Success || reply.total == 0 || reply.total > maxPictureLength || carried == 0 ||
        carried > reply.total)
        return false;
    frameId = reply.frameId;
    total = reply.total;
    head = int(carried);
    data = QByteArray(qsizetype(total), '\0');
    std::copy(reply.data.cbegin(), reply.data.cend(), data.begin());
    // Rounded up so that a short last piece counts. A total of 2000 with a head of 400 leaves 1600
    // bytes: three pieces of 480 and one of 160. If the head is the whole picture there are no
    // pieces and it is complete at once.
    const qsizetype pieces = (qsizetype(total) - head + pieceLength - 1) / pieceLength;
    mGot = QList<bool>(pieces, false);
    mAsked = QList<bool>(pieces, false);
    mMissing = pieces;
    return true;
}

bool CameraWire::Assembler::add(const ReadReply &reply)
{
    // The offset must not lie before the head, or the unsigned subtraction below would wrap round.
    if (total == 0 || reply.result != Success || reply.frameId != frameId || reply.offset < quint32(head))
        return false;
    const quint32 fromHead = reply.offset - quint32(head);
    if (fromHead % pieceLength != 0)
        return false;
    const qsizetype index = fromHead / pieceLength;
    if (index >= mGot.size())
        return false;
    // Every piece is full length except perhaps the last. In the 2000-byte example, index 3 starts
    // at 1840 and must hold 160 bytes. The exact match also keeps the copy below inside `data`.
    const qsizetype expected =
        std::min<qsizetype>(qsizetype(total) - head - qsizetype(pieceLength) * index, pieceLength);
    if (reply.data.size() != expected)
        return false;
    std::copy(reply.data.cbegin(), reply.data.cend(), data.begin() + reply.offset);
    // A repeated piece is copied again but not counted again. A piece that arrives after
    // forgetAsked() is no longer marked as asked, so mOpen was already reduced for it and must not
    // drop below zero.
    if (!mGot.at(index)) {
        mGot[index] = true;
        --mMissing;
        if (mAsked.at(index))
            --mOpen;
    }
    return true;
}

bool CameraWire::Assembler::complete() const
{
    // An empty assembler also has nothing missing, so the total tells it from a finished picture.
    return total != 0 && mMissing == 0;
}

QList<quint32> CameraWire::Assembler::take(int max)
{
    QList<quint32> offsets;
    // Every piece before mNextFree is received or asked: a large picture is
    // not walked from its start for every piece.
    for (; mNextFree < mGot.size() && offsets.size() < max; ++mNextFree) {
        // After forgetAsked() the walk restarts at the first piece and passes over those already
        // received.
        if (mGot.at(mNextFree) || mAsked.at(mNextFree))
            continue;
        mAsked[mNextFree] = true;
        ++mOpen;
        offsets.append(quint32(head) + quint32(pieceLength * mNextFree));
    }
    return offsets;
}

int CameraWire::Assembler::inFlight() const
{
    return int(mOpen);
}

// Makes asked but unanswered pieces available to take() again. mNextFree has to go back to the
// start, since the freed pieces may lie before it.
void CameraWire::Assembler::forgetAsked()
{
    for (qsizetype i = 0; i < mAsked.size(); ++i) {
        if (!mGot.at(i))
            mAsked[i] = false;
    }
    mOpen = 0;
    mNextFree = 0;
}
