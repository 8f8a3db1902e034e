// The realtime pages, the gauges and the start page, each created on a QML
// engine set up as the application sets its own up, fed with injected
// replies of the session's command layer.

#include "appwindowprobe.h"
#include "qmlwarnings.h"

#include "testhome.h"

#include "app/qmlui.h"
#include "app/ztapp.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "realtime/gaugeparts.h"
#include "realtime/speeddash.h"
#include "session/preferences.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Hands back the recorder's own list by reference, so that init() empties it in place and
// cleanup() sees whatever QML reported since.
QStringList &warnings()
{
    return QmlWarnings::recorded();
}

// Reads the `text` of each item a repeater has made, in index order. itemAt() is called by name
// because the repeater's class has no public header. A missing repeater gives a list of one marker
// text, so it fails even where an empty list is expected, and a missing item gives an empty text,
// so the size still equals `count`.
QStringList repeaterTexts(QObject *root, const char *name)
{
    auto *repeater = root->findChild<QQuickItem *>(QLatin1String(name));
    QStringList texts;
    if (!repeater)
        return {QStringLiteral("no repeater")};
    const int n = repeater->property("count").toInt();
    for (int i = 0; i < n; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        texts << (item ? item->property("text").toString() : QString());
    }
    return texts;
}

// A missing object gives "(missing name)" instead of a null access, so the failing comparison
// tells which object was not found.
QString text(QObject *root, const char *name)
{
    QObject *o = root->findChild<QObject *>(QLatin1String(name));
    return o ? o->property("text").toString() : QStringLiteral("(missing %1)").arg(QLatin1String(name));
}

// Needs a non-null object. An unknown property converts to 0.0, so a comparison with 0 cannot tell
// a zero from a misspelt name.
double number(QObject *o, const char *property)
{
    return o->property(property).toDouble();
}

} // namespace

// Each test builds its items with create(), feeds them by emitting the signals of the session's
// command layer or by setting properties, and reads the results back by object name. No controller
// is connected: the replies are made up here. cleanup() destroys the items after each test or data
// row, while the engine and the session stay, so configuration values and preferences set by one
// test are still in force in the next. A test must therefore set the ones it depends on.
class TestRtPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In front of the test log, which qExec installs.
    void initTestCase() { QmlWarnings::install(); }
    void init() { warnings().clear(); }
    void cleanup()
    {
        // The objects go before the list is checked, so a warning raised by a binding while its
        // page is torn down fails the test as well. A null entry from a failed create() is
        // harmless to delete.
        qDeleteAll(mObjects);
        mObjects.clear();
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join(QLatin1Char('\n'))));
    }

    void gaugeLabelsFollowTheScale_data();
    void gaugeLabelsFollowTheScale();
    void gaugeRelabelsWhenTheScaleMoves();
    void gaugePointerStopsAtTheEnds();
    void negativeValuesCoverUpToZero();
    void currentScaleFollowsTheConfiguration();
    void erpmAndPowerScales_data();
    void erpmAndPowerScales();
    void motorTextsAndListening();
    void speedPageFigures_data();
    void speedPageFigures();
    void dashboardSettingsMadeWhenFirstOpened_data();
    void dashboardSettingsMadeWhenFirstOpened();
    void dashboardFiguresKeepTheirTexts();
    void gaugeLabelsStayClear_data();
    void gaugeLabelsStayClear();
    void imuTextInDegrees();
    void startPageNetworkPanel_data();
    void startPageNetworkPanel();
    void startPageConnectButtonFollowsTheLink();

private:
    QObject *create(const QByteArray &qml);
    // The session comes into being when QML first uses its singleton, so a test that needs it
    // before its page exists creates `sessionQml` first.
    RuxoInterface *session() const { return QmlUi::session(); }
    ConfigParams *mc() const { return session()->mcConfig(); }
    // The mask has all 32 bits set, marking every field as present. The signal is delivered within
    // the call, so callers can compare the page's figures on the next line.
    void emitValues(const MC_VALUES &v) { Q_EMIT session()->commands()->valuesReceived(v, 0xFFFFFFFF); }

    QQmlEngine *mEngine = nullptr;
    QmlUi *mUi = nullptr;
    // Owns what create() returned until cleanup(); tests must not delete these objects themselves.
    QList<QObject *> mObjects;
};

