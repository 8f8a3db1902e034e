/*
 * Checks the parameter record and the set that holds it: defaults, copying, typed access, gated
 * updates and the signals they send. Most tests build a set with addParam(), act on it once or
 * twice, then read back both the value and the signal count, because a refused update must leave
 * both alone. A set can also hold a description that is read only on first use, and one test runs
 * that path through many entry points. Expected warnings are announced before the call that logs
 * them, and the test fails if an announced one does not appear.
 */
#include "config/configparams.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <limits>

namespace {

// Fields not given here keep the record's defaults, so values start at zero and the wire type is
// undefined unless passed.
ConfigParam makeParam(int type, int vTx = CFG_TX_UNDEFINED)
{
    ConfigParam p;
    p.type = type;
    p.vTx = vTx;
    return p;
}

} // namespace

class TestConfigParams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newRecordDefaults();
    void resetKeepsText();
    void moveLeavesSourceValid();
    void gadgetCopyIsDetached();

    void addParamRefusesDuplicate();
    void clearVariants();
    void getParamDetachesSharedTable();
    void assignmentKeepsGrouping();
    void takeDescriptionTakesGroupingKeepsSessionState();
    void pendingDescriptionReadBeforeFirstUse();
    void droppedPendingDescriptionNeverRuns();

    void gettersByKind_data();
    void gettersByKind();
    void intOfLargeDoubleSaturates();
    void missingNameNeutralResults();

    void updateOnlyGatesOtherNames();
    void updatesDisabledChangeNothing();
    void updateWrongTypeChangesNothing();
    void bitfieldUpdatesAsInt();
    void stringCutToMaxLen();
    void boolNormalisesStoredInteger();
    void updateFromOtherByKind();
    void updateDoneClearsUpdateOnly();
};

void TestConfigParams::newRecordDefaults()
{
    // Type 0 is the state of a record whose kind has not been set; updateParamFromOther() ignores
    // such a record.
    const ConfigParam p;
    QCOMPARE(p.type, 0);
    QCOMPARE(p.longName, QStringLiteral("none"));
    QCOMPARE(p.description, QStringLiteral("TODO"));
    QCOMPARE(p.maxDouble, 99.0);
    QCOMPARE(p.minDouble, 0.0);
    QCOMPARE(p.stepDouble, 1.0);
    QCOMPARE(p.editorDecimalsDouble, 2);
    QCOMPARE(p.maxInt, 99);
    QCOMPARE(p.minInt, 0);
    QCOMPARE(p.stepInt, 1);
    QCOMPARE(p.maxLen, 0);
    QCOMPARE(p.vTx, 0);
    QCOMPARE(p.vTxDoubleScale, 1.0);
    QCOMPARE(p.editorScale, 1.0);
    QVERIFY(p.transmittable);
    QVERIFY(!p.editAsPercentage);
    QVERIFY(!p.showDisplay);
    QVERIFY(!p.readOnly);
}

void TestConfigParams::resetKeepsText()
{
    ConfigParam p;
    p.type = CFG_T_QSTRING;
    p.valString = "hello";
    p.longName = "Name";
    p.maxLen = 12;
    p.enumNames = {"a"};
    p.readOnly = true;
    p.reset();
    // The text value is what survives reset(). The type, names, length limit and flags checked
    // below return to those of a new record.
    QCOMPARE(p.valString, QStringLiteral("hello"));
    QCOMPARE(p.type, 0);
    QCOMPARE(p.longName, QStringLiteral("none"));
    QCOMPARE(p.maxLen, 0);
    QVERIFY(p.enumNames.isEmpty());
    QVERIFY(!p.readOnly);
}

