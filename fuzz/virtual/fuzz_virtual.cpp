// Feeds arbitrary requests to the simulated controller, as any tool on the
// network could through the session's bridge servers. The input is a list of
// payloads, each preceded by a two-byte big-endian length; each payload is
// framed and written in, and every reply must come out as one whole frame.
// A leading byte with the top bit set feeds the rest unframed instead.
#include "protocol/packet.h"
#include "virtual/virtualaudiostream.h"
#include "virtual/virtualruxo.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Harness
{
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<VirtualRuxo> ruxo;
    Packet framer;
    Packet checker;
    QByteArray frame;
    int decoded = 0;
};

Harness *harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Keep the code-slot files away from the real home.
    const QString data = QDir::tempPath() + "/brindlow-fuzz-virtual";
    QDir().mkpath(data);
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_virtual";
    static char *argv[] = {name, nullptr};

    // Refused writes warn on every input; the sanitizers speak for themselves.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    harness = new Harness;
    harness->app = std::make_unique<QCoreApplication>(argc, argv);
    harness->ruxo = std::make_unique<VirtualRuxo>();
    harness->ruxo->audioStream()->setClock([] {
        static qint64 now = 0;
        return now += 7;
    });
    QObject::connect(&harness->framer, &Packet::dataToSend, [](const QByteArray &f) { harness->frame = f; });
    QObject::connect(&harness->checker, &Packet::packetReceived, [](const QByteArray &p) {
        if (p.isEmpty() || p.size() > Packet::maxPayloadLength)
            std::abort();
        ++harness->decoded;
    });
    QObject::connect(harness->ruxo.get(), &VirtualRuxo::dataToSend, [](const QByteArray &reply) {
        harness->decoded = 0;
        harness->checker.processData(reply);
        if (harness->decoded != 1)
            std::abort(); // every reply is exactly one valid frame
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VirtualRuxo &ruxo = *harness->ruxo;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    if (size > 0 && (data[0] & 0x80)) {
        ruxo.processData(input.mid(1));
        ruxo.resetState();
    } else {
        qsizetype at = size > 0 ? 1 : 0;
        while (at + 2 <= input.size()) {
            const qsizetype length = (qsizetype(uchar(input[at])) << 8) | uchar(input[at + 1]);
            at += 2;
            harness->frame.clear();
            harness->framer.sendPacket(input.mid(at, length));
            ruxo.processData(harness->frame);
            at += length;
        }
    }

    // Run what the timers would: the audio clock and the position stream.
    ruxo.audioStream()->audioTick();
    for (QTimer *timer : ruxo.findChildren<QTimer *>(QStringLiteral("positionStream")))
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
