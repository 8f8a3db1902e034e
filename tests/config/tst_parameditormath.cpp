// What the parameter editors show and store: value-box ranges that a 32-bit
// count holds, percentages, editor scales, bitfield boxes, and the paths of
// the configuration pages' value files.

#include "config/configparams.h"
#include "config/configpaths.h"
#include "config/parameditorbits.h"
#include "config/parameditornumbers.h"
#include "config/valuefilepath.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Fields not set here keep the defaults of ConfigParam. With the default arguments a value is
// shown unscaled, at two decimals.
ConfigParam doubleParam(double min, double max, double value, int decimals = 2, double scale = 1.0)
{
    ConfigParam p;
    p.type = CFG_T_DOUBLE;
    p.minDouble = min;
    p.maxDouble = max;
    p.valDouble = value;
    p.editorDecimalsDouble = decimals;
    p.editorScale = scale;
    return p;
}

// Has no decimals argument: for an integer the test on scales below expects the decimal count to
// follow from editorScale.
ConfigParam intParam(int min, int max, int value, double scale = 1.0)
{
    ConfigParam p;
    p.type = CFG_T_INT;
    p.minInt = min;
    p.maxInt = max;
    p.valInt = value;
    p.editorScale = scale;
    return p;
}

// The count a value box with `decimals` makes of `real` (as the box rounds).
double countOf(double real, int decimals)
{
    // The count stays a double, so one beyond 32 bits can still be compared with the limit instead
    // of overflowing in a conversion to int.
    return std::round(real * std::pow(10.0, decimals));
}

} // namespace

// Qt Test runs each private slot as a test function, except that a slot ending in _data fills the
// table for the test of the same name, which then runs once for each row. The slot names of a pair
// must therefore change together.
class TestParamEditorMath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void percentBase_data();
    void percentBase();
    void percentBoxOfShippedParameters_data();
    void percentBoxOfShippedParameters();
    void intPercentStoresNearestInteger();
    void scaledDoubleShowsAndStores();
    void intScaleShowsItsDecimals_data();
    void intScaleShowsItsDecimals();
    void countsStayWithin32Bits_data();
    void countsStayWithin32Bits();
    void limitsFollowTheParameter();
    void bitfieldBoxes_data();
    void bitfieldBoxes();
    void bitfieldValues();
    void valueFilePaths_data();
    void valueFilePaths();
};

void TestParamEditorMath::percentBase_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("base");
    QTest::newRow("0..30") << 0.0 << 30.0 << 30.0;
    // The upper magnitude is compared with the signed lower limit.
    QTest::newRow("-40..20") << -40.0 << 20.0 << 20.0;
    // The upper limit has the larger magnitude here, 50, and it is above the signed lower limit of
    // -40, so the base is 50 and positive.
    QTest::newRow("-40..-50") << -40.0 << -50.0 << 50.0;
    // An upper limit below the lower one: 3 is not above 5, so the lower limit gives the base.
    QTest::newRow("5..3") << 5.0 << 3.0 << 5.0;
}

void TestParamEditorMath::percentBase()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, base);
    QCOMPARE(ParamEditorNumbers::percentBaseOf(min, max), base);
}

void TestParamEditorMath::percentBoxOfShippedParameters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("percent");
    QTest::newRow("l_current_max_scale") << "l_current_max_scale" << 1.0 << 100;
    // With a base of 1 this would be 95. The expected 96 shows that the percentage is taken from
    // the parameter's own limit, which lies a little below 1.
    QTest::newRow("l_max_duty") << "l_max_duty" << 0.95 << 96;
}

void TestParamEditorMath::percentBoxOfShippedParameters()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(int, percent);
    // Declared before the numbers object that gets its address, so the set is destroyed after it.
    ConfigParams mc;
    QVERIFY(mc.loadParamsXml(
        ConfigPaths::configPath(ConfigPaths::configDirForFirmware(7, 1) + "/parameters_mcconf.xml")));
    // Checks that the shipped file still marks the parameter for percentage editing, without which
    // the comparisons below would say nothing about its editor.
    QVERIFY(mc.getParamEditAsPercentage(name));
    ParamEditorNumbers numbers;
    numbers.setParams(&mc);
    numbers.setParamName(name);
    QCOMPARE(numbers.percent(value), percent);
    QCOMPARE(numbers.percentFrom(), 0);
    QCOMPARE(numbers.percentTo(), 100);
}