void TestConfigParams::moveLeavesSourceValid()
{
    ConfigParam a;
    a.type = CFG_T_ENUM;
    a.longName = "Mode";
    a.enumNames = {"x", "y"};
    ConfigParam b;
    b = std::move(a);
    QCOMPARE(b.longName, QStringLiteral("Mode"));
    QCOMPARE(b.enumNames, QStringList({"x", "y"}));
    QCOMPARE(b.type, int(CFG_T_ENUM));
    // A moved-from QString is valid but its content is unspecified, so the test appends first and
    // checks only that the string is usable.
    a.longName.append("!"); // still usable
    QVERIFY(!a.longName.isNull());
}

void TestConfigParams::gadgetCopyIsDetached()
{
    ConfigParams set;
    ConfigParam p = makeParam(CFG_T_DOUBLE, CFG_TX_DOUBLE32_AUTO);
    p.valDouble = 1.5;
    set.addParam("x", p);

    // The variant holds its own record. Writing a property through the meta-object changes that
    // copy, and the set still reads 1.5.
    QVariant copy = QVariant::fromValue(set.getParamCopy("x"));
    const QMetaObject &mo = ConfigParam::staticMetaObject;
    const QMetaProperty prop = mo.property(mo.indexOfProperty("valDouble"));
    QVERIFY(prop.writeOnGadget(copy.data(), 7.25));
    QCOMPARE(copy.value<ConfigParam>().valDouble, 7.25);
    QCOMPARE(set.getParamDouble("x"), 1.5);

    // Handing the edited copy back is what brings 7.25 into the set.
    set.updateParamFromOther("x", copy.value<ConfigParam>());
    QCOMPARE(set.getParamDouble("x"), 7.25);
}

void TestConfigParams::addParamRefusesDuplicate()
{
    ConfigParams set;
    ConfigParam first = makeParam(CFG_T_INT);
    first.valInt = 1;
    ConfigParam second = makeParam(CFG_T_DOUBLE);
    set.addParam("a", first);
    set.addParam("b", makeParam(CFG_T_INT));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"a\" already present."));
    // The first record wins: type, value and position stay as they were, and the second is dropped
    // with a warning.
    set.addParam("a", second);
    QCOMPARE(set.getParamOrder(), QStringList({"a", "b"}));
    QVERIFY(set.isParamInt("a"));
    QCOMPARE(set.getParamInt("a"), 1);
}

void TestConfigParams::clearVariants()
{
    ConfigParams set;
    set.addParam("a", makeParam(CFG_T_INT));
    set.addParamGroup("G");
    set.setUpdateOnly("a");
    // Clearing the parameters leaves the groups and the update-only name in place, so that name
    // can refer to a parameter that is gone.
    set.clearParams();
    QVERIFY(set.getParamOrder().isEmpty());
    QVERIFY(!set.hasParam("a"));
    QCOMPARE(set.getParamGroups(), QStringList({"G"}));
    QCOMPARE(set.getUpdateOnly(), QStringLiteral("a"));
    // The groups outlive this call as well, in spite of its name.
    set.clearAll();
    QVERIFY(set.getSerializeOrder().isEmpty());
    QCOMPARE(set.getParamGroups(), QStringList({"G"}));
}

void TestConfigParams::getParamDetachesSharedTable()
{
    ConfigParams a;
    ConfigParam p = makeParam(CFG_T_DOUBLE);
    p.valDouble = 2.0;
    a.addParam("x", p);
    ConfigParams b;
    b = a;
    // After the assignment both sets may share one table. A writable pointer has to separate them
    // first, or the 9.0 written through it would also show up in a.
    ConfigParam *inB = b.getParam("x");
    QVERIFY(inB);
    inB->valDouble = 9.0;
    QCOMPARE(b.getParamDouble("x"), 9.0);
    QCOMPARE(a.getParamDouble("x"), 2.0);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"nope\" not found"));
    // An unknown name gives a null pointer, so callers must check before writing through it.
    QVERIFY(!b.getParam("nope"));
}

