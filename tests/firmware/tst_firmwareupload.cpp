// Firmware and bootloader uploads end to end: the session over TCP to the
// fake board, whose flash judges what arrives as a bootloader would.
#include "fakeboard.h"
#include "fakeflash.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/migration/configmigration.h"
#include "firmware/firmwareupload.h"
#include "firmware/uploadtiming.h"
#include "protocol/commandids.h"
#include "protocol/firmwareheader.h"
#include "protocol/heatshrink/heatshrinkif.h"
#include "protocol/signalwait.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Waits of the upload on a clock of its own: a wait that nothing ends
// counts its full length at once, so minute-long time-outs take moments.
class FakeTiming : public UploadTiming
{
public:
    // The lengths asked for, in call order and before any shortening, so a test can compare the
    // uploader's whole schedule of waits.
    QList<int> waits;
    // Moves forward in run() and nowhere else; work done between waits costs no time on this
    // clock.
    qint64 now = 0;
    int realCapMs = 3000; // longer than any loopback reply, even on a busy machine

    qint64 nowMs() const override { return now; }
    // Runs the caller's loop for at most realCapMs of real time. If the timer ends it, the full ms
    // goes on the clock: a 10000 ms wait under a 20 ms cap returns after about 20 ms and still
    // counts as 10000. If something else ends it first, the real time spent is added.
    void run(QEventLoop &loop, int ms) override
    {
        waits.append(ms);
        QElapsedTimer real;
        real.start();
        // Tells the two ways out of the loop apart, since exec() returns the same way for both.
        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        timer.start(qMin(ms, realCapMs));
        loop.exec();
        now += timedOut ? ms : real.elapsed();
    }
};

// Code-like bytes with stretches of erased flash, compressible like firmware.
QByteArray firmwareLike(int size)
{
    // The size is also the seed, so two calls with the same size give identical bytes.
    QByteArray data(size, '\0');
    QRandomGenerator rng{quint32(size)};
    // Blocks of 1536 bytes, every fourth one all 0xFF, so the first erased stretch covers bytes
    // 4608 to 6143 and images of 4608 bytes or less have none. Elsewhere a short pattern shifts
    // every 97 bytes and has its lowest bit flipped at random, which keeps it compressible without
    // being uniform.
    for (int i = 0; i < size; ++i) {
        if ((i / 1536) % 4 == 3)
            data[i] = char(0xFF);
        else
            data[i] =
                "\x10\xb5\x04\x46\x00\x20\x70\x47\x08\xbd"[(i * 3 + i / 97) % 10] ^ char(rng.bounded(2));
    }
    return data;
}

// Evenly spread bytes that compression cannot shrink, the same on every run because of the fixed
// seed.
QByteArray randomBytes(int size)
{
    QByteArray data(size, '\0');
    QRandomGenerator rng(42);
    for (int i = 0; i < size; ++i)
        data[i] = char(rng.bounded(256));
    return data;
}

} // namespace

