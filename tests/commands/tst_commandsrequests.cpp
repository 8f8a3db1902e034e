/*
 * Checks the bytes that Commands hands out for sending, with no board or link behind it: calls run
 * on a fresh object and what they send is compared as hex text. The table-driven tests pair a
 * lambda with the payloads it must produce; row() adds such a pair and payloads() runs it, for its
 * own table and for that of bootloaderIdChoice(). The remaining tests call Commands directly,
 * since they count chunks, change a setting between two calls, watch a second signal or feed
 * replies back through processPacket(). An empty list of expected payloads means that the call
 * must send nothing.
 */
#include "commandsspy.h"

#include "commands/commands.h"

#include <QtTest>

#include <cmath>
#include <functional>

using Request = std::function<void(Commands &)>;
// Makes the function type known to Qt's meta-type system, through which addColumn and QFETCH carry
// the values of a column.
Q_DECLARE_METATYPE(Request)

class TestCommandsRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void payloads_data();
    void payloads();
    void bootloaderIdChoice_data();
    void bootloaderIdChoice();
    void chunkedSampleUploads();
    void powerLossCompatibility();
    void samplePrintQmlAnnouncesItself();
    void flashEraseWindow();
};

namespace {

// Taking the lambda as a Request converts it before it is streamed. Qt checks streamed test data
// against the type of its column, so a bare lambda, which has a type of its own, would not match
// the column.
void row(const char *name, Request call, QStringList payloads)
{
    QTest::newRow(name) << call << payloads;
}

} // namespace

