/*
 * Checks the application's helper functions one at a time: coordinate conversion, checksum, number
 * mapping, downloads, reading a line from a socket, cache clean-up, the upload question and the
 * calls QML makes by name. The test class holds no state of its own, so what tests could pass on
 * to each other is the process environment, which they set and put back. Network tests talk to
 * loopback servers living in the same thread, so the code under test has to run the event loop
 * while it waits. File tests work in temporary folders.
 */
#include "app/qmlcache.h"
#include "app/startup.h"
#include "app/uploadquestion.h"
#include "app/utility.h"
#include "filesizelimit.h"
#include "links/netdownload.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TestUtility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geodesyRoundTrip();
    void geodesyCurvature();
    void chordAtEquator();
    void polarAxis();
    void strCrc32_data();
    void strCrc32();
    void mapIsLinear();
    void netStallMs_data();
    void netStallMs();
    void downloadBadUrl();
    void downloadWritesBodyOnlyOnSuccess();
    void downloadThatCannotBeKeptFails();
    void waitForLine_data();
    void waitForLine();
    void qmlCacheDroppedOnOtherBuild();
    void unfinishedWritesAreRemoved();
    void uploadQuestionWaitsForTheAnswer();
    void platformAnswers();
    void waitSignalIsCallableFromQml();
    void setupForwardersGiveMaps();
};

void TestUtility::geodesyRoundTrip()
{
    // Points are latitude and longitude in degrees and height in metres; local ones are east,
    // north, up in metres. The reference seen from itself must be the origin. 1e-9 degrees of
    // latitude is about 0.1 mm.
    const double ref[3] = {57.7, 11.9, 35.0};
    double enu[3];
    Utility::llhToEnu(ref, ref, enu);
    for (double v : enu)
        QVERIFY(qAbs(v) < 1e-6);

    const double zero[3] = {0, 0, 0};
    double llh[3];
    Utility::enuToLlh(ref, zero, llh);
    QVERIFY(qAbs(llh[0] - ref[0]) < 1e-9);
    QVERIFY(qAbs(llh[1] - ref[1]) < 1e-9);
    QVERIFY(qAbs(llh[2] - ref[2]) < 1e-3);

    const double local[3] = {120.0, -340.0, 12.0};
    Utility::enuToLlh(ref, local, llh);
    Utility::llhToEnu(ref, llh, enu);
    for (int i = 0; i < 3; ++i)
        QVERIFY(qAbs(enu[i] - local[i]) < 1e-3);
}

void TestUtility::geodesyCurvature()
{
    const double ref[3] = {0, 0, 0};
    // The plane touches the ellipsoid at the reference and rises above it with distance. At the
    // equator the meridian's radius is about 6335 km, so 1000 m north is 1000/6335439 rad, or
    // 0.00904 degrees, and the height is 1000² / (2 × 6335439), about 0.08 m. A sphere of 6371 km
    // would give 0.00899 degrees and fail.
    const double north[3] = {0, 1000, 0};
    double llh[3];
    Utility::enuToLlh(ref, north, llh);
    QVERIFY2(qAbs(llh[0] - 0.00904) < 0.00001, qPrintable(QString::number(llh[0], 'g', 10)));
    QVERIFY(qAbs(llh[1]) < 1e-12);
    QVERIFY2(qAbs(llh[2] - 0.08) < 0.01, qPrintable(QString::number(llh[2])));
}

void TestUtility::chordAtEquator()
{
    // Arguments run latitude, longitude, height for one point and then the other. A thousandth of
    // a degree of latitude is 110.6 m here on the ellipsoid; a 6371 km sphere would give 111.2 m.
    const double d = Utility::distLlhToLlh(0, 0, 0, 0.001, 0, 0);
    QVERIFY2(qAbs(d - 110.6) < 0.1, qPrintable(QString::number(d)));
}

void TestUtility::polarAxis()
{
    // A point straight above the pole has no longitude.
    const double ref[3] = {90.0, 0.0, 0.0};
    const double up[3] = {0, 0, 100};
    double llh[3];
    Utility::enuToLlh(ref, up, llh);
    QCOMPARE(llh[0], 90.0);
    // QCOMPARE on doubles allows a relative error, which is nothing at zero, so the longitude has
    // to be exactly 0 and not a rounding leftover.
    QCOMPARE(llh[1], 0.0);
    QVERIFY(qAbs(llh[2] - 100.0) < 0.01);
}

void TestUtility::strCrc32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("crc");
    QTest::newRow("empty") << QString() << "0";
    // The sum comes back as decimal text. 3808858755 is 0xE3069283, the known check value of
    // CRC-32C; the CRC-32 of zlib would give 3421780262 for the same digits.
    QTest::newRow("digits") << "123456789"
                            << "3808858755";
}

