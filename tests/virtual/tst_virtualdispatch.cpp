// The simulated controller's byte path, dispatch, identity and hardware-free
// answers: values, measurements, inputs and the position stream.
#include "commands/statusreplies.h"
#include "protocol/commandids.h"
#include "protocol/valuefields.h"
#include "virtual/virtualvalues.h"
#include "virtualpeer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Feeds request bytes to a simulated controller and compares its answers byte for byte. Many tests
// make a fresh VirtualPeer, send a payload whose first byte is the command id, and check the
// returned reply or peer.replies, where an empty result means silence. The value replies are also
// checked without the peer: records go out through the field table or valuesReply() and come back
// through the application's decoder, one mask at a time. initTestCase() has to come first, since
// it points the data folder at a temporary directory shared by the tests. The position stream is
// fired by hand rather than waited for.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Masks that name each field of a table alone. The values reply reads its
// two axis voltages only as a pair, so those two bits go together.
template<typename Fields> QList<quint32> singleFieldMasks(const Fields &fields, int bits)
{
    const int vdBit = ValueFields::bitOf(fields, "vd");
    const int vqBit = ValueFields::bitOf(fields, "vq");
    QList<quint32> masks;
    for (int bit = 0; bit < bits; ++bit) {
        // The bit of vq gets no mask of its own because the mask for vd already carries both, so a
        // table that has the two yields one mask fewer than it has bits.
        if (bit == vqBit)
            continue;
        masks.append(bit == vdBit ? (1u << vdBit) | (1u << vqBit) : 1u << bit);
    }
    return masks;
}

// A record whose every field holds its own value, exact on the wire.
template<typename Record, typename Fields> Record distinctRecord(const Fields &fields)
{
    // Raw numbers count up from 1 and are divided by the field's scale, so with a scale of 10 the
    // third number becomes 0.3 and scales back to a whole 3. The modulo keeps them below 100,
    // which fits even a one-byte field. status_flags takes a fixed 3 and uses up no number.
    Record record;
    int n = 1;
    for (const auto &f : fields)
        f.set(record, f.name == std::string_view("status_flags") ? 3 : (n++ % 100) / f.scale);
    return record;
}

// Decodes a selective reply of either kind with the application's decoder.
template<typename Record> Record decode(VByteArray &body, quint32 mask)
{
    // The decoder takes its bytes off the front of body, which is why callers test body for
    // emptiness afterwards. A record type other than MC_VALUES goes to the setup decoder.
    if constexpr (std::is_same_v<Record, MC_VALUES>)
        return StatusReplies::values(body, mask);
    else
        return StatusReplies::setupValues(body, mask);
}

// True when `got` holds `expected`'s value in every field `mask` selects.
template<typename Record, typename Fields>
bool sameSelectedFields(const Fields &fields, quint32 mask, const Record &got, const Record &expected)
{
    // Fields outside the mask are skipped, since the decoder had no bytes for them. The comparison
    // is exact, without a tolerance, so it depends on values that survive scaling unchanged.
    for (const auto &f : fields) {
        if (ValueFields::hasBit(mask, f.bit) && f.get(got) != f.get(expected)) {
            qWarning() << "field" << f.name << f.get(got) << "!=" << f.get(expected);
            return false;
        }
    }
    return true;
}
} // namespace

