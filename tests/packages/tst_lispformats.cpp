// The formats of stored code: the slot container, the LispBM code body with
// its import table, the reduced text, import lines, and the packing of
// imports from files and package files, with the reports of each failure.
#include "packagefixture.h"

#include "packages/formats/lispbody.h"
#include "packages/formats/lispimportpacker.h"
#include "packages/formats/lisptext.h"
#include "packages/formats/slotcontainer.h"
#include "packages/transfer/codeloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Collects a packer's failure reports, with titles and texts growing in step. The callback from
// report() captures this object's address, so it must stay in place for as long as the packer is
// used.
struct Reported
{
    QStringList titles, texts;
    LispImportPacker::Report report()
    {
        return [this](const QString &title, const QString &text) {
            titles.append(title);
            texts.append(text);
        };
    }
};

void writeFile(const QString &path, const QByteArray &data)
{
    // Creates missing parent folders first, which lib_x/disp.ruxopkg needs. The QFile closes on
    // return, so the packer finds the complete content on disk.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

} // namespace

// Most tests compare exact bytes, because stored code has to stay readable to the controller, and
// a packer and unpacker that drifted together would still agree with each other. Text goes through
// LispText, files are gathered by LispImportPacker, LispBody lays out script and imports, and
// SlotContainer adds the header. The tests start with complete bodies and go on to damaged input,
// then to the text rules and to where imports are found.
class TestLispFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packsImportBehindScript()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("a.bin")), "HELLO");
        Reported reported;
        const QByteArray body =
            LispImportPacker(reported.report())
                .pack(QStringLiteral("(import \"a.bin\" 'ab)\n(define x 1)\n"), dir.path(), false);
        // After the 2-byte kind come the 34-byte script, its 0 and the count 1. The entry is "ab"
        // with its 0, offset 0x30 and length 6, followed by HELLO and a 0. Offsets count from
        // behind the kind, so 48 means body position 50, and 50 + 6 gives the 56 below.
        QCOMPARE(body.toHex(),
                 QByteArray("000028696d706f72742022612e62696e2220276162290a28646566696e6520782031290a0"
                            "00001616200000000300000000648454c4c4f00"));
        QCOMPARE(body.size(), 56);
        // The container's size field leaves out the kind: 56 - 2 = 54 = 0x36. Two more bytes
        // complete the 6-byte header.
        QCOMPARE(SlotContainer::wrap(body).left(6).toHex(), QByteArray("00000036edc2"));
        QVERIFY(reported.texts.isEmpty());

        const LispBody::Split split = LispBody::unpack(body);
        QCOMPARE(split.code, QStringLiteral("(import \"a.bin\" 'ab)\n(define x 1)\n"));
        QCOMPARE(split.imports, (QList<LispImport>{{QStringLiteral("ab"), "HELLO"}}));
    }

    void emptyAndPlainScripts()
    {
        // An empty script without imports takes just 4 zero bytes. A script with text gets an
        // ending 0 and a 2-byte count behind it, as "(x)" shows.
        QCOMPARE(LispBody::pack({}, {}).toHex(), QByteArray("00000000"));
        const LispBody::Split empty = LispBody::unpack(QByteArray::fromHex("00000000"));
        QCOMPARE(empty.code, QString(""));
        QVERIFY(empty.imports.isEmpty());
        QCOMPARE(LispBody::pack("(x)", {}).toHex(),
                 QByteArray("0000") + QByteArray("(x)").toHex() + "000000");
    }

    void tenByteScriptWithOneImport()
    {
        const QByteArray body = LispBody::pack("0123456789", {{QStringLiteral("ab"), "12345"}});
        // The kind, ten characters and the ending 0 take 13 bytes, so the count sits at 13. The
        // tag "ab" with its 0 fills 15 to 17, and offset and length follow at 18 and 22. The data
        // starts at 26, which is offset 24 and already a multiple of 4, so no padding is needed.
        // The length 6 includes the 0 after the data.
        QCOMPARE(body.size(), 32);
        QCOMPARE(body.mid(13, 2).toHex(), QByteArray("0001"));
        QCOMPARE(body.mid(18, 8).toHex(), QByteArray("0000001800000006")); // offset 24, length 6
        QCOMPARE(body.mid(26), QByteArray("12345") + '\0');
        // Blobs start 4-byte aligned after the kind: a 1-byte script pads.
        const QByteArray padded =
            LispBody::pack("x", {{QStringLiteral("a"), "Z"}, {QStringLiteral("b"), "YY"}});
        const LispBody::Split split = LispBody::unpack(padded);
        QCOMPARE(split.imports, (QList<LispImport>{{QStringLiteral("a"), "Z"}, {QStringLiteral("b"), "YY"}}));
        // "Z" and its 0 end at body position 28; the second blob waits two
        // bytes, to 30, so that its offset (28) is a multiple of 4.
        VByteArray second(padded.mid(18));
        // Position 18 is the second entry's offset field: 2 bytes of kind, "x" and its 0, 2 of
        // count, 10 for the first entry, then "b" and its 0.
        QCOMPARE(second.vbPopFrontUint32(), 28u);
        QCOMPARE(padded.mid(26).toHex(), QByteArray("5a00"
                                                    "0000"
                                                    "595900"));
    }

    void damagedTables_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("imports");
        QTest::addColumn<QByteArray>("firstImport");
        // The three bytes behind "ab" are the ending 0 and the count 0x01f4, or 500. The two bytes
        // left cannot hold that many entries, so no imports are returned, but the script is.
        QTest::newRow("count 500") << QByteArray::fromHex("0000") + "ab" + QByteArray::fromHex("0001f4") +
                                          "xx"
                                   << "ab" << 0 << QByteArray();
        // The count is read as signed, so 0xffff is -1 and not 65535.
        QTest::newRow("negative count")
            << QByteArray::fromHex("0000") + "ab" + QByteArray::fromHex("00ffff") + "xx"
            << "ab" << 0 << QByteArray();
        // A useless length does not discard the entry: the tag is still listed, with empty data. A
        // negative length is treated in the same way.
        QTest::newRow("length 0 holds nothing")
            << QByteArray::fromHex("0000") + "ab" + QByteArray::fromHex("000001") + "t" +
                   QByteArray::fromHex("00"
                                       "00000000"
                                       "00000000") +
                   "REST"
            << "ab" << 1 << QByteArray();
        QTest::newRow("negative length holds nothing")
            << QByteArray::fromHex("0000") + "ab" + QByteArray::fromHex("000001") + "t" +
                   QByteArray::fromHex("00"
                                       "00000000"
                                       "ffffffff") +
                   "REST"
            << "ab" << 1 << QByteArray();
        // Behind the kind, "ab" and its 0, the count, the tag and the two numbers take 15 bytes,
        // so offset 0x0f points at "REST". The length asks for 100 bytes and is cut to the 4 that
        // exist.
        QTest::newRow("range past the end gives what is there")
            << QByteArray::fromHex("0000") + "ab" + QByteArray::fromHex("000001") + "t" +
                   QByteArray::fromHex("00"
                                       "0000000f"
                                       "00000064") +
                   "REST"
            << "ab" << 1 << QByteArray("REST");
        // The count promises two entries, but the first one ends after its offset. An entry
        // without its length is not returned, not even with empty data.
        QTest::newRow("cut table") << QByteArray::fromHex("0000") + "ab" + QByteArray::fromHex("000002") +
                                          "t" + QByteArray::fromHex("00000000")
                                   << "ab" << 0 << QByteArray();
        // Without a 0 byte everything is script. This input also has no kind in front, and its
        // first characters are not lost.
        QTest::newRow("no zero byte") << QByteArray("(abc)") << "(abc)" << 0 << QByteArray();
    }

    void damagedTables()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(int, imports);
        QFETCH(QByteArray, firstImport);
        const LispBody::Split split = LispBody::unpack(body);
        QCOMPARE(split.code, code);
        // The number of imports is checked before first() is called, since that needs a list with
        // at least one element.
        QCOMPARE(split.imports.size(), imports);
        if (imports > 0)
            QCOMPARE(split.imports.first().data, firstImport);
    }

    void containerRoundTrip()
    {
        const QByteArray body = LispBody::pack("(x)", {});
        QByteArray out;
        // The size in the header decides where the body ends, so bytes behind it, as in a slot
        // larger than its content, are ignored.
        QVERIFY(SlotContainer::unwrap(SlotContainer::wrap(body) + "trailing", out));
        QCOMPARE(out, body);
        QByteArray damaged = SlotContainer::wrap(body);
        // Position 8 is the first script character, behind 6 bytes of header and 2 of kind. The
        // size still fits, so only a check of the content can reject this one. The next case, one
        // byte short, fails because the announced size is not there.
        damaged[8] = 'y';
        QVERIFY(!SlotContainer::unwrap(damaged, out));
        QVERIFY(!SlotContainer::unwrap(SlotContainer::wrap(body).chopped(1), out));
    }

    void reducesText()
    {
        // Blanks at both ends of a line, comments and empty lines go, and each line kept ends with
        // a newline. The ";" in "x;y" stays because it stands between quotes.
        QCOMPARE(LispText::reduce(QStringLiteral("a ; c\n  \"x;y\" ; z\n\n\t(b)\t\n")),
                 QStringLiteral("a\n\"x;y\"\n(b)\n"));
        QCOMPARE(LispText::reduce(QStringLiteral("; only a comment\n\n")), QString());
        // A backslash does not escape the quote: the ";" after it is outside.
        QCOMPARE(LispText::reduce(QStringLiteral("(a \"b\\\" ; c\")")), QStringLiteral("(a \"b\\\"\n"));
    }

    void importLines_data()
    {
        // Two separate answers: isImport says that the line tries to import, invalid that it is
        // malformed. A broken import thus remains an import, so the packer can report it instead
        // of passing it on as ordinary script.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isImport");
        QTest::addColumn<bool>("invalid");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("tag");
        QTest::newRow("blanks, quote tag, comment")
            << "  ( import \"a.lisp\" 'x) ; the lib" << true << false << "a.lisp"
            << "x";
        QTest::newRow("tag without quote") << "(import \"b.bin\" b)" << true << false << "b.bin"
                                           << "b";
        QTest::newRow("any letter case") << "(IMPORT \"c\" 'c)\r" << true << false << "c"
                                         << "c";
        QTest::newRow("comment line") << ";(import \"a\" 'a)" << false << false << ""
                                      << "";
        QTest::newRow("other form") << "(define a 1)" << false << false << ""
                                    << "";
        QTest::newRow("no quotes") << "(import a.lisp 'x)" << true << true << ""
                                   << "";
        QTest::newRow("no tag") << "(import \"a.lisp\")" << true << true << "a.lisp"
                                << "";
        // An empty path makes the line invalid although the tag is still read. With a single
        // quote, in the next row, neither part can be read.
        QTest::newRow("empty path") << "(import \"\" 'x)" << true << true << ""
                                    << "x";
        QTest::newRow("one quote") << "(import \"a 'x)" << true << true << ""
                                   << "";
    }

    void importLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, isImport);
        QFETCH(bool, invalid);
        QFETCH(QString, path);
        QFETCH(QString, tag);
        QString p, t;
        bool bad = false;
        QCOMPARE(LispText::importFromLine(line, p, t, bad), isImport);
        QCOMPARE(bad, invalid);
        // Path and tag are compared only for import lines; for other lines their content is not
        // part of what the test demands.
        if (isImport) {
            QCOMPARE(p, path);
            QCOMPARE(t, tag);
        }
    }

    void importFailuresReportTheLineAsWritten_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<QString>("text");
        QTest::newRow("invalid tag after comments, reduced")
            << "; a comment\n\n(define a 1)\n(import a.lisp 'x)\n"
            << true << "Line: 4: Invalid import tag.";
        QTest::newRow("pkg:: with nothing before @")
            << "(import \"pkg::@p.ruxopkg\" 'x)" << false << "Line: 1: Invalid import tag.";
        QTest::newRow("pkg:: without @")
            << "\n(import \"pkg::name\" 'x)" << false << "Line: 2: Invalid import tag.";
        QTest::newRow("missing file")
            << "(import \"missing.bin\" 'm)" << false << "Line: 1: Imported file not found: %1. %2";
    }

    void importFailuresReportTheLineAsWritten()
    {
        QFETCH(QString, code);
        QFETCH(bool, reduce);
        QFETCH(QString, text);
        QTemporaryDir dir;
        Reported reported;
        // An empty result stands for failure. It cannot be confused with a packed empty script,
        // which has 4 bytes.
        QVERIFY(LispImportPacker(reported.report()).pack(code, dir.path(), reduce).isEmpty());
        QCOMPARE(reported.titles, QStringList{QStringLiteral("Append Imports")});
        // Only the missing-file row has placeholders. The reported path is relative to the working
        // directory, the last place tried, and not to the script's folder.
        if (text.contains(QLatin1String("%1")))
            text = text.arg(QFileInfo(QStringLiteral("missing.bin")).absoluteFilePath(),
                            LispImportPacker::packageHint());
        QCOMPARE(reported.texts, QStringList{text});
    }

    void resolvesNextToScriptThenAsGiven()
    {
        QTemporaryDir dir, cwd;
        // lib.lisp exists in both folders with different content, so the data shows which one was
        // taken. other.bin exists only in the working directory, which makes it prove the second
        // step of the search.
        writeFile(dir.filePath(QStringLiteral("lib.lisp")), "(define a 1) ; comment\n\n");
        writeFile(cwd.filePath(QStringLiteral("lib.lisp")), "WORKING DIRECTORY");
        writeFile(cwd.filePath(QStringLiteral("other.bin")), "OTHER");
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        Reported reported;
        const LispImportPacker packer(reported.report());
        const QString code = QStringLiteral("(import \"lib.lisp\" 'lib)\n(import \"other.bin\" 'o)\n");
        const LispBody::Split next = LispBody::unpack(packer.pack(code, dir.path(), true));
        // An empty folder tries "/lib.lisp" first, then the working directory.
        const LispBody::Split unnamed = LispBody::unpack(packer.pack(code, QString(), false));
        // Put back before the first check: a failing QCOMPARE returns at once and would leave the
        // later tests in a temporary folder that is being removed.
        QDir::setCurrent(old);
        QVERIFY(reported.texts.isEmpty());
        // With reduce set, an imported .lisp file is reduced like the script itself. The second
        // packing passes false and gets its file unchanged.
        QCOMPARE(next.imports.at(0).data, QByteArray("(define a 1)\n")); // .lisp reduced
        QCOMPARE(next.imports.at(1).data, QByteArray("OTHER"));
        QCOMPARE(next.code, QStringLiteral("(import \"lib.lisp\" 'lib)\n(import \"other.bin\" 'o)\n"));
        QCOMPARE(unnamed.imports.at(0).data, QByteArray("WORKING DIRECTORY"));
    }

    void importsFromPackageFiles()
    {
        QTemporaryDir dir;
        // Two tags that differ only in case. Asking for pkg::Font must give "F2", so tags inside a
        // package are compared exactly. Without a "::" part, pkg@ gives the package's own script.
        const QByteArray lispData = LispBody::pack(
            "(define pkg-main 1)\n", {{QStringLiteral("font"), "FONTDATA"}, {QStringLiteral("Font"), "F2"}});
        writeFile(dir.filePath(QStringLiteral("lib_x/disp.ruxopkg")),
                  PackageFixture::file({{"name", "Display"}, {"lispData", lispData}}));
        Reported reported;
        const LispImportPacker packer(reported.report());
        const LispBody::Split split = LispBody::unpack(packer.pack(
            QStringLiteral(
                "(import \"pkg::Font@lib_x/disp.ruxopkg\" 'f)\n(import \"pkg@lib_x/disp.ruxopkg\" 'd)\n"),
            dir.path(), false));
        QVERIFY2(reported.texts.isEmpty(), qPrintable(reported.texts.join('\n')));
        QCOMPARE(split.imports, (QList<LispImport>{{QStringLiteral("f"), "F2"},
                                                   {QStringLiteral("d"), "(define pkg-main 1)\n"}}));

        QVERIFY(
            packer.pack(QStringLiteral("(import \"pkg::nofont@lib_x/disp.ruxopkg\" 'f)"), dir.path(), false)
                .isEmpty());
        // This report names the tag and the package, without the "Line:" prefix that other import
        // failures carry.
        QCOMPARE(reported.texts.last(),
                 QStringLiteral("Tag nofont not found in package lib_x/disp.ruxopkg. ") +
                     LispImportPacker::packageHint());
    }

    void refusesLargeImportFiles()
    {
        QTemporaryDir dir;
        QFile big(dir.filePath(QStringLiteral("big.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Growing the file with resize() reaches the limit plus one byte without building 8 MiB of
        // data in memory.
        QVERIFY(big.resize(LispImportPacker::maxImportFileSize + 1));
        big.close();
        Reported reported;
        QVERIFY(LispImportPacker(reported.report())
                    .pack(QStringLiteral("(import \"big.bin\" 'b)"), dir.path(), false)
                    .isEmpty());
        QCOMPARE(reported.texts, QStringList{QStringLiteral("Line: 1: Imported file is larger than 8 MiB.")});
    }

    void loaderFacadeSplitsAsPairs()
    {
        // The static functions on CodeLoader give the same results as the format classes, with
        // imports as plain (tag, data) pairs instead of LispImport objects.
        const auto [code, imports] =
            CodeLoader::lispUnpackImports(LispBody::pack("(a)", {{QStringLiteral("t"), "x"}}));
        QCOMPARE(code, QStringLiteral("(a)"));
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.first().first, QStringLiteral("t"));
        QCOMPARE(CodeLoader::reduceLispFile(QStringLiteral(" (a) ;x\n")), QStringLiteral("(a)\n"));
    }
};

// These tests need no window. The QCoreApplication set up here is enough for the file access they
// do.
QTEST_GUILESS_MAIN(TestLispFormats)
#include "tst_lispformats.moc"
