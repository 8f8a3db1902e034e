// The package archive: registered at the first loader, listed one folder
// deep, replaced by a download from a loopback web server only when the new
// one arrived whole and holds nothing but packages; the packages' own
// compatibility tests in an engine without network under a watchdog; the
// catalogue a page lists, filtered as the user types, against the fake
// board.
#include "fakeboard.h"
#include "httpfixture.h"
#include "packagearchivefixture.h"
#include "qmlwarnings.h"
#include "testhome.h"

#include "packages/archive/packagearchive.h"
#include "packages/archive/packagecatalogue.h"
#include "packages/transfer/codeloader.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Drives archive download, registration, listing and filtering end to end, with a loopback web
// server supplying the bytes and the recorded log messages showing what happened inside. An
// archive travels from a server route through a CodeLoader to the stored file and the resource
// system, and from there into listings and the catalogue. The registration, the stored file and
// the message list are shared by the whole process, so they outlast a single loader and a single
// test. Tests therefore start by putting their own archive in place, except the first, which needs
// a process where no loader has existed yet.
Q_DECLARE_METATYPE(HttpFixture::Route)

namespace {

// Returns the recorder's own list by reference, so clear() on it empties the record itself and not
// a copy.
QStringList &messages()
{
    return QmlWarnings::messages();
}

// Matches whole messages, not parts of them, so the text passed in must be the complete line as
// logged.
int countOf(const QString &text)
{
    return int(messages().count(text));
}

QStringList namesOf(const QVariantList &packages)
{
    QStringList names;
    for (const QVariant &v : packages)
        names.append(v.value<RuxoPackage>().name);
    return names;
}

// Reads the names through the model's rows and NameRole, as a view would, so it sees what is left
// after the board's verdicts and the filter.
QStringList namesOf(const PackageCatalogue &catalogue)
{
    QStringList names;
    for (int i = 0; i < catalogue.rowCount(); ++i)
        names.append(catalogue.data(catalogue.index(i), PackageCatalogue::NameRole).toString());
    return names;
}

// A file that can't be opened reads as empty, so comparing the result with a non-empty archive
// fails for a missing file too.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Serves both as the route's key on the fixture and as the path expected in its request log, so
// the two can't drift apart.
const QString archivePath = QStringLiteral("/packages/ruxo_pkg_all.rcc");

// Answers false for hardware type 0 and true for any other: type 0 hides the package, type 2 shows
// it.
const QString motorControllerOnly =
    QStringLiteral("import QtQuick\nItem { function isCompatible(rxp) { return rxp.hwType != 0 } }");

} // namespace

