/*
 * Exercises the camera feed and its view against a Python board on the feed's own socket, a fake
 * board behind the main link, and replies built in memory and handed to takePacket. Each test
 * makes its own feed; only the test home and the temporary directory are shared. Waits that would
 * be long are cut short by firing the feed's timers directly or by replacing its clock. Results
 * that come over a socket or from a decoding thread need the event loop, hence the QTRY macros,
 * while plain comparisons right after a call check what the feed does synchronously.
 */
#include "cameraboard.h"
#include "commands/commands.h"
#include "dashboard/camera/camerafeed.h"
#include "dashboard/camera/cameraview.h"
#include "fakeboard.h"
#include "protocol/commandids.h"
#include "protocol/datatypes.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "testhome.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <memory>

namespace {

// Emits `timeout` by name through the meta-object, because QTimer keeps that signal private. The
// slots have run by the time this returns. The timer itself is left alone: it need not be running,
// and if it is, it goes on unless a slot changes it.
void fire(QTimer *timer)
{
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

// Every state the feed announces, with the retry it has set up.
struct Announcements
{
    struct Entry
    {
        QString state;
        QString message;
        bool retrying;
        int retryMs;
    };
    QList<Entry> entries;

    // Copies the feed's values at the moment of each signal. A retry with a wait of 0 ms is over
    // by the next turn of the event loop, so a test that polled the feed could miss it.
    explicit Announcements(CameraFeed *feed)
    {
        QObject::connect(feed, &CameraFeed::stateChanged, feed, [this, feed] {
            entries.append({feed->state(), feed->message(), feed->retryTimer()->isActive(),
                            feed->retryTimer()->interval()});
        });
    }
    const Entry *withMessage(const QString &message) const
    {
        for (const Entry &entry : entries) {
            if (entry.message == message)
                return &entry;
        }
        return nullptr;
    }
};

// A JPEG of `picture`; with `claimed` valid, its frame header (SOF0) claims
// that size instead, as a damaged or hostile board's picture might.
QByteArray jpegOf(const QImage &picture, const QSize &claimed = QSize())
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    if (claimed.isValid()) {
        // Only the header bytes change; the compressed data still describes `picture`. A claimed
        // height of 5000 is written as 13 88. Without the marker the result is empty, which the
        // caller has to check for.
        const qsizetype sof = jpeg.indexOf(QByteArray::fromHex("ffc0"));
        if (sof < 0)
            return QByteArray();
        // FF C0, length (2), precision (1), then height and width (2 each).
        qToBigEndian(quint16(claimed.height()), jpeg.data() + sof + 5);
        qToBigEndian(quint16(claimed.width()), jpeg.data() + sof + 7);
    }
    return jpeg;
}

// A FRAME reply that carries the whole picture.
QByteArray wholeFrameReply(quint32 frameId, const QByteArray &jpeg)
{
    // The header is 17 bytes: three fixed ones, the picture's number and its total size as
    // big-endian 32-bit values, then six zero bytes. As the data that follows is as long as the
    // stated size, the feed has nothing left to fetch with READ.
    QByteArray reply = QByteArray::fromHex("a80100");
    char u32[4];
    qToBigEndian(frameId, u32);
    reply.append(u32, 4);
    qToBigEndian(quint32(jpeg.size()), u32);
    reply.append(u32, 4);
    return reply + QByteArray(6, '\0') + jpeg;
}

// JPEG is lossy, so colours are compared channel by channel. With the default tolerance an
// expected 254 accepts 250 but not 249.
bool near(const QColor &color, const QColor &expected, int tolerance = 4)
{
    return qAbs(color.red() - expected.red()) <= tolerance &&
           qAbs(color.green() - expected.green()) <= tolerance &&
           qAbs(color.blue() - expected.blue()) <= tolerance;
}

} // namespace

