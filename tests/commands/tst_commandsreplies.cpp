/*
 * Feeds raw reply bytes to Commands::processPacket and checks the signals that come out, down to
 * each argument. Replies with a simple layout are table rows; those with masks, optional tails or
 * repeated entries get hand-built packets in their own tests. Much of the work is on short
 * packets, because a decoder must fall back to defaults when a reply ends early. BMS values
 * relayed over CAN raise no signal and are read back through getters instead. A last sweep cuts a
 * dense body at every length for all 256 ids.
 */
#include "commandsspy.h"

#include "commands/commands.h"

#include <QtTest>

#include <memory>
#include <vector>

// Spies on every signal of a command layer, to tell which replies were
// decoded at all.
class AllSignals
{
public:
    // Walks the meta-object and attaches one spy to each signal, so a signal added later is
    // covered without touching this class. Starting at QObject's own method count skips inherited
    // ones such as destroyed.
    explicit AllSignals(Commands *c)
    {
        const QMetaObject *mo = c->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); i++) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() == QMetaMethod::Signal)
                mSpies.emplace_back(std::make_unique<QSignalSpy>(c, m));
        }
    }

    // Counts everything since construction, as the spies are never cleared.
    int total() const
    {
        int n = 0;
        for (const auto &spy : mSpies)
            n += int(spy->size());
        return n;
    }

private:
    // Spies cannot be copied or moved, so the vector holds them by pointer.
    std::vector<std::unique_ptr<QSignalSpy>> mSpies;
};

// Qt Test calls initTestCase once before the other slots, which is why the type registration sits
// there.
class TestCommandsReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void plainReplies_data();
    void plainReplies();
    void ignoredIds_data();
    void ignoredIds();

    void firmwareVersion();
    void valuesTail_data();
    void valuesTail();
    void valuesFixedFields();
    void setupAndImuValues();
    void statsAndGnssFollowTheirMasks();
    void batteryValues();
    void batteryValuesRelayedFromCan();
    void ioBoardValues();
    void lispStats();
    void networkStatus();
    void decodedInputs();
    void fileListAndLogs();
    void crashReplies();
    void truncatedRepliesNeverReadPastTheEnd();
};

void TestCommandsReplies::initTestCase()
{
    // Spies keep arguments as QVariant and need the types known to the meta-type system; this has
    // to happen before the first spy on a signal carrying these records.
    registerValueRecordMetaTypes();
    qRegisterMetaType<CRASH_REPORT>();
    qRegisterMetaType<QList<CRASH_COLLECTED_ENTRY>>();
    qRegisterMetaType<QList<FILE_LIST_ENTRY>>();
}