void TestParamEditorMath::intPercentStoresNearestInteger()
{
    ConfigParams set;
    set.addParam("p", intParam(0, 100, 0));
    set.addParam("signed", doubleParam(-40, 20, 0));
    ParamEditorNumbers numbers;
    numbers.setParams(&set);
    numbers.setParamName("p");
    // 29 / 100 * 100 is 28.999999999999996: truncation would store 28.
    QCOMPARE(numbers.storedFromPercent(29), 29.0);
    QCOMPARE(numbers.storedFromShown(2.6), 3.0);
    // Halves aside, rounding goes to the nearest integer on both sides of zero. The result -3 lies
    // below the parameter's minimum of 0, so this conversion is expected to round without holding
    // the value to the range.
    QCOMPARE(numbers.storedFromShown(-2.6), -3.0);

    numbers.setParamName("signed");
    // The base of -40..20 is 20, so the lower limit is -40 / 20 = -200 percent and the upper one
    // 100. In the same way 15 is 75 percent, and -150 percent stores -30.
    QCOMPARE(numbers.percentFrom(), -200);
    QCOMPARE(numbers.percentTo(), 100);
    QCOMPARE(numbers.percent(15), 75);
    QCOMPARE(numbers.storedFromPercent(-150), -30.0);
}

void TestParamEditorMath::scaledDoubleShowsAndStores()
{
    ConfigParams mc;
    QVERIFY(mc.loadParamsXml(
        ConfigPaths::configPath(ConfigPaths::configDirForFirmware(7, 1) + "/parameters_mcconf.xml")));
    ParamEditorNumbers numbers;
    numbers.setParams(&mc);
    numbers.setParamName("foc_motor_l");
    QVERIFY(!numbers.isInteger());
    QCOMPARE(numbers.decimals(), 2);
    // The stored value is multiplied by the scale for display and divided by it for storing: 1e-05
    // shown as 10 means a scale of 1e6, so 100 goes back to 0.0001.
    QCOMPARE(numbers.shown(1e-05), 10.0);
    QCOMPARE(numbers.storedFromShown(100), 0.0001);
    QCOMPARE(numbers.from(), 0.0);
    // The limits are scaled like the value. At two decimals this one makes a count of 1e8, which
    // 32 bits hold, so no decimal has to be dropped.
    QCOMPARE(numbers.to(), 1e6);
    // The step is not scaled.
    QCOMPARE(numbers.step(), mc.getParamStepDouble("foc_motor_l"));
}

void TestParamEditorMath::intScaleShowsItsDecimals_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("shown");
    QTest::addColumn<double>("stored");
    QTest::newRow("1") << 1.0 << 0 << 7.0 << 7.0;
    // One stored unit is 0.001 on screen, so three decimals are needed to reach every integer: 1.5
    // / 0.001 stores 1500.
    QTest::newRow("0.001") << 0.001 << 3 << 1.5 << 1500.0;
    // The upper limit itself: 10000 * 0.001 is 10, and it must come back as exactly the maximum.
    QTest::newRow("0.001 held to the range") << 0.001 << 3 << 10.0 << 10000.0;
    QTest::newRow("0.5") << 0.5 << 1 << 1.5 << 3.0;
    // A scale that is a whole number needs no decimals: 3000 / 1000 stores 3.
    QTest::newRow("1000") << 1000.0 << 0 << 3000.0 << 3.0;
    // A scale no decimal count shows exactly gets the most allowed, here
    // fewer: at six the range's count would leave 32 bits.
    QTest::newRow("1/3") << 1.0 / 3.0 << ParamEditorNumbers::maxScaleDecimals - 1 << 1.0 << 3.0;
}

void TestParamEditorMath::intScaleShowsItsDecimals()
{
    QFETCH(double, scale);
    QFETCH(int, decimals);
    QFETCH(double, shown);
    QFETCH(double, stored);
    ConfigParams set;
    // The range is part of what the rows test: a wider one could cost decimals and change the
    // expected counts.
    set.addParam("p", intParam(-10000, 10000, 0, scale));
    ParamEditorNumbers numbers;
    numbers.setParams(&set);
    numbers.setParamName("p");
    QVERIFY(numbers.isInteger());
    QCOMPARE(numbers.decimals(), decimals);
    QCOMPARE(numbers.storedFromShown(shown), stored);
    // Scaling can leave a tiny binary error, so the difference is held to a bound far below the
    // last decimal shown.
    QVERIFY(std::abs(numbers.shown(stored) - shown) < 1e-9);
}

