// The firmware page's lists from a downloaded pack and its file uploads,
// against the fake board's flash.
#include "fakeboard.h"
#include "fakeflash.h"
#include "testhome.h"

#include "firmware/firmwareupload.h"
#include "firmware/fwhelper.h"
#include "session/parametersetloader.h"
#include "session/releaseserver.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A resource pack as the release site serves it, built with rcc.
bool buildPack(const QString &out, const QMap<QString, QByteArray> &files)
{
    // The folder and the sources in it are deleted when this function returns. QProcess::execute()
    // waits for rcc to finish, so they last as long as rcc reads them.
    QTemporaryDir dir;
    // With the prefix / a file's key in the map is also its path in the resource tree.
    QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = dir.filePath(it.key());
        // The keys name nested folders, and QFile::open() does not create those.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(it.value());
        // rcc looks the name up relative to the .qrc file, which is why pack.qrc goes into the
        // same folder. The key enters the XML as it stands, so it must not hold & or <.
        qrc += QStringLiteral("<file>%1</file>").arg(it.key());
    }
    qrc += QStringLiteral("</qresource></RCC>");
    QFile qrcFile(dir.filePath(QStringLiteral("pack.qrc")));
    if (!qrcFile.open(QIODevice::WriteOnly))
        return false;
    qrcFile.write(qrc.toUtf8());
    // Closing writes the buffered text to disk before rcc opens the file by name. The source files
    // above are closed by their destructor at the end of each pass.
    qrcFile.close();
    // execute() gives rcc's exit code, or a negative number when rcc cannot start or crashes, so 0
    // alone means success.
    return QProcess::execute(QStringLiteral(BRINDLOW_RCC),
                             {QStringLiteral("-binary"), qrcFile.fileName(), QStringLiteral("-o"), out}) == 0;
}

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on, with 255 at i = 36 followed by 6. As 7 is
// odd, the pattern repeats after 256 bytes and not sooner, so a dropped or shifted byte shows in
// the comparison.
QByteArray imageBytes()
{
    QByteArray image(5000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3);
    return image;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and here that matters: the test without a
// pack must come before the one that writes the latest pack.
class TestFwHelper : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    // Runs once before the first test. The home is kept in a member so that it outlasts each
    // single test.
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_fwhelper"));
        FirmwareUpload::install();
    }

    void saysWhenNoPackIsDownloaded()
    {
        FwHelper helper;
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        FW_RX_PARAMS params = FakeBoard::defaultFirmware();
        QVERIFY(helper.getHardwares(params, params.hw).isEmpty());
        // State 0 goes with the missing pack; the next test expects 2 after a successful listing.
        QCOMPARE(helper.listState(), 0);
        QVERIFY(helper.fwDlText(&ruxo).contains(QStringLiteral("Firmwares not Downloaded")));
        QVERIFY(helper.getBootloaders(params, params.hw).isEmpty());
        QVERIFY(helper.getArchiveDirs().isEmpty());
    }

    // A pack with two groups lists the one for this hardware; its image
    // uploads to the board exactly.
    void listsAndUploadsTheImageOfThePack()
    {
        const QByteArray image = imageBytes();
        // The pack goes where the release server names its latest one. This test does not register
        // it, so the helper has to find it there by itself.
        const QString pack = ReleaseServer::packPath(ReleaseServer::latestPackName());
        // The contents differ from file to file, so uploading the wrong one would fail the
        // comparison with image. The readme and the group OTHER are there to be left out of the
        // lists.
        QVERIFY(
            buildPack(pack, {{QStringLiteral("res/firmwares/FAKE75_o_FAKE60/ruxo_default.bin"), image},
                             {QStringLiteral("res/firmwares/FAKE75_o_FAKE60/ruxo_lua.bin"), image + "lua"},
                             {QStringLiteral("res/firmwares/FAKE75_o_FAKE60/readme.txt"), "x"},
                             {QStringLiteral("res/firmwares/OTHER/ruxo_default.bin"), "other"}}));
        FwHelper helper;
        FW_RX_PARAMS params = FakeBoard::defaultFirmware();
        const QVariantMap hardwares = helper.getHardwares(params, params.hw);
        QCOMPARE(hardwares.keys(), QStringList{QStringLiteral("FAKE75 & FAKE60")});
        QCOMPARE(helper.listState(), 2);
        // The keys of these maps are names to show, with _o_ turned into &. The values lead on:
        // the group's value to its files, a file's value to the upload.
        const QVariantMap firmwares = helper.getFirmwares(hardwares.first().toString());
        QCOMPARE(firmwares.keys(),
                 (QStringList{QStringLiteral("ruxo_default.bin"), QStringLiteral("ruxo_lua.bin")}));

        // The board has to listen before connectTcp() can be given its port. Declared before flash
        // and ruxo, it is destroyed after both.
        FakeBoard board;
        QVERIFY(board.listen());
        FakeFlash flash(board);
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000));
        QVERIFY(helper.uploadFirmwareV2(firmwares.value(QStringLiteral("ruxo_default.bin")).toString(), &ruxo,
                                        false, false, false, false));
        // The upload call's true is not enough: the event loop runs until the flash has a verdict,
        // and then the installed bytes are compared.
        QVERIFY(QTest::qWaitFor([&] { return !flash.unit().verdict.isEmpty(); }, 3000));
        QVERIFY(flash.unit().installed == image);
        // Unregistering comes before the removal because the resource system may still have the
        // file mapped.
        QResource::unregisterResource(pack);
        QFile::remove(pack);
    }

    // An empty error means the row must succeed. The suffixes .BIN and .Hex show that case is
    // ignored. In the overlapping row the first record fills 0 to 3 and the second writes 2 to 3
    // again; both checksums are right, so the overlap is the sole reason to refuse.
    void readsImageFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("checkName");
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("error");
        QTest::newRow("bin") << "a.BIN" << QByteArray("abc") << true << QByteArray("abc") << "";
        QTest::newRow("hex") << "a.Hex" << QByteArray(":0200000061623B\n:00000001FF\n") << true
                             << QByteArray("ab") << "";
        QTest::newRow("other name") << "a.txt" << QByteArray("abc") << true << QByteArray()
                                    << "The selected file name seems to be invalid.";
        QTest::newRow("unchecked name") << "a.txt" << QByteArray("abc") << false << QByteArray("abc") << "";
        QTest::newRow("broken hex") << "a.hex" << QByteArray(":02000000616200\n") << true << QByteArray()
                                    << "The file is not a valid Intel HEX file: line 1 fails its checksum.";
        // A readable file that gives one place twice is refused for that.
        QTest::newRow("overlapping hex")
            << "a.hex" << QByteArray(":040000006162636472\n:0200020078790B\n:00000001FF\n") << true
            << QByteArray()
            << "The file gives the same place twice: the data from line 2 on lies at 0x00000002 to "
               "0x00000003, where "
               "earlier "
               "lines already put data (0x00000000 to 0x00000003). It cannot be made into one image.";
    }
    void readsImageFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, checkName);
        QFETCH(QByteArray, image);
        QFETCH(QString, error);
        // The space, # and % in the folder name test the URL decoding: a # left unencoded would
        // start a fragment and cut the path short.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fw #%1 dir-XXXXXX"));
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QString got;
        const QByteArray read =
            FwHelper::readImageFile(QUrl::fromLocalFile(path).toString(), checkName, &got);
        QCOMPARE(got, error);
        QCOMPARE(read, image);
    }

    void refusesOversizeFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize() sets the size without writing the bytes. The test then checks both sides of the
        // limit: one byte over is refused, exactly largestFile is read whole.
        QVERIFY(file.resize(FwHelper::largestFile + 1));
        file.close();
        QString error;
        QVERIFY(FwHelper::readImageFile(path, true, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("The selected file is too large to be a firmware."));
        QVERIFY(QFile::resize(path, FwHelper::largestFile));
        error.clear();
        QCOMPARE(FwHelper::readImageFile(path, true, &error).size(), FwHelper::largestFile);
        QVERIFY(error.isEmpty());
    }

    void anUnreadableFileIsRefusedWithItsReason()
    {
        // The helper says why; the page shows it, not the session.
        RuxoInterface ruxo;
        QSignalSpy dialogs(&ruxo, &RuxoInterface::messageDialog);
        FwHelper helper;
        QSignalSpy ended(&helper, &FwHelper::fwUploadRes);
        const QString missing = QStringLiteral("/nonexistent/ruxo.bin");
        QVERIFY(!helper.uploadFirmwareV2(missing, &ruxo, false, false, false, false));
        QCOMPARE(helper.uploadFailure(),
                 QStringLiteral("Could not open file. Make sure that the path is valid."));

        // The same missing file gives true here, because this call only schedules the upload; the
        // failure arrives later through fwUploadRes.
        QVERIFY(helper.uploadFirmwareSingleShotTimer(missing, &ruxo, true, false, false, QString()));
        // wait() counts signals emitted while it runs, so the result must come from the event loop
        // and not from inside the call above.
        QVERIFY(ended.wait(2000));
        QCOMPARE(ended.first().at(0).toBool(), false);
        QCOMPARE(ended.first().at(1).toBool(), true);
        QCOMPARE(ended.first().at(2).toString(),
                 QStringLiteral("Could not open file. Make sure that the path is valid."));
        QCOMPARE(dialogs.count(), 0);
    }

    void bootloaderListsFollowTheHardware()
    {
        const QString pack = ReleaseServer::packPath(QStringLiteral("bootloaders.rcc"));
        QVERIFY(buildPack(pack, {{QStringLiteral("res/bootloaders/FAKE75_o_FAKE60.bin"), "bl"},
                                 {QStringLiteral("res/bootloaders/generic.bin"), "generic"}}));
        QVERIFY(QResource::registerResource(pack));
        FwHelper helper;
        FW_RX_PARAMS params = FakeBoard::defaultFirmware();
        // The lower-case fake60 must still match one half of the joined file name.
        QCOMPARE(helper.getBootloaders(params, QStringLiteral("fake60")).keys(),
                 QStringList{QStringLiteral("FAKE75 & FAKE60")});
        // A name that matches no file falls back to generic.
        QCOMPARE(helper.getBootloaders(params, QStringLiteral("NONE")).keys(),
                 QStringList{QStringLiteral("generic")});
        // A custom module gets neither the match by name nor the generic file: the pack holds
        // nothing for this uuid, so the list stays empty.
        params.hwType = HW_TYPE_CUSTOM_MODULE;
        params.uuid = QByteArray::fromHex("0102030405060708") + QByteArray(4, '\0');
        QVERIFY(helper.getBootloaders(params, params.hw).isEmpty());
        QResource::unregisterResource(pack);
    }
};

QTEST_GUILESS_MAIN(TestFwHelper)
#include "tst_fwhelper.moc"
