// The inputs page model against the scripted fake board: its polls, the
// recorded ranges and their writes, the throttle guard line, the hall and
// encoder checks and the CAN input-output nodes.
#include "fakeboard.h"
#include "fakeboardinputs.h"
#include "testhome.h"

#include "commands/commands.h"
#include "commands/requestguards.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "setup/hwinputs.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Mask 0x20A080: ERPM, tachometer, fault code and the status byte.
const QByteArray valuesRequest =
    QByteArray(1, char(COMM_GET_VALUES_SELECTIVE)) + QByteArray::fromHex("0020a080");

// The node's status line: node 1, the controller heard, brake lever 1, kill
// run, switches left and horn, In1 at 0.85 V, In3 a kill switch that runs.
const QString statusLine = QStringLiteral("st2 0 0 0 1 0 0 1 1 9 0 0 850 0 0 0 0 0 1 0 0 0 0 0 0 0");
// Scripted for CAN id 12, while the node calls itself 1. The two numbers differ on purpose, so a
// model that showed the bus id as the node's own number would fail.
const QString settingsLine = QStringLiteral("cf2 0 1 3 7 0 2 6 0 0");

} // namespace

// init() connects a session to a scripted board and gives the model that session. Tests then put
// readings in the script, let the model poll or fire its timers by hand, and compare what it shows
// with what the board has stored.
class TestHwInputs : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;
    std::unique_ptr<HwInputs> mModel;
    // Shared with the script installed on the board, so a test can add readings after connecting
    // and the next requests are answered from them.
    std::shared_ptr<FakeInputs> mScript;
    // Borrowed from the board: it points into the configuration store that mBoard owns, is set
    // anew by init() and must not be used after cleanup().
    FakeBoard::ConfigStore *mStore = nullptr;
    std::unique_ptr<QSignalSpy> mAdcReplies;

    // Works on a copy, so choosing another app for the board leaves the session's configuration
    // alone. A negative appToUse keeps the source's own choice.
    QByteArray body(ConfigParams *source, int appToUse = -1)
    {
        ConfigParams set;
        set = *source;
        if (appToUse >= 0)
            set.updateParamEnum(QStringLiteral("app_to_use"), appToUse);
        VByteArray vb;
        set.serialize(vb);
        return vb;
    }

    // Decodes what the board has stored, using the session's app configuration for the layout
    // only. Checks made with it show that a write arrived, not just that the local copy changed.
    std::unique_ptr<ConfigParams> stored()
    {
        auto set = std::make_unique<ConfigParams>();
        *set = *mRuxo->appConfig();
        VByteArray vb(mStore->appStored);
        if (!set->deSerialize(vb))
            qWarning("the board holds an app configuration of another layout");
        return set;
    }

    // Fires the model's timer of this period once, as its time-out would.
    void tick(int intervalMs)
    {
        // Timers are picked by their period alone, so this relies on the model's intervals being
        // different from each other. QTimer's timeout signal can't be emitted from outside the
        // class, hence the call by name.
        for (QTimer *t : mModel->findChildren<QTimer *>()) {
            if (t->interval() == intervalMs)
                QMetaObject::invokeMethod(t, "timeout");
        }
    }

    // Until `n` decoded ADC replies have reached the session.
    void waitForAdcAnswers(int n) { QTRY_VERIFY_WITH_TIMEOUT(mAdcReplies->size() >= n, 3000); }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_hwinputs")); }

    void init()
    {
        QSettings().clear();
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mRuxo = std::make_unique<RuxoInterface>();
        QVERIFY(mRuxo->parameterSets()->configLoadLatest());
        // "ADC and UART" runs the ADC app; the board holds its configurations.
        mStore = &mBoard->board().holdConfigs(body(mRuxo->mcConfig()), body(mRuxo->appConfig(), 5));
        // The script has to be on the board before the session connects, so that no request meets
        // a board without answers.
        mScript = FakeInputs::install(mBoard->board());
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
        mRuxo->commands()->getAppConf();
        // The app configuration arrives later. Waiting for 5 ensures that the model, created next,
        // starts with a session that already knows the ADC app is running.
        QTRY_COMPARE(mRuxo->appConfig()->getParamEnum(QStringLiteral("app_to_use")), 5);
        mModel = std::make_unique<HwInputs>();
        mModel->setRuxo(mRuxo.get());
        // Created before any test activates the model, so the count starts with the first poll and
        // matches the position in the scripted readings.
        mAdcReplies = std::make_unique<QSignalSpy>(mRuxo->commands(), &Commands::decodedAdcReceived);
    }

    void cleanup()
    {
        // Taken down in reverse order of use: the spy watches the session's commands, the model
        // holds a pointer to the session, and the session is connected to the board.
        mAdcReplies.reset();
        mModel.reset();
        mRuxo.reset();
        mBoard.reset();
    }

    void pollsOnlyWhileActive()
    {
        QSignalSpy sent(mRuxo->commands(), &Commands::dataToSend);
        mModel->setActive(true);
        // Checked without running the event loop: activation itself sends the three requests
        // instead of waiting for the first timer period.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray(1, char(COMM_GET_DECODED_ADC)));
        QCOMPARE(sent.at(1).at(0).toByteArray(), QByteArray(1, char(COMM_GET_DECODED_PPM)));
        QCOMPARE(sent.at(2).at(0).toByteArray(), valuesRequest);
        // Every 100 ms once the replies are in.
        QTRY_VERIFY_WITH_TIMEOUT(mBoard->receivedCount(COMM_GET_VALUES_SELECTIVE) >= 4, 2000);

        mModel->setActive(false);
        QTest::qWait(30); // replies still on their way
        sent.clear();
        // Two full periods and a margin, so a poll timer left running would have fired at least
        // once.
        QTest::qWait(2 * HwInputs::pollIntervalMs + 50);
        QCOMPARE(sent.size(), 0);

        // While another page holds a CAN override the poll sends nothing.
        mModel->setActive(true);
        mRuxo->canTmpOverride(true, 9);
        // Gives the replies to the first requests time to arrive. Otherwise the silence checked
        // below could come from a poll still waiting for them and not from the override.
        QTest::qWait(20);
        sent.clear();
        tick(HwInputs::pollIntervalMs);
        QCOMPARE(sent.size(), 0);
        mRuxo->canTmpOverrideEnd();
    }

    void setAdc1WritesTheRecordedRange_data()
    {
        QTest::addColumn<QList<double>>("readings");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        // The first reading, 0.85, is the rest position. It lies nearer the lowest value seen than
        // the highest, so the range is written as 0.80 to 3.20.
        QTest::newRow("rising") << QList<double>{0.85, 3.20, 0.80, 0.86} << 0.80 << 3.20;
        // Here the lever rests at 3.1, near the top, and pulling it lowers the voltage. Start and
        // end are therefore swapped: 3.20 to 0.80.
        QTest::newRow("resting at the top") << QList<double>{3.1, 0.8, 3.2, 3.1} << 3.20 << 0.80;
    }

    void setAdc1WritesTheRecordedRange()
    {
        QFETCH(QList<double>, readings);
        QFETCH(double, start);
        QFETCH(double, end);
        for (double v : readings)
            mScript->adc << qMakePair(v, 0.0);
        mModel->setActive(true);
        // The readings must have been received in full before polling stops, or the recorded range
        // would miss its later values.
        waitForAdcAnswers(int(readings.size()));
        mModel->setActive(false);

        const QVariantMap rec = mModel->adc().value("ch1").toMap().value("rec").toMap();
        QCOMPARE(rec.value("rest").toDouble(), readings.first());
        // An empty text means success; a refusal or failure comes back as the sentence to show.
        QCOMPARE(mModel->applyAdc1(), QString());
        // One apply reaches the board as two writes, so this count isn't a sign of a repeated
        // apply.
        QCOMPARE(mStore->appWrites, 2);
        const std::unique_ptr<ConfigParams> written = stored();
        QVERIFY(qAbs(written->getParamDouble("app_adc_conf.voltage_start") - start) <
                1e-5); // stored as float
        QVERIFY(qAbs(written->getParamDouble("app_adc_conf.voltage_end") - end) < 1e-5);

        // Kept across leaving and coming back; "Record again" empties them.
        mModel->setActive(true);
        mModel->setActive(false);
        QVERIFY(mModel->adc().value("ch1").toMap().value("rec").toMap().value("have").toBool());
        mModel->resetRecording();
        QVERIFY(!mModel->adc().value("ch1").toMap().value("rec").toMap().value("have").toBool());
    }

    void setAdc1Refusals_data()
    {
        QTest::addColumn<QList<double>>("readings");
        QTest::addColumn<QString>("answer");
        // The limit itself must be accepted. In binary, 1.00 - 0.80 comes out slightly below 0.2,
        // so a bare comparison with 0.2 would refuse this row.
        QTest::newRow("exactly 0.2 V") << QList<double>{0.80, 1.00, 0.80} << QString();
        QTest::newRow("0.19 V") << QList<double>{0.80, 0.99, 0.80}
                                << "Move the lever through its whole travel first: 0.19 V of travel seen.";
        // The travel is ample, but the last reading of 3.0 is far from the rest at 0.85, so the
        // lever counts as still pulled.
        QTest::newRow("held while setting")
            << QList<double>{0.85, 3.2, 0.8, 3.0} << "Release the lever before setting.";
    }

    void setAdc1Refusals()
    {
        QFETCH(QList<double>, readings);
        QFETCH(QString, answer);
        for (double v : readings)
            mScript->adc << qMakePair(v, 0.0);
        mModel->setActive(true);
        waitForAdcAnswers(int(readings.size()));
        mModel->setActive(false);
        QCOMPARE(mModel->applyAdc1(), answer);
        // A refusal must come before anything is sent, so the board counts no write at all.
        QCOMPARE(mStore->appWrites, answer.isEmpty() ? 2 : 0);
    }

    void setPpmFindsTheCentre_data()
    {
        QTest::addColumn<QList<double>>("pulses");
        QTest::addColumn<double>("centre");
        // The rest pulse of 1.4 lies well inside 1.0 to 2.0, as on a throttle that goes both ways,
        // and is taken as the centre itself.
        QTest::newRow("rest in the middle") << QList<double>{1.4, 1.0, 0.05, 2.0, 1.4} << 1.4;
        // A rest of 1.1 is close to the start and can't serve as a centre, so the middle is used:
        // (1.0 + 2.0) / 2 = 1.5.
        QTest::newRow("rest near the start") << QList<double>{1.1, 1.0, 2.0, 1.1} << 1.5;
    }

    void setPpmFindsTheCentre()
    {
        QFETCH(QList<double>, pulses);
        QFETCH(double, centre);
        mScript->ppmMs = pulses;
        QSignalSpy replies(mRuxo->commands(), &Commands::decodedPpmReceived);
        mModel->setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(replies.size() >= pulses.size(), 3000);
        mModel->setActive(false);
        // A pulse of 0.1 ms or less is no pulse: the range stays 1.0 to 2.0.
        const QVariantMap rec = mModel->ppm().value("rec").toMap();
        QCOMPARE(rec.value("min").toDouble(), 1.0);
        QCOMPARE(mModel->applyPpm(), QString());
        const std::unique_ptr<ConfigParams> written = stored();
        QVERIFY(qAbs(written->getParamDouble("app_ppm_conf.pulse_start") - 1.0) < 1e-5); // stored as float
        QVERIFY(qAbs(written->getParamDouble("app_ppm_conf.pulse_end") - 2.0) < 1e-5);
        QVERIFY(qAbs(written->getParamDouble("app_ppm_conf.pulse_center") - centre) < 1e-5);
    }

    void writesNeedALinkAndAConfirmation()
    {
        // A recording that would be accepted: 2.2 V of travel, back at rest. The refusals below
        // can then come only from the missing confirmation or the missing link.
        mScript->adc = {{0.8, 0}, {3.0, 0}, {0.8, 0}};
        mModel->setActive(true);
        waitForAdcAnswers(3);

        // Unconfirmed: given up once the command layer stops waiting.
        mStore->silentOnWrites = true;
        Commands *commands = mRuxo->commands();
        // The handler waits for the second of the two writes, then lets the command layer's wait
        // run out from a zero timer. Ticking after the first would end the wait while the other
        // write was still coming.
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&](const QByteArray &p) {
            if (p.startsWith(char(COMM_SET_APPCONF)) && mStore->appWrites == 2)
                QTimer::singleShot(0, commands, [commands] {
                    for (int i = 0; i < RequestGuards::writeAckTicks; ++i)
                        commands->timerSlot();
                });
        });
        QCOMPARE(mModel->applyAdc1(), QStringLiteral("The controller did not confirm the write."));

        // Without a link nothing changes, not even the local configuration.
        const double before = mRuxo->appConfig()->getParamDouble("app_adc_conf.voltage_start");
        mRuxo->disconnectPort();
        QCOMPARE(mModel->applyAdc1(), QStringLiteral("Not connected."));
        QCOMPARE(mRuxo->appConfig()->getParamDouble("app_adc_conf.voltage_start"), before);
        QCOMPARE(mModel->adc().value("note").toString(), QStringLiteral("Not connected."));
        QVERIFY(!mModel->adc().value("known").toBool());
    }

    void writesOnlyToAMotorController()
    {
        mScript->adc = {{0.8, 0}, {3.0, 0}, {0.8, 0}};
        mModel->setActive(true);
        // The range is recorded while a motor controller is connected, so the refusal later can't
        // be put down to missing travel.
        waitForAdcAnswers(3);
        mRuxo->disconnectPort();
        mBoard->board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
        mBoard->board().firmware.hw = QStringLiteral("Lantern");
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        // Being connected isn't enough: until the new firmware answer arrives, the parameters may
        // still be those of the earlier connection, so the hardware name is awaited too.
        QTRY_VERIFY_WITH_TIMEOUT(mRuxo->isPortConnected() && mRuxo->getLastFwRxParams().hw == "Lantern",
                                 5000);
        QCOMPARE(mModel->applyAdc1(), QStringLiteral("Not a motor controller."));
        QCOMPARE(mStore->appWrites, 0);
        QVERIFY(mModel->adc().value("note").toString().startsWith(
            QStringLiteral("Connected to Lantern, which is not a motor controller")));
    }

    void guardLine()
    {
        // The line is split into fields: "ok" is the state and the 0.80 before 3.20 is the lowest
        // voltage seen, checked below as seenMin.
        mBoard->replLines.insert(QStringLiteral("throttle_status"),
                                 QStringLiteral("throttle ok 0 0.85 0.50 4.20 0.80 3.20 0 0 0 0 -1\n"));
        QSignalSpy updated(mModel.get(), &HwInputs::updated);
        mModel->readGuard();
        // readGuard() only sends the request. The values can be read once updated has announced
        // the reply.
        QVERIFY(updated.wait(2000));
        const QVariantMap guard = mModel->guard();
        QCOMPARE(guard.value("known").toBool(), true);
        QCOMPARE(guard.value("state").toString(), QStringLiteral("ok"));
        QCOMPARE(guard.value("seenMin").toDouble(), 0.8);

        mBoard->replLines.insert(QStringLiteral("throttle_status"), QStringLiteral("Invalid command\n"));
        mModel->readGuard();
        QVERIFY(updated.wait(2000));
        // A reply that isn't a status line must clear the earlier values instead of leaving them
        // on show, and its text is kept without the line end.
        QCOMPARE(mModel->guard().value("known").toBool(), false);
        QCOMPARE(mModel->guard().value("reply").toString(), QStringLiteral("Invalid command"));
    }

    void hallCheckThroughTheRepl()
    {
        // One full turn of the sensors: neighbouring states differ in a single bit (101, 001, 011,
        // 010, 110, 100), and the last reading returns to the first.
        mScript->hallStates = {5, 1, 3, 2, 6, 4, 5};
        mModel->setActive(true);
        mModel->setHallReading(true); // asks at once
        QTRY_COMPARE(mModel->hall().value("state").toInt(), 5);
        QCOMPARE(mModel->hall().value("bitsText").toString(), QStringLiteral("101"));
        QCOMPARE(mModel->hall().value("bits").toList(), (QVariantList{1, 0, 1}));
        // Each request is answered before the next tick, so the states arrive one by one and in
        // order. The first answer came from setHallReading(), hence i + 1.
        for (int i = 1; i < 7; ++i) {
            tick(HwInputs::hallIntervalMs);
            QTRY_COMPARE(mScript->hallAnswered, i + 1);
        }
        QTRY_COMPARE(mModel->hall().value("readings").toInt(), 7);
        const QVariantMap hall = mModel->hall();
        QVERIFY(hall.value("ok").toBool());
        QCOMPARE(hall.value("verdict").toStringList(), QStringList{QStringLiteral("All six states seen.")});
        QCOMPARE(hall.value("table").toBool(), false);

        // State 7 without a hall table.
        mModel->resetHall();
        mScript->hallStates = {7};
        // The script counts its answers from the start again to match the new list, just as
        // resetHall() empties the model's own count.
        mScript->hallAnswered = 0;
        tick(HwInputs::hallIntervalMs);
        QTRY_COMPARE(mModel->hall().value("readings").toInt(), 1);
        QCOMPARE(mModel->hall().value("verdict").toStringList().value(0),
                 QStringLiteral(
                     "State 111 seen: all three sensors high. Check the hall supply (5 V and GND) and the "
                     "connector."));
        QVERIFY(!mModel->hall().value("ok").toBool());
    }

    void hallWithoutAnswers()
    {
        mModel->setActive(true);
        mModel->setHallReading(true); // the first request
        // Together with the request above this makes five without an answer, which isn't reported
        // yet. The next tick is the sixth and brings the message.
        for (int i = 0; i < 4; ++i)
            tick(HwInputs::hallIntervalMs);
        QCOMPARE(mModel->hall().value("error").toString(), QString());
        tick(HwInputs::hallIntervalMs); // the sixth
        QCOMPARE(mModel->hall().value("error").toString(),
                 QStringLiteral(
                     "No answer from the LispBM REPL. Firmware built with Lua has no raw-hall; a Lantern "
                     "has no hall inputs."));
        // The message appears as the sixth request is sent, while the frames themselves reach the
        // board a little later, so their count is waited for.
        QTRY_COMPARE(mBoard->receivedCount(COMM_LISP_REPL_CMD), 6);
    }

    void encoderStreamsWhileShown()
    {
        // Reading is switched on before the model is active. The stream is then expected as the
        // very first command on activation, ahead of the polls.
        mModel->setEncoderReading(true);
        QSignalSpy sent(mRuxo->commands(), &Commands::dataToSend);
        mModel->setActive(true);
        QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray::fromHex("0b03"));
        Q_EMIT mRuxo->commands()->rotorPosReceived(10);
        Q_EMIT mRuxo->commands()->rotorPosReceived(350);
        // The span is the plain difference between the highest and lowest angle, 350 - 10 = 340,
        // not the short way of 20 degrees across zero.
        QCOMPARE(mModel->encoder().value("span").toDouble(), 340.0);
        sent.clear();
        mModel->setActive(false);
        // Leaving the page must stop the stream with exactly one command, or the controller would
        // go on sending positions nobody shows.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray::fromHex("0b00"));
    }

    void nodesAnswerOneAtATime()
    {
        FakeInputs::installNode(mBoard->canNode(12), statusLine, settingsLine);
        mBoard->canNode(13); // on the bus, but silent to the node requests
        // Commas, semicolons and spaces all separate. The second 12, the letter, 300 and -1 are
        // dropped, and the cleaned list is what gets stored.
        mModel->setNodeIds(QStringLiteral("12, 13; 12 x 300 -1"));
        QCOMPARE(mModel->nodeIds(), QStringLiteral("12 13"));
        QCOMPARE(QSettings().value("hwinputs/nalbecNodes").toString(), QStringLiteral("12 13"));

        qint64 now = 1000;
        // The model asks this clock for the time, so waiting times pass by raising now, without
        // real delays.
        mModel->setClock([&now] { return now; });
        mModel->setActive(true);
        mModel->setActive(false); // the node requests are driven by hand below
        // Fires one node request and waits until the board has received this many forwarded frames
        // in total, not since the last call.
        const auto answered = [&](int requests) {
            tick(HwInputs::nodeIntervalMs);
            QTRY_COMPARE(mBoard->receivedCount(COMM_FORWARD_CAN), requests);
        };
        answered(1); // settings of 12
        QTRY_VERIFY(mModel->nodes().value(0).toMap().value("haveSettings").toBool());
        answered(2); // settings of 13: no answer
        // 100 ms is still within the time allowed for an answer, so this tick must send nothing:
        // one silent node may not have requests piling up on the bus.
        now += 100;
        tick(HwInputs::nodeIntervalMs); // still waiting for 13
        QCOMPARE(mBoard->receivedCount(COMM_FORWARD_CAN), 2);
        // Now the wait for 13 is over and the turn passes on. Node 12 has delivered its settings
        // already, so it is asked for its status instead.
        now += HwInputs::nodeAnswerMs;
        answered(3); // status of 12
        QTRY_VERIFY(mModel->nodes().value(0).toMap().value("haveStatus").toBool());
        QCOMPARE(mBoard->received.last(), QByteArray::fromHex("220c24") + QByteArray("(send-status)") + '\0');

        const QVariantMap twelve = mModel->nodes().value(0).toMap();
        QCOMPARE(twelve.value("heard").toBool(), true);
        QCOMPARE(twelve.value("nodeText").toString(), QStringLiteral("1"));
        const QVariantMap in1 = twelve.value("pins").toList().value(0).toMap();
        QCOMPARE(in1.value("function").toString(), QStringLiteral("Throttle"));
        // The status line gives 850 in millivolts, shown as 0.85 V. A throttle pin has only a
        // voltage, so its reading stays empty, while the kill switch on In3 is shown as a word.
        QCOMPARE(in1.value("volts").toDouble(), 0.85);
        QCOMPARE(in1.value("reading").toString(), QString());
        QCOMPARE(twelve.value("pins").toList().value(2).toMap().value("reading").toString(),
                 QStringLiteral("run"));
        QCOMPARE(twelve.value("brake").toString(), QStringLiteral("lever 1"));
        QCOMPARE(twelve.value("kill").toString(), QStringLiteral("run"));
        QCOMPARE(twelve.value("switches").toString(), QStringLiteral("left, horn"));
        QCOMPARE(twelve.value("problems").toStringList(), QStringList());

        const QVariantMap thirteen = mModel->nodes().value(1).toMap();
        QCOMPARE(thirteen.value("heard").toBool(), false);
        QCOMPARE(thirteen.value("nodeText").toString(), QStringLiteral("?"));
        QCOMPARE(thirteen.value("pins").toList().value(0).toMap().value("function").toString(),
                 QStringLiteral("?"));

        // No new message arrives here: "heard" is worked out from the clock when the list is read,
        // so a node that falls silent loses it by itself.
        now += NalbecNode::heardWithinMs;
        QCOMPARE(mModel->nodes().value(0).toMap().value("heard").toBool(), false);
    }

    void findNodesProbesTheBus()
    {
        FakeInputs::installNode(mBoard->canNode(12), statusLine, settingsLine);
        mBoard->canNode(7); // a controller
        QSignalSpy updated(mModel.get(), &HwInputs::updated);
        // findNodes() returns only when the search is over, so its busy state can be seen only
        // from the updated signals it sends meanwhile.
        bool sawFinding = false;
        connect(mModel.get(), &HwInputs::updated, this,
                [&] { sawFinding = sawFinding || mModel->findingNodes(); });
        // Two nodes are on the bus, but 7 has no node script and gives no status line, so only 12
        // is counted.
        QCOMPARE(mModel->findNodes(), 1);
        QVERIFY(sawFinding);
        QVERIFY(!mModel->findingNodes());
        QCOMPARE(mModel->nodeIds(), QStringLiteral("12"));
        // Already listed: counted again, listed once.
        QCOMPARE(mModel->findNodes(), 1);
        QCOMPARE(mModel->nodeIds(), QStringLiteral("12"));

        // A model made later reads the stored list.
        HwInputs later;
        QCOMPARE(later.nodeIds(), QStringLiteral("12"));
    }
};

QTEST_GUILESS_MAIN(TestHwInputs)

#include "tst_hwinputs.moc"
