/*
 * Drives a Commands object and records what it hands to dataToSend, to pin down which outgoing
 * packets leave and in what form. A payload can be dropped by the limited-mode filter, wrapped in
 * a CAN forwarding envelope or refused for a hub friend, and the tests switch these states on
 * alone and together. The friend rule is checked twice: as a plain yes or no on the packet bytes,
 * then through emitData, where a refusal must also raise refusedForFriend.
 */
#include "commandsspy.h"

#include "commands/commands.h"
#include "commands/friendrights.h"
#include "hub/hubpairing.h"
#include "protocol/commandids.h"

#include <QtTest>

// Qt Test pairs a slot with the one named like it plus _data and runs it once per row, so the
// names must stay in step.
class TestCommandsOutgoing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void limitedModeFilter_data();
    void limitedModeFilter();
    void canForwardingPrefixesInnerCommand();
    void setSendCanNeedsATarget();
    void customAppDataToCanIdIgnoresForwardingState();
    void friendRights_data();
    void friendRights();
    void friendSessionRefusesAndReports_data();
    void friendSessionRefusesAndReports();
    void cameraPackets();
};

void TestCommandsOutgoing::limitedModeFilter_data()
{
    QTest::addColumn<QList<int>>("compatible");
    QTest::addColumn<bool>("allCan");
    QTest::addColumn<bool>("eraseBootloader");
    QTest::addColumn<QList<int>>("passing");
    QTest::addColumn<QList<int>>("dropped");

    // Ids 0 to 3 pass even with nothing listed; the other rows each open one more group of ids on
    // top of that.
    QTest::newRow("empty list") << QList<int>() << false << false << QList<int>{0, 1, 2, 3}
                                << QList<int>{4, 59, 60, 61, 73, 74, 128, 255};
    // The allowance opens exactly 59 to 61, so the neighbours 58 and 62 mark both edges of the
    // range.
    QTest::newRow("all-CAN allowance")
        << QList<int>() << true << false << QList<int>{59, 60, 61} << QList<int>{58, 62, 73};
    QTest::newRow("erase-bootloader allowance")
        << QList<int>() << false << true << QList<int>{73, 74} << QList<int>{59, 72, 75};
    QTest::newRow("compatibility list")
        << QList<int>{4, 128} << false << false << QList<int>{4, 128} << QList<int>{5, 73};
}

void TestCommandsOutgoing::limitedModeFilter()
{
    QFETCH(QList<int>, compatible);
    QFETCH(bool, allCan);
    QFETCH(bool, eraseBootloader);
    QFETCH(QList<int>, passing);
    QFETCH(QList<int>, dropped);

    Commands c;
    c.setLimitedMode(true);
    c.setLimitedCompatibilityCommands(compatible);
    c.setLimitedSupportsFwdAllCan(allCan);
    c.setLimitedSupportsEraseBootloader(eraseBootloader);
    QSignalSpy sent(&c, &Commands::dataToSend);

    for (int id : passing) {
        // Ids of 128 and up are negative where char is signed, so the filter has to read the byte
        // as unsigned to match them with the list.
        c.emitData(QByteArray(1, char(id)));
        QVERIFY2(sent.size() == 1, qPrintable(QString("id %1 should pass").arg(id)));
        // Without clearing, the next id would find two packets and fail the count of one.
        sent.clear();
    }
    for (int id : dropped) {
        c.emitData(QByteArray(1, char(id)));
        QVERIFY2(sent.isEmpty(), qPrintable(QString("id %1 should be dropped").arg(id)));
    }

    // Id 128 is dropped in the first row, so its passing here shows that the filter stops with the
    // mode. The spy is empty at this point, hence the count of 1.
    c.setLimitedMode(false);
    c.emitData(QByteArray(1, char(128)));
    QCOMPARE(sent.size(), 1);
}

void TestCommandsOutgoing::canForwardingPrefixesInnerCommand()
{
    Commands c;
    SentPayloads sent(&c);
    QVERIFY(c.setSendCan(true, 5));
    c.getValues();
    // The envelope is 22 (34), the target 05, then the command 04. The later checks rely on hex()
    // returning just the payloads sent since the previous call.
    QCOMPARE(sent.hex(), QStringList{"22 05 04"});

    // The limited-mode filter judges the forwarded command, not 34.
    c.setLimitedMode(true);
    // Allowing 34 alone must not let a wrapped reboot through, or forwarding would bypass the
    // filter.
    c.setLimitedCompatibilityCommands({COMM_FORWARD_CAN});
    c.reboot();
    QCOMPARE(sent.hex(), QStringList());
    c.setLimitedCompatibilityCommands({COMM_REBOOT});
    c.reboot();
    QCOMPARE(sent.hex(), QStringList{"22 05 1d"});
}

void TestCommandsOutgoing::setSendCanNeedsATarget()
{
    Commands c;
    // With no id given or stored (-1), switching on is refused and the state stays off.
    QVERIFY(!c.setSendCan(true));
    QVERIFY(!c.getSendCan());
    QCOMPARE(c.getCanSendId(), -1);

    c.setCanSendId(7);
    QVERIFY(c.setSendCan(true));
    QVERIFY(c.getSendCan());
    QCOMPARE(c.getCanSendId(), 7);

    // An id passed while switching off is still stored, replacing 7 with 3.
    QVERIFY(c.setSendCan(false, 3));
    QVERIFY(!c.getSendCan());
    QCOMPARE(c.getCanSendId(), 3);
}

