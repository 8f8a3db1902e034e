// The install check of a package on a store of eight packages of 16 KiB
// code each, through the code loader over loopback TCP: the first check,
// which reads every installed package's code back, side by side with
// bench/pkg_read_client.py, a raw stop-and-wait client of the same
// read-back against the same peer (the fake board's package store in a
// process of its own); and a second check, answered from the names kept
// from the first.
#include "benchgoal.h"
#include "benchhome.h"
#include "fakeboard.h"
#include "fakeboardstore.h"
#include "packages/store/installplanner.h"
#include "packages/transfer/codeloader.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "virtualpeer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int packages = 8;
constexpr int codeSize = 16 * 1024;

QByteArray codeBody(int index)
{
    QByteArray code;
    for (int line = 0; code.size() < codeSize - 40; ++line)
        code += QStringLiteral("(defun p%1f%2 (x) (+ x %2))\n").arg(index).arg(line).toUtf8();
    code.resize(codeSize - 5, ' ');
    return QByteArray(2, 0) + code + '\0' + QByteArray(2, 0);
}

// The peer process: the fake board with its store, once for each client
// (a fake board serves one connection), printing both ports.
void fillStore(FakeBoardStore &store)
{
    store.codeSize = 1024 * 1024;
    store.max = 16; // room for the one checked
    for (int i = 0; i < packages; ++i) {
        FakeBoardStore::Package p;
        p.name = QStringLiteral("pkg%1").arg(i);
        p.version = QStringLiteral("0001");
        p.code = FakeBoardStore::container(codeBody(i));
        store.packages.append(p);
    }
}

int servePeer(QCoreApplication &app)
{
    FakeBoard ours;
    FakeBoard raw;
    if (!ours.listen() || !raw.listen())
        return 1;
    fillStore(*FakeBoardStore::install(ours.board()));
    fillStore(*FakeBoardStore::install(raw.board()));
    std::printf("%u %u\n", unsigned(ours.port()), unsigned(raw.port()));
    std::fflush(stdout);
    return app.exec();
}

class StorePeer
{
public:
    StorePeer()
    {
        mProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
        if (mProcess.waitForReadyRead(10000)) {
            const QList<QByteArray> ports = mProcess.readLine().trimmed().split(' ');
            mPort = quint16(ports.value(0).toUInt());
            mRawPort = quint16(ports.value(1).toUInt());
        }
    }
    ~StorePeer()
    {
        mProcess.kill();
        mProcess.waitForFinished();
    }
    quint16 port() const { return mPort; }
    quint16 rawPort() const { return mRawPort; }

private:
    QProcess mProcess;
    quint16 mPort = 0;
    quint16 mRawPort = 0;
};

StorePeer &storePeer()
{
    static StorePeer peer;
    return peer;
}

RuxoPackage newPackage()
{
    QByteArray raw("RUXO Packet");
    raw += '\0';
    const QByteArray name = "newcomer";
    const QByteArray lisp = QByteArray(2, 0) + "(def newcomer 1)" + '\0' + QByteArray(2, 0);
    for (const auto &[key, value] :
         {std::pair{QByteArray("name"), name}, std::pair{QByteArray("lispData"), lisp}}) {
        raw += key + '\0';
        QByteArray length(4, 0);
        qToBigEndian<quint32>(quint32(value.size()), length.data());
        raw += length + value;
    }
    return CodeLoader::unpackRuxoPackage(qCompress(raw));
}

// A session on the peer's first board and the loader that checks.
struct Checker
{
    RuxoInterface ruxo;
    CodeLoader loader;

    bool connect(quint16 port)
    {
        loader.setRuxo(&ruxo);
        return virtualpeer::connectSession(ruxo, port);
    }
};

// Rounds alternate between the two clients, so that the load of a shared
// machine weighs on both alike.
void BM_FirstCheckBesideRawClient(benchmark::State &state)
{
    StorePeer &peer = storePeer();
    Checker checker;
    if (!checker.connect(peer.port())) {
        state.SkipWithError("no handshake");
        return;
    }
    CodeLoader &loader = checker.loader;
    const RuxoPackage pkg = newPackage();
    double ours = 0, raw = 0, rawBytes = 0;
    for (auto _ : state) {
        InstallPlanner::clearGlobalsCache();
        QElapsedTimer timer;
        timer.start();
        const QVariantMap check = loader.pkgCheckInstall(pkg);
        ours += timer.nsecsElapsed() / 1e9;
        if (!check.value(QStringLiteral("ok")).toBool() || InstallPlanner::globalsCacheSize() != packages) {
            state.SkipWithError("the check did not read every package");
        }
        const QHash<QByteArray, double> fields = virtualpeer::runClient(
            QStringLiteral(BRINDLOW_BENCH_DIR "/pkg_read_client.py"), peer.rawPort(), packages);
        if (!fields.contains("read_s"))
            state.SkipWithError("the raw client failed");
        raw += fields.value("read_s");
        rawBytes = fields.value("bytes");
    }
    const double rounds = double(state.iterations());
    state.counters["check_KiB_s"] = rawBytes * rounds / ours / 1024.0;
    state.counters["raw_KiB_s"] = rawBytes * rounds / raw / 1024.0;
    state.counters["vs_raw"] = raw / ours;
    BenchGoal::recordRatio("first check vs the raw client", rawBytes * rounds / ours / 1024.0,
                           rawBytes * rounds / raw / 1024.0, BenchGoal::Kind::AtLeast, 0.5, "KiB/s");
}
BENCHMARK(BM_FirstCheckBesideRawClient)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SecondCheckCached(benchmark::State &state)
{
    StorePeer &peer = storePeer();
    Checker checker;
    if (!checker.connect(peer.port())) {
        state.SkipWithError("no handshake");
        return;
    }
    CodeLoader &loader = checker.loader;
    const RuxoPackage pkg = newPackage();
    InstallPlanner::clearGlobalsCache();
    loader.pkgCheckInstall(pkg);
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        loader.pkgCheckInstall(pkg);
        worst = qMax(worst, timer.nsecsElapsed() / 1e6);
    }
    state.counters["worst_ms"] = worst;
    BenchGoal::record("second (cached) check", worst, BenchGoal::Kind::AtMost, 50, "ms");
}
BENCHMARK(BM_SecondCheckCached)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    QCoreApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--peer") == 0)
        return servePeer(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return BenchGoal::printGoals() > 0 ? 1 : 0;
}
