// The CAN batch set-up operations against the scripted fake board: a board
// (a motor controller, or a bridge board) with motor controllers 3 and 7 on
// its bus, each holding its own motor and app configuration.
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "commands/requestguards.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "setup/canbatch.h"

#include <QSignalSpy>

#include <QTest>
#include <QTimer>
#include <algorithm>

#include <functional>

namespace {

// These names are looked up in the motor layout. Each controller is told apart by its maximum
// current, 100 + id: 99 for the connected board (id -1), 103 for node 3 and 107 for node 7.
const QString currentMax = QStringLiteral("l_current_max");
const QString currentMin = QStringLiteral("l_current_min");
const QString invert = QStringLiteral("m_invert_direction");
const QString controllerId = QStringLiteral("controller_id");
const QString appToUse = QStringLiteral("app_to_use");

using Edit = std::function<void(ConfigParams &)>;

// Encodes a configuration as a controller would hold it. The layout is copied first and the edit
// runs on the copy, so one layout can serve several controllers without one's values leaking into
// the next.
QByteArray body(const ConfigParams &layout, const Edit &edit)
{
    ConfigParams set;
    set = layout;
    // An empty std::function throws when called. The test is needed because the app defaults pass
    // nullptr to take the layout's values unchanged.
    if (edit)
        edit(set);
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

// A configuration a controller holds, decoded in the session's layout.
std::unique_ptr<ConfigParams> decoded(const ConfigParams &layout, const QByteArray &bytes)
{
    auto set = std::make_unique<ConfigParams>();
    *set = layout;
    // Decoding works on a VByteArray of its own, so the bytes in the controller's store stay whole
    // and can be decoded again by a later check. The layout must already be in place, as the bytes
    // are read against it; a mismatch gives null.
    VByteArray vb(bytes);
    if (!set->deSerialize(vb))
        return nullptr;
    return set;
}

// Where the session's commands currently go. The defaulted comparison lets a test take one
// snapshot before an operation and check in a single step that the target was put back.
struct Target
{
    bool sendCan;
    int canId;
    bool operator==(const Target &) const = default;
};

Target targetOf(RuxoInterface &ruxo)
{
    const bool sendCan = ruxo.commands()->getSendCan();
    // The CAN id counts only while forwarding is on. Otherwise -1 stands in, so an id left over
    // from earlier forwarding can't make two direct targets differ.
    return {sendCan, sendCan ? ruxo.commands()->getCanSendId() : -1};
}

// The duty cycles the board received for `canId` (-1: the board itself).
QList<double> dutiesTo(const FakeBoard &board, int canId)
{
    QList<double> duties;
    for (const QByteArray &payload : board.received) {
        VByteArray vb(payload);
        // A forwarded frame is COMM_FORWARD_CAN, the node's id, then the command as it would be
        // sent directly. Frames under two bytes are skipped before the id byte is read.
        if (canId >= 0) {
            if (payload.size() < 2 || quint8(payload.at(0)) != COMM_FORWARD_CAN ||
                quint8(payload.at(1)) != canId)
                continue;
            // Dropping the two forwarding bytes leaves the same shape as a direct command, so both
            // cases share the decoding below.
            vb.remove(0, 2);
        }
        // With canId -1 this also drops the forwarded frames: their first byte is
        // COMM_FORWARD_CAN, so a duty sent to a node is never counted as one for the board.
        if (vb.isEmpty() || quint8(vb.at(0)) != COMM_SET_DUTY_CYCLE)
            continue;
        vb.vbPopFrontUint8();
        // The duty travels as a 32-bit integer scaled by 1e5: a raw -20000 is returned as -0.2.
        duties.append(vb.vbPopFrontDouble32(1e5));
    }
    return duties;
}

} // namespace

// Each test gets a new board and session from init(), calls connectTo() itself and then runs one
// CanBatch operation. Results are read from the controllers' stores, as the session's working copy
// alone wouldn't prove that a write arrived.
class TestCanBatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;
    // Copies taken from the session before a test changes anything. They encode what the
    // controllers hold and decode it afterwards, independent of the working copies that the
    // operations overwrite.
    std::unique_ptr<ConfigParams> mMcLayout, mAppLayout;
    // Title and text of each message the session asked to show. It has to stay empty where a
    // failure is handed back through SetupFailure.
    QList<QStringList> mDialogs;

