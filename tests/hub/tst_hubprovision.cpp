// The hub provisioning codec (command 160) and the crash-report owner key.
#include "hub/crashseal.h"
#include "hub/hubpairing.h"
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// Replaces any key at the current path with exact bytes and an exact mode, which the key tests
// depend on. Truncating matters: a 31-byte key written over a 32-byte one would otherwise keep its
// old last byte.
void writeKey(const QByteArray &bytes, QFileDevice::Permissions mode)
{
    // Opening a file for writing does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(CrashSeal::keyPath()).absolutePath());
    QFile file(CrashSeal::keyPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // A new file's mode depends on the process umask, so the wanted bits are set explicitly.
    QVERIFY(file.setPermissions(mode));
}

constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Where keys were made before they moved into an owner-only folder.
QString oldKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/crash_owner.key");
}

// The permission bits of a folder as the system has them.
QFileDevice::Permissions folderMode(const QString &path)
{
    // On Unix, Qt also reports the running user's own rights as the User bits. Masking them leaves
    // owner, group and others, so a 0700 folder compares equal to the three Owner bits alone.
    return QFileInfo(path).permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class TestHubProvision : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_hubprovision")); }
    void init()
    {
        // Runs before each test and each data row. A key left in either place would be found by
        // ensureOwnerKey() and kept, so both go; the folder itself stays.
        QFile::remove(CrashSeal::keyPath());
        QFile::remove(oldKeyPath());
    }

    void requests()
    {
        // The first byte of a request is the sub-command. Numbers after it are 16-bit, high byte
        // first: offset 0x1234 becomes 12 34.
        QCOMPARE(HubPairing::requestStatus(), QByteArray::fromHex("00"));
        QCOMPARE(HubPairing::requestKeygen(), QByteArray::fromHex("01"));
        QCOMPARE(HubPairing::requestDeviceCert(0x1234), QByteArray::fromHex("021234"));
        QCOMPARE(HubPairing::requestRendezvousSecret(), QByteArray::fromHex("05"));
        QCOMPARE(HubPairing::requestListTools(), QByteArray::fromHex("0a"));
        // 65 bytes is the length of an uncompressed P-256 point. It follows sub-command 7 with no
        // length field, giving 66 bytes.
        const QByteArray point(65, 4);
        QCOMPARE(HubPairing::requestAddOwner(point), QByteArray(1, 7) + point);
        const QByteArray print(32, 'f');
        QCOMPARE(HubPairing::requestRemoveTool(print), QByteArray(1, 11) + print);
    }

    void certificateInChunks()
    {
        // The letters repeat every 26 bytes, which does not divide 506, so the chunks start with
        // different letters: 'a' at 0, 'm' at 506 and 'y' at 1012. A chunk cut at the wrong offset
        // therefore fails the comparison.
        QByteArray pem(1200, 'x');
        for (int i = 0; i < pem.size(); ++i)
            pem[i] = char('a' + i % 26);
        // Header layout: sub-command 3, offset, total length. 04b0 is 1200 in each; 01fa is 506
        // and 03f4 is 1012.
        const QList<QPair<QByteArray, int>> expected{
            {QByteArray::fromHex("030000"
                                 "04b0"),
             0},
            {QByteArray::fromHex("0301fa"
                                 "04b0"),
             506},
            {QByteArray::fromHex("0303f4"
                                 "04b0"),
             1012},
        };
        for (const auto &[header, offset] : expected) {
            const QByteArray request = HubPairing::requestAddTool(pem, offset);
            QCOMPARE(request.left(5), header);
            // Two full chunks of 506 leave 1200 - 1012 = 188 bytes for the last.
            QCOMPARE(request.mid(5), pem.mid(offset, offset == 1012 ? 188 : 506));
            // The added byte is the command number that goes ahead of the request: 1 + 5 + 506 =
            // 512, so a full chunk just fits the limit.
            QVERIFY(request.size() + 1 <= 512);
            // An invitation has the same layout as adding a tool; the sub-command, 9 instead of 3,
            // is the one difference.
            const QByteArray invite = HubPairing::requestAddFriend(pem, offset);
            QCOMPARE(invite.at(0), char(9));
            QCOMPARE(invite.mid(1), request.mid(1));
        }
        // At or beyond the end: the header alone.
        QCOMPARE(HubPairing::requestAddTool(pem, 1200), QByteArray::fromHex("0304b004b0"));
        // An offset past the end must not turn into a negative length; it still gives the five
        // header bytes.
        QCOMPARE(HubPairing::requestAddTool(pem, 4000).size(), 5);
    }

    void statusReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("identity");
        QTest::addColumn<int>("tools");
        QTest::addColumn<int>("fingerprintBytes");
        // The fixed part of a reply is five bytes, so four are refused even with the right
        // sub-command.
        QTest::newRow("4 bytes") << QByteArray::fromHex("00010101") << false << false << 0 << 0;
        QTest::newRow("other sub-command") << QByteArray::fromHex("0101010101") << false << false << 0 << 0;
        QTest::newRow("5 bytes") << QByteArray::fromHex("0001010301") << true << true << 3 << 0;
        // The third byte is clear, so there is no identity, yet the reply itself stays valid and
        // its tool count of 2 is read.
        QTest::newRow("one flag clear") << QByteArray::fromHex("0001000201") << true << false << 2 << 0;
        // 5 + 31 bytes: one short of a whole fingerprint. It is left out altogether rather than
        // returned cut, and the other fields still count.
        QTest::newRow("36 bytes") << QByteArray::fromHex("00010102ff") + QByteArray(31, 'p') << true << true
                                  << 2 << 0;
        // A count byte of ff has to come out as 255, not -1, so it is read unsigned. 5 + 32 bytes
        // is the shortest reply that carries a fingerprint.
        QTest::newRow("37 bytes") << QByteArray::fromHex("000101ff01") + QByteArray(32, 'p') << true << true
                                  << 255 << 32;
        // The three bytes after the fingerprint are ignored, which lets a longer reply still be
        // read.
        QTest::newRow("40 bytes") << QByteArray::fromHex("0001010101") + QByteArray(35, 'p') << true << true
                                  << 1 << 32;
    }

    void statusReplies()
    {
        QFETCH(QByteArray, reply);
        const HubStatus status = HubPairing::parseStatus(reply);
        QTEST(status.valid, "valid");
        QTEST(status.hasIdentity(), "identity");
        QTEST(status.toolCount, "tools");
        QTEST(int(status.fingerprint.size()), "fingerprintBytes");
    }

    void certificateReplies()
    {
        // A refusal is a readable reply: two bytes are enough for valid, while ok stays false.
        // Callers have to look at both.
        HubCertChunk chunk = HubPairing::parseDeviceCert(QByteArray::fromHex("0200"));
        QVERIFY(chunk.valid);
        QVERIFY(!chunk.ok);
        // An accepted reply needs six bytes before its data: sub-command, result, offset and
        // total. This one ends inside the total.
        QVERIFY(!HubPairing::parseDeviceCert(QByteArray::fromHex("0201000002")).valid);
        QVERIFY(!HubPairing::parseDeviceCert(QByteArray::fromHex("03010000000000")).valid);
        chunk = HubPairing::parseDeviceCert(QByteArray::fromHex("020100000000"));
        QVERIFY(chunk.valid && chunk.ok);
        QCOMPARE(chunk.offset, 0);
        QCOMPARE(chunk.total, 0);
        QVERIFY(chunk.data.isEmpty());
        chunk = HubPairing::parseDeviceCert(QByteArray::fromHex("020101fa04b0") + "abc");
        QCOMPARE(chunk.offset, 506);
        QCOMPARE(chunk.total, 1200);
        QCOMPARE(chunk.data, QByteArray("abc"));
    }

    void acknowledgementsAndSecret()
    {
        // An acknowledgement counts when its first byte is the expected sub-command and the second
        // is 1. A refusal, a missing result byte and another sub-command's reply all give false.
        QVERIFY(HubPairing::parseAck(QByteArray::fromHex("0101"), HUB_PROV_KEYGEN));
        QVERIFY(!HubPairing::parseAck(QByteArray::fromHex("0100"), HUB_PROV_KEYGEN));
        QVERIFY(!HubPairing::parseAck(QByteArray::fromHex("01"), HUB_PROV_KEYGEN));
        QVERIFY(!HubPairing::parseAck(QByteArray::fromHex("0b01"), HUB_PROV_KEYGEN));
        QCOMPARE(HubPairing::parseHeld(QByteArray::fromHex("030101fa")), 506);
        // Without the two count bytes the result is 0, the same as a board that holds nothing yet.
        QCOMPARE(HubPairing::parseHeld(QByteArray::fromHex("0301")), 0);

        const QByteArray secret(32, 's');
        // Exactly 32 bytes are taken after the two-byte head, and what follows them is dropped. A
        // short secret or a refusal gives an empty array, never a partial one.
        QCOMPARE(HubPairing::parseRendezvousSecret(QByteArray::fromHex("0501") + secret + "tail"), secret);
        QVERIFY(HubPairing::parseRendezvousSecret(QByteArray::fromHex("0501") + secret.left(31)).isEmpty());
        QVERIFY(HubPairing::parseRendezvousSecret(QByteArray::fromHex("0500") + secret).isEmpty());
    }

    void ownerReplies()
    {
        // No reply here yields -5, so a value still at -5 shows that the parser left it alone.
        int count = -5, reason = -5;
        QVERIFY(!HubPairing::parseAddOwner(QByteArray::fromHex("0700"), &count, &reason));
        QCOMPARE(count, -5); // nothing written
        // The count is filled in even on a refusal. The reason byte is missing here, and that is
        // reported as -1.
        QVERIFY(!HubPairing::parseAddOwner(QByteArray::fromHex("070002"), &count, &reason));
        QCOMPARE(count, 2);
        QCOMPARE(reason, -1);
        QVERIFY(HubPairing::parseAddOwner(QByteArray::fromHex("07010309"), &count, &reason));
        QCOMPARE(count, 3);
        QCOMPARE(reason, 9);
        QVERIFY(HubPairing::parseAddOwner(QByteArray::fromHex("070101"), nullptr, nullptr));
    }

    void toolLists()
    {
        bool ok = false;
        // An entry is 33 bytes: a flag, 1 for a friend, and then the fingerprint.
        const QByteArray entries =
            QByteArray(1, 0) + QByteArray(32, 'a') + QByteArray(1, 1) + QByteArray(32, 'b');
        QList<HubToolEntry> tools = HubPairing::parseToolList(QByteArray::fromHex("0a02") + entries, &ok);
        QVERIFY(ok);
        QCOMPARE(tools.size(), 2);
        QVERIFY(!tools.at(0).isFriend);
        QCOMPARE(tools.at(0).fingerprint, QByteArray(32, 'a'));
        QVERIFY(tools.at(1).isFriend);
        // The length must match the count exactly. For two entries that is 2 + 66 = 68 bytes; with
        // 69 the whole list is refused, not just the extra byte.
        tools = HubPairing::parseToolList(QByteArray::fromHex("0a02") + entries + "x", &ok);
        QVERIFY(!ok);
        QVERIFY(tools.isEmpty());
        // An empty list is a good answer, so ok is what tells it apart from a reply that could not
        // be read.
        tools = HubPairing::parseToolList(QByteArray::fromHex("0a00"), &ok);
        QVERIFY(ok);
        QVERIFY(tools.isEmpty());
        HubPairing::parseToolList(QByteArray::fromHex("0a"), &ok);
        QVERIFY(!ok);
    }

    void ownerKeyOfAKnownScalar()
    {
        QByteArray scalar;
        for (int i = 1; i <= 32; ++i)
            scalar.append(char(i));
        writeKey(scalar, ownerOnly);
        QString error;
        // With a key already present this must succeed without changing it, as the next comparison
        // shows.
        QVERIFY(CrashSeal::ensureOwnerKey(&error));
        QCOMPARE(CrashSeal::privateScalar(&error), scalar);
        // The same point python3-cryptography derives from 01..20.
        const QString hex = CrashSeal::ownerPublicHex(&error);
        QCOMPARE(hex, QStringLiteral(
                          "04515c3d6eb9e396b904d3feca7f54fdcd0cc1e997bf375dca515ad0a6c3b4035f4536be3a50f3"
                          "18fbf9a5475902a221502bef0d57e08c53b2cc0a56f17d9f9354"));
        // 65 bytes in hexadecimal: the 04 prefix, then 32 bytes each for x and y.
        QCOMPARE(hex.size(), 130);
        QCOMPARE(CrashSeal::ownerPublicHex(), hex);
    }

    void newKeyIsOwnerOnly()
    {
        QString error;
        QCOMPARE(CrashSeal::privateScalar(&error), QByteArray());
        QCOMPARE(error, QStringLiteral("No owner key. Create one with --crashOwnerKey."));
        QVERIFY(CrashSeal::ensureOwnerKey(&error));
        QFile file(CrashSeal::keyPath());
        QCOMPARE(file.size(), 32);
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray first = file.readAll();
        file.close();
        // The second call must find the first key and keep it; a new random key would differ in
        // the comparison below.
        QVERIFY(CrashSeal::ensureOwnerKey(&error));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), first);
        const QString hex = CrashSeal::ownerPublicHex(&error);
        QVERIFY(hex.startsWith(u"04"));
        QCOMPARE(hex.size(), 130);
    }

    // The key's folder lets nobody else list or enter it.
    void newKeyIsInAnOwnerOnlyFolder()
    {
        QString error;
        QVERIFY2(CrashSeal::ensureOwnerKey(&error), qPrintable(error));
        const QString folder = QFileInfo(CrashSeal::keyPath()).absolutePath();
        // Mode 0700. init() leaves the folder standing, so in a full run it exists already from an
        // earlier writeKey(), and its mode must still come out right.
        QCOMPARE(folderMode(folder),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(QFileInfo(CrashSeal::keyPath()).size(), 32);
        QVERIFY(!QFile::exists(oldKeyPath()));
    }

    // A key made where keys were kept before is still this installation's
    // key: moved into the owner-only folder, or read where it is when it
    // cannot move.
    void keyFromTheOldPlaceIsKept_data()
    {
        QTest::addColumn<bool>("folderBlocked");
        QTest::newRow("moved") << false;
        QTest::newRow("cannot move") << true;
    }

    void keyFromTheOldPlaceIsKept()
    {
        QFETCH(bool, folderBlocked);
        QByteArray scalar;
        for (int i = 1; i <= 32; ++i)
            scalar.append(char(i));
        // No owner-only folder yet; blocked: a file stands where it would be.
        const QString folder = QFileInfo(CrashSeal::keyPath()).absolutePath();
        // Earlier tests leave this folder behind, and both rows need it gone at the start.
        QDir(folder).removeRecursively();
        // Runs on an early return from a failed check too. A blocking file left behind would make
        // mkpath() fail in the tests that follow.
        const auto unblock = qScopeGuard([&] {
            if (folderBlocked)
                QFile::remove(folder);
        });
        if (folderBlocked) {
            QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
            // While a plain file has the folder's name, the folder cannot be created, so the key
            // has nowhere to move to.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        QVERIFY(QDir().mkpath(QFileInfo(oldKeyPath()).absolutePath()));
        {
            QFile old(oldKeyPath());
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write(scalar) == 32);
            old.close();
            QVERIFY(old.setPermissions(ownerOnly));
        }

        QString error;
        QVERIFY2(CrashSeal::ensureOwnerKey(&error), qPrintable(error));
        QCOMPARE(CrashSeal::privateScalar(&error), scalar);
        // The scalar is 01..20 again, so these are the first ten digits of the point checked in
        // ownerKeyOfAKnownScalar().
        QCOMPARE(CrashSeal::ownerPublicHex(&error).left(10), QStringLiteral("04515c3d6e"));
        if (folderBlocked) {
            // When the move fails the old file is the sole copy of the key, so it has to survive.
            QVERIFY(QFile::exists(oldKeyPath()));
        } else {
            QVERIFY(!QFile::exists(oldKeyPath()));
            QCOMPARE(QFileInfo(CrashSeal::keyPath()).size(), 32);
            QCOMPARE(folderMode(folder),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    void unusableKeys_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("groupReadable");
        QTest::addColumn<QString>("error");
        // %1 stands for the key path, which the test fills in when it runs.
        QTest::newRow("31 bytes") << 31 << false << "%1 is not a 32-byte key";
        QTest::newRow("33 bytes") << 33 << false << "%1 is not a 32-byte key";
        QTest::newRow("empty") << 0 << false << "%1 is not a 32-byte key";
        // The length is right here, so the mode alone causes the refusal.
        QTest::newRow("mode 0640") << 32 << true << "%1 is readable by more than its owner; chmod 600 it";
    }

    void unusableKeys()
    {
        QFETCH(int, size);
        QFETCH(bool, groupReadable);
        writeKey(QByteArray(size, 7), groupReadable ? ownerOnly | QFileDevice::ReadGroup : ownerOnly);
        QFETCH(QString, error);
        const QString expected = error.arg(CrashSeal::keyPath());
        QString got;
        QVERIFY(CrashSeal::privateScalar(&got).isEmpty());
        QCOMPARE(got, expected);
        // Cleared so that the second reader cannot pass on the message left by the first.
        got.clear();
        QVERIFY(CrashSeal::ownerPublicHex(&got).isEmpty());
        QCOMPARE(got, expected);
        // It exists, so it is not replaced.
        QVERIFY(CrashSeal::ensureOwnerKey(&got));
        // A true result from ensureOwnerKey() means that a key file exists, not that it can be
        // used. The size is unchanged in each row, even at 0 bytes.
        QCOMPARE(QFileInfo(CrashSeal::keyPath()).size(), size);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The class is declared in a
// .cpp file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestHubProvision)
#include "tst_hubprovision.moc"