void TestCommandsReplies::plainReplies_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("args");

    // The signal is passed as the SIGNAL() string, so one test body can spy on any signature. The
    // spaces inside the hex strings are only for reading.
    auto row = [](const char *name, const char *hex, const char *signal, QVariantList args) {
        QTest::newRow(name) << bytes(hex) << QByteArray(signal) << args;
    };
    // Acknowledgements; those of configuration writes only answer a write
    // sent (tst_commandsconfig)
    row("temp config", "30", SIGNAL(ackReceived(QString)), {"COMM_SET_MCCONF_TEMP Write OK"});
    row("temp setup config", "31", SIGNAL(ackReceived(QString)), {"COMM_SET_MCCONF_TEMP_SETUP Write OK"});
    row("bm disconnect", "46", SIGNAL(ackReceived(QString)), {"COMM_BM_DISCONNECT OK"});
    row("battery cut", "56", SIGNAL(ackReceived(QString)), {"COMM_SET_BATTERY_CUT Write OK"});

    // Firmware and bootloader transfer
    row("erase ok", "0201", SIGNAL(eraseNewAppResReceived(bool)), {true});
    // A missing result byte counts as failure, not as success.
    row("erase without byte", "02", SIGNAL(eraseNewAppResReceived(bool)), {false});
    // The second bool tells whether an offset came with the reply. Without one it is false and the
    // offset is 0; with 00000100 it is true and 256.
    row("write without offset", "0301", SIGNAL(writeNewAppDataResReceived(bool, bool, uint)),
        {true, false, 0u});
    row("write with offset", "030100000100", SIGNAL(writeNewAppDataResReceived(bool, bool, uint)),
        {true, true, 256u});
    row("erase bootloader", "4900", SIGNAL(eraseBootloaderResReceived(bool)), {false});

    // Detection and measurements
    row("measure RL", "19000f4240000003e8", SIGNAL(motorRLReceived(double, double, double)), {1.0, 1.0, 0.0});
    // 000f4240 is 1000000, scaled by 1e6 to 1.0; 000003e8 is 1000, scaled by 1e3 to 1.0. The third
    // value is optional: 000001f4 is 500 and gives 0.5, and it is 0.0 when absent.
    row("measure RL with ld-lq", "19000f4240000003e8000001f4",
        SIGNAL(motorRLReceived(double, double, double)), {1.0, 1.0, 0.5});
    // 00989680 is 10000000, and divided by 1e7 gives 1.0.
    row("linkage", "1a00989680", SIGNAL(motorLinkageReceived(double)), {1.0});
    row("hall table", "1c0102030405060708 00", SIGNAL(focHallTableReceived(QList<int>, int)),
        {QVariant::fromValue(QList<int>{1, 2, 3, 4, 5, 6, 7, 8}), 0});
    // The reply ends before the encoder part, so the linkage alone is reported, through the same
    // signal as the row before last.
    row("openloop without encoder part", "3900989680 0000000000000000", SIGNAL(motorLinkageReceived(double)),
        {1.0});
    // The result is a signed 16-bit number, so fffe is -2 and not 65534.
    row("detect all", "3afffe", SIGNAL(detectAllFocReceived(int)), {-2});
    row("rotor position", "16000186a0", SIGNAL(rotorPosReceived(double)), {1.0});
    // Samples are 32-bit values scaled by 1e4: 2710 hex is 10000, so 1.0. The last two bytes do
    // not fill a sample and are dropped.
    row("experiment samples", "17 00002710 00004e20 0001", SIGNAL(experimentSamplesReceived(QList<double>)),
        {QVariant::fromValue(QList<double>{1.0, 2.0})});
    row("samples", "13aabb", SIGNAL(samplesReceived(QByteArray)), {bytes("aabb")});

    // Plots
    row("plot init", "4b7800790 0", SIGNAL(plotInitReceived(QString, QString)), {"x", "y"});
    // The graph number is one signed byte, so ff is -1.
    row("plot graph", "4eff", SIGNAL(plotSetGraphReceived(int)), {-1});

    // Text and data
    row("print", "15e9", SIGNAL(printReceived(QString)), {QString::fromLatin1("\xe9")});
    row("lisp print", "876869", SIGNAL(lispPrintReceived(QString)), {"hi"});
    row("custom app data", "240102", SIGNAL(customAppDataReceived(QByteArray)), {bytes("0102")});
    row("custom hw data", "7703", SIGNAL(customHwDataReceived(QByteArray)), {bytes("03")});
    // On the wire the id 00000123 and the flag 01 come before the data, while the signal hands
    // over the data first.
    row("can frame", "55000001230107", SIGNAL(canFrameRx(QByteArray, uint, bool)),
        {bytes("07"), 0x123u, true});
    row("nrf pairing", "2501", SIGNAL(nrfPairingRes(int)), {1});
    row("gpd notify", "27", SIGNAL(gpdBufferNotifyReceived()), {});
    row("gpd size left", "280100", SIGNAL(gpdBufferSizeLeftReceived(int)), {256});

    // Bootloader programming
    row("bm connect", "42ffff", SIGNAL(bmConnRes(int)), {-1});
    row("bm write lzo", "530001", SIGNAL(bmWriteFlashRes(int)), {1});
    row("bm pins", "470000", SIGNAL(bmMapPinsDefaultRes(bool)), {false});
    // The first two bytes are the result and the rest is passed on as the memory read.
    row("bm read", "500000aabb", SIGNAL(bmReadMemRes(int, QByteArray)), {0, bytes("aabb")});
    row("baud", "9e01", SIGNAL(canUpdateBaudRx(bool)), {true});

    // Code and QML
    row("qml hw", "75 00000010 00000004 aa", SIGNAL(qmluiHwRx(int, int, QByteArray)), {16, 4, bytes("aa")});
    // A header with nothing after it still raises the signal, with an empty array.
    row("qml app", "76 00000010 00000004", SIGNAL(qmluiAppRx(int, int, QByteArray)), {16, 4, QByteArray()});
    row("qml write", "79 01 00000008", SIGNAL(writeQmluiResReceived(bool, uint)), {true, 8u});
    row("lisp read", "82 00000003 00000000 616263", SIGNAL(lispReadCodeRx(int, int, QByteArray)),
        {3, 0, bytes("616263")});
    row("lisp running", "8501", SIGNAL(lispRunningResRx(bool)), {true});
    // The two numbers differ in width and sign: 32 bits unsigned, then 16 bits signed, where fffe
    // is -2.
    row("lisp stream", "8b 00000002 fffe", SIGNAL(lispStreamCodeRx(uint, short)), {2u, short(-2)});

    // Files
    row("file read", "8d 00000000 00000003 6162", SIGNAL(fileReadRx(int, int, QByteArray)),
        {0, 3, bytes("6162")});
    row("file write", "8e 00000004 01", SIGNAL(fileWriteRx(int, bool)), {4, true});
    row("mkdir", "8f00", SIGNAL(fileMkdirRx(bool)), {false});
    row("remove", "9001", SIGNAL(fileRemoveRx(bool)), {true});

    // Pass-through
    row("hub provision", "a00102", SIGNAL(hubProvisionRx(QByteArray)), {bytes("0102")});
    row("package store", "a600", SIGNAL(pkgRx(QByteArray)), {bytes("00")});
    row("camera keeps its id", "a80102", SIGNAL(cameraRx(QByteArray)), {bytes("a80102")});
    // The final number is optional: it is 0 if the packet ends after the flag, and 0005 gives 5 in
    // the next row.
    row("audio status", "a4 01 02 03 0004 01", SIGNAL(audioStreamRx(int, int, int, int, bool, int)),
        {1, 2, 3, 4, true, 0});
    row("audio status dropped", "a4 01 02 03 0004 00 0005",
        SIGNAL(audioStreamRx(int, int, int, int, bool, int)), {1, 2, 3, 4, false, 5});

    // Custom configurations
    row("custom chunk", "5c 01 00000020 00000010 aa", SIGNAL(customConfigChunkRx(int, int, int, QByteArray)),
        {1, 32, 16, bytes("aa")});
    row("custom config", "5d 00 aabb", SIGNAL(customConfigRx(int, QByteArray)), {0, bytes("aabb")});
    // The index byte is signed, so ff becomes -1, and the row expects it from
    // customConfigFromDevice, not as a configuration for index 255.
    row("custom config negative index", "5d ff aa", SIGNAL(customConfigFromDevice(int)), {-1});
    row("custom default", "5e 01 aa", SIGNAL(customConfigRx(int, QByteArray)), {1, bytes("aa")});
    row("custom set ack", "5f 02", SIGNAL(customConfigAckReceived(int)), {2});
    // The bool has no byte of its own in this payload: 01 is the index and aa the data.
    row("custom stored", "ab 01 aa", SIGNAL(customConfigStoredRx(int, bool, QByteArray)),
        {1, true, bytes("aa")});
}

