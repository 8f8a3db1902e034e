// Settings across a firmware update, against the scripted fake board: the
// snapshot a board at firmware 6.06 gives before an upload, the offer when it
// comes back at 7.01 with the defaults of the new layout, the verified
// restore (a board that limits a value, a read-back that never comes), and
// the guards that keep an offer with its board.
#include "fakeboard.h"
#include "fakeboardcontent.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "config/migration/configmigration.h"
#include "protocol/commandids.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

namespace {

const QString currentMax = QStringLiteral("l_current_max");
// Braking is the negative end of the current range, so its limit is the parameter's minimum;
// boardAt606() sets it to -33.
const QString brakeMax = QStringLiteral("l_current_min");

// The set as the board stores it, with no command byte in front. Handlers that build a reply put
// that byte there themselves, while holdConfigs() takes the bytes as they are. They open with the
// layout's signature, which is how a snapshot can be told to be in the old layout.
QByteArray body(ConfigParams &set)
{
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers check
// the size before they read a signature from it.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One argument of each recorded emission, in the order emitted. The index must be within the
// signal's argument list.
QStringList column(const QSignalSpy &spy, int index)
{
    QStringList list;
    for (const QList<QVariant> &args : spy)
        list.append(args.at(index).toString());
    return list;
}

} // namespace

// Each test plays an update on one fake board. boardAt606() gives it old values, snapshot() saves
// them under mKey, updateBoardTo701() swaps version and contents and cuts the link, and the next
// connectBoard() leads to the offer. The layouts are loaded once in initTestCase() and then only
// copied from; board, interface, settings and data directory start afresh in init(). Signal spies
// have to exist before the step that emits, since offers come while connecting and the first
// status message comes inside configMigrationApply().
class TestConfigMigrationSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    // Connected to mBoard, so it is built after it and reset before it.
    std::unique_ptr<RuxoInterface> mRuxo;
    // The layouts of the two firmwares, with their defaults.
    ConfigParams mOldMc, mOldApp, mNewMc, mNewApp;
    // The board's identifier as text. It names the snapshot directory and is what snapshot()
    // returns for a board it has saved.
    QString mKey;

