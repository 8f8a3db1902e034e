/*
 * Drives a RuxoInterface against FakeBoard objects over local TCP and checks the firmware
 * handshake, the forwarding of commands to CAN nodes behind the board, and what one session stores
 * for the next. The usual path is prepare(), connectAndShake(), then commands whose traces are
 * looked up in the board's received payloads or in signals caught by Messages and QSignalSpy.
 * Firmware versions serve as name tags: the board reports 7.1 by default and nodes are given 7.0
 * or 8.0, so the version last read tells who answered. Stored settings are shared between
 * sessions, so init() empties them before each test.
 */
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/canforwarding.h"
#include "session/firmwareprobe.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QByteArray fwRequestFrame = QByteArray::fromHex("020100000003");

// Records what the session would show to the user. The connected lambdas hold this object's
// address, so it must be neither copied nor moved while the session can still emit.
struct Messages
{
    QList<QPair<QString, bool>> statuses;
    // Titles and texts grow together, so an index found in one list is valid in the other;
    // firmwareNotesOfAVersion() relies on that.
    QStringList dialogTitles;
    QStringList dialogTexts;

    explicit Messages(RuxoInterface &ruxo)
    {
        QObject::connect(&ruxo, &RuxoInterface::statusMessage, [this](const QString &msg, bool good) {
            statuses.append({msg, good});
        });
        QObject::connect(&ruxo, &RuxoInterface::messageDialog,
                         [this](const QString &title, const QString &msg, bool, bool) {
                             dialogTitles.append(title);
                             dialogTexts.append(msg);
                         });
    }
    // Compares only the beginning, since a status text may go on with details a test doesn't care
    // about.
    bool hasStatus(const QString &prefix) const
    {
        for (const auto &s : statuses) {
            if (s.first.startsWith(prefix))
                return true;
        }
        return false;
    }
};

// A session with the newest parameter sets and the firmware notes loaded,
// as the application's start-up leaves it.
void prepare(RuxoInterface &ruxo)
{
    ruxo.parameterSets()->configLoadLatest();
    ruxo.fwConfig()->loadParamsXml(QStringLiteral(":/res/config/fw.xml"));
}

// Starts from the fake board's default reply and changes only the version and the hardware type,
// so the other fields stay plausible.
FW_RX_PARAMS firmware(int major, int minor, int hwType = HW_TYPE_RUXO)
{
    FW_RX_PARAMS fw = FakeBoard::defaultFirmware();
    fw.major = major;
    fw.minor = minor;
    fw.hwType = HW_TYPE(hwType);
    return fw;
}

// Connects `ruxo` to `board` over TCP and waits for the handshake's verdict.
bool connectAndShake(RuxoInterface &ruxo, FakeBoard &board, int timeoutMs = 5000)
{
    // A board can be used for several connections. Remembering the count makes sure that only
    // payloads from this connection are taken as a sign that the handshake ran.
    const qsizetype before = board.received.size();
    ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
    // There are two ways to finish: the firmware was accepted, or the link was closed after the
    // board had received something. Without the count, the time before the link comes up would
    // look like a refusal. True therefore means that a verdict was reached, not that it was a good
    // one.
    return QTest::qWaitFor(
        [&] { return ruxo.fwRx() || (!ruxo.isPortConnected() && board.received.size() > before); },
        timeoutMs);
}

// Puts controller `node` (firmware 7.0) behind `board` and connects `ruxo`
// to the board, which the handshake accepts.
bool connectWithNodeBehind(RuxoInterface &ruxo, FakeBoard &board, int node)
{
    if (!board.listen())
        return false;
    // Asking for a node creates it. Its 7.0 differs from the board's 7.1 only in the minor number,
    // so a minor of 0 means the node answered and 1 means the board did.
    board.canNode(node).firmware = firmware(7, 0);
    prepare(ruxo);
    return connectAndShake(ruxo, board);
}

} // namespace

