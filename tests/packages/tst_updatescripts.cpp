// Scripts, packages and EEPROM values around a firmware update, against the
// fake board's code slot, EEPROM (through its REPL), package store and
// flash: what is read before the update, how it is put back after it, the
// copy kept when an upload fails, and the restore after an accepted offer.
#include "fakeboard.h"
#include "fakeboardcode.h"
#include "fakeboardeeprom.h"
#include "fakeboardpkgstore.h"
#include "fakeflash.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "config/migration/configmigration.h"
#include "firmware/firmwareupload.h"
#include "packages/backup/scriptbackup.h"
#include "packages/backup/updatescripts.h"
#include "packages/formats/slotcontainer.h"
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

using ScriptBackup::Package;

namespace {

// A stored LispBM container of `text`, as the package store keeps it.
QByteArray container(const QByteArray &text)
{
    // Two zero bytes go ahead of the text before wrapping, the same two bytes that the plain
    // script restore puts before bare text; "abc" is uploaded there as the five bytes 00 00 61 62
    // 63.
    return SlotContainer::wrap(QByteArray(2, '\0') + text);
}

// The package with every part filled in: a name, 32 settings slots from slot 64 (64 to 95), code
// and a QML page. The two bytes before the page are given with an explicit length, because a
// literal that begins with a nul would otherwise end up as an empty array.
Package lights()
{
    return Package{QStringLiteral("lights"),
                   QStringLiteral("1a2b"),
                   64,
                   32,
                   container("(lights-on)"),
                   SlotContainer::wrap(QByteArray("\x00\x01", 2) + "import QtQuick\nItem {}\n")};
}

// The unnamed package: no name, no settings range and no QML. Reports and bundle names show it as
// "script", and on the board it leads the code area whatever its place in the saved list.
Package legacyScript()
{
    return Package{QString(), QString(), 0, 0, container("(loopwhile t (sleep 1))"), QByteArray()};
}

// Serialises a parameter set into the body that the fake board then holds as its own
// configuration, so the session reads back the values it already has.
QByteArray configBody(ConfigParams &set)
{
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

// A file that cannot be opened gives the same empty array as an empty file. The tests compare with
// text that is not empty, so a missing file fails them.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test gets a fresh fake board and session from init(). A test first sets what the board
// holds, then connects, then runs the backup code and compares three things: the board's memory,
// the commands it received and the report text. The order matters, since connectBoard() empties
// the list of received commands and so marks where counting starts.
class TestUpdateScripts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // The board owns the socket the session connects to, so cleanup() destroys the session before
    // it.
    std::unique_ptr<FakeBoard> mBoard;
    // The three fakes below are shared with the board they are installed on. Tests change their
    // public state directly to play an update that wipes memory, or set an alter hook to change
    // single answers.
    std::shared_ptr<FakeBoardCode> mCode;
    std::shared_ptr<FakeBoardEeprom> mEeprom;
    std::shared_ptr<FakeBoardPkgStore> mStore;
    // The session under test; scripts, snapshots and uploads all run through it.
    std::unique_ptr<RuxoInterface> mRuxo;
    // The default firmware's UUID as text. Snapshots and backup folders of the connected board are
    // filed under this key.
    QString mKey;
    // Time-outs in milliseconds, in the order the waits began; filled only after useWaitClock().
    QList<int> mWaits;

    // Connects and waits until the firmware answer has arrived and the fake has its end of the
    // link too. A failed check here leaves only this helper, and the calling test goes on.
    void connectBoard()
    {
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx() && mBoard->isConnected(); }, 5000));
        // Forgets the commands of the connection itself, so that later counts cover just what the
        // test caused.
        mBoard->received.clear();
    }

    // The waits end only when the test expires them (the board stays
    // silent), and their time-outs are kept.
    void useWaitClock()
    {
        // With this clock in place no real time-out runs: a wait for a silent board ends when
        // silent() expires it. A test can therefore go through several retries of 1500 ms without
        // spending that time.
        mRuxo->commands()->setWaitClock([this](int timeoutMs) { mWaits.append(timeoutMs); });
    }
    // An answer hook's way to say nothing. The zero timer fires from the event loop, after the
    // hook has returned its empty reply, so the wait ends as unanswered and not from inside the
    // hook.
    FakeBoard::Reply silent()
    {
        QTimer::singleShot(0, mRuxo->commands(), &Commands::expireWait);
        return {};
    }

    // Picks recorded payloads by their first byte, in the order received. The cast to quint8
    // matters where char is signed: an id above 127 would otherwise compare as a negative number.
    QList<QByteArray> sent(int id) const
    {
        QList<QByteArray> out;
        for (const QByteArray &p : mBoard->received) {
            if (!p.isEmpty() && quint8(p.at(0)) == id)
                out.append(p);
        }
        return out;
    }
    // The size asked for in each code erase: the command byte is dropped and the next four bytes
    // are read as a number.
    QList<qint64> eraseSizes() const
    {
        QList<qint64> sizes;
        for (const QByteArray &p : sent(COMM_LISP_ERASE_CODE)) {
            VByteArray body(p.mid(1));
            sizes.append(body.vbPopFrontInt32());
        }
        return sizes;
    }
    // EEPROM writes reach the REPL as one "(progn ...)" expression, while reads begin with "(map
    // eeprom-read-i", so the prefix tells them apart.
    QStringList storeCommands() const
    {
        QStringList out;
        for (const QString &command : mBoard->replCommands()) {
            if (command.startsWith(QLatin1String("(progn")))
                out.append(command);
        }
        return out;
    }

    // Fills both areas from one list, as a board would hold them: 1 builds the code area and 0 the
    // QML area. Call it again to replace what was there.
    void holdPackages(const QList<Package> &packages)
    {
        QString error;
        mCode->slot = ScriptBackup::areaImage(packages, 1, 131072, false, &error);
        mStore->qmlArea = ScriptBackup::areaImage(packages, 0, 131072, false, &error);
    }

    // A plain script in the code slot whose code read gives `stored`.
    void holdScript(const QByteArray &stored)
    {
        // Eight bytes go before the text: a 32-bit length, a 16-bit field left at 0 and two zero
        // bytes. The length counts `stored` alone, so 1000 bytes of script announce 1000 and take
        // 1008 in the slot.
        VByteArray slot;
        slot.vbAppendUint32(quint32(stored.size()));
        slot.vbAppendUint16(0);
        slot.append(QByteArray(2, '\0'));
        slot.append(stored);
        mCode->slot = slot;
    }

    // A snapshot before the update through the session, with the script part
    // attached as the application attaches it.
    void snapshotThroughTheSession()
    {
        // The board must hold its configurations before the connection, as the session may read
        // them while it connects and the snapshot needs them answered.
        mBoard->board().holdConfigs(configBody(*mRuxo->mcConfig()), configBody(*mRuxo->appConfig()));
        UpdateScripts::attach(mRuxo.get());
        mRuxo->migration()->setSnapshotTimeouts(1000, 1000, 1000);
        connectBoard();
        // The custom configuration is the part of the connection that connectBoard() does not wait
        // for; the snapshot starts after it, so the two do not mix their requests.
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->customConfigRxDone(); }, 5000));
        // The snapshot returns the keys it saved. Exactly one is expected, that of the connected
        // board.
        QCOMPARE(mRuxo->migration()->snapshot(false), QStringList{mKey});
    }

    // The upload with the script part of the snapshot and the failed-update
    // handling, as the application installs them.
    void installUpload()
    {
        UpdateScripts::attach(mRuxo.get());
        FirmwareUpload::install();
        // These hooks are static and outlive the test's session, which is why each one takes the
        // session as an argument and cleanup() replaces them with empty ones.
        FirmwareUpload::setMigration(
            {[](RuxoInterface *ruxo, bool all, const FirmwareUpload::Migration::Step &step) {
                 // Passing the step on is what lets the upload show the saving's progress and stop
                 // it on Cancel.
                 return ruxo->migration()->snapshot(all, step);
             },
             [](RuxoInterface *ruxo, const QStringList &keys) {
                 // The order is needed: failedUpload() takes the script and slots from the
                 // snapshot to write the copy and put them back, and clear() then removes that
                 // snapshot.
                 UpdateScripts::failedUpload(ruxo, keys);
                 for (const QString &key : keys)
                     ruxo->configMigration()->clear(key);
             },
             {}});
    }

    // The board restarts after the update (the test has wiped what it lost)
    // and the session offers the snapshot's script row.
    QVariantMap scriptRowAfterUpdate()
    {
        // The spy is made before the link drops, so an offer sent early in the new connection is
        // still counted.
        QSignalSpy offered(mRuxo.get(), &RuxoInterface::configMigrationOffered);
        mBoard->dropConnection();
        // Connecting again before the session has noticed the loss would meet a port it still
        // takes for open. On a time-out the empty map returned makes the caller's comparison fail.
        if (!QTest::qWaitFor([&] { return !mRuxo->isPortConnected(); }, 5000))
            return {};
        connectBoard();
        if (!QTest::qWaitFor([&] { return offered.size() == 1; }, 5000))
            return {};
        // The script row is expected first, ahead of any row for parameters.
        return mRuxo->migration()->configMigrationRows().first().toMap();
    }

    // Runs a restore, checks its result against `expected` and returns the report. A null `eeprom`
    // means that no settings were saved.
    QString restore(const QByteArray &saved, const QMap<int, qint32> *eeprom, bool expected)
    {
        QString report;
        // QCOMPARE returns without a value when it fails, which does not compile in a function
        // returning a string; the lambda gives it a void function to leave. The report is returned
        // either way.
        [&] { QCOMPARE(ScriptBackup::restore(mRuxo.get(), saved, eeprom, &report), expected); }();
        return report;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_updatescripts"));
        mKey = SignalWait::uuid2Str(FakeBoard::defaultFirmware().uuid, false);
        // timing() gives a reference to settings shared by the whole process, so these values hold
        // for all tests. Pauses go to 0 and waits become short, yet stay above 0 so that the fake
        // has time to answer.
        ScriptBackup::Timing &timing = ScriptBackup::timing();
        timing.replQuietMs = 10;
        timing.replOverallMs = 500;
        timing.replPauseMs = 0;
        timing.codeReadWaitMs = 500;
        timing.infoWaitMs = 200;
        timing.startPauseMs = 0;
        timing.rebootPauseMs = 0;
        timing.retryAfterFailedUploadMs = 0;
    }

    // Order matters: the data folder is emptied before the session exists, and the fakes are
    // installed before anything connects.
    void init()
    {
        // Snapshots and update backups are files. Without this, folders from an earlier test would
        // spoil the checks that count them.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mCode = FakeBoardCode::install(mBoard->board());
        mEeprom = FakeBoardEeprom::install(mBoard->board());
        // The store is given the code fake because packages' code lies in the same slot as a plain
        // script; just the QML area is the store's own.
        mStore = FakeBoardPkgStore::install(mBoard->board(), mCode);
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mWaits.clear();
    }

    void cleanup()
    {
        // Both hooks are static, so one left in place would act on the next test's session.
        FirmwareUpload::setMigration({});
        RuxoInterface::setFirmwareUploaderFactory({});
        // The session goes first, while the board at the other end of its link still exists.
        mRuxo.reset();
        mStore.reset();
        mEeprom.reset();
        mCode.reset();
        mBoard.reset();
    }

    // ------------------------------------------------------------ reading

    void eepromIsReadInBlocksOrHalves()
    {
        // Slots 0, 3, 6 up to 255 get values down to -255000, which checks the sign and numbers
        // wider than 16 bits. The slots between stay unset, and the comparison below requires that
        // they are absent from the map and not read as 0.
        for (int slot = 0; slot < 256; slot += 3)
            mEeprom->values.insert(slot, slot * -1000);
        // The block at 32 is too long for one print: the board cuts it.
        mEeprom->alter = [](const QString &command, const QString &printed) {
            return command == ScriptBackup::readCommand(32, 16) ? printed.left(20) : printed;
        };
        connectBoard();
        // The entry 999 lies outside the 256 slots, so no read can produce or replace it.
        QMap<int, qint32> map{{999, 1}};
        QVERIFY(ScriptBackup::readEeprom(mRuxo.get(), &map));
        QMap<int, qint32> expected = mEeprom->values;
        expected.insert(999, 1); // the map is not cleared
        QCOMPARE(map, expected);
        const QStringList commands = mBoard->replCommands();
        // 256 slots in blocks of 16 make 16 reads, and the block at 32 adds one for each of its
        // halves: 18.
        QCOMPARE(commands.size(), 18);
        // Blocks 0 and 16 are commands 0 and 1, so the cut block is at index 2, followed at once
        // by its halves at 32 and 40.
        QCOMPARE(commands.mid(2, 3),
                 (QStringList{ScriptBackup::readCommand(32, 16), ScriptBackup::readCommand(32, 8),
                              ScriptBackup::readCommand(40, 8)}));

        // A half that fails too ends the read; what came before stays.
        mEeprom->alter = [](const QString &command, const QString &printed) {
            // The text matches the block of 16 at slot 48 and also its first half, so splitting
            // does not help.
            return command.contains(QLatin1String("range 48 ")) ? QString() : printed;
        };
        map.clear();
        QVERIFY(!ScriptBackup::readEeprom(mRuxo.get(), &map));
        // Slots below 48 were already stored when the read gave up, and the highest of them with a
        // value is 45.
        QCOMPARE(map.lastKey(), 45);
    }

    void storedScriptIsReadInSteps()
    {
        QByteArray script(1000, 'x');
        holdScript(script);
        connectBoard();
        bool ok = false;
        QCOMPARE(ScriptBackup::readStored(mRuxo.get(), &ok), script);
        QVERIFY(ok);
        QList<int> lengths;
        for (const QByteArray &p : sent(COMM_LISP_READ_CODE))
            lengths.append(FakeBoardCode::readLength(p));
        // The first request asks for just 10 bytes and learns the total; the rest follows in steps
        // of at most 400: 10 + 400 + 400 + 190 = 1000.
        QCOMPARE(lengths, (QList<int>{10, 400, 400, 190}));

        // No script: a total of 0.
        mCode->slot.clear();
        // An empty result with ok set means that the board has no script. A failed read is empty
        // as well, so callers must look at ok to tell them apart.
        QVERIFY(ScriptBackup::readStored(mRuxo.get(), &ok).isEmpty());
        QVERIFY(ok);
    }

    void storedScriptReadStopsOnNonsense_data()
    {
        QTest::addColumn<int>("offsetShift");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("requests");
        // The script of 100 bytes is announced as it is. The first answer, at offset 0, is left
        // correct; the next offset is then answered 7 too high five times before the read gives
        // up, which makes 6 requests.
        QTest::newRow("always another offset") << 7 << qint64(-1) << 6;
        // One byte above the limit is refused from the first answer, before any more is asked for.
        QTest::newRow("total above 16 MiB") << 0 << qint64(16 * 1024 * 1024 + 1) << 1;
    }

    void storedScriptReadStopsOnNonsense()
    {
        QFETCH(int, offsetShift);
        QFETCH(qint64, total);
        QFETCH(int, requests);
        holdScript(QByteArray(100, 'x'));
        mCode->announcedTotal = total;
        mCode->alter = [offsetShift](const QByteArray &request, const FakeBoard::Reply &answer) {
            const qint64 offset = FakeBoardCode::requestOffset(request);
            // Offset 0 passes unchanged so that the read gets a valid start and fails later, in
            // the middle of the script.
            if (quint8(request.at(0)) != COMM_LISP_READ_CODE || offset == 0)
                return answer;
            // Takes the answer apart (command byte, total, offset, data) and builds it again with
            // the offset moved. With a shift of 0 it comes out the same.
            VByteArray reply(answer.payloads.first().mid(1));
            const quint32 announced = reply.vbPopFrontUint32();
            reply.vbPopFrontUint32();
            return FakeBoard::Reply{{FakeBoardCode::readReply(announced, int(offset) + offsetShift, reply)}};
        };
        connectBoard();
        // Starts as true, so that the false checked below must come from the call.
        bool ok = true;
        QVERIFY(ScriptBackup::readStored(mRuxo.get(), &ok).isEmpty());
        QVERIFY(!ok);
        QCOMPARE(sent(COMM_LISP_READ_CODE).size(), requests);
    }

    void updateSavesPackagesOrTheScript()
    {
        holdPackages({legacyScript(), lights()});
        connectBoard();
        bool ok = false;
        QList<Package> saved;
        // Unpacking succeeds only for a bundle, which shows that packages were saved and not the
        // slot as one plain script.
        QVERIFY(ScriptBackup::unpackBundle(ScriptBackup::readForUpdate(mRuxo.get(), &ok), &saved));
        QVERIFY(ok);
        QCOMPARE(ScriptBackup::bundleNames(saved), QStringLiteral("script, lights"));
        QCOMPARE(saved.at(1).code, lights().code);
        QCOMPARE(saved.at(1).qml, lights().qml);
        QCOMPARE(saved.at(1).settingsBase, 64);

        // A board without a store: its plain script, after three more asks.
        mStore->supported = false;
        holdScript("(print 1)");
        mBoard->received.clear();
        QCOMPARE(ScriptBackup::readForUpdate(mRuxo.get(), &ok), QByteArray("(print 1)"));
        QVERIFY(ok);
        // The first ask and three repeats, 4 in all, before the board counts as having no store.
        QCOMPARE(sent(COMM_PKG).size(), 4);

        // A store whose package cannot be read: nothing, and not ok.
        mStore->supported = true;
        holdPackages({lights()});
        useWaitClock();
        mStore->alter = [this](const QByteArray &request, const FakeBoard::Reply &answer) {
            // Requests with 5 as their second byte go unanswered and the others keep their answer,
            // so the store is still recognised before the read fails. Falling back to the plain
            // script here would save a package area as if it were a script.
            return request.at(1) == 5 ? silent() : answer;
        };
        QVERIFY(ScriptBackup::readForUpdate(mRuxo.get(), &ok).isEmpty());
        QVERIFY(!ok);
    }

    // ------------------------------------------------------------ restoring a script

    void plainScriptIsPutBackOnlyWhenLost_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QByteArray>("uploaded");
        QTest::addColumn<int>("erase");
        VByteArray whole;
        whole.vbAppendUint32(12);
        whole.append(QByteArray("\x12\x34\x00\x00(print 42)\x00\x00", 16));
        // The saved 20 bytes are a 4-byte length of 12, two bytes, two zero bytes and 12 bytes of
        // text. mid(6) drops the first two fields and leaves 14 bytes to wrap anew; the erase asks
        // for 100 more than that, 114.
        QTest::newRow("a whole container") << QByteArray(whole) << whole.mid(6) << 114;
        // Too short to be a container, so it is taken as bare text: two zero bytes are added in
        // front, which makes 5 to upload and 105 to erase.
        QTest::newRow("three bytes") << QByteArray("abc") << QByteArray("\0\0abc", 5) << 105;
    }

    void plainScriptIsPutBackOnlyWhenLost()
    {
        QFETCH(QByteArray, saved);
        QFETCH(QByteArray, uploaded);
        QFETCH(int, erase);
        mStore->supported = false;
        connectBoard();
        // The report counts the saved bytes, 20 or 3, and not the 14 or 5 that are uploaded.
        QCOMPARE(restore(saved, nullptr, true),
                 QStringLiteral("Put the script back (%1 bytes).").arg(saved.size()));
        QCOMPARE(eraseSizes(), QList<qint64>{erase});
        QCOMPARE(mCode->slot, SlotContainer::wrap(uploaded));
        QVERIFY(mCode->running);

        // Still there: nothing written.
        mBoard->received.clear();
        // The same restore again: it reads the slot first and finds what it wrote a moment ago.
        QCOMPARE(restore(saved, nullptr, true), QStringLiteral("The script survived the update."));
        QVERIFY(sent(COMM_LISP_ERASE_CODE).isEmpty());
        QVERIFY(sent(COMM_LISP_WRITE_CODE).isEmpty());
    }

    void eepromSlotsThatDifferAreStored()
    {
        mStore->supported = false;
        holdScript("(print 1)");
        mEeprom->values = {{1, 5}, {2, 7}, {3, 8}};
        connectBoard();
        // Compared with the board: slot 1 is equal, 2 holds 7 and not 6, 4 and 200 are missing.
        // That makes 3 to store, with a negative value and the largest 32-bit one among them.
        const QMap<int, qint32> saved{{1, 5}, {2, 6}, {4, -1}, {200, 2147483647}};
        QCOMPARE(restore("(print 1)", &saved, true),
                 QStringLiteral(
                     "The script survived the update, restored 3 of its settings and restarted the board."));
        // The differing slots go out together in one expression, in slot order. Slot 3 is on the
        // board but was not saved, so it is left as it is.
        QCOMPARE(storeCommands(), QStringList{"(progn (eeprom-store-i 2 6i32) (eeprom-store-i 4 -1i32) "
                                              "(eeprom-store-i 200 2147483647i32) t)"});
        QCOMPARE(mBoard->receivedCount(COMM_REBOOT), 1);
        // changed() looks from the saved side: the extra slot 3 on the board does not count as a
        // difference.
        QCOMPARE(ScriptBackup::changed(saved, mEeprom->values), (QMap<int, qint32>{}));

        // Equal now: nothing sent, no restart.
        mBoard->received.clear();
        QCOMPARE(restore("(print 1)", &saved, true), QStringLiteral("The script survived the update."));
        QVERIFY(storeCommands().isEmpty());
        QCOMPARE(mBoard->receivedCount(COMM_REBOOT), 0);

        // Unreadable: not written, false.
        mEeprom->alter = [](const QString &, const QString &) { return QString(); };
        // An empty print never completes a read, so each one lasts for the overall limit; 30 ms
        // keeps that short.
        ScriptBackup::timing().replOverallMs = 30;
        // The board now lacks every saved value, so a restore that took a failed read for empty
        // slots would write all four. The check that the map is still empty rules that out.
        mEeprom->values.clear();
        QCOMPARE(restore("(print 1)", &saved, false),
                 QStringLiteral(
                     "The script survived the update, could not read its settings back, so they were not "
                     "restored."));
        ScriptBackup::timing().replOverallMs = 500;
        QVERIFY(mEeprom->values.isEmpty());
        QCOMPARE(mBoard->receivedCount(COMM_REBOOT), 0);
    }

    // ------------------------------------------------------------ restoring packages

    void packagesThatSurvivedAreLeftAlone()
    {
        // The board holds exactly the two packages that were saved, so comparing them is enough
        // and neither area is erased.
        holdPackages({lights(), legacyScript()});
        connectBoard();
        const QByteArray saved = ScriptBackup::packBundle({lights(), legacyScript()});
        QCOMPARE(restore(saved, nullptr, true),
                 QStringLiteral("The packages survived the update (lights, script)."));
        QVERIFY(sent(COMM_LISP_ERASE_CODE).isEmpty());
        QCOMPARE(mStore->qmlErases, 0);
    }

    void lostPackagesAreWrittenAndReadBack()
    {
        connectBoard();
        const QByteArray saved = ScriptBackup::packBundle({lights(), legacyScript()});
        // The report names the packages in the saved order, while the board gets the unnamed
        // script first. The words "as saved" rest on a second read after the write.
        QCOMPARE(restore(saved, nullptr, true),
                 QStringLiteral("Put back 2 packages and read them back as saved (lights, script)."));
        const QList<FakeBoardPkgStore::Package> onBoard = mStore->packages();
        QCOMPARE(onBoard.size(), 2);
        QCOMPARE(onBoard.at(0).name, QString()); // the script leads the code area
        QCOMPARE(onBoard.at(0).code, legacyScript().code);
        QCOMPARE(onBoard.at(1).name, QStringLiteral("lights"));
        QCOMPARE(onBoard.at(1).code, lights().code);
        QCOMPARE(onBoard.at(1).qml, lights().qml);
        QCOMPARE(onBoard.at(1).settingsCount, 32);
        QVERIFY(mCode->running);
        QCOMPARE(mStore->qmlErases, 1);
    }

    void anotherPackagesAreaIsNotOverwritten()
    {
        Package other = lights();
        // The same code under another name and without QML: the code area is taken by a package
        // that was not saved, and the QML area is empty. The two areas are thus judged apart from
        // each other.
        other.name = QStringLiteral("horn");
        other.qml.clear();
        holdPackages({other});
        connectBoard();
        const QByteArray before = mCode->slot;
        // The page went back, and lights is not whole: its code is missing.
        QCOMPARE(
            restore(ScriptBackup::packBundle({lights()}), nullptr, false),
            QStringLiteral("The board holds other packages' code now, so it was not overwritten, lights did "
                           "not read back as it was saved."));
        QCOMPARE(mCode->slot, before);
        QVERIFY(sent(COMM_LISP_ERASE_CODE).isEmpty());
        // The QML area, empty, was written all the same.
        QCOMPARE(mStore->qmlErases, 1);
        QCOMPARE(FakeBoardPkgStore::parseArea(mStore->qmlArea, 0).first().qml, lights().qml);
    }

    void aBoardWithoutStoreTakesOnePackage()
    {
        mStore->supported = false;
        connectBoard();
        // With room for one script the restore does not choose between two packages: it writes
        // neither, names both and returns false.
        QCOMPARE(restore(ScriptBackup::packBundle({lights(), legacyScript()}), nullptr, false),
                 QStringLiteral(
                     "The board's firmware holds one script, and 2 packages were saved (lights, script), "
                     "so none were put back."));
        QVERIFY(sent(COMM_LISP_ERASE_CODE).isEmpty());

        // One package: its code bare at the start of the code area.
        QCOMPARE(restore(ScriptBackup::packBundle({legacyScript()}), nullptr, true),
                 QStringLiteral("Put back 1 package and read them back as saved (script)."));
        QVERIFY(mCode->slot.startsWith(legacyScript().code));
    }

    void damagedBundleIsReported()
    {
        connectBoard();
        // The bundle lacks its last byte. The board is connected and would take packages, so the
        // report can only come from unpacking.
        QCOMPARE(restore(ScriptBackup::packBundle({lights()}).chopped(1), nullptr, false),
                 QStringLiteral("The saved packages could not be read."));
    }

    void areaChunksAreRetriedOnlyWhenUnanswered_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("sends");
        // Silence may mean a lost chunk, so the same write is sent 5 times in all before the
        // restore gives up.
        QTest::newRow("unanswered") << false << 5;
        // A refusal is an answer, and sending the same chunk again is not tried.
        QTest::newRow("refused") << true << 1;
    }

    void areaChunksAreRetriedOnlyWhenUnanswered()
    {
        QFETCH(bool, refuse);
        QFETCH(int, sends);
        connectBoard();
        // Set after connecting, so the connection itself still runs with real time-outs.
        useWaitClock();
        mCode->alter = [this, refuse](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (quint8(request.at(0)) != COMM_LISP_WRITE_CODE)
                return answer;
            return refuse ? FakeBoard::Reply{{FakeBoardCode::writeReply(false, 0)}} : silent();
        };
        QCOMPARE(restore(ScriptBackup::packBundle({lights()}), nullptr, false),
                 QStringLiteral("Could not write the packages' code back."));
        QCOMPARE(sent(COMM_LISP_WRITE_CODE).size(), sends);
        // The code erase's wait, then one of 1500 ms per send.
        const qsizetype erase = mWaits.indexOf(8000);
        QVERIFY(erase >= 0);
        // The erase is answered, yet its wait of 8000 ms is recorded when it begins. The waits
        // after it must be 1500 ms, five of them when unanswered and one when refused, with
        // nothing else between.
        QCOMPARE(mWaits.mid(erase + 1, sends), QList<int>(sends, 1500));
    }

    // ------------------------------------------------------------ around an upload

    void failedUploadKeepsACopyAndPutsTheScriptBack()
    {
        mBoard->board().holdConfigs(configBody(*mRuxo->mcConfig()), configBody(*mRuxo->appConfig()));
        FakeFlash flash(*mBoard);
        // The refusal makes the upload fail after the snapshot was taken, the case in which the
        // script has to be put back.
        flash.faults.insert(0, {FakeFlash::Fault::Refuse, -1});
        mStore->supported = false;
        // 20 bytes read back from the board: a whole container of 12.
        VByteArray stored;
        // The length field of 12 covers the text and its two closing nuls; with the 8 bytes before
        // it the container has 20. holdScript() puts its own head around these, so a code read
        // returns the container whole.
        stored.vbAppendUint32(12);
        stored.append(QByteArray("\xab\xcd\x00\x00(print 42)\x00\x00", 16));
        holdScript(stored);
        mEeprom->values = {{1, 5}, {2, 6}, {3, 7}};
        // The staging erase wipes the script and its settings.
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [this](const QByteArray &payload) {
            if (!payload.isEmpty() && quint8(payload.at(0)) == COMM_ERASE_NEW_APP) {
                mCode->slot.clear();
                mEeprom->values.clear();
            }
        });
        installUpload();
        connectBoard();
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        QByteArray image(1000, 'f');
        // The put-back runs inside the failed call: the checks below follow at once, without
        // waiting.
        QVERIFY(!mRuxo->fwUpload(image, false, false, false, false));

        // 14 bytes are left of the container after its first 6, plus 100.
        QCOMPARE(eraseSizes(), QList<qint64>{114});
        QCOMPARE(mCode->slot, SlotContainer::wrap(stored.mid(6)));
        QCOMPARE(
            storeCommands(),
            QStringList{"(progn (eeprom-store-i 1 5i32) (eeprom-store-i 2 6i32) (eeprom-store-i 3 7i32) t)"});
        QCOMPARE(mBoard->receivedCount(COMM_REBOOT), 1);
        const QString report = QStringLiteral(
            "Put the script back (20 bytes), restored 3 of its settings and restarted the board.");
        // Other status messages may come before and after, so the report may be any one of them.
        QVERIFY(std::any_of(status.cbegin(), status.cend(),
                            [&](const QList<QVariant> &args) { return args.at(0).toString() == report; }));
        // The installed handling clears the snapshot after a failure, so that it is not offered
        // again later; the folder checked below is then what remains.
        QVERIFY(!mRuxo->configMigration()->pending(mKey));

        const QDir backups(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           "/update-backups");
        const QStringList folders = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        QVERIFY(folders.first().startsWith(mKey + "-"));
        // The copy holds the 20 bytes as they were read, head included, and not the form that was
        // uploaded.
        QCOMPARE(fileBytes(backups.filePath(folders.first() + "/script.bin")), QByteArray(stored));
        // One line for each slot, its number and its value, in slot order.
        QCOMPARE(fileBytes(backups.filePath(folders.first() + "/eeprom.txt")), QByteArray("1 5\n2 6\n3 7\n"));
    }

    // Saving the board's settings, script and EEPROM slots before an upload
    // is its first step: told with its progress, and stopped by Cancel
    // before anything is erased, keeping nothing.
    void savingIsAStepThatCancelStops_data()
    {
        QTest::addColumn<double>("cancelAt");
        QTest::addColumn<int>("reads");
        QTest::newRow("at once") << 0.0 << 0;
        // Half the step is told before the block of slot 112: seven of the
        // sixteen blocks are read.
        QTest::newRow("while the slots are read") << 0.5 << 7;
        // Progress ends at 1.0, so a threshold of 2.0 is never reached and all 16 blocks are read.
        QTest::newRow("not cancelled") << 2.0 << 16;
    }

    void savingIsAStepThatCancelStops()
    {
        QFETCH(double, cancelAt);
        QFETCH(int, reads);
        mBoard->board().holdConfigs(configBody(*mRuxo->mcConfig()), configBody(*mRuxo->appConfig()));
        FakeFlash flash(*mBoard);
        mStore->supported = false;
        holdScript("(print 1)");
        mEeprom->values = {{5, 1}};
        mRuxo->migration()->setSnapshotTimeouts(1000, 1000, 1000);
        installUpload();
        connectBoard();
        // The connection's own reads must be over, or they could mix with the steps of the saving.
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->customConfigRxDone(); }, 5000));
        FirmwareUpload *upload = FirmwareUpload::of(mRuxo.get());
        QSignalSpy failed(upload, &FirmwareUpload::failed);
        const QString saving = QStringLiteral("Saving the board's settings and script before the update...");
        QList<double> savingSteps;
        QStringList others;
        connect(mRuxo.get(), &RuxoInterface::fwUploadStatus, this,
                [&](const QString &status, double progress, bool ongoing) {
                    if (status != saving) {
                        others << status;
                        return;
                    }
                    QVERIFY(ongoing);
                    // The link timer tells the last step again meanwhile.
                    if (savingSteps.isEmpty() || savingSteps.last() != progress)
                        savingSteps << progress;
                    // Cancels from inside the status signal, while fwUpload() is still running
                    // below it on the stack. The saving must notice this between two reads.
                    if (progress >= cancelAt)
                        upload->fwUploadCancel();
                });
        QByteArray image(1000, 'f');
        // 0.0 and 0.5 are reached by the progress, 2.0 is not, so this tells the cancelled rows
        // from the last one.
        const bool cancelled = cancelAt <= 1;
        QCOMPARE(mRuxo->fwUpload(image, false, false, false, false), !cancelled);

        QVERIFY(!savingSteps.isEmpty());
        QCOMPARE(savingSteps.first(), 0.0);
        // Settings, script and slots share one progress, which must not fall back when the next of
        // them begins.
        QVERIFY(std::is_sorted(savingSteps.cbegin(), savingSteps.cend()));
        QVERIFY(savingSteps.last() <= 1.0);
        int slotReads = 0;
        for (const QString &command : mBoard->replCommands())
            slotReads += command.startsWith(QLatin1String("(map eeprom-read-i")) ? 1 : 0;
        // Counts block reads alone; a block split into halves would raise the number, but here the
        // board prints each one whole.
        QCOMPARE(slotReads, reads);
        QCOMPARE(flash.eraseCount(), cancelled ? 0 : 1);
        // A cancelled saving leaves no snapshot, even when some blocks were read. After an upload
        // that succeeded it stays, to be offered when the board is back.
        QCOMPARE(mRuxo->configMigration()->pending(mKey), !cancelled);
        if (cancelled) {
            QCOMPARE(others.first(), QStringLiteral("Upload cancelled"));
            QCOMPARE(upload->getFwUploadProgress(), -1.0);
            QCOMPARE(failed.size(), 0); // a cancel is no failure to show
        } else {
            QVERIFY(savingSteps.last() > 0.9);
            QCOMPARE(others.first(), QStringLiteral("Erasing buffer"));
            QCOMPARE(flash.unit().verdict, QStringLiteral("installed"));
        }
    }

    void otherBoardsKeepOnlyTheirCopy_data()
    {
        QTest::addColumn<bool>("linkOpen");
        QTest::newRow("connected board put back") << true;
        QTest::newRow("link gone") << false;
    }

    void otherBoardsKeepOnlyTheirCopy()
    {
        QFETCH(bool, linkOpen);
        mStore->supported = false;
        connectBoard();
        const QString other = QStringLiteral("00112233");
        const QMap<int, qint32> eeprom{{9, 9}};
        // Both boards have a snapshot, but `other` is not the one at the end of the link.
        for (const QString &key : {other, mKey})
            mRuxo->configMigration()->snapshot(key, *mRuxo->mcConfig(), *mRuxo->appConfig(), false);
        mRuxo->configMigration()->snapshotScript(other, "(print 2)", &eeprom);
        // No slots were saved for this board, so its folder must have no eeprom.txt, and nothing
        // but the script is put back.
        mRuxo->configMigration()->snapshotScript(mKey, "(print 1)", nullptr);
        if (!linkOpen) {
            // With the link closed there is no board to restore to, yet both copies must still be
            // written.
            mRuxo->disconnectPort();
            QVERIFY(QTest::qWaitFor([&] { return !mRuxo->isPortConnected(); }, 5000));
        }
        mBoard->received.clear();
        UpdateScripts::failedUpload(mRuxo.get(), {other, mKey});

        const QDir backups(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           "/update-backups");
        const QStringList folders = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 2);
        for (const QString &folder : folders) {
            // Folder names begin with the board's key and a dash, which tells the two copies
            // apart.
            const bool isOther = folder.startsWith(other + "-");
            QVERIFY(isOther || folder.startsWith(mKey + "-"));
            QCOMPARE(fileBytes(backups.filePath(folder + "/script.bin")),
                     isOther ? QByteArray("(print 2)") : QByteArray("(print 1)"));
            QCOMPARE(QFile::exists(backups.filePath(folder + "/eeprom.txt")), isOther);
        }
        // Only the connected board gets its script back.
        QCOMPARE(mCode->storedCode(), linkOpen ? QByteArray("(print 1)") : QByteArray());
        QCOMPARE(sent(COMM_LISP_ERASE_CODE).size(), linkOpen ? 1 : 0);
    }

    void snapshotKeepsPackagesAndSettings()
    {
        holdPackages({lights(), legacyScript()});
        // Both slots lie in the range of lights, 64 to 95, and one value is negative.
        mEeprom->values = {{64, 3}, {65, -4}};
        snapshotThroughTheSession();
        QByteArray script;
        QMap<int, qint32> eeprom;
        bool hasEeprom = false;
        // hasEeprom is separate from the map because a snapshot without slots and one whose slots
        // were empty would otherwise look alike.
        QVERIFY(mRuxo->configMigration()->script(mKey, &script, &eeprom, &hasEeprom));
        QList<Package> saved;
        QVERIFY(ScriptBackup::unpackBundle(script, &saved));
        QCOMPARE(ScriptBackup::bundleNames(saved), QStringLiteral("script, lights")); // the board's order
        QVERIFY(hasEeprom);
        QCOMPARE(eeprom, mEeprom->values);

        // The offer names the packages.
        mEeprom->values.clear();
        // Only the settings were wiped and the packages are still on the board, yet the offer
        // names both.
        const QVariantMap row = scriptRowAfterUpdate();
        QCOMPARE(row.value("longName").toString(), QStringLiteral("script, lights and their saved settings"));
    }

    void acceptedRestorePutsTheScriptBack()
    {
        mStore->supported = false;
        holdScript("(print 1)");
        mEeprom->values = {{5, 1}};
        snapshotThroughTheSession();

        // The update wipes the script and its settings, the board restarts.
        mCode->slot.clear();
        mEeprom->values.clear();
        const QVariantMap row = scriptRowAfterUpdate();
        QCOMPARE(row.value("name").toString(), QStringLiteral("script"));

        // The spy comes before the apply, since the restore goes on after that call and reports
        // its end through this signal.
        QSignalSpy finished(mRuxo.get(), &RuxoInterface::scriptRestoreFinished);
        QCOMPARE(mRuxo->migration()->configMigrationApply(), 0);
        // The snapshot is already gone here, before the restore has finished. The folder counted
        // at the end of the test is the copy that stays on disk.
        QVERIFY(!mRuxo->configMigration()->pending(mKey));
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
        QVERIFY(finished.first().at(0).toBool());
        // "(print 1)" has 9 bytes, and slot 5 is the one setting that differs from the wiped
        // board.
        QCOMPARE(finished.first().at(1).toString(),
                 QStringLiteral(
                     "Put the script back (9 bytes), restored 1 of its settings and restarted the board."));
        QCOMPARE(mCode->storedCode(), QByteArray("(print 1)"));
        QCOMPARE(mEeprom->values, (QMap<int, qint32>{{5, 1}}));
        const QDir backups(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           "/update-backups");
        QCOMPARE(backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }
};

// Runs without a GUI but with an event loop, which the sockets, timers and signal waits above
// need.
QTEST_GUILESS_MAIN(TestUpdateScripts)
#include "tst_updatescripts.moc"
