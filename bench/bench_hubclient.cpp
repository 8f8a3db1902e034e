// The relay client against a Python ssl client doing the same, in one run:
// 2000 framed request/reply round trips through Debian's transit relay on
// loopback to the Python TLS board of tests/hub/hubpeer.py, which echoes
// each frame. The clients take turns; reported: the median round trip of
// each and their ratio.
//   build/bench/bench_hubclient
// (apt-get install magic-wormhole-transit-relay python3-cryptography)

#include "../tests/hub/relayfixture.h"
#include "benchgoal.h"
#include "hub/hubclient.h"
#include "hub/hubidentity.h"
#include "protocol/packet.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int roundTrips = 2000;

struct Fixture
{
    QTemporaryDir dir;
    HubIdentity identity;
    TransitRelay relay;
    QString boardCert, boardKey, toolCert, toolKey;
    const QByteArray secret = QByteArray(32, 'b');
    bool ok = false;

    Fixture()
    {
        boardCert = dir.filePath(QStringLiteral("board.pem"));
        boardKey = dir.filePath(QStringLiteral("board.key"));
        HubPeer::makeCert(boardCert, boardKey);
        ok = identity.load() && relay.waitListening();
        toolCert = HubIdentity::directory() + QStringLiteral("/tool_cert.pem");
        toolKey = HubIdentity::directory() + QStringLiteral("/tool_key.pem");
    }
    QByteArray boardPem() const
    {
        QFile f(boardCert);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The shared fixture, or null (with the benchmark skipped) when it is not
// usable.
Fixture *fixture(benchmark::State &state)
{
    static Fixture f;
    if (!f.ok)
        state.SkipWithError("no relay or identity");
    return f.ok ? &f : nullptr;
}

QByteArray request()
{
    Packet packet;
    QByteArray frame;
    QObject::connect(&packet, &Packet::dataToSend, [&](const QByteArray &f) { frame = f; });
    packet.sendPacket(QByteArray(1, char(200)) + QByteArray(15, 'x'));
    return frame;
}

// Our client's median round trip in µs through a fresh relay link, or a
// negative figure when the link did not come up.
double hubClientMedianUs(Fixture &f)
{
    PythonBoard board(f.relay.port(), f.secret, f.boardCert, f.boardKey, f.toolCert, QStringLiteral("bench"));
    HubClient client;
    QSignalSpy connected(&client, &HubClient::connected);
    QByteArray received;
    QObject::connect(&client, &HubClient::dataReceived, [&](const QByteArray &d) { received += d; });
    if (!client.connectToDevice(QStringLiteral("127.0.0.1"), f.relay.port(), f.secret, f.boardPem(),
                                &f.identity) ||
        !connected.wait(30000))
        return -1;
    const QByteArray frame = request();
    std::vector<double> us;
    us.reserve(roundTrips);
    for (int i = 0; i < roundTrips; ++i) {
        received.clear();
        const auto start = std::chrono::steady_clock::now();
        client.writeData(frame);
        while (received.size() < frame.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    client.disconnectFromDevice();
    return BenchGoal::median(us);
}

// The Python ssl client's median round trip in µs, or a negative figure.
double pythonClientMedianUs(Fixture &f)
{
    PythonBoard board(f.relay.port(), f.secret, f.boardCert, f.boardKey, f.toolCert, QStringLiteral("bench"));
    const QByteArray median = HubPeer::run({QStringLiteral("client"), QString::number(f.relay.port()),
                                            QString::fromLatin1(f.secret.toHex()), f.toolCert, f.toolKey,
                                            f.boardCert, QString::number(roundTrips)});
    bool ok = false;
    const double value = median.toDouble(&ok);
    return ok ? value : -1;
}

// The two clients take turns, so that the load of a shared machine weighs on
// both alike; each round records the ratio of the medians.
void BM_HubClientBesidePython(benchmark::State &state)
{
    Fixture *fixturePtr = fixture(state);
    if (!fixturePtr)
        return;
    std::vector<double> ours, python;
    for (auto _ : state) {
        const double oursUs = hubClientMedianUs(*fixturePtr);
        if (oursUs < 0) {
            state.SkipWithError("the relay link did not come up");
            return;
        }
        const double pythonUs = pythonClientMedianUs(*fixturePtr);
        if (pythonUs < 0) {
            state.SkipWithError("the Python client failed");
            return;
        }
        ours.push_back(oursUs);
        python.push_back(pythonUs);
        BenchGoal::recordRatio("relay round trip vs Python ssl client", oursUs, pythonUs,
                               BenchGoal::Kind::AtMost, 1.0, "us");
    }
    state.counters["median_rtt_us"] = BenchGoal::median(ours);
    state.counters["python_rtt_us"] = BenchGoal::median(python);
}

BENCHMARK(BM_HubClientBesidePython)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("BRINDLOW_SOURCE_DIR", BRINDLOW_SOURCE_DIR);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("BrindlowBench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
