/*
 * Checks that a repeated request is held back until its reply arrives or its wait runs out. Every
 * test makes its own Commands, issues requests, feeds replies through processPacket and lets time
 * pass with tick(), then compares what was sent. Waits are kept per kind of request and per
 * target, and related requests share one. Replies name no sender, so the order of the requests
 * decides which target a reply frees.
 */
#include "commandsspy.h"

#include "commands/commands.h"

#include <QTimer>
#include <QtTest>

#include <functional>

using Request = std::function<void(Commands &)>;
// Lets a callable be stored in a test data column, which holds its values as QVariant.
Q_DECLARE_METATYPE(Request)

class TestCommandsGuards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void guardedRequestWaitsForReplyOrTimer_data();
    void guardedRequestWaitsForReplyOrTimer();
    void requestsSharingACounterBlockEachOther();
    void canPingTimesOutOnce();
    void customConfigGuardsPerIndex();
    void guardsArePerTarget();
    void eachTargetRunsOutOnItsOwn();
    void replyNobodyWaitsForHasNoTarget();
    void unguardedRequestsRepeat();
    void requestTimerRunsWhileRequestsWait();

private:
    // Calls the slot directly. The tests never enter the event loop, so the real timer adds no
    // ticks and the counts are exact.
    static void tick(Commands &c, int times)
    {
        for (int i = 0; i < times; i++)
            c.timerSlot();
    }
};

void TestCommandsGuards::guardedRequestWaitsForReplyOrTimer_data()
{
    QTest::addColumn<Request>("call");
    QTest::addColumn<QByteArray>("reply");

    // Each reply is only its id byte. A guard has to be released by the id even when the body is
    // missing, or a short reply would block the request until the wait ends.
    auto row = [](const char *name, Request call, const char *reply) {
        QTest::newRow(name) << call << bytes(reply);
    };
    row(
        "firmware version", [](Commands &c) { c.getFwVersion(); }, "00");
    row(
        "values", [](Commands &c) { c.getValues(); }, "04");
    row(
        "setup values", [](Commands &c) { c.getValuesSetup(); }, "2f");
    row(
        "IMU", [](Commands &c) { c.getImuData(0xffff); }, "41");
    row(
        "decoded PPM", [](Commands &c) { c.getDecodedPpm(); }, "1f");
    row(
        "decoded ADC", [](Commands &c) { c.getDecodedAdc(); }, "20");
    row(
        "decoded nunchuk", [](Commands &c) { c.getDecodedChuk(); }, "21");
    row(
        "motor configuration", [](Commands &c) { c.getMcconf(); }, "0e");
    row(
        "app configuration", [](Commands &c) { c.getAppConf(); }, "11");
    row(
        "BMS", [](Commands &c) { c.bmsGetValues(); }, "60");
    row(
        "statistics", [](Commands &c) { c.getStats(1); }, "80");
    row(
        "Lisp statistics", [](Commands &c) { c.lispGetStats(true); }, "86");
}

// The count rises in three places: on the first call, after the full wait, and after the reply.
// All other calls fall into a wait and must send nothing.
void TestCommandsGuards::guardedRequestWaitsForReplyOrTimer()
{
    QFETCH(Request, call);
    QFETCH(QByteArray, reply);

    Commands c;
    QSignalSpy sent(&c, &Commands::dataToSend);
    call(c);
    call(c);
    QCOMPARE(sent.size(), 1);

    // 99 ticks still hold it; the hundredth releases it.
    tick(c, RequestGuards::inFlightTicks - 1);
    call(c);
    QCOMPARE(sent.size(), 1);
    tick(c, 1);
    call(c);
    QCOMPARE(sent.size(), 2);

    // A reply releases it at once.
    c.processPacket(reply);
    call(c);
    QCOMPARE(sent.size(), 3);
}

// Seven calls give three payloads, because the selective, stored and default variants wait on the
// same counter as their plain request. The first call of each group wins.
void TestCommandsGuards::requestsSharingACounterBlockEachOther()
{
    Commands c;
    SentPayloads sent(&c);
    c.getValues();
    c.getValuesSelective(1);
    c.getValuesSetup();
    c.getValuesSetupSelective(1);
    c.getMcconfStored();
    c.getMcconf();
    c.getMcconfDefault();
    QCOMPARE(sent.hex(), QStringList({"04", "2f", "0e 01"}));

    // The request sent was 04, but the selective reply 32 frees the shared counter too.
    c.processPacket(bytes("32 00000000"));
    c.getValuesSelective(1);
    // The argument 1 travels as four bytes, highest first.
    QCOMPARE(sent.hex(), QStringList({"32 00 00 00 01"}));
}

