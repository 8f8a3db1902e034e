/*
 * Checks the static functions that judge a firmware version: the allowances it gets, the command
 * numbers open to it, and the verdict on whether it is supported. Qt Test fills a table from each
 * _data slot and then runs the slot of the same name once per row, where QTEST compares a result
 * with the named column of that row. The tests share no state, so their order does not matter.
 */
#include "commands/firmwarecompatibility.h"

#include <QTest>

using Version = FirmwareCompatibility::Version;
using Verdict = FirmwareCompatibility::Verdict;

class TestFirmwareCompatibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allowances_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("testFw");
        QTest::addColumn<bool>("fwdAllCan");
        QTest::addColumn<bool>("eraseBootloader");
        QTest::addColumn<bool>("powerLossBug");

        // Rows sit on both sides of a limit: 3.44 and 3.45 for fwdAllCan, 5.2 and 5.3 for the
        // power loss flag. Within 5.3 the test number decides: 52 has the flag and 53 does not,
        // while 0 is the release and must not count as lower than 53.
        QTest::newRow("3.44") << 3 << 44 << 0 << false << false << true;
        QTest::newRow("3.45") << 3 << 45 << 0 << true << false << true;
        QTest::newRow("3.59") << 3 << 59 << 0 << true << true << true;
        QTest::newRow("5.2") << 5 << 2 << 0 << true << true << true;
        QTest::newRow("5.3 release") << 5 << 3 << 0 << true << true << false;
        QTest::newRow("5.3 test 52") << 5 << 3 << 52 << true << true << true;
        QTest::newRow("5.3 test 53") << 5 << 3 << 53 << true << true << false;
        QTest::newRow("7.1") << 7 << 1 << 3 << true << true << false;
    }

    void allowances()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, testFw);
        const auto a = FirmwareCompatibility::allowances({major, minor}, testFw);
        QTEST(a.fwdAllCan, "fwdAllCan");
        QTEST(a.eraseBootloader, "eraseBootloader");
        QTEST(a.maxPowerLossBug, "powerLossBug");
    }

    void compatibilityCommands()
    {
        using FC = FirmwareCompatibility;
        QCOMPARE(FC::compatibilityCommands({3, 46}, 0, false), QList<int>{});
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        QCOMPARE(FC::compatibilityCommands({3, 46}, 0, true), (QList<int>{13, 14, 15, 16, 17, 18}));

        const QList<int> v347 = FC::compatibilityCommands({3, 47}, 0, false);
        QVERIFY(v347.contains(4) && v347.contains(12) && v347.contains(51) && v347.contains(63));
        QVERIFY(!v347.contains(13) && !v347.contains(64));

        const QList<int> newer = FC::compatibilityCommands({8, 0}, 0, false);
        QVERIFY(newer.contains(166) && newer.contains(151) && newer.contains(111));
        QVERIFY(!newer.contains(160) && !newer.contains(13) && !newer.contains(152));
        // 160 depends on both arguments: 8.0 gets it with 2 but not with 0, and 6.5 does not get
        // it even with 2.
        QVERIFY(FC::compatibilityCommands({8, 0}, 2, false).contains(160));
        QVERIFY(!FC::compatibilityCommands({6, 5}, 2, false).contains(160));

        // A battery board never gets the configuration commands.
        QVERIFY(!FC::compatibilityCommands({5, 2}, 1, true).contains(13));

        // A higher number does not always open more: 3.100 gets nothing although 3.47 has a list,
        // and 23.40 gets nothing while 23.47 does.
        QCOMPARE(FC::compatibilityCommands({3, 100}, 0, true), QList<int>{});
        QCOMPARE(FC::compatibilityCommands({23, 40}, 0, true), QList<int>{});
        QVERIFY(!FC::compatibilityCommands({23, 47}, 0, false).isEmpty());
    }

    void verdicts_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("verdict");

        // The verdict is stored as an int, so the table needs no metatype for the enum.
        QTest::newRow("no reply") << -1 << -1 << int(Verdict::Invalid);
        QTest::newRow("newest") << 7 << 1 << int(Verdict::Supported);
        QTest::newRow("supported old") << 7 << 0 << int(Verdict::Supported);
        QTest::newRow("newer") << 8 << 0 << int(Verdict::Newer);
        QTest::newRow("7.2 newer") << 7 << 2 << int(Verdict::Newer);
        QTest::newRow("1.0") << 1 << 0 << int(Verdict::TooOld);
        QTest::newRow("0.9") << 0 << 9 << int(Verdict::TooOld);
        QTest::newRow("1.1") << 1 << 1 << int(Verdict::OlderLimited);
        QTest::newRow("5.2") << 5 << 2 << int(Verdict::OlderLimited);
        // A negative major alone makes the version invalid, even with a usable minor.
        QTest::newRow("-1.5") << -1 << 5 << int(Verdict::Invalid);
    }

    void verdicts()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        const QList<Version> supported{{7, 1}, {7, 0}};
        QTEST(int(FirmwareCompatibility::verdict({major, minor}, {7, 1}, supported)), "verdict");
    }
};

QTEST_GUILESS_MAIN(TestFirmwareCompatibility)
#include "tst_firmwarecompatibility.moc"
