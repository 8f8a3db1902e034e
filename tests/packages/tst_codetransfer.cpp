// LispBM code moved to and from a controller through the code loader,
// against the fake board's scripted code slot over loopback TCP: chunked
// uploads with their retries, limits and cancel, erases, streams, reads in
// steps with damaged replies, and the read-back's saved imports. The waits
// run on a test clock: a wait ends by its time-out only when the test
// expires it, which it does whenever the board leaves a request unanswered.
#include "fakeboard.h"
#include "fakeboardcode.h"
#include "testhome.h"

#include "commands/commands.h"
#include "packages/formats/lispbody.h"
#include "packages/formats/slotcontainer.h"
#include "packages/transfer/codeloader.h"
#include "packages/transfer/readbackprompts.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// One failure as a (title, text) pair. Memberwise equality lets a test compare a whole list at
// once, so an extra, missing or reordered dialog fails as surely as a wrong text.
struct Dialog
{
    QString title, text;
    bool operator==(const Dialog &) const = default;
};

// QCOMPARE finds this by argument-dependent lookup and prints the pair when a comparison fails.
// The returned array comes from QTest::toString, and the test library frees it.
char *toString(const Dialog &d)
{
    return QTest::toString(d.title + QStringLiteral(" / ") + d.text);
}

// A code body of `size` bytes: the kind, then script text without a 0 byte.
QByteArray codeBody(int size)
{
    // The size must be at least 2, because the two kind bytes are written without a check. The
    // text pattern is 13 characters long, so i % 13 does not reach the literal's terminating 0.
    // The absence of a 0 byte matters to the read tests: the whole text then comes back as script,
    // with no import table behind it.
    QByteArray body(size, Qt::Uninitialized);
    body[0] = 0;
    body[1] = 0;
    for (int i = 2; i < size; ++i)
        body[i] = "(define x 1)\n"[i % 13];
    return body;
}

// Scripted answers to the read-back's questions, with what was asked.
class Prompts : public ReadBackPrompts
{
public:
    // The defaults decline everything, so a test that sets no answers gets no files saved and none
    // replaced. The order of the entries in asked is the order of the questions, which tests
    // compare directly.
    bool saveAnswer = false;
    QString directory;
    bool replaceAnswer = false;
    QStringList asked;

    bool askSaveImports(int count) override
    {
        asked.append(QStringLiteral("save %1").arg(count));
        return saveAnswer;
    }
    QString chooseDirectory() override
    {
        asked.append(QStringLiteral("directory"));
        return directory;
    }
    bool askReplace(const QString &name) override
    {
        asked.append(QStringLiteral("replace ") + name);
        return replaceAnswer;
    }
    void showCritical(const QString &title, const QString &text) override
    {
        // The critical box is logged in the same list as the questions, as "title:text", so a test
        // can check that it came last.
        asked.append(title + QLatin1Char(':') + text);
    }
};