void TestConfigParams::assignmentKeepsGrouping()
{
    ConfigParams a;
    a.addParam("x", makeParam(CFG_T_INT));
    a.addParamGroup("FromA");
    a.setUpdateOnly("x");
    ConfigParams b;
    b.addParamGroup("FromB");
    QSignalSpy spy(&b, &ConfigParams::paramChangedInt);
    // Assignment copies the parameters, their order and the update-only name. The target keeps its
    // own groups and sends no change signals.
    b = a;
    QCOMPARE(b.getParamGroups(), QStringList({"FromB"}));
    QCOMPARE(b.getParamOrder(), QStringList({"x"}));
    QCOMPARE(b.getUpdateOnly(), QStringLiteral("x"));
    QCOMPARE(spy.count(), 0);
}

void TestConfigParams::takeDescriptionTakesGroupingKeepsSessionState()
{
    ConfigParams loaded;
    loaded.addParam("y", makeParam(CFG_T_INT));
    loaded.addParamGroup("Loaded");
    ConfigParams session;
    session.addParam("x", makeParam(CFG_T_INT));
    session.addParamGroup("Old");
    session.setUpdateOnly("x");
    // This is the counterpart of assignment: parameters and groups are both replaced, while the
    // update-only name stays, even though "x" is no longer in the set.
    session.takeDescription(loaded);
    QCOMPARE(session.getParamOrder(), QStringList({"y"}));
    QCOMPARE(session.getParamGroups(), QStringList({"Loaded"}));
    QVERIFY(!session.hasParam("x"));
    QCOMPARE(session.getUpdateOnly(), QStringLiteral("x"));
}

// A set whose description is read on first use behaves as if it had been
// read at once, whichever function touches it first, reading it once.
void TestConfigParams::pendingDescriptionReadBeforeFirstUse()
{
    const auto describe = [](ConfigParams &set) {
        ConfigParam d = makeParam(CFG_T_DOUBLE, CFG_TX_DOUBLE16);
        d.valDouble = 1.5;
        d.maxDouble = 10;
        d.vTxDoubleScale = 10;
        d.longName = QStringLiteral("Current");
        set.addParam("d", d);
        set.addParam("e", makeParam(CFG_T_ENUM, CFG_TX_UINT8));
        set.addParamGroup("Motor");
        set.addParamSubgroup("Motor", "General");
        set.addParamToSubgroup("Motor", "General", "d");
    };
    // Described at once, this set is the reference for the signature, serialize and compare
    // entries.
    ConfigParams eager;
    describe(eager);
    ConfigParams scratch;

    // The entries return void because QVERIFY and QCOMPARE leave the enclosing function with a
    // plain return.
    const QList<QPair<const char *, std::function<void(ConfigParams &)>>> firstUses = {
        {"hasParam", [](ConfigParams &s) { QVERIFY(s.hasParam("d")); }},
        {"getParamOrder",
         [](ConfigParams &s) {
             QCOMPARE(s.getParamOrder(), QStringList({"d", "e"}));
         }},
        {"getParamDouble", [](ConfigParams &s) { QCOMPARE(s.getParamDouble("d"), 1.5); }},
        {"getLongName", [](ConfigParams &s) { QCOMPARE(s.getLongName("d"), QStringLiteral("Current")); }},
        {"isParamEnum", [](ConfigParams &s) { QVERIFY(s.isParamEnum("e")); }},
        {"getParamMaxDouble", [](ConfigParams &s) { QCOMPARE(s.getParamMaxDouble("d"), 10.0); }},
        {"getParamGroups", [](ConfigParams &s) { QCOMPARE(s.getParamGroups(), QStringList({"Motor"})); }},
        {"getSignature", [&eager](ConfigParams &s) { QCOMPARE(s.getSignature(), eager.getSignature()); }},
        {"updateParamDouble",
         [](ConfigParams &s) {
             s.updateParamDouble("d", 2.5);
             QCOMPARE(s.getParamDouble("d"), 2.5);
         }},
        {"addParam",
         [](ConfigParams &s) {
             s.addParam("x", makeParam(CFG_T_INT));
             QCOMPARE(s.getParamOrder(), QStringList({"d", "e", "x"}));
         }},
        {"serialize",
         [&eager](ConfigParams &s) {
             VByteArray ours, theirs;
             s.serialize(ours);
             eager.serialize(theirs);
             QCOMPARE(ours, theirs);
         }},
        {"assigned from",
         [](ConfigParams &s) {
             // The pending reader fills the set it captured, not the copy. The source therefore
             // has to be read before it is copied.
             ConfigParams copy;
             copy = s;
             QCOMPARE(copy.getParamOrder(), QStringList({"d", "e"}));
         }},
        {"description taken",
         [](ConfigParams &s) {
             ConfigParams taker;
             taker.takeDescription(s);
             QCOMPARE(taker.getParamOrder(), QStringList({"d", "e"}));
         }},
        {"compared", [&eager](ConfigParams &s) { QCOMPARE(eager.checkDifference(&s), QStringList()); }},
        {"description replaced",
         [&scratch](ConfigParams &s) {
             // Replaced after the pending one was read, as if read at once.
             scratch.addParam("y", makeParam(CFG_T_INT));
             s.takeDescription(scratch);
             QCOMPARE(s.getParamOrder(), QStringList({"y"}));
         }},
    };
    for (const auto &[name, use] : firstUses) {
        ConfigParams set;
        int reads = 0;
        // The reader calls addParam() on the same set, which is itself a use that triggers
        // reading. The pending state must be cleared before the reader runs, or it would start
        // itself again.
        set.setPendingDescription([&set, &reads, &describe] {
            ++reads;
            describe(set);
        });
        QVERIFY(set.hasPendingDescription());
        set.setUpdateOnly(QString()); // session state: no read
        QCOMPARE(set.getUpdateOnly(), QString());
        QCOMPARE(reads, 0);
        use(set);
        // A failed check inside an entry leaves only that lambda. Testing for it here stops the
        // loop and names the entry that failed.
        if (QTest::currentTestFailed())
            QFAIL(name);
        QVERIFY2(reads == 1, name);
        QVERIFY2(!set.hasPendingDescription(), name);
        // A later use must not read the description again.
        set.getParamOrder();
        QVERIFY2(reads == 1, name);
    }
}

