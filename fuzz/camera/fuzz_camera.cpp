// Plays arbitrary bytes as a camera board's replies into the picture
// assembler, as the feed does, with the feed's own requests in between:
// raw payloads through the parsers, FRAME and READ replies made to fit the
// picture under way (so that the fuzzer reaches whole pictures), and the
// asking and forgetting of pieces. Under ASan and UBSan; the assembler's
// bookkeeping is checked after every step, and a picture that comes
// together is judged and, when small, decoded as the feed would.
#include "../quietapplication.h"

#include "dashboard/camera/camerapicture.h"
#include "dashboard/camera/camerawire.h"

#include <QGuiApplication>
#include <QtEndian>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Input
{
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    QByteArray bytes(size_t n)
    {
        n = std::min(n, size - std::min(at, size));
        const QByteArray out(reinterpret_cast<const char *>(data + at), qsizetype(n));
        at += n;
        return out;
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

qsizetype piecesOf(const CameraWire::Assembler &a)
{
    if (a.total == 0)
        return 0;
    return (qsizetype(a.total) - a.head + CameraWire::pieceLength - 1) / CameraWire::pieceLength;
}

// What the feed does with a picture that came together.
void judge(const QByteArray &jpeg)
{
    if (!CameraWire::jpegLooksWhole(jpeg))
        return;
    const QSize size = CameraPicture::headerSize(jpeg);
    if (!size.isValid() || !CameraPicture::refusal(size).isEmpty())
        return;
    // Decoding is the image library's; small pictures only, for speed.
    if (qint64(size.width()) * size.height() > 65536)
        return;
    const QImage image = CameraPicture::decode(jpeg);
    check(image.isNull() || image.size() == size);
}

void checkAssembler(const CameraWire::Assembler &a)
{
    if (a.total == 0) {
        check(a.data.isEmpty() && a.head == 0 && a.inFlight() == 0 && !a.complete());
        return;
    }
    check(a.total <= CameraWire::maxPictureLength);
    check(a.data.size() == qsizetype(a.total));
    check(a.head > 0 && quint32(a.head) <= a.total);
    check(a.inFlight() >= 0 && a.inFlight() <= piecesOf(a));
}

// The assembler counts its pieces as they change; the feed's own view of
// them, kept here by walking what was asked and received, must agree.
struct Shadow
{
    QList<bool> got, asked;

    void begin(const CameraWire::Assembler &a)
    {
        got = QList<bool>(piecesOf(a), false);
        asked = QList<bool>(piecesOf(a), false);
    }
    void check(const CameraWire::Assembler &a) const
    {
        if (a.total == 0)
            return;
        qsizetype open = 0, missing = 0;
        for (qsizetype i = 0; i < got.size(); ++i) {
            open += asked.at(i) && !got.at(i);
            missing += !got.at(i);
        }
        ::check(a.inFlight() == open);
        ::check(a.complete() == (missing == 0));
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    CameraWire::Assembler a;
    Shadow shadow;
    quint32 nextId = 1;
    while (!in.done()) {
        const uint8_t op = in.byte();
        switch (op % 5) {
        case 0: { // a payload as it came
            const QByteArray payload = in.bytes(size_t(in.byte()) * 4);
            CameraWire::FrameReply frame;
            CameraWire::ReadReply read;
            const int command = CameraWire::commandOf(payload);
            check(command == -1 || (payload.size() >= 2 && quint8(payload.at(0)) == CameraWire::commandId));
            if (CameraWire::parseFrame(payload, frame)) {
                check(frame.data.size() == payload.size() - CameraWire::frameReplyMinimum);
                // Large totals come through case 1, rarely: each costs an
                // allocation of its size, which would slow every input.
                if (frame.total > 65536)
                    frame.total = 65536 + frame.total % 2;
                if (a.begin(frame))
                    shadow.begin(a);
                else
                    check(a.total == 0);
            } else if (CameraWire::parseRead(payload, read)) {
                const int inFlight = a.inFlight();
                const bool complete = a.complete();
                if (a.add(read))
                    shadow.got[(read.offset - quint32(a.head)) / CameraWire::pieceLength] = true;
                else
                    check(a.inFlight() == inFlight && a.complete() == complete);
            }
            CameraWire::resultText(command);
            break;
        }
        case 1: { // a FRAME reply with the picture's first bytes
            CameraWire::FrameReply frame;
            frame.result = (op & 0x40) ? in.byte() : 0;
            frame.frameId = nextId++;
            const quint16 total = qFromBigEndian<quint16>(in.bytes(2).leftJustified(2, '\0').constData());
            // Now and then one past the 16 MiB bound. One at the bound is
            // left to the unit tests: each costs an allocation of its size,
            // which would slow every input that holds one.
            frame.total = (op & 0xE0) == 0xE0 ? CameraWire::maxPictureLength + 1 + total : total;
            frame.data = in.bytes(in.byte());
            const bool began = a.begin(frame);
            check(began ==
                  (frame.result == 0 && frame.total > 0 && !frame.data.isEmpty() &&
                   quint32(frame.data.size()) <= frame.total && frame.total <= CameraWire::maxPictureLength));
            if (began) {
                shadow.begin(a);
                check(a.data.left(frame.data.size()) == frame.data);
                check(a.complete() == (quint32(frame.data.size()) == frame.total));
            }
            break;
        }
        case 2: { // a READ reply for a piece of the picture under way
            const qsizetype pieces = piecesOf(a);
            CameraWire::ReadReply read;
            read.frameId = (op & 0x80) ? a.frameId + 1 : a.frameId;
            const qsizetype index = pieces > 0 ? in.byte() % (pieces + 1) : 0;
            read.offset = quint32(a.head) + quint32(index * CameraWire::pieceLength) + ((op & 0x40) ? 1 : 0);
            const qsizetype expected =
                pieces > 0
                    ? std::min<qsizetype>(qsizetype(a.total) - a.head - index * CameraWire::pieceLength,
                                          CameraWire::pieceLength)
                    : 0;
            const qsizetype length = (op & 0x20) ? in.byte() : std::max<qsizetype>(expected, 0);
            read.data = in.bytes(size_t(length)).leftJustified(length, '\0');
            const bool fits = a.total > 0 && !(op & 0xC0) && index < pieces && length == expected;
            check(a.add(read) == fits);
            if (fits) {
                check(a.data.mid(read.offset, length) == read.data);
                shadow.got[index] = true;
            }
            break;
        }
        case 3: { // the feed asks for pieces
            const int max = op >> 3;
            const int before = a.inFlight();
            const QList<quint32> offsets = a.take(max);
            check(offsets.size() <= max);
            check(a.inFlight() == before + offsets.size());
            // The first pieces neither received nor asked, in order.
            qsizetype next = 0;
            for (quint32 offset : offsets) {
                check(offset >= quint32(a.head) && offset < a.total);
                check((offset - quint32(a.head)) % CameraWire::pieceLength == 0);
                const qsizetype index = (offset - quint32(a.head)) / CameraWire::pieceLength;
                while (next < index) {
                    check(shadow.got.at(next) || shadow.asked.at(next));
                    ++next;
                }
                check(!shadow.got.at(index) && !shadow.asked.at(index));
                shadow.asked[index] = true;
                next = index + 1;
            }
            break;
        }
        default:
            if (op & 0x80) {
                a.clear();
            } else {
                a.forgetAsked();
                for (qsizetype i = 0; i < shadow.asked.size(); ++i)
                    shadow.asked[i] = shadow.asked.at(i) && shadow.got.at(i);
            }
            break;
        }
        checkAssembler(a);
        if (piecesOf(a) <= 4096)
            shadow.check(a);
        if (a.complete()) {
            judge(a.data);
            a.clear();
        }
    }
    // The whole input as a picture, too.
    judge(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
