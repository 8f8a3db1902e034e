// The parameter editors, their factory and lists, and the configuration pages
// loaded alone, on a QML engine set up as the application sets its own up.

#include "qmlwarnings.h"

#include "testhome.h"

#include "app/qmlui.h"
#include "app/ztapp.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Fills the double and the int fields from the same numbers, so one helper serves both parameter
// types. The int fields drop the fraction: a value of 0.333 leaves valInt at 0, so type must name
// the field that counts. Percentage and scale settings are left to the caller, to be set before
// addParam().
ConfigParam numberParam(int type, double min, double max, double value)
{
    ConfigParam p;
    p.type = type;
    p.longName = QStringLiteral("Number");
    p.minDouble = min;
    p.maxDouble = max;
    p.minInt = int(min);
    p.maxInt = int(max);
    p.valDouble = value;
    p.valInt = int(value);
    return p;
}

} // namespace

// Every case works on one engine, one window and one session, made once in initTestCase(). Editors
// are created in the window's "holder" column and deleted after each case or data row, and any
// recorded QML warning fails that case. Parameter values outlive a case, so a case that needs a
// given value sets it first or puts the old one back.
class TestParamEditors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pagesCreateWithoutWarnings_data();
    void pagesCreateWithoutWarnings();
    void missingNameAddsNothing();
    void readOnlyParameterIsDisabled();
    void readButtonsOnlyForTransmittable();
    void helpShowsLongNameAndDescription();
    void editorKindsAndBitfieldHeights_data();
    void editorKindsAndBitfieldHeights();
    void percentagesShowWholePercent_data();
    void percentagesShowWholePercent();
    void scaledDoubleShowsAndStoresTyped();
    void intScaleShowsItsDecimals();
    void intPercentStoresNearest();
    void hugeRangesStayInTheBox();
    void fillingNeverStores();
    void editReachesOtherEditorsOnly();
    void readButtonsNeedALink();
    void listLaysOutAndClears();

private:
    QObject *create(const QByteArray &qml);
    QQuickItem *createEditor(const QString &name, ConfigParams *conf);
    QQuickWindow *window();
    // The item of that name among the visual children, at any depth (a
    // repeater's items have no object parent to search).
    static QQuickItem *child(QObject *parent, const char *name)
    {
        // A window is not an item and has no childItems(), so for it the search falls back to the
        // object tree.
        auto *item = qobject_cast<QQuickItem *>(parent);
        if (!item)
            return parent->findChild<QQuickItem *>(QLatin1String(name));
        // Depth first: a match in an earlier branch wins over a shallower one in a later branch.
        // The parent itself is never matched, and null comes back when nothing is found.
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *c : children) {
            if (c->objectName() == QLatin1String(name))
                return c;
            if (QQuickItem *found = child(c, name))
                return found;
        }
        return nullptr;
    }
    // The text as the user sees it, number and unit together: "50" and " %" give "50 %". The
    // suffix brings its own space.
    static QString boxText(QQuickItem *box)
    {
        return box->property("displayText").toString() + box->property("suffix").toString();
    }
    void typeInto(QQuickItem *box, const QString &text);

    QQmlEngine *mEngine = nullptr;
    QObject *mWindowRoot = nullptr;
    // Comes from QmlUi::session() and is only used here, never deleted.
    RuxoInterface *mSession = nullptr;
    // Parameters made up for this test, with limits, scales and flags chosen to reach edge cases.
    // Owned by the test object.
    ConfigParams *mCustom = nullptr;
};