void TestConfigParams::droppedPendingDescriptionNeverRuns()
{
    ConfigParams set;
    int reads = 0;
    set.setPendingDescription([&reads] { ++reads; });
    set.dropPendingDescription();
    QVERIFY(set.getParamOrder().isEmpty());
    // Loading explicitly after the drop does nothing, so the counter stays at 0.
    set.loadPendingDescription();
    QCOMPARE(reads, 0);
}

void TestConfigParams::gettersByKind_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("expectDouble");
    QTest::addColumn<int>("expectInt");
    QTest::addColumn<bool>("doubleWarns");
    QTest::addColumn<bool>("intWarns");

    // valDouble -2.7, valInt 5 in every record
    QTest::newRow("double") << int(CFG_T_DOUBLE) << -2.7 << -2 << false << false;
    QTest::newRow("int") << int(CFG_T_INT) << 5.0 << 5 << false << false;
    // A bitfield reads as an int but not as a double. Enums and bools are refused by both getters,
    // which warn and return 0.
    QTest::newRow("bitfield") << int(CFG_T_BITFIELD) << 0.0 << 5 << true << false;
    QTest::newRow("enum") << int(CFG_T_ENUM) << 0.0 << 0 << true << true;
    QTest::newRow("bool") << int(CFG_T_BOOL) << 0.0 << 0 << true << true;
}

