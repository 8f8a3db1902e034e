// Code slots with their files, the running flag and the terminal.
#include "protocol/commandids.h"
#include "virtual/virtualcodeslots.h"
#include "virtualpeer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The bytes run 3, 10, 17 and so on. As 7 is odd, the sequence repeats only after 256 bytes, so
// data read from a slightly wrong offset does not match.
QByteArray pattern(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(i * 7 + 3);
    return out;
}

// Builds a slot write: the command, a 32-bit unsigned offset into the slot, then the bytes. The
// offset counts from the start of the container, header included, unlike the offset of a read.
QByteArray writeRequest(int commandId, quint32 offset, const QByteArray &data)
{
    VByteArray p = VirtualPeer::payload(commandId);
    p.vbAppendUint32(offset);
    p.append(data);
    return p;
}

// The expected acknowledgement repeats the offset of the request, for a refused write as well as
// for an accepted one.
QByteArray writeReply(int commandId, bool ok, quint32 offset)
{
    VByteArray p = VirtualPeer::payload(commandId);
    p.vbAppendUint8(ok ? 1 : 0);
    p.vbAppendUint32(offset);
    return p;
}

// Length and offset are signed here, so that a test can also ask for negative ones.
QByteArray readRequest(int commandId, qint32 length, qint32 offset)
{
    VByteArray p = VirtualPeer::payload(commandId);
    p.vbAppendInt32(length);
    p.vbAppendInt32(offset);
    return p;
}

// The total is the length of the payload inside the container, not of the stored slot, and the
// offset counts from the start of that payload.
QByteArray readReply(int commandId, int total, int offset, const QByteArray &data)
{
    VByteArray p = VirtualPeer::payload(commandId);
    p.vbAppendInt32(total);
    p.vbAppendInt32(offset);
    p.append(data);
    return p;
}

} // namespace

