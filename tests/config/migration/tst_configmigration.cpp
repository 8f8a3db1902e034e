/*
 * Tests how ConfigMigration keeps a snapshot of a board's configuration, in memory and, once a
 * storage folder is set, in one subfolder per board key. A restart is played by a second
 * ConfigMigration on the same folder, which has nothing in memory and must read the files. The
 * tests set the folder before they take a snapshot, and a script is added only after the snapshot
 * it belongs to. Expected warnings are announced before the call that prints them, because Qt Test
 * fails a test whose announced message never comes.
 */
#include "../../support/filesizelimit.h"
#include "../layoutbuilder.h"
#include "config/migration/configmigration.h"
#include "config/migration/scriptbackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace {

const QString boardKey = QStringLiteral("3A0F11C2B4");
// Whole seconds in UTC, because the stored time has no milliseconds and is compared with this
// value after a reload.
const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

ConfigParam doubleParam(double value)
{
    ConfigParam p;
    p.type = CFG_T_DOUBLE;
    p.vTx = CFG_TX_DOUBLE32_AUTO;
    p.valDouble = value;
    return p;
}

ConfigParam intParam(int value, int vTx = CFG_TX_INT32)
{
    ConfigParam p;
    p.type = CFG_T_INT;
    p.vTx = vTx;
    p.valInt = value;
    return p;
}

// The helper returns void because a failed QVERIFY leaves the function with a plain return. That
// return ends only the helper; the failure is still recorded for the running test.
void buildMotor(ConfigParams &set, double current = 60.5)
{
    QVERIFY(LayoutBuilder()
                .add("l_current_max", doubleParam(current))
                .add("l_max_erpm", intParam(100000))
                .build(set));
}

// The id is sent as CFG_TX_UINT8, so it must stay within 0 to 255. The unreadable-folder test
// relies on this type when it builds a layout that differs from it.
void buildApp(ConfigParams &set, int id = 7)
{
    ConfigParam name;
    name.type = CFG_T_QSTRING;
    name.valString = QStringLiteral("front");
    QVERIFY(LayoutBuilder().add("controller_id", intParam(id, CFG_TX_UINT8)).add("name", name).build(set));
}

// A file that cannot be opened reads as empty, so a comparison with non-empty expected bytes also
// fails when the file is missing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the file or replaces its whole content, since WriteOnly alone truncates. The parent
// folder must exist already. The data is flushed when the QFile goes out of scope, so it is on
// disk for the next reader.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Sorted by plain string comparison so that the result can be compared with a list in fixed order.
// Subfolders and hidden files are not listed.
QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort();
    return names;
}

} // namespace

// Qt Test runs init() before every test function and again before every data row, so each run
// starts with an empty temporary folder and freshly built sets.
class TestConfigMigration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void expiry_data();
    void expiry();
    void memoryOnlyStore();
    void filesOfAMotorSnapshot_data();
    void filesOfAMotorSnapshot();
    void eepromTextRoundTrip();
    void eepromFileReadsLeniently();
    void scriptWithoutSnapshotWritesNothing();
    void scriptNeedsScriptBytes();
    void laterScriptWithoutEepromDropsOldValues();
    void scriptCutShortIsNoSnapshot();
    void snapshotOfOtherKindLeavesNoFiles();
    void snapshotSurvivesRestart();
    void snapshotStoredAfterALookupIsFound_data();
    void snapshotStoredAfterALookupIsFound();
    void customSnapshotSurvivesRestart();
    void unreadableFolderIsDeleted_data();
    void unreadableFolderIsDeleted();
    void failedSaveKeepsSnapshotInMemory();
    void refusedKeysReachNothingOutside_data();
    void refusedKeysReachNothingOutside();
    void clearRemovesFolderAndEntry();
    void linkedFolderIsNotFollowed();
    void interruptedReplacementKeepsOneSnapshot_data();
    void interruptedReplacementKeepsOneSnapshot();

