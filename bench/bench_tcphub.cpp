// The plain TCP hub against socat forwarding the same peers:
//   tool -> relay -> board -> relay -> tool
// The relay is either TcpHub (the board registers with "RUXO:", the tool
// attaches with "RUXOTOOL:") or `socat TCP-LISTEN:... TCP:...` connecting
// to the board. Measured: the median of 5000 framed round trips (the board
// echoes), and 100 MB sent one way from the tool to the board. The relays
// take turns in one run; socat's buffer is the hub's read-ahead.
//   build/bench/bench_tcphub          (apt-get install socat)
//
// The tool and the board use blocking sockets in threads of their own; the
// main thread runs the hub's event loop (or only waits, for socat).

#include "benchgoal.h"
#include "hub/tcpconnectedruxo.h"
#include "hub/tcphub.h"
#include "protocol/packet.h"
#include "relayreport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int roundTrips = 5000;
constexpr qint64 bulkBytes = 100 * 1000 * 1000;
constexpr int ioTimeoutMs = 10000;
const QByteArray hubLogin = "BENCH01:pw";

QByteArray framed(const QByteArray &payload)
{
    Packet packet;
    QByteArray frame;
    QObject::connect(&packet, &Packet::dataToSend, [&](const QByteArray &f) { frame = f; });
    packet.sendPacket(payload);
    return frame;
}

bool readExactly(QTcpSocket &socket, qsizetype bytes, QByteArray *into)
{
    while (into->size() < bytes) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(ioTimeoutMs))
            return false;
        into->append(socket.read(bytes - into->size()));
    }
    return true;
}

// Where the board is reached: it connects out to the hub, or listens for
// socat.
struct BoardEnd
{
    quint16 hubPort = 0; // connect to this hub and register
    int listenFd = -1;   // or accept on this listening socket
};

// A listening loopback socket the board thread accepts on (a QTcpServer
// would belong to the main thread).
int listenLoopback(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

std::unique_ptr<QTcpSocket> boardSocket(const BoardEnd &end)
{
    std::unique_ptr<QTcpSocket> socket;
    if (end.hubPort) {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, end.hubPort);
        if (!socket->waitForConnected(ioTimeoutMs))
            return {};
        socket->write("RUXO:" + hubLogin + "\n");
        socket->waitForBytesWritten(ioTimeoutMs);
    } else {
        pollfd waiting{end.listenFd, POLLIN, 0};
        if (::poll(&waiting, 1, ioTimeoutMs) != 1)
            return {};
        const int fd = ::accept(end.listenFd, nullptr, nullptr);
        socket = std::make_unique<QTcpSocket>();
        if (fd < 0 || !socket->setSocketDescriptor(fd))
            return {};
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

std::unique_ptr<QTcpSocket> toolSocket(quint16 relayPort, bool hub)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, relayPort);
    if (!socket->waitForConnected(ioTimeoutMs))
        return {};
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (hub)
        socket->write("RUXOTOOL:" + hubLogin + "\n");
    return socket;
}

using Result = RelayResult;

// Runs `work` in a thread while this thread's event loop serves the hub.
void serving(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread.join();
}

