// A new user's first minutes in the full interface, at a phone's sizes
// (400x800, 500x850) and in landscape (850x450): the connect screen says
// what to do and the simulated controller is one tap away; the start
// page's buttons hold their texts; the speed dashboard fits its page, its
// labels read apart and a swipe from its middle turns the page; tab bars
// and menus show whole titles; the terminal has a margin; the drawers sit
// between header and footer and scroll in landscape. Screenshots of each
// go to the build folder, named with the theme the run uses
// (BRINDLOW_TEST_THEME=light runs in the light theme), and no QML warning
// is printed.

#include "appwindowprobe.h"
#include "mappedfiles.h"
#include "qmlwarnings.h"
#include "testhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "links/bleuart.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QtTest>

namespace {

bool lightTheme()
{
    return qEnvironmentVariable("BRINDLOW_TEST_THEME") == QLatin1String("light");
}

// Within `outer`, give or take half a pixel of rounding.
bool inside(const QRectF &inner, const QRectF &outer)
{
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

// Whether the layout module's plugin is loaded in this process.
bool layoutModuleLoaded()
{
    return mapsFile("libqquicklayoutsplugin");
}

} // namespace

class TestFirstMinutes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void windowIsMadeWithoutTheLayoutModule();
    void connectHelpReadsWholeAsTheWindowOpens();
    void connectScreenSaysWhatToDo_data() { AppWindowProbe::addWindowSizeRows(); }
    void connectScreenSaysWhatToDo();
    void scanThatFoundNothingSaysSo();
    void connectButtonsMakeNoLayerTheRendererCannotShow_data();
    void connectButtonsMakeNoLayerTheRendererCannotShow();
    void scanMenuShowsWholeAndMakesWayForThePing_data() { AppWindowProbe::addWindowSizeRows(); }
    void scanMenuShowsWholeAndMakesWayForThePing();
    void simulatedControllerOneTapAway();
    void startPageButtonsHoldTheirTexts_data() { AppWindowProbe::addWindowSizeRows(); }
    void startPageButtonsHoldTheirTexts();
    void startPageGroupsItsButtons();
    void dashboardFitsItsPage_data()
    {
        AppWindowProbe::addWindowSizeRows();
        // The narrowest phone and a wide landscape window.
        QTest::newRow("360x640") << QSize(360, 640);
        QTest::newRow("1280x720") << QSize(1280, 720);
    }
    void dashboardFitsItsPage();
    void powerGaugeLabelsReadApart();
    void dashboardButtonMakesNoLayerTheRendererCannotShow();
    void swipeFromTheDashboardsMiddleTurnsThePage();
    void pagesOutOfViewLeaveTheScene();
    void tabsAndMenusShowWholeTitles_data() { AppWindowProbe::addWindowSizeRows(); }
    void tabsAndMenusShowWholeTitles();
    void terminalHasAMargin_data() { AppWindowProbe::addWindowSizeRows(); }
    void terminalHasAMargin();
    void drawersBetweenHeaderAndFooter_data() { AppWindowProbe::addWindowSizeRows(); }
    void drawersBetweenHeaderAndFooter();
    // Last: a package or firmware page, once opened, reports binding loops
    // of its own dialogs when the window is resized later.
    void startPageDialogsAreMadeWhenFirstOpened_data();
    void startPageDialogsAreMadeWhenFirstOpened();
    void logFolderPickerIsMadeWhenFirstOpened();
    void cleanupTestCase();

private:
    QQuickWindow *window() const { return mProbe.window(); }
    QQuickItem *item(const char *name) const { return mProbe.item(name); }
    QObject *object(const char *name) const { return mProbe.object(name); }
    QQuickItem *shownItem(const char *name) const { return mProbe.shownItem(name); }
    void resizeWindow(const QSize &size);
    void showTab(const QString &key);
    void showRtPage(int number);
    void shoot(const QString &name);
    void click(QQuickItem *target);

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    bool mLayoutModuleWithWindow = false;
};