// Each test starts from connectBoard(), sets how the fake flash should behave, calls fwUpload()
// and then checks three sides: the return value, what the flash recorded, and the status or
// failure told to the user. In fwUpload() the flags after the image choose a bootloader, all
// controllers on the bus, and LZO chunks, in that order.
class TestFirmwareUpload : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Declared in the order they depend on each other: the flash is built on the board and the
    // session talks to both. Destruction runs the other way round, as cleanup() does by hand.
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<FakeFlash> mFlash;
    std::unique_ptr<RuxoInterface> mRuxo;
    // Not owned: it points into the uploader made last and is valid only as long as that uploader
    // lives.
    FakeTiming *mTiming = nullptr;

    // Starts the fake board and returns once the session has read its firmware details. A failed
    // check here leaves only this helper.
    void connectBoard(HW_TYPE hwType = HW_TYPE_RUXO, const QString &hwName = QStringLiteral("FAKE75"))
    {
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        // The identity must be set before connectTcp(), because the session reads it while
        // connecting.
        mBoard->board().firmware.hwType = hwType;
        mBoard->board().firmware.hw = hwName;
        mFlash = std::make_unique<FakeFlash>(*mBoard);
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
    }

    // Watches how an upload tells why it stopped: its own `failed`, never
    // the session's message.
    struct FailureSpies
    {
        // Both spies must exist before the upload starts, since a spy sees nothing emitted
        // earlier.
        QSignalSpy failed, dialogs;
        explicit FailureSpies(RuxoInterface *ruxo)
            : failed(FirmwareUpload::of(ruxo), &FirmwareUpload::failed)
            , dialogs(ruxo, &RuxoInterface::messageDialog)
        {
        }
    };
    // A failure has to be told exactly once, with the given title and reason, and must raise no
    // session dialog beside it.
    static void expectFailure(const FailureSpies &spies, const QString &title, const QString &why)
    {
        QCOMPARE(spies.failed.size(), 1);
        QCOMPARE(spies.failed.first().at(0).toString(), title);
        QCOMPARE(spies.failed.first().at(1).toString(), why);
        QCOMPARE(spies.dialogs.size(), 0);
    }

    // Counts chunk writes, plain or LZO, whose place in the staging area holds nothing but 0xFF.
    // It looks at the final staging contents, so call it after the upload has ended.
    int writesOfErasedChunks() const
    {
        int n = 0;
        for (const FakeFlash::Event &e : mFlash->events) {
            if (e.command != COMM_WRITE_NEW_APP_DATA && e.command != COMM_WRITE_NEW_APP_DATA_LZO)
                continue;
            const QByteArray &staging = mFlash->unit().staging;
            n += QByteArray(e.length, char(0xFF)) == staging.mid(int(e.address), e.length) ? 1 : 0;
        }
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_firmwareupload"));
        // The factory is set once and serves the sessions of all tests. The raw pointer is taken
        // before the timing object moves into the uploader, which owns it from then on.
        RuxoInterface::setFirmwareUploaderFactory([this](RuxoInterface *ruxo) {
            auto timing = std::make_unique<FakeTiming>();
            mTiming = timing.get();
            return new FirmwareUpload(ruxo, std::move(timing));
        });
    }

    void cleanup()
    {
        // The migration hooks are shared by all uploaders, and the tests' hooks refer to local
        // variables that are gone by now, so they are removed before anything else.
        FirmwareUpload::setMigration({});
        // The session goes first, while the board it is connected to still exists, and the flash
        // goes before the board it was built on.
        mRuxo.reset();
        mFlash.reset();
        mBoard.reset();
    }

    void sendsTheHeaderAndOneChunk()
    {
        connectBoard();
        QByteArray image("abc");
        QSignalSpy status(mRuxo.get(), &RuxoInterface::fwUploadStatus);
        QVERIFY(mRuxo->fwUpload(image, false, false, true, false));
        // The erase request carries the image size, 3, in four bytes.
        QVERIFY(mBoard->received.contains(QByteArray::fromHex("0200000003")));
        // The write request carries offset 0, then a six-byte header starting with the size, then
        // the three image bytes. That makes 9 bytes in all, so a single chunk is enough.
        QVERIFY(mBoard->received.contains(QByteArray::fromHex("0300000000000000039dd6616263")));
        QCOMPARE(mFlash->count(COMM_WRITE_NEW_APP_DATA), 1);
        // The board installs after the upload call has returned, so the verdict has to be waited
        // for.
        QVERIFY(QTest::qWaitFor([&] { return mFlash->unit().verdict == QLatin1String("installed"); }, 3000));
        QCOMPARE(mFlash->unit().installed, QByteArray("abc"));
        QCOMPARE(FirmwareUpload::of(mRuxo.get())->getFwUploadStatus(), QStringLiteral("Upload done"));
        // A progress of -1 means that no upload is running; the full bar is seen only in the
        // status signal checked below.
        QCOMPARE(FirmwareUpload::of(mRuxo.get())->getFwUploadProgress(), -1.0);
        // The end is told once with the whole bar; the link timer may repeat
        // the status afterwards.
        const bool doneTold = std::any_of(status.cbegin(), status.cend(), [](const QList<QVariant> &args) {
            return args.at(0).toString() == QLatin1String("Upload done") && args.at(1).toDouble() == 1.0 &&
                   !args.at(2).toBool();
        });
        QVERIFY(doneTold);
    }

    // Images around the compression thresholds install exactly, compressed
    // where they would not fit otherwise; erased stretches are never sent.
    void installsImagesOfEverySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("compressed");
        // Sizes on both sides of each threshold: 393208 still goes plain and 393209 is the first
        // to be compressed; 699999 is the last compressed and 700000 goes plain again. 393208 is 8
        // bytes short of 0x60000, where the motor controller's bootloader starts in
        // writesBootloadersAtTheirStart().
        QTest::newRow("1000") << 1000 << false;
        QTest::newRow("393208") << 393208 << false;
        QTest::newRow("393209") << 393209 << true;
        QTest::newRow("699999") << 699999 << true;
        QTest::newRow("700000") << 700000 << false;
    }
    void installsImagesOfEverySize()
    {
        QFETCH(int, size);
        QFETCH(bool, compressed);
        connectBoard();
        // A copy is kept because the image itself is handed to the uploader; the installed bytes
        // are compared with this one.
        const QByteArray original = firmwareLike(size);
        QByteArray image = original;
        QVERIFY(mRuxo->fwUpload(image, false, false, true, false));
        QVERIFY(QTest::qWaitFor([&] { return !mFlash->unit().verdict.isEmpty(); }, 3000));
        QCOMPARE(mFlash->unit().verdict, QStringLiteral("installed"));
        QVERIFY(mFlash->unit().installed == original);
        // A compressed image is marked by 0xCC in its first byte. In a plain one that byte is the
        // top of the size, which is 0 for every size in the table.
        QCOMPARE(quint8(mFlash->unit().staging.at(0)) == 0xCC, compressed);
        QCOMPARE(writesOfErasedChunks(), 0);
        // Guards the check above, which would also hold if nothing had been written. LZO is
        // allowed here, so either command may carry a chunk.
        QVERIFY(mFlash->count(COMM_WRITE_NEW_APP_DATA) + mFlash->count(COMM_WRITE_NEW_APP_DATA_LZO) > 0);
        // The erase names the image's own size, compressed or not.
        QCOMPARE(mFlash->events.first().address, quint32(size));
    }

    // The snapshot of the board's settings could not be stored: the user is
    // asked, and the upload stops (nothing erased) unless told to go on.
    void unsavedSnapshotWaitsForTheUsersChoice_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("stop") << false;
        QTest::newRow("go on") << true;
    }
    void unsavedSnapshotWaitsForTheUsersChoice()
    {
        QFETCH(bool, goOn);
        connectBoard();
        const QString key = SignalWait::uuid2Str(mBoard->board().firmware.uuid, false);
        // A storage folder below a file cannot be made.
        QTemporaryDir dir;
        // An ordinary file stands where a folder would be needed, so creating the storage folder
        // below it fails whatever rights the test runs with.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        mRuxo->configMigration()->setStorageDir(blocker.fileName() + QStringLiteral("/migration"));
        QStringList asked;
        QStringList failedKeys;
        FirmwareUpload::Migration seam;
        // Steps as the real snapshot does, which moves the upload's progress.
        seam.snapshot = [key](RuxoInterface *ruxo, bool, const FirmwareUpload::Migration::Step &step) {
            step(0);
            ruxo->configMigration()->snapshot(key, *ruxo->mcConfig(), *ruxo->appConfig(), false);
            step(100);
            return QStringList{key};
        };
        seam.failed = [&](RuxoInterface *, const QStringList &keys) { failedKeys = keys; };
        seam.goOnUnsaved = [&](const QString &title, const QString &text) {
            asked << title << text;
            return goOn;
        };
        FirmwareUpload::setMigration(seam);

        QByteArray image = firmwareLike(20000);
        // The answer decides the outcome: going on completes the upload, and stopping makes the
        // call return false.
        QCOMPARE(mRuxo->fwUpload(image, false, false, true, false), goOn);
        // value() yields an empty text if nobody was asked, so the test fails cleanly instead of
        // reading past the end of the list.
        QCOMPARE(asked.value(0), QStringLiteral("Settings not saved"));
        QVERIFY2(asked.value(1).contains(key), qPrintable(asked.value(1)));
        QCOMPARE(mFlash->eraseCount() > 0, goOn);
        // Stopping hands the snapshot's keys to the failed hook; an upload that went on and
        // succeeded does not call it.
        QCOMPARE(failedKeys, goOn ? QStringList() : QStringList{key});
        QVERIFY(!FirmwareUpload::of(mRuxo.get())->isFwUploadRunning());
        // Stopped or done, no chunk goes out any more: the session polls as
        // before and offers the settings back.
        QVERIFY(!mRuxo->fwUploadRunning());
    }

    void writesBootloadersAtTheirStart_data()
    {
        QTest::addColumn<int>("hwType");
        QTest::addColumn<QString>("hwName");
        QTest::addColumn<quint32>("start");
        // The start depends on the hardware type and, for custom modules, on the exact name: hm1
        // and HM1 differ only in case and get different addresses.
        QTest::newRow("motor controller") << int(HW_TYPE_RUXO) << "FAKE75" << quint32(0x60000);
        QTest::newRow("battery board") << int(HW_TYPE_RUXO_BMS) << "BMS1" << quint32(0x1E000);
        QTest::newRow("module hm1") << int(HW_TYPE_CUSTOM_MODULE) << "hm1" << quint32(0x1E000);
        QTest::newRow("module HM1") << int(HW_TYPE_CUSTOM_MODULE) << "HM1" << quint32(0xE000);
    }
    void writesBootloadersAtTheirStart()
    {
        QFETCH(int, hwType);
        QFETCH(QString, hwName);
        QFETCH(quint32, start);
        connectBoard(HW_TYPE(hwType), hwName);
        const QByteArray original = firmwareLike(20000);
        QByteArray image = original;
        QVERIFY(mRuxo->fwUpload(image, true, false, true, false));
        QVERIFY(FirmwareUpload::of(mRuxo.get())->isCurrentFwBootloader());
        // The flash area may be longer than the image, so only the image's length is compared.
        QCOMPARE(mFlash->unit().bootloader.left(original.size()), original);
        // Starts at the largest value so that any write lowers it. Erase events are left out,
        // since their address field can hold a size instead of a place.
        quint32 lowest = 0xFFFFFFFF;
        for (const FakeFlash::Event &e : mFlash->events) {
            if (e.command == COMM_WRITE_NEW_APP_DATA || e.command == COMM_WRITE_NEW_APP_DATA_LZO)
                lowest = qMin(lowest, e.address);
        }
        QCOMPARE(lowest, start);
        // A bootloader is just written; unlike an application image it needs no jump to install
        // it.
        QCOMPARE(mFlash->count(COMM_JUMP_TO_BOOTLOADER), 0);
        QCOMPARE(mFlash->count(COMM_ERASE_BOOTLOADER), 1);
    }

    // Every refusal comes before anything is erased, and says why under its
    // own title.
    void refusesWithoutErasing_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("bootloader");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("why");
        const QString unreasonable = QStringLiteral(
            "The firmware you are trying to upload is unreasonably large, most likely it is an invalid file");
        QTest::newRow("8000001 bytes")
            << firmwareLike(8000001) << false << "Firmware too big" << unreasonable;
        // At 600000 bytes compression is tried, as it is for the 699999-byte image above, but
        // random data does not shrink enough to fit.
        QTest::newRow("too big after compression") << randomBytes(600000) << false << "Firmware too big"
                                                   << "The firmware you are trying to upload is too large "
                                                      "for the bootloader even after compression.";
        // One byte more than the largest application image that is sent plain. For a bootloader
        // there is no compressed way out, so it is refused.
        QTest::newRow("oversize bootloader")
            << firmwareLike(393209) << true << "Firmware too big"
            << "The bootloader you are trying to upload is too large for its area.";
        QTest::newRow("empty") << QByteArray() << false << "Firmware Upload"
                               << "The image is empty; nothing was uploaded.";
        HeatshrinkIf codec;
        // Eight million zeros pack into a small block, so the file itself looks harmless in size;
        // the refusal must come from the inflated size.
        const QByteArray huge = codec.encode(QByteArray(8000001, '\0'));
        QTest::newRow("header inflating too far")
            << FirmwareHeader::build(huge, true) + huge << false << "Firmware too big" << unreasonable;
    }
    void refusesWithoutErasing()
    {
        QFETCH(QByteArray, image);
        QFETCH(bool, bootloader);
        QFETCH(QString, title);
        QFETCH(QString, why);
        connectBoard();
        const FailureSpies spies(mRuxo.get());
        QVERIFY(!mRuxo->fwUpload(image, bootloader, false, true, false));
        QCOMPARE(mFlash->eraseCount(), 0);
        // Stricter than the erase count: the flash must not have seen any command at all.
        QCOMPARE(mFlash->events.size(), 0);
        expectFailure(spies, title, why);
        QCOMPARE(FirmwareUpload::of(mRuxo.get())->getFwUploadProgress(), -1.0);
    }

    // An upload to every controller on the bus checks their hardware first.
    void refusesUploadingToAllOfAMixedBus_data()
    {
        QTest::addColumn<QString>("connectedHw");
        QTest::addColumn<bool>("forwarding");
        QTest::addColumn<QString>("nodeHw");
        QTest::addColumn<QString>("why");
        // Each row breaks one condition alone. With forwarding on, for example, both names match,
        // so the forwarding is the only possible reason for the refusal.
        QTest::newRow("no hardware name") << "" << false << "FAKE75"
                                          << "Could not read hardware version";
        QTest::newRow("forwarding on")
            << "FAKE75" << true << "FAKE75"
            << "CAN forwarding must be disabled when uploading firmware to all RUXOs at the same time.";
        QTest::newRow("a node of other hardware")
            << "FAKE75" << false << "OTHER"
            << "All RUXOs on the CAN-bus must have the same hardware version to upload firmware to all of "
               "them at the same time. You must update them individually.";
    }
    void refusesUploadingToAllOfAMixedBus()
    {
        QFETCH(QString, connectedHw);
        QFETCH(bool, forwarding);
        QFETCH(QString, nodeHw);
        QFETCH(QString, why);
        connectBoard();
        // Starts from the default firmware details, so the node differs from the board in nothing
        // but its hardware name.
        FW_RX_PARAMS node = FakeBoard::defaultFirmware();
        node.hw = nodeHw;
        mBoard->canNode(3).firmware = node;
        // Changed after the session has connected as FAKE75, so the check works only if the upload
        // asks the board again instead of trusting what it already knows.
        mBoard->board().firmware.hw = connectedHw;
        if (forwarding)
            mRuxo->commands()->setSendCan(true, 3);
        const FailureSpies spies(mRuxo.get());
        QByteArray image = firmwareLike(1000);
        QVERIFY(!mRuxo->fwUpload(image, false, true, true, false));
        QCOMPARE(mFlash->eraseCount(), 0);
        expectFailure(spies, QStringLiteral("Firmware Upload"), why);
    }

    void reportsARefusedChunk()
    {
        connectBoard();
        // A count of -1 keeps the fault on for every attempt. Chunks are 384 bytes long, so this
        // is the second one.
        mFlash->faults.insert(384, {FakeFlash::Fault::Refuse, -1});
        QByteArray image = firmwareLike(1000);
        const FailureSpies spies(mRuxo.get());
        QVERIFY(!mRuxo->fwUpload(image, false, false, false, false));
        const QString why = QStringLiteral("Firmware upload failed: the board refused the chunk at 384");
        QCOMPARE(FirmwareUpload::of(mRuxo.get())->getFwUploadStatus(), why);
        expectFailure(spies, QStringLiteral("Firmware Upload"), why);
        int sendsAt384 = 0;
        for (const FakeFlash::Event &e : mFlash->events)
            sendsAt384 += e.address == 384 && e.command == COMM_WRITE_NEW_APP_DATA ? 1 : 0;
        // One send and two repeats, after which the upload gives up. LZO is off, so counting the
        // plain command covers all attempts.
        QCOMPARE(sendsAt384, 3);
        QCOMPARE(mFlash->count(COMM_JUMP_TO_BOOTLOADER), 0);
    }

    // Silence: waits growing by half up to 10 s, the last one cut to the
    // minute's budget.
    void timesOutAChunkWithinItsBudget()
    {
        connectBoard();
        mFlash->faults.insert(0, {FakeFlash::Fault::DropRequest, -1});
        // Cleared so that a new value shows that the uploader was made during this test. The zero
        // timer below then fires inside the first event loop to run, the erase wait, and shortens
        // the chunk waits that follow.
        mTiming = nullptr;
        QByteArray image = firmwareLike(1000);
        // The uploader is made on first use: shorten its real waits then.
        QTimer::singleShot(0, this, [this] {
            if (mTiming)
                mTiming->realCapMs = 20;
        });
        const FailureSpies spies(mRuxo.get());
        QVERIFY(!mRuxo->fwUpload(image, false, false, false, false));
        QVERIFY(mTiming);
        const QList<int> chunkWaits = mTiming->waits.mid(1); // after the erase
        // 3000 grows to 4500 and 6750; the next step would be 10125 and is held at 10000. After
        // four of those 54250 ms are used, which leaves 5750 of the 60000. Eight waits are one
        // send and seven retries.
        QCOMPARE(chunkWaits, (QList<int>{3000, 4500, 6750, 10000, 10000, 10000, 10000, 5750}));
        QVERIFY(FirmwareUpload::of(mRuxo.get())
                    ->getFwUploadStatus()
                    .startsWith(QStringLiteral(
                        "Firmware upload timed out: no reply for the chunk at 0 in 60 s, 7 retries in all")));
        expectFailure(spies, QStringLiteral("Firmware Upload"),
                      FirmwareUpload::of(mRuxo.get())->getFwUploadStatus());
    }

    void reportsWhatTheBoardPrintedBeforeARefusedErase()
    {
        connectBoard();
        // A result of 0 makes the board refuse the erase. What it printed before that is joined
        // with spaces into the reason.
        mFlash->eraseResult = 0;
        mFlash->erasePrints = {QStringLiteral("A"), QStringLiteral("B")};
        QByteArray image = firmwareLike(1000);
        const FailureSpies spies(mRuxo.get());
        QVERIFY(!mRuxo->fwUpload(image, false, false, true, false));
        QCOMPARE(FirmwareUpload::of(mRuxo.get())->getFwUploadStatus(),
                 QStringLiteral("Erasing buffer failed: A B"));
        expectFailure(spies, QStringLiteral("Firmware Upload"), QStringLiteral("Erasing buffer failed: A B"));
        QCOMPARE(mFlash->count(COMM_WRITE_NEW_APP_DATA), 0);
    }

    void endsTheEraseWaitWhenTheLinkDrops()
    {
        connectBoard();
        // With -1 the board does not answer the erase at all, so the wait stays open until the
        // connection is dropped after 100 ms, far sooner than the 3000 ms cap of FakeTiming.
        mFlash->eraseResult = -1;
        QTimer::singleShot(100, mBoard.get(), [this] { mBoard->dropConnection(); });
        QByteArray image = firmwareLike(1000);
        // Only the lost link can end the wait: its own time-out would say so.
        const FailureSpies spies(mRuxo.get());
        QVERIFY(!mRuxo->fwUpload(image, false, false, true, false));
        QCOMPARE(FirmwareUpload::of(mRuxo.get())->getFwUploadStatus(),
                 QStringLiteral("Firmware upload failed: the connection closed"));
        expectFailure(spies, QStringLiteral("Firmware Upload"),
                      QStringLiteral("Firmware upload failed: the connection closed"));
    }

    // LZO is given up after the fourth chunk in a row that had to go again plain.
    void givesUpLzoAfterFourRefusals()
    {
        connectBoard();
        mFlash->refuseLzo = true;
        // With the header this makes 6006 bytes or 16 chunks, 13 of which hold data. That is well
        // over four, so an upload that kept trying LZO would show a higher count.
        const QByteArray original = firmwareLike(6000);
        QByteArray image = original;
        QVERIFY(mRuxo->fwUpload(image, false, false, true, false));
        QCOMPARE(mFlash->count(COMM_WRITE_NEW_APP_DATA_LZO), 4);
        QVERIFY(QTest::qWaitFor([&] { return !mFlash->unit().verdict.isEmpty(); }, 3000));
        QVERIFY(mFlash->unit().installed == original);
    }

    // Late, doubled, misaddressed and lost replies: each chunk is still
    // matched to its own acknowledgement and the image arrives whole.
    void survivesAnUnreliableBoard()
    {
        connectBoard();
        // Each fault hits a different chunk, at multiples of 384, and the number after its kind
        // says how often it strikes. Two refusals at 1920 are just survivable, since
        // reportsARefusedChunk() shows that the third ends the upload.
        mFlash->faults.insert(384, {FakeFlash::Fault::Late, 1, 300});
        mFlash->faults.insert(768, {FakeFlash::Fault::DuplicateReply, 1});
        mFlash->faults.insert(1152, {FakeFlash::Fault::WrongOffset, 1});
        mFlash->faults.insert(1536, {FakeFlash::Fault::DropReply, 1});
        mFlash->faults.insert(1920, {FakeFlash::Fault::Refuse, 2});
        // Random bytes leave no chunk fully erased, so every offset with a fault is really sent.
        const QByteArray original = randomBytes(3000);
        QByteArray image = original;
        QVERIFY(mRuxo->fwUpload(image, false, false, false, false));
        QVERIFY(QTest::qWaitFor([&] { return !mFlash->unit().verdict.isEmpty(); }, 3000));
        QCOMPARE(mFlash->unit().verdict, QStringLiteral("installed"));
        QVERIFY(mFlash->unit().installed == original);
        QVERIFY(FirmwareUpload::of(mRuxo.get())->getFwUploadStatus() == QStringLiteral("Upload done"));
    }

    void refusesAFriend()
    {
        connectBoard();
        // Set after connecting, so the link itself works and the refusal comes from the upload's
        // own check.
        mRuxo->commands()->setHubFriend(true);
        QByteArray image = firmwareLike(1000);
        const FailureSpies spies(mRuxo.get());
        QVERIFY(!mRuxo->fwUpload(image, false, false, true, false));
        expectFailure(
            spies, QStringLiteral("Firmware update"),
            QStringLiteral(
                "You are connected as a friend, and the board takes firmware only from its owner."));
        QCOMPARE(mFlash->events.size(), 0);
    }

    // The snapshot seam sees the upload; a second upload pressed while the
    // failed one is being handled sends nothing.
    void refusesAnUploadDuringTheFailedUpdateHandling()
    {
        connectBoard();
        mFlash->eraseResult = 0;
        // Starts as true so that the test also fails if the failed hook, which sets it, is never
        // called.
        bool nested = true;
        QStringList failedKeys;
        FirmwareUpload::Migration seam;
        seam.snapshot = [](RuxoInterface *, bool, const FirmwareUpload::Migration::Step &) {
            return QStringList{QStringLiteral("KEY")};
        };
        // Runs while the outer fwUpload() has not returned yet, so the nested call meets an
        // uploader that is still busy.
        seam.failed = [&](RuxoInterface *, const QStringList &keys) {
            failedKeys = keys;
            QByteArray again = firmwareLike(1000);
            nested = mRuxo->fwUpload(again, false, false, true, false);
        };
        FirmwareUpload::setMigration(seam);
        QByteArray image = firmwareLike(1000);
        QVERIFY(FirmwareUpload::of(mRuxo.get())->isFwUploadRunning() == false);
        QVERIFY(!mRuxo->fwUpload(image, false, false, true, false));
        QCOMPARE(failedKeys, QStringList{QStringLiteral("KEY")});
        QVERIFY(!nested);
        // One erase belongs to the outer upload; a second would mean that the nested one reached
        // the board.
        QCOMPARE(mFlash->eraseCount(), 1);
        // The busy mark must be gone once the outer call returns, or no later upload could start.
        QVERIFY(!FirmwareUpload::of(mRuxo.get())->isFwUploadRunning());
    }
};

// Provides a main() with a plain QCoreApplication, as the uploads need an event loop but no
// windows.
QTEST_GUILESS_MAIN(TestFirmwareUpload)
#include "tst_firmwareupload.moc"
