// The tile client against a tile server on the loopback interface: memory,
// disk and sidecar, revalidation, the download limit, eviction, and the
// back-off that keeps a server answering junk from being asked at repaint
// speed.
#include "filesizelimit.h"
#include "map/mapwidget.h"
#include "map/osmclient.h"
#include "testhome.h"
#include "tileserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A fixed start in UTC makes the expected expiry dates plain sums, whatever the day or time zone
// of the run.
const QDateTime kStart(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// Gives an empty array when the file cannot be opened, which then fails the comparison with a
// tile's bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour inside a status tile's frame, away from its text.
QColor statusFill(const OsmTile &tile)
{
    return tile.pixmap().toImage().pixelColor(60, 60);
}

// The fill tells the states apart where the result code does not: a waiting tile and a failed one
// both come back with res 0.
const QColor kDownloadingFill(200, 255, 200);
const QColor kWaitingFill(255, 255, 200);
const QColor kErrorFill(255, 200, 200);

} // namespace

// The tests share one tile server and one clock; each makes its own clients and cache folder.
// getTile() reports where the picture came from: 0 for a status tile, 1 for memory, 2 for disk, -1
// for a place outside the map. downloadTile() returns 1 when the tile is on its way and a negative
// number when it refuses. Requests are counted as the difference from a count taken beforehand.
class TestOsmClient : public QObject
{
    Q_OBJECT

private:
    // A client on a fresh cache, asking the server, with a clock the test moves.
    std::unique_ptr<OsmClient> newClient(const QString &cache)
    {
        auto client = std::make_unique<OsmClient>();
        // The clock reads mNow at each call, so a test that changes mNow moves time for clients it
        // has already made. It holds `this`, so a client must not outlive the test object.
        client->setClock([this] { return mNow; });
        if (!cache.isEmpty())
            client->setCacheDir(cache);
        client->setTileServerUrl(mServer.urlTemplate());
        return client;
    }
    // Runs the event loop until no download is left, which is what lets replies arrive at all. On
    // a timeout the macro records the failure and leaves only this helper, not the test that
    // called it.
    void settle(OsmClient &client) { QTRY_COMPARE(client.downloadsInFlight(), 0); }

    TileServer mServer;
    // The time that the clients see. It moves only when a test sets it, so days can pass between
    // two lines.
    QDateTime mNow = kStart;

private Q_SLOTS:
    void initTestCase()
    {
        // The version becomes part of the User-Agent header that the first test compares, so it is
        // set before any client sends a request.
        QCoreApplication::setApplicationVersion(QStringLiteral("test-7.1"));
        QVERIFY(mServer.listen());
    }
    // Qt Test calls this before each test function and each data row, so every one starts at
    // kStart however far the last one moved the clock.
    void init()
    {
        mNow = kStart;
        mServer.reset();
    }

