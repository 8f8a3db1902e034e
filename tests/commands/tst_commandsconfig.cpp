/*
 * Drives a Commands object that has no link: tests call its read and write methods, look at the
 * signals and payloads it emits, and hand it made-up replies through processPacket. init() binds
 * one motor and one app set to a new Commands, and reply() turns the controller's copies into
 * packets. Time passes only through direct calls of timerSlot, so nothing waits for a real clock.
 * Order matters throughout: a reply is matched against the requests outstanding when it arrives,
 * and a spy sees only what is emitted after it was created.
 */
#include "commandsspy.h"

#include "../config/layoutbuilder.h"

#include "commands/commands.h"
#include "config/configparams.h"

#include <QtTest>

// A motor set with the calibration mode, one offset and a current limit, and
// an app set with one parameter; the controller side is a second copy.
class TestCommandsConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writeSendsTwiceAndAnnounces();
    void writeCopiesTravelTogether();
    void writeWithoutBoundSetSendsNothing();
    void writeCheckHonoursOffsetCalibration_data();
    void writeCheckHonoursOffsetCalibration();
    void writeCheckForgottenWithItsGuard();
    void readFillsTheBoundSet();
    void defaultReadNeverAnswersStoredRead();
    void storedReadUsesACopy();
    void storedReadTakesEveryValueDuringASingleValueRead();
    void plainReplyAnswersPendingStoredRead();
    void storedReadOfOneTargetIsNotAnsweredByAnother();
    void writeCheckBelongsToItsTarget();
    void acknowledgementsGoToTheOldestOwedCopy();
    void writeReportedOnlyForAWriteSent_data();
    void writeReportedOnlyForAWriteSent();
    void resolverIsAskedForAnotherLayout();
    void unreadableLayoutFails();
    void unboundReplyOnlyReleasesTheGuard();
    void editorRefreshSendsRead();
    void customConfigSetSerialisesTheSet();
    void customConfigIndexMustFitItsByte();

private:
    static void buildMotor(ConfigParams &set);
    static void buildApp(ConfigParams &set);
    QByteArray reply(int id, ConfigParams &set) const;

    Commands *mCommands = nullptr;
    ConfigParams *mMotor = nullptr;
    ConfigParams *mApp = nullptr;
    ConfigParams *mDeviceMotor = nullptr;
    ConfigParams *mDeviceApp = nullptr;
};

// Both motor sets must come from this one layout. A reply whose signature differs from that of the
// bound set goes to the resolver or is refused, and the value checks would then never be reached.
void TestCommandsConfig::buildMotor(ConfigParams &set)
{
    QVERIFY(LayoutBuilder()
                .add("foc_offsets_cal_mode", CFG_T_INT, CFG_TX_UINT8)
                .add("foc_offsets_voltage__1", CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO)
                .add("l_current_max", CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO)
                .build(set));
}

void TestCommandsConfig::buildApp(ConfigParams &set)
{
    QVERIFY(LayoutBuilder().add("app_to_use", CFG_T_INT, CFG_TX_UINT8).build(set));
}

// A packet is one id byte followed by the serialised set. A write has the same form under its own
// id, so reply(13, set) also yields the payload expected from setMcconf.
QByteArray TestCommandsConfig::reply(int id, ConfigParams &set) const
{
    VByteArray vb;
    vb.vbAppendUint8(quint8(id));
    set.serialize(vb);
    return vb;
}

// Runs before each test function, so guards, pending checks and owed acknowledgements of one test
// cannot reach the next.
void TestCommandsConfig::init()
{
    mCommands = new Commands;
    mMotor = new ConfigParams;
    mApp = new ConfigParams;
    mDeviceMotor = new ConfigParams;
    mDeviceApp = new ConfigParams;
    buildMotor(*mMotor);
    buildMotor(*mDeviceMotor);
    buildApp(*mApp);
    buildApp(*mDeviceApp);
    // Binding hands over plain pointers and the tests keep ownership. Later reads through mMotor
    // and mApp therefore see what a reply wrote.
    mCommands->setMcConfig(mMotor);
    mCommands->setAppConfig(mApp);
}

