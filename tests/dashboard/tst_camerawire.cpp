/*
 * Checks the camera's messages and the putting together of a picture from its parts, with no board
 * or socket. Requests are compared byte by byte and replies are parsed from bytes written by hand.
 * For a picture, begin() takes the first reply with its leading bytes, take() hands out the
 * offsets to ask for next, add() accepts the pieces that answer them, and complete() tells when
 * nothing is missing. The tests share no state, so they can run in any order.
 */
#include "dashboard/camera/camerawire.h"
#include "protocol/packet.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Fills the head with 'h' where piece() uses 'p', so the finished picture shows which bytes came
// from which reply. The result is left at its default.
CameraWire::FrameReply frameReply(quint32 total, int head, quint32 id = 5)
{
    CameraWire::FrameReply reply;
    reply.frameId = id;
    reply.total = total;
    reply.data = QByteArray(head, 'h');
    return reply;
}

// The default id equals that of frameReply(), so a piece belongs to the picture unless a test
// passes another id.
CameraWire::ReadReply piece(quint32 offset, int length, quint32 id = 5)
{
    CameraWire::ReadReply reply;
    reply.frameId = id;
    reply.offset = offset;
    reply.data = QByteArray(length, 'p');
    return reply;
}

// Gives 32 bytes, a JPEG start, 20 filler bytes and the ffd9 end marker, followed by as many zero
// bytes as asked for.
QByteArray jpegWithTrailer(int zeros)
{
    return QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(20, 'x') + QByteArray::fromHex("ffd9") +
           QByteArray(zeros, '\0');
}

} // namespace