// Qt Test runs the slots in the order they are declared, and the first test depends on that. The
// archive one test registers is still there when the next begins.
class TestPackageArchive : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Replaced before every test and data row, so routes and the request log start empty each
    // time.
    std::unique_ptr<HttpFixture> mHttp;

    // Serves `archive` and downloads it through a loader of `ruxo`.
    bool download(const QByteArray &archive, RuxoInterface *ruxo = nullptr)
    {
        // Set on every call, because init() has put a fresh server without routes in place. The
        // loader below lives only for this call; what it registered stays listed for loaders made
        // later.
        mHttp->route(archivePath, {200, archive});
        CodeLoader loader;
        loader.setRuxo(ruxo);
        return loader.downloadPackageArchive();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before anything that touches stored files or preferences, so those land in the
        // test's own home.
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_packagearchive"));
        QmlWarnings::install();
        // The interface is a temporary that is gone at the end of the statement; the channel
        // reaches the tests only through what the preferences keep.
        RuxoInterface().preferences()->setUpdateChannel(QStringLiteral("stable"));
    }

    // Runs before each data row as well as each plain test. The base URL is exported after
    // listen(), when the server's address is settled, and again each time because the server is a
    // new one.
    void init()
    {
        messages().clear();
        mHttp = std::make_unique<HttpFixture>();
        QVERIFY(mHttp->listen());
        qputenv("ZT_RELEASES_BASE_URL", mHttp->baseUrl().toUtf8());
    }

    // Runs first: the first loader of the process registers the archive.
    void firstLoaderWithoutArchiveThenDownload()
    {
        // Must be the first CodeLoader of the process: its construction makes the one attempt at
        // registering, and the messages checked next come from that attempt.
        CodeLoader first;
        QVERIFY(messages().contains(
            QStringLiteral("package archive: %1 missing not registered").arg(PackageArchive::filePath())));
        QVERIFY(messages().contains(QStringLiteral("Could not load package archive resource. Please update "
                                                   "the archive in order to use RUXO packages.")));
        QVERIFY(first.reloadPackageArchive().isEmpty());
        PackageCatalogue catalogue;
        catalogue.setLoader(&first);
        catalogue.reload();
        // count() is the rows shown and archiveCount() what the archive holds; here both are zero
        // because nothing is registered.
        QCOMPARE(catalogue.count(), 0);
        QCOMPARE(catalogue.archiveCount(), 0);

        // A second loader does not register again.
        messages().clear();
        // The attempt isn't repeated even though the first one failed: the archive is still
        // missing, yet no message is logged.
        CodeLoader second;
        QVERIFY(messages().isEmpty());

        const QByteArray archive = PackageArchiveFixture::archiveOf({QStringLiteral("Lights")});
        mHttp->route(archivePath, {200, archive});
        RuxoInterface ruxo;
        first.setRuxo(&ruxo);
        QSignalSpy progress(&first, &CodeLoader::downloadProgress);
        QVERIFY(first.downloadPackageArchive());
        QVERIFY(!progress.isEmpty());
        // The last report's first argument is the number of bytes received, which has to reach the
        // archive's full size.
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(archive.size()));
        QCOMPARE(mHttp->log.last(), QStringLiteral("GET ") + archivePath);
        QCOMPARE(readFile(PackageArchive::filePath()), archive);
        QVERIFY(messages().contains(QStringLiteral("package archive: downloaded to %1 %2 bytes, registered")
                                        .arg(PackageArchive::filePath())
                                        .arg(archive.size())));
        // Without a restart.
        QCOMPARE(namesOf(second.reloadPackageArchive()), QStringList{QStringLiteral("Lights")});
        // The catalogue keeps the empty list from its earlier reload until it is told to ask the
        // loader again.
        catalogue.reload();
        QCOMPARE(namesOf(catalogue), QStringList{QStringLiteral("Lights")});
        QCOMPARE(catalogue.archiveCount(), 1);

        // The stored archive registers again as it is.
        QVERIFY(CodeLoader::loadPackageArchiveResource());
        // The wording tells the two ways apart: "exists" for an archive found on disk, "downloaded
        // to" for one just fetched.
        QVERIFY(messages().contains(QStringLiteral("package archive: %1 exists, %2 bytes registered")
                                        .arg(PackageArchive::filePath())
                                        .arg(archive.size())));
    }

    // One folder deep, libraries marked, sorted by name in any letter case.
    void listsTheFirstLevelSortedWithLibraries()
    {
        // Eight files, five of them listed. notes.txt has the wrong suffix, deep.ruxopkg lies two
        // folders down and top.ruxopkg lies in no folder, so these three drop out. Alpha's
        // upper-case suffix still counts, and broken.ruxopkg is listed although it can't be
        // unpacked.
        const QByteArray archive = PackageArchiveFixture::archive({
            {QStringLiteral("ruxo_packages/beta/beta.ruxopkg"),
             PackageArchiveFixture::package(QStringLiteral("beta"))},
            {QStringLiteral("ruxo_packages/Alpha/Alpha.RUXOPKG"),
             PackageArchiveFixture::package(QStringLiteral("Alpha"))},
            {QStringLiteral("ruxo_packages/gamma/gamma.ruxopkg"),
             PackageArchiveFixture::package(QStringLiteral("gamma"))},
            {QStringLiteral("ruxo_packages/gamma/notes.txt"), "not a package"},
            {QStringLiteral("ruxo_packages/lib_util/u.ruxopkg"),
             PackageArchiveFixture::package(QStringLiteral("util lib"))},
            {QStringLiteral("ruxo_packages/util/lib_extra/deep.ruxopkg"),
             PackageArchiveFixture::package(QStringLiteral("deep"))},
            {QStringLiteral("ruxo_packages/top.ruxopkg"),
             PackageArchiveFixture::package(QStringLiteral("top"))},
            {QStringLiteral("ruxo_packages/broken/broken.ruxopkg"), "no package"},
        });
        // An empty result means the fixture could not build the archive; checked here so that the
        // download isn't blamed for it.
        QVERIFY(!archive.isEmpty());
        QVERIFY(download(archive));

        CodeLoader loader;
        const QVariantList listing = loader.reloadPackageArchive();
        // The file that does not unpack keeps the default name.
        QCOMPARE(namesOf(listing),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
                              QStringLiteral("RUXO Package Name"), QStringLiteral("util lib")}));
        QList<bool> libraries;
        QList<bool> loaded;
        for (const QVariant &v : listing) {
            libraries.append(v.value<RuxoPackage>().isLibrary);
            loaded.append(v.value<RuxoPackage>().loadOk);
        }
        // Both lists follow the sorted names: the last entry, from the folder lib_util, is the one
        // library, and the fourth, the broken file, is the one that did not load.
        QCOMPARE(libraries, (QList<bool>{false, false, false, false, true}));
        QCOMPARE(loaded, (QList<bool>{true, true, true, false, true}));

        PackageCatalogue catalogue;
        catalogue.setLoader(&loader);
        catalogue.reload();
        // The library is left out of the page, while the broken package stays: four rows from five
        // entries.
        QCOMPARE(namesOf(catalogue),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
                              QStringLiteral("RUXO Package Name")}));
        const RuxoPackage alpha = catalogue.packageAt(0);
        QCOMPARE(alpha.name, QStringLiteral("Alpha"));
        QVERIFY(!alpha.compressedData.isEmpty());
        QCOMPARE(catalogue.data(catalogue.index(0), PackageCatalogue::IconRole).toString(), alpha.iconSrc());
    }

    // Whatever goes wrong with a download, the archive that worked stays,
    // registered and listed.
    void failedDownloadKeepsTheArchive_data()
    {
        // A Route can be a column because it is declared as a metatype at the top.
        QTest::addColumn<HttpFixture::Route>("answer");
        QTest::addColumn<QString>("outside");

        // A complete, valid archive, so in the rows that cut it off or stall it nothing but the
        // transfer is wrong.
        const QByteArray next = PackageArchiveFixture::archiveOf({QStringLiteral("Next")});
        QTest::newRow("missing") << HttpFixture::Route{404, "gone"} << QString();
        QTest::newRow("cut off") << HttpFixture::Route{200, next, true} << QString();
        HttpFixture::Route stalled{200, next};
        stalled.stall = true;
        QTest::newRow("stalled") << stalled << QString();
        // The transfer itself succeeds with status 200, so the content has to be examined before
        // the old archive is given up.
        QTest::newRow("web page") << HttpFixture::Route{200, "<html>Not here</html>"} << QString();
        // At the root its files could stand in for the application's own.
        const QByteArray outside =
            PackageArchiveFixture::archive({{QStringLiteral("ruxo_packages/Next/Next.ruxopkg"),
                                             PackageArchiveFixture::package(QStringLiteral("Next"))},
                                            {QStringLiteral("mobile/evil.qml"), "Item {}"}});
        // The second column is the resource path under which the stray file would appear if the
        // archive were registered.
        QTest::newRow("files outside")
            << HttpFixture::Route{200, outside} << QStringLiteral(":/mobile/evil.qml");
    }
    void failedDownloadKeepsTheArchive()
    {
        QFETCH(HttpFixture::Route, answer);
        QFETCH(QString, outside);
        // Every row first downloads a good archive of its own, so the result doesn't rest on what
        // an earlier row left behind.
        const QByteArray working = PackageArchiveFixture::archiveOf({QStringLiteral("Working")});
        RuxoInterface ruxo;
        QVERIFY(download(working, &ruxo));

        mHttp->route(archivePath, answer);
        // Shortens the wait for a silent server to 300 ms for the stalled row.
        if (answer.stall)
            qputenv("ZT_NET_STALL_MS", "300");
        CodeLoader loader;
        loader.setRuxo(&ruxo);
        QSignalSpy progress(&loader, &CodeLoader::downloadProgress);
        QSignalSpy status(&ruxo, &RuxoInterface::statusMessage);
        // The result is kept and checked only after the variable is unset: a failing QVERIFY
        // returns at once and would leave the short limit in force for later tests.
        const bool downloaded = loader.downloadPackageArchive();
        qunsetenv("ZT_NET_STALL_MS");
        QVERIFY(!downloaded);
        // With status 200 some bytes did arrive before the failure, even in the cut off and
        // stalled rows. Nothing is asked of the 404 row.
        if (answer.status == 200)
            QVERIFY(!progress.isEmpty());
        QCOMPARE(readFile(PackageArchive::filePath()), working);
        // The unfinished download goes to a .part file beside the archive, and a failure must not
        // leave it lying there.
        QVERIFY(!QFile::exists(PackageArchive::filePath() + QStringLiteral(".part")));
        QCOMPARE(namesOf(loader.reloadPackageArchive()), QStringList{QStringLiteral("Working")});
        QVERIFY(messages().contains(
            QStringLiteral("downloadPackageArchive: %1%2 failed; the previous archive stays")
                .arg(mHttp->baseUrl(), archivePath)));
        if (!outside.isEmpty()) {
            QVERIFY(!QFile::exists(outside));
            // Checked before last(), which needs a non-empty list. The message names the top-level
            // entry, mobile, and not the full path of the file.
            QVERIFY(!status.isEmpty());
            QVERIFY2(status.last().at(0).toString().contains(QLatin1String("outside ruxo_packages: mobile")),
                     qPrintable(status.last().at(0).toString()));
        }
    }

    // A stored archive is looked into before it is registered as well.
    void storedArchiveWithFilesOutsideIsRefused()
    {
        const QByteArray outside =
            PackageArchiveFixture::archive({{QStringLiteral("ruxo_packages/A/A.ruxopkg"),
                                             PackageArchiveFixture::package(QStringLiteral("A"))},
                                            {QStringLiteral("top.txt"), "beside"}});
        {
            // Written straight to the stored path, past the download's own check. The inner scope
            // closes the file, so its bytes are flushed before the archive is loaded.
            QFile file(PackageArchive::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(outside), outside.size());
        }
        QVERIFY(!CodeLoader::loadPackageArchiveResource());
        QVERIFY(!QFile::exists(QStringLiteral(":/top.txt")));
        // The archive registered before is no longer listed either: a refused file leaves nothing
        // registered.
        QVERIFY(CodeLoader().reloadPackageArchive().isEmpty());
        QVERIFY(messages().contains(
            QStringLiteral("package archive: %1 refused: it holds files outside ruxo_packages: top.txt")
                .arg(PackageArchive::filePath())));
        // Takes the planted file away again so that later tests don't begin with a refused
        // archive.
        QVERIFY(QFile::remove(PackageArchive::filePath()));
    }

    // The verdict and runOk are separate answers. Hiding a motor controller is a successful run
    // with the verdict false, while a test that can't give an answer leaves the package shown.
    void compatibilityTest_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("hwType");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("runOk"); // -1: left alone
        QTest::addColumn<QString>("logged");

        const QString couldNotCreate =
            QStringLiteral("Failed to run isCompatible because qmlItem could not be created");
        const QString failedToRun = QStringLiteral("Failed to run isCompatible from package Pkg");
        QTest::newRow("no test") << QString() << 0 << true << -1 << QString();
        QTest::newRow("hidden for a motor controller") << motorControllerOnly << 0 << false << 1 << QString();
        QTest::newRow("shown for a module") << motorControllerOnly << 2 << true << 1 << QString();
        // The comparisons are strict, so major must arrive in QML as a number and hw as a string,
        // and hwTypeStr() must be callable. With type 0 it gives 'RUXO'.
        QTest::newRow("reads the firmware record")
            << QStringLiteral(
                   "import QtQuick\nItem { function isCompatible(rxp) "
                   "{ return rxp.major === 6 && rxp.hw === 'HW60' && rxp.hwTypeStr() === 'RUXO' } }")
            << 0 << true << 1 << QString();
        // Its function would answer false, yet the package is shown: an object that isn't an Item
        // is turned down before the function is called, and runOk stays untouched.
        QTest::newRow("not an item")
            << QStringLiteral("import QtQml\nQtObject { function isCompatible(rxp) { return false } }") << 0
            << true << -1 << couldNotCreate;
        QTest::newRow("does not load")
            << QStringLiteral("import QtQuick\nItem {") << 0 << true << -1 << couldNotCreate;
        QTest::newRow("no function") << QStringLiteral("import QtQuick\nItem {}") << 0 << true << 0
                                     << failedToRun;
        QTest::newRow("throws")
            << QStringLiteral("import QtQuick\nItem { function isCompatible(rxp) { throw new Error('no') } }")
            << 0 << true << 0 << failedToRun;
        // The function returns undefined, which counts as a failed run and not as false.
        QTest::newRow("answers nothing")
            << QStringLiteral("import QtQuick\nItem { function isCompatible(rxp) { } }") << 0 << true << 0
            << failedToRun;
        QTest::newRow("endless loop")
            << QStringLiteral("import QtQuick\nItem { function isCompatible(rxp) { while (true) {} } }") << 0
            << true << 0 << QStringLiteral("isCompatible of Pkg was stopped after 100 ms");
        // Unlike the other creation failures this one sets runOk to false, because the watchdog
        // had to stop it. The false its function would return is never reached.
        QTest::newRow("endless loop on creation")
            << QStringLiteral("import QtQuick\nItem { Component.onCompleted: { while (true) {} }\n"
                              "  function isCompatible(rxp) { return false } }")
            << 0 << true << 0 << QStringLiteral("isCompatible of Pkg was stopped after 100 ms");
    }
    void compatibilityTest()
    {
        QFETCH(QString, qml);
        QFETCH(int, hwType);
        QFETCH(bool, shown);
        QFETCH(int, runOk);
        QFETCH(QString, logged);
        RuxoPackage pkg;
        pkg.name = QStringLiteral("Pkg");
        pkg.pkgDescQml = qml;
        FW_RX_PARAMS rxp;
        rxp.major = 6;
        rxp.minor = 5;
        rxp.hw = QStringLiteral("HW60");
        rxp.hwType = HW_TYPE(hwType);

        CodeLoader loader;
        // Has to agree with the "100 ms" in the messages the endless rows expect.
        loader.compatibility().setWatchdogMs(100);
        // Twice on the loader's one engine: a stopped test leaves it usable.
        for (int round = 0; round < 2; ++round) {
            // Cleared in each round, so the second round's message must come from the second run.
            messages().clear();
            // Starts as the opposite of the expected result. For runOk 1 it starts false and must
            // turn true; for 0 it starts true and must turn false; for -1 it starts true and must
            // stay so.
            bool ran = runOk != 1; // so that a result left alone shows
            QCOMPARE(loader.shouldShowPackageFromRxpReuseEngine(pkg, rxp, &ran), shown);
            if (runOk >= 0)
                QCOMPARE(ran, runOk == 1);
            else
                QCOMPARE(ran, true);
            if (!logged.isEmpty())
                QVERIFY2(messages().contains(logged), qPrintable(messages().join(QLatin1Char('\n'))));
        }
        QVERIFY(loader.shouldShowPackageFromRxpReuseEngine(pkg, rxp) == shown);
        // A fresh engine answers the same, except that it waits its full
        // two seconds on a loop.
        if (!QTest::currentDataTag() ||
            !QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("endless"))) {
            bool ran = runOk != 1;
            // This one is static and takes no loader, so the 100 ms set above doesn't apply to it.
            QCOMPARE(CodeLoader::shouldShowPackageFromRxp(pkg, rxp, &ran), shown);
            QCOMPARE(ran, runOk >= 0 ? runOk == 1 : true);
        }
    }

    // A package's test is code from outside: its engine reaches no address,
    // where an ordinary engine would.
    void testEngineReachesNoNetwork()
    {
        // Answers any path without a route, so a request that got out would be served and show in
        // the log.
        mHttp->fallback({200, "x"});
        // Tries two ways out: the image is fetched once the item is created, the request is sent
        // when the function is called. arg() fills in both places marked %1.
        const QString qml =
            QStringLiteral("import QtQuick\nItem {\n"
                           "  Image { source: '%1/image.png' }\n"
                           "  function isCompatible(rxp) {\n"
                           "    var request = new XMLHttpRequest(); request.open('GET', '%1/xhr');\n"
                           "    request.send(); return true } }")
                .arg(mHttp->baseUrl());
        RuxoPackage pkg;
        pkg.pkgDescQml = qml;
        CodeLoader loader;
        QVERIFY(loader.shouldShowPackageFromRxpReuseEngine(pkg, FW_RX_PARAMS()));
        // Requests are asynchronous; the running event loop gives a stray one time to reach the
        // server before the log is read.
        QTest::qWait(300);
        QCOMPARE(mHttp->log, QStringList());

        // The counter-check: the same QML in an ordinary engine does reach the server, so the
        // empty log above is not down to a wrong address or broken QML. The item is declared after
        // the engine and so is destroyed before it.
        QQmlEngine open;
        QQmlComponent component(&open);
        component.setData(qml.toUtf8(), QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY(item);
        // Functions written in QML take their arguments as QVariant, so the call has to pass one
        // even though the function ignores it.
        QMetaObject::invokeMethod(item.get(), "isCompatible", Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(mHttp->log.contains(QStringLiteral("GET /xhr")));
    }

    // The connected board decides; with no link every package is shown.
    // Verdicts are kept: the filter only filters them.
    void catalogueFollowsTheBoardAndKeepsVerdicts()
    {
        // Has no isCompatible, so every run of its test logs a failure. Counting that message
        // counts the runs.
        const QString untested = QStringLiteral("import QtQuick\nItem {}");
        QVERIFY(download(PackageArchiveFixture::archive({
            {QStringLiteral("ruxo_packages/Lights/l.ruxopkg"),
             PackageArchiveFixture::package(QStringLiteral("Lights"))},
            {QStringLiteral("ruxo_packages/Modules/m.ruxopkg"),
             PackageArchiveFixture::package(QStringLiteral("Modules only"), motorControllerOnly)},
            {QStringLiteral("ruxo_packages/Slider/s.ruxopkg"),
             PackageArchiveFixture::package(QStringLiteral("Slider"), untested)},
        })));
        FakeBoard board;
        QVERIFY(board.listen());
        board.board().firmware.hwType = HW_TYPE_RUXO;
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        CodeLoader loader;
        PackageCatalogue catalogue;
        catalogue.setLoader(&loader);

        const QString untestedRun = QStringLiteral("Failed to run isCompatible from package Slider");
        catalogue.reload();
        const QStringList all{QStringLiteral("Lights"), QStringLiteral("Modules only"),
                              QStringLiteral("Slider")};
        QCOMPARE(namesOf(catalogue), all);
        loader.setRuxo(&ruxo);
        // Taken while all three packages are listed; once the board is connected this one no
        // longer has a row.
        const RuxoPackage modules = catalogue.packageAt(1);
        QVERIFY(loader.shouldShowPackage(modules)); // no link
        QCOMPARE(countOf(untestedRun), 0);

        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        // The verdict needs the board's firmware record, which arrives some time after the
        // connection is asked for.
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000));
        QVERIFY(!loader.shouldShowPackage(modules));
        QSignalSpy count(&catalogue, &PackageCatalogue::countChanged);
        catalogue.reload();
        QCOMPARE(namesOf(catalogue), (QStringList{QStringLiteral("Lights"), QStringLiteral("Slider")}));
        // One signal for the whole reload, though the list went from three rows to two.
        QCOMPARE(count.size(), 1);
        QCOMPARE(catalogue.count(), 2);
        QCOMPARE(catalogue.archiveCount(), 3);
        // Slider's test has now run once, and the count must stay at one through everything below.
        QCOMPARE(countOf(untestedRun), 1);

        // Typing filters the kept list; no test runs again.
        catalogue.setFilter(QStringLiteral("LI"));
        QCOMPARE(namesOf(catalogue), (QStringList{QStringLiteral("Lights"), QStringLiteral("Slider")}));
        // "Modules only" has an s as well but stays away, because the filter works on what the
        // board's verdict left.
        catalogue.setFilter(QStringLiteral("s"));
        QCOMPARE(namesOf(catalogue), (QStringList{QStringLiteral("Lights"), QStringLiteral("Slider")}));
        catalogue.setFilter(QStringLiteral("sl"));
        QCOMPARE(namesOf(catalogue), QStringList{QStringLiteral("Slider")});
        // Even a full reload takes the verdict from what is kept while the same board is
        // connected.
        catalogue.reload();
        catalogue.setFilter(QString());
        QCOMPARE(countOf(untestedRun), 1);

        // The link down: everything again, from what is kept.
        ruxo.disconnectPort();
        // The link isn't taken as closed when disconnectPort() returns, and the reload must see it
        // down to list everything.
        QVERIFY(QTest::qWaitFor([&] { return !ruxo.isPortConnected(); }, 5000));
        catalogue.reload();
        QCOMPARE(namesOf(catalogue), all);
        QCOMPARE(countOf(untestedRun), 1);
    }

    // In any letter case, names only.
    void filterMatchesNamesInAnyCase()
    {
        QVERIFY(download(PackageArchiveFixture::archiveOf(
            {QStringLiteral("Lights"), QStringLiteral("Balance"), QStringLiteral("Display Lite"),
             QStringLiteral("Cruise"), QStringLiteral("slider")})));
        // No loader is set here, and the catalogue still lists the registered archive.
        PackageCatalogue catalogue;
        catalogue.reload();
        QSignalSpy count(&catalogue, &PackageCatalogue::countChanged);
        catalogue.setFilter(QStringLiteral("LI"));
        // The letters may stand anywhere in the name: Display Lite, Lights and slider contain
        // "li", Balance and Cruise do not. The order stays by name whatever the case.
        QCOMPARE(namesOf(catalogue), (QStringList{QStringLiteral("Display Lite"), QStringLiteral("Lights"),
                                                  QStringLiteral("slider")}));
        QCOMPARE(count.size(), 1);
        catalogue.setFilter(QStringLiteral("package")); // in every description, no name
        QCOMPARE(catalogue.count(), 0);
        catalogue.setFilter(QString());
        QCOMPARE(catalogue.count(), 5);
    }
};

// The compatibility tests create Qt Quick items, which need a GUI application and not just a core
// one.
QTEST_MAIN(TestPackageArchive)
#include "tst_packagearchive.moc"