    // A negative id means the connected board itself. The configs pointer is followed without a
    // test, so holdConfigs() must have run for that controller, as init() does for the board, 3
    // and 7.
    FakeBoard::ConfigStore &storeOf(int canId)
    {
        return canId < 0 ? *mBoard->board().configs : *mBoard->canNode(canId).configs;
    }
    double motorValue(int canId, const QString &name)
    {
        const auto set = decoded(*mMcLayout, storeOf(canId).mc);
        // NaN stands for bytes that don't decode. It equals no ordinary number, so the comparison
        // in the calling test fails instead of passing on a default value.
        return set ? set->getParamDouble(name) : qQNaN();
    }

    // Each controller holds a motor configuration of its own (the maximum
    // current tells them apart) and an app configuration naming its id.
    void holdConfigs(FakeBoard::Node &node, int id)
    {
        // The minimum current is set as well, to -50 - id: -49, -53 and -57. A batch write that
        // copied a whole configuration instead of the named values would make these equal and so
        // show up.
        FakeBoard::ConfigStore &store = node.holdConfigs(body(*mMcLayout,
                                                              [id](ConfigParams &set) {
                                                                  set.updateParamDouble(currentMax, 100 + id);
                                                                  set.updateParamDouble(currentMin, -50 - id);
                                                              }),
                                                         body(*mAppLayout, [id](ConfigParams &set) {
                                                             // The board goes by -1 in these tests, which is no
                                                             // controller id, so it holds 0 instead; nodes 3 and
                                                             // 7 hold their own.
                                                             set.updateParamInt(controllerId, qMax(id, 0));
                                                             set.updateParamEnum(appToUse, 3);
                                                         }));
        // Defaults differ from the working copies in both sets.
        store.mcDefault = body(*mMcLayout, [](ConfigParams &set) { set.updateParamDouble(currentMax, 60); });
        // The app defaults keep the layout's one controller id for all three controllers. Writing
        // them back unaltered would therefore give the controllers the same id, which the input
        // reset test checks for.
        store.appDefault = body(*mAppLayout, nullptr);
    }