void TestCommandsConfig::cleanup()
{
    // Commands goes first, so the sets bound to it still exist while it is destroyed.
    delete mCommands;
    delete mMotor;
    delete mApp;
    delete mDeviceMotor;
    delete mDeviceApp;
}

// A write goes out as two identical copies but is announced once, and the announcement carries the
// argument of setMcconf. With true, a read (0e) follows the copies to fetch what the controller
// took over.
void TestCommandsConfig::writeSendsTwiceAndAnnounces()
{
    mMotor->updateParamDouble("l_current_max", 60);
    SentPayloads sent(mCommands);
    QSignalSpy writeSent(mCommands, &Commands::mcConfigWriteSent);

    mCommands->setMcconf(false);
    const QStringList payloads = sent.hex();
    QCOMPARE(payloads.size(), 2);
    QCOMPARE(payloads.at(0), payloads.at(1));
    QVERIFY(payloads.at(0).startsWith("0d"));
    QCOMPARE(payloads.at(0), QString::fromLatin1(reply(13, *mMotor).toHex(' ')));
    QCOMPARE(writeSent.size(), 1);
    QCOMPARE(writeSent.at(0).at(0).toBool(), false);

    mCommands->setMcconf(true);
    // The earlier hex() call emptied the record, so the three payloads are the two copies of this
    // write and its check.
    QStringList checked = sent.hex();
    QCOMPARE(checked.size(), 3);
    QCOMPARE(checked.at(2), QString("0e"));
    QCOMPARE(writeSent.at(1).at(0).toBool(), true);

    QSignalSpy appSent(mCommands, &Commands::appConfigWriteSent);
    mCommands->setAppConf();
    mCommands->setAppConfNoStore();
    checked = sent.hex();
    QCOMPARE(checked.size(), 4);
    QVERIFY(checked.at(0).startsWith("10") && checked.at(2).startsWith("95"));
    // The two app writes sent four payloads between them, yet only one of the writes is announced
    // by this signal.
    QCOMPARE(appSent.size(), 1);
}

void TestCommandsConfig::writeCopiesTravelTogether()
{
    // The two copies of a write are bracketed as one burst; the write check
    // that follows goes on its own.
    QStringList events;
    // Both signals append to one list because the order between brackets and payloads is what
    // counts; two separate spies would lose it.
    connect(mCommands, &Commands::sendBurst, this,
            [&events](bool begins) { events << (begins ? QStringLiteral("(") : QStringLiteral(")")); });
    // The id byte is enough to tell the payloads apart and keeps the expected lists short.
    connect(mCommands, &Commands::dataToSend, this,
            [&events](const QByteArray &payload) { events << QString::fromLatin1(payload.left(1).toHex()); });

    mCommands->setMcconf(true);
    QCOMPARE(events, QStringList({"(", "0d", "0d", ")", "0e"}));

    events.clear();
    mCommands->setAppConfNoStore();
    QCOMPARE(events, QStringList({"(", "95", "95", ")"}));
}

// With no set bound, or a null one passed in, there is nothing to serialise. The write must end
// before any payload or announcement, or a listener would wait for a write that never left.
void TestCommandsConfig::writeWithoutBoundSetSendsNothing()
{
    Commands unbound;
    QSignalSpy sent(&unbound, &Commands::dataToSend);
    QSignalSpy writeSent(&unbound, &Commands::mcConfigWriteSent);
    unbound.setMcconf(true);
    unbound.setAppConf();
    unbound.setAppConfNoStore();
    unbound.customConfigSet(0, nullptr);
    QCOMPARE(sent.size(), 0);
    QCOMPARE(writeSent.size(), 0);
}

void TestCommandsConfig::writeCheckHonoursOffsetCalibration_data()
{
    QTest::addColumn<int>("calMode");
    // Names of the parameters the check is expected to report as not taken over.
    QTest::addColumn<QStringList>("notSet");
    QTest::newRow("offsets recalibrated") << 1 << QStringList();
    QTest::newRow("offsets kept") << 2 << QStringList{"foc_offsets_voltage__1"};
}