void TestUtility::strCrc32()
{
    QFETCH(QString, text);
    QFETCH(QString, crc);
    QCOMPARE(Utility::strCrc32(text), crc);
}

void TestUtility::mapIsLinear()
{
    QCOMPARE(Utility::map(5, 0, 10, 100, 200), 150.0);
    QCOMPARE(Utility::map(-5, 0, 10, 100, 200), 50.0); // no clamping
}

void TestUtility::netStallMs_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("ms");
    // The prefix picks the base as in C: 0x10 is 16 and 010 is 8, not 10. Whatever does not yield
    // a positive number falls back to 30000 ms.
    QTest::newRow("unset") << QByteArray() << 30000;
    QTest::newRow("decimal") << QByteArray("5000") << 5000;
    QTest::newRow("hex") << QByteArray("0x10") << 16;
    QTest::newRow("octal") << QByteArray("010") << 8;
    QTest::newRow("zero") << QByteArray("0") << 30000;
    QTest::newRow("negative") << QByteArray("-5") << 30000;
    QTest::newRow("letters") << QByteArray("abc") << 30000;
}

void TestUtility::netStallMs()
{
    QFETCH(QByteArray, value);
    QFETCH(int, ms);
    // A null array, from the unset row, means no variable at all. The value is read anew for each
    // row, so a change takes effect within the running process.
    if (value.isNull())
        qunsetenv("ZT_NET_STALL_MS");
    else
        qputenv("ZT_NET_STALL_MS", value);
    QCOMPARE(Utility::netStallMs(), ms);
    QCOMPARE(Utility::downloadRequest(QUrl(QStringLiteral("http://127.0.0.1/x"))).transferTimeout(), ms);
    qunsetenv("ZT_NET_STALL_MS");
}

void TestUtility::downloadBadUrl()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("out"));
    QVERIFY(!Utility::downloadUrlEventloop(QStringLiteral("http://[::1"), dest));
    QVERIFY(!QFile::exists(dest));
}

// Answers every request on a loopback port with one fixed HTTP response.
class OneShotHttp : public QTcpServer
{
public:
    explicit OneShotHttp(QByteArray response)
        : mResponse(std::move(response))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // The blank line ends the request headers, and a GET has no body, so the answer
                // can go out now. disconnectFromHost() closes only after the response is written.
                if (s->readAll().contains("\r\n\r\n")) {
                    s->write(mResponse);
                    s->disconnectFromHost();
                }
            });
        });
        listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/file").arg(serverPort()); }

private:
    QByteArray mResponse;
};

void TestUtility::downloadWritesBodyOnlyOnSuccess()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("out"));
    {
        QFile keep(dest);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("old copy");
    }

    // The error page has a body, no!, which must not reach the file. The good body further down is
    // shorter than old copy, so writing over it without truncating would leave helloopy.
    OneShotHttp missing("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nConnection: close\r\n\r\nno!");
    QVERIFY(!Utility::downloadUrlEventloop(missing.url(), dest));
    QCOMPARE(Utility::readAllFromFile(dest), QByteArray("old copy"));

    OneShotHttp ok("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    QVERIFY(Utility::downloadUrlEventloop(ok.url(), dest));
    QCOMPARE(Utility::readAllFromFile(dest), QByteArray("hello"));
}

// A body past the bound, or one the disk cannot hold, is a failure and
// leaves the old copy.
void TestUtility::downloadThatCannotBeKeptFails()
{
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("out"));
    {
        QFile keep(dest);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("old copy");
    }
    OneShotHttp big("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nConnection: close\r\n\r\n" +
                    QByteArray(2000, 'b'));
    // The bound is inclusive: the same 2000 byte body fails with 1000 and passes with 2000.
    QVERIFY(!NetDownload::downloadUrlEventloop(big.url(), dest, 1000));
    QCOMPARE(Utility::readAllFromFile(dest), QByteArray("old copy"));
    QVERIFY(NetDownload::downloadUrlEventloop(big.url(), dest, 2000));
    QCOMPARE(Utility::readAllFromFile(dest).size(), 2000);

    OneShotHttp ok("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    {
        // Held for this block only. The body has 5 bytes, one more than the 4 allowed, so it
        // cannot be written and the 2000 byte file has to stay.
        const FileSizeLimit full(4);
        QVERIFY(!Utility::downloadUrlEventloop(ok.url(), dest));
    }
    QCOMPARE(Utility::readAllFromFile(dest).size(), 2000);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out")});
}