    void connectTo(HW_TYPE boardType)
    {
        // The hardware type has to be set before connecting, because the session learns it from
        // the firmware answer that fwRx() waits for.
        mBoard->board().firmware.hwType = boardType;
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
        // The working copies start as the connected board's.
        if (boardType == HW_TYPE_RUXO) {
            // The request is answered later, so the wait goes on until the working copy shows 99,
            // the connected board's 100 + (-1). A test that edited the working copy earlier could
            // have its edit overwritten by this reply.
            mRuxo->commands()->getMcconf();
            QVERIFY(QTest::qWaitFor([&] { return mRuxo->mcConfig()->getParamDouble(currentMax) == 99; }));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_canbatch"));
        // A silent controller's verdict without waiting out the real time.
        CanBatch::waits() = {300, 300, 300};
    }

    void init()
    {
        // Settings are emptied before the session is built, so nothing an earlier test stored can
        // be loaded into this one.
        QSettings().clear();
        mDialogs.clear();
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mRuxo = std::make_unique<RuxoInterface>();
        // The parameter layout must be loaded before it is copied below, and both copies must
        // exist before holdConfigs() encodes the controllers' configurations with them.
        mRuxo->parameterSets()->configLoadLatest();
        mMcLayout = std::make_unique<ConfigParams>();
        *mMcLayout = *mRuxo->mcConfig();
        mAppLayout = std::make_unique<ConfigParams>();
        *mAppLayout = *mRuxo->appConfig();
        holdConfigs(mBoard->board(), -1);
        holdConfigs(mBoard->canNode(3), 3);
        holdConfigs(mBoard->canNode(7), 7);
        // The connection ends with the session object, so cleanup() has nothing to disconnect and
        // the next test starts with its own list.
        connect(mRuxo.get(), &RuxoInterface::messageDialog, this,
                [this](const QString &title, const QString &msg) {
                    mDialogs.append({title, msg});
                });
    }

    void cleanup()
    {
        // The session goes first, while the board it is connected to still exists.
        mRuxo.reset();
        mBoard.reset();
    }

    // --- Copied parameters and battery cut-offs ----------------------------

    void copiedParametersReachEveryMotorController_data()
    {
        // The board type is carried as an int and cast back in the test, which spares registering
        // HW_TYPE as a meta type.
        QTest::addColumn<int>("boardType");
        QTest::addColumn<bool>("startForwarding");
        QTest::newRow("motor controller board") << int(HW_TYPE_RUXO) << false;
        QTest::newRow("bridge board") << int(HW_TYPE_CUSTOM_MODULE) << false;
        // Forwarding set by the caller is the harder case: the run still has to reach the
        // connected board and node 3, and afterwards leave the target at 7.
        QTest::newRow("caller forwards to 7") << int(HW_TYPE_RUXO) << true;
    }
    void copiedParametersReachEveryMotorController()
    {
        QFETCH(int, boardType);
        QFETCH(bool, startForwarding);
        connectTo(HW_TYPE(boardType));
        if (startForwarding)
            mRuxo->commands()->setSendCan(true, 7);
        const Target before = targetOf(*mRuxo);

        // Only the local working copy changes here. 42 matches none of 99, 103 and 107, so a
        // controller that holds it can have got it only from the batch write.
        mRuxo->mcConfig()->updateParamDouble(currentMax, 42);
        QVERIFY(CanBatch::setMcParamsFromCurrentConfigAllCan(mRuxo.get(), {3, 7}, {currentMax}));

        // The run redirects the session to one controller after another. The target, the ignore
        // flag and the temporary override must all be back as they were, or the caller's next
        // command would go to the wrong controller.
        QCOMPARE(targetOf(*mRuxo), before);
        QVERIFY(!mRuxo->isIgnoringCanChanges());
        QVERIFY(!mRuxo->canTmpOverrideActive());
        QCOMPARE(motorValue(3, currentMax), 42.0);
        QCOMPARE(motorValue(7, currentMax), 42.0);
        // Only the carried value changes: each keeps its own minimum.
        QCOMPARE(motorValue(3, currentMin), -53.0);
        QCOMPARE(motorValue(7, currentMin), -57.0);
        // A bridge board has no motor to configure. It must be passed over altogether, so its
        // count of motor writes is checked rather than a value.
        if (boardType == HW_TYPE_RUXO)
            QCOMPARE(motorValue(-1, currentMax), 42.0);
        else
            QCOMPARE(storeOf(-1).mcWrites, 0);
        // The working copy was read again from the target found.
        QCOMPARE(mRuxo->mcConfig()->getParamDouble(currentMin), startForwarding ? -57.0 : -49.0);
        QVERIFY(mDialogs.isEmpty());
    }

    void unsupportedFirmwareStopsTheRun()
    {
        connectTo(HW_TYPE_RUXO);
        // The version is changed after connecting, so the session has already accepted the board
        // and meets 6.0 only when the run asks node 3. The order is the board, 3, then 7, which
        // puts the failure in the middle.
        mBoard->canNode(3).firmware.major = 6;
        mBoard->canNode(3).firmware.minor = 0;

        mRuxo->mcConfig()->updateParamDouble(currentMax, 42);
        SetupFailure failure;
        QVERIFY(!CanBatch::setMcParamsFromCurrentConfigAllCan(mRuxo.get(), {3, 7}, {currentMax}, &failure));

        QCOMPARE((QStringList{failure.title, failure.text}),
                 (QStringList{
                     QStringLiteral("FW Versions"),
                     QStringLiteral("All RUXOs must have the latest firmware to perform this operation.")}));
        // The caller shows it: the session opens no dialog of its own.
        QVERIFY(mDialogs.isEmpty());
        // The one before the failure keeps the change; the one after is not
        // addressed.
        QCOMPARE(motorValue(-1, currentMax), 42.0);
        QCOMPARE(storeOf(3).mcWrites, 0);
        QCOMPARE(storeOf(7).mcWrites, 0);
        // A run that stops early must restore the target just as a completed one does; -1 means
        // that commands go directly to the board again.
        QCOMPARE(targetOf(*mRuxo), (Target{false, -1}));
    }

    void unacknowledgedWriteStopsTheRun()
    {
        connectTo(HW_TYPE_RUXO);
        // The board takes the write but sends no acknowledgement, so the run can end only through
        // the command layer's own timeout.
        storeOf(3).silentOnWrites = true;
        // Once node 3 has both copies of its write, its silence is run out
        // as the request timer would.
        Commands *commands = mRuxo->commands();
        // The frame awaited is the forwarding byte 22, node 3, then the write command. The ticks
        // are started from a zero timer, so they run after the board has finished with the
        // payload, and calling timerSlot() writeAckTicks times replaces the real wait.
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&](const QByteArray &payload) {
            if (payload.startsWith(QByteArray::fromHex("2203") + char(COMM_SET_MCCONF)) &&
                storeOf(3).mcWrites == 1)
                QTimer::singleShot(0, commands, [commands] {
                    for (int i = 0; i < RequestGuards::writeAckTicks; ++i)
                        commands->timerSlot();
                });
        });