// The reply differs from the written set in the offset alone: 0.5 was written and 0.25 comes back.
// In mode 1 the controller is expected to find its own offsets, so the difference is left out and
// the list is empty. In mode 2 the written offset should have been kept, so its name is reported.
void TestCommandsConfig::writeCheckHonoursOffsetCalibration()
{
    QFETCH(int, calMode);
    QFETCH(QStringList, notSet);

    mMotor->updateParamInt("foc_offsets_cal_mode", calMode);
    // Must be set before the write, since the check compares the reply with the values that were
    // sent.
    mMotor->updateParamDouble("foc_offsets_voltage__1", 0.5);
    QSignalSpy result(mCommands, &Commands::mcConfigCheckResult);
    mCommands->setMcconf(true);

    // The controller kept its own offset.
    mDeviceMotor->updateParamInt("foc_offsets_cal_mode", calMode);
    mDeviceMotor->updateParamDouble("foc_offsets_voltage__1", 0.25);
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.at(0).at(0).toStringList(), notSet);

    // Only once.
    mCommands->processPacket(reply(14, *mDeviceMotor));
    // The first reply used up the check, so an identical second one counts as an ordinary read.
    QCOMPARE(result.size(), 1);
}

// A check must not outlive the wait for its reply. If it did, a read made much later would be
// compared with an old write and reported as its result.
void TestCommandsConfig::writeCheckForgottenWithItsGuard()
{
    QSignalSpy result(mCommands, &Commands::mcConfigCheckResult);
    mCommands->getMcconf(); // holds the motor configuration guard
    mCommands->checkMcConfig();
    // Each call stands for one timer tick, so this loop lets the whole wait run out without a
    // reply.
    for (int i = 0; i < RequestGuards::inFlightTicks; i++)
        mCommands->timerSlot();
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(result.size(), 0);

    // Also a check sent on its own is forgotten after a second of silence.
    mCommands->checkMcConfig();
    for (int i = 0; i < RequestGuards::inFlightTicks; i++)
        mCommands->timerSlot();
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(result.size(), 0);
}

// Ids 14 and 17 are the plain replies for the motor and app sets. No request goes out first: such
// a reply fills the bound set even when nobody waits for it, and one reply raises each signal
// exactly once.
void TestCommandsConfig::readFillsTheBoundSet()
{
    QSignalSpy fromDevice(mCommands, &Commands::mcConfigFromDevice);
    QSignalSpy readFromDevice(mCommands, &Commands::mcConfigReadFromDevice);
    QSignalSpy updated(mMotor, &ConfigParams::updated);
    QSignalSpy appFromDevice(mCommands, &Commands::appConfigFromDevice);

    mDeviceMotor->updateParamDouble("l_current_max", 42);
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(mMotor->getParamDouble("l_current_max"), 42.0);
    QCOMPARE(fromDevice.size(), 1);
    QCOMPARE(readFromDevice.size(), 1);
    QCOMPARE(updated.size(), 1);

    mDeviceApp->updateParamInt("app_to_use", 3);
    mCommands->processPacket(reply(17, *mDeviceApp));
    QCOMPARE(mApp->getParamInt("app_to_use"), 3);
    QCOMPARE(appFromDevice.size(), 1);
}

// Id 15 answers a read of the default values. Arriving while a stored read waits, it must neither
// be taken for the stored values nor be announced as the controller's current configuration.
void TestCommandsConfig::defaultReadNeverAnswersStoredRead()
{
    QSignalSpy fromDevice(mCommands, &Commands::mcConfigFromDevice);
    QSignalSpy stored(mCommands, &Commands::mcConfigStoredRx);
    mCommands->getMcconfStored();
    mCommands->processPacket(reply(15, *mDeviceMotor));
    QCOMPARE(fromDevice.size(), 0);
    QCOMPARE(stored.size(), 0);
}