    // Follows one tile through its states: waiting, downloading, in memory, and on disk for the
    // next client. getTile() alone does not fetch a tile that is absent; downloadTile() has to be
    // called for that.
    void downloadsOnceThenServesFromMemoryAndDisk()
    {
        // Declared before the client, so the client is gone by the time the folder is removed.
        QTemporaryDir cache;
        auto client = newClient(cache.path());
        QSignalSpy ready(client.get(), &OsmClient::tileReady);
        const int before = mServer.requestCount();

        // A value that getTile() does not give in these tests, so the 0 below must have been
        // written by the call.
        int res = 99;
        QCOMPARE(statusFill(client->getTile(15, 1, 2, res)), kWaitingFill);
        QCOMPARE(res, 0);
        QCOMPARE(client->downloadTile(15, 1, 2), 1);
        // No event loop has run since the download was started, so the reply cannot have arrived
        // and the tile is certain to be still in flight.
        QCOMPARE(statusFill(client->getTile(15, 1, 2, res)), kDownloadingFill);
        QVERIFY(ready.wait());
        const OsmTile tile = ready.first().first().value<OsmTile>();
        QCOMPARE(tile.zoom(), 15);
        QCOMPARE(tile.x(), 1);
        QCOMPARE(tile.y(), 2);
        QCOMPARE(tile.pixmap().toImage().pixelColor(10, 10), TileServer::tileColor(15, 1, 2));

        QCOMPARE(client->getTile(15, 1, 2, res).pixmap().toImage().pixelColor(10, 10),
                 TileServer::tileColor(15, 1, 2));
        QCOMPARE(res, 1);
        QCOMPARE(client->getRamTilesLoaded(), 1);
        QCOMPARE(client->getTilesDownloaded(), 1);

        // The body as it came, and a sidecar with the ETag and an expiry a week on.
        QCOMPARE(mServer.requestCount(), before + 1);
        const TileServer::Request request = mServer.requests().last();
        QCOMPARE(request.path, QByteArray("/15/1/2.png"));
        QCOMPARE(request.headers.value("user-agent"),
                 QByteArray("Brindlow-Tool/test-7.1 (+https://brindlow.org)"));
        const QString path = cache.path() + QStringLiteral("/15/1/2.png");
        QCOMPARE(client->tilePath(15, 1, 2), path);
        QCOMPARE(readAll(path), TileServer::tilePng(15, 1, 2));
        const QSettings meta(path + QStringLiteral(".meta"), QSettings::IniFormat);
        QCOMPARE(meta.value(QStringLiteral("etag")).toString(), QStringLiteral("\"v1\""));
        QVERIFY(meta.value(QStringLiteral("expires")).toDateTime() >= kStart.addDays(7));

        // A new client on the same cache reads the disk and asks nobody.
        auto second = newClient(cache.path());
        second->getTile(15, 1, 2, res);
        QCOMPARE(res, 2);
        second->getTile(15, 1, 2, res);
        QCOMPARE(res, 1);
        QCOMPARE(second->getHddTilesLoaded(), 1);
        QCOMPARE(second->downloadsInFlight(), 0);
    }

