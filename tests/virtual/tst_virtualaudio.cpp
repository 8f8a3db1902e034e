// The audio stream's queue, clock and underrun counting, on a clock the test
// moves by hand.
#include "protocol/commandids.h"
#include "virtual/virtualaudiostream.h"
#include "virtualpeer.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Every field starts at -1, which no unsigned reply field can yield, so a reply that decode()
// turns down fails the comparisons made on it.
struct Status
{
    int sub = -1, freeSlots = -1, queued = -1, underruns = -1, playing = -1, dropped = -1;
};

// The reply is 9 bytes: command, sub-command, free slots, queued, two bytes of underruns, playing,
// two bytes of dropped. The size is checked before anything is popped, so no pop runs short, and
// the pops must keep this order.
Status decode(const QByteArray &reply)
{
    VByteArray r(reply);
    Status s;
    if (reply.size() != 9 || r.vbPopFrontUint8() != COMM_AUDIO_STREAM)
        return s;
    s.sub = r.vbPopFrontUint8();
    s.freeSlots = r.vbPopFrontUint8();
    s.queued = r.vbPopFrontUint8();
    s.underruns = r.vbPopFrontUint16();
    s.playing = r.vbPopFrontUint8();
    s.dropped = r.vbPopFrontUint16();
    return s;
}

} // namespace

class TestVirtualAudio : public QObject
{
    Q_OBJECT

private:
    qint64 mNow = 1000;
    VirtualAudioStream *mStream = nullptr;

    // handle() takes the body without the command byte, so it begins with the sub-command here;
    // the reply does carry the command.
    Status send(int sub, const QByteArray &rest = {})
    {
        VByteArray body;
        body.vbAppendUint8(uchar(sub));
        body.append(rest);
        return decode(mStream->handle(body));
    }
    Status start(double rate)
    {
        VByteArray rest;
        rest.vbAppendDouble32Auto(rate);
        rest.vbAppendDouble32Auto(1.0);
        return send(0, rest);
    }
    Status data(int bytes) { return send(1, QByteArray(bytes, 'a')); }
    // Lets `ms` pass in ticks of the stream's own interval.
    void advance(int ms)
    {
        // The clock moves before the tick, so a tick sees the interval that has just passed. A
        // time that is no multiple of the interval is rounded up to whole ticks.
        for (int t = 0; t < ms; t += VirtualAudioStream::tickIntervalMs) {
            mNow += VirtualAudioStream::tickIntervalMs;
            mStream->audioTick();
        }
    }

private Q_SLOTS:
    void init()
    {
        mStream = new VirtualAudioStream(this);
        // The clock reads mNow at each call, which is how advance() moves it. mNow is not put back
        // between tests, so a later stream just starts at a later time.
        mStream->setClock([this] { return mNow; });
    }
    void cleanup() { delete mStream; }

    void threeChunksPlayAndRunDry()
    {
        start(8000);
        QVERIFY(mStream->tickTimer()->isActive());
        QCOMPARE(mStream->tickTimer()->interval(), VirtualAudioStream::tickIntervalMs);
        // 400 bytes at 8000 a second last 50 ms. The reply leaves the chunk being played out of
        // its queued count, so three chunks give 2 there but 3 from mStream->queued(), with 12 - 3
        // = 9 slots free.
        Status s = data(400);
        QCOMPARE(s.freeSlots, 11);
        QCOMPARE(s.queued, 0);
        QCOMPARE(data(400).queued, 1);
        s = data(400);
        QCOMPARE(s.freeSlots, 9);
        QCOMPARE(s.queued, 2);
        QCOMPARE(s.playing, 1);
        QCOMPARE(s.dropped, 0);

        advance(45);
        QCOMPARE(mStream->queued(), 3);
        advance(5);
        QCOMPARE(mStream->queued(), 2);
        advance(100);
        QCOMPARE(mStream->queued(), 0);
        QCOMPARE(mStream->underruns(), 1u);
        advance(100);
        QCOMPARE(send(2).underruns, 1); // one dry spell counts once

        data(400);
        advance(50);
        QCOMPARE(mStream->underruns(), 2u);
        s = start(8000);
        QCOMPARE(s.underruns, 0);
        QCOMPARE(s.freeSlots, 12);
    }

