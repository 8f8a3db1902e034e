/*
 * Checks how settings saved under one parameter layout are compared with, and written into, a
 * later layout. Two hand-built sets, one for each side of the change, go through ConfigMigration's
 * diff and apply calls, first directly and then through a store that keeps snapshots by key.
 * Table-driven tests pin value equality, value text and the rule for a value the board has
 * limited. Tests that apply build their sets afresh, because applying changes the target and a
 * second pass finds nothing left to write.
 */
#include "../layoutbuilder.h"
#include "config/migration/configmigration.h"
#include "config/migration/migrationcompare.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

// Puts the number in the field that fits the type: valDouble for doubles, valInt for the other
// kinds, truncated by the cast. A string record gets valInt 0, and the caller sets valString.
ConfigParam make(int type, double value, int vTx = 0, double scale = 1.0)
{
    ConfigParam p;
    p.type = type;
    p.vTx = vTx;
    p.vTxDoubleScale = scale;
    if (type == CFG_T_DOUBLE)
        p.valDouble = value;
    else
        p.valInt = int(value);
    return p;
}

// Takes the record by value, so a temporary from make() can be wrapped inside a builder call.
ConfigParam named(ConfigParam p, const QString &longName)
{
    p.longName = longName;
    return p;
}

using Row = ConfigMigration::Row;

// Flattens a row to text so that a failed comparison prints all of it. The kind shows as its
// number: in the rows expected below, 0 is a changed value, 1 an added parameter, 2 a dropped one
// and 3 a retyped one.
QString describe(const Row &r)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6").arg(r.config, r.name, r.longName, r.before, r.now).arg(r.kind);
}

QStringList describe(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out.append(describe(r));
    return out;
}

// The layout before the update.
void buildOld(ConfigParams &set)
{
    // A failed QVERIFY returns from this helper only; the failure is recorded and the calling test
    // runs on.
    QVERIFY(LayoutBuilder()
                .add("controller_id", named(make(CFG_T_INT, 3, CFG_TX_UINT8), "ID"))
                .add("send_can_status", named(make(CFG_T_ENUM, 3, CFG_TX_UINT8), "Send Status"))
                .add("l_current_max", named(make(CFG_T_DOUBLE, 60, CFG_TX_DOUBLE32, 1000), "Current Old"))
                .add("timeout_msec", named(make(CFG_T_INT, 1000, CFG_TX_UINT32), "Timeout"))
                .add("old_only", named(make(CFG_T_BOOL, 1), "Gone"))
                .add("same", make(CFG_T_INT, 5, CFG_TX_INT32))
                .build(set));
}

// The layout after: timeout retyped, old_only dropped, send_can_status
// renamed, new_only added.
void buildNew(ConfigParams &set, int statusMask = 7)
{
    // l_current_max goes from 60 to 60.0005, half of the 0.001 step that scale 1000 gives, so it
    // counts as unchanged. The default mask 7 is what the old status value 3 converts to; another
    // mask makes the renamed pair differ.
    QVERIFY(LayoutBuilder()
                .add("controller_id", named(make(CFG_T_INT, 0, CFG_TX_UINT8), "RUXO ID"))
                .add("can_status_msgs_r1", named(make(CFG_T_BITFIELD, statusMask), "Messages"))
                .add("l_current_max", named(make(CFG_T_DOUBLE, 60.0005, CFG_TX_DOUBLE32, 1000), "Current"))
                .add("timeout_msec", named(make(CFG_T_DOUBLE, 1000, CFG_TX_DOUBLE32_AUTO), "Timeout s"))
                .add("same", make(CFG_T_INT, 5, CFG_TX_INT32))
                .add("new_only", named(make(CFG_T_BOOL, 0), "Fresh"))
                .build(set));
}

} // namespace

// QTest pairs slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once for each row. Renaming one means renaming the other.
class TestMigrationDiff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameValue_data();
    void sameValue();
    void valueText_data();
    void valueText();
    void diffRows();
    void renamedValueThatDiffers();
    void applyWritesRestorableValues();
    void keyedOperationsFollowTheSnapshotKind();
    void differing();
    void boardLimited_data();
    void boardLimited();
    void rowToMap();
};