void TestFirstMinutes::initTestCase()
{
    // Only what the pages print counts: the machine's Bluetooth and
    // network have their say elsewhere.
    QmlWarnings::counts() = [](const QString &message) {
        return message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String("QML")) ||
               message.contains(QLatin1String("Binding loop"));
    };
    QmlWarnings::install();
    mUi = new QmlUi;
    // As the program starts: the window's QML is read in the background
    // first, then the one window is built from it.
    mUi->preloadQmlUi();
    QVERIFY(mUi->startQmlUi());
    mLayoutModuleWithWindow = layoutModuleLoaded();
    QCOMPARE(mUi->engine()->rootObjects().size(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QCOMPARE(QmlUi::session() != nullptr, true);
}

void TestFirstMinutes::resizeWindow(const QSize &size)
{
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
}

void TestFirstMinutes::shoot(const QString &name)
{
    const QString file = QStringLiteral("firstminutes-%1-%2.png")
                             .arg(name, lightTheme() ? QStringLiteral("light") : QStringLiteral("dark"));
    QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), file));
}

void TestFirstMinutes::click(QQuickItem *target)
{
    QVERIFY(mProbe.tap(target));
}

void TestFirstMinutes::showTab(const QString &key)
{
    QVERIFY2(mProbe.showTab(key), qPrintable(key));
}

// The realtime page of that number, built, the swipes come to rest.
void TestFirstMinutes::showRtPage(int number)
{
    showTab(QStringLiteral("rt"));
    QTRY_VERIFY(object("rtSwipeView"));
    QObject *rtSwipe = object("rtSwipeView");
    int index = -1;
    QQuickItem *page = nullptr;
    for (int i = 0; i < rtSwipe->property("count").toInt() && index < 0; ++i) {
        QMetaObject::invokeMethod(rtSwipe, "itemAt", Q_RETURN_ARG(QQuickItem *, page), Q_ARG(int, i));
        if (page && page->property("pageNumber").toInt() == number)
            index = i;
    }
    QVERIFY(index >= 0);
    QMetaObject::invokeMethod(rtSwipe, "setCurrentIndex", Q_ARG(int, index));
    QTRY_COMPARE(object("rtPages")->property("rtIndex").toInt(), number);
    // Built in the background when it is first shown.
    QTRY_COMPARE(page->property("status").toInt(), 1); // Loader.Ready
    auto *view = qobject_cast<QQuickItem *>(rtSwipe);
    QTRY_COMPARE(page->mapToScene(QPointF(0, 0)), view->mapToScene(QPointF(0, 0)));
}

// ----- Before a controller is connected ----------------------------------------

// The window is made, ready for its first frame, without the layout module:
// the connect screen, all that frame shows, is placed by anchors and
// columns. The module's plugin is loaded once the window is up, with the
// first part that uses it (the menu drawer's entries, the start page).
void TestFirstMinutes::windowIsMadeWithoutTheLayoutModule()
{
    QVERIFY(!mLayoutModuleWithWindow);
    QTRY_VERIFY(layoutModuleLoaded());
}

// The help under the logo wraps to two lines in a window as narrow as a
// phone's; as the window opens, before anything resizes it, it keeps both
// lines clear of the buttons under it.
void TestFirstMinutes::connectHelpReadsWholeAsTheWindowOpens()
{
    QQuickItem *help = item("connectHelpText");
    QTRY_VERIFY(help->isVisible());
    QTRY_VERIFY(help->property("lineCount").toInt() > 1);
    QTest::qWait(100); // the frames after the window's first
    const QRectF text = AppWindowProbe::sceneRect(help);
    QVERIFY2(
        text.height() >= help->property("contentHeight").toReal(),
        qPrintable(
            QStringLiteral("%1 lines in %2 px").arg(help->property("lineCount").toInt()).arg(text.height())));
    QVERIFY(text.bottom() <= AppWindowProbe::sceneRect(item("helpScanButton")).top());
}