        SetupFailure failure;
        QVERIFY(!CanBatch::setMcParamsFromCurrentConfigAllCan(mRuxo.get(), {3, 7}, {currentMax}, &failure));
        // The write that stopped the run is the reason, whatever the re-read
        // of the working copy met after it.
        QCOMPARE((QStringList{failure.title, failure.text}),
                 (QStringList{QStringLiteral("Write Motor Configuration"),
                              QStringLiteral("Could not write motor configuration.")}));
        QVERIFY(mDialogs.isEmpty());
        // Node 7 comes after the silent one in the list and must not be written once the run has
        // stopped.
        QCOMPARE(storeOf(7).mcWrites, 0);
    }

    void silentProbeCountsAsMotorControllerThenFailsTheFirmwareTest()
    {
        connectTo(HW_TYPE_CUSTOM_MODULE);
        // Node 7 stays on the bus but never tells its hardware type. Node 3 does answer, with a
        // type that isn't a motor controller, so the two cases differ in whether there is an
        // answer at all.
        mBoard->canNode(7).silence(COMM_GET_FW_VERSION);
        mBoard->canNode(3).firmware.hwType = HW_TYPE_RUXO_BMS;

        // The scan keeps the silent node and passes over the battery board.
        QCOMPARE(CanBatch::scanCanRuxoOnly(mRuxo.get()), (QVector<int>{7}));

        mRuxo->mcConfig()->updateParamDouble(currentMax, 42);
        SetupFailure failure;
        // Node 3 is passed over because of its type. Node 7 is kept, but a silent node has no
        // version to compare, so the run fails on firmware and not on a write.
        QVERIFY(!CanBatch::setMcParamsFromCurrentConfigAllCan(mRuxo.get(), {3, 7}, {currentMax}, &failure));
        QCOMPARE(failure.title, QStringLiteral("FW Versions"));
        // The battery board is passed over, the bridge board too.
        QCOMPARE(storeOf(3).mcWrites, 0);
        QCOMPARE(storeOf(-1).mcWrites, 0);
        QCOMPARE(targetOf(*mRuxo), (Target{false, -1}));
    }

    void missingNameChangesNothing()
    {
        connectTo(HW_TYPE_RUXO);
        mRuxo->mcConfig()->updateParamDouble(currentMax, 42);
        // The expected warning has to be announced before the call that prints it and must match
        // in full, including the quotes. Qt Test fails the test if the message never comes, so
        // this line also checks that the unknown name is reported.
        QTest::ignoreMessage(QtWarningMsg, "\"no_such_param\" not found");
        // The unknown name comes first in the list on purpose: it must neither end the loop nor
        // fail the run, so the current after it is still carried over.
        QVERIFY(CanBatch::setMcParamsFromCurrentConfigAllCan(mRuxo.get(), {3},
                                                             {QStringLiteral("no_such_param"), currentMax}));
        QCOMPARE(motorValue(3, currentMax), 42.0);
        QCOMPARE(motorValue(3, currentMin), -53.0);
    }

    void cutoffsFromTheBatterySettings_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("cells");
        QTest::addColumn<bool>("cautious");
        QTest::addColumn<double>("maxVin");
        QTest::addColumn<double>("ampHours");
        QTest::addColumn<double>("inCurrentMin");
        // The order is cut start, cut end, regen start, regen end and, where it has to be changed,
        // the minimum input current.
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QStringList>("names");

        // The battery type and cell count are among the names to write but have no entry among the
        // computed values, as they are carried over from the working copy.
        const QStringList cut{"l_battery_cut_start", "l_battery_cut_end", "si_battery_type",
                              "si_battery_cells"};
        const QStringList regen = cut + QStringList{"l_battery_regen_cut_start", "l_battery_regen_cut_end"};
        // Per cell the figures are 3.4 V and 3.0 V for the cut and 4.05 V and 4.15 V for regen.
        // Times 12 this gives 40.8, 36.0, 48.6 and 49.8, which is below the 57 V maximum.
        QTest::newRow("12 Li-ion cautious")
            << 0 << 12 << true << 57.0 << 0.0 << -60.0 << QList<double>{40.8, 36.0, 48.6, 49.8} << regen;
        // With a 50 V maximum, 49.8 V would leave too little room: the regen end is held 1 V below
        // it at 49.0 and the start another volt lower at 48.0.
        QTest::newRow("regen capped below the maximum input")
            << 0 << 12 << true << 50.0 << 0.0 << -60.0 << QList<double>{40.8, 36.0, 48.0, 49.0} << regen;
        // A maximum input of 0 means that none is known, so the regen figures equal those of the
        // first row. Without caution the cut falls to 2.7 V and 2.5 V per cell: 32.4 and 30.0.
        QTest::newRow("no cap without a maximum input")
            << 0 << 12 << false << 0.0 << 0.0 << -60.0 << QList<double>{32.4, 30.0, 48.6, 49.8} << regen;
        // With one cell, the start of 4.05 V would almost meet the end. It is held 1 V below
        // instead: 4.2 - 1.0 = 3.2.
        QTest::newRow("one cell: start held below the end")
            << 0 << 1 << true << 57.0 << 0.0 << -60.0 << QList<double>{3.4, 3.0, 3.2, 4.2} << regen;
        // The capacity of 20 Ah allows -20 A of charging current, while -60 A is set. The limit
        // therefore becomes a fifth value, and its name joins the list.
        QTest::newRow("LiFePO4 with input current limited by the capacity")
            << 1 << 16 << true << 0.0 << 20.0 << -60.0 << QList<double>{46.4, 41.6, 55.2, 56.8, -20.0}
            << regen + QStringList{"l_in_current_min"};
        // A limit of -20 A already fits 20 Ah, so neither the value nor the name is added and the
        // controllers keep what they have.
        QTest::newRow("input current already within the capacity")
            << 1 << 16 << false << 0.0 << 20.0 << -20.0 << QList<double>{40.0, 35.2, 55.2, 56.8} << regen;
        // Without cells the cut voltages come out as 0. Regen figures computed the same way would
        // forbid charging at any voltage, so their names are left out.
        QTest::newRow("no cells: no regen figures")
            << 0 << 0 << true << 57.0 << 0.0 << 0.0 << QList<double>{0.0, 0.0} << cut;
    }
    void cutoffsFromTheBatterySettings()
    {
        QFETCH(int, type);
        QFETCH(int, cells);
        QFETCH(bool, cautious);
        QFETCH(double, maxVin);
        QFETCH(double, ampHours);
        QFETCH(double, inCurrentMin);
        QFETCH(QList<double>, values);
        QFETCH(QStringList, names);

        const auto cutoffs = CanBatch::cutoffsFor({type, cells, cautious, maxVin, ampHours, inCurrentMin});
        QVERIFY(cutoffs);
        QCOMPARE(cutoffs->names, names);
        QCOMPARE(cutoffs->values.size(), values.size());
        for (int i = 0; i < values.size(); ++i) {
            // Positions 2 and 3 of the names are the battery type and cell count, which have no
            // value, so from the third value on the name lies two places further: value 4 belongs
            // to name 6, l_in_current_min.
            QCOMPARE(cutoffs->values.at(i).first, names.at(i < 2 ? i : i + 2));
            // Products such as 12 × 3.4 aren't exact in binary. The tolerance is absolute because
            // one row expects 0.0, where a relative one would have nothing to scale by.
            QVERIFY2(qAbs(cutoffs->values.at(i).second - values.at(i)) < 1e-9, qPrintable(names.at(i)));
        }
    }

    void batteryCutoffsAreWrittenToEveryController()
    {
        connectTo(HW_TYPE_RUXO);
        ConfigParams *mc = mRuxo->mcConfig();
        // The same case as the first row of the cut-off table, now taken from the working copy:
        // type 0, 12 cells and 57 V, cautious. The expected voltages are therefore 40.8 and 49.8
        // again.
        mc->updateParamEnum(QStringLiteral("si_battery_type"), 0);
        mc->updateParamInt(QStringLiteral("si_battery_cells"), 12);
        mc->updateParamDouble(QStringLiteral("l_max_vin"), 57);
        QVERIFY(CanBatch::setBatteryCutCanFromCurrentConfig(mRuxo.get(), {3, 7}, true));
        for (int id : {-1, 3, 7}) {
            QCOMPARE(motorValue(id, QStringLiteral("l_battery_cut_start")), 40.8);
            QCOMPARE(motorValue(id, QStringLiteral("l_battery_regen_cut_end")), 49.8);
            // The current isn't among the names written, so 99, 103 and 107 must remain.
            QCOMPARE(motorValue(id, currentMax), 100.0 + id);
        }

        // Explicit voltages for node 7 alone. Node 3 must keep the 36.0 V from the run before,
        // which shows that only the listed ids are addressed.
        QVERIFY(CanBatch::setBatteryCutCan(mRuxo.get(), {7}, 6, 6));
        QCOMPARE(motorValue(7, QStringLiteral("l_battery_cut_end")), 6.0);
        QCOMPARE(motorValue(3, QStringLiteral("l_battery_cut_end")), 36.0);
    }

    void leadAcidBatteryWritesNothing()
    {
        connectTo(HW_TYPE_RUXO);
        mRuxo->mcConfig()->updateParamEnum(QStringLiteral("si_battery_type"), 2);
        // Counting received frames shows that the refusal comes before any traffic, which is
        // stricter than finding the stores unchanged.
        const int sent = mBoard->received.size();
        QVERIFY(!CanBatch::setBatteryCutCanFromCurrentConfig(mRuxo.get(), {3, 7}, true));
        // Frames travel through the event loop, so it has to run once before the count can be
        // compared.
        QTest::qWait(0);
        QCOMPARE(mBoard->received.size(), sent);
    }

    // --- Input settings and defaults ---------------------------------------

    void inputResetKeepsTheCanSettings()
    {
        connectTo(HW_TYPE_RUXO);
        mRuxo->commands()->setSendCan(true, 3);
        QVERIFY(CanBatch::resetInputCan(mRuxo.get(), {3, 7}));
        QCOMPARE(targetOf(*mRuxo), (Target{true, 3}));
        QVERIFY(!mRuxo->isIgnoringCanChanges());
        for (int id : {-1, 3, 7}) {
            const auto app = decoded(*mAppLayout, storeOf(id).app);
            QVERIFY(app);
            QCOMPARE(app->getParamEnum(appToUse), mAppLayout->getParamEnum(appToUse));
            // The ids 0, 3 and 7 must survive the reset. If they fell back to one default id, the
            // controllers could no longer be told apart on the bus.
            QCOMPARE(app->getParamInt(controllerId), qMax(id, 0));
        }
        // The working copy shows the target found.
        QCOMPARE(mRuxo->appConfig()->getParamInt(controllerId), 3);
    }

    void restoreDefaultsOnTheBusOrOnlyTheConnectedController_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("whole bus") << true;
        QTest::newRow("connected only") << false;
    }
    void restoreDefaultsOnTheBusOrOnlyTheConnectedController()
    {
        QFETCH(bool, can);
        connectTo(HW_TYPE_RUXO);
        mRuxo->commands()->setSendCan(true, 7);
        // No id list is passed: with the bus, the run finds the nodes itself, which accounts for
        // the single ping counted at the end. The last two arguments ask for the motor
        // configuration and leave the app configuration out.
        QVERIFY(CanBatch::restoreConfAll(mRuxo.get(), can, true, false));
        QCOMPARE(targetOf(*mRuxo), (Target{true, 7}));
        QCOMPARE(motorValue(-1, currentMax), 60.0);
        QCOMPARE(motorValue(3, currentMax), can ? 60.0 : 103.0);
        // Without the bus, even the node the caller forwards to keeps its 107. "Connected" means
        // the board at the link, not the current target.
        QCOMPARE(motorValue(7, currentMax), can ? 60.0 : 107.0);
        // No app configuration was asked for.
        for (int id : {-1, 3, 7})
            QCOMPARE(storeOf(id).appWrites, 0);
        // With the bus the working copy is read again from the target found;
        // without it, it holds the defaults just written.
        QCOMPARE(mRuxo->mcConfig()->getParamDouble(currentMax), 60.0);
        QCOMPARE(mBoard->receivedCount(COMM_PING_CAN), can ? 1 : 0);
    }

    // --- Motor direction ---------------------------------------------------

    void directionIsWrittenAndReadPerController()
    {
        connectTo(HW_TYPE_RUXO);
        QVERIFY(CanBatch::setInvertDirection(mRuxo.get(), 3, true));
        // The direction is checked in the store of node 3 before it is read back through the
        // session, so a reading that merely repeated the working copy wouldn't pass.
        QVERIFY(decoded(*mMcLayout, storeOf(3).mc)->getParamBool(invert));
        QVERIFY(!decoded(*mMcLayout, storeOf(7).mc)->getParamBool(invert));
        QVERIFY(CanBatch::getInvertDirection(mRuxo.get(), 3));
        QVERIFY(!CanBatch::getInvertDirection(mRuxo.get(), 7));
        QCOMPARE(targetOf(*mRuxo), (Target{false, -1}));
        QVERIFY(!mRuxo->isIgnoringCanChanges());
        // The working copy is the connected controller's again.
        QCOMPARE(mRuxo->mcConfig()->getParamDouble(currentMax), 99.0);
    }

    void directionOfAnOutdatedControllerIsRefused()
    {
        connectTo(HW_TYPE_RUXO);
        // Lowered after connecting, so the session itself works normally and only the operations
        // on node 7 meet the old version.
        mBoard->canNode(7).firmware.major = 5;
        SetupFailure setFailure;
        QVERIFY(!CanBatch::setInvertDirection(mRuxo.get(), 7, true, &setFailure));
        QCOMPARE(storeOf(7).mcWrites, 0);
        QCOMPARE(setFailure.title, QStringLiteral("FW Versions"));
        SetupFailure testFailure;
        // The spin test reports through its return text as well as through the failure, and both
        // must tell of the firmware. Node 7 is refused before any duty is sent.
        QCOMPARE(CanBatch::testDirection(mRuxo.get(), 7, 0.1, 200, &testFailure),
                 QStringLiteral("FW not up to date"));
        QCOMPARE(testFailure.title, QStringLiteral("FW Versions"));
        QVERIFY(mDialogs.isEmpty());
        QCOMPARE(targetOf(*mRuxo), (Target{false, -1}));
    }

    void rampReachesTheDutyAtHalfTime_data()
    {
        QTest::addColumn<double>("duty");
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<double>("expected");
        QTest::newRow("start") << 0.1 << 0 << 0.0;
        // Of the 2000 ms, the first 1000 are the ramp: after 500 ms it is half way, 0.1 × 500 /
        // 1000 = 0.05. From 1000 ms on the full duty is held.
        QTest::newRow("quarter") << 0.1 << 500 << 0.05;
        QTest::newRow("half") << 0.1 << 1000 << 0.1;
        QTest::newRow("held") << 0.1 << 1800 << 0.1;
        // The sign is kept: -0.2 × 500 / 1000 = -0.1. Limiting the ramp with a plain minimum would
        // break for negative duties.
        QTest::newRow("negative quarter") << -0.2 << 500 << -0.1;
        QTest::newRow("negative held") << -0.2 << 1500 << -0.2;
    }
    void rampReachesTheDutyAtHalfTime()
    {
        QFETCH(double, duty);
        QFETCH(int, elapsed);
        QFETCH(double, expected);
        QCOMPARE(CanBatch::rampDuty(duty, elapsed, 2000), expected);
    }

    void testSpinRampsTheAddressedMotorAndStopsIt()
    {
        connectTo(HW_TYPE_RUXO);
        QCOMPARE(CanBatch::testDirection(mRuxo.get(), 3, -0.2, 600), QStringLiteral("Ok"));
        QCOMPARE(targetOf(*mRuxo), (Target{false, -1}));

        // The throttle inputs go off first, asked of the whole bus.
        const qsizetype disable = mBoard->received.indexOf(QByteArray::fromHex("3f0100000258"));
        // The last two bytes, 0258, are 600, the run length passed above in milliseconds.
        // indexOf() gives -1 when the frame never came, which would also slip through the order
        // check at the end.
        QVERIFY(disable >= 0);
        const QList<double> duties = dutiesTo(*mBoard, 3);
        // Several steps are required, so that a jump straight to the full duty isn't taken for a
        // ramp.
        QVERIFY(duties.size() >= 5);
        QVERIFY(dutiesTo(*mBoard, -1).isEmpty());
        // The duty is negative, so the ramp goes down: each value is equal to or below the one
        // before it. Equal neighbours are allowed for the part where the duty is held.
        for (int i = 1; i < duties.size(); ++i)
            QVERIFY(duties.at(i) <= duties.at(i - 1));
        QCOMPARE(duties.constLast(), -0.2);
        QVERIFY(duties.constFirst() > -0.2);
        // Then zero current to the same motor.
        const QByteArray stop = QByteArray::fromHex("2203") + char(COMM_SET_CURRENT) + QByteArray(4, '\0');
        // The stop command may still be on its way when the spin returns, so the board is given
        // time to receive it as its latest frame.
        QVERIFY(QTest::qWaitFor([&] { return mBoard->received.constLast() == stop; }));
        QVERIFY(disable < mBoard->received.indexOf(stop));
    }

    void testSpinEndsWhenTheLinkIsLost()
    {
        connectTo(HW_TYPE_RUXO);
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&](const QByteArray &payload) {
            // Byte 2 is the command inside a forwarded frame, after the forwarding byte and the
            // id; the size test protects that access. The link thus drops once the motor has been
            // told to turn.
            if (payload.size() > 2 && quint8(payload.at(2)) == COMM_SET_DUTY_CYCLE)
                mBoard->dropConnection();
        });
        QCOMPARE(CanBatch::testDirection(mRuxo.get(), 3, 0.1, 5000), QStringLiteral("RUXO disconnected."));
        // The override must be lifted even though no command can be sent any more; otherwise the
        // next connection would start out still redirected.
        QVERIFY(!mRuxo->canTmpOverrideActive());
    }

    // --- Bit rate and IMU type ---------------------------------------------

    // The change says why it failed to its caller, which shows it; the
    // session's status line and message are left to the caller.
    void bitRateChangeReportsTheReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("why");
        // The reply repeats the command byte 9e and adds the result: 1 for success, 0 for failure.
        // An empty reply in the last row makes the board stay silent.
        QTest::newRow("ok") << QByteArray::fromHex("9e01") << true << QString();
        QTest::newRow("failed") << QByteArray::fromHex("9e00") << false
                                << QStringLiteral("Baud update failed");
        QTest::newRow("silent") << QByteArray() << false
                                << QStringLiteral("Waiting for baud update timed out");
    }
    void bitRateChangeReportsTheReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, result);
        QFETCH(QString, why);
        // The rows spell the command as 9e in hex. This ties them to the enumeration, so a
        // renumbered command fails here and not as a puzzling timeout.
        QCOMPARE(quint8(QByteArray::fromHex("9e").at(0)), quint8(COMM_CAN_UPDATE_BAUD_ALL));
        connectTo(HW_TYPE_RUXO);
        if (reply.isEmpty())
            mBoard->board().silence(COMM_CAN_UPDATE_BAUD_ALL);
        else
            mBoard->board().answer(COMM_CAN_UPDATE_BAUD_ALL, reply);
        QSignalSpy statuses(mRuxo.get(), &RuxoInterface::statusMessage);
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);

        SetupFailure failure;
        // The frame checked at the end carries 500 as 01f4 and the delay of 1000 as 03e8, high
        // byte first. On success the failure must stay untouched, with both title and text empty.
        QCOMPARE(CanBatch::canUpdateBaudAllBlocking(mRuxo.get(), 500, &failure), result);
        QCOMPARE(failure.text, why);
        QCOMPARE(failure.title, why.isEmpty() ? QString() : QStringLiteral("Baud Update"));
        // The connection's own news (a cached configuration shown) may come
        // meanwhile; the change itself tells the session nothing.
        const auto reports =
            std::count_if(statuses.cbegin(), statuses.cend(), [](const QList<QVariant> &args) {
                // The first letter is left out of the search so that both "Baud update" and "baud
                // update" are found.
                return args.at(0).toString().contains(QLatin1String("aud update"));
            });
        QCOMPARE(reports, 0);
        QCOMPARE(dialogs.size(), 0);
        // New rate 500 and a delay of 1000 ms.
        QVERIFY(mBoard->received.contains(QByteArray::fromHex("9e01f403e8")));
    }

    void imuTypeIsTheFirstPrintedLine()
    {
        connectTo(HW_TYPE_RUXO);
        // Each request to the board prints the text of the list's next line.
        QStringList lines{QStringLiteral("BMI160"), QStringLiteral("LSM6DS3")};
        mBoard->board().respond(COMM_TERMINAL_CMD_SYNC, [&](const QByteArray &request) {
            // The first byte is the command, the rest its text. Once both lines are used up the
            // board gives no reply, which leads the third call to "Timeout".
            if (request.mid(1) != "imu_type_internal" || lines.isEmpty())
                return FakeBoard::Reply{};
            // Both packets begin with the print command. The second follows in the same reply to
            // show that a further line neither replaces the first nor is taken as the answer to
            // the next call.
            QByteArray first(1, char(COMM_PRINT)), second = first;
            first += lines.takeFirst().toUtf8();
            second += QByteArrayLiteral("later");
            return FakeBoard::Reply{{first, second}};
        });
        QCOMPARE(CanBatch::readInternalImuType(mRuxo.get()), QStringLiteral("BMI160"));
        QCOMPARE(CanBatch::readInternalImuType(mRuxo.get()), QStringLiteral("LSM6DS3"));
        QCOMPARE(CanBatch::readInternalImuType(mRuxo.get()), QStringLiteral("Timeout"));
    }
};

// No window is needed, so the tests run on a core application and also work without a display. The
// moc file has to be included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCanBatch)
#include "tst_canbatch.moc"