// Builds an object from QML source and keeps it for cleanup(). The first call also makes the
// engine, which later calls share. The result is null when the source does not load, with the
// reason logged, so callers check it where a crash would hide the cause.
QObject *TestRtPages::create(const QByteArray &qml)
{
    if (!mEngine) {
        mEngine = new QQmlEngine(this);
        // The singletons and the `QmlUi` context property have to be in place before the first
        // component is created, since its bindings look them up at once.
        QmlUi::registerSingletons(mEngine);
        mUi = new QmlUi(this);
        mEngine->rootContext()->setContextProperty(QStringLiteral("QmlUi"), mUi);
    }
    QQmlComponent component(mEngine);
    // Nothing is read from this URL. It only sets the base directory, so that the source can use
    // the application's types beside it, such as CustomGauge, without an import.
    component.setData(qml, QUrl(QStringLiteral("qrc:/mobile/test.qml")));
    QObject *obj = component.create();
    if (!obj)
        qWarning() << component.errorString();
    mObjects.append(obj);
    return obj;
}

void TestRtPages::gaugeLabelsFollowTheScale_data()
{
    QTest::addColumn<QByteArray>("component");
    QTest::addColumn<QByteArray>("props");
    QTest::addColumn<QStringList>("labels");

    // Both dial types must give the same labels. From -60 to 60 in steps of 20 makes 120 / 20 + 1
    // = 7 labels. In the kilo rows the scale factor acts on the text only: 2000 x 0.001 is shown
    // as "2k".
    for (const QByteArray &c : {QByteArray("CustomGauge"), QByteArray("CustomGaugeV2")}) {
        QTest::addRow("%s symmetric", c.constData())
            << c << QByteArray("minimumValue: -60; maximumValue: 60; labelStep: 20")
            << QStringList{"-60", "-40", "-20", "0", "20", "40", "60"};
        QTest::addRow("%s kilo", c.constData())
            << c
            << QByteArray("minimumValue: 0; maximumValue: 10000; labelStep: 2000; tickmarkScale: 0.001; "
                          "tickmarkSuffix: 'k'")
            << QStringList{"0k", "2k", "4k", "6k", "8k", "10k"};
        // A step of 0 would mean dividing by zero when counting the labels; the dial must have
        // none instead.
        QTest::addRow("%s no step", c.constData()) << c << QByteArray("labelStep: 0") << QStringList{};
    }
}

void TestRtPages::gaugeLabelsFollowTheScale()
{
    QFETCH(QByteArray, component);
    QFETCH(QByteArray, props);
    QFETCH(QStringList, labels);
    QObject *g = create("import QtQuick\n" + component + " { width: 300; " + props + " }\n");
    QVERIFY(g);
    QCOMPARE(repeaterTexts(g, "tickLabels"), labels);
    // Every label has its major tick, including none at all for a step of 0.
    QCOMPARE(g->findChild<QQuickItem *>("majorTicks")->property("count").toInt(), labels.size());
}

void TestRtPages::gaugeRelabelsWhenTheScaleMoves()
{
    QObject *g = create("import QtQuick\nCustomGauge { width: 300 }\n");
    QCOMPARE(repeaterTexts(g, "tickLabels").first(), QStringLiteral("0"));
    // The two ends move one after the other, so the dial passes through a scale of 20 to its old
    // maximum before it reaches 20 to 120. The labels must follow the final pair: 100 / 10 + 1 =
    // 11 of them.
    g->setProperty("minimumValue", 20);
    g->setProperty("maximumValue", 120);
    const QStringList labels = repeaterTexts(g, "tickLabels");
    QCOMPARE(labels.size(), 11);
    QCOMPARE(labels.first(), QStringLiteral("20"));
    QCOMPARE(labels.last(), QStringLiteral("120"));

    // A step of 0 leaves the label values as they were.
    g->setProperty("labelStep", 0);
    QCOMPARE(g->property("tickmarkCount").toInt(), 0);
    g->setProperty("labelStep", 10);
    // Restoring the step must bring back labels for the present scale, ending at 120, not for the
    // one the dial started with.
    QCOMPARE(repeaterTexts(g, "tickLabels").last(), QStringLiteral("120"));
}

void TestRtPages::gaugePointerStopsAtTheEnds()
{
    QObject *g = create("import QtQuick\nCustomGauge { width: 300; value: 150 }\n");
    // 150 lies beyond the default maximum of 100, so the pointer rests at the end angle of 140
    // degrees, and -20 below rests at -140. The comparison is retried because the angle need not
    // have arrived when it is first read.
    QTRY_COMPARE(number(g, "valueAngle"), 140.0);
    QCOMPARE(g->property("isInverted").toInt(), 1);
    g->setProperty("value", -20);
    QTRY_COMPARE(number(g, "valueAngle"), -140.0);

    QObject *inverted = create("import QtQuick\nCustomGauge { width: 300; minAngle: 140; maxAngle: -140 }\n");
    // The sign tells which way the scale runs: 1 when the angles grow with the value, -1 when
    // minAngle is the larger one.
    QCOMPARE(inverted->property("isInverted").toInt(), -1);

    // The flat dial turns its needle past the end.
    QObject *v2 = create("import QtQuick\nCustomGaugeV2 { width: 300; height: 300 }\n");
    QVariant angle;
    QMetaObject::invokeMethod(v2, "angleOf", Q_RETURN_ARG(QVariant, angle), Q_ARG(QVariant, 150));
    // The scale spans 288 degrees from -144, so 150 of 0..100 gives -144 + 1.5 x 288 = 288: the
    // angle is not held at the end.
    QCOMPARE(angle.toDouble(), 144.0 + 144.0);
    // Minimum and maximum are now both 0. With no span to divide by, the angle falls back to the
    // start of the scale.
    v2->setProperty("maximumValue", 0);
    QMetaObject::invokeMethod(v2, "angleOf", Q_RETURN_ARG(QVariant, angle), Q_ARG(QVariant, 50));
    QCOMPARE(angle.toDouble(), -144.0);
}

