/*
 * Checks that configuration parameters are renamed or made read only according to the controller's
 * hardware name on firmware 5.3, and left alone on the other firmware tried. The helpers read the
 * embedded JSON files, merge their field names and fill a pair of parameter sets with recognisable
 * long names. Most tests pass such a pair to CycLabels::apply, then compare the returned counts
 * and the changed parameters. The expected totals follow from the contents of the JSON files, so a
 * change there means changing the numbers here too.
 */
#include "config/configparams.h"
#include "config/migration/cyclabels.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace {

// The two trailing blanks bring this name to 20 characters, the key length in hw_names.json, and
// the result must drop them. eightBranches has only 18 characters and must still be found.
const QString tool2023Name = QStringLiteral("X12       20240624  ");
const QString trainingName = QStringLiteral("Photon    20260612AM");
const QString eightBranches = QStringLiteral("Photon    20250725");

// A file that cannot be opened gives an empty object, not a failure. Loops over its contents would
// then pass without checking anything, which the fixed counts in labelFilesHoldTheirCounts catch.
QJsonObject resource(const QString &name)
{
    QFile file(":/res/cyc/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The label files hold a member as an object keyed by field name, the ride control file as an
// array of names, so both shapes are reduced to a list. An absent member converts to an empty
// array and yields no names, as for mcconf in ridecontrol_fields.json.
QStringList keysOrItems(const QJsonValue &v)
{
    if (v.isObject())
        return v.toObject().keys();
    QStringList out;
    for (const QJsonValue &item : v.toArray())
        out.append(item.toString());
    return out;
}

// Every name the label files use, in the given member.
QStringList allFields(const QString &member)
{
    QStringList names;
    for (const char *file : {"labels_training.json", "labels_tool2023.json", "ridecontrol_fields.json"})
        names += keysOrItems(resource(file).value(member));
    // The files overlap: 93, 75 and 136 appconf names merge into 144 distinct ones. With
    // duplicates left in, the totals expected below would not hold.
    names.removeDuplicates();
    return names;
}

// The long name is derived from the key, so a test can tell an untouched parameter from a changed
// one: l_max_erpm starts as "Upstream l_max_erpm".
void fill(ConfigParams &set, const QStringList &names)
{
    for (const QString &name : names) {
        ConfigParam p;
        p.type = CFG_T_DOUBLE;
        p.longName = "Upstream " + name;
        set.addParam(name, p);
    }
}

// Holds one app and one motor set in their starting state. apply changes the sets in place, so
// each test, and each pass of a loop over names, needs its own pair.
struct Sets
{
    ConfigParams app;
    ConfigParams motor;
    Sets()
    {
        fill(app, allFields("appconf"));
        fill(motor, allFields("mcconf"));
        // A control that is not among the label files' fields: it must keep its name and stay
        // writable whatever the build.
        fill(motor, {"foc_motor_r"});
    }
};

} // namespace

class TestCycLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelFilesHoldTheirCounts();
    void hardwareNames_data();
    void hardwareNames();
    void otherFirmwareTouchesNothing_data();
    void otherFirmwareTouchesNothing();
    void tool2023Relabels();
    void trainingRelabels();
    void unknownBuildMakesFieldsReadOnly();
    void readOnlyFieldsKeepTheirNames();
    void nullSetsAreSkipped();
    void shippedFirmware503HoldsEveryField();
};

// Guards the numbers the other tests rely on. The size of the name table is checked before the
// loop, since an empty table would otherwise pass.
void TestCycLabels::labelFilesHoldTheirCounts()
{
    const QJsonObject names = resource("hw_names.json");
    QCOMPARE(names.size(), 55);
    for (auto it = names.begin(); it != names.end(); ++it) {
        // Each key must have its full 20 characters, trailing blanks included, and also pass the
        // name pattern, so that no table entry is turned away as not being CYC.
        QCOMPARE(it.key().size(), 20);
        QVERIFY(it.value().isArray());
        QVERIFY(CycLabels::isCycName(it.key()));
    }
    QCOMPARE(resource("labels_training.json").value("appconf").toObject().size(), 93);
    QCOMPARE(resource("labels_training.json").value("mcconf").toObject().size(), 0);
    QCOMPARE(resource("labels_tool2023.json").value("appconf").toObject().size(), 75);
    QCOMPARE(resource("labels_tool2023.json").value("mcconf").toObject().size(), 10);
    QCOMPARE(resource("ridecontrol_fields.json").value("appconf").toArray().size(), 136);
    QVERIFY(!resource("ridecontrol_fields.json").contains("mcconf"));
    QCOMPARE(allFields("appconf").size(), 144);
    QCOMPARE(allFields("mcconf").size(), 10);
}