void TestCommandsReplies::plainReplies()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, args);

    Commands c;
    QSignalSpy spy(&c, signal.constData());
    // A mistyped signature in the table fails here, not later as a reply that seems undecoded.
    QVERIFY(spy.isValid());
    c.processPacket(payload);
    QCOMPARE(spy.size(), 1);
    // The loop runs over the expected list, so a row with too few arguments would otherwise pass
    // half checked.
    QCOMPARE(spy.at(0).size(), args.size());
    for (int i = 0; i < args.size(); i++)
        QCOMPARE(spy.at(0).at(i), args.at(i));
}

void TestCommandsReplies::ignoredIds_data()
{
    QTest::addColumn<QByteArray>("payload");
    // Each id gets five more bytes, so silence cannot be put down to an empty body.
    for (int id : {1, 5, 12, 20, 29, 34, 64, 74, 79, 81, 116, 129, 159, 167, 172, 200, 255}) {
        QTest::newRow(qPrintable(QString::number(id))) << (QByteArray(1, char(id)) + bytes("0102030405"));
    }
    // The layout needs three single bytes, a 16-bit number and a flag, six in all; this one has
    // five.
    QTest::newRow("short audio status") << bytes("a40102030405");
    QTest::newRow("unknown crash sub-command") << bytes("a104000000");
    QTest::newRow("unknown collected sub-command") << bytes("a302");
}

void TestCommandsReplies::ignoredIds()
{
    QFETCH(QByteArray, payload);
    Commands c;
    AllSignals all(&c);
    c.processPacket(payload);
    QCOMPARE(all.total(), 0);
}

void TestCommandsReplies::firmwareVersion()
{
    Commands c;
    QSignalSpy spy(&c, &Commands::fwVersionReceived);

    // Even an empty packet must report a version, with major and minor left at -1. The five
    // packets here give five signals, in the order they are examined below.
    c.processPacket(QByteArray());
    c.processPacket(bytes("00 06 05 4857 00"));
    c.processPacket(bytes("00 01"));
    // After the version 7.1 come the zero-terminated name hw, twelve uuid bytes, then single
    // bytes: paired 01, test 00, type 02, custom configs 03, extra flag 00, QML 02 and 01, and nRF
    // bits 03. The name fw and a 32-bit CRC close it.
    c.processPacket(
        bytes("00 07 01 6877 00 000102030405060708090a0b 01 00 02 03 00 02 01 03 66770 0 12345678"));
    // Seven bytes remain after the empty name, too few for a uuid, so they are read as the
    // single-byte fields instead. The sixth, 80, lands on the hardware QML field.
    c.processPacket(bytes("00 07 01 00 00 00 00 00 00 80 00"));
    QCOMPARE(spy.size(), 5);

    const auto empty = spy.at(0).at(0).value<FW_RX_PARAMS>();
    QCOMPARE(empty.major, -1);
    QCOMPARE(empty.minor, -1);

    const auto old = spy.at(1).at(0).value<FW_RX_PARAMS>();
    QCOMPARE(old.major, 6);
    QCOMPARE(old.minor, 5);
    QCOMPARE(old.hw, QString("HW"));
    // The packet ends after the name, so the later fields keep their defaults.
    QVERIFY(old.uuid.isEmpty());
    QCOMPARE(old.customConfigNum, 0);

    // One byte: it becomes the pairing flag and the version stays unknown.
    const auto oneByte = spy.at(2).at(0).value<FW_RX_PARAMS>();
    QCOMPARE(oneByte.major, -1);
    QVERIFY(oneByte.isPaired);

    const auto full = spy.at(3).at(0).value<FW_RX_PARAMS>();
    QCOMPARE(full.hw, QString("hw"));
    QCOMPARE(full.uuid, bytes("000102030405060708090a0b"));
    QVERIFY(full.isPaired);
    QCOMPARE(full.isTestFw, 0);
    QCOMPARE(full.hwType, HW_TYPE_CUSTOM_MODULE);
    QCOMPARE(full.customConfigNum, 3);
    QVERIFY(!full.extraFlag);
    // One byte codes two flags: 1 means present, 2 present and fullscreen. Here hardware has 2 and
    // the app has 1.
    QVERIFY(full.hasQmlHw && full.qmlHwFullscreen);
    QVERIFY(full.hasQmlApp && !full.qmlAppFullscreen);
    QVERIFY(full.nrfNameSupported && full.nrfPinSupported);
    QCOMPARE(full.fwName, QString("fw"));
    QCOMPARE(full.hwConfCrc, 0x12345678u);

    const auto negativeQml = spy.at(4).at(0).value<FW_RX_PARAMS>();
    // Read as signed, 80 is -128, which must not count as present just because it is not zero.
    QVERIFY(!negativeQml.hasQmlHw && !negativeQml.qmlHwFullscreen);
    QVERIFY(!negativeQml.hasQmlApp && !negativeQml.qmlAppFullscreen);
}