class TestCameraFeed : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    QTemporaryDir mDir;

    // A feed reaching `board` on its own link.
    std::unique_ptr<CameraFeed> feedFor(CameraBoard &board, int minIntervalMs = 100)
    {
        // Returned inactive, so a test can attach its watchers before setActive() starts the
        // traffic. address() waits for the board's port, so the board is listening by then.
        auto feed = std::make_unique<CameraFeed>();
        feed->setHost(board.address());
        feed->setMinIntervalMs(minIntervalMs);
        return feed;
    }

    // A feed fetching from a board that leaves the first READ unanswered: of
    // the picture's two pieces the second arrives, and the feed then waits
    // for the READ wait to run out.
    void stallOnADroppedRead(CameraBoard &board, std::unique_ptr<CameraFeed> &feed)
    {
        // QVERIFY leaves a function with a bare return, which only a void function allows; that is
        // why the feed is handed out through a reference.
        QVERIFY(board.port());
        feed = feedFor(board);
        feed->setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(board.linesStartingWith(QStringLiteral("read ")).size() == 2, 10000);
        // The board has logged both READs, but the answer to the second may still be on its way.
        // Handling it here keeps it from arriving in the middle of the caller's checks.
        QTest::qWait(100);
    }

    // A picture red on the left, blue on the right, as a file.
    QString twoColourStill()
    {
        // Columns 0 to 19 are red and 20 to 39 blue. PNG is lossless, so the view's pixels can be
        // compared exactly. A second call writes the same file again.
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (int y = 0; y < 20; ++y) {
            for (int x = 20; x < 40; ++x)
                picture.setPixelColor(x, y, Qt::blue);
        }
        const QString path = mDir.filePath(QStringLiteral("still.png"));
        picture.save(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_camerafeed")); }

    void settingsAreNormalised()
    {
        CameraFeed feed;
        QSignalSpy config(&feed, &CameraFeed::configChanged);
        // The route is matched by exact case: "Hub" is not "hub", so the feed stays on "local" and
        // announces no change. The size further down is treated differently, as "VGA" is accepted
        // and lowered to "vga".
        feed.setVia(QStringLiteral("Hub"));
        QCOMPARE(feed.via(), QStringLiteral("local"));
        QCOMPARE(config.size(), 0);
        feed.setHost(QStringLiteral("  10.0.0.5:8080 "));
        QCOMPARE(feed.host(), QStringLiteral("10.0.0.5:8080"));
        // Both values lie outside 1 to 65535 and leave the default port in place; they are not
        // clamped, unlike the quality of 250 below, which becomes 100.
        feed.setPort(0);
        feed.setPort(70000);
        QCOMPARE(feed.port(), 65102);
        feed.setSize(QString());
        QCOMPARE(feed.size(), QStringLiteral("qvga"));
        feed.setSize(QStringLiteral("VGA"));
        QCOMPARE(feed.size(), QStringLiteral("vga"));
        feed.setQuality(250);
        QCOMPARE(feed.quality(), 100);
        feed.setStaleAfterMs(0);
        QCOMPARE(feed.staleAfterMs(), 1500);
        feed.setMinIntervalMs(-1);
        QCOMPARE(feed.minIntervalMs(), 100);
        QCOMPARE(feed.state(), QStringLiteral("off"));
        QCOMPARE(feed.ageMs(), -1);
        QVERIFY(!feed.stale());
    }

    void hostsAndShareKeys_data()
    {
        QTest::addColumn<QString>("via");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("key");
        QTest::newRow("with port") << "local"
                                   << "10.0.0.5:8080"
                                   << "tcp:10.0.0.5:8080";
        QTest::newRow("port 0") << "local"
                                << "10.0.0.5:0"
                                << "tcp:10.0.0.5:0:65102";
        QTest::newRow("two colons") << "local"
                                    << "a:b:c"
                                    << "tcp:a:b:c:65102";
        QTest::newRow("ipv6") << "local"
                              << "fe80::1"
                              << "tcp:fe80::1:65102";
        QTest::newRow("leading colon") << "local"
                                       << ":8080"
                                       << "tcp::8080:65102";
        QTest::newRow("plain") << "local"
                               << "cam.local"
                               << "tcp:cam.local:65102";
        QTest::newRow("unset") << "local"
                               << ""
                               << "";
        QTest::newRow("hub") << "hub"
                             << ""
                             << "hub:Rear";
    }
    void hostsAndShareKeys()
    {
        QFETCH(QString, via);
        QFETCH(QString, host);
        QFETCH(QString, key);
        CameraFeed feed;
        feed.setVia(via);
        feed.setHost(host);
        if (via == QLatin1String("hub"))
            feed.setHubName(QStringLiteral("Rear"));
        QCOMPARE(feed.shareKey(), key);
        // An empty key and an unconfigured feed have to go together, as in the "unset" row.
        QCOMPARE(feed.configured(), !key.isEmpty());
    }

    void unsetAndUnknownBoards()
    {
        CameraFeed feed;
        feed.setActive(true);
        QCOMPARE(feed.state(), QStringLiteral("unset"));
        QCOMPARE(feed.message(), QStringLiteral("Set the camera board's address."));
        // The feed is already active, so each setter has to re-evaluate it on the spot; the
        // messages are compared without running the event loop in between.
        feed.setVia(QStringLiteral("hub"));
        QCOMPARE(feed.message(), QStringLiteral("Choose the paired camera board."));
        // No hub-link factory is installed in this program.
        feed.setHubName(QStringLiteral("Rear cam"));
        QCOMPARE(feed.message(), QStringLiteral("No paired board is called Rear cam."));
        QCOMPARE(feed.state(), QStringLiteral("error"));
        QVERIFY(!feed.link());
    }

    void fetchesAndDecodesPictures()
    {
        CameraBoard board;
        QVERIFY(board.port());
        auto feed = feedFor(board);
        feed->setActive(true);
        QCOMPARE(feed->state(), QStringLiteral("connecting"));
        // Two pictures are needed because only the second request can name the first picture as
        // the one shown.
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() >= 2, 10000);
        QCOMPARE(feed->frameWidth(), 320);
        QCOMPARE(feed->frameHeight(), 240);
        QCOMPARE(feed->state(), QStringLiteral("live"));
        QVERIFY(feed->lastBytes() > 40);
        QVERIFY(feed->ageMs() >= 30 && feed->ageMs() < 1500);
        CameraView view;
        view.setFeed(feed.get());
        QVERIFY2(near(view.pixelAt(40, 40), QColor(0xfe, 0, 0)), qPrintable(view.pixelAt(40, 40).name()));
        // The picture is 320 wide, so its last column is 319 and column 320 has to give an invalid
        // colour.
        QVERIFY(!view.pixelAt(320, 0).isValid());
        // The next FRAME names the picture shown; every READ asks 480 bytes.
        QVERIFY(board.lines.contains(QStringLiteral("frame 60 0 qvga")));
        QVERIFY(board.lines.contains(QStringLiteral("frame 60 1 qvga")));
        const QStringList reads = board.linesStartingWith(QStringLiteral("read "));
        QVERIFY(!reads.isEmpty());
        for (const QString &read : reads)
            QVERIFY2(read.endsWith(QLatin1String(" 480")), qPrintable(read));

        // Made inactive, it sends STOP and its picture reads as stale.
        feed->setActive(false);
        QVERIFY(board.waitForLine(QStringLiteral("stop")));
        // Stopping keeps the last picture on show but marks it stale at once, however young it is.
        QVERIFY(feed->stale());
        QCOMPARE(feed->state(), QStringLiteral("off"));
        QVERIFY(feed->hasFrame());
    }

    // A feed that goes while fetching still says STOP to the board.
    void destroyedFeedSaysStop()
    {
        CameraBoard board;
        QVERIFY(board.port());
        auto feed = feedFor(board);
        feed->setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() >= 1, 10000);
        // Nothing is left to send STOP after this, so the request has to be on its way by the time
        // the destructor is done.
        feed.reset();
        QVERIFY(board.waitForLine(QStringLiteral("stop")));
    }

    void keepsAtMostFourReadsInFlight()
    {
        // Noise compresses badly, so a 640 x 480 picture takes many READs of 480 bytes, enough to
        // fill the limit again and again. The number in each "batch" line is what is checked
        // against the limit.
        CameraBoard board({QStringLiteral("--batch"), QStringLiteral("--noise"), QStringLiteral("--size"),
                           QStringLiteral("640x480")});
        QVERIFY(board.port());
        auto feed = feedFor(board);
        feed->setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() >= 1, 20000);
        const QStringList batches = board.linesStartingWith(QStringLiteral("batch "));
        QVERIFY(batches.size() > 5);
        // The limit also has to be reached; a feed that asked for one piece at a time would pass
        // the loop below.
        QVERIFY(batches.contains(QStringLiteral("batch 4")));
        for (const QString &batch : batches)
            QVERIFY2(batch.mid(6).toInt() <= 4, qPrintable(batch));
        QCOMPARE(feed->frameWidth(), 640);
    }

    void refusalsAreRetried_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("retryMs");
        // The three columns are the board's options, the message expected and the wait before the
        // retry. Being busy is no error, so it has no message and the state stays "starting". A
        // replaced picture is asked for again with no wait.
        QTest::newRow("busy") << QStringList{QStringLiteral("--busy-once")} << QString() << 150;
        QTest::newRow("refused") << QStringList{QStringLiteral("--result-once"), QStringLiteral("5")}
                                 << QStringLiteral("The camera refused (error 5).") << 2000;
        QTest::newRow("replaced") << QStringList{QStringLiteral("--result-once"), QStringLiteral("9")}
                                  << QStringLiteral("The picture was replaced before it arrived.") << 0;
        QTest::newRow("damaged") << QStringList{QStringLiteral("--damage-once")}
                                 << QStringLiteral("A picture came through damaged.") << 200;
    }
    void refusalsAreRetried()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QFETCH(int, retryMs);
        CameraBoard board(options);
        QVERIFY(board.port());
        auto feed = feedFor(board);
        Announcements announced(feed.get());
        feed->setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(announced.entries.cbegin(), announced.entries.cend(),
                                             [](const Announcements::Entry &e) { return e.retrying; }),
                                 10000);
        // The first entry with a running timer is the one that belongs to the refusal. Later
        // entries may show the same timer pacing ordinary pictures, so they prove nothing about
        // the retry.
        const auto retry = std::find_if(announced.entries.cbegin(), announced.entries.cend(),
                                        [](const Announcements::Entry &e) { return e.retrying; });
        QCOMPARE(retry->message, message);
        QCOMPARE(retry->retryMs, retryMs);
        QCOMPARE(retry->state, message.isEmpty() ? QStringLiteral("starting") : QStringLiteral("error"));
        // Then it recovers by itself.
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() >= 1, 10000);
        QCOMPARE(feed->message(), QString());
        QCOMPARE(board.linesStartingWith(QStringLiteral("frame ")).size() >= 2, true);
    }

    void droppedReadIsAskedAgain()
    {
        CameraBoard board({QStringLiteral("--drop-read-once")});
        std::unique_ptr<CameraFeed> feed;
        stallOnADroppedRead(board, feed);
        QVERIFY(feed);
        QCOMPARE(feed->frames(), 0);
        QVERIFY(feed->replyTimer()->isActive());
        QCOMPARE(feed->replyTimer()->interval(), 2000);
        // The board logs a READ even when it does not answer it. The same line appearing twice
        // therefore shows that the missing piece was asked for again. Firing the timer spares the
        // test the wait of 2000 ms.
        const QString first = board.linesStartingWith(QStringLiteral("read ")).first();
        fire(feed->replyTimer());
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() >= 1, 10000);
        QCOMPARE(board.linesStartingWith(QStringLiteral("read ")).count(first), 2);
    }

    void threeSilentWaitsReopenTheLink()
    {
        CameraBoard board({QStringLiteral("--drop-read-once")});
        std::unique_ptr<CameraFeed> feed;
        stallOnADroppedRead(board, feed);
        QVERIFY(feed);
        // The reply wait runs out three times in a row (no replies in between).
        CameraLink *first = feed->link();
        // The board drops only one READ and would answer a repeated one. With the signal cut, no
        // such answer can reach the feed and break the run of silent waits.
        QObject::disconnect(first, &CameraLink::received, nullptr, nullptr);
        fire(feed->replyTimer());
        fire(feed->replyTimer());
        QCOMPARE(feed->link(), first);
        fire(feed->replyTimer());
        QVERIFY(feed->link() != first);
        QCOMPARE(feed->message(), QStringLiteral("The camera board stopped answering."));
        QCOMPARE(feed->state(), QStringLiteral("connecting"));
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() >= 1, 10000);
        // One "connected" line is from the first link and one from its replacement. They come
        // through the board's output, so the second may lag behind the picture.
        QTRY_COMPARE(board.lines.count(QStringLiteral("connected")), 2);
    }

    void rateAndAgeFollowTheClock()
    {
        CameraBoard board({QStringLiteral("--age"), QStringLiteral("30")});
        QVERIFY(board.port());
        auto feed = feedFor(board, 1000000); // the test asks for each picture
        qint64 clock = 1000;
        feed->setClock([&clock] { return clock; });
        feed->setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() == 1, 10000);
        // A rate needs the time between two pictures, so the first one gives 0. The clock has not
        // moved either, so the age is just the 30 ms the board reported.
        QCOMPARE(feed->fps(), 0.0);
        QCOMPARE(feed->ageMs(), 30);
        clock += 200;
        fire(feed->retryTimer());
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() == 2, 10000);
        QCOMPARE(feed->fps(), 5.0);
        clock += 100;
        fire(feed->retryTimer());
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() == 3, 10000);
        // The first gap of 200 ms gave 1000 / 200 = 5. This gap of 100 ms alone would give 10, but
        // the rate is smoothed: 6 is one fifth of the way from 5 to 10.
        QCOMPARE(feed->fps(), 6.0);
        QCOMPARE(feed->state(), QStringLiteral("live"));
        // The age is now 30 + 1500 = 1530 ms, past the default limit of 1500. The age timer makes
        // the feed look at it again, as no picture arrives to do so.
        clock += 1500;
        fire(feed->ageTimer());
        QCOMPARE(feed->state(), QStringLiteral("stale"));
        clock += qint64(10) * 86400000;
        // Ten days have passed on the clock, yet the age stops at 86400000 ms, which is one day.
        QCOMPARE(feed->ageMs(), 86400000);
        feed->clearFrame();
        QCOMPARE(feed->frames(), 0);
        QCOMPARE(feed->fps(), 0.0);
        QCOMPARE(feed->ageMs(), -1);
    }

    void closedLinksAreReported()
    {
        CameraBoard board({QStringLiteral("--drop-after-open")});
        QVERIFY(board.port());
        auto feed = feedFor(board);
        feed->setActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(feed->state(), QStringLiteral("error"), 10000);
        QCOMPARE(feed->message(), QStringLiteral("The camera board closed the connection."));
        QCOMPARE(feed->retryTimer()->interval(), 2000);
        // The retry has to open a new connection, not just ask again, because the old one is
        // closed. The second "connected" line confirms it.
        fire(feed->retryTimer());
        QCOMPARE(feed->state(), QStringLiteral("connecting"));
        QTRY_COMPARE(board.lines.count(QStringLiteral("connected")), 2);
    }

    // With the main link on the camera board, requests and replies travel
    // through the command layer and no socket of the feed's own opens.
    void sharedLinkRidesTheMainLink()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        QImage picture(16, 8, QImage::Format_RGB32);
        picture.fill(QColor(0, 0, 0xfe));
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(picture.save(&buffer, "JPEG"));
        }
        board.board().respond(COMM_CAMERA, [jpeg](const QByteArray &request) {
            // The second byte tells the requests apart. Only FRAME is answered, so the picture has
            // to come whole in that reply; a READ would get nothing back.
            if (quint8(request.at(1)) != CameraWire::Frame)
                return FakeBoard::Reply{};
            QByteArray reply = QByteArray::fromHex("a80100"
                                                   "00000003");
            // Writes the size as four big-endian bytes by way of eight hex digits: 700 is "2bc",
            // padded to "000002bc", giving 00 00 02 bc.
            reply += QByteArray::fromHex(QByteArray::number(qint64(jpeg.size()), 16).rightJustified(8, '0'));
            reply += QByteArray::fromHex("0000"
                                         "0000"
                                         "0000") +
                     jpeg;
            return FakeBoard::Reply{{reply}};
        });
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000));

        CameraFeed feed;
        feed.setHost(QStringLiteral("127.0.0.1:%1").arg(board.port()));
        // These two connections are the feed's whole path to the board in shared mode: requests
        // leave through the command layer, and its camera replies come back to takePacket.
        connect(&feed, &CameraFeed::outgoing, ruxo.commands(), &Commands::sendCameraPacket);
        connect(ruxo.commands(), &Commands::cameraRx, &feed, &CameraFeed::takePacket);
        // Not shared: a reply offered through the main link is ignored.
        feed.takePacket(QByteArray::fromHex("a80100000000050000000a001e00000000") + QByteArray(10, 'x'));
        QCOMPARE(feed.state(), QStringLiteral("off"));
        feed.setShared(true);
        feed.setActive(true);
        QVERIFY(!feed.link());
        QTRY_VERIFY_WITH_TIMEOUT(feed.frames() >= 1, 5000);
        QVERIFY(!feed.link());
        QCOMPARE(feed.frameWidth(), 16);
        QVERIFY(board.receivedCount(COMM_CAMERA) >= 1);
        feed.setActive(false);
        QTRY_VERIFY(board.received.contains(CameraWire::stopRequest()));
    }

    // A picture's header is read before it is decoded: one claiming more
    // than a camera sends is refused at once, with its size, and never
    // decoded; one within the bounds is decoded off the GUI thread.
    void picturesAreJudgedByTheirHeader_data()
    {
        QTest::addColumn<QSize>("made");
        QTest::addColumn<QSize>("claimed");
        QTest::addColumn<bool>("shown");
        // Decoded at four bytes a pixel, 5000 x 5000 would take 100,000,000 bytes, from a file of
        // about 2 KB. The file's size therefore says nothing about the cost, and the header has to
        // be read.
        QTest::newRow("2 KB claiming 5000 x 5000") << QSize(64, 64) << QSize(5000, 5000) << false;
        // This row and the next go one pixel over 1920, first in width and then in height, so the
        // limit has to hold in both directions. 1920 x 1080 itself is still shown.
        QTest::newRow("a column past the largest") << QSize(64, 64) << QSize(1921, 1080) << false;
        QTest::newRow("a row past the largest") << QSize(64, 64) << QSize(1080, 1921) << false;
        QTest::newRow("the largest") << QSize(64, 64) << QSize(1920, 1080) << true;
        QTest::newRow("the board's own") << QSize(320, 240) << QSize() << true;
    }
    void picturesAreJudgedByTheirHeader()
    {
        QFETCH(QSize, made);
        QFETCH(QSize, claimed);
        QFETCH(bool, shown);
        QImage picture(made, QImage::Format_RGB32);
        picture.fill(QColor(0, 0xfe, 0));
        const QByteArray jpeg = jpegOf(picture, claimed);
        QVERIFY(!jpeg.isEmpty());
        const QSize size = claimed.isValid() ? claimed : made;

        // The feed rides the main link: what it asks leaves through
        // `outgoing`, the board's replies come through takePacket.
        CameraFeed feed;
        feed.setHost(QStringLiteral("127.0.0.1:1"));
        feed.setShared(true);
        // Keeps the feed from asking for another picture by itself, so that the counts of `asked`
        // below are exact.
        feed.setMinIntervalMs(1000000);
        QSignalSpy asked(&feed, &CameraFeed::outgoing);
        feed.setActive(true);
        QCOMPARE(asked.size(), 1);
        QElapsedTimer handling;
        handling.start();
        feed.takePacket(wholeFrameReply(7, jpeg));
        // Well within a frame of the window: the GUI thread only read the
        // header (decoding 5000 x 5000 took it half a second).
        QVERIFY2(handling.elapsed() < 50, qPrintable(QString::number(handling.elapsed())));
        // The checks for a refused picture follow takePacket with no turn of the event loop in
        // between, so the refusal can't come from a decoding thread. An accepted picture is waited
        // for with QTRY instead.
        if (!shown) {
            QCOMPARE(feed.message(),
                     QStringLiteral("The camera sent a picture of %1 x %2 pixels, too large to show.")
                         .arg(size.width())
                         .arg(size.height()));
            QCOMPARE(feed.state(), QStringLiteral("error"));
            QCOMPARE(feed.retryTimer()->interval(), CameraFeed::errorRetryMs);
            QCOMPARE(feed.frames(), 0);
            // The retry asks again, naming no picture shown.
            fire(feed.retryTimer());
            QCOMPARE(asked.size(), 2);
            // The refused picture was number 7, but the request carries 0, as nothing has been
            // shown. After an accepted picture the last check of this test expects 7 there.
            QCOMPARE(asked.last().first().toByteArray(),
                     CameraWire::frameRequest(60, 0, QStringLiteral("qvga")));
            // A sound picture after the refused one is shown.
            feed.takePacket(wholeFrameReply(8, jpegOf(picture)));
            QTRY_COMPARE(feed.frames(), 1);
            QCOMPARE(feed.frameWidth(), made.width());
            QCOMPARE(feed.message(), QString());
            return;
        }
        QTRY_COMPARE(feed.frames(), 1);
        QCOMPARE(feed.frameWidth(), size.width());
        QCOMPARE(feed.frameHeight(), size.height());
        // Counts the JPEG alone, without the 17 header bytes of the reply.
        QCOMPARE(feed.lastBytes(), int(jpeg.size()));
        QCOMPARE(feed.state(), QStringLiteral("live"));
        // Nothing more is asked before the minimum interval; then the next
        // FRAME names the picture shown.
        QCOMPARE(asked.size(), 1);
        fire(feed.retryTimer());
        QCOMPARE(asked.last().first().toByteArray(), CameraWire::frameRequest(60, 7, QStringLiteral("qvga")));
    }

    // A feed that stops, or goes, while its picture is being decoded drops
    // the picture.
    void decodingOutlivesNoFeed()
    {
        // A large picture makes it likely that decoding is still going on when the feed is stopped
        // or destroyed. The calls follow each other without the event loop running, so a result
        // delivered through it can only come afterwards.
        QImage picture(1920, 1080, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x40, 0x60));
        const QByteArray jpeg = jpegOf(picture);
        auto feed = std::make_unique<CameraFeed>();
        feed->setHost(QStringLiteral("127.0.0.1:1"));
        feed->setShared(true);
        feed->setActive(true);
        feed->takePacket(wholeFrameReply(1, jpeg));
        feed->setActive(false);
        // Gives a late result time to be delivered; the count has to stay at 0 even so.
        QTest::qWait(300);
        QCOMPARE(feed->frames(), 0);
        feed->setActive(true);
        feed->takePacket(wholeFrameReply(2, jpeg));
        feed.reset();
        QTest::qWait(300);
        // Lets work left in the global pool end within this test. The second half has no
        // comparison: it passes if nothing touches the destroyed feed while the late result comes
        // in.
        QThreadPool::globalInstance()->waitForDone();
    }

    void stillsAndTheView()
    {
        CameraFeed feed;
        const QString path = twoColourStill();
        QVERIFY(feed.showStill(QUrl::fromLocalFile(path).toString(), 400));
        // A failed load has to leave the earlier still in place, so the width below is still 40.
        // Stills don't count as frames.
        QVERIFY(!feed.showStill(mDir.filePath(QStringLiteral("missing.png")), 0));
        QCOMPARE(feed.frameWidth(), 40);
        QCOMPARE(feed.frames(), 0);
        QVERIFY(feed.ageMs() >= 400);

        CameraView view;
        view.setSize(QSizeF(100, 100));
        view.setFeed(&feed);
        // To fit 40 x 20 into 100 x 100, the smaller scale, 2.5, is used: 100 x 50, centred at y =
        // (100 - 50) / 2 = 25. Filling uses the larger scale, 5: 200 x 100, centred at x = (100 -
        // 200) / 2 = -50, so both sides are cut off.
        QCOMPARE(view.drawnRect(), QRectF(0, 25, 100, 50));
        view.setFill(true);
        QCOMPARE(view.drawnRect(), QRectF(-50, 0, 200, 100));
        view.setFill(false);
        QCOMPARE(view.pixelAt(5, 5), QColor(Qt::red));
        view.setGrey(true);
        const QColor grey = view.pixelAt(5, 5);
        QCOMPARE(grey.red(), grey.green());
        // Grey mode also halves the brightness: the expected value is the picture's own grey level
        // shifted right by one bit, rounding down.
        QCOMPARE(grey.red(),
                 QImage(twoColourStill()).convertToFormat(QImage::Format_Grayscale8).pixelColor(5, 5).red() >>
                     1);
        view.setGrey(false);

        // Mirrored, the blue half is drawn on the left.
        view.setMirror(true);
        QImage canvas(100, 100, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        {
            QPainter painter(&canvas);
            view.paint(&painter);
        }
        // Canvas x = 10 is picture column 10 / 2.5 = 4, which mirroring turns into column 35, in
        // the blue half; x = 90 lands in the red half. The black pixel at y = 10 is above the
        // picture's top edge at 25, so painting must leave it alone.
        QVERIFY(near(canvas.pixelColor(10, 50), Qt::blue, 8));
        QVERIFY(near(canvas.pixelColor(90, 50), Qt::red, 8));
        QCOMPARE(canvas.pixelColor(50, 10), QColor(Qt::black));

        // A destroyed feed reads as none.
        auto gone = std::make_unique<CameraFeed>();
        // The still gives this feed something to draw, so the empty rectangle below comes from the
        // feed being gone and not from a missing picture.
        QVERIFY(gone->showStill(path, 0));
        view.setFeed(gone.get());
        gone.reset();
        QCOMPARE(view.feed(), nullptr);
        QCOMPARE(view.drawnRect(), QRectF());
    }
};

// Runs the private slots in the order they are declared, each once for every row of its _data slot
// if it has one. The .moc file has to be included below because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestCameraFeed)
#include "tst_camerafeed.moc"