class TestCameraWire : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("bytes");
        // Numbers go out with the high byte first, and the size name ends in a zero byte: 60
        // becomes 3c, then four bytes for the 0, then "qvga" and 00.
        QTest::newRow("qvga") << CameraWire::frameRequest(60, 0, QStringLiteral("qvga"))
                              << QByteArray::fromHex("a8013c0000000071766761"
                                                     "00");
        // A quality of 0 is raised to 1. Without a size name its closing zero byte is still sent.
        QTest::newRow("quality below, no size")
            << CameraWire::frameRequest(0, 7, QString()) << QByteArray::fromHex("a801010000000700");
        // A quality of 250 is lowered to 100, which is 64 in hex.
        QTest::newRow("quality above") << CameraWire::frameRequest(250, 0x01020304, QStringLiteral("vga"))
                                       << QByteArray::fromHex("a8016401020304766761"
                                                              "00");
        // 1040 is 00000410 in four bytes and 480 is 01e0 in two. The hex text is split in the
        // middle of a byte, which does no harm because the compiler joins the two halves first.
        QTest::newRow("read") << CameraWire::readRequest(0x11223344, 1040, 480)
                              << QByteArray::fromHex("a80211223344000004100"
                                                     "1e0");
        QTest::newRow("stop") << CameraWire::stopRequest() << QByteArray::fromHex("a803");
    }
    void requests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, bytes);
        // Compared as hex so that a failure prints readable bytes.
        QCOMPARE(request.toHex(), bytes.toHex());
    }

    void stopIsFramedLikeEveryPacket()
    {
        Packet packet;
        QSignalSpy sent(&packet, &Packet::dataToSend);
        // The two payload bytes a803 come out with 0202 in front and a4b403 behind.
        packet.sendPacket(CameraWire::stopRequest());
        QCOMPARE(sent.at(0).at(0).toByteArray().toHex(), QByteArrayLiteral("0202a803a4b403"));
    }

    void frameReplyNeedsItsFixedPart()
    {
        CameraWire::FrameReply reply;
        const QByteArray fixed = QByteArray::fromHex("a801"
                                                     "00"
                                                     "0000002a"
                                                     "000003e8"
                                                     "0102"
                                                     "0304"
                                                     "0506");
        // The fixed part is 2 + 1 + 4 + 4 + 2 + 2 + 2 = 17 bytes, so 16 is one too few. Exactly 17
        // parses and leaves the data empty.
        QVERIFY(!CameraWire::parseFrame(fixed.left(16), reply));
        QVERIFY(CameraWire::parseFrame(fixed, reply));
        QCOMPARE(reply.frameId, 42u);
        QCOMPARE(reply.total, 1000u);
        QCOMPARE(reply.ageMs, 0x0102);
        QCOMPARE(reply.reserved1, 0x0304);
        QCOMPARE(reply.reserved2, 0x0506);
        QVERIFY(reply.data.isEmpty());
        CameraWire::Assembler assembler;
        QVERIFY(!assembler.begin(reply)); // carried no bytes

        // The rest of the message is intact in both cases, so each is refused for one wrong byte
        // alone: first the command of a read reply, then a different leading byte.
        QVERIFY(!CameraWire::parseFrame(QByteArray::fromHex("a802") + fixed.mid(2), reply));
        QVERIFY(!CameraWire::parseFrame(QByteArray::fromHex("a701") + fixed.mid(2), reply));
        // A message of one byte has no command to read, which is reported as -1.
        QCOMPARE(CameraWire::commandOf(QByteArray::fromHex("a8")), -1);
        QCOMPARE(CameraWire::commandOf(QByteArray::fromHex("a803")), 3);

        CameraWire::ReadReply read;
        const QByteArray readFixed = QByteArray::fromHex("a802"
                                                         "00"
                                                         "00000005"
                                                         "00000028");
        // Here the fixed part is 2 + 1 + 4 + 4 = 11 bytes. Whatever follows it is the data, and
        // 00000028 is the offset 40.
        QVERIFY(!CameraWire::parseRead(readFixed.left(10), read));
        QVERIFY(CameraWire::parseRead(readFixed + "abc", read));
        QCOMPARE(read.offset, 40u);
        QCOMPARE(read.data, QByteArrayLiteral("abc"));
    }

    void beginRefusesWhatDoesNotAddUp_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<quint32>("total");
        QTest::addColumn<int>("head");
        // Each row breaks one rule. The first would be fine but for its result, the third brings
        // 40 bytes for a picture of 30, and the last two claim totals above the limit, the final
        // one by a single byte.
        QTest::newRow("refused") << 2 << 1000u << 40;
        QTest::newRow("no total") << 0 << 0u << 40;
        QTest::newRow("more than total") << 0 << 30u << 40;
        QTest::newRow("4 GiB") << 0 << 0xFFFFFFFFu << 40;
        QTest::newRow("just above 16 MiB") << 0 << (16u * 1024 * 1024 + 1) << 40;
    }
    void beginRefusesWhatDoesNotAddUp()
    {
        QFETCH(int, result);
        QFETCH(quint32, total);
        QFETCH(int, head);
        CameraWire::FrameReply reply = frameReply(total, head);
        reply.result = result;
        CameraWire::Assembler assembler;
        QVERIFY(!assembler.begin(reply));
        // A refused reply must leave nothing behind. An empty assembler has as many bytes as its
        // total, 0 and 0, yet it must not count as complete.
        QCOMPARE(assembler.total, 0u);
        QVERIFY(assembler.data.isEmpty());
        QVERIFY(!assembler.complete());
    }

    void wholePictureInTheFrameReply()
    {
        CameraWire::Assembler assembler;
        // The head is the whole picture, so it is complete at once and take() has nothing to ask
        // for.
        QVERIFY(assembler.begin(frameReply(40, 40)));
        QVERIFY(assembler.complete());
        QVERIFY(assembler.take(4).isEmpty());
    }

    void piecesAreCutAfterTheHead_data()
    {
        QTest::addColumn<int>("head");
        QTest::addColumn<QList<quint32>>("offsets");
        QTest::addColumn<int>("lastLength");
        QTest::addColumn<quint32>("misaligned");
        // Pieces are 480 bytes and are counted from the end of the head, not from 0. After a head
        // of 40 the other 960 bytes make two full pieces at 40 and 520; after a head of 100 the
        // other 900 make one of 480 at 100 and one of 420 at 580.
        QTest::newRow("head 40") << 40 << QList<quint32>{40, 520} << 480 << 41u;
        QTest::newRow("head 100") << 100 << QList<quint32>{100, 580} << 420 << 340u;
    }
    void piecesAreCutAfterTheHead()
    {
        QFETCH(int, head);
        QFETCH(QList<quint32>, offsets);
        QFETCH(int, lastLength);
        QFETCH(quint32, misaligned);
        CameraWire::Assembler assembler;
        QVERIFY(assembler.begin(frameReply(1000, head)));
        // Ten are allowed, but only two pieces are left to ask for.
        QCOMPARE(assembler.take(10), offsets);
        QCOMPARE(assembler.inFlight(), 2);
        // None of these refusals may disturb what is in flight: the two right pieces are still
        // accepted afterwards.
        QVERIFY(!assembler.add(piece(misaligned, 480)));
        QVERIFY(!assembler.add(piece(offsets.at(0), 479)));            // short
        QVERIFY(!assembler.add(piece(offsets.at(1), lastLength + 1))); // long
        QVERIFY(!assembler.add(piece(offsets.at(1) + 480, 10)));       // past the end
        QVERIFY(!assembler.add(piece(offsets.at(0), 480, 6)));         // another picture
        QVERIFY(!assembler.add(piece(0, 480)));                        // before the head
        QVERIFY(assembler.add(piece(offsets.at(0), 480)));
        QVERIFY(!assembler.complete());
        QVERIFY(assembler.add(piece(offsets.at(1), lastLength)));
        QVERIFY(assembler.complete());
        QCOMPARE(assembler.inFlight(), 0);
        // The head comes first, then the pieces, with no gap or overlap at the seams.
        QCOMPARE(assembler.data, QByteArray(head, 'h') + QByteArray(1000 - head, 'p'));
    }

    void takeKeepsFourInFlight()
    {
        CameraWire::Assembler assembler;
        QVERIFY(assembler.begin(frameReply(40 + 480 * 10, 40))); // 10 pieces
        QCOMPARE(assembler.take(4), (QList<quint32>{40, 520, 1000, 1480}));
        // The second piece arrives before the first, which is allowed. It frees one place, and the
        // next offset not yet asked for is 40 + 4 * 480 = 1960.
        QVERIFY(assembler.add(piece(520, 480)));
        QCOMPARE(assembler.inFlight(), 3);
        QCOMPARE(assembler.take(4 - assembler.inFlight()), QList<quint32>{1960});
        // Drops the requests that were not answered, so they can be asked for again. Offset 520
        // has already arrived and is left out of the next round.
        assembler.forgetAsked();
        QCOMPARE(assembler.inFlight(), 0);
        QCOMPARE(assembler.take(3), (QList<quint32>{40, 1000, 1480}));
        assembler.clear();
        QVERIFY(!assembler.complete());
        // The same piece would have fitted before clear(); with no picture begun it is refused.
        QVERIFY(!assembler.add(piece(40, 480)));
    }

    void jpegLooksWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("whole");
        // Zero bytes after the end marker are accepted up to 14; from 15 on the picture counts as
        // cut short.
        QTest::newRow("no trailer") << jpegWithTrailer(0) << true;
        QTest::newRow("14 zeros") << jpegWithTrailer(14) << true;
        QTest::newRow("15 zeros") << jpegWithTrailer(15) << false;
        QTest::newRow("20 zeros") << jpegWithTrailer(20) << false;
        // Cutting the first two bytes removes the ffd8 start marker.
        QTest::newRow("no start") << jpegWithTrailer(0).mid(2) << false;
        QTest::newRow("too short") << QByteArray::fromHex("ffd8ff") << false;
        // Start and end marker alone, 4 bytes, are enough; the 3 bytes of the row above are not.
        QTest::newRow("smallest") << QByteArray::fromHex("ffd8ffd9") << true;
        QTest::newRow("short with padding") << QByteArray::fromHex("ffd8ffd900000000") << true;
    }
    void jpegLooksWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, whole);
        QCOMPARE(CameraWire::jpegLooksWhole(bytes), whole);
    }

    void resultTexts()
    {
        // Result 0 is success and has no text. Code 5 has no sentence of its own here and is shown
        // by its number, while 7 and 9 do have one.
        QCOMPARE(CameraWire::resultText(0), QString());
        QCOMPARE(CameraWire::resultText(5), QStringLiteral("The camera refused (error 5)."));
        QCOMPARE(CameraWire::resultText(7), QStringLiteral("The camera is busy with another picture."));
        QCOMPARE(CameraWire::resultText(9), QStringLiteral("The picture was replaced before it arrived."));
    }
};

QTEST_GUILESS_MAIN(TestCameraWire)
#include "tst_camerawire.moc"
