// The release site's addresses and the packs downloaded from it, against a
// web server on the loopback interface.
#include "httpfixture.h"
#include "testhome.h"

#include "session/releaseserver.h"
#include "session/ruxointerface.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A small valid resource pack holding one file.
QByteArray packHolding(const QString &name, const QByteArray &content)
{
    // The work happens in a temporary directory that is deleted on return, so only the bytes of
    // the compiled pack survive. The content file sits next to the .qrc because the resource
    // compiler looks up relative file names from the .qrc's own folder.
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    // Closing flushes the buffered bytes; the compiler is another process and would otherwise read
    // a short or empty file. The .qrc is closed below for the same reason.
    file.close();
    QFile qrc(dir.filePath(QStringLiteral("p.qrc")));
    qrc.open(QIODevice::WriteOnly);
    // The prefix and the name together give the path the tests read back: packHolding("a.txt",
    // ...) appears as ":/packtest/a.txt" once the pack is registered.
    qrc.write(QStringLiteral("<RCC><qresource prefix=\"/packtest\"><file>%1</file></qresource></RCC>")
                  .arg(name)
                  .toUtf8());
    qrc.close();
    const QString out = dir.filePath(QStringLiteral("p.rcc"));
    // execute() blocks until the compiler has exited, so the output is complete when it is opened
    // below. With -binary it writes a pack that can be registered at run time instead of C++
    // source.
    QProcess::execute(QStringLiteral(BRINDLOW_RCC),
                      {QStringLiteral("-binary"), qrc.fileName(), QStringLiteral("-o"), out});
    QFile rcc(out);
    rcc.open(QIODevice::ReadOnly);
    return rcc.readAll();
}