private:
    // Held by pointer so that init() can replace it; destroying the old object deletes its folder
    // with everything a test left there.
    std::unique_ptr<QTemporaryDir> mTmp;
    // Only a path: init() does not create the folder, so a test can check that a refused or
    // ignored call did not create it either.
    QString mStore;
    ConfigParams mMotor;
    ConfigParams mApp;
};

// Both sets are emptied before they are rebuilt, so nothing a test changed in them carries over.
// The values the tests look for later come from here: 60.5 and 100000 in the motor set, 7 and
// "front" in the app set.
void TestConfigMigration::init()
{
    mTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(mTmp->isValid());
    mStore = mTmp->path() + "/config_migration";
    mMotor.clearAll();
    mApp.clearAll();
    buildMotor(mMotor);
    buildApp(mApp);
}

void TestConfigMigration::expiry_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("kept");
    QTest::newRow("just taken") << qint64(0) << true;
    // 30 days are 30 * 86400 = 2592000 seconds, and the limit itself still counts as kept. A
    // negative age, as after the clock was set back, must not expire the snapshot.
    QTest::newRow("exactly 30 days") << qint64(2592000) << true;
    QTest::newRow("one second more") << qint64(2592001) << false;
    QTest::newRow("clock set back") << qint64(-86400) << true;
}

void TestConfigMigration::expiry()
{
    QFETCH(qint64, age);
    QFETCH(bool, kept);

    // Once from memory, once from disk after a restart.
    for (bool restart : {false, true}) {
        ConfigMigration taker;
        taker.setStorageDir(mStore);
        taker.setClock([] { return t0; });
        taker.snapshot(boardKey, mMotor, mApp, false);

        ConfigMigration later;
        // The same checks run on either object: the one that took the snapshot answers from
        // memory, the fresh one from the files. Only the clock differs from the moment of taking.
        ConfigMigration &store = restart ? later : taker;
        store.setStorageDir(mStore);
        store.setClock([age] { return t0.addSecs(age); });
        // This lookup has to come before the folder check, because looking up an expired snapshot
        // is what removes its folder.
        QCOMPARE(store.pending(boardKey), kept);
        QCOMPARE(store.takenAt(boardKey), kept ? t0 : QDateTime());
        QCOMPARE(QDir(store.dirFor(boardKey)).exists(), kept);
        // Clears the snapshot of the first pass, so the second pass cannot find a folder that it
        // did not write itself.
        taker.clear(boardKey);
    }
}