// Reply 170 carries stored values, which may differ from those being edited. The 5 it brings lands
// in appConfigStored(), while the bound set keeps its 1, so comparing with the stored
// configuration never overwrites edits.
void TestCommandsConfig::storedReadUsesACopy()
{
    QSignalSpy stored(mCommands, &Commands::appConfigStoredRx);
    mApp->updateParamInt("app_to_use", 1);
    mDeviceApp->updateParamInt("app_to_use", 5);
    mCommands->getAppConfStored();
    mCommands->processPacket(reply(170, *mDeviceApp));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).at(0).toBool(), true);
    QCOMPARE(mApp->getParamInt("app_to_use"), 1);
    QCOMPARE(mCommands->appConfigStored()->getParamInt("app_to_use"), 5);

    // The stored read released its guard.
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    mCommands->getAppConf();
    QCOMPARE(sent.size(), 1);
}

// setUpdateOnly limits the next read of a set to one parameter. That limit belongs to the bound
// set alone: applied to the stored copy, it would let the 42 through but leave the calibration
// mode at its old value instead of 3.
void TestCommandsConfig::storedReadTakesEveryValueDuringASingleValueRead()
{
    mCommands->getMcconfStored();
    // An editor asks for one value while the stored read is in flight.
    mMotor->setUpdateOnly(QStringLiteral("l_current_max"));
    mDeviceMotor->updateParamDouble("l_current_max", 42);
    mDeviceMotor->updateParamInt("foc_offsets_cal_mode", 3);
    mCommands->processPacket(reply(169, *mDeviceMotor));
    QCOMPARE(mCommands->mcConfigStored()->getParamDouble("l_current_max"), 42.0);
    QCOMPARE(mCommands->mcConfigStored()->getParamInt("foc_offsets_cal_mode"), 3);
    // The editor's own read is still to come.
    QCOMPARE(mMotor->getUpdateOnly(), QStringLiteral("l_current_max"));
}

// A plain reply (14) to a stored read is reported with false, which tells the caller that no
// stored values came. That report ends the wait, so a second plain reply adds no further one.
void TestCommandsConfig::plainReplyAnswersPendingStoredRead()
{
    QSignalSpy stored(mCommands, &Commands::mcConfigStoredRx);
    mCommands->getMcconfStored();
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).at(0).toBool(), false);
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(stored.size(), 1);
}

void TestCommandsConfig::storedReadOfOneTargetIsNotAnsweredByAnother()
{
    QList<QPair<int, bool>> stored;
    // replyTarget() describes the reply being processed, so it is read inside the slot, together
    // with the flag, and not after processPacket has returned.
    connect(mCommands, &Commands::mcConfigStoredRx, mCommands, [&](bool isStored) {
        stored.append({mCommands->replyTarget(), isStored});
    });
    SentPayloads sent(mCommands);

    mCommands->getMcconf();
    mCommands->setSendCan(true, 3);
    mCommands->getMcconfStored();
    // With CAN sending on, 22 and the node id are put in front of the command: 0e 01 for node 3
    // becomes 22 03 0e 01. It is not held back by the read still waiting at the connected
    // controller, because guards are kept per target.
    QCOMPARE(sent.hex(), QStringList({"0e", "22 03 0e 01"}));

    // The connected controller's plain reply says nothing about node 3's stored read.
    mDeviceMotor->updateParamDouble("l_current_max", 41);
    // Two requests wait here and the packet names no sender. It goes to the older one, the
    // connected controller's read, so 41 lands in the bound set.
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QVERIFY(stored.isEmpty());
    QCOMPARE(mMotor->getParamDouble("l_current_max"), 41.0);

    mDeviceMotor->updateParamDouble("l_current_max", 43);
    // Now only node 3 is waited for. Its 43 goes into the stored copy and the bound set keeps the
    // 41 from the reply before.
    mCommands->processPacket(reply(169, *mDeviceMotor));
    QCOMPARE(stored, (QList<QPair<int, bool>>{{3, true}}));
    QCOMPARE(mCommands->mcConfigStored()->getParamDouble("l_current_max"), 43.0);
    QCOMPARE(mMotor->getParamDouble("l_current_max"), 41.0);
}

