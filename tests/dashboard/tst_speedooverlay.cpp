// The speedometer model against a session with the newest motor
// configuration: its texts, the speed and power scales, the temperature it
// picks, the colour ramps and the style settings. Values arrive as the
// command layer's setup-values replies.

#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "dashboard/speedooverlay.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

// Drives a fresh SpeedoOverlay in each test and checks what it would show. init() builds a session
// with neutral limits and attaches the model to it. A test then adjusts limits with set(), feeds
// either a whole reply through receive() or finished figures through the model's own setters, and
// reads back texts, fills and colours. Limits and ratings go in before the reply, because the
// expected fill is worked out from both. Slots ending in _data hold the tables for the test of the
// same name.
class TestSpeedoOverlay : public QObject
{
    Q_OBJECT

    RuxoInterface *mRuxo = nullptr;
    // Built in init() with mRuxo as constructor argument; cleanup() deletes just the session, so
    // use this pointer only between those two calls.
    SpeedoOverlay *mSpeedo = nullptr;

    // Writes one motor setting by its text name, choosing the integer or the floating-point setter
    // by the parameter's own type. A failed check leaves this helper, not the calling test, but
    // the test is still recorded as failed.
    void set(const char *name, double value)
    {
        ConfigParams *mc = mRuxo->mcConfig();
        const QString key = QLatin1String(name);
        // A misspelt or renamed parameter stops here and is reported by name, instead of leaving a
        // limit unset and giving a puzzling fill later.
        QVERIFY2(mc->hasParam(key), name);
        if (mc->isParamInt(key))
            mc->updateParamInt(key, int(value));
        else
            mc->updateParamDouble(key, value);
        QCOMPARE(mc->getParamDouble(key), value);
    }
    // Emits the command layer's signal directly, so no board or link is needed. The tests read the
    // model on the next line and thus count on the reply being handled before this returns.
    void receive(const SETUP_VALUES &v) { Q_EMIT mRuxo->commands()->valuesSetupReceived(v, 0xFFFFFFFF); }
    // Baseline reply of a board at rest. The 50 V make power easy to follow: 20 A is 1000 W. Both
    // temperatures are 30, well under the limits from init(). Duty and speed are left at their
    // defaults, which fullDutyEstimate() counts on to give an empty scale.
    static SETUP_VALUES standing()
    {
        SETUP_VALUES v;
        v.num_ruxos = 1;
        v.v_in = 50;
        v.battery_level = 0.5;
        v.temp_mos = 30;
        v.temp_motor = 30;
        v.fault_str = QStringLiteral("FAULT_CODE_NONE");
        return v;
    }
    // Fill of one metric as the model hands it out. An unknown metric gives -1 rather than 0, as
    // metricsAndFaults() checks, so 0 means an empty scale.
    double metricFill(const char *metric) const
    {
        return mSpeedo->metric(QLatin1String(metric)).value(QStringLiteral("fill")).toDouble();
    }
    // Text from the metric map, which for power is the compact form; power() returns the longer
    // one.
    QString text(const char *metric) const
    {
        return mSpeedo->metric(QLatin1String(metric)).value(QStringLiteral("text")).toString();
    }
    // Allows each channel to be off by one, since blending two colours may round either way, but
    // requires full opacity.
    static void compareColor(const QColor &actual, const char *expected)
    {
        const QColor want = QColor::fromString(QLatin1String(expected));
        const bool near = std::abs(actual.red() - want.red()) <= 1 &&
                          std::abs(actual.green() - want.green()) <= 1 &&
                          std::abs(actual.blue() - want.blue()) <= 1;
        QVERIFY2(near, qPrintable(actual.name() + QStringLiteral(" != ") + want.name()));
        QCOMPARE(actual.alpha(), 255);
    }

private Q_SLOTS:
    // Runs before each test and each table row, so no row sees the limits or ratings of the one
    // before.
    void init()
    {
        // Settings outlive the session object, so a rating stored by an earlier powerScale() row
        // has to be removed here.
        QSettings().remove(QStringLiteral("simpleDash/ratings"));
        mRuxo = new RuxoInterface;
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->preferences()->setUseImperialUnits(false);
        mRuxo->preferences()->setSpeedDashUseGps(false);
        // No limit of its own unless a case sets one.
        set("l_in_current_max", 0);
        set("l_watt_max", 0);
        set("foc_fw_current_max", 0);
        set("l_max_erpm", 0);
        set("l_max_duty", 0.95);
        set("l_temp_fet_start", 80);
        set("l_temp_motor_start", 100);
        mSpeedo = new SpeedoOverlay(mRuxo);
        mSpeedo->setRuxo(mRuxo);
    }
    void cleanup()
    {
        // mSpeedo is not deleted here; the next init() replaces the pointer.
        delete mRuxo;
        mRuxo = nullptr;
    }