// Without setStorageDir() a snapshot can be looked up as usual but lives only as long as its
// store. The inner block ends that store, and the next one must know nothing. An empty key is
// answered with false as well.
void TestConfigMigration::memoryOnlyStore()
{
    {
        ConfigMigration store;
        store.snapshot(boardKey, mMotor, mApp, true);
        const auto s = store.find(boardKey);
        QVERIFY(s);
        QVERIFY(s->running);
        QCOMPARE(s->mcconf.getParamDouble("l_current_max"), 60.5);
        QVERIFY(store.fromRunning(boardKey));
        QCOMPARE(QDir(mTmp->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
    ConfigMigration again;
    QVERIFY(!again.pending(boardKey));
    QVERIFY(!again.pending(QString()));
}

void TestConfigMigration::filesOfAMotorSnapshot_data()
{
    QTest::addColumn<bool>("fromRunning");
    QTest::newRow("stored values") << false;
    QTest::newRow("running values") << true;
}

void TestConfigMigration::filesOfAMotorSnapshot()
{
    QFETCH(bool, fromRunning);
    ConfigMigration store;
    store.setStorageDir(mStore);
    // The 789 ms must not show up in the taken file, which is expected to hold 12:00:00Z.
    store.setClock([] { return t0.addMSecs(789); });
    store.snapshot(boardKey, mMotor, mApp, fromRunning);

    const QString dir = mStore + "/" + boardKey;
    QCOMPARE(store.dirFor(boardKey), dir);
    QStringList expected = {"appconf.bin", "appconf.xml", "mcconf.bin", "mcconf.xml", "taken"};
    // The origin of the values is recorded by the presence of a file: "running" is there only for
    // values taken from the running configuration.
    if (fromRunning)
        expected = QStringList{"appconf.bin", "appconf.xml", "mcconf.bin", "mcconf.xml", "running", "taken"};
    QCOMPARE(filesIn(dir), expected);
    QCOMPARE(readAll(dir + "/taken"), QByteArray("2026-03-01T12:00:00Z"));

    VByteArray mc;
    mMotor.serialize(mc);
    // The .bin file has to be exactly what serialize() yields, with no header or trailer around
    // it.
    QCOMPARE(readAll(dir + "/mcconf.bin"), QByteArray(mc));

    // Given with 12 before 7 on purpose: QMap iterates by ascending key, so the text file lists
    // address 7 first.
    const QMap<int, qint32> eeprom = {{12, 300}, {7, -1}};
    store.snapshotScript(boardKey, "(print 1)", &eeprom);
    expected << "eeprom.txt"
             << "script.bin";
    // The two script files were appended at the end, but filesIn() returns sorted names, where
    // eeprom.txt comes before mcconf.bin.
    expected.sort();
    QCOMPARE(filesIn(dir), expected);
    QCOMPARE(readAll(dir + "/eeprom.txt"), QByteArray("7 -1\n12 300\n"));
    QCOMPARE(readAll(dir + "/script.bin"), QByteArray("(print 1)"));

    // A new snapshot starts without the script files of the old one.
    store.snapshot(boardKey, mMotor, mApp, false);
    QVERIFY(!QFile::exists(dir + "/eeprom.txt"));
    QVERIFY(!QFile::exists(dir + "/script.bin"));
    QVERIFY(!QFile::exists(dir + "/running"));
}

// The text form is one line per address, the address and the value separated by a blank. The
// extreme values show that the full signed 32-bit range survives, and -3 that a negative address
// does too.
void TestConfigMigration::eepromTextRoundTrip()
{
    QCOMPARE(ScriptBackup::toText({}), QString());
    const QMap<int, qint32> values = {{-3, 5}, {0, INT32_MIN}, {40, INT32_MAX}};
    QCOMPARE(ScriptBackup::toText(values), QString("-3 5\n0 -2147483648\n40 2147483647\n"));
    QCOMPARE(ScriptBackup::fromText(ScriptBackup::toText(values)), values);
    // Parsing never rejects a line of two words. For address 4 the later line wins, giving 2; "x"
    // cannot be read as a number and becomes address 0, and "y" becomes value 0.
    QCOMPARE(ScriptBackup::fromText("4 1\n4 2\nx 9\n6 y\n"), (QMap<int, qint32>{{4, 2}, {0, 9}, {6, 0}}));
}

void TestConfigMigration::eepromFileReadsLeniently()
{
    ConfigMigration store;
    store.setStorageDir(mStore);
    store.snapshot(boardKey, mMotor, mApp, false);
    // A pointer to an empty map means the values were read and there were none, which differs from
    // a null pointer, where no values are known.
    const QMap<int, qint32> none;
    store.snapshotScript(boardKey, "code", &none);
    // Only the last line yields an entry: the blank line and the one with three words are skipped,
    // and repeated blanks count as one separator. 4294967295 is 2^32 - 1, which has all 32 bits
    // set and so reads as -1 in a qint32.
    writeAll(store.dirFor(boardKey) + "/eeprom.txt", "\n1 2 3\n  5   4294967295\n");

    // A new store is needed here because the first one still holds its own copy of the values in
    // memory and need not look at the edited file.
    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    QByteArray script;
    QMap<int, qint32> eeprom;
    bool hasEeprom = false;
    QVERIFY(restarted.script(boardKey, &script, &eeprom, &hasEeprom));
    QCOMPARE(script, QByteArray("code"));
    QVERIFY(hasEeprom);
    QCOMPARE(eeprom, (QMap<int, qint32>{{5, -1}}));
}

// A script has nothing to attach to without a snapshot, so the call is dropped before any folder
// is made. The lookup then returns false and leaves the caller's buffer as it was; null may be
// passed for results that are not wanted.
void TestConfigMigration::scriptWithoutSnapshotWritesNothing()
{
    ConfigMigration store;
    store.setStorageDir(mStore);
    const QMap<int, qint32> eeprom = {{1, 1}};
    store.snapshotScript(boardKey, "code", &eeprom);
    QVERIFY(!QFileInfo::exists(mStore));
    QByteArray script = "untouched";
    QVERIFY(!store.script(boardKey, &script, nullptr, nullptr));
    QCOMPARE(script, QByteArray("untouched"));
}

// EEPROM values alone do not make a script: script() returns false and reports no values, although
// the record itself does keep them.
void TestConfigMigration::scriptNeedsScriptBytes()
{
    ConfigMigration store;
    store.setStorageDir(mStore);
    store.snapshot(boardKey, mMotor, mApp, false);
    const QMap<int, qint32> eeprom = {{1, 2}};
    store.snapshotScript(boardKey, QByteArray(), &eeprom);
    bool hasEeprom = false;
    QVERIFY(!store.script(boardKey, nullptr, nullptr, &hasEeprom));
    QVERIFY(!hasEeprom);
    QVERIFY(store.find(boardKey)->hasEeprom);
}

// Each snapshotScript() call replaces the earlier script and its values together. Otherwise script
// "two" would be restored with the values that belonged to "one".
void TestConfigMigration::laterScriptWithoutEepromDropsOldValues()
{
    ConfigMigration store;
    store.setStorageDir(mStore);
    store.snapshot(boardKey, mMotor, mApp, false);
    const QMap<int, qint32> eeprom = {{1, 2}};
    store.snapshotScript(boardKey, "one", &eeprom);
    store.snapshotScript(boardKey, "two", nullptr);

    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    QByteArray script;
    // The results start with the opposite of what is expected, so the checks show that script()
    // overwrites them.
    QMap<int, qint32> values = {{9, 9}};
    bool hasEeprom = true;
    QVERIFY(restarted.script(boardKey, &script, &values, &hasEeprom));
    QCOMPARE(script, QByteArray("two"));
    QVERIFY(!hasEeprom);
    QVERIFY(values.isEmpty());
}

void TestConfigMigration::scriptCutShortIsNoSnapshot()
{
    // The script fits, its EEPROM values do not: the writes stop between the
    // two, as a crash would stop them. A restart must not offer the script
    // without its values.
    ConfigMigration store;
    store.setStorageDir(mStore);
    store.snapshot(boardKey, mMotor, mApp, false);
    QMap<int, qint32> eeprom;
    // In text form these are 10 lines of 9 bytes, 90 of 10 and 100 of 11, together 2090 bytes, far
    // more than the limit of 64 set below. The script itself has 9 bytes.
    for (int address = 0; address < 200; ++address)
        eeprom.insert(address, 100000 + address);
    {
        // The block keeps the limit object alive only for this one save, as the later save must go
        // through whole.
        FileSizeLimit limit(64);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not open .*mcconf.xml for writing"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("ConfigMigration: could not save the script to"));
        store.snapshotScript(boardKey, "(print 1)", &eeprom);
    }
    // The failed save does not undo the change in memory: the running store still has the script
    // and its values.
    QVERIFY(store.find(boardKey)->hasEeprom);

    // The replacement never took the place of the earlier, complete
    // snapshot: that one is still there, without the script.
    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    QVERIFY(restarted.pending(boardKey));
    QVERIFY(!restarted.script(boardKey, nullptr, nullptr, nullptr));

    // Written whole, the same snapshot comes back with both.
    store.snapshotScript(boardKey, "(print 1)", &eeprom);
    ConfigMigration again;
    again.setStorageDir(mStore);
    QByteArray script;
    QMap<int, qint32> values;
    bool hasEeprom = false;
    QVERIFY(again.script(boardKey, &script, &values, &hasEeprom));
    QCOMPARE(script, QByteArray("(print 1)"));
    QVERIFY(hasEeprom);
    QCOMPARE(values, eeprom);
}

void TestConfigMigration::snapshotOfOtherKindLeavesNoFiles()
{
    // A motor snapshot taken where a custom one was: nothing of the custom
    // one may remain, or the folder would read as the old custom snapshot.
    ConfigMigration store;
    store.setStorageDir(mStore);
    store.snapshotCustom(boardKey, mApp, QStringLiteral("Battery Board"), true);
    store.snapshot(boardKey, mMotor, mApp, false);
    // The exact list also proves that the "running" file is gone: the custom snapshot was taken
    // with that flag, the motor snapshot without it.
    QCOMPARE(filesIn(store.dirFor(boardKey)),
             (QStringList{"appconf.bin", "appconf.xml", "mcconf.bin", "mcconf.xml", "taken"}));

    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    const auto s = restarted.find(boardKey);
    QVERIFY(s);
    QVERIFY(!s->custom);
    QCOMPARE(s->mcconf.getParamDouble("l_current_max"), 60.5);
}

// No marker files were written for this plain motor snapshot, so the three flags must come back as
// false. The sets themselves are rebuilt from the files, including the serialization order.
void TestConfigMigration::snapshotSurvivesRestart()
{
    ConfigMigration store;
    store.setStorageDir(mStore);
    store.snapshot(boardKey, mMotor, mApp, false);

    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    const auto s = restarted.find(boardKey);
    QVERIFY(s);
    QVERIFY(!s->custom);
    QVERIFY(!s->running);
    QVERIFY(!s->hasEeprom);
    QCOMPARE(s->mcconf.getParamDouble("l_current_max"), 60.5);
    QCOMPARE(s->mcconf.getParamInt("l_max_erpm"), 100000);
    QCOMPARE(s->appconf.getParamInt("controller_id"), 7);
    QCOMPARE(s->appconf.getParamQString("name"), QString("front"));
    QCOMPARE(s->appconf.getSerializeOrder(), mApp.getSerializeOrder());
    // The lookup keeps it: both callers share one record.
    QCOMPARE(restarted.find(boardKey), s);
}

// A lookup that found no snapshot does not hide one another store (another
// run of the Tool) keeps afterwards, whether the storage folder was missing,
// new, or unchanged for long.
void TestConfigMigration::snapshotStoredAfterALookupIsFound_data()
{
    QTest::addColumn<qint64>("storageAgeSecs"); // -1: no storage folder yet
    QTest::newRow("no storage folder") << qint64(-1);
    QTest::newRow("storage folder just made") << qint64(0);
    QTest::newRow("storage folder unchanged for an hour") << qint64(3600);
}

void TestConfigMigration::snapshotStoredAfterALookupIsFound()
{
    QFETCH(qint64, storageAgeSecs);
    if (storageAgeSecs >= 0) {
        QVERIFY(QDir().mkpath(mStore));
        std::error_code error;
        const std::filesystem::path storage = QFile::encodeName(mStore).toStdString();
        // Sets the folder's modification time back, so with 3600 it looks untouched for an hour,
        // while 0 leaves the time as it is.
        std::filesystem::last_write_time(
            storage, std::filesystem::last_write_time(storage) - std::chrono::seconds(storageAgeSecs), error);
        QVERIFY(!error);
    }
    ConfigMigration reader;
    reader.setStorageDir(mStore);
    QVERIFY(!reader.pending(boardKey));
    // Asked twice so that the second answer comes after a lookup that already failed; neither may
    // keep the reader from finding what the writer stores next.
    QVERIFY(!reader.pending(boardKey));

    ConfigMigration writer;
    writer.setStorageDir(mStore);
    writer.snapshot(boardKey, mMotor, mApp, false);
    QVERIFY(reader.pending(boardKey));
    QCOMPARE(reader.find(boardKey)->mcconf.getParamDouble("l_current_max"), 60.5);

    // And one cleared by another store is gone for this one once it looks
    // afresh.
    ConfigMigration again;
    again.setStorageDir(mStore);
    writer.clear(boardKey);
    QVERIFY(!again.pending(boardKey));
}

// The time is cut to whole seconds and not rounded: t0 plus 999 ms must come back as t0, where
// rounding would give one second more.
void TestConfigMigration::customSnapshotSurvivesRestart()
{
    ConfigMigration store;
    store.setStorageDir(mStore);
    store.setClock([] { return t0.addMSecs(999); });
    store.snapshotCustom(boardKey, mApp, QStringLiteral("Battery Board"), true);
    QVERIFY(QFile::exists(store.dirFor(boardKey) + "/custom.xml"));

    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    // Pins the clock to the time of the snapshot. With the real clock the result would depend on
    // the day the test runs, as snapshots expire after 30 days.
    restarted.setClock([] { return t0; });
    const auto s = restarted.find(boardKey);
    QVERIFY(s);
    QVERIFY(s->custom);
    QVERIFY(s->running);
    QCOMPARE(s->label, QString("Battery Board"));
    QCOMPARE(s->taken, t0);
    QCOMPARE(s->customConf.getParamInt("controller_id"), 7);
    QCOMPARE(s->customConf.getParamQString("name"), QString("front"));
    QVERIFY(restarted.isCustom(boardKey));
    QVERIFY(restarted.fromRunning(boardKey));
}

void TestConfigMigration::unreadableFolderIsDeleted_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");

    ConfigParams other;
    // Differs from the stored description twice: the id is sent as CFG_TX_UINT16 instead of
    // CFG_TX_UINT8, and there is no name.
    QVERIFY(LayoutBuilder().add("controller_id", intParam(3, CFG_TX_UINT16)).build(other));
    VByteArray otherLayout;
    other.serialize(otherLayout);

    ConfigParams app;
    // Builds its own app set because the data function runs before init() for these rows, so mApp
    // cannot be relied on here.
    buildApp(app);
    VByteArray good;
    app.serialize(good);

    QTest::newRow("appconf.bin of another layout") << "appconf.bin" << QByteArray(otherLayout);
    QTest::newRow("appconf.bin cut short") << "appconf.bin" << good.left(good.size() - 3);
    QTest::newRow("appconf.bin with bytes after it") << "appconf.bin" << QByteArray(good + "xy");
    QTest::newRow("description not XML") << "mcconf.xml" << QByteArray("<MCConf");
    QTest::newRow("time not a time") << "taken" << QByteArray("yesterday");
}

// One damaged file is enough to give up the whole snapshot: the lookup warns, reports nothing and
// deletes the board's folder. The store's own folder stays, since other boards may have snapshots
// in it.
void TestConfigMigration::unreadableFolderIsDeleted()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    {
        ConfigMigration store;
        store.setStorageDir(mStore);
        store.snapshot(boardKey, mMotor, mApp, false);
    }
    const QString dir = mStore + "/" + boardKey;
    writeAll(dir + "/" + file, content);

    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("ConfigMigration: ignoring an unreadable snapshot in"));
    QVERIFY(!restarted.pending(boardKey));
    QVERIFY(!QDir(dir).exists());
    QVERIFY(QDir(mStore).exists());
}