// The read and the check both wait for id 14, and the reply does not say which controller sent it.
// Only the order of the requests tells them apart; giving the first reply to the check would
// compare node 3's write with the values of another controller.
void TestCommandsConfig::writeCheckBelongsToItsTarget()
{
    QSignalSpy result(mCommands, &Commands::mcConfigCheckResult);
    mCommands->getMcconf(); // a read of the connected controller in flight
    mCommands->setSendCan(true, 3);
    mCommands->setMcconf(true);

    // The first reply answers the connected controller's read: no check.
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(result.size(), 0);
    mCommands->processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(result.size(), 1);
}

// An acknowledgement is only an id byte, so it is credited to the oldest write of that kind with a
// copy outstanding. Two motor writes and one app write owe four times 0d and twice 10.
void TestCommandsConfig::acknowledgementsGoToTheOldestOwedCopy()
{
    QSignalSpy acknowledged(mCommands, &Commands::configWriteAcknowledged);
    QSignalSpy overdue(mCommands, &Commands::configWriteOverdue);
    mCommands->setMcconf(false);
    // Read straight after the write, because the next write replaces it. The ids rise from write
    // to write, across motor and app sets alike.
    const int first = mCommands->lastConfigWrite();
    mCommands->setMcconf(false);
    const int second = mCommands->lastConfigWrite();
    mCommands->setAppConf();
    const int app = mCommands->lastConfigWrite();
    QVERIFY(first < second && second < app);

    // The second acknowledgement is owed to the first write, not the second.
    for (int i = 0; i < 3; i++)
        mCommands->processPacket(bytes("0d"));
    // The three 0d before it went to first, first and second. The 10 goes to the app write
    // although a motor copy is still owed, since each kind has its own order.
    mCommands->processPacket(bytes("10"));
    QCOMPARE(acknowledged.size(), 4);
    QCOMPARE(acknowledged.at(1).at(0).toInt(), first);
    QCOMPARE(acknowledged.at(2).at(0).toInt(), second);
    QCOMPARE(acknowledged.at(3).at(0).toInt(), app);

    // The copies still owed are given up together, once.
    for (int i = 0; i < RequestGuards::writeAckTicks - 1; i++)
        mCommands->timerSlot();
    QCOMPARE(overdue.size(), 0);
    mCommands->timerSlot();
    // One copy of the second motor write and one of the app write were left. The first write had
    // both of its copies acknowledged and is not reported.
    QCOMPARE(overdue.size(), 2);
    QCOMPARE(overdue.at(0).at(0).toInt(), second);
    QCOMPARE(overdue.at(1).at(0).toInt(), app);
    // Comes too late: the copy it would have matched was given up, so nothing is credited.
    mCommands->processPacket(bytes("0d"));
    QCOMPARE(acknowledged.size(), 4);
}

void TestCommandsConfig::writeReportedOnlyForAWriteSent_data()
{
    QTest::addColumn<QString>("write"); // what was sent before: "motor", "app", "appNoStore" or none
    QTest::addColumn<bool>("givenUp");  // the write's acknowledgements ran out first
    QTest::addColumn<QByteArray>("ack");
    QTest::addColumn<QString>("reported"); // the acknowledgement's text, none when nothing is said
    QTest::addColumn<int>("motorFromDevice");
    QTest::addColumn<int>("appFromDevice");

    QTest::newRow("motor written") << "motor" << false << bytes("0d") << "Motor config write OK" << 1 << 0;
    QTest::newRow("app written") << "app" << false << bytes("10") << "App config write OK" << 0 << 1;
    // The acknowledgement of a no-store write is reported as text, but does not make the app set
    // count as the controller's, hence the zero in the last column.
    QTest::newRow("app set") << "appNoStore" << false << bytes("95") << "App config set OK" << 0 << 0;
    QTest::newRow("motor not sent") << "" << false << bytes("0d") << "" << 0 << 0;
    QTest::newRow("app not sent") << "" << false << bytes("10") << "" << 0 << 0;
    QTest::newRow("app set not sent") << "" << false << bytes("95") << "" << 0 << 0;
    // Same packet as in the first row. The ticks let before it make the difference: the write is
    // no longer owed anything.
    QTest::newRow("motor given up") << "motor" << true << bytes("0d") << "" << 0 << 0;
}

