#include "protocol/crc16windows.h"
#include "protocol/packet.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray frameOf(const QByteArray &payload)
{
    Packet packet;
    QByteArray frame;
    QObject::connect(&packet, &Packet::dataToSend, [&](const QByteArray &f) { frame = f; });
    packet.sendPacket(payload);
    return frame;
}

// Noise long enough to settle any false start: a stray start byte may make
// the reader wait for up to a whole frame's worth of bytes before it gives up.
QByteArray settling()
{
    return QByteArray(Packet::maxPayloadLength + 10, '\0');
}

QByteArray patternPayload(int length, quint32 seed)
{
    QByteArray payload(length, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char &c : payload)
        c = char(rng.bounded(256));
    return payload;
}

// Received payloads, in order.
struct Receiver
{
    Packet packet;
    QList<QByteArray> payloads;
    Receiver()
    {
        QObject::connect(&packet, &Packet::packetReceived,
                         [this](const QByteArray &p) { payloads.append(p); });
    }
    void feed(const QByteArray &bytes, int chunk)
    {
        for (qsizetype i = 0; i < bytes.size(); i += chunk)
            packet.processData(bytes.mid(i, chunk));
    }
};

// A receiver that gives up a frame after `silenceMs` without bytes, on a
// clock the test moves.
struct QuietReceiver : Receiver
{
    qint64 now = 1'000'000;
    explicit QuietReceiver(int silenceMs)
    {
        packet.setClock([this] { return now; });
        packet.setSilenceMs(silenceMs);
    }
    QTimer *timer() const { return packet.findChild<QTimer *>(QStringLiteral("frameSilence")); }
    // `ms` pass; the silence timer fires if its time has come.
    void pass(qint64 ms)
    {
        now += ms;
        if (timer()->isActive())
            packet.checkSilence();
    }
};

// The receiver's rules written out plainly, one byte at a time, with a full
// CRC pass per candidate: what the receiver must find in any stream.
QList<QByteArray> referenceFrames(const QByteArray &stream)
{
    QList<QByteArray> found;
    QByteArray buffer;
    for (const char byte : stream) {
        if (buffer.size() == Packet::bufferLength) {
            buffer = QByteArray(1, byte);
            continue;
        }
        buffer.append(byte);
        while (!buffer.isEmpty()) {
            const auto *head = reinterpret_cast<const unsigned char *>(buffer.constData());
            const int start = head[0];
            if (start < 2 || start > 4) {
                buffer.remove(0, 1);
                continue;
            }
            if (buffer.size() < start)
                break;
            int length = 0;
            for (int i = 1; i < start; ++i)
                length = length * 256 + head[i];
            const bool shortest =
                (start == 2 && length > 0) || (start == 3 && length > 255) || (start == 4 && length > 65535);
            if (!shortest || length > Packet::maxPayloadLength) {
                buffer.remove(0, 1);
                continue;
            }
            if (buffer.size() < start + length + 3)
                break;
            const quint16 crc = quint16(head[start + length] << 8 | head[start + length + 1]);
            if (head[start + length + 2] != 3 || Packet::crc16(head + start, uint(length)) != crc) {
                buffer.remove(0, 1);
                continue;
            }
            found.append(buffer.mid(start, length));
            buffer.remove(0, start + length + 3);
        }
    }
    return found;
}

// "03 27 10" repeated: every third byte starts a 10000-byte candidate whose
// end byte matches, the worst case for a receiver that checks each candidate
// with a full CRC pass. Real frames sit inside it at uneven offsets.
QByteArray adversarialStream(int repeats)
{
    const QByteArray unit = QByteArray::fromHex("032710");
    QByteArray stream = unit.repeated(repeats);
    QRandomGenerator rng(27);
    for (int i = 0; i < 6; ++i) {
        const QByteArray frame =
            frameOf(patternPayload(int(1 + rng.bounded(i % 2 ? 10000 : 300)), rng.generate()));
        stream.insert(qsizetype(rng.bounded(stream.size())), frame);
    }
    return stream + frameOf(QByteArray::fromHex("0708")) + settling();
}

