#include "protocol/packet.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The receiver on a 1 MB stream of 10000-byte frames fed in 20-byte chunks,
// the size a Bluetooth LE link delivers; with no silence, and with the one a
// Bluetooth LE link sets (the clock read per chunk and the timer kept armed).
static void receiveStreamInBleChunks(benchmark::State &state)
{
    const int chunkSize = int(state.range(0));
    const int silenceMs = int(state.range(1));
    Packet sender;
    QByteArray stream;
    QObject::connect(&sender, &Packet::dataToSend, [&](const QByteArray &frame) { stream += frame; });
    QByteArray payload(10000, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 131) & 0xFF);
    while (stream.size() < 1000000)
        sender.sendPacket(payload);

    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size(); i += chunkSize)
        chunks.append(stream.mid(i, chunkSize));

    Packet receiver;
    receiver.setSilenceMs(silenceMs);
    qint64 received = 0;
    QObject::connect(&receiver, &Packet::packetReceived, [&](const QByteArray &p) { received += p.size(); });

    for (auto _ : state) {
        for (const QByteArray &chunk : std::as_const(chunks))
            receiver.processData(chunk);
    }
    if (received == 0)
        state.SkipWithError("no payload received");
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
BENCHMARK(receiveStreamInBleChunks)
    ->ArgNames({"chunk", "silence"})
    ->Args({20, 0})
    ->Args({20, 750})
    ->Args({1, 0})
    ->Args({1, 750})
    ->Unit(benchmark::kMillisecond);

// The receiver on 3 MB of "03 27 10" repeated, fed in chunks of the given
// size: every third byte starts a 10000-byte candidate frame whose end byte
// matches and whose CRC fails.
static void receiveRepeatedFalseStarts(benchmark::State &state)
{
    const int chunkSize = int(state.range(0));
    const QByteArray stream = QByteArray::fromHex("032710").repeated(1000000);
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size(); i += chunkSize)
        chunks.append(stream.mid(i, chunkSize));

    Packet receiver;
    qint64 received = 0;
    QObject::connect(&receiver, &Packet::packetReceived, [&](const QByteArray &) { ++received; });
    for (auto _ : state) {
        for (const QByteArray &chunk : std::as_const(chunks))
            receiver.processData(chunk);
    }
    if (received != 0)
        state.SkipWithError("a frame was found in the false starts");
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
BENCHMARK(receiveRepeatedFalseStarts)->Arg(4096)->Arg(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The silence timer needs the thread's event dispatcher.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
