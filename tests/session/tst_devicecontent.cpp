// What a controller carries besides its motor and app configurations, read
// by the session after the handshake from the scripted fake board: custom
// configurations and QML in chunks, the per-board "hw_cache" folder that
// spares the next connection every transfer, the guard that keeps one
// board's files out of another board's folder, and the replies about custom
// configurations.
#include "fakeboard.h"
#include "fakeboardcontent.h"
#include "filesizelimit.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "links/linkmanager.h"
#include "protocol/commandids.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/devicecontent.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// The tests tie several expectations to this text: the long name "Lantern Board" reappears in the
// status messages they look for, and the literal "<Grouping />" is the spot where a longer
// description gets its padding. Change either here and the tests that use it must follow.
const QByteArray description = R"(<?xml version="1.0" encoding="UTF-8"?>
<ConfigParams>
  <Params>
    <hw_name><longName>Lantern Board</longName><type>2</type><transmittable>1</transmittable>
      <valInt>0</valInt><maxInt>255</maxInt><minInt>0</minInt><vTx>1</vTx></hw_name>
    <wifi_power><longName>WiFi Power</longName><type>1</type><transmittable>1</transmittable>
      <valDouble>10</valDouble><maxDouble>20</maxDouble><minDouble>0</minDouble><vTx>9</vTx></wifi_power>
  </Params>
  <SerOrder><ser>hw_name</ser><ser>wifi_power</ser></SerOrder>
  <Grouping />
</ConfigParams>
)";

// The two pages differ on purpose, so a session that mixed up the hardware page and the app page
// would fail the comparisons.
const QByteArray hwQml = "import QtQuick\nItem { objectName: \"boardPage\" }\n";
const QByteArray appQml = "import QtQuick\nRectangle { color: \"red\" }\n";

// The custom values as the board serializes them.
QByteArray customValues(double wifiPower)
{
    // The set is loaded from the same description the board serves, so the parameters and their
    // order match what the session expects. The bytes also serve as a reference: customValues(7.0)
    // is compared with what the board holds after a write.
    ConfigParams set;
    set.loadCompressedParamsXml(FakeBoardContent::compressed(description));
    set.updateParamDouble(QStringLiteral("wifi_power"), wifiPower);
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

// The folder name is the checksum in decimal, so 0x12345678 gives "hw_cache/305419896".
QString cacheDir(quint32 crc)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hw_cache/") +
           QString::number(crc);
}

// A missing or unreadable file yields an empty array, so comparing the result with non-empty
// content also checks that the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The chunk requests of one kind: (length, offset) in order.
QList<QPair<int, int>> chunkRequests(const FakeBoard &board, int id)
{
    QList<QPair<int, int>> requests;
    for (const QByteArray &payload : board.received) {
        if (payload.isEmpty() || quint8(payload.at(0)) != id)
            continue;
        // The request for a custom configuration carries a position byte after the command byte,
        // so two bytes are skipped there and one for the QML requests. What remains is the length
        // and then the offset; popping consumes the body, so the length has to be taken first.
        VByteArray body(payload.mid(id == COMM_CUSTOM_CONFIG_GET_CHUNK ? 2 : 1));
        const int len = body.vbPopFrontInt32();
        requests.append({len, body.vbPopFrontInt32()});
    }
    return requests;
}

QStringList statusTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts.append(args.at(0).toString());
    return texts;
}

} // namespace