// The caller owns the result, which is null, after a warning with the QML errors, if the text does
// not compile or create. The URL matters though no such file is read: QML looks up plain type
// names such as ParamEditors or ConfigPageMotor in the directory of the document, here
// qrc:/mobile/.
QObject *TestParamEditors::create(const QByteArray &qml)
{
    QQmlComponent component(mEngine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/mobile/test.qml")));
    QObject *obj = component.create();
    if (!obj)
        qWarning() << component.errorString();
    return obj;
}

QQuickWindow *TestParamEditors::window()
{
    return qobject_cast<QQuickWindow *>(mWindowRoot);
}

// Asks the QML factory for an editor of the named parameter, placed in the holder so that
// cleanup() finds it. Functions written in QML take and return QVariant, so every argument is
// wrapped, and the set is passed as a plain QObject pointer. The result is null if the factory
// gives back no item.
QQuickItem *TestParamEditors::createEditor(const QString &name, ConfigParams *conf)
{
    QObject *factory = mWindowRoot->findChild<QObject *>(QStringLiteral("factory"));
    QObject *holder = child(mWindowRoot, "holder");
    QVariant editor;
    QMetaObject::invokeMethod(factory, "createEditor", Q_RETURN_ARG(QVariant, editor),
                              Q_ARG(QVariant, QVariant::fromValue(holder)), Q_ARG(QVariant, name),
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(conf)));
    return qvariant_cast<QQuickItem *>(editor);
}

// Replaces the text of a box by real key presses and commits it with Return, so the box's own
// input handling and storing are run as for a user. Only Latin-1 text can be typed. A check that
// fails in here ends this helper alone: the calling case records the failure but runs on.
void TestParamEditors::typeInto(QQuickItem *box, const QString &text)
{
    auto *input = qvariant_cast<QQuickItem *>(box->property("contentItem"));
    QVERIFY(input);
    // The keys are sent to the window, which hands them to the item with active focus; without it
    // they would go elsewhere.
    input->forceActiveFocus();
    QVERIFY(input->hasActiveFocus());
    // Selected text is replaced by the first key; otherwise the new digits would be added to the
    // old number.
    QMetaObject::invokeMethod(input, "selectAll");
    for (const QChar c : text)
        QTest::keyClick(window(), c.toLatin1());
    QTest::keyClick(window(), Qt::Key_Return);
}

void TestParamEditors::initTestCase()
{
    // Installed ahead of the engine, so that messages from setting up the engine pass through it
    // too.
    QmlWarnings::install();
    mEngine = new QQmlEngine(this);
    // Has to come before the first create(), whose QML imports the module and reads RuxoIf. That
    // binding touches the singleton while the window is being made, ahead of the QmlUi::session()
    // call below.
    QmlUi::registerSingletons(mEngine);
    mWindowRoot = create("import QtQuick\nimport QtQuick.Window\nimport Morvek.ruxo.ruxointerface 1.0\n"
                         "Window { width: 600; height: 900; visible: true; property var session: RuxoIf\n"
                         "  ParamEditors { objectName: 'factory' }\n"
                         "  Column { objectName: 'holder'; width: parent.width } }");
    QVERIFY(window());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    mSession = QmlUi::session();
    QVERIFY(mSession);

    // A set of our own for the cases the shipped files do not have.
    mCustom = new ConfigParams(this);
    ConfigParam readOnly = numberParam(CFG_T_DOUBLE, 0, 10, 1);
    mCustom->addParam("readOnly", readOnly);
    mCustom->setParamReadOnly("readOnly", true);
    ConfigParam signedPct = numberParam(CFG_T_DOUBLE, -40, 20, 10);
    signedPct.editAsPercentage = true;
    mCustom->addParam("signedPct", signedPct);
    // A third on purpose: 33.3 % is no whole percent, so storing the shown text would change the
    // value.
    ConfigParam third = numberParam(CFG_T_DOUBLE, 0, 1, 0.333);
    third.editAsPercentage = true;
    mCustom->addParam("third", third);
    // An int with a display scale: 1500 * 0.001 is shown as 1.5.
    ConfigParam milli = numberParam(CFG_T_INT, 0, 100000, 1500);
    milli.editorScale = 0.001;
    mCustom->addParam("milli", milli);
    ConfigParam intPct = numberParam(CFG_T_INT, 0, 100, 50);
    intPct.editAsPercentage = true;
    mCustom->addParam("intPct", intPct);
    ConfigParam huge = numberParam(CFG_T_DOUBLE, -1e9, 1e9, 3e7);
    mCustom->addParam("huge", huge);
    // The value lies far outside the parameter's own limits of -10 and 10.
    ConfigParam beyond = numberParam(CFG_T_DOUBLE, -10, 10, 1e12);
    mCustom->addParam("beyond", beyond);
}

