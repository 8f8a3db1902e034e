// The package store through the code loader, against the fake board's
// scripted store over loopback TCP: the INFO reply and its map, slot
// uploads and read-backs with their damaged and late replies, removal, the
// install planning's verdicts and the installation in both ways, with its
// progress and cancel. Waits run on a test clock: a wait ends by its
// time-out only when the test expires it.
#include "fakeboard.h"
#include "fakeboardcode.h"
#include "fakeboardstore.h"
#include "packagefixture.h"
#include "testhome.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "packages/formats/slotcontainer.h"
#include "packages/store/installplanner.h"
#include "packages/store/packagestore.h"
#include "packages/transfer/codeloader.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

namespace {

// One reported message. The defaulted comparison lets QCOMPARE check whole lists of them, so a
// test pins the number and the order of the messages as well as their text.
struct Dialog
{
    QString title, text;
    bool operator==(const Dialog &) const = default;
};

// QCOMPARE finds this overload through the argument's namespace and prints the two texts when a
// comparison fails. QCOMPARE frees the returned array, so it has to come from QTest::toString()
// and not from a local buffer.
char *toString(const Dialog &d)
{
    return QTest::toString(d.title + QStringLiteral(" / ") + d.text);
}

// 43 characters, the newline included. The setting number 37 in it is what makes the installs
// below ask for 48 settings.
const QByteArray lightsCode = "(defun lights () (eeprom-store-i 37 1i32))\n";
const QString lightsPage = QStringLiteral("import QtQuick\nItem { property string tabTitle: \"Lights\" }\n");

// A code body: kind (bit 0 of byte 1: Lua), the code, its 0 byte and an
// empty import table.
QByteArray codeBody(const QByteArray &code, bool lua = false)
{
    // The sum for lightsCode is 2 kind bytes, 43 of code, the 0 byte and 2 for the empty table, 48
    // in all. Sizes and progress totals further down rest on that number.
    return QByteArray(1, 0) + char(lua ? 1 : 0) + code + '\0' + QByteArray(2, 0);
}

// An empty argument leaves its key out of the file altogether, which gives packages with code
// alone, a page alone or nothing but a name.
QByteArray packageFile(const QString &name, const QByteArray &lispData, const QString &qml = QString())
{
    QList<PackageFixture::Entry> entries{{"name", name.toUtf8()}};
    if (!lispData.isEmpty())
        entries.append({"lispData", lispData});
    if (!qml.isEmpty())
        entries.append({"qmlFile", qml.toUtf8()});
    return PackageFixture::file(entries);
}

// Goes through the real unpacking, so planning sees the same fields an installation of the same
// bytes would see.
RuxoPackage package(const QString &name, const QByteArray &lispData, const QString &qml = QString())
{
    return CodeLoader::unpackRuxoPackage(packageFile(name, lispData, qml));
}

// A package as the board holds it, with its code already in a container. Empty code gives no
// container at all. The version is the same for all, so two packages that differ in code alone
// cannot be told apart by it.
FakeBoardStore::Package stored(const QString &name, const QByteArray &code, bool legacy = false)
{
    FakeBoardStore::Package p;
    p.name = name;
    p.version = QStringLiteral("0001");
    p.code = code.isEmpty() ? QByteArray() : FakeBoardStore::container(codeBody(code));
    p.legacy = legacy;
    return p;
}

// The start of an INFO reply without its command byte: 3 single bytes, four 32-bit and two 16-bit
// numbers and 2 single bytes, 25 in all. The first byte is the status, where 0 means success, and
// the last says how many records follow.
QByteArray infoHeader(int n, quint32 codeFree = 60000)
{
    VByteArray r;
    r.vbAppendUint8(0);
    r.vbAppendUint8(1); // proto
    r.vbAppendUint8(8); // max
    r.vbAppendUint32(131072);
    r.vbAppendUint32(codeFree);
    r.vbAppendUint32(65536);
    r.vbAppendUint32(50000);
    r.vbAppendUint16(256);
    r.vbAppendUint16(200);
    r.vbAppendUint8(0); // lang
    r.vbAppendUint8(quint8(n));
    return r;
}

// One package of the INFO reply. The two texts end in a 0 byte each, so a record has no fixed
// size; 17 bytes follow the version. In the flags 0x02 stands for a page, 0x04 for a legacy script
// and 0x10 for a running one.
QByteArray infoRecord(int index, const QByteArray &name, const QByteArray &version, int flags)
{
    VByteArray r;
    r.vbAppendUint8(quint8(index));
    r.append(name + '\0' + version + '\0');
    r.vbAppendUint8(quint8(flags));
    r.vbAppendUint32(100);
    r.vbAppendUint32(flags & 0x02 ? 200 : 0);
    r.vbAppendUint16(64);
    r.vbAppendUint16(32);
    r.vbAppendUint16(0x1234);
    r.vbAppendUint16(0x5678);
    return r;
}

} // namespace

// Lets a list of these packages be a column of the planning table, since QTest keeps its cells
// through the metatype system. The macro specialises a global template, so it has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(FakeBoardStore::Package)

class TestPackageStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // The board, its two scripted parts, the session and the loader are made anew by
    // connectBoard() and dropped by cleanup(). Tests that call static functions alone leave them
    // null.
    std::unique_ptr<FakeBoard> mBoard;
    std::shared_ptr<FakeBoardStore> mStore;
    std::shared_ptr<FakeBoardCode> mCode;
    std::unique_ptr<RuxoInterface> mRuxo;
    std::unique_ptr<CodeLoader> mLoader;
    // Belongs to the session. It is set once connectBoard() has its connection and may be used
    // until cleanup() drops the session.
    Commands *mCommands = nullptr;
    QList<Dialog> mDialogs; // the loader's failures
    // Message dialogs opened by the session itself. cleanup() insists that there are none, so a
    // failure reported twice, by the loader and by the session, fails whichever test caused it.
    QList<Dialog> mSessionDialogs;
    QStringList mStatus;

    // A board that does not answer. The empty reply sends nothing, and the zero timer ends the
    // wait from the event loop, after the handler has returned. Without the timer a wait for this
    // reply would not end, as the test clock runs nothing out by itself.
    FakeBoard::Reply silent()
    {
        QTimer::singleShot(0, mCommands, &Commands::expireWait);
        return {};
    }

    // Builds the whole chain from the fake board to the loader. The order counts: the scripted
    // handlers and the signal connections are in place before the TCP connection opens, and the
    // loader is given a session that has already read the firmware. Tests change the store's
    // contents after this call, since it makes a new store.
    void connectBoard(bool answersStore, bool hasQmlApp = false)
    {
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mBoard->board().firmware.hasQmlApp = hasQmlApp;
        mStore = FakeBoardStore::install(mBoard->board(), answersStore);
        mCode = FakeBoardCode::install(mBoard->board());
        // The handler looks up mCommands when a request arrives, not here, where it is not set
        // yet. It is filled in below, before a test sends its first store request.
        if (!answersStore) {
            // Older firmware stays silent: the wait runs out at once.
            mBoard->board().respond(COMM_PKG, [this](const QByteArray &) { return silent(); });
        }
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        // No page reads on connecting: the tests look at the store alone.
        mRuxo->preferences()->setLoadQmlUiOnConnect(false);
        // The loader signals its failures; the session opens no dialog for them.
        connect(mRuxo.get(), &RuxoInterface::messageDialog, this,
                [this](const QString &title, const QString &text) {
                    mSessionDialogs.append({title, text});
                });
        connect(mRuxo.get(), &RuxoInterface::statusMessage, this,
                [this](const QString &text) { mStatus.append(text); });
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        // This wait runs in real time, up to five seconds, because the connection passes through
        // the event loop and a real socket.
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
        mCommands = mRuxo->commands();
        // The empty function takes the place of the clock that would start a time-out. It is set
        // after connecting, so from here on a missing reply needs expireWait().
        mCommands->setWaitClock([](int) {});
        mLoader = std::make_unique<CodeLoader>();
        mLoader->setRuxo(mRuxo.get());
        connect(mLoader.get(), &CodeLoader::failed, this, [this](const QString &title, const QString &why) {
            mDialogs.append({title, why});
        });
        // Drops the traffic of connecting, so the tests count their own requests alone.
        mBoard->received.clear();
        mStore->requests.clear();
    }

    // Picks out the recorded requests of one kind by their first byte: 1 begins an upload, 2
    // writes a part, 3 finishes it and 5 reads a slot back. The command byte COMM_PKG is not part
    // of what the store records.
    QList<QByteArray> storeRequests(int sub) const
    {
        QList<QByteArray> out;
        for (const QByteArray &r : mStore->requests) {
            if (!r.isEmpty() && r.at(0) == sub)
                out.append(r);
        }
        return out;
    }

    // Turns the recorded signals into pairs of bytes done and bytes in total, so that a test can
    // compare them as numbers.
    static QList<std::pair<qint64, qint64>> progressOf(const QSignalSpy &spy)
    {
        QList<std::pair<qint64, qint64>> out;
        for (const QList<QVariant> &args : spy)
            out.append({args.at(0).toLongLong(), args.at(1).toLongLong()});
        return out;
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_packagestore")); }
    void init()
    {
        mDialogs.clear();
        mStatus.clear();
        // This cache is static and outlives a loader. Several tests install packages of the same
        // name and code, so a leftover entry would save a read that
        // installedCodeIsReadBackOncePerRun() counts.
        InstallPlanner::clearGlobalsCache();
    }
    void cleanup()
    {
        QCOMPARE(mSessionDialogs.size(), 0);
        mSessionDialogs.clear();
        // The loader holds a plain pointer to the session, so it goes first. The session follows
        // while the board it is connected to still exists.
        mLoader.reset();
        mRuxo.reset();
        mStore.reset();
        mCode.reset();
        mBoard.reset();
    }

    void infoReplyDecodes()
    {
        const QByteArray reply =
            infoHeader(2) + infoRecord(0, "", "", 0x04 | 0x02) + infoRecord(1, "lights", "1a2b", 0x10);
        // 25 bytes of header, 20 for the record with two empty texts and 30 for the one with
        // "lights" and "1a2b".
        QCOMPARE(reply.size(), 75);
        const QVariantMap info = CodeLoader::parsePkgInfo(reply);
        QVERIFY(info.value("supported").toBool());
        QCOMPARE(info.value("proto").toInt(), 1);
        QCOMPARE(info.value("max").toInt(), 8);
        QCOMPARE(info.value("codeFree").toUInt(), 60000u);
        const QVariantList pkgs = info.value("packages").toList();
        QCOMPARE(pkgs.size(), 2);
        const QVariantMap legacy = pkgs.at(0).toMap();
        // A script without a name still needs something to show, so the label differs from the
        // name here. The clash messages of the planning use the same label.
        QCOMPARE(legacy.value("label").toString(), QStringLiteral("Script (installed before package lists)"));
        QVERIFY(legacy.value("legacy").toBool());
        QVERIFY(legacy.value("hasQml").toBool());
        QVERIFY(!legacy.value("running").toBool());
        const QVariantMap lights = pkgs.at(1).toMap();
        QCOMPARE(lights.value("label").toString(), QStringLiteral("lights"));
        QCOMPARE(lights.value("version").toString(), QStringLiteral("1a2b"));
        QVERIFY(lights.value("running").toBool());
        QVERIFY(!lights.value("legacy").toBool());
        QCOMPARE(lights.value("codeCrc").toInt(), 0x1234);
        QCOMPARE(lights.value("settingsCount").toInt(), 32);

        // 25 bytes with no records; 24 bytes are no store.
        const QVariantMap empty = CodeLoader::parsePkgInfo(infoHeader(0));
        QVERIFY(empty.value("supported").toBool());
        QVERIFY(empty.value("packages").toList().isEmpty());
        QVERIFY(!CodeLoader::parsePkgInfo(infoHeader(0).left(24)).value("supported").toBool());
        // A status other than 0 also means no store, even though the rest of the reply is well
        // formed.
        QVERIFY(
            !CodeLoader::parsePkgInfo(QByteArray(1, 5) + infoHeader(0).mid(1)).value("supported").toBool());

        // A record with 16 bytes after its version is cut: dropped, the one
        // before it stays.
        const QByteArray cut =
            infoHeader(2) + infoRecord(0, "a", "1", 0) + infoRecord(1, "b", "2", 0).left(16 + 5);
        // The record of "b" has 5 bytes up to the end of its version (index, name, version and two
        // 0 bytes), and 17 should follow. With 16 its last byte is missing, although the header
        // still announces two records.
        const QVariantList kept = CodeLoader::parsePkgInfo(cut).value("packages").toList();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).toMap().value("name").toString(), QStringLiteral("a"));
    }

    void namesAreCutBetweenCharacters()
    {
        QCOMPARE(PackageStore::utf8Limited(QString(30, QLatin1Char('n')), 27), QByteArray(27, 'n'));
        const QString smileys =
            QStringLiteral("x") + QString::fromUcs4(U"\U0001F600\U0001F600\U0001F600\U0001F600"
                                                    U"\U0001F600\U0001F600\U0001F600");
        // The text takes 1 byte and 7 times 4, 29 in all. A cut at 27 would split the seventh
        // smiley, so the result stops after the sixth: 1 + 6 * 4 = 25 bytes. In UTF-16 that is 1 +
        // 6 * 2 = 13 units, the number given to left().
        const QByteArray cut = PackageStore::utf8Limited(smileys, 27);
        QCOMPARE(cut.size(), 25);
        QCOMPARE(QString::fromUtf8(cut), smileys.left(13));
        // A name of blanks alone would be empty once trimmed, so a fixed one stands in for it.
        QCOMPARE(CodeLoader::pkgNameFor(package(QStringLiteral("  "), codeBody("(def a 1)"))),
                 QStringLiteral("package"));
        QCOMPARE(CodeLoader::pkgNameFor(package(QStringLiteral(" Lights  "), codeBody("(def a 1)"))),
                 QStringLiteral("Lights"));
    }

    void settingsCount_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("big");
        QTest::addColumn<int>("count");
        // Slots count from 0, so slot 37 needs 38 settings, and the next multiple of 16 is 48.
        // Slot 64 needs 65 and gets 80 in the same way, while slot 3 gets 32, the lowest count
        // other than 0 in this table.
        QTest::newRow("slot 37") << QByteArray("(eeprom-store-i 37 1i32)") << false << 48;
        QTest::newRow("slot 3 on a motor controller") << QByteArray("(eeprom-read-f 3)") << false << 32;
        QTest::newRow("slot 3 on another board") << QByteArray("(eeprom-read-f 3)") << true << 512;
        QTest::newRow("no eeprom") << QByteArray("(def speed 1)") << false << 0;
        // The code uses settings, but the slot is a variable and cannot be read from the text. The
        // count falls back to 32 and not to 0, which would leave the package without a range.
        QTest::newRow("eeprom without a slot number") << QByteArray("(eeprom-read-i slot)") << false << 32;
        QTest::newRow("highest of several")
            << QByteArray("(eeprom_erase 64)(eeprom-store 10 2)") << false << 80;
        // The number does not fit 32 bits. It counts as unknown and gives the same 32 as a
        // variable, not a huge or wrapped count.
        QTest::newRow("number too large") << QByteArray("(eeprom-store-i 99999999999 1)") << false << 32;
    }
    void settingsCount()
    {
        QFETCH(QByteArray, code);
        QFETCH(bool, big);
        QFETCH(int, count);
        QCOMPARE(CodeLoader::pkgSettingsCount(codeBody(code), big), count);
    }

    void globals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        // The define inside go's body is not listed: names are taken at the outermost level of
        // parentheses.
        QTest::newRow("top level only")
            << codeBody("(def speed 1)(defun go (x) (define inner 2))") << QStringList{"speed", "go"};
        QTest::newRow("after a semicolon")
            << codeBody("; (def hidden 1)\n(defunret shown () 1)") << QStringList{"shown"};
        // The escaped quote does not end the string, so the second def is still text. A scanner
        // that closed the string there would report x and could then lose m.
        QTest::newRow("in a string") << codeBody("(print \"(def quoted 1) \\\" (def x 2)\")(defmacro m () 1)")
                                     << QStringList{"m"};
        // Blanks, tabs and line breaks may stand around the keyword. The second definition of a
        // adds nothing, setq defines no global, and the names keep the order in which they first
        // appear.
        QTest::newRow("blank after the paren, once each")
            << codeBody("(\n  define   a 1)(def a 2)(setq b 3)(def\tc 4)") << QStringList{"a", "c"};
        // An import's text is scanned; a binary one is not.
        VByteArray withImports;
        withImports.append(QByteArray(2, 0) + "(def main 1)" + '\0');
        const QByteArray text = "  (def imported 2)";
        const QByteArray binary = QByteArray("\x01\x02(def no 3)", 12);
        // The number of imports. Each entry is then a name of three letters with its 0 byte,
        // followed by offset and size as 32-bit numbers, 4 + 8 = 12 bytes.
        withImports.vbAppendUint16(2);
        // Offsets count from after the kind: past the table's two entries.
        const int textAt = int(withImports.size()) - 2 + 2 * (4 + 8);
        withImports.append(QByteArray("txt") + '\0');
        withImports.vbAppendUint32(quint32(textAt));
        withImports.vbAppendUint32(quint32(text.size()));
        withImports.append(QByteArray("bin") + '\0');
        withImports.vbAppendUint32(quint32(textAt + text.size()));
        withImports.vbAppendUint32(quint32(binary.size()));
        // Guards the sum above. Without the 2 kind bytes there are 15 bytes up to the import
        // count, and two entries add 24, so the text starts at 39. Its 18 bytes put the binary
        // import at 57.
        QCOMPARE(int(withImports.size()) - 2, textAt);
        withImports.append(text + binary);
        QTest::newRow("imports") << QByteArray(withImports) << QStringList{"main", "imported"};
        // The two kind bytes alone, with no code after them, give no names.
        QTest::newRow("too short") << QByteArray(2, 0) << QStringList();
    }
    void globals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QCOMPARE(CodeLoader::lispGlobals(body), names);
    }

    void installGoesInSlots()
    {
        connectBoard(true);
        const QByteArray lispData = codeBody(lightsCode);
        QCOMPARE(lispData.size(), 48);
        QSignalSpy progress(mLoader.get(), &CodeLoader::pkgInstallProgress);
        QSignalSpy cancelable(mLoader.get(), &CodeLoader::pkgInstallCancelable);
        QVERIFY(mLoader->installRuxoPackageDataMode(packageFile("Fancy Lights", lispData, lightsPage),
                                                    CodeLoader::InstallAdd));
        QVERIFY(mDialogs.isEmpty());
        QVERIFY(!mLoader->installWasCancelled());

        const QList<QByteArray> begins = storeRequests(1);
        // One upload for the code and one for the page.
        QCOMPARE(begins.size(), 2);
        // Read in order: request 1, kind 1 for code, the name and its 0 byte, the version "2354"
        // and its 0 byte, the size 0x36, the settings count 0x30 and the flag for taking the
        // legacy place. The size is 54, 48 bytes of body and 6 of container header, and the count
        // is 48.
        QCOMPARE(begins.at(0).toHex(), QByteArray("010146616e6379204c696768747300323335340000000036003000"));
        const QList<QByteArray> writes = storeRequests(2);
        QCOMPARE(writes.size(), 2);
        // A write starts with 6 bytes of its own: the request, the kind and a 32-bit offset. The
        // whole container of 54 bytes fits into one part.
        QCOMPARE(writes.at(0).size(), 6 + 54);
        // The container header: a 32-bit length and a 16-bit checksum. The length leaves out the 2
        // kind bytes, so 48 gives 0x2e, which is 46. The checksum 2354 is the same as the version
        // sent in BEGIN.
        QCOMPARE(writes.at(0).mid(6, 6).toHex(), QByteArray("0000002e2354"));
        QCOMPARE(writes.at(1).size(), 6 + 123);
        // The page follows the same rule: 123 bytes less 6 of header and 2 of kind are 115, or
        // 0x73.
        QCOMPARE(writes.at(1).mid(6, 6).toHex(), QByteArray("000000731ff8"));
        // Code: BEGIN, WRITE, FINISH; then the page.
        QStringList order;
        for (const QByteArray &r : mStore->requests)
            order.append(QString::number(r.at(0)) + QLatin1Char('/') +
                         QString::number(r.size() > 1 ? r.at(1) : -1));
        // The requests of the planning come before the first BEGIN and are cut off. The rest is
        // compared to its end, so a further store request after the page's FINISH would fail the
        // test.
        QCOMPARE(order.mid(order.indexOf("1/1")), (QStringList{"1/1", "2/1", "3/1", "1/0", "2/0", "3/0"}));
        // The total covers both containers, 54 + 123 = 177 bytes, and is known from the first
        // signal on.
        QCOMPARE(progressOf(progress).first(), (std::pair<qint64, qint64>{0, 177}));
        QCOMPARE(progressOf(progress).last(), (std::pair<qint64, qint64>{177, 177}));
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress.at(i).at(0).toLongLong() >= progress.at(i - 1).at(0).toLongLong());
        // Cancelling is offered at the start and withdrawn before the end. The two cancel tests
        // below show what a call does in either phase.
        QCOMPARE(cancelable.first().at(0).toBool(), true);
        QCOMPARE(cancelable.last().at(0).toBool(), false);
        // Then the scripts run again.
        const qsizetype run = mBoard->received.indexOf(QByteArray(1, char(COMM_LISP_SET_RUNNING)) + char(1));
        QVERIFY(run >= 0);

        // The install makes the session read the firmware again, so the test waits for that before
        // it asks the store for its list.
        QTRY_VERIFY(mRuxo->fwRx()); // read again
        const QVariantList listed = mLoader->pkgInfo().value("packages").toList();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.at(0).toMap().value("name").toString(), QStringLiteral("Fancy Lights"));
        QCOMPARE(listed.at(0).toMap().value("version").toString(), QStringLiteral("2354"));
        QVERIFY(listed.at(0).toMap().value("hasQml").toBool());
        QCOMPARE(listed.at(0).toMap().value("settingsCount").toInt(), 48);
        // The page reads back as uploaded.
        bool fullscreen = true;
        // Kind 0 is the page. The flag starts as true, so the false checked below must have been
        // written by the call. The page comes back with import lines in front, which is why its
        // start and its end are compared apart.
        const QString page = CodeLoader::qmlFromContainer(mLoader->pkgRead(0, "Fancy Lights"), &fullscreen);
        QVERIFY(page.endsWith(lightsPage));
        QVERIFY(page.startsWith(
            QStringLiteral("import Morvek.ruxo.ruxointerface 1.0;import \"qrc:/mobile\";import")));
        QVERIFY(!fullscreen);
    }

    void planning_data()
    {
        QTest::addColumn<QList<FakeBoardStore::Package>>("installed");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("lispData");
        QTest::addColumn<bool>("takeLegacy");
        QTest::addColumn<QVariantMap>("expected");
        const QByteArray speed = codeBody("(defun speed () 2)");
        // Builds the expected verdict. Only the keys named here are compared; the message has
        // checks of its own.
        const auto m = [](bool ok, bool fits, bool replaces, bool legacy, QStringList clashes, bool takeOk,
                          bool clashesOnly) {
            return QVariantMap{{"ok", ok},
                               {"fits", fits},
                               {"replaces", replaces},
                               {"legacy", legacy},
                               {"clashes", clashes},
                               {"takeLegacyOk", takeOk},
                               {"legacyClashesOnly", clashesOnly}};
        };
        // The store has one place and it is taken, but by a package of the same name, so the new
        // one fits. The old one's global speed is no clash either, since that package goes away.
        QTest::newRow("replaces by trimmed name")
            << QList<FakeBoardStore::Package>{stored("Lights", "(def speed 1)")} << 1 << "Lights  " << speed
            << false << m(true, true, true, false, {}, false, false);
        QTest::newRow("full store") << QList<FakeBoardStore::Package>{stored("a", "(def x 1)"),
                                                                      stored("b", "(def y 1)")}
                                    << 2 << "c" << speed << false
                                    << m(false, false, false, false, {}, false, false);
        // The clash is with the nameless old script alone. The plan refuses, but takeLegacyOk
        // tells the caller that a second try which takes that script's place would succeed, as the
        // next row shows.
        QTest::newRow("legacy clash")
            << QList<FakeBoardStore::Package>{stored("", "(def speed 1)", true)} << 8 << "Lights" << speed
            << false
            << m(false, true, false, true, {"speed (Script (installed before package lists))"}, true, true);
        QTest::newRow("legacy clash, taking its place")
            << QList<FakeBoardStore::Package>{stored("", "(def speed 1)", true)} << 8 << "Lights" << speed
            << true << m(true, true, false, true, {}, true, true);
        // The same clash with a named package offers no such way out.
        QTest::newRow("clash with a package")
            << QList<FakeBoardStore::Package>{stored("other", "(define speed 3)")} << 8 << "Lights" << speed
            << false << m(false, true, false, false, {"speed (other)"}, false, false);
        // Code for the other engine is no reason to refuse. The verdict stays ok and a message
        // warns that the code will not run.
        QTest::newRow("Lua package") << QList<FakeBoardStore::Package>{} << 8 << "Lua thing"
                                     << codeBody("print(1)", true) << false
                                     << m(true, true, false, false, {}, false, false);
        QTest::newRow("nothing in it") << QList<FakeBoardStore::Package>{} << 8 << "Empty" << QByteArray()
                                       << false << m(true, true, false, false, {}, false, false);
    }
    void planning()
    {
        QFETCH(QList<FakeBoardStore::Package>, installed);
        QFETCH(int, max);
        QFETCH(QString, name);
        QFETCH(QByteArray, lispData);
        QFETCH(bool, takeLegacy);
        QFETCH(QVariantMap, expected);
        connectBoard(true);
        // connectBoard() has just made a new, empty store, so the contents are set after it and
        // before the check asks for them.
        mStore->packages = installed;
        mStore->max = max;
        const RuxoPackage pkg =
            lispData.isEmpty()
                ? CodeLoader::unpackRuxoPackage(PackageFixture::file({{"name", name.toUtf8()}}))
                : package(name, lispData);
        const QVariantMap check = mLoader->pkgCheckInstall(pkg, takeLegacy);
        QVERIFY(check.value("supported").toBool());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(check.value(it.key()) == it.value(), qPrintable(it.key()));
        const QString message = check.value("message").toString();
        // Rows that need an exact text are told apart by their tag. A row with clashes checks the
        // start of its message, which uses the trimmed name, and the remaining rows must have no
        // message key at all.
        if (QTest::currentDataTag() == QLatin1String("full store")) {
            QCOMPARE(message,
                     QStringLiteral("The board has no place for c: it holds 2 packages, as many as it can. "
                                    "Remove one first."));
        } else if (QTest::currentDataTag() == QLatin1String("Lua package")) {
            QCOMPARE(message,
                     QStringLiteral("Lua thing is written for the other script engine than this firmware "
                                    "runs; it will be installed but not run."));
        } else if (!check.value("clashes").toStringList().isEmpty()) {
            QVERIFY(message.startsWith(name +
                                       QStringLiteral(" defines globals another installed package defines")));
        } else {
            QVERIFY2(!check.contains("message"), qPrintable(message));
        }
    }

    void roomMessages_data()
    {
        QTest::addColumn<quint32>("codeSize");
        QTest::addColumn<quint32>("qmlSize");
        QTest::addColumn<QString>("message");
        // One space is short and the other ample, so the message can name just one of them. The
        // needed sizes are above the 54 and 123 bytes the same package uploads, so the room
        // counted is more than the container alone.
        QTest::newRow("code short")
            << 100u << 100000u
            << "The board has no room for Fancy Lights next to what is installed (100 bytes "
               "free for code, 128 needed).";
        QTest::newRow("page short")
            << 100000u << 150u
            << "The board has no room for Fancy Lights next to what is installed (150 bytes "
               "free for pages, 192 needed).";
    }
    void roomMessages()
    {
        QFETCH(quint32, codeSize);
        QFETCH(quint32, qmlSize);
        QFETCH(QString, message);
        connectBoard(true);
        // Nothing is installed, so the size set here is also the free room in the message.
        mStore->codeSize = codeSize;
        mStore->qmlSize = qmlSize;
        const QVariantMap check =
            mLoader->pkgCheckInstall(package("Fancy Lights", codeBody(lightsCode), lightsPage));
        QVERIFY(!check.value("fits").toBool());
        QVERIFY(!check.value("ok").toBool());
        QCOMPARE(check.value("message").toString(), message);
        // The install refuses with that text and writes nothing.
        QVERIFY(!mLoader->installRuxoPackageDataMode(
            packageFile("Fancy Lights", codeBody(lightsCode), lightsPage), CodeLoader::InstallAdd));
        QCOMPARE(mDialogs, (QList<Dialog>{{"Install Package", message}}));
        QVERIFY(storeRequests(1).isEmpty());
    }

    // Planning needs the globals of the installed code and must fetch that code from the board.
    // The test counts read requests to show that the result is kept between checks; the code is
    // short enough for one request per package.
    void installedCodeIsReadBackOncePerRun()
    {
        connectBoard(true);
        mStore->packages = {stored("a", "(def x 1)"), stored("b", "(def y 1)")};
        const RuxoPackage pkg = package("c", codeBody("(def z 1)"));
        mLoader->pkgCheckInstall(pkg);
        QCOMPARE(storeRequests(5).size(), 2);
        mLoader->pkgCheckInstall(pkg);
        QCOMPARE(storeRequests(5).size(), 2);
        // A package whose code changed is read again.
        mStore->packages[1] = stored("b", "(def yy 2)");
        // Name and version of "b" are the same as before, so the change must be noticed by
        // something else. "a" is not read again, which makes 3 reads and not 4.
        mLoader->pkgCheckInstall(pkg);
        QCOMPARE(storeRequests(5).size(), 3);
    }

    void cancelDuringPlanningWritesNothing()
    {
        connectBoard(true);
        mStore->packages = {stored("a", "(def x 1)")};
        // The store passes this hook the request and the answer it is about to send. Read requests
        // come during planning, so the cancel arrives in the middle of it, while the answer itself
        // goes out unchanged.
        mStore->alter = [this](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (request.at(0) == 5)
                mLoader->abortDownloadUpload();
            return answer;
        };
        QSignalSpy progress(mLoader.get(), &CodeLoader::pkgInstallProgress);
        QVERIFY(!mLoader->installRuxoPackageDataMode(
            packageFile("Fancy Lights", codeBody(lightsCode), lightsPage), CodeLoader::InstallAdd));
        // The install returns false for a cancel as for a failure. This flag and the missing
        // dialog are what tell the two apart.
        QVERIFY(mLoader->installWasCancelled());
        QVERIFY(storeRequests(1).isEmpty());
        QVERIFY(storeRequests(2).isEmpty());
        QVERIFY(mDialogs.isEmpty());
        QCOMPARE(progress.size(), 1);
        // The next install starts afresh.
        mStore->alter = nullptr;
        // A cancel must not stick: the same loader installs the same package once the hook is
        // gone, and the flag is false again.
        QVERIFY(mLoader->installRuxoPackageDataMode(
            packageFile("Fancy Lights", codeBody(lightsCode), lightsPage), CodeLoader::InstallAdd));
        QVERIFY(!mLoader->installWasCancelled());
    }

    void cancelAfterTheCheckHasNoEffect()
    {
        connectBoard(true);
        // The cancel now comes with a write, when the check is over. From there the install goes
        // through to the end, so the board is not left with half a package, and the call leaves no
        // trace in the flag.
        mStore->alter = [this](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (request.at(0) == 2)
                mLoader->abortDownloadUpload();
            return answer;
        };
        QVERIFY(mLoader->installRuxoPackageDataMode(
            packageFile("Fancy Lights", codeBody(lightsCode), lightsPage), CodeLoader::InstallAdd));
        QVERIFY(!mLoader->installWasCancelled());
        QCOMPARE(mStore->packages.size(), 1);
    }

    void refusedWriteFailsTheInstall()
    {
        connectBoard(true);
        mStore->alter = [](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (request.at(0) != 2)
                return answer;
            // A reply to a write has the command, the request, the kind, the status and the echoed
            // offset, taken from bytes 2 to 5 of the request. Kind and offset match what was sent,
            // so the status 252 alone makes it a refusal.
            VByteArray r;
            r.vbAppendUint8(COMM_PKG);
            r.vbAppendUint8(2);
            r.vbAppendUint8(quint8(request.at(1)));
            r.vbAppendUint8(252);
            r.append(request.mid(2, 4));
            return FakeBoard::Reply{{r}};
        };
        QSignalSpy progress(mLoader.get(), &CodeLoader::pkgInstallProgress);
        QVERIFY(!mLoader->installRuxoPackageDataMode(
            packageFile("Fancy Lights", codeBody(lightsCode), lightsPage), CodeLoader::InstallAdd));
        QCOMPARE(mDialogs,
                 (QList<Dialog>{{"Install Package", "Could not install Fancy Lights: write failed."}}));
        // Without a FINISH the board is not told that the upload is complete.
        QVERIFY(storeRequests(3).isEmpty());
        // Progress jumps to its total on a failure too, so whatever shows it comes to an end.
        QCOMPARE(progressOf(progress).last(), (std::pair<qint64, qint64>{177, 177}));
        QVERIFY(!mLoader->installWasCancelled());
    }

    void beginRefusalsAndSilence_data()
    {
        QTest::addColumn<QByteArray>("reply"); // empty: silence
        QTest::addColumn<QString>("reason");
        // The second byte is the status; 0xff has a text of its own. Other codes are shown as the
        // byte read with its sign and then negated: 1 gives -1, and 200 is -56 as a signed byte
        // and gives 56.
        QTest::newRow("no room") << QByteArray("\x01\xff\x00\x00", 4) << "not enough room";
        QTest::newRow("other error") << QByteArray("\x01\x01\x00\x00", 4) << "error -1";
        QTest::newRow("error 200") << QByteArray("\x01\xc8\x00\x00", 4) << "error 56";
        QTest::newRow("silence") << QByteArray() << "the board did not answer";
    }
    void beginRefusalsAndSilence()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, reason);
        connectBoard(true);
        mStore->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (request.at(0) != 1)
                return answer;
            // The table's reply lacks the command byte, which is put in front here. An empty one
            // stands for silence and ends the wait through silent().
            return reply.isEmpty() ? silent() : FakeBoard::Reply{{QByteArray(1, char(COMM_PKG)) + reply}};
        };
        QString error;
        // Calls the upload directly, without planning, so the reason comes back through the last
        // argument and not through a dialog.
        QVERIFY(!mLoader->pkgUpload(1, "x", "0000", FakeBoardStore::container(codeBody("(def a 1)")), 0, 0,
                                    &error));
        QCOMPARE(error, reason);
        QVERIFY(storeRequests(2).isEmpty());
    }

    void writeRepliesMatchTheirOffset()
    {
        connectBoard(true);
        // The first answer at offset 384 echoes another offset and is passed
        // over; the next try's answer counts.
        int wrong = 1;
        mStore->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            // Bytes 2 to 5 hold the offset, and 0x180 is 384. Once the wrong answer has been
            // given, the hook passes everything on.
            if (request.at(0) != 2 || request.mid(2, 4) != QByteArray("\x00\x00\x01\x80", 4) || wrong == 0)
                return answer;
            --wrong;
            QByteArray other = answer.payloads.first();
            // In the reply the offset is in bytes 4 to 7, after command, request, kind and status.
            // Changing the last byte from 0x80 to 0x7f makes it 383. The expired wait then leads
            // to the second try.
            other[7] = 0x7f;
            QTimer::singleShot(0, mCommands, &Commands::expireWait);
            return FakeBoard::Reply{{other}};
        };
        const QByteArray container = FakeBoardStore::container(codeBody(QByteArray(1000, 'a')));
        QVERIFY(mLoader->pkgUpload(1, "big", "0000", container, 0, 0, nullptr));
        // The container has 1005 bytes of body and 6 of header, 1011 in all, so the parts start at
        // 0, 384 and 768. With the one repeated these are 4 writes.
        QCOMPARE(storeRequests(2).size(), 4);
        // The repeated part goes to the same offset again, so the stored container must still be
        // the one sent.
        QCOMPARE(mStore->find("big")->code, container);
    }

    void readBack_data()
    {
        // Faults 2 to 5 are worked into the reply by the hook below; 1 empties the slot itself.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("ok");
        QTest::newRow("whole") << 0 << true;
        QTest::newRow("empty slot") << 1 << false;
        QTest::newRow("wrong offset echoed") << 2 << false;
        QTest::newRow("total above 16 MiB") << 3 << false;
        QTest::newRow("other kind echoed") << 4 << false;
        QTest::newRow("bytes past the total") << 5 << true;
    }
    void readBack()
    {
        QFETCH(int, fault);
        QFETCH(bool, ok);
        connectBoard(true);
        // The body as it is expected back. The store is given the bare text instead, because
        // stored() builds the same body and wraps it.
        const QByteArray code = codeBody(QByteArray(900, 'b'));
        mStore->packages = {stored("big", QByteArray(900, 'b'))};
        if (fault == 1)
            mStore->packages.first().code.clear();
        mStore->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (request.at(0) != 5 || fault < 2)
                return answer;
            // The reply to a read has the command, the request and the kind in bytes 0 to 2, the
            // total in 3 to 6, the offset in 7 to 10 and the data from 11 on. Adding 1 to byte 9
            // moves the offset by 256, and the total of fault 3 is one byte above 16 MiB.
            QByteArray r = answer.payloads.first();
            if (fault == 2)
                r[9] = char(r.at(9) + 1);
            else if (fault == 3)
                r.replace(3, 4, QByteArray("\x01\x00\x00\x01", 4));
            else if (fault == 4)
                r[2] = 0;
            else if (qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(r.constData() + 7)) + r.size() -
                         11 ==
                     qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(r.constData() + 3)))
                return FakeBoard::Reply{{r + QByteArray(20, 'x')}}; // the last part, and more
            else
                return answer;
            // Ends the wait in case the loader passes over the altered reply and goes on waiting.
            // The last part with extra bytes returns above without this, since it counts as an
            // answer.
            QTimer::singleShot(0, mCommands, &Commands::expireWait);
            return FakeBoard::Reply{{r}};
        };
        const QByteArray back = mLoader->pkgRead(1, "big");
        // An empty result is the sign of failure, and no part of a broken read is returned.
        QCOMPARE(back.isEmpty(), !ok);
        if (ok)
            QCOMPARE(back, FakeBoardStore::container(code));
    }

    void storedPageInflatesWithinItsBound()
    {
        const QByteArray page = CodeLoader::qmlCompress(QStringLiteral("Item {}"));
        // The second byte of a page's body is 1 for a normal page and 2 for a full screen one,
        // unlike code, where its lowest bit marks Lua.
        const QByteArray container = FakeBoardStore::container(QByteArray(1, 0) + char(2) + page);
        bool fullscreen = false;
        QVERIFY(CodeLoader::qmlFromContainer(container, &fullscreen).endsWith(QStringLiteral("Item {}")));
        QVERIFY(fullscreen);
        // A stream that claims to inflate past 64 MiB is not inflated.
        QByteArray claim = page;
        // The first four bytes of the compressed page state its inflated size. 0x04000001 is one
        // byte above 64 MiB, so the claim alone is enough to be turned down.
        claim.replace(0, 4, QByteArray("\x04\x00\x00\x01", 4));
        QVERIFY(CodeLoader::qmlFromContainer(FakeBoardStore::container(QByteArray(1, 0) + char(1) + claim))
                    .isEmpty());
        // A damaged container gives nothing.
        QByteArray damaged = container;
        // Byte 10 lies behind the 6 header bytes, so the flipped bit changes the body while the
        // stored checksum stays as it was.
        damaged[10] = char(damaged.at(10) ^ 1);
        QVERIFY(CodeLoader::qmlFromContainer(damaged).isEmpty());
    }

    void oneTransferAtATime()
    {
        connectBoard(true);
        // Another blocking transfer of the session runs (a file upload, say).
        BlockingOperation other(mCommands, "test transfer");
        // The test means nothing unless the other transfer holds the session. It is a local, so it
        // ends before cleanup() drops the commands it was given.
        QVERIFY(other.started());
        const QVariantMap info = mLoader->pkgInfo();
        // A busy session also reports supported as false. A caller has to look at busy first, or
        // it would take a board with a store for one without.
        QVERIFY(info.value("busy").toBool());
        QVERIFY(!info.value("supported").toBool());
        const QVariantMap check = mLoader->pkgCheckInstall(package("Fancy Lights", codeBody(lightsCode)));
        QVERIFY(!check.value("ok").toBool());
        QVERIFY(check.value("busy").toBool());
        QVERIFY(!mLoader->installRuxoPackageDataMode(packageFile("Fancy Lights", codeBody(lightsCode)),
                                                     CodeLoader::InstallAdd));
        QVERIFY(!mLoader->pkgRemove("x"));
        QVERIFY(!mLoader->qmlErase(16));
        // The refusals come before anything is sent, so neither the store nor the old page and
        // code slots have seen a request or an erase.
        QVERIFY(mStore->requests.isEmpty());
        QVERIFY(mStore->oldPageErases.isEmpty());
        QCOMPARE(mCode->erases, 0);
    }

    void removal_data()
    {
        QTest::addColumn<int>("settingsSpace");
        QTest::addColumn<bool>("note");
        // The amount of settings space is what sets the two boards apart in this test: 256 for the
        // motor controller, 512 for the other.
        QTest::newRow("motor controller") << 256 << true;
        QTest::newRow("other board") << 512 << false;
    }
    void removal()
    {
        QFETCH(int, settingsSpace);
        QFETCH(bool, note);
        connectBoard(true);
        mStore->settingsSpace = settingsSpace;
        FakeBoardStore::Package lights = stored("Lights", "(eeprom-store-i 3 1)");
        // Set by hand because stored() does not work the count out of the code. The note quotes
        // this number.
        lights.settingsCount = 32;
        mStore->packages = {lights, stored("other", "(def o 1)")};
        QVERIFY(mLoader->pkgRemove("Lights"));
        QCOMPARE(mStore->packages.size(), 1);
        const QString text = QStringLiteral(
            "Lights's 32 settings are not erased on a motor controller: the next package installed may be "
            "given the "
            "same range and reset them to its own defaults. Installing Lights again before any other package "
            "normally finds them.");
        // Compared with the column and not just looked for, so on the other board the text must be
        // absent.
        QCOMPARE(mStatus.contains(text), note);
        QVERIFY(mBoard->received.contains(QByteArray(1, char(COMM_LISP_SET_RUNNING)) + char(1)));

        // The name is gone by now, so a second removal is a failure, and it is reported through
        // the loader's signal.
        QVERIFY(!mLoader->pkgRemove("Lights"));
        QCOMPARE(mDialogs, (QList<Dialog>{{"Remove Package", "The board could not remove Lights."}}));
    }

    void noStoreMeansOneScript()
    {
        // The board stays silent on store requests but says that it has a page, so there is
        // something installed to list.
        connectBoard(false, true);
        const QVariantMap info = mLoader->pkgInfo();
        // The reply is missing, yet the map still has a list and a maximum of 1, so callers can
        // treat such a board as a store with one place.
        QVERIFY(!info.value("supported").toBool());
        QCOMPARE(info.value("max").toInt(), 1);
        const QVariantList pkgs = info.value("packages").toList();
        QCOMPARE(pkgs.size(), 1);
        QCOMPARE(pkgs.at(0).toMap().value("label").toString(), QStringLiteral("Installed script"));
        const QVariantMap check = mLoader->pkgCheckInstall(package("Fancy Lights", codeBody(lightsCode)));
        QVERIFY(check.value("ok").toBool());
        QVERIFY(check.value("replaces").toBool());
        QCOMPARE(check.value("message").toString(),
                 QStringLiteral("This board holds one package; installing replaces the one it has."));

        // A package without a page: the old page goes first (16 bytes), then
        // the code is erased and written.
        mStore->oldPage = "old";
        QSignalSpy progress(mLoader.get(), &CodeLoader::pkgInstallProgress);
        QVERIFY(mLoader->installRuxoPackageDataMode(packageFile("Fancy Lights", codeBody(lightsCode)),
                                                    CodeLoader::InstallAdd));
        QCOMPARE(mStore->oldPageErases, QList<int>{16});
        QCOMPARE(mCode->slot, SlotContainer::wrap(codeBody(lightsCode)));
        QVERIFY(mCode->running);
        // Here the total is the 48 bytes of the body. The store way counts the container, which
        // would be 54.
        QCOMPARE(progressOf(progress).last(), (std::pair<qint64, qint64>{48, 48}));
        QVERIFY(mDialogs.isEmpty());
    }

    void oneScriptWayWithAPageOnly()
    {
        connectBoard(false, false);
        mCode->slot = "old code";
        QVERIFY(mLoader->installRuxoPackageDataMode(packageFile("Page", QByteArray(), lightsPage),
                                                    CodeLoader::InstallAdd));
        const QByteArray compressed = CodeLoader::qmlCompress(lightsPage);
        // The erase asks for the compressed page and 100 bytes more, which leaves room for the
        // header and the kind bytes.
        QCOMPARE(mStore->oldPageErases, QList<int>{int(compressed.size() + 100)});
        // The 6 bytes skipped are the container header. After them come the kind bytes, with 1 for
        // a page that is not full screen, and the compressed page.
        QCOMPARE(mStore->oldPage.mid(6), QByteArray(1, 0) + char(1) + compressed);
        QVERIFY(mCode->slot.isEmpty()); // erased with 16
        QCOMPARE(mCode->erases, 1);
    }

    void oneScriptWayChecksBothSizesFirst()
    {
        // The board does have a store here. It is the mode InstallReplaceAll that leads to the
        // one-script way.
        connectBoard(true);
        mCode->slot = "old code";
        mStore->oldPage = "old page";
        // A page of random text compresses poorly: over the 120 KiB slot.
        QString big;
        // The fixed seed gives the same text on each run, and the unsigned arithmetic wraps by
        // definition. With 90 different characters one carries about 6.5 bits, so 200000 of them
        // need some 160000 bytes even when packed well, against 122880 in the slot.
        quint32 seed = 7;
        for (int i = 0; i < 200000; ++i) {
            seed = seed * 1103515245 + 12345;
            big.append(QChar(u'!' + (seed >> 16) % 90));
        }
        QVERIFY(!mLoader->installRuxoPackageDataMode(packageFile("Huge", codeBody(lightsCode), big),
                                                     CodeLoader::InstallReplaceAll));
        // The step that failed reports first, then the installation as a whole.
        QCOMPARE(mDialogs, (QList<Dialog>{{"Upload Qml", "Not enough space"},
                                          {"Install Package", "Installation failed."}}));
        // The code would fit and the page does not. Both are measured before the first erase, so
        // the old page and the old code are left in place.
        QVERIFY(mStore->oldPageErases.isEmpty());
        QCOMPARE(mCode->erases, 0);
        QVERIFY(mStore->requests.isEmpty()); // no planning in this mode
    }

    void oneScriptWayReloadsAfterAFailedPage()
    {
        connectBoard(false, true);
        // Replaces the page write's answer with a status of 0, which means failure for this
        // command, and echoes the offset from bytes 1 to 4 so that the reply matches its request.
        mBoard->board().respond(COMM_QML_UI_WRITE, [](const QByteArray &request) {
            VByteArray r;
            r.vbAppendUint8(COMM_QML_UI_WRITE);
            r.vbAppendInt8(0);
            r.append(request.mid(1, 4));
            return FakeBoard::Reply{{r}};
        });
        QSignalSpy fw(mRuxo.get(), &RuxoInterface::fwRxChanged);
        QVERIFY(!mLoader->installRuxoPackageDataMode(
            packageFile("Fancy Lights", codeBody(lightsCode), lightsPage), CodeLoader::InstallAdd));
        QCOMPARE(mDialogs, (QList<Dialog>{{"Upload Qml", "Qml write failed"},
                                          {"Install Package", "Installation failed."}}));
        // The page is written before the code, so a page that fails leaves the old code untouched.
        QCOMPARE(mCode->erases, 0);
        // The old page has been erased by now, so what the session knows about the board is out of
        // date. A first change to false shows that it starts to read the firmware again.
        QVERIFY(!fw.isEmpty());
        QCOMPARE(fw.first().at(0).toBool(), false);
    }

    void takingTheLegacyPlaceSetsItsFlag()
    {
        connectBoard(true);
        FakeBoardStore::Package old = stored("", "(def speed 1)", true);
        // A range that does not start at 0, so that a package given a fresh range could be told
        // from one that took over this one.
        old.settingsBase = 16;
        old.settingsCount = 32;
        mStore->packages = {old};
        QVERIFY(mLoader->installRuxoPackageDataMode(
            packageFile("Speedy", codeBody("(defun speed () (eeprom-read-i 3))")),
            CodeLoader::InstallAddTakeLegacy));
        const QByteArray begin = storeRequests(1).first();
        // The last byte of BEGIN is the flag, which is 0 in the plain install above. Both programs
        // define speed, so without taking the place this install would be refused as a clash.
        QCOMPARE(begin.at(begin.size() - 1), char(1));
        QCOMPARE(mStore->packages.size(), 1);
        QCOMPARE(mStore->packages.first().name, QStringLiteral("Speedy"));
        // The new package has the old script's range, so its slot 3 is the same setting it was for
        // that script.
        QCOMPARE(mStore->packages.first().settingsBase, 16);
    }
};

QTEST_MAIN(TestPackageStore)
#include "tst_packagestore.moc"