// Works for disk paths and for ":/" resource paths. A file that can't be opened gives an empty
// array, so a comparison with non-empty content also proves that the file is there.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The peak resident memory of this process since the last reset, in bytes.
void resetPeakMemory()
{
    // Writing 5 here makes Linux lower the process's peak resident size to its current size, so
    // that peakMemory() then measures from this moment on.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}
// The kernel gives the figure in kB: from a line such as "VmHWM: 20480 kB" the label is cut off,
// the first word 20480 is taken, and the result is 20971520 bytes. The result is -1 when there is
// no such line to read.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

// One test home serves the whole run, while init() gives each test and each data row a new web
// server. Packs on disk and registered resources therefore outlive a test unless it removes them,
// which is why some tests clean up at their end.
class TestReleaseServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<HttpFixture> mHttp;

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_releaseserver")); }

    // The address has to be in the environment before a test asks for a URL. The channel is set
    // back to stable because it outlives the object that set it: composesUrlsOnTheChannel() leaves
    // it on another value.
    void init()
    {
        mHttp = std::make_unique<HttpFixture>();
        QVERIFY(mHttp->listen());
        qputenv("ZT_RELEASES_BASE_URL", mHttp->baseUrl().toUtf8()); // no trailing "/"
        RuxoInterface().preferences()->setUpdateChannel(QStringLiteral("stable"));
    }

    // Stable adds nothing to the path and edge adds one folder. The same server object gives both
    // addresses, so the channel has to be looked up at each call and not kept from construction.
    void composesUrlsOnTheChannel()
    {
        ReleaseServer server;
        QCOMPARE(server.releasesUrl(QStringLiteral("archive/res_fw.rcc")),
                 mHttp->baseUrl() + QStringLiteral("/archive/res_fw.rcc"));
        RuxoInterface ruxo;
        ruxo.preferences()->setUpdateChannel(QStringLiteral("edge"));
        QCOMPARE(server.releasesUrl(QStringLiteral("archive/res_fw.rcc")),
                 mHttp->baseUrl() + QStringLiteral("/edge/archive/res_fw.rcc"));
        // Channel names are matched exactly: with a capital letter this is an unknown name, and
        // unknown names count as stable.
        ruxo.preferences()->setUpdateChannel(QStringLiteral("Edge"));
        QCOMPARE(ReleaseServer::channel(), QStringLiteral("stable"));
    }

    void fallsBackToTheEdgeRelease()
    {
        const QByteArray pack = packHolding(QStringLiteral("a.txt"), "edge pack");
        // Only the edge path is routed, so the question for the stable file has to fail before the
        // edge one is tried.
        mHttp->route(QStringLiteral("/edge/archive/res_fw.rcc"), {200, pack});
        RuxoInterface ruxo;
        QSignalSpy status(&ruxo, &RuxoInterface::statusMessage);
        QSignalSpy progress(&ruxo, &RuxoInterface::fwArchiveDlProgress);
        QVERIFY(ruxo.releases()->downloadFwArchive());
        // The whole exchange is compared, in order. A HEAD finds out which channel has the file,
        // and the body is then fetched once, with no GET for the missing stable file.
        QCOMPARE(mHttp->log, (QStringList{QStringLiteral("HEAD /archive/res_fw.rcc"),
                                          QStringLiteral("HEAD /edge/archive/res_fw.rcc"),
                                          QStringLiteral("GET /edge/archive/res_fw.rcc")}));
        QCOMPARE(
            status.first().at(0).toString(),
            QStringLiteral("There is no stable release of this yet; downloading the edge release instead."));
        QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Download Done"));
        // Two separate results: the pack is stored byte for byte, and it is registered, so its
        // content can be read as a resource.
        QCOMPARE(readFile(ReleaseServer::packPath(QStringLiteral("res_fw.rcc"))), pack);
        QCOMPARE(readFile(QStringLiteral(":/packtest/a.txt")), QByteArray("edge pack"));
    }

    // A body cut off mid-transfer, or a page that is no pack, keeps the pack
    // that worked, registered.
    void keepsTheWorkingPackWhenADownloadFails_data()
    {
        // An empty reason stands for a failure whose wording comes from the network library and
        // can't be compared literally.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<QString>("reason");
        // The pack itself is valid here; only the cutOff flag spoils the transfer. It holds the
        // same b.txt as the old pack, so reading that resource shows which of the two is
        // registered.
        QTest::newRow("cut off") << 200 << packHolding(QStringLiteral("b.txt"), QByteArray(200000, 'n'))
                                 << true << QString();
        QTest::newRow("web page") << 200 << QByteArray("<html><body>Not found</body></html>") << false
                                  << QStringLiteral("the downloaded file is not a firmware pack");
        QTest::newRow("missing") << 404 << QByteArray("gone") << false
                                 << QStringLiteral("the file is not on the server");
        QTest::newRow("server fault")
            << 503 << QByteArray("busy") << false << QStringLiteral("the server could not send the file");
    }
    void keepsTheWorkingPackWhenADownloadFails()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, cutOff);
        QFETCH(QString, reason);
        const QByteArray old = packHolding(QStringLiteral("b.txt"), "old pack");
        const QString local = ReleaseServer::packPath(QStringLiteral("res_config.rcc"));
        mHttp->route(QStringLiteral("/archive/res_config.rcc"), {200, old});
        RuxoInterface ruxo;
        QVERIFY(ruxo.releases()->downloadConfigs());

        // The same address now gives the bad answer, so the second download would replace the pack
        // that the first one stored and registered.
        mHttp->route(QStringLiteral("/archive/res_config.rcc"), {status, body, cutOff});
        QSignalSpy progress(&ruxo, &RuxoInterface::fwArchiveDlProgress);
        QVERIFY(!ruxo.releases()->downloadConfigs());
        // The reason is given in words; a cut-off transfer in the network's own.
        const QString shown = progress.last().at(0).toString();
        QVERIFY2(shown.startsWith(QStringLiteral("Download Failed: ")), qPrintable(shown));
        // "Download Failed: " is 17 characters long, so a size above 20 asks for at least four
        // characters of reason after it.
        if (!reason.isEmpty())
            QCOMPARE(shown, QStringLiteral("Download Failed: ") + reason);
        else
            QVERIFY2(shown.size() > 20, qPrintable(shown));
        // Disk, registered resource and the partial file are checked separately, because a failed
        // download could leave any one of them wrong while the others look right.
        QCOMPARE(readFile(local), old);
        QCOMPARE(readFile(QStringLiteral(":/packtest/b.txt")), QByteArray("old pack"));
        QVERIFY(!QFile::exists(local + QStringLiteral(".part")));

        QVERIFY(ruxo.releases()->removeDownloadedConfigs());
        QVERIFY(!QFile::exists(local));
        // Removing when there is nothing left to remove still counts as success.
        QVERIFY(ruxo.releases()->removeDownloadedConfigs());
    }

    // A pack whose tree points outside the file registers, and would crash
    // the first listing of its folders at every start; a pack past the byte
    // bound is cut off. Either fails and the working pack stays.
    void damagedOrOversizedPackKeepsTheWorkingOne_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("result");
        QFile fixture(qEnvironmentVariable("BRINDLOW_SOURCE_DIR") +
                      "/tests/config/data/pack_child_outside.rcc");
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        // This body arrives complete and within the default bound, so it fails only at
        // registration. That gives NotRegistered, while a transfer that was stopped gives Failed.
        QTest::newRow("child offset ff ff ff") << fixture.readAll() << ReleaseServer::defaultMaxPackBytes
                                               << int(ReleaseServer::Pack::NotRegistered);
        // Bytes no compressor shrinks.
        QByteArray noise(300000, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run.
        QRandomGenerator random(42);
        for (char &byte : noise)
            byte = char(random.generate() & 0xff);
        // With 300000 bytes that don't compress, the pack is about three times the bound of
        // 100000, however the compiler stores it.
        QTest::newRow("past the bound") << packHolding(QStringLiteral("b.txt"), noise) << qint64(100000)
                                        << int(ReleaseServer::Pack::Failed);
    }
    void damagedOrOversizedPackKeepsTheWorkingOne()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, bound);
        QFETCH(int, result);
        const QByteArray old = packHolding(QStringLiteral("b.txt"), "old pack");
        const QString local = ReleaseServer::packPath(QStringLiteral("res_config.rcc"));
        mHttp->route(QStringLiteral("/archive/res_config.rcc"), {200, old});
        ReleaseServer server;
        QCOMPARE(server.downloadPack(QStringLiteral("archive/res_config.rcc"),
                                     QStringLiteral("res_config.rcc"), QStringLiteral("Downloading")),
                 ReleaseServer::Pack::Downloaded);

        mHttp->route(QStringLiteral("/archive/res_config.rcc"), {200, body});
        // The bound is lowered only after the good pack has been fetched, so it applies to the
        // second download alone.
        server.setMaxPackBytes(bound);
        QSignalSpy status(&server, &ReleaseServer::statusMessage);
        QCOMPARE(int(server.downloadPack(QStringLiteral("archive/res_config.rcc"),
                                         QStringLiteral("res_config.rcc"), QStringLiteral("Downloading"))),
                 result);
        QCOMPARE(readFile(local), old);
        QCOMPARE(readFile(QStringLiteral(":/packtest/b.txt")), QByteArray("old pack"));
        QVERIFY(!QFile::exists(local + QStringLiteral(".part")));
        // Only the damaged pack has its message checked here; the one for a pack that is too large
        // is checked in floodIsStoppedWithBoundedMemory().
        if (result == int(ReleaseServer::Pack::NotRegistered)) {
            QCOMPARE(status.size(), 1);
            QVERIFY(status.first().at(0).toString().startsWith(
                QStringLiteral("The downloaded res_config.rcc is damaged")));
        }
        // The home is shared with later tests, so the pack is taken out of the resource system
        // first and its file deleted afterwards.
        QResource::unregisterResource(local);
        QFile::remove(local);
    }

    // A server that sends faster than a pack is written, and more than any
    // pack can be: a 10 GB announcement is refused before its body is read,
    // and an endless body is stopped at the bound while the download keeps
    // little of it in memory.
    void floodIsStoppedWithBoundedMemory_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("mostSent");  // what the server gets out before it is stopped
        const qint64 slack = 64 * 1024 * 1024; // socket buffers and the read buffer
        // A refused announcement may cost no more than what the buffers on the way take in; an
        // endless body may cost the full bound on top of that.
        QTest::newRow("10 GB announced") << "declared" << slack;
        QTest::newRow("endless body") << "endless" << ReleaseServer::defaultMaxPackBytes + slack;
    }
    void floodIsStoppedWithBoundedMemory()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, mostSent);
        // The sender is a separate process, so the memory it uses doesn't count in this process's
        // peak.
        QProcess flood;
        flood.start(QStringLiteral("/usr/bin/python3"),
                    {qEnvironmentVariable("BRINDLOW_SOURCE_DIR") + "/tests/session/floodserver.py", mode});
        // The script's first line is the port it listens on; connecting before that line has come
        // would find no server.
        QVERIFY(QTest::qWaitFor([&] { return flood.canReadLine(); }, 10000));
        const int port = flood.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        qputenv("ZT_RELEASES_BASE_URL", "http://127.0.0.1:" + QByteArray::number(port));

        ReleaseServer server;
        QSignalSpy status(&server, &ReleaseServer::statusMessage);
        // The reset has to come before the first reading. Otherwise a higher peak from an earlier
        // test would hide what this download uses.
        resetPeakMemory();
        const qint64 before = peakMemory();
        QCOMPARE(server.downloadPack(QStringLiteral("archive/res_config.rcc"),
                                     QStringLiteral("res_config.rcc"), QStringLiteral("Downloading")),
                 ReleaseServer::Pack::Failed);
        const qint64 grown = peakMemory() - before;
        // The growth allowed is 128 MiB. Shifting right by 20 turns bytes into MiB for the
        // message: 134217728 >> 20 is 128.
        QVERIFY2(grown < 128 * 1024 * 1024,
                 qPrintable(QStringLiteral("peak memory grew %1 MiB").arg(grown >> 20)));
        QVERIFY(!QFile::exists(ReleaseServer::packPath(QStringLiteral("res_config.rcc.part"))));
        QCOMPARE(status.size(), 1);
        QVERIFY(status.first().at(0).toString().startsWith(
            QStringLiteral("res_config.rcc is larger than any pack can be")));

        // The server says how much it got out once the download stopped it.
        QByteArray said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Output can arrive in pieces, so it is collected until the line with "sent " has
                // its line end; a number read earlier could lack digits.
                said += flood.readAllStandardOutput();
                return said.contains("sent ") && said.endsWith('\n');
            },
            20000));
        // Skipping the five characters of "sent " leaves the number: "sent 1048576" gives 1048576.
        const qint64 sent = said.mid(said.indexOf("sent ") + 5).trimmed().toLongLong();
        qInfo("the server got out %lld MiB; peak memory grew %lld MiB", sent >> 20, grown >> 20);
        QVERIFY2(sent < mostSent, said.constData());
        flood.kill();
        flood.waitForFinished();
    }

    // Both latest packs are fetched, the second also when the first failed;
    // an archive download that failed still opened its file.
    void downloadsEachPackOnItsOwn()
    {
        // Only the second pack has a route, so the first download fails and the return value below
        // shows that one success is enough.
        mHttp->route(QStringLiteral("/archive/res_fw_esp32.rcc"),
                     {200, packHolding(QStringLiteral("e.txt"), "esp")});
        RuxoInterface ruxo;
        QVERIFY(ruxo.releases()->downloadFwLatest());
        QVERIFY(mHttp->log.contains(QStringLiteral("GET /archive/") + ReleaseServer::latestPackName()));
        QVERIFY(mHttp->log.contains(QStringLiteral("GET /archive/res_fw_esp32.rcc")));
        QCOMPARE(readFile(QStringLiteral(":/packtest/e.txt")), QByteArray("esp"));
        // The failed pack leaves no file behind under its final name.
        QVERIFY(!QFile::exists(ReleaseServer::packPath(ReleaseServer::latestPackName())));
        // No route for the archive is set in this test, and the call still returns true.
        QVERIFY(ruxo.releases()->downloadFwArchive());
    }
};

// Runs the tests under a QCoreApplication: the network code needs an event loop but no display.
QTEST_GUILESS_MAIN(TestReleaseServer)
#include "tst_releaseserver.moc"