class TestVirtualCode : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mData;

    QString slotFile(const VirtualPeer &peer, const char *name) const
    {
        return QDir(peer.ruxo->storageFolder()).filePath(QLatin1String(name));
    }

    // The QML mode is byte 24 of a version reply of 34 bytes. Any other size gives -1, so a
    // changed layout fails the test instead of reading some other byte as the mode.
    int announcedQmlMode(VirtualPeer &peer) const
    {
        const QByteArray version = peer.request(VirtualPeer::payload(COMM_GET_FW_VERSION));
        return version.size() == 34 ? uchar(version.at(24)) : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(mData.isValid());
        // Set before the first VirtualPeer is made, so the peers of these tests keep their files
        // under the temporary folder and not in the user's own data.
        qputenv("XDG_DATA_HOME", mData.path().toUtf8());
    }

    // Runs after each test function and each data row, so no slot file reaches the next one. The
    // temporary folder itself goes too, which is why tests that put files there by hand call
    // mkpath() first.
    void cleanup() { QDir(mData.path()).removeRecursively(); }

    // An empty expected payload stands for a container that must be refused.
    void containerValidity_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("payload");
        const QByteArray good = VirtualPeer::container(pattern(100));
        QByteArray badCrc = good;
        // One flipped bit is enough to make the checksum differ while the length still fits.
        badCrc[50] = char(badCrc[50] ^ 1);
        const QByteArray largest = pattern(int(VirtualCodeSlots::maxSlotSize));
        QByteArray tooLong = VirtualPeer::container(pattern(int(VirtualCodeSlots::maxSlotSize) + 1));

        QTest::newRow("valid") << good << pattern(100);
        // The length in the header decides where the payload ends, so bytes left over in the slot
        // after it do no harm.
        QTest::newRow("trailing filler ignored") << (good + QByteArray(20, char(0xFF))) << pattern(100);
        QTest::newRow("crc differs") << badCrc << QByteArray();
        QTest::newRow("truncated") << good.left(good.size() - 1) << QByteArray();
        QTest::newRow("header only") << good.left(7) << QByteArray();
        // The limit applies to the payload here, so this container is longer than maxSlotSize once
        // its header is added. The next row is one payload byte more and is refused.
        QTest::newRow("largest announced length") << VirtualPeer::container(largest) << largest;
        QTest::newRow("one byte over") << tooLong << QByteArray();
        // The announced length is 0xFFFFFFFF with only 16 bytes behind the first six. A header
        // size added to it in 32 bits would wrap to a small number that seems to fit.
        QTest::newRow("length near 4 GiB") << (hex("ffffffff0000") + QByteArray(16, '\0')) << QByteArray();
    }
    void containerValidity()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, payload);
        QCOMPARE(VirtualCodeSlots::codeSlotPayload(slot), payload);
    }

    void writeCodeSlotGrowsAndPads()
    {
        QByteArray slot;
        // Writing 3 bytes at 200 into an empty slot first fills bytes 0 to 199 with 0xFF, giving
        // 203 bytes in all.
        QVERIFY(VirtualCodeSlots::writeCodeSlot(slot, 200, "abc"));
        QCOMPARE(slot, QByteArray(200, char(0xFF)) + "abc");

        slot.clear();
        const QByteArray data = pattern(100);
        QVERIFY(VirtualCodeSlots::writeCodeSlot(slot, 0, data.left(50)));
        QVERIFY(VirtualCodeSlots::writeCodeSlot(slot, 50, data.mid(50)));
        QCOMPARE(slot, data);
        // A write inside the slot replaces bytes in place; it neither cuts off what follows nor
        // makes the slot longer.
        QVERIFY(VirtualCodeSlots::writeCodeSlot(slot, 10, "xy"));
        QCOMPARE(slot.size(), 100);
    }

    void writesStopAtTheSlotSize_data()
    {
        QTest::addColumn<quint32>("offset");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("ok");
        QTest::newRow("ends at the limit") << quint32(VirtualCodeSlots::maxSlotSize - 10) << 10 << true;
        QTest::newRow("one byte past") << quint32(VirtualCodeSlots::maxSlotSize - 10) << 11 << false;
        // 0xFFFFFFF0 + 32 is 0x10 in 32 bits, which would look like a write near the start, so the
        // sum has to be taken in a wider type or compared another way.
        QTest::newRow("sum wraps in 32 bits") << quint32(0xFFFFFFF0) << 32 << false;
        QTest::newRow("offset past the limit, empty data")
            << quint32(VirtualCodeSlots::maxSlotSize + 1) << 0 << false;
    }
    void writesStopAtTheSlotSize()
    {
        QFETCH(quint32, offset);
        QFETCH(int, length);
        QFETCH(bool, ok);
        VirtualPeer peer;
        // The code and QML slots share the same limit, and both answer a refused write with a 0
        // instead of staying silent.
        for (int id : {COMM_LISP_WRITE_CODE, COMM_QML_UI_WRITE}) {
            QCOMPARE(peer.request(writeRequest(id, offset, QByteArray(length, 'a'))),
                     writeReply(id, ok, offset));
        }
        // The same case straight on the function: a refused write must leave the slot as it was,
        // with no padding added.
        QByteArray slot("keep");
        QCOMPARE(VirtualCodeSlots::writeCodeSlot(slot, offset, QByteArray(length, 'a')), ok);
        if (!ok)
            QCOMPARE(slot, QByteArray("keep"));
    }

    void uploadThenReadBack()
    {
        VirtualPeer peer;
        const QByteArray payload = pattern(1200);
        const QByteArray code = VirtualPeer::container(payload);
        for (int id : {COMM_LISP_WRITE_CODE, COMM_QML_UI_WRITE})
            QVERIFY(peer.upload(id, code, 400));
        for (int id : {COMM_LISP_READ_CODE, COMM_QML_UI_APP_GET}) {
            // 502 bytes is the most one read may ask for. The second read ends exactly at the
            // payload's end, 698 + 502 = 1200, and a read of 0 bytes at 1200 is still in range and
            // gets a reply without data.
            QCOMPARE(peer.request(readRequest(id, 502, 0)), readReply(id, 1200, 0, payload.left(502)));
            QCOMPARE(peer.request(readRequest(id, 502, 698)), readReply(id, 1200, 698, payload.mid(698)));
            QCOMPARE(peer.request(readRequest(id, 0, 1200)), readReply(id, 1200, 1200, QByteArray()));
        }
    }

    // A read outside the limits gets no reply at all. With 1200 bytes stored, 1195 + 10 = 1205 is
    // past the end, and 0x7FFFFFF0 + 100 would turn negative in signed 32 bits and slip under a
    // plain comparison.
    void readsOutOfRangeAreSilent_data()
    {
        QTest::addColumn<qint32>("length");
        QTest::addColumn<qint32>("offset");
        QTest::newRow("503 bytes") << 503 << 0;
        QTest::newRow("past the payload") << 10 << 1195;
        QTest::newRow("negative length") << -1 << 0;
        QTest::newRow("negative offset") << 10 << -5;
        QTest::newRow("sum wraps in 32 bits") << 100 << 0x7FFFFFF0;
    }
    void readsOutOfRangeAreSilent()
    {
        QFETCH(qint32, length);
        QFETCH(qint32, offset);
        VirtualPeer peer;
        peer.request(writeRequest(COMM_LISP_WRITE_CODE, 0, VirtualPeer::container(pattern(1200))));
        QCOMPARE(peer.request(readRequest(COMM_LISP_READ_CODE, length, offset)), QByteArray());
        QVERIFY(peer.replies.isEmpty());
    }

    void emptyOrDamagedSlotReadsAsNothing()
    {
        VirtualPeer peer;
        // Without a valid payload the reply is not left out: it is the command with total 0 and
        // offset 0, even though 10 bytes were asked for.
        QCOMPARE(peer.request(readRequest(COMM_QML_UI_APP_GET, 10, 0)), hex("760000000000000000"));
        QByteArray damaged = VirtualPeer::container(pattern(40), 2);
        // The flipped bit breaks the checksum, so the slot counts as empty and its mode 2 is not
        // announced either.
        damaged[20] = char(damaged[20] ^ 0x10);
        peer.request(writeRequest(COMM_QML_UI_WRITE, 0, damaged));
        QCOMPARE(peer.request(readRequest(COMM_QML_UI_APP_GET, 10, 0)), hex("760000000000000000"));
        QCOMPARE(announcedQmlMode(peer), 0);
    }

    void firmwareVersionAnnouncesTheQmlMode()
    {
        VirtualPeer peer;
        QCOMPARE(announcedQmlMode(peer), 0);
        // The second argument of container() is the mode, which the next version reply shows at
        // once, without a restart. Erasing the slot takes it back to 0.
        peer.request(writeRequest(COMM_QML_UI_WRITE, 0, VirtualPeer::container(pattern(40), 2)));
        QCOMPARE(announcedQmlMode(peer), 2);
        QCOMPARE(peer.request(hex("7800000000")), hex("7801"));
        QCOMPARE(announcedQmlMode(peer), 0);
    }

    void slotsSurviveARestart()
    {
        VirtualPeer peer;
        const QByteArray lisp = VirtualPeer::container(pattern(300));
        const QByteArray qml = VirtualPeer::container(pattern(50), 1);
        peer.request(writeRequest(COMM_LISP_WRITE_CODE, 0, lisp));
        peer.request(writeRequest(COMM_QML_UI_WRITE, 0, qml));
        // Writes do not go to disk directly; they start this timer, and the files follow when it
        // fires or the peer is reset.
        QVERIFY(peer.timer("saveTimer")->isActive());
        QCOMPARE(peer.timer("saveTimer")->interval(), VirtualRuxo::saveDelayMs);

        // Quitting within the second still saves.
        peer.reset();
        QFile file(slotFile(peer, "lisp.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds the container as it was uploaded, header included, so its checksum can be
        // tested again on loading.
        QCOMPARE(file.readAll(), lisp);
        QVERIFY(QFile::exists(slotFile(peer, "qml.bin")));
        QCOMPARE(peer.request(readRequest(COMM_LISP_READ_CODE, 300, 0)),
                 readReply(COMM_LISP_READ_CODE, 300, 0, pattern(300)));
        QCOMPARE(announcedQmlMode(peer), 1);

        // Erasing deletes the file once the save timer runs.
        QCOMPARE(peer.request(hex("8400000000")), hex("8401"));
        QCOMPARE(peer.request(hex("7800000000")), hex("7801"));
        // The erase has already been acknowledged, but until the timer fires only the copy in
        // memory is gone.
        QVERIFY(QFile::exists(slotFile(peer, "lisp.bin")));
        VirtualPeer::fire(peer.timer("saveTimer"));
        QVERIFY(!QFile::exists(slotFile(peer, "lisp.bin")));
        QVERIFY(!QFile::exists(slotFile(peer, "qml.bin")));
    }

    void aFailedSaveIsReportedAndTheCodeKept()
    {
        // A plain file where the storage folder belongs: nothing can be saved.
        VirtualPeer peer;
        // Only the parent folder is made. The file opened next then takes the name of the storage
        // folder, so that folder cannot be created.
        QDir().mkpath(QFileInfo(peer.ruxo->storageFolder()).path());
        QFile blocker(peer.ruxo->storageFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const QByteArray lisp = VirtualPeer::container(pattern(120));
        QVERIFY(peer.upload(COMM_LISP_WRITE_CODE, lisp));
        // Must come before the timer is fired. It also makes the test fail if the warning does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not save the code slots")));
        VirtualPeer::fire(peer.timer("saveTimer"));
        QCOMPARE(peer.request(readRequest(COMM_LISP_READ_CODE, 120, 0)),
                 readReply(COMM_LISP_READ_CODE, 120, 0, pattern(120)));

        // Once the folder can be made, quitting saves what the failed save could not.
        QVERIFY(blocker.remove());
        peer.reset();
        QCOMPARE(peer.request(readRequest(COMM_LISP_READ_CODE, 120, 0)),
                 readReply(COMM_LISP_READ_CODE, 120, 0, pattern(120)));
    }

    void damagedFileLoadsAsEmptyAndIsDeletedOnSave()
    {
        QDir().mkpath(mData.path());
        // This first peer starts without files and serves to tell where its storage folder lies;
        // the damaged file is read only by the reset below.
        VirtualPeer peer;
        const QString path = slotFile(peer, "lisp.bin");
        QDir().mkpath(peer.ruxo->storageFolder());
        QByteArray damaged = VirtualPeer::container(pattern(60));
        damaged[9] = char(damaged[9] ^ 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();

        peer.reset();
        QCOMPARE(peer.request(readRequest(COMM_LISP_READ_CODE, 10, 0)), hex("820000000000000000"));
        // A write to the other slot is what brings about a save. Saving then handles both slots,
        // and the empty code slot has its file removed.
        peer.request(writeRequest(COMM_QML_UI_WRITE, 0, "x"));
        VirtualPeer::fire(peer.timer("saveTimer"));
        QVERIFY(!QFile::exists(path));
    }

    void runningAndStats()
    {
        VirtualPeer peer;
        // The second byte of the reply says that the request was accepted, not whether the code
        // runs: stopping with 8500 is answered with 8501 as well.
        QCOMPARE(peer.request(hex("8501")), hex("8501"));
        QCOMPARE(peer.request(hex("8500")), hex("8501"));
        QCOMPARE(peer.request(hex("86")), hex("86000000000000000000"));
        // The length 11 is given because the text ends in a zero byte that belongs to the payload:
        // one command byte, nine characters and the zero. No reply is expected.
        QCOMPARE(peer.request(QByteArray("\x8a(print 1)\0", 11)), QByteArray());
    }

    // Blanks around the line are dropped and its first word decides, so "faults all" is the faults
    // command and "show faults" is not. An empty line still gets an answer.
    void terminal_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("printed");
        const QByteArray faults("No faults registered since startup");
        const QByteArray none("Virtual ESC: the terminal is not available");
        QTest::newRow("faults") << QByteArray("faults") << faults;
        QTest::newRow("faults with blanks") << QByteArray("  faults \n") << faults;
        QTest::newRow("faults with words") << QByteArray("faults all") << faults;
        QTest::newRow("help") << QByteArray("help") << none;
        QTest::newRow("empty") << QByteArray() << none;
        QTest::newRow("faults inside") << QByteArray("show faults") << none;
    }
    void terminal()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, printed);
        VirtualPeer peer;
        // Both terminal commands answer with COMM_PRINT and the text, not with their own command
        // byte.
        for (int id : {COMM_TERMINAL_CMD, COMM_TERMINAL_CMD_SYNC})
            QCOMPARE(peer.request(QByteArray(1, char(id)) + line), QByteArray(1, char(COMM_PRINT)) + printed);
    }
};

QTEST_GUILESS_MAIN(TestVirtualCode)
#include "tst_virtualcode.moc"