namespace {

// The sixteen fixed fields of a values reply, fault code 1.
QByteArray fixedValueFields()
{
    // The decoder reads by position, so order, width and scale must all match: 25.5 at scale 10
    // travels as 255, -2 at scale 100 as -200. Four 16-bit fields, eleven 32-bit ones and the
    // fault byte make 53 bytes.
    VByteArray vb;
    vb.vbAppendDouble16(25.5, 10);   // temp_mos
    vb.vbAppendDouble16(30, 10);     // temp_motor
    vb.vbAppendDouble32(1.25, 100);  // current_motor
    vb.vbAppendDouble32(-2, 100);    // current_in
    vb.vbAppendDouble32(0, 100);     // id
    vb.vbAppendDouble32(0, 100);     // iq
    vb.vbAppendDouble16(0.5, 1000);  // duty_now
    vb.vbAppendDouble32(1200, 1);    // rpm
    vb.vbAppendDouble16(48.2, 10);   // v_in
    vb.vbAppendDouble32(1.5, 10000); // amp_hours
    // These three are zero but cannot be left out, or the tachometer would be read from the wrong
    // place.
    vb.vbAppendDouble32(0, 10000);
    vb.vbAppendDouble32(0, 10000);
    vb.vbAppendDouble32(0, 10000);
    vb.vbAppendInt32(-100); // tachometer
    vb.vbAppendInt32(100);
    vb.vbAppendInt8(1);
    return vb;
}

} // namespace

void TestCommandsReplies::valuesFixedFields()
{
    Commands c;
    QSignalSpy spy(&c, &Commands::valuesReceived);
    // The packet stops right after the fault code, which is the shortest full reply used here.
    c.processPacket(bytes("04") + fixedValueFields());
    QCOMPARE(spy.size(), 1);
    const auto v = spy.at(0).at(0).value<MC_VALUES>();
    // Reply 04 carries no mask, so all bits are reported as set.
    QCOMPARE(spy.at(0).at(1).toUInt(), 0xFFFFFFFFu);
    QCOMPARE(v.temp_mos, 25.5);
    QCOMPARE(v.current_motor, 1.25);
    QCOMPARE(v.current_in, -2.0);
    QCOMPARE(v.duty_now, 0.5);
    QCOMPARE(v.rpm, 1200.0);
    QCOMPARE(v.v_in, 48.2);
    QCOMPARE(v.amp_hours, 1.5);
    QCOMPARE(v.tachometer, -100);
    // The byte 1 must turn up both as the enum value and as its name.
    QCOMPARE(v.fault_code, FAULT_CODE_OVER_VOLTAGE);
    QCOMPARE(v.fault_str, QString("FAULT_CODE_OVER_VOLTAGE"));
    // The optional tail keeps its defaults.
    QCOMPARE(v.position, -1.0);
    QCOMPARE(v.ruxo_id, 255);
    QCOMPARE(v.temp_mos_1, 0.0);
    QCOMPARE(v.bms_cold_regen_scale, 1.0);
    QCOMPARE(v.bms_temp_cell_min, -1000.0);
    QVERIFY(!v.bms_cold_known);
}

void TestCommandsReplies::valuesTail_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("ruxoId");
    QTest::addColumn<bool>("coldKnown");

    // Four extra bytes are just enough for the position: 000f4240 is 1000000, divided by 1e6 gives
    // 1.0. Nothing is left for the id, so it stays 255.
    QTest::newRow("fixed fields and a position")
        << (bytes("04") + fixedValueFields() + bytes("000f4240")) << 1.0 << 255 << false;
    // Reply 32 starts with a 32-bit mask. Bit 16 selects the position and bit 17 the id, and the
    // fields not selected take no bytes.
    QTest::newRow("selective position only") << bytes("32 00010000 000f4240") << 1.0 << 255 << false;
    // One byte is left when the position is considered, fewer than its four, so it keeps the
    // default -1 and 07 goes to the id.
    QTest::newRow("selective id only") << bytes("32 00020000 07") << -1.0 << 7 << false;
    // A clear bit reads nothing but still counts the bytes that remain.
    QTest::newRow("position skipped by mask") << bytes("32 00020000 09 000000") << 0.0 << 9 << false;
    // Bit 23 needs three bytes, a 16-bit temperature and a one-byte scale, so two leave it
    // unknown. The id is 0 and not 255 because its bit is clear while bytes remain.
    QTest::newRow("cold bit with two bytes left") << bytes("32 00800000 ff9c") << -1.0 << 0 << false;
    // ff9c is -100, divided by 10 gives -10.0, and 32 hex is 50, divided by 100 gives 0.5.
    QTest::newRow("cold bit with three bytes") << bytes("32 00800000 ff9c 32") << -1.0 << 0 << true;
}

void TestCommandsReplies::valuesTail()
{
    QFETCH(QByteArray, payload);
    QFETCH(double, position);
    QFETCH(int, ruxoId);
    QFETCH(bool, coldKnown);

    Commands c;
    QSignalSpy spy(&c, &Commands::valuesReceived);
    c.processPacket(payload);
    QCOMPARE(spy.size(), 1);
    const auto v = spy.at(0).at(0).value<MC_VALUES>();
    QCOMPARE(v.position, position);
    QCOMPARE(v.ruxo_id, ruxoId);
    QCOMPARE(v.bms_cold_known, coldKnown);
    // The cold values are compared only where the row says they were received.
    if (coldKnown) {
        QCOMPARE(v.bms_temp_cell_min, -10.0);
        QCOMPARE(v.bms_cold_regen_scale, 0.5);
    }
}

