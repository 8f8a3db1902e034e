// The release site's addresses and the packs downloaded from it, against a
// web server on the loopback interface.
#include "httpfixture.h"
#include "testhome.h"

#include "session/releaseserver.h"
#include "session/ruxointerface.h"

#include <QFile>
#include <QProcess>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A small valid resource pack holding one file.
QByteArray packHolding(const QString &name, const QByteArray &content)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    QFile qrc(dir.filePath(QStringLiteral("p.qrc")));
    qrc.open(QIODevice::WriteOnly);
    qrc.write(QStringLiteral("<RCC><qresource prefix=\"/packtest\"><file>%1</file></qresource></RCC>")
                  .arg(name)
                  .toUtf8());
    qrc.close();
    const QString out = dir.filePath(QStringLiteral("p.rcc"));
    QProcess::execute(QStringLiteral(BRINDLOW_RCC),
                      {QStringLiteral("-binary"), qrc.fileName(), QStringLiteral("-o"), out});
    QFile rcc(out);
    rcc.open(QIODevice::ReadOnly);
    return rcc.readAll();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestReleaseServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<HttpFixture> mHttp;

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_releaseserver")); }

    void init()
    {
        mHttp = std::make_unique<HttpFixture>();
        QVERIFY(mHttp->listen());
        qputenv("ZT_RELEASES_BASE_URL", mHttp->baseUrl().toUtf8()); // no trailing "/"
        RuxoInterface().preferences()->setUpdateChannel(QStringLiteral("stable"));
    }

    void composesUrlsOnTheChannel()
    {
        ReleaseServer server;
        QCOMPARE(server.releasesUrl(QStringLiteral("archive/res_fw.rcc")),
                 mHttp->baseUrl() + QStringLiteral("/archive/res_fw.rcc"));
        RuxoInterface ruxo;
        ruxo.preferences()->setUpdateChannel(QStringLiteral("edge"));
        QCOMPARE(server.releasesUrl(QStringLiteral("archive/res_fw.rcc")),
                 mHttp->baseUrl() + QStringLiteral("/edge/archive/res_fw.rcc"));
        ruxo.preferences()->setUpdateChannel(QStringLiteral("Edge"));
        QCOMPARE(ReleaseServer::channel(), QStringLiteral("stable"));
    }

    void fallsBackToTheEdgeRelease()
    {
        const QByteArray pack = packHolding(QStringLiteral("a.txt"), "edge pack");
        mHttp->route(QStringLiteral("/edge/archive/res_fw.rcc"), {200, pack});
        RuxoInterface ruxo;
        QSignalSpy status(&ruxo, &RuxoInterface::statusMessage);
        QSignalSpy progress(&ruxo, &RuxoInterface::fwArchiveDlProgress);
        QVERIFY(ruxo.releases()->downloadFwArchive());
        QCOMPARE(mHttp->log, (QStringList{QStringLiteral("HEAD /archive/res_fw.rcc"),
                                          QStringLiteral("HEAD /edge/archive/res_fw.rcc"),
                                          QStringLiteral("GET /edge/archive/res_fw.rcc")}));
        QCOMPARE(
            status.first().at(0).toString(),
            QStringLiteral("There is no stable release of this yet; downloading the edge release instead."));
        QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Download Done"));
        QCOMPARE(readFile(ReleaseServer::packPath(QStringLiteral("res_fw.rcc"))), pack);
        QCOMPARE(readFile(QStringLiteral(":/packtest/a.txt")), QByteArray("edge pack"));
    }

    // A body cut off mid-transfer, or a page that is no pack, keeps the pack
    // that worked, registered.
    void keepsTheWorkingPackWhenADownloadFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("cut off") << packHolding(QStringLiteral("b.txt"), QByteArray(200000, 'n')) << true;
        QTest::newRow("web page") << QByteArray("<html><body>Not found</body></html>") << false;
    }
    void keepsTheWorkingPackWhenADownloadFails()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, cutOff);
        const QByteArray old = packHolding(QStringLiteral("b.txt"), "old pack");
        const QString local = ReleaseServer::packPath(QStringLiteral("res_config.rcc"));
        mHttp->route(QStringLiteral("/archive/res_config.rcc"), {200, old});
        RuxoInterface ruxo;
        QVERIFY(ruxo.releases()->downloadConfigs());

        mHttp->route(QStringLiteral("/archive/res_config.rcc"), {200, body, cutOff});
        QSignalSpy progress(&ruxo, &RuxoInterface::fwArchiveDlProgress);
        QVERIFY(!ruxo.releases()->downloadConfigs());
        QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Download Failed"));
        QCOMPARE(readFile(local), old);
        QCOMPARE(readFile(QStringLiteral(":/packtest/b.txt")), QByteArray("old pack"));
        QVERIFY(!QFile::exists(local + QStringLiteral(".part")));

        QVERIFY(ruxo.releases()->removeDownloadedConfigs());
        QVERIFY(!QFile::exists(local));
        QVERIFY(ruxo.releases()->removeDownloadedConfigs());
    }

    // Both latest packs are fetched, the second also when the first failed;
    // an archive download that failed still opened its file.
    void downloadsEachPackOnItsOwn()
    {
        mHttp->route(QStringLiteral("/archive/res_fw_esp32.rcc"),
                     {200, packHolding(QStringLiteral("e.txt"), "esp")});
        RuxoInterface ruxo;
        QVERIFY(ruxo.releases()->downloadFwLatest());
        QVERIFY(mHttp->log.contains(QStringLiteral("GET /archive/") + ReleaseServer::latestPackName()));
        QVERIFY(mHttp->log.contains(QStringLiteral("GET /archive/res_fw_esp32.rcc")));
        QCOMPARE(readFile(QStringLiteral(":/packtest/e.txt")), QByteArray("esp"));
        QVERIFY(!QFile::exists(ReleaseServer::packPath(ReleaseServer::latestPackName())));
        QVERIFY(ruxo.releases()->downloadFwArchive());
    }
};

QTEST_GUILESS_MAIN(TestReleaseServer)
#include "tst_releaseserver.moc"