void TestConfigParams::gettersByKind()
{
    QFETCH(int, type);
    QFETCH(double, expectDouble);
    QFETCH(int, expectInt);
    QFETCH(bool, doubleWarns);
    QFETCH(bool, intWarns);

    ConfigParams set;
    ConfigParam p = makeParam(type);
    p.valDouble = -2.7;
    p.valInt = 5;
    set.addParam("p", p);

    // Announced only when expected, because an announced message that never appears fails the
    // test.
    if (doubleWarns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"p\" wrong type"));
    QCOMPARE(set.getParamDouble("p"), expectDouble);
    if (intWarns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"p\" wrong type"));
    QCOMPARE(set.getParamInt("p"), expectInt);
}

void TestConfigParams::intOfLargeDoubleSaturates()
{
    ConfigParams set;
    ConfigParam p = makeParam(CFG_T_DOUBLE);
    // Converting a double outside the int range is undefined in C++, so the getter has to clamp:
    // 1e10 gives the largest int, -1e10 the smallest, and NaN gives 0.
    p.valDouble = 1e10;
    set.addParam("big", p);
    p.valDouble = -1e10;
    set.addParam("small", p);
    p.valDouble = qQNaN();
    set.addParam("nan", p);
    QCOMPARE(set.getParamInt("big"), std::numeric_limits<int>::max());
    QCOMPARE(set.getParamInt("small"), std::numeric_limits<int>::min());
    QCOMPARE(set.getParamInt("nan"), 0);
}

void TestConfigParams::missingNameNeutralResults()
{
    ConfigParams set;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"m\" not found"));
    // The result is 0, not the record's default scale of 1, so a caller that divides by it has to
    // check the name first.
    QCOMPARE(set.getParamEditorScale("m"), 0.0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"m\" not found"));
    QCOMPARE(set.getParamCopy("m").longName, QStringLiteral("none"));
    // From here on any warning fails the test: type and flag queries, and setLongName(), pass over
    // an unknown name silently.
    QTest::failOnWarning(QRegularExpression(".*"));
    QVERIFY(!set.isParamDouble("m"));
    QVERIFY(!set.isParamReadOnly("m"));
    set.setLongName("m", "x");
}

void TestConfigParams::updateOnlyGatesOtherNames()
{
    ConfigParams set;
    set.addParam("A", makeParam(CFG_T_DOUBLE));
    set.addParam("B", makeParam(CFG_T_DOUBLE));
    QSignalSpy spy(&set, &ConfigParams::paramChangedDouble);
    set.setUpdateOnly("A");
    // The update is dropped without a value change or a signal, because another name is selected.
    set.updateParamDouble("B", 3.0);
    QCOMPARE(set.getParamDouble("B"), 0.0);
    QCOMPARE(spy.count(), 0);
    QObject editor;
    // The source object is passed through as the first signal argument, followed by the name and
    // the new value. A listener can use it to recognise its own change.
    set.updateParamDouble("A", 3.0, &editor);
    QCOMPARE(set.getParamDouble("A"), 3.0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QObject *>(), &editor);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("A"));
    QCOMPARE(spy.at(0).at(2).toDouble(), 3.0);
    // Same value again: no signal.
    set.updateParamDouble("A", 3.0);
    QCOMPARE(spy.count(), 1);
}

void TestConfigParams::updatesDisabledChangeNothing()
{
    ConfigParams set;
    set.addParam("i", makeParam(CFG_T_INT));
    set.setUpdatesEnabled(false);
    QSignalSpy spy(&set, &ConfigParams::paramChangedInt);
    // With updates off, the call is ignored even though the name and type are right.
    set.updateParamInt("i", 4);
    QCOMPARE(set.getParamInt("i"), 0);
    QCOMPARE(spy.count(), 0);
}

void TestConfigParams::updateWrongTypeChangesNothing()
{
    ConfigParams set;
    ConfigParam p = makeParam(CFG_T_INT);
    p.valInt = 7;
    set.addParam("i", p);
    QSignalSpy spy(&set, &ConfigParams::paramChangedDouble);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"i\" wrong type"));
    set.updateParamDouble("i", 1.0);
    QCOMPARE(spy.count(), 0);
    // Reading is looser than writing: an int can be read as a double, giving 7.0, but cannot be
    // updated as one.
    QCOMPARE(set.getParamDouble("i"), 7.0);
}