void TestCommandsReplies::setupAndImuValues()
{
    Commands c;
    QSignalSpy setup(&c, &Commands::valuesSetupReceived);
    QSignalSpy imu(&c, &Commands::valuesImuReceived);

    // Bits 6 (speed), 18 (controller count) and 21 (uptime).
    c.processPacket(bytes("33 00240040 00002710 02 000003e8"));
    QCOMPARE(setup.size(), 1);
    auto s = setup.at(0).at(0).value<SETUP_VALUES>();
    QCOMPARE(setup.at(0).at(1).toUInt(), 0x240040u);
    QCOMPARE(s.speed, 10.0);
    QCOMPARE(s.num_ruxos, 2);
    QCOMPARE(s.uptime_ms, 1000u);
    // A field whose mask bit is clear comes out as 0.
    QCOMPARE(s.v_in, 0.0);

    // The mask is zero, yet the byte after it is still read as the id. Of the unselected fields,
    // q0 starts at 1 and roll at 0.
    c.processPacket(bytes("41 0000 03"));
    QCOMPARE(imu.size(), 1);
    auto i = imu.at(0).at(0).value<IMU_VALUES>();
    QCOMPARE(i.q0, 1.0);
    QCOMPARE(i.roll, 0.0);
    QCOMPARE(i.ruxo_id, 3);

    c.emitEmptySetupValues();
    // The placeholder record arrives through the same signal as a decoded reply, so it is the last
    // entry of the spy.
    s = setup.last().at(0).value<SETUP_VALUES>();
    QCOMPARE(s.num_ruxos, 1);
    QCOMPARE(s.v_in, 45.0);
    QCOMPARE(s.fault_str, QString("FAULT_CODE_NONE"));

    QSignalSpy values(&c, &Commands::valuesReceived);
    c.emitEmptyValues();
    const auto v = values.at(0).at(0).value<MC_VALUES>();
    QCOMPARE(v.v_in, 45.0);
    QCOMPARE(v.bms_temp_cell_min, -1000.0);
    // The placeholder claims every field, like an unmasked reply.
    QCOMPARE(values.at(0).at(1).toUInt(), 0xFFFFFFFFu);
}

void TestCommandsReplies::statsAndGnssFollowTheirMasks()
{
    Commands c;
    QSignalSpy stats(&c, &Commands::statsRx);
    QSignalSpy gnss(&c, &Commands::gnssRx);

    // 402 hex is bits 1 and 10. The values must be appended in bit order, since nothing else tells
    // them apart.
    VByteArray st = bytes("80 00000402"); // speed_max and count_time
    st.vbAppendDouble32Auto(12.5);
    st.vbAppendDouble32Auto(60);
    c.processPacket(st);
    const auto s = stats.at(0).at(0).value<STAT_VALUES>();
    QCOMPARE(s.speed_max, 12.5);
    QCOMPARE(s.count_time, 60.0);
    QCOMPARE(s.speed_avg, 0.0);

    // 1c1 hex is bits 0, 6, 7 and 8. The fields have different widths, so one wrongly skipped or
    // read would shift those after it.
    VByteArray g = bytes("96 000001c1"); // lat, yy, mo, dd
    g.vbAppendDouble64(45.5, 1e16);
    g.vbAppendInt16(2026);
    g.vbAppendInt8(12);
    g.vbAppendInt8(14);
    c.processPacket(g);
    const auto d = gnss.at(0).at(0).value<GNSS_DATA>();
    QCOMPARE(gnss.at(0).at(1).toUInt(), 0x1c1u);
    // The latitude passes through a scale of 1e16, so it is compared within a tolerance.
    QVERIFY(qAbs(d.lat - 45.5) < 1e-9);
    QCOMPARE(d.lon, 0.0);
    QCOMPARE(d.yy, 2026);
    // The month byte lies between year and day; a day of 14 shows that it was consumed.
    QCOMPARE(d.dd, 14);
}

void TestCommandsReplies::batteryValues()
{
    Commands c;
    QSignalSpy spy(&c, &Commands::bmsValuesRx);

    VByteArray vb = bytes("60");
    vb.vbAppendDouble32(50, 1e6);
    // Five more 32-bit fields stand between the total voltage and the cell count; they are zero
    // but hold the place.
    for (int i = 0; i < 5; i++)
        vb.vbAppendDouble32(0, 1e6);
    // The count governs two runs, first the voltages and then one balancing byte per cell, so both
    // must have two entries.
    vb.vbAppendUint8(2); // two cells
    vb.vbAppendDouble16(3.7, 1e3);
    vb.vbAppendDouble16(3.8, 1e3);
    vb.vbAppendUint8(0);
    vb.vbAppendUint8(1);
    // The sensor count is separate from the cell count and covers one temperature here.
    vb.vbAppendUint8(1); // one sensor
    vb.vbAppendDouble16(21.5, 1e2);
    for (int i = 0; i < 4; i++)
        vb.vbAppendDouble16(20, 1e2);
    c.processPacket(vb); // ends after the four temperatures

    const auto b = spy.at(0).at(0).value<BMS_VALUES>();
    QCOMPARE(b.v_tot, 50.0);
    QCOMPARE(b.v_cells, QList<double>({3.7, 3.8}));
    QCOMPARE(b.is_balancing, QList<bool>({false, true}));
    QCOMPARE(b.temps, QList<double>({21.5}));
    QCOMPARE(b.temp_cells_highest, 20.0);
    // Everything after the cut keeps its default: 0 for soc, -1 for the CAN id and an empty
    // status.
    QCOMPARE(b.soc, 0.0);
    QCOMPARE(b.can_id, -1);
    QVERIFY(b.status.isEmpty());
    // The packet holds no time, so the decoder has to stamp the record itself.
    QVERIFY(b.timeStampMs > 0);

    // The same buffer grows, so the second packet repeats the first and continues where that one
    // stopped.
    vb.vbAppendDouble16(0.5, 1e3); // soc
    vb.vbAppendDouble16(0.9, 1e3); // soh
    vb.vbAppendUint8(4);           // can id
    // The totals are tested by the number of bytes left, and far fewer than 16 remain. They are
    // passed over and the 12 is read as the pressure, giving 120.0.
    vb.vbAppendInt16(12);          // pressure: no totals, 16 bytes are not left
    vb.vbAppendUint8(2);
    vb.vbAppendString("ok");
    c.processPacket(vb);
    const auto full = spy.at(1).at(0).value<BMS_VALUES>();
    QCOMPARE(full.soh, 0.9);
    QCOMPARE(full.can_id, 4);
    QCOMPARE(full.ah_cnt_chg_total, 0.0);
    QCOMPARE(full.pressure, 120.0);
    QCOMPARE(full.data_version, 2);
    QCOMPARE(full.status, QString("ok"));
}

