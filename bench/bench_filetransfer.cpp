// The blocking file transfers over loopback TCP: one MiB written and read
// back through the command layer, against the simulated controller's file
// store behind a TCP port, side by side with bench/file_transfer_client.py,
// a small stop-and-wait client of the same commands, against the same peer.
// The peer runs in a process of its own (this program with "--peer"), so
// neither client shares its thread with it.
// Both move at most 384 bytes per write round trip and what the peer gives
// per read reply.
#include "benchgoal.h"
#include "benchhome.h"
#include "protocol/commandids.h"
#include "commands/commands.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

constexpr int transferSize = 1024 * 1024;

// The simulated controller served on a loopback port, one simulated
// controller per client.
class TcpPeer : public QObject
{
public:
    TcpPeer()
    {
        mServer.listen(QHostAddress::LocalHost);
        QObject::connect(&mServer, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = mServer.nextPendingConnection();
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto *ruxo = new VirtualRuxo(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, ruxo,
                             [ruxo, socket] { ruxo->processData(socket->readAll()); });
            QObject::connect(ruxo, &VirtualRuxo::dataToSend, socket,
                             [socket](const QByteArray &frame) { socket->write(frame); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    quint16 port() const { return mServer.serverPort(); }

private:
    QTcpServer mServer;
};

QByteArray patterned(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7) & 0xff);
    return data;
}

// The peer process, started once: this program with "--peer", which prints
// its port and serves until the bench ends.
class PeerProcess
{
public:
    PeerProcess()
    {
        mProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
        if (mProcess.waitForReadyRead(10000))
            mPort = quint16(mProcess.readLine().trimmed().toUInt());
    }
    ~PeerProcess()
    {
        mProcess.kill();
        mProcess.waitForFinished();
    }
    quint16 port() const { return mPort; }

private:
    QProcess mProcess;
    quint16 mPort = 0;
};

PeerProcess &peerProcess()
{
    static PeerProcess peer;
    return peer;
}

struct Seconds
{
    double write = 0;
    double read = 0;
};

// One megabyte written and read back by the command layer.
bool commandsRound(Commands *commands, const QByteArray &data, Seconds &total)
{
    QElapsedTimer timer;
    timer.start();
    const bool written = commands->fileBlockWrite(QStringLiteral("/bench/tool.bin"), data);
    total.write += timer.nsecsElapsed() / 1e9;
    timer.restart();
    const bool readBack = commands->fileBlockRead(QStringLiteral("/bench/tool.bin")) == data;
    total.read += timer.nsecsElapsed() / 1e9;
    return written && readBack;
}

// The same by the Python client; it times itself, without its start-up.
bool pythonRound(quint16 port, Seconds &total)
{
    QProcess client;
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(BRINDLOW_BENCH_DIR "/file_transfer_client.py"), QString::number(port),
                  QString::number(transferSize)});
    loop.exec();
    const QList<QByteArray> fields = client.readAllStandardOutput().trimmed().split(' ');
    if (client.exitCode() != 0 || fields.size() != 2)
        return false;
    total.write += fields.at(0).mid(int(strlen("write_s="))).toDouble();
    total.read += fields.at(1).mid(int(strlen("read_s="))).toDouble();
    return true;
}

double mibPerSecond(double seconds, qint64 rounds)
{
    return double(transferSize) * double(rounds) / seconds / 1048576.0;
}

// Rounds alternate between the two clients, so that the load of a shared
// machine weighs on both alike.
void BM_FileTransferBesidePython(benchmark::State &state)
{
    PeerProcess &peer = peerProcess();
    RuxoInterface ruxo;
    ruxo.parameterSets()->configLoadLatest();
    ruxo.connectTcp(QStringLiteral("127.0.0.1"), peer.port());
    if (!QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000)) {
        state.SkipWithError("no handshake");
        return;
    }
    const QByteArray data = patterned(transferSize);
    Seconds ours, python;
    for (auto _ : state) {
        if (!commandsRound(ruxo.commands(), data, ours))
            state.SkipWithError("the command layer's transfer failed");
        if (!pythonRound(peer.port(), python))
            state.SkipWithError("the Python client failed");
    }
    const qint64 rounds = state.iterations();
    state.counters["write_MiB_s"] = mibPerSecond(ours.write, rounds);
    state.counters["read_MiB_s"] = mibPerSecond(ours.read, rounds);
    state.counters["py_write_MiB_s"] = mibPerSecond(python.write, rounds);
    state.counters["py_read_MiB_s"] = mibPerSecond(python.read, rounds);
    state.counters["write_vs_py"] = python.write / ours.write;
    state.counters["read_vs_py"] = python.read / ours.read;
    BenchGoal::recordRatio("file write vs the Python client", mibPerSecond(ours.write, rounds),
                           mibPerSecond(python.write, rounds), BenchGoal::Kind::AtLeast, 0.8, "MiB/s");
    BenchGoal::recordRatio("file read vs the Python client", mibPerSecond(ours.read, rounds),
                           mibPerSecond(python.read, rounds), BenchGoal::Kind::AtLeast, 0.8, "MiB/s");
}
BENCHMARK(BM_FileTransferBesidePython)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // The session keeps settings: in a home of the run's own.
    QTemporaryDir home;
    useBenchHome(home);
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--peer") == 0) {
        TcpPeer peer;
        printf("%u\n", unsigned(peer.port()));
        fflush(stdout);
        return app.exec();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