void TestRtPages::negativeValuesCoverUpToZero()
{
    for (const char *c : {"CustomGauge", "CustomGaugeV2"}) {
        QObject *g = create(QByteArray("import QtQuick\n") + c +
                            " { width: 300; height: 300; minimumValue: -60; maximumValue: 60; labelStep: 20;"
                            " value: -30 }\n");
        // Asks the dial whether a scale value lies on the lit part, between 0 and the value shown.
        const auto covered = [g](double v) {
            QVariant r;
            QMetaObject::invokeMethod(g, "isCovered", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, v));
            return r.toBool();
        };
        // Only the first check is retried: it waits until the dial has reached -30. After that -20
        // and 0 lie between the value and zero, while -40 is past the value and 20 is on the other
        // side of zero.
        QTRY_VERIFY(covered(-30));
        QVERIFY(covered(-20));
        QVERIFY(covered(0));
        QVERIFY(!covered(-40));
        QVERIFY(!covered(20));
    }
}

// Reading RuxoIf in a binding is what makes the engine create the session; the item itself shows
// nothing.
static const QByteArray sessionQml =
    "import QtQuick\nimport Morvek.ruxo.ruxointerface 1.0\nItem { property var s: RuxoIf }\n";
static const QByteArray rtDataQml = "import QtQuick\nRtData { width: 500; height: 800; updateData: true }\n";

void TestRtPages::currentScaleFollowsTheConfiguration()
{
    create(sessionQml); // the session exists from here on
    // Set before the page is created, so the page takes its first scale from it. That first scale
    // is the bare limit, -62 to 62.
    mc()->updateParamDouble(QStringLiteral("l_current_max"), 62);
    QObject *page = create(rtDataQml);
    QVERIFY(page);
    QObject *current = page->findChild<QObject *>("currentGauge");
    QCOMPARE(number(current, "minimumValue"), -62.0);
    QCOMPARE(number(current, "maximumValue"), 62.0);
    QCOMPARE(number(current, "labelStep"), 20.0);

    // On an update of the configuration the limit is rounded up to a multiple of 5, so 62 becomes
    // 65.
    Q_EMIT mc()->updated();
    QCOMPARE(number(current, "minimumValue"), -65.0);
    QCOMPARE(number(current, "maximumValue"), 65.0);
    QCOMPARE(number(current, "labelStep"), 20.0);

    // Within 70 % the scale stays; below it shrinks.
    mc()->updateParamDouble(QStringLiteral("l_current_max"), 50);
    // 70 % of the present 65 is 45.5. A limit of 50 is above that and leaves the scale alone; the
    // 40 set next is below it and becomes the new scale, with a label step of 10 in place of 20.
    Q_EMIT mc()->updated();
    QCOMPARE(number(current, "maximumValue"), 65.0);
    mc()->updateParamDouble(QStringLiteral("l_current_max"), 40);
    Q_EMIT mc()->updated();
    QCOMPARE(number(current, "maximumValue"), 40.0);
    QCOMPARE(number(current, "labelStep"), 10.0);
}

void TestRtPages::erpmAndPowerScales_data()
{
    // The ERPM maximum is in thousands, the power maximum in watts. Each row starts from a new
    // page, whose dials begin at 100 and 10000, so an expected value equal to one of these means
    // that the dial was left as it was.
    QTest::addColumn<double>("vIn");
    QTest::addColumn<double>("flux");
    QTest::addColumn<double>("erpmMax");
    QTest::addColumn<double>("powerMax");

    // Power: min(48 x min(40, 60), 1500) = 1500, shown as 2000.
    QTest::newRow("48 V, 1500 W") << 48.0 << 0.006 << 45.0 << 2000.0;
    // The power limit still decides here: 50 x 40 = 2000 is cut to 1500, which is shown as 2000.
    // Only the ERPM scale differs from the 48 V row.
    QTest::newRow("50 V, 6 mWb") << 50.0 << 0.006 << 50.0 << 2000.0;
    // Next to the row above, the smaller flux linkage calls for a larger ERPM scale, and that is
    // no longer far enough from the default of 100 to replace it.
    QTest::newRow("50 V, 5 mWb stays") << 50.0 << 0.005 << 100.0 << 2000.0;
    // No usable scale: the default range, never infinite.
    QTest::newRow("flux 0") << 50.0 << 0.0 << 100.0 << 2000.0;
    // Without voltage neither scale can be worked out, so both dials keep their defaults. With
    // flux 0 only the ERPM dial does, since power does not depend on the flux.
    QTest::newRow("no voltage") << 0.0 << 0.006 << 100.0 << 10000.0;
}