    // Both forms pick their unit from the rounded value. The full text changes to kW at 10000 W,
    // so 9999.4 stays "9999 W" while 9999.6 becomes "10.0 kW". The compact text changes at 1000 W,
    // so 999.6 is already "1.0kW". The sign is kept, and a value that is not finite counts as 0.
    void powerTexts_data()
    {
        QTest::addColumn<double>("watts");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("compact");
        QTest::newRow("below 10 kW") << 9999.4 << "9999 W"
                                     << "10.0kW";
        QTest::newRow("rounds to 10 kW") << 9999.6 << "10.0 kW"
                                         << "10.0kW";
        QTest::newRow("regen") << -350.0 << "-350 W"
                               << "-350W";
        QTest::newRow("rounds to 1 kW") << 999.6 << "1000 W"
                                        << "1.0kW";
        QTest::newRow("below 1 kW") << 850.0 << "850 W"
                                    << "850W";
        QTest::newRow("not finite") << std::numeric_limits<double>::quiet_NaN() << "0 W"
                                    << "0W";
    }
    void powerTexts()
    {
        QFETCH(double, watts);
        QFETCH(QString, full);
        QFETCH(QString, compact);
        mSpeedo->setFigures(0, watts, 0.5);
        QCOMPARE(mSpeedo->power(), full);
        QCOMPARE(text("power"), compact);
    }

    // Speed is shown as a rounded magnitude, so -36.4 reads 36. The battery share is held between
    // 0 and 1 before it becomes a percentage: -0.1 reads 0%. An infinite speed reads 0.
    void batteryAndSpeedTexts()
    {
        mSpeedo->setFigures(-36.4, 0, 1.004);
        QCOMPARE(mSpeedo->battery(), QStringLiteral("100%"));
        QCOMPARE(mSpeedo->speed(), QStringLiteral("36"));
        QCOMPARE(mSpeedo->unit(), QStringLiteral("km/h"));
        mSpeedo->setFigures(std::numeric_limits<double>::infinity(), 0, -0.1);
        QCOMPARE(mSpeedo->battery(), QStringLiteral("0%"));
        QCOMPARE(mSpeedo->speed(), QStringLiteral("0"));

        // The figures are set again after the switch, still in km/h: 100 km/h is 62.1 mph and
        // reads 62.
        mRuxo->preferences()->setUseImperialUnits(true);
        mSpeedo->setFigures(100, 0, 0.5);
        QCOMPARE(mSpeedo->speed(), QStringLiteral("62"));
        QCOMPARE(mSpeedo->unit(), QStringLiteral("mph"));
        // A new session is read in the unit it uses.
        SpeedoOverlay other;
        // This model has received no figures yet, so the unit must come from attaching the session
        // alone.
        other.setRuxo(mRuxo);
        QCOMPARE(other.unit(), QStringLiteral("mph"));
    }