// A controller acknowledges writes this session did not send (another tool on
// the bridge, its own script): only an acknowledgement owed to a write sent
// here says a configuration was written, or takes the set for the
// controller's.
void TestCommandsConfig::writeReportedOnlyForAWriteSent()
{
    QFETCH(QString, write);
    QFETCH(bool, givenUp);
    QFETCH(QByteArray, ack);
    QFETCH(QString, reported);
    QFETCH(int, motorFromDevice);
    QFETCH(int, appFromDevice);

    if (write == QLatin1String("motor"))
        mCommands->setMcconf(false);
    else if (write == QLatin1String("app"))
        mCommands->setAppConf();
    else if (write == QLatin1String("appNoStore"))
        mCommands->setAppConfNoStore();
    // Does nothing unless the row asks for it, since givenUp is part of the loop condition.
    for (int i = 0; givenUp && i < RequestGuards::writeAckTicks; i++)
        mCommands->timerSlot();

    // The spies are created after the write and the ticks, so they count only what the
    // acknowledgement itself causes.
    QSignalSpy acks(mCommands, &Commands::ackReceived);
    QSignalSpy motor(mCommands, &Commands::mcConfigFromDevice);
    QSignalSpy app(mCommands, &Commands::appConfigFromDevice);
    mCommands->processPacket(ack);
    // An empty text in the row means that no signal is expected at all, not a signal with an empty
    // text.
    QCOMPARE(acks.size(), reported.isEmpty() ? 0 : 1);
    if (!reported.isEmpty())
        QCOMPARE(acks.first().first().toString(), reported);
    QCOMPARE(motor.size(), motorFromDevice);
    QCOMPARE(app.size(), appFromDevice);
}

void TestCommandsConfig::resolverIsAskedForAnotherLayout()
{
    // The controller runs a layout with one more parameter.
    ConfigParams other;
    QVERIFY(LayoutBuilder()
                .add("foc_offsets_cal_mode", CFG_T_INT, CFG_TX_UINT8)
                .add("foc_offsets_voltage__1", CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO)
                .add("l_current_max", CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO)
                .add("l_current_min", CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO)
                .build(other));
    other.updateParamDouble("l_current_min", -7);
    // Checked first because the resolver is asked only when the signatures differ; with equal ones
    // the rest would test nothing.
    QVERIFY(other.getSignature() != mMotor->getSignature());

    QList<QPair<bool, unsigned int>> calls;
    // The resolver gets the kind of set, true for the motor set, and the signature found in the
    // reply. It changes the bound object in place, so the pointer held by Commands stays good and
    // the reply can then be read with the new layout.
    mCommands->setConfigResolver([&](bool isMc, unsigned int signature) {
        calls.append({isMc, signature});
        *mMotor = other; // what the session's resolver does: load that layout
    });
    QSignalSpy failed(mCommands, &Commands::deserializeConfigFailed);
    mCommands->processPacket(reply(14, other));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0), qMakePair(true, other.getSignature()));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(mMotor->getParamDouble("l_current_min"), -7.0);

    // Same layout: no call.
    mCommands->processPacket(reply(14, other));
    QCOMPARE(calls.size(), 1);
}