// A ping has its own wait, canPingTicks. Running out is reported through the signal that also
// carries the answer, with an empty list and true, so a listener always hears the end of a ping.
void TestCommandsGuards::canPingTimesOutOnce()
{
    Commands c;
    QSignalSpy sent(&c, &Commands::dataToSend);
    QSignalSpy ping(&c, &Commands::pingCanRx);

    c.pingCan();
    c.pingCan();
    QCOMPARE(sent.size(), 1);

    tick(c, RequestGuards::canPingTicks - 1);
    QCOMPARE(ping.size(), 0);
    c.pingCan();
    QCOMPARE(sent.size(), 1);

    QTest::ignoreMessage(QtWarningMsg, "CAN ping timed out");
    tick(c, 1);
    QCOMPARE(ping.size(), 1);
    QCOMPARE(ping.at(0), QVariantList({QVariant::fromValue(QList<int>()), true}));
    // Twice the wait again, to show that the time-out does not repeat.
    tick(c, 2 * RequestGuards::canPingTicks);
    QCOMPARE(ping.size(), 1);

    // Answered in time: no time-out report.
    c.pingCan();
    c.processPacket(bytes("3e 05"));
    // One tick beyond the wait: had the reply not stopped the count, a third signal would show up.
    tick(c, RequestGuards::canPingTicks + 1);
    QCOMPARE(ping.size(), 2);
    QCOMPARE(ping.at(1).at(1).toBool(), false);
}

// Each configuration index has its own guard, shared by the plain, default and stored reads of
// that index. The second call is therefore held back, while index 0 goes out at once.
void TestCommandsGuards::customConfigGuardsPerIndex()
{
    Commands c;
    SentPayloads sent(&c);
    QSignalSpy stored(&c, &Commands::customConfigStoredRx);

    c.customConfigGet(1, false);
    c.customConfigGet(1, true);
    c.customConfigGet(0, false);
    QCOMPARE(sent.hex(), QStringList({"5d 01", "5d 00"}));

    // 5e answers with another id than the 5d that was sent, but for the same index, and frees it.
    c.processPacket(bytes("5e 01"));
    c.customConfigGetStored(1);
    QCOMPARE(sent.hex(), QStringList({"5d 01 01"}));

    // A plain reply answers the pending stored read with "not stored".
    c.processPacket(bytes("5d 01 aa"));
    QCOMPARE(stored.size(), 1);
    // The aa from the reply is not passed on, since these are not the stored values.
    QCOMPARE(stored.at(0), QVariantList({1, false, QByteArray()}));

    // A stored read that runs out is forgotten: a late plain reply says nothing.
    c.customConfigGetStored(1);
    // Without this the later plain reply would be taken for an answer to the stored read.
    tick(c, RequestGuards::inFlightTicks);
    c.processPacket(bytes("5d 01 aa"));
    QCOMPARE(stored.size(), 1);
}

void TestCommandsGuards::guardsArePerTarget()
{
    Commands c;
    SentPayloads sent(&c);
    QList<int> answered;
    connect(&c, &Commands::valuesReceived, &c, [&] { answered.append(c.replyTarget()); });

    c.getValues(); // the connected controller
    c.setSendCan(true, 3);
    c.getValues(); // not held back by the connected controller's read
    // Held back by the read just sent to node 3: the shared counter still applies within one
    // target.
    c.getValuesSelective(1);
    c.setSendCan(true, 7);
    c.getValues();
    QCOMPARE(sent.hex(), QStringList({"04", "22 03 04", "22 07 04"}));

    // Replies come in the order of their requests; each frees its own target.
    c.processPacket(bytes("04"));
    c.setSendCan(false);
    c.getValues();
    c.setSendCan(true, 3);
    c.getValues();
    QCOMPARE(sent.hex(), QStringList({"04"}));
    // The oldest 04 still awaited is now node 3's, because the connected controller's new read was
    // sent after those of nodes 3 and 7.
    c.processPacket(bytes("04"));
    c.getValues();
    QCOMPARE(sent.hex(), QStringList({"22 03 04"}));
    QCOMPARE(answered, QList<int>({RequestGuards::connectedTarget, 3}));

    // Node 7 is still waited for; the other kinds are free everywhere.
    c.setSendCan(true, 7);
    c.getValues();
    c.getValuesSetup();
    QCOMPARE(sent.hex(), QStringList({"22 07 2f"}));
}