    // A tile the disk cannot hold is shown but reported, and no empty tile
    // lands in the cache to be served next time.
    void fullDiskLeavesNoTileInTheCache()
    {
        QTemporaryDir cache;
        auto client = newClient(cache.path());
        QSignalSpy ready(client.get(), &OsmClient::tileReady);
        QSignalSpy errors(client.get(), &OsmClient::errorGetTile);
        // Made beforehand so that the empty listing at the end speaks of files and not of a folder
        // that was never there.
        QVERIFY(QDir().mkpath(cache.path() + QStringLiteral("/15/3")));
        {
            // The limit is meant for the time of this block, so the wait for the reply, which is
            // when the tile gets written, has to stay inside it.
            const FileSizeLimit full(4);
            QCOMPARE(client->downloadTile(15, 3, 4), 1);
            QVERIFY(ready.wait());
        }
        // tileReady and the error both come for the same tile: the picture is good, only keeping
        // it failed.
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().first().toString().startsWith(QStringLiteral("Cache error")));
        QVERIFY(QDir(cache.path() + QStringLiteral("/15/3")).entryList(QDir::Files).isEmpty());
    }

    // The first client stores the tile at kStart with an expiry seven days on, so on day eight it
    // is stale. Asking needs no call to downloadTile(): getTile() returns the old picture from
    // disk and starts the request itself.
    void staleTileIsRevalidatedOnce()
    {
        QTemporaryDir cache;
        auto first = newClient(cache.path());
        first->downloadTile(15, 1, 2);
        settle(*first);
        const QString path = cache.path() + QStringLiteral("/15/1/2.png");
        // Taken before the revalidation, to show later that the picture file was not written
        // again, not even with the same bytes.
        const QDateTime written = QFileInfo(path).lastModified();

        // Eight days later the tile is shown at once and asked for with its ETag.
        mNow = kStart.addDays(8);
        // A new client, because the first still holds the tile in memory and the stale copy has to
        // be read from disk.
        auto client = newClient(cache.path());
        QSignalSpy ready(client.get(), &OsmClient::tileReady);
        const int before = mServer.requestCount();
        int res = 0;
        QCOMPARE(client->getTile(15, 1, 2, res).pixmap().toImage().pixelColor(10, 10),
                 TileServer::tileColor(15, 1, 2));
        QCOMPARE(res, 2);
        settle(*client);
        QCOMPARE(mServer.requestCount(), before + 1);
        QCOMPARE(mServer.requests().last().headers.value("if-none-match"), QByteArray("\"v1\""));

        // The 304 moves the expiry on and touches nothing else.
        QCOMPARE(ready.count(), 0);
        QCOMPARE(readAll(path), TileServer::tilePng(15, 1, 2));
        QCOMPARE(QFileInfo(path).lastModified(), written);
        const QSettings meta(path + QStringLiteral(".meta"), QSettings::IniFormat);
        // The new week counts from the time of the 304, day eight, and not from the first
        // download.
        QVERIFY(meta.value(QStringLiteral("expires")).toDateTime() >= mNow.addDays(7));
    }

    void changedTileReplacesTheStaleOne()
    {
        QTemporaryDir cache;
        auto client = newClient(cache.path());
        client->downloadTile(15, 1, 2);
        settle(*client);

        mNow = kStart.addDays(8);
        // The client still sends "v1". With another ETag on the server the answer is a whole tile
        // and not a 304, so tileReady fires and the sidecar takes the new ETag.
        mServer.setEtag("\"v2\"");
        auto fresh = newClient(cache.path());
        QSignalSpy ready(fresh.get(), &OsmClient::tileReady);
        int res = 0;
        fresh->getTile(15, 1, 2, res);
        QCOMPARE(res, 2);
        QVERIFY(ready.wait());
        const QSettings meta(client->tilePath(15, 1, 2) + QStringLiteral(".meta"), QSettings::IniFormat);
        QCOMPARE(meta.value(QStringLiteral("etag")).toString(), QStringLiteral("\"v2\""));
        fresh->getTile(15, 1, 2, res);
        // The new tile has taken the place of the stale one in memory, so the disk is not read
        // again.
        QCOMPARE(res, 1);
    }

    // Six downloads may be in flight at once. The loop never returns to the event loop, so none of
    // the six can finish before the seventh is asked for and refused with -2. The refused one
    // sends no request: the count rises by six.
    void downloadsAreLimited()
    {
        QTemporaryDir cache;
        auto client = newClient(cache.path());
        QSignalSpy errors(client.get(), &OsmClient::errorGetTile);
        const int before = mServer.requestCount();
        for (int x = 0; x < 6; ++x)
            QCOMPARE(client->downloadTile(10, x, 0), 1);
        QVERIFY(client->downloadQueueFull());
        QCOMPARE(client->downloadTile(10, 6, 0), -2);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Too many tiles downloading."));
        settle(*client);
        QCOMPARE(mServer.requestCount(), before + 6);

        // A second ask for a tile in flight sends nothing more.
        QCOMPARE(client->downloadTile(10, 7, 0), 1);
        QCOMPARE(client->downloadTile(10, 7, 0), 1);
        settle(*client);
        QCOMPARE(mServer.requestCount(), before + 7);

        // A client that was never given a tile server refuses with -3.
        OsmClient unset;
        QCOMPARE(unset.downloadTile(10, 0, 0), -3);
    }

    // Zoom 3 has 2^3 = 8 tiles a side, numbered 0 to 7, so 8 is the first number past the edge.
    void tilesOutsideTheMap_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("x past the edge") << 8 << 0;
        QTest::newRow("y past the edge") << 0 << 8;
        QTest::newRow("x negative") << -1 << 0;
        QTest::newRow("y negative") << 0 << -1;
    }
    void tilesOutsideTheMap()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QTemporaryDir cache;
        auto client = newClient(cache.path());
        int res = 0;
        const OsmTile tile = client->getTile(3, x, y, res);
        QCOMPARE(res, -1);
        QCOMPARE(statusFill(tile), kErrorFill);
        // The status tile keeps the numbers asked for, even though they name no real tile.
        QCOMPARE(tile.x(), x);
        QCOMPARE(tile.y(), y);
    }

    // A status tile is its fill in its frame, without words: drawn some 300
    // to 600 pixels wide in a map a few hundred high, they came out huge and
    // cut off. Whoever shows the map says what is missing.
    void statusTilesCarryNoWords_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("waiting") << 1 << false << false << kWaitingFill;
        QTest::newRow("downloading") << 1 << true << false << kDownloadingFill;
        // A tile can only fail after it was asked for, so this row sets downloading as well.
        QTest::newRow("failed") << 1 << true << true << kErrorFill;
        QTest::newRow("outside of the map") << -1 << false << false << kErrorFill;
    }
    void statusTilesCarryNoWords()
    {
        QFETCH(int, x);
        QFETCH(bool, downloading);
        QFETCH(bool, failed);
        QFETCH(QColor, fill);
        QTemporaryDir cache;
        // Set before the download starts, so that the one request of the failed row is answered
        // with junk.
        mServer.setJunk(failed);
        auto client = newClient(cache.path());
        if (downloading)
            QCOMPARE(client->downloadTile(15, x, 2), 1);
        // Only the failed row waits for the reply. The downloading row must not run the event
        // loop, or the tile would arrive and its status picture would be gone.
        if (failed)
            settle(*client);
        int res = 0;
        const QImage picture = client->getTile(15, x, 2, res).pixmap().toImage();
        QCOMPARE(picture.size(), QSize(512, 512));
        // Inside the frame nothing but the fill.
        for (int y = 8; y < 504; y += 2) {
            for (int px = 8; px < 504; px += 2) {
                if (picture.pixelColor(px, y) != fill)
                    QFAIL(qPrintable(
                        QStringLiteral("%1 at %2,%3").arg(picture.pixelColor(px, y).name()).arg(px).arg(y)));
            }
        }
    }

    void requestAddresses()
    {
        // With placeholders the numbers are put in their places and a query after them survives.
        // Without placeholders /zoom/x/y.png is added to the end.
        QCOMPARE(OsmClient::tileUrl(QStringLiteral("http://h:81/t/{z}/{x}/{y}.png?k=1"), 5, 17, 9),
                 QStringLiteral("http://h:81/t/5/17/9.png?k=1"));
        QCOMPARE(OsmClient::tileUrl(QStringLiteral("http://h:81/base"), 5, 17, 9),
                 QStringLiteral("http://h:81/base/5/17/9.png"));

        // The template is kept as text: a URL would encode the placeholders.
        OsmClient client;
        const QString server = QStringLiteral("http://127.0.0.1:1/{z}/{x}/{y}.png");
        QVERIFY(client.setTileServerUrl(server));
        QCOMPARE(client.tileServerUrl(), server);
        // Has to come before the call that warns. Qt Test also fails the test if the expected
        // message never appears.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Invalid tile server url provided: ")));
        // The bracket of the IPv6 address is never closed, so the URL is invalid. The call returns
        // false and the server set before stays in use.
        QVERIFY(!client.setTileServerUrl(QStringLiteral("http://[::1")));
        QCOMPARE(client.tileServerUrl(), server);

        // The environment names the server; tests never reach a public one.
        QVERIFY(OsmClient::defaultTileServer().startsWith(QLatin1String("http://127.0.0.1:")));
    }

    // A tile is kept for at least a week, 604800 seconds, whatever the headers say; a longer time
    // is honoured. So max-age=60 becomes a week, while 2592000 seconds, 30 days, stay as they are.
    void expiry_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<QByteArray>("expires");
        QTest::addColumn<qint64>("seconds");
        const qint64 week = 7 * 24 * 3600;
        QTest::newRow("short max-age") << QByteArray("public, max-age=60") << QByteArray() << week;
        QTest::newRow("long max-age")
            << QByteArray("max-age=2592000, immutable") << QByteArray() << qint64(2592000);
        // Once a max-age is present the Expires header is not looked at, even though it would give
        // a longer time here.
        QTest::newRow("max-age wins over Expires")
            << QByteArray("max-age=60") << QByteArray("Thu, 01 May 2025 12:00:00 GMT") << week;
        // From 1 May 2024 to 1 May 2025 is 365 days, as the leap day came before the start. The
        // stray spaces in the header must not spoil the date.
        QTest::newRow("Expires a year ahead")
            << QByteArray("public") << QByteArray(" Thu, 01 May 2025 12:00:00   GMT ")
            << qint64(365 * 24 * 3600);
        QTest::newRow("Expires unreadable") << QByteArray() << QByteArray("tomorrow") << week;
        QTest::newRow("Expires in the past")
            << QByteArray() << QByteArray("Mon, 01 Jan 2024 00:00:00 GMT") << week;
    }
    void expiry()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(QByteArray, expires);
        QFETCH(qint64, seconds);
        QCOMPARE(OsmClient::expiryFrom(cacheControl, expires, kStart), kStart.addSecs(seconds));
    }

    // The tile is written without any .meta file, so its age counts from the file's modification
    // time: fresh after six days, asked for again after eight.
    void sidecarWithoutExpiryUsesTheFileTime()
    {
        QTemporaryDir cache;
        const QString path = cache.path() + QStringLiteral("/12/3/4.png");
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TileServer::tilePng(12, 3, 4));
        file.close();
        // The file carries the real time of this run, so the clock is set relative to it and not
        // to kStart.
        const QDateTime written = QFileInfo(path).lastModified().toUTC();

        const int before = mServer.requestCount();
        mNow = written.addDays(6);
        auto client = newClient(cache.path());
        int res = 0;
        client->getTile(12, 3, 4, res);
        QCOMPARE(res, 2);
        QCOMPARE(client->downloadsInFlight(), 0);

        mNow = written.addDays(8);
        // The earlier client has the tile in memory by now; a new one has to go to the disk and
        // meet the file's age.
        auto later = newClient(cache.path());
        later->getTile(12, 3, 4, res);
        settle(*later);
        // The count was taken before both clients, so this also shows that the six-day-old tile
        // caused no request.
        QCOMPARE(mServer.requestCount(), before + 1);
    }

    // The memory drops tiles in the order they were put in, not by when they were last used. One
    // file more than the limit is written so that exactly one tile has to go. The files are
    // younger than kStart and so count as fresh, which keeps getTile() from starting downloads.
    void memoryKeepsTheNewest600()
    {
        QTemporaryDir cache;
        const QByteArray png = TileServer::tilePng(18, 0, 0);
        for (int y = 0; y <= OsmClient::kMemoryLimit; ++y) {
            const QString path = QStringLiteral("%1/18/0/%2.png").arg(cache.path()).arg(y);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png);
        }
        auto client = newClient(cache.path());
        int res = 0;
        client->getTile(18, 0, 0, res);
        QCOMPARE(res, 2);
        // A fresh download of a tile in memory replaces it and takes a new place.
        client->downloadTile(18, 0, 0);
        settle(*client);
        // Tiles 1 to 599 join tile 0, which fills the memory exactly. Had the download of tile 0
        // left its old entry behind, the memory would overflow here and the next check would find
        // tile 0 gone.
        for (int y = 1; y < OsmClient::kMemoryLimit; ++y)
            client->getTile(18, 0, y, res);
        client->getTile(18, 0, 0, res);
        QCOMPARE(res, 1);

        // The 601st distinct tile pushes the first one out, although it was used since.
        client->getTile(18, 0, OsmClient::kMemoryLimit, res);
        QCOMPARE(res, 2);
        // Tile 0 has to come from disk again. Putting it back pushes out the next oldest, tile 1,
        // so tile 600 is still in memory below.
        client->getTile(18, 0, 0, res);
        QCOMPARE(res, 2);
        client->getTile(18, 0, OsmClient::kMemoryLimit, res);
        QCOMPARE(res, 1);
    }

    // A reply that is not a picture leaves no file and no tileReady, only one error and the error
    // fill. Each further failure doubles the wait before the tile may be asked for again.
    void junkIsAFailureWithBackoff()
    {
        QTemporaryDir cache;
        mServer.setJunk(true);
        auto client = newClient(cache.path());
        QSignalSpy errors(client.get(), &OsmClient::errorGetTile);
        QSignalSpy ready(client.get(), &OsmClient::tileReady);
        const int before = mServer.requestCount();

        QCOMPARE(client->downloadTile(15, 1, 2), 1);
        settle(*client);
        QCOMPARE(ready.count(), 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Download error: Reply is not a picture"));
        QVERIFY(!QFile::exists(client->tilePath(15, 1, 2)));
        int res = 0;
        QCOMPARE(statusFill(client->getTile(15, 1, 2, res)), kErrorFill);
        QCOMPARE(res, 0);

        // Not again before 30 s, then the wait doubles.
        QCOMPARE(client->downloadTile(15, 1, 2), int(OsmClient::BackingOff));
        mNow = kStart.addSecs(31);
        QCOMPARE(client->downloadTile(15, 1, 2), 1);
        settle(*client);
        // The second failure came at 31 s and its wait is 60 s, so it ends at 91 s: 90 s is still
        // refused and 92 s goes through.
        mNow = kStart.addSecs(31 + 59);
        QCOMPARE(client->downloadTile(15, 1, 2), int(OsmClient::BackingOff));
        mNow = kStart.addSecs(31 + 61);
        QCOMPARE(client->downloadTile(15, 1, 2), 1);
        settle(*client);
        // Three requests for five calls: the two that were refused never reached the server.
        QCOMPARE(mServer.requestCount(), before + 3);

        // A good answer clears the failure.
        mServer.setJunk(false);
        // An hour on, far beyond the wait that follows the third failure at 92 s.
        mNow = kStart.addSecs(3600);
        QCOMPARE(client->downloadTile(15, 1, 2), 1);
        QVERIFY(ready.wait());
        client->getTile(15, 1, 2, res);
        QCOMPARE(res, 1);
    }

    void junkServerIsNotHammeredByRepaints()
    {
        // Five seconds of repaints at 50 frames a second, as the map shows them.
        QLoggingCategory::setFilterRules(QStringLiteral("brindlow.map.warning=false"));
        // A failing check returns from the test at once; the guard puts the logging rules back on
        // that way out too.
        const auto loud = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        mServer.setJunk(true);
        QTemporaryDir cache;
        MapWidget view;
        OsmClient *client = view.osmClient();
        // Set before the first paint, since the back-off is measured on this clock and the test
        // steps it frame by frame.
        client->setClock([this] { return mNow; });
        client->setCacheDir(cache.path());
        client->setTileServerUrl(mServer.urlTemplate());
        view.setScaleFactor(0.001);
        const int before = mServer.requestCount();

        // Paints the given number of frames, 20 ms apart on the test's clock. Painting asks for
        // the missing tiles, and processEvents() lets replies in so that tiles held back by the
        // download limit get their turn. The final settle() makes the request count final before
        // it is read.
        const auto repaint = [&](int frames) {
            QImage image(1000, 260, QImage::Format_ARGB32_Premultiplied);
            for (int frame = 0; frame < frames; ++frame) {
                QPainter painter(&image);
                view.paint(painter, image.width(), image.height());
                mNow = mNow.addMSecs(20);
                QCoreApplication::processEvents();
            }
            settle(*client);
        };
        // 250 frames are 5 s, well inside the 30 s back-off, so no tile may be asked for a second
        // time.
        repaint(250);

        // Each tile in view was asked for once, however often it was drawn.
        const int asked = mServer.requestCount() - before;
        // Without this the comparisons below would also hold if the map had asked for nothing.
        QVERIFY(asked > 0);
        QSet<QByteArray> paths;
        for (qsizetype i = before; i < mServer.requests().size(); ++i)
            paths.insert(mServer.requests().at(i).path);
        // As many different paths as requests means that no path came twice.
        QCOMPARE(int(paths.size()), asked);
        QCOMPARE(client->getTilesDownloaded(), 0);

        // Once the back-off is over, once more each.
        mNow = mNow.addSecs(30);
        repaint(50);
        QCOMPARE(mServer.requestCount() - before, 2 * asked);
    }
};

int main(int argc, char **argv)
{
    // Comes before the application so that it also outlasts it. The application has to be a
    // QApplication, as the tests use pixmaps and a widget.
    TestHome home(QStringLiteral("tst_osmclient"));
    QApplication app(argc, argv);
    TestOsmClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_osmclient.moc"