QByteArray readFile(const QString &path)
{
    // A file that is missing and one that is empty both give an empty array. Comparing with
    // non-empty bytes therefore also proves that the file exists.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test drives a real CodeLoader through a real RuxoInterface, and the board at the other end
// of the connection is the only fake. A test sets the slot or an alter hook on mCode, makes one
// blocking call on mLoader, then checks the payloads in mBoard->received, the slot, the progress
// signals and mDialogs. The hook runs while that call is still waiting, which is how a test can
// cancel, or start a second transfer, in mid-flight. QtTest calls init() and cleanup() around each
// test and each data row.
class TestCodeTransfer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    // Shared because a test may work on another node's slot instead: sizeLimitOfTheTarget() holds
    // either this one or the slot of a CAN node in the same kind of pointer.
    std::shared_ptr<FakeBoardCode> mCode;
    std::unique_ptr<RuxoInterface> mRuxo;
    std::unique_ptr<CodeLoader> mLoader;
    // Belongs to the current mRuxo and is fetched again in init(), so it must not be used after
    // cleanup().
    Commands *mCommands = nullptr;
    QList<Dialog> mDialogs; // the loader's failures
    QList<Dialog> mSessionDialogs;
    // The time-out in milliseconds of each wait begun since init(), in order. Its size therefore
    // also counts the waits.
    QList<int> mWaits;

    FakeBoard::Reply silent()
    {
        // The zero timer puts the expiry off until control is back in the event loop, when the
        // board is done with the request. Called directly, it would end the wait from inside the
        // board's own handler. The empty reply sends no payload, so the expiry is what ends the
        // wait.
        QTimer::singleShot(0, mCommands, &Commands::expireWait);
        return {};
    }

    // The (offset, length) of each request with this id the board received
    // (reads: length field; writes: data length), forwarded ones included.
    QList<std::pair<qint64, int>> requests(int id) const
    {
        QList<std::pair<qint64, int>> out;
        // Taken by value because a forwarded payload is cut down in place. The first two bytes,
        // the forward command and the CAN id, go, and the rest is read like a direct request.
        for (QByteArray p : mBoard->received) {
            if (p.size() > 2 && quint8(p.at(0)) == COMM_FORWARD_CAN)
                p = p.mid(2);
            // The cast matters: ids such as 0x84 (erase) lie above 127 and would compare as
            // negative where char is signed.
            if (p.isEmpty() || quint8(p.at(0)) != id)
                continue;
            // A write payload is one id byte, a 4-byte offset and the data, hence size - 5: a
            // payload of 389 bytes counts as a chunk of 384.
            out.append({FakeBoardCode::requestOffset(p),
                        id == COMM_LISP_READ_CODE ? FakeBoardCode::readLength(p) : int(p.size() - 5)});
        }
        return out;
    }
    QList<QByteArray> payloadsWith(int id) const
    {
        // Unlike requests(), this does not look inside forwarded payloads, so it finds only what
        // was sent to the connected board itself.
        QList<QByteArray> out;
        for (const QByteArray &p : mBoard->received) {
            if (!p.isEmpty() && quint8(p.at(0)) == id)
                out.append(p);
        }
        return out;
    }
    int countErases() const { return int(payloadsWith(COMM_LISP_ERASE_CODE).size()); }

    // Connects again to a board that reports this hardware type.
    void reconnectAs(HW_TYPE type)
    {
        // The type has to change while the port is closed, because the new connection is what
        // makes the session read the firmware again. Waiting for fwRx() alone would not show which
        // type was read, so the type is compared as well. Clearing received at the end drops the
        // connection's own traffic from later counts.
        mRuxo->disconnectPort();
        QTRY_VERIFY(!mRuxo->isPortConnected());
        mBoard->board().firmware.hwType = type;
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx() && mRuxo->getLastFwRxParams().hwType == type; },
                                5000));
        mBoard->received.clear();
    }

    static QList<std::pair<qint64, qint64>> progressOf(const QSignalSpy &spy)
    {
        // Each signal becomes (bytes done, total), widened to 64 bits so that it compares with the
        // literals in the tests.
        QList<std::pair<qint64, qint64>> out;
        for (const QList<QVariant> &args : spy)
            out.append({args.at(0).toLongLong(), args.at(1).toLongLong()});
        return out;
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_codetransfer")); }

    void init()
    {
        // The board must listen and have its code slot before the session connects. The dialog
        // recorder is also attached before connectTcp(), so a dialog raised while connecting is
        // caught too.
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mCode = FakeBoardCode::install(mBoard->board());
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mDialogs.clear();
        // The loader signals its failures; the session opens no dialog for them.
        connect(mRuxo.get(), &RuxoInterface::messageDialog, this,
                [this](const QString &title, const QString &text) {
                    mSessionDialogs.append({title, text});
                });
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        // The firmware reply marks the connection as ready. Only after it does the test clock
        // replace the real one, so the connection runs on real time and leaves nothing in mWaits.
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
        mCommands = mRuxo->commands();
        mWaits.clear();
        // The clock only notes the length and starts no timer. An unanswered request must
        // therefore go through silent(), or nothing would end its wait.
        mCommands->setWaitClock([this](int timeoutMs) { mWaits.append(timeoutMs); });
        mLoader = std::make_unique<CodeLoader>();
        mLoader->setRuxo(mRuxo.get());
        connect(mLoader.get(), &CodeLoader::failed, this, [this](const QString &title, const QString &why) {
            mDialogs.append({title, why});
        });
        mBoard->received.clear();
    }

    void cleanup()
    {
        // Checked after every test: whatever the loader reports must arrive through its failed
        // signal, and a dialog from the session fails the test here.
        QCOMPARE(mSessionDialogs.size(), 0);
        mSessionDialogs.clear();
        // Users go before what they use: the loader holds a pointer to the session, and the
        // session is connected to the board.
        mLoader.reset();
        mRuxo.reset();
        mCode.reset();
        mBoard.reset();
    }

    void uploadGoesInAcknowledgedChunks()
    {
        // The container adds 6 bytes, so 1006 go out: 384 + 384 + 238. Progress starts at 0 and
        // moves on after each acknowledgement, giving four signals for three chunks. Each chunk
        // has one wait of 1000 ms.
        const QByteArray body = codeBody(1000);
        QSignalSpy progress(mLoader.get(), &CodeLoader::lispUploadProgress);
        QVERIFY(mLoader->lispUpload(body));
        QCOMPARE(requests(COMM_LISP_WRITE_CODE),
                 (QList<std::pair<qint64, int>>{{0, 384}, {384, 384}, {768, 238}}));
        QCOMPARE(progressOf(progress),
                 (QList<std::pair<qint64, qint64>>{{0, 1006}, {384, 1006}, {768, 1006}, {1006, 1006}}));
        QCOMPARE(mCode->slot, SlotContainer::wrap(body));
        QCOMPARE(mWaits, (QList<int>{1000, 1000, 1000}));
        QVERIFY(mDialogs.isEmpty());
        QCOMPARE(countErases(), 0); // uploads do not erase
    }

    void failedChunkAttempts_data()
    {
        // A chunk may be sent five times. Four failures leave the fifth send to succeed, while
        // five use up the attempts; a refusal and a time-out count alike.
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("silence"); // time-outs instead of refusals
        QTest::addColumn<bool>("ok");
        QTest::newRow("refused four times") << 4 << false << true;
        QTest::newRow("refused five times") << 5 << false << false;
        QTest::newRow("unanswered four times") << 4 << true << true;
        QTest::newRow("unanswered five times") << 5 << true << false;
    }

    void failedChunkAttempts()
    {
        QFETCH(int, failures);
        QFETCH(bool, silence);
        QFETCH(bool, ok);
        int left = failures;
        mCode->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            // Only the second chunk is disturbed. The first and third pass through, so each
            // failure is known to be charged to offset 384.
            if (FakeBoardCode::requestOffset(request) != 384 || left == 0)
                return answer;
            --left;
            return silence ? silent() : FakeBoard::Reply{{FakeBoardCode::writeReply(false, 384)}};
        };
        QSignalSpy progress(mLoader.get(), &CodeLoader::lispUploadProgress);
        QCOMPARE(mLoader->lispUpload(codeBody(1000)), ok);
        const int sendsAt384 = int(requests(COMM_LISP_WRITE_CODE).count({384, 384}));
        // Both outcomes come to five sends: four failures plus the accepted one, or five failures
        // and then the end.
        QCOMPARE(sendsAt384, ok ? failures + 1 : 5);
        // The last progress signal reads full even when the upload failed, so it says that the
        // transfer is over, not that it succeeded.
        QCOMPARE(progressOf(progress).last(), (std::pair<qint64, qint64>{1006, 1006}));
        if (ok) {
            QVERIFY(mDialogs.isEmpty());
        } else {
            QCOMPARE(mDialogs, (QList<Dialog>{{"Upload Code", "Write failed"}}));
            QCOMPARE(requests(COMM_LISP_WRITE_CODE).last().first, 384); // nothing after it
        }
    }

    void sizeLimitOfTheTarget_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("canId"); // -1: the connected board
        QTest::addColumn<int>("hwType");
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<bool>("fits");
        const int ruxo = HW_TYPE_RUXO;
        const int custom = HW_TYPE_CUSTOM_MODULE;
        // The container's 6 bytes count towards the limit. A body of 131060 makes 131066, six
        // short of 128 KiB (131072), and is the largest accepted here; 131061 is refused.
        QTest::newRow("motor controller, exactly full") << ruxo << -1 << int(HW_TYPE_RUXO) << 131060 << true;
        QTest::newRow("motor controller, one byte more")
            << ruxo << -1 << int(HW_TYPE_RUXO) << 131061 << false;
        QTest::newRow("custom module behind CAN")
            << ruxo << 7 << int(HW_TYPE_CUSTOM_MODULE) << 131061 << true;
        // Wrapped, this makes 8388603 bytes, which is still 5 below 8 MiB (8388608) and yet
        // refused. The slot's usable size is thus a little less than the round figure, as with 128
        // KiB.
        QTest::newRow("custom module behind CAN, over 8 MiB")
            << ruxo << 7 << int(HW_TYPE_CUSTOM_MODULE) << 8388597 << false;
        // Judged by the target's own reply, not by the connected board's.
        QTest::newRow("motor controller behind a custom module")
            << custom << 7 << int(HW_TYPE_RUXO) << 131061 << false;
        QTest::newRow("custom module, connected") << custom << -1 << custom << 131061 << true;
    }

    void sizeLimitOfTheTarget()
    {
        QFETCH(int, boardType);
        QFETCH(int, canId);
        QFETCH(int, hwType);
        QFETCH(int, bodySize);
        QFETCH(bool, fits);
        // init() has already connected to the default board, so only the rows with another type
        // need a new connection.
        if (boardType != HW_TYPE_RUXO)
            reconnectAs(HW_TYPE(boardType));
        std::shared_ptr<FakeBoardCode> code = mCode;
        if (canId >= 0) {
            // The node gets a firmware and a code slot of its own before forwarding is switched
            // on. From then on code points to that slot, and the check below proves that the data
            // reached the target and not the connected board.
            FakeBoard::Node &node = mBoard->canNode(canId);
            node.firmware = FakeBoard::defaultFirmware();
            node.firmware.hwType = HW_TYPE(hwType);
            code = FakeBoardCode::install(node);
            QVERIFY(mCommands->setSendCan(true, canId));
        }
        const QByteArray body = codeBody(bodySize);
        QCOMPARE(mLoader->lispUpload(body), fits);
        if (fits) {
            QCOMPARE(code->slot, SlotContainer::wrap(body));
            QVERIFY(mDialogs.isEmpty());
        } else {
            // The refusal comes before the first write, so an oversized upload leaves the slot
            // untouched. requests() also looks into forwarded payloads, so this holds for the CAN
            // rows too.
            QCOMPARE(requests(COMM_LISP_WRITE_CODE).size(), 0);
            QCOMPARE(mDialogs, (QList<Dialog>{{"Upload Code", "Not enough space"}}));
        }
    }

    void eraseAnswers_data()
    {
        // The list is also the expected number of sends. Silence earns one more try, but a refusal
        // is final: {-1} ends after a single request.
        QTest::addColumn<QList<int>>("answers"); // per send: 1 yes, -1 no, 0 silent
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("answered") << QList<int>{1} << true << "";
        QTest::newRow("timed out once, then answered") << QList<int>{0, 1} << true << "";
        QTest::newRow("refused") << QList<int>{-1} << false << "Erasing LispBM Code failed";
        QTest::newRow("timed out twice") << QList<int>{0, 0} << false << "Erase timed out";
    }

    void eraseAnswers()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QList<int> left = answers;
        mCode->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (quint8(request.at(0)) != COMM_LISP_ERASE_CODE)
                return answer;
            // Once the list is used up, further requests are met with silence. A send too many
            // then still ends, and shows up in the counts below instead of hanging the test.
            const int a = left.isEmpty() ? 0 : left.takeFirst();
            if (a == 0)
                return silent();
            return FakeBoard::Reply{{FakeBoardCode::eraseReply(a > 0)}};
        };
        QCOMPARE(mLoader->lispErase(16), ok);
        QCOMPARE(countErases(), answers.size());
        // One wait per send, each of 8000 ms against 1000 for a written chunk.
        QCOMPARE(mWaits, QList<int>(answers.size(), 8000));
        // The payload is the id 0x84 and the size 16 as a big-endian 32-bit number, so lispErase()
        // passes its argument on unchanged.
        for (const QByteArray &p : payloadsWith(COMM_LISP_ERASE_CODE))
            QCOMPARE(p.toHex(), QByteArray("8400000010")); // the same request each time
        if (ok)
            QVERIFY(mDialogs.isEmpty());
        else
            QCOMPARE(mDialogs, (QList<Dialog>{{"Erase LispBM", text}}));
    }

    void cancelStopsAfterTheChunkInFlight()
    {
        // The request at 384 is still answered after the abort. The chunk in flight is completed,
        // the one at 768 is not sent, and the call returns false without a dialog, because a
        // cancel is not a failure.
        mCode->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (FakeBoardCode::requestOffset(request) == 384)
                mLoader->abortDownloadUpload(); // the page's Cancel, from inside the wait
            return answer;
        };
        QSignalSpy progress(mLoader.get(), &CodeLoader::lispUploadProgress);
        QVERIFY(!mLoader->lispUpload(codeBody(1000)));
        QCOMPARE(requests(COMM_LISP_WRITE_CODE), (QList<std::pair<qint64, int>>{{0, 384}, {384, 384}}));
        QCOMPARE(progressOf(progress).last(), (std::pair<qint64, qint64>{1006, 1006}));
        QVERIFY(mDialogs.isEmpty());

        // An abort asked while nothing runs does not stop the next upload.
        mCode->alter = {};
        mLoader->abortDownloadUpload();
        QVERIFY(mLoader->lispUpload(codeBody(100)));
    }

    void oneBlockingTransferAtATime()
    {
        CodeLoader second;
        second.setRuxo(mRuxo.get());
        // These start as true so that the test also fails if the hook never gets to the second
        // loader.
        bool secondUpload = true, secondErase = true, secondRead = true;
        mCode->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (FakeBoardCode::requestOffset(request) == 384 &&
                quint8(request.at(0)) == COMM_LISP_WRITE_CODE) {
                // These calls run inside the first loader's wait. Both loaders share one session,
                // so replies to a second transfer could be mistaken for the first one's. Each call
                // must come back at once, and the first upload must still finish with just its own
                // three chunks.
                secondUpload = second.lispUpload(codeBody(50));
                secondErase = second.lispErase(16);
                QVariantMap read = second.lispReadWithPath();
                secondRead = !read.value(QStringLiteral("code")).toString().isEmpty();
                // Refused at once: nothing more was sent.
            }
            return answer;
        };
        QVERIFY(mLoader->lispUpload(codeBody(1000)));
        QVERIFY(!secondUpload);
        QVERIFY(!secondErase);
        QVERIFY(!secondRead);
        QCOMPARE(requests(COMM_LISP_WRITE_CODE).size(), 3);
        QCOMPARE(countErases(), 0);
        QCOMPARE(requests(COMM_LISP_READ_CODE).size(), 0);
        QVERIFY(mDialogs.isEmpty());
    }

    void streamsInChunks()
    {
        // Each stream payload starts with the id 0x8b, a 4-byte offset, the 4-byte total and one
        // more byte, ten in all. For 1000 characters the offsets are 0, 0x180 (384) and 0x300
        // (768), and the total is 0x3e8 every time.
        const QString text = QString(1000, QLatin1Char('a'));
        QVERIFY(mLoader->lispStreamString(text, 0));
        QCOMPARE(mCode->streamed, text.toUtf8());
        QList<QByteArray> streams;
        for (const QByteArray &p : payloadsWith(COMM_LISP_STREAM_CODE))
            streams.append(p.left(10).toHex());
        QCOMPARE(streams,
                 (QList<QByteArray>{"8b00000000000003e800", "8b00000180000003e800", "8b00000300000003e800"}));

        // An empty text sends nothing.
        mBoard->received.clear();
        QVERIFY(mLoader->lispStreamString(QString(), 0));
        QVERIFY(payloadsWith(COMM_LISP_STREAM_CODE).isEmpty());

        // The board's result code is carried into the failure text, so the user sees the number.
        mCode->streamResult = -3;
        QVERIFY(!mLoader->lispStreamString(QStringLiteral("(print 1)"), 0));
        QCOMPARE(mDialogs, (QList<Dialog>{{"Stream Code", "Stream failed. Result: -3"}}));
    }

    void notConnected()
    {
        mRuxo->disconnectPort();
        // The calls must not start while the port still counts as open, or they would take the
        // connected path and wait for a reply.
        QTRY_VERIFY(!mRuxo->isPortConnected());
        QVERIFY(!mLoader->lispStreamString(QStringLiteral("(x)"), 0));
        QVERIFY(!mLoader->lispErase(16));
        QCOMPARE(mLoader->lispReadWithPath().value(QStringLiteral("code")).toString(), QString());
        // Each call reports once under its own title, in the order called. Some titles differ from
        // those used when connected, such as "Stream code" here and "Stream Code" for a refused
        // stream.
        QCOMPARE(mDialogs, (QList<Dialog>{{"Stream code", "Not Connected"},
                                          {"Erase old code", "Not Connected"},
                                          {"Read code", "Not Connected"}}));
    }

    void readFetchesInSteps()
    {
        // The board announces 1000 bytes, since the kind is not counted. The first request asks
        // for just 10 bytes to learn that total. Steps of 400 follow, and the last is cut to what
        // remains: 1000 - 810 = 190. Progress is signalled from the first full step on, so its
        // first value is 410.
        const QByteArray body = codeBody(1002); // 1000 bytes after the kind
        mCode->slot = SlotContainer::wrap(body);
        QSignalSpy progress(mLoader.get(), &CodeLoader::lispUploadProgress);
        const QVariantMap read = mLoader->lispReadWithPath();
        QCOMPARE(read.value(QStringLiteral("code")).toString(), QString::fromUtf8(body.mid(2)));
        QCOMPARE(read.value(QStringLiteral("path")).toString(), QStringLiteral("From RUXO"));
        QCOMPARE(requests(COMM_LISP_READ_CODE),
                 (QList<std::pair<qint64, int>>{{0, 10}, {10, 400}, {410, 400}, {810, 190}}));
        QCOMPARE(progressOf(progress),
                 (QList<std::pair<qint64, qint64>>{{410, 1000}, {810, 1000}, {1000, 1000}}));
        QVERIFY(mDialogs.isEmpty());
    }

    void readCopesWithStrayReplies_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a reply ahead of the buffer") << "ahead";
        QTest::newRow("every reply twice") << "twice";
        QTest::newRow("bytes past the total") << "past";
        QTest::newRow("a reply at offset 410 lost once") << "lost";
    }

    void readCopesWithStrayReplies()
    {
        QFETCH(QString, fault);
        const QByteArray body = codeBody(1002);
        mCode->slot = SlotContainer::wrap(body);
        bool lostOnce = false;
        mCode->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            const qint64 offset = FakeBoardCode::requestOffset(request);
            // Only 10 bytes are held when the junk for offset 600 arrives. Accepting it would
            // leave a gap or spoil the text, so it must be dropped and the wait must go on to the
            // genuine reply behind it.
            if (fault == QLatin1String("ahead") && offset == 10)
                return FakeBoard::Reply{
                    {FakeBoardCode::readReply(1000, 600, "JUNK"), answer.payloads.first()}};
            // The copy reaches the reader when it already waits for the next offset, so it must be
            // recognised by its offset and not appended again.
            if (fault == QLatin1String("twice"))
                return FakeBoard::Reply{{answer.payloads.first(), answer.payloads.first()}};
            // The last step brings 195 bytes where 190 are due, and whatever lies beyond the
            // announced 1000 must be cut off.
            if (fault == QLatin1String("past") && offset == 810)
                return FakeBoard::Reply{{answer.payloads.first() + "EXTRA"}};
            // The flag lets the repeated request through, so this row shows one retry that
            // succeeds.
            if (fault == QLatin1String("lost") && offset == 410 && !lostOnce) {
                lostOnce = true;
                return silent();
            }
            return answer;
        };
        const QString code = mLoader->lispReadWithPath().value(QStringLiteral("code")).toString();
        QCOMPARE(code, QString::fromUtf8(body.mid(2)));
        QVERIFY(mDialogs.isEmpty());

        // A reply nobody asked for, after the read, changes nothing.
        mCode->alter = {};
        mBoard->sendPayload(FakeBoardCode::readReply(1000, 1000, "LATE"));
        // Gives the late payload time to arrive while no read is running. The read that follows
        // must not pick it up.
        QTest::qWait(20);
        QCOMPARE(mLoader->lispReadWithPath().value(QStringLiteral("code")).toString(),
                 QString::fromUtf8(body.mid(2)));
    }

    void readFailures_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<bool>("silentAfterFirst");
        QTest::addColumn<int>("requestsSent");
        QTest::addColumn<bool>("dialog");
        // An empty slot is a normal result and ends without a dialog. A total one byte above 16
        // MiB is refused after the first reply, before any step is asked for. The last row counts
        // 1 first request plus 5 attempts at offset 10, making 6.
        QTest::newRow("empty slot") << qint64(0) << false << 1 << false;
        QTest::newRow("total above 16 MiB") << qint64(16 * 1024 * 1024 + 1) << false << 1 << true;
        QTest::newRow("a step unanswered five times") << qint64(-1) << true << 6 << true;
    }

    void readFailures()
    {
        QFETCH(qint64, announced);
        QFETCH(bool, silentAfterFirst);
        QFETCH(int, requestsSent);
        QFETCH(bool, dialog);
        if (announced != 0)
            mCode->slot = SlotContainer::wrap(codeBody(1002));
        mCode->announcedTotal = announced;
        mCode->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (silentAfterFirst && FakeBoardCode::requestOffset(request) > 0)
                return silent();
            return answer;
        };
        // The returned text is empty in every row, so a caller cannot tell an empty slot from a
        // failed read by it; the dialog makes the difference.
        QCOMPARE(mLoader->lispReadWithPath().value(QStringLiteral("code")).toString(), QString());
        QCOMPARE(requests(COMM_LISP_READ_CODE).size(), requestsSent);
        if (dialog)
            QCOMPARE(mDialogs, (QList<Dialog>{{"Get LispBM", "Could not read LispBM code"}}));
        else
            QVERIFY(mDialogs.isEmpty());
    }

    void readBackSavesImports_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("codeFileExists");
        QTest::newRow("no") << false << false;
        QTest::newRow("yes, into an empty folder") << true << false;
        QTest::newRow("yes, the script file exists") << true << true;
    }

    void readBackSavesImports()
    {
        QFETCH(bool, save);
        QFETCH(bool, codeFileExists);
        // Three kinds of path decide the file name. A relative one keeps its folders, giving
        // lib/font.bin. An absolute one and a package reference are not used as paths, and their
        // files are named after the tag: x.bin and p.bin.
        const QString code = QStringLiteral("(import \"lib/font.bin\" 'font)\n(import \"/abs/x.bin\" 'x)\n"
                                            "(import \"pkg@a.ruxopkg\" 'p)\n(define a 1)\n");
        mCode->slot = SlotContainer::wrap(LispBody::pack(
            code.toUtf8(),
            {{QStringLiteral("font"), "FONT"}, {QStringLiteral("x"), "XX"}, {QStringLiteral("p"), "(p)"}}));
        QTemporaryDir dir;
        if (codeFileExists) {
            QFile f(dir.filePath(QStringLiteral("From RUXO.lbm")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("KEEP");
        }
        Prompts prompts;
        prompts.saveAnswer = save;
        prompts.directory = dir.path();
        // The loader gets the address of a local object, so no read may run after this test
        // returns.
        mLoader->setReadBackPrompts(&prompts);

        const QVariantMap read = mLoader->lispReadWithPath();
        QCOMPARE(read.value(QStringLiteral("code")).toString(), code);
        QCOMPARE(prompts.asked.first(), QStringLiteral("save 3"));
        // The loader gives back the canonical path, and a temporary folder may be reached through
        // a symbolic link, so the expected path has to be resolved in the same way.
        const QString codeFile = QDir(dir.path()).canonicalPath() + QStringLiteral("/From RUXO.lbm");
        if (!save) {
            // A "no" ends the questions: no folder is asked for and nothing is written, but the
            // script is still returned.
            QCOMPARE(prompts.asked.size(), 1);
            QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            QCOMPARE(read.value(QStringLiteral("path")).toString(), QStringLiteral("From RUXO"));
            return;
        }
        QCOMPARE(readFile(dir.filePath(QStringLiteral("lib/font.bin"))), QByteArray("FONT"));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("x.bin"))), QByteArray("XX")); // absolute: by tag
        QCOMPARE(readFile(dir.filePath(QStringLiteral("p.bin"))), QByteArray("(p)"));
        if (codeFileExists) {
            // An existing script file is left as it was while the imports beside it are still
            // saved. The returned path then stays "From RUXO", so it does not point to a file
            // holding other text.
            QCOMPARE(readFile(codeFile), QByteArray("KEEP"));
            QCOMPARE(read.value(QStringLiteral("path")).toString(), QStringLiteral("From RUXO"));
        } else {
            QCOMPARE(readFile(codeFile), code.toUtf8());
            QCOMPARE(read.value(QStringLiteral("path")).toString(), codeFile);
        }
    }

    void readBackKeepsFilesInsideTheFolder()
    {
        // The path decides after its ".." parts are resolved: a/../../b.bin leaves the folder,
        // while ok/../in.bin comes down to in.bin and is saved. The tag ../../evil has no import
        // line, so its file name would come from the tag and has to pass the same check.
        const QString code =
            QStringLiteral("(import \"../escape.bin\" 'up)\n(import \"a/../../b.bin\" 'up2)\n"
                           "(import \"ok/../in.bin\" 'in)\n");
        mCode->slot = SlotContainer::wrap(LispBody::pack(code.toUtf8(), {{QStringLiteral("up"), "U"},
                                                                         {QStringLiteral("up2"), "U2"},
                                                                         {QStringLiteral("../../evil"), "E"},
                                                                         {QStringLiteral("in"), "IN"}}));
        QTemporaryDir outer;
        const QString dir = outer.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkpath(dir));
        Prompts prompts;
        prompts.saveAnswer = true;
        prompts.directory = dir;
        mLoader->setReadBackPrompts(&prompts);
        // One expected warning for each of the three imports left out. QtTest fails the test if an
        // expected message does not appear, so these lines are checks too. The read itself still
        // succeeds.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("import .* not saved")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("import .* not saved")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("import .* not saved")));
        QCOMPARE(mLoader->lispReadWithPath().value(QStringLiteral("code")).toString(), code);
        QCOMPARE(readFile(dir + QStringLiteral("/in.bin")), QByteArray("IN"));
        QStringList outside = QDir(outer.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        QCOMPARE(outside, QStringList{QStringLiteral("chosen")});
        // From the chosen folder, ../../evil.bin would land beside the outer folder, where the
        // listing above does not reach.
        QVERIFY(!QFile::exists(outer.filePath(QStringLiteral("../evil.bin"))));
    }

    void readBackAsksBeforeReplacing()
    {
        const QString code = QStringLiteral("(import \"a.bin\" 'a)\n(import \"b.bin\" 'b)\n");
        mCode->slot = SlotContainer::wrap(
            LispBody::pack(code.toUtf8(), {{QStringLiteral("a"), "NEW-A"}, {QStringLiteral("b"), "NEW-B"}}));
        QTemporaryDir dir;
        QFile a(dir.filePath(QStringLiteral("a.bin")));
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write("OLD-A");
        a.close();
        Prompts prompts;
        prompts.saveAnswer = true;
        prompts.directory = dir.path();
        // Declining one file skips that file only: a.bin keeps its content and b.bin is still
        // written. The question names the tag, "a", and b.bin gets no question because it does not
        // exist yet.
        prompts.replaceAnswer = false;
        mLoader->setReadBackPrompts(&prompts);
        QCOMPARE(mLoader->lispReadWithPath().value(QStringLiteral("code")).toString(), code);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), QByteArray("OLD-A"));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("b.bin"))), QByteArray("NEW-B"));
        QCOMPARE(prompts.asked, (QStringList{"save 2", "directory", "replace a"}));

        // Replacing with a folder in the file's place cannot be written:
        // the read fails with the critical box.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("b.bin"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b.bin"))));
        prompts.replaceAnswer = true;
        prompts.asked.clear();
        // Files are written one by one without a way back: a.bin is already replaced when b.bin
        // fails. The whole read still returns no code.
        QCOMPARE(mLoader->lispReadWithPath().value(QStringLiteral("code")).toString(), QString());
        QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), QByteArray("NEW-A"));
        QCOMPARE(prompts.asked.last(), QStringLiteral("Save Import:Could not open\n") +
                                           dir.filePath(QStringLiteral("b.bin")) +
                                           QStringLiteral("\nfor writing"));
    }

    void uploadFromPath()
    {
        QTemporaryDir dir;
        QFile lib(dir.filePath(QStringLiteral("lib.bin")));
        QVERIFY(lib.open(QIODevice::WriteOnly));
        lib.write("LIB");
        lib.close();
        // The "#" and the blank are deliberate. In a URL an unescaped "#" starts a fragment, so
        // this name is found only if the URL is turned back into a local path properly. Further
        // down the same file is given as a plain path.
        const QString script = dir.filePath(QStringLiteral("main #1.lbm"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("(import \"lib.bin\" 'lib) ; next to the script\n(define a 1)\n");
        f.close();

        QVERIFY(mLoader->lispUploadFromPath(QUrl::fromLocalFile(script).toString(), true));
        // The expected script lacks the comment, which shows that the second argument, true,
        // reduces the text before packing.
        const QByteArray body =
            LispBody::pack("(import \"lib.bin\" 'lib)\n(define a 1)\n", {{QStringLiteral("lib"), "LIB"}});
        QCOMPARE(mCode->slot, SlotContainer::wrap(body));
        QCOMPARE(payloadsWith(COMM_LISP_ERASE_CODE).size(), 1);
        VByteArray erase(payloadsWith(COMM_LISP_ERASE_CODE).first().mid(1));
        // The erase is asked for 100 bytes more than the body, so it also covers the container's
        // 6. mid(1) drops the id in front of the size.
        QCOMPARE(erase.vbPopFrontInt32(), int(body.size() + 100));

        // Too large for the slot: refused before the erase, so the board keeps its script.
        mBoard->received.clear();
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Packing adds 5 bytes to a script without imports: 2 for the kind, 1 ending 0 and 2 for
        // the count. That makes 131061, one more than the largest body accepted.
        f.write(QByteArray(131056, 'a'));
        f.close();
        QVERIFY(!mLoader->lispUploadFromPath(script, false));
        QVERIFY(payloadsWith(COMM_LISP_ERASE_CODE).isEmpty());
        QVERIFY(payloadsWith(COMM_LISP_WRITE_CODE).isEmpty());
        QCOMPARE(mDialogs, (QList<Dialog>{{"Upload Code", "Not enough space"}}));
        QCOMPARE(mCode->slot, SlotContainer::wrap(body));

        QVERIFY(!mLoader->lispUploadFromPath(dir.filePath(QStringLiteral("none.lbm")), false));
        // A script that cannot be found gives false without a dialog, so the one from the size
        // check is still the only one.
        QCOMPARE(mDialogs.size(), 1);
    }

    void uploadStringReportsImportFailures()
    {
        QVERIFY(!mLoader->lispUploadString(QStringLiteral("(define a 1)\n(import \"missing.bin\" 'm)\n"),
                                           QStringLiteral("/nonexistent-folder"), false));
        QVERIFY(payloadsWith(COMM_LISP_WRITE_CODE).isEmpty());
        QCOMPARE(mDialogs.size(), 1);
        QCOMPARE(mDialogs.first().title, QStringLiteral("Append Imports"));
        // Only the start is compared, because the rest holds a path that depends on the machine.
        // The import stands on the second line, and lines count from 1.
        QVERIFY(mDialogs.first().text.startsWith(QStringLiteral("Line: 2: Imported file not found: ")));
    }
};

// Runs with a QCoreApplication and no GUI, which still provides the event loop that the sockets,
// timers and blocking waits depend on.
QTEST_GUILESS_MAIN(TestCodeTransfer)
#include "tst_codetransfer.moc"