void TestConfigMigration::failedSaveKeepsSnapshotInMemory()
{
    // A plain file where the store's folder should be: nothing can be written.
    writeAll(mStore, "in the way");
    ConfigMigration store;
    store.setStorageDir(mStore);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ConfigMigration: could not save the snapshot to.*"
                                                          "it is offered only while the Tool keeps running"));
    store.snapshot(boardKey, mMotor, mApp, false);
    QVERIFY(store.pending(boardKey));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ConfigMigration: could not save the script to"));
    store.snapshotScript(boardKey, "code", nullptr);
    QByteArray script;
    QVERIFY(store.script(boardKey, &script, nullptr, nullptr));
    QCOMPARE(script, QByteArray("code"));

    // What was offered from memory is lost with the first store, and the file that blocks the
    // folder must be left exactly as it was.
    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    QVERIFY(!restarted.pending(boardKey));
    QCOMPARE(readAll(mStore), QByteArray("in the way"));
}

void TestConfigMigration::refusedKeysReachNothingOutside_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("parent") << "../x";
    QTest::newRow("separator") << "ab/c";
    QTest::newRow("lower case") << "3a0f";
    QTest::newRow("absolute") << "/x";
    QTest::newRow("dot") << ".";
    QTest::newRow("blank inside") << "3A 0F";
    // In a regular expression, $ also matches before a final line break, so a pattern ended that
    // way would let this key through.
    QTest::newRow("line break at the end") << "ABC\n";
    QTest::newRow("line break inside") << "AB\nC";
    QTest::newRow("empty") << "";
}