void TestCycLabels::hardwareNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cyc");
    QTest::addColumn<QString>("labelSet");
    QTest::addColumn<int>("branches");

    QTest::newRow("tool2023 with trailing blanks") << tool2023Name << true << "tool2023" << 1;
    QTest::newRow("tool2023 X6") << "X6        20231115" << true << "tool2023" << 1;
    QTest::newRow("training Photon 2") << "Photon 2  20260623" << true << "training" << 1;
    QTest::newRow("training Proton") << "  Proton    20260610  " << true << "training" << 1;
    // A name can be known and still get no label set: these two belong to eight and two branches,
    // whereas the rows above with a label set have one.
    QTest::newRow("eight branches") << eightBranches << true << "" << 8;
    QTest::newRow("two branches") << "X12       20241101" << true << "" << 2;
    // Fitting the pattern is enough to count as CYC, even when no branch is found for the name.
    QTest::newRow("pattern only") << "X30  20240624" << true << "" << 0;
    // This row and the next three mark the pattern's edges: six digits are enough but five are
    // not, one blank is too few where "X30  20240624" passes with two, and lower case is refused.
    QTest::newRow("pattern, text after digits") << "X9K-HV   202406xyz" << true << "" << 0;
    QTest::newRow("one blank") << "X12 20240624" << false << "" << 0;
    QTest::newRow("lower case") << "x12       20240624" << false << "" << 0;
    QTest::newRow("too few digits") << "X12       20245" << false << "" << 0;
    QTest::newRow("upstream board") << "60_MK6" << false << "" << 0;
}

void TestCycLabels::hardwareNames()
{
    QFETCH(QString, name);
    QFETCH(bool, cyc);
    QFETCH(QString, labelSet);
    QFETCH(int, branches);
    QCOMPARE(CycLabels::isCycName(name), cyc);
    // Starts with an old entry so that the rows expecting 0 branches prove the list is cleared,
    // not merely left alone.
    QStringList listed = {"stale"};
    QCOMPARE(CycLabels::labelSetFor(name, &listed), labelSet);
    QCOMPARE(listed.size(), branches);
}

void TestCycLabels::otherFirmwareTouchesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    // The first two rows pair a known name with other firmware, the last pairs the right firmware
    // with a name that has only one blank. Either mismatch alone must stop apply.
    QTest::newRow("5.2") << tool2023Name << 5 << 2;
    QTest::newRow("6.3") << tool2023Name << 6 << 3;
    QTest::newRow("not CYC on 5.3") << "X12 20240624" << 5 << 3;
}

void TestCycLabels::otherFirmwareTouchesNothing()
{
    QFETCH(QString, name);
    QFETCH(int, major);
    QFETCH(int, minor);
    Sets sets;
    const CycLabels::Result r = CycLabels::apply(&sets.app, &sets.motor, name, major, minor);
    // Kind 0 stands for nothing done: there is no note, and even the hardware name is left empty.
    QCOMPARE(r.kind, 0);
    QCOMPARE(r.note(), QString());
    QVERIFY(r.hardwareName.isEmpty());
    QCOMPARE(sets.motor.getLongName("l_max_erpm"), QString("Upstream l_max_erpm"));
    QVERIFY(!sets.motor.isParamReadOnly("l_max_erpm"));
    QCOMPARE(sets.app.getLongName("app_adc_conf.ctrl_type"), QString("Upstream app_adc_conf.ctrl_type"));
}

