// The battery safety judgement: what protects the pack (BMS, fuse or
// breaker) against what the controllers can draw together, with its points
// in order and the battery current it suggests.
#include "vehicle/batteryjudge.h"

#include <QtTest>

namespace {

// Builds the answers map that judge() reads. A rating of 0 stands for one that was not given.
QVariantMap answers(const QString &bms, double bmsA, const QString &fuse, double fuseA)
{
    return {{"bms", bms}, {"bmsA", bmsA}, {"fuse", fuse}, {"fuseA", fuseA}};
}

// Closes the list of points in the rows whose draw is 0 or infinite, where there is nothing to
// compare the ratings with.
const QString connectPoint =
    QStringLiteral("Connect to the controllers to compare the answers with what they can draw.");

} // namespace

// Each row gives the answers and the controllers' joint draw in amperes, and expects the overall
// level, the exact texts in their order and a suggested battery current, 0 for none. The wording
// is compared in full, so changing a text in the judgement means changing it here.
class TestBatteryJudge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The overall level in each row is that of its worst point: unsafe before check before ok.
    void judge_data()
    {
        QTest::addColumn<QVariantMap>("answers");
        QTest::addColumn<double>("drawA");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("points"); // "level: what"
        QTest::addColumn<int>("suggestA");

        QTest::newRow("bypassed BMS, no fuse")
            << answers("bypassed", 0, "none", 0) << 60.0 << "unsafe"
            << QStringList{"unsafe: The BMS is bypassed and there is no fuse: a short in the wiring or the "
                           "controller "
                           "has nothing to stop it. Fit a fuse in the battery's + lead before riding."}
            << 0;
        // A draw of 0 means not connected. The missing protection is still judged, since that
        // needs no current, and the connect point comes after it.
        QTest::newRow("no BMS, no fuse, not connected")
            << answers("no", 0, "none", 0) << 0.0 << "unsafe"
            << QStringList{"unsafe: Nothing protects the pack: no BMS and no fuse. A short has nothing to "
                           "stop it. "
                           "Fit a fuse in the battery's + lead before riding.",
                           "check: " + connectPoint}
            << 0;
        // Too large means above twice the draw: 150 is more than 2 x 60 = 120. The proposed 75 A
        // is 1.25 times the 60 A draw. With no BMS behind the fuse this is unsafe.
        QTest::newRow("150 A fuse, no BMS") << answers("no", 0, "fuse", 150) << 60.0 << "unsafe"
                                            << QStringList{"unsafe: A 150 A fuse is more than twice the 60 A "
                                                           "the controllers can draw, so it would "
                                                           "let a fault run far past their limit before it "
                                                           "opened. One of about 75 A suits them."}
                                            << 0;
        // The same 150 A against the same draw, but a BMS rated for the current also protects the
        // pack, so the point drops from unsafe to check.
        QTest::newRow("150 A breaker, BMS carries the current")
            << answers("yes", 200, "breaker", 150) << 60.0 << "check"
            << QStringList{"check: A 150 A breaker is more than twice the 60 A the controllers can draw, so "
                           "it would "
                           "let a fault run far past their limit before it opened. One of about 75 A suits "
                           "them.",
                           "ok: The BMS's 200 A covers what the controllers draw."}
            << 0;
        // A fuse below the draw gives a suggestion with a margin: 40 A is 80 % of the 50 A rating,
        // so the fuse is not run at its limit.
        QTest::newRow("50 A fuse")
            << answers("no", 0, "fuse", 50) << 60.0 << "check"
            << QStringList{"check: The 50 A fuse is below the 60 A the controllers can draw together: it "
                           "will open "
                           "at full power. Lower the controllers' battery current, or fit one of about 75 A."}
            << 40;
        // Both limits are below the draw and both are reported, fuse first. The suggestion is the
        // lower of the two: 40 A from the fuse, 35 A from the BMS, so 35.
        QTest::newRow("50 A fuse and a 35 A BMS")
            << answers("yes", 35, "fuse", 50) << 60.0 << "check"
            << QStringList{"check: The 50 A fuse is below the 60 A the controllers can draw together: it "
                           "will open "
                           "at full power. Lower the controllers' battery current, or fit one of about 75 A.",
                           "check: The BMS is rated 35 A, below the 60 A the controllers can draw: it will "
                           "cut the "
                           "power under hard riding, all at once. Set the controllers' battery current to 35 "
                           "A or "
                           "less."}
            << 35;
        // The draw of 59.6 A is shown rounded, as 60 A. The BMS rating is suggested in full, 45 A,
        // without the margin a fuse gets. With a BMS in place, having no fuse adds no point of its
        // own.
        QTest::newRow("a 45 A BMS alone") << answers("yes", 45, "none", 0) << 59.6 << "check"
                                          << QStringList{"check: The BMS is rated 45 A, below the 60 A the "
                                                         "controllers can draw: it will cut the "
                                                         "power under hard riding, all at once. Set the "
                                                         "controllers' battery current to 45 A or "
                                                         "less."}
                                          << 45;
        // 80 A lies between the 60 A draw and twice that, 120 A, so the fuse suits; nothing needs
        // lowering and the suggestion stays 0.
        QTest::newRow("a fuse that suits")
            << answers("yes", 80, "fuse", 80) << 60.0 << "ok"
            << QStringList{"ok: The 80 A fuse suits the 60 A the controllers can draw.",
                           "ok: The BMS's 80 A covers what the controllers draw."}
            << 0;
        // An unknown answer is a question to settle, not a danger: the level is check. The
        // question about the BMS comes before the one about the fuse here.
        QTest::newRow("nothing known, not connected")
            << answers("unknown", 0, "unknown", 0) << 0.0 << "check"
            << QStringList{"check: Find out whether the pack has a BMS, and whether the motor's current goes "
                           "through "
                           "it. Its label, or the seller, will say.",
                           "check: Find the fuse or breaker and its rating; it is often in the battery's + "
                           "lead or "
                           "the battery's case.",
                           "check: " + connectPoint}
            << 0;
        // The devices are there but their ratings are 0, so each asks for its number instead of
        // being compared as a 0 A limit. The fuse comes first here, and as the draw is known there
        // is no connect point.
        QTest::newRow("ratings missing")
            << answers("yes", 0, "breaker", 0) << 60.0 << "check"
            << QStringList{"check: Find the fuse or breaker and its rating; it is often in the battery's + "
                           "lead or "
                           "the battery's case.",
                           "check: Find the BMS's discharge rating, so the controllers can be kept below it."}
            << 0;
        // Values that are not finite must not reach the comparisons or the texts: a NaN rating
        // counts as missing and an infinite draw as not connected.
        QTest::newRow("not a number") << answers("no", 0, "fuse", qQNaN()) << qInf() << "check"
                                      << QStringList{"check: Find the fuse or breaker and its rating; it is "
                                                     "often in the battery's + lead or "
                                                     "the battery's case.",
                                                     "check: " + connectPoint}
                                      << 0;
    }
    void judge()
    {
        QFETCH(QVariantMap, answers);
        QFETCH(double, drawA);
        QFETCH(QString, level);
        QFETCH(QStringList, points);
        QFETCH(int, suggestA);
        const QVariantMap verdict = BatteryJudge::judge(answers, drawA);
        QStringList got;
        // Flattens each point to "level: what", the form the rows use, so one comparison covers
        // level, wording and order.
        for (const QVariant &point : verdict.value("points").toList())
            got << point.toMap().value("level").toString() + ": " + point.toMap().value("what").toString();
        QCOMPARE(got, points);
        QCOMPARE(verdict.value("level").toString(), level);
        // toInt() gives 0 for a missing key as well, so 0 covers both ways of making no
        // suggestion.
        QCOMPARE(verdict.value("suggestA").toInt(), suggestA);
    }
};

QTEST_GUILESS_MAIN(TestBatteryJudge)
#include "tst_batteryjudge.moc"
