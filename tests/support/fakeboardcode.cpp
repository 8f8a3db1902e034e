/*
 * Gives a fake controller a script slot in memory that can be erased, written, read back, streamed
 * to and run. install() registers one responder for the six command ids on a node; each request
 * goes through answer(), which updates the state and builds the reply, and then through alter if a
 * test has set it. Tests and responders share the same object, so fields changed after install()
 * apply from the next request on.
 */
#include "fakeboardcode.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

std::shared_ptr<FakeBoardCode> FakeBoardCode::install(FakeBoard::Node &node)
{
    // Held by the responders as well as by the caller, so the slot lives on when the caller drops
    // its pointer.
    auto code = std::make_shared<FakeBoardCode>();
    for (int id : {COMM_LISP_READ_CODE, COMM_LISP_WRITE_CODE, COMM_LISP_ERASE_CODE, COMM_LISP_SET_RUNNING,
                   COMM_LISP_GET_STATS, COMM_LISP_STREAM_CODE}) {
        node.respond(id, [code](const QByteArray &request) {
            // The request takes effect before alter sees it: a write whose reply is suppressed has
            // still changed the slot.
            const FakeBoard::Reply reply = code->answer(request);
            return code->alter ? code->alter(request, reply) : reply;
        });
    }
    return code;
}

QByteArray FakeBoardCode::writeReply(bool ok, quint32 offset)
{
    VByteArray reply;
    reply.vbAppendUint8(COMM_LISP_WRITE_CODE);
    reply.vbAppendInt8(ok ? 1 : 0);
    reply.vbAppendUint32(offset);
    return reply;
}

QByteArray FakeBoardCode::readReply(qint64 total, int offset, const QByteArray &data)
{
    VByteArray reply;
    reply.vbAppendUint8(COMM_LISP_READ_CODE);
    reply.vbAppendUint32(quint32(total));
    reply.vbAppendUint32(quint32(offset));
    reply.append(data);
    return reply;
}

QByteArray FakeBoardCode::eraseReply(bool ok)
{
    return QByteArray(1, char(COMM_LISP_ERASE_CODE)) + char(ok ? 1 : 0);
}

QByteArray FakeBoardCode::storedCode() const
{
    if (slot.size() < 8)
        return {};
    VByteArray head(slot.left(4));
    const qint64 length = head.vbPopFrontUint32();
    // The first four bytes give the length and the code starts at byte 8. The length is capped by
    // what is there: 500 announced with 100 present gives 100, and a header still filled with 0xFF
    // gives the whole rest.
    return slot.mid(8, qsizetype(qMin<qint64>(length, slot.size() - 8)));
}

qint64 FakeBoardCode::requestOffset(const QByteArray &request)
{
    const int id = request.isEmpty() ? -1 : quint8(request.at(0));
    VByteArray body(request.mid(1));
    if (id == COMM_LISP_WRITE_CODE)
        return body.vbPopFrontUint32();
    if (id == COMM_LISP_READ_CODE) {
        // A read request has its length before its offset, so the length is popped and discarded.
        body.vbPopFrontInt32();
        return body.vbPopFrontInt32();
    }
    return -1;
}

int FakeBoardCode::readLength(const QByteArray &request)
{
    VByteArray body(request.mid(1));
    return body.vbPopFrontInt32();
}

FakeBoard::Reply FakeBoardCode::answer(const QByteArray &request)
{
    VByteArray body(request.mid(1));
    switch (quint8(request.at(0))) {
    case COMM_LISP_ERASE_CODE:
        ++erases;
        slot.clear();
        running = false;
        return FakeBoard::Reply{{eraseReply(true)}};
    case COMM_LISP_WRITE_CODE: {
        const quint32 offset = body.vbPopFrontUint32();
        if (slot.size() < qsizetype(offset + body.size()))
            slot.resize(qsizetype(offset + body.size()), char(0xFF));
        slot.replace(qsizetype(offset), body.size(), body);
        return FakeBoard::Reply{{writeReply(true, offset)}};
    }
    case COMM_LISP_READ_CODE: {
        const int length = body.vbPopFrontInt32();
        const int offset = body.vbPopFrontInt32();
        const QByteArray code = storedCode();
        const qint64 total = announcedTotal >= 0 ? announcedTotal : code.size();
        // With 1000 bytes stored and readChunk 400, a read of 512 at 0 returns 400 and one at 800
        // returns 200. Past the end the data is empty, but the total is still announced.
        return FakeBoard::Reply{{readReply(total, offset, code.mid(offset, qMin(length, readChunk)))}};
    }
    case COMM_LISP_SET_RUNNING:
        running = body.vbPopFrontUint8() != 0;
        return FakeBoard::Reply{{QByteArray(1, char(COMM_LISP_SET_RUNNING)) + char(1)}};
    case COMM_LISP_STREAM_CODE: {
        const int offset = body.vbPopFrontInt32();
        // Both fields are popped only to leave the bare data in body.
        body.vbPopFrontInt32(); // total
        body.vbPopFrontInt8();  // mode
        // Offset 0 starts a new stream. Other chunks are appended in order of arrival, whatever
        // their offset, and even when streamResult reports an error.
        if (offset == 0)
            streamed.clear();
        streamed.append(body);
        VByteArray reply;
        reply.vbAppendUint8(COMM_LISP_STREAM_CODE);
        reply.vbAppendUint32(quint32(offset));
        reply.vbAppendInt16(streamResult);
        return FakeBoard::Reply{{reply}};
    }
    case COMM_LISP_GET_STATS: {
        VByteArray reply;
        reply.vbAppendUint8(COMM_LISP_GET_STATS);
        reply.vbAppendDouble16(stats.cpu, 1e2);
        reply.vbAppendDouble16(stats.heap, 1e2);
        reply.vbAppendDouble16(stats.mem, 1e2);
        reply.vbAppendDouble16(stats.stack, 1e2);
        reply.vbAppendString(QString());
        // No count is sent; the name and value pairs simply run to the end of the payload.
        for (const auto &[name, value] : stats.globals) {
            reply.vbAppendString(name);
            reply.vbAppendDouble32Auto(value);
        }
        return FakeBoard::Reply{{reply}};
    }
    default:
        return {};
    }
}