// Runs before every data row as well as every plain case, so each one answers only for its own
// messages.
void TestParamEditors::init()
{
    QmlWarnings::recorded().clear();
    QmlWarnings::messages().clear();
}

void TestParamEditors::cleanup()
{
    // Editors of a case go with it.
    const QList<QQuickItem *> made = child(mWindowRoot, "holder")->childItems();
    // The list is a copy, which the loop needs: deleting an item takes it out of the holder's
    // children.
    for (QQuickItem *item : made)
        delete item;
    // Checked after the deletions, so a warning given while an editor is torn down counts as well.
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
}

// The menu column holds the entries in the order shown, so a missing, added, renamed or moved
// entry fails the row.
void TestParamEditors::pagesCreateWithoutWarnings_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("motor") << "ConfigPageMotor"
                           << QStringList{"Read Default Settings",
                                          "Detect BLDC Parameters...",
                                          "Detect FOC Parameters...",
                                          "Detect FOC Hall Sensors...",
                                          "Detect FOC Encoder...",
                                          "Measure FOC Offsets",
                                          "Setup Motor Directions...",
                                          "Save XML",
                                          "Load XML"};
    QTest::newRow("app") << "ConfigPageApp"
                         << QStringList{"Read Default Settings", "PPM Mapping...", "ADC Mapping...",
                                        "Pair NRF...",           "Save XML",       "Load XML"};
}

void TestParamEditors::pagesCreateWithoutWarnings()
{
    QFETCH(QString, page);
    QFETCH(QStringList, menu);
    std::unique_ptr<QObject> root(create("import QtQuick\nItem { width: 500; height: 850\n  " +
                                         page.toUtf8() + " { objectName: 'page'; anchors.fill: parent } }"));
    QVERIFY(root);
    QObject *pageItem = root->findChild<QObject *>(QStringLiteral("page"));
    QVERIFY(pageItem);
    QVERIFY(!pageItem->property("groupName").toString().isEmpty());
    // A page that loads but finds none of its parameters would still create without an error, so
    // the names in its editor list are checked too.
    QVERIFY(!pageItem->property("editorList")
                 .value<QObject *>()
                 ->property("paramNames")
                 .toStringList()
                 .isEmpty());

    QObject *pageMenu = root->findChild<QObject *>(QStringLiteral("pageMenu"));
    QStringList entries;
    const int count = pageMenu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        // itemAt() is a C++ method of the menu with a typed result, so the return argument is a
        // QQuickItem pointer here, not the QVariant that functions written in QML need.
        QMetaObject::invokeMethod(pageMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        QVERIFY(item);
        entries.append(item->property("text").toString());
    }
    QCOMPARE(entries, menu);
}

