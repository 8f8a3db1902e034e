// What Home's Health tile says, against the fake board: its values reply
// and its controllers' terminals, asked in a real health round. "No faults"
// only from fresh values after a round that heard every controller; no
// answer is never told as an empty one.
#include "fakeboardterminal.h"
#include "setupvaluesreply.h"
#include "testhome.h"
#include "vehiclefixture.h"

#include "vehicle/controllerhealth.h"
#include "vehicle/healthcheck.h"
#include "vehicle/healthverdict.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

enum class Round { None, AllHeard, OneUnheard };

// Values that leave the fault code out.
constexpr int withoutFault = -1;

// Fires a timer's slot now, whatever its interval.
void fire(QTimer *timer)
{
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

} // namespace

class TestHealthVerdict : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<VehicleFixture> f;
    std::unique_ptr<ControllerHealth> health;
    std::unique_ptr<HealthCheck> check;
    std::unique_ptr<HealthVerdict> verdict;
    qint64 nowMs = 1000000;

    // The board and CAN 12 are the vehicle; the board's terminal answers,
    // CAN 12's only when `bothAnswer`.
    void makeVehicle(bool bothAnswer)
    {
        for (int node : {-1, 12}) {
            f->controllers->controller(node, {});
            if (node >= 0 && !bothAnswer)
                continue;
            auto terminal =
                FakeTerminal::install(*f->board, node < 0 ? f->board->board() : f->board->canNode(node));
            terminal->scripts.insert(QStringLiteral("faults"),
                                     {{QStringLiteral("Active fault: FAULT_CODE_NONE")}, 10, 0});
        }
    }
    bool runRound()
    {
        QSignalSpy finished(check.get(), &HealthCheck::finished);
        check->start();
        return finished.wait(10000) && finished.first().at(0).toBool();
    }
    // The board answers one values request with this fault code; with
    // values that leave the fault code out for `withoutFault`.
    bool sendValues(int fault)
    {
        SETUP_VALUES values;
        values.num_ruxos = 1;
        values.fault_code = mc_fault_code(std::max(fault, 0));
        Commands *commands = f->session->commands();
        QSignalSpy received(commands, &Commands::valuesSetupReceived);
        if (fault == withoutFault) {
            const quint32 mask = 0x3;
            VByteArray reply;
            reply.vbAppendInt8(COMM_GET_VALUES_SETUP_SELECTIVE);
            reply.vbAppendUint32(mask);
            for (int bit = 0; bit < 32; ++bit)
                ValueFields::appendBit(reply, ValueFields::setupValues, mask, bit, values);
            f->board->board().answer(COMM_GET_VALUES_SETUP_SELECTIVE, reply);
            commands->getValuesSetupSelective(mask);
        } else {
            f->board->board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(values));
            commands->getValuesSetup();
        }
        return received.wait(5000);
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_healthverdict")); }
    void init()
    {
        f = std::make_unique<VehicleFixture>();
        health = std::make_unique<ControllerHealth>(f->session.get());
        // A silent controller is given up on sooner than a rider would.
        ControllerHealth::Timing timing;
        timing.firstLineMs = 400;
        timing.quietMs = 100;
        health->setTiming(timing);
        check = std::make_unique<HealthCheck>(f->session.get(), f->vehicle.get(), health.get());
        verdict = std::make_unique<HealthVerdict>(f->session.get(), check.get());
        verdict->setClock([this] { return nowMs; });
    }
    void cleanup()
    {
        verdict.reset();
        check.reset();
        health.reset();
        f.reset();
    }

    void saysWhatIsKnown_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<Round>("round");
        QTest::addColumn<QList<int>>("values"); // fault codes, one reply each
        QTest::addColumn<int>("ageMs");         // of the last values, when the tile is looked at
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warn");

        const QList<int> noValues;
        const int none = FAULT_CODE_NONE;
        const int spike = FAULT_CODE_ABS_OVER_CURRENT;
        QTest::newRow("no link") << false << Round::None << noValues << 0 << "Not connected" << false;
        QTest::newRow("linked, no values yet")
            << true << Round::None << noValues << 0 << "Not known" << false;
        QTest::newRow("linked, no values, every controller heard")
            << true << Round::AllHeard << noValues << 0 << "Not known" << false;
        QTest::newRow("fresh values, no round")
            << true << Round::None << QList<int>{none} << 0 << "No faults" << false;
        QTest::newRow("fresh values, every controller heard")
            << true << Round::AllHeard << QList<int>{none} << 0 << "No faults" << false;
        QTest::newRow("fresh values, a controller unheard")
            << true << Round::OneUnheard << QList<int>{none} << 0 << "Not known" << false;
        QTest::newRow("a fault, a controller unheard")
            << true << Round::OneUnheard << QList<int>{spike} << 0 << "ABS_OVER_CURRENT" << true;
        QTest::newRow("the fault cleared")
            << true << Round::AllHeard << QList<int>{spike, none} << 0 << "No faults" << false;
        QTest::newRow("values just fresh") << true << Round::AllHeard << QList<int>{none}
                                           << HealthVerdict::freshMs - 1 << "No faults" << false;
        QTest::newRow("values stale")
            << true << Round::AllHeard << QList<int>{none} << HealthVerdict::freshMs << "Not known" << false;
        QTest::newRow("a fault gone stale")
            << true << Round::None << QList<int>{spike} << HealthVerdict::freshMs << "Not known" << false;
        QTest::newRow("values without their fault code")
            << true << Round::AllHeard << QList<int>{withoutFault} << 0 << "Not known" << false;
        QTest::newRow("a fault, then values without their fault code")
            << true << Round::None << QList<int>{spike, withoutFault} << 0 << "ABS_OVER_CURRENT" << true;
    }
    void saysWhatIsKnown()
    {
        QFETCH(bool, linked);
        QFETCH(Round, round);
        QFETCH(QList<int>, values);
        QFETCH(int, ageMs);
        QFETCH(QString, text);
        QFETCH(bool, warn);

        makeVehicle(round != Round::OneUnheard);
        if (linked)
            QVERIFY(f->connect());
        if (round != Round::None)
            QVERIFY(runRound());
        QCOMPARE(check->unheard(), round == Round::OneUnheard ? 1 : 0);
        for (const int fault : values)
            QVERIFY(sendValues(fault));
        nowMs += ageMs;
        fire(verdict->staleTimer());
        QCOMPARE(verdict->text(), text);
        QCOMPARE(verdict->warn(), warn);
    }

    // The tile follows what happens, each step signalled: the values going
    // stale on their timer, a round under way (which has cleared its report)
    // keeping what the last one found, a lost link and one come back.
    void followsTheRideAlong()
    {
        makeVehicle(false);
        QSignalSpy changed(verdict.get(), &HealthVerdict::changed);
        QVERIFY(f->connect());
        QTRY_COMPARE(verdict->text(), QStringLiteral("Not known"));
        QVERIFY(runRound());
        QVERIFY(sendValues(FAULT_CODE_NONE));
        QCOMPARE(verdict->text(), QStringLiteral("Not known"));

        // CAN 12 answers again: while the round runs the tile does not yet
        // vouch for it; once it has been heard, it does.
        auto terminal = FakeTerminal::install(*f->board, f->board->canNode(12));
        terminal->scripts.insert(QStringLiteral("faults"),
                                 {{QStringLiteral("Active fault: FAULT_CODE_NONE")}, 10, 0});
        QSignalSpy finished(check.get(), &HealthCheck::finished);
        check->start();
        QVERIFY(check->running());
        QCOMPARE(check->unheard(), 0);
        QCOMPARE(verdict->text(), QStringLiteral("Not known"));
        QVERIFY(finished.wait(10000));
        changed.clear();
        QCOMPARE(verdict->text(), QStringLiteral("No faults"));

        // The values' timer runs out; one that fires early looks again
        // later instead of calling fresh values stale.
        QTimer *stale = verdict->staleTimer();
        QVERIFY(stale->isActive());
        QCOMPARE(stale->interval(), HealthVerdict::freshMs);
        nowMs += 1000;
        fire(stale);
        QCOMPARE(verdict->text(), QStringLiteral("No faults"));
        QVERIFY(stale->isActive());
        QCOMPARE(stale->interval(), HealthVerdict::freshMs - 1000);
        nowMs += HealthVerdict::freshMs - 1000;
        fire(stale);
        QCOMPARE(verdict->text(), QStringLiteral("Not known"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!stale->isActive());
        QVERIFY(sendValues(FAULT_CODE_NONE));
        QCOMPARE(verdict->text(), QStringLiteral("No faults"));

        // The link goes: the values it brought go with it, also when it
        // comes back within their time.
        changed.clear();
        f->session->disconnectPort();
        QTRY_COMPARE(verdict->text(), QStringLiteral("Not connected"));
        QVERIFY(changed.size() >= 1);
        QVERIFY(!verdict->warn());
        f->session->connectTcp(QStringLiteral("127.0.0.1"), f->board->port());
        QTRY_VERIFY(f->session->fwRx());
        QCOMPARE(verdict->text(), QStringLiteral("Not known"));
        QVERIFY(sendValues(FAULT_CODE_NONE));
        QCOMPARE(verdict->text(), QStringLiteral("No faults"));
    }
};

QTEST_GUILESS_MAIN(TestHealthVerdict)
#include "tst_healthverdict.moc"