void TestFirstMinutes::connectScreenSaysWhatToDo()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    QTRY_VERIFY(item("connectScreen")->property("opened").toBool());
    QQuickItem *help = item("connectHelpText");
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(
        help->property("text").toString(),
        QStringLiteral("No controller found yet. Scan for Bluetooth devices, connect over TCP, or try the "
                       "simulated controller."));
    // The three ways on, one tap away and inside the window.
    const QRectF shown(QPointF(0, 0), QSizeF(size));
    for (const char *name : {"helpScanButton", "helpTcpButton", "helpVirtualButton"}) {
        QQuickItem *button = item(name);
        QVERIFY2(button && button->isVisible(), name);
        QVERIFY2(inside(AppWindowProbe::sceneRect(button), shown), name);
    }
    QVERIFY(!item("noDevicesText")->isVisible());
    shoot(QStringLiteral("connect-") + AppWindowProbe::sizeName(size));
}

void TestFirstMinutes::scanThatFoundNothingSaysSo()
{
    resizeWindow(QSize(400, 800));
    QObject *screen = object("connectScreen");
    QObject *ble = QmlUi::session()->bleDevice();
    // A scan under way that ends with no device.
    screen->setProperty("scanning", true);
    shoot(QStringLiteral("connect-scanning-400x800"));
    QVERIFY(QMetaObject::invokeMethod(ble, "scanDone", Q_ARG(QVariantMap, QVariantMap()), Q_ARG(bool, true)));
    QTRY_VERIFY(item("noDevicesText")->isVisible());
    QCOMPARE(item("noDevicesText")->property("text").toString(), QStringLiteral("No devices found."));
    QVERIFY(item("helpScanButton")->isEnabled());
    shoot(QStringLiteral("connect-nothing-found-400x800"));
}

void TestFirstMinutes::connectButtonsMakeNoLayerTheRendererCannotShow_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("scanning");
    for (const char *name : {"helpScanButton", "helpTcpButton", "helpVirtualButton", "scanButton"})
        QTest::newRow(name) << QByteArray(name) << false;
    // Disabled while a scan runs.
    QTest::newRow("helpScanButton scanning") << QByteArray("helpScanButton") << true;
}

// The style draws a raised button's face and shadow through a layer the
// software renderer shows nothing of: there the buttons make no layer (its
// shadow items were much of the first frame's cost) and show no face, as
// they looked; a disabled button, which never had a layer, its plain face.
void TestFirstMinutes::connectButtonsMakeNoLayerTheRendererCannotShow()
{
    if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        QSKIP("Drawn with shaders here: the buttons are the style's own.");
    QFETCH(QByteArray, name);
    QFETCH(bool, scanning);
    resizeWindow(QSize(400, 800));
    QObject *screen = object("connectScreen");
    QVERIFY(screen->property("opened").toBool());
    screen->setProperty("scanning", scanning);
    QQuickItem *button = item(name.constData());
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->isEnabled(), !scanning);
    auto *face = button->property("background").value<QQuickItem *>();
    QVERIFY(face);
    QCOMPARE(QQmlProperty::read(face, QStringLiteral("layer.enabled")).toBool(), false);
    QCOMPARE(face->isVisible(), scanning);
    screen->setProperty("scanning", false);
    QCOMPARE(QQmlProperty::read(face, QStringLiteral("layer.enabled")).toBool(), false);
    QVERIFY(!face->isVisible());
}

// "Scan..." opens its menu above the button with every entry whole inside
// the window; "Ping TCP hub" (no hub remembered here) closes it.
void TestFirstMinutes::scanMenuShowsWholeAndMakesWayForThePing()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    QTRY_VERIFY(item("connectScreen")->property("opened").toBool());
    click(item("scanButton"));
    QObject *menu = object("scanMenu");
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    const QRectF shown(QPointF(0, 0), QSizeF(size));
    const QRectF button = AppWindowProbe::sceneRect(item("scanButton"));
    const int count = menu->property("count").toInt();
    QVERIFY(count > 0);
    for (int i = 0; i < count; ++i) {
        QQuickItem *entry = nullptr;
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i)));
        QVERIFY(entry);
        const QString text = entry->property("text").toString();
        const QRectF rect = AppWindowProbe::sceneRect(entry);
        QVERIFY2(inside(rect, shown), qPrintable(text));
        QVERIFY2(rect.bottom() <= button.top() + 0.5, qPrintable(text));
        auto *label = entry->property("contentItem").value<QQuickItem *>();
        QVERIFY2(label && label->implicitWidth() <= label->width() + 0.5, qPrintable(text));
    }
    shoot(QStringLiteral("connect-scan-menu-") + AppWindowProbe::sizeName(size));
    click(item("pingHubItem"));
    QTRY_VERIFY(!menu->property("visible").toBool());
    QVERIFY(item("scanButton")->isEnabled());
}