void TestCommandsReplies::batteryValuesRelayedFromCan()
{
    Commands c;
    AllSignals all(&c);
    QVERIFY(!c.bmsHasCanValues(9));
    // Asking for an unknown id returns a default record.
    QCOMPARE(c.bmsGetCanValues(9), BMS_VALUES());

    // After the sender 09 and kind 29 come the first index 0c (12) and the cell count 10 (16).
    // 0e74 is 3700, so 3.7 V goes to cells 12, 13 and 14.
    c.processPacket(bytes("71 09 29 0c 10 0e74 0e74 0e74"));
    // Relayed values are stored silently; the caller fetches them by CAN id.
    QCOMPARE(all.total(), 0);
    QCOMPARE(c.bmsGetCanDevNum(), 1);
    auto b = c.bmsGetCanValues(9);
    QCOMPARE(b.can_id, 9);
    QCOMPARE(b.v_cells.size(), 16);
    // The slice starts one cell early and ends one late, to show that the neighbours stay 0.
    QCOMPARE(b.v_cells.mid(11, 5), QList<double>({0, 3.7, 3.7, 3.7, 0}));

    // Values past the list's end are read and dropped.
    c.processPacket(bytes("71 09 29 0f 10 0e74 0e74 0e74"));
    b = c.bmsGetCanValues(9);
    QCOMPARE(b.v_cells.size(), 16);
    QCOMPARE(b.v_cells.at(15), 3.7);

    // Balancing: top byte of the first word counts, bits come from 56.
    c.processPacket(bytes("71 09 2a 03000000 00000005"));
    // The count is 3 and the bits 5, binary 101, so the outer two cells are balancing.
    QCOMPARE(c.bmsGetCanValues(9).is_balancing, QList<bool>({true, false, true}));

    // An unknown kind still creates the record, with nothing else set.
    c.processPacket(bytes("71 0b 63 01 02"));
    QVERIFY(c.bmsHasCanValues(11));
    // can_id stays at -1 here, so a caller must not take the key of the record from that field.
    QCOMPARE(c.bmsGetCanValues(11).can_id, -1);
}

void TestCommandsReplies::ioBoardValues()
{
    Commands c;
    QSignalSpy spy(&c, &Commands::ioBoardValRx);
    // The board id 2 comes first, then the byte 01, which is followed by the age and four values
    // of inputs 1 to 4.
    VByteArray vb = bytes("7a 0002 01");
    vb.vbAppendDouble32Auto(0.5);
    for (int i = 0; i < 4; i++)
        vb.vbAppendDouble16(i, 1e2);
    vb.append(bytes("09 03"));
    vb.vbAppendDouble32Auto(1);
    // Two 32-bit words hold one bit for each of 64 inputs; the outermost two are set.
    vb.append(bytes("80000000 00000001"));
    c.processPacket(vb);
    const auto io = spy.at(0).at(0).value<IO_BOARD_VALUES>();
    QCOMPARE(io.id, 2);
    QCOMPARE(io.adc_1_4, QList<double>({0, 1, 2, 3}));
    QCOMPARE(io.adc_1_4_age, 0.5);
    QCOMPARE(io.digital.size(), 64);
    QVERIFY(io.digital.at(0) && io.digital.at(63) && !io.digital.at(1));
    // An age of -1 marks inputs for which the packet held no block.
    QCOMPARE(io.adc_5_8_age, -1.0);
}

void TestCommandsReplies::lispStats()
{
    Commands c;
    QSignalSpy stats(&c, &Commands::lispStatsRx);
    QSignalSpy map(&c, &Commands::lispStatsRxMap);
    // 0032 is 50, divided by 100 gives 0.5. Three more 16-bit numbers, the text ok and the first
    // name, a, follow, both ended by a zero byte.
    VByteArray vb = bytes("86 0032 0000 0000 0000 6f6b00 6100");
    vb.vbAppendDouble32Auto(2);
    vb.append(bytes("62")); // a name with no value left
    c.processPacket(vb);
    const auto s = stats.at(0).at(0).value<LISP_STATS>();
    QCOMPARE(s.cpu_use, 0.5);
    QCOMPARE(s.done_ctx_r, QString("ok"));
    // The cut-off second entry is still counted, so a last name without a value does not vanish.
    QCOMPARE(s.globals.size(), 2);
    QCOMPARE(s.globals.at(0), qMakePair(QString("a"), 2.0));
    // One packet raises both signals: the record for C++ and a map with the same values.
    const QVariantMap m = map.at(0).at(0).toMap();
    QCOMPARE(m.value("cpu_use").toDouble(), 0.5);
    QCOMPARE(m.value("globals").toList().at(0).toMap().value("name").toString(), QString("a"));
}