// A payload is the command id followed by the arguments, high byte first, with real numbers scaled
// to integers. The scale differs between commands, so a row pins it together with the width: a
// duty cycle of 0.5 times 100000 is 50000, 00 00 c3 50, while a current of -2.5 times 1000 is
// -2500, ff ff f6 3c in two's complement.
void TestCommandsRequests::payloads_data()
{
    QTest::addColumn<Request>("call");
    QTest::addColumn<QStringList>("payloads");

    // Motor control
    row("setDutyCycle", [](Commands &c) { c.setDutyCycle(0.5); }, {"05 00 00 c3 50"});
    row("setCurrent", [](Commands &c) { c.setCurrent(-2.5); }, {"06 ff ff f6 3c"});
    row("setCurrentBrake", [](Commands &c) { c.setCurrentBrake(1.5); }, {"07 00 00 05 dc"});
    row("setRpm", [](Commands &c) { c.setRpm(-2); }, {"08 ff ff ff fe"});
    row("setPos", [](Commands &c) { c.setPos(1.5); }, {"09 00 16 e3 60"});
    row("setHandbrake", [](Commands &c) { c.setHandbrake(2); }, {"0a 00 00 07 d0"});
    row("setDetect", [](Commands &c) { c.setDetect(DISP_POS_MODE_ENCODER); }, {"0b 03"});
    // Two bytes here instead of four: 0.5 times 1000 is 500, 01 f4.
    row("setServoPos", [](Commands &c) { c.setServoPos(0.5); }, {"0c 01 f4"});
    row("setCurrentRel", [](Commands &c) { c.setCurrentRel(0.25); }, {"54 00 00 61 a8"});
    // The three acc values take two signed bytes apiece, so -1 is ff ff. The 00 after bt_c is none
    // of the values set here, so the row also relies on what chuck_data starts with.
    row("setChukData",
        [](Commands &c) {
            chuck_data d;
            d.js_x = 128;
            d.js_y = 1;
            d.bt_c = true;
            d.acc_x = -1;
            d.acc_y = 2;
            d.acc_z = 3;
            c.setChukData(d);
        },
        {"23 80 01 01 00 ff ff 00 02 00 03"});
    // The frequency goes out as an unsigned whole number. Converting a float outside that range is
    // undefined in C++, so the limits are pinned: the fraction is cut, negative values and NaN
    // become 0, and 1e20 becomes the largest 32-bit value.
    row("gpdSetFsw truncates", [](Commands &c) { c.gpdSetFsw(20000.7f); }, {"26 00 00 4e 20"});
    row("gpdSetFsw negative", [](Commands &c) { c.gpdSetFsw(-3.5f); }, {"26 00 00 00 00"});
    row("gpdSetFsw NaN", [](Commands &c) { c.gpdSetFsw(std::nanf("")); }, {"26 00 00 00 00"});
    row("gpdSetFsw huge", [](Commands &c) { c.gpdSetFsw(1e20f); }, {"26 ff ff ff ff"});
    // Two calls but one payload: a null pointer sends nothing, even with a length of 5.
    row("sendCustomAppData from memory",
        [](Commands &c) {
            const unsigned char raw[] = {1, 2};
            c.sendCustomAppData(raw, 2);
            c.sendCustomAppData(nullptr, 5);
        },
        {"24 01 02"});
    row("gpdSetMode", [](Commands &c) { c.gpdSetMode(GPD_OUTPUT_MODE_CURRENT); }, {"2b 03"});

    // Values and polled readings
    row("getValuesSelective", [](Commands &c) { c.getValuesSelective(0x10001); }, {"32 00 01 00 01"});
    // The mask is sent as 16 bits, so the 17th bit of 0x1ffff is dropped and ff ff remains.
    row("getImuData", [](Commands &c) { c.getImuData(0x1ffff); }, {"41 ff ff"});
    row("getImuCalibration", [](Commands &c) { c.getImuCalibration(1); }, {"5a 00 00 03 e8"});
    row("getStats", [](Commands &c) { c.getStats(0x7ff); }, {"80 07 ff"});
    row("resetStats", [](Commands &c) { c.resetStats(true); }, {"81 01"});
    row("getNetStatus", [](Commands &c) { c.getNetStatus(); }, {"a5"});

    // Terminal and custom data
    row("sendTerminalCmd", [](Commands &c) { c.sendTerminalCmd("hw"); }, {"14 68 77"});
    row("samplePrint", [](Commands &c) { c.samplePrint(DEBUG_SAMPLING_NOW, 1000, 2, true); },
        {"13 01 03 e8 02 01"});

    // Configuration, without bound sets
    row("setMcconf unbound", [](Commands &c) { c.setMcconf(false); }, {});
    row("setAppConf unbound", [](Commands &c) { c.setAppConf(); }, {});
    row("getMcconfStored", [](Commands &c) { c.getMcconfStored(); }, {"0e 01"});
    row("getAppConfStored", [](Commands &c) { c.getAppConfStored(); }, {"11 01"});
    row("customConfigGetStored", [](Commands &c) { c.customConfigGetStored(2); }, {"5d 02 01"});
    row("customConfigGetChunk", [](Commands &c) { c.customConfigGetChunk(1, 400, 800); },
        {"5c 01 00 00 01 90 00 00 03 20"});
    // The index travels as a single byte, in which -1 could not be told from 255, so the call
    // sends nothing.
    row("customConfigGet negative index", [](Commands &c) { c.customConfigGet(-1, false); }, {});
    // The flag bytes are not the arguments in their order: the booleans read 0, 1, 0, 0, 1 and the
    // bytes 1, 0, 1, 0. The battery variant below has the same flags and 8 more bytes, 40 zeros
    // instead of 32, for its two extra numbers.
    row("setMcconfTemp", [](Commands &c) { c.setMcconfTemp(MCCONF_TEMP(), false, true, false, false, true); },
        {"30 01 00 01 00" + QString(" 00").repeated(32)});
    row("setMcconfTempBattery", [](Commands &c) { c.setMcconfTempBattery(MCCONF_TEMP(), true, 0, 0); },
        {"30 01 00 01 00" + QString(" 00").repeated(40)});

    // Detection
    row("detectMotorParam", [](Commands &c) { c.detectMotorParam(1, 2, 0.5); },
        {"18 00 00 03 e8 00 00 07 d0 00 00 01 f4"});
    // Three scales in one payload: the first three values times 1000, 0.001 times 1000000, which
    // is again 1000, and 0.000001 times 100000000, which is 100 or 00 00 00 64.
    row("measureLinkageOpenloop", [](Commands &c) { c.measureLinkageOpenloop(1, 1, 1, 0.001, 0.000001); },
        {"39 00 00 03 e8 00 00 03 e8 00 00 03 e8 00 00 03 e8 00 00 00 64"});

    // Boards, code, files and diagnostics
    row("writeNewAppDataLzo", [](Commands &c) { c.writeNewAppDataLzo(bytes("aabb"), 0, 512, false); },
        {"51 00 00 00 00 02 00 aa bb"});
    row("writeNewAppDataLzo all CAN", [](Commands &c) { c.writeNewAppDataLzo(bytes("aa"), 1, 2, true); },
        {"52 00 00 00 01 00 02 aa"});
    row("bmReadMem", [](Commands &c) { c.bmReadMem(0x08000000, 256); }, {"50 08 00 00 00 01 00"});
    row("bmsSetBalanceOverride", [](Commands &c) { c.bmsSetBalanceOverride(3, 1); }, {"62 03 01"});
    row("ioBoardSetDigital", [](Commands &c) { c.ioBoardSetDigital(-1, 2, true); }, {"7c ff ff 00 02 01"});
    row("pswGetStatus", [](Commands &c) { c.pswGetStatus(true, 7); }, {"6f 01 00 07"});
    row("lispEraseCode", [](Commands &c) { c.lispEraseCode(4096); }, {"84 00 00 10 00"});
    // The text gets a closing zero byte here, unlike that of sendTerminalCmd, which ends with its
    // last character.
    row("lispSendReplCmd", [](Commands &c) { c.lispSendReplCmd("(+ 1 2)"); }, {"8a 28 2b 20 31 20 32 29 00"});
    row("lispStreamCode", [](Commands &c) { c.lispStreamCode(bytes("61"), 2, 3, -1); },
        {"8b 00 00 00 02 00 00 00 03 ff 61"});
    row("fileList", [](Commands &c) { c.fileList("/a", "b"); }, {"8c 2f 61 00 62 00"});
    row("fileWrite", [](Commands &c) { c.fileWrite("a", 0, 3, bytes("78797a")); },
        {"8e 61 00 00 00 00 00 00 00 00 03 78 79 7a"});
    // The crash dump calls share the id a1; the second byte tells them apart, 00 for info, 01 for
    // read, 02 for erase and 03 for list.
    row("crashDumpInfo", [](Commands &c) { c.crashDumpInfo(2); }, {"a1 00 02"});
    row("crashDumpRead", [](Commands &c) { c.crashDumpRead(256, 128, 1); }, {"a1 01 00 00 01 00 00 80 01"});
    row("crashDumpErase", [](Commands &c) { c.crashDumpErase(); }, {"a1 02"});
    row("crashDumpList", [](Commands &c) { c.crashDumpList(); }, {"a1 03"});
    row("crashCollectedGetChunk", [](Commands &c) { c.crashCollectedGetChunk(4, 16, 32); },
        {"a3 01 04 00 00 00 10 00 20"});
    row("forwardCanFrame", [](Commands &c) { c.forwardCanFrame(bytes("0102"), 0x123, true); },
        {"55 00 00 01 23 01 01 02"});
    row("disableAppOutput", [](Commands &c) { c.disableAppOutput(5000, true); }, {"3f 01 00 00 13 88"});
    row("setBatteryCut", [](Commands &c) { c.setBatteryCut(40, 38.5, true, false); },
        {"56 00 00 9c 40 00 00 96 64 01 00"});
    row("motorEstop", [](Commands &c) { c.motorEstop(500); }, {"9f 01 f4"});
    row("shutdown", [](Commands &c) { c.shutdown(); }, {"9c 00 00"});
    row("setBlePin", [](Commands &c) { c.setBlePin("1234"); }, {"58 31 32 33 34 00"});
    row("audioStream default payload", [](Commands &c) { c.audioStream(2); }, {"a4 02"});
    row("pkgCmd", [](Commands &c) { c.pkgCmd(bytes("00")); }, {"a6 00"});
    row("sendHubProvision", [](Commands &c) { c.sendHubProvision(bytes("0a")); }, {"a0 0a"});
}