void TestFirstMinutes::simulatedControllerOneTapAway()
{
    click(item("helpVirtualButton"));
    QTRY_VERIFY_WITH_TIMEOUT(QmlUi::session()->fwRx(), 5000);
    QTRY_COMPARE(item("connectScreen")->property("opened").toBool(), false);
    QTRY_VERIFY(!item("connectScreen")->isVisible());
}

// ----- The start page and the dashboard ------------------------------------------

void TestFirstMinutes::startPageButtonsHoldTheirTexts()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    showTab(QStringLiteral("start"));
    QQuickItem *page = nullptr;
    QTRY_VERIFY((page = item("startPage")));
    int checked = 0;
    QList<QQuickItem *> items{page};
    while (!items.isEmpty()) {
        QQuickItem *it = items.takeFirst();
        items.append(it->childItems());
        if (it->objectName() != QLatin1String("imageButtonText") || !it->isVisible())
            continue;
        // Every line drawn inside the button's border.
        QTRY_VERIFY2(it->property("contentHeight").toDouble() <= it->height() + 0.5,
                     qPrintable(it->property("text").toString()));
        ++checked;
    }
    QVERIFY(checked >= 10);
    // The group frames keep off the window's edges and out from under the
    // scroll bar.
    QQuickItem *scroll = item("startScroll");
    QQuickItem *grid = item("startGrid");
    QVERIFY(scroll && grid);
    QQuickItem *bar = nullptr;
    for (QQuickItem *child : scroll->childItems()) {
        if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical)
            bar = child;
    }
    QVERIFY(bar);
    QVERIFY(AppWindowProbe::sceneRect(grid).left() >= AppWindowProbe::sceneRect(scroll).left() + 4);
    QVERIFY2(AppWindowProbe::sceneRect(grid).right() <= AppWindowProbe::sceneRect(bar).left() + 0.5,
             qPrintable(QStringLiteral("%1 over %2")
                            .arg(AppWindowProbe::sceneRect(grid).right())
                            .arg(AppWindowProbe::sceneRect(bar).left())));
    shoot(QStringLiteral("start-") + AppWindowProbe::sizeName(size));
}

// Connecting and the set-up wizards under Configuration; the firmware and
// the motor directions with the other tools.
void TestFirstMinutes::startPageGroupsItsButtons()
{
    showTab(QStringLiteral("start"));
    QTRY_VERIFY(item("startPage"));
    const auto buttonsIn = [this](const char *box) {
        QStringList names;
        QList<QQuickItem *> items{item(box)};
        while (!items.isEmpty()) {
            QQuickItem *it = items.takeFirst();
            if (it->property("buttonText").isValid() && it->isVisible())
                names << it->objectName();
            items.append(it->childItems());
        }
        return names;
    };
    const QStringList configuration = buttonsIn("startConfigurationBox");
    QCOMPARE(configuration, (QStringList{"startConnectButton", "startQuickPairButton", "startSetupMotors",
                                         "startInputWizardButton", "startImuWizardButton"}));
    const QStringList tools = buttonsIn("startToolsBox");
    QVERIFY2(tools.contains("startFirmwareButton") && tools.contains("startInvertDirections"),
             qPrintable(tools.join(QLatin1String(", "))));
}

void TestFirstMinutes::startPageDialogsAreMadeWhenFirstOpened_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("firmware") << "startFirmwareButton"
                              << "fwDialog";
    QTest::newRow("quick pair") << "startQuickPairButton"
                                << "nrfPairStartDialog";
    QTest::newRow("directions") << "startInvertDirections"
                                << "startDirectionDialog";
    QTest::newRow("hub") << "startHubButton"
                         << "startHubRelayDialog";
    QTest::newRow("packages") << "packageStoreButton"
                              << "packagesDialog";
    QTest::newRow("sounds") << "startSoundsButton"
                            << "startSoundsDialog";
    QTest::newRow("backup") << "backupConfigsButton"
                            << "backupDialog";
    QTest::newRow("restore") << "restoreConfigsButton"
                             << "restoreDialog";
}

