// The start page's logging box, the speed dashboard, the statistics page,
// the BMS tab and the IMU page with its 3D view, in the running full
// interface. Records are injected through the command layer's reply signals
// while no controller answers; the screenshots are taken connected to the
// simulated controller and saved to the build folder.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "realtime/ruxo3ditem.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QML's own warnings about the pages under test and the window.
bool fromPages(const QString &msg)
{
    // Compiled once, on the first message. The pattern is anchored, so a message counts only if it
    // begins with the page's address, as in "qrc:/mobile/StartPage.qml:12: ...". The letters
    // allowed after each name take in files that merely start with it, such as RtDataSetup.qml.
    // Warnings from other pages are left out.
    static const QRegularExpression pages(QStringLiteral(
        "^qrc:/mobile/(main|StartPage|LogBox|RtData|StatPage|BMS|CustomGauge)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

// Being set is enough: the variable's value is not looked at, so an empty one counts too.
bool onDisplay()
{
    return qEnvironmentVariableIsSet("BRINDLOW_OPENGL_DISPLAY");
}

} // namespace

// Drives one running interface through all the cases. Qt Test runs the slots in the order they are
// declared, and state carries over from one to the next, so the order matters: loggingNeedsALink
// needs to come before the first connectSimulated(), and batteryTexts before the first battery
// record. Once a case has connected, no later one disconnects. The helpers find QML items by
// object name and read or set their properties, while the message lists collect what the session
// reports.
class TestRidePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { QmlWarnings::recorded().clear(); }
    // Runs after each case, and after each data row, so a page warning fails the case that caused
    // it even when all its own checks passed.
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void loggingNeedsALink();
    void dashboardFigures();
    void statisticsTexts();
    void batteryTexts();
    void batteryPageAtEachWindowSize_data();
    void batteryPageAtEachWindowSize();
    void imuPageLoadsQuietly();
    void loggingWithTheSimulatedController();
    void loggingFailureUnticks();
    void rideLogChoicesAreStored();
    void screenshots();
    void imuScreenshot();
    void cleanupTestCase();

private:
    // The last root object is taken as the window. It is null when nothing was loaded, and find()
    // does not check for that, so the helpers are usable only after initTestCase() has started the
    // interface.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Searches the whole object tree below the window and gives null for an item that does not
    // exist yet. Pages can load late, so callers wait with QTRY_VERIFY on find() before they use
    // text(), which reads the item unchecked.
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    QString text(const QString &name) const { return find(name)->property("text").toString(); }
    void showTab(const QString &title);
    void showRtPage(int number);
    void tickBox(const QString &name, bool checked);
    void connectSimulated();
    void save(const QString &name);

    // Created in initTestCase() and deleted in cleanupTestCase(). The session and command pointers
    // below are borrowed from it and are not deleted here.
    QmlUi *mUi = nullptr;
    RuxoInterface *mSession = nullptr;
    Commands *mCommands = nullptr;
    // Every log folder used here lies inside this directory, which is removed together with the
    // test object, so the user's own logs are not mixed in.
    QTemporaryDir mLogs;
    // Entries have the form "title|message". Both lists grow across cases, so a case clears the
    // one it is about to check.
    QStringList mDialogs;
    QStringList mStatus;
};

void TestRidePages::initTestCase()
{
    // Stored before the interface is created, so that whatever reads the folder during start
    // already finds the temporary one.
    QSettings().setValue(QStringLiteral("path_rt_log"), mLogs.filePath(QStringLiteral("logs")));
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The filter is put in place before install(), so recording does not begin without it.
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    mCommands = mSession->commands();
    // Metric is the starting point for all cases. Those that switch to imperial units switch back
    // at their end, because the preference is shared.
    mSession->preferences()->setUseImperialUnits(false);
    connect(mSession, &RuxoInterface::messageDialog, this,
            [this](const QString &title, const QString &msg, bool, bool) { mDialogs << title + "|" + msg; });
    connect(mSession, &RuxoInterface::statusMessage, this,
            [this](const QString &msg, bool) { mStatus << msg; });
    // The connect screen is away while these pages are looked at.
    find(QStringLiteral("connectScreen"))->setProperty("opened", false);
}

// Finds the tab by its title, so reordering the tabs does not break the cases. A failed wait or an
// unknown title marks the case as failed but returns only from this helper; the caller's next
// lines still run.
void TestRidePages::showTab(const QString &title)
{
    QObject *tabBar = find(QStringLiteral("tabBar"));
    for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        if (tab && tab->property("text").toString() == title) {
            tabBar->setProperty("currentIndex", i);
            // The tab bar and the swipe view are separate items, so the view is given time to
            // follow the index.
            QTRY_COMPARE(find(QStringLiteral("swipeView"))->property("currentIndex").toInt(), i);
            return;
        }
    }
    QFAIL(qPrintable(title));
}

