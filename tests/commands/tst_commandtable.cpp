// The command table's rules, pinned byte by byte: which ids a friend's
// session may send and which a limited firmware accepts, for every id.
#include "commands/commands.h"
#include "commands/firmwarecompatibility.h"
#include "commands/friendrights.h"
#include "protocol/commandids.h"
#include "protocol/datatypes.h"

#include <QSet>
#include <QtTest>

namespace {

using Version = FirmwareCompatibility::Version;

// The 49 ids refused to a friend, at every level of forwarding.
const QSet<int> refusedToFriends = {1,   2,   3,   20,  64,  37,  59,  60,  61,  66,  67,  68,  69,
                                    70,  71,  72,  73,  74,  80,  81,  82,  83,  85,  88,  102, 103,
                                    104, 105, 106, 107, 108, 109, 116, 119, 120, 121, 125, 131, 132,
                                    138, 139, 142, 143, 144, 153, 154, 155, 166, 168};

// Both ends are included: range(4, 12) gives nine ids.
QList<int> range(int first, int last)
{
    QList<int> ids;
    for (int id = first; id <= last; ++id)
        ids.append(id);
    return ids;
}

// What a limited firmware accepts, as a list of version steps.
QSet<int> expectedCompatible(Version v, int hwType, bool hasFiles)
{
    // The steps add up, so a version gets its own step and those of all earlier ones. Ids 0 to 3,
    // 59 to 61, 73 and 74 are in no step; those are what limited mode lets through by itself or by
    // its allowances, tested further down.
    QList<int> ids;
    if (v >= Version(3, 47))
        ids << range(4, 12) << range(19, 51) << 57 << 58 << 62 << 63;
    if (v >= Version(3, 52))
        ids << 64 << 65;
    if (v >= Version(3, 54))
        ids << range(66, 70);
    if (v >= Version(3, 59))
        ids << 71 << 72;
    if (v >= Version(3, 60))
        ids << range(75, 78);
    if (v >= Version(3, 62))
        ids << 79 << 80;
    if (v >= Version(3, 63))
        ids << range(81, 83);
    if (v >= Version(3, 64))
        ids << 84 << 86;
    // 85 comes two major versions after its neighbours 84 and 86. The range repeats 86, which the
    // set returned at the end absorbs.
    if (v >= Version(5, 2))
        ids << range(85, 110);
    if (v >= Version(5, 3))
        ids << range(111, 128);
    if (v >= Version(6, 0))
        ids << range(129, 151) << 166;
    if (v >= Version(7, 0) && hwType == 2)
        ids << 160;
    // This step does not depend on the version: even 0.0 gets ids 13 to 18 if the hardware type is
    // 0 and files are supported.
    if (hwType == 0 && hasFiles)
        ids << range(13, 18);
    return QSet<int>(ids.cbegin(), ids.cend());
}

} // namespace

class TestCommandTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void friendRightsOfEveryId();
    void compatibilityListsOfEveryVersion_data();
    void compatibilityListsOfEveryVersion();
    void limitedModePassesTheUpdateCommandsAndAllowances();
};

// Checks an id twice, alone and behind a forwarding header, since wrapping a command for another
// device must neither widen nor narrow a friend's rights.
void TestCommandTable::friendRightsOfEveryId()
{
    for (int id = 0; id < 256; ++id) {
        if (id == COMM_FORWARD_CAN || id == COMM_HUB_PROVISION)
            continue; // judged by what follows them
        const QByteArray plain(1, char(id));
        // 22 is the forwarding command and 03 the device it is meant for; the wrapped command
        // follows.
        const QByteArray forwarded = QByteArray::fromHex("2203") + plain;
        const bool allowed = !refusedToFriends.contains(id);
        QVERIFY2(FriendRights::may(plain) == allowed, qPrintable(QString::number(id)));
        QVERIFY2(FriendRights::may(forwarded) == allowed, qPrintable(QString::number(id)));
    }
}

void TestCommandTable::compatibilityListsOfEveryVersion_data()
{
    QTest::addColumn<int>("hwType");
    QTest::addColumn<bool>("hasFiles");
    for (int hwType : {HW_TYPE_RUXO, HW_TYPE_RUXO_BMS, HW_TYPE_CUSTOM_MODULE}) {
        for (bool hasFiles : {false, true})
            QTest::addRow("hardware %d, files %d", hwType, hasFiles) << hwType << hasFiles;
    }
}

// Goes through 25 major and 111 minor numbers for each of the six rows, so the versions just
// before and after a step are covered as well.
void TestCommandTable::compatibilityListsOfEveryVersion()
{
    QFETCH(int, hwType);
    QFETCH(bool, hasFiles);
    for (int major = 0; major <= 24; ++major) {
        for (int minor = 0; minor <= 110; ++minor) {
            const Version v(major, minor);
            // For these two spans of versions the list must be empty, although their numbers lie
            // above many of the steps.
            const bool renumbered = (v >= Version(3, 100) && v <= Version(3, 103)) ||
                                    (v >= Version(23, 34) && v <= Version(23, 46));
            const QList<int> got = FirmwareCompatibility::compatibilityCommands(v, hwType, hasFiles);
            const QSet<int> expected = renumbered ? QSet<int>() : expectedCompatible(v, hwType, hasFiles);
            // The sizes are compared too, because turning the list into a set would hide an id
            // listed twice.
            QVERIFY2(QSet<int>(got.cbegin(), got.cend()) == expected && got.size() == expected.size(),
                     qPrintable(QStringLiteral("%1.%2").arg(major).arg(minor)));
        }
    }
}

void TestCommandTable::limitedModePassesTheUpdateCommandsAndAllowances()
{
    // With an empty list only what a firmware update needs passes, and what
    // the two allowances add.
    for (bool allCan : {false, true}) {
        for (bool eraseBootloader : {false, true}) {
            // A new object for each combination, so that no allowance carries over from the one
            // before.
            Commands c;
            c.setLimitedMode(true);
            c.setLimitedSupportsFwdAllCan(allCan);
            c.setLimitedSupportsEraseBootloader(eraseBootloader);
            QSignalSpy sent(&c, &Commands::dataToSend);
            QSet<int> passed;
            for (int id = 0; id < 256; ++id) {
                // Whether an id passed is read from the growth of the spy's list, as a refused one
                // leaves no other trace here.
                const qsizetype before = sent.size();
                c.emitData(QByteArray(1, char(id)));
                if (sent.size() > before)
                    passed.insert(id);
            }
            QSet<int> expected = {0, 1, 2, 3};
            if (allCan)
                expected += {59, 60, 61};
            if (eraseBootloader)
                expected += {73, 74};
            QCOMPARE(passed, expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestCommandTable)
#include "tst_commandtable.moc"
