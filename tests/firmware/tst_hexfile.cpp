/*
 * Checks how Intel HEX text becomes a firmware image, and which message a bad file gets. Parsing
 * fills a map from start address to the bytes of one unbroken run; joining then turns that map
 * into a single image that begins at the lowest address. Most inputs are built in memory from
 * records with correct checksums, so that a refusal comes from the one defect under test. The last
 * test compares the result with files written by objcopy and srec_cat, and is skipped where either
 * is absent.
 */
#include "firmware/hexfile.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One record with its checksum.
QByteArray record(int type, quint16 offset, const QByteArray &data)
{
    // The order is fixed by the format: data length, offset with the high byte first, type, data,
    // checksum. The length is one byte, so data may hold at most 255 bytes.
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    // The checksum brings the sum of all the record's bytes to 0 modulo 256. For "ab" at offset 0
    // the sum is 02 + 61 + 62 = C5, so the last byte is 3B. A sum of 0 gives 0x100, which the cast
    // turns back into 0.
    quint8 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + '\n';
}

const QByteArray endRecord = ":00000001FF\n";

// Leaves out the reason for a refusal, for tests that need just the result. setData() has to come
// before open(), as an open buffer does not accept it. The map is not cleared here; tests that use
// it twice do that themselves.
bool parse(const QByteArray &text, QMap<quint32, QByteArray> *runs)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return HexFile::parse(buffer, *runs);
}

} // namespace

class TestHexFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsRunsAndAddresses()
    {
        QMap<quint32, QByteArray> runs;
        // The first record ends at 0x000F and the second starts at 0x0010, so they must grow into
        // one run of 32 bytes and not two entries.
        QVERIFY(
            parse(record(0, 0x0000, QByteArray(16, 'a')) + record(0, 0x0010, QByteArray(16, 'b')) + endRecord,
                  &runs));
        QCOMPARE(runs.keys(), QList<quint32>{0});
        QCOMPARE(runs.value(0).size(), 32);

        runs.clear();
        // A type 4 record gives the upper 16 bits of the addresses after it: 0x0800 shifted left
        // by 16, plus offset 0, is 0x08000000.
        QVERIFY(parse(record(4, 0, QByteArray::fromHex("0800")) + record(0, 0, "x") + endRecord, &runs));
        QCOMPARE(runs.keys(), QList<quint32>{0x08000000});

        runs.clear();
        // A type 2 record gives a segment that counts 16 bytes a step: 0x1234 * 16 + 0x40 =
        // 0x12380. Types 3 and 5 carry a start address for execution, so their four bytes must not
        // show up as data.
        QVERIFY(parse(record(2, 0, QByteArray::fromHex("1234")) + record(0, 0x40, "x") +
                          record(3, 0, "abcd") + record(5, 0, "abcd") + endRecord,
                      &runs));
        QCOMPARE(runs.keys(), QList<quint32>{0x12380});
    }

    void joinsRunsWithErasedGaps()
    {
        QMap<quint32, QByteArray> runs;
        // The runs cover 0x00 to 0x0F and 0x20 to 0x2F. The 16 bytes between them must come out as
        // 0xFF, the value of erased flash, which makes an image of 48 bytes.
        QVERIFY(
            parse(record(0, 0x0000, QByteArray(16, 'a')) + record(0, 0x0020, QByteArray(16, 'b')) + endRecord,
                  &runs));
        QByteArray image;
        QVERIFY(HexFile::join(runs, &image));
        QCOMPARE(image, QByteArray(16, 'a') + QByteArray(16, char(0xFF)) + QByteArray(16, 'b'));
    }

    void acceptsLowerCaseSpacesAndNoFinalNewline()
    {
        QMap<quint32, QByteArray> runs;
        QVERIFY(parse(record(0, 0, "ab").toLower() + ":00 00 00 01 ff", &runs));
        QCOMPARE(runs.value(0), QByteArray("ab"));
    }

    // Each refusal says which line and what is wrong with it.
    void refusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("why");
        const QString invalid = QStringLiteral("The file is not a valid Intel HEX file: ");
        // Even an empty line counts as a line after the end record.
        QTest::newRow("blank line after the end") << record(0, 0, "ab") + endRecord + "\n"
                                                  << invalid + "line 3 comes after the end-of-file record.";
        QTest::newRow("no end record")
            << record(0, 0, "ab")
            << invalid + "it ends without its end-of-file record; it may have been cut short.";
        QTest::newRow("bad start") << "x" + record(0, 0, "ab") + endRecord
                                   << invalid + "line 1 does not start with \":\".";
        // The right checksum for this record is 3B. It stands on the second line to show that the
        // message counts lines from 1.
        QTest::newRow("bad checksum")
            << record(0, 0, "ab") + ":0200000061620A\n" + endRecord << invalid + "line 2 fails its checksum.";
        // Two bytes, where the smallest record has five: length, two for the offset, type and
        // checksum.
        QTest::newRow("short line") << QByteArray(":0000\n") + endRecord
                                    << invalid + "line 1 is too short for a record.";
        // The length 0x10 calls for 16 + 5 = 21 bytes and the line has 7. Its checksum does not
        // fit either, so the length has to be checked first.
        QTest::newRow("missing data") << QByteArray(":10000000616263\n") + endRecord
                                      << invalid + "line 1 holds fewer bytes than it announces.";
        // Types 0 to 5 are defined, so 6 is the first unknown one. Its checksum is correct, which
        // leaves the type as the reason.
        QTest::newRow("unknown type")
            << record(6, 0, "ab") + endRecord << invalid + "line 1 has the unknown record type 6.";
        QTest::newRow("segment of three bytes")
            << record(2, 0, "abc") + endRecord
            << invalid + "line 1 sets an address with 3 bytes instead of 2.";
        // Readable, but two contents for one place: the run that starts on
        // line 3 is the one found overlapping, when the run after it begins.
        QTest::newRow("overlapping runs")
            << record(0, 0x10, QByteArray(16, 'a')) + record(0, 0x40, "xy") + record(0, 0x18, "zz") +
                   record(0, 0x80, "w") + endRecord
            << "The file gives the same place twice: the data from line 3 on lies at 0x00000018 to "
               "0x00000019, where "
               "earlier "
               "lines already put data (0x00000010 to 0x0000001F). It cannot be made into one image.";
        QTest::newRow("repeated start in the last run")
            << record(0, 0x10, "ab") + record(0, 0x40, "cd") + record(4, 0, QByteArray(2, 0)) +
                   record(0, 0x10, "ef") + endRecord
            << "The file gives the same place twice: the data from line 4 on lies at 0x00000010 to "
               "0x00000011, where "
               "earlier "
               "lines already put data (0x00000010 to 0x00000011). It cannot be made into one image.";
    }
    void refusesBadFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, why);
        QMap<quint32, QByteArray> runs;
        QBuffer buffer;
        buffer.setData(text);
        // Opened here and not through the helper above, because this test needs the message as
        // well as the result.
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        QString given;
        QVERIFY(!HexFile::parse(buffer, runs, &given));
        QCOMPARE(given, why);
    }

    // A few bytes that would span half a gigabyte: refused before any
    // image is allocated.
    void refusesAHugeSpan()
    {
        // The second byte lies at 0x1FFF0000 + 0xFFF0 = 0x1FFFFFF0, so the image would take
        // 0x1FFFFFF1 bytes. The text itself is valid, which is why parse() accepts it and join()
        // has to refuse.
        const QByteArray text = record(0, 0, "a") + record(4, 0, QByteArray::fromHex("1fff")) +
                                record(0, 0xfff0, "b") + endRecord;
        QMap<quint32, QByteArray> runs;
        QVERIFY(parse(text, &runs));
        QByteArray image;
        QVERIFY(!HexFile::join(runs, &image));
        QVERIFY(image.isEmpty());
    }

    // Files written by the usual tools read as the same image as the
    // tools' own conversion with the gaps filled.
    void readsFilesOfTheUsualTools()
    {
        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
        if (objcopy.isEmpty() || srecCat.isEmpty())
            QSKIP("objcopy and srec_cat (srecord) are needed");
        QTemporaryDir dir;
        // The file is closed when the lambda returns, so its bytes are on disk before a tool opens
        // the returned path.
        auto writeFile = [&dir](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            return file.fileName();
        };
        auto readFile = [&dir](const QString &name) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        // 70000 bytes are more than the 65536 a 16-bit offset can reach, so the tools must write a
        // new address record midway and the parser must carry the run across it. The shifted term
        // changes every 32 bytes, so neighbouring blocks of 256 bytes differ.
        QByteArray first(70000, '\0');
        for (int i = 0; i < first.size(); ++i)
            first[i] = char((i * 13) ^ (i >> 5));
        const QString a = writeFile(QStringLiteral("a.bin"), first);
        const QString b = writeFile(QStringLiteral("b.bin"), first.left(700));

        // objcopy: one run at a linear address.
        const QString viaObjcopy = dir.filePath(QStringLiteral("objcopy.hex"));
        QCOMPARE(
            QProcess::execute(objcopy, {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                                        QStringLiteral("ihex"), QStringLiteral("--change-addresses"),
                                        QStringLiteral("0x08000000"), a, viaObjcopy}),
            0);
        QMap<quint32, QByteArray> runs;
        QVERIFY(HexFile::parseFile(viaObjcopy, runs));
        QByteArray image;
        QVERIFY(HexFile::join(runs, &image));
        // The run keeps its address 0x08000000, yet the image equals the input: join() starts at
        // the first key and puts no padding before it.
        QCOMPARE(runs.firstKey(), quint32(0x08000000));
        QVERIFY(image == first);

        // srec_cat with segment addresses and a gap between two runs.
        const QString viaSrec = dir.filePath(QStringLiteral("srec.hex"));
        // The first run covers 0x10000 to 0x2116F and the second starts at 0x22000, which leaves a
        // gap of 0xE90 bytes.
        QCOMPARE(QProcess::execute(srecCat, {a, QStringLiteral("-binary"), QStringLiteral("-offset"),
                                             QStringLiteral("0x10000"), b, QStringLiteral("-binary"),
                                             QStringLiteral("-offset"), QStringLiteral("0x22000"),
                                             QStringLiteral("-o"), viaSrec, QStringLiteral("-intel"),
                                             QStringLiteral("-address-length=3")}),
                 0);
        const QString filled = dir.filePath(QStringLiteral("filled.bin"));
        // -over spans from the lowest to the highest address, holes included, so the gap is filled
        // with 0xFF as join() does. The negative offset moves the start to 0; without it the
        // binary file would begin with 0x10000 bytes of padding.
        QCOMPARE(QProcess::execute(
                     srecCat, {QStringLiteral("("), viaSrec, QStringLiteral("-intel"),
                               QStringLiteral("-fill"), QStringLiteral("0xFF"), QStringLiteral("-over"),
                               QStringLiteral("("), viaSrec, QStringLiteral("-intel"), QStringLiteral(")"),
                               QStringLiteral(")"), QStringLiteral("-offset"), QStringLiteral("-0x10000"),
                               QStringLiteral("-o"), filled, QStringLiteral("-binary")}),
                 0);
        // The map still holds the run at 0x08000000 from the objcopy part, which must not mix with
        // the new ones.
        runs.clear();
        QVERIFY(HexFile::parseFile(viaSrec, runs));
        QVERIFY(HexFile::join(runs, &image));
        QCOMPARE(runs.firstKey(), quint32(0x10000));
        QVERIFY(image == readFile(QStringLiteral("filled.bin")));
        // From 0x10000 to the end of the second run at 0x22000 + 700.
        QCOMPARE(image.size(), 0x12000 + 700);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc file has to be included because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestHexFile)
#include "tst_hexfile.moc"
