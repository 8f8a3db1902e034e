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
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + '\n';
}

const QByteArray endRecord = ":00000001FF\n";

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
        QVERIFY(
            parse(record(0, 0x0000, QByteArray(16, 'a')) + record(0, 0x0010, QByteArray(16, 'b')) + endRecord,
                  &runs));
        QCOMPARE(runs.keys(), QList<quint32>{0});
        QCOMPARE(runs.value(0).size(), 32);

        runs.clear();
        QVERIFY(parse(record(4, 0, QByteArray::fromHex("0800")) + record(0, 0, "x") + endRecord, &runs));
        QCOMPARE(runs.keys(), QList<quint32>{0x08000000});

        runs.clear();
        QVERIFY(parse(record(2, 0, QByteArray::fromHex("1234")) + record(0, 0x40, "x") +
                          record(3, 0, "abcd") + record(5, 0, "abcd") + endRecord,
                      &runs));
        QCOMPARE(runs.keys(), QList<quint32>{0x12380});
    }

    void joinsRunsWithErasedGaps()
    {
        QMap<quint32, QByteArray> runs;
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

    void refusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("blank line after the end") << record(0, 0, "ab") + endRecord + "\n";
        QTest::newRow("no end record") << record(0, 0, "ab");
        QTest::newRow("bad start") << "x" + record(0, 0, "ab") + endRecord;
        QTest::newRow("bad checksum") << QByteArray(":0200000061620A\n") + endRecord;
        QTest::newRow("short line") << QByteArray(":0000\n") + endRecord;
        QTest::newRow("missing data") << QByteArray(":10000000616263\n") + endRecord;
        QTest::newRow("unknown type") << record(6, 0, "ab") + endRecord;
        QTest::newRow("segment of three bytes") << record(2, 0, "abc") + endRecord;
        QTest::newRow("overlapping runs") << record(0, 0x10, QByteArray(16, 'a')) + record(0, 0x40, "xy") +
                                                 record(0, 0x18, "zz") + endRecord;
        QTest::newRow("repeated start")
            << record(0, 0x10, "ab") + record(0, 0x40, "cd") + record(0, 0x10, "ef") + endRecord;
    }
    void refusesBadFiles()
    {
        QFETCH(QByteArray, text);
        QMap<quint32, QByteArray> runs;
        QVERIFY(!parse(text, &runs));
    }

    // A few bytes that would span half a gigabyte: refused before any
    // image is allocated.
    void refusesAHugeSpan()
    {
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
        QCOMPARE(runs.firstKey(), quint32(0x08000000));
        QVERIFY(image == first);

        // srec_cat with segment addresses and a gap between two runs.
        const QString viaSrec = dir.filePath(QStringLiteral("srec.hex"));
        QCOMPARE(QProcess::execute(srecCat, {a, QStringLiteral("-binary"), QStringLiteral("-offset"),
                                             QStringLiteral("0x10000"), b, QStringLiteral("-binary"),
                                             QStringLiteral("-offset"), QStringLiteral("0x22000"),
                                             QStringLiteral("-o"), viaSrec, QStringLiteral("-intel"),
                                             QStringLiteral("-address-length=3")}),
                 0);
        const QString filled = dir.filePath(QStringLiteral("filled.bin"));
        QCOMPARE(QProcess::execute(
                     srecCat, {QStringLiteral("("), viaSrec, QStringLiteral("-intel"),
                               QStringLiteral("-fill"), QStringLiteral("0xFF"), QStringLiteral("-over"),
                               QStringLiteral("("), viaSrec, QStringLiteral("-intel"), QStringLiteral(")"),
                               QStringLiteral(")"), QStringLiteral("-offset"), QStringLiteral("-0x10000"),
                               QStringLiteral("-o"), filled, QStringLiteral("-binary")}),
                 0);
        runs.clear();
        QVERIFY(HexFile::parseFile(viaSrec, runs));
        QVERIFY(HexFile::join(runs, &image));
        QCOMPARE(runs.firstKey(), quint32(0x10000));
        QVERIFY(image == readFile(QStringLiteral("filled.bin")));
        QCOMPARE(image.size(), 0x12000 + 700);
    }
};

QTEST_GUILESS_MAIN(TestHexFile)
#include "tst_hexfile.moc"