void TestRtPages::erpmAndPowerScales()
{
    QFETCH(double, vIn);
    QFETCH(double, flux);
    QFETCH(double, erpmMax);
    QFETCH(double, powerMax);
    // mc() reaches the configuration through the session, so the session has to exist before the
    // limits are set.
    create(sessionQml);
    mc()->updateParamDouble(QStringLiteral("l_in_current_max"), 40);
    mc()->updateParamDouble(QStringLiteral("l_current_max"), 60);
    mc()->updateParamDouble(QStringLiteral("l_watt_max"), 1500);
    mc()->updateParamDouble(QStringLiteral("foc_motor_flux_linkage"), flux);
    QObject *page = create("import QtQuick\nRtData { width: 500; height: 800 }\n");
    page->setProperty("updateData", true); // after the clearing values of its creation

    MC_VALUES v;
    v.v_in = vIn;
    // Shown in thousands: 12000 reads 12.
    v.rpm = 12000;
    v.current_in = 10;
    emitValues(v);
    QObject *erpm = page->findChild<QObject *>("erpmGauge");
    QObject *power = page->findChild<QObject *>("powerGauge");
    QCOMPARE(number(erpm, "maximumValue"), erpmMax);
    // The ERPM scale is kept symmetric about 0, so that reverse has the same range.
    QCOMPARE(number(erpm, "minimumValue"), -erpmMax);
    QCOMPARE(number(erpm, "value"), 12.0);
    QCOMPARE(number(power, "maximumValue"), powerMax);
    // The power is the input current times the input voltage, for example 10 x 48 = 480 W.
    QCOMPARE(number(power, "value"), 10 * vIn);
}

void TestRtPages::motorTextsAndListening()
{
    QObject *page = create("import QtQuick\nRtData { width: 500; height: 800 }\n");
    // Until the first reply the text block carries the name of the connected port.
    QCOMPARE(text(page, "rtText1"), session()->getConnectedPortName());
    page->setProperty("updateData", true);
    MC_VALUES v;
    v.v_in = 48.456;
    v.current_in = -2.5;
    v.temp_mos = 40;
    // The nearest double to 55.555 lies just below it, so two decimals give 55.55, whereas 48.456
    // gives 48.46.
    v.temp_motor = 55.555;
    // Amp hours are shown in milliamp hours with one decimal: 1.23456 becomes 1234.6. Fields not
    // set here, such as the charged watt hours, show as zero.
    v.amp_hours = 1.23456;
    v.amp_hours_charged = 0.5;
    v.watt_hours = 10;
    v.tachometer_abs = 4242;
    v.fault_str = QStringLiteral("FAULT_CODE_NONE");
    v.current_motor = 21.5;
    v.duty_now = 0.25;
    emitValues(v);
    QCOMPARE(text(page, "rtText1"), QStringLiteral("Battery    : 48.46 V\nI Battery  : -2.50 A\n"
                                                   "Temp MOS   : 40.00 \u00B0C\nTemp Motor : 55.55 \u00B0C\n"
                                                   "Ah Draw    : 1234.6 mAh"));
    QCOMPARE(text(page, "rtText2"), QStringLiteral("Ah Charge  : 500.0 mAh\nWh Draw    : 10.00 Wh\n"
                                                   "Wh Charge  : 0.00 Wh\nABS Tacho  : 4242 Counts\n"
                                                   "Fault      : FAULT_CODE_NONE"));
    QCOMPARE(number(page->findChild<QObject *>("currentGauge"), "value"), 21.5);
    // The duty cycle arrives as a fraction and is shown in percent, 0.25 as 25.
    QCOMPARE(number(page->findChild<QObject *>("dutyGauge"), "value"), 25.0);

    // A page swiped away keeps its last figures.
    page->setProperty("updateData", false);
    // The same reply with another current: if the page were still listening, the gauge would leave
    // 21.5.
    v.current_motor = 99;
    emitValues(v);
    QCOMPARE(number(page->findChild<QObject *>("currentGauge"), "value"), 21.5);
}