void TestParamEditors::missingNameAddsNothing()
{
    std::unique_ptr<QObject> list(create("import QtQuick\nParamList {}"));
    QVERIFY(list);
    QVariant made;
    QMetaObject::invokeMethod(list.get(), "addEditorMc", Q_RETURN_ARG(QVariant, made),
                              Q_ARG(QVariant, QStringLiteral("no_such_param")));
    // Either form of "no editor" will do: an empty variant, or one that holds a null object.
    QVERIFY(made.isNull() || !made.value<QObject *>());
    // The notice is looked up in messages(), not recorded(): cleanup() fails the case if anything
    // is in recorded(), so this expected notice must not land there.
    QVERIFY2(QmlWarnings::messages().contains(QStringLiteral("Parameter no_such_param not found.")),
             qPrintable(QmlWarnings::messages().join('\n')));
    QVariant names;
    QMetaObject::invokeMethod(list.get(), "getParamNames", Q_RETURN_ARG(QVariant, names));
    QVERIFY(names.toStringList().isEmpty());
    QVERIFY(qobject_cast<QQuickItem *>(list.get())->childItems().isEmpty());

    // The same call with a known name must work, which shows that the empty list above came from
    // the name and not from a list that takes nothing.
    QMetaObject::invokeMethod(list.get(), "addEditorMc", Q_RETURN_ARG(QVariant, made),
                              Q_ARG(QVariant, QStringLiteral("l_current_max")));
    QMetaObject::invokeMethod(list.get(), "getParamNames", Q_RETURN_ARG(QVariant, names));
    QCOMPARE(names.toStringList(), QStringList{"l_current_max"});
}

void TestParamEditors::readOnlyParameterIsDisabled()
{
    QQuickItem *readOnly = createEditor("readOnly", mCustom);
    QVERIFY(readOnly);
    QVERIFY(readOnly->isVisible());
    QVERIFY(!readOnly->isEnabled());
    // The counterpart: a parameter of the same set without the read-only mark must stay enabled,
    // so the mark is what disables the editor.
    QQuickItem *writable = createEditor("signedPct", mCustom);
    QVERIFY(writable->isEnabled());
}

// The information set's parameter is the one without read buttons, the motor set's the one with
// them. The hidden buttons must still exist, since child() would otherwise return null and the
// check on it would crash.
void TestParamEditors::readButtonsOnlyForTransmittable()
{
    QQuickItem *info = createEditor("wizard_startup_usage", mSession->infoConfig());
    QVERIFY(info);
    QVERIFY(!child(info, "currentButton")->isVisible());
    QVERIFY(!child(info, "defaultButton")->isVisible());
    QVERIFY(child(info, "helpButton")->isVisible());
    QQuickItem *motor = createEditor("l_current_max", mSession->mcConfig());
    QVERIFY(child(motor, "currentButton")->isVisible());
    QVERIFY(child(motor, "defaultButton")->isVisible());
}

void TestParamEditors::helpShowsLongNameAndDescription()
{
    ConfigParams *mc = mSession->mcConfig();
    QQuickItem *editor = createEditor("l_current_max", mc);
    QCOMPARE(child(editor, "longName")->property("text").toString(), mc->getLongName("l_current_max"));
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    // Emitting the signal runs the button's handler directly and at once, with no need to aim a
    // mouse at it, so the dialog signal can be counted on the next line.
    QMetaObject::invokeMethod(child(editor, "helpButton"), "clicked");
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(0).toString(), mc->getLongName("l_current_max"));
    QCOMPARE(dialogs.at(0).at(1).toString(), mc->getDescription("l_current_max"));
    QCOMPARE(dialogs.at(0).at(2).toBool(), true);
    QCOMPARE(dialogs.at(0).at(3).toBool(), true);
}

