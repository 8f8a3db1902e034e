// The user's configuration backups across a CAN bus, and the per-board
// configuration cache, against the scripted fake board: a connected
// controller and nodes 3 and 7 holding configurations, a battery manager at
// 9, and nodes that are silent or have no backup.
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "commands/requestguards.h"
#include "config/configparams.h"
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
#include <QTimer>

namespace {

// The motor value that tells the controllers apart: init gives the connected board 51, node 3 gets
// 53 and node 7 gets 57, so a single number shows whose configuration was read, stored or
// restored.
const QString currentMax = QStringLiteral("l_current_max");
const QString controllerId = QStringLiteral("controller_id");

// Backup keys, dialog texts and cache folder names are all compared with this form of the
// identifier, so the tests must build it here and nowhere else.
QString uuidOf(const FakeBoard::Node &node)
{
    return SignalWait::uuid2Str(node.firmware.uuid, false);
}

// One argument of each recorded emission, in the order the signals came. The column has to exist
// in every emission of the spy.
QStringList texts(const QSignalSpy &spy, int column)
{
    QStringList list;
    for (const QList<QVariant> &args : spy)
        list.append(args.at(column).toString());
    return list;
}

} // namespace

// Each test gets a fresh board and session from init, changes what the nodes hold or how they
// answer, then calls connectBoard and works through the session. Results are checked on both
// sides: the dialogs, sets and files the session produces, and the payloads and writes the board
// recorded. Changes to the firmware reply have to be made before connectBoard, because the session
// reads it while connecting.
class TestConfigBackups : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;
    // Templates with the newest default sets, filled once in initTestCase. The helpers work on
    // copies, so one test's values can't leak into the next.
    ConfigParams mMc;
    ConfigParams mApp;

    // The serialized configurations of a controller with its own values.
    QByteArray mcBody(double current)
    {
        ConfigParams set;
        set = mMc;
        set.updateParamDouble(currentMax, current);
        VByteArray vb;
        // The body is the serialized set alone, with no command byte in front of it.
        set.serialize(vb);
        return vb;
    }
    // The application set carries the node's own controller id, so the application bodies differ
    // between nodes as well.
    QByteArray appBody(int id)
    {
        ConfigParams set;
        set = mApp;
        set.updateParamInt(controllerId, id);
        VByteArray vb;
        set.serialize(vb);
        return vb;
    }
    // The reverse of mcBody. A body that does not deserialize gives -1, which no test expects, so
    // a damaged body fails the comparison instead of passing unnoticed.
    double currentOf(const QByteArray &body)
    {
        ConfigParams set;
        set = mMc;
        VByteArray vb(body);
        return set.deSerialize(vb) ? set.getParamDouble(currentMax) : -1;
    }
    void holdConfigs(FakeBoard::Node &node, double current, int id)
    {
        node.holdConfigs(mcBody(current), appBody(id));
    }
    // Waits for the custom configuration stage and not only for the firmware reply, so that the
    // connection has settled before a test clears its records or starts counting.
    void connectBoard()
    {
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->customConfigRxDone(); }, 5000));
    }
    // Spells out the cache layout independently of the session: one folder per controller
    // identifier under the application data. A change of layout has to be made here too.
    QString cacheFolder(const QString &uuid) const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               QStringLiteral("/conf_cache/") + uuid;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_configbackups"));
        // This session never connects. It only supplies the default sets, which are copied before
        // it goes out of scope.
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        mMc = *ruxo.mcConfig();
        mApp = *ruxo.appConfig();
    }

    // The connected controller, nodes 3 and 7 with configurations and a
    // battery manager at 9.
    void init()
    {
        // Backups live in the settings and the cache in the application data folder. Both are
        // emptied before the session is created, because a new session reads stored backups back.
        QSettings().clear();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        holdConfigs(mBoard->board(), 51, 0);
        holdConfigs(mBoard->canNode(3), 53, 3);
        holdConfigs(mBoard->canNode(7), 57, 7);
        // The battery manager is given no configurations, so backup and restore have to pass over
        // it by its hardware type.
        mBoard->canNode(9).firmware.hwType = HW_TYPE_RUXO_BMS;
        mRuxo = std::make_unique<RuxoInterface>();
        // The session needs the same parameter sets the node bodies were serialized with, or the
        // replies would not fit its layout.
        mRuxo->parameterSets()->configLoadLatest();
    }

    // The session goes first, while the board it is connected to still exists.
    void cleanup()
    {
        mRuxo.reset();
        mBoard.reset();
    }

    void refusedWithoutLinkOrMotorController_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<bool>("store");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString notConnected = QStringLiteral("The RUXO must be connected to perform this operation.");
        const QString notMotor = QStringLiteral("This only works for motor controllers.");
        // The rows cross both operations with both reasons for refusal. Without a link the
        // hardware type is never reached, so those rows expect the connection text.
        QTest::newRow("backup, no link") << false << true << "Backup Configuration" << notConnected;
        QTest::newRow("restore, no link") << false << false << "Restore Configuration" << notConnected;
        QTest::newRow("backup, bridge board") << true << true << "Backup Configuration" << notMotor;
        QTest::newRow("restore, bridge board") << true << false << "Restore Configuration" << notMotor;
    }

    void refusedWithoutLinkOrMotorController()
    {
        QFETCH(bool, connect);
        QFETCH(bool, store);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (connect) {
            mBoard->board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
            connectBoard();
        }
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        // Drops what was exchanged while connecting, so the ping count below covers the refused
        // call alone.
        mBoard->received.clear();
        // The argument true asks for the whole bus, false for the connected controller only. True
        // is used here so that a missing check would show up as a bus scan.
        QVERIFY(
            !(store ? mRuxo->backups()->confStoreBackup(true) : mRuxo->backups()->confRestoreBackup(true)));
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().at(0).toString(), title);
        QCOMPARE(dialogs.first().at(1).toString(), text);
        QCOMPARE(mBoard->receivedCount(COMM_PING_CAN), 0);
    }

    // A board whose firmware reply ends before its identifier: backed up, it
    // would share one key with every other such board.
    void boardWithoutIdentifierIsRefused_data()
    {
        QTest::addColumn<bool>("store");
        QTest::newRow("backup") << true;
        QTest::newRow("restore") << false;
    }

    void boardWithoutIdentifierIsRefused()
    {
        QFETCH(bool, store);
        VByteArray reply;
        reply.vbAppendUint8(COMM_GET_FW_VERSION);
        reply.vbAppendInt8(7);
        reply.vbAppendInt8(1);
        reply.vbAppendString(QStringLiteral("OLD"));
        // The reply stops after the text, and it is installed before connecting so that the
        // session never gets an identifier from this board.
        mBoard->board().answer(COMM_GET_FW_VERSION, reply);
        connectBoard();
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        QVERIFY(
            !(store ? mRuxo->backups()->confStoreBackup(false) : mRuxo->backups()->confRestoreBackup(false)));
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.first().at(1).toString().contains(QStringLiteral("does not report its UUID")));
        QVERIFY(mRuxo->backups()->confListBackups().isEmpty());
        // Matters for the restore row: the refusal has to come before anything is written.
        QCOMPARE(mBoard->board().configs->mcWrites, 0);
    }

    void backupAndRestoreAcrossTheBus()
    {
        connectBoard();
        const QString board = uuidOf(mBoard->board());
        const QString node3 = uuidOf(mBoard->canNode(3));
        const QString node7 = uuidOf(mBoard->canNode(7));
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        QSignalSpy changed(mRuxo.get(), &RuxoInterface::configurationBackupsChanged);

        // The name is stored with every backup of the run. It is read back below for node 7, to
        // show that it reaches the forwarded nodes too.
        QVERIFY(mRuxo->backups()->confStoreBackup(true, QStringLiteral("workshop")));
        QCOMPARE(texts(dialogs, 0), QStringList{"Backup Configuration"});
        QCOMPARE(dialogs.first().at(1).toString(),
                 "Configuration backup successful for the following RUXO UUIDs:\n" + board + "\n" + node3 +
                     "\n" + node7 + "\n");
        QCOMPARE(dialogs.first().at(2).toBool(), true);
        // Three backups are stored, but the change is announced once for the whole run.
        QCOMPARE(changed.size(), 1);
        QStringList listed = mRuxo->backups()->confListBackups();
        // Both lists are sorted, so the test does not depend on the order in which backups are
        // listed.
        listed.sort();
        QStringList expected{board, node3, node7};
        expected.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(mRuxo->backups()->confBackupName(node7), QStringLiteral("workshop"));

        // In the settings file, with the keys of the array.
        QSettings settings;
        // beginReadArray returns the number of entries: the connected board, node 3 and node 7.
        // The battery manager must not add a fourth.
        QCOMPARE(settings.beginReadArray(QStringLiteral("configurationBackups")), 3);
        settings.setArrayIndex(0);
        for (const char *key : {"uuid", "mcconf", "appconf", "customconf", "name"})
            QVERIFY2(settings.contains(QLatin1String(key)), key);
        settings.endArray();

        // The pages show the connected board again, not the last node.
        QTRY_COMPARE(mRuxo->mcConfig()->getParamDouble(currentMax), 51.0);
        // Forwarding must be off once the bus has been walked, or the next ordinary command would
        // go to a node instead of the connected board.
        QVERIFY(!mRuxo->commands()->getSendCan());

        // Node 7 is changed; node 5 joins the bus without a backup.
        mBoard->canNode(7).configs->mc = mBoard->canNode(7).configs->mcStored = mcBody(20);
        holdConfigs(mBoard->canNode(5), 55, 5);
        const QString node5 = uuidOf(mBoard->canNode(5));
        // Cleared so that the indexes below count from the first dialog of the restore.
        dialogs.clear();
        QVERIFY(mRuxo->backups()->confRestoreBackup(true));
        // Node 7 was changed to 20 above, so 57 can only have come from its backup. Node 5 has
        // none and must keep its 55 without a single write.
        QCOMPARE(currentOf(mBoard->canNode(7).configs->mcStored), 57.0);
        QCOMPARE(currentOf(mBoard->canNode(5).configs->mcStored), 55.0);
        QCOMPARE(mBoard->canNode(5).configs->mcWrites, 0);
        // A node without a backup does not make the restore fail: the call returns true, and a
        // second dialog, flagged as not good, names that node.
        QCOMPARE(texts(dialogs, 0), (QStringList{"Restore Configuration", "Restore Configurations"}));
        QCOMPARE(dialogs.at(0).at(1).toString(),
                 "Configuration restoration successful for the following RUXO UUIDs:\n" + board + "\n" +
                     node3 + "\n" + node7 + "\n");
        QCOMPARE(dialogs.at(1).at(1).toString(),
                 "The following UUIDs did not have any backups:\n" + node5 + "\n");
        QCOMPARE(dialogs.at(1).at(2).toBool(), false);
        // The battery manager was asked only for its firmware.
        for (const QByteArray &payload : mBoard->received) {
            // A forwarded payload is 22, the node and then its command, so 22 09 00 is the
            // firmware request to node 9. Anything else sent to that node fails here.
            if (payload.startsWith(QByteArray::fromHex("2209")))
                QCOMPARE(payload, QByteArray::fromHex("220900"));
        }
        QTRY_COMPARE(mRuxo->mcConfig()->getParamDouble(currentMax), 51.0);
    }

    // Node 7 takes writes but never acknowledges them, while node 3's two
    // acknowledgements per write are still on their way.
    void silentNodeIsNotRestored()
    {
        connectBoard();
        // The backup is taken while every node still answers; only the restore meets the silence.
        QVERIFY(mRuxo->backups()->confStoreBackup(true));
        const QString node7 = uuidOf(mBoard->canNode(7));
        mBoard->canNode(3).configs->silentOnWrites = false;
        mBoard->canNode(7).configs->silentOnWrites = true;
        // Node 3's acknowledgements come late, when node 7 is already written.
        FakeBoard::Responder set3 = mBoard->canNode(3).responders.value(COMM_SET_MCCONF);
        // The node's own responder still runs, so the write is taken as usual and only its reply
        // is held back for 300 ms.
        mBoard->canNode(3).respond(COMM_SET_MCCONF, [set3](const QByteArray &request) {
            FakeBoard::Reply reply = set3(request);
            reply.delayMs = 300;
            return reply;
        });
        // The command layer's request timer, sped up while node 7 is silent.
        Commands *commands = mRuxo->commands();
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [commands](const QByteArray &payload) {
            // A forwarded request without data is three bytes long, such as 22 07 00. Longer
            // payloads to node 7 carry data, as the configuration writes do.
            if (payload.startsWith(QByteArray::fromHex("2207")) && payload.size() > 3) {
                // 500 ms is longer than the 300 ms delay of node 3, so its late acknowledgements
                // arrive before the owed ones are given up. They must not be taken for an answer
                // from node 7.
                QTimer::singleShot(500, commands, [commands] {
                    // Calling the slot this many times stands for the full time-out, so the test
                    // need not sit through it.
                    for (int i = 0; i < RequestGuards::writeAckTicks; ++i)
                        commands->timerSlot();
                });
            }
        });

        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        // One unconfirmed controller makes the whole restore return false, even though the others
        // were written.
        QVERIFY(!mRuxo->backups()->confRestoreBackup(true));
        // Each write goes out in two copies. Node 7 received them, so what fails here is the
        // confirmation and not the delivery.
        QVERIFY(mBoard->canNode(7).configs->mcWrites >= 2);
        const QStringList shown = texts(dialogs, 1);
        QVERIFY2(shown.contains("No response when writing Motor config to " + node7 + "."),
                 qPrintable(shown.join('|')));
        // The application write is still tried and reported after the motor write has failed.
        QVERIFY(shown.contains("No response when writing App config to " + node7 + "."));
        for (const QString &text : shown)
            QVERIFY(!text.startsWith(QStringLiteral("Configuration restoration successful")));
        // The failing path must also end the forwarding and stop ignoring CAN changes, or the
        // session would stay turned towards node 7.
        QVERIFY(!commands->getSendCan());
        QVERIFY(!mRuxo->isIgnoringCanChanges());
    }

    void backupsAreKeptAndListed()
    {
        connectBoard();
        const QString board = uuidOf(mBoard->board());
        QVERIFY(mRuxo->backups()->confStoreBackup(false, QStringLiteral("first")));
        // A second backup of the same controller replaces the first: the list keeps one entry, and
        // its name is the later one.
        QVERIFY(mRuxo->backups()->confStoreBackup(false, QStringLiteral("second")));
        QCOMPARE(mRuxo->backups()->confListBackups(), QStringList{board});
        QCOMPARE(mRuxo->backups()->confBackupName(board), QStringLiteral("second"));
        QCOMPARE(mRuxo->backups()->confBackupName(QStringLiteral("FFFF")), QString());

        // Loading a backup changes the sets only.
        mRuxo->mcConfig()->updateParamDouble(currentMax, 5);
        mBoard->received.clear();
        // An unknown identifier returns false and leaves the sets alone, which the 5 set just
        // before makes visible.
        QVERIFY(!mRuxo->backups()->confLoadBackup(QStringLiteral("FFFF")));
        QCOMPARE(mRuxo->mcConfig()->getParamDouble(currentMax), 5.0);
        QVERIFY(mRuxo->backups()->confLoadBackup(board));
        QCOMPARE(mRuxo->mcConfig()->getParamDouble(currentMax), 51.0);
        // Gives a wrongly sent write time to reach the board; otherwise the count of zero could
        // pass merely by being taken too early.
        QTest::qWait(50);
        QCOMPARE(mBoard->receivedCount(COMM_SET_MCCONF), 0);

        // Read back by the next session.
        mRuxo.reset();
        mRuxo = std::make_unique<RuxoInterface>();
        // The first session is gone and this one never connects, so the name can only come from
        // the settings.
        QCOMPARE(mRuxo->backups()->confBackupName(board), QStringLiteral("second"));
        QSignalSpy changed(mRuxo.get(), &RuxoInterface::configurationBackupsChanged);
        mRuxo->backups()->confClearBackups();
        QCOMPARE(changed.size(), 1);
        QVERIFY(mRuxo->backups()->confListBackups().isEmpty());
        QSettings settings;
        QCOMPARE(settings.beginReadArray(QStringLiteral("configurationBackups")), 0);
        settings.endArray();
    }

    void secondConnectionShowsTheCachedConfiguration()
    {
        connectBoard();
        mRuxo->commands()->getMcconf();
        mRuxo->commands()->getAppConf();
        const QString folder = cacheFolder(uuidOf(mBoard->board()));
        // The files are written in the background after the replies, so both are waited for before
        // the link is cut.
        QTRY_VERIFY(QFile::exists(folder + "/mcconf.xml") && QFile::exists(folder + "/appconf.xml"));
        mRuxo->disconnectPort();
        // Without this wait, the one after the second connect could be satisfied by the firmware
        // state of the first connection.
        QTRY_VERIFY(!mRuxo->fwRx());

        // The board's reads now never answer; its values show anyway.
        mBoard->board().silence(COMM_GET_MCCONF);
        mBoard->board().silence(COMM_GET_APPCONF);
        // Overwrites the value left in memory, so the 51 below has to come from the cache.
        mRuxo->mcConfig()->updateParamDouble(currentMax, 1);
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
        // Compared at once, without retrying: the cached values must be in place as soon as the
        // firmware reply counts as received.
        QCOMPARE(mRuxo->mcConfig()->getParamDouble(currentMax), 51.0);
        QVERIFY(texts(status, 0).contains(QStringLiteral("Loaded Cached McConf and AppConf")));
    }

    // The cache is replaced without waiting for the disk and skipped when
    // unchanged: after every read it still holds, whole, what the board
    // last sent, and no temporary file is left beside it.
    void cacheHoldsTheLastReadWhole()
    {
        connectBoard();
        const QString folder = cacheFolder(uuidOf(mBoard->board()));
        const QString path = folder + "/mcconf.xml";
        QSignalSpy read(mRuxo->commands(), &Commands::mcConfigFromDevice);
        // Reads the file as a later session would. A missing or broken file gives -1 and fails the
        // comparison.
        const auto cachedCurrent = [&] {
            ConfigParams cached;
            cached = mMc;
            return cached.loadXml(path, QStringLiteral("MCConfiguration")) ? cached.getParamDouble(currentMax)
                                                                           : -1;
        };
        // The second 61 is the unchanged case, where the write may be skipped but the file must
        // still be right; 71 shows that a later change is written again.
        const double currents[] = {51, 61, 61, 71};
        for (const double current : currents) {
            holdConfigs(mBoard->board(), current, 0);
            const qsizetype before = read.size();
            mRuxo->commands()->getMcconf();
            QTRY_COMPARE(read.size(), before + 1);
            // The reply is in, but its file may still be pending. Without this call the previous
            // contents could be read.
            mRuxo->backups()->waitForCacheWrites();
            QCOMPARE(cachedCurrent(), current);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), mRuxo->mcConfig()->xmlText(QStringLiteral("MCConfiguration")));
            // The pattern also matches hidden files and longer names starting with mcconf.xml, so
            // a leftover temporary file with such a name would appear in the list.
            QCOMPARE(QDir(folder).entryList({"mcconf.xml*"}, QDir::Files | QDir::Hidden),
                     QStringList{"mcconf.xml"});
        }

        // A cache file removed meanwhile is written again, even unchanged.
        QVERIFY(QFile::remove(path));
        mRuxo->commands()->getMcconf();
        // Four reads from the loop and this one.
        QTRY_COMPARE(read.size(), 5);
        mRuxo->backups()->waitForCacheWrites();
        QCOMPARE(cachedCurrent(), 71.0);
    }

    // Reads that follow each other closely take turns: within a turn the
    // file waits, and it is written once, with the last read, when the
    // turn comes (or when the cache is waited for).
    void cacheReadsOfABurstAreWrittenOnce()
    {
        connectBoard();
        const QString path = cacheFolder(uuidOf(mBoard->board())) + "/mcconf.xml";
        QSignalSpy read(mRuxo->commands(), &Commands::mcConfigFromDevice);
        ConfigBackups *backups = mRuxo->backups();
        const auto readCurrent = [&](double current) {
            holdConfigs(mBoard->board(), current, 0);
            const qsizetype before = read.size();
            mRuxo->commands()->getMcconf();
            QTRY_COMPARE(read.size(), before + 1);
        };
        readCurrent(51);
        backups->waitForCacheWrites(); // a turn has just been taken
        // Both reads fall within the turn just taken, so they wait together. The file must end up
        // with 66, the later one, and not 61.
        readCurrent(61);
        readCurrent(66);
        QVERIFY(backups->cacheTurnTimer()->isActive());
        // The timer covers what is left of the turn, so it may be shorter than a full turn but
        // never longer.
        QVERIFY(backups->cacheTurnTimer()->interval() <= ConfigBackups::cacheTurnMs);
        // Waiting does not sit out the turn: it writes the pending read now and stops the timer,
        // which would otherwise have nothing left to write.
        backups->waitForCacheWrites();
        QVERIFY(!backups->cacheTurnTimer()->isActive());
        ConfigParams cached;
        cached = mMc;
        QVERIFY(cached.loadXml(path, QStringLiteral("MCConfiguration")));
        QCOMPARE(cached.getParamDouble(currentMax), 66.0);
    }

    void configurationThroughAnOverrideIsNotCachedUnderTheBoard()
    {
        connectBoard();
        const QString folder = cacheFolder(uuidOf(mBoard->board()));
        QSignalSpy read(mRuxo->commands(), &Commands::mcConfigFromDevice);
        mRuxo->canTmpOverride(true, 7);
        mRuxo->commands()->getMcconf();
        // The override is held until the reply has arrived, so the configuration is handled while
        // node 7 is still the target.
        QTRY_COMPARE(read.size(), 1);
        mRuxo->canTmpOverrideEnd();
        QCOMPARE(mRuxo->mcConfig()->getParamDouble(currentMax), 57.0);
        // Lets any pending write finish first, so that the absence of the files means something.
        mRuxo->backups()->waitForCacheWrites();
        QVERIFY(!QFile::exists(folder + "/mcconf.xml"));
        // The session's sets now show 57, yet nothing may be cached under node 7 either, not even
        // an empty folder.
        QVERIFY(!QDir(cacheFolder(uuidOf(mBoard->canNode(7)))).exists());

        // Read from the board itself, it is cached.
        mRuxo->commands()->getMcconf();
        QTRY_COMPARE(read.size(), 2);
        mRuxo->backups()->waitForCacheWrites();
        QVERIFY(QFile::exists(folder + "/mcconf.xml"));
    }

    void targetKeyNamesLinkAndForwarding()
    {
        connectBoard();
        const QStringList parts = mRuxo->configTargetKey().split(QLatin1Char(':'));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.at(0).toInt(), mRuxo->connectionCounter());
        // The key is the connection counter, the forwarding flag and the node, joined by colons.
        // Without forwarding it ends in 0:-1; on connection 1, an override to node 12 gives
        // 1:1:12.
        QCOMPARE(parts.mid(1), (QStringList{"0", "-1"}));
        mRuxo->canTmpOverride(true, 12);
        QCOMPARE(mRuxo->configTargetKey(), QStringLiteral("%1:1:12").arg(mRuxo->connectionCounter()));
        mRuxo->canTmpOverrideEnd();
    }
};

QTEST_GUILESS_MAIN(TestConfigBackups)
#include "tst_configbackups.moc"
