/*
 * Runs a complete session against the simulated controller, and in one test also against a fake
 * board over TCP, to check the handshake, the bindable state, the latest values, configuration
 * reads and the switch between links. Each test builds its own RuxoInterface and loads the
 * parameter sets before it connects. Requests are answered through the event loop, so the tests
 * send first and then wait on a condition or a signal spy. The test home and the registered
 * virtual link are set up once and shared by the tests.
 */
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "links/linkmanager.h"
#include "session/latestvalues.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxolink.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class TestSessionVirtual : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    // Qt Test calls this before the first test. The virtual link is registered through a static
    // function, so one call serves the sessions of all tests here.
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_sessionvirtual"));
        LinkManager::registerKind(Link::KindVirtual, &VirtualRuxoLink::create);
    }

    void handshakeWithTheSimulatedController()
    {
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        QStringList dialogs;
        QStringList statuses;
        // Titles are collected instead of counted, so that a failure below can print which dialogs
        // appeared.
        connect(&ruxo, &RuxoInterface::messageDialog, this,
                [&](const QString &title, const QString &, bool, bool) { dialogs << title; });
        connect(&ruxo, &RuxoInterface::statusMessage, this,
                [&](const QString &msg, bool) { statuses << msg; });

        ruxo.connectVirtual();
        // The link itself is up as soon as connectVirtual() returns, while the firmware version
        // needs a reply and so a turn of the event loop.
        QVERIFY(ruxo.isPortConnected());
        QCOMPARE(ruxo.getConnectedPortName(), QStringLiteral("Connected to Virtual ESC"));
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 3000));

        QVERIFY(!ruxo.commands()->isLimitedMode());
        QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs.join(u',')));
        QCOMPARE(ruxo.getLastFwRxParams().major, 7);
        QCOMPARE(ruxo.getLastFwRxParams().minor, 1);
        QVERIFY(ruxo.getFirmwareNow().startsWith(QStringLiteral("Fw: 7.1, Hw: ")));
        bool statusSeen = false;
        // The list is searched because other status messages may come before or after this one,
        // and their order is not part of the check.
        for (const QString &s : std::as_const(statuses))
            statusSeen = statusSeen || s.startsWith(QStringLiteral("RUXO Firmware Version 7.1, Hardware: "));
        QVERIFY(statusSeen);
        QCOMPARE(ruxo.connectionType(), 8);
    }

    // Code that sends a request may rely on this: it can finish its own work before the reply is
    // handled, as the reply does not re-enter it.
    void repliesArriveOnALaterTurn()
    {
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectVirtual();
        // Installed before the request, so that a reply emitted inside getValues() would be
        // counted and fail the next check.
        QSignalSpy values(ruxo.commands(), &Commands::valuesReceived);
        ruxo.commands()->getValues();
        QCOMPARE(values.count(), 0); // never inside the send call
        QVERIFY(values.wait(1000));
    }

    // Reads the state by property name, as a QML binding does, instead of through the C++ getters.
    void sessionStateIsBindable()
    {
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        QSignalSpy port(&ruxo, &RuxoInterface::portConnectedChanged);
        QSignalSpy fw(&ruxo, &RuxoInterface::fwRxChanged);
        // An unknown property name would also read as false. The checks for true after connecting
        // show that both properties exist.
        QCOMPARE(ruxo.property("portConnected").toBool(), false);
        QCOMPARE(ruxo.property("fwReceived").toBool(), false);

        ruxo.connectVirtual();
        QVERIFY(QTest::qWaitFor([&] { return ruxo.property("fwReceived").toBool(); }, 3000));
        // At least one notification is required, not exactly one, so a repeated change signal does
        // not fail the test.
        QVERIFY(port.count() >= 1);
        QVERIFY(fw.count() >= 1);
        QCOMPARE(ruxo.property("portConnected").toBool(), true);
        QCOMPARE(ruxo.property("portName").toString(), QStringLiteral("Connected to Virtual ESC"));
        QCOMPARE(ruxo.property("limitedMode").toBool(), false);
        QVERIFY(ruxo.property("firmwareNow").toString().startsWith(QStringLiteral("Fw: 7.1")));

        ruxo.disconnectPort();
        QVERIFY(QTest::qWaitFor([&] { return !ruxo.property("portConnected").toBool(); }, 1000));
        // Read without another wait: the firmware state must already be reset by the time the port
        // is seen as closed.
        QCOMPARE(ruxo.property("fwReceived").toBool(), false);
    }

    void latestValuesNeedNoLog()
    {
        // No realtime-data log is installed in this test program.
        RuxoInterface ruxo;
        QVERIFY(ruxo.rtLog() == nullptr);
        ruxo.parameterSets()->configLoadLatest();
        auto *latest = ruxo.property("latest").value<LatestValues *>();
        QVERIFY(latest == ruxo.latest());
        QSignalSpy values(latest, &LatestValues::valuesChanged);
        QSignalSpy setup(latest, &LatestValues::setupValuesChanged);

        SETUP_VALUES sent;
        sent.speed = 7.5;
        sent.battery_level = 0.5;
        // Emitted by hand while no link is open. Sender and receiver live in the same thread, so
        // the slots run within this statement and the count can be checked at once.
        Q_EMIT ruxo.commands()->valuesSetupReceived(sent, 0xFFFFFFFF);
        QCOMPARE(setup.count(), 1);
        QCOMPARE(ruxo.getLastSetupValues().speed, 7.5);
        QCOMPARE(latest->property("setupValues").value<SETUP_VALUES>().battery_level, 0.5);

        ruxo.connectVirtual();
        ruxo.commands()->getValues();
        // The second half takes the normal path, with a reply from the simulated controller
        // updating the same object.
        QVERIFY(values.wait(1000));
        QVERIFY(latest->valuesMask() != 0);
    }

    void openingALinkClosesTheOpenOne()
    {
        // One controller at a time: the TCP board is let go before the
        // simulated controller is linked, and the other way round.
        FakeBoard board;
        QVERIFY(board.listen());
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        // Both ends are checked, as the board must be known to be connected before its
        // disconnection can mean anything below.
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx() && board.isConnected(); }, 3000));

        ruxo.connectVirtual();
        // The board's own view is used here: it proves that the TCP connection was really dropped,
        // not merely forgotten by the session.
        QVERIFY(QTest::qWaitFor([&] { return !board.isConnected(); }, 3000));
        QCOMPARE(ruxo.currentLinkKind(), Link::KindVirtual);
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 3000));

        // The board has been listening since the start, so the same port takes a second
        // connection.
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QVERIFY(QTest::qWaitFor([&] { return ruxo.currentLinkKind() == Link::KindTcp; }, 3000));
        QCOMPARE(ruxo.getConnectedPortName(),
                 QStringLiteral("Connected (TCP) to 127.0.0.1:%1").arg(board.port()));
    }

    void configurationReadFromTheSimulatedController()
    {
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectVirtual();
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 3000));
        // The spy comes before the request, and the request after the firmware reply, so the
        // signal waited for belongs to this read.
        QSignalSpy read(ruxo.commands(), &Commands::mcConfigReadFromDevice);
        ruxo.commands()->getMcconf();
        QVERIFY(read.wait(2000));
    }

    void singleReadLeftWaitingEndsWithTheLinkChange()
    {
        // A "Current" press that no controller answered leaves its parameter
        // as the only one reads may change; the next controller's full read
        // must still replace every value.
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ConfigParams *mc = ruxo.mcConfig();
        ConfigParams controllerValues; // the simulated controller starts from the same files
        // Copied before the edit below, so it still holds the values the controller will send.
        controllerValues = *mc;
        // Makes one value differ from the controller's. If the restriction to foc_motor_r outlived
        // the connection, the read would leave 33.0 in place and the last check would list
        // l_current_max.
        mc->updateParamDouble(QStringLiteral("l_current_max"), 33.0);
        mc->setUpdateOnly(QStringLiteral("foc_motor_r"));
        ruxo.appConfig()->setUpdateOnly(QStringLiteral("controller_id"));

        ruxo.connectVirtual();
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 3000));
        // An empty name means that no restriction is set; connecting must have cleared it for both
        // configurations.
        QCOMPARE(mc->getUpdateOnly(), QString());
        QCOMPARE(ruxo.appConfig()->getUpdateOnly(), QString());
        QSignalSpy read(ruxo.commands(), &Commands::mcConfigReadFromDevice);
        ruxo.commands()->getMcconf();
        QVERIFY(read.wait(2000));
        QCOMPARE(mc->checkDifference(&controllerValues), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSessionVirtual)
#include "tst_sessionvirtual.moc"