void TestRtPages::speedPageFigures_data()
{
    QTest::addColumn<bool>("imperial");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("trip");

    // Speeds are in metres per second and the trip is in metres: 10 m/s is 36 km/h or 22.4 mph,
    // and 5000 m is 5.0 km or 3.1 mi. `negative` is the preference that decides whether reverse
    // keeps its minus sign.
    QTest::newRow("imperial") << true << true << 10.0 << "22"
                              << "mph"
                              << "3.1 mi";
    QTest::newRow("metric") << false << true << 10.0 << "36"
                            << "km/h"
                            << "5.0 km";
    QTest::newRow("reverse") << false << true << -10.0 << "-36"
                             << "km/h"
                             << "5.0 km";
    QTest::newRow("reverse as positive") << false << false << -10.0 << "36"
                                         << "km/h"
                                         << "5.0 km";
}

void TestRtPages::speedPageFigures()
{
    QFETCH(bool, imperial);
    QFETCH(bool, negative);
    QFETCH(double, speed);
    QFETCH(QString, figure);
    QFETCH(QString, unit);
    QFETCH(QString, trip);
    create(sessionQml);
    session()->preferences()->setUseImperialUnits(imperial);
    session()->preferences()->setSpeedGaugeUseNegativeValues(negative);
    // With GPS off the figure comes from the controller's reply, which the source text "Speed"
    // confirms below. The preferences are set before the page exists, so it starts with them.
    session()->preferences()->setSpeedDashUseGps(false);
    QObject *page = create("import QtQuick\nRtDataSpeed { width: 400; height: 700; updateData: true }\n");
    QCOMPARE(text(page, "speedText"), QStringLiteral("0"));

    SETUP_VALUES v;
    v.speed = speed;
    v.num_ruxos = 0; // one controller: its current counts whole
    // 82.5 % is shown as 83 %, and 50.26 V as 50.3 V.
    v.battery_level = 0.825;
    v.v_in = 50.26;
    v.tachometer_abs = 5000;
    // 25 hours and 61 seconds: the up-time is shown as a time of day, so the full day drops out
    // and 01:01:01 remains.
    v.uptime_ms = 25 * 3600 * 1000 + 61 * 1000;
    Q_EMIT session()->commands()->valuesSetupReceived(v, 0xFFFFFFFF);
    QCOMPARE(text(page, "speedText"), figure);
    QCOMPARE(text(page, "speedUnitText"), unit);
    QCOMPARE(text(page, "speedSourceText"), QStringLiteral("Speed"));
    QCOMPARE(page->findChild<QObject *>("batteryTile")->property("figure").toString(),
             QStringLiteral("83%  50.3 V"));
    QCOMPARE(page->findChild<QObject *>("tripTile")->property("figure").toString(), trip);
    QCOMPARE(page->findChild<QObject *>("uptimeTile")->property("figure").toString(),
             QStringLiteral("01:01:01"));
}

// In a window of its own: its dialog opens in the window.
static const QByteArray dashboardQml =
    "import QtQuick\nWindow { width: 500; height: 850\n"
    "    RtDataSetup { anchors.fill: parent; updateData: true; dialogParent: parent } }\n";

// An item of the scene by name, made by a repeater or not.
static QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    // Goes through the visual children, depth first. An item made by a repeater has its visual
    // parent in the scene but need not be a QObject child there, so findChild() can miss it.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The dashboard's settings are made on the first tap of their button, and
// what they choose reaches the dashboard they belong to.
void TestRtPages::dashboardSettingsMadeWhenFirstOpened_data()
{
    // The slot is the gauge's place on the dashboard, counted from 0. The kind has to differ from
    // what the slot shows at the start, which the test checks, or the change would prove nothing.
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("kind");

    QTest::newRow("top left") << 0 << "battery_voltage";
    QTest::newRow("top middle") << 1 << "erpm";
    QTest::newRow("bottom right") << 5 << "battery_wh";
}