// An empty boxes list marks an editor that is no bitfield. For bitfields it names the visible
// boxes in bit order. The heights fit 80 plus 40 for each pair of boxes begun: two boxes give 120,
// three give 160, six give 200.
void TestParamEditors::editorKindsAndBitfieldHeights_data()
{
    QTest::addColumn<bool>("motor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("height");
    QTest::newRow("bms.limit_mode") << true << "bms.limit_mode"
                                    << "bit0" << QStringList{"Cell Temperature", "State of Charge"} << 120;
    QTest::newRow("foc_offsets_cal_mode")
        << true << "foc_offsets_cal_mode"
        << "bit0" << QStringList{"Measure at Start-up", "Use Stored Offsets", "Undriven Voltage Filter"}
        << 160;
    QTest::newRow("can_status_msgs_r1")
        << false << "can_status_msgs_r1"
        << "bit0" << QStringList{"Status 1", "Status 2", "Status 3", "Status 4", "Status 5", "Status 6"}
        << 200;
    QTest::newRow("double") << true << "l_current_max"
                            << "valueBox" << QStringList{} << 140;
    QTest::newRow("int") << true << "m_fault_stop_time_ms"
                         << "valueBox" << QStringList{} << 140;
    QTest::newRow("enum") << true << "motor_type"
                          << "enumBox" << QStringList{} << 140;
    QTest::newRow("bool") << true << "m_invert_direction"
                          << "boolSwitch" << QStringList{} << 140;
}

void TestParamEditors::editorKindsAndBitfieldHeights()
{
    QFETCH(bool, motor);
    QFETCH(QString, name);
    QFETCH(QString, control);
    QFETCH(QStringList, boxes);
    QFETCH(int, height);
    ConfigParams *set = motor ? mSession->mcConfig() : mSession->appConfig();
    QQuickItem *editor = createEditor(name, set);
    QVERIFY(editor);
    QVERIFY2(child(editor, control.toLatin1().constData()), qPrintable(control));
    QCOMPARE(int(editor->implicitHeight()), height);
    if (boxes.isEmpty())
        return;
    QStringList shown;
    // All eight boxes must exist, and those of unnamed bits are hidden. The checked state is
    // compared for hidden boxes too, so a value of 2 needs bit1 checked and the other seven clear.
    for (int bit = 0; bit < 8; ++bit) {
        QQuickItem *box = child(editor, QByteArray("bit" + QByteArray::number(bit)).constData());
        QVERIFY(box);
        if (box->isVisible())
            shown.append(box->property("text").toString());
        QCOMPARE(box->property("checked").toBool(), bool((set->getParamInt(name) >> bit) & 1));
    }
    QCOMPARE(shown, boxes);
}

void TestParamEditors::percentagesShowWholePercent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("l_current_max_scale") << "l_current_max_scale" << 1.0 << "100 %";
    // 96 and not 95, because the percentage is taken of the parameter's upper limit and not of 1.
    // With a limit of 0.99, for example, 0.95 / 0.99 is 95.96 %, which rounds to 96.
    QTest::newRow("l_max_duty") << "l_max_duty" << 0.95 << "96 %";
}

void TestParamEditors::percentagesShowWholePercent()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(QString, text);
    ConfigParams *mc = mSession->mcConfig();
    mc->updateParamDouble(name, value);
    QQuickItem *editor = createEditor(name, mc);
    QQuickItem *percent = child(editor, "percentBox");
    // An editor holds both boxes and shows one, so the other must be hidden, not missing.
    QVERIFY(percent->isVisible());
    QVERIFY(!child(editor, "valueBox")->isVisible());
    QCOMPARE(boxText(percent), text);
    // Showing 96 % must not round the stored value: 0.95 has to survive the display.
    QCOMPARE(mc->getParamDouble(name), value);

    // Lower limit -40, upper 20: the 100 % point is 20.
    mCustom->updateParamDouble("signedPct", 10);
    QQuickItem *signedPct = createEditor("signedPct", mCustom);
    QQuickItem *box = child(signedPct, "percentBox");
    // The lower end is counted against the same 100 % point: -40 / 20 is -200 %. The starting
    // value of 10 is 50 %.
    QCOMPARE(box->property("from").toInt(), -200);
    QCOMPARE(box->property("to").toInt(), 100);
    QCOMPARE(boxText(box), QStringLiteral("50 %"));
    // -150 % of 20 is -30. This part runs once for each data row, which is why the value is set
    // back to 10 before the editor is made.
    typeInto(box, QStringLiteral("-150"));
    QCOMPARE(mCustom->getParamDouble("signedPct"), -30.0);
}