    // One reply: the load state first, then the figures.
    void replyOrderAndFigures()
    {
        QSignalSpy edge(mSpeedo, &SpeedoOverlay::edgeChanged);
        // Both signals append to one list, because separate spies would count them but lose their
        // order relative to each other.
        QStringList order;
        connect(mSpeedo, &SpeedoOverlay::edgeChanged, this, [&] { order << QStringLiteral("edge"); });
        connect(mSpeedo, &SpeedoOverlay::figuresChanged, this, [&] { order << QStringLiteral("figures"); });
        SETUP_VALUES v = standing();
        v.speed = -10; // m/s, backwards
        v.current_in = 20;
        receive(v);
        // A single reply raises edgeChanged twice, once on each side of figuresChanged, so a
        // listener must cope with the edge being announced before the new figures.
        QCOMPARE(order, (QStringList{"edge", "figures", "edge"}));
        // 10 m/s times 3.6 is 36 km/h with the direction dropped; the power below is 20 A at 50 V.
        QCOMPARE(mSpeedo->speed(), QStringLiteral("36"));
        QCOMPARE(mSpeedo->power(), QStringLiteral("1000 W"));
        QCOMPARE(mSpeedo->battery(), QStringLiteral("50%"));

        // A model without a session ignores replies; one let go hears no more.
        mSpeedo->setRuxo(nullptr);
        // Cleared after detaching, so that anything signalled by setRuxo(nullptr) itself does not
        // count as a reaction to the reply.
        order.clear();
        receive(v);
        QVERIFY(order.isEmpty());
    }

    // Duty or ERPM at the threshold leave the estimate unset; past it the
    // first sample is taken as it is and later ones are smoothed.
    void fullDutyEstimate()
    {
        // The estimate is the ERPM the motor would reach at full duty, |rpm| / |duty|. Duty must
        // exceed 0.15 and ERPM must exceed 500 for a sample to count; until one does, the value is
        // -1. Each half of the condition is tried alone, with the other value well past its
        // threshold.
        SETUP_VALUES v = standing();
        v.duty_now = 0.15;
        v.rpm = 5000;
        receive(v);
        QCOMPARE(mSpeedo->fullDutyErpm(), -1.0);
        v.duty_now = 0.5;
        v.rpm = 500;
        receive(v);
        QCOMPARE(mSpeedo->fullDutyErpm(), -1.0);
        // Without an estimate the duty fills the scale: 0.5 of 0.95.
        mSpeedo->setFillBy(QStringLiteral("speed"));
        // No reply arrives after setFillBy(), so the model must work out the new fill from the
        // figures it already holds, here about 0.526.
        QCOMPARE(mSpeedo->edgeFill(), 0.5 / 0.95);
        // Standing, no estimate, no field weakening: fill 0, nominal 1.
        receive(standing());
        QCOMPARE(mSpeedo->edgeFill(), 0.0);
        QCOMPARE(mSpeedo->edgeNominal(), 1.0);

        // Reverse running gives the same estimate: 10000 / 0.5 is 20000. Being the first sample,
        // it is taken whole.
        v.duty_now = -0.5;
        v.rpm = -10000;
        receive(v);
        QCOMPARE(mSpeedo->fullDutyErpm(), 20000.0);
        // full = 0.95 x 20000 = 19000
        QVERIFY(std::abs(mSpeedo->edgeFill() - 10000.0 / 19000.0) < 1e-9);
        v.duty_now = 0.5;
        v.rpm = 12000; // sample 24000
        receive(v);
        // A later sample moves the estimate by a twentieth of the difference: 20000 + 0.05 x
        // (24000 - 20000) = 20200. Every further receive(v) below moves it again, which is why the
        // last part reads the estimate anew instead of using a fixed number.
        QCOMPARE(mSpeedo->fullDutyErpm(), 20200.0);

        // A top ERPM below the full scale caps it; 0 or below does not.
        set("l_max_erpm", 15000);
        receive(v);
        // The estimate alone would give a full scale above 19000, so the lower 15000 wins and the
        // fill is 0.8.
        QCOMPARE(mSpeedo->edgeFill(), 12000.0 / 15000.0);
        set("l_max_erpm", -1);
        receive(v);
        QVERIFY(mSpeedo->edgeFill() < 12000.0 / 15000.0);

        // Field weakening from 0.8 duty: 1.25 headroom, nominal at its start.
        set("foc_fw_current_max", 30);
        set("foc_fw_duty_start", 0.8);
        receive(v);
        const double est = mSpeedo->fullDutyErpm();
        const double full = 1.25 * 0.95 * est;
        // The estimate cancels out, leaving 0.8 / (1.25 x 0.95), about 0.674, whatever the
        // smoothing has reached.
        QVERIFY(std::abs(mSpeedo->edgeNominal() - 0.8 * est / full) < 1e-9);
        QVERIFY(std::abs(mSpeedo->edgeFill() - 12000.0 / full) < 1e-9);
    }

