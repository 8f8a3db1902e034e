// The formats of the backup around a firmware update, without a board: the
// package bundle, the package area image and its records, the EEPROM REPL
// texts and the copy on disk.
#include "filesizelimit.h"
#include "testhome.h"

#include "packages/backup/scriptbackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using ScriptBackup::Package;

namespace {

// QByteArray takes the count first and the fill second; the helper keeps that order, so bytes(6,
// char(0xFF)) is six padding bytes.
QByteArray bytes(int size, char fill)
{
    return QByteArray(size, fill);
}

// Many expected numbers hang on these values: 55 bytes in a bundle, the 0x14 length, the 0040 0020
// settings words and the bb50 checksum in the code area record. Changing a field here means
// working those out again.
Package lights()
{
    return Package{QStringLiteral("lights"), QStringLiteral("1a2b"), 64, 32, bytes(20, 'c'), bytes(5, 'q')};
}

// An empty name is what marks a package as the unnamed script. The default of 10 bytes is
// deliberately not a multiple of 16, so the code area test sees 6 bytes of padding after it.
Package unnamedScript(int size = 10)
{
    return Package{QString(), QString(), 0, 0, bytes(size, 's'), QByteArray()};
}

QString backupsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/update-backups");
}

// Every entry of the backups' folder, hidden ones too.
QStringList backupEntries()
{
    return QDir(backupsFolder())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A file that can't be opened reads as empty, the same as a file with no bytes. A test that
// expects an empty file therefore has to check that it exists as well.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest carries the columns of a data table as meta-types, so addColumn and QFETCH need the list
// type declared. The macro has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(QList<ScriptBackup::Package>)

class TestScriptBackup : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    // QTest runs this slot before the tests. The object is kept in a member so that it outlives
    // the slot and is still there for the tests that write to disk.
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_scriptbackup")); }

    void emptyBundleIsMagicAndCount()
    {
        const QByteArray bundle = ScriptBackup::packBundle({});
        QCOMPARE(bundle.toHex(), QByteArray("5a54504b4753310000"));
        // The list starts with a package in it, so the test also shows that unpacking replaces
        // what the caller had instead of adding to it.
        QList<Package> out{lights()};
        QVERIFY(ScriptBackup::unpackBundle(bundle, &out));
        QVERIFY(out.isEmpty());
    }

    void bundleRoundTrips_data()
    {
        QTest::addColumn<QList<Package>>("packages");
        QTest::addColumn<int>("size");
        // 94 is 9 bytes of magic and count, then 55 for lights and 30 for the script. Each package
        // costs 20 bytes beside its contents: four length words of 4 bytes and two settings fields
        // of 2. Lights adds 6 + 4 + 20 + 5, the script adds its 10 bytes of code.
        QTest::newRow("named and unnamed") << QList<Package>{lights(), unnamedScript()} << 94;
        // 65535 is the largest value a 2-byte settings field holds. The name is 19 bytes in UTF-8
        // but fewer QChars, so a length counted in characters would break the size or the round
        // trip; the whole bundle comes to 54 bytes.
        Package odd{QStringLiteral("Lichter äöü 💡"), QStringLiteral("β2"), 65535, 65535, {}, bytes(3, 'q')};
        QTest::newRow("non-ASCII, no code, widest settings")
            << QList<Package>{odd} << int(9 + 4 + odd.name.toUtf8().size() + 4 + 3 + 2 + 2 + 4 + 4 + 3);
    }

    void bundleRoundTrips()
    {
        QFETCH(QList<Package>, packages);
        QFETCH(int, size);
        const QByteArray bundle = ScriptBackup::packBundle(packages);
        QCOMPARE(bundle.size(), size);
        QList<Package> out;
        QVERIFY(ScriptBackup::unpackBundle(bundle, &out));
        QCOMPARE(out.size(), packages.size());
        for (qsizetype i = 0; i < out.size(); ++i) {
            QCOMPARE(out.at(i).name, packages.at(i).name);
            QCOMPARE(out.at(i).version, packages.at(i).version);
            QCOMPARE(out.at(i).settingsBase, packages.at(i).settingsBase);
            QCOMPARE(out.at(i).settingsCount, packages.at(i).settingsCount);
            QCOMPARE(out.at(i).code, packages.at(i).code);
            QCOMPARE(out.at(i).qml, packages.at(i).qml);
        }
    }

    void damagedBundlesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bundle");
        const QByteArray whole = ScriptBackup::packBundle({lights(), unnamedScript()});
        // Eight bytes are the magic without the count byte that has to follow it.
        QTest::newRow("magic alone") << whole.left(8);
        // The packages must use up the bundle exactly; bytes left over after the last one are an
        // error too.
        QTest::newRow("one byte more") << whole + 'x';
        QTest::newRow("one byte short") << whole.chopped(1);
        QByteArray overlong = whole;
        // The word fills bytes 9 to 12, right after magic and count. With 0x7f in one of its bytes
        // the length is at least 127, more than the 94 bytes of the whole bundle, so the reader
        // has to check it before taking the name.
        overlong[12] = char(0x7f); // the first name's length word
        QTest::newRow("overlong length word") << overlong;
        // The size is passed because the magic itself ends in a zero byte, where a plain C string
        // would stop. The count says one package and no bytes follow.
        QTest::newRow("count beyond the packages") << QByteArray("ZTPKGS1\0\x01", 9);
        QTest::newRow("another magic") << QByteArray("ZTPKGS2\0\x00", 9);
    }

    void damagedBundlesAreRefused()
    {
        QFETCH(QByteArray, bundle);
        QList<Package> out;
        QVERIFY(!ScriptBackup::unpackBundle(bundle, &out));
    }

    void namesShowTheUnnamedScript()
    {
        QCOMPARE(ScriptBackup::bundleNames({lights(), unnamedScript()}), QStringLiteral("lights, script"));
    }

    void codeAreaLaysOutTheScriptFirst()
    {
        QString error;
        // The named package first in the list: the unnamed one still leads.
        const QByteArray image =
            ScriptBackup::areaImage({lights(), unnamedScript()}, 1, 131072, false, &error);
        // 10 bytes of script and 6 of padding, a 64-byte record, 20 bytes of code and 12 of
        // padding make 112. Each entry ends on a multiple of 16, filled up with 0xFF.
        QCOMPARE(image.size(), 112);
        QCOMPARE(image.left(10), bytes(10, 's'));
        QCOMPARE(image.mid(10, 6), bytes(6, char(0xFF)));
        const QByteArray record = image.mid(16, 64);
        // The record opens with its 4-byte magic, a second word still all ones, and the code
        // length, high byte first: 0x14 is 20. The two settings fields follow, 0x0040 for 64 and
        // 0x0020 for 32.
        QCOMPARE(record.left(12).toHex(), QByteArray("504b4731ffffffff00000014"));
        QCOMPARE(record.mid(12, 4).toHex(), QByteArray("00400020"));
        QCOMPARE(record.mid(20, 28), QByteArray("lights") + QByteArray(22, '\0'));
        QCOMPARE(record.mid(48, 12), QByteArray("1a2b") + QByteArray(8, '\0'));
        // The checksum sits in the last two bytes of the record, and headerCrc gives the same
        // value when run over the finished record.
        QCOMPARE(record.right(2).toHex(), QByteArray("bb50"));
        QCOMPARE(ScriptBackup::headerCrc(record), quint16(0xbb50));
        QCOMPARE(image.mid(80, 20), bytes(20, 'c'));
        QCOMPARE(image.right(12), bytes(12, char(0xFF)));

        // The QML area holds the named package only, settings left out.
        const QByteArray qml = ScriptBackup::areaImage({lights(), unnamedScript()}, 0, 131072, false, &error);
        // A 64-byte record and 5 bytes of QML are 69, padded to 80. The unnamed script has no QML
        // and takes no room here.
        QCOMPARE(qml.size(), 80);
        QCOMPARE(qml.mid(12, 4).toHex(), QByteArray("00000000"));
        QCOMPARE(qml.mid(64, 5), bytes(5, 'q'));
    }

    void recordChecksumLeavesOutItsSecondWord()
    {
        QString error;
        QByteArray record = ScriptBackup::areaImage({lights()}, 1, 131072, false, &error).left(64);
        const quint16 crc = ScriptBackup::headerCrc(record);
        // Byte 5 lies in the second word, bytes 4 to 7, so changing it must leave the checksum
        // alone. Byte 20 below is the first letter of the name, which the checksum does cover.
        record[5] = 0x12;
        QCOMPARE(ScriptBackup::headerCrc(record), crc);
        record[20] = 'L';
        QVERIFY(ScriptBackup::headerCrc(record) != crc);
    }

    void recordNamesAreCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("field");
        // The name field is 28 bytes and the last is always zero, which leaves 27 for the name.
        QTest::newRow("27 bytes kept") << QString(27, QLatin1Char('n')) << QByteArray(27, 'n') + '\0';
        QTest::newRow("40 bytes cut") << QString(40, QLatin1Char('n')) << QByteArray(27, 'n') + '\0';
        // A character is never cut in half: "x" + 7 faces is 29 bytes.
        const QString faces = QStringLiteral("x😀😀😀😀😀😀😀");
        // 29 bytes don't fit in 27, and cutting at 27 would split the last face. Dropping that
        // face, two QChars, leaves 25 bytes and three zeros to fill the field.
        QTest::newRow("whole characters") << faces << faces.chopped(2).toUtf8() + QByteArray(3, '\0');
    }

    void recordNamesAreCut()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, field);
        Package package = lights();
        package.name = name;
        QString error;
        const QByteArray image = ScriptBackup::areaImage({package}, 1, 131072, false, &error);
        QCOMPARE(image.mid(20, 28), field);
    }

    void areaImageFailures()
    {
        QString error;
        // Without package support a named package goes bare, padded to 16.
        QCOMPARE(ScriptBackup::areaImage({lights()}, 1, 131072, true, &error),
                 bytes(20, 'c') + bytes(12, char(0xFF)));

        QVERIFY(
            ScriptBackup::areaImage({unnamedScript(), unnamedScript()}, 1, 131072, false, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("two unnamed scripts"));
        // The same packages have no QML: the QML area is not affected.
        error.clear();
        // An empty image alone doesn't mean failure: here there is just nothing to store. The
        // caller has to look at the error text to tell the two apart, which is why it is cleared
        // first.
        QVERIFY(
            ScriptBackup::areaImage({unnamedScript(), unnamedScript()}, 0, 131072, false, &error).isEmpty());
        QVERIFY(error.isEmpty());

        // 64 bytes of record and 131024 of data: 131088, 16 too many.
        Package big = lights();
        big.code = bytes(131024, 'c');
        QVERIFY(ScriptBackup::areaImage({big}, 1, 131072, false, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("131088 bytes, and the area holds 131072"));
        // Now 64 + 131008 is exactly 131072: an image that fills the area to the last byte is
        // accepted.
        big.code.chop(16);
        QCOMPARE(ScriptBackup::areaImage({big}, 1, 131072, false, &error).size(), 131072);
    }

    void parseRead_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("stored");
        // The range starts at slot 4. The nil takes up slot 6 and counts towards the four values,
        // but stores nothing, so -7 still lands in slot 7.
        QTest::newRow("values, i32 and nil") << "> (1 2i32 nil -7)\n" << 4 << true << "4 1\n5 2\n7 -7\n";
        QTest::newRow("last list counts") << "(9 9 9 9)\n(1 2 3 4)\n" << 4 << true << "4 1\n5 2\n6 3\n7 4\n";
        // A list of the wrong length is refused before anything is stored, while a bad value in a
        // list of the right length leaves the values before it in the map. On false the map may
        // thus be partly filled.
        QTest::newRow("three of four") << "(1 2 3)" << 4 << false << "";
        QTest::newRow("bad value stops") << "(1 x 3 4)" << 4 << false << "4 1\n";
        QTest::newRow("no closing") << "(1 2 3 4" << 4 << false << "";
        QTest::newRow("nothing printed") << "" << 4 << false << "";
        // 2147483648 is one more than a qint32 holds; it is refused, not wrapped to a negative
        // number.
        QTest::newRow("beyond 32 bits") << "(1 2147483648 3 4)" << 4 << false << "4 1\n";
        QTest::newRow("smallest 32 bits") << "(-2147483648i32)" << 1 << true << "4 -2147483648\n";
        QTest::newRow("NIL is not nil") << "(NIL)" << 1 << false << "";
    }

    void parseRead()
    {
        QFETCH(QString, output);
        QFETCH(int, count);
        QFETCH(bool, ok);
        QFETCH(QString, stored);
        QMap<int, qint32> map;
        QCOMPARE(ScriptBackup::parseRead(output, 4, count, &map), ok);
        QCOMPARE(ScriptBackup::toText(map), stored);
    }

    void readCommandNamesTheRange()
    {
        // The second argument is a count, while the end of the printed range is exclusive: 240 +
        // 16 gives 256, and slot 255 is the last one read.
        QCOMPARE(ScriptBackup::readCommand(240, 16), QStringLiteral("(map eeprom-read-i (range 240 256))"));
    }

    void writeCommandsKeepTheLimit()
    {
        QVERIFY(ScriptBackup::writeCommands({}, 380).isEmpty());
        QCOMPARE(ScriptBackup::writeCommands({{3, 100}, {4, -5}}, 380),
                 QStringList{"(progn (eeprom-store-i 3 100i32) (eeprom-store-i 4 -5i32) t)"});
        QMap<int, qint32> all;
        for (int slot = 0; slot < 256; ++slot)
            all.insert(slot, std::numeric_limits<qint32>::min());
        const QStringList commands = ScriptBackup::writeCommands(all, 380);
        // With the longest value a store takes 32 characters plus the digits of its slot, and each
        // command adds 10 and the spaces between stores. Ten stores fit in 380 each time: slots 0
        // to 9 make 349 characters and an eleventh would make 384. So 1 command covers one-digit
        // slots, 9 the two-digit ones and 16 the other 156.
        QCOMPARE(commands.size(), 26);
        QMap<int, qint32> back;
        for (const QString &command : commands) {
            QVERIFY(command.size() <= 380);
            QVERIFY(command.startsWith("(progn (eeprom-store-i ") && command.endsWith(" t)"));
            // Turns a command back into the "slot value" lines that fromText reads. The replace
            // has to come before "i32)" is removed, as it needs the closing bracket between two
            // stores to find the line break.
            back.insert(ScriptBackup::fromText(QString(command)
                                                   .remove("(progn (eeprom-store-i ")
                                                   .remove(" t)")
                                                   .replace(") (eeprom-store-i ", "\n")
                                                   .remove("i32)")
                                                   .remove("i32")));
        }
        QCOMPARE(back, all);
        // One store longer than the limit still goes, alone.
        QCOMPARE(ScriptBackup::writeCommands({{1, 1}, {2, 2}}, 20).size(), 2);
    }

    void changedKeepsWhatTheBoardLost()
    {
        // The result holds the values from the first map, here the 6 and not the 7. Slot 3, which
        // is in the second map alone, is left out.
        QCOMPARE(ScriptBackup::changed({{1, 5}, {2, 6}}, {{1, 5}, {2, 7}, {3, 8}}),
                 (QMap<int, qint32>{{2, 6}}));
        QCOMPARE(ScriptBackup::changed({{1, 5}}, {}), (QMap<int, qint32>{{1, 5}}));
    }

    void saveCopyWritesANewFolderEachTime()
    {
        const QMap<int, qint32> eeprom{{1, 5}, {2, -6}};
        const QString first = ScriptBackup::saveCopy(QStringLiteral("0A1B"), QByteArray("abc"), &eeprom);
        QVERIFY(!first.isEmpty());
        QVERIFY(first.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                 QStringLiteral("/update-backups/0A1B-")));
        QCOMPARE(fileBytes(first + "/script.bin"), QByteArray("abc"));
        QCOMPARE(fileBytes(first + "/eeprom.txt"), QByteArray("1 5\n2 -6\n"));

        // The same second: another folder, and no EEPROM file without a map.
        const QString second = ScriptBackup::saveCopy(QStringLiteral("0A1B"), QByteArray(), nullptr);
        QVERIFY(!second.isEmpty() && second != first);
        // Checked apart from the contents, since fileBytes gives an empty array for a missing file
        // as well. An empty script still gets its file.
        QVERIFY(QFile::exists(second + "/script.bin"));
        QCOMPARE(fileBytes(second + "/script.bin"), QByteArray());
        QVERIFY(!QFile::exists(second + "/eeprom.txt"));
        QCOMPARE(fileBytes(first + "/script.bin"), QByteArray("abc"));
    }

    void saveCopyRefusesNamesThatLeadElsewhere_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("separator") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("parent") << "..";
        QTest::newRow("empty") << "";
    }

    void saveCopyRefusesNamesThatLeadElsewhere()
    {
        QFETCH(QString, name);
        QCOMPARE(ScriptBackup::saveCopy(name, QByteArray("abc"), nullptr), QString());
    }

    void saveCopyReportsAFileItCouldNotWrite()
    {
        // A file where the backups' folder should be.
        const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Earlier tests left copies here, and the file below can't take the name while a folder
        // has it.
        QDir(root + "/update-backups").removeRecursively();
        QDir().mkpath(root);
        QFile blocker(root + "/update-backups");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(ScriptBackup::saveCopy(QStringLiteral("0A1B"), QByteArray("abc"), nullptr), QString());
        // The tests that follow share this location and need to create the folder again.
        QVERIFY(blocker.remove());
    }

    // A disk that fills while the copy is written: no folder is left that
    // would read as a copy (a script without its EEPROM values, or nothing).
    void saveCopyOnAFullDiskLeavesNoCopy_data()
    {
        QTest::addColumn<int>("scriptBytes");
        QTest::addColumn<int>("eepromValues");
        // The 100 bytes of script fit under the limit of 1024, so the failure comes with the
        // second file, when the first is already written. In the other row the script itself is
        // too large.
        QTest::newRow("EEPROM values do not fit") << 100 << 256;
        QTest::newRow("script does not fit") << 4000 << 2;
    }

    void saveCopyOnAFullDiskLeavesNoCopy()
    {
        QFETCH(int, scriptBytes);
        QFETCH(int, eepromValues);
        // Start from an empty folder, so that whatever backupEntries lists at the end was left by
        // this saveCopy.
        QDir(backupsFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(backupsFolder()));
        QMap<int, qint32> eeprom;
        for (int i = 0; i < eepromValues; ++i)
            eeprom.insert(i, -1000000 - i); // 256 values: about 3 KiB of text
        {
            // The inner block ends the life of the limit before the folder is looked at.
            const FileSizeLimit disk(1024);
            QCOMPARE(ScriptBackup::saveCopy(QStringLiteral("0A1B"), bytes(scriptBytes, 's'), &eeprom),
                     QString());
        }
        QCOMPARE(backupEntries(), QStringList());
    }

    // A kill while a copy was written left "<folder>.part": it is not a
    // copy, and the next copy clears it away; whole copies stay.
    void unfinishedCopiesAreCleared()
    {
        QDir(backupsFolder()).removeRecursively();
        const QString whole = QStringLiteral("0A1B-20260101-100000");
        const QString cut = QStringLiteral("0A1B-20260101-110000.part");
        QVERIFY(QDir().mkpath(backupsFolder() + u'/' + whole));
        QVERIFY(QDir().mkpath(backupsFolder() + u'/' + cut));
        for (const QString &file : {whole + "/script.bin", whole + "/eeprom.txt", cut + "/script.bin"}) {
            // The file is closed at the end of each round, so its bytes are on disk before
            // saveCopy runs.
            QFile f(backupsFolder() + u'/' + file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("1 5\n") == 4);
        }

        const QMap<int, qint32> eeprom{{1, 5}};
        const QString folder = ScriptBackup::saveCopy(QStringLiteral("0A1B"), QByteArray("abc"), &eeprom);
        QVERIFY(!folder.isEmpty() && !folder.endsWith(u".part"));
        // The whole listing is compared, so a leftover ".part" folder would show, be it the old
        // one or one from this copy.
        QCOMPARE(backupEntries(), (QStringList{whole, QFileInfo(folder).fileName()}));
        QCOMPARE(fileBytes(folder + "/script.bin"), QByteArray("abc"));
        QCOMPARE(fileBytes(folder + "/eeprom.txt"), QByteArray("1 5\n"));
        QCOMPARE(fileBytes(backupsFolder() + u'/' + whole + "/eeprom.txt"), QByteArray("1 5\n"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include below is required
// because the Q_OBJECT class is defined in a .cpp file, and it has to come after the class.
QTEST_GUILESS_MAIN(TestScriptBackup)
#include "tst_scriptbackup.moc"
