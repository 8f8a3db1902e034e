// The motor set-up wizard and the direction list in the running full
// interface, against a bridge board with motor controllers 3 and 7 behind
// it, each holding its configurations and driving the fake board's motor:
// the whole way from the presets to the directions, and a screenshot of
// each page at 400x800.

#include "apptestmain.h"
#include "fakeboard.h"
#include "fakeboardmotor.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

bool fromPages(const QString &msg)
{
    static const QRegularExpression pages(QStringLiteral(
        "^qrc:/mobile/(SetupWizardFoc|DirectionSetup|StartPage|ParamList|ParamEdit)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

QByteArray body(const ConfigParams &layout, const std::function<void(ConfigParams &)> &change)
{
    ConfigParams set;
    set = layout;
    if (change)
        change(set);
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

} // namespace

class TestMotorWizard : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    RuxoInterface *mSession = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<FakeBoardMotor> mMotor;
    QObject *mWizard = nullptr;

    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    QObject *child(const char *property) const { return mWizard->property(property).value<QObject *>(); }
    // The page shown, and the page name marked above it.
    int page() const
    {
        const int index = child("stack")->property("currentIndex").toInt();
        auto *names = qobject_cast<QQuickItem *>(find(QStringLiteral("setupWizardFocTabs")));
        const auto labels = names->childItems();
        int marked = -1;
        for (QQuickItem *label : labels) {
            if (label->property("current").toBool())
                marked = label->property("index").toInt();
        }
        return marked == index ? index : -1;
    }
    static bool accept(QObject *dialog)
    {
        if (!QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 10000))
            return false;
        return QMetaObject::invokeMethod(dialog, "accept");
    }
    bool busyDone() const
    {
        QObject *busy = find(QStringLiteral("wizardBusy"));
        return QTest::qWaitFor([&] { return !busy->property("visible").toBool(); }, 60000);
    }
    QVariant call(const char *function, const QVariant &a = {}, const QVariant &b = {})
    {
        QVariant result;
        if (b.isValid())
            QMetaObject::invokeMethod(mWizard, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                      Q_ARG(QVariant, b));
        else
            QMetaObject::invokeMethod(mWizard, function, Q_RETURN_ARG(QVariant, result));
        return result;
    }
    void shot(const QString &file)
    {
        QTest::qWait(300);
        QVERIFY(window()->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + file));
    }

private Q_SLOTS:
    void initTestCase()
    {
        mUi = new QmlUi;
        QVERIFY(mUi->startQmlUi());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        window()->resize(400, 800);
        QmlWarnings::counts() = fromPages;
        QmlWarnings::install();
        mSession = QmlUi::session();

        // A bridge board with motor controllers 3 and 7 on a 48 V bus; their
        // defaults would give both CAN id 0.
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mBoard->board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
        mMotor = std::make_unique<FakeBoardMotor>(*mBoard, *mSession->mcConfig());
        mMotor->model.busVolts = 48;
        const ConfigParams &mc = *mSession->mcConfig();
        const ConfigParams &app = *mSession->appConfig();
        for (int id : {3, 7}) {
            FakeBoard::Node &node = mBoard->canNode(id);
            FakeBoard::ConfigStore &store = node.holdConfigs(
                body(mc, nullptr),
                body(app, [id](ConfigParams &set) { set.updateParamInt("controller_id", id); }));
            store.appDefault = body(app, nullptr);
            mMotor->install(node, id);
        }
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        // The wizard is built when first opened (once the start page,
        // itself built in the background, is done).
        QTRY_VERIFY(find(QStringLiteral("setupWizardFocLoader")));
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("setupWizardFocLoader")), "built"));
        QTRY_VERIFY(find(QStringLiteral("setupWizardFoc")));
        mWizard = find(QStringLiteral("setupWizardFoc"));
    }

    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join('\n')));
    }

    void cellsFromTheBusVoltage()
    {
        QCOMPARE(call("cellsFor", 39.0, 5).toInt(), 10);
        QCOMPARE(call("cellsFor", 46.8, 5).toInt(), 12);
        QCOMPARE(call("cellsFor", 50.4, 5).toInt(), 12);
        QCOMPARE(call("cellsFor", 51.0, 5).toInt(), 13);
        QCOMPARE(call("cellsFor", 0.0, 5).toInt(), 5);
    }

    void setsUpEveryMotorOnTheBus()
    {
        QVERIFY(QMetaObject::invokeMethod(mWizard, "openDialog"));
        // Forwards to the first motor controller; the defaults keep the ids.
        QVERIFY(accept(find(QStringLiteral("wizardDefaultsDialog"))));
        QVERIFY(busyDone());
        QCOMPARE(mSession->commands()->getSendCan(), true);
        QCOMPARE(mSession->commands()->getCanSendId(), 3);
        QCOMPARE(mWizard->property("canDevs").toList(), (QVariantList{3, 7}));
        // One app write each (every write goes out twice).
        QCOMPARE(mBoard->canNode(3).configs->appWrites, 2);
        QCOMPARE(mBoard->canNode(7).configs->appWrites, 2);
        QCOMPARE(page(), 0);
        shot("wizard-usage.png");

        child("usageList")->setProperty("currentIndex", 1); // E-Skate
        call("next");
        QCOMPARE(page(), 1);
        child("motorList")->setProperty("currentIndex", 2); // Medium Outrunner
        QCOMPARE(child("maxPowerLossBox")->property("realValue").toDouble(), 120.0);
        shot("wizard-motor.png");
        call("next");
        QVERIFY(accept(find(QStringLiteral("wizardMotorSelectionDialog"))));
        QVERIFY(busyDone());
        QCOMPARE(page(), 2);
        QCOMPARE(mSession->mcConfig()->getParamInt("si_battery_cells"), 12);
        shot("wizard-battery.png");

        call("next");
        QObject *battery = find(QStringLiteral("wizardBatterySettingsDialog"));
        QTRY_VERIFY(battery->property("opened").toBool());
        QVERIFY(battery->property("text").toString().contains(QStringLiteral("99.0 A and -60.0 A regen")));
        QVERIFY(accept(battery));
        QCOMPARE(page(), 3);
        shot("wizard-setup.png");

        mBoard->received.clear();
        call("next");
        QVERIFY(accept(find(QStringLiteral("wizardDetectDialog"))));
        QVERIFY(busyDone());
        QObject *result = find(QStringLiteral("wizardResultDialog"));
        QTRY_VERIFY(result->property("opened").toBool());
        const QString report = find(QStringLiteral("wizardResultText"))->property("text").toString();
        QVERIFY2(report.startsWith(QStringLiteral("Success!\n\n")), qPrintable(report));
        // Long lines wrap inside the dialog.
        auto *resultText = qobject_cast<QQuickItem *>(find(QStringLiteral("wizardResultText")));
        QTRY_VERIFY(resultText->width() > 0);
        QVERIFY(resultText->property("contentWidth").toDouble() <= resultText->width() + 0.5);
        shot("wizard-result.png");
        QCOMPARE(page(), 4);

        // App output off before the detection, given back last.
        const QByteArray off = QByteArray::fromHex("2203") + QByteArray::fromHex("3f010002bf20");
        const QByteArray on = QByteArray::fromHex("2203") + QByteArray::fromHex("3f0100000000");
        const QByteArray detect = QByteArray::fromHex("22033a");
        qsizetype offAt = -1, detectAt = -1, onAt = -1, lastOutput = -1;
        for (qsizetype i = 0; i < mBoard->received.size(); ++i) {
            const QByteArray &p = mBoard->received.at(i);
            offAt = offAt < 0 && p == off ? i : offAt;
            detectAt = detectAt < 0 && p.startsWith(detect) ? i : detectAt;
            onAt = p == on ? i : onAt;
            lastOutput = p.startsWith(QByteArray::fromHex("22033f")) ? i : lastOutput;
        }
        QVERIFY(offAt >= 0 && offAt < detectAt && detectAt < onAt);
        QCOMPARE(onAt, lastOutput);

        QVERIFY(qAbs(mMotor->storedDouble(3, "si_gear_ratio") - 36.0 / 13.0) < 1e-5);
        QVERIFY(qAbs(mMotor->storedDouble(3, "l_duty_start") - 0.85) < 1e-5);
        for (int id : {3, 7}) {
            QVERIFY(qAbs(mMotor->storedDouble(id, "l_battery_cut_start") - 40.8) < 1e-4);
            QVERIFY(qAbs(mMotor->storedDouble(id, "l_battery_cut_end") - 36.0) < 1e-4);
            QVERIFY(qAbs(mMotor->storedDouble(id, "l_battery_regen_cut_start") - 48.6) < 1e-4);
            QVERIFY(qAbs(mMotor->storedDouble(id, "l_battery_regen_cut_end") - 49.8) < 1e-4);
            QCOMPARE(mMotor->storedInt(id, "foc_sensor_mode"), 4);
            ConfigParams app;
            app = *mSession->appConfig();
            VByteArray vb(mBoard->canNode(id).configs->app);
            QVERIFY(app.deSerialize(vb));
            QCOMPARE(app.getParamInt("controller_id"), id);
        }

        QVERIFY(QMetaObject::invokeMethod(result, "accept"));
        QObject *directions = child("directionSetup");
        QObject *rows = directions->property("rows").value<QObject *>();
        QTRY_COMPARE(rows->property("count").toInt(), 2);
        for (int i = 0; i < 2; ++i) {
            QJSValue row;
            QMetaObject::invokeMethod(rows, "get", Q_RETURN_ARG(QJSValue, row), Q_ARG(int, i));
            QCOMPARE(row.property("name").toString(), QStringLiteral("RUXO on CAN-bus"));
            QCOMPARE(row.property("canId").toInt(), i == 0 ? 3 : 7);
            QCOMPARE(row.property("readOk").toBool(), true);
        }
        shot("wizard-direction.png");
    }

    void directionsTestEachMotor_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("FWD") << true;
        QTest::newRow("REV") << false;
    }

    void directionsTestEachMotor()
    {
        QFETCH(bool, forward);
        const double sign = forward ? 1 : -1;
        QObject *directions = child("directionSetup");
        // The row of node 7 is the second one.
        mBoard->received.clear();
        const qsizetype before = mMotor->commandsOf(7).size();
        QVariant result;
        QMetaObject::invokeMethod(directions, "testDirection", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, 1), Q_ARG(QVariant, forward));
        QCOMPARE(result.toString(), QStringLiteral("Ok"));
        // Sent to the target the session addresses (node 3, where the wizard
        // forwards), asking it to pass it on over the bus.
        QVERIFY(std::any_of(mBoard->received.cbegin(), mBoard->received.cend(), [](const QByteArray &p) {
            return p.endsWith(QByteArray::fromHex("3f01000007d0"));
        }));
        QTRY_VERIFY(mMotor->commandsOf(7).size() > before &&
                    mMotor->commandsOf(7).last().id == COMM_SET_CURRENT);
        const auto run = mMotor->commandsOf(7).mid(before);
        QCOMPARE(run.last().value, 0.0);
        const qint64 start = run.first().atMs;
        double furthest = 0;
        qint64 reachedAt = -1;
        for (const auto &c : run) {
            if (c.id != COMM_SET_DUTY_CYCLE)
                continue;
            QCOMPARE(c.value * sign >= 0, true);
            furthest = qMax(furthest, c.value * sign);
            if (reachedAt < 0 && c.value * sign >= 0.1 - 1e-9)
                reachedAt = c.atMs - start;
        }
        QCOMPARE(furthest, 0.1);
        QVERIFY2(reachedAt > 800 && reachedAt < 1300, qPrintable(QString::number(reachedAt)));
        const qint64 length = run.last().atMs - start;
        QVERIFY2(length > 1800 && length < 2200, qPrintable(QString::number(length)));
    }

    void directionSwitchInvertsOneMotor()
    {
        QObject *directions = child("directionSetup");
        QVariant result;
        QMetaObject::invokeMethod(directions, "setInverted", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, 1), Q_ARG(QVariant, true));
        QCOMPARE(result.toBool(), true);
        QCOMPARE(mMotor->storedInt(7, "m_invert_direction"), 1);
        QCOMPARE(mMotor->storedInt(3, "m_invert_direction"), 0);
    }

    void directionFailuresShowAndUndo()
    {
        QObject *directions = child("directionSetup");
        QObject *rows = directions->property("rows").value<QObject *>();
        QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
        QVariant result;
        // A write that is not taken puts the switch back.
        mBoard->canNode(3).silence(COMM_SET_MCCONF);
        QMetaObject::invokeMethod(directions, "setInverted", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, 0), Q_ARG(QVariant, true));
        QCOMPARE(result.toBool(), false);
        QJSValue row;
        QMetaObject::invokeMethod(rows, "get", Q_RETURN_ARG(QJSValue, row), Q_ARG(int, 0));
        QCOMPARE(row.property("isInv").toBool(), false);

        // A test that cannot run says so in a dialog that is not good.
        mBoard->canNode(3).firmware.major = 6;
        QMetaObject::invokeMethod(directions, "testDirection", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, 0), Q_ARG(QVariant, false));
        QCOMPARE(result.toString(), QStringLiteral("FW not up to date"));
        QCOMPARE(dialogs.last().at(1).toString(), QStringLiteral("FW not up to date"));
        QCOMPARE(dialogs.last().at(2).toBool(), false);
        mBoard->canNode(3).firmware.major = 7;

        // A row whose read did not come offers no switch.
        mBoard->canNode(7).silence(COMM_GET_MCCONF);
        QMetaObject::invokeMethod(directions, "setCanDevs", Q_ARG(QVariant, QVariantList{7}));
        QMetaObject::invokeMethod(rows, "get", Q_RETURN_ARG(QJSValue, row), Q_ARG(int, 0));
        QCOMPARE(row.property("readOk").toBool(), false);
    }

    void cleanupTestCase()
    {
        mSession->disconnectPort();
        mMotor.reset();
        mBoard.reset();
        delete mUi;
    }
};

BRINDLOW_APP_TEST_MAIN(TestMotorWizard, "tst_motorwizard")
#include "tst_motorwizard.moc"