// A dialog of the start page costs nothing until its button first opens
// it; it is kept from then on, and the button opens the same one again.
void TestFirstMinutes::startPageDialogsAreMadeWhenFirstOpened()
{
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    resizeWindow(QSize(400, 800));
    showTab(QStringLiteral("start"));
    QTRY_VERIFY(item("startPage"));
    QVERIFY(QmlUi::session()->isPortConnected());
    QVERIFY(!window()->findChild<QObject *>(dialog));
    QObject *opened = nullptr;
    for (int i = 0; i < 2; ++i) {
        QVERIFY(QMetaObject::invokeMethod(window()->findChild<QObject *>(button), "clicked"));
        QObject *d = nullptr;
        QTRY_VERIFY((d = window()->findChild<QObject *>(dialog)) && d->property("opened").toBool());
        if (!opened)
            opened = d;
        QCOMPARE(d, opened);
        QVERIFY(QMetaObject::invokeMethod(d, "close"));
        QTRY_VERIFY(!d->property("visible").toBool());
    }
}

// The realtime log's folder picker, over the window: made by "Browse",
// opened on the folder in the field, and what it picks goes to the field.
void TestFirstMinutes::logFolderPickerIsMadeWhenFirstOpened()
{
    resizeWindow(QSize(400, 800));
    showTab(QStringLiteral("start"));
    QTRY_VERIFY(item("startPage"));
    QVERIFY(!object("logFolderPicker"));
    QObject *field = mProbe.reachOnStartPage("logFolderField");
    QVERIFY(field);
    const QString folder = field->property("text").toString();
    QObject *picker = nullptr;
    for (int i = 0; i < 2; ++i) {
        QVERIFY(QMetaObject::invokeMethod(object("logBrowseButton"), "clicked"));
        QQuickItem *shown = item("logFolderPicker");
        QVERIFY(shown && shown->isVisible() && shown->isEnabled());
        if (!picker)
            picker = shown;
        QCOMPARE(shown, picker);
        QCOMPARE(shown->property("folder").toString(), folder);
        QCOMPARE(shown->size(), window()->contentItem()->size());
        QVERIFY(QMetaObject::invokeMethod(shown->findChild<QObject *>(QStringLiteral("cancelButton")),
                                          "clicked"));
        QVERIFY(!shown->isVisible());
    }
    QVERIFY(QMetaObject::invokeMethod(picker, "dirSelected",
                                      Q_ARG(QString, QStringLiteral("file:///tmp/ride%20logs"))));
    QCOMPARE(field->property("text").toString(), QStringLiteral("/tmp/ride logs"));
    field->setProperty("text", folder);
}