void TestCommandsOutgoing::customAppDataToCanIdIgnoresForwardingState()
{
    Commands c;
    SentPayloads sent(&c);
    // 255 and -1 are both refused as targets, and nothing is sent for them.
    c.sendCustomAppDataTo(255, bytes("aa"));
    c.sendCustomAppDataTo(-1, bytes("aa"));
    QCOMPARE(sent.hex(), QStringList());
    c.sendCustomAppDataTo(3, bytes("aa"));
    QCOMPARE(sent.hex(), QStringList{"22 03 24 aa"});
    // Forwarding to 9 must neither replace target 3 nor add a second envelope, which would give 22
    // 09 22 03 24 aa.
    c.setSendCan(true, 9);
    c.sendCustomAppDataTo(3, bytes("aa"));
    QCOMPARE(sent.hex(), QStringList{"22 03 24 aa"});
}

void TestCommandsOutgoing::friendRights_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("allowed");

    // A packet without an id is refused, not let through by default.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("version") << bytes("00") << true;
    QTest::newRow("values") << bytes("04") << true;
    QTest::newRow("motor config write") << bytes("0d0102") << true;
    QTest::newRow("erase new app") << bytes("02") << false;
    QTest::newRow("terminal") << bytes("14") << false;
    QTest::newRow("lisp write code") << bytes("83") << false;
    QTest::newRow("file write") << bytes("8e") << false;
    QTest::newRow("package store") << bytes("a6") << false;
    QTest::newRow("camera") << bytes("a8") << false;
    QTest::newRow("id 167") << bytes("a7") << true;
    QTest::newRow("id 169 and above") << bytes("a9") << true;
    QTest::newRow("id 255") << bytes("ff") << true;
    QTest::newRow("forwarded values") << bytes("220104") << true;
    QTest::newRow("forwarded erase") << bytes("220102") << false;
    QTest::newRow("forward without command") << bytes("2201") << false;
    // The nesting limit is four: 22 01, 22 02, 22 03 and 22 04 are peeled off and the inner 04
    // decides. One more envelope is refused although its inner command is the same.
    QTest::newRow("four nested forwards") << bytes("220122022203220404") << true;
    QTest::newRow("five nested forwards") << bytes("22012202220322042205 04") << false;
    QTest::newRow("nested refused command") << bytes("2201220283") << false;
    QTest::newRow("provision status") << bytes("a000") << true;
    QTest::newRow("provision list tools") << bytes("a00a") << true;
    QTest::newRow("provision 8") << bytes("a008") << true;
    // For a0 the second byte decides: 00, 08 and 0a pass, while 01 or no byte at all is refused.
    QTest::newRow("provision other") << bytes("a001") << false;
    QTest::newRow("provision without sub") << bytes("a0") << false;
    QTest::newRow("forwarded provision status") << bytes("2201a000") << true;
}

void TestCommandsOutgoing::friendRights()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, allowed);
    QCOMPARE(FriendRights::may(packet), allowed);
    // Both entry points must give the same verdict for every row.
    QCOMPARE(HubPairing::friendMay(packet), allowed);
}

void TestCommandsOutgoing::friendSessionRefusesAndReports_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("refusedFor"); // -1: sent

    QTest::newRow("forwarded values") << bytes("220104") << -1;
    // The id reported is that of the inner command: 22 01 02 gives 2, not 34. The envelope's own
    // 34 is reported when no command follows or the nesting is too deep.
    QTest::newRow("forwarded erase") << bytes("220102") << 2;
    QTest::newRow("forward alone") << bytes("2201") << 34;
    QTest::newRow("provision status") << bytes("a000") << -1;
    QTest::newRow("provision other") << bytes("a001") << 160;
    QTest::newRow("four forwards") << bytes("220122022203220404") << -1;
    QTest::newRow("five forwards") << bytes("2201220222032204220504") << 34;
    QTest::newRow("169") << bytes("a9") << -1;
}

void TestCommandsOutgoing::friendSessionRefusesAndReports()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, refusedFor);

    Commands c;
    c.setHubFriend(true);
    QSignalSpy sent(&c, &Commands::dataToSend);
    QSignalSpy refused(&c, &Commands::refusedForFriend);
    c.emitData(payload);
    if (refusedFor < 0) {
        QCOMPARE(sent.size(), 1);
        QCOMPARE(refused.size(), 0);
    } else {
        // A refused packet must raise the signal once and send nothing.
        QCOMPARE(sent.size(), 0);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.at(0).at(0).toInt(), refusedFor);
    }
}

void TestCommandsOutgoing::cameraPackets()
{
    Commands c;
    // Forwarding and the filter are both on, so an ordinary send of a8 would be dropped here.
    c.setSendCan(true, 4);
    c.setLimitedMode(true);
    SentPayloads sent(&c);
    QSignalSpy refused(&c, &Commands::refusedForFriend);

    // A packet that does not start with a8, or is empty, is not sent.
    c.sendCameraPacket(bytes("a70102"));
    c.sendCameraPacket(QByteArray());
    QCOMPARE(sent.hex(), QStringList());

    // Neither filtered nor forwarded.
    c.sendCameraPacket(bytes("a80102"));
    QCOMPARE(sent.hex(), QStringList{"a8 01 02"});

    c.setHubFriend(true);
    // The friend check still applies on this path and reports a8, which is 168.
    c.sendCameraPacket(bytes("a80102"));
    QCOMPARE(sent.hex(), QStringList());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toInt(), 168);
}

// The class has Q_OBJECT inside a .cpp, so the moc output is included below; without it the link
// lacks the meta-object code.
QTEST_MAIN(TestCommandsOutgoing)
#include "tst_commandsoutgoing.moc"
