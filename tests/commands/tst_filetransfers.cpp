// The command layer's blocking transfers (files, crash dumps, bootloader
// memory) against the fake board's scripted file store and against the
// simulated controller. The waits run on a test clock: a wait ends by its
// time-out only when the test expires it, which it does whenever the board
// leaves a request unanswered.
#include "fakeboard.h"
#include "fakeboardfiles.h"
#include "testhome.h"

#include "commands/commands.h"
#include "links/linkmanager.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxolink.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// The first three arguments of the fileProgress signal; the fourth is not kept.
struct Progress
{
    int done;
    int total;
    double percentage;
};

// The offset, total and length of each write request the board received.
QList<QList<int>> writeRequests(const FakeBoard &board)
{
    QList<QList<int>> out;
    for (const QByteArray &payload : board.received) {
        if (payload.isEmpty() || quint8(payload.at(0)) != COMM_FILE_WRITE)
            continue;
        // Popping consumes the front of the payload, so the fields must be taken in their order:
        // path, offset, total. What remains then is the chunk itself, and its size is the length
        // recorded.
        VByteArray body(payload.mid(1));
        body.vbPopFrontString();
        const int offset = body.vbPopFrontInt32();
        const int total = body.vbPopFrontInt32();
        out.append({offset, total, int(body.size())});
    }
    return out;
}

// The requests of one command the board received, as payloads.
QList<QByteArray> requestsOf(const FakeBoard &board, int id)
{
    QList<QByteArray> out;
    for (const QByteArray &payload : board.received) {
        // The cast matters for ids above 127: where char is signed, a1 would compare as -95 and
        // never equal 161.
        if (!payload.isEmpty() && quint8(payload.at(0)) == id)
            out.append(payload);
    }
    return out;
}

// i * 7 alone repeats every 256 bytes, so the term i / 251 shifts the pattern slowly: byte 0 is 0
// but byte 256 is 1. Chunks put together in the wrong order or stored at a wrong offset therefore
// show up in a comparison.
QByteArray patterned(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

QStringList names(const QList<FILE_LIST_ENTRY> &entries)
{
    QStringList out;
    for (const FILE_LIST_ENTRY &entry : entries)
        out << entry.name;
    return out;
}

} // namespace