void TestFirstMinutes::dashboardFitsItsPage()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    showRtPage(1);
    QQuickItem *page = nullptr;
    QTRY_VERIFY((page = item("rtDataSetup")));
    QTest::qWait(100); // the layout after the resize
    const QRectF pageRect = AppWindowProbe::sceneRect(page);
    const QRectF indicator = [this] {
        QQuickItem *i = item("rtPageIndicator");
        return i->mapRectToScene(i->boundingRect());
    }();
    QQuickItem *figures = item("dashFigures");
    QVERIFY(figures && item("rtPageIndicator"));
    // The figures keep the height they need, inside the page.
    QVERIFY(figures->height() + 0.5 >= figures->implicitHeight());
    QVERIFY(inside(AppWindowProbe::sceneRect(figures), pageRect));
    for (const char *name : {"odometerText", "tripText", "uptimeText"}) {
        QQuickItem *text = shownItem(name);
        QVERIFY2(text, name);
        QVERIFY2(text->height() + 0.5 >= text->property("contentHeight").toDouble(), name);
    }
    // Their labels side by side, whole, above them within the figures.
    QList<QRectF> labels;
    QList<QQuickItem *> queue{figures};
    while (!queue.isEmpty()) {
        QQuickItem *it = queue.takeFirst();
        queue.append(it->childItems());
        if (it->objectName() != u"dashFigureLabel")
            continue;
        const QString text = it->property("text").toString();
        QVERIFY2(!it->property("truncated").toBool(), qPrintable(text));
        const QRectF drawn = it->mapRectToScene(QRectF(0, 0, it->property("contentWidth").toDouble(),
                                                       it->property("contentHeight").toDouble()))
                                 .translated((it->width() - it->property("contentWidth").toDouble()) / 2, 0);
        QVERIFY2(inside(drawn, AppWindowProbe::sceneRect(figures)), qPrintable(text));
        for (const QRectF &other : std::as_const(labels))
            QVERIFY2(!drawn.intersects(other), qPrintable(text));
        labels << drawn;
    }
    QCOMPARE(labels.size(), 3);
    // Every gauge whole inside the page, off the figures and the indicator.
    for (const char *name : {"speedGauge", "batteryGauge", "slotGauge0", "slotGauge1", "slotGauge2",
                             "slotGauge3", "slotGauge4", "slotGauge5"}) {
        QQuickItem *gauge = item(name);
        QVERIFY2(gauge, name);
        const QRectF r = AppWindowProbe::sceneRect(gauge);
        QVERIFY2(inside(r, pageRect), qPrintable(QStringLiteral("%1 %2,%3 %4x%5")
                                                     .arg(QLatin1String(name))
                                                     .arg(r.x())
                                                     .arg(r.y())
                                                     .arg(r.width())
                                                     .arg(r.height())));
        QVERIFY2(!r.intersects(AppWindowProbe::sceneRect(figures)), name);
        QVERIFY2(!r.intersects(indicator), name);
        QVERIFY2(r.width() >= 40, name);
    }
    shoot(QStringLiteral("dashboard-") + AppWindowProbe::sizeName(size));
}

// As the connect screen's buttons: the dashboard's settings button makes no
// layer where the renderer shows nothing of it (some 1 MB of pictures kept
// all day), and shows no face there, as it looked; it still opens.
void TestFirstMinutes::dashboardButtonMakesNoLayerTheRendererCannotShow()
{
    if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        QSKIP("Drawn with shaders here: the button is the style's own.");
    resizeWindow(QSize(500, 850));
    showRtPage(1);
    QQuickItem *button = nullptr;
    QTRY_VERIFY((button = shownItem("dashSettingsButton")));
    auto *face = button->property("background").value<QQuickItem *>();
    QVERIFY(face);
    QCOMPARE(QQmlProperty::read(face, QStringLiteral("layer.enabled")).toBool(), false);
    QVERIFY(!face->isVisible());
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    QObject *dialog = nullptr;
    QTRY_VERIFY((dialog = object("dashSettingsDialog")) && dialog->property("opened").toBool());
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

// Tick labels that read alike ("0k 0k 0k") tell nothing.
void TestFirstMinutes::powerGaugeLabelsReadApart()
{
    resizeWindow(QSize(500, 850));
    showRtPage(1);
    QQuickItem *power = item("slotGauge1");
    QTRY_COMPARE(power->property("kind").toString(), QStringLiteral("power"));
    const QVariantList values = power->property("labelValues").toList();
    QVERIFY(values.size() >= 3);
    QStringList labels;
    for (const QVariant &v : values) {
        QVariant text;
        QVERIFY(
            QMetaObject::invokeMethod(power, "labelText", Q_RETURN_ARG(QVariant, text), Q_ARG(QVariant, v)));
        labels.append(text.toString());
    }
    labels.removeDuplicates();
    QCOMPARE(labels.size(), values.size());
}

void TestFirstMinutes::swipeFromTheDashboardsMiddleTurnsThePage()
{
    resizeWindow(QSize(400, 800));
    showRtPage(1);
    QObject *rtSwipe = object("rtSwipeView");
    const int before = rtSwipe->property("currentIndex").toInt();
    auto *view = qobject_cast<QQuickItem *>(rtSwipe);
    const QPoint middle = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, {}, middle);
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(window(), middle - QPoint(0, step * 25), 10);
    }
    QTest::mouseRelease(window(), Qt::LeftButton, {}, middle - QPoint(0, 300), 10);
    QTRY_COMPARE(rtSwipe->property("currentIndex").toInt(), before + 1);
}