void TestParamEditorMath::countsStayWithin32Bits_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("shown");
    QTest::newRow("fits") << -100.0 << 100.0 << 2 << 3.25 << 2 << 3.25;
    // At two decimals ±1e9 would wrap (from -1215752192); at one it still
    // leaves the range; none fits, and 3e7 is shown as it is.
    QTest::newRow("±1e9") << -1e9 << 1e9 << 2 << 3e7 << 0 << 3e7;
    // 1e7 at two decimals is a count of 1e9, still below 2147483647, so both decimals stay.
    QTest::newRow("±1e7 keeps two") << -1e7 << 1e7 << 2 << 3e6 << 2 << 3e6;
    // Three decimals give a count of 1e11 and two give 1e10, both too large. One gives 1e9, so two
    // of the three wanted decimals are dropped.
    QTest::newRow("±1e8 keeps one") << -1e8 << 1e8 << 3 << -1.5e7 << 1 << -1.5e7;
    // Beyond any count: the range and the value are held to the limit.
    QTest::newRow("±1e12") << -1e12 << 1e12 << 2 << 5e11 << 0 << ParamEditorNumbers::maxCount;
}

void TestParamEditorMath::countsStayWithin32Bits()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, wanted);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, shown);
    ConfigParams set;
    set.addParam("p", doubleParam(min, max, value, wanted));
    ParamEditorNumbers numbers;
    numbers.setParams(&set);
    numbers.setParamName("p");
    QCOMPARE(numbers.decimals(), decimals);
    QCOMPARE(numbers.shown(value), shown);
    const double intMax = std::numeric_limits<int>::max();
    // Both limits, the row's value and a value far below any range must give a count that fits,
    // since a box would wrap on whichever of them did not.
    for (double real : {numbers.from(), numbers.to(), numbers.shown(value), numbers.shown(-1e300)})
        QVERIFY2(std::abs(countOf(real, decimals)) <= intMax, qPrintable(QString::number(real)));
    // Holding the limits to the count must not put them in reverse order.
    QVERIFY(numbers.from() <= numbers.to());
}

void TestParamEditorMath::limitsFollowTheParameter()
{
    ConfigParams set;
    set.addParam("small", doubleParam(0, 10, 1, 3));
    // Added without a type or limits, to stand for a parameter that is not a number.
    set.addParam("text", ConfigParam());
    ParamEditorNumbers numbers;
    // The spy is connected before the first setter so that no signal is missed. The check below
    // asks for at least one, leaving open how many the two setters send.
    QSignalSpy limits(&numbers, &ParamEditorNumbers::limitsChanged);
    numbers.setParams(&set);
    numbers.setParamName("small");
    QCOMPARE(numbers.decimals(), 3);
    QCOMPARE(numbers.to(), 10.0);
    QVERIFY(limits.size() >= 1);

    // A parameter that is no number, or none at all, gives an empty box.
    numbers.setParamName("text");
    QCOMPARE(numbers.to(), 0.0);
    numbers.setParamName("missing");
    QCOMPARE(numbers.to(), 0.0);
    // Without a parameter there is no base to divide by, and the expected answer is 0.
    QCOMPARE(numbers.percent(5), 0);
}

void TestParamEditorMath::bitfieldBoxes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("shownLabels");
    QTest::addColumn<int>("height");
    QTest::newRow("bms.limit_mode") << "parameters_mcconf.xml"
                                    << "bms.limit_mode" << QStringList{"Cell Temperature", "State of Charge"}
                                    << 120;
    QTest::newRow("foc_offsets_cal_mode")
        << "parameters_mcconf.xml"
        << "foc_offsets_cal_mode"
        << QStringList{"Measure at Start-up", "Use Stored Offsets", "Undriven Voltage Filter"} << 160;
    QTest::newRow("can_status_msgs_r1")
        << "parameters_appconf.xml"
        << "can_status_msgs_r1"
        << QStringList{"Status 1", "Status 2", "Status 3", "Status 4", "Status 5", "Status 6"} << 200;
}

