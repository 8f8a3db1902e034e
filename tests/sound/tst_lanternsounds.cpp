// The bridge board's card against the fake board: a file store on the board
// itself and another controller behind it on the CAN bus, with forwarding to
// that controller on. Listing, uploading and the REPL lines all reach the
// board itself, and forwarding is back afterwards without a new handshake.
#include "fakeboard.h"
#include "fakeboardfiles.h"
#include "testhome.h"

#include "commands/commands.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "sound/lanternsounds.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString nothingMessage =
    QStringLiteral("Nothing on the card under sounds/ or tunes/ -- or no card, or not a Lantern.");

// The innermost command id of a payload, and how many CAN hops wrap it.
int innermost(const QByteArray &payload, int *hops)
{
    // Each hop takes two bytes, the forward command and the controller id. The bytes
    // {COMM_FORWARD_CAN, 7, COMM_FILE_LIST} give one hop and COMM_FILE_LIST. A payload that is
    // empty or ends right after a hop gives -1.
    int at = 0;
    *hops = 0;
    while (payload.size() > at + 1 && quint8(payload.at(at)) == COMM_FORWARD_CAN) {
        at += 2;
        ++*hops;
    }
    return payload.size() > at ? quint8(payload.at(at)) : -1;
}

} // namespace

// Each test runs one LanternSounds operation over a real local TCP session to the fake board, with
// forwarding to controller 7 switched on. Both the board and the controller have a file store, so
// a request that went to the wrong one is noticed. The board records the payloads it receives;
// mFrom marks where the operation's own begin, and sentToTheBoard() reduces them to command ids.
// Most tests end by checking that forwarding is on again.
class TestLanternSounds : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;
    // The board's own store, the one that the operations should reach.
    std::shared_ptr<FakeBoardFiles> mCard;
    // The store of controller 7, which should stay untouched.
    std::shared_ptr<FakeBoardFiles> mNodeFiles;
    std::unique_ptr<LanternSounds> mSounds;
    qsizetype mFrom = 0; // the first payload of the operation under test

    // Counts over everything received since the board was created, forwarded requests included, so
    // a new handshake with either the board or the controller raises it.
    int versionRequests() const
    {
        int n = 0;
        for (const QByteArray &p : mBoard->received) {
            int hops = 0;
            n += innermost(p, &hops) == COMM_GET_FW_VERSION ? 1 : 0;
        }
        return n;
    }

    // The ids the operation sent, each checked to reach the board itself.
    QList<int> sentToTheBoard() const
    {
        // One payload wrapped for the CAN bus turns the whole result into {-1}, so a comparison
        // with the expected ids fails however many others were right.
        QList<int> ids;
        for (qsizetype i = mFrom; i < mBoard->received.size(); ++i) {
            int hops = 0;
            const int id = innermost(mBoard->received.at(i), &hops);
            if (id == COMM_GET_FW_VERSION || id == COMM_GET_VALUES || id == COMM_GET_VALUES_SETUP)
                continue; // the session's own polling
            if (hops != 0)
                return {-1};
            ids << id;
        }
        return ids;
    }