void TestCycLabels::tool2023Relabels()
{
    Sets sets;
    const CycLabels::Result r = CycLabels::apply(&sets.app, &sets.motor, tool2023Name, 5, 3);
    QCOMPARE(r.kind, 1);
    QCOMPARE(r.hardwareName, QString("X12       20240624"));
    QCOMPARE(r.labelSet, QString("tool2023"));
    QCOMPARE(r.branches, QStringList{"main"});
    // 75 appconf and 10 mcconf labels make 85. The read-only count is the rest of the 144 appconf
    // fields, 69.
    QCOMPARE(r.relabelled, 85);
    QCOMPARE(r.readOnly, 144 - 75);

    // A label can itself make its field read only. Such a field counts under relabelled and not
    // under readOnly, whose 69 are all appconf fields.
    QCOMPARE(sets.motor.getLongName("l_max_erpm"), QString("Max ERPM (Read Only)"));
    QVERIFY(sets.motor.isParamReadOnly("l_max_erpm"));
    QCOMPARE(sets.motor.getLongName("si_motor_nl_current"), QString("Motor Max Current"));
    QVERIFY(!sets.motor.isParamReadOnly("si_motor_nl_current"));
    // The description keeps the replaced long name, so the user can still see which upstream
    // setting the field was.
    QCOMPARE(
        sets.motor.getDescription("si_motor_nl_current"),
        QString("<p><b>CYC:</b> on this build this field holds \"Motor Max Current\" (from CYC's own Tool, "
                "2023). Its RUXO meaning, \"Upstream si_motor_nl_current\", does not apply.</p>"));
    QCOMPARE(sets.motor.getLongName("foc_motor_r"), QString("Upstream foc_motor_r"));
    QCOMPARE(sets.app.getLongName("app_adc_conf.ctrl_type"), QString("Functionality"));
    QVERIFY(!sets.app.isParamReadOnly("app_adc_conf.ctrl_type"));
    // Labelled only for training builds: its use here is not known.
    QCOMPARE(sets.app.getLongName("app_balance_conf.booster_current"),
             QString("Upstream app_balance_conf.booster_current (CYC: not labelled for this build)"));
    QVERIFY(sets.app.isParamReadOnly("app_balance_conf.booster_current"));

    QCOMPARE(r.note(),
             QString("CYC build \"X12       20240624\": 85 settings shown under CYC's names, from CYC's "
                     "own Tool, 2023; 69 more that CYC uses are read only."));
}

void TestCycLabels::trainingRelabels()
{
    Sets sets;
    // Must be set before apply, which copies the old long name into the HTML description. The
    // angle brackets show that it is escaped there; unescaped, the word would be taken for a tag.
    sets.app.setLongName("app_balance_conf.booster_current", "Booster <Current>");
    const CycLabels::Result r = CycLabels::apply(&sets.app, &sets.motor, trainingName, 5, 3);
    QCOMPARE(r.kind, 1);
    QCOMPARE(r.labelSet, QString("training"));
    QCOMPARE(r.relabelled, 93);
    // 144 less 93 leaves 51 appconf fields without a training label.
    QCOMPARE(r.readOnly, 144 - 93);

    QCOMPARE(sets.app.getLongName("app_balance_conf.booster_current"),
             QString("Field weakening current (% of 275 A)"));
    QCOMPARE(sets.app.getDescription("app_balance_conf.booster_current"),
             QString("<p><b>CYC:</b> on this build this field holds \"Field weakening current (% of 275 A)\" "
                     "(from a CYC Tool build for their training-mode firmware). Its RUXO meaning, "
                     "\"Booster &lt;Current&gt;\", does not apply.</p>"));
    QVERIFY(!sets.app.isParamReadOnly("app_balance_conf.booster_current"));

    // Only the 2023 Tool labels this one.
    QCOMPARE(sets.app.getLongName("app_adc_conf.ctrl_type"),
             QString("Upstream app_adc_conf.ctrl_type (CYC: not labelled for this build)"));
    QVERIFY(sets.app.isParamReadOnly("app_adc_conf.ctrl_type"));
    // The training file has no mcconf labels, and the motor fields are then left writable under
    // their own names. They are not part of the 51 either, unlike for an unknown build, where they
    // are locked.
    QCOMPARE(sets.motor.getLongName("l_max_erpm"), QString("Upstream l_max_erpm"));
    QVERIFY(!sets.motor.isParamReadOnly("l_max_erpm"));
}

