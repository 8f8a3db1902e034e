/*
 * Checks which names checkDifference() reports for two parameter sets, and what the group and
 * subgroup queries return. The comparison tests fill two small sets, give them differing values or
 * types and expect a list of names; doubles get a tolerance. The grouping test builds one set from
 * the top down, because a subgroup or a name is added by looking up its parent.
 */
#include "config/configparams.h"
#include "layoutbuilder.h"

#include <QTest>

namespace {

// Both sets must arrive without a "d", since addParam() refuses a duplicate. They get the same
// record, so only the value can differ.
void twoDoubles(ConfigParams &a, ConfigParams &b, int vTx, double x, double y)
{
    ConfigParam p;
    p.type = CFG_T_DOUBLE;
    p.vTx = vTx;
    p.vTxDoubleScale = 100;
    a.addParam("d", p);
    b.addParam("d", p);
    a.updateParamDouble("d", x);
    b.updateParamDouble("d", y);
}

} // namespace

// Which values differ between two sets, and the grouping queries.
class TestConfigCompare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void doubleTolerance_data();
    void doubleTolerance();
    void otherKinds();
    void mismatchesAreNotReported();
    void followsOwnOrder();
    void groupQueries();
};

void TestConfigCompare::doubleTolerance_data()
{
    QTest::addColumn<int>("vTx");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("reported");

    // With scale 100 the limit falls between 0.09 and 0.2, wider than one step of 1/100.
    QTest::newRow("16-bit within") << 7 << 10.0 << 10.09 << false;
    QTest::newRow("16-bit beyond") << 7 << 10.0 << 10.2 << true;
    // For this wire type the limit grows with the value: at 1000 it lies between 0.05 and 0.2.
    // Small values are treated as at least 1, which lets 0.00005 pass against zero.
    QTest::newRow("auto within") << 9 << 1000.0 << 1000.05 << false;
    QTest::newRow("auto beyond") << 9 << 1000.0 << 1000.2 << true;
    QTest::newRow("floor of one") << 9 << 0.0 << 0.00005 << false;
    QTest::newRow("beyond single precision") << 9 << 1.0 << 1.0 + 1e-12 << false;
}

void TestConfigCompare::doubleTolerance()
{
    QFETCH(int, vTx);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, reported);
    ConfigParams x, y;
    twoDoubles(x, y, vTx, a, b);
    QCOMPARE(x.checkDifference(&y), reported ? QStringList({"d"}) : QStringList());
}

void TestConfigCompare::otherKinds()
{
    ConfigParams a, b;
    LayoutBuilder layout;
    layout.add("i", CFG_T_INT, CFG_TX_INT32)
        .add("e", CFG_T_ENUM)
        .add("s", CFG_T_QSTRING)
        .add("f", CFG_T_BOOL);
    QVERIFY(layout.build(a));
    QVERIFY(layout.build(b));
    // Nothing changes e, so it stays out of the result. Texts are compared with case.
    a.updateParamInt("i", 3);
    a.updateParamString("s", "Name");
    b.updateParamString("s", "name");
    b.updateParamBool("f", true);
    QCOMPARE(a.checkDifference(&b), QStringList({"i", "s", "f"}));
}

void TestConfigCompare::mismatchesAreNotReported()
{
    ConfigParams a, b;
    a.addParam("x", ConfigParam());
    a.getParam("x")->type = CFG_T_INT;
    a.getParam("x")->valInt = 5;
    b.addParam("x", ConfigParam());
    b.getParam("x")->type = CFG_T_DOUBLE;
    a.addParam("only", ConfigParam());
    a.getParam("only")->type = CFG_T_INT;
    // The message must be announced before the call that logs it, and the test fails if it never
    // comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"only\" not found"));
    // A name is skipped when its types differ or when b lacks it. ConfigMigration::differing()
    // reports both cases, so the two are not interchangeable.
    QVERIFY(a.checkDifference(&b).isEmpty());
}

void TestConfigCompare::followsOwnOrder()
{
    ConfigParams a, b;
    for (const char *name : {"z", "a", "m"}) {
        ConfigParam p;
        p.type = CFG_T_INT;
        p.valInt = 1;
        a.addParam(name, p);
    }
    for (const char *name : {"m", "a", "z"}) {
        ConfigParam p;
        p.type = CFG_T_INT;
        b.addParam(name, p);
    }
    // The result follows the set the call is made on, not the argument.
    QCOMPARE(a.checkDifference(&b), QStringList({"z", "a", "m"}));
    QCOMPARE(b.checkDifference(&a), QStringList({"m", "a", "z"}));
}

void TestConfigCompare::groupQueries()
{
    ConfigParams set;
    set.addParamGroup("General");
    // Groups are looked up without regard to case.
    QVERIFY(set.addParamSubgroup("general", "Sensors"));
    // Names are stored unchecked: no such parameter exists in this set, and separators are kept as
    // entries.
    QVERIFY(set.addParamToSubgroup("General", "Sensors", "m_sensor_port_mode"));
    QVERIFY(set.addParamToSubgroup("General", "Sensors", "::sep::ABI Encoder"));
    QVERIFY(set.addParamToSubgroup("General", "Sensors", "foc_encoder_offset"));
    set.addParamGroup("Motor");
    QVERIFY(set.addParamSubgroup("Motor", "Current"));
    set.addParamGroup("motor");                        // a later group of the same name
    QVERIFY(set.addParamSubgroup("Motor", "Voltage")); // goes to the first "Motor"

    QCOMPARE(set.getParamGroups(), QStringList({"General", "Motor", "motor"}));
    QCOMPARE(set.getParamSubgroups("general"), QStringList({"Sensors"}));
    QCOMPARE(set.getParamSubgroups("nope"), QStringList());
    QCOMPARE(set.getParamsFromSubgroup("General", "Sensors"),
             QStringList({"m_sensor_port_mode", "::sep::ABI Encoder", "foc_encoder_offset"}));
    // The subgroup exists but holds no names.
    QCOMPARE(set.getParamsFromSubgroup("motor", "voltage"), QStringList());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Param group \"Missing\" not found."));
    QVERIFY(set.getParamsFromSubgroup("Missing", "x").isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Param subgroup \"Nothing\" not found."));
    QVERIFY(set.getParamsFromSubgroup("General", "Nothing").isEmpty());
}

QTEST_GUILESS_MAIN(TestConfigCompare)
#include "tst_configcompare.moc"