void TestRtPages::dashboardSettingsMadeWhenFirstOpened()
{
    QFETCH(int, slot);
    QFETCH(QString, kind);
    create(sessionQml);
    Preferences *prefs = session()->preferences();
    // The choice is a preference that outlives this page, so it is put back at the end for the
    // tests that follow.
    const QStringList before = prefs->speedDashGauges();
    QObject *window = create(dashboardQml);
    QVERIFY(window);
    QObject *root = window->findChild<QObject *>("rtDataSetup");
    QVERIFY(root);
    QObject *gauge = root->findChild<QObject *>(QStringLiteral("slotGauge%1").arg(slot));
    QVERIFY(gauge && gauge->property("kind").toString() != kind);
    // Nothing of the dialog exists before the first tap of the button.
    QVERIFY(!root->findChild<QObject *>("dashSettingsDialog"));

    QObject *button = root->findChild<QObject *>("dashSettingsButton");
    QObject *dialog = nullptr;
    // Two rounds: the first opens the dialog and closes it without a change, the second must find
    // the very same dialog, then picks another kind and accepts.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QObject *opened = root->findChild<QObject *>("dashSettingsDialog");
        QVERIFY(opened);
        QTRY_VERIFY(opened->property("visible").toBool());
        if (!dialog)
            dialog = opened;
        QCOMPARE(opened, dialog);
        // The pickers show the dashboard's own choice.
        QQuickItem *picker = itemNamed(dialog->property("contentItem").value<QQuickItem *>(),
                                       QStringLiteral("smallGaugePicker%1").arg(slot));
        QVERIFY(picker);
        // The picker's index is a position in SpeedDash::kinds(), so its entries must keep the
        // order of that list.
        QCOMPARE(picker->property("currentIndex").toInt(),
                 SpeedDash::kinds().indexOf(gauge->property("kind").toString()));
        if (i == 0) {
            QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
            // Waits until the dialog is really gone, so that the next tap opens it again rather
            // than finding it still on show.
            QTRY_VERIFY(!dialog->property("visible").toBool());
            continue;
        }
        picker->setProperty("currentIndex", SpeedDash::kinds().indexOf(kind));
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    }
    // Accepting stores the choice in the preferences, and the dashboard's gauge then takes it from
    // there.
    QCOMPARE(prefs->speedDashGauges().value(slot), kind);
    QTRY_COMPARE(gauge->property("kind").toString(), kind);
    prefs->setSpeedDashGauges(before);
    // Checked while the window and its dialog still exist; cleanup() checks again once they are
    // destroyed.
    QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join(u'\n')));
}

// Odometer, trip and up-time change their texts: the three texts stay the
// same items (they were made anew with each figure).
void TestRtPages::dashboardFiguresKeepTheirTexts()
{
    create(sessionQml);
    session()->preferences()->setSpeedDashUseGps(false);
    auto *window = qobject_cast<QQuickWindow *>(create(dashboardQml));
    QVERIFY(window);
    QQuickItem *root = window->contentItem();
    const char *names[] = {"odometerText", "tripText", "uptimeText"};
    // A QPointer turns null when its item is destroyed, so a replaced text shows up without
    // touching freed memory.
    QList<QPointer<QQuickItem>> texts;
    for (const char *name : names) {
        texts << itemNamed(root, QLatin1String(name));
        QVERIFY2(texts.last(), name);
    }
    SETUP_VALUES v;
    v.num_ruxos = 0;
    v.v_in = 50;
    // Just over a minute, just over an hour, and one second more: the up-time text differs each
    // time, the last time only in its seconds.
    for (int second : {61, 3661, 3662}) {
        v.uptime_ms = second * 1000;
        v.tachometer_abs = second * 10;
        Q_EMIT session()->commands()->valuesSetupReceived(v, 0xFFFFFFFF);
        // Items dropped with deleteLater() would otherwise live on until control returns to the
        // event loop, and the pointers would not yet be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int i = 0; i < texts.size(); ++i) {
            QVERIFY2(texts.at(i), names[i]);
            // The name is looked up afresh, because an old item could still be alive while a new
            // one stands in the scene.
            QCOMPARE(itemNamed(root, QLatin1String(names[i])), texts.at(i).data());
        }
        QCOMPARE(texts.at(2)->property("text").toString(), SpeedDash::clockText(second));
    }
}

// Whether any part of `rect` lies within the disc about `centre`.
static bool touchesDisc(const QPointF &centre, double radius, const QRectF &rect)
{
    // Clamping the centre to the rectangle gives the rectangle's nearest point. For a disc of
    // radius 10 about (0, 0) and a rectangle starting at (6, 6), that point is 8.5 away, so they
    // touch. A centre inside the rectangle gives distance 0, and a rectangle that just meets the
    // rim counts as clear.
    const double x = std::clamp(centre.x(), rect.left(), rect.right());
    const double y = std::clamp(centre.y(), rect.top(), rect.bottom());
    return std::hypot(x - centre.x(), y - centre.y()) < radius;
}