void TestCommandsReplies::networkStatus()
{
    Commands c;
    QSignalSpy spy(&c, &Commands::netStatusRx);

    // Both closing bytes are 0, so no modem or hub details follow and the map has six keys, listed
    // in sorted order. c0 a8 00 05 reads byte by byte as 192.168.0.5.
    c.processPacket(bytes("a5 01 02 01 c0a80005 00 00"));
    QVariantMap st = spy.at(0).at(0).toMap();
    QCOMPARE(st.keys(), QStringList({"hub", "modem", "version", "wifiIp", "wifiMode", "wifiUp"}));
    QCOMPARE(st.value("wifiIp").toString(), QString("192.168.0.5"));
    QCOMPARE(st.value("wifiUp").toBool(), true);

    VByteArray vb = bytes("a5 03 01 01 0a000001 01 01");
    vb.append(bytes("07 02 01 07"));       // online, no SIM, registration 1, LTE
    // rsrq is sent in tenths: 005f is 95, so 9.5. For rssi, 8000 is the mark for no reading.
    vb.append(bytes("ff9c 005f 8000 01")); // rsrp -100, rsrq 9.5, rssi absent, data up
    // Four 32-bit counters, of which the last is onlineSeconds.
    vb.append(bytes("00000001 00000002 00000003 00000004"));
    vb.vbAppendString("op");
    vb.append(bytes("01 01 00000005 ffff")); // gnss: on, 5 fixes, age absent
    vb.append(bytes("01"));                  // battery
    vb.vbAppendDouble32Auto(12.5);
    vb.vbAppendDouble32Auto(103);
    vb.append(bytes("01")); // waiting at the relay
    c.processPacket(vb);
    st = spy.at(1).at(0).toMap();
    QCOMPARE(st.value("modemState").toString(), QString("online"));
    QCOMPARE(st.value("modemFault").toString(), QString("no SIM"));
    QCOMPARE(st.value("access").toString(), QString("LTE"));
    QCOMPARE(st.value("rsrp").toInt(), -100);
    QCOMPARE(st.value("rsrq").toDouble(), 9.5);
    // An absent reading keeps its key with an invalid value, so it can be told from a reply that
    // has no such field and from a real 0.
    QVERIFY(st.contains("rssi") && !st.value("rssi").isValid());
    QCOMPARE(st.value("onlineSeconds").toUInt(), 4u);
    QCOMPARE(st.value("operator").toString(), QString("op"));
    QCOMPARE(st.value("gnssFixes").toUInt(), 5u);
    QVERIFY(!st.value("gnssAgeSeconds").isValid());
    // The map keeps the odd value of 103 percent as received; batteryText turns it into words.
    QCOMPARE(st.value("batteryPercent").toDouble(), 103.0);
    QCOMPARE(st.value("hubWaiting").toBool(), true);
    QCOMPARE(Commands::batteryText(st), QString("none found (12.50 V at the charger)"));
}

void TestCommandsReplies::decodedInputs()
{
    Commands c;
    QSignalSpy ppmFeatures(&c, &Commands::decodedPpmFeaturesReceived);
    QSignalSpy cruise(&c, &Commands::adcCruiseReceived);
    QSignalSpy adcFeatures(&c, &Commands::adcFeaturesReceived);
    QSignalSpy ping(&c, &Commands::pingCanRx);

    // The two 32-bit values alone make a valid reply, reported as having no features.
    c.processPacket(bytes("1f 00000000 00000000"));
    // In 00020001 the low half gives the first number, 1, and the high half the second, 2.
    c.processPacket(bytes("1f 00000000 00000000 00020001"));
    QCOMPARE(ppmFeatures.at(0), QVariantList({false, 0u, 0u}));
    QCOMPARE(ppmFeatures.at(1), QVariantList({true, 1u, 2u}));

    // The 32 zeros are hex digits, so they make 16 bytes and not 32.
    c.processPacket(bytes("20" + QByteArray(32, '0')));
    // The tail holds 03, then 000003e8 as 1.0, then 02 for the cruise signal; the last byte 05
    // belongs to the features signal.
    c.processPacket(bytes("20" + QByteArray(32, '0') + "03 000003e8 02 05"));
    QCOMPARE(cruise.at(0), QVariantList({false, 0, 0.0, 0}));
    QCOMPARE(cruise.at(1), QVariantList({true, 3, 1.0, 2}));
    QCOMPARE(adcFeatures.at(0), QVariantList({false, 0}));
    QCOMPARE(adcFeatures.at(1), QVariantList({true, 5}));

    // With no bytes after the id, the ping still answers, with an empty list.
    c.processPacket(bytes("3e"));
    c.processPacket(bytes("3e 01 ff"));
    QCOMPARE(ping.at(0), QVariantList({QVariant::fromValue(QList<int>()), false}));
    // CAN ids are unsigned here, so ff is 255.
    QCOMPARE(ping.at(1), QVariantList({QVariant::fromValue(QList<int>{1, 255}), false}));
}

void TestCommandsReplies::fileListAndLogs()
{
    Commands c;
    QSignalSpy files(&c, &Commands::fileListRx);
    QSignalSpy field(&c, &Commands::logConfigField);
    QSignalSpy samples(&c, &Commands::logSamples);

    c.processPacket(bytes("8c 00"));
    // Each entry is a directory flag, a 32-bit size and a zero-terminated name, repeated until the
    // bytes run out.
    c.processPacket(bytes("8c 01 01 00000000 6400 00 00000003 6100"));
    QCOMPARE(files.at(0).at(0).toBool(), false);
    QVERIFY(files.at(0).at(1).value<QList<FILE_LIST_ENTRY>>().isEmpty());
    const auto list = files.at(1).at(1).value<QList<FILE_LIST_ENTRY>>();
    QCOMPARE(list.size(), 2);
    QVERIFY(list.at(0).isDir);
    QCOMPARE(list.at(0).name, QString("d"));
    QCOMPARE(list.at(1).size, 3);

    // The field number 2 is followed by three short texts, the precision 03 and the flags. No
    // scale is sent, so scaleMax keeps 99.99.
    c.processPacket(bytes("93 0002 6b00 6e00 7500 03 01 00"));
    QCOMPARE(field.at(0).at(0).toInt(), 2);
    const auto h = field.at(0).at(1).value<LOG_HEADER>();
    QCOMPARE(h.key, QString("k"));
    QCOMPARE(h.precision, 3);
    QVERIFY(h.isRelativeToFirst);
    QCOMPARE(h.scaleMax, 99.99);

    VByteArray vb = bytes("97 0001");
    vb.vbAppendDouble32Auto(1.5);
    vb.vbAppendDouble32Auto(0.25);
    // These five bytes must not produce another sample.
    vb.append(bytes("0102030405")); // not a whole float64
    c.processPacket(vb);
    QCOMPARE(samples.at(0).at(0).toInt(), 1);
    // The first number is added to the second: 1.5 + 0.25 = 1.75.
    QCOMPARE(samples.at(0).at(1).value<QList<double>>(), QList<double>({1.75}));
}

