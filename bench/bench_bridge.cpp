// The TCP bridge against socat relaying TCP to the same controller peer:
//   tool -> relay -> controller -> relay -> tool
// The relay is either this application's session with its TCP bridge, or
// socat. The round trip is the median of 1000 framed one-byte requests; the
// throughput is 1 MB of framed 1000-byte payloads echoed back. The relays
// take turns in one run.
//   build/bench/bench_bridge
//
// The tool and the controller peer use blocking sockets in threads of their
// own; the main thread runs the session's event loop (or only waits, for
// socat, which is a process of its own).

#include "benchgoal.h"
#include "fakeboard.h"
#include "relayreport.h"

#include "links/tcpserversimple.h"
#include "protocol/packet.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// An id the command layer does not decode: the session relays it and
// nothing else.
constexpr char echoId = char(200);
constexpr int roundTrips = 1000;
constexpr int bulkPayloadBytes = 1000;
constexpr int bulkPayloads = 1000; // 1 MB
constexpr int ioTimeoutMs = 10000;

QByteArray framed(const QByteArray &payload)
{
    Packet packet;
    QByteArray frame;
    QObject::connect(&packet, &Packet::dataToSend, [&](const QByteArray &f) { frame = f; });
    packet.sendPacket(payload);
    return frame;
}

// A controller on loopback, in a thread of its own: it answers the
// firmware-version request as a 7.01 board and echoes every other payload.
// It serves one connection at a time, for as long as it lives.
class ControllerPeer
{
public:
    ControllerPeer()
    {
        std::promise<quint16> port;
        std::future<quint16> bound = port.get_future();
        mThread = std::thread([this, &port] { run(port); });
        mPort = bound.get();
    }
    ~ControllerPeer()
    {
        mStop = true;
        mThread.join();
    }
    quint16 port() const { return mPort; }

private:
    void run(std::promise<quint16> &port)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        const QByteArray fwReply = FakeBoard::fwVersionPayload(FakeBoard::defaultFirmware());
        while (!mStop) {
            if (!server.waitForNewConnection(100))
                continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            Packet packet;
            QObject::connect(&packet, &Packet::packetReceived, [&](const QByteArray &payload) {
                packet.sendPacket(payload.at(0) == 0 ? fwReply : payload);
            });
            QObject::connect(&packet, &Packet::dataToSend, [&](const QByteArray &frame) {
                socket->write(frame);
                socket->flush();
            });
            while (!mStop && socket->state() == QAbstractSocket::ConnectedState) {
                if (socket->waitForReadyRead(100))
                    packet.processData(socket->readAll());
            }
        }
    }

    quint16 mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// The tool's side, run in a thread while the main thread serves the relay.
using ToolResult = RelayResult;

bool readExactly(QTcpSocket &socket, qsizetype bytes, QByteArray *into)
{
    while (into->size() < bytes) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(ioTimeoutMs))
            return false;
        into->append(socket.read(bytes - into->size()));
    }
    return true;
}

ToolResult runTool(quint16 relayPort)
{
    ToolResult result;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, relayPort);
    if (!socket.waitForConnected(ioTimeoutMs))
        return result;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    // Round trips of one-byte requests.
    const QByteArray request = framed(QByteArray(1, echoId));
    std::vector<double> us;
    us.reserve(roundTrips);
    for (int i = 0; i < roundTrips; ++i) {
        const auto start = std::chrono::steady_clock::now();
        socket.write(request);
        if (!socket.waitForBytesWritten(ioTimeoutMs))
            return result;
        QByteArray reply;
        if (!readExactly(socket, request.size(), &reply) || reply != request)
            return result;
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    result.medianRoundTripUs = us[us.size() / 2];

    // 1 MB of framed payloads, echoed back.
    QByteArray bulk;
    const QByteArray one = framed(QByteArray(1, echoId) + QByteArray(bulkPayloadBytes - 1, 'x'));
    for (int i = 0; i < bulkPayloads; ++i)
        bulk += one;
    const auto start = std::chrono::steady_clock::now();
    qsizetype written = 0;
    QByteArray echoed;
    while (echoed.size() < bulk.size()) {
        if (written < bulk.size()) {
            const qsizetype chunk = std::min<qsizetype>(64 * 1024, bulk.size() - written);
            written += socket.write(bulk.constData() + written, chunk);
            socket.waitForBytesWritten(0);
        }
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(written < bulk.size() ? 1 : ioTimeoutMs)) {
            if (written >= bulk.size())
                return result;
            continue;
        }
        echoed.append(socket.readAll());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (echoed != bulk)
        return result;
    result.megabytesPerSecond = double(bulk.size()) / 1e6 / seconds;
    result.ok = true;
    return result;
}