void TestParamEditors::scaledDoubleShowsAndStoresTyped()
{
    ConfigParams *mc = mSession->mcConfig();
    // Stored in henry and shown in microhenry: 0.00001 appears as 10.00, and a typed 100 is stored
    // as 0.0001. QCOMPARE allows doubles a tiny relative difference, so the scaling need not be
    // exact to the last bit.
    mc->updateParamDouble("foc_motor_l", 1e-05);
    QQuickItem *editor = createEditor("foc_motor_l", mc);
    QQuickItem *box = child(editor, "valueBox");
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("10.00"));
    QCOMPARE(box->property("suffix").toString(), QStringLiteral(" µH"));
    typeInto(box, QStringLiteral("100"));
    QCOMPARE(mc->getParamDouble("foc_motor_l"), 0.0001);
    // Puts the value back for the cases that follow.
    mc->updateParamDouble("foc_motor_l", 1e-05);
}

void TestParamEditors::intScaleShowsItsDecimals()
{
    QQuickItem *editor = createEditor("milli", mCustom);
    QQuickItem *box = child(editor, "valueBox");
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("1.500"));
    // The way back divides by the scale: 2.5 / 0.001 must be stored as exactly 2500, though 0.001
    // has no exact binary form. Typing 1.5 then checks a second value and restores the 1500 set up
    // at the start.
    typeInto(box, QStringLiteral("2.5"));
    QCOMPARE(mCustom->getParamInt("milli"), 2500);
    typeInto(box, QStringLiteral("1.5"));
    QCOMPARE(mCustom->getParamInt("milli"), 1500);
}

void TestParamEditors::intPercentStoresNearest()
{
    QQuickItem *editor = createEditor("intPct", mCustom);
    QQuickItem *box = child(editor, "percentBox");
    QCOMPARE(boxText(box), QStringLiteral("50 %"));
    // 29 / 100 * 100 is just below 29.
    typeInto(box, QStringLiteral("29"));
    // Cutting off the fraction instead of rounding would store 28.
    QCOMPARE(mCustom->getParamInt("intPct"), 29);
}

void TestParamEditors::hugeRangesStayInTheBox()
{
    // ±1e9 at two decimals would wrap the box's counts; it shows no decimals.
    QQuickItem *editor = createEditor("huge", mCustom);
    QQuickItem *box = child(editor, "valueBox");
    // The box counts in ints, which end at 2147483647. Two decimals would need 1e9 * 100 = 1e11
    // counts, while with none the limits fit as they are.
    QCOMPARE(box->property("decimals").toInt(), 0);
    QCOMPARE(box->property("from").toInt(), -1000000000);
    QCOMPARE(box->property("to").toInt(), 1000000000);
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("30000000"));
    typeInto(box, QStringLiteral("40000000"));
    QCOMPARE(mCustom->getParamDouble("huge"), 4e7);

    // A value the box cannot hold is shown at its limit and never written back.
    QSignalSpy changes(mCustom, &ConfigParams::paramChangedDouble);
    QQuickItem *beyond = createEditor("beyond", mCustom);
    // The shown text is the upper limit of 10, at the usual two decimals. The spy was set before
    // the editor was made, so a store during creation would be caught below.
    QCOMPARE(child(beyond, "valueBox")->property("displayText").toString(), QStringLiteral("10.00"));
    QCOMPARE(mCustom->getParamDouble("beyond"), 1e12);
    QCOMPARE(changes.size(), 0);
}

