// Step-wise motor detection and its write-back against the fake board's
// motor model, on the connected controller and on a node behind it.
#include "motorrig.h"
#include "testhome.h"

#include "setup/detecttexts.h"
#include "setup/motordetect.h"

#include <QSignalSpy>

namespace {

const QString currentMax = QStringLiteral("l_current_max");

// `count` is the total since the spy was made, not the number of new signals: a second step on the
// same spy has to wait for 2. Signals that came before the call count too.
bool waitStep(QSignalSpy &spy, int count = 1, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return spy.size() >= count; }, timeoutMs);
}

} // namespace

// Each test gets its own rig with node 3 behind the connected controller, and its own MotorDetect.
// A step is started by a call that returns false when it is refused; its outcome comes later
// through stepDone, which the tests read as at(0) the step's name, at(1) success and at(2) the
// text.
class TestMotorDetect : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<MotorRig> mRig;
    std::unique_ptr<MotorDetect> mDetect;

    // Runs "rl" then "flux" on `target`; true when both succeeded.
    bool measureRlAndFlux(int target, double maxPowerLoss)
    {
        mDetect->setTarget(target);
        mDetect->setMaxPowerLoss(maxPowerLoss);
        QSignalSpy done(mDetect.get(), &MotorDetect::stepDone);
        // Refused, timed out and failed all end the helper here, before last() could be read from
        // an empty spy.
        if (!mDetect->measureRL() || !waitStep(done) || !done.last().at(1).toBool())
            return false;
        // The spy still holds the signal of the "rl" step, so the flux step is the second one and
        // last() is its outcome.
        if (!mDetect->measureFlux() || !waitStep(done, 2) || !done.last().at(1).toBool())
            return false;
        return true;
    }

    // The motor commands a node got after the run, beginning with `from`.
    QList<int> motorCommandIds(int node, qsizetype from = 0) const
    {
        // The app output switches are left out so that callers can check counts and neighbouring
        // commands of the motor alone.
        QList<int> ids;
        const auto all = mRig->motor->commandsOf(node);
        for (qsizetype i = from; i < all.size(); ++i) {
            if (all.at(i).id != COMM_DISABLE_APP_OUTPUT)
                ids.append(all.at(i).id);
        }
        return ids;
    }

    // Waits until the node got its app output back, the last command of a run.
    bool waitAppOutputBack(int node)
    {
        // The value has to be 0 as well: the same command with a large value is what switches the
        // app output off at the start of a run, and it would otherwise pass for the end.
        return QTest::qWaitFor(
            [&] {
                const auto all = mRig->motor->commandsOf(node);
                return !all.isEmpty() && all.last().id == COMM_DISABLE_APP_OUTPUT && all.last().value == 0;
            },
            3000);
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_motordetect")); }

    void init()
    {
        mRig = std::make_unique<MotorRig>();
        QVERIFY(mRig->start({3}));
        // Made after the rig and given a plain pointer to the rig's session, so it must not
        // outlive the rig.
        mDetect = std::make_unique<MotorDetect>();
        mDetect->setRuxo(mRig->ruxo.get());
        // Faster than the real 50 ms, still slow enough for a value reply
        // or two per tick over the loopback link.
        mDetect->setControlTickMs(25);
    }

    void cleanup()
    {
        // MotorDetect goes first: when destroyed in the middle of a run it still sends zero
        // currents through the session that the rig owns. The reset does nothing if a test has
        // already destroyed it.
        mDetect.reset();
        mRig.reset();
    }

    void textsAndComparisons()
    {
        QCOMPARE(
            DetectTexts::heldAtLimit(7.5),
            QStringLiteral("Detection current was held at your 7.5 A limit and the motor didn't spin up; "
                           "raise the limit to detect, then set it back."));
        QVERIFY(DetectTexts::heldAtLimit(30).contains(QStringLiteral("your 30 A limit")));
        QCOMPARE(DetectTexts::resultCodeText(-60, 0), QStringLiteral("-60"));
        // 57 / (3 * pi * 100 * 7) is about 0.00864. The KV of 0 below must give 0 instead of a
        // division by zero.
        QCOMPARE(MotorDetect::fluxFromKv(100, 7), 57 / (3 * M_PI * 700));
        QCOMPARE(MotorDetect::fluxFromKv(0, 7), 0.0);

        // The arguments are the measured figure, the expected one and the tolerance: 0.11 against
        // 0.10 is 10% off and within 25%, while 0.14 is 40% off and fails.
        QVariantMap within = MotorDetect::compare(QStringLiteral("Resistance"), 0.11, 0.10, 0.25);
        QCOMPARE(within.value("ok").toBool(), true);
        QCOMPARE(within.value("text").toString(),
                 QStringLiteral("Resistance is within 10% of the motor part's figure"));
        QVariantMap above = MotorDetect::compare(QStringLiteral("Resistance"), 0.14, 0.10, 0.25);
        QCOMPARE(above.value("ok").toBool(), false);
        QCOMPARE(
            above.value("text").toString(),
            QStringLiteral("Resistance is 40% above the motor part's figure: check the wiring and the part "
                           "before writing it"));
        // An expected figure of 0 means there is nothing to compare with, so the result is not
        // known but still ok and raises no warning.
        QVariantMap unknown = MotorDetect::compare(QStringLiteral("Inductance"), 1, 0, 0.25);
        QCOMPARE(unknown.value("known").toBool(), false);
        QCOMPARE(unknown.value("ok").toBool(), true);

        // Before any step nothing is derived.
        QVERIFY(mDetect->derived().isEmpty());
        QCOMPARE(mDetect->results().value("hallOk").toBool(), false);
        QCOMPARE(mDetect->results().value("fluxScattered").toBool(), false);
    }

    void stepsMeasureTheModel_data()
    {
        // A target of -1 is the connected controller itself; other values are node numbers on the
        // CAN bus.
        QTest::addColumn<int>("target");
        QTest::newRow("connected controller") << -1;
        QTest::newRow("node 3 over CAN") << 3;
    }

    void stepsMeasureTheModel()
    {
        QFETCH(int, target);
        QVERIFY(measureRlAndFlux(target, 50));

        const QVariantMap r = mDetect->results();
        QCOMPARE(r.value("r").toDouble(), 0.05);
        QVERIFY(qAbs(r.value("l").toDouble() - 30e-6) < 1e-12);
        QVERIFY(qAbs(r.value("ldLqDiff").toDouble() - 5e-6) < 1e-12);
        // The three flux measurements scatter by about 0.245, which sets the flag, yet the step
        // counts as successful and still gives a figure.
        QVERIFY(qAbs(r.value("fluxLinkage").toDouble() - 0.0102) < 1e-7);
        QVERIFY(qAbs(r.value("fluxSpread").toDouble() - 0.245) < 1e-3);
        QCOMPARE(r.value("fluxScattered").toBool(), true);

        // The flux request: the current the heat allows, sent three times.
        QCOMPARE(mRig->motor->fluxRequests.size(), 3);
        // The request holds the current, two fixed figures, then the resistance and inductance
        // from the "rl" step, which is why that step has to come first. The current is sqrt(50 /
        // (1.5 * 0.05)) = 25.82 A divided by 2.5, or 10.33 A.
        const QList<double> request = mRig->motor->fluxRequests.first();
        QVERIFY(qAbs(request.at(0) - 10.33) < 0.005);
        QCOMPARE(request.mid(1, 3), (QList<double>{2000, 0.3, 0.05}));
        QVERIFY(qAbs(request.at(4) - 3e-5) < 1e-9);
        const auto &times = mRig->motor->fluxRequestTimesMs;
        // The requests must be spaced out, not sent back to back.
        QVERIFY(times.at(1) - times.at(0) >= 450);
        QVERIFY(times.at(2) - times.at(1) >= 450);
        // Everything went to the target, nothing to the other controller.
        const QByteArray toNode = QByteArray::fromHex("2203") + char(COMM_MEASURE_LINKAGE_OPENLOOP);
        QCOMPARE(mRig->receivedWith(toNode), target == 3 ? 3 : 0);
        QCOMPARE(mRig->receivedWith(QByteArray(1, char(COMM_MEASURE_LINKAGE_OPENLOOP))), target == 3 ? 0 : 3);
        QVERIFY(!mRig->ruxo->canTmpOverrideActive());

        const QVariantMap d = mDetect->derived();
        // With the measured motor, kp is 30e-6 * 2000 = 0.06, ki is 0.05 * 2000 = 100, and the
        // observer gain is 0.001 / 0.0102^2 = 9.61, which write() stores as 9.61e6.
        QVERIFY(qAbs(d.value("kp").toDouble() - 0.06) < 1e-9);
        QVERIFY(qAbs(d.value("ki").toDouble() - 100) < 1e-6);
        QVERIFY(qAbs(d.value("observerGain").toDouble() - 9.6117) < 1e-3);
        QVERIFY(qAbs(d.value("currentMax").toDouble() - 25.82) < 0.005);
        // The key is present only when a lower limit on the controller was kept in place of the
        // derived one.
        QVERIFY(!d.contains("currentKept"));
    }

    void writeKeepsALimitTheUserLowered_data()
    {
        QTest::addColumn<double>("nodeLimit");
        QTest::addColumn<double>("written");
        // The lower of the stored limit and the derived 25.82 A wins: 60 A comes down to 25.82 A,
        // while 20 A stays.
        QTest::newRow("node at 60 A") << 60.0 << 25.82;
        QTest::newRow("node lowered to 20 A") << 20.0 << 20.0;
    }

    void writeKeepsALimitTheUserLowered()
    {
        QFETCH(double, nodeLimit);
        QFETCH(double, written);
        QVERIFY(measureRlAndFlux(3, 50));
        QSignalSpy done(mDetect.get(), &MotorDetect::stepDone);
        // With the halls measured too, write() has a hall table to store along with the motor
        // figures.
        QVERIFY(mDetect->measureHalls());
        QVERIFY(waitStep(done));
        // Lowered between the flux step and the write.
        mRig->motor->setStored(3, currentMax, nodeLimit);

        QCOMPARE(mDetect->write(), QString());
        FakeBoardMotor &m = *mRig->motor;
        QVERIFY(qAbs(m.storedDouble(3, QStringLiteral("foc_motor_r")) - 0.05) < 1e-6);
        QVERIFY(qAbs(m.storedDouble(3, QStringLiteral("foc_motor_l")) - 3e-5) < 1e-9);
        QVERIFY(qAbs(m.storedDouble(3, QStringLiteral("foc_motor_ld_lq_diff")) - 5e-6) < 1e-9);
        QVERIFY(qAbs(m.storedDouble(3, QStringLiteral("foc_motor_flux_linkage")) - 0.0102) < 1e-6);
        QVERIFY(qAbs(m.storedDouble(3, QStringLiteral("foc_current_kp")) - 0.06) < 1e-4);
        QVERIFY(qAbs(m.storedDouble(3, QStringLiteral("foc_current_ki")) - 100) < 1e-2);
        QVERIFY(qAbs(m.storedDouble(3, QStringLiteral("foc_observer_gain")) - 9.61e6) < 0.01e6);
        // The limit was changed after the last step that could have read it, so this holds only if
        // write() looks at the node's present value.
        QVERIFY(qAbs(m.storedDouble(3, currentMax) - written) < 0.01);
        // The negative limit is -25.82 A in both rows: the limit kept for l_current_max is not
        // carried over to it.
        QVERIFY(qAbs(m.storedDouble(3, QStringLiteral("l_current_min")) + 25.82) < 0.01);
        QCOMPARE(m.storedInt(3, QStringLiteral("foc_hall_table__1")), 1);
        QCOMPARE(m.storedInt(3, QStringLiteral("foc_hall_table__6")), 4);
        // The connected controller was not touched.
        QCOMPARE(mRig->board->board().configs->mcWrites, 0);
        QVERIFY(!mRig->ruxo->canTmpOverrideActive());
    }

    void writeRefusesWithoutMeasurement()
    {
        // Emptied so that whatever is found below can only come from write(); the 50 ms wait gives
        // a payload time to arrive over the link.
        mRig->board->received.clear();
        QCOMPARE(mDetect->write(),
                 QStringLiteral("Measure the resistance, inductance and flux linkage first"));
        QTest::qWait(50);
        QVERIFY(mRig->board->received.isEmpty());
    }

    void fluxCurrentHeldAtTheLimit()
    {
        // 50 W would allow 10.33 A, but the stored limit holds the request at 7.5 A, below the 8 A
        // the model needs to spin up. The step therefore fails with the text about the limit.
        mRig->motor->setStored(-1, currentMax, 7.5);
        mRig->motor->model.minSpinUpCurrent = 8;
        mDetect->setMaxPowerLoss(50);
        QSignalSpy done(mDetect.get(), &MotorDetect::stepDone);
        QVERIFY(mDetect->measureRL());
        QVERIFY(waitStep(done));
        QVERIFY(mDetect->measureFlux());
        // A second tap while the step runs starts nothing.
        QVERIFY(!mDetect->measureFlux());
        QVERIFY(!mDetect->measureRL());
        QVERIFY(waitStep(done, 2));
        QCOMPARE(done.last().at(1).toBool(), false);
        QCOMPARE(done.last().at(2).toString(), DetectTexts::heldAtLimit(7.5));
        // A failed first attempt ends the step, so the other two requests are not sent.
        QCOMPARE(mRig->motor->fluxRequests.size(), 1);
        QCOMPARE(mRig->motor->fluxRequests.first().at(0), 7.5);
        QCOMPARE(mDetect->derived().value("currentKept").toDouble(), 7.5);
    }

    void targetIsCapturedAndANewOneClearsTheFigures()
    {
        QVERIFY(measureRlAndFlux(-1, 0));
        // With a power loss of 0 there is no heat figure to work from, and the request is 5 A.
        QCOMPARE(mRig->motor->fluxRequests.first().at(0), 5.0);
        QSignalSpy done(mDetect.get(), &MotorDetect::stepDone);
        QVERIFY(mDetect->measureHalls());
        mDetect->setTarget(3); // refused while the step runs
        QCOMPARE(mDetect->target(), -1);
        QVERIFY(waitStep(done));
        // Accepted now that the hall step is over. Figures of the old controller must not be shown
        // for, or written to, the new one.
        mDetect->setTarget(3);
        QCOMPARE(mDetect->results().value("r").toDouble(), 0.0);
        QCOMPARE(mDetect->results().value("fluxLinkage").toDouble(), 0.0);
        QCOMPARE(mDetect->results().value("hallOk").toBool(), false);
        QVERIFY(!mDetect->measureFlux()); // needs "rl" on the new target
    }

    void failedStepsSayWhy()
    {
        mRig->motor->model.resistance = 0;
        // One spy collects all three steps, so the waits count up to 1, 2 and 3.
        QSignalSpy done(mDetect.get(), &MotorDetect::stepDone);
        QVERIFY(mDetect->measureRL());
        QVERIFY(waitStep(done));
        QCOMPARE(done.last().at(2).toString(),
                 QStringLiteral("The measurement failed: is the motor connected?"));

        mRig->motor->model.hallResult = 1;
        QVERIFY(mDetect->measureHalls());
        QVERIFY(waitStep(done, 2));
        QCOMPARE(done.last().at(1).toBool(), false);
        QCOMPARE(mDetect->results().value("hallOk").toBool(), false);

        // A step whose link goes down ends and lets go of its override.
        mRig->board->canNode(3).silence(COMM_MEASURE_HALL_FOC);
        mDetect->setTarget(3);
        QVERIFY(mDetect->measureHalls());
        QVERIFY(mRig->ruxo->canTmpOverrideActive());
        mRig->board->dropConnection();
        QVERIFY(waitStep(done, 3));
        QCOMPARE(done.last().at(0).toString(), QStringLiteral("halls"));
        QCOMPARE(done.last().at(2).toString(), QStringLiteral("The connection was lost"));
        QVERIFY(!mRig->ruxo->canTmpOverrideActive());
        QVERIFY(!mDetect->busy());
    }

    void controlRunFitsTheFluxAndStopsTheMotor()
    {
        QVERIFY(measureRlAndFlux(3, 50));
        QSignalSpy done(mDetect.get(), &MotorDetect::stepDone);
        // The wait for the app output and the command checks concern this run alone, so commands
        // already logged are skipped.
        const qsizetype before = mRig->motor->commandsOf(3).size();
        QVERIFY(mDetect->measureFluxUnderControl(48));
        QVERIFY(waitStep(done, 1, 20000));
        QCOMPARE(done.last().at(0).toString(), QStringLiteral("fluxControl"));
        QVERIFY2(done.last().at(1).toBool(), qPrintable(done.last().at(2).toString()));

        const QVariantMap r = mDetect->results();
        const QVariantList duties = r.value("fluxControlDuties").toList();
        // The measuring points are evenly spaced from half the top duty to the top: 0.15, 0.225
        // and 0.3.
        QCOMPARE(duties.size(), 3);
        QCOMPARE(duties.at(0).toDouble(), 0.15);
        QCOMPARE(duties.at(1).toDouble(), 0.225);
        QCOMPARE(duties.at(2).toDouble(), 0.3);
        QCOMPARE(r.value("fluxControlPoints").toList().size(), 3);
        // The model gives 0.0098 here against 0.0102 in the flux step, so the write below shows
        // which of the two was used.
        QVERIFY(qAbs(r.value("fluxControl").toDouble() - 0.0098) < 2e-5);

        // The run: app output off first and back last, exactly five zero
        // currents end it and no duty follows them.
        QVERIFY(waitAppOutputBack(3));
        const auto commands = mRig->motor->commandsOf(3).mid(before);
        QCOMPARE(commands.first().id, int(COMM_DISABLE_APP_OUTPUT));
        QVERIFY(commands.first().value > 9000);
        QCOMPARE(commands.last().id, int(COMM_DISABLE_APP_OUTPUT));
        QCOMPARE(commands.last().value, 0.0);
        // Five zero currents at the end and five in all mean that the run itself drives by duty
        // only; the duty command just before them shows the stop follows directly.
        const QList<int> ids = motorCommandIds(3, before);
        QCOMPARE(ids.mid(ids.size() - 5), QList<int>(5, COMM_SET_CURRENT));
        QCOMPARE(ids.count(COMM_SET_CURRENT), 5);
        QCOMPARE(ids.at(ids.size() - 6), int(COMM_SET_DUTY_CYCLE));
        double highest = 0;
        for (const auto &c : commands)
            highest = c.id == COMM_SET_DUTY_CYCLE ? qMax(highest, c.value) : highest;
        // The ramp reaches the top measuring point and must not go past it.
        QCOMPARE(highest, 0.3);
        QVERIFY(!mRig->ruxo->canTmpOverrideActive());

        // The control figure is what gets written.
        QCOMPARE(mDetect->write(), QString());
        QVERIFY(qAbs(mRig->motor->storedDouble(3, QStringLiteral("foc_motor_flux_linkage")) - 0.0098) < 2e-5);
    }

    void controlRunStopsOnAFault()
    {
        QVERIFY(measureRlAndFlux(-1, 0));
        QSignalSpy done(mDetect.get(), &MotorDetect::stepDone);
        // Set only now, so that the resistance and flux steps before it succeed and the control
        // run meets the fault from its first values.
        mRig->motor->model.faultCode = 2;
        QVERIFY(mDetect->measureFluxUnderControl(48));
        QVERIFY(waitStep(done, 1, 20000));
        QVERIFY(done.last().at(2).toString().startsWith(QStringLiteral("The controller stopped with ")));
        QVERIFY(waitAppOutputBack(-1));
        // Further fault replies during the stop did not restart it.
        QCOMPARE(motorCommandIds(-1), QList<int>(5, COMM_SET_CURRENT));
    }

    void cancelOrDestroyMidRunLeavesZeroCurrent_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancel") << false;
        QTest::newRow("destroy") << true;
    }

    void cancelOrDestroyMidRunLeavesZeroCurrent()
    {
        QFETCH(bool, destroy);
        QVERIFY(measureRlAndFlux(3, 50));
        QSignalSpy done(mDetect.get(), &MotorDetect::stepDone);
        QVERIFY(mDetect->measureFluxUnderControl(48));
        // Thirty duty commands put the run well past its start, with the motor being driven when
        // it is stopped.
        QVERIFY(QTest::qWaitFor([&] { return motorCommandIds(3).count(COMM_SET_DUTY_CYCLE) >= 30; }, 10000));
        if (destroy)
            mDetect.reset();
        else
            mDetect->cancel();
        // After a destroy no object or timer of MotorDetect is left, so the stop commands must
        // already have been handed to the session.
        QVERIFY(waitAppOutputBack(3));
        const qsizetype settled = mRig->motor->commandsOf(3).size();
        // At a 25 ms tick this spans 40 ticks, enough for a control timer left running to show up.
        QTest::qWait(1000); // nothing may follow
        QCOMPARE(mRig->motor->commandsOf(3).size(), settled);
        const QList<int> ids = motorCommandIds(3);
        QCOMPARE(ids.last(), int(COMM_SET_CURRENT));
        // Stopped from outside, the run ends with six zero currents after the last duty, against
        // five when it ends by itself.
        QCOMPARE(ids.mid(ids.lastIndexOf(COMM_SET_DUTY_CYCLE) + 1), QList<int>(6, COMM_SET_CURRENT));
        QCOMPARE(mRig->motor->commandsOf(3).last().id, int(COMM_DISABLE_APP_OUTPUT));
        QCOMPARE(mRig->motor->commandsOf(3).last().value, 0.0);
        // A cancelled or destroyed run does not report stepDone, not even as a failure.
        QVERIFY(done.isEmpty());
        QVERIFY(!mRig->ruxo->canTmpOverrideActive());
    }
};

QTEST_GUILESS_MAIN(TestMotorDetect)
#include "tst_motordetect.moc"
