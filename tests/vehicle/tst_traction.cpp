// Traction control between a vehicle's controllers and gesture cruise
// control: whether the wheels can be compared and why not, the masters'
// app settings written in ERPM, and cruise control offered only where the
// app, the firmware and the control type allow it; against the fake board's
// controllers.
#include "fakeboardinputs.h"
#include "testhome.h"
#include "vehiclefixture.h"

#include "session/preferences.h"
#include "vehicle/traction.h"

#include <QtTest>

namespace {

// Runs the vehicle's traction and cruise calls over a link to a fake board and checks three
// things: the returned text, the settings the fake controllers hold afterwards, and how many
// commands each controller received. A test describes its controllers as maps of settings,
// connects, and then calls the vehicle; an empty returned string means success. Node -1 is the
// board itself, and 5 is a second controller on its CAN bus. The fixture is rebuilt around each
// test, so command counts start afresh, while the test home lasts for the whole run. The wheel
// comparison and the speed formulas are also checked directly with plain numbers.
const QString adcTc = QStringLiteral("app_adc_conf.tc");
const QString adcTcDiff = QStringLiteral("app_adc_conf.tc_max_diff");
const QString adcMulti = QStringLiteral("app_adc_conf.multi_esc");
const QString appToUse = QStringLiteral("app_to_use");
const QString ctrlType = QStringLiteral("app_adc_conf.ctrl_type");
const QString ccGesture = QStringLiteral("app_adc_conf.cc_gesture");
const QString ccExit = QStringLiteral("app_adc_conf.cc_exit");

// Values for app_to_use. The tests write 0 where a controller runs no throttle app.
constexpr int ppm = 1, adc = 2;

using Values = QMap<QString, double>;

// Takes the number of poles, not pole pairs: motor(14) is judged as 7 pole pairs. The defaults
// describe a wheel that drives at its full share.
QMap<QString, double> motor(double poles, double wheel = 0.5, double scale = 1)
{
    return {{QStringLiteral("si_motor_poles"), poles},
            {QStringLiteral("si_gear_ratio"), 1},
            {QStringLiteral("si_wheel_diameter"), wheel},
            {QStringLiteral("l_current_max_scale"), scale}};
}

// The throttle on this controller, driving the others over CAN or not.
QMap<QString, double> throttle(int app, bool multiEsc, bool tc = false)
{
    // The CAN and traction flags go into the ADC and the PPM settings alike, so app_to_use alone
    // decides which set counts.
    return {{appToUse, app},
            {adcMulti, multiEsc ? 1 : 0},
            {adcTc, tc ? 1 : 0},
            {QStringLiteral("app_ppm_conf.multi_esc"), multiEsc ? 1 : 0},
            {QStringLiteral("app_ppm_conf.tc"), tc ? 1 : 0}};
}

// One controller as judgeWheels() takes it. Unlike motor(), it takes pole pairs. The gear stays at
// 1, so rows differ only in pole pairs, wheel size and drive share.
QVariantMap summary(int id, int polePairs, double wheel, double scale = 1)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("polePairs"), polePairs},
            {QStringLiteral("gear"), 1.0},
            {QStringLiteral("wheel"), wheel},
            {QStringLiteral("currentScale"), scale}};
}

// Compared in full, so a change of wording in the vehicle code has to be repeated here.
const QString twoControllers =
    QStringLiteral("Traction control needs two or more controllers, each with its own wheel");
const QString noWheel = QStringLiteral("A controller has no pole pairs, gear or wheel size set");

} // namespace