    // The full scale is the configured input limit when there is one: 40 A x 50 V = 2000 W,
    // lowered to the watt limit if that is smaller. With just a rating, the rating sits at three
    // quarters of the scale, so 1500 W gives 2000 W. With both, nominal is rating over limit, 1000
    // / 2000 = 0.5. With neither, the fill stays 0.
    void powerScale_data()
    {
        QTest::addColumn<double>("inCurrentMax");
        QTest::addColumn<double>("wattMax");
        QTest::addColumn<QString>("ratings");
        QTest::addColumn<double>("currentIn");
        QTest::addColumn<double>("fill");
        QTest::addColumn<double>("nominal");
        // 50 V throughout, one controller.
        QTest::newRow("nothing known") << 0.0 << 0.0 << QString() << 10.0 << 0.0 << 0.75;
        QTest::newRow("rating only") << 0.0 << 0.0 << "{\"powerW\":1500}" << 20.0 << 0.5 << 0.75;
        QTest::newRow("input current") << 40.0 << 0.0 << QString() << 10.0 << 0.25 << 0.75;
        QTest::newRow("watt limit caps") << 40.0 << 1000.0 << QString() << 10.0 << 0.5 << 0.75;
        QTest::newRow("rating within limit") << 40.0 << 0.0 << "{\"powerW\":1000}" << 10.0 << 0.25 << 0.5;
        QTest::newRow("regen") << 40.0 << 0.0 << QString() << -7.0 << 0.0 << 0.75;
        // An unusable rating, whether a wrong type or broken JSON, counts as no rating at all and
        // leaves the fill at 0.
        QTest::newRow("rating not a number") << 0.0 << 0.0 << "{\"powerW\":\"big\"}" << 20.0 << 0.0 << 0.75;
        QTest::newRow("ratings not JSON") << 0.0 << 0.0 << "powerW=1500" << 20.0 << 0.0 << 0.75;
    }
    void powerScale()
    {
        QFETCH(double, inCurrentMax);
        QFETCH(double, wattMax);
        QFETCH(QString, ratings);
        QFETCH(double, currentIn);
        QFETCH(double, fill);
        QFETCH(double, nominal);
        set("l_in_current_max", inCurrentMax);
        set("l_watt_max", wattMax);
        // A null text means no stored rating; init() has already removed the key, so nothing is
        // written.
        if (!ratings.isNull())
            QSettings().setValue(QStringLiteral("simpleDash/ratings"), ratings);
        // The model reads the ratings only when asked.
        QCOMPARE(mSpeedo->ratedPowerW(), 0.0);
        // Reloading comes before the reply, so the rating is in place when the power is put on the
        // scale.
        mSpeedo->reloadRatings();
        SETUP_VALUES v = standing();
        v.current_in = currentIn;
        receive(v);
        QCOMPARE(mSpeedo->edgeFill(), fill);
        QCOMPARE(mSpeedo->edgeNominal(), nominal);
        QCOMPARE(metricFill("power"), fill);
        // Regeneration leaves the scale empty, but the text still shows it with its sign: -7 A x
        // 50 V.
        if (currentIn < 0)
            QCOMPARE(mSpeedo->power(), QStringLiteral("-350 W"));
    }