// Brings up a realtime page by its pageNumber, which need not equal its position in the view. It
// returns only when the page is selected, loaded and no longer moving, so that callers can inject
// records and take pictures right away.
void TestRidePages::showRtPage(int number)
{
    showTab(QStringLiteral("RT Data"));
    QTRY_VERIFY(find(QStringLiteral("rtSwipeView")));
    QObject *rtSwipe = find(QStringLiteral("rtSwipeView"));
    for (int i = 0; i < rtSwipe->property("count").toInt(); ++i) {
        QQuickItem *page = nullptr;
        QMetaObject::invokeMethod(rtSwipe, "itemAt", Q_RETURN_ARG(QQuickItem *, page), Q_ARG(int, i));
        if (page && page->property("pageNumber").toInt() == number) {
            QMetaObject::invokeMethod(rtSwipe, "setCurrentIndex", Q_ARG(int, i));
            // Compared with the page number and not with i: rtIndex holds the number of the page
            // shown.
            QTRY_COMPARE(find(QStringLiteral("rtPages"))->property("rtIndex").toInt(), number);
            // The page loads in the background when first shown and clears
            // the figures once when complete: records injected before then
            // would be overwritten.
            QTRY_COMPARE(page->property("status").toInt(), 1 /* Loader.Ready */);
            auto *view = qobject_cast<QQuickItem *>(rtSwipe);
            // At rest on the page (to a pixel or two of rounding).
            QTRY_VERIFY(
                (page->mapToScene(QPointF(0, 0)) - view->mapToScene(QPointF(0, 0))).manhattanLength() < 3);
            // The tabs' swipe has come to rest too.
            QTRY_COMPARE(view->mapToScene(QPointF(0, 0)).x(), 0.0);
            return;
        }
    }
    QFAIL(qPrintable(QString::number(number)));
}

// As a click does it: the box changes, then tells its handler.
void TestRidePages::tickBox(const QString &name, bool checked)
{
    QObject *box = find(name);
    QVERIFY2(box, qPrintable(name));
    // Setting the property from code does not send "clicked", which the control emits only for
    // user input, so the signal is invoked by name. Its handlers run before the call returns,
    // which is why callers can check messages and status directly afterwards.
    box->setProperty("checked", checked);
    QVERIFY(QMetaObject::invokeMethod(box, "clicked"));
}