// The recorder is attached before the call, as it can only see what is sent afterwards. Comparing
// the whole list also catches a payload too many.
void TestCommandsRequests::payloads()
{
    QFETCH(Request, call);
    QFETCH(QStringList, payloads);
    Commands c;
    SentPayloads sent(&c);
    call(c);
    QCOMPARE(sent.hex(), payloads);
}

// The form that names the hardware is used when the call goes to all CAN devices, the type is not
// HW_TYPE_RUXO and a name is given. It puts the type and the zero-terminated name before the other
// arguments, as in 6b 01 78 00. With the name or the type missing the general all-CAN id is sent,
// and without all-CAN the plain one, whatever the name.
void TestCommandsRequests::bootloaderIdChoice_data()
{
    QTest::addColumn<Request>("call");
    QTest::addColumn<QStringList>("payloads");

    row("eraseNewApp HW", [](Commands &c) { c.eraseNewApp(true, 1000, HW_TYPE_RUXO_BMS, "x"); },
        {"6b 01 78 00 00 00 03 e8"});
    row("eraseNewApp all CAN, no name", [](Commands &c) { c.eraseNewApp(true, 1000, HW_TYPE_RUXO_BMS, ""); },
        {"3c 00 00 03 e8"});
    row("eraseNewApp all CAN, motor controller",
        [](Commands &c) { c.eraseNewApp(true, 1000, HW_TYPE_RUXO, "x"); }, {"3c 00 00 03 e8"});
    row("eraseNewApp plain", [](Commands &c) { c.eraseNewApp(false, 1000, HW_TYPE_RUXO_BMS, "x"); },
        {"02 00 00 03 e8"});
    row("jumpToBootloader HW", [](Commands &c) { c.jumpToBootloader(true, HW_TYPE_CUSTOM_MODULE, "ab"); },
        {"6a 02 61 62 00"});
    row("jumpToBootloader all CAN", [](Commands &c) { c.jumpToBootloader(true, HW_TYPE_RUXO, ""); }, {"3b"});
    row("eraseBootloader plain", [](Commands &c) { c.eraseBootloader(false, HW_TYPE_RUXO, ""); }, {"49"});
    row("eraseBootloader all CAN", [](Commands &c) { c.eraseBootloader(true, HW_TYPE_RUXO, ""); }, {"4a"});
    row("writeNewAppData HW",
        [](Commands &c) { c.writeNewAppData(bytes("ee"), 16, true, HW_TYPE_RUXO_BMS, "x"); },
        {"6c 01 78 00 00 00 00 10 ee"});
    row("writeNewAppData plain",
        [](Commands &c) { c.writeNewAppData(bytes("ee"), 16, false, HW_TYPE_RUXO_BMS, "x"); },
        {"03 00 00 00 10 ee"});
}