    // Two controllers double the configured limits.
    void powerScaleCountsControllers()
    {
        set("l_in_current_max", 40);
        // 40 A x 50 V is 2000 W against 2 x 40 A x 50 V = 4000 W. Counting one controller would
        // give a full scale instead of half.
        SETUP_VALUES v = standing();
        v.num_ruxos = 2;
        v.current_in = 40;
        receive(v);
        QCOMPARE(metricFill("power"), 0.5);
    }

    // Temperatures are compared as shares of their own limits, not in degrees: 40/80 and 50/100
    // are both 0.5, and a tie goes to the controller. The motor source falls back to the
    // controller when the reading is implausible (-60) or the sensor is disabled. Above the limit
    // the fill stops at 1, while the text keeps the real value. An unknown source acts as
    // combined.
    void temperaturePick_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("mos");
        QTest::addColumn<double>("motor");
        QTest::addColumn<bool>("sensorDisabled");
        QTest::addColumn<QString>("part");
        QTest::addColumn<double>("fill");
        QTest::addColumn<QString>("text");
        // Limits 80 (controller) and 100 (motor).
        QTest::newRow("combined, motor hotter") << "combined" << 40.0 << 60.0 << false << "M" << 0.6 << "60°";
        QTest::newRow("combined, equal shares") << "combined" << 40.0 << 50.0 << false << "C" << 0.5 << "40°";
        QTest::newRow("controller only") << "controller" << 40.0 << 90.0 << false << "C" << 0.5 << "40°";
        QTest::newRow("motor") << "motor" << 70.0 << 30.0 << false << "M" << 0.3 << "30°";
        QTest::newRow("motor unplugged") << "motor" << 40.0 << -60.0 << false << "C" << 0.5 << "40°";
        QTest::newRow("sensor disabled") << "motor" << 40.0 << 90.0 << true << "C" << 0.5 << "40°";
        QTest::newRow("over the limit") << "controller" << 100.4 << 0.0 << false << "C" << 1.0 << "100°";
        QTest::newRow("unknown source") << "ambient" << 40.0 << 90.0 << false << "M" << 0.9 << "90°";
    }
    void temperaturePick()
    {
        QFETCH(QString, source);
        QFETCH(double, mos);
        QFETCH(double, motor);
        QFETCH(bool, sensorDisabled);
        QFETCH(QString, part);
        QFETCH(double, fill);
        QFETCH(QString, text);
        const QString sensor = QStringLiteral("m_motor_temp_sens_type");
        ConfigParams *mc = mRuxo->mcConfig();
        QVERIFY(mc->hasParam(sensor));
        // The index is looked up by name, so the test does not depend on the order of the choices
        // in the configuration.
        const int disabled = mc->getParamEnumNames(sensor).indexOf(QStringLiteral("Disabled"));
        QVERIFY(disabled >= 0);
        // Any choice other than the disabled one will do for a working sensor: index 0, or 1 if 0
        // happens to be the disabled one.
        mc->updateParamEnum(sensor, sensorDisabled ? disabled : (disabled == 0 ? 1 : 0));
        mSpeedo->setTempSource(source);
        SETUP_VALUES v = standing();
        v.temp_mos = mos;
        v.temp_motor = motor;
        receive(v);
        const QVariantMap m = mSpeedo->metric(QStringLiteral("temp"));
        QCOMPARE(m.value("part").toString(), part);
        QVERIFY2(std::abs(m.value("fill").toDouble() - fill) < 1e-9, qPrintable(m.value("fill").toString()));
        QCOMPARE(m.value("text").toString(), text);
    }

    void metricsAndFaults()
    {
        SETUP_VALUES v = standing();
        // The text field still says there is no fault, so the flag has to follow the code.
        v.fault_code = FAULT_CODE_OVER_TEMP_FET;
        v.battery_level = 0.1;
        receive(v);
        QVERIFY(mSpeedo->edgeFault());
        QCOMPARE(mSpeedo->edgeBattery(), 0.1);
        compareColor(mSpeedo->edgeBatteryColor(), "#ff120a");
        const QVariantMap all = mSpeedo->metrics();
        // QVariantMap keeps its keys sorted, so this list is alphabetical and also proves that no
        // further metric is present.
        QCOMPARE(all.keys(), (QStringList{"battery", "power", "speed", "temp"}));
        QCOMPARE(all.value("battery").toMap().value("text").toString(), QStringLiteral("10%"));

        // An unknown name yields a recognisable blank: fill -1, no text and an invalid colour.
        const QVariantMap range = mSpeedo->metric(QStringLiteral("range"));
        QCOMPARE(range.value("fill").toDouble(), -1.0);
        QCOMPARE(range.value("text").toString(), QString());
        QVERIFY(!range.value("color").value<QColor>().isValid());
    }

    // The load ramp depends on nominal: 0.375 is half of 0.75, and 0.875 is halfway from 0.75 to
    // the end. Battery and temperature ignore that column. Night changes the colours of both load
    // and battery, and a battery share that is not finite is coloured like a low one.
    void colours_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("f");
        QTest::addColumn<double>("nominal");
        QTest::addColumn<bool>("night");
        QTest::addColumn<QString>("color");
        QTest::newRow("load amber") << "load" << 0.375 << 0.75 << false << "#ff8514";
        QTest::newRow("load past nominal") << "load" << 0.875 << 0.75 << false << "#b814ac";
        QTest::newRow("load idle") << "load" << 0.0 << 0.75 << false << "#fff2e0";
        QTest::newRow("load full purple") << "load" << 1.0 << 0.75 << false << "#9414ff";
        QTest::newRow("night load") << "load" << 0.3 << 0.75 << true << "#d40e08";
        QTest::newRow("battery low, day") << "battery" << 0.1 << 0.0 << false << "#ff120a";
        QTest::newRow("battery low, night") << "battery" << 0.1 << 0.0 << true << "#ff2a1a";
        QTest::newRow("battery full, day") << "battery" << 1.0 << 0.0 << false << "#4ddb52";
        QTest::newRow("battery not finite") << "battery" << std::nan("") << 0.0 << false << "#ff120a";
        QTest::newRow("temp quarter") << "temp" << 0.25 << 0.0 << false << "#a6c936";
        QTest::newRow("temp hot") << "temp" << 1.0 << 0.0 << false << "#ff120a";
    }
    void colours()
    {
        QFETCH(QString, kind);
        QFETCH(double, f);
        QFETCH(double, nominal);
        QFETCH(bool, night);
        QFETCH(QString, color);
        QColor c;
        if (kind == QLatin1String("load"))
            c = SpeedoOverlay::loadColor(f, nominal, night);
        else if (kind == QLatin1String("battery"))
            c = SpeedoOverlay::batteryColor(f, night);
        else
            c = SpeedoOverlay::tempColor(f, night);
        // The temporary byte array lives until the call ends, so the pointer stays valid inside
        // compareColor().
        compareColor(c, color.toLatin1().constData());
    }

    // Widths are held between 2 and 24, and unknown names end up as the values checked here. A
    // setter signals only if the resulting value differs from the old one, which is what the
    // counts below measure.
    void styleSettings()
    {
        QSignalSpy style(mSpeedo, &SpeedoOverlay::styleChanged);
        QSignalSpy edge(mSpeedo, &SpeedoOverlay::edgeChanged);
        mSpeedo->setEdgeWidth(1);
        QCOMPARE(mSpeedo->edgeWidth(), 2);
        mSpeedo->setEdgeWidth(30);
        QCOMPARE(mSpeedo->edgeWidth(), 24);
        mSpeedo->setStyle(QStringLiteral("bar"));
        QCOMPARE(mSpeedo->style(), QStringLiteral("pill"));
        mSpeedo->setStyle(QStringLiteral("corners"));
        QCOMPARE(mSpeedo->style(), QStringLiteral("corners"));
        mSpeedo->setEdgeSide(QStringLiteral("top"));
        QCOMPARE(mSpeedo->edgeSide(), QStringLiteral("right"));
        mSpeedo->setCornerTL(QStringLiteral("range"));
        QCOMPARE(mSpeedo->cornerTL(), QStringLiteral("none"));
        mSpeedo->setTempSource(QStringLiteral("ambient"));
        QCOMPARE(mSpeedo->tempSource(), QStringLiteral("combined"));
        // 1->2, 2->24, pill->corners, corner power->none; the rest unchanged.
        QCOMPARE(style.count(), 4);
        QCOMPARE(edge.count(), 0);
        mSpeedo->setFillBy(QStringLiteral("speed"));
        mSpeedo->setNight(true);
        QCOMPARE(style.count(), 6);
        // The fill source and the night mode change the edge as well as the style, so both signals
        // are raised for each; repeating the same night value raises neither.
        QCOMPARE(edge.count(), 2);
        mSpeedo->setNight(true);
        QCOMPARE(style.count(), 6);
    }

    // On this platform there is no floating window: it never shows and
    // never polls, whatever the host does.
    void neverShowsNorPolls()
    {
        QVERIFY(!mSpeedo->supported());
        QVERIFY(!mSpeedo->show());
        QVERIFY(!mSpeedo->needsPermission());
        QVERIFY(!mSpeedo->hasPermission());
        QSignalSpy polling(mSpeedo, &SpeedoOverlay::pollingChanged);
        mSpeedo->setHostPolling(true);
        mSpeedo->hide();
        // Both calls are announced although polling() stays false, so a listener must read the
        // state rather than toggle on the signal.
        QCOMPARE(polling.count(), 2);
        QVERIFY(!mSpeedo->showing());
        QVERIFY(!mSpeedo->polling());
    }

    // Figures computed elsewhere can be put straight into the model. setLoad() supplies the power
    // fill and nominal, which the edge shows by default, along with the temperature.
    void setEdgeAndLoad()
    {
        mSpeedo->setLoad(0.4, 0.6, 0.2, 1.0, 0.5, 55.4, QStringLiteral("M"), 0.9, false);
        QCOMPARE(mSpeedo->edgeFill(), 0.4);
        QCOMPARE(mSpeedo->edgeNominal(), 0.6);
        QCOMPARE(text("temp"), QStringLiteral("55°"));
        QCOMPARE(mSpeedo->metric(QStringLiteral("temp")).value("part").toString(), QStringLiteral("M"));
        mSpeedo->setFillBy(QStringLiteral("speed"));
        // Out-of-range input is corrected: a fill of 2 becomes 1, and a nominal that is not a
        // number becomes 0.75. setEdge() changes just the edge, so the power metric and the
        // temperature from setLoad() stay as they were.
        mSpeedo->setEdge(2.0, std::nan(""), 0.3, true);
        QCOMPARE(mSpeedo->edgeFill(), 1.0);
        QCOMPARE(mSpeedo->edgeNominal(), 0.75);
        QCOMPARE(metricFill("power"), 0.4);
        QCOMPARE(text("temp"), QStringLiteral("55°"));
        QVERIFY(mSpeedo->edgeFault());
        QCOMPARE(mSpeedo->edgeBattery(), 0.3);
    }
};

// Written out by hand so that TestHome exists before the application object and before init()
// touches the settings. Being declared first, it is also destroyed last.
int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_speedooverlay"));
    QCoreApplication app(argc, argv);
    TestSpeedoOverlay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_speedooverlay.moc"