void TestConfigMigration::refusedKeysReachNothingOutside()
{
    QFETCH(QString, key);

    // A complete snapshot folder beside the store, where "../x" points.
    const QString outside = mTmp->path() + "/x";
    {
        // This store uses the temporary folder itself as storage, which puts its board folder next
        // to mStore. It is taken under a valid key and renamed afterwards, because "x" would be
        // refused as a key.
        ConfigMigration neighbour;
        neighbour.setStorageDir(mTmp->path());
        neighbour.snapshot("ABC", mMotor, mApp, false);
        QVERIFY(QDir(mTmp->path()).rename("ABC", "x"));
    }
    const QStringList before = filesIn(outside);
    QVERIFY(!before.isEmpty());

    ConfigMigration store;
    store.setStorageDir(mStore);
    QVERIFY(!ConfigMigration::isValidKey(key));
    QCOMPARE(store.dirFor(key), QString());
    QVERIFY(!store.pending(key));
    QVERIFY(!store.find(key));
    QVERIFY(!store.load(key));
    // The riskiest call for such a key: if "../x" were joined to the storage path, clearing it
    // would delete the folder outside.
    store.clear(key);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing the board key"));
    store.snapshot(key, mMotor, mApp, false);
    QVERIFY(!store.pending(key));

    QCOMPARE(filesIn(outside), before);
    QVERIFY(!QFileInfo::exists(mStore));
    QVERIFY(QDir(mTmp->path()).exists());
}