    void creditBuildsUpForALongChunk()
    {
        start(8000);
        // 1000 bytes need 125 ms, many ticks' worth, so the credit of each tick has to add up
        // until it covers the whole chunk.
        data(1000);
        advance(120);
        QCOMPARE(mStream->queued(), 1);
        advance(5);
        QCOMPARE(mStream->queued(), 0);
    }

    void idleTimeIsNotSavedUp()
    {
        start(8000);
        advance(500); // nothing queued: no credit kept, no underrun before any play
        QCOMPARE(mStream->underruns(), 0u);
        data(400);
        // After 45 ms only 360 of the 400 bytes are due. Had the 500 idle ms counted as well, the
        // chunk would already be gone.
        advance(45);
        QCOMPARE(mStream->queued(), 1);
    }

    void fullQueueDropsTheThirteenth()
    {
        start(8000);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(data(10).freeSlots, 11 - i);
        // The queue holds 12 chunks, so this one changes nothing: the reply still shows 0 free and
        // 11 waiting behind the one playing.
        const Status s = data(10);
        QCOMPARE(s.freeSlots, 0);
        QCOMPARE(s.queued, 11);
        QCOMPARE(mStream->queued(), 12);
    }

    void dataOutsideAStreamIsDropped()
    {
        QCOMPARE(data(10).freeSlots, 12); // never started
        start(8000);
        QCOMPARE(send(1).freeSlots, 12); // empty chunk
        Status s = send(3);
        QCOMPARE(s.sub, 3);
        QCOMPARE(s.playing, 0);
        QVERIFY(!mStream->tickTimer()->isActive());
        s = data(10);
        QCOMPARE(s.freeSlots, 12);
        QCOMPARE(s.playing, 0);
    }

    void statusOnlyChangesNothing()
    {
        start(8000);
        data(10);
        const Status s = send(2);
        QCOMPARE(s.sub, 2);
        QCOMPARE(s.freeSlots, 11);
        QCOMPARE(s.playing, 1);
    }

    void startWithoutRatePlaysNothing()
    {
        // The start request carries no rate, so no credit builds up and even one-byte chunks stay
        // queued.
        send(0);
        for (int i = 0; i < 12; ++i)
            data(1);
        advance(1000);
        QCOMPARE(mStream->queued(), 12);
        QCOMPARE(mStream->underruns(), 0u);
    }

    void throughTheController()
    {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        VirtualPeer peer;
        qint64 now = 0;
        peer.ruxo->audioStream()->setClock([&now] { return now; });
        // The request holds 8000 and 1.0 as 32-bit floats. The reply reads 12 slots free, none
        // queued, no underruns, playing, none dropped.
        QCOMPARE(peer.request(QByteArray::fromHex("a40045fa00003f800000")),
                 QByteArray::fromHex("a4000c000000010000"));
        QCOMPARE(peer.request(QByteArray::fromHex("a401") + QByteArray(400, 'x')),
                 QByteArray::fromHex("a4010b000000010000"));
        QTimer *tick = peer.ruxo->findChild<QTimer *>("audioTick");
        QVERIFY(tick && tick->isActive());
        now += 50;
        VirtualPeer::fire(tick);
        now += 5;
        VirtualPeer::fire(tick);
        // By 55 ms the 50 ms chunk has been played, so all 12 slots are free again and one
        // underrun is counted.
        QCOMPARE(peer.request(QByteArray::fromHex("a402")), QByteArray::fromHex("a4020c000001010000"));
    }
};

QTEST_GUILESS_MAIN(TestVirtualAudio)
#include "tst_virtualaudio.moc"