// A tab's page out of view leaves the scene (the scene keeps pictures of
// what an item drew for as long as it is in it) and comes back as a swipe
// or a switch brings it into view; the page and its state stay.
void TestFirstMinutes::pagesOutOfViewLeaveTheScene()
{
    resizeWindow(QSize(500, 850));
    showTab(QStringLiteral("start"));
    QQuickItem *start = mProbe.loadedPage("startPage");
    QVERIFY(start);
    QCOMPARE(start->window(), window());
    QVERIFY(start->isVisible());

    showTab(QStringLiteral("rt"));
    QTRY_VERIFY(!start->window());
    QVERIFY(!start->isVisible());
    QCOMPARE(item("startPage"), start);

    // Half a swipe back: the start page is in view again, and out of it
    // once the swipe went back.
    auto *list = qvariant_cast<QQuickItem *>(object("swipeView")->property("contentItem"));
    QVERIFY(list);
    const qreal rest = list->property("contentX").toReal();
    list->setProperty("contentX", rest - list->width() / 2);
    QCOMPARE(start->window(), window());
    QVERIFY(start->isVisible());
    list->setProperty("contentX", rest);
    QVERIFY(!start->window());

    showTab(QStringLiteral("start"));
    QCOMPARE(start->window(), window());
    QVERIFY(start->isVisible());
}

// ----- Tab bars, menus, the terminal and the drawers ---------------------------------

void TestFirstMinutes::tabsAndMenusShowWholeTitles()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    showTab(QStringLiteral("motorCfg"));
    // Each tab as wide as its title: the bar scrolls instead.
    QObject *tabBar = object("tabBar");
    for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        QVERIFY2(tab->width() + 0.5 >= tab->implicitWidth(), qPrintable(tab->property("text").toString()));
    }
    // The motor page's menu as wide as its widest item, inside the window.
    QObject *swipe = object("swipeView");
    QObject *motorPage = nullptr;
    for (int i = 0; i < swipe->property("count").toInt() && !motorPage; ++i) {
        QQuickItem *slot = nullptr;
        QMetaObject::invokeMethod(swipe, "itemAt", Q_RETURN_ARG(QQuickItem *, slot), Q_ARG(int, i));
        if (slot && slot->property("pageKey").toString() == QLatin1String("motorCfg"))
            motorPage = slot->property("item").value<QObject *>();
    }
    QVERIFY(motorPage);
    QObject *menu = motorPage->findChild<QObject *>(QStringLiteral("pageMenu"));
    QVERIFY(menu);
    QVERIFY(QMetaObject::invokeMethod(menu, "open"));
    QTRY_VERIFY(menu->property("opened").toBool());
    const double width = menu->property("width").toDouble();
    QVERIFY(width >= menu->property("widestItem").toDouble() || width >= size.width() - 20.5);
    QVERIFY(width <= size.width());
    shoot(QStringLiteral("motor-menu-") + AppWindowProbe::sizeName(size));
    QVERIFY(QMetaObject::invokeMethod(menu, "close"));
    QTRY_VERIFY(!menu->property("visible").toBool());
}

void TestFirstMinutes::terminalHasAMargin()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    showTab(QStringLiteral("terminal"));
    QQuickItem *console = nullptr;
    QTRY_VERIFY((console = item("terminalConsole")));
    QVERIFY(console->property("leftPadding").toDouble() >= 10);
    QMetaObject::invokeMethod(object("terminalPage"), "append",
                              Q_ARG(QVariant, QStringLiteral("Type help and Send for commands")));
    // A line wider than the page wraps within the margins: the view stays
    // at the lines' start and never scrolls sideways.
    const int lines = console->property("lineCount").toInt();
    QMetaObject::invokeMethod(
        object("terminalPage"), "append",
        Q_ARG(QVariant, QStringLiteral("thread main: stack 1024, used 312, free 712, "
                                       "priority normal, state running, cpu 3 %, waits 0, "
                                       "wakes 17, last wake 1200 ms ago, mailbox empty")));
    QQuickItem *flick = console->parentItem();
    while (flick && !flick->inherits("QQuickFlickable"))
        flick = flick->parentItem();
    QVERIFY(flick);
    QTRY_VERIFY(console->property("lineCount").toInt() > lines + 1);
    QTest::qWait(50);
    QVERIFY(flick->property("contentWidth").toDouble() <= flick->width() + 0.5);
    QVERIFY(console->property("contentWidth").toDouble() <=
            console->width() - console->property("leftPadding").toDouble() -
                console->property("rightPadding").toDouble() + 0.5);
    QCOMPARE(flick->property("contentX").toDouble(), 0.0);
    shoot(QStringLiteral("terminal-") + AppWindowProbe::sizeName(size));
}