// The gauge labels of a page that lie on another gauge's dial or under one
// of `covers` (items laid over the gauges), as "gauge label under what";
// none when every label reads clear.
static QStringList labelsCovered(QQuickItem *root, const QList<QQuickItem *> &covers)
{
    // Gathers the visible dials of the whole scene first, since every label has to be compared
    // with all other dials, wherever they stand in the item tree.
    QList<GaugeDial *> dials;
    QList<QQuickItem *> items{root};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (auto *dial = qobject_cast<GaugeDial *>(item); dial && item->isVisible())
            dials.append(dial);
        items.append(item->childItems());
    }
    const auto nameOf = [](QQuickItem *gauge) {
        return gauge->objectName().isEmpty() ? gauge->property("typeText").toString() : gauge->objectName();
    };
    QStringList covered;
    for (GaugeDial *dial : std::as_const(dials)) {
        const QStringList texts = dial->property("labelTexts").toStringList();
        const QList<QRectF> boxes = dial->labelBoxes();
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            // Labels, dials and covers have different parents, so everything is compared in scene
            // coordinates.
            const QRectF box = dial->mapRectToScene(boxes.at(i));
            // Boxes and texts are matched by index; value() gives an empty text rather than
            // failing if there are fewer texts than boxes.
            const QString label = nameOf(dial->parentItem()) + QLatin1Char(' ') + texts.value(i);
            for (GaugeDial *other : std::as_const(dials)) {
                const QRectF disc = other->mapRectToScene(QRectF(0, 0, other->width(), other->height()));
                // A dial's own labels lie on it by design, so it is left out. The disc takes half
                // the dial's width as its radius, which suits square dials only.
                if (other != dial && touchesDisc(disc.center(), disc.width() / 2, box))
                    covered << label + QStringLiteral(" under ") + nameOf(other->parentItem());
            }
            for (QQuickItem *cover : covers) {
                if (cover->isVisible() && cover->mapRectToScene(cover->boundingRect()).intersects(box))
                    covered << label + QStringLiteral(" under ") + cover->metaObject()->className() +
                                   QLatin1Char(' ') + cover->objectName();
            }
        }
    }
    return covered;
}

void TestRtPages::gaugeLabelsStayClear_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("vIn");
    for (const char *page : {"RtDataSetup", "RtData"}) {
        for (const QSize size : AppWindowProbe::windowSizes()) {
            // At rest the scales the configuration gives; at 66 V larger
            // speed and power scales, with labels of other widths.
            for (double vIn : {0.0, 66.0})
                QTest::addRow("%s %dx%d %g V", page, size.width(), size.height(), vIn)
                    << QByteArray(page) << size << vIn;
        }
    }
}

// No scale label of the realtime pages hides under another dial or the
// speed dial's icon and button, whatever the window's shape and the scales.
void TestRtPages::gaugeLabelsStayClear()
{
    QFETCH(QByteArray, page);
    QFETCH(QSize, size);
    QFETCH(double, vIn);
    create(sessionQml);
    auto *window = qobject_cast<QQuickWindow *>(
        create("import QtQuick\nWindow { color: 'black'\n    " + page +
               " { objectName: 'page'; anchors.fill: parent; updateData: true } }\n"));
    QVERIFY(window);
    window->resize(size);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    SETUP_VALUES setup;
    setup.num_ruxos = 0;
    setup.v_in = vIn;
    // The dashboard takes its figures from the setup values and the motor page from the motor
    // values; sending both serves either row.
    Q_EMIT session()->commands()->valuesSetupReceived(setup, 0xFFFFFFFF);
    MC_VALUES values;
    values.v_in = vIn;
    emitValues(values);
    // Pictures and buttons laid over the gauges (the speed dial's icon and
    // settings button).
    QList<QQuickItem *> covers;
    for (QQuickItem *item : window->findChildren<QQuickItem *>()) {
        // Matched by class name, as the classes behind Image and the buttons have no public
        // headers.
        if (item->inherits("QQuickImage") || item->inherits("QQuickAbstractButton"))
            covers << item;
    }
    // The window system may apply the size later than resize() returns; boxes measured before that
    // would belong to the old layout.
    QTRY_COMPARE(window->contentItem()->size(), QSizeF(size));
    window->grabWindow(); // laid out
    const QStringList covered = labelsCovered(window->contentItem(), covers);
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QStringLiteral(", "))));
}

void TestRtPages::imuTextInDegrees()
{
    QObject *page = create("import QtQuick\nRtDataIMU { width: 500 }\n");
    // Before any reading the figures have two decimals, afterwards three.
    QCOMPARE(text(page, "imuColumn1"), QStringLiteral("Roll   : 0.00\nAcc X  : 0.00\nGyro X : 0.00"));
    IMU_VALUES v;
    // The angles come in radians and are shown in degrees: half of pi is 90.000, and -0.5 is
    // -28.648. Acceleration and rotation rates are shown as they come.
    v.roll = M_PI / 2;
    v.pitch = -0.5;
    v.accZ = 9.81;
    v.gyroY = 1.5;
    QMetaObject::invokeMethod(page, "updateText", Q_ARG(QVariant, QVariant::fromValue(v)));
    QCOMPARE(text(page, "imuColumn1"), QStringLiteral("Roll   : 90.000\nAcc X  : 0.000\nGyro X : 0.000"));
    QCOMPARE(text(page, "imuColumn2"), QStringLiteral("Pitch  : -28.648\nAcc Y  : 0.000\nGyro Y : 1.500"));
    QCOMPARE(text(page, "imuColumn3"), QStringLiteral("Yaw    : 0.000\nAcc Z  : 9.810\nGyro Z : 0.000"));
}