    // Besides mcconf.bin and appconf.bin the directory holds "taken", used here as the sign that a
    // snapshot is waiting, and "running", present when the values came from plain replies.
    QString snapshotDir() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               QStringLiteral("/config_migration/") + mKey;
    }

    // A QVERIFY that fails in a helper leaves just the helper: the failure is recorded, but the
    // calling test goes on.
    void connectBoard()
    {
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        // Waits for both ends. The interface has to be through the custom configurations, which
        // come into play for a bridge board, and the fake board has to see the link before a test
        // drops it or changes its answers.
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->customConfigRxDone() && mBoard->isConnected(); }, 5000));
    }

    void disconnectBoard()
    {
        mRuxo->disconnectPort();
        // Waits until the firmware state is cleared too, so that the next connectBoard() cannot
        // succeed on what the old link left behind.
        QVERIFY(QTest::qWaitFor([&] { return !mRuxo->fwRx() && !mBoard->isConnected(); }, 5000));
    }

    // The board before the update: 6.06 with a motor current of 42 A and a
    // braking current of -33 A, its stored copy answered as such when
    // `stored` is set.
    void boardAt606(bool stored)
    {
        // Major 6 and minor 6 make 6.06; the minor number counts in hundredths, as 7 and 1 make
        // 7.01 below.
        mBoard->board().firmware.major = 6;
        mBoard->board().firmware.minor = 6;
        ConfigParams mc;
        // A copy is changed, so mOldMc keeps the defaults that later tests start from.
        mc = mOldMc;
        mc.updateParamDouble(currentMax, 42);
        mc.updateParamDouble(brakeMax, -33);
        mBoard->board().holdConfigs(body(mc), body(mOldApp));
        if (!stored)
            return;
        // Taken after holdConfigs(), so the handlers below answer from the store the board now
        // holds and see later changes to it.
        auto store = mBoard->board().configs;
        mBoard->board().respond(COMM_GET_MCCONF, [store](const QByteArray &request) {
            // A second byte of 1 asks for the stored copy. A request of the command byte alone
            // gets the running values under the plain id; the command byte followed by 1 gets
            // mcStored under COMM_GET_MCCONF_STORED. The size is tested first, so a one-byte
            // request is not read past its end.
            const bool wantStored = request.size() >= 2 && request.at(1) == 1;
            return FakeBoard::Reply{
                {QByteArray(1, char(wantStored ? COMM_GET_MCCONF_STORED : COMM_GET_MCCONF)) +
                 (wantStored ? store->mcStored : store->mc)}};
        });
        // The same rule for the app configuration, with its own pair of ids.
        mBoard->board().respond(COMM_GET_APPCONF, [store](const QByteArray &request) {
            const bool wantStored = request.size() >= 2 && request.at(1) == 1;
            return FakeBoard::Reply{
                {QByteArray(1, char(wantStored ? COMM_GET_APPCONF_STORED : COMM_GET_APPCONF)) +
                 (wantStored ? store->appStored : store->app)}};
        });
    }

    // The update: 7.01, the new layout's defaults, the link cut.
    void updateBoardTo701()
    {
        mBoard->board().firmware.major = 7;
        mBoard->board().firmware.minor = 1;
        // Cleared before holdConfigs(), which puts in new handlers. The other way round would
        // remove those as well, and without clearing, handlers set for stored reads would stay on
        // the updated board.
        mBoard->board().responders.clear();
        mBoard->board().holdConfigs(body(mNewMc), body(mNewApp));
        mBoard->dropConnection();
        // The loss has to be noticed before anyone reconnects, or connectBoard() could pass on the
        // state of the old link.
        QVERIFY(QTest::qWaitFor([&] { return !mRuxo->isPortConnected(); }, 5000));
    }

    // Reads the bytes in the 7.01 motor layout. Bytes that do not fit it give -1, which no test
    // expects, so a comparison with 42 fails instead of passing by chance.
    double heldCurrent(const QByteArray &held)
    {
        ConfigParams set;
        set = mNewMc;
        VByteArray vb(held);
        return set.deSerialize(vb) ? set.getParamDouble(currentMax) : -1;
    }

    // Snapshot at 6.06, update, reconnect: the offer is made.
    void offerAfterUpdate(QSignalSpy &offered)
    {
        // Plain replies only, so tests that start here restore a snapshot of running values. The
        // caller's spy must already be watching, because the offer may arrive before
        // connectBoard() returns.
        boardAt606(false);
        connectBoard();
        QCOMPARE(mRuxo->migration()->snapshot(false), QStringList{mKey});
        updateBoardTo701();
        connectBoard();
        QVERIFY(QTest::qWaitFor([&] { return offered.size() == 1; }, 5000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_configmigrationsession"));
        RuxoInterface ruxo;
        // Each load changes what mcConfig() and appConfig() hold, so the 6.06 sets are copied out
        // before the latest ones are loaded.
        QVERIFY(ruxo.parameterSets()->configLoad(6, 6));
        mOldMc = *ruxo.mcConfig();
        mOldApp = *ruxo.appConfig();
        QVERIFY(ruxo.parameterSets()->configLoadLatest());
        mNewMc = *ruxo.mcConfig();
        mNewApp = *ruxo.appConfig();
        // The motor layout is the same in both; the app layout is new.
        QVERIFY(mOldApp.getSignature() != mNewApp.getSignature());
        // Tests change the version or hardware type but not the identifier, so the key is the same
        // before and after the update. That is what ties the offer to the snapshot.
        mKey = SignalWait::uuid2Str(FakeBoard::defaultFirmware().uuid, false);
    }

    void init()
    {
        // A snapshot left by an earlier test would make the next snapshot() return an empty list,
        // as one that is still waiting is not replaced.
        QSettings().clear();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->migration()->setSnapshotTimeouts(1000, 1000, 1000);
    }

    void cleanup()
    {
        // The interface goes first, so its link closes while the board is still there.
        mRuxo.reset();
        mBoard.reset();
    }

    void snapshotKeepsTheStoredLayout_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored reads answered") << true;
        QTest::newRow("plain replies only") << false;
    }

    // The snapshot has to keep the bytes in the layout of the firmware that wrote them, whether
    // the board answers stored reads or not.
    void snapshotKeepsTheStoredLayout()
    {
        QFETCH(bool, stored);
        boardAt606(stored);
        connectBoard();
        QCOMPARE(mRuxo->migration()->snapshot(false), QStringList{mKey});

        const QByteArray mc = fileBytes(snapshotDir() + "/mcconf.bin");
        const QByteArray app = fileBytes(snapshotDir() + "/appconf.bin");
        // The signature is read from the first four bytes, so shorter files must fail here and not
        // be read past their end.
        QVERIFY(mc.size() > 4 && app.size() > 4);
        QCOMPARE(qFromBigEndian<quint32>(mc.constData()), mOldMc.getSignature());
        QCOMPARE(qFromBigEndian<quint32>(app.constData()), mOldApp.getSignature());
        // The marker is there just when the board gave plain replies, since the values may then
        // differ from the stored ones.
        QCOMPARE(QFile::exists(snapshotDir() + "/running"), !stored);

        // A second snapshot while the first waits changes nothing.
        const QByteArray taken = fileBytes(snapshotDir() + "/taken");
        // The board now holds the default current where it had 42 A. Without a change, a snapshot
        // taken anew would have the same motor bytes and the comparison below would prove nothing.
        mBoard->board().configs->mc = mBoard->board().configs->mcStored = body(mOldMc);
        QCOMPARE(mRuxo->migration()->snapshot(false), QStringList());
        QCOMPARE(fileBytes(snapshotDir() + "/mcconf.bin"), mc);
        QCOMPARE(fileBytes(snapshotDir() + "/taken"), taken);
    }

    // Two refusals: first with no link at all, then with a link to a board that cannot be named.
    // Both give an empty list.
    void snapshotNeedsALinkAndAnIdentifier()
    {
        QCOMPARE(mRuxo->migration()->snapshot(false), QStringList());
        // A board whose firmware reply ends before its identifier.
        VByteArray reply;
        // Version 7.01 and a hardware name, and then the reply stops. It is a fixed answer, so the
        // version boardAt606() sets does not show in it.
        reply.vbAppendUint8(COMM_GET_FW_VERSION);
        reply.vbAppendInt8(7);
        reply.vbAppendInt8(1);
        reply.vbAppendString(QStringLiteral("OLD"));
        mBoard->board().answer(COMM_GET_FW_VERSION, reply);
        boardAt606(false);
        // Connects by hand and waits for the firmware reply alone, where connectBoard() would also
        // wait for the custom configurations.
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
        QCOMPARE(mRuxo->migration()->snapshot(false), QStringList());
        // An empty parent directory is accepted: what counts is that no board has a directory in
        // it.
        QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/config_migration")
                     .exists() ||
                QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/config_migration")
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    // With the real step time of the restore.
    void updateOffersAndRestoreIsVerified()
    {
        QSignalSpy offered(mRuxo.get(), &RuxoInterface::configMigrationOffered);
        offerAfterUpdate(offered);
        const QVariantList rows = mRuxo->migration()->configMigrationRows();
        QVERIFY(!rows.isEmpty());
        QStringList changedMotor;
        bool appSeen = false;
        for (const QVariant &v : rows) {
            const QVariantMap row = v.toMap();
            // Once an app row has been seen, a row of another kind fails. Motor, App, Motor would
            // stop at the third.
            if (row.value("config") == "App")
                appSeen = true;
            else
                QVERIFY2(!appSeen, "motor rows come before app rows");
            if (row.value("config") == "Motor" && row.value("kind") == "changed")
                changedMotor.append(row.value("name").toString());
        }
        // The snapshot's 42 A and -33 A differ from the defaults the updated board reports, so
        // both must be listed as changed.
        QVERIFY(changedMotor.contains(currentMax));
        QVERIFY(changedMotor.contains(brakeMax));
        // Follows from the plain replies in offerAfterUpdate().
        QVERIFY(mRuxo->migration()->configMigrationFromRunning());
        QVERIFY(mRuxo->migration()->configMigrationTakenAt().isValid());

        QSignalSpy verified(mRuxo.get(), &RuxoInterface::configRestoreVerified);
        // Must be in place before the apply: its first message is checked below with no event loop
        // run in between.
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        // Returns how many settings are being restored. The write itself goes on afterwards, and
        // its outcome comes with configRestoreVerified: success, the text for the user, and the
        // names concerned.
        const int n = mRuxo->migration()->configMigrationApply();
        QVERIFY(n >= 2);
        // The offer is used up as soon as it is applied, before the board has confirmed anything,
        // so it cannot be applied twice.
        QVERIFY(mRuxo->migration()->configMigrationRows().isEmpty());
        QCOMPARE(status.first().at(0).toString(),
                 QStringLiteral("Writing %1 settings from before the firmware update...").arg(n));
        QVERIFY(QTest::qWaitFor([&] { return verified.size() == 1; }, 15000));
        QVERIFY(verified.first().at(0).toBool());
        QCOMPARE(verified.first().at(1).toString(),
                 QStringLiteral("The restored settings were read back from the board, and are all there."));
        QVERIFY(column(status, 0).contains(
            QStringLiteral("Restored %1 settings from before the firmware update").arg(n)));
        // The stored copy is checked, so the value has gone further than the running set.
        QCOMPARE(heldCurrent(mBoard->board().configs->mcStored), 42.0);
        // A confirmed restore removes the snapshot; one that is not confirmed keeps it, as
        // readBackThatNeverComesKeepsTheSnapshot() shows.
        QVERIFY(!QDir(snapshotDir()).exists());
    }

    void boardThatLimitsAValue()
    {
        mRuxo->migration()->setRestoreStepMs(300);
        QSignalSpy offered(mRuxo.get(), &RuxoInterface::configMigrationOffered);
        offerAfterUpdate(offered);
        // The board stores at most 30 A, whatever it is given.
        auto store = mBoard->board().configs;
        // Shared with the handler, which stays on the board after this function has returned.
        auto limiter = std::make_shared<ConfigParams>();
        *limiter = mNewMc;
        // Fetched before respond() replaces it. The new handler calls it first, so the write is
        // still stored, counted and acknowledged as usual.
        FakeBoard::Responder set = mBoard->board().responders.value(COMM_SET_MCCONF);
        mBoard->board().respond(COMM_SET_MCCONF, [set, store, limiter](const QByteArray &request) {
            const FakeBoard::Reply reply = set(request);
            VByteArray vb(store->mcStored);
            limiter->deSerialize(vb);
            // The restored 42 becomes min(42, 30) = 30 and goes into both copies, so a read-back
            // shows 30 although the write was acknowledged.
            limiter->updateParamDouble(currentMax, qMin(limiter->getParamDouble(currentMax), 30.0));
            store->mc = store->mcStored = body(*limiter);
            return reply;
        });
        QSignalSpy verified(mRuxo.get(), &RuxoInterface::configRestoreVerified);
        QVERIFY(mRuxo->migration()->configMigrationApply() > 0);
        QVERIFY(QTest::qWaitFor([&] { return verified.size() == 1; }, 15000));
        // A value the board limits still counts as success; the text names it with both numbers.
        QVERIFY(verified.first().at(0).toBool());
        // The expected text is made from copies of the real parameter, so both numbers get the
        // same format and unit as in the message.
        ConfigParam written = mNewMc.getParamCopy(currentMax);
        written.valDouble = 42;
        ConfigParam held = written;
        held.valDouble = 30;
        QCOMPARE(
            verified.first().at(1).toString(),
            QStringLiteral("The restored settings were read back from the board, and are all there but 1 "
                           "the board limits: l_current_max (written %1, reads back %2).")
                .arg(ConfigMigration::valueText(written), ConfigMigration::valueText(held)));
        // Written twice: the second pass.
        QCOMPARE(mBoard->board().configs->mcWrites, 4);
    }

    // The acknowledgements of a write sent just before come late, while the
    // board takes the restore's motor writes without a word: they confirm
    // the write they belong to, not the restore's.
    void lateAcknowledgementOfAnEarlierWriteConfirmsNothing()
    {
        mRuxo->migration()->setRestoreStepMs(300);
        QSignalSpy offered(mRuxo.get(), &RuxoInterface::configMigrationOffered);
        offerAfterUpdate(offered);
        FakeBoard::Responder set = mBoard->board().responders.value(COMM_SET_MCCONF);
        // Counts the copies of motor writes. It is shared because the test reads it after the
        // handler has raised it.
        auto copies = std::make_shared<int>(0);
        mBoard->board().respond(COMM_SET_MCCONF, [set, copies](const QByteArray &request) {
            FakeBoard::Reply reply = set(request);
            // Copies 1 and 2 belong to the setMcconf() below. From the third on they are the
            // restore's, stored by the call above but left without an acknowledgement.
            if (++*copies > 2)
                return FakeBoard::Reply{};
            // Late enough to arrive when the restore is already waiting for acknowledgements of
            // its own.
            reply.delayMs = 400;
            return reply;
        });
        QSignalSpy verified(mRuxo.get(), &RuxoInterface::configRestoreVerified);
        // Must come before the apply, so that its two copies are the ones counted first.
        mRuxo->commands()->setMcconf(false);
        QVERIFY(mRuxo->migration()->configMigrationApply() > 0);
        QVERIFY(QTest::qWaitFor([&] { return verified.size() == 1; }, 15000));
        // Shows that the restore's own writes did reach the board, without which the text below
        // would say nothing about them.
        QVERIFY(*copies > 2);
        QVERIFY2(verified.first().at(1).toString().contains(
                     QStringLiteral("The motor configuration was not acknowledged, but the board holds it.")),
                 qPrintable(verified.first().at(1).toString()));
        QCOMPARE(heldCurrent(mBoard->board().configs->mcStored), 42.0);
    }

    void readBackThatNeverComesKeepsTheSnapshot()
    {
        mRuxo->migration()->setRestoreStepMs(200);
        QSignalSpy offered(mRuxo.get(), &RuxoInterface::configMigrationOffered);
        offerAfterUpdate(offered);
        // Silenced after the offer, which itself needed the motor configuration to be read.
        mBoard->board().silence(COMM_GET_MCCONF);
        QSignalSpy verified(mRuxo.get(), &RuxoInterface::configRestoreVerified);
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        QVERIFY(mRuxo->migration()->configMigrationApply() > 0);
        QVERIFY(QTest::qWaitFor([&] { return verified.size() == 1; }, 15000));
        QVERIFY(!verified.first().at(0).toBool());
        QCOMPARE(
            verified.first().at(1).toString(),
            QStringLiteral("The motor configuration could not be read back, so it is not known to be there. "
                           "Write it again from a backup, or restore the settings by hand."));
        // The third argument lists the settings that are not confirmed, so the user can restore
        // them by hand.
        QVERIFY(verified.first().at(2).toStringList().contains(currentMax));
        QCOMPARE(column(dialogs, 0), QStringList{"Restore not confirmed"});
        QVERIFY(QFile::exists(snapshotDir() + "/taken"));

        // The next connection offers it again, to a board that reset once more.
        mBoard->board().responders.remove(COMM_GET_MCCONF);
        // Back to the defaults, because the unconfirmed write may well have been stored. With the
        // snapshot's values still on the board there would be no difference to offer.
        mBoard->board().holdConfigs(body(mNewMc), body(mNewApp));
        // The timer's slot is called directly, so its countdown runs out without waiting in real
        // time.
        for (int i = 0; i < 200; ++i)
            mRuxo->commands()->timerSlot(); // the unanswered read-back is given up
        disconnectBoard();
        connectBoard();
        // The first of the two is the one from offerAfterUpdate().
        QVERIFY(QTest::qWaitFor([&] { return offered.size() == 2; }, 5000));
    }

    void linkDropWithdrawsTheOffer()
    {
        QSignalSpy offered(mRuxo.get(), &RuxoInterface::configMigrationOffered);
        offerAfterUpdate(offered);
        QSignalSpy withdrawn(mRuxo.get(), &RuxoInterface::configMigrationWithdrawn);
        mBoard->dropConnection();
        QVERIFY(QTest::qWaitFor([&] { return withdrawn.size() == 1; }, 5000));
        QVERIFY(mRuxo->migration()->configMigrationRows().isEmpty());
        // With no offer standing, an apply restores nothing and returns 0.
        QCOMPARE(mRuxo->migration()->configMigrationApply(), 0);
        // Only the offer is withdrawn. The snapshot stays, which is what lets the reconnection
        // below offer it again.
        QVERIFY(QFile::exists(snapshotDir() + "/taken"));
        connectBoard();
        QVERIFY(QTest::qWaitFor([&] { return offered.size() == 2; }, 5000));
    }

    // A bridge board: its first custom configuration is kept, offered and
    // restored with an acknowledgement and a read-back.
    void customModuleIsRestoredAndVerified_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("acknowledged and held") << false;
        QTest::newRow("never acknowledged") << true;
    }

    void customModuleIsRestoredAndVerified()
    {
        QFETCH(bool, silent);
        mRuxo->migration()->setRestoreStepMs(300);
        // Two settings, of which wifi_power is the one that changes: 10 by default, 0 to 20
        // allowed. The long name of hw_name is what the offer later shows as the configuration's
        // name.
        const QByteArray description = R"(<?xml version="1.0" encoding="UTF-8"?>
<ConfigParams><Params>
<hw_name><longName>Lantern Board</longName><type>2</type><transmittable>1</transmittable>
<valInt>0</valInt><maxInt>255</maxInt><minInt>0</minInt><vTx>1</vTx></hw_name>
<wifi_power><longName>WiFi Power</longName><type>1</type><transmittable>1</transmittable>
<valDouble>10</valDouble><maxDouble>20</maxDouble><minDouble>0</minDouble><vTx>9</vTx></wifi_power>
</Params><SerOrder><ser>hw_name</ser><ser>wifi_power</ser></SerOrder><Grouping /></ConfigParams>
)";
        ConfigParams custom;
        QVERIFY(custom.loadCompressedParamsXml(qCompress(description)));
        // Sets the power in the shared set and returns its bytes, so values(17) and values(10)
        // differ in that one setting.
        const auto values = [&custom](double power) {
            custom.updateParamDouble(QStringLiteral("wifi_power"), power);
            return body(custom);
        };
        // Set before connecting, since the hardware type is learned from the firmware reply.
        mBoard->board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
        auto content =
            FakeBoardContent::install(mBoard->board(), {qCompress(description)}, {values(17)}, {}, {}, 0);
        connectBoard();
        QCOMPARE(mRuxo->migration()->snapshot(false), QStringList{mKey});
        QVERIFY(mRuxo->configMigration()->isCustom(mKey));

        // The update resets the board's settings.
        content->values = {values(10)};
        disconnectBoard();
        // Created between the two connections, so it counts offers of the second one alone.
        QSignalSpy offered(mRuxo.get(), &RuxoInterface::configMigrationOffered);
        connectBoard();
        QVERIFY(QTest::qWaitFor([&] { return offered.size() == 1; }, 5000));
        const QVariantMap row = mRuxo->migration()->configMigrationRows().first().toMap();
        QCOMPARE(row.value("name").toString(), QStringLiteral("wifi_power"));
        QCOMPARE(row.value("config").toString(), QStringLiteral("Lantern Board"));

        QSignalSpy verified(mRuxo.get(), &RuxoInterface::configRestoreVerified);
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        if (silent) {
            // Takes nothing and says nothing: the read-back shows the reset value.
            mBoard->board().respond(COMM_CUSTOM_CONFIG_SET,
                                    [](const QByteArray &) { return FakeBoard::Reply{}; });
        }
        // Just wifi_power differs, 17 in the snapshot against 10 on the board, so one setting is
        // written.
        QCOMPARE(mRuxo->migration()->configMigrationApply(), 1);
        QVERIFY(QTest::qWaitFor([&] { return verified.size() == 1; }, 10000));
        QCOMPARE(verified.first().at(0).toBool(), !silent);
        if (silent) {
            QCOMPARE(column(dialogs, 0), QStringList{"Restore not confirmed"});
            QCOMPARE(verified.first().at(2).toStringList(), QStringList{"wifi_power"});
            // Not confirmed, so the snapshot is still waiting for the next connection.
            QVERIFY(mRuxo->configMigration()->pending(mKey));
            return;
        }
        // The whole body is compared, so hw_name has to come through the restore unchanged as
        // well.
        QCOMPARE(content->values.first(), values(17));
        QVERIFY(
            column(status, 0).contains(QStringLiteral("Restored 1 board setting(s) from before the firmware "
                                                      "update. Restart the board for network settings "
                                                      "to take effect.")));
        QVERIFY(!mRuxo->configMigration()->pending(mKey));
    }

    // The check after an update needs both configurations of the board itself. An app
    // configuration read from a node on the bus must not stand in for the missing one.
    void configurationThroughAnOverrideDoesNotCompleteTheCheck()
    {
        boardAt606(false);
        // The node holds a valid 7.01 configuration, so its reply can be turned down only for
        // where it came from.
        mBoard->canNode(7).holdConfigs(body(mNewMc), body(mNewApp));
        connectBoard();
        QCOMPARE(mRuxo->migration()->snapshot(false), QStringList{mKey});
        updateBoardTo701();
        // The board's app configuration does not come this time.
        mBoard->board().silence(COMM_GET_APPCONF);
        QSignalSpy offered(mRuxo.get(), &RuxoInterface::configMigrationOffered);
        QSignalSpy unchanged(mRuxo.get(), &RuxoInterface::configMigrationUnchanged);
        QSignalSpy mcRead(mRuxo->commands(), &Commands::mcConfigFromDevice);
        connectBoard();
        // The motor half has arrived, so the app configuration is all the check still lacks.
        QVERIFY(QTest::qWaitFor([&] { return mcRead.size() >= 1; }, 5000));

        // Created after connecting, so the one read it waits for is the node's.
        QSignalSpy appRead(mRuxo->commands(), &Commands::appConfigFromDevice);
        // Sends the next read to node 7, until canTmpOverrideEnd() points commands at the board
        // again.
        mRuxo->canTmpOverride(true, 7);
        mRuxo->commands()->getAppConf();
        QVERIFY(QTest::qWaitFor([&] { return appRead.size() == 1; }, 5000));
        mRuxo->canTmpOverrideEnd();
        // Leaves time for a wrong result to show before its absence is checked.
        QTest::qWait(50);
        // Neither outcome may be reported: an offer or "unchanged" would both mean that the check
        // had been completed.
        QCOMPARE(offered.size() + unchanged.size(), 0);

        // The board's own app configuration completes it.
        mBoard->board().holdConfigs(mBoard->board().configs->mc, mBoard->board().configs->app);
        // holdConfigs() has just put back a handler that answers, with the board's own values. The
        // earlier read must still run out before a new one is asked for.
        for (int i = 0; i < 200; ++i)
            mRuxo->commands()->timerSlot(); // the silent read is given up
        mRuxo->commands()->getAppConf();
        QVERIFY(QTest::qWaitFor([&] { return offered.size() == 1; }, 5000));
    }
};

// No window is needed, so the tests run on a core application without a display.
QTEST_GUILESS_MAIN(TestConfigMigrationSession)
#include "tst_configmigrationsession.moc"