// Each test builds its own board and session as local objects. Where a test needs a second session
// to read what the first one stored, the first is destroyed or disconnected beforehand.
class TestRuxoInterface : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_ruxointerface")); }

    // Sessions read and write the application's settings, so a device or forwarding target
    // remembered in one test would steer the next one. sync() writes the emptied state out at
    // once.
    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    // These are the values before any connection: kind 0 means nothing is stored to reconnect to,
    // and "x.x" stands where the version appears after a handshake.
    void emptySettingsGiveDefaults()
    {
        RuxoInterface ruxo;
        QCOMPARE(ruxo.connectionType(), 0);
        QCOMPARE(ruxo.rememberedLinks()->getLastTcpServer(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ruxo.rememberedLinks()->getLastTcpPort(), 65102);
        QCOMPARE(ruxo.rememberedLinks()->getLastTcpHubPort(), 65101);
        QVERIFY(!ruxo.isPortConnected());
        QCOMPARE(ruxo.getConnectedPortName(), QStringLiteral("Not connected"));
        QCOMPARE(ruxo.getFirmwareNow(), QStringLiteral("x.x"));
    }

    void silentPeerIsGivenUp()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        // The board still accepts the link and records the request but never answers it, which is
        // the one case in which the session has to give up by itself.
        board.board().silence(COMM_GET_FW_VERSION);
        RuxoInterface ruxo;
        // The test counts the ticks itself: the link timer's own are held back
        // (stopping it is not enough, the link coming up starts it again).
        ruxo.findChild<QTimer *>(QStringLiteral("linkTimer"))->blockSignals(true);
        Messages messages(ruxo);
        QSignalSpy linkChanges(&ruxo, &RuxoInterface::portConnectedChanged);

        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QVERIFY(QTest::qWaitFor([&] { return ruxo.isPortConnected(); }));
        QVERIFY(messages.dialogTitles.isEmpty());

        // 24 requests (96 ticks of 20 ms) are still patience.
        int ticks = 0;
        // A request is due every 4 ticks and the limit is 25 requests, so this loop runs 4 * 24 =
        // 96 ticks. The counter is declared outside because the next loop goes on from it.
        for (; ticks < RuxoInterface::fwRequestEveryTicks * (RuxoInterface::fwRequestsBeforeGivingUp - 1);
             ++ticks)
            ruxo.timerSlot();
        QVERIFY(ruxo.isPortConnected());
        QVERIFY(QTest::qWaitFor([&] { return board.receivedCount(COMM_GET_FW_VERSION) >= 1; }));
        // One change so far: the link came up.
        QCOMPARE(linkChanges.count(), 1);

        // The last 4 ticks bring the total to 100, which is 25 requests or two seconds of silence
        // at 20 ms a tick.
        for (; ticks < RuxoInterface::fwRequestEveryTicks * RuxoInterface::fwRequestsBeforeGivingUp; ++ticks)
            ruxo.timerSlot();
        QVERIFY(messages.hasStatus(QStringLiteral("No firmware read response")));
        QCOMPARE(messages.dialogTitles, QStringList{QStringLiteral("Read Firmware Version")});
        QVERIFY(!ruxo.isPortConnected());
        // One more tick after giving up must neither fail nor report again: the count of 2 is the
        // link coming up and going down.
        ruxo.timerSlot();
        QCOMPARE(linkChanges.count(), 2);
    }

    void versionRequestIsTheEmptyFrame()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.board().silence(COMM_GET_FW_VERSION);
        QByteArray seen;
        RuxoInterface ruxo;
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QVERIFY(QTest::qWaitFor([&] { return board.receivedCount(COMM_GET_FW_VERSION) >= 1; }));
        // The payload is the command byte alone, with no arguments after it.
        QCOMPARE(board.received.first(), QByteArray(1, '\0'));
        Q_UNUSED(fwRequestFrame);
    }

    // The loaded parameter sets decide the outcome. 7.1 is the newest, 7.0 is supported but old,
    // 8.0 has no files and so gets limited mode, and 1.0 is refused and disconnected. An empty
    // dialog column means that no dialog at all may appear.
    void versions_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("fwRx");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("connected");

        QTest::newRow("newest") << 7 << 1 << true << false << QString() << true;
        QTest::newRow("supported but old") << 7 << 0 << true << false << QStringLiteral("Warning") << true;
        QTest::newRow("newer, no files") << 8 << 0 << true << true << QStringLiteral("Warning") << true;
        QTest::newRow("too old") << 1 << 0 << false << false << QStringLiteral("Error") << false;
        QTest::newRow("known issues")
            << 4 << 0 << true << false << QStringLiteral("Firmware Known Issues") << true;
    }

    void versions()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, fwRx);
        QFETCH(bool, limited);
        QFETCH(QString, dialog);
        QFETCH(bool, connected);

        FakeBoard board;
        QVERIFY(board.listen());
        board.board().firmware = firmware(major, minor);
        RuxoInterface ruxo;
        prepare(ruxo);
        Messages messages(ruxo);
        // Also holds for the refused version: there the helper returns because the link was closed
        // after the board had been asked.
        QVERIFY(connectAndShake(ruxo, board));
        // Gives late dialogs time to arrive; without the pause the check that none appeared could
        // pass too early.
        QTest::qWait(50);

        QCOMPARE(ruxo.fwRx(), fwRx);
        QCOMPARE(ruxo.commands()->isLimitedMode(), limited);
        QCOMPARE(ruxo.isPortConnected(), connected);
        if (dialog.isEmpty())
            QVERIFY2(messages.dialogTitles.isEmpty(), qPrintable(messages.dialogTitles.join(u',')));
        else
            QVERIFY2(messages.dialogTitles.contains(dialog), qPrintable(messages.dialogTitles.join(u',')));
        // The plain version message belongs to full support only, so the refused and the limited
        // rows are left out.
        if (fwRx && !limited)
            QVERIFY(messages.hasStatus(QStringLiteral("RUXO Firmware Version %1.%2").arg(major).arg(minor)));
    }

    void limitedModeDropsConfigurationReads()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.board().firmware = firmware(8, 0);
        RuxoInterface ruxo;
        prepare(ruxo);
        QVERIFY(connectAndShake(ruxo, board));
        QVERIFY(ruxo.commands()->isLimitedMode());
        // The order matters. The values request goes out second, so once the board has it, a
        // configuration read would have arrived as well, and a count of 0 proves that it was
        // dropped.
        ruxo.commands()->getMcconf();
        ruxo.commands()->getValues();
        QVERIFY(QTest::qWaitFor([&] { return board.receivedCount(COMM_GET_VALUES) == 1; }));
        QCOMPARE(board.receivedCount(COMM_GET_MCCONF), 0);
        QVERIFY(ruxo.getConnectedPortName().endsWith(QStringLiteral(", limited mode")));
    }

    // The notes are looked up by a key with a two-digit minor number: version 4.0 is found under
    // "fw_4.00".
    void firmwareNotesOfAVersion()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.board().firmware = firmware(4, 0);
        RuxoInterface ruxo;
        prepare(ruxo);
        Messages messages(ruxo);
        QVERIFY(connectAndShake(ruxo, board));
        const int at = messages.dialogTitles.indexOf(QStringLiteral("Firmware Known Issues"));
        QVERIFY(at >= 0);
        QCOMPARE(messages.dialogTexts.at(at), ruxo.fwConfig()->getDescription(QStringLiteral("fw_4.00")));
    }

    void secondReplyChangesNothing()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        RuxoInterface ruxo;
        prepare(ruxo);
        QVERIFY(connectAndShake(ruxo, board));
        QSignalSpy fwChanges(&ruxo, &RuxoInterface::fwRxChanged);
        // An unrequested reply with version 8.0. If it were taken, the session would go into
        // limited mode and report 8 as the major version, and both are checked below.
        board.sendPayload(FakeBoard::fwVersionPayload(firmware(8, 0)));
        // Nothing is expected to happen, so there is no signal to wait for; a fixed pause gives
        // the reply time to be read.
        QTest::qWait(100);
        QCOMPARE(fwChanges.count(), 0);
        QVERIFY(!ruxo.commands()->isLimitedMode());
        QCOMPARE(ruxo.getLastFwRxParams().major, 7);
    }

    void hubConnectionLogsInAndRemembersTheDevice()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        // Makes the fake board read a text line before it treats incoming bytes as frames.
        board.expectLoginLine = true;
        {
            RuxoInterface ruxo;
            prepare(ruxo);
            ruxo.connectTcpHub(QStringLiteral("127.0.0.1"), board.port(), QStringLiteral("BOARD1"),
                               QStringLiteral("pw1"));
            QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000));
            // The login line is a fixed word, the device id and the password, separated by colons
            // and closed by a line feed.
            QCOMPARE(board.loginLine, QByteArray("RUXOTOOL:BOARD1:pw1\n"));
            QCOMPARE(ruxo.connectionType(), 6);
            QCOMPARE(ruxo.settingsRecord().tcpHubDevices.size(), 1);

            ruxo.disconnectPort();
            // The same device id with another password: the remembered entry is updated in place,
            // so the list keeps one device and holds "pw2".
            ruxo.connectTcpHub(QStringLiteral("127.0.0.1"), board.port(), QStringLiteral("BOARD1"),
                               QStringLiteral("pw2"));
            QVERIFY(QTest::qWaitFor([&] { return board.loginLine == "RUXOTOOL:BOARD1:pw2\n"; }, 5000));
            QVERIFY(QTest::qWaitFor([&] { return ruxo.isPortConnected(); }));
            QCOMPARE(ruxo.settingsRecord().tcpHubDevices.size(), 1);
            QCOMPARE(ruxo.settingsRecord().tcpHubDevices.first().password, QStringLiteral("pw2"));
        }
        // Read after the block has ended, when the session is gone, so the values seen are those
        // it left behind for the next start.
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("connection_type")).toInt(), 6);
        QCOMPARE(settings.value(QStringLiteral("tcp_hub_ruxo_id")).toString(), QStringLiteral("BOARD1"));
    }

    // With no device id there is nobody to log in as, so the call turns into a plain TCP
    // connection: kind 3 instead of 6, and no entry among the hub devices.
    void hubWithoutDeviceIdIsADirectLink()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.expectLoginLine = false;
        RuxoInterface ruxo;
        prepare(ruxo);
        ruxo.connectTcpHub(QStringLiteral("127.0.0.1"), board.port(), QString(), QString());
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000));
        QCOMPARE(ruxo.connectionType(), 3);
        // The very first bytes on the wire are the frame of the firmware request, so nothing can
        // have been sent ahead of it.
        QVERIFY(board.rawReceived.startsWith(QByteArray::fromHex("020100000003"))); // no login line
        QSettings settings;
        // The session still exists here, so these values were stored while connecting and not by
        // its destructor.
        QCOMPARE(settings.value(QStringLiteral("tcp_server")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(settings.value(QStringLiteral("tcp_port")).toInt(), 65102);
        QVERIFY(ruxo.settingsRecord().tcpHubDevices.isEmpty());
    }

    void hubCredentialsThatWouldChangeTheLoginLineAreRefused()
    {
        RuxoInterface ruxo;
        Messages messages(ruxo);
        // A colon separates the fields of the login line: id "a:b" with password "x" would be sent
        // as RUXOTOOL:a:b:x and read as device "a". The refusal comes within the call, so there is
        // nothing to wait for.
        ruxo.connectTcpHub(QStringLiteral("127.0.0.1"), 65101, QStringLiteral("a:b"), QStringLiteral("x"));
        QCOMPARE(messages.dialogTitles.size(), 1);
        QVERIFY(!ruxo.isPortConnected());
    }

    void canOverridesRestoreTheSavedTarget()
    {
        RuxoInterface ruxo;
        Commands *commands = ruxo.commands();
        // This is the target to be restored. The overrides to 7 and then 9 must not replace it as
        // the saved one, so a single end leads back to 5.
        commands->setSendCan(true, 5);
        ruxo.canTmpOverride(true, 7);
        // While an override is active, a changed target isn't taken as the user's choice, so it
        // starts no new handshake.
        QVERIFY(ruxo.isIgnoringCanChanges());
        ruxo.canTmpOverride(true, 9);
        QCOMPARE(commands->getCanSendId(), 9);
        ruxo.canTmpOverrideEnd();
        QVERIFY(commands->getSendCan());
        QCOMPARE(commands->getCanSendId(), 5);
        QVERIFY(!ruxo.canTmpOverrideActive());
        QVERIFY(!ruxo.isIgnoringCanChanges());
        ruxo.canTmpOverrideEnd(); // no override: nothing happens
        QCOMPARE(commands->getCanSendId(), 5);
    }

    void overridesNestByOwnerToken()
    {
        // A procedure's override ended while another one inside it still
        // runs: the inner one keeps its target; when it ends, both unwind to
        // the target from before the first.
        RuxoInterface ruxo;
        Commands *commands = ruxo.commands();
        CanForwarding *can = ruxo.canForwarding();
        commands->setSendCan(true, 5);
        const CanForwarding::Token outer = can->begin(true, 3);
        const CanForwarding::Token inner = can->begin(false, 0);
        // Ends the outer override first, out of order. The target must stay with the inner one,
        // which talks to the connected board directly (forwarding off).
        can->end(outer);
        QVERIFY(!commands->getSendCan());
        QVERIFY(ruxo.isIgnoringCanChanges());
        // The last open override has ended, so the session goes back to 5, the target from before
        // the first, and not to the outer one's 3.
        can->end(inner);
        QCOMPARE(commands->getCanSendId(), 5);
        QVERIFY(commands->getSendCan());
        QVERIFY(!ruxo.canTmpOverrideActive());
        QVERIFY(!ruxo.isIgnoringCanChanges());
        // A token that has been used up must not end anything again, or it could cut short an
        // override started later by someone else.
        can->end(inner); // stale: nothing happens
        QCOMPARE(commands->getCanSendId(), 5);

        // The pages' override switched while a probe inside it runs: the
        // probe keeps its target and hands back the new one.
        ruxo.canTmpOverride(true, 3);
        const CanForwarding::Token probe = can->begin(true, 9);
        // The override beneath the probe changes from 3 to 7, but sending stays on 9 until the
        // probe ends. Then 7 takes effect, and ending that one leads back to 5.
        ruxo.canTmpOverride(true, 7);
        QCOMPARE(commands->getCanSendId(), 9);
        can->end(probe);
        QCOMPARE(commands->getCanSendId(), 7);
        ruxo.canTmpOverrideEnd();
        QCOMPARE(commands->getCanSendId(), 5);
    }

    void scanInsideAnOverrideKeepsItsTarget()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.canNode(3);
        board.canNode(7);
        RuxoInterface ruxo;
        prepare(ruxo);
        QVERIFY(connectAndShake(ruxo, board));
        Commands *commands = ruxo.commands();

        ruxo.canTmpOverride(true, 3);
        // The scan finds both nodes although commands are being forwarded to node 3, and it must
        // leave the override as it was: active, with the target still 3.
        QCOMPARE(ruxo.scanCan(), (QList<int>{3, 7}));
        QVERIFY(ruxo.canTmpOverrideActive());
        QVERIFY(ruxo.isIgnoringCanChanges());
        QVERIFY(commands->getSendCan());
        QCOMPARE(commands->getCanSendId(), 3);

        commands->setMcconf(false);
        // A forwarded command is the forward byte, the node's id and then the inner command, so
        // three bytes are enough to recognise a configuration write meant for that node.
        const auto forwardedTo = [&board](int canId) {
            const QByteArray head =
                QByteArray(1, char(COMM_FORWARD_CAN)) + char(canId) + char(COMM_SET_MCCONF);
            for (const QByteArray &payload : std::as_const(board.received)) {
                if (payload.startsWith(head))
                    return true;
            }
            return false;
        };
        QVERIFY(QTest::qWaitFor([&] { return forwardedTo(3); }, 2000));
        QCOMPARE(board.receivedCount(COMM_SET_MCCONF), 0); // none reached the connected board

        ruxo.canTmpOverrideEnd();
        QVERIFY(!commands->getSendCan());
        QVERIFY(!ruxo.canTmpOverrideActive());
        QVERIFY(!ruxo.isIgnoringCanChanges());
    }

    void droppedLinkEndsEveryOverride()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.canNode(3);
        // Version 7.0 makes node 7 recognisable: if the next handshake were still forwarded to it,
        // the minor number below would be 0.
        board.canNode(7).firmware = firmware(7, 0);
        RuxoInterface ruxo;
        prepare(ruxo);
        QVERIFY(connectAndShake(ruxo, board));

        ruxo.canTmpOverride(true, 7);
        QVERIFY(ruxo.isIgnoringCanChanges());
        // The board ends the connection while the override is active, so its owner gets no chance
        // to end it in the usual way.
        board.dropConnection();
        QVERIFY(QTest::qWaitFor([&] { return !ruxo.isPortConnected(); }));
        QVERIFY(!ruxo.canTmpOverrideActive());
        QVERIFY(!ruxo.isIgnoringCanChanges());
        QVERIFY(!ruxo.commands()->getSendCan());

        // The next connection's handshake starts at once (a request every
        // 80 ms), unforwarded, and completes with the connected board.
        board.received.clear();
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QVERIFY(QTest::qWaitFor([&] { return ruxo.isPortConnected(); }));
        QVERIFY(QTest::qWaitFor([&] { return board.receivedCount(COMM_GET_FW_VERSION) >= 1; }, 1000));
        // No request was forwarded, so the dropped override's target has not leaked into the new
        // link.
        QCOMPARE(board.receivedCount(COMM_FORWARD_CAN), 0);
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 2000));
        QCOMPARE(ruxo.getLastFwRxParams().minor, 1);
        ruxo.canTmpOverrideEnd(); // the dropped override's end changes nothing now
        QVERIFY(!ruxo.commands()->getSendCan());
    }

    void closedLinksRequestsHoldNothingBack()
    {
        // The first board never answers a motor configuration read.
        FakeBoard first;
        QVERIFY(first.listen());
        first.board().silence(COMM_GET_MCCONF);
        RuxoInterface ruxo;
        prepare(ruxo);
        QVERIFY(connectAndShake(ruxo, first));
        // This read stays unanswered. If it were still counted as pending after the link closed,
        // the next read would be held back as a repeat of it.
        ruxo.commands()->getMcconf();
        QVERIFY(QTest::qWaitFor([&] { return first.receivedCount(COMM_GET_MCCONF) >= 1; }));
        ruxo.disconnectPort();
        QVERIFY(QTest::qWaitFor([&] { return !ruxo.isPortConnected(); }));

        // The next board answers: its read goes out at once, and the answer
        // fills the motor configuration as the reply to that read.
        FakeBoard second;
        QVERIFY(second.listen());
        // A copy of the session's configuration with one value changed to 77. Only a reply from
        // the second board can bring that number into the session.
        ConfigParams mc;
        mc = *ruxo.mcConfig();
        mc.updateParamDouble(QStringLiteral("l_current_max"), 77);
        VByteArray mcBody;
        mc.serialize(mcBody);
        VByteArray appBody;
        ruxo.appConfig()->serialize(appBody);
        second.board().holdConfigs(mcBody, appBody);
        QVERIFY(connectAndShake(ruxo, second));
        QVERIFY(ruxo.fwRx());
        QSignalSpy updated(ruxo.mcConfig(), &ConfigParams::updated);
        // Counted after the handshake, so that a read made before this point isn't mistaken for
        // the one requested next.
        const int reads = second.receivedCount(COMM_GET_MCCONF);
        ruxo.commands()->getMcconf();
        // The short limit is part of the check: the read has to go out promptly, not after the old
        // request has run out of time.
        QVERIFY(QTest::qWaitFor([&] { return second.receivedCount(COMM_GET_MCCONF) > reads; }, 1000));
        QVERIFY(QTest::qWaitFor([&] { return !updated.isEmpty(); }, 1000));
        QCOMPARE(ruxo.mcConfig()->getParamDouble(QStringLiteral("l_current_max")), 77.0);
    }

    void newForwardingTargetGetsItsOwnHandshake()
    {
        FakeBoard board;
        RuxoInterface ruxo;
        QVERIFY(connectWithNodeBehind(ruxo, board, 5));
        QCOMPARE(ruxo.getLastFwRxParams().minor, 1);

        QSignalSpy fwChanges(&ruxo, &RuxoInterface::fwRxChanged);
        // Set directly and not through an override, so this counts as a real change of target: the
        // accepted firmware is dropped and the handshake runs again through node 5.
        ruxo.commands()->setSendCan(true, 5);
        // Ticking by hand makes the session notice the new target now, so the signal can be
        // checked without waiting.
        ruxo.timerSlot();
        QCOMPARE(fwChanges.count(), 1);
        QCOMPARE(fwChanges.first().first().toBool(), false);
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 3000));
        QCOMPARE(ruxo.getLastFwRxParams().minor, 0); // the node behind answered
        QVERIFY(board.receivedCount(COMM_FORWARD_CAN) >= 1);
    }

    // A procedure that switches the target itself (a batch over the bus)
    // can meet the reply to a firmware request sent to the target before
    // the switch. Nothing in the reply names its sender: taken then, it
    // would make the board the link reaches pass for the controller behind
    // it, and the pages would read configurations from a board that has
    // none. The handshake waits until the procedure gives the target back.
    void firmwareReplyWhileAProcedureHoldsTheTargetWaits()
    {
        FakeBoard board;
        RuxoInterface ruxo;
        QVERIFY(connectWithNodeBehind(ruxo, board, 5));
        // With the link timer held back, requests go out only when the test ticks, so it knows
        // exactly which one is on its way.
        ruxo.findChild<QTimer *>(QStringLiteral("linkTimer"))->blockSignals(true);

        ruxo.commands()->setSendCan(true, 5);
        QSignalSpy sent(ruxo.commands(), &Commands::dataToSend);
        // The forward byte, node id 5 and the firmware request, which is a single zero byte.
        const QByteArray nodeFwRequest = QByteArray::fromHex("220500");
        // Ticks until the first request appears. Two request periods (8 ticks) are enough wherever
        // the tick counter stands, and stopping at once keeps a second request from being sent.
        for (int tick = 0; tick < 2 * RuxoInterface::fwRequestEveryTicks && sent.isEmpty(); ++tick)
            ruxo.timerSlot();
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().first().toByteArray(), nodeFwRequest);
        QVERIFY(!ruxo.fwRx());

        // The procedure takes the target before the node's reply is read.
        QSignalSpy fwChanges(&ruxo, &RuxoInterface::fwRxChanged);
        QSignalSpy replies(ruxo.commands(), &Commands::fwVersionReceived);
        // Announced before the target is switched, so that the switch isn't taken for a new choice
        // of target.
        ruxo.ignoreCanChange(true);
        ruxo.commands()->setSendCan(false, 0);
        // The reply does arrive and is decoded, which makes the next checks meaningful: the
        // session saw it and deliberately left the handshake open.
        QVERIFY(replies.wait(2000));
        QCOMPARE(replies.first().first().value<FW_RX_PARAMS>().minor, 0); // node 5's
        QVERIFY(!ruxo.fwRx());
        QCOMPARE(fwChanges.count(), 0);

        // Given back, the target gets its handshake.
        ruxo.commands()->setSendCan(true, 5);
        ruxo.ignoreCanChange(false);
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The timer is still held back, so the waiting condition does the ticking itself.
                ruxo.timerSlot();
                return ruxo.fwRx();
            },
            3000));
        QCOMPARE(ruxo.getLastFwRxParams().minor, 0);
        QVERIFY(ruxo.commands()->getSendCan());
    }

    void rememberedForwardingTargetIsRestored()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.canNode(5).firmware = firmware(7, 0);
        // A uuid of its own gives the node an identity apart from its version.
        board.canNode(5).firmware.uuid = QByteArray::fromHex("aabbccddeeff001122334455");
        {
            RuxoInterface first;
            prepare(first);
            QVERIFY(connectAndShake(first, board));
            first.commands()->setSendCan(true, 5);
            first.timerSlot();
            // The handshake with the node has to finish before the block ends, since the
            // destructor stores what the session has reached by then.
            QVERIFY(QTest::qWaitFor([&] { return first.fwRx(); }, 3000));
        } // the destructor stores the remembered target

        RuxoInterface second;
        prepare(second);
        QVERIFY(connectAndShake(second, board));
        // Both conditions are needed: the first handshake is with the board, so fwRx() alone could
        // be true before the session has moved on to the remembered node.
        QVERIFY(QTest::qWaitFor([&] { return second.fwRx() && second.commands()->getSendCan(); }, 3000));
        QCOMPARE(second.commands()->getCanSendId(), 5);
        QCOMPARE(second.getLastFwRxParams().minor, 0);

        // With swaps blocked, the board the link reaches is kept.
        RuxoInterface third;
        prepare(third);
        // Set before connecting, because the swap to the remembered node follows right after the
        // handshake.
        third.setBlockFwSwap(true);
        QVERIFY(connectAndShake(third, board));
        // A swap that doesn't happen can't be waited for, so it gets some time to show up before
        // the checks.
        QTest::qWait(100);
        QVERIFY(!third.commands()->getSendCan());
        QCOMPARE(third.getLastFwRxParams().minor, 1);
    }

    void scanFindsTheNodesAndRestoresForwarding()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        board.canNode(3);
        board.canNode(17);
        RuxoInterface ruxo;
        prepare(ruxo);
        QVERIFY(connectAndShake(ruxo, board));
        // The ids come back in ascending order and are kept for getCanDevsLast(); forwarding was
        // off before the scan and is off again after it.
        QCOMPARE(ruxo.scanCan(), (QList<int>{3, 17}));
        QCOMPARE(ruxo.getCanDevsLast(), (QList<int>{3, 17}));
        QVERIFY(!ruxo.commands()->getSendCan());
        QVERIFY(!ruxo.canTmpOverrideActive());
    }

    void probeReplyDoesNotRunTheHandshake()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        // Version 8.0 would switch the session to limited mode if the handshake took the probe's
        // reply for its own.
        board.canNode(12).firmware = firmware(8, 0);
        RuxoInterface ruxo;
        prepare(ruxo);
        QVERIFY(connectAndShake(ruxo, board));
        QSignalSpy fwChanges(&ruxo, &RuxoInterface::fwRxChanged);

        FW_RX_PARAMS node;
        // Waits up to two seconds for the node's reply and returns it only to the caller;
        // forwarding is restored by the time it returns.
        QVERIFY(ruxo.firmwareProbe()->getFwVersionBlockingCan(&node, 12, 2000));
        QCOMPARE(node.major, 8);
        QVERIFY(!ruxo.commands()->getSendCan());
        QVERIFY(!ruxo.commands()->isLimitedMode());
        QCOMPARE(fwChanges.count(), 0);

        // Afterwards replies reach the handshake again (a new link runs it).
        ruxo.disconnectPort();
        QVERIFY(connectAndShake(ruxo, board));
        QVERIFY(ruxo.fwRx());
    }

    void lostLinkIsNoticedAndCanBeReopened()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        RuxoInterface ruxo;
        prepare(ruxo);
        QVERIFY(connectAndShake(ruxo, board));
        QSignalSpy fwChanges(&ruxo, &RuxoInterface::fwRxChanged);
        QSignalSpy linkChanges(&ruxo, &RuxoInterface::portConnectedChanged);
        board.dropConnection();
        // Waits for the signal as well as for the state, so the counts below aren't read between
        // the two.
        QVERIFY(QTest::qWaitFor([&] { return !ruxo.isPortConnected() && linkChanges.count() > 0; }));
        QCOMPARE(fwChanges.count(), 1);
        QCOMPARE(fwChanges.first().first().toBool(), false);

        // The same board takes the second connection, and the handshake has to run anew because
        // the first result was dropped with the link.
        QVERIFY(connectAndShake(ruxo, board));
        QVERIFY(ruxo.fwRx());
    }

    void unknownLayoutLoadsItsParameterFolder()
    {
        // The board answers an app configuration read with the layout of an
        // archived folder: the session loads that folder to read it.
        const QString folder = QStringLiteral("sig-1419669711-464489111");
        // Loads the archived layout separately from the session, to build a reply that the
        // session's current layout can't read.
        ConfigParams archived;
        QVERIFY(archived.loadParamsXml(QStringLiteral(":/res/config/") + folder +
                                       QStringLiteral("/parameters_appconf.xml")));
        VByteArray reply;
        // A reply starts with its command byte, so it must be written before the serialized
        // configuration.
        reply.vbAppendUint8(COMM_GET_APPCONF);
        archived.serialize(reply);

        FakeBoard board;
        QVERIFY(board.listen());
        board.board().answer(COMM_GET_APPCONF, reply);
        RuxoInterface ruxo;
        prepare(ruxo);
        Messages messages(ruxo);
        // Guards the test itself: with equal signatures the reply could be read without loading
        // another folder, and nothing would be tested.
        QVERIFY(ruxo.appConfig()->getSignature() != archived.getSignature());
        QVERIFY(connectAndShake(ruxo, board));

        QSignalSpy read(ruxo.commands(), &Commands::appConfigReadFromDevice);
        ruxo.commands()->getAppConf();
        QVERIFY(read.wait(2000));
        // The session now uses the archived layout, and the status message names the folder it
        // came from.
        QCOMPARE(ruxo.appConfig()->getSignature(), archived.getSignature());
        QVERIFY(messages.hasStatus(QStringLiteral("Using parameter set %1").arg(folder)));
    }

    // The rows lie on both sides of each limit. With a motor current of 60, an absolute maximum of
    // 75 is 1.25 times as much and gives a warning, while 80 is 1.33 times and doesn't. An
    // overmodulation of 1.15 passes and 1.16 doesn't.
    void riskyLimitsAreReportedAfterAWrite_data()
    {
        QTest::addColumn<double>("absMax");
        QTest::addColumn<double>("overmod");
        QTest::addColumn<bool>("warned");
        QTest::newRow("abs max close to motor current") << 75.0 << 1.15 << true;
        QTest::newRow("safe") << 80.0 << 1.15 << false;
        QTest::newRow("overmodulation") << 80.0 << 1.16 << true;
    }

    void riskyLimitsAreReportedAfterAWrite()
    {
        QFETCH(double, absMax);
        QFETCH(double, overmod);
        QFETCH(bool, warned);
        RuxoInterface ruxo;
        prepare(ruxo);
        ConfigParams *mc = ruxo.mcConfig();
        // Every value set here is fixed so that a row's outcome depends on its own two numbers and
        // not on the defaults of the loaded parameter set.
        mc->updateParamDouble(QStringLiteral("l_current_max"), 60, nullptr);
        mc->updateParamDouble(QStringLiteral("l_current_min"), -60, nullptr);
        mc->updateParamDouble(QStringLiteral("l_abs_current_max"), absMax, nullptr);
        mc->updateParamBool(QStringLiteral("l_slow_abs_current"), false, nullptr);
        if (mc->hasParam(QStringLiteral("foc_overmod_factor")))
            mc->updateParamDouble(QStringLiteral("foc_overmod_factor"), overmod, nullptr);
        Messages messages(ruxo);
        // The signal is emitted directly, so no board is needed. With false the check must stay
        // silent even for risky values; with true it runs.
        Q_EMIT ruxo.commands()->mcConfigWriteSent(false);
        QVERIFY(messages.dialogTitles.isEmpty());
        Q_EMIT ruxo.commands()->mcConfigWriteSent(true);
        QCOMPARE(messages.dialogTitles.contains(QStringLiteral("Potential Configuration Issues")), warned);
    }

    void reconnectWithoutStoredKindAsksForAManualConnection()
    {
        RuxoInterface ruxo;
        Messages messages(ruxo);
        // With empty settings there is no kind of connection to repeat, so the call returns false
        // at once and asks the user with a single dialog.
        QVERIFY(!ruxo.reconnectLastPort());
        QCOMPARE(messages.dialogTitles, QStringList{QStringLiteral("Reconnect")});
    }
};

// No window is needed: dialogs reach the tests as signals, and a QCoreApplication supplies the
// event loop for sockets and timers.
QTEST_GUILESS_MAIN(TestRuxoInterface)
#include "tst_ruxointerface.moc"