void TestRtPages::startPageNetworkPanel_data()
{
    QTest::addColumn<QVariantMap>("status");
    QTest::addColumn<QStringList>("lines");

    // Mode 5 has no name, so the panel shows "?" for it. Without a modem the text ends after three
    // lines, whatever the other keys would say.
    QTest::newRow("no modem, odd wifi mode")
        << QVariantMap{{"wifiMode", 5}, {"wifiUp", false}, {"modem", false}}
        << QStringList{"WiFi: ?, not connected", "Hub: " + Commands::hubText({}),
                       "Cellular: none on this board"};
    // With a modem four more lines follow, seven in all. The signal quality of -11.25 is rounded
    // away from zero to -11.3.
    QTest::newRow("modem with signal") << QVariantMap{{"wifiMode", 1},
                                                      {"wifiUp", true},
                                                      {"wifiIp", "10.0.0.5"},
                                                      {"modem", true},
                                                      {"modemState", "registered"},
                                                      {"operator", "Net"},
                                                      {"access", "LTE"},
                                                      {"rsrp", -95},
                                                      {"rsrq", -11.25},
                                                      {"dataUp", true},
                                                      {"onlineSeconds", 30},
                                                      {"connects", 2},
                                                      {"drops", 1},
                                                      {"gnss", true},
                                                      {"gnssOn", true},
                                                      {"gnssFixes", 7},
                                                      {"gnssAgeSeconds", 3}}
                                       << QStringList{"WiFi: station, connected 10.0.0.5",
                                                      "Hub: ",
                                                      "Cellular: registered",
                                                      "Network: Net LTE",
                                                      "Signal: -95 dBm RSRP, -11.3 dB RSRQ",
                                                      "Data: up, 30 s; 2 connects, 1 drops",
                                                      "GNSS: on, 7 fixes, last 3 s ago"};
}

void TestRtPages::startPageNetworkPanel()
{
    QFETCH(QVariantMap, status);
    QFETCH(QStringList, lines);
    QObject *page = create("import QtQuick\nStartPage { width: 500; height: 900 }\n");
    QVERIFY(page);
    QObject *box = page->findChild<QObject *>("networkBox");
    // The panel stays hidden until a status has arrived.
    QVERIFY(!box->property("visible").toBool());
    Q_EMIT session()->commands()->netStatusRx(status);
    QVERIFY(box->property("visible").toBool());
    QStringList shown = text(page, "networkText").split(QLatin1Char('\n'));
    // The hub line is the command layer's own text.
    QCOMPARE(shown.size(), lines.size());
    // Both hub lines are cut to their five characters "Hub: ", so the wording after it is free to
    // change. The size check above makes sure that index 1 exists.
    shown[1] = shown[1].left(5);
    lines[1] = lines[1].left(5);
    QCOMPARE(shown, lines);
}

void TestRtPages::startPageConnectButtonFollowsTheLink()
{
    QObject *page = create("import QtQuick\nStartPage { width: 500; height: 900 }\n");
    QObject *button = page->findChild<QObject *>("startConnectButton");
    QCOMPARE(button->property("buttonText").toString(), QStringLiteral("Connect"));
    QVERIFY(button->property("imageSrc").toString().endsWith(QStringLiteral("icons/Connected-96.png")));
    // The signal is declared in QML and has no C++ member to point to, so the spy takes it by its
    // signature.
    QSignalSpy requested(page, SIGNAL(requestConnect()));
    QMetaObject::invokeMethod(button, "clicked");
    QCOMPARE(requested.size(), 1);

    // The smallest status that brings the panel up, so that its hiding afterwards can be seen.
    Q_EMIT session()->commands()->netStatusRx({{"modem", false}});
    QVERIFY(page->findChild<QObject *>("networkBox")->property("visible").toBool());
    Q_EMIT session()->portConnectedChanged(); // still no link: the panel hides
    QVERIFY(!page->findChild<QObject *>("networkBox")->property("visible").toBool());
    QCOMPARE(button->property("buttonText").toString(), QStringLiteral("Connect"));
}

int main(int argc, char **argv)
{
    // Made first and therefore destroyed last, after the test object and the application.
    TestHome home(QStringLiteral("tst_rtpages"));
    ZtAppStyle::initIdentity();
    ZtAppStyle::initColors(true);
    ZtApp::registerTypes();
    QApplication app(argc, argv);
    // Fonts can only be loaded once the application object exists, so this comes after it, unlike
    // the calls above.
    ZtAppStyle::registerFonts();
    // Declared after the application, so the engine and the session interface it owns are gone
    // before the application is.
    TestRtPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rtpages.moc"