void TestFirstMinutes::drawersBetweenHeaderAndFooter()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    showTab(QStringLiteral("start"));
    QQuickItem *content = window()->contentItem();
    const QRectF between = AppWindowProbe::sceneRect(item("swipeView"));

    // The CAN drawer as the left one: between header and footer in portrait.
    QObject *can = object("canDrawer");
    QObject *menu = object("menuDrawer");
    const auto drawn = [](QObject *drawer) {
        auto *content = drawer->property("contentItem").value<QQuickItem *>();
        return content->parentItem() ? AppWindowProbe::sceneRect(content->parentItem()) : QRectF();
    };
    QVERIFY(QMetaObject::invokeMethod(can, "open"));
    QTRY_COMPARE(can->property("position").toDouble(), 1.0);
    if (size.width() < size.height()) {
        QCOMPARE(drawn(can).top(), between.top());
        QCOMPARE(drawn(can).bottom(), between.bottom());
    }
    shoot(QStringLiteral("can-drawer-") + AppWindowProbe::sizeName(size));
    QVERIFY(QMetaObject::invokeMethod(can, "close"));
    QTRY_COMPARE(can->property("position").toDouble(), 0.0);

    // The left drawer reaches its last entry, scrolled there where needed.
    QVERIFY(QMetaObject::invokeMethod(menu, "open"));
    QTRY_COMPARE(menu->property("position").toDouble(), 1.0);
    if (size.width() < size.height()) {
        QCOMPARE(drawn(menu).top(), between.top());
        QCOMPARE(drawn(menu).bottom(), between.bottom());
    }
    QQuickItem *simpleUi = item("simpleUiButton");
    QVERIFY2(simpleUi->width() + 0.5 >= simpleUi->implicitWidth(), "the entry's text is cut short");
    QQuickItem *privacy = item("privacyButton");
    QObject *scroll = object("menuDrawerScroll");
    // The entries top to bottom (the column lays them out in the order of
    // the item tree): settings comes before the simple interface.
    QStringList order;
    for (QQuickItem *entry : AppWindowProbe::shownButtons(item("menuDrawerScroll")))
        order.append(entry->property("text").toString());
    QCOMPARE(order, QStringList({item("connectButton")->property("text").toString(),
                                 QStringLiteral("Settings"), QStringLiteral("Simple interface (preview)"),
                                 QStringLiteral("About"), QStringLiteral("Changelog"),
                                 QStringLiteral("License"), QStringLiteral("Privacy Policy")}));
    auto *flick = scroll->property("contentItem").value<QQuickItem *>();
    QVERIFY(flick);
    const double reach = flick->property("contentHeight").toDouble() - flick->height();
    if (reach > 0)
        flick->setProperty("contentY", reach);
    QTest::qWait(50);
    QVERIFY(inside(AppWindowProbe::sceneRect(privacy), QRectF(QPointF(0, 0), content->size())));
    shoot(QStringLiteral("menu-drawer-") + AppWindowProbe::sizeName(size));
    flick->setProperty("contentY", 0);
    QVERIFY(QMetaObject::invokeMethod(menu, "close"));
    QTRY_COMPARE(menu->property("position").toDouble(), 0.0);
}

void TestFirstMinutes::cleanupTestCase()
{
    delete mUi;
    mUi = nullptr;
}

// A home of its own, answered as after the introduction, in the theme the
// run asks for.
int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_firstminutes"));
    QSettings(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"))
        .setValue(QStringLiteral("darkMode"), !lightTheme());
    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    TestFirstMinutes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firstminutes.moc"