// Each test gets a fresh board, content and session from init(), with settings and application
// data emptied, so no cache or remembered device carries over. The session does its work in the
// event loop, which is why the tests connect first and then wait for a state rather than check at
// once.
class TestDeviceContent : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;
    // Shared with the board's responders: a test may alter a field after the content was installed
    // and the next reply uses it, and values written by the session show up here.
    std::shared_ptr<FakeBoardContent> mContent;

    void connectSession() { mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port()); }
    bool waitLoaded()
    {
        // This turns true when the reads are over, whether they succeeded or not: it also holds
        // after an unanswered or refused custom configuration. A test that needs the content has
        // to check customConfigsLoaded() or the content itself as well.
        return QTest::qWaitFor([&] { return mRuxo->customConfigRxDone(); }, 10000);
    }
    void reconnect()
    {
        mRuxo->disconnectPort();
        // Both ends must have let go before the next connection: the board has seen the link close
        // and the session has forgotten the firmware. Clearing the received list after that makes
        // later counts cover the new connection alone.
        QVERIFY(QTest::qWaitFor([&] { return !mBoard->isConnected() && !mRuxo->fwRx(); }));
        mBoard->received.clear();
        connectSession();
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_devicecontent")); }

    void init()
    {
        QSettings().clear();
        // A cache folder left by an earlier test would spare the transfers that the next one wants
        // to see.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        // The last argument is the checksum the board reports, which names its cache folder. Tests
        // that need another board or no checksum change it later.
        mContent =
            FakeBoardContent::install(mBoard->board(), {FakeBoardContent::compressed(description)},
                                      {customValues(12.5)}, qCompress(hwQml), qCompress(appQml), 0x12345678);
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        // A short reply timeout lets the tests with a silent board reach the end of the reads well
        // within the 10 seconds waitLoaded() allows.
        mRuxo->deviceContent()->setReplyTimeoutMs(500);
    }

    void cleanup()
    {
        // The session goes first, so it is no longer there to react when the board closes its end
        // of the link.
        mRuxo.reset();
        mBoard.reset();
        mContent.reset();
    }

    void firstConnectionReadsInChunksAndCaches_data()
    {
        QTest::addColumn<quint32>("crc");
        QTest::addColumn<QString>("folder");
        // The folder is the decimal form of the checksum. The empty folder in the second row
        // stands for "nothing may be cached", since a checksum of 0 does not identify a board.
        QTest::newRow("board with a checksum") << 0x12345678u << "305419896";
        QTest::newRow("board without") << 0u << "";
    }

    void firstConnectionReadsInChunksAndCaches()
    {
        QFETCH(quint32, crc);
        QFETCH(QString, folder);
        // A description much longer than one chunk.
        QByteArray longDescription = description;
        // 3000 bytes become 4000 characters in base64, placed in an XML comment so that the
        // parameters stay the same.
        longDescription.replace("<Grouping />",
                                "<Grouping />\n<!--" + QByteArray(3000, 'x').toBase64() + "-->");
        // Level 0 stores the text without shrinking it; otherwise the repeated padding would
        // collapse and the transfer would be short. With more than 4000 bytes to send, the first
        // request takes 10 and the rest at most 400 each, so at least eleven requests are needed,
        // which the check for more than 10 relies on.
        mContent->descriptions = {qCompress(longDescription, 0)};
        mBoard->board().firmware.hwConfCrc = crc;
        QSignalSpy qmlDone(mRuxo.get(), &RuxoInterface::qmlLoadDone);
        QSignalSpy loadDone(mRuxo.get(), &RuxoInterface::customConfigLoadDone);
        connectSession();
        QVERIFY(waitLoaded());

        for (int id : {COMM_CUSTOM_CONFIG_GET_CHUNK, COMM_QML_UI_HW_GET, COMM_QML_UI_APP_GET}) {
            const QList<QPair<int, int>> requests = chunkRequests(*mBoard, id);
            QVERIFY(requests.size() >= 2);
            // The first request asks for just 10 bytes at offset 0, and its reply also tells the
            // total length. The following requests are sized from that, up to 400 bytes.
            QCOMPARE(requests.first(), qMakePair(10, 0));
            for (qsizetype i = 1; i < requests.size(); ++i)
                QVERIFY(requests.at(i).first <= 400);
        }
        QVERIFY(chunkRequests(*mBoard, COMM_CUSTOM_CONFIG_GET_CHUNK).size() > 10);

        QCOMPARE(mRuxo->customConfigNum(), 1);
        QVERIFY(mRuxo->customConfigsLoaded());
        ConfigParams *custom = mRuxo->customConfig(0);
        QVERIFY(custom);
        // One configuration was announced, so position 1 is past the end and gives null.
        QVERIFY(!mRuxo->customConfig(1));
        QCOMPARE(custom->getLongName(QStringLiteral("hw_name")), QStringLiteral("Lantern Board"));
        // The values were asked for after the description.
        QTRY_COMPARE(custom->getParamDouble(QStringLiteral("wifi_power")), 12.5);
        QVERIFY(mRuxo->deviceContent()->qmlHwLoaded());
        QCOMPARE(mRuxo->deviceContent()->qmlHw(), QString::fromUtf8(hwQml));
        QCOMPARE(mRuxo->deviceContent()->qmlApp(), QString::fromUtf8(appQml));
        QCOMPARE(mRuxo->deviceContent()->qmlAppCount(), 1);
        QCOMPARE(mRuxo->deviceContent()->qmlAppAt(0), QString::fromUtf8(appQml));
        QCOMPARE(mRuxo->deviceContent()->qmlAppAt(1), QString());
        QCOMPARE(qmlDone.size(), 1);
        QCOMPARE(loadDone.size(), 1);

        const QDir hwCache(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           QStringLiteral("/hw_cache"));
        if (folder.isEmpty()) {
            // The listing is also empty when the folder does not exist, so this holds whether or
            // not hw_cache itself was created.
            QVERIFY(hwCache.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
            return;
        }
        QCOMPARE(hwCache.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{folder});
        const QString dir = hwCache.filePath(folder);
        // The cache holds the bytes as the board sent them, still compressed, so they are compared
        // with the board's content and not with the readable text.
        QCOMPARE(fileBytes(dir + "/conf_custom_0.bin"), mContent->descriptions.first());
        QCOMPARE(fileBytes(dir + "/qml_hw.bin"), mContent->qmlHw);
        QCOMPARE(fileBytes(dir + "/qml_app.bin"), mContent->qmlApp);
    }

    void secondConnectionTakesTheCache()
    {
        connectSession();
        QVERIFY(waitLoaded());
        // The spy starts after the first load, so the texts collected belong to the disconnection
        // and the second connection.
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        reconnect();
        QVERIFY(waitLoaded());

        QCOMPARE(mBoard->receivedCount(COMM_CUSTOM_CONFIG_GET_CHUNK), 0);
        QCOMPARE(mBoard->receivedCount(COMM_QML_UI_HW_GET), 0);
        QCOMPARE(mBoard->receivedCount(COMM_QML_UI_APP_GET), 0);
        const QStringList texts = statusTexts(status);
        QVERIFY(texts.contains(QStringLiteral("Got cached Lantern Board")));
        QVERIFY(texts.contains(QStringLiteral("Got cached qmlui HW")));
        QVERIFY(texts.contains(QStringLiteral("Got cached qmlui App")));
        QCOMPARE(mRuxo->deviceContent()->qmlHw(), QString::fromUtf8(hwQml));
        QCOMPARE(mRuxo->customConfigNum(), 1);
    }

    void unreadableCachedQmlIsReadAgain_data()
    {
        QTest::addColumn<QByteArray>("cached");
        // The explicit length of 8 keeps the NUL and the closing brace; without it the array would
        // end at "Item {". The data uncompresses properly, so it is the text check that has to
        // reject it.
        QTest::newRow("NUL in the text") << qCompress(QByteArray("Item {\0}", 8));
        QTest::newRow("not UTF-8") << qCompress(QByteArray("Item { \xff\xfe }"));
        // These bytes are no qCompress() output, so here the uncompressing itself fails.
        QTest::newRow("not compressed") << QByteArray("Item {}");
    }

    void unreadableCachedQmlIsReadAgain()
    {
        QFETCH(QByteArray, cached);
        const QString dir = cacheDir(0x12345678);
        QVERIFY(QDir().mkpath(dir));
        // The bad file is planted under the board's checksum before connecting, so the session
        // finds it where it looks for its own. The last check of the test shows that the fresh
        // transfer replaced it.
        QVERIFY(DeviceContent::writeCacheFile(dir + "/qml_hw.bin", cached));
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        connectSession();
        QVERIFY(waitLoaded());

        QVERIFY(statusTexts(status).contains(QStringLiteral("Cached qmlui HW unreadable, reading it again")));
        QVERIFY(mBoard->receivedCount(COMM_QML_UI_HW_GET) > 0);
        QCOMPARE(mRuxo->deviceContent()->qmlHw(), QString::fromUtf8(hwQml));
        QCOMPARE(fileBytes(dir + "/qml_hw.bin"), mContent->qmlHw);
    }

    // On a full disk no cache file is claimed written, and none is left
    // empty to be taken on the next connection.
    void fullDiskCachesNothing()
    {
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        {
            // The limit lasts for this block only. The reconnection further down runs without it,
            // has to fetch the page again because nothing was cached, and can then write the file.
            const FileSizeLimit full(4);
            connectSession();
            QVERIFY(waitLoaded());
        }
        // Failing to write the cache does not cost the user the page: the session still holds what
        // it received.
        QCOMPARE(mRuxo->deviceContent()->qmlHw(), QString::fromUtf8(hwQml));
        for (const QString &text : statusTexts(status))
            QVERIFY2(!text.startsWith(QStringLiteral("Cached")), qPrintable(text));
        QVERIFY(QDir(cacheDir(0x12345678)).entryList(QDir::Files).isEmpty());

        reconnect();
        QVERIFY(waitLoaded());
        QVERIFY(mBoard->receivedCount(COMM_QML_UI_HW_GET) > 0);
        QCOMPARE(fileBytes(cacheDir(0x12345678) + "/qml_hw.bin"), mContent->qmlHw);
    }

    void badQmlFromTheBoardIsNotCached()
    {
        // The transfer itself succeeds; the page is refused for the NUL in its text. The reads
        // still come to an end, with one dialog and no file that would bring the bad page back on
        // the next connection.
        mContent->qmlHw = qCompress(QByteArray("Item {\0}", 8));
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        connectSession();
        QVERIFY(waitLoaded());
        QVERIFY(!mRuxo->deviceContent()->qmlHwLoaded());
        QCOMPARE(mRuxo->deviceContent()->qmlHw(), QString());
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Get qmlui HW"));
        QVERIFY(!QFile::exists(cacheDir(0x12345678) + "/qml_hw.bin"));
    }

    // The first board drops the link once its firmware is accepted; the
    // board met on the next connection is another one.
    void linkLostDuringTheReadsWritesNothing()
    {
        FakeBoard::Node &node = mBoard->board();
        FakeBoard *board = mBoard.get();
        std::shared_ptr<FakeBoardContent> content = mContent;
        // By the time this request arrives the session has accepted the firmware with checksum
        // 0x12345678. The handler changes the board's identity and gives no reply; the zero timer
        // lets it return before the link drops and the responders, this one included, are
        // replaced.
        node.respond(COMM_CUSTOM_CONFIG_GET_CHUNK, [board, &node, content](const QByteArray &) {
            node.firmware.hwConfCrc = 0x0badf00d;
            node.firmware.uuid = QByteArray::fromHex("111111111111111111111111");
            QTimer::singleShot(0, board, [board, &node, content] {
                board->dropConnection();
                // The next board answers as any board does.
                FakeBoardContent::install(node, content->descriptions, content->values, content->qmlHw,
                                          content->qmlApp, 0x0badf00d);
            });
            return FakeBoard::Reply{};
        });
        QSignalSpy loadDone(mRuxo.get(), &RuxoInterface::customConfigLoadDone);
        connectSession();
        QVERIFY(
            QTest::qWaitFor([&] { return mBoard->receivedCount(COMM_CUSTOM_CONFIG_GET_CHUNK) > 0; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !mRuxo->isPortConnected(); }, 5000));
        QVERIFY(!mRuxo->customConfigsLoaded());

        connectSession();
        QVERIFY(waitLoaded());
        // The reads that were broken off announce nothing, so the one signal comes from the second
        // connection.
        QCOMPARE(loadDone.size(), 1);
        QVERIFY(QDir(cacheDir(0x12345678)).entryList(QDir::Files).isEmpty());
        QCOMPARE(fileBytes(cacheDir(0x0badf00d) + "/qml_hw.bin"), mContent->qmlHw);
    }

    // The first board drops the link while the handshake probes the CAN
    // target remembered for it, and the tool is connected to another board
    // before the probe gives up: that board's pages are filed under its own
    // checksum, never under the first board's, and it gets its own
    // handshake.
    void contentIsFiledUnderTheBoardThatSentTheReply()
    {
        // The remembered entry is looked up by the board's own identifier, so it has to match the
        // one the fake board reports; it points the handshake to CAN node 7.
        const QString firstUuid = SignalWait::uuid2Str(mBoard->board().firmware.uuid, false).toUpper();
        {
            QSettings settings;
            settings.setValue(QStringLiteral("reconnectLastCan"), true);
            settings.beginWriteArray(QStringLiteral("lastFwUuids"), 1);
            settings.setArrayIndex(0);
            settings.setValue(QStringLiteral("uuidLocal"), firstUuid);
            settings.setValue(QStringLiteral("uuidCan"), QStringLiteral("AABBCCDDEEFF001122334455"));
            settings.setValue(QStringLiteral("canId"), 7);
            settings.endArray();
        }
        // The session from init() was made before these settings were written, so it is replaced
        // by one that starts with them in place.
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->deviceContent()->setReplyTimeoutMs(500);

        FakeBoard::Node &node = mBoard->board();
        FakeBoard *board = mBoard.get();
        RuxoInterface *ruxo = mRuxo.get();
        std::shared_ptr<FakeBoardContent> content = mContent;
        const quint16 port = mBoard->port();
        auto dropped = std::make_shared<bool>(false);
        mBoard->canNode(7).respond(
            COMM_GET_FW_VERSION, [board, &node, ruxo, content, port, dropped](const QByteArray &) {
                // std::exchange returns the old value while setting the flag: the first probe gets
                // false and goes on to schedule the drop, later probes get true and are left
                // unanswered. The flag is shared so that copies of the responder see the same
                // state.
                if (std::exchange(*dropped, true))
                    return FakeBoard::Reply{};
                QTimer::singleShot(0, board, [board, &node, ruxo, content, port] {
                    board->dropConnection();
                    node.firmware.hwConfCrc = 0x0badf00d;
                    node.firmware.uuid = QByteArray::fromHex("111111111111111111111111");
                    FakeBoardContent::install(node, content->descriptions, content->values, content->qmlHw,
                                              content->qmlApp, 0x0badf00d);
                    // The session is the timer's context, so the connection attempt is dropped if
                    // the session is gone by then.
                    QTimer::singleShot(300, ruxo,
                                       [ruxo, port] { ruxo->connectTcp(QStringLiteral("127.0.0.1"), port); });
                });
                return FakeBoard::Reply{};
            });
        connectSession();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Both conditions are needed: the identifier shows that the second board was
                // shaken hands with, and the other that its content has been read.
                return mRuxo->customConfigRxDone() && mRuxo->getConnectedUuid() == "111111111111111111111111";
            },
            15000));
        // A late write for the first board would need a moment to appear, so the folder is checked
        // after a short wait.
        QTest::qWait(200);
        QVERIFY(QDir(cacheDir(0x12345678)).entryList(QDir::Files).isEmpty());
        QCOMPARE(fileBytes(cacheDir(0x0badf00d) + "/qml_hw.bin"), mContent->qmlHw);
        QCOMPARE(mRuxo->getLastFwRxParams().hwConfCrc, quint32(0x0badf00d));
    }

    // A board drops the link right after its firmware was accepted, and the
    // tool is connected to the next board at once, before the session's
    // link timer looks again. Round after round, the next board's files go
    // under its own checksum, none under the first board's, and it gets a
    // handshake of its own.
    void reconnectingAtOnceFilesUnderTheNextBoard()
    {
        // The second board listens on a port of its own and both stay up, so the switch needs no
        // pause. Its hardware page differs from the first board's, which makes a page filed under
        // the wrong checksum visible by its content.
        FakeBoard next;
        QVERIFY(next.listen());
        const QByteArray nextHwQml = qCompress("import QtQuick\nItem { objectName: \"nextBoard\" }\n");
        next.board().firmware.uuid = QByteArray::fromHex("111111111111111111111111");
        FakeBoardContent::install(next.board(), mContent->descriptions, mContent->values, nextHwQml,
                                  qCompress(appQml), 0x0badf00d);

        // The first board drops as soon as its content is asked for.
        FakeBoard *first = mBoard.get();
        first->board().respond(COMM_CUSTOM_CONFIG_GET_CHUNK, [first](const QByteArray &) {
            QTimer::singleShot(0, first, [first] { first->dropConnection(); });
            return FakeBoard::Reply{};
        });
        // The next board is connected the moment the first one's link closes.
        bool armed = false;
        RuxoInterface *ruxo = mRuxo.get();
        const quint16 nextPort = next.port();
        connect(mRuxo->links(), &LinkManager::closed, ruxo, [&armed, ruxo, nextPort] {
            // The link also closes through disconnectPort() at the start of a round, while the
            // flag is still off, and that must not trigger a connection. Taking the flag down at
            // once gives one reconnection per round, and the zero timer starts it after the signal
            // has been handled.
            if (!std::exchange(armed, false))
                return;
            QTimer::singleShot(0, ruxo,
                               [ruxo, nextPort] { ruxo->connectTcp(QStringLiteral("127.0.0.1"), nextPort); });
        });
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);

        const QDir hwCache(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           QStringLiteral("/hw_cache"));
        for (int round = 0; round < 20; ++round) {
            const QByteArray context = "round " + QByteArray::number(round);
            mRuxo->disconnectPort();
            QVERIFY2(QTest::qWaitFor([&] { return !mRuxo->isPortConnected() && !mRuxo->fwRx(); }), context);
            // With the cache emptied, the next board's files must be fetched and written anew in
            // this round; files from the round before would make the checks pass on their own.
            // Removing a folder that does not exist succeeds, as in the first round.
            QVERIFY(QDir(hwCache).removeRecursively());
            // Armed after the disconnection has been waited for, so the next close is the first
            // board's drop.
            armed = true;
            connectSession();
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return mRuxo->customConfigRxDone() &&
                                    mRuxo->getConnectedUuid() == "111111111111111111111111";
                         },
                         10000),
                     context);
            QVERIFY2(QDir(cacheDir(0x12345678)).entryList(QDir::Files).isEmpty(), context);
            QVERIFY2(fileBytes(cacheDir(0x0badf00d) + "/qml_hw.bin") == nextHwQml, context);
            QCOMPARE(mRuxo->deviceContent()->qmlHw(), QString::fromUtf8(qUncompress(nextHwQml)));
            QCOMPARE(mRuxo->getLastFwRxParams().hwConfCrc, quint32(0x0badf00d));
            QCOMPARE(dialogs.size(), 0);
        }
    }

    void unansweredCustomConfigurationEndsTheReads()
    {
        mContent->descriptions.append(mContent->descriptions.first());
        mContent->values.append(mContent->values.first());
        mBoard->board().firmware.customConfigNum = 2;
        std::shared_ptr<FakeBoardContent> content = mContent;
        // The regular responder is kept before it is replaced, so that position 1 would be
        // answered normally if the session asked for it.
        FakeBoard::Responder chunks = mBoard->board().responders.value(COMM_CUSTOM_CONFIG_GET_CHUNK);
        mBoard->board().respond(COMM_CUSTOM_CONFIG_GET_CHUNK, [chunks](const QByteArray &request) {
            return request.at(1) == 0 ? FakeBoard::Reply{} : chunks(request);
        });
        connectSession();
        QVERIFY(waitLoaded());
        QVERIFY(!mRuxo->customConfigsLoaded());
        QCOMPARE(mRuxo->customConfigNum(), 0);
        // The command byte is followed by the position, so 5c01 would ask for the second
        // configuration. After the first has failed the session must not go on to it, and it
        // reports no configurations at all rather than a partial list.
        for (const QByteArray &payload : mBoard->received)
            QVERIFY(!payload.startsWith(QByteArray::fromHex("5c01")));
    }

    void oversizedAnnouncementIsIncomplete()
    {
        // One byte more than 16 MiB, 16777217 in all, still fits the signed 32-bit length field,
        // so the session sees a positive length and has to refuse it for its size.
        const qint32 tooLong = 16 * 1024 * 1024 + 1;
        mBoard->board().respond(COMM_CUSTOM_CONFIG_GET_CHUNK, [tooLong](const QByteArray &) {
            VByteArray reply;
            reply.vbAppendUint8(COMM_CUSTOM_CONFIG_GET_CHUNK);
            reply.vbAppendInt8(0);
            reply.vbAppendInt32(tooLong);
            reply.vbAppendInt32(0);
            reply.append(QByteArray(10, 'x'));
            return FakeBoard::Reply{{reply}};
        });
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        connectSession();
        QVERIFY(waitLoaded());
        // The reply is well formed and carries the 10 bytes first asked for, so the session gives
        // up because of the announced length, without a second request.
        QCOMPARE(mBoard->receivedCount(COMM_CUSTOM_CONFIG_GET_CHUNK), 1);
        QVERIFY(!mRuxo->customConfigsLoaded());
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().at(1).toString(),
                 QStringLiteral("Could not read custom config from hardware"));
    }

    void qmlFlagsWithoutLoadingStillAnnounceDone()
    {
        // Switched off before connecting, since the session decides during the reads. The board
        // still offers its pages, and whoever waits for qmlLoadDone must get it although nothing
        // was transferred.
        mRuxo->preferences()->setLoadQmlUiOnConnect(false);
        QSignalSpy qmlDone(mRuxo.get(), &RuxoInterface::qmlLoadDone);
        connectSession();
        QVERIFY(waitLoaded());
        QCOMPARE(qmlDone.size(), 1);
        QCOMPARE(mBoard->receivedCount(COMM_QML_UI_HW_GET), 0);
        QCOMPARE(mBoard->receivedCount(COMM_QML_UI_APP_GET), 0);
        QCOMPARE(mRuxo->deviceContent()->qmlAppCount(), 0);
    }

    void missingValuesAreAskedForOnceASecond()
    {
        auto *timer = mRuxo->findChild<QTimer *>(QStringLiteral("customConfigTimer"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 1000);
        // Stopped before the connection is made, so the requests counted below come from ticks the
        // test sends.
        timer->stop(); // the test ticks it
        mBoard->board().silence(COMM_CUSTOM_CONFIG_GET);
        connectSession();
        QVERIFY(waitLoaded());
        QCOMPARE(mRuxo->customConfig(0)->updateCnt(), 0);
        // The read sent after the description reached the board.
        QVERIFY(QTest::qWaitFor([&] { return mBoard->receivedCount(COMM_CUSTOM_CONFIG_GET) == 1; }));

        // The board answers now; the read still pending is given up.
        mContent = FakeBoardContent::install(mBoard->board(), mContent->descriptions, mContent->values,
                                             mContent->qmlHw, mContent->qmlApp, 0x12345678);
        // Calling the slot directly lets the pending read run out without waiting in real time.
        // The received list is cleared afterwards, so the count of 1 below belongs to the tick.
        for (int i = 0; i < 200; ++i)
            mRuxo->commands()->timerSlot();
        mBoard->received.clear();
        QMetaObject::invokeMethod(timer, "timeout");
        QTRY_COMPARE(mRuxo->customConfig(0)->getParamDouble(QStringLiteral("wifi_power")), 12.5);
        QCOMPARE(mBoard->receivedCount(COMM_CUSTOM_CONFIG_GET), 1);

        // Received: not asked for again.
        mBoard->received.clear();
        QMetaObject::invokeMethod(timer, "timeout");
        // A request takes a moment to reach the board, so a count taken right after the tick would
        // be 0 in either case.
        QTest::qWait(50);
        QCOMPARE(mBoard->receivedCount(COMM_CUSTOM_CONFIG_GET), 0);
    }

    void customWriteIsConfirmedByName()
    {
        connectSession();
        QVERIFY(waitLoaded());
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        ConfigParams *custom = mRuxo->customConfig(0);
        custom->updateParamDouble(QStringLiteral("wifi_power"), 7.0);
        mRuxo->commands()->customConfigSet(0, custom);
        QTRY_VERIFY(statusTexts(status).contains(QStringLiteral("Lantern Board write OK")));
        // The bytes the board stored are compared whole, so a change to another parameter or to
        // the order would be noticed too.
        QCOMPARE(mContent->values.first(), customValues(7.0));

        // A confirmation for a configuration the session does not hold.
        mBoard->sendPayload(QByteArray::fromHex("5f04"));
        QTRY_VERIFY(statusTexts(status).contains(QStringLiteral("Custom config 4 write OK")));
    }

    void valuesForUnknownPositionsAreIgnored()
    {
        connectSession();
        QVERIFY(waitLoaded());
        // The board's own values have to be in before the calls below, or a late reply could hide
        // a wrong change.
        QTRY_COMPARE(mRuxo->customConfig(0)->getParamDouble(QStringLiteral("wifi_power")), 12.5);
        QSignalSpy dialogs(mRuxo.get(), &RuxoInterface::messageDialog);
        QSignalSpy status(mRuxo.get(), &RuxoInterface::statusMessage);
        // Position 1 is one past the end and -1 lies below the start. The values are valid and
        // differ from 12.5, so if either were applied to the configuration held, it would show.
        mRuxo->customConfigRx(1, customValues(3.0));
        mRuxo->customConfigRx(-1, customValues(3.0));
        QCOMPARE(mRuxo->customConfig(0)->getParamDouble(QStringLiteral("wifi_power")), 12.5);
        QCOMPARE(dialogs.size() + status.size(), 0);
    }

    void disconnectingHidesTheBoardsContent()
    {
        connectSession();
        QVERIFY(waitLoaded());
        mRuxo->disconnectPort();
        // The link closes asynchronously, so the checks wait until the session has let go of the
        // firmware.
        QTRY_VERIFY(!mRuxo->fwRx());
        QCOMPARE(mRuxo->customConfigNum(), 0);
        QVERIFY(!mRuxo->customConfig(0));
        QVERIFY(!mRuxo->customConfigRxDone());
        QCOMPARE(mRuxo->deviceContent()->qmlHw(), QString());
        QCOMPARE(mRuxo->deviceContent()->qmlAppCount(), 0);
    }
};

// The test needs an event loop for its sockets and timers but no display. The class with Q_OBJECT
// is declared in this source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestDeviceContent)
#include "tst_devicecontent.moc"