class TestVirtualDispatch : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the folder outlasts the peers made in the test
    // functions and is removed after them.
    QTemporaryDir mData;

    // Encodes a record through the field table and decodes it again for each mask. A failing
    // QVERIFY2 returns from this helper alone, not from the test function that called it, so a
    // second table is still checked after the first one fails.
    template<typename Record, typename Fields> static void checkRoundTrip(const Fields &fields, int bits)
    {
        const Record sent = distinctRecord<Record>(fields);
        QList<quint32> masks = singleFieldMasks(fields, bits);
        // The full mask also sets bits above the table's last field. Those must add no bytes, or
        // body would not be empty after decoding.
        masks.append(0xFFFFFFFF);
        for (quint32 mask : masks) {
            VByteArray body;
            // Fields are appended in ascending bit order, the order in which the decoder takes
            // them off.
            for (int bit = 0; bit < 32; ++bit)
                ValueFields::appendBit(body, fields, mask, bit, sent);
            const Record got = decode<Record>(body, mask);
            QVERIFY2(body.isEmpty(), qPrintable(QString::number(mask, 16)));
            QVERIFY2(sameSelectedFields(fields, mask, got, sent), qPrintable(QString::number(mask, 16)));
        }
    }

    // Asks valuesReply() directly for each mask and checks the reply twice: its length against the
    // field table, then its contents through the decoder.
    template<typename Record, typename Fields>
    static void checkSimulatedReplies(const Fields &fields, int commandId)
    {
        Record expected;
        // A nonzero id makes this field stand out from the zeros around it, so a decoder that is
        // off by a byte shows up here.
        expected.ruxo_id = 42;
        QList<quint32> masks = singleFieldMasks(fields, VirtualValues::valueFieldCount);
        // Sets every bit below valueFieldCount. The shift is defined only while that count stays
        // under 32.
        masks.append((1u << VirtualValues::valueFieldCount) - 1);
        for (quint32 mask : masks) {
            VByteArray request;
            request.vbAppendUint32(mask);
            VByteArray reply = VirtualValues::valuesReply(commandId, request, 42);
            // The two pops must come first and in this order: the command byte, then the echoed
            // mask. What is left is field data alone, which the width check below relies on.
            QCOMPARE(reply.vbPopFrontUint8(), commandId);
            QCOMPARE(reply.vbPopFrontUint32(), mask);
            int width = 0;
            // Adds up the table's widths for the selected bits. This finds a wrong length before
            // the decoder runs, when the byte count can still be seen.
            for (int bit = 0; bit < 32; ++bit)
                width += ValueFields::hasBit(mask, bit) ? ValueFields::bitWidth(fields, bit) : 0;
            QCOMPARE(int(reply.size()), width);
            const Record got = decode<Record>(reply, mask);
            QVERIFY2(reply.isEmpty(), qPrintable(QString::number(mask, 16)));
            QVERIFY2(sameSelectedFields(fields, mask, got, expected), qPrintable(QString::number(mask, 16)));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(mData.isValid());
        // Must be set before the first VirtualPeer exists. storageFolderUnderAppData() checks that
        // the simulated controller really stores below this path.
        qputenv("XDG_DATA_HOME", mData.path().toUtf8());
    }

    void firmwareVersion()
    {
        VirtualPeer peer;
        QByteArray expected = hex("000701");
        // Adding a C string leaves out its terminator, so the zero byte is appended by hand. The
        // twelve characters that follow go out without one.
        expected += QByteArray(VirtualRuxo::hardwareName) + '\0';
        expected += "VIRTUALRUXO1";
        expected += hex("0000000000000000");
        expected += QByteArray("VIRTUAL") + '\0';
        const QByteArray reply = peer.request(VirtualPeer::payload(COMM_GET_FW_VERSION));
        QCOMPARE(reply, expected);
        // The sum is 3 leading bytes, a two-character hardware name with its zero, 12 characters,
        // 8 zero bytes, and VIRTUAL with its zero: 3 + 3 + 12 + 8 + 8 = 34.
        QCOMPARE(reply.size(), 34);
    }

    void storageFolderUnderAppData()
    {
        VirtualPeer peer;
        QVERIFY(peer.ruxo->storageFolder().startsWith(mData.path()));
        QVERIFY(peer.ruxo->storageFolder().endsWith("/virtual_ruxo"));
    }

    // The first request byte is the alias and the first reply byte is the id that answers for it:
    // 3c is 60 and comes back as 02, and 52 is 82 and comes back as 51, which is 81.
    void allCanAliases_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("erase 60 answers as 2") << hex("3c00010000") << hex("0200");
        QTest::newRow("write 61 answers as 3") << hex("3d00000000aa") << hex("0300");
        QTest::newRow("lzo write 82 answers as 81") << hex("5200000000aa") << hex("5100");
        QTest::newRow("plain erase") << hex("0200010000") << hex("0200");
        QTest::newRow("jump 59 is silent like 1") << hex("3b") << QByteArray();
    }
    void allCanAliases()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        VirtualPeer peer;
        QCOMPARE(peer.request(request), reply);
    }

    // The bytes after the id begin with 03, the argument that makes command 0b start a stream in
    // positionStream(). An id wrongly routed there would leave a timer behind, which silentIds()
    // looks for. Id 11, which is 0b itself, is therefore not in the list.
    void silentIds_data()
    {
        QTest::addColumn<QByteArray>("request");
        for (int id :
             {5,   6,   7,   8,   9,   10,  12,  19,  21,  22,  23,  30,  34,  35,  36,  37,  46,  49,
              52,  56,  63,  66,  80,  83,  91,  96,  117, 119, 122, 127, 129, 135, 137, 138, 139, 145,
              148, 150, 151, 159, 160, 161, 163, 165, 166, 167, 168, 169, 170, 171, 200, 255}) {
            QTest::addRow("id %d", id) << (QByteArray(1, char(id)) + hex("0300000001020304"));
        }
    }
    void silentIds()
    {
        QFETCH(QByteArray, request);
        VirtualPeer peer;
        QCOMPARE(peer.request(request), QByteArray());
        QVERIFY(peer.replies.isEmpty());
        QVERIFY(!peer.timer("positionStream"));
    }

    void rebootIsSilentAndAnnounced()
    {
        VirtualPeer peer;
        // The spy has to be connected before the requests, as it counts only signals emitted from
        // then on.
        QSignalSpy rebooted(peer.ruxo.get(), &VirtualRuxo::rebooted);
        QCOMPARE(peer.request(hex("1d")), QByteArray());
        QCOMPARE(peer.request(hex("01")), QByteArray());
        QCOMPARE(rebooted.count(), 2);
    }

    void frameSplitAcrossCalls()
    {
        VirtualPeer peer;
        const QByteArray frame = VirtualPeer::frame(VirtualPeer::payload(COMM_PING_CAN));
        // Stops one byte short of the frame, so a reply before the last byte would mean that an
        // incomplete frame was accepted.
        for (int i = 0; i < frame.size() - 1; ++i)
            peer.ruxo->processData(frame.mid(i, 1));
        QVERIFY(peer.replies.isEmpty());
        peer.ruxo->processData(frame.right(1));
        QCOMPARE(peer.replies, QList<QByteArray>{hex("3e")});

        // A reset between the pieces drops the partial request for good.
        peer.replies.clear();
        peer.ruxo->processData(frame.left(3));
        // Without this call the two pieces would join into a complete frame, as in the loop above,
        // and be answered.
        peer.ruxo->resetState();
        peer.ruxo->processData(frame.mid(3));
        QVERIFY(peer.replies.isEmpty());
    }

    void severalFramesInOneCall()
    {
        VirtualPeer peer;
        peer.ruxo->processData(VirtualPeer::frame(hex("3e")) + VirtualPeer::frame(hex("02")));
        // Replies come in the order of the frames. The extra parentheses keep the comma inside the
        // braces from splitting the macro's arguments.
        QCOMPARE(peer.replies, (QList<QByteArray>{hex("3e"), hex("0200")}));
    }

    void repliesReachAQueuedReceiverLater()
    {
        VirtualRuxo ruxo;
        Packet reader;
        QList<QByteArray> got;
        // A queued connection copies the bytes into an event, so they must still be valid after
        // processData() has returned. Nothing arrives until processEvents() runs, which the two
        // checks on got show.
        connect(&ruxo, &VirtualRuxo::dataToSend, &reader, &Packet::processData, Qt::QueuedConnection);
        connect(&reader, &Packet::packetReceived, [&](const QByteArray &p) { got.append(p); });
        ruxo.processData(VirtualPeer::frame(hex("3e")));
        QVERIFY(got.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(got, QList<QByteArray>{hex("3e")});
    }

    void valuesReplies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // One command byte plus 73 bytes of fields, and below one plus 69. fieldTablesAddUp()
        // checks the same two sums against the size tables.
        QByteArray values(74, '\0');
        values[0] = char(COMM_GET_VALUES);
        QByteArray setup(70, '\0');
        setup[0] = char(COMM_GET_VALUES_SETUP);
        QTest::newRow("values") << hex("04") << values;
        QTest::newRow("setup values") << hex("2f") << setup;
        QTest::newRow("selective controller id only") << hex("3200020000") << hex("320002000000");
        QTest::newRow("setup selective controller id only") << hex("3300020000") << hex("330002000000");
        // The mask 00200000 is bit 21, which selects a four-byte field in the setup table but a
        // one-byte field in the other, as the next row shows.
        QTest::newRow("setup selective uptime") << hex("3300200000") << hex("330020000000000000");
        QTest::newRow("selective status flags") << hex("3200200000") << hex("320020000000");
        QTest::newRow("selective temperatures 1-3") << hex("3200040000") << hex("3200040000000000000000");
        // Bit 0 brings its two bytes. Bit 31 has no field, yet the mask is echoed as it was sent.
        QTest::newRow("bit 31 echoed, nothing added") << hex("3280000001") << hex("32800000010000");
        // A request too short to hold a mask is answered as if the mask were zero.
        QTest::newRow("no mask") << hex("32") << hex("3200000000");
        QTest::newRow("setup selective all") << hex("33ffffffff") << (hex("33ffffffff") + setup.mid(1));
    }
    void valuesReplies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        VirtualPeer peer;
        QCOMPARE(peer.request(request).toHex(), reply.toHex());
    }

    // The decoder reads what the field table writes, field by field, for
    // every mask bit alone and for all of them.
    void decoderReadsWhatTheTableWrites()
    {
        checkRoundTrip<MC_VALUES>(ValueFields::mcValues, 24);
        checkRoundTrip<SETUP_VALUES>(ValueFields::setupValues, 22);
    }

    // The simulated controller's replies are what the decoder reads: every
    // byte taken, every selected field zero but the controller id.
    void decoderReadsTheSimulatedController()
    {
        checkSimulatedReplies<MC_VALUES>(ValueFields::mcValues, COMM_GET_VALUES_SELECTIVE);
        checkSimulatedReplies<SETUP_VALUES>(ValueFields::setupValues, COMM_GET_VALUES_SETUP_SELECTIVE);
    }

    void fieldTablesAddUp()
    {
        int values = 0;
        int setup = 0;
        for (int i = 0; i < VirtualValues::valueFieldCount; ++i) {
            values += VirtualValues::VALUES_FIELD_SIZES[i];
            setup += VirtualValues::VALUES_SETUP_FIELD_SIZES[i];
        }
        QCOMPARE(values, 73);
        QCOMPARE(setup, 69);
    }

    void hardwareFreeAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // The bytes after the command id have no effect on the answer.
        QTest::newRow("detect motor") << hex("18aabb") << (hex("18") + QByteArray(17, '\0'));
        QTest::newRow("measure rl") << hex("19") << (hex("19") + QByteArray(12, '\0'));
        QTest::newRow("measure linkage") << hex("1a") << hex("1a00000000");
        QTest::newRow("linkage open loop") << hex("39") << hex("3900000000");
        QTest::newRow("encoder off") << hex("1b") << hex("1b3baa0c400000000000");
        QTest::newRow("hall result 1") << hex("1c") << hex("1c000000000000000001");
        QTest::newRow("ppm") << hex("1f") << (hex("1f") + QByteArray(12, '\0'));
        QTest::newRow("adc") << hex("20") << (hex("20") + QByteArray(16, '\0'));
        QTest::newRow("chuk") << hex("21") << hex("2100000000");
        QTest::newRow("ping can") << hex("3e") << hex("3e");
        // The request carries a 16-bit mask but the reply echoes it in 32 bits. The next row
        // selects bits 0 and 2 and gets 8 bytes, four for each.
        QTest::newRow("stats all") << hex("80ffff") << (hex("800000ffff") + QByteArray(44, '\0'));
        QTest::newRow("stats two") << hex("800005") << (hex("8000000005") + QByteArray(8, '\0'));
        // Here the echoed mask stays 16 bits wide, and 16 selected bits at four bytes each give
        // the 64 zeros.
        QTest::newRow("imu all") << hex("41ffff") << (hex("41ffff") + QByteArray(64, '\0'));
        QTest::newRow("imu pitch") << hex("410002") << hex("41000200000000");
    }
    void hardwareFreeAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        VirtualPeer peer;
        QCOMPARE(peer.request(request).toHex(), reply.toHex());
    }

    void positionStream()
    {
        VirtualPeer peer;
        peer.request(hex("0b00")); // stopping with no stream running changes nothing
        QVERIFY(!peer.timer("positionStream"));

        peer.request(hex("0b03"));
        // A QPointer turns null when its timer is deleted, which is how the end of this test sees
        // the deletion.
        QPointer<QTimer> stream = peer.timer("positionStream");
        QVERIFY(stream);
        QVERIFY(stream->isActive());
        QCOMPARE(stream->interval(), VirtualRuxo::positionStreamIntervalMs);
        // A repeated start must not add a second timer, or each interval would send the position
        // twice.
        peer.request(hex("0b03"));
        QCOMPARE(peer.ruxo->findChildren<QTimer *>("positionStream").size(), 1);

        peer.replies.clear();
        VirtualPeer::fire(stream);
        QCOMPARE(peer.replies, QList<QByteArray>{hex("1600000000")});

        peer.request(hex("0b00"));
        // No event loop runs here to carry out a deferred deletion, so it is delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!stream);
    }

    void positionStreamStopsAtOnce()
    {
        // A stop and a new start before the event loop runs leave one stream sending.
        VirtualPeer peer;
        peer.request(hex("0b03"));
        QPointer<QTimer> first = peer.timer("positionStream");
        peer.request(hex("0b00"));
        // Stopping leaves the timer object in place until its deferred deletion, so it must
        // already be inactive here or it could still send.
        QVERIFY(first);
        QVERIFY(!first->isActive());
        peer.request(hex("0b03"));
        int running = 0;
        // The stopped timer may still be found under the same name, so active timers are counted
        // rather than children.
        for (QTimer *timer : peer.ruxo->findChildren<QTimer *>("positionStream"))
            running += timer->isActive() ? 1 : 0;
        QCOMPARE(running, 1);
    }
};

QTEST_GUILESS_MAIN(TestVirtualDispatch)
#include "tst_virtualdispatch.moc"
