// The blocking motor measurements and the detection of all motors, with and
// without the battery cut-offs kept, against the fake board's motor on the
// connected controller and on nodes 3 and 7 behind it.
#include "motorrig.h"
#include "testhome.h"

#include "commands/commands.h"
#include "links/linkmanager.h"
#include "setup/blockingdetect.h"
#include "setup/canbatch.h"
#include "setup/detectallrun.h"
#include "setup/detecttexts.h"
#include "virtual/virtualruxolink.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

// The two battery cut-offs, which the detection lowers to 6 V while it runs and then has to put
// back.
const QString cutStart = QStringLiteral("l_battery_cut_start");
const QString cutEnd = QStringLiteral("l_battery_cut_end");

// The times of the app-output commands the session sent, in order.
QList<int> appOutputTimes(const QSignalSpy &sent)
{
    QList<int> times;
    for (const QList<QVariant> &args : sent) {
        VByteArray payload(args.at(0).toByteArray());
        // A command forwarded over CAN carries two bytes in front, the forward command and the
        // node's id. Without them it reads like a direct one.
        if (quint8(payload.at(0)) == COMM_FORWARD_CAN)
            payload.remove(0, 2);
        if (quint8(payload.at(0)) != COMM_DISABLE_APP_OUTPUT)
            continue;
        // The command byte and one more byte stand before the time, which is a 32-bit number of
        // milliseconds.
        payload.vbPopFrontUint8();
        payload.vbPopFrontUint8();
        times.append(payload.vbPopFrontInt32());
    }
    return times;
}

} // namespace