void TestMigrationDiff::sameValue_data()
{
    // In the double rows the second record has no wire type and scale 1, so the tolerance has to
    // come from the first.
    QTest::addColumn<ConfigParam>("a");
    QTest::addColumn<ConfigParam>("b");
    QTest::addColumn<bool>("same");

    // Scale 1000 makes a step 1/1000. A gap of 0.0004 counts as equal, and the gap of 0.002 in the
    // next row does not.
    QTest::newRow("scaled16 within a step")
        << make(CFG_T_DOUBLE, 1.0004, CFG_TX_DOUBLE16, 1000) << make(CFG_T_DOUBLE, 1.0) << true;
    QTest::newRow("scaled16 beyond a step")
        << make(CFG_T_DOUBLE, 1.0, CFG_TX_DOUBLE16, 1000) << make(CFG_T_DOUBLE, 1.002) << false;
    // A gap of 0.05 at 100000 is a relative difference of 5e-7, so the tolerance for this wire
    // type has to grow with the value.
    QTest::newRow("float32 large") << make(CFG_T_DOUBLE, 100000.05, CFG_TX_DOUBLE32_AUTO)
                                   << make(CFG_T_DOUBLE, 100000.1) << true;
    // A relative tolerance shrinks to nothing around zero, so a small absolute one takes over:
    // 1e-13 passes here and 1e-11 in the next row does not.
    QTest::newRow("float32 near zero")
        << make(CFG_T_DOUBLE, 0.0, CFG_TX_DOUBLE32_AUTO) << make(CFG_T_DOUBLE, 1e-13) << true;
    QTest::newRow("float32 above 1e-12")
        << make(CFG_T_DOUBLE, 0.0, CFG_TX_DOUBLE32_AUTO) << make(CFG_T_DOUBLE, 1e-11) << false;
    // A step of 1/0 would be infinite and make any two values equal. The fallback has to be
    // tighter than 0.0004.
    QTest::newRow("scale zero falls back")
        << make(CFG_T_DOUBLE, 1.0, CFG_TX_DOUBLE16, 0) << make(CFG_T_DOUBLE, 1.0004) << false;
    QTest::newRow("ints") << make(CFG_T_INT, 4) << make(CFG_T_INT, 5) << false;
    ConfigParam s1 = make(CFG_T_QSTRING, 0), s2 = make(CFG_T_QSTRING, 0);
    s1.valString = "a";
    s2.valString = "a";
    QTest::newRow("texts") << s1 << s2 << true;
}

void TestMigrationDiff::sameValue()
{
    QFETCH(ConfigParam, a);
    QFETCH(ConfigParam, b);
    QFETCH(bool, same);
    QCOMPARE(MigrationCompare::sameValue(a, b), same);
}

void TestMigrationDiff::valueText_data()
{
    QTest::addColumn<ConfigParam>("param");
    QTest::addColumn<QString>("text");

    // 0.0125 times the editor scale 1000 is 12.5, shown with two decimals and the suffix.
    ConfigParam ma = make(CFG_T_DOUBLE, 0.0125);
    ma.editorScale = 1000;
    ma.editorDecimalsDouble = 2;
    ma.suffix = " mA";
    QTest::newRow("scaled double") << ma << "12.50 mA";
    // The row above holds its own copy, so ma can be changed for the next one. The percent sign
    // replaces the suffix while the scale still applies: 0.0125 * 1000 * 100 = 1250.
    ma.editAsPercentage = true;
    QTest::newRow("percentage") << ma << "1250.00 %";
    ConfigParam neg = make(CFG_T_DOUBLE, 2.6);
    // A negative count is treated as no decimals, so 2.6 rounds to 3.
    neg.editorDecimalsDouble = -1;
    QTest::newRow("negative decimals") << neg << "3";
    // A board's description may ask for any number of decimals; past the
    // longest exact expansion of a double (1074 digits) none carry a value.
    ConfigParam absurd = make(CFG_T_DOUBLE, 1.5);
    absurd.editorDecimalsDouble = std::numeric_limits<int>::max();
    // The 5 plus 1073 zeros make the 1074 decimals at which the count is capped.
    QTest::newRow("absurd decimals") << absurd << QStringLiteral("1.5") + QString(1073, QLatin1Char('0'));
    ConfigParam i = make(CFG_T_INT, -40);
    i.suffix = " ms";
    i.editorScale = 10;
    QTest::newRow("int ignores scale") << i << "-40 ms";
    QTest::newRow("bitfield 5") << make(CFG_T_BITFIELD, 5) << "0x5";
    QTest::newRow("bitfield 255") << make(CFG_T_BITFIELD, 255) << "0xff";
    // The sign bit is printed as part of a 32-bit pattern, not as a minus sign.
    QTest::newRow("bitfield all bits") << make(CFG_T_BITFIELD, -1) << "0xffffffff";
    ConfigParam e = make(CFG_T_ENUM, 7);
    // Three names cover the values 0 to 2. Both 7 and -1 fall outside and show as plain numbers,
    // so the index is checked at both ends.
    e.enumNames = QStringList{"a", "b", "c"};
    QTest::newRow("enum past the end") << e << "7";
    e.valInt = 1;
    QTest::newRow("enum") << e << "b";
    e.valInt = -1;
    QTest::newRow("enum negative") << e << "-1";
    // The stored integer is tested against zero, not against 1.
    QTest::newRow("bool 2") << make(CFG_T_BOOL, 2) << "on";
    QTest::newRow("bool 0") << make(CFG_T_BOOL, 0) << "off";
    ConfigParam s = make(CFG_T_QSTRING, 0);
    s.valString = "front";
    QTest::newRow("text") << s << "front";
}