void TestConfigMigration::clearRemovesFolderAndEntry()
{
    ConfigMigration store;
    store.setStorageDir(mStore);
    store.snapshot(boardKey, mMotor, mApp, false);
    store.snapshot("00FF", mMotor, mApp, false);
    // The record is shared, so clear() drops the store's reference while this one keeps the data
    // alive.
    const auto held = store.find(boardKey);
    store.clear(boardKey);
    QVERIFY(!store.pending(boardKey));
    QVERIFY(!QDir(mStore + "/" + boardKey).exists());
    QVERIFY(store.pending("00FF"));
    // A caller that looked the snapshot up keeps using it.
    QCOMPARE(held->mcconf.getParamDouble("l_current_max"), 60.5);
}

void TestConfigMigration::linkedFolderIsNotFollowed()
{
    // A board folder that is a link to a folder elsewhere: expiring or
    // discarding the snapshot removes the link and leaves the target alone.
    const QString target = mTmp->path() + "/elsewhere";
    QVERIFY(QDir().mkpath(target));
    // This content makes the folder unreadable, so the lookup below takes the path that deletes
    // it.
    writeAll(target + "/taken", "not a time");
    writeAll(target + "/keep.txt", "data");
    QVERIFY(QDir().mkpath(mStore));
    QVERIFY(QFile::link(target, mStore + "/" + boardKey));

    ConfigMigration store;
    store.setStorageDir(mStore);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("ConfigMigration: ignoring an unreadable snapshot in"));
    QVERIFY(!store.pending(boardKey));
    QVERIFY(!QFileInfo(mStore + "/" + boardKey).isSymLink());
    QCOMPARE(filesIn(target), (QStringList{"keep.txt", "taken"}));

    // QFile::link() does not replace an existing entry, so this works only because the lookup has
    // removed the first link.
    QVERIFY(QFile::link(target, mStore + "/" + boardKey));
    store.clear(boardKey);
    // exists() follows links, and the target is still there, so false means that the link itself
    // is gone.
    QVERIFY(!QFileInfo::exists(mStore + "/" + boardKey));
    QCOMPARE(filesIn(target), (QStringList{"keep.txt", "taken"}));
}

