/*
 * Plays a controller's custom configurations and compressed QML towards a client under test. Every
 * responder captures the same shared content, so what a test changes after install() shows in the
 * next answer. Chunk reads go through one helper that slices a stored array, while whole-value
 * reads and writes work on `values` directly. An index past the end of its list, or empty QML,
 * gets no reply.
 */
#include "fakeboardcontent.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

namespace {

// The configuration index a request carries after its command id.
int indexOf(const QByteArray &request)
{
    // The quint8 cast keeps the index within 0 to 255, so callers need only an upper bound check.
    // A request of just the command id means index 0.
    return request.size() > 1 ? quint8(request.at(1)) : 0;
}

} // namespace

QByteArray FakeBoardContent::compressed(const QByteArray &text)
{
    return qCompress(text, 9);
}

std::shared_ptr<FakeBoardContent> FakeBoardContent::install(FakeBoard::Node &node,
                                                            const QList<QByteArray> &descriptions,
                                                            const QList<QByteArray> &values,
                                                            const QByteArray &qmlHw, const QByteArray &qmlApp,
                                                            quint32 hwConfCrc)
{
    auto content = std::make_shared<FakeBoardContent>();
    content->descriptions = descriptions;
    content->values = values;
    content->qmlHw = qmlHw;
    content->qmlApp = qmlApp;
    // Taken once: a test that later changes the lists or QML must also update `node.firmware`.
    node.firmware.customConfigNum = int(descriptions.size());
    node.firmware.hasQmlHw = !qmlHw.isEmpty();
    node.firmware.hasQmlApp = !qmlApp.isEmpty();
    node.firmware.hwConfCrc = hwConfCrc;
    const std::shared_ptr<FakeBoardContent> c = content;

    // A chunk: [id, (index,) total length, offset, bytes].
    const auto chunk = [c](int id, const QByteArray &whole, VByteArray &body, bool indexed) {
        // The pops follow wire order, so `body` must begin right after the command id.
        const int index = indexed ? body.vbPopFrontInt8() : 0;
        const int len = body.vbPopFrontInt32();
        const int offset = body.vbPopFrontInt32();
        VByteArray reply;
        reply.vbAppendUint8(quint8(id));
        if (indexed)
            reply.vbAppendInt8(qint8(index));
        reply.vbAppendInt32(int(whole.size()));
        reply.vbAppendInt32(offset);
        // mid() clamps at the end: of 1000 bytes, a request for 400 at offset 800 gets the last
        // 200.
        reply.append(whole.mid(offset, len));
        return FakeBoard::Reply{{reply}, c->delayMs};
    };
    node.respond(COMM_CUSTOM_CONFIG_GET_CHUNK, [c, chunk](const QByteArray &request) {
        VByteArray body(request.mid(1));
        const int index = indexOf(request);
        if (index >= c->descriptions.size())
            return FakeBoard::Reply{};
        return chunk(COMM_CUSTOM_CONFIG_GET_CHUNK, c->descriptions.at(index), body, true);
    });
    node.respond(COMM_QML_UI_HW_GET, [c, chunk](const QByteArray &request) {
        VByteArray body(request.mid(1));
        return c->qmlHw.isEmpty() ? FakeBoard::Reply{} : chunk(COMM_QML_UI_HW_GET, c->qmlHw, body, false);
    });
    node.respond(COMM_QML_UI_APP_GET, [c, chunk](const QByteArray &request) {
        VByteArray body(request.mid(1));
        return c->qmlApp.isEmpty() ? FakeBoard::Reply{} : chunk(COMM_QML_UI_APP_GET, c->qmlApp, body, false);
    });
    // Makes the responder for either read command. Both answer from `values`, so a write shows in
    // the defaults too.
    const auto read = [c](int id) {
        return [c, id](const QByteArray &request) {
            const int index = indexOf(request);
            if (index >= c->values.size())
                return FakeBoard::Reply{};
            QByteArray reply(1, char(id));
            reply.append(char(index));
            reply.append(c->values.at(index));
            return FakeBoard::Reply{{reply}, c->delayMs};
        };
    };
    node.respond(COMM_CUSTOM_CONFIG_GET, read(COMM_CUSTOM_CONFIG_GET));
    node.respond(COMM_CUSTOM_CONFIG_GET_DEFAULT, read(COMM_CUSTOM_CONFIG_GET_DEFAULT));
    node.respond(COMM_CUSTOM_CONFIG_SET, [c](const QByteArray &request) {
        const int index = indexOf(request);
        if (index >= c->values.size())
            return FakeBoard::Reply{};
        c->values[index] = request.mid(2);
        ++c->customWrites;
        // The value is stored and counted by now, so silence here plays a write that landed but
        // lost its acknowledgement.
        if (c->silentOnCustomWrites)
            return FakeBoard::Reply{};
        return FakeBoard::Reply{{QByteArray(1, char(COMM_CUSTOM_CONFIG_SET)) + char(index)}, c->delayMs};
    });
    return content;
}