void TestMigrationDiff::valueText()
{
    QFETCH(ConfigParam, param);
    QFETCH(QString, text);
    QCOMPARE(ConfigMigration::valueText(param), text);
}

void TestMigrationDiff::diffRows()
{
    ConfigParams oldSet, newSet;
    buildOld(oldSet);
    buildNew(newSet);
    // Long names come from the new set, or from the old one for a dropped parameter. timeout_msec
    // gives a row although 1000 equals 1000.00, because its type changed. A dropped row has no new
    // value and an added row no old one.
    const QStringList rows = describe(ConfigMigration::diffOne("Motor", oldSet, newSet));
    // The renamed status (3 -> mask 7) matches and gives no row; l_current_max
    // lies within one wire step.
    QCOMPARE(rows, (QStringList{
                       "Motor|controller_id|RUXO ID|3|0|0",
                       "Motor|timeout_msec|Timeout s|1000|1000.00|3",
                       "Motor|old_only|Gone|on||2",
                       "Motor|new_only|Fresh||off|1",
                   }));
}

void TestMigrationDiff::renamedValueThatDiffers()
{
    ConfigParams oldSet, newSet;
    buildOld(oldSet);
    // Mask 1 no longer matches the converted status, so the renamed pair must give a row.
    buildNew(newSet, 1);
    const QList<Row> rows = ConfigMigration::diffOne("App", oldSet, newSet);
    // The old enum value 3 appears already converted, as 0x7, and under the new name.
    QVERIFY(describe(rows).contains("App|can_status_msgs_r1|Messages|0x7|0x1|0"));
    for (const Row &r : rows)
        QVERIFY(r.name != "send_can_status");

    QSignalSpy ints(&newSet, &ConfigParams::paramChangedInt);
    // The two writes are controller_id and the converted mask. l_current_max lies within one step
    // and is not written.
    QCOMPARE(ConfigMigration::applyOne(oldSet, newSet), 2);
    QCOMPARE(newSet.getParamInt("can_status_msgs_r1"), 7);
    QCOMPARE(newSet.getParamInt("controller_id"), 3);
    QCOMPARE(ints.count(), 2);
    // The first signal argument is the source object, and apply passes none.
    QCOMPARE(ints.at(0).at(0).value<QObject *>(), nullptr);
}

void TestMigrationDiff::applyWritesRestorableValues()
{
    ConfigParams oldSet, newSet;
    buildOld(oldSet);
    buildNew(newSet);
    // 75.5 is far more than one step from 60.0005, so the current joins controller_id as the
    // second write. The status already matches.
    oldSet.updateParamDouble("l_current_max", 75.5);
    // Retyped, dropped and added parameters are never written.
    QCOMPARE(ConfigMigration::applyOne(oldSet, newSet), 2);
    QCOMPARE(newSet.getParamInt("controller_id"), 3);
    QCOMPARE(newSet.getParamDouble("l_current_max"), 75.5);
    QCOMPARE(newSet.getParamDouble("timeout_msec"), 1000.0);
    QCOMPARE(newSet.getParamBool("new_only"), false);
    // Written values now compare equal, so a second pass has nothing to do. The three rows left
    // are the retyped, dropped and added parameters.
    QCOMPARE(ConfigMigration::applyOne(oldSet, newSet), 0);
    QVERIFY(ConfigMigration::diffOne("Motor", oldSet, newSet).size() == 3);

    // The set's update gating holds: only the named parameter may change.
    ConfigParams gated;
    buildNew(gated);
    gated.setUpdateOnly("l_current_max");
    ConfigMigration::applyOne(oldSet, gated);
    QCOMPARE(gated.getParamInt("controller_id"), 0);
    QCOMPARE(gated.getParamDouble("l_current_max"), 75.5);
}