void TestCommandsReplies::crashReplies()
{
    Commands c;
    QSignalSpy info(&c, &Commands::crashDumpInfoRx);
    QSignalSpy read(&c, &Commands::crashDumpReadRx);
    QSignalSpy list(&c, &Commands::crashDumpListRx);
    QSignalSpy report(&c, &Commands::crashReportRx);
    QSignalSpy collected(&c, &Commands::crashCollectedListRx);
    QSignalSpy collectedRead(&c, &Commands::crashCollectedReadRx);

    c.processPacket(bytes("a1 00 0000 00000100 08000000"));
    // The reply has no text at its end, so the last argument is empty.
    QCOMPARE(info.at(0), QVariantList({short(0), 256u, 0x08000000u, QString()}));

    // A result other than 0 (ffff) makes the decoder withhold the bytes that follow; the same
    // packet with 0000 delivers them.
    c.processPacket(bytes("a1 01 ffff 00000000 00000004 aabbccdd"));
    c.processPacket(bytes("a1 01 0000 00000000 00000004 aabbccdd"));
    QVERIFY(read.at(0).at(3).toByteArray().isEmpty());
    QCOMPARE(read.at(1).at(3).toByteArray(), bytes("aabbccdd"));

    // After the entry 16 with the name ab, two bytes are left, too few for another 32-bit number,
    // so the list ends there.
    c.processPacket(bytes("a1 03 0000 04 03 00000010 616200 0000"));
    QCOMPARE(list.at(0).at(1).toInt(), 4);
    QCOMPARE(list.at(0).at(2).value<QList<int>>(), QList<int>({16}));
    QCOMPARE(list.at(0).at(3).toStringList(), QStringList({"ab"}));

    QByteArray r = bytes("a2 00000001 00000000 00000000 00000000 07 00000000 00000000 00000000 7800");
    // The byte after the text decides how the rest is read: 0a gives raw data shown as hex, 00
    // gives register words.
    c.processPacket(r + bytes("0a 01020304"));
    auto cr = report.at(0).at(0).value<CRASH_REPORT>();
    QVERIFY(cr.valid);
    QCOMPARE(cr.code, 7);
    QCOMPARE(cr.text, QString("x"));
    QCOMPARE(cr.dataHex, QString("01020304"));
    QVERIFY(!cr.hasWords);
    // 56 bytes are exactly 14 words of 4, so index 13 is the last.
    c.processPacket(r + bytes("00") + QByteArray(56, '\x01'));
    cr = report.at(1).at(0).value<CRASH_REPORT>();
    QVERIFY(cr.hasWords);
    QCOMPARE(cr.words[13], 0x01010101u);

    // A reply without a count still raises the signal, with an empty list, so a waiting caller
    // gets an answer.
    c.processPacket(bytes("a3 00"));
    // An entry takes 16 bytes, the last eight of them its data. The second one is cut after its
    // index 06 and is left out.
    c.processPacket(bytes("a3 00 02 05 01 0010 00000020 0a0b0c0d0e0f1011 06"));
    QVERIFY(collected.at(0).at(0).value<QList<CRASH_COLLECTED_ENTRY>>().isEmpty());
    const auto entries = collected.at(1).at(0).value<QList<CRASH_COLLECTED_ENTRY>>();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).index, 5);
    QCOMPARE(entries.at(0).value, 16);
    QCOMPARE(entries.at(0).dataHex, QString("0a0b0c0d0e0f1011"));

    c.processPacket(bytes("a3 01 0000 02 00000000 00000010 ff"));
    QCOMPARE(collectedRead.at(0).at(1).toInt(), 2);
    QCOMPARE(collectedRead.at(0).at(4).toByteArray(), bytes("ff"));
}

void TestCommandsReplies::truncatedRepliesNeverReadPastTheEnd()
{
    // Every reply id with a long, dense body, cut at every length: the
    // decoder must neither crash nor hang (the fuzz target goes further).
    QByteArray body;
    // Every third byte is ff, for large counts and negative numbers, and no byte is zero, so texts
    // in the body find no terminator.
    for (int i = 0; i < 96; i++)
        body.append(char(i % 3 == 0 ? 0xff : i));
    // One object takes all the packets, so state left by earlier replies is part of the test.
    Commands c;
    for (int id = 0; id <= 255; id++) {
        const QByteArray full = QByteArray(1, char(id)) + body;
        // The lengths run from 0, an empty packet, to all 97 bytes: 98 cuts for each of 256 ids,
        // or 25088 packets. There is no check on values; getting to the end is the result.
        for (int len = 0; len <= full.size(); len++)
            c.processPacket(full.left(len));
    }
}

QTEST_MAIN(TestCommandsReplies)
#include "tst_commandsreplies.moc"