// Does nothing when a link is already up, so each case that needs the controller can call it,
// whether it runs alone or after the others.
void TestRidePages::connectSimulated()
{
    if (mSession->fwRx())
        return;
    QVERIFY(QMetaObject::invokeMethod(mSession, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    find(QStringLiteral("connectScreen"))->setProperty("opened", false);
}

void TestRidePages::save(const QString &name)
{
    // A message an earlier case left open would hide the page.
    QMetaObject::invokeMethod(find(QStringLiteral("messageDialog")), "close");
    QTest::qWait(400); // replies, the dialog's exit and the frames after them
    // A fixed name per picture, so a new run replaces the files of the last one.
    const QString path = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + name + QStringLiteral(".png");
    QVERIFY(window()->grabWindow().save(path));
}

void TestRidePages::loggingNeedsALink()
{
    // Valid only while no controller is connected, so this case runs ahead of those that call
    // connectSimulated().
    showTab(QStringLiteral("Start"));
    QTRY_VERIFY(find(QStringLiteral("startScroll")));
    QVERIFY(AppWindowProbe::reachOnStartPage(window(), "rtLogBox"));
    mDialogs.clear();
    tickBox(QStringLiteral("rtLogBox"), true);
    // The whole list is compared, so a second message would fail the case as well as a wrong one.
    QCOMPARE(mDialogs, QStringList{"Log Data|You must be connected to the RUXO in order to log data."});
    QCOMPARE(find(QStringLiteral("rtLogBox"))->property("checked").toBool(), false);
    QVERIFY(!mSession->rtLog()->isOpen());
}

// The dashboard with two controllers, imperial units, a pitch, no distance
// and a fault reported twice.
void TestRidePages::dashboardFigures()
{
    showRtPage(1);
    for (const char *name : {"speedDash", "slotGauge0", "speedGauge", "gradeText", "averageConsumptionText"})
        QTRY_VERIFY2(find(QLatin1String(name)), name);
    ConfigParams *mc = mSession->mcConfig();
    // The limits are per controller. With the two reported below, the current gauge must span 2 x
    // 60 = 120 A either way.
    mc->updateParamDouble(QStringLiteral("l_current_max"), 60);
    mc->updateParamDouble(QStringLiteral("l_current_min"), -60);
    mSession->preferences()->setUseImperialUnits(true);
    mStatus.clear();

    SETUP_VALUES v;
    v.num_ruxos = 2;
    v.v_in = 48;
    // In m/s: 10 x 2.237 = 22.37 mph, shown as 22.
    v.speed = 10;
    // Energy used with no distance set makes the consumption per distance infinite, hence the "∞"
    // expected below.
    v.watt_hours = 3;
    v.fault_str = QStringLiteral("FAULT_CODE_ABS_OVER_CURRENT");
    Q_EMIT mCommands->valuesSetupReceived(v, 0xFFFFFFFF);
    Q_EMIT mCommands->valuesSetupReceived(v, 0xFFFFFFFF);
    IMU_VALUES imu;
    // In radians: tan(0.1) = 0.1003, a grade of 10 %.
    imu.pitch = 0.1;
    Q_EMIT mCommands->valuesImuReceived(imu, 0x2);

    QObject *current = find(QStringLiteral("slotGauge0"));
    QCOMPARE(current->property("minimumValue").toDouble(), -120.0);
    QCOMPARE(current->property("maximumValue").toDouble(), 120.0);
    auto *speed = qobject_cast<QQuickItem *>(find(QStringLiteral("speedGauge")));
    QCOMPARE(speed->property("unitText").toString(), QStringLiteral("mph"));
    QTRY_COMPARE(speed->findChild<QObject *>(QStringLiteral("gaugeValueText"))->property("text").toString(),
                 QStringLiteral("22"));
    QTRY_COMPARE(text(QStringLiteral("gradeText")), QStringLiteral("10 %"));
    QVERIFY(text(QStringLiteral("averageConsumptionText")).startsWith(QStringLiteral("∞")));
    // The fault came with both records, but only its first appearance may be announced.
    QCOMPARE(mStatus.count(QStringLiteral("FAULT_CODE_ABS_OVER_CURRENT")), 1);

    // The top-left slot switched to power takes the power scale at once.
    QStringList kinds = mSession->preferences()->speedDashGauges();
    kinds[0] = QStringLiteral("power");
    mSession->preferences()->setSpeedDashGauges(kinds);
    Q_EMIT mCommands->valuesSetupReceived(v, 0xFFFFFFFF);
    QCOMPARE(current->property("unitText").toString(), QStringLiteral("W"));
    // A loose lower bound: 48 V x 120 A is 5760 W, while a gauge still on the current scale would
    // end at 120.
    QVERIFY(current->property("maximumValue").toDouble() >= 1000.0);
    // Preferences outlast the case. The slot choice is cleared and the units go back to metric,
    // which statisticsTexts() expects at its start.
    mSession->preferences()->setSpeedDashGauges(QStringList());
    mSession->preferences()->setUseImperialUnits(false);
}

void TestRidePages::statisticsTexts()
{
    showRtPage(3);
    QTRY_VERIFY(find(QStringLiteral("tripText")));
    STAT_VALUES s;
    // 3661 s is 1 h 1 min 1 s. At 10 m/s that gives 36610 m, and at 500 W it gives 500 x 3661 /
    // 3600 = 508.472 Wh, so 508.472 / 36.61 = 13.889 Wh/km.
    s.count_time = 3661;
    s.speed_avg = 10;
    s.speed_max = 20;
    s.power_avg = 500;
    s.current_avg = 10;
    Q_EMIT mCommands->statsRx(s, 0xFFFFFFFF);
    QString trip = text(QStringLiteral("tripText"));
    for (const char *line :
         {"Time       : 01:01:01\n", "Distance   : 36610.00 m\n", "Energy     : 508.472 Wh\n",
          "Efficiency : 13.889 Wh/km\n", "Speed Avg  : 36.0 km/h\n"})
        QVERIFY2(trip.contains(QLatin1String(line)), line);
    mSession->preferences()->setUseImperialUnits(true);
    // The same record is sent again so that the text is rebuilt in the new units: 13.889 x 1.609 =
    // 22.352 Wh/mi, and 10 m/s is 22.4 mph.
    Q_EMIT mCommands->statsRx(s, 0xFFFFFFFF);
    trip = text(QStringLiteral("tripText"));
    QVERIFY(trip.contains(QStringLiteral("Efficiency : 22.352 Wh/mi\n")));
    QVERIFY(trip.contains(QStringLiteral("Speed Avg  : 22.4 mph\n")));
    mSession->preferences()->setUseImperialUnits(false);
    // 25 hours: the time is shown as a clock that starts over after 24 hours, so 90000 - 86400 =
    // 3600 s reads 01:00:00.
    s.count_time = 90000;
    Q_EMIT mCommands->statsRx(s, 0xFFFFFFFF);
    QVERIFY(text(QStringLiteral("tripText")).startsWith(QStringLiteral("Time       : 01:00:00\n")));
}

void TestRidePages::batteryTexts()
{
    showTab(QStringLiteral("BMS"));
    QTRY_VERIFY(find(QStringLiteral("bmsText")));
    // Holds only until the first battery record arrives, so this case has to run before the others
    // that send one.
    QCOMPARE(text(QStringLiteral("bmsText")), QStringLiteral("No Data"));
    BMS_VALUES b;
    b.v_cells = {3.9, 4.0, 4.1};
    b.temps = {25, -300, 30};
    b.data_version = 1;
    Q_EMIT mCommands->bmsValuesRx(b);
    // Lowest cell 3.9 V, highest 4.1 V, difference 0.2 V. The text is read straight after the
    // signal, so the page has to update within its handler.
    QVERIFY(text(QStringLiteral("bmsText"))
                .startsWith(QStringLiteral("Min-Max-Diff : 3.900 - 4.100 - 0.200 V\n")));
    QCOMPARE(find(QStringLiteral("bmsPage"))->property("mValSet").toBool(), true);
}

void TestRidePages::batteryPageAtEachWindowSize_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// The bars take two thirds of the page's height above the figures, or half
// its width beside them in a wide window.
void TestRidePages::batteryPageAtEachWindowSize()
{
    QFETCH(QSize, size);
    // The window is shared with the later cases, so its size is put back at the end.
    const QSize before = window()->size();
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    showTab(QStringLiteral("BMS"));
    BMS_VALUES b;
    for (int i = 0; i < 14; ++i)
        b.v_cells.append(3.6 + i * 0.03);
    b.temps = {25, 26, 30, 31, 24};
    b.data_version = 1;
    Q_EMIT mCommands->bmsValuesRx(b);
    auto *page = qobject_cast<QQuickItem *>(find(QStringLiteral("bmsPage")));
    QTRY_VERIFY(page->isVisible());
    // All three rectangles are in scene coordinates, which makes them comparable although the
    // items have different parents.
    const QRectF area = AppWindowProbe::sceneRect(page);
    const QRectF panel =
        AppWindowProbe::sceneRect(qobject_cast<QQuickItem *>(find(QStringLiteral("bmsTextPanel"))));
    const QRectF bars =
        AppWindowProbe::sceneRect(qobject_cast<QQuickItem *>(find(QStringLiteral("bmsBars"))));
    QTRY_VERIFY(area.contains(panel));
    QVERIFY(area.contains(bars));
    QVERIFY(!bars.intersects(panel));
    // To the pixel the layout rounds to.
    const auto near = [](qreal a, qreal b) { return qAbs(a - b) <= 1; };
    // A square window counts as tall and takes the other branch.
    if (size.width() > size.height()) {
        QVERIFY(near(panel.width(), area.width() / 2));
        QVERIFY(near(panel.height(), area.height()));
        // The rest of the width, but for the page indicator's strip.
        QVERIFY(near(bars.left(), panel.right()));
        // For a page 800 wide the figures take 400 on the left and the bars the remaining 400 - 16
        // = 384.
        QVERIFY(near(bars.width(), area.width() / 2 - 16));
        QVERIFY(near(bars.height(), area.height()));
    } else {
        // For a page 600 high the bars take the upper 400 and the figures the lower 200.
        QVERIFY(near(bars.height(), area.height() * 2 / 3));
        QVERIFY(near(panel.top(), bars.bottom()));
        QVERIFY(near(panel.height(), area.height() / 3));
        QVERIFY(near(panel.width(), area.width()));
    }
    // The connect screen, closed as the test started, is out of the picture.
    QTRY_VERIFY(!qobject_cast<QQuickItem *>(find(QStringLiteral("connectScreen")))->isVisible());
    // The size is part of the name, so the rows do not overwrite each other's pictures.
    save(QStringLiteral("ride-bms-") + AppWindowProbe::sizeName(size));
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
}

void TestRidePages::imuPageLoadsQuietly()
{
    showRtPage(2);
    auto *view = qobject_cast<Ruxo3dItem *>(find(QStringLiteral("orientationView")));
    QVERIFY(view);
    // The view must have a real size first; otherwise a render count of zero could simply come
    // from an item not laid out yet.
    QTRY_VERIFY(view->width() >= 1);
    // Offscreen there is no OpenGL: nothing renders, nothing complains.
    if (!onDisplay())
        QCOMPARE(view->renderCount(), 0);
    QCOMPARE(find(QStringLiteral("useYawBox"))->property("checked").toBool(), false);
}

void TestRidePages::loggingWithTheSimulatedController()
{
    connectSimulated();
    showTab(QStringLiteral("Start"));
    const QString dir = mLogs.filePath(QStringLiteral("by hand"));
    // The field is given a file URL here, while the folder is checked below as a plain path, so
    // this also covers the conversion between the two.
    find(QStringLiteral("logFolderField"))->setProperty("text", QUrl::fromLocalFile(dir).toString());
    mStatus.clear();
    mDialogs.clear();
    tickBox(QStringLiteral("rtLogBox"), true);
    QVERIFY(mStatus.contains(QStringLiteral("Logging Started")));
    // Told where the log goes (and, without a position source here, that
    // positions are not logged).
    QVERIFY(std::any_of(mDialogs.begin(), mDialogs.end(), [&](const QString &d) {
        return d.startsWith(QStringLiteral("Logging Started|")) && d.contains(mSession->rtLog()->filePath());
    }));
    QVERIFY(mSession->rtLog()->isOpen());
    // The folder is new to this case, so exactly one file means exactly one log was started.
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 1);
    // The box stays true to the open log.
    QTest::qWait(600);
    QCOMPARE(find(QStringLiteral("rtLogBox"))->property("checked").toBool(), true);
    tickBox(QStringLiteral("rtLogBox"), false);
    QVERIFY(!mSession->rtLog()->isOpen());
    QVERIFY(mStatus.contains(QStringLiteral("Log Saved")));
    // The setting keeps the text as entered, in URL form, and is written with a delay, so it is
    // polled.
    QTRY_COMPARE(QSettings().value(QStringLiteral("path_rt_log")).toString(),
                 QUrl::fromLocalFile(dir).toString());
}

void TestRidePages::loggingFailureUnticks()
{
    connectSimulated();
    showTab(QStringLiteral("Start"));
    // An ordinary file stands where the log's parent folder would have to be. No folder can be
    // created below a file, so opening the log fails whatever rights the test runs with.
    QFile blocker(mLogs.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    find(QStringLiteral("logFolderField"))
        ->setProperty("text", mLogs.filePath(QStringLiteral("blocker/logs")));
    mStatus.clear();
    tickBox(QStringLiteral("rtLogBox"), true);
    QVERIFY(mStatus.contains(QStringLiteral("Logging Failed")));
    // The box is unticked some time after the failure is reported, so it gets up to 600 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("rtLogBox"))->property("checked").toBool(), 600);
}

void TestRidePages::rideLogChoicesAreStored()
{
    showTab(QStringLiteral("Start"));
    QObject *rideLog = mSession->rideLog();
    QVERIFY(rideLog);
    const QString rides = mLogs.filePath(QStringLiteral("rides"));
    find(QStringLiteral("logFolderField"))->setProperty("text", rides);
    // The box's settings write the folder a moment later.
    QTRY_COMPARE(QSettings().value(QStringLiteral("path_rt_log")).toString(), rides);
    auto *box = find(QStringLiteral("rideLogBox"));
    box->setProperty("checked", true);
    // This box's handler listens to "toggled" and not "clicked", so tickBox() does not serve here.
    QVERIFY(QMetaObject::invokeMethod(box, "toggled"));
    QCOMPARE(rideLog->property("enabled").toBool(), true);
    QCOMPARE(QSettings().value(QStringLiteral("rideLog/always")).toBool(), true);

    auto *cap = qobject_cast<QQuickItem *>(find(QStringLiteral("rideLogCapBox")));
    QTRY_VERIFY(cap->isVisible());
    // Key presses go to the item with focus; without this the Up key would not reach the cap box.
    cap->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Up);
    // One step up must land on 550, both in the running logger and in the stored setting.
    QCOMPARE(rideLog->property("capMb").toInt(), 550);
    QCOMPARE(QSettings().value(QStringLiteral("rideLog/capMb")).toInt(), 550);

    // Connected, the logger starts a ride log in the folder, and the
    // realtime-log box shows it.
    connectSimulated();
    QTRY_VERIFY_WITH_TIMEOUT(rideLog->property("active").toBool(), 3000);
    QTRY_VERIFY(find(QStringLiteral("rtLogBox"))->property("checked").toBool());
    QCOMPARE(QDir(rides).entryList({"ride-*.csv"}, QDir::Files).size(), 1);
    // Switching the ride log off also closes its file, so the cases after this one do not go on
    // logging.
    rideLog->setProperty("enabled", false);
    QVERIFY(!mSession->rtLog()->isOpen());
}

// The pictures are for looking at: the case fails if one cannot be saved, but their contents are
// not compared with anything.
void TestRidePages::screenshots()
{
    connectSimulated();
    showRtPage(1);
    save(QStringLiteral("ride-dashboard"));
    showRtPage(3);
    save(QStringLiteral("ride-statistics"));
    showTab(QStringLiteral("BMS"));
    BMS_VALUES b;
    b.v_cells = {3.91, 4.02, 4.15, 3.87};
    b.is_balancing = {false, false, true, false};
    b.temps = {31.5, 24.0, 27.2, 38.9, 22.1, -300};
    b.data_version = 1;
    // The sum of the four cells above: 3.91 + 4.02 + 4.15 + 3.87 = 15.95 V.
    b.v_tot = 15.95;
    b.soc = 0.82;
    b.status = QStringLiteral("BALANCING");
    Q_EMIT mCommands->bmsValuesRx(b);
    save(QStringLiteral("ride-bms"));
    showTab(QStringLiteral("Start"));
    // From the page's top: a case above scrolled down to the logging box.
    find(QStringLiteral("startScroll"))
        ->property("contentItem")
        .value<QObject *>()
        ->setProperty("contentY", 0);
    save(QStringLiteral("ride-startpage"));
}

// Under xvfb-run the 3D view renders; its own CTest entry runs this.
void TestRidePages::imuScreenshot()
{
    if (!onDisplay())
        QSKIP("needs an OpenGL context (its own CTest entry under xvfb-run)");
    connectSimulated();
    showRtPage(2);
    auto *view = qobject_cast<Ruxo3dItem *>(find(QStringLiteral("orientationView")));
    // Waits for a frame the 3D view has really drawn, so that the picture does not show it empty.
    QTRY_VERIFY(view->renderCount() > 0);
    save(QStringLiteral("ride-imu"));
}

void TestRidePages::cleanupTestCase()
{
    // Runs even if initTestCase() failed early; deleting a null pointer then does nothing.
    delete mUi;
    mUi = nullptr;
}

BRINDLOW_APP_TEST_MAIN(TestRidePages, "tst_ridepages")

#include "tst_ridepages.moc"