// Each test gets a new board, session and motor from init(), so silenced commands and stored
// values do not carry over. The waiting times set through waits() do, as they belong to the
// process.
class TestBlockingDetect : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<MotorRig> mRig;

    QString detectAll(bool detectCan)
    {
        // The five numbers reach the board unchanged; detectAllReportsEveryController() finds them
        // in the request behind the CAN flag.
        return BlockingDetect::detectAllFoc(mRig->ruxo.get(), detectCan, 50, -20, 30, 700, 4000);
    }

    QString detectKeepingCutoffs(SetupFailure *failure = nullptr)
    {
        return BlockingDetect::detectAllFocKeepingCutoffs(mRig->ruxo.get(), {3, 7}, true, 50, -20, 30, 700,
                                                          4000, true, failure);
    }

    QList<double> cutoffs(int node) const
    {
        // Read from what the fake controllers have stored, not from the session's copy, which
        // could differ from it after a failed write.
        return {mRig->motor->storedDouble(node, cutStart), mRig->motor->storedDouble(node, cutEnd)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_blockingdetect"));
        // A silent controller's verdict without waiting out the real time.
        BlockingDetect::waits().hallMs = 300;
        BlockingDetect::waits().valuesMs = 300;
        CanBatch::waits() = {1000, 1000, 1000};
        // connectVirtual() in simulatedControllerFailsAndKeepsItsCutoffs() needs this kind of link
        // to be known.
        LinkManager::registerKind(Link::KindVirtual, &VirtualRuxoLink::create);
    }

    void init()
    {
        mRig = std::make_unique<MotorRig>();
        // If the rig does not connect, the check fails here and Qt Test skips the test function,
        // which could not use the session.
        QVERIFY(mRig->start({3, 7}));
    }

    void cleanup() { mRig.reset(); }

    void measurementsWaitForTheirReply()
    {
        RuxoInterface *ruxo = mRig->ruxo.get();
        const QList<double> rl = BlockingDetect::measureRLBlocking(ruxo);
        // 0.05 ohm here and the flux linkage of 0.0102 Wb below are the values that the full
        // report prints as 50.00 mΩ and 10.20 mWb.
        QCOMPARE(rl.size(), 3);
        QCOMPARE(rl.at(0), 0.05);
        QCOMPARE(rl.at(1), 30.0);
        QCOMPARE(BlockingDetect::measureLinkageOpenloopBlocking(ruxo, 10, 2000, 0.3, 0.05, 3e-5), 0.0102);
        QCOMPARE(BlockingDetect::measureHallFocBlocking(ruxo, 10),
                 (QList<int>{0, 255, 1, 3, 2, 5, 6, 4, 255}));
        const ENCODER_DETECT_RES encoder = BlockingDetect::measureEncoderBlocking(ruxo, 10);
        // Tells an answer from silence, which the numbers of the result alone could not do.
        QVERIFY(encoder.detect_rx);
        QCOMPARE(encoder.offset, 120.5);
        QCOMPARE(BlockingDetect::getMcValuesBlocking(ruxo).v_in, 50.0);

        // Silence gives each its "no reply" value.
        mRig->board->board().silence(COMM_MEASURE_HALL_FOC);
        QCOMPARE(BlockingDetect::measureHallFocBlocking(ruxo, 10), QList<int>{-10});
        mRig->board->board().silence(COMM_GET_VALUES);
        MC_VALUES values;
        // This overload returns whether a reply came, so that silence is not mistaken for a
        // controller reporting zeros.
        QVERIFY(!BlockingDetect::getMcValuesBlocking(ruxo, &values));
    }

    void waitMotorStopTakesSilenceForTurning()
    {
        RuxoInterface *ruxo = mRig->ruxo.get();
        QVERIFY(BlockingDetect::waitMotorStop(ruxo, 100, 2000));
        // A turning motor, then a silent one: neither counts as stopped.
        ruxo->commands()->setDutyCycle(0.2);
        QVERIFY(!BlockingDetect::waitMotorStop(ruxo, 100, 700));
        mRig->board->board().silence(COMM_GET_VALUES);
        // Even after zero current has been commanded, the wait must not report a standstill
        // without a reply that shows it.
        ruxo->commands()->setCurrent(0);
        QVERIFY(!BlockingDetect::waitMotorStop(ruxo, 100, 700));
    }

    void detectAllReportsEveryController()
    {
        // The spy has to exist before the run, because the first app-output command goes out at
        // its start.
        QSignalSpy sent(mRig->ruxo->commands(), &Commands::dataToSend);
        const QString report = detectAll(true);
        QVERIFY2(report.startsWith(QStringLiteral("Success!\n\nRUXO ID            : 0\n")),
                 qPrintable(report));
        // One entry for the connected controller and one for each of the nodes 3 and 7.
        QCOMPARE(report.count(QStringLiteral("Motor R            : 50.00 mΩ")), 3);
        QCOMPARE(report.count(QStringLiteral("Motor Flux Linkage : 10.20 mWb")), 3);
        QVERIFY(report.contains(QStringLiteral("\n\nRUXOs on CAN-bus:\n\nRUXO ID            : 3\n")));
        QVERIFY(report.contains(QStringLiteral("\n\nRUXO ID            : 7\n")));
        QVERIFY(report.endsWith(QStringLiteral("Sensors            : Sensorless")));
        // The controllers' inputs are held off for 180 s, so that they cannot drive a motor during
        // the measurement, and the time 0 at the end gives them back at once.
        QCOMPARE(appOutputTimes(sent), (QList<int>{180000, 0}));
        // The session's configuration shows the connected controller again.
        QCOMPARE(mRig->ruxo->appConfig()->getParamInt(QStringLiteral("controller_id")), 0);
        // Reading the nodes' results switches the session to forwarding. Left on, later commands
        // would go to a node instead of the connected controller.
        QVERIFY(!mRig->ruxo->commands()->getSendCan());
        QCOMPARE(mRig->motor->detectRequests.size(), 1);
        // The leading 1 is the request to include the CAN bus. One request is enough, as the
        // connected controller passes the detection on to the nodes.
        QCOMPARE(mRig->motor->detectRequests.first(), (QList<double>{1, 50, -20, 30, 700, 4000}));
    }

    void detectAllFailures_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("dropLink");
        QTest::addColumn<QString>("report");
        // Code -11 is explained with the current limit, which the test sets to 7.5 in the
        // session's configuration. A code without a text of its own, such as -60, is shown as the
        // number.
        QTest::newRow("held at the limit")
            << -11 << false << "Detection failed. Reason:\n" + DetectTexts::heldAtLimit(7.5);
        QTest::newRow("unknown code") << -60 << false << "Detection failed. Reason:\n-60";
        QTest::newRow("listed code")
            << -100 << false << "Detection failed. Reason:\nNo fault, detection failed for an unknown reason";
        QTest::newRow("link dropped")
            << 0 << true << "Detection failed. Reason:\nRUXO disconnected during detection.";
    }

    void detectAllFailures()
    {
        QFETCH(int, code);
        QFETCH(bool, dropLink);
        QFETCH(QString, report);
        mRig->motor->model.detectResult = code;
        mRig->motor->model.dropLinkOnDetect = dropLink;
        mRig->ruxo->mcConfig()->updateParamDouble(QStringLiteral("l_current_max"), 7.5, nullptr);
        QSignalSpy sent(mRig->ruxo->commands(), &Commands::dataToSend);
        QElapsedTimer took;
        took.start();
        QCOMPARE(detectAll(false), report);
        // A result or a lost link ends the run at once; neither waits for a timeout to expire.
        QVERIFY(took.elapsed() < 1000);
        // The inputs are given back on failure too. The signal is seen on the session's side, so
        // the command shows up here even when the link is down.
        QCOMPARE(appOutputTimes(sent), (QList<int>{180000, 0}));
    }

    // A detection that ends without the controller's answer, or is cancelled
    // while it runs, says why, tells every motor it drives to stop, and puts
    // the cut-offs back; a lost link says so and can stop nothing.
    void detectionEndsWithItsCause_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("stopsMotors");
        QTest::newRow("no answer")
            << "silent"
            << "Detection timed out.\nNo answer from this RUXO in 0.4 s; the motors were "
               "told to stop."
            << true;
        QTest::newRow("cancelled while it runs") << "cancel" << BlockingDetect::cancelledText() << true;
        QTest::newRow("cancelled before it was asked for")
            << "cancel early" << BlockingDetect::cancelledText() << false;
        QTest::newRow("link lost") << "drop"
                                   << "Detection failed. Reason:\nRUXO disconnected during detection."
                                   << false;
    }

    void detectionEndsWithItsCause()
    {
        QFETCH(QString, how);
        QFETCH(QString, report);
        QFETCH(bool, stopsMotors);
        const QList<double> before = cutoffs(7);
        // Yields the 0.4 s in the expected text. The setting stays for the tests that follow in
        // this process.
        BlockingDetect::waits().detectAllMs = 400;
        // Far longer than the 400 ms wait, so no row can end by an ordinary answer.
        mRig->motor->model.detectDelayMs = 60000; // answered, if at all, long after
        if (how == QLatin1String("silent"))
            mRig->board->board().silence(COMM_DETECT_ALL_FOC);
        mRig->motor->model.dropLinkOnDetect = how == QLatin1String("drop");
        RuxoInterface *ruxo = mRig->ruxo.get();
        QVERIFY(!BlockingDetect::cancelDetectAllFoc(ruxo)); // none runs yet
        // Cancelled at the detection request, or at the first cut-off write.
        const int cancelAt = how == QLatin1String("cancel")         ? COMM_DETECT_ALL_FOC
                             : how == QLatin1String("cancel early") ? COMM_SET_MCCONF
                                                                    : -1;
        bool cancelled = false;
        connect(ruxo->commands(), &Commands::dataToSend, this, [&](const QByteArray &payload) {
            // The cancel is queued instead of called inside the signal, so the command being sent
            // is finished first and the run's event loop picks the cancel up. Until then
            // `cancelled` stays false.
            if (cancelAt >= 0 && !cancelled && quint8(payload.at(0)) == cancelAt)
                QTimer::singleShot(0, this, [&] { cancelled = BlockingDetect::cancelDetectAllFoc(ruxo); });
        });
        QElapsedTimer took;
        took.start();
        const QString got = detectKeepingCutoffs();
        // The lambda refers to local variables, so the connection has to end before a failing
        // check can leave the function.
        disconnect(ruxo->commands(), &Commands::dataToSend, this, nullptr);
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        // The cause is looked for at the end of the report, which leaves room for other text in
        // front of it.
        QVERIFY2(got.endsWith(report), qPrintable(got));
        QCOMPARE(cancelled, cancelAt >= 0);
        // The cut-offs are lowered before the detection is asked for, so a cancel at the first
        // write means that no request goes out.
        QCOMPARE(mRig->board->receivedCount(COMM_DETECT_ALL_FOC),
                 how == QLatin1String("cancel early") ? 0 : 1);
        if (how == QLatin1String("drop"))
            return; // nothing reaches the controllers any more
        // Zero current to each controller, then its inputs given back; a
        // run cancelled before it began took none.
        for (int node : {-1, 3, 7}) {
            if (stopsMotors) {
                // The commands travel over TCP and may arrive after the call has returned, hence
                // the retrying checks. Each controller gets one more zero-current command than
                // there are stop ticks.
                QTRY_COMPARE(mRig->motor->commandsOf(node, COMM_SET_CURRENT).size(),
                             DetectAllRun::stopTicks + 1);
                // The order matters: inputs given back before the last zero current could drive a
                // motor that is still being stopped.
                QTRY_VERIFY(!mRig->motor->commandsOf(node, COMM_DISABLE_APP_OUTPUT).isEmpty() &&
                            mRig->motor->commandsOf(node, COMM_DISABLE_APP_OUTPUT).last().atMs >=
                                mRig->motor->commandsOf(node, COMM_SET_CURRENT).last().atMs);
                QCOMPARE(mRig->motor->commandsOf(node, COMM_DISABLE_APP_OUTPUT).last().value, 0.0);
            } else {
                QVERIFY(mRig->motor->commandsOf(node, COMM_DISABLE_APP_OUTPUT).isEmpty());
                QVERIFY(mRig->motor->commandsOf(node, COMM_SET_CURRENT).isEmpty());
            }
            for (const auto &zero : mRig->motor->commandsOf(node, COMM_SET_CURRENT))
                QCOMPARE(zero.value, 0.0);
            // `before` was read from node 7, but it holds for each controller, since the rig gives
            // them the same defaults.
            QCOMPARE(cutoffs(node), before);
        }
        QVERIFY(!BlockingDetect::cancelDetectAllFoc(ruxo)); // the run is over
    }

    void keepingCutoffsPutsThemBackWhenDetectionFails()
    {
        const QList<double> before = cutoffs(3);
        mRig->motor->model.detectResult = -60;
        QList<double> during;
        // Looks at node 7 at the moment the result arrives, while the cut-offs are still lowered.
        // After the call returns, only the restored values could be seen.
        connect(mRig->ruxo->commands(), &Commands::detectAllFocReceived, this, [&] { during = cutoffs(7); });
        QCOMPARE(detectKeepingCutoffs(), QStringLiteral("Detection failed. Reason:\n-60"));
        QCOMPARE(during, (QList<double>{6, 6}));
        for (int node : {-1, 3, 7})
            QCOMPARE(cutoffs(node), before);
    }

    void keepingCutoffsSetsThemFromTheBattery()
    {
        QVERIFY(detectKeepingCutoffs().startsWith(QStringLiteral("Success!\n\n")));
        // Three Li-ion cells, cautious.
        for (int node : {-1, 3, 7}) {
            // 10.2 V and 9.0 V are 3.4 V and 3.0 V for each of the three cells.
            QVERIFY(qAbs(cutoffs(node).at(0) - 10.2) < 1e-6);
            QVERIFY(qAbs(cutoffs(node).at(1) - 9.0) < 1e-6);
        }
    }

    void keepingCutoffsRefusesNoCells()
    {
        const QList<double> before = cutoffs(-1);
        for (int node : {-1, 3, 7})
            mRig->motor->setStored(node, QStringLiteral("si_battery_cells"), 0);
        // With no cells there is nothing to work the cut-offs out from. The detection still
        // succeeds, and the former values return instead of cut-offs of zero.
        QVERIFY(detectKeepingCutoffs().startsWith(QStringLiteral("Success!\n\n")));
        for (int node : {-1, 3, 7})
            QCOMPARE(cutoffs(node), before);
    }

    void cutoffsThatCannotBeLoweredArePutBack()
    {
        const QList<double> before = cutoffs(-1);
        // Node 7 no longer takes writes, so lowering its cut-offs fails. The other two controllers
        // have to get theirs back.
        mRig->board->canNode(7).silence(COMM_SET_MCCONF);
        QSignalSpy dialogs(mRig->ruxo.get(), &RuxoInterface::messageDialog);
        SetupFailure failure;
        QCOMPARE(detectKeepingCutoffs(&failure), QString());
        // Detection must not start while one controller still has its ordinary cut-offs. The empty
        // report says that it never ran, and `failure` carries the reason.
        QVERIFY(mRig->motor->detectRequests.isEmpty());
        for (int node : {-1, 3})
            QCOMPARE(cutoffs(node), before);
        // The refused write is the reason; every cut-off is back, so no
        // warning about them.
        QCOMPARE((QStringList{failure.title, failure.text}),
                 (QStringList{QStringLiteral("Write Motor Configuration"),
                              QStringLiteral("Could not write motor configuration.")}));
        QCOMPARE(dialogs.count(), 0);
    }

    void simulatedControllerFailsAndKeepsItsCutoffs()
    {
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        // This session talks to the simulated controller, not to the rig's board. The newest
        // layout is loaded first, so the session has configurations to fill.
        ruxo.connectVirtual();
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000));
        QSignalSpy read(ruxo.mcConfig(), &ConfigParams::updated);
        // Reads the controller's configuration, so that the starting values are its own and not
        // the defaults loaded above.
        ruxo.commands()->getMcconf();
        QVERIFY(read.wait(4000));
        const double start = ruxo.mcConfig()->getParamDouble(cutStart);
        const double end = ruxo.mcConfig()->getParamDouble(cutEnd);
        QCOMPARE(
            BlockingDetect::detectAllFocKeepingCutoffs(&ruxo, {}, false, 50, 0, 0, 700, 4000, true),
            QStringLiteral("Detection failed. Reason:\nNo fault, detection failed for an unknown reason"));
        read.clear();
        // Read from the controller once more, since the session's copy alone would not prove that
        // the cut-offs were put back there.
        ruxo.commands()->getMcconf();
        QVERIFY(read.wait(4000));
        QCOMPARE(ruxo.mcConfig()->getParamDouble(cutStart), start);
        QCOMPARE(ruxo.mcConfig()->getParamDouble(cutEnd), end);
    }

    void cutoffsThatStayLowAreNamed()
    {
        // Node 7 takes the lowered cut-offs, then no write any more.
        connect(mRig->ruxo->commands(), &Commands::detectAllFocReceived, this,
                [&] { mRig->board->canNode(7).silence(COMM_SET_MCCONF); });
        QSignalSpy dialogs(mRig->ruxo.get(), &RuxoInterface::messageDialog);
        SetupFailure failure;
        const QString report = detectKeepingCutoffs(&failure);
        // The motors were measured, as the resistance in the report shows, yet a controller left
        // with low cut-offs must not be announced as a success.
        QVERIFY2(!report.startsWith(QStringLiteral("Success!")), qPrintable(report));
        // The warning stands over the refused write that led to it.
        QCOMPARE(failure.title, QStringLiteral("Battery Cut-offs"));
        QVERIFY2(failure.text.contains(QStringLiteral("still 6 V on RUXO 7.")), qPrintable(failure.text));
        QCOMPARE(dialogs.count(), 0);
        QVERIFY2(report.contains(QStringLiteral("still 6 V on RUXO 7.")), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("Motor R            : 50.00 mΩ")));
        // Node 7 really still holds the lowered values, so the warning describes its true state.
        QCOMPARE(cutoffs(7), (QList<double>{6, 6}));
    }
};

QTEST_GUILESS_MAIN(TestBlockingDetect)
#include "tst_blockingdetect.moc"