void TestParamEditorMath::bitfieldBoxes()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QStringList, shownLabels);
    QFETCH(int, height);
    ConfigParams set;
    QVERIFY(set.loadParamsXml(ConfigPaths::configPath(ConfigPaths::configDirForFirmware(7, 1) + "/" + file)));
    ParamEditorBits bits;
    bits.setParams(&set);
    bits.setParamName(name);
    // Hidden bits keep their place in both lists, so an index is the bit number in labels() and
    // shown() alike.
    QCOMPARE(bits.labels().size(), 8);
    QStringList shown;
    for (int i = 0; i < 8; ++i) {
        if (bits.shown().at(i))
            shown.append(bits.labels().at(i));
    }
    QCOMPARE(shown, shownLabels);
    QCOMPARE(bits.shownCount(), shownLabels.size());
    // The expected heights fit 80 plus 40 for each started pair of shown bits: 2 bits give 120, 3
    // give 160 and 6 give 200.
    QCOMPARE(bits.height(), height);
}

void TestParamEditorMath::bitfieldValues()
{
    // Missing names are "B<n>"; "UnUsed" in any case is hidden.
    ConfigParams set;
    ConfigParam p;
    p.type = CFG_T_BITFIELD;
    p.enumNames = {"A", "UnUsed"};
    set.addParam("bits", p);
    ParamEditorBits bits;
    bits.setParams(&set);
    bits.setParamName("bits");
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    QCOMPARE(bits.labels(), (QStringList{"A", "UnUsed", "B2", "B3", "B4", "B5", "B6", "B7"}));
    QCOMPARE(bits.shownCount(), 7);
    QCOMPARE(bits.height(), 240);
    QCOMPARE(ParamEditorBits::heightFor(8), 240);
    // The height does not fall below that of one pair, even when no bit is shown.
    QCOMPARE(ParamEditorBits::heightFor(0), 120);

    QVERIFY(ParamEditorBits::isSet(0b101, 2));
    QVERIFY(!ParamEditorBits::isSet(0b101, 1));
    // Bit 8 is set in 0xFFFF, yet the answer must be false: only bits 0 to 7 belong to the field.
    QVERIFY(!ParamEditorBits::isSet(0xFFFF, 8));
    // The first entry is bit 0, so entries 0, 2 and 7 add up to 1 + 4 + 128 = 133.
    QCOMPARE(ParamEditorBits::valueOf({true, false, true, false, false, false, false, true}), 0b10000101);
    QCOMPARE(ParamEditorBits::valueOf({}), 0);
}

void TestParamEditorMath::valueFilePaths_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("load");
    // Saving adds the missing extension, while loading takes the name as chosen.
    QTest::newRow("plain") << "/tmp/conf"
                           << "/tmp/conf.xml"
                           << "/tmp/conf";
    // The extension is recognised in any case, so no second one is added.
    QTest::newRow("capitals kept") << "/tmp/X.XML"
                                   << "/tmp/X.XML"
                                   << "/tmp/X.XML";
    // A file URL becomes a local path with its escapes decoded: %20 is a blank and %23 a #, which
    // must not cut the path off as a fragment.
    QTest::newRow("url with blank and #") << "file:///tmp/a%20b/%23c/conf"
                                          << "/tmp/a b/#c/conf.xml"
                                          << "/tmp/a b/#c/conf";
    QTest::newRow("url with percent") << "file:///tmp/100%25/m.xml"
                                      << "/tmp/100%/m.xml"
                                      << "/tmp/100%/m.xml";
    // A content URI is not a file path, so it passes unchanged and gets no extension even for
    // saving.
    QTest::newRow("content uri") << "content://docs/tree/7"
                                 << "content://docs/tree/7"
                                 << "content://docs/tree/7";
    // An empty choice stays empty when saving too, rather than becoming a file named only ".xml".
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestParamEditorMath::valueFilePaths()
{
    QFETCH(QString, chosen);
    QFETCH(QString, save);
    QFETCH(QString, load);
    QCOMPARE(ValueFilePath::savePath(chosen), save);
    QCOMPARE(ValueFilePath::loadPath(chosen), load);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestParamEditorMath)

#include "tst_parameditormath.moc"