void TestUtility::waitForLine_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("leftInSocket");
    QTest::newRow("line") << QByteArray("PONG\n") << "PONG" << QByteArray();
    // Without a newline there is no line, and yet the socket is empty afterwards: the partial text
    // has been read and is dropped.
    QTest::newRow("no newline") << QByteArray("PONG") << QString() << QByteArray();
    QTest::newRow("frames after the line stay")
        << QByteArray("OK\n\x02\x01\x04") << "OK" << QByteArray("\x02\x01\x04");
}

void TestUtility::waitForLine()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, line);
    QFETCH(QByteArray, leftInSocket);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    QVERIFY(client.waitForConnected(5000));

    // The bytes are sent by a timer in this thread, so they go out only if waitForLine() runs the
    // event loop. The row without a newline uses up the full 300 ms.
    QTimer::singleShot(10, peer, [peer, sent] { peer->write(sent); });
    QCOMPARE(Utility::waitForLine(&client, 300), line);
    QByteArray rest;
    QTRY_COMPARE(rest += client.readAll(), leftInSocket);
}

void TestUtility::qmlCacheDroppedOnOtherBuild()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    const QString cache = dir.filePath(QStringLiteral("qmlcache"));

    // First start: no folder, nothing to drop and nothing written (a
    // settings save before the first frame waits for the disk).
    QVERIFY(QmlCache::dropIfStale(settings, QStringLiteral("brindlow.1"), cache));
    QVERIFY(settings.allKeys().isEmpty());

    // A folder without a record is of an unknown build: it goes, and this
    // build is recorded.
    QVERIFY(QDir().mkpath(cache + QStringLiteral("/sub")));
    // The sub folder makes sure that the whole tree is removed, as a folder with contents cannot
    // simply be deleted. The return value is true whether or not anything was dropped.
    QVERIFY(QmlCache::dropIfStale(settings, QStringLiteral("brindlow.1"), cache));
    QVERIFY(!QDir(cache).exists());
    QCOMPARE(settings.value(QStringLiteral("qml_cache_build")).toString(), QStringLiteral("brindlow.1"));

    // Same build: an existing folder stays.
    QVERIFY(QDir().mkpath(cache + QStringLiteral("/sub")));
    QVERIFY(QmlCache::dropIfStale(settings, QStringLiteral("brindlow.1"), cache));
    QVERIFY(QDir(cache).exists());

    // Another build: the folder goes before any QML compiles.
    QVERIFY(QmlCache::dropIfStale(settings, QStringLiteral("brindlow.2"), cache));
    QVERIFY(!QDir(cache).exists());
    QCOMPARE(settings.value(QStringLiteral("qml_cache_build")).toString(), QStringLiteral("brindlow.2"));
}

