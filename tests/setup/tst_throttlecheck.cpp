// The throttle check against the scripted fake board: a timed ADC script
// (released, turned slowly to full, let go) on the board itself or on a
// controller behind it, with app configurations the board holds.
#include "fakeboard.h"
#include "fakeboardinputs.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "setup/throttlecheck.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The tests store type 1; the sweep puts 0 in its place while it runs, so these two values tell
// whether the throttle is switched off or given back.
const QString ctrlType = QStringLiteral("app_adc_conf.ctrl_type");

// Matches the start of the raw payload, so a command wrapped for a node and the same command sent
// directly are counted apart.
int countStartingWith(const FakeBoard &board, const QByteArray &start)
{
    int n = 0;
    for (const QByteArray &p : board.received)
        n += p.startsWith(start) ? 1 : 0;
    return n;
}

} // namespace

// A test first lets the fake board hold its configurations, then installs the ADC script, connects
// and calls start(). start(), stop() and apply() return after their exchange with the controller,
// so its configuration can be checked right away; the sweep itself runs on in the event loop until
// running() turns false.
class TestThrottleCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;
    std::unique_ptr<ThrottleCheck> mCheck;

    // An app configuration of the session's layout with ADC as its app (or
    // `app`) and control type 1, as a controller would hold it.
    QByteArray appBody(int app = 2)
    {
        ConfigParams set;
        // Copied from the session for its layout; without one there would be no parameters to
        // update or serialize.
        set = *mRuxo->appConfig();
        set.updateParamEnum(QStringLiteral("app_to_use"), app);
        set.updateParamEnum(ctrlType, 1);
        // Set to true so that the false written by apply() is visible as a change.
        set.updateParamBool(QStringLiteral("app_adc_conf.voltage_inverted"), true);
        VByteArray vb;
        set.serialize(vb);
        return vb;
    }

    QByteArray mcBody()
    {
        VByteArray vb;
        mRuxo->mcConfig()->serialize(vb);
        return vb;
    }

    std::unique_ptr<ConfigParams> decoded(const QByteArray &body)
    {
        // Starts as a copy of the session's set, which supplies the layout for reading the body. A
        // body that doesn't fit gives only a warning, since QVERIFY can't be used in a function
        // that returns a value.
        auto set = std::make_unique<ConfigParams>();
        *set = *mRuxo->appConfig();
        VByteArray vb(body);
        if (!set->deSerialize(vb))
            qWarning("the board holds an app configuration of another layout");
        return set;
    }

    void connectBoard()
    {
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        // The event loop has to run for the connection to come up; the tests go on only when
        // fwRx() holds.
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
    }

    std::shared_ptr<FakeInputs> scriptOn(FakeBoard::Node &node)
    {
        auto script = FakeInputs::install(node);
        script->adc = FakeInputs::throttleSweep();
        script->msPerAdc = 100;
        // The check reads time from the script, which moves on 100 ms per ADC answer, so the
        // sweep's timing doesn't depend on how fast the test runs. The lambda shares ownership of
        // the script, so callers may drop the returned pointer.
        mCheck->setClock([script] { return script->clockMs; });
        return script;
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_throttlecheck")); }

    void init()
    {
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mRuxo = std::make_unique<RuxoInterface>();
        // The layouts must be loaded before appBody() and mcBody() can serialize anything.
        QVERIFY(mRuxo->parameterSets()->configLoadLatest());
        mCheck = std::make_unique<ThrottleCheck>();
        mCheck->setRuxo(mRuxo.get());
    }

    void cleanup()
    {
        // Torn down in reverse order: the check holds a plain pointer to the session, and the
        // session is connected to the board.
        mCheck.reset();
        mRuxo.reset();
        mBoard.reset();
    }

    void sweepSwitchesTheThrottleOffAndGivesItBack()
    {
        FakeBoard::ConfigStore &store = mBoard->board().holdConfigs(mcBody(), appBody());
        auto script = scriptOn(mBoard->board());
        connectBoard();

        mCheck->start(-1);
        QVERIFY2(mCheck->error().isEmpty(), qPrintable(mCheck->error()));
        QVERIFY(mCheck->running());
        QVERIFY(mRuxo->canTmpOverrideActive());
        // Off, not stored: command 149, and the stored copy keeps type 1.
        QCOMPARE(store.appNoStoreWrites, 2); // a write goes out in two copies
        QCOMPARE(store.appWrites, 0);
        // `app` is what the controller runs with and `appStored` is what survives a power cycle;
        // only the first may change during a sweep.
        QCOMPARE(decoded(store.app)->getParamEnum(ctrlType), 0);
        QCOMPARE(decoded(store.appStored)->getParamEnum(ctrlType), 1);

        QSignalSpy updated(mCheck.get(), &ThrottleCheck::updated);
        QTRY_VERIFY_WITH_TIMEOUT(!mCheck->running(), 10000);
        QVERIFY(updated.size() > 30);
        QVERIFY2(mCheck->error().isEmpty(), qPrintable(mCheck->error()));
        QVERIFY(!mRuxo->canTmpOverrideActive());
        // The saved type is back, again with 149.
        QCOMPARE(store.appNoStoreWrites, 4);
        QCOMPARE(store.appWrites, 0);
        QCOMPARE(decoded(store.app)->getParamEnum(ctrlType), 1);

        const QVariantMap r = mCheck->result();
        QCOMPARE(r.value("phase").toString(), QStringLiteral("done"));
        QCOMPARE(r.value("ok").toBool(), true);
        QVERIFY(qAbs(r.value("start").toDouble() - 0.93) < 1e-3);
        QVERIFY(qAbs(r.value("end").toDouble() - 2.984) < 1e-3);

        // Apply stores the range (command 16), not inverted.
        QCOMPARE(mCheck->apply(), QString());
        QCOMPARE(store.appWrites, 2);
        const std::unique_ptr<ConfigParams> written = decoded(store.appStored);
        QVERIFY(qAbs(written->getParamDouble("app_adc_conf.voltage_start") - 0.93) < 1e-3);
        // The upper bound is a figure of its own: 3.25 lies above the 2.984 at which the sweep
        // ends.
        QVERIFY(qAbs(written->getParamDouble("app_adc_conf.voltage_max") - 3.25) < 1e-3);
        QCOMPARE(written->getParamBool("app_adc_conf.voltage_inverted"), false);
        // apply() must store the controller's own type, not the 0 that was in force during the
        // sweep.
        QCOMPARE(written->getParamEnum(ctrlType), 1);
        QVERIFY(!mRuxo->canTmpOverrideActive());
    }

    void aControllerWithoutTheAdcAppIsLeftAlone()
    {
        // App 1 in place of the ADC app makes start() refuse before it writes anything or keeps
        // the CAN override.
        FakeBoard::ConfigStore &store = mBoard->board().holdConfigs(mcBody(), appBody(1));
        scriptOn(mBoard->board());
        connectBoard();

        mCheck->start(-1);
        QVERIFY2(mCheck->error().startsWith(
                     QStringLiteral("This controller does not read its throttle through the ADC app. ")),
                 qPrintable(mCheck->error()));
        QVERIFY(!mCheck->running());
        QVERIFY(!mCheck->redundantAvailable()); // nothing to judge a second sensor in
        QCOMPARE(store.appNoStoreWrites, 0);
        QCOMPARE(store.appWrites, 0);
        QVERIFY(!mRuxo->canTmpOverrideActive());
        QCOMPARE(mCheck->apply(), QStringLiteral("The check has not finished"));
    }

    // Another controller is to be checked: the last sweep and what it learnt
    // of the second sensor go, but never from under a running sweep.
    void forgetClearsAFinishedSweepOnly()
    {
        mBoard->board().holdConfigs(mcBody(), appBody());
        auto script = scriptOn(mBoard->board());
        connectBoard();
        mCheck->start(-1);
        QVERIFY(mCheck->running());
        // Waits until the sweep has gathered some samples, so that a loss of them through forget()
        // would be noticed.
        QTRY_VERIFY(mCheck->result().value("samples").toInt() > 2);
        mCheck->forget();
        QVERIFY(mCheck->running());
        QVERIFY(mCheck->result().value("samples").toInt() > 2);
        QTRY_VERIFY_WITH_TIMEOUT(!mCheck->running(), 10000);
        QCOMPARE(mCheck->result().value("phase").toString(), QStringLiteral("done"));
        QVERIFY(mCheck->redundantAvailable());

        QSignalSpy updated(mCheck.get(), &ThrottleCheck::updated);
        mCheck->forget();
        // Clearing a finished sweep announces itself once, and the result goes back to the "rest"
        // phase with no samples.
        QCOMPARE(updated.size(), 1);
        QCOMPARE(mCheck->result().value("phase").toString(), QStringLiteral("rest"));
        QCOMPARE(mCheck->result().value("samples").toInt(), 0);
        QVERIFY(!mCheck->redundantAvailable());
        QCOMPARE(mCheck->apply(), QStringLiteral("The check has not finished"));
    }

    void aScanDoesNotMoveTheSweepOffItsTarget()
    {
        // The connected controller has another app, and the count of bare ADC requests below must
        // stay 0: one would mean that the scan had moved the target.
        mBoard->board().holdConfigs(mcBody(), appBody(3)); // the connected one has no ADC app
        FakeBoard::ConfigStore &node = mBoard->canNode(5).holdConfigs(mcBody(), appBody());
        auto script = scriptOn(mBoard->canNode(5));
        connectBoard();
        const QByteArray toNode = QByteArray::fromHex("2205") + char(COMM_GET_DECODED_ADC);

        bool scanned = false;
        // The scan starts in the middle of the sweep, at the fifth ADC answer. The zero timer lets
        // the board finish handling the payload first, and `scanned` keeps further payloads at the
        // same count from starting another scan.
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&] {
            if (!scanned && script->adcAnswered == 5) {
                scanned = true;
                QTimer::singleShot(0, mRuxo.get(), [&] { QCOMPARE(mRuxo->scanCan(), QList<int>{5}); });
            }
        });
        mCheck->start(5);
        QVERIFY2(mCheck->error().isEmpty(), qPrintable(mCheck->error()));
        QCOMPARE(node.appNoStoreWrites, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!mCheck->running(), 10000);
        QVERIFY(scanned);
        QVERIFY2(mCheck->error().isEmpty(), qPrintable(mCheck->error()));
        QCOMPARE(mCheck->result().value("phase").toString(), QStringLiteral("done"));
        QCOMPARE(countStartingWith(*mBoard, QByteArray(1, char(COMM_GET_DECODED_ADC))), 0);
        // Each ADC answer of the script must match one request wrapped for node 5, so the sweep
        // stayed on its target after the scan as well.
        QTRY_COMPARE(countStartingWith(*mBoard, toNode), script->adcAnswered);
        QCOMPARE(decoded(node.app)->getParamEnum(ctrlType), 1);
    }

    void aLinkDropEndsTheSweep()
    {
        mBoard->board().holdConfigs(mcBody(), appBody());
        auto script = scriptOn(mBoard->board());
        connectBoard();
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&] {
            // Eight answers are part of the way through the sweep, so the throttle is still
            // switched off when the link goes.
            if (script->adcAnswered == 8)
                QTimer::singleShot(0, mBoard.get(), [&] { mBoard->dropConnection(); });
        });
        mCheck->start(-1);
        QVERIFY(mCheck->running());
        QTRY_VERIFY_WITH_TIMEOUT(!mCheck->running(), 3000);
        // Giving the type back needs the link. A power cycle does it instead, because the type 0
        // was never stored and the controller starts from its stored type 1.
        QCOMPARE(mCheck->error(),
                 QStringLiteral(
                     "Could not give the throttle back its control type; power the controller off and on"));
        QVERIFY(!mRuxo->canTmpOverrideActive());
    }

    void callsWhileOneWaitsReturnAtOnce()
    {
        FakeBoard::ConfigStore &store = mBoard->board().holdConfigs(mcBody(), appBody());
        scriptOn(mBoard->board());
        connectBoard();
        // The first read of the app configuration takes a while; a second
        // start and a stop come in meanwhile.
        const FakeBoard::Responder read = mBoard->board().responders.value(COMM_GET_APPCONF);
        mBoard->board().respond(COMM_GET_APPCONF, [read](const QByteArray &request) {
            FakeBoard::Reply reply = read(request);
            reply.delayMs = 200;
            return reply;
        });
        // Stays at -1 if the timer never fires, so the comparison with 0 also proves that the
        // second calls were made.
        int readsDuringSecondCalls = -1;
        // 50 ms falls inside the 200 ms delay, while the outer start() is still waiting in the
        // event loop. Neither the second start() nor the stop() may send a read of its own.
        QTimer::singleShot(50, this, [&] {
            const int before = mBoard->receivedCount(COMM_GET_APPCONF);
            mCheck->start(-1);
            mCheck->stop();
            QCOMPARE(mCheck->apply(), QStringLiteral("The check is busy"));
            readsDuringSecondCalls = mBoard->receivedCount(COMM_GET_APPCONF) - before;
        });
        mCheck->start(-1);
        QCOMPARE(readsDuringSecondCalls, 0);
        // The stop() that came during the wait had no effect on the first start; the one below,
        // with nothing waiting, ends the sweep.
        QVERIFY(mCheck->running());
        mCheck->stop();
        QVERIFY(!mCheck->running());
        QVERIFY2(mCheck->error().isEmpty(), qPrintable(mCheck->error()));
        // The type given back is the one the controller had, not the 0 of the sweep.
        QCOMPARE(decoded(store.app)->getParamEnum(ctrlType), 1);
    }
};

QTEST_GUILESS_MAIN(TestThrottleCheck)

#include "tst_throttlecheck.moc"