void TestConfigMigration::interruptedReplacementKeepsOneSnapshot_data()
{
    // Where a crash stopped the replacement of a 60.5 A snapshot by a 70 A
    // one: what the folder and its siblings hold then, and what loads.
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<bool>("old");
    QTest::addColumn<double>("loaded");
    // The rows give the order of preference: the folder under its own name wins even over a
    // complete .new, then a complete .new wins over .old, and .old is used when .new is
    // incomplete.
    QTest::newRow("new folder written") << true << true << false << 60.5;
    QTest::newRow("old folder moved aside") << false << true << true << 70.0;
    QTest::newRow("new folder half written") << false << false << true << 60.5;
}

void TestConfigMigration::interruptedReplacementKeepsOneSnapshot()
{
    QFETCH(bool, folder);
    QFETCH(bool, fresh);
    QFETCH(bool, old);
    QFETCH(double, loaded);
    {
        ConfigMigration store;
        store.setStorageDir(mStore);
        store.snapshot(boardKey, mMotor, mApp, false);
    }
    const QString dir = mStore + "/" + boardKey;
    // The later snapshot, complete, beside the first.
    {
        ConfigMigration other;
        const QString elsewhere = mTmp->path() + "/elsewhere";
        // Taken in a separate storage folder, so that a complete snapshot with 70 A can be moved
        // into place as the .new sibling without touching the first one.
        other.setStorageDir(elsewhere);
        ConfigParams motor;
        motor = mMotor;
        motor.updateParamDouble("l_current_max", 70.0);
        other.snapshot(boardKey, motor, mApp, false);
        QVERIFY(QDir().rename(elsewhere + "/" + boardKey, dir + ".new"));
    }
    if (!old && !folder)
        QVERIFY(QDir(dir).removeRecursively());
    if (old)
        QVERIFY(QDir().rename(dir, dir + ".old"));
    if (!fresh)
        QVERIFY(QFile::remove(dir + ".new/taken"));
    if (folder && !QFileInfo::exists(dir))
        QVERIFY(QDir().mkpath(dir));

    ConfigMigration restarted;
    restarted.setStorageDir(mStore);
    QVERIFY(restarted.pending(boardKey));
    QCOMPARE(restarted.find(boardKey)->mcconf.getParamDouble("l_current_max"), loaded);

    // A replacement that completes leaves no sibling behind.
    restarted.snapshot(boardKey, mMotor, mApp, true);
    QVERIFY(!QFileInfo::exists(dir + ".new"));
    QVERIFY(!QFileInfo::exists(dir + ".old"));
    restarted.clear(boardKey);
    // Lists folders of every name, so a leftover would be noticed even if it were called neither
    // .new nor .old.
    QVERIFY(QDir(mStore).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// Provides a main() without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestConfigMigration)
#include "tst_configmigration.moc"