class TestTraction : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<VehicleFixture> f;

    // The board and node 5, the board reading the throttle for both.
    void boardAndNodeFive(const QMap<QString, double> &boardMotor, const QMap<QString, double> &nodeMotor,
                          bool tcOn = false)
    {
        // Both controllers are described before the link is opened. Only the board gets multi_esc,
        // which makes it the one master; node 5 also runs the ADC app but drives nobody.
        f->controllers->controller(-1, boardMotor, throttle(adc, true, tcOn));
        f->controllers->controller(5, nodeMotor, throttle(adc, false));
        QVERIFY(f->connect());
    }
    // The controllers hold the stock layouts, without gesture cruise control.
    void stockLayouts()
    {
        QVERIFY(f->session->parameterSets()->configLoadDir(QStringLiteral("7.01")));
        f->controllers =
            std::make_unique<FakeBoardVehicle>(*f->board, *f->session->mcConfig(), *f->session->appConfig());
    }
    // The controller answers its decoded ADC inputs, with the cruise fields
    // when its build has cruise control.
    static void answerAdc(FakeBoard::Node &node, bool withCruise)
    {
        // The throttle values are the same either way; only the presence of the cruise fields
        // tells a build with cruise control from one without.
        const std::shared_ptr<FakeInputs> inputs = FakeInputs::install(node);
        inputs->adc = {{0.8, 0.8}};
        inputs->reportAdcFeatures = withCruise;
    }
    // Reads what the fake controller stored, so it shows what arrived over the link and not what
    // the session believes it sent.
    double app(int node, const QString &name) const { return f->controllers->appValue(node, name); }
    // Counts since the test began. A test that has already written must compare with an earlier
    // count, not with 0.
    int appWrites(int node) const { return f->received(node, COMM_SET_APPCONF); }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_traction")); }
    void init() { f = std::make_unique<VehicleFixture>(); }
    void cleanup() { f.reset(); }

    void wheelsJudged_data()
    {
        QTest::addColumn<QVariantList>("summaries");
        QTest::addColumn<bool>("freewheel");
        QTest::addColumn<double>("spread");
        QTest::addColumn<bool>("comparable");
        QTest::addColumn<QString>("why");
        // Only %1 is a place marker for arg(); the percent sign after the non-breaking space has
        // no digit behind it and stays as it is.
        const QString apart = QStringLiteral("The controllers turn at different ERPM for the same speed "
                                             "(%1\u00a0% apart): their motors, gears or "
                                             "wheels differ, so comparing them would cut the wrong wheel");
        const QString idle =
            QStringLiteral("%1 drives at 0\u00a0%: its hub freewheels, so its motor stops and reads "
                           "as the slowest wheel, and the others would be cut");

        QTest::newRow("alike") << QVariantList{summary(-1, 7, 0.5), summary(5, 7, 0.5)} << true << 0.0 << true
                               << QString();
        // With equal wheels and gears, ERPM at a given speed grows with the pole pairs: 15 / 14 -
        // 1 = 0.0714, which the text rounds to 7.
        QTest::newRow("14 and 15 pole pairs") << QVariantList{summary(-1, 14, 0.5), summary(5, 15, 0.5)}
                                              << true << 1.0 / 14 << false << apart.arg(7);
        // Within 3 % is alike.
        QTest::newRow("2.9 % apart") << QVariantList{summary(-1, 1000, 0.5), summary(5, 1029, 0.5)} << true
                                     << 0.029 << true << QString();
        // The spread is 0, yet the wheels are not comparable: a drive share of 0.04 already counts
        // as not driving, and the text words it as 0 %. Node 5 is named by its CAN id, while the
        // board in the next row is "This controller".
        QTest::newRow("idle and freewheeling") << QVariantList{summary(-1, 7, 0.5), summary(5, 7, 0.5, 0.04)}
                                               << true << 0.0 << false << idle.arg(QStringLiteral("CAN 5"));
        QTest::newRow("idle board") << QVariantList{summary(-1, 7, 0.5, 0), summary(5, 7, 0.5)} << true << 0.0
                                    << false << idle.arg(QStringLiteral("This controller"));
        // The same two controllers as in the freewheeling row. A hub that is driven along keeps
        // turning its motor, so its ERPM still follows the wheel and can be compared.
        QTest::newRow("idle, driven hub") << QVariantList{summary(-1, 7, 0.5), summary(5, 7, 0.5, 0.04)}
                                          << false << 0.0 << true << QString();
        QTest::newRow("one controller")
            << QVariantList{summary(-1, 7, 0.5)} << true << 0.0 << false << twoControllers;
        // Without a wheel size no ERPM per speed exists for node 5. The spread is then reported as
        // 1 and not as 0, which would read as perfectly alike.
        QTest::newRow("no wheel size")
            << QVariantList{summary(-1, 7, 0.5), summary(5, 7, 0)} << true << 1.0 << false << noWheel;
        // The first reason that applies is given.
        QTest::newRow("apart and idle") << QVariantList{summary(-1, 14, 0.5), summary(5, 15, 0.5, 0)} << true
                                        << 1.0 / 14 << false << apart.arg(7);
    }
    void wheelsJudged()
    {
        QFETCH(QVariantList, summaries);
        QFETCH(bool, freewheel);
        QFETCH(double, spread);
        QFETCH(bool, comparable);
        QFETCH(QString, why);
        const Traction::Wheels wheels = Traction::judgeWheels(summaries, freewheel);
        QCOMPARE(wheels.controllers, summaries.size());
        // An absolute tolerance suits both the rows that expect exactly 0 and those whose spread
        // comes from a division, such as 1 / 14.
        QVERIFY2(qAbs(wheels.spread - spread) < 1e-9, qPrintable(QString::number(wheels.spread)));
        QCOMPARE(wheels.comparable, comparable);
        QCOMPARE(wheels.why, why);
    }

    void speedConversions()
    {
        // 1 km/h is 16.667 m a minute; over a circumference of pi * 0.5 = 1.5708 m that is 10.610
        // turns, times 7 pole pairs 74.272 ERPM, and times 8 the 594.178 expected here.
        QVERIFY(qAbs(Traction::erpmPerKmh(7, 1, 0.5) * 8 - 594.1784) < 1e-3);
        // An unset wheel gives 0 instead of a division by zero, so a caller has to treat 0 as
        // unknown and not as a speed.
        QCOMPARE(Traction::erpmPerKmh(7, 1, 0), 0.0);
        // 20000 ERPM / 15 pole pairs = 1333.3 turns a minute; times pi * 0.7 = 2.1991 m that is
        // 2932.2 m a minute, or 175.929 km/h.
        QVERIFY(qAbs(f->vehicle->erpmToKmh(20000, 15, 1, 0.7) - 175.929) < 1e-3);
        // The way back has to undo it: a limit shown in km/h and written again must not drift.
        QVERIFY(qAbs(RideModes::kmhToErpm(f->vehicle->erpmToKmh(20000, 15, 1, 0.7), 15, 1, 0.7) - 20000) <
                1e-6);
        // Each of the three figures in turn is missing, and each time the answer is 0.
        QCOMPARE(f->vehicle->erpmToKmh(20000, 0, 1, 0.7), 0.0);
        QCOMPARE(f->vehicle->erpmToKmh(20000, 15, 0, 0.7), 0.0);
        QCOMPARE(f->vehicle->erpmToKmh(20000, 15, 1, 0), 0.0);
    }

    void equalMotorsTurnTractionControlOnAndOff()
    {
        boardAndNodeFive(motor(14), motor(14));
        QVariantMap status = f->vehicle->tractionStatus();
        QCOMPARE(status.value(QStringLiteral("controllers")).toInt(), 2);
        QCOMPARE(status.value(QStringLiteral("spread")).toDouble(), 0.0);
        QVERIFY(status.value(QStringLiteral("comparable")).toBool());
        // The reason is left out altogether when there is none, so its presence can be tested as
        // well as its text.
        QVERIFY(!status.contains(QStringLiteral("why")));
        QVERIFY(!status.contains(QStringLiteral("error")));
        // The "app" entry is the prefix of the settings that hold this master's traction control.
        // Comparing the whole list also shows that node 5 is not in it.
        const QVariantMap master{{QStringLiteral("id"), -1},
                                 {QStringLiteral("app"), QStringLiteral("app_adc_conf")},
                                 {QStringLiteral("on"), false},
                                 {QStringLiteral("kmh"), 0.0}};
        QCOMPARE(status.value(QStringLiteral("masters")).toList(), QVariantList{master});
        QCOMPARE(status.value(QStringLiteral("kmh")).toDouble(), 0.0);
        // Asking for the status only reads.
        QCOMPARE(appWrites(-1) + appWrites(5), 0);

        // 8 km/h in the master's own ERPM; the node, driven over CAN, is
        // not written.
        QCOMPARE(f->vehicle->setTractionControl(8), QString());
        QCOMPARE(app(-1, adcTc), 1.0);
        // This is 8 * 74.272 ERPM as a 32-bit float holds it, which is why the literal has so many
        // digits. Converting it back to km/h is therefore checked with a small tolerance.
        QCOMPARE(app(-1, adcTcDiff), 594.178466796875);
        QCOMPARE(appWrites(5), 0);
        status = f->vehicle->tractionStatus();
        QVERIFY(qAbs(status.value(QStringLiteral("kmh")).toDouble() - 8) < 1e-5);
        QVERIFY(status.value(QStringLiteral("masters"))
                    .toList()
                    .at(0)
                    .toMap()
                    .value(QStringLiteral("on"))
                    .toBool());

        // Off keeps the difference.
        QCOMPARE(f->vehicle->setTractionControl(0), QString());
        QCOMPARE(app(-1, adcTc), 0.0);
        QCOMPARE(app(-1, adcTcDiff), 594.178466796875);
        // The status reports 0 km/h while traction control is off, although the ERPM difference is
        // still stored in the master.
        QCOMPARE(f->vehicle->tractionStatus().value(QStringLiteral("kmh")).toDouble(), 0.0);

        // The board has been written by now, so the refusal is checked against this count.
        const int writes = appWrites(-1);
        QCOMPARE(f->vehicle->setTractionControl(-1),
                 QStringLiteral("The speed difference can't be negative"));
        QCOMPARE(appWrites(-1), writes);
    }

    // Wheels that cannot be compared take traction control off, never on;
    // the freewheel choice of the speed dashboard counts.
    void differentWheelsOnlyTurnItOff()
    {
        // Node 5 has an equal motor and wheel but a drive share of 0.02, so only the freewheel
        // preference can make the two incomparable. Traction control starts on, which gives the
        // switch-off below something to change.
        boardAndNodeFive(motor(14), motor(14, 0.5, 0.02), true);
        f->session->preferences()->setSpeedDashFreewheel(true);
        QVariantMap status = f->vehicle->tractionStatus();
        QVERIFY(!status.value(QStringLiteral("comparable")).toBool());
        QVERIFY(status.value(QStringLiteral("why"))
                    .toString()
                    .startsWith(QStringLiteral("CAN 5 drives at 0\u00a0%")));
        const QString why = status.value(QStringLiteral("why")).toString();
        // Turning it on is refused with the very text the status gave, and before any write.
        QCOMPARE(f->vehicle->setTractionControl(3), why);
        QCOMPARE(appWrites(-1), 0);
        QCOMPARE(f->vehicle->setTractionControl(0), QString());
        QCOMPARE(app(-1, adcTc), 0.0);

        // The preference takes effect at the next status, without a new link: the same controllers
        // now compare.
        f->session->preferences()->setSpeedDashFreewheel(false);
        status = f->vehicle->tractionStatus();
        QVERIFY(status.value(QStringLiteral("comparable")).toBool());
        QVERIFY(!status.contains(QStringLiteral("why")));
    }

    void withoutAMasterOrASecondController()
    {
        // A single controller, even with traction control on in its app.
        f->controllers->controller(-1, motor(14), throttle(adc, true, true));
        QVERIFY(f->connect());
        QVariantMap status = f->vehicle->tractionStatus();
        QCOMPARE(status.value(QStringLiteral("controllers")).toInt(), 1);
        QVERIFY(!status.value(QStringLiteral("comparable")).toBool());
        QCOMPARE(status.value(QStringLiteral("why")).toString(), twoControllers);
        // One controller fails the comparison first, so this reason comes back although its app is
        // set to drive others.
        QCOMPARE(f->vehicle->setTractionControl(3), twoControllers);

        // Two alike, but the throttle drives nothing over CAN.
        f->controllers->controller(-1, motor(14), throttle(ppm, false));
        // Node 5 appears while the link is up; the next status finds it because it looks at the
        // bus again.
        f->controllers->controller(5, motor(14), throttle(adc, false));
        status = f->vehicle->tractionStatus();
        QVERIFY(status.value(QStringLiteral("comparable")).toBool());
        QCOMPARE(status.value(QStringLiteral("masters")).toList(), QVariantList());
        // A reason can be given even when the wheels are comparable: here it says there is nowhere
        // to write the setting. For the same reason, switching off is refused below too.
        QCOMPARE(status.value(QStringLiteral("why")).toString(), Traction::noMasterText());
        QCOMPARE(f->vehicle->setTractionControl(0), Traction::noMasterText());
        QCOMPARE(appWrites(-1) + appWrites(5), 0);
    }

    // The figures are read again before the write; when that read fails,
    // nothing is written.
    void aFailedSecondReadWritesNothing()
    {
        boardAndNodeFive(motor(14), motor(14));
        // The unanswered read is waited out in full, so a short wait keeps the test quick.
        f->vehicle->setWaitMs(300);
        FakeBoard::Node &five = f->board->canNode(5);
        // Taken before it is replaced below, so that the first read still gets the node's real
        // reply.
        const FakeBoard::Responder read = five.responders.value(COMM_GET_MCCONF);
        // Shared because the responder stays with the fake board after this function returns,
        // until cleanup() drops the fixture.
        auto reads = std::make_shared<int>(0);
        five.respond(COMM_GET_MCCONF, [read, reads](const QByteArray &request) {
            // The count goes up before it is compared: read 1, for the status, is answered, and
            // from read 2 on there is no reply.
            return ++*reads <= 1 ? read(request) : FakeBoard::Reply{};
        });
        QCOMPARE(f->vehicle->setTractionControl(8),
                 QStringLiteral("Could not read the configuration of CAN 5"));
        // Exactly two: the failed read is not tried again.
        QCOMPARE(*reads, 2);
        QCOMPARE(appWrites(-1) + appWrites(5), 0);
        QCOMPARE(app(-1, adcTc), 0.0);
    }

    // A master whose wheel speed is unknown by the time it is written is
    // not given traction control at a difference of 0.
    void aMasterWithoutAWheelIsNotTurnedOn()
    {
        boardAndNodeFive(motor(14), motor(14));
        // A complete reply made by hand: the command byte, then a configuration serialized in the
        // session's layout.
        VByteArray wheelless;
        wheelless.vbAppendUint8(COMM_GET_MCCONF);
        {
            // Works on a copy, so the session's own configuration keeps its wheel size.
            ConfigParams set;
            set = *f->session->mcConfig();
            set.updateParamDouble(QStringLiteral("si_wheel_diameter"), 0);
            set.serialize(wheelless);
        }
        FakeBoard::Node &board = f->board->board();
        const FakeBoard::Responder read = board.responders.value(COMM_GET_MCCONF);
        auto reads = std::make_shared<int>(0);
        // The status reads the board and reads it again at the end; the
        // third read is the one before the write.
        board.respond(COMM_GET_MCCONF, [read, reads, wheelless](const QByteArray &request) {
            return ++*reads <= 2 ? read(request) : FakeBoard::Reply{{wheelless}};
        });
        // A wheel missing from the status would be refused with the same text, so the text alone
        // does not show when the refusal came; the number of reads does.
        QCOMPARE(f->vehicle->setTractionControl(3), noWheel);
        // Past the status: the wheels compared when it was read.
        QCOMPARE(*reads, 4);
        QCOMPARE(appWrites(-1), 0);
        QCOMPARE(app(-1, adcTc), 0.0);
    }

    void cruiseOfferedWhereItCanWork_data()
    {
        QTest::addColumn<Values>("boardApp");
        QTest::addColumn<Values>("nodeApp");
        QTest::addColumn<bool>("withCruise");
        QTest::addColumn<QString>("why");
        // Meets every condition for cruise control, so a row that uses it and is still refused can
        // only fail on the firmware build.
        const QMap<QString, double> adcBrakeOnAdc2{{appToUse, adc}, {ctrlType, 4}};
        const QMap<QString, double> none{{appToUse, 0}};
        QTest::newRow("available") << adcBrakeOnAdc2 << none << true << QString();
        QTest::newRow("build without it")
            << adcBrakeOnAdc2 << none << false
            << QStringLiteral(
                   "This controller's firmware build has no gesture cruise control: on a board without "
                   "room for it with LispBM, the Lua build has it");
        // The node reads the throttle through the ADC app: its reason wins.
        QTest::newRow("control type")
            << QMap<QString, double>{{appToUse, ppm}} << QMap<QString, double>{{appToUse, adc}, {ctrlType, 0}}
            << true
            << QStringLiteral(
                   "It needs the throttle and the brake lever on separate inputs (a control type with "
                   "Brake ADC2 in its name)");
        // Neither controller runs the ADC app, so no better reason from the node replaces this
        // one.
        QTest::newRow("no ADC app")
            << QMap<QString, double>{{appToUse, ppm}} << none << true
            << QStringLiteral(
                   "Gesture cruise control is part of the ADC throttle app, and this controller does not "
                   "use it");
    }
    void cruiseOfferedWhereItCanWork()
    {
        // The alias is needed because the comma in QMap<QString, double> would split the macro's
        // arguments.
        QFETCH(Values, boardApp);
        QFETCH(Values, nodeApp);
        QFETCH(bool, withCruise);
        QFETCH(QString, why);
        f->controllers->controller(-1, motor(14), boardApp);
        f->controllers->controller(5, motor(14), nodeApp);
        answerAdc(f->board->board(), withCruise);
        // Node 5 has to be described first, since this looks it up on the bus.
        answerAdc(f->board->canNode(5), withCruise);
        QVERIFY(f->connect());

        const QVariantMap status = f->vehicle->cruiseStatus();
        QVERIFY(!status.contains(QStringLiteral("error")));
        // The rows have no column for availability: an empty reason stands for it.
        QCOMPARE(status.value(QStringLiteral("available")).toBool(), why.isEmpty());
        if (why.isEmpty()) {
            // Compared as a QVariant, because toBool() would also give false if the entry were
            // missing.
            QCOMPARE(status.value(QStringLiteral("on")), QVariant(false));
            // No row sets a threshold, so this is the figure for a controller left as it comes.
            // The tolerance allows for 0.1 having no exact binary form.
            QVERIFY(qAbs(status.value(QStringLiteral("exit")).toDouble() - 0.1) < 1e-6);
            QVERIFY(!status.contains(QStringLiteral("why")));
        } else {
            QCOMPARE(status.value(QStringLiteral("why")).toString(), why);
        }
    }

    void firmwareWithoutCruiseSettings()
    {
        // Comes first because it replaces the fake controllers; any described earlier would be
        // lost.
        stockLayouts();
        // The app and the control type are those of the available case above, so only the missing
        // settings can be the reason.
        f->controllers->controller(-1, motor(14), {{appToUse, adc}, {ctrlType, 4}});
        QVERIFY(f->connect());
        const QString why =
            QStringLiteral("This controller's firmware has no gesture cruise control; update it first");
        QCOMPARE(f->vehicle->cruiseStatus().value(QStringLiteral("why")).toString(), why);
        QCOMPARE(f->vehicle->setCruise(true, 0.2), why);
        QCOMPARE(appWrites(-1), 0);
    }

    void cruiseWrittenToCapableControllers()
    {
        // Control type 8 qualifies just as 4 does above; node 5 runs the same app with type 0,
        // which does not.
        f->controllers->controller(-1, motor(14), {{appToUse, adc}, {ctrlType, 8}});
        f->controllers->controller(5, motor(14), {{appToUse, adc}, {ctrlType, 0}});
        QVERIFY(f->connect());

        // The length of the whole log, not just the writes: a threshold out of range is refused
        // before even a read is sent. 0.04 and 0.51 lie just outside the 0.05 to 0.5 allowed.
        const int sent = f->board->received.size();
        QCOMPARE(f->vehicle->setCruise(true, 0.04),
                 QStringLiteral("The exit threshold has to be between 5 and 50\u00a0%"));
        QCOMPARE(f->vehicle->setCruise(true, 0.51),
                 QStringLiteral("The exit threshold has to be between 5 and 50\u00a0%"));
        QCOMPARE(f->board->received.size(), sent);

        // Success although node 5 is passed over: one capable controller is enough, and the others
        // are left untouched.
        QCOMPARE(f->vehicle->setCruise(true, 0.25), QString());
        QCOMPARE(app(-1, ccGesture), 1.0);
        QVERIFY(qAbs(app(-1, ccExit) - 0.25) < 1e-6);
        QCOMPARE(appWrites(5), 0);
        QCOMPARE(app(5, ccGesture), 0.0);

        QCOMPARE(f->vehicle->setCruise(false, 0.25), QString());
        QCOMPARE(app(-1, ccGesture), 0.0);
    }

    void noLink()
    {
        // The whole map is compared: without a link there is an error and no figures that could be
        // taken for real ones.
        QCOMPARE(f->vehicle->tractionStatus(),
                 (QVariantMap{{QStringLiteral("error"), QStringLiteral("Not connected to a controller")}}));
        const QVariantMap cruise = f->vehicle->cruiseStatus();
        QCOMPARE(cruise.value(QStringLiteral("error")).toString(),
                 QStringLiteral("Not connected to a controller"));
        // Unlike the traction status, this one keeps its "available" entry next to the error, so a
        // reader of that entry alone still gets a plain false.
        QCOMPARE(cruise.value(QStringLiteral("available")), QVariant(false));
        QCOMPARE(f->vehicle->setTractionControl(3), QStringLiteral("Not connected to a controller"));
        QCOMPARE(f->vehicle->setCruise(true, 0.2), QStringLiteral("Not connected to a controller"));
    }
};

// Needs an event loop but no display. The moc file is included after it because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTraction)
#include "tst_traction.moc"