// Runs the tool against `relayPort` while the main thread's event loop runs.
ToolResult runToolServing(quint16 relayPort)
{
    ToolResult result;
    std::atomic<bool> done{false};
    std::thread tool([&] {
        result = runTool(relayPort);
        done = true;
    });
    QElapsedTimer guard;
    guard.start();
    while (!done && guard.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    tool.join();
    return result;
}

// One pass through the session's bridge.
ToolResult throughSession(QString *why)
{
    ControllerPeer controller;
    RuxoInterface session;
    session.parameterSets()->configLoadLatest();
    session.connectTcp(QStringLiteral("127.0.0.1"), controller.port());
    if (!QTest::qWaitFor([&] { return session.fwRx(); }, ioTimeoutMs) ||
        !session.bridges()->tcpServerStart(0)) {
        *why = QStringLiteral("the session did not reach the controller");
        return {};
    }
    const ToolResult result = runToolServing(quint16(session.bridges()->tcpServer()->lastPort()));
    session.disconnectPort();
    return result;
}

// One pass through socat with a 64 KiB buffer.
ToolResult throughSocat(QString *why)
{
    ControllerPeer controller;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess socat;
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("-b"), QStringLiteral("65536"),
                 QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,nodelay").arg(port),
                 QStringLiteral("TCP:127.0.0.1:%1,nodelay").arg(controller.port())});
    if (!socat.waitForStarted(ioTimeoutMs)) {
        *why = QStringLiteral("socat is not installed (apt-get install socat)");
        return {};
    }
    // socat binds right after it starts; it forks a relay per connection.
    const bool listening = QTest::qWaitFor(
        [&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            const bool up = s.waitForConnected(50);
            s.abort();
            return up;
        },
        ioTimeoutMs);
    ToolResult result;
    if (listening)
        result = runToolServing(port);
    else
        *why = QStringLiteral("socat did not listen");
    socat.kill();
    socat.waitForFinished(ioTimeoutMs);
    return result;
}

// The bridge and socat take turns, so that the load of a shared machine
// weighs on both alike; each round records both ratios.
void BM_BridgeBesideSocat(benchmark::State &state)
{
    std::vector<double> oursRtt, socatRtt, oursRate, socatRate;
    for (auto _ : state) {
        QString why;
        const ToolResult ours = throughSession(&why);
        const ToolResult socat = ours.ok ? throughSocat(&why) : ToolResult{};
        if (!ours.ok || !socat.ok) {
            state.SkipWithError(why.isEmpty() ? "a relay did not carry the traffic" : qPrintable(why));
            return;
        }
        oursRtt.push_back(ours.medianRoundTripUs);
        socatRtt.push_back(socat.medianRoundTripUs);
        oursRate.push_back(ours.megabytesPerSecond);
        socatRate.push_back(socat.megabytesPerSecond);
        BenchGoal::recordRatio("bridge round trip vs socat", ours.medianRoundTripUs, socat.medianRoundTripUs,
                               BenchGoal::Kind::AtMost, 1.5, "us");
        BenchGoal::recordRatio("bridge throughput vs socat", ours.megabytesPerSecond,
                               socat.megabytesPerSecond, BenchGoal::Kind::AtLeast, 0.5, "MB/s");
    }
    state.counters["bridge_rtt_us"] = BenchGoal::median(oursRtt);
    state.counters["socat_rtt_us"] = BenchGoal::median(socatRtt);
    state.counters["bridge_MB_s"] = BenchGoal::median(oursRate);
    state.counters["socat_MB_s"] = BenchGoal::median(socatRate);
}

BENCHMARK(BM_BridgeBesideSocat)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("ZT_ANNOUNCE_ADDRESS", "127.0.0.1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("BrindlowBench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
