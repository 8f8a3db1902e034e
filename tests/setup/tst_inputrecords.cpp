// The records behind the inputs page: the hall judge and the CAN
// input-output node's lines.
#include "setup/halljudge.h"
#include "setup/nalbecnode.h"

#include <QTest>

namespace {

// Feeds the states in the order given. The judge comes back by value and can be fed further, which
// the tests use to step across a threshold with one more add.
HallJudge judged(std::initializer_list<int> states)
{
    HallJudge j;
    for (int s : states)
        j.add(s);
    return j;
}

// A status line of `fields` fields: node 2, the controller heard, the given
// states of In1 to In4, outputs and lamps from position 20 on.
QString statusLine(int fields, const QStringList &states = {"0", "0", "0", "0"})
{
    // These are sixteen fields, positions 0 to 15, so exactly four states must follow to fill 16
    // to 19 and let the filler start at 20. Positions 12 to 15 are the pins' millivolts: 1200 at
    // 13 is read back as 1.2 volts on the second pin.
    QStringList f{"st2", "1", "0", "0", "1", "0", "5", "0", "1", "0", "0", "0", "850", "1200", "0", "3300"};
    f << states;
    while (f.size() < fields)
        f << QString::number(f.size() % 2); // 20: 0, 21: 1, ...
    return f.join(u' ');
}

} // namespace

class TestInputRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hallCounts()
    {
        // The repeated 1 counts as a reading but not as a transition. From 1 to 3 only one bit
        // changes, so it is no jump.
        HallJudge j = judged({1, 1, 3});
        QVariantMap r = j.result();
        QCOMPARE(r.value("readings").toInt(), 3);
        QCOMPARE(r.value("transitions").toInt(), 1);
        QCOMPARE(r.value("jumps").toInt(), 0);
        // States are written with hall 1 first, the lowest bit on the left: 1 is 100 and 3 is 110.
        // Only changes enter the list, so the repeated 1 appears once.
        QCOMPARE(r.value("recent").toStringList(), (QStringList{"100", "110"}));

        // From 1 to 6 all three bits flip, which no single sensor step can do.
        j = judged({1, 6});
        QCOMPARE(j.jumps, 1);
        QCOMPARE(j.result().value("verdict").toStringList().last(),
                 QStringLiteral(
                     "1 jump(s): two sensors changed between readings. Turn slower, or a sensor glitches."));

        // Thirteen states, each unlike the one before, but only the latest twelve are kept: the
        // leading 1 drops out and 3 comes first.
        j = judged({1, 3, 2, 6, 4, 5, 1, 3, 2, 6, 4, 5, 1});
        QCOMPARE(j.recent.size(), 12);
        QCOMPARE(j.recent.first(), 3);
    }

    void hallStuckAndMissing()
    {
        // H1 never low and H2 never high: said from the fourth transition on.
        HallJudge j = judged({1, 5, 1, 5});
        QCOMPARE(j.transitions, 3);
        QVERIFY(j.result().value("stuck").toStringList().isEmpty());
        j.add(1);
        QCOMPARE(j.result().value("stuck").toStringList(), (QStringList{"1:high", "2:low"}));
        QVERIFY(j.result().value("verdict").toStringList().contains(
            QStringLiteral("Hall 2 never changed (always low): check its signal wire.")));
        QVERIFY(!j.result().value("ok").toBool());

        // Missing states are named from the sixth transition on.
        j = judged({1, 3, 1, 3, 1, 3});
        QCOMPARE(j.transitions, 5);
        // Returns the first verdict line about missing states, or an empty string while there is
        // none.
        const auto notSeen = [](const HallJudge &h) {
            for (const QString &v : h.result().value("verdict").toStringList()) {
                if (v.startsWith(QLatin1String("Not seen yet")))
                    return v;
            }
            return QString();
        };
        QCOMPARE(notSeen(j), QString());
        j.add(1);
        // Of the states 1 to 6, only 1 and 3 were seen. The rest are listed by number, 2, 4, 5, 6,
        // and written with hall 1 first; 0 and 7 are not asked for.
        QCOMPARE(notSeen(j),
                 QStringLiteral("Not seen yet: 010 001 101 011. Keep turning; if they never come, a "
                                "sensor is stuck or two are swapped."));
    }

    void hallTableMarksInvalid()
    {
        HallJudge j;
        // The table is indexed by state and 255 marks an invalid one, so here 0 and 7 are invalid.
        j.table = {255, 1, 2, 3, 4, 5, 6, 255};
        j.add(0);
        QVERIFY(j.invalid(0));
        QCOMPARE(j.result().value("invalidSeen").toStringList(), QStringList{"000"});
        j = HallJudge();
        // Now 6 is invalid instead of 7, which shows that the judgement comes from the table and
        // not from fixed states. State 6 reads 011 with hall 1 first.
        j.table = {255, 1, 2, 3, 4, 5, 255, 7};
        j.add(6);
        QCOMPARE(j.result().value("verdict").toStringList().value(0),
                 QStringLiteral(
                     "State 011 seen, which the hall table marks invalid. A sensor or wire is faulty, or the "
                     "table is wrong."));
        // An invalid state is reported but doesn't count towards the states seen.
        QCOMPARE(j.result().value("seenCount").toLongLong(), 0);
    }

    void nodeLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("outputs");
        QTest::addColumn<bool>("lampLeft");
        QTest::addColumn<bool>("lampRight");
        // Longer lines carry more: 21 fields are refused whole, 24 bring the lamps but no outputs,
        // and 26 bring both. The filler alternates 0 and 1, so the left lamp reads off and the
        // right one on.
        QTest::newRow("21 fields") << statusLine(21) << false << false << false << false;
        QTest::newRow("24 fields") << statusLine(24) << true << false << false << true;
        QTest::newRow("26 fields") << statusLine(26) << true << true << false << true;
        QTest::newRow("other kind") << "xx2 1 2 3 4 5 6 7 8 9 10" << false << false << false << false;
    }

    void nodeLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, taken);
        QFETCH(bool, outputs);
        QFETCH(bool, lampLeft);
        QFETCH(bool, lampRight);
        NalbecNode n;
        n.canId = 3;
        QCOMPARE(n.parseLine(line, 500), taken);
        // For a refused line the map must show no status, outputs or lamps, so parseLine may not
        // leave half a line behind.
        const QVariantMap m = n.toMap(600);
        QCOMPARE(m.value("haveStatus").toBool(), taken);
        QCOMPARE(m.value("haveOuts").toBool(), outputs);
        QCOMPARE(m.value("lampLeft").toBool(), lampLeft);
        QCOMPARE(m.value("lampRight").toBool(), lampRight);
        if (outputs)
            QCOMPARE(m.value("outs").toList().value(1).toMap().value("on").toBool(), true); // field 21
        if (taken) {
            QCOMPARE(m.value("othersHeard").toStringList(), (QStringList{"1", "3"}));
            QCOMPARE(m.value("nodeText").toString(), QStringLiteral("2"));
            QCOMPARE(m.value("pins").toList().value(1).toMap().value("volts").toDouble(), 1.2);
        }
    }

    void nodeReadingsAndProblems()
    {
        NalbecNode n;
        // The cf2 line gives the pins their functions (7, 9, 25, 3) and the status line gives
        // their states. A reading needs both: state 123 is shown as 12.3 rpm because In2 has
        // function 9.
        QVERIFY(n.parseLine(QStringLiteral("cf2 4 7 9 25 3 0 0 0 0"), 10));
        QVERIFY(n.parseLine(statusLine(26, {"2", "123", "0", "5"}), 10));
        const QVariantMap m = n.toMap(10);
        QCOMPARE(m.value("nodeText").toString(), QStringLiteral("2")); // the status line's number
        const QVariantList pins = m.value("pins").toList();
        QCOMPARE(pins.at(0).toMap().value("reading").toString(), QStringLiteral("FAULT (kill)"));
        QCOMPARE(pins.at(0).toMap().value("fault").toBool(), true);
        QCOMPARE(pins.at(1).toMap().value("reading").toString(), QStringLiteral("12.3 rpm"));
        // A function number without a name of its own is shown by its number.
        QCOMPARE(pins.at(2).toMap().value("function").toString(), QStringLiteral("Function 25"));
        QCOMPARE(pins.at(3).toMap().value("reading").toString(), QStringLiteral("FAULT (braking)"));
        // Only pins in fault are listed, in pin order, each with its function's name and its
        // reading.
        QCOMPARE(m.value("problems").toStringList(), (QStringList{"In1 Kill (run when closed): FAULT (kill)",
                                                                  "In4 Brake ladder: FAULT (braking)"}));

        // Without a status line and with all functions at 0, the node counts as not set up yet.
        NalbecNode fresh;
        QVERIFY(fresh.parseLine(QStringLiteral("cf2 4 0 0 0 0 0 0 0 0"), 1));
        QCOMPARE(fresh.toMap(1).value("nodeText").toString(), QStringLiteral("unset (fresh install)"));
        QCOMPARE(NalbecNode::outName(8), QStringLiteral("Horn"));
        QCOMPARE(NalbecNode::reading(13, 0, 3), QStringLiteral("hazard"));
    }
};

QTEST_GUILESS_MAIN(TestInputRecords)

#include "tst_inputrecords.moc"