private Q_SLOTS:
    // Set up once and kept for all tests, while init() builds a new board and session for each
    // one.
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_lanternsounds")); }

    // Qt Test calls this before every test and every data row. The order matters: the stores are
    // installed before the session connects, and forwarding is switched on only after the first
    // handshake.
    void init()
    {
        mBoard = std::make_unique<FakeBoard>();
        mCard = FakeBoardFiles::install(mBoard->board());
        mNodeFiles = FakeBoardFiles::install(mBoard->canNode(7));
        // A file that exists only behind the board. If a listing were forwarded, this name would
        // turn up in the result.
        mNodeFiles->listings[QStringLiteral("sounds")] = {{QStringLiteral("wrong.brdaudio"), false, 30}};
        QVERIFY(mBoard->listen());
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mRuxo->fwRx(), 5000);
        // Forwarding to the controller behind the board, handshake done.
        QVERIFY(mRuxo->commands()->setSendCan(true, 7));
        // Asking for a second version request as well keeps fwRx() from passing on the first
        // handshake alone.
        QTRY_VERIFY_WITH_TIMEOUT(versionRequests() >= 2 && mRuxo->fwRx(), 5000);
        // Lets late handshake traffic arrive before mFrom is taken, so it is not counted as part
        // of the operation.
        QTest::qWait(100);
        mSounds = std::make_unique<LanternSounds>();
        mSounds->setRuxo(mRuxo.get());
        mFrom = mBoard->received.size();
    }

    void cleanup()
    {
        // Users go before what they use: mSounds was given a plain pointer to mRuxo, and mRuxo is
        // connected to mBoard.
        mSounds.reset();
        mRuxo.reset();
        mBoard.reset();
    }

    void listing_data()
    {
        QTest::addColumn<QList<FILE_LIST_ENTRY>>("sounds");
        QTest::addColumn<QList<FILE_LIST_ENTRY>>("tunes");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("error");
        using E = FILE_LIST_ENTRY;
        // Files without a matching extension are left out, here notes.txt, and an empty sounds
        // folder is no error as long as tunes has something.
        QTest::newRow("tunes only") << QList<E>{}
                                    << QList<E>{{"notes.txt", false, 4}, {"a.brdtune", false, 10}}
                                    << QStringList{"tunes/a.brdtune"} << QString();
        QTest::newRow("both empty") << QList<E>{} << QList<E>{} << QStringList{} << nothingMessage;
        // Extensions match in any case and names keep their own. A folder is dropped even when its
        // name ends in .brdaudio, and so are ".." and a name with a path in it. Sounds come before
        // tunes.
        QTest::newRow("case, folders and names")
            << QList<E>{{"BELL.BRDAUDIO", false, 21},
                        {"old.brdaudio", true, 0},
                        {"..", false, 1},
                        {"x/../y.brdaudio", false, 1},
                        {"door.brdaudio", false, 40}}
            << QList<E>{{"march.BrdTune", false, 9}}
            << QStringList{"sounds/BELL.BRDAUDIO", "sounds/door.brdaudio", "tunes/march.BrdTune"}
            << QString();
    }

    void listing()
    {
        QFETCH(QList<FILE_LIST_ENTRY>, sounds);
        QFETCH(QList<FILE_LIST_ENTRY>, tunes);
        QFETCH(QStringList, listed);
        QFETCH(QString, error);
        // For an empty column nothing is set on the card, so that folder has no listing at all.
        if (!sounds.isEmpty())
            mCard->listings[QStringLiteral("sounds")] = sounds;
        if (!tunes.isEmpty())
            mCard->listings[QStringLiteral("tunes")] = tunes;
        // Larger than any row's folder, so one page answers each folder and exactly two list
        // requests are expected below.
        mCard->pageSize = 10;
        const int versions = versionRequests();
        QSignalSpy errors(mSounds.get(), &LanternSounds::error);
        QCOMPARE(mSounds->list(), listed);
        QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(errors.first().at(0).toString(), error);
        QCOMPARE(sentToTheBoard(), (QList<int>{COMM_FILE_LIST, COMM_FILE_LIST}));
        // Forwarding is back, and the session did not shake hands again.
        QVERIFY(mRuxo->commands()->getSendCan());
        QCOMPARE(mRuxo->commands()->getCanSendId(), 7);
        // Gives an unwanted handshake time to reach the board before the requests are counted
        // again.
        QTest::qWait(200);
        QCOMPARE(versionRequests(), versions);
        QVERIFY(mRuxo->fwRx());
    }

    // A board that does not answer the listing is not said to hold nothing.
    void listingWithoutAnAnswerSaysSo()
    {
        mCard->listings[QStringLiteral("sounds")] = {{QStringLiteral("bell.brdaudio"), false, 21}};
        // An empty reply means the board stays silent. Only list requests are affected; other
        // commands still get their normal answer.
        mCard->alter = [](const QByteArray &request, const FakeBoard::Reply &answer) {
            return quint8(request.at(0)) == COMM_FILE_LIST ? FakeBoard::Reply{} : answer;
        };
        QSignalSpy errors(mSounds.get(), &LanternSounds::error);
        QCOMPARE(mSounds->list(), QStringList());
        QCOMPARE(errors.size(), 1);
        // Must differ from nothingMessage, although the returned list is empty in both cases.
        QCOMPARE(errors.first().at(0).toString(),
                 QStringLiteral("Could not read the Lantern's card: the board did not answer."));
        QVERIFY(mRuxo->commands()->getSendCan());
    }

    // A card listing more than is read: the first thousand entries of the
    // two folders together are read, and the status says the list is cut.
    void listingOfMoreThanIsReadSaysSo()
    {
        QList<FILE_LIST_ENTRY> sounds;
        // Four-digit padding makes the names sort in numeric order, so entry 1000 is s0999.
        for (int i = 0; i < 1200; ++i)
            sounds.append({QStringLiteral("s%1.brdaudio").arg(i, 4, 10, QLatin1Char('0')), false, 30});
        mCard->listings[QStringLiteral("sounds")] = sounds;
        mCard->listings[QStringLiteral("tunes")] = {{QStringLiteral("a.brdtune"), false, 10}};
        mCard->pageSize = 300;
        QSignalSpy errors(mSounds.get(), &LanternSounds::error);
        QSignalSpy status(mSounds.get(), &LanternSounds::status);

        const QStringList listed = mSounds->list();

        QCOMPARE(listed.size(), 1000);
        QCOMPARE(listed.first(), QStringLiteral("sounds/s0000.brdaudio"));
        QCOMPARE(listed.last(), QStringLiteral("sounds/s0999.brdaudio"));
        QCOMPARE(errors.size(), 0);
        // A cut listing is still a usable result, so it is told through status and not through
        // error.
        QCOMPARE(status.size(), 1);
        QCOMPARE(
            status.first().at(0).toString(),
            QStringLiteral("The card lists more entries than can be shown: only the first 1000 were read."));
        // With 300 entries a page, three requests give 900 and the fourth passes the limit of
        // 1000. The tunes folder is then not asked for, or there would be a fifth request.
        QCOMPARE(sentToTheBoard(), QList<int>(4, COMM_FILE_LIST));
        QVERIFY(mRuxo->commands()->getSendCan());
    }
    void upload_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("onCard");
        // The extension alone picks the folder, in any case: .brdaudio goes to sounds/, everything
        // else to tunes/, whether it is a tune or not. The name is kept as it is.
        QTest::newRow("clip") << "bell.brdaudio"
                              << "sounds/bell.brdaudio";
        QTest::newRow("clip, capitals") << "BELL.BrdAudio"
                                        << "sounds/BELL.BrdAudio";
        QTest::newRow("tune") << "march.brdtune"
                              << "tunes/march.brdtune";
        QTest::newRow("anything else") << "notes.txt"
                                       << "tunes/notes.txt";
    }

    void upload()
    {
        QFETCH(QString, name);
        QFETCH(QString, onCard);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The explicit length of 6 covers the four letters and the two bytes after them; with the
        // filler the file has 606 bytes.
        const QByteArray bytes = QByteArray("BRDA\x01\x0b", 6) + QByteArray(600, 'x');
        f.write(bytes);
        f.close();
        QSignalSpy status(mSounds.get(), &LanternSounds::status);
        QVERIFY(mSounds->upload(QUrl::fromLocalFile(path).toString()));
        QCOMPARE(mCard->files.value(onCard), bytes);
        // Only listings were set for the controller, so any file here would have come from a
        // forwarded write.
        QVERIFY(mNodeFiles->files.isEmpty());
        // Only the last status is compared, which leaves room for others during the transfer.
        QCOMPARE(status.last().at(0).toString(), "Saved " + name + " to the Lantern's card.");
        const QList<int> ids = sentToTheBoard();
        QVERIFY(!ids.isEmpty());
        // The folder is created before anything is written into it. How many writes follow is left
        // open; the check for -1 only makes sure none of them was forwarded.
        QCOMPARE(ids.first(), int(COMM_FILE_MKDIR));
        QVERIFY(!ids.contains(-1));
        QVERIFY(mRuxo->commands()->getSendCan());
    }

    void uploadFailures()
    {
        QSignalSpy errors(mSounds.get(), &LanternSounds::error);
        // upload() takes a plain path as well as a file URL. A file that cannot be opened is
        // reported with the path as it was given.
        QVERIFY(!mSounds->upload("/no/such/file.brdaudio"));
        QCOMPARE(errors.last().at(0).toString(), QString("Could not open /no/such/file.brdaudio."));

        // The board refuses every block.
        QTemporaryDir dir;
        QFile f(dir.filePath("bell.brdaudio"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
        f.close();
        mCard->alter = [](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (quint8(request.at(0)) != COMM_FILE_WRITE)
                return answer;
            // The refusal carries the offset of the block it answers, so it is a valid reply to
            // that very request and not a missing answer.
            return FakeBoard::Reply{
                {FakeBoardFiles::writeReply(FakeBoardFiles::requestOffset(request), false)}};
        };
        QVERIFY(!mSounds->upload(f.fileName()));
        QCOMPARE(errors.last().at(0).toString(),
                 QString("Could not write bell.brdaudio to the Lantern's card."));
        // Forwarding has to come back after a failed transfer too.
        QVERIFY(mRuxo->commands()->getSendCan());
    }

    void playSendsCleanedLinesApart()
    {
        QSignalSpy status(mSounds.get(), &LanternSounds::status);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals;
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&](const QByteArray &p) {
            // Looks at the first byte only, so a line wrapped for the CAN bus would not be
            // counted.
            if (!p.isEmpty() && quint8(p.at(0)) == COMM_LISP_REPL_CMD)
                arrivals << clock.elapsed();
        });
        // Backslashes become slashes and the quote is removed; left in, it would end the string
        // inside the command sent to the board. The status names only the last part of the path.
        mSounds->play(QStringLiteral("sounds\\we\"ird\\BELL.BRDAUDIO"));
        QCOMPARE(status.last().at(0).toString(), QString("Playing BELL.BRDAUDIO on the Lantern."));
        QTRY_COMPARE(mBoard->replCommands().size(), 2);
        // The same call goes out in two spellings, the Lisp form first. The .brdaudio extension
        // selects the audio call, whereas the tune further down gets tone-seq-play.
        QCOMPARE(mBoard->replCommands(),
                 (QStringList{"(tone-seq-play-audio \"sounds/weird/BELL.BRDAUDIO\")",
                              "tone_seq_play_audio(\"sounds/weird/BELL.BRDAUDIO\")"}));
        QCOMPARE(arrivals.size(), 2);
        // A lower bound only: the second line must wait for at least this many milliseconds after
        // the first.
        QVERIFY2(arrivals.at(1) - arrivals.at(0) >= 550,
                 qPrintable(QString::number(arrivals.at(1) - arrivals.at(0))));
        QCOMPARE(sentToTheBoard(), (QList<int>{COMM_LISP_REPL_CMD, COMM_LISP_REPL_CMD}));
        QVERIFY(mRuxo->commands()->getSendCan());

        mFrom = mBoard->received.size();
        mSounds->play(QStringLiteral("tunes/march.brdtune"));
        QTRY_COMPARE(mBoard->replCommands().size(), 4);
        // The list still holds the first pair, so the comparison starts at the third command.
        QCOMPARE(mBoard->replCommands().mid(2), (QStringList{"(tone-seq-play \"tunes/march.brdtune\")",
                                                             "tone_seq_play(\"tunes/march.brdtune\")"}));
    }

    void stopSendsBothStops()
    {
        QSignalSpy status(mSounds.get(), &LanternSounds::status);
        mSounds->stop();
        // The status is already there when stop() returns, before the waits for the lines below.
        QCOMPARE(status.last().at(0).toString(), QString("Stopped."));
        // Passes only in the gap between the two lines, so it also shows that they are not sent
        // together.
        QTRY_COMPARE(mBoard->replCommands().size(), 1);
        QCOMPARE(mBoard->replCommands().first(), QString("(tone-seq-stop)"));
        QTRY_COMPARE(mBoard->replCommands().size(), 2);
        QCOMPARE(mBoard->replCommands().last(), QString("tone_seq_stop()"));
        QCOMPARE(sentToTheBoard(), (QList<int>{COMM_LISP_REPL_CMD, COMM_LISP_REPL_CMD}));
        QVERIFY(mRuxo->commands()->getSendCan());
        QCOMPARE(mRuxo->commands()->getCanSendId(), 7);
    }

    void withoutTheSession()
    {
        QSignalSpy errors(mSounds.get(), &LanternSounds::error);
        mSounds->play(QStringLiteral("tunes/a.brdtune"));
        // play() has only scheduled its lines. The connection closes before the event loop can run
        // them, so each one finds no session and raises its own error.
        mRuxo->disconnectPort();
        // Both scheduled lines are dropped with the error.
        QTRY_COMPARE(errors.size(), 2);
        QCOMPARE(errors.first().at(0).toString(), QString("Not connected."));
        QVERIFY(mSounds->list().isEmpty());
        // The two dropped lines and the refused listing make three.
        QCOMPARE(errors.size(), 3);
        QVERIFY(mBoard->replCommands().isEmpty());
    }

    void aFriendIsTold()
    {
        mRuxo->commands()->setHubFriend(true);
        QSignalSpy errors(mSounds.get(), &LanternSounds::error);
        QSignalSpy status(mSounds.get(), &LanternSounds::status);
        mSounds->play(QStringLiteral("tunes/a.brdtune"));
        mSounds->stop();
        // Both calls are refused on the spot, so the errors are counted without waiting.
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.first().at(0).toString(),
                 QString("You are connected as a friend, and the board plays tunes only for its owner."));
        QVERIFY(status.isEmpty());
        // Longer than the 550 ms checked between two lines, so a line that was scheduled after all
        // would have time to arrive.
        QTest::qWait(700);
        QVERIFY(mBoard->replCommands().isEmpty());
    }

    void stagingPath()
    {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // Each character outside the accepted set becomes one underscore: the space and the
        // bracket before the 2 give two in a row.
        QCOMPARE(mSounds->stagingPath(QUrl::fromLocalFile("/x/Door Bell (2).mp3").toString()),
                 cache + "/Door_Bell__2_.brdaudio");
        // Only the last extension is replaced.
        QCOMPARE(mSounds->stagingPath("/x/a.b.mp3"), cache + "/a.b.brdaudio");
        // Percent codes are decoded first, even in a plain path, so each accented letter counts as
        // one character and gives one underscore.
        QCOMPARE(mSounds->stagingPath("/x/%C3%A9t%C3%A9.wav"), cache + "/_t_.brdaudio");
        // Nothing is left of the name once the extension is gone, so a fixed one stands in.
        QCOMPARE(mSounds->stagingPath("/x/.wav"), cache + "/sound.brdaudio");
        QVERIFY(QFileInfo(cache).isDir());
    }
};

// No GUI is needed, but the core application is: the TCP session and the timers run on its event
// loop.
QTEST_GUILESS_MAIN(TestLanternSounds)
#include "tst_lanternsounds.moc"
