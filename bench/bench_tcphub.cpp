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
//
// Password guessing: a client in a process of its own (this program, started
// with --guess) connects to the hub again and again with a wrong password for
// a board that is registered, from 1 or 16 connections at once, and counts
// the refusals it gets in 10 s; the hub counts the passwords it compared. The
// right password's connect (--connect, from a client process too): from the
// tool's connect() to the board's echo of a first frame, median of 300, each
// on a connection of its own.

#include "benchgoal.h"
#include "hub/tcpconnectedruxo.h"
#include "hub/tcphub.h"
#include "protocol/packet.h"
#include "relayreport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// ---------------------------------------------------------------- the clients

// A blocking loopback connection without Nagle's delay; -1 when it failed.
int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int one = 1;
    if (fd < 0 || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// --guess PORT SECONDS PARALLEL: wrong passwords, each on a connection of
// its own, from PARALLEL connections at once; a connection the hub closes is
// a refusal, counted, and the next guess follows at once. Prints
// "refusals N open M" (M: connections still waiting at the end).
int runGuesser(quint16 port, double seconds, int parallel)
{
    std::vector<pollfd> conns(size_t(parallel), pollfd{-1, POLLIN, 0});
    long guesses = 0;
    long refusals = 0;
    const auto open = [&](pollfd &slot) {
        slot.fd = connectLoopback(port);
        slot.revents = 0;
        if (slot.fd >= 0 && !sendAll(slot.fd, "RUXOTOOL:" + hubLogin.split(':').constFirst() + ":guess" +
                                                  QByteArray::number(qlonglong(guesses++)) + "\n")) {
            ::close(slot.fd);
            slot.fd = -1;
        }
    };
    for (pollfd &slot : conns)
        open(slot);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    char scratch[256];
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(conns.data(), nfds_t(conns.size()), int(std::max<qint64>(1, left.count()))) < 0)
            return 1;
        for (pollfd &slot : conns) {
            if (slot.fd < 0) {
                open(slot);
                continue;
            }
            if (!slot.revents)
                continue;
            const ssize_t n = ::recv(slot.fd, scratch, sizeof scratch, 0);
            if (n > 0)
                continue; // a hub says nothing to a tool; whatever came is not an answer
            ++refusals;
            ::close(slot.fd);
            open(slot);
        }
    }
    int open_ = 0;
    for (const pollfd &slot : conns) {
        if (slot.fd >= 0) {
            ++open_;
            ::close(slot.fd);
        }
    }
    std::printf("refusals %ld open %d\n", refusals, open_);
    return 0;
}

// --connect PORT COUNT: the right password, then a frame the board echoes;
// prints "median_us X" over COUNT connections.
int runConnecter(quint16 port, int count)
{
    const QByteArray request = framed(QByteArray(16, char(200)));
    const QByteArray line = "RUXOTOOL:" + hubLogin + "\n";
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const int fd = connectLoopback(port);
        if (fd < 0 || !sendAll(fd, line + request))
            return 1;
        qsizetype got = 0;
        char buffer[256];
        while (got < request.size()) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, ioTimeoutMs) != 1)
                return 1;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return 1;
            got += n;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ::close(fd);
    }
    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    std::printf("median_us %.1f\n", us[us.size() / 2]);
    return 0;
}

// Runs this program as a client with `arguments` while this thread's event
// loop serves the hub; what it printed, empty when it failed.
QByteArray runClient(const QStringList &arguments)
{
    QProcess client;
    client.start(QCoreApplication::applicationFilePath(), arguments);
    if (!client.waitForStarted(ioTimeoutMs))
        return {};
    while (client.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return client.exitCode() == 0 ? client.readAllStandardOutput() : QByteArray();
}

// The number after `key` in a client's output.
double figure(const QByteArray &out, const QByteArray &key)
{
    const QList<QByteArray> words = out.simplified().split(' ');
    const qsizetype at = words.indexOf(key);
    return at >= 0 && at + 1 < words.size() ? words.at(at + 1).toDouble() : -1;
}

// The hub's wrong passwords, counted; its debug lines and warnings are not
// printed, so that the terminal does not slow the hub down.
std::atomic<int> gPasswordsRefused{0};
QtMessageHandler gPreviousHandler = nullptr;
void countRefusals(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Invalid password")))
        ++gPasswordsRefused;
    else if (type != QtDebugMsg && type != QtWarningMsg)
        gPreviousHandler(type, context, message);
}

// A board registered at the hub that echoes what its tool sends, until
// `stop`.
struct EchoBoard
{
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit EchoBoard(quint16 hubPort)
    {
        thread = std::thread([this, hubPort] {
            auto board = boardSocket(BoardEnd{hubPort, -1});
            ready = true;
            while (board && !stop && board->state() == QAbstractSocket::ConnectedState) {
                if (board->waitForReadyRead(50)) {
                    board->write(board->readAll());
                    board->flush();
                }
            }
        });
    }
    ~EchoBoard()
    {
        stop = true;
        thread.join();
    }
};

// Runs a client (`mode`, the hub's port, then `arguments`) against a hub on
// loopback with an echoing board registered; what the client printed, empty
// when the hub did not listen or the client failed.
QByteArray clientAgainstHub(const QString &mode, const QStringList &arguments)
{
    TcpHub hub;
    if (!hub.start(0, QHostAddress::LocalHost))
        return {};
    const quint16 port = quint16(hub.serverPort());
    EchoBoard board(port);
    waitRegistered(board.ready, port);
    return runClient(QStringList{mode, QString::number(port)} + arguments);
}

void BM_WrongPasswordGuesses(benchmark::State &state)
{
    const int parallel = int(state.range(0));
    constexpr double seconds = 10;
    double refusals = 0;
    int compared = 0;
    for (auto _ : state) {
        gPasswordsRefused = 0;
        const QByteArray out = clientAgainstHub(QStringLiteral("--guess"),
                                                {QString::number(seconds), QString::number(parallel)});
        if (out.isEmpty()) {
            state.SkipWithError("the hub or the guessing client failed");
            return;
        }
        refusals = figure(out, "refusals");
        compared = gPasswordsRefused;
        state.SetIterationTime(seconds);
    }
    state.counters["refusals_per_s"] = refusals / seconds;
    state.counters["passwords_compared"] = compared;
    state.counters["compared_per_s"] = compared / seconds;
}
BENCHMARK(BM_WrongPasswordGuesses)
    ->ArgName("connections")
    ->Arg(1)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_RightPasswordConnect(benchmark::State &state)
{
    std::vector<double> medians;
    for (auto _ : state) {
        const QByteArray out = clientAgainstHub(QStringLiteral("--connect"), {QStringLiteral("300")});
        const double median = figure(out, "median_us");
        if (median < 0) {
            state.SkipWithError("the hub or the connecting client failed");
            return;
        }
        medians.push_back(median);
        state.SetIterationTime(median / 1e6);
    }
    state.counters["connect_median_us"] = BenchGoal::median(medians);
}
BENCHMARK(BM_RightPasswordConnect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--guess") == 0)
        return runGuesser(quint16(std::atoi(argv[2])), std::atof(argv[3]), std::atoi(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--connect") == 0)
        return runConnecter(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("brindlow.*.debug=false"));
    gPreviousHandler = qInstallMessageHandler(countRefusals);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
