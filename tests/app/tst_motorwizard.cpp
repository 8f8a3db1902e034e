// The motor set-up wizard and the direction list in the running full
// interface, against a bridge board with motor controllers 3 and 7 behind
// it, each holding its configurations and driving the fake board's motor:
// the whole way from the presets to the directions, a detection that ends
// without the controllers' answer, and screenshots of each page at the
// phone, tall phone and landscape sizes (BRINDLOW_TEST_THEME=light runs in
// the light theme).

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardmotor.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"
#include "setup/blockingdetect.h"

#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

bool lightTheme()
{
    return qEnvironmentVariable("BRINDLOW_TEST_THEME") == QLatin1String("light");
}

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
    // Saves the window at the phone, tall phone and landscape sizes as
    // <name>-<w>x<h>-<theme><suffix>.png (a run on a real display sets
    // BRINDLOW_SCREENSHOT_SUFFIX); the window is left at 400x800.
    void shot(const QString &name)
    {
        for (const QSize size : {QSize(500, 850), QSize(850, 450), QSize(400, 800)}) {
            window()->resize(size);
            QTest::qWait(300);
            const QString file = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/%1-%2x%3-%4%5.png")
                                     .arg(name)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(lightTheme() ? QStringLiteral("light") : QStringLiteral("dark"),
                                          qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX"));
            QVERIFY(window()->grabWindow().save(file));
            QVERIFY2(pageFits(), qPrintable(QFileInfo(file).fileName()));
        }
    }
    // A turn of the wheel over the page on show scrolls it.
    bool wheelScrolls() const
    {
        window()->grabWindow(); // lays the page out for the size
        QQuickItem *view = nullptr;
        QList<QQuickItem *> items{qobject_cast<QQuickItem *>(child("stack"))};
        while (!items.isEmpty() && !view) {
            QQuickItem *item = items.takeFirst();
            if (item->isVisible() && item->inherits("QQuickFlickable"))
                view = item;
            items.append(item->childItems());
        }
        if (!view || view->property("contentHeight").toReal() <= view->height())
            return false;
        const QPointF at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
        QWheelEvent turn(at, window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window(), &turn);
        const bool scrolled = QTest::qWaitFor([&] { return view->property("contentY").toReal() > 0; }, 2000);
        view->setProperty("contentY", 0);
        return scrolled;
    }
    // The wizard's page on show draws nothing outside the room between
    // its names and its buttons (the grab laid it out for the size).
    bool pageFits() const
    {
        auto *stack = qobject_cast<QQuickItem *>(child("stack"));
        const QStringList outside = AppWindowProbe::shownOutside(stack, AppWindowProbe::sceneRect(stack));
        if (!outside.isEmpty())
            qWarning().noquote() << "Shown outside the page:" << outside.join(QStringLiteral("; "));
        return outside.isEmpty();
    }
    // The wizard's page back on "Setup", as after a failed detection.
    void toSetupPage() { child("stack")->setProperty("currentIndex", 3); }
    QString resultShown() const
    {
        QObject *result = find(QStringLiteral("wizardResultDialog"));
        if (!QTest::qWaitFor([&] { return result->property("opened").toBool(); }, 10000))
            return {};
        return find(QStringLiteral("wizardResultText"))->property("text").toString();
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
        shot(QStringLiteral("wizard-usage"));

        child("usageList")->setProperty("currentIndex", 1); // E-Skate
        call("next");
        QCOMPARE(page(), 1);
        child("motorList")->setProperty("currentIndex", 2); // Medium Outrunner
        QCOMPARE(child("maxPowerLossBox")->property("realValue").toDouble(), 120.0);
        shot(QStringLiteral("wizard-motor"));
        // The four editors of the override, taller than the summary.
        QObject *override = find(QStringLiteral("wizardMotorOverride"));
        override->setProperty("checked", true);
        shot(QStringLiteral("wizard-motor-override"));
        override->setProperty("checked", false);
        call("next");
        QVERIFY(accept(find(QStringLiteral("wizardMotorSelectionDialog"))));
        QVERIFY(busyDone());
        QCOMPARE(page(), 2);
        QCOMPARE(mSession->mcConfig()->getParamInt("si_battery_cells"), 12);
        shot(QStringLiteral("wizard-battery"));
        // Low and wide, the page is taller than its room and scrolls with
        // the wheel (the wizard is a modal dialog over the start page).
        QVERIFY(AppWindowProbe::resizeWindow(window(), QSize(850, 450)));
        QVERIFY(wheelScrolls());
        QVERIFY(AppWindowProbe::resizeWindow(window(), QSize(400, 800)));

        call("next");
        QObject *battery = find(QStringLiteral("wizardBatterySettingsDialog"));
        QTRY_VERIFY(battery->property("opened").toBool());
        QVERIFY(battery->property("text").toString().contains(QStringLiteral("99.0 A and -60.0 A regen")));
        QVERIFY(accept(battery));
        QCOMPARE(page(), 3);
        shot(QStringLiteral("wizard-setup"));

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
        shot(QStringLiteral("wizard-result"));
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
        shot(QStringLiteral("wizard-direction"));
        // At a phone's width the name wraps; its row grows with it and the
        // ID stays inside (it ran past a row of fixed height).
        for (int i = 0; i < 2; ++i) {
            const QList<QQuickItem *> ids = AppWindowProbe::shownItems(
                window()->contentItem(), qPrintable(QStringLiteral("directionId%1").arg(i)));
            const QList<QQuickItem *> lines = AppWindowProbe::shownItems(
                window()->contentItem(), qPrintable(QStringLiteral("directionRow%1").arg(i)));
            QCOMPARE(ids.size(), 1);
            QCOMPARE(lines.size(), 1);
            QQuickItem *id = ids.first();
            QQuickItem *line = lines.first();
            QQuickItem *row = line->parentItem();
            const double idBottom = id->mapToItem(row, QPointF(0, id->height())).y();
            QVERIFY2(idBottom <= row->height() + 0.5,
                     qPrintable(QStringLiteral("%1 > %2").arg(idBottom).arg(row->height())));
        }
    }

    // A detection that ends without the controller's answer says why: no
    // answer in its time, cancelled from the busy dialog (the controller's
    // late "failed for an unknown reason" to being stopped is not taken for
    // the cause), or the link lost. Every motor is told to stop, except
    // over a lost link, and the wizard stays on "Setup".
    void detectionEndsWithItsCause_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("stopsMotors");
        QTest::newRow("no answer")
            << "silent"
            << "Detection timed out.\nNo answer from RUXO 3 in 0.5 s; the motors were told "
               "to stop."
            << true;
        QTest::newRow("cancelled") << "cancel"
                                   << "Detection cancelled; the motors were told to stop." << true;
        QTest::newRow("link lost") << "drop"
                                   << "Detection failed. Reason:\nRUXO disconnected during detection."
                                   << false;
    }

    void detectionEndsWithItsCause()
    {
        QFETCH(QString, how);
        QFETCH(QString, shown);
        QFETCH(bool, stopsMotors);
        // The time limit is reached only where it is meant to be.
        BlockingDetect::waits().detectAllMs = how == QLatin1String("silent") ? 500 : 60000;
        FakeBoard::Node &node3 = mBoard->canNode(3);
        const FakeBoard::Responder detects = node3.responders.value(COMM_DETECT_ALL_FOC);
        if (how == QLatin1String("silent"))
            node3.silence(COMM_DETECT_ALL_FOC);
        // A stopped controller answers its detection with "unknown reason".
        mMotor->model.detectResult = -100;
        mMotor->model.detectDelayMs = 4000;
        mMotor->model.dropLinkOnDetect = how == QLatin1String("drop");
        const qsizetype zerosBefore3 = mMotor->commandsOf(3, COMM_SET_CURRENT).size();
        const qsizetype zerosBefore7 = mMotor->commandsOf(7, COMM_SET_CURRENT).size();

        // The busy dialog offers Cancel while the detection runs; the test
        // answers it from inside the wizard's wait.
        QTimer watch;
        bool cancelSeen = false;
        connect(&watch, &QTimer::timeout, this, [&] {
            QObject *cancel = find(QStringLiteral("wizardBusyCancel"));
            if (cancelSeen || !cancel || !cancel->property("visible").toBool() ||
                mMotor->detectRequests.isEmpty())
                return;
            cancelSeen = true;
            if (how == QLatin1String("cancel")) {
                shot(QStringLiteral("wizard-detecting"));
                QMetaObject::invokeMethod(cancel, "clicked");
            }
        });
        QSignalSpy answers(mSession->commands(), &Commands::detectAllFocReceived);
        mMotor->detectRequests.clear();
        watch.start(20);
        toSetupPage();
        QCOMPARE(page(), 3);
        call("next");
        QVERIFY(accept(find(QStringLiteral("wizardDetectDialog"))));
        QVERIFY(busyDone());
        watch.stop();
        const QString report = resultShown();
        QVERIFY2(report.endsWith(shown), qPrintable(report));
        QVERIFY2(!report.contains(QStringLiteral("unknown reason")), qPrintable(report));
        QCOMPARE(page(), 3);
        shot(QStringLiteral("wizard-result-") + how);
        if (how != QLatin1String("silent"))
            QVERIFY(cancelSeen);
        // The stopped controller's late answer came and changed nothing;
        // waited for here so it does not fall into the next case.
        if (how == QLatin1String("cancel")) {
            QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 8000);
            QVERIFY(find(QStringLiteral("wizardResultDialog"))->property("opened").toBool());
            QCOMPARE(find(QStringLiteral("wizardResultText"))->property("text").toString(), report);
        }

        // Zero current to both motors on the bus.
        QTRY_COMPARE(mMotor->commandsOf(3, COMM_SET_CURRENT).size() > zerosBefore3, stopsMotors);
        QTRY_COMPARE(mMotor->commandsOf(7, COMM_SET_CURRENT).size() > zerosBefore7, stopsMotors);

        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("wizardResultDialog")), "accept"));
        node3.respond(COMM_DETECT_ALL_FOC, detects);
        mMotor->model = FakeBoardMotor::Model();
        mMotor->model.busVolts = 48;
        if (how == QLatin1String("drop")) {
            // The controller back for the tests that follow, still through node 3.
            QObject *messages = find(QStringLiteral("messageDialog"));
            if (messages)
                QMetaObject::invokeMethod(messages, "close");
            mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
            QTRY_VERIFY_WITH_TIMEOUT(mSession->isPortConnected() && mSession->fwRx(), 5000);
            QCOMPARE(mSession->commands()->getCanSendId(), 3);
        }
    }

    // The wizard can be left from every page.
    void closesFromEveryPage()
    {
        for (int index = 0; index < 5; ++index) {
            QVERIFY(QMetaObject::invokeMethod(mWizard, "openDialog"));
            QObject *defaults = find(QStringLiteral("wizardDefaultsDialog"));
            QVERIFY(QTest::qWaitFor([&] { return defaults->property("opened").toBool(); }, 10000));
            QVERIFY(QMetaObject::invokeMethod(defaults, "reject"));
            child("stack")->setProperty("currentIndex", index);
            QSignalSpy closed(mWizard, SIGNAL(dialogClosed()));
            QObject *close = find(QStringLiteral("wizardClose"));
            QVERIFY(close && close->property("enabled").toBool());
            QVERIFY(QMetaObject::invokeMethod(close, "clicked"));
            QCOMPARE(closed.count(), 1);
            QTRY_VERIFY(!child("dialog")->property("visible").toBool());
            QCOMPARE(child("stack")->property("currentIndex").toInt(), 0);
        }
    }

    // The wizard and a question over it darken what lies behind them, the
    // tab bar and the footer, in either theme (the style's own veil, which
    // the wizard had, is light in the dark theme).
    void veilsDarkenWhatLiesBehind()
    {
        QQuickWindow *w = window();
        auto *bar = w->findChild<QQuickItem *>(QStringLiteral("tabBar"));
        auto *footer = w->findChild<QQuickItem *>(QStringLiteral("footer"));
        QVERIFY(bar && footer);
        // Read until the veils' fades have come far enough.
        const auto grey = [](QQuickItem *item) { return AppWindowProbe::meanGrey(item); };
        const double barShown = grey(bar);
        const double footerShown = grey(footer);

        QVERIFY(QMetaObject::invokeMethod(mWizard, "openDialog"));
        QObject *defaults = find(QStringLiteral("wizardDefaultsDialog"));
        QVERIFY(QTest::qWaitFor([&] { return defaults->property("opened").toBool(); }, 10000));
        QVERIFY(QMetaObject::invokeMethod(defaults, "reject"));
        QTRY_VERIFY(!defaults->property("visible").toBool());
        double barVeiled = barShown;
        QTRY_VERIFY2((barVeiled = grey(bar)) < barShown - 10,
                     qPrintable(QStringLiteral("%1 -> %2").arg(barShown).arg(barVeiled)));
        double footerVeiled = footerShown;
        QTRY_VERIFY2((footerVeiled = grey(footer)) < footerShown - 10,
                     qPrintable(QStringLiteral("%1 -> %2").arg(footerShown).arg(footerVeiled)));
        w->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/wizard-veil-%1%2.png")
                                 .arg(lightTheme() ? QStringLiteral("light") : QStringLiteral("dark"),
                                      qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX")));

        // A question opened from the wizard darkens the wizard in turn.
        auto *face = child("dialog")->property("background").value<QQuickItem *>();
        const double wizardShown = grey(face);
        call("next"); // to the motor page, whose "Next" asks first
        QCOMPARE(page(), 1);
        QObject *selection = find(QStringLiteral("wizardMotorSelectionDialog"));
        call("next");
        QTRY_VERIFY(selection->property("opened").toBool());
        QTRY_VERIFY(grey(face) < wizardShown);
        QVERIFY(grey(bar) <= barVeiled);
        QVERIFY(QMetaObject::invokeMethod(selection, "reject"));
        QTRY_VERIFY(!selection->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("wizardClose")), "clicked"));
        QTRY_VERIFY(!child("dialog")->property("visible").toBool());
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

// As BRINDLOW_APP_TEST_MAIN, in the theme the run asks for.
int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_motorwizard"));
    QSettings(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"))
        .setValue(QStringLiteral("darkMode"), !lightTheme());
    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    TestMotorWizard test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_motorwizard.moc"