void TestMigrationDiff::keyedOperationsFollowTheSnapshotKind()
{
    ConfigParams oldSet, newSet;
    buildOld(oldSet);
    buildNew(newSet);

    ConfigMigration store;
    // No name is given, so the rows carry the label "Board". The "0B" snapshot below passes a name
    // and gets it back.
    store.snapshotCustom("0A", oldSet, QString(), false);
    const QList<Row> rows = store.diffCustom("0A", newSet);
    QCOMPARE(rows.size(), 4);
    for (const Row &r : rows)
        QCOMPARE(r.config, QString("Board"));
    // A snapshot of one custom set stays hidden from the motor and app calls under the same key.
    // controller_id still being 0 shows that apply() wrote nothing.
    QVERIFY(store.diff("0A", newSet, newSet).isEmpty());
    QCOMPARE(store.apply("0A", newSet, newSet), 0);
    QCOMPARE(newSet.getParamInt("controller_id"), 0);
    // Only controller_id is written here, since the status and the current already match.
    QCOMPARE(store.applyCustom("0A", newSet), 1);
    QCOMPARE(newSet.getParamInt("controller_id"), 3);

    ConfigParams appOld, appNew;
    buildOld(appOld);
    buildNew(appNew);
    store.snapshotCustom("0B", appOld, "Battery", false);
    QCOMPARE(store.diffCustom("0B", appNew).first().config, QString("Battery"));

    ConfigParams mcNow;
    // newSet has been written to by now. Using it again would lose its controller_id row and give
    // 7 rows below instead of 8.
    buildNew(mcNow);
    store.snapshot("0C", oldSet, appOld, false);
    const QList<Row> both = store.diff("0C", mcNow, appNew);
    // Each set gives four rows, with the motor rows ahead of the app rows.
    QCOMPARE(both.size(), 8);
    QCOMPARE(both.first().config, QString("Motor"));
    QCOMPARE(both.last().config, QString("App"));
    // The separation holds the other way too: a motor and app snapshot is hidden from the custom
    // calls.
    QVERIFY(store.diffCustom("0C", mcNow).isEmpty());
    QCOMPARE(store.applyCustom("0C", mcNow), 0);
    // The count spans both sets, with one controller_id written in each.
    QCOMPARE(store.apply("0C", mcNow, appNew), 2);
    QCOMPARE(appNew.getParamInt("controller_id"), 3);
    QVERIFY(store.diff("missing", mcNow, appNew).isEmpty());
}

void TestMigrationDiff::differing()
{
    ConfigParams a, b;
    QVERIFY(LayoutBuilder()
                .add("foc_offsets_current__0", make(CFG_T_DOUBLE, 2048))
                .add("foc_offsets_voltage_undriven__2", make(CFG_T_DOUBLE, 1))
                .add("foc_offsets_cal_mode", make(CFG_T_INT, 1))
                .add("l_current_max", make(CFG_T_DOUBLE, 60))
                .add("typed", make(CFG_T_INT, 1))
                .build(a));
    QVERIFY(LayoutBuilder()
                .add("foc_offsets_current__0", make(CFG_T_DOUBLE, 1990))
                .add("foc_offsets_voltage_undriven__2", make(CFG_T_DOUBLE, 3))
                .add("foc_offsets_cal_mode", make(CFG_T_INT, 2))
                .add("l_current_max", make(CFG_T_DOUBLE, 60))
                .add("typed", make(CFG_T_ENUM, 1))
                .build(b));
    // The result follows the order of this list, not that of the layouts.
    const QStringList names = {"l_current_max", "foc_offsets_current__0",          "typed",
                               "missing",       "foc_offsets_voltage_undriven__2", "foc_offsets_cal_mode"};
    // The two offsets differ (2048 and 1990, 1 and 3) but are left out as per-boot measurements,
    // while foc_offsets_cal_mode is reported despite its similar name. typed holds 1 on both sides
    // and is reported for its type. A name that neither set has is reported too.
    QCOMPARE(ConfigMigration::differing(names, a, b),
             (QStringList{"typed", "missing", "foc_offsets_cal_mode"}));
    // Names are matched by their start and with case, so the capital F is enough to fail.
    QVERIFY(ConfigMigration::isPerBootMeasurement("foc_offsets_voltage"));
    QVERIFY(!ConfigMigration::isPerBootMeasurement("Foc_offsets_current"));
}