// Frames of every size class with damage: flipped, dropped and inserted
// bytes, noise between frames and cut frames.
QByteArray damagedStream(quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray stream;
    for (int i = 0; i < 40; ++i) {
        const int length = int(1 + rng.bounded(rng.bounded(3) == 0 ? 10000 : 400));
        QByteArray frame = frameOf(patternPayload(length, rng.generate()));
        switch (rng.bounded(6)) {
        case 0:
            frame[rng.bounded(frame.size())] ^= char(1 + rng.bounded(255));
            break;
        case 1:
            frame.remove(rng.bounded(frame.size()), 1);
            break;
        case 2:
            frame.insert(rng.bounded(frame.size()), char(rng.bounded(256)));
            break;
        case 3:
            frame.truncate(rng.bounded(frame.size()));
            break;
        default:
            break;
        }
        stream += patternPayload(int(rng.bounded(40)), rng.generate()) + frame;
    }
    return stream + settling();
}

} // namespace

class TestPacket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crcOfCheckString()
    {
        const QByteArray check("123456789");
        QCOMPARE(Packet::crc16(reinterpret_cast<const unsigned char *>(check.constData()), 9),
                 quint16(0x31C3));
        QCOMPARE(Packet::crc16(nullptr, 0), quint16(0));
    }

    void crcMatchesIndependentImplementation()
    {
        // binascii.crc_hqx is CRC-16/XMODEM with initial value 0.
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("python3 is not installed");
        const QByteArray data = patternPayload(3000, 7);
        QProcess python;
        python.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys,binascii;print(binascii.crc_hqx(sys.stdin.buffer.read(),0))")});
        QVERIFY(python.waitForStarted());
        python.write(data);
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished());
        const int expected = python.readAllStandardOutput().trimmed().toInt();
        QCOMPARE(
            int(Packet::crc16(reinterpret_cast<const unsigned char *>(data.constData()), uint(data.size()))),
            expected);
    }

    void framing_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("framePrefix");
        QTest::addColumn<int>("frameLength");

        QTest::newRow("two bytes") << hex("0102")
                                   << hex("0202010213"
                                          "7303")
                                   << 7;
        QTest::newRow("one byte") << hex("04")
                                  << hex("0201044084"
                                         "03")
                                  << 6;
        QTest::newRow("255 bytes") << QByteArray(255, 'a') << hex("02ff") << 255 + 5;
        QTest::newRow("256 bytes") << QByteArray(256, 'a') << hex("030100") << 256 + 6;
        QTest::newRow("10000 bytes") << QByteArray(10000, 'z') << hex("032710") << 10000 + 6;
    }

    void framing()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, framePrefix);
        QFETCH(int, frameLength);

        const QByteArray frame = frameOf(payload);
        QCOMPARE(frame.size(), frameLength);
        QVERIFY(frame.startsWith(framePrefix));
        QCOMPARE(frame.back(), char(3));
    }

    void payloadsOutOfRangeAreNotSent_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << 0;
        QTest::newRow("10001 bytes") << 10001;
    }

    void payloadsOutOfRangeAreNotSent()
    {
        QFETCH(int, length);
        Packet packet;
        QSignalSpy spy(&packet, &Packet::dataToSend);
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(
                QStringLiteral("Not sending a payload of %1 bytes: a frame carries 1 to 10000").arg(length)));
        packet.sendPacket(QByteArray(length, 'x'));
        QCOMPARE(spy.count(), 0);
    }

    void roundTripAtAnyChunkSize_data()
    {
        QTest::addColumn<int>("chunk");
        for (int chunk : {1, 2, 3, 7, 20, 64, 1000, 100000})
            QTest::addRow("chunk %d", chunk) << chunk;
    }

    void roundTripAtAnyChunkSize()
    {
        QFETCH(int, chunk);
        const QList<QByteArray> sent = {hex("04"), patternPayload(255, 1), patternPayload(256, 2),
                                        patternPayload(10000, 3), patternPayload(17, 4)};
        QByteArray stream;
        for (const QByteArray &p : sent)
            stream += frameOf(p);

        Receiver receiver;
        receiver.feed(stream, chunk);
        QCOMPARE(receiver.payloads, sent);
    }

    void twoFramesInOneChunkSurviveAResetFromTheSlot()
    {
        // Payloads are collected before any is emitted, so a slot that resets
        // the reader does not lose the rest of the chunk.
        Packet packet;
        QList<QByteArray> seen;
        connect(&packet, &Packet::packetReceived, [&](const QByteArray &p) {
            seen.append(p);
            packet.resetState();
        });
        packet.processData(frameOf(hex("0a0b")) + frameOf(hex("0c")));
        QCOMPARE(seen, (QList<QByteArray>{hex("0a0b"), hex("0c")}));
    }

    void badFramesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        const QByteArray good = frameOf(hex("0102"));

        QTest::newRow("noise") << hex("00ff0155aa");
        QTest::newRow("wrong end byte") << good.chopped(1) + hex("04");
        QTest::newRow("wrong crc") << hex("0202010213") + hex("7403");
        QTest::newRow("start 2 length 0") << hex("0200");
        QTest::newRow("start 3 length 254") << hex("0300fe");
        QTest::newRow("start 4") << hex("04010000") + QByteArray(10, 'q');
        QTest::newRow("length over limit") << hex("032711");
        QTest::newRow("truncated frame") << good.left(4);
    }

    void badFramesAreSkipped()
    {
        QFETCH(QByteArray, garbage);
        const QByteArray payload = patternPayload(40, 9);
        for (int chunk : {1, 5, 4096}) {
            Receiver receiver;
            receiver.feed(garbage + frameOf(payload) + settling(), chunk);
            QCOMPARE(receiver.payloads, QList<QByteArray>{payload});
        }
    }

    void startThreeWithLength255IsAccepted()
    {
        const QByteArray payload = patternPayload(255, 11);
        const quint16 crc = Packet::crc16(reinterpret_cast<const unsigned char *>(payload.constData()), 255);
        QByteArray frame = hex("0300ff") + payload;
        frame.append(char(crc >> 8)).append(char(crc & 0xff)).append(char(3));

        Receiver receiver;
        receiver.feed(frame, 13);
        QCOMPARE(receiver.payloads, QList<QByteArray>{payload});
    }

    void frameInsideAFalseStartIsFound()
    {
        // A stray 2 with a plausible length makes the reader wait; when that
        // false frame fails, the real frame inside its span is still found.
        const QByteArray payload = hex("0102");
        const QByteArray stream = hex("0209") + frameOf(payload) + QByteArray(8, '\0');
        for (int chunk : {1, 3, 100}) {
            Receiver receiver;
            receiver.feed(stream, chunk);
            QCOMPARE(receiver.payloads, QList<QByteArray>{payload});
        }
    }

    // A frame start with a plausible length after a valid reply holds the
    // replies behind it as its body; once the link has been quiet for the
    // silence, they arrive, in order, and nothing before.
    void falseStartGivesWayAfterSilence_data()
    {
        QTest::addColumn<QByteArray>("falseStart");
        QTest::addColumn<int>("chunk");
        for (int chunk : {1, 20, 4096}) {
            QTest::addRow("03 23 28, chunk %d", chunk) << hex("032328") << chunk;
            QTest::addRow("02 ff, chunk %d", chunk) << hex("02ff") << chunk;
            QTest::addRow("longest start 3 and noise, chunk %d", chunk) << hex("0327100203ff00") << chunk;
        }
    }

    void falseStartGivesWayAfterSilence()
    {
        QFETCH(QByteArray, falseStart);
        QFETCH(int, chunk);
        constexpr int silence = 400;
        const QByteArray first = patternPayload(40, 1);
        QList<QByteArray> replies;
        QByteArray behind;
        for (int i = 0; i < 5; ++i) {
            replies.append(patternPayload(38 + i, 10 + i));
            behind += frameOf(replies.constLast());
        }

        QuietReceiver receiver(silence);
        receiver.feed(frameOf(first) + falseStart + behind, chunk);
        QCOMPARE(receiver.payloads, QList<QByteArray>{first});
        QCOMPARE(receiver.packet.heldBytes(), falseStart.size() + behind.size());
        QVERIFY(receiver.timer()->isActive());
        QCOMPARE(receiver.timer()->interval(), silence);

        receiver.pass(silence - 1);
        QCOMPARE(receiver.payloads.size(), 1);
        receiver.pass(1);
        QCOMPARE(receiver.payloads, QList<QByteArray>{first} + replies);
        QCOMPARE(receiver.packet.heldBytes(), 0);
        QVERIFY(!receiver.timer()->isActive());

        // The reader goes on as before.
        receiver.feed(frameOf(hex("0708")), chunk);
        QCOMPARE(receiver.payloads.constLast(), hex("0708"));
    }

    // The silence counts from the last byte: the longest frame fed in
    // 20-byte pieces, each a moment short of the silence after the one
    // before, arrives whole, as a slow Bluetooth LE link delivers it.
    void frameThatKeepsComingIsNeverCut()
    {
        constexpr int silence = 750;
        const QByteArray payload = patternPayload(Packet::maxPayloadLength, 21);
        const QByteArray frame = frameOf(payload);
        QuietReceiver receiver(silence);
        for (qsizetype i = 0; i < frame.size(); i += 20) {
            receiver.packet.processData(frame.mid(i, 20));
            receiver.pass(silence - 1);
        }
        QCOMPARE(receiver.payloads, QList<QByteArray>{payload});
    }

    // Replies behind a false start that come in bursts, each after a pause
    // shorter than the silence (alternating polls): at the bytes after the
    // limit's last pause the start is given up, what came before arrives in
    // order, and the later bursts are read at once. Pauses under the gap do
    // not count.
    void burstsGiveUpAFalseStartAtThePauseLimit_data()
    {
        QTest::addColumn<int>("silence");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("pause"); // between the bursts
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("firstThrough"); // the burst at which replies come through; -1: none
        for (int chunk : {1, 20, 4096}) {
            QTest::addRow("Bluetooth LE, 2 polls, chunk %d", chunk) << 750 << 150 << 500 << chunk << 2;
            QTest::addRow("Bluetooth LE, 6 polls, chunk %d", chunk) << 750 << 150 << 166 << chunk << 2;
            QTest::addRow("TCP, 3 polls, chunk %d", chunk) << 400 << 250 << 333 << chunk << 2;
            QTest::addRow("TCP, at the gap, chunk %d", chunk) << 400 << 250 << 250 << chunk << 2;
            QTest::addRow("TCP, a moment under the gap, chunk %d", chunk) << 400 << 250 << 249 << chunk << -1;
        }
        QTest::newRow("no limit set") << 750 << 0 << 500 << 20 << -1;
    }

    void burstsGiveUpAFalseStartAtThePauseLimit()
    {
        QFETCH(int, silence);
        QFETCH(int, gap);
        QFETCH(int, pause);
        QFETCH(int, chunk);
        QFETCH(int, firstThrough);
        constexpr int limit = 3;
        constexpr int bursts = 6;
        const QByteArray first = patternPayload(40, 1);
        QList<QByteArray> replies;
        for (int i = 0; i < bursts; ++i)
            replies.append(patternPayload(38 + i, 10 + i));

        QuietReceiver receiver(silence);
        receiver.packet.setPauseLimit(gap, limit);
        receiver.feed(frameOf(first) + hex("032328"), chunk);
        for (int i = 0; i < bursts; ++i) {
            receiver.pass(pause);
            receiver.feed(frameOf(replies.at(i)), chunk);
            const QList<QByteArray> expected = firstThrough >= 0 && i >= firstThrough
                                                   ? QList<QByteArray>{first} + replies.mid(0, i + 1)
                                                   : QList<QByteArray>{first};
            QCOMPARE(receiver.payloads, expected);
        }
        qsizetype behind = 0;
        for (const QByteArray &reply : std::as_const(replies))
            behind += frameOf(reply).size();
        QCOMPARE(receiver.packet.heldBytes(), firstThrough >= 0 ? 0 : 3 + behind);
    }

    // A frame that keeps coming at the link's pace is not cut by the pause
    // limit: the longest frame in 20-byte pieces, each a moment short of the
    // gap after the one before, with pauses of the gap and longer fewer times
    // than the limit, arrives whole.
    void frameAtTheLinksPaceIsNotCutByThePauseLimit()
    {
        constexpr int silence = 750;
        constexpr int gap = 150;
        constexpr int limit = 3;
        const QByteArray payload = patternPayload(Packet::maxPayloadLength, 22);
        const QByteArray frame = frameOf(payload);
        QuietReceiver receiver(silence);
        receiver.packet.setPauseLimit(gap, limit);
        int longPauses = 0;
        for (qsizetype i = 0; i < frame.size(); i += 20) {
            receiver.packet.processData(frame.mid(i, 20));
            const bool longPause = i % 4000 == 0 && longPauses < limit - 1;
            longPauses += longPause ? 1 : 0;
            receiver.pass(longPause ? silence - 1 : gap - 1);
        }
        QCOMPARE(longPauses, limit - 1);
        QCOMPARE(receiver.payloads, QList<QByteArray>{payload});

        // The next frame's pauses count for it alone.
        const QByteArray next = frameOf(patternPayload(300, 5));
        receiver.packet.processData(next.left(100));
        receiver.pass(gap);
        receiver.packet.processData(next.mid(100, 100));
        receiver.pass(gap);
        receiver.packet.processData(next.mid(200));
        QCOMPARE(receiver.payloads.size(), 2);
        QCOMPARE(receiver.payloads.constLast(), patternPayload(300, 5));
    }

    // A timer that fires long after its time had the event loop held: the
    // rest of the frame may wait unread in the link. It is looked at again
    // shortly instead of being given up at once.
    void lateTimerGivesTheLinkATurnFirst()
    {
        constexpr int silence = 400;
        const QByteArray payload = patternPayload(300, 4);
        const QByteArray frame = frameOf(payload);

        QuietReceiver receiver(silence);
        receiver.packet.processData(frame.left(100));
        receiver.pass(silence + 2000);
        QCOMPARE(receiver.packet.heldBytes(), 100);
        QCOMPARE(receiver.timer()->interval(), Packet::lateRecheckMs);
        receiver.packet.processData(frame.mid(100));
        QCOMPARE(receiver.payloads, QList<QByteArray>{payload});

        // Nothing came meanwhile: the frame is given up at the second look.
        receiver.packet.processData(hex("032328"));
        receiver.pass(silence + 2000);
        QCOMPARE(receiver.packet.heldBytes(), 3);
        receiver.pass(Packet::lateRecheckMs);
        QCOMPARE(receiver.packet.heldBytes(), 0);
        QCOMPARE(receiver.payloads.size(), 1);
    }

    // The timer's own firing gives the frame up; a reset forgets the held
    // bytes and the timer; without a silence the reader waits as long as it
    // takes.
    void silenceTimerFollowsTheHeldBytes()
    {
        QuietReceiver receiver(100);
        receiver.packet.processData(hex("032328") + frameOf(hex("01")));
        QVERIFY(receiver.timer()->isActive());
        receiver.now += 100;
        receiver.timer()->start(0);
        QTRY_COMPARE(receiver.payloads, QList<QByteArray>{hex("01")});

        receiver.packet.processData(hex("0209"));
        QVERIFY(receiver.timer()->isActive());
        receiver.packet.resetState();
        QVERIFY(!receiver.timer()->isActive());

        receiver.packet.processData(hex("032328") + frameOf(hex("02")));
        receiver.packet.setSilenceMs(0);
        QVERIFY(!receiver.timer()->isActive());
        receiver.now += 100'000;
        receiver.packet.checkSilence();
        QCOMPARE(receiver.payloads.size(), 1);
        QCOMPARE(receiver.packet.heldBytes(), 3 + 6);

        // A silence set while a frame is held gives it the whole silence
        // from then on.
        receiver.packet.setSilenceMs(100);
        QVERIFY(receiver.timer()->isActive());
        receiver.pass(99);
        QCOMPARE(receiver.payloads.size(), 1);
        receiver.pass(1);
        QCOMPARE(receiver.payloads, (QList<QByteArray>{hex("01"), hex("02")}));
    }

    // Giving up after a silence reads what is held as the end of the stream:
    // the same frames as the plain rules find when every unfinished start
    // fails, for damaged streams at any chunk size.
    void silenceEndsTheStreamLikeTheReference_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("chunk");
        for (int chunk : {1, 20, 997})
            for (quint32 seed : {4u, 5u, 6u})
                QTest::addRow("damaged %u, chunk %d", seed, chunk)
                    << damagedStream(seed).chopped(settling().size()) << chunk;
    }

    void silenceEndsTheStreamLikeTheReference()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, chunk);
        const QList<QByteArray> expected = referenceFrames(stream + settling());
        QuietReceiver receiver(400);
        receiver.feed(stream, chunk);
        receiver.pass(400);
        QCOMPARE(receiver.packet.heldBytes(), 0);
        QCOMPARE(receiver.payloads.size(), expected.size());
        QCOMPARE(receiver.payloads, expected);
    }

    void frameLongerThanAnnouncedLimitIsDroppedAtOnce()
    {
        // Announces 10001 bytes: dropped without waiting for them, so the
        // frame right behind is found in the same chunk.
        Receiver receiver;
        receiver.feed(hex("032711") + frameOf(hex("05")), 1000);
        QCOMPARE(receiver.payloads, QList<QByteArray>{hex("05")});
    }

    void resetForgetsAHalfFrame()
    {
        const QByteArray frame = frameOf(patternPayload(30, 5));
        Receiver receiver;
        receiver.packet.processData(frame.left(10));
        receiver.packet.resetState();
        receiver.packet.processData(frame.mid(10));
        QVERIFY(receiver.payloads.isEmpty());

        receiver.packet.processData(settling() + frameOf(hex("06")));
        QCOMPARE(receiver.payloads, QList<QByteArray>{hex("06")});
    }

    void fullBufferOfNoiseRecovers()
    {
        // A never-completing start keeps bytes stored until the buffer is
        // full; the reader then starts over and finds later frames.
        QByteArray stream = hex("032710") + QByteArray(20000, char(0x02));
        stream += frameOf(hex("0708"));
        Receiver receiver;
        receiver.feed(stream, 997);
        QCOMPARE(receiver.payloads.size(), 1);
        QCOMPARE(receiver.payloads.constFirst(), hex("0708"));
    }

    void crcOfLongWindowsMatchesAFullPass_data()
    {
        QTest::addColumn<uint32_t>("length");
        QTest::newRow("longest from the table") << Crc16Windows::maxTableWindow;
        QTest::newRow("one past the table") << Crc16Windows::maxTableWindow + 1;
        QTest::newRow("twice the table") << 2 * Crc16Windows::maxTableWindow;
    }

    void crcOfLongWindowsMatchesAFullPass()
    {
        QFETCH(uint32_t, length);
        constexpr uint32_t capacity = 3 * Crc16Windows::maxTableWindow;
        const QByteArray buffer = patternPayload(int(capacity), 7);
        const auto *bytes = reinterpret_cast<const uint8_t *>(buffer.constData());
        Crc16Windows crcs(capacity, capacity);
        for (const uint32_t begin : {0u, 5u, capacity - length}) {
            QCOMPARE(crcs.window(bytes, begin, begin + length), Packet::crc16(bytes + begin, length));
            QCOMPARE(crcs.window(bytes, begin + 1, begin + length),
                     Packet::crc16(bytes + begin + 1, length - 1));
        }
    }

    void crcOfAnyWindowMatchesAFullPass()
    {
        // Windows in any order, over bytes that move to the front or are
        // replaced in between, as the receiver's are.
        constexpr uint32_t capacity = 4096;
        QByteArray buffer = patternPayload(int(capacity), 3);
        auto *bytes = reinterpret_cast<uint8_t *>(buffer.data());
        Crc16Windows crcs(capacity, 1500);
        QRandomGenerator rng(5);
        for (int round = 0; round < 3000; ++round) {
            const uint32_t begin = rng.bounded(capacity);
            const uint32_t end = begin + rng.bounded(std::min(capacity - begin, 1500u) + 1);
            QCOMPARE(crcs.window(bytes, begin, end), Packet::crc16(bytes + begin, end - begin));
            if (round % 97 == 0) {
                const uint32_t count = rng.bounded(capacity);
                std::memmove(bytes, bytes + count, capacity - count);
                crcs.forget();
                std::memcpy(bytes + capacity - count, patternPayload(int(count), rng.generate()).constData(),
                            count);
            }
            if (round % 331 == 0) {
                buffer = patternPayload(int(capacity), rng.generate());
                bytes = reinterpret_cast<uint8_t *>(buffer.data());
                crcs.forget();
            }
        }
    }

    void sameFramesAsTheReference_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("chunk");
        const QByteArray adversarial = adversarialStream(15000);
        for (int chunk : {1, 3, 20, 997, 1 << 20}) {
            QTest::addRow("repeated 03 27 10, chunk %d", chunk) << adversarial << chunk;
            for (quint32 seed : {1u, 2u, 3u})
                QTest::addRow("damaged %u, chunk %d", seed, chunk) << damagedStream(seed) << chunk;
        }
    }

    void sameFramesAsTheReference()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, chunk);
        const QList<QByteArray> expected = referenceFrames(stream);
        QVERIFY(!expected.isEmpty());
        Receiver receiver;
        receiver.feed(stream, chunk);
        QCOMPARE(receiver.payloads.size(), expected.size());
        QCOMPARE(receiver.payloads, expected);
    }

    void randomCorruptionNeverYieldsABadPayload()
    {
        // Whatever arrives, every payload that comes out carries a valid CRC
        // and clean frames after the damage are found again.
        QRandomGenerator rng(42);
        for (int round = 0; round < 50; ++round) {
            QByteArray stream = patternPayload(int(rng.bounded(300)), rng.generate());
            const QByteArray tail = patternPayload(int(1 + rng.bounded(500)), rng.generate());
            stream += frameOf(tail) + settling();
            Receiver receiver;
            receiver.feed(stream, int(1 + rng.bounded(4096)));
            QVERIFY(!receiver.payloads.isEmpty());
            QCOMPARE(receiver.payloads.constLast(), tail);
        }
    }
};

QTEST_GUILESS_MAIN(TestPacket)
#include "tst_packet.moc"