void TestParamEditors::fillingNeverStores()
{
    // 0.333 shows as 33 % and stays 0.333, at creation and when it changes.
    QQuickItem *third = createEditor("third", mCustom);
    // Storing the shown 33 % would leave 0.33, and after the update below 0.78 in place of 0.777.
    QCOMPARE(boxText(child(third, "percentBox")), QStringLiteral("33 %"));
    QCOMPARE(mCustom->getParamDouble("third"), 0.333);
    mCustom->updateParamDouble("third", 0.777);
    QCOMPARE(boxText(child(third, "percentBox")), QStringLiteral("78 %"));
    QCOMPARE(mCustom->getParamDouble("third"), 0.777);

    // Creating editors of every kind keeps another editor's pending read.
    ConfigParams *mc = mSession->mcConfig();
    // A pending single read serves as a tripwire: a user's edit clears it, so an editor that
    // stores while being filled would clear it too, even if the value stayed the same.
    mc->setUpdateOnly("l_current_max");
    QSignalSpy changed(mc, &ConfigParams::paramChangedBool);
    for (const char *name : {"m_invert_direction", "motor_type", "foc_offsets_cal_mode", "l_max_duty",
                             "m_fault_stop_time_ms", "foc_motor_l"})
        QVERIFY(createEditor(name, mc));
    QVERIFY(createEditor("wizard_startup_usage", mSession->infoConfig()));
    QCOMPARE(mc->getUpdateOnly(), QStringLiteral("l_current_max"));
    // Cleared by hand, or the pending read would carry over into later cases.
    mc->setUpdateOnly(QString());
    QCOMPARE(changed.size(), 0);
}

void TestParamEditors::editReachesOtherEditorsOnly()
{
    ConfigParams *mc = mSession->mcConfig();
    const double before = mc->getParamDouble("l_current_max");
    // Two editors of one parameter: the edit is made in the first, and the second has to follow.
    QQuickItem *first = createEditor("l_current_max", mc);
    QQuickItem *second = createEditor("l_current_max", mc);
    QSignalSpy changes(mc, &ConfigParams::paramChangedDouble);
    // The user's edit clears a pending single read of another parameter.
    mc->setUpdateOnly("l_current_min");
    typeInto(child(first, "valueBox"), QStringLiteral("42.5"));
    QCOMPARE(mc->getUpdateOnly(), QString());
    QCOMPARE(mc->getParamDouble("l_current_max"), 42.5);
    // Exactly one signal: the second editor takes the new value without storing it again, which
    // would send another. The signal's first argument names the editor that made the edit.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).value<QObject *>(), first);
    QCOMPARE(child(second, "valueBox")->property("displayText").toString(), QStringLiteral("42.50"));

    // The other kinds take a change from elsewhere too.
    QQuickItem *flag = createEditor("m_invert_direction", mc);
    QQuickItem *flag2 = createEditor("m_invert_direction", mc);
    // toggle() alone flips the switch without emitting toggled, the signal given for a user's
    // click, so that is emitted separately to make the editor store. The switch must start off for
    // the result to be true.
    QMetaObject::invokeMethod(child(flag, "boolSwitch"), "toggle");
    QMetaObject::invokeMethod(child(flag, "boolSwitch"), "toggled");
    QCOMPARE(mc->getParamBool("m_invert_direction"), true);
    QCOMPARE(child(flag2, "boolSwitch")->property("checked").toBool(), true);
    // This change comes from no editor, so the switch that was toggled before has to follow it as
    // well.
    mc->updateParamBool("m_invert_direction", false);
    QCOMPARE(child(flag, "boolSwitch")->property("checked").toBool(), false);

    QQuickItem *bits = createEditor("bms.limit_mode", mc);
    mc->updateParamInt("bms.limit_mode", 2);
    QCOMPARE(child(bits, "bit0")->property("checked").toBool(), false);
    QCOMPARE(child(bits, "bit1")->property("checked").toBool(), true);
    // Setting bit 0 in a value of 2 must keep bit 1: the result is 3, not 1.
    QMetaObject::invokeMethod(child(bits, "bit0"), "toggle");
    QMetaObject::invokeMethod(child(bits, "bit0"), "toggled");
    QCOMPARE(mc->getParamInt("bms.limit_mode"), 3);

    mc->updateParamDouble("l_current_max", before);
}