void TestMigrationDiff::boardLimited_data()
{
    QTest::addColumn<ConfigParam>("written");
    QTest::addColumn<ConfigParam>("readBack");
    QTest::addColumn<ConfigParam>("readAgain");
    QTest::addColumn<bool>("limited");

    // The limits are read from the written record: 120 is above the default maximum of 99 in the
    // read-back record and still counts as limited.
    ConfigParam w = make(CFG_T_INT, 150);
    w.minInt = 0;
    w.maxInt = 200;
    QTest::newRow("int held twice") << w << make(CFG_T_INT, 120) << make(CFG_T_INT, 120) << true;
    // Both reads must agree; 120 followed by 121 is not a value the board holds.
    QTest::newRow("int wandering") << w << make(CFG_T_INT, 120) << make(CFG_T_INT, 121) << false;
    QTest::newRow("int as written") << w << make(CFG_T_INT, 150) << make(CFG_T_INT, 150) << false;
    // 201 is above the maximum of 200, so two equal reads are not enough. The next row shows that
    // the maximum itself is in range, even though it is above the 150 written.
    QTest::newRow("int outside limits") << w << make(CFG_T_INT, 201) << make(CFG_T_INT, 201) << false;
    QTest::newRow("int at the limit") << w << make(CFG_T_INT, 200) << make(CFG_T_INT, 200) << true;
    // Here the written value is itself beyond the maximum, 80 against 60, and reads back as 60.
    ConfigParam d = make(CFG_T_DOUBLE, 80);
    d.minDouble = 0;
    d.maxDouble = 60;
    QTest::newRow("double clamped") << d << make(CFG_T_DOUBLE, 60) << make(CFG_T_DOUBLE, 60) << true;
    // A bool counts in one direction only: on that reads off is limited, off that reads on is not.
    QTest::newRow("bool on reads off")
        << make(CFG_T_BOOL, 1) << make(CFG_T_BOOL, 0) << make(CFG_T_BOOL, 0) << true;
    QTest::newRow("bool off reads on")
        << make(CFG_T_BOOL, 0) << make(CFG_T_BOOL, 1) << make(CFG_T_BOOL, 1) << false;
    QTest::newRow("enum") << make(CFG_T_ENUM, 2) << make(CFG_T_ENUM, 1) << make(CFG_T_ENUM, 1) << false;
    // 120 lies within the limits and is read twice, so the type alone rejects it.
    QTest::newRow("types differ") << w << make(CFG_T_ENUM, 120) << make(CFG_T_ENUM, 120) << false;
}

void TestMigrationDiff::boardLimited()
{
    QFETCH(ConfigParam, written);
    QFETCH(ConfigParam, readBack);
    QFETCH(ConfigParam, readAgain);
    QFETCH(bool, limited);
    QCOMPARE(ConfigMigration::boardLimited(written, readBack, readAgain), limited);
}

void TestMigrationDiff::rowToMap()
{
    Row dropped;
    dropped.config = "App";
    dropped.name = "old_only";
    dropped.longName = "Gone";
    dropped.before = "on";
    dropped.kind = ConfigMigration::RowDropped;
    const QVariantMap map = ConfigMigration::rowToMap(dropped);
    // The unset side still gets a key, holding an empty string, so a reader of the map finds the
    // same six keys for a dropped row.
    QCOMPARE(map.value("now"), QVariant(QString()));
    QCOMPARE(map.value("kind").toString(), QString("dropped"));
    QCOMPARE(map.value("before").toString(), QString("on"));
    QCOMPARE(map.value("longName").toString(), QString("Gone"));
    // QMap returns its keys sorted, hence the alphabetical list.
    QCOMPARE(map.keys(), (QStringList{"before", "config", "kind", "longName", "name", "now"}));
    dropped.kind = ConfigMigration::RowRetyped;
    QCOMPARE(ConfigMigration::rowToMap(dropped).value("kind").toString(), QString("retyped"));
}

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMigrationDiff)
#include "tst_migrationdiff.moc"