void TestConfigParams::bitfieldUpdatesAsInt()
{
    ConfigParams set;
    set.addParam("bits", makeParam(CFG_T_BITFIELD));
    QSignalSpy spy(&set, &ConfigParams::paramChangedInt);
    // A bitfield has no update call of its own here; it is written, signalled and read as an int.
    set.updateParamInt("bits", 0x85);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(set.getParamInt("bits"), 0x85);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"bits\" wrong type"));
    // The int limits do not extend to bitfields: asking for the maximum warns and returns 0.
    QCOMPARE(set.getParamMaxInt("bits"), 0);
}

void TestConfigParams::stringCutToMaxLen()
{
    ConfigParams set;
    ConfigParam p = makeParam(CFG_T_QSTRING);
    p.maxLen = 5;
    set.addParam("s", p);
    QSignalSpy spy(&set, &ConfigParams::paramChangedQString);
    // The signal carries the five characters that were stored, not the eight passed in.
    set.updateParamString("s", "abcdefgh");
    QCOMPARE(set.getParamQString("s"), QStringLiteral("abcde"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(2).toString(), QStringLiteral("abcde"));
    // The text is cut before it is compared with the stored one. Compared uncut, "abcdefgh" would
    // differ from "abcde" each time and signal again.
    set.updateParamString("s", "abcdefgh");
    QCOMPARE(spy.count(), 1);
}

void TestConfigParams::boolNormalisesStoredInteger()
{
    ConfigParams set;
    ConfigParam p = makeParam(CFG_T_BOOL);
    p.valInt = 2;
    set.addParam("b", p);
    QVERIFY(set.getParamBool("b"));
    QSignalSpy spy(&set, &ConfigParams::paramChangedBool);
    // The stored 2 already reads as true, but the update compares integers: 2 is not 1, so it
    // stores 1 and signals once.
    set.updateParamBool("b", true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(2).toBool(), true);
    QCOMPARE(set.getParamCopy("b").valInt, 1);
}

void TestConfigParams::updateFromOtherByKind()
{
    ConfigParams set;
    set.addParam("e", makeParam(CFG_T_ENUM));
    set.addParam("s", makeParam(CFG_T_QSTRING));
    QSignalSpy enumSpy(&set, &ConfigParams::paramChangedEnum);
    ConfigParam other = makeParam(CFG_T_ENUM);
    other.valInt = 2;
    // The type of the record passed in selects the update, so an enum goes out through the enum
    // signal.
    set.updateParamFromOther("e", other);
    QCOMPARE(set.getParamEnum("e"), 2);
    QCOMPARE(enumSpy.count(), 1);
    ConfigParam none;
    none.valString = "x";
    set.updateParamFromOther("s", none); // type 0 does nothing
    QCOMPARE(set.getParamQString("s"), QString());
}

void TestConfigParams::updateDoneClearsUpdateOnly()
{
    ConfigParams set;
    QSignalSpy requested(&set, &ConfigParams::updateRequested);
    QSignalSpy requestedDefault(&set, &ConfigParams::updateRequestDefault);
    QSignalSpy updated(&set, &ConfigParams::updated);
    // The name is accepted although the set has no such parameter.
    set.setUpdateOnly("x");
    set.requestUpdate();
    set.requestUpdateDefault();
    // Ends an update round: it signals once, clears the update-only name so that other parameters
    // can change again, and raises the counter. The two requests before it only send their
    // signals, which is why the counter is 1.
    set.updateDone();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requestedDefault.count(), 1);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(set.getUpdateOnly(), QString());
    QCOMPARE(set.updateCnt(), 1);
}

// No display is needed, as the tests use only QObject signals and a core application.
QTEST_GUILESS_MAIN(TestConfigParams)
#include "tst_configparams.moc"