// Each test gets its own fake board, file store and connected RuxoInterface from init(). A test
// shapes the board's behaviour through the store, mostly with its alter hook, then makes a
// blocking call on mCommands and checks three things: the result, the requests the board received
// and the waits that were started.
class TestFileTransfers : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // init() builds these in dependency order and cleanup() takes them down from the other end.
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;
    std::shared_ptr<FakeBoardFiles> mFiles;
    // Borrowed from mRuxo, so it is valid only between init() and cleanup().
    Commands *mCommands = nullptr;
    // The time-out of every wait, in the order the waits started.
    QList<int> mWaits;

    // Leaves a request unanswered: its wait runs out.
    FakeBoard::Reply silent()
    {
        // Queued, so that the wait expires from the event loop once the board's handler has
        // returned, instead of in the middle of it. With mCommands as the context, the call is
        // dropped if the object is gone by then. The empty reply makes the board send nothing.
        QTimer::singleShot(0, mCommands, &Commands::expireWait);
        return {};
    }

    QList<Progress> progressOf(const QSignalSpy &spy) const
    {
        QList<Progress> out;
        for (const QList<QVariant> &args : spy)
            out.append({args.at(0).toInt(), args.at(1).toInt(), args.at(2).toDouble()});
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_filetransfers"));
        // Needed once per process, for the test that connects to the simulated controller.
        LinkManager::registerKind(Link::KindVirtual, &VirtualRuxoLink::create);
    }

    // The board must listen before its port can be asked for, and the file store is in place
    // before anything connects. The test clock comes last, after the firmware answer has arrived,
    // so the waits of connecting run on real timers and do not show up in mWaits.
    void init()
    {
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mFiles = FakeBoardFiles::install(mBoard->board());
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
        mCommands = mRuxo->commands();
        mWaits.clear();
        // The clock only writes down the time-out and starts no timer. From here on a wait ends by
        // an answer or by expireWait(); a request left unanswered without expiring it would block
        // the test.
        mCommands->setWaitClock([this](int timeoutMs) { mWaits.append(timeoutMs); });
    }

    void cleanup()
    {
        // The interface goes first, while the board it is connected to still exists.
        mRuxo.reset();
        mFiles.reset();
        mBoard.reset();
    }

    void writeGoesInAcknowledgedChunksWithProgress()
    {
        const QByteArray data = patterned(1000);
        QSignalSpy progress(mCommands, &Commands::fileProgress);

        QVERIFY(mCommands->fileBlockWrite(QStringLiteral("/a.bin"), data));

        // 1000 bytes are cut into chunks of 384, leaving 232 for the third. The total is repeated
        // in each request.
        QCOMPARE(writeRequests(*mBoard),
                 (QList<QList<int>>{{0, 1000, 384}, {384, 1000, 384}, {768, 1000, 232}}));
        QCOMPARE(mFiles->files.value(QStringLiteral("/a.bin")), data);
        const QList<Progress> seen = progressOf(progress);
        QCOMPARE(seen.size(), 2); // none after the last chunk
        QCOMPARE(seen.at(0).done, 384);
        QCOMPARE(seen.at(0).total, 1000);
        QCOMPARE(seen.at(0).percentage, 38.4);
        QCOMPARE(seen.at(1).done, 768);
        QCOMPARE(seen.at(1).percentage, 76.8);
        QVERIFY(!mCommands->lastWaitTimedOut());
    }

    // In both rows the refused chunk is expected to be sent once: a refusal is an answer, so it
    // ends the write, whereas silence would lead to a repeat.
    void writeFailsOnARefusedChunk_data()
    {
        QTest::addColumn<int>("refusedOffset");
        QTest::addColumn<bool>("duplicateAck");
        QTest::addColumn<int>("sendsOfRefused");
        QTest::newRow("second chunk refused") << 384 << false << 1;
        QTest::newRow("last chunk refused after a repeated acknowledgement") << 768 << true << 1;
    }

    void writeFailsOnARefusedChunk()
    {
        QFETCH(int, refusedOffset);
        QFETCH(bool, duplicateAck);
        QFETCH(int, sendsOfRefused);
        // The hook sees each request together with the answer the store would give, and what it
        // returns is sent instead. Returning the answer unchanged leaves the board's normal
        // behaviour.
        mFiles->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            const int offset = FakeBoardFiles::requestOffset(request);
            if (offset == refusedOffset)
                return FakeBoard::Reply{{FakeBoardFiles::writeReply(offset, false)}};
            // The chunk before the refused one is acknowledged twice: the
            // copy must not be taken for the refused chunk's answer.
            if (duplicateAck && offset == 384)
                return FakeBoard::Reply{{answer.payloads.first(), answer.payloads.first()}};
            return answer;
        };

        QVERIFY(!mCommands->fileBlockWrite(QStringLiteral("/a.bin"), patterned(1000)));

        int sends = 0;
        for (const QList<int> &request : writeRequests(*mBoard))
            sends += request.first() == refusedOffset ? 1 : 0;
        QCOMPARE(sends, sendsOfRefused);
        // Shows that the write ended on the refusal and not on an expired wait.
        QVERIFY(!mCommands->lastWaitTimedOut());
    }

    void listingComesInPagesAndIsSortedIgnoringCase()
    {
        // The store hands out one entry per page here, so three entries take three requests.
        mFiles->listings[QStringLiteral("/logs")] = {{QStringLiteral("b.txt"), false, 3},
                                                     {QStringLiteral("C.txt"), false, 4},
                                                     {QStringLiteral("a.TXT"), false, 5}};

        const QList<FILE_LIST_ENTRY> entries =
            mCommands->fileBlockListFolder(QStringLiteral("/logs")).entries;

        // Ignoring case matters for this result: in plain character order C.txt would come first,
        // as capitals sort before small letters.
        QCOMPARE(names(entries),
                 (QStringList{QStringLiteral("a.TXT"), QStringLiteral("b.txt"), QStringLiteral("C.txt")}));
        QCOMPARE(entries.at(2).size, 4);
        const QList<QByteArray> requests = requestsOf(*mBoard, COMM_FILE_LIST);
        QCOMPARE(requests.size(), 3);
        QStringList froms;
        for (const QByteArray &request : requests) {
            VByteArray body(request.mid(1));
            QCOMPARE(body.vbPopFrontString(), QStringLiteral("/logs"));
            froms << body.vbPopFrontString();
        }
        // A page is asked for by the last name received, beginning with an empty one. After a.TXT
        // the board reports no more, so no fourth request follows.
        QCOMPARE(froms, (QStringList{QString(), QStringLiteral("b.txt"), QStringLiteral("C.txt")}));
    }

    void listingKeepsWhatCameWhenAPageNeverAnswers()
    {
        mFiles->listings[QStringLiteral("/logs")] = {{QStringLiteral("b.txt"), false, 3},
                                                     {QStringLiteral("C.txt"), false, 4},
                                                     {QStringLiteral("a.TXT"), false, 5}};
        // The second page's first answer comes only after its wait ran out,
        // together with the answer to the repeat; the third never comes.
        int secondPageAsked = 0;
        mFiles->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            VByteArray body(request.mid(1));
            body.vbPopFrontString();
            const QString from = body.vbPopFrontString();
            // The counter is raised only when the name matches, so it counts requests for the
            // second page. The first of them gets its answer and an expired wait together, which
            // makes that answer a late one.
            if (from == QStringLiteral("b.txt") && ++secondPageAsked == 1) {
                QTimer::singleShot(0, mCommands, &Commands::expireWait);
                return answer;
            }
            return from == QStringLiteral("C.txt") ? silent() : answer;
        };

        // ignoreMessage also fails the test if the message does not come, so this checks the
        // warning as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not list files")));
        const Commands::FileListing listing = mCommands->fileBlockListFolder(QStringLiteral("/logs"));

        // C.txt appears once although its page was answered twice: the late copy must not be added
        // again. The listing is still sorted, and answered is false because the third page is
        // missing.
        QCOMPARE(names(listing.entries), (QStringList{QStringLiteral("b.txt"), QStringLiteral("C.txt")}));
        QVERIFY(!listing.answered);
        int thirdPageSends = 0;
        for (const QByteArray &request : requestsOf(*mBoard, COMM_FILE_LIST))
            thirdPageSends += request.contains("C.txt") ? 1 : 0;
        // Requests for the third page are the ones that name C.txt, and they are repeated up to
        // the limit before the listing gives up.
        QCOMPARE(thirdPageSends, Commands::fileMaxSends);
        QVERIFY(mCommands->lastWaitTimedOut());
        QCOMPARE(mWaits.last(), Commands::fileWaitMs);
    }

    // A board that keeps saying "more" is asked no further than the bound
    // on entries; a folder of exactly the bound is whole.
    void listingStopsAtTheBound_data()
    {
        QTest::addColumn<int>("given"); // entries of the folder, -1 for no end
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("cut");
        const int bound = int(Commands::maxListEntries);
        // Pages of 300.
        QTest::newRow("never ends") << -1 << (bound + 299) / 300 << true;
        QTest::newRow("one past the bound") << bound + 1 << (bound + 299) / 300 << true;
        QTest::newRow("ends at the bound") << bound << (bound + 299) / 300 << false;
    }
    void listingStopsAtTheBound()
    {
        QFETCH(int, given);
        QFETCH(int, requests);
        QFETCH(bool, cut);
        const QString folder = QStringLiteral("/log_can");
        mFiles->pageSize = 300;
        if (given < 0)
            mFiles->endless.insert(folder);
        // In reverse order: the listing is sorted after it came.
        for (int i = given - 1; i >= 0; --i)
            mFiles->listings[folder].append({FakeBoardFiles::endlessName(i), false, 10});

        const Commands::FileListing listing = mCommands->fileBlockListFolder(folder);

        QCOMPARE(listing.entries.size(), Commands::maxListEntries);
        // Because the folder is handed out from the highest number down, the entry that does not
        // fit is the lowest. With 1001 entries the listing therefore runs from 1 to 1000 after
        // sorting. The endless folder starts at 0.
        const int first = given < 0 ? 0 : given - int(Commands::maxListEntries);
        QCOMPARE(listing.entries.first().name, FakeBoardFiles::endlessName(first));
        QCOMPARE(listing.entries.last().name,
                 FakeBoardFiles::endlessName(first + Commands::maxListEntries - 1));
        QCOMPARE(listing.cut, cut);
        // Being cut is not a failure to answer: the board replied to each request, so the two
        // flags are reported separately.
        QVERIFY(listing.answered);
        QCOMPARE(requestsOf(*mBoard, COMM_FILE_LIST).size(), requests);
        QCOMPARE(
            mCommands->fileBlockError(),
            cut ? QStringLiteral("The card lists more entries than can be shown: only the first 1000 were "
                                 "read.")
                : QString());
        // QML reads the same.
        if (cut) {
            const QVariantMap map = mCommands->fileBlockListing(folder);
            QCOMPARE(map.value(QStringLiteral("entries")).toList().size(), Commands::maxListEntries);
            QVERIFY(map.value(QStringLiteral("ok")).toBool());
            QVERIFY(map.value(QStringLiteral("cut")).toBool());
        }
    }

    // "More" with an empty page would ask for the same page for ever: the
    // listing stops there, not answered whole. The board answers so only a
    // few times, then falls silent.
    void listingStopsWhenMoreBringsNothing()
    {
        int emptyPages = 0;
        mFiles->alter = [&](const QByteArray &request, const FakeBoard::Reply &) {
            VByteArray body(request.mid(1));
            body.vbPopFrontString();
            // An empty name marks the request for the first page, which brings one entry. Later
            // requests get the page that claims more but holds nothing.
            if (body.vbPopFrontString().isEmpty())
                return FakeBoard::Reply{
                    {FakeBoardFiles::listReply(true, {{QStringLiteral("a.csv"), false, 3}})}};
            return ++emptyPages > 5 ? silent() : FakeBoard::Reply{{FakeBoardFiles::listReply(true, {})}};
        };

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not list files")));
        const Commands::FileListing listing = mCommands->fileBlockListFolder(QStringLiteral("/logs"));

        QCOMPARE(listing.entries.size(), 1);
        QVERIFY(!listing.answered);
        QCOMPARE(mCommands->fileBlockError(), QStringLiteral("Could not read the card"));
        // One empty page is enough to stop; the limit of five above only keeps a listing that went
        // on from running for ever.
        QCOMPARE(emptyPages, 1);
    }

    void readGetsTheWholeFileOverALossyLink()
    {
        const QByteArray file = patterned(70001);
        // With chunks of 333 the file needs 210 full ones, 69930 bytes, and a last one of 71. The
        // last offset lies above 65535, so a position kept in 16 bits would fail here.
        mFiles->files[QStringLiteral("/big.bin")] = file;
        mFiles->readChunk = 333;
        bool droppedOnce = false;
        mFiles->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            const int offset = FakeBoardFiles::requestOffset(request);
            // 3330 and 6660 are multiples of 333, so reads do start at these offsets. The flag
            // lets the repeated request through; without it the same chunk would stay unanswered
            // until the read gave up.
            if (offset == 3330 && !droppedOnce) {
                droppedOnce = true;
                return silent();
            }
            // A reply that comes twice: the copy arrives while the next
            // chunk is awaited.
            if (offset == 6660)
                return FakeBoard::Reply{{answer.payloads.first(), answer.payloads.first()}};
            return answer;
        };
        QSignalSpy progress(mCommands, &Commands::fileProgress);

        const QByteArray read = mCommands->fileBlockRead(QStringLiteral("/big.bin"));

        QCOMPARE(read.size(), file.size());
        QVERIFY(read == file);
        QVERIFY(droppedOnce);
        QCOMPARE(progress.count(), 70001 / 333); // every chunk but the last
        QCOMPARE(progressOf(progress).last().done, 70001 / 333 * 333);
        QVERIFY(!mCommands->fileBlockDidCancel());
    }

    // A board that announces a file larger than is read from a controller,
    // or a size of 2 GiB and more (read as negative), is refused on its first
    // reply, keeping none of it, and the user is told which; one at the bound
    // is read. The board makes the content up as it goes (the first reply one
    // byte, each later one 9,900) and falls silent after five replies, so
    // that a read that went on would end by itself.
    void readRefusesAFileAnnouncedAboveTheBound_data()
    {
        // The column is an int like the size the reader gets, so the sizes from 2 GiB up are
        // written as unsigned and cast, and arrive as negative numbers.
        QTest::addColumn<int>("announced");
        QTest::addColumn<bool>("refused");
        QTest::newRow("2 GiB") << 0x7fffffff << true;
        QTest::newRow("a byte over the bound") << int(Commands::maxFileReadSize + 1) << true;
        QTest::newRow("at the bound") << int(Commands::maxFileReadSize) << false;
        QTest::newRow("2 GiB exactly") << int(0x80000000u) << true;
        QTest::newRow("4 GiB less a byte") << int(0xffffffffu) << true;
    }
    void readRefusesAFileAnnouncedAboveTheBound()
    {
        QFETCH(int, announced);
        QFETCH(bool, refused);
        mFiles->inflated[QStringLiteral("/log/ride.csv")] = {announced, 1, 9900, 5};
        // After its five replies the store returns nothing. The wait is then expired by hand, as
        // the test clock would never end it.
        mFiles->alter = [this](const QByteArray &, const FakeBoard::Reply &answer) {
            return answer.payloads.isEmpty() ? silent() : answer;
        };
        QSignalSpy frames(mBoard.get(), &FakeBoard::dataToSend);
        QSignalSpy progress(mCommands, &Commands::fileProgress);
        // A read let through stops at its first progress.
        connect(mCommands, &Commands::fileProgress, this, [this](int done) {
            if (done > 0)
                mCommands->fileBlockCancel();
        });

        if (refused)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not read file")));
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral("^Could not read file")));
        QVERIFY(mCommands->fileBlockRead(QStringLiteral("/log/ride.csv")).isEmpty());

        // 0a is the payload length: the ten bytes from 8d to 78 are the command id, offset 0, the
        // announced size and the single byte of content.
        if (announced == 0x7fffffff) {
            // The reply the hostile board sent, byte for byte.
            QCOMPARE(frames.last().at(0).toByteArray().toHex(' '),
                     QByteArray("02 0a 8d 00 00 00 00 7f ff ff ff 78 6c d0 03"));
        }
        if (refused) {
            // One request and no progress show that the size is judged on the first reply, before
            // its content is counted and without asking again.
            QCOMPARE(requestsOf(*mBoard, COMM_FILE_READ).size(), 1);
            QCOMPARE(progress.count(), 0);
            QVERIFY(!mCommands->fileBlockDidCancel());
            // A negative size cannot be given in MB and gets a message of its own. Other sizes are
            // rounded up to whole MB, so 0x7fffffff bytes read as 2048 MB.
            QCOMPARE(mCommands->fileBlockError(),
                     announced < 0
                         ? QStringLiteral("ride.csv: the board gave an impossible size.")
                         : QStringLiteral("ride.csv is too large to read: the board gives its size as %1 MB, "
                                          "and at most 64 MB are read from a board.")
                               .arg(std::ceil(announced / 1048576.0)));
        } else {
            // Its first chunk was kept and counted (the test cancels there).
            QCOMPARE(progress.first().at(0).toInt(), 1);
            QCOMPARE(progress.first().at(1).toInt(), announced);
            QVERIFY(mCommands->fileBlockDidCancel());
            // Cancelling is the user's choice and leaves no error text.
            QCOMPARE(mCommands->fileBlockError(), QString());
        }
    }

    void readFailsOnAnEmptyChunkBeforeTheEnd()
    {
        mFiles->files[QStringLiteral("/a.bin")] = patterned(1000);
        // The first reply brings 400 bytes, so 400 is where the second request starts. An empty
        // chunk there moves the position no further, and a read that accepted it would ask for
        // offset 400 again and again.
        mFiles->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            const int offset = FakeBoardFiles::requestOffset(request);
            return offset == 400 ? FakeBoard::Reply{{FakeBoardFiles::readReply(400, 1000, {})}} : answer;
        };

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not read file")));
        QVERIFY(mCommands->fileBlockRead(QStringLiteral("/a.bin")).isEmpty());

        // It failed on the answer, without waiting out any time-out.
        QCOMPARE(requestsOf(*mBoard, COMM_FILE_READ).size(), 2);
        QVERIFY(!mCommands->lastWaitTimedOut());
    }

    // The link closes while a chunk is awaited: the transfer ends at once,
    // asking nothing again.
    void transferEndsWhenTheLinkCloses_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("read") << false;
        QTest::newRow("write") << true;
    }
    void transferEndsWhenTheLinkCloses()
    {
        QFETCH(bool, write);
        mFiles->files[QStringLiteral("/a.bin")] = patterned(4000);
        bool dropped = false;
        int waitsAfterDrop = 0;
        mFiles->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            // Lets the transfer get going before the link drops. A read asks at 0 and 400 and is
            // cut off at 800; a write, in chunks of 384, passes 0, 384 and 768 and is cut off at
            // 1152.
            if (FakeBoardFiles::requestOffset(request) < 800)
                return answer;
            dropped = true;
            // Queued so that the connection drops after this hook has returned, while the transfer
            // is waiting for the chunk.
            QTimer::singleShot(0, mBoard.get(), [this] { mBoard->dropConnection(); });
            // A wait still running a second later runs out, as its timer would.
            QTimer::singleShot(1000, mCommands, &Commands::expireWait);
            return FakeBoard::Reply{};
        };
        // Were a wait to start after the drop, it would run out at once.
        mCommands->setWaitClock([&](int) {
            if (dropped) {
                ++waitsAfterDrop;
                QTimer::singleShot(0, mCommands, &Commands::expireWait);
            }
        });

        if (write)
            QVERIFY(!mCommands->fileBlockWrite(QStringLiteral("/b.bin"), patterned(4000)));
        else
            QVERIFY(mCommands->fileBlockRead(QStringLiteral("/a.bin")).isEmpty());
        QVERIFY(dropped);
        QCOMPARE(waitsAfterDrop, 0);
        QVERIFY(!mRuxo->isPortConnected());
    }

    // The first reply gives a size of 0, which already completes the read. The result looks the
    // same as that of a failure, so the test also checks that nothing was cancelled and that no
    // second request went out.
    void readOfAnEmptyFileEndsAtOnce()
    {
        mFiles->files[QStringLiteral("/empty")] = QByteArray();
        QSignalSpy progress(mCommands, &Commands::fileProgress);
        QVERIFY(mCommands->fileBlockRead(QStringLiteral("/empty")).isEmpty());
        QCOMPARE(progress.count(), 0);
        QVERIFY(!mCommands->fileBlockDidCancel());
        QCOMPARE(requestsOf(*mBoard, COMM_FILE_READ).size(), 1);
    }

    void cancelEndsAReadAndIsRememberedUntilTheNextOperation()
    {
        mFiles->files[QStringLiteral("/a.bin")] = patterned(4000);
        QSignalSpy progress(mCommands, &Commands::fileProgress);
        connect(mCommands, &Commands::fileProgress, this, [&](int done) {
            // 400 is the position after the first chunk, so the cancel arrives from inside the
            // progress signal while the read is still on the stack.
            if (done == 400)
                mCommands->fileBlockCancel();
        });

        QVERIFY(mCommands->fileBlockRead(QStringLiteral("/a.bin")).isEmpty());

        QVERIFY(mCommands->fileBlockDidCancel());
        // The first signal reports the 400 bytes and the second sets everything back to zero, so
        // that a progress display does not stay where the read was cancelled.
        QCOMPARE(progress.count(), 2);
        QCOMPARE(progress.at(1), (QList<QVariant>{0, 0, 0.0, 0.0}));
        QCOMPARE(mCommands->getFilePercentage(), 0.0);
        QCOMPARE(mCommands->getFileSpeed(), 0.0);
        QCOMPARE(requestsOf(*mBoard, COMM_FILE_READ).size(), 1);

        // Any later operation would do: starting one clears the memory of the cancel.
        QVERIFY(mCommands->fileBlockMkdir(QStringLiteral("/x")));
        QVERIFY(!mCommands->fileBlockDidCancel());
    }

    // A listing or read asked for while a read runs is refused without
    // asking the board, and says why it brought nothing.
    void aSecondBlockingOperationIsRefusedWhileOneRuns()
    {
        mFiles->files[QStringLiteral("/a.bin")] = patterned(1000);
        mFiles->listings[QStringLiteral("/")] = {{QStringLiteral("a.bin"), false, 1000}};
        // The starting values differ from the expected ones, so a nested call that never ran
        // cannot pass for one that was refused.
        Commands::FileListing nested;
        nested.answered = true;
        QString nestedListWhy = QStringLiteral("not run");
        QByteArray nestedRead("not run");
        QString nestedReadWhy = QStringLiteral("not run");
        int nestedWrite = -1;
        connect(mCommands, &Commands::fileProgress, this, [&](int done) {
            // Runs inside the progress signal, that is, in the middle of the outer read. The error
            // text is taken right after each call, because the next operation replaces it.
            if (done == 400) {
                nested = mCommands->fileBlockListFolder(QStringLiteral("/"));
                nestedListWhy = mCommands->fileBlockError();
                nestedRead = mCommands->fileBlockRead(QStringLiteral("/a.bin"));
                nestedReadWhy = mCommands->fileBlockError();
                nestedWrite = mCommands->bmWriteMemWait(0, QByteArray(4, 'x'), 100);
            }
        });

        QCOMPARE(mCommands->fileBlockRead(QStringLiteral("/a.bin")),
                 mFiles->files.value(QStringLiteral("/a.bin")));

        QVERIFY(nested.entries.isEmpty());
        QVERIFY(!nested.answered);
        QVERIFY(nestedRead.isEmpty());
        const QString busy = QStringLiteral("Another card transfer is running.");
        QCOMPARE(nestedListWhy, busy);
        QCOMPARE(nestedReadWhy, busy);
        QCOMPARE(nestedWrite, Commands::bmWriteNoAnswer);
        QCOMPARE(mBoard->receivedCount(COMM_FILE_LIST), 0);
        // These are the outer read's own requests, at 0, 400 and 800 for 1000 bytes. The nested
        // read added none.
        QCOMPARE(mBoard->receivedCount(COMM_FILE_READ), 3);
        QCOMPARE(mBoard->receivedCount(COMM_BM_WRITE_FLASH), 0);
        // The refused operations left the read's waits alone.
        QCOMPARE(mWaits.size(), 3);
    }

    void crashDumpComesInChunks()
    {
        mFiles->dump = patterned(1000);
        QSignalSpy progress(mCommands, &Commands::fileProgress);
        // Starts at a value other than 0, so the check below proves that the call wrote its
        // result.
        int res = 7;
        QString sha;

        const QByteArray dump = mCommands->crashDumpBlockRead(&res, &sha, 0);

        QCOMPARE(dump, mFiles->dump);
        QCOMPARE(res, 0);
        QCOMPARE(sha, QStringLiteral("0123abcd"));
        QList<QByteArray> chunkRequests;
        for (const QByteArray &request : requestsOf(*mBoard, COMM_CRASH_DUMP)) {
            // The second byte is the kind of request; 1 reads a chunk, so this leaves out the info
            // request that comes first.
            if (request.at(1) == 1)
                chunkRequests << request;
        }
        QCOMPARE(chunkRequests.size(), 3);
        // Offset 400 is 00 00 01 90, and the following chunk starts at 800, 00 00 03 20.
        QCOMPARE(chunkRequests.at(1).toHex(' '), QByteArray("a1 01 00 00 01 90 00 00 00"));
        QCOMPARE(chunkRequests.at(2).mid(2, 4).toHex(), QByteArray("00000320"));
        QList<double> percentages;
        for (const Progress &p : progressOf(progress))
            percentages << p.percentage;
        // Unlike file transfers, which report nothing after the last chunk, a crash dump also
        // reports 100 percent. The chunks are 400, 400 and 200 bytes.
        QCOMPARE(percentages, (QList<double>{40, 80, 100}));
        QCOMPARE(mWaits, (QList<int>{Commands::crashInfoWaitMs, 2000, 2000, 2000}));
    }

    void crashDumpThatStallsFails()
    {
        mFiles->dump = patterned(1000);
        mFiles->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            // Matches the read request for offset 400, which is 0x190, and leaves it unanswered
            // each time it is repeated.
            const bool chunkAt400 =
                request.at(1) == 1 && request.mid(2, 4) == QByteArray::fromHex("00000190");
            return chunkAt400 ? silent() : answer;
        };
        int res = 0;

        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^crash dump: stalled at offset 400")));
        QVERIFY(mCommands->crashDumpBlockRead(&res, nullptr, 0).isEmpty());

        QCOMPARE(res, -1);
        // One wait for the info, one for the chunk at 0, then four for the chunk at 400: the first
        // request and three repeats.
        QCOMPARE(mWaits, (QList<int>{3000, 2000, 2000, 2000, 2000, 2000}));
        int sendsAt400 = 0;
        for (const QByteArray &request : requestsOf(*mBoard, COMM_CRASH_DUMP))
            sendsAt400 += request.startsWith(QByteArray::fromHex("a10100000190")) ? 1 : 0;
        QCOMPARE(sendsAt400, 4);
        QVERIFY(mCommands->lastWaitTimedOut());
    }

    void crashDumpAboveTheLimitIsRefusedBeforeReading()
    {
        mFiles->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            // Replaces just the info reply; chunk requests would still be answered, so a read that
            // went on would be seen in the request count.
            if (request.at(1) != 0)
                return answer;
            VByteArray info;
            info.vbAppendUint8(COMM_CRASH_DUMP);
            info.vbAppendUint8(0);
            info.vbAppendInt16(0);
            // One byte more than allowed, the smallest size that must be refused.
            info.vbAppendUint32(quint32(Commands::maxCrashDumpSize + 1));
            info.vbAppendUint32(0);
            return FakeBoard::Reply{{info}};
        };
        int res = 0;
        QVERIFY(mCommands->crashDumpBlockRead(&res, nullptr, 0).isEmpty());
        QCOMPARE(res, -1);
        QCOMPARE(requestsOf(*mBoard, COMM_CRASH_DUMP).size(), 1);
    }

    void bootloaderMemoryWaits()
    {
        // Leaves the write without an answer: the call returns -10 after a single wait of the 700
        // ms it was given, with no repeat.
        mBoard->board().respond(COMM_BM_WRITE_FLASH, [this](const QByteArray &) { return silent(); });
        QCOMPARE(mCommands->bmWriteMemWait(0x1000, QByteArray(8, 'x'), 700), -10);
        QVERIFY(mCommands->lastWaitTimedOut());
        QCOMPARE(mWaits, QList<int>{700});

        // A read answered with an error code brings no memory.
        VByteArray refused;
        refused.vbAppendUint8(COMM_BM_MEM_READ);
        // The reply holds a 16-bit result code before the memory. With -2 the bytes behind it must
        // be dropped, while 0 below lets them through.
        refused.vbAppendInt16(-2);
        refused.append("junk");
        mBoard->board().answer(COMM_BM_MEM_READ, refused);
        QVERIFY(mCommands->bmReadMemWait(0x1000, 4, 700).isEmpty());
        // An empty result alone does not tell a refusal from silence; lastWaitTimedOut() does.
        QVERIFY(!mCommands->lastWaitTimedOut());

        VByteArray memory;
        memory.vbAppendUint8(COMM_BM_MEM_READ);
        memory.vbAppendInt16(0);
        memory.append("abcd");
        mBoard->board().answer(COMM_BM_MEM_READ, memory);
        QCOMPARE(mCommands->bmReadMemWait(0x1000, 4, 700), QByteArray("abcd"));
    }

    // The simulated controller's file store, on real timers.
    void simulatedControllerStoresFiles()
    {
        // A separate interface with its own Commands, so the test clock set in init() does not
        // apply to it and waits can run out by themselves.
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectVirtual();
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 3000));
        Commands *commands = ruxo.commands();
        const QByteArray data = patterned(5000);

        QVERIFY(commands->fileBlockMkdir(QStringLiteral("/logs")));
        QVERIFY(commands->fileBlockWrite(QStringLiteral("/logs/ride.csv"), data));
        QVERIFY(commands->fileBlockWrite(QStringLiteral("/logs/Alpha.txt"), "hello"));
        // No folder was made for this path, yet sub must then appear in the listing of /logs as a
        // directory.
        QVERIFY(commands->fileBlockWrite(QStringLiteral("/logs/sub/x"), "x"));
        QCOMPARE(commands->fileBlockRead(QStringLiteral("/logs/ride.csv")), data);

        const Commands::FileListing listing = commands->fileBlockListFolder(QStringLiteral("/logs"));
        QVERIFY(listing.answered);
        const QList<FILE_LIST_ENTRY> &entries = listing.entries;
        QCOMPARE(names(entries), (QStringList{QStringLiteral("Alpha.txt"), QStringLiteral("ride.csv"),
                                              QStringLiteral("sub")}));
        QVERIFY(entries.at(2).isDir);
        QCOMPARE(entries.at(1).size, 5000);

        QVERIFY(commands->fileBlockRemove(QStringLiteral("/logs/ride.csv")));
        // The second removal must fail, as the file is already gone. The board answers it all the
        // same, which is why no wait has timed out at the end.
        QVERIFY(!commands->fileBlockRemove(QStringLiteral("/logs/ride.csv")));
        QCOMPARE(names(commands->fileBlockListFolder(QStringLiteral("/logs")).entries),
                 (QStringList{QStringLiteral("Alpha.txt"), QStringLiteral("sub")}));
        QVERIFY(!commands->lastWaitTimedOut());
    }
};

// The event loop is needed for sockets and timers, but no window is, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestFileTransfers)
#include "tst_filetransfers.moc"