void TestCommandsRequests::bootloaderIdChoice()
{
    // QFETCH reads the row of the test function now running, so the shared body gets this test's
    // table.
    payloads();
}

// Long uploads are split so that a payload holds at most 101 floats or 401 single bytes after the
// id. 250 floats give 101, 101 and 48; 402 bytes give 401 and a second payload with the one left
// over. 201 two-byte samples still fit into one payload of 403 bytes, and an empty list sends
// none.
void TestCommandsRequests::chunkedSampleUploads()
{
    Commands c;
    QSignalSpy sent(&c, &Commands::dataToSend);

    c.gpdFillBuffer(QList<float>(250, 1.0f));
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(0).at(0).toByteArray().size(), 1 + 101 * 4);
    QCOMPARE(sent.at(1).at(0).toByteArray().size(), 1 + 101 * 4);
    QCOMPARE(sent.at(2).at(0).toByteArray().size(), 1 + 48 * 4);
    QCOMPARE(quint8(sent.at(2).at(0).toByteArray().at(0)), quint8(41));
    sent.clear();

    c.gpdFillBufferInt8(QList<qint8>(402, 1));
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).at(0).toByteArray().size(), 402);
    QCOMPARE(sent.at(1).at(0).toByteArray(), bytes("2c01"));
    sent.clear();

    c.gpdFillBufferInt16(QList<qint16>(201, -1));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray().size(), 403);
    sent.clear();

    c.gpdFillBuffer({});
    QCOMPARE(sent.size(), 0);
}

// With the setting on, the power loss is sent halved: 100 goes out as 100000 (01 86 a0) before and
// as 50000 (c3 50) after. The 16 zero bytes are the four remaining arguments.
void TestCommandsRequests::powerLossCompatibility()
{
    Commands c;
    SentPayloads sent(&c);
    c.detectAllFoc(false, 100, 0, 0, 0, 0);
    c.setMaxPowerLossBug(true);
    c.detectAllFoc(true, 100, 0, 0, 0, 0);
    const QString zeros = QString(" 00").repeated(16);
    QCOMPARE(sent.hex(), QStringList({"3a 00 00 01 86 a0" + zeros, "3a 01 00 00 c3 50" + zeros}));
}

// The request is the same as that of samplePrint, id 13. What this variant adds is the signal,
// sent once and carrying the sample count of 500.
void TestCommandsRequests::samplePrintQmlAnnouncesItself()
{
    Commands c;
    QSignalSpy started(&c, &Commands::sampleDataQmlStarted);
    SentPayloads sent(&c);
    c.samplePrintQml(2, 500, 1, false);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 500);
    QCOMPARE(sent.hex(), QStringList{"13 02 01 f4 01 00"});
}

// An erase counts as in flight from the request until a reply with the same id arrives. The
// replies carry 01 and 00 after the id and both close the window, so it does not stay open on
// either result.
void TestCommandsRequests::flashEraseWindow()
{
    Commands c;
    QVERIFY(!c.flashEraseInFlight());
    c.lispEraseCode(10);
    QVERIFY(c.flashEraseInFlight());
    c.processPacket(bytes("8401"));
    QVERIFY(!c.flashEraseInFlight());

    c.qmlUiErase(10);
    QVERIFY(c.flashEraseInFlight());
    c.processPacket(bytes("7800"));
    QVERIFY(!c.flashEraseInFlight());
}

QTEST_MAIN(TestCommandsRequests)
#include "tst_commandsrequests.moc"