// No resolver is set, so a reply of a foreign layout cannot be read. It has to be refused as a
// whole: the failure is announced, the bound set keeps its 33, and neither the set nor Commands
// reports new values.
void TestCommandsConfig::unreadableLayoutFails()
{
    ConfigParams other;
    QVERIFY(LayoutBuilder().add("something_else", CFG_T_INT, CFG_TX_INT32).build(other));
    mMotor->updateParamDouble("l_current_max", 33);
    QSignalSpy failed(mCommands, &Commands::deserializeConfigFailed);
    QSignalSpy updated(mMotor, &ConfigParams::updated);
    QSignalSpy read(mCommands, &Commands::mcConfigReadFromDevice);

    mCommands->getMcconf();
    // Has to come before the packet. It also makes the warning compulsory, since Qt Test fails a
    // test whose expected message never appears.
    QTest::ignoreMessage(QtWarningMsg, "Invalid signature");
    mCommands->processPacket(reply(14, other));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0), QVariantList({true, false}));
    QCOMPARE(updated.size(), 0);
    QCOMPARE(read.size(), 0);
    QCOMPARE(mMotor->getParamDouble("l_current_max"), 33.0);

    // The guard was released all the same.
    QSignalSpy sent(mCommands, &Commands::dataToSend);
    mCommands->getMcconf();
    QCOMPARE(sent.size(), 1);
}

// Without a bound set there is nowhere to put the values, so neither reply raises a signal. The
// first one must still free the guard, or the later read would be held back: the two payloads are
// the stored read and that last getMcconf.
void TestCommandsConfig::unboundReplyOnlyReleasesTheGuard()
{
    Commands unbound;
    QSignalSpy sent(&unbound, &Commands::dataToSend);
    QSignalSpy stored(&unbound, &Commands::mcConfigStoredRx);
    QSignalSpy fromDevice(&unbound, &Commands::mcConfigFromDevice);
    unbound.getMcconfStored();
    unbound.processPacket(reply(169, *mDeviceMotor));
    unbound.processPacket(reply(14, *mDeviceMotor));
    QCOMPARE(stored.size(), 0);
    QCOMPARE(fromDevice.size(), 0);
    unbound.getMcconf();
    QCOMPARE(sent.size(), 2);
}

// Binding also connects the refresh requests of a set to Commands. An editor needs to know only
// its set: requestUpdate on the motor set becomes 0e, requestUpdateDefault on the app set becomes
// 12.
void TestCommandsConfig::editorRefreshSendsRead()
{
    SentPayloads sent(mCommands);
    mMotor->requestUpdate();
    mApp->requestUpdateDefault();
    QCOMPARE(sent.hex(), QStringList({"0e", "12"}));
}

// The payload is the id 95, the index as one signed byte, then the set. It is sent a single time,
// unlike the motor and app writes with their two copies.
void TestCommandsConfig::customConfigSetSerialisesTheSet()
{
    SentPayloads sent(mCommands);
    mCommands->customConfigSet(2, mApp);
    VByteArray expected;
    expected.vbAppendUint8(95);
    expected.vbAppendInt8(2);
    mApp->serialize(expected);
    QCOMPARE(sent.hex(), QStringList{QString::fromLatin1(expected.toHex(' '))});
}

void TestCommandsConfig::customConfigIndexMustFitItsByte()
{
    // The index is one signed byte on the wire: 128 would reach index -128
    // and 258 would overwrite configuration 2.
    SentPayloads sent(mCommands);
    // The low byte of 1 << 30 is zero, so cutting it down to a byte would silently address
    // configuration 0.
    for (int index : {128, 258, 1 << 30}) {
        const QByteArray warning =
            QByteArray("Custom configuration index ") + QByteArray::number(index) + " is not valid";
        // One call covers one message, so it is repeated before each of the three requests; each
        // must warn by itself.
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
        mCommands->customConfigSet(index, mApp);
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
        mCommands->customConfigGet(index, false);
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
        mCommands->customConfigGetStored(index);
    }
    QCOMPARE(sent.hex(), QStringList());

    // 127, or 7f, is the largest index that fits and must still be sent.
    mCommands->customConfigGet(127, false);
    QCOMPARE(sent.hex(), QStringList{"5d 7f"});
}

// The Q_OBJECT class is defined in a source file and not in a header, so the moc output has to be
// included here, after the class.
QTEST_MAIN(TestCommandsConfig)
#include "tst_commandsconfig.moc"