void TestCycLabels::unknownBuildMakesFieldsReadOnly()
{
    // Two ways to end without a label set: a name shared by eight branches, and one that fits the
    // pattern but has no branch. Both must give kind 2.
    for (const QString &name : {eightBranches, QString("X30  20240624")}) {
        Sets sets;
        const CycLabels::Result r = CycLabels::apply(&sets.app, &sets.motor, name, 5, 3);
        QCOMPARE(r.kind, 2);
        QVERIFY(r.labelSet.isEmpty());
        QCOMPARE(r.relabelled, 0);
        // Here the motor fields are locked as well: 144 appconf and 10 mcconf fields make 154.
        QCOMPARE(r.readOnly, 154);
        for (const QString &field : allFields("appconf")) {
            QVERIFY(sets.app.isParamReadOnly(field));
            QCOMPARE(sets.app.getLongName(field), "Upstream " + field + " (CYC: unknown use)");
        }
        QCOMPARE(sets.motor.getLongName("si_wheel_diameter"),
                 QString("Upstream si_wheel_diameter (CYC: unknown use)"));
        QVERIFY(!sets.motor.isParamReadOnly("foc_motor_r"));
        QCOMPARE(r.note(),
                 QString("CYC build \"%1\": what CYC keeps in 154 of its settings is not known for this "
                         "build, so they are shown read only.")
                     .arg(name));
    }
}

void TestCycLabels::readOnlyFieldsKeepTheirNames()
{
    Sets sets;
    // One field is already read only and one is absent. Neither may be counted, so 154 drops to
    // 152, and the first must keep its plain long name.
    sets.app.setParamReadOnly("controller_id", true);
    sets.app.deleteParam("can_baud_rate");
    const CycLabels::Result r = CycLabels::apply(&sets.app, &sets.motor, eightBranches, 5, 3);
    QCOMPARE(r.readOnly, 152);
    QCOMPARE(sets.app.getLongName("controller_id"), QString("Upstream controller_id"));

    // Applying again leaves what is read-only alone.
    const CycLabels::Result again = CycLabels::apply(&sets.app, &sets.motor, eightBranches, 5, 3);
    // The first pass made the fields read only, so the second skips them. Otherwise the "(CYC:
    // unknown use)" suffix would be added twice.
    QCOMPARE(again.readOnly, 0);
    QCOMPARE(sets.app.getLongName("imu_conf.type"), QString("Upstream imu_conf.type (CYC: unknown use)"));
}

void TestCycLabels::nullSetsAreSkipped()
{
    Sets sets;
    // With no app set, the motor set must still be handled in full.
    const CycLabels::Result r = CycLabels::apply(nullptr, &sets.motor, tool2023Name, 5, 3);
    QCOMPARE(r.kind, 1);
    QCOMPARE(r.relabelled, 10);
    // The 69 fields counted here for this build belong to the app set, so none remain.
    // l_current_max is read only through its own label and does not raise the count.
    QCOMPARE(r.readOnly, 0);
    QVERIFY(sets.motor.isParamReadOnly("l_current_max"));
}

// Repeats the 2023 case on the real 5.03 parameter files, because the made-up sets contain every
// field by construction and cannot show that a name is absent from the firmware's own list.
void TestCycLabels::shippedFirmware503HoldsEveryField()
{
    ConfigParams app, motor;
    QVERIFY(app.loadParamsXml(":/res/config/5.03/parameters_appconf.xml"));
    QVERIFY(motor.loadParamsXml(":/res/config/5.03/parameters_mcconf.xml"));
    // The field name is passed as the failure message, since the loop would otherwise not tell
    // which one is absent.
    for (const QString &field : allFields("appconf"))
        QVERIFY2(app.hasParam(field), qPrintable(field));
    for (const QString &field : allFields("mcconf"))
        QVERIFY2(motor.hasParam(field), qPrintable(field));

    const CycLabels::Result r = CycLabels::apply(&app, &motor, tool2023Name, 5, 3);
    QCOMPARE(r.kind, 1);
    QCOMPARE(r.relabelled, 85);
    // The same 69 as with the made-up sets. A field that was absent or already read only in the
    // shipped file would lower it.
    QCOMPARE(r.readOnly, 69);
    QCOMPARE(motor.getLongName("l_max_erpm"), QString("Max ERPM (Read Only)"));
    QVERIFY(motor.isParamReadOnly("l_max_erpm"));
    QCOMPARE(motor.getLongName("si_motor_nl_current"), QString("Motor Max Current"));
    QVERIFY(!motor.isParamReadOnly("si_motor_nl_current"));
    QCOMPARE(app.getLongName("app_adc_conf.ctrl_type"), QString("Functionality"));
}

QTEST_GUILESS_MAIN(TestCycLabels)
#include "tst_cyclabels.moc"