// What a writer killed mid-write left in the caches goes at the next start;
// the cached files themselves stay.
void TestUtility::unfinishedWritesAreRemoved()
{
    QTemporaryDir home;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Each name is the finished file's name, a dot and six letters or digits, the form QSaveFile
    // gives a file that is not committed yet.
    const QStringList leftovers = {
        data + "/osm_tiles/openstreetmap/15/1/2.png.Ab12Cd",
        data + "/osm_tiles/openstreetmap/15/1/2.png.meta.x9Y8z7",
        data + "/hw_cache/305419896/qml_hw.bin.QwErTy", cache + "/img/123.png.a1b2c3",
        // Where the writer's folder is known: the
        // boards' settings and backups, profiles,
        // crash reports, the simulated controller,
        // the hub's keys, staged sound clips.
        data + "/conf_cache/305419896/custom_0.xml.Zx12Cv",
        data + "/update-backups/Rear-20261216-010203/script.bin.Po09Iu",
        data + "/profiles/my-bike.json.Lk87Jh", data + "/crash/crash_20261216-010203000.txt.Mn65Bv",
        data + "/virtual_ruxo/code_slot_0.bin.Cx43Za", config + "/hub/tool_key.pem.Qa21Ws",
        cache + "/Door_Bell__2_.brdaudio.Ed34Rf"};
    // These are near misses: finished files, img/456.abcdef whose six letters follow no extension,
    // and names of the right shape in places that are not swept, such as res_config.rcc.Ab12Cd at
    // the top of the data folder.
    const QStringList kept = {
        data + "/osm_tiles/openstreetmap/15/1/2.png", data + "/osm_tiles/openstreetmap/15/1/2.png.meta",
        data + "/hw_cache/305419896/qml_hw.bin", data + "/hw_cache/305419896/conf_custom_0.bin",
        cache + "/img/123.png", cache + "/img/456.abcdef", data + "/res_config.rcc.Ab12Cd",
        data + "/profiles/my-bike.json", config + "/hub/tool_key.pem",
        // The cache folder holds others' files too:
        // only clips' temporaries go, and not below.
        cache + "/Door_Bell__2_.brdaudio", cache + "/state.json.Ab12Cd",
        cache + "/qmlcache/Main.qml.brdaudio.Ab12Cd"};
    for (const QString &path : leftovers + kept) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(Startup::removeUnfinishedWrites(), int(leftovers.size()));
    for (const QString &path : leftovers)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    for (const QString &path : kept)
        QVERIFY2(QFile::exists(path), qPrintable(path));
    qputenv("XDG_DATA_HOME", oldData);
    qputenv("XDG_CACHE_HOME", oldCache);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// Nobody listening is a no; a listener's answer, given later from the event
// loop, is what ask() returns.
void TestUtility::uploadQuestionWaitsForTheAnswer()
{
    UploadQuestion question;
    QVERIFY(!question.ask(QStringLiteral("T"), QStringLiteral("text")));
    for (bool yes : {true, false}) {
        QStringList seen;
        const auto connection =
            connect(&question, &UploadQuestion::asked, this, [&](const QString &title, const QString &text) {
                seen << title << text;
                // Answering 10 ms later, and not inside the signal, shows that ask() keeps an
                // event loop running until answer() is called.
                QTimer::singleShot(10, &question, [&question, yes] { question.answer(yes); });
            });
        QCOMPARE(question.ask(QStringLiteral("T"), QStringLiteral("text")), yes);
        QCOMPARE(seen, (QStringList{"T", "text"}));
        QVERIFY(!question.isAsking());
        // The lambda refers to this round's seen, so it has to be gone before the round ends; left
        // connected, the next question would write into a dead list.
        disconnect(connection);
    }
}

void TestUtility::platformAnswers()
{
    QCOMPARE(Utility::getSafeAreaMargins(nullptr).value(QStringLiteral("top")).toInt(), 0);
    QVERIFY(Utility::hasBleScanPermission());
    QVERIFY(!Utility::hasSerialport());
    QCOMPARE(Utility::createLogFileFd(QStringLiteral("x")), -1);
    QVERIFY(Utility::versionText().contains(
        QRegularExpression(QStringLiteral("^brindlow\\.\\d{8}\\.[0-9a-f]{8}$"))));
    QVERIFY(Utility::aboutText().contains(QStringLiteral("Protocol 7.01")));
    QVERIFY(Utility::ruxoToolChangeLog().startsWith(QLatin1Char('#')));
}

void TestUtility::waitSignalIsCallableFromQml()
{
    // QML reaches the wait by name, as it reaches every invokable.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20);
    Utility utility;
    bool arrived = false;
    // invokeMethod tells whether the call was found, arrived whether the signal came within 2000
    // ms. The 2 before timeout() is the mark the SIGNAL macro puts on a signal name. The timer is
    // started first, but cannot fire until waitSignal() runs the event loop.
    QVERIFY(QMetaObject::invokeMethod(&utility, "waitSignal", Q_RETURN_ARG(bool, arrived),
                                      Q_ARG(QObject *, &timer), Q_ARG(QString, QStringLiteral("2timeout()")),
                                      Q_ARG(int, 2000)));
    QVERIFY(arrived);
}

// QML reads the throttle guard's line and the GPS wheel check as maps.
void TestUtility::setupForwardersGiveMaps()
{
    Utility utility;
    QVariantMap status;
    QVERIFY(
        QMetaObject::invokeMethod(&utility, "throttleStatus", Q_RETURN_ARG(QVariantMap, status),
                                  Q_ARG(QString, "> throttle held 2 3.40 0.50 3.30 0.80 3.40 0 3 0 2 1.5")));
    QCOMPARE(status.value("state").toString(), QStringLiteral("held"));
    QCOMPARE(status.value("fault").toString(), QStringLiteral("high"));
    // For output that is no status line, known is the one key, so it has to be tested before the
    // others are read.
    QCOMPARE(Utility::throttleStatus(QStringLiteral("no such command")), (QVariantMap{{"known", false}}));

    const QVariantMap check = Utility::profileCalibration(2, 7, 0.5);
    QCOMPARE(check.value("confirmed").toBool(), false);
    // 14 is 2 times 7, the first two arguments, while the reason text names the 7 that was passed
    // in and the diameter goes through unchanged.
    QCOMPARE(check.value("polePairs").toInt(), 14);
    QCOMPARE(check.value("diameter").toDouble(), 0.5);
    QVERIFY(check.value("why").toString().startsWith(QStringLiteral("With 7 pole pairs")));
}

QTEST_MAIN(TestUtility)
#include "tst_utility.moc"