void TestParamEditors::readButtonsNeedALink()
{
    // Without a link "Current" and "Default" ask for nothing and leave no
    // single-parameter read waiting for the next controller.
    QVERIFY(!mSession->isPortConnected());
    ConfigParams *mc = mSession->mcConfig();
    QQuickItem *editor = createEditor("l_current_max", mc);
    // Three traces are watched: bytes sent to the controller, requests to read the set, and the
    // name of a pending single read. The spies must exist before the clicks to see anything.
    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    QSignalSpy reads(mc, &ConfigParams::updateRequested);
    QMetaObject::invokeMethod(child(editor, "currentButton"), "clicked");
    QMetaObject::invokeMethod(child(editor, "defaultButton"), "clicked");
    QCOMPARE(mc->getUpdateOnly(), QString());
    QCOMPARE(reads.size(), 0);
    QCOMPARE(sent.size(), 0);
}

void TestParamEditors::listLaysOutAndClears()
{
    std::unique_ptr<QObject> root(
        create("import QtQuick\nimport QtQuick.Window\n"
               "Window { width: 1200; height: 600; visible: true\n"
               "  ParamListScroll { objectName: 'scroll'; anchors.fill: parent; columns: 2 } }"));
    auto *listWindow = qobject_cast<QQuickWindow *>(root.get());
    // Items are laid out as the window prepares a frame, so the positions checked below need a
    // window that is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(listWindow));
    QObject *scroll = root->findChild<QObject *>(QStringLiteral("scroll"));
    auto *list = scroll->property("list").value<QQuickItem *>();
    QVariant item;
    QMetaObject::invokeMethod(scroll, "addSeparator", Q_RETURN_ARG(QVariant, item),
                              Q_ARG(QVariant, QStringLiteral("Limits")));
    auto *separator = item.value<QQuickItem *>();
    QMetaObject::invokeMethod(scroll, "addEditorMc", Q_RETURN_ARG(QVariant, item),
                              Q_ARG(QVariant, QStringLiteral("l_current_max")));
    auto *left = item.value<QQuickItem *>();
    QMetaObject::invokeMethod(scroll, "addEditorApp", Q_RETURN_ARG(QVariant, item),
                              Q_ARG(QVariant, QStringLiteral("controller_id")));
    auto *right = item.value<QQuickItem *>();
    QVERIFY(right);
    // Separators share the full list with the parameters, as "::sep::" and their title, in the
    // order added. The plain list leaves them out, so it holds real parameter names only.
    QCOMPARE(list->property("paramNamesAll").toStringList(),
             (QStringList{"::sep::Limits", "l_current_max", "controller_id"}));
    QCOMPARE(list->property("paramNames").toStringList(), (QStringList{"l_current_max", "controller_id"}));

    // Two columns: the separator spans the row, the editors share the next.
    QTRY_COMPARE(separator->height(), 25.0);
    // The layout settles on a later frame, so the size is polled. Once the separator spans the
    // list, the editors' places are compared directly.
    QTRY_COMPARE(separator->width(), list->width());
    QCOMPARE(left->y(), right->y());
    QVERIFY(right->x() > left->x());
    // One column: the separator still spans it, the editors stack.
    list->setProperty("columns", 1);
    QTRY_VERIFY(right->y() > left->y());
    QCOMPARE(separator->width(), list->width());

    QMetaObject::invokeMethod(scroll, "clear");
    QCOMPARE(list->property("paramNames").toStringList(), QStringList());
    // The separator is hidden at once but deleted later, so it can still be read here, before the
    // event loop runs again. The QPointer also has to be made while the object exists; it turns
    // null when the object goes.
    QVERIFY(!separator->isVisible());
    QPointer<QQuickItem> gone(separator);
    QTRY_VERIFY(gone.isNull()); // destroyed on a later turn of the event loop
}

// Written out in place of QTEST_MAIN because the identity, colours and QML types are set up before
// the QApplication exists. The order of the locals matters at the end too: the test goes before
// the application, taking the engine and the custom set with it, and the home goes last.
int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_parameditors"));
    ZtAppStyle::initIdentity();
    ZtAppStyle::initColors(true);
    ZtApp::registerTypes();
    QApplication app(argc, argv);
    TestParamEditors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_parameditors.moc"