// Serves the hub until it has the board registered.
void waitRegistered(const std::atomic<bool> &boardReady, quint16 hubPort)
{
    QElapsedTimer t;
    t.start();
    while (!boardReady && t.elapsed() < ioTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QString id = QString::fromLatin1(hubLogin.split(':').constFirst());
    while (!TcpHub::ping(QStringLiteral("127.0.0.1"), hubPort, id) && t.elapsed() < ioTimeoutMs) {
    }
}

// One pass: the board end is opened first (the hub needs it registered
// before the tool attaches), then the tool.
Result measure(const BoardEnd &end, quint16 relayPort, bool hub)
{
    Result result;
    const QByteArray request = framed(QByteArray(16, char(200)));

    // Round trips: the board echoes.
    {
        std::unique_ptr<QTcpSocket> board;
        std::atomic<bool> boardReady{false};
        std::atomic<bool> stop{false};
        std::thread boardThread([&] {
            board = boardSocket(end);
            boardReady = true;
            while (board && !stop && board->state() == QAbstractSocket::ConnectedState) {
                if (board->waitForReadyRead(50)) {
                    board->write(board->readAll());
                    board->flush();
                }
            }
        });
        if (hub)
            waitRegistered(boardReady, relayPort);
        std::vector<double> us;
        serving([&] {
            auto tool = toolSocket(relayPort, hub);
            if (!tool)
                return;
            us.reserve(roundTrips);
            for (int i = 0; i < roundTrips; ++i) {
                const auto start = Clock::now();
                tool->write(request);
                tool->flush();
                QByteArray reply;
                if (!readExactly(*tool, request.size(), &reply) || reply != request)
                    return;
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
        stop = true;
        boardThread.join();
        if (int(us.size()) != roundTrips)
            return result;
        std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
        result.medianRoundTripUs = us[us.size() / 2];
    }

    // 100 MB one way: from the tool's first byte to the board's last.
    {
        std::atomic<bool> boardReady{false};
        Clock::time_point end_;
        std::atomic<qint64> received{0};
        std::thread boardThread([&] {
            auto board = boardSocket(end);
            boardReady = true;
            while (board && received < bulkBytes && board->waitForReadyRead(ioTimeoutMs))
                received += board->readAll().size();
            end_ = Clock::now();
        });
        if (hub)
            waitRegistered(boardReady, relayPort);
        Clock::time_point start;
        serving([&] {
            auto tool = toolSocket(relayPort, hub);
            if (!tool)
                return;
            const QByteArray chunk(64 * 1024, 'b');
            start = Clock::now();
            qint64 sent = 0;
            while (sent < bulkBytes) {
                const qint64 n = std::min<qint64>(chunk.size(), bulkBytes - sent);
                tool->write(chunk.constData(), n);
                sent += n;
                while (tool->bytesToWrite() > 256 * 1024)
                    tool->waitForBytesWritten(ioTimeoutMs);
            }
            while (tool->bytesToWrite() > 0 && tool->waitForBytesWritten(ioTimeoutMs)) {
            }
            // Stay connected until the board has it all.
            QElapsedTimer t;
            t.start();
            while (received < bulkBytes && t.elapsed() < 60000)
                QThread::msleep(1);
        });
        boardThread.join();
        if (received < bulkBytes)
            return result;
        const double seconds = std::chrono::duration<double>(end_ - start).count();
        result.megabytesPerSecond = double(bulkBytes) / 1e6 / seconds;
    }
    result.ok = true;
    return result;
}

// One pass through the hub.
Result throughHub(QString *why)
{
    TcpHub hub;
    if (!hub.start(0, QHostAddress::LocalHost)) {
        *why = QStringLiteral("the hub did not listen");
        return {};
    }
    const quint16 port = quint16(hub.serverPort());
    return measure(BoardEnd{port, -1}, port, true);
}

// One pass through socat, its buffer sized as the hub's read-ahead.
Result throughSocat(QString *why)
{
    quint16 boardPort = 0;
    const int boardFd = listenLoopback(&boardPort);
    if (boardFd < 0) {
        *why = QStringLiteral("no loopback socket for the board");
        return {};
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess socat;
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("-b"), QString::number(TcpConnectedRuxo::readAheadBytes),
                 QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,nodelay").arg(port),
                 QStringLiteral("TCP:127.0.0.1:%1,nodelay").arg(boardPort)});
    if (!socat.waitForStarted(ioTimeoutMs)) {
        ::close(boardFd);
        *why = QStringLiteral("socat is not installed (apt-get install socat)");
        return {};
    }
    QElapsedTimer t;
    t.start();
    bool listening = false;
    while (!listening && t.elapsed() < ioTimeoutMs) {
        // A probe connection would reach the board listener: ask the
        // kernel instead whether socat listens.
        QProcess ss;
        ss.start(QStringLiteral("ss"), {QStringLiteral("-ltn"), QStringLiteral("sport = :%1").arg(port)});
        ss.waitForFinished();
        listening = ss.readAllStandardOutput().contains(QByteArray::number(port));
        if (!listening)
            QThread::msleep(10);
    }
    Result result;
    if (listening)
        result = measure(BoardEnd{0, boardFd}, port, false);
    else
        *why = QStringLiteral("socat did not listen");
    ::close(boardFd);
    socat.kill();
    socat.waitForFinished(ioTimeoutMs);
    return result;
}

// The hub and socat take turns, so that the load of a shared machine weighs
// on both alike; each round records both ratios.
void BM_TcpHubBesideSocat(benchmark::State &state)
{
    std::vector<double> hubRtt, socatRtt, hubRate, socatRate;
    for (auto _ : state) {
        QString why;
        const Result hub = throughHub(&why);
        const Result socat = hub.ok ? throughSocat(&why) : Result{};
        if (!hub.ok || !socat.ok) {
            state.SkipWithError(why.isEmpty() ? "a relay did not carry the traffic" : qPrintable(why));
            return;
        }
        hubRtt.push_back(hub.medianRoundTripUs);
        socatRtt.push_back(socat.medianRoundTripUs);
        hubRate.push_back(hub.megabytesPerSecond);
        socatRate.push_back(socat.megabytesPerSecond);
        BenchGoal::recordRatio("hub round trip vs socat", hub.medianRoundTripUs, socat.medianRoundTripUs,
                               BenchGoal::Kind::AtMost, 1.5, "us");
        BenchGoal::recordRatio("hub throughput vs socat", hub.megabytesPerSecond, socat.megabytesPerSecond,
                               BenchGoal::Kind::AtLeast, 0.5, "MB/s");
    }
    state.counters["hub_rtt_us"] = BenchGoal::median(hubRtt);
    state.counters["socat_rtt_us"] = BenchGoal::median(socatRtt);
    state.counters["hub_MB_s"] = BenchGoal::median(hubRate);
    state.counters["socat_MB_s"] = BenchGoal::median(socatRate);
}

BENCHMARK(BM_TcpHubBesideSocat)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