// The two waits start half a period apart. With 100 ticks, the connected controller is free at
// tick 100 and node 3 at tick 150; a single common counter would free both together.
void TestCommandsGuards::eachTargetRunsOutOnItsOwn()
{
    Commands c;
    SentPayloads sent(&c);
    c.getMcconf();
    tick(c, RequestGuards::inFlightTicks / 2);
    c.setSendCan(true, 3);
    c.getMcconf();
    QCOMPARE(sent.hex(), QStringList({"0e", "22 03 0e"}));

    tick(c, RequestGuards::inFlightTicks / 2);
    // Still addressed to node 3, whose wait is only half over, so just the call after
    // setSendCan(false) sends.
    c.getMcconf();
    c.setSendCan(false);
    c.getMcconf();
    QCOMPARE(sent.hex(), QStringList({"0e"}));
    tick(c, RequestGuards::inFlightTicks / 2);
    c.setSendCan(true, 3);
    c.getMcconf();
    QCOMPARE(sent.hex(), QStringList({"22 03 0e"}));
}

// The second reply is still delivered, but no request is left to name its sender. It must be
// marked unknown and not be credited to node 5 merely because CAN sending still points there.
void TestCommandsGuards::replyNobodyWaitsForHasNoTarget()
{
    Commands c;
    QList<int> answered;
    connect(&c, &Commands::valuesSetupReceived, &c, [&] { answered.append(c.replyTarget()); });
    c.setSendCan(true, 5);
    c.getValuesSetup();
    c.processPacket(bytes("2f"));
    c.processPacket(bytes("2f"));
    QCOMPARE(answered, QList<int>({5, RequestGuards::unknownTarget}));
    QCOMPARE(c.replyTarget(), RequestGuards::unknownTarget);
}

// Six calls, six payloads: these requests are never held back, even when the same one is already
// waiting.
void TestCommandsGuards::unguardedRequestsRepeat()
{
    Commands c;
    QSignalSpy sent(&c, &Commands::dataToSend);
    c.getGnss(1);
    c.getGnss(1);
    c.getNetStatus();
    c.getNetStatus();
    c.checkMcConfig();
    c.checkMcConfig();
    QCOMPARE(sent.size(), 6);
}

void TestCommandsGuards::requestTimerRunsWhileRequestsWait()
{
    // The guards count down on a 10 ms timer that runs while a request waits
    // for its reply (also while no link is open), and not at all otherwise.
    Commands c;
    // Commands creates the timer as its own child and does not expose it, so it is looked up
    // through the object tree.
    const QList<QTimer *> timers = c.findChildren<QTimer *>();
    QCOMPARE(timers.size(), 1);
    QTimer *timer = timers.at(0);
    QVERIFY(!timer->isActive());

    c.getValuesSetup();
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), RequestGuards::tickMs);
    c.getImuData(0xffff);
    c.processPacket(bytes("2f"));
    QVERIFY(timer->isActive()); // the IMU request still waits
    c.processPacket(bytes("41"));
    QVERIFY(!timer->isActive());

    // Runs out: the timer stops with the last request it counted down.
    c.getFwVersion();
    tick(c, RequestGuards::inFlightTicks - 1);
    QVERIFY(timer->isActive());
    tick(c, 1);
    QVERIFY(!timer->isActive());

    // Unguarded requests whose reply is expected count down as well.
    c.checkMcConfig();
    // checkMcConfig is never held back, but its pending check has to expire, so it needs the timer
    // as well.
    QVERIFY(timer->isActive());
    tick(c, RequestGuards::inFlightTicks);
    QVERIFY(!timer->isActive());
}

QTEST_MAIN(TestCommandsGuards)
#include "tst_commandsguards.moc"
