// Starts the full interface offscreen with a temporary home, as the
// application does, and drives it through a connection.

#include "apptestmain.h"
#include "appwindowprobe.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/utility.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxo.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <algorithm>

namespace {

QStringList &qmlProblems()
{
    static QStringList list;
    return list;
}

QtMessageHandler previousHandler = nullptr;

// Records every warning on the way to the application's own handler.
void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qmlProblems().append(msg);
    if (previousHandler)
        previousHandler(type, context, msg);
}

} // namespace

class TestFullUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loadsWithoutWarnings();
    void connectsToSimulatedController();
    void statusMessageTintsFooterForAWhile();
    void longStatusStaysInTheFooter();
    void footerFollowsLimitedMode();
    void messageDialogFormat_data();
    void messageDialogFormat();
    void messageDialogFitsItsText_data();
    void messageDialogFitsItsText();
    void hidesAndShowsWithApplicationState();
    void switchesInterfaceAndBack();
    void screenshot();
    void tallerWindowLeavesThePagesUndimmed();
    void fitsEachWindowSize_data();
    void fitsEachWindowSize();
    void currentTabStaysInViewThroughResizes_data();
    void currentTabStaysInViewThroughResizes();
    void tabMakesItsRippleOnFirstTouch();
    void footerButtonMakesItsRippleOnFirstTouch();
    void menuDrawerAtEachWidth_data();
    void menuDrawerAtEachWidth();
    void linkDropOpensConnectScreen();
    void dialogFollowsAResize_data();
    void dialogFollowsAResize();
    void refusedConnectionShowsOnConnectScreen();
    void cleanupTestCase();

private:
    QQuickWindow *window() const;
    QQuickItem *item(const char *name) const;
    void resizeWindow(const QSize &size);
    void saveScreenshot(const QString &name);

    QmlUi *mUi = nullptr;
};

QQuickWindow *TestFullUi::window() const
{
    const QList<QObject *> roots = mUi->engine()->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
}

QQuickItem *TestFullUi::item(const char *name) const
{
    return window() ? window()->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

void TestFullUi::initTestCase()
{
    // Recorded on the way to the test's own handler, which replaced the
    // application's when the tests started.
    previousHandler = qInstallMessageHandler(recordingHandler);
    // Made here, not by the first function, so that any function run alone
    // has the window it drives.
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(window());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QTest::qWait(300); // asynchronous loaders and the first frames
}

void TestFullUi::resizeWindow(const QSize &size)
{
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    QTest::qWait(100); // layouts and the frames after them
}

void TestFullUi::saveScreenshot(const QString &name)
{
    const QImage shot = window()->grabWindow();
    QVERIFY(!shot.isNull());
    // A run on a real display keeps its pictures beside the offscreen run's.
    const QString suffix = qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX");
    const QString path = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") +
                         (suffix.isEmpty() ? name : name.chopped(4) + suffix + name.right(4));
    QVERIFY(shot.save(path));
}

void TestFullUi::loadsWithoutWarnings()
{
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));

    QCOMPARE(window()->title(), QStringLiteral("Brindlow Tool"));
    QVERIFY(item("statusText"));
    QCOMPARE(item("statusText")->property("text").toString(), QStringLiteral("Not connected"));
    QCOMPARE(item("connectScreen")->property("opened").toBool(), true);
    QCOMPARE(item("connectButton")->property("text").toString(), QStringLiteral("Connect"));
}

void TestFullUi::connectsToSimulatedController()
{
    RuxoInterface *session = QmlUi::session();
    QVERIFY(session);
    QQuickItem *status = item("statusText");
    // Every text the footer shows: later statuses (the configurations read
    // after the handshake) replace the firmware's within milliseconds.
    QSignalSpy shown(status, SIGNAL(textChanged(QString)));
    const auto firmwareText = [&shown] {
        for (const QList<QVariant> &args : std::as_const(shown)) {
            if (args.at(0).toString().contains(QStringLiteral("Firmware Version")))
                return args.at(0).toString();
        }
        return QString();
    };

    QVERIFY(QMetaObject::invokeMethod(session, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(session->isPortConnected(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!firmwareText().isEmpty(), 5000);
    QVERIFY2(firmwareText().contains(QStringLiteral("Hardware: ") + QLatin1String(VirtualRuxo::hardwareName)),
             qPrintable(firmwareText()));

    // The connect screen slid away and the drawer offers to disconnect.
    QTRY_COMPARE(item("connectScreen")->property("opened").toBool(), false);
    QCOMPARE(item("connectButton")->property("text").toString(), QStringLiteral("Disconnect"));
    QCOMPARE(window()->property("connected").toBool(), true);
    QTRY_COMPARE(window()->property("fwReadCorrectly").toBool(), true);
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
}

void TestFullUi::statusMessageTintsFooterForAWhile()
{
    RuxoInterface *session = QmlUi::session();
    QQuickItem *status = item("statusText");
    QQuickItem *footer = item("footer");
    auto *statusTimer = window()->findChild<QObject *>(QStringLiteral("statusTimer"));
    QVERIFY(statusTimer);

    session->emitStatusMessage(QStringLiteral("Saved"), true);
    QCOMPARE(status->property("text").toString(), QStringLiteral("Saved"));
    QTRY_COMPARE(footer->property("color").value<QColor>(),
                 QColor(Utility::getAppHexColor(QStringLiteral("lightAccent"))));
    session->emitStatusMessage(QStringLiteral("Failed"), false);
    QTRY_COMPARE(footer->property("color").value<QColor>(),
                 QColor(Utility::getAppHexColor(QStringLiteral("red"))));
    QVERIFY(statusTimer->property("running").toBool());

    // When the status period ends the footer names the link again.
    QMetaObject::invokeMethod(statusTimer, "triggered");
    QCOMPARE(status->property("text").toString(), session->getConnectedPortName());
    QTRY_COMPARE(footer->property("color").value<QColor>(),
                 QColor(Utility::getAppHexColor(QStringLiteral("lightBackground"))));
}

void TestFullUi::longStatusStaysInTheFooter()
{
    QQuickItem *status = item("statusText");
    QQuickItem *footer = item("footer");
    const QString longText = QStringLiteral("The controller did not answer the request for its configuration "
                                            "in time, so the values shown may be out of date; check the link "
                                            "and try again");
    QmlUi::session()->emitStatusMessage(longText, false);
    QCOMPARE(status->property("text").toString(), longText);
    QTRY_VERIFY(status->property("truncated").toBool());
    QVERIFY(status->property("lineCount").toInt() <= 2);
    // Drawn inside the bar, not over the page above it.
    QVERIFY(status->property("contentHeight").toDouble() <= status->height());
    QVERIFY(AppWindowProbe::sceneRect(footer).contains(AppWindowProbe::sceneRect(status)));
    QMetaObject::invokeMethod(window()->findChild<QObject *>(QStringLiteral("statusTimer")), "triggered");
}

// The session adds ", limited mode" to the link's name when a handshake
// ends in limited mode, and announces only the firmware state.
void TestFullUi::footerFollowsLimitedMode()
{
    RuxoInterface *session = QmlUi::session();
    QQuickItem *status = item("statusText");
    const QString limited = QStringLiteral(", limited mode");
    QVERIFY(!status->property("text").toString().contains(limited));

    session->commands()->setLimitedMode(true);
    session->updateFwRx(true);
    QVERIFY(status->property("text").toString().endsWith(limited));
    QCOMPARE(status->property("text").toString(), session->getConnectedPortName());

    session->commands()->setLimitedMode(false);
    session->updateFwRx(true);
    QCOMPARE(status->property("text").toString(), session->getConnectedPortName());
    QVERIFY(!status->property("text").toString().contains(limited));
}

void TestFullUi::messageDialogFormat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("richText");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("shown");

    QTest::newRow("markdown after blanks") << "  # Notes" << false << int(Qt::MarkdownText) << "  # Notes";
    QTest::newRow("rich text stays html")
        << "  # Notes" << true << int(Qt::RichText) << "<style>a:link { color: lightblue; }</style>  # Notes";
    QTest::newRow("plain") << "Hello" << false << int(Qt::PlainText) << "Hello";
    // A name from a controller or a file is never taken for markup.
    QTest::newRow("markup not rich") << "<b>Board</b>" << false << int(Qt::PlainText) << "<b>Board</b>";
}

void TestFullUi::messageDialogFormat()
{
    QFETCH(QString, text);
    QFETCH(bool, richText);
    QFETCH(int, format);
    QFETCH(QString, shown);

    QmlUi::session()->emitMessageDialog(QStringLiteral("Title"), text, true, richText);
    auto *dialog = window()->findChild<QObject *>(QStringLiteral("messageDialog"));
    QQuickItem *body = item("messageText");
    QVERIFY(dialog && body);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Title"));
    QCOMPARE(body->property("textFormat").toInt(), format);
    QCOMPARE(body->property("text").toString(), shown);
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

void TestFullUi::messageDialogFitsItsText_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("lines");
    for (const QSize size : {QSize(400, 800), QSize(500, 850), QSize(850, 450)}) {
        const QString name = AppWindowProbe::sizeName(size);
        QTest::newRow(qPrintable(name + QStringLiteral(" short"))) << size << 1;
        QTest::newRow(qPrintable(name + QStringLiteral(" long"))) << size << 80;
    }
}

// Whether each pixel of the row at `y`, from `left` to `right`, has the
// colour of the first one.
static bool evenRow(const QImage &shot, int y, int left, int right)
{
    for (int x = left + 1; x <= right; ++x) {
        if (shot.pixel(x, y) != shot.pixel(left, y))
            return false;
    }
    return true;
}

// A short message shows whole without scrolling; a long one keeps the
// dialog, its button with it, inside the window and scrolls to its last
// line.
// The dialog's top and bottom edges are drawn whole, with no marks: rows
// of one colour on whole pixels. Screenshots of each go to the build
// folder.
void TestFullUi::messageDialogFitsItsText()
{
    QFETCH(QSize, size);
    QFETCH(int, lines);
    resizeWindow(size);
    QStringList text;
    for (int i = 1; i <= lines; ++i)
        text << QStringLiteral("Line %1 of what the controller said.").arg(i);
    QmlUi::session()->emitMessageDialog(QStringLiteral("A message"), text.join(QLatin1Char('\n')), false,
                                        false);
    QObject *dialog = nullptr;
    QTRY_VERIFY((dialog = window()->findChild<QObject *>(QStringLiteral("messageDialog"))) &&
                dialog->property("opened").toBool());
    auto closeOnFailure = qScopeGuard([dialog] { QMetaObject::invokeMethod(dialog, "close"); });
    auto *body = item("messageText");
    auto *face = dialog->property("background").value<QQuickItem *>();
    QVERIFY(body && face);
    const QRectF inWindow(QPointF(0, 0), QSizeF(size));
    const QRectF drawn = AppWindowProbe::sceneRect(face);
    QVERIFY2(inWindow.contains(drawn),
             qPrintable(QStringLiteral("the dialog at %1..%2").arg(drawn.top()).arg(drawn.bottom())));
    QCOMPARE(drawn.top(), std::round(drawn.top()));
    QCOMPARE(drawn.left(), std::round(drawn.left()));

    auto *view = body->parentItem() ? body->parentItem()->parentItem() : nullptr;
    QVERIFY(view && view->inherits("QQuickFlickable"));
    const bool scrolls = view->property("contentHeight").toReal() > view->height() + 0.5;
    QCOMPARE(scrolls, lines > 1);
    if (scrolls) {
        view->setProperty("contentY", view->property("contentHeight").toReal() - view->height());
        QVERIFY(AppWindowProbe::sceneRect(body).bottom() <= AppWindowProbe::sceneRect(view).bottom() + 0.5);
    }

    QTest::qWait(100); // the frames after the last change
    const QImage shot = window()->grabWindow();
    const int radius = int(std::ceil(face->property("radius").toReal()));
    const int left = int(drawn.left()) + radius;
    const int right = int(drawn.right()) - 1 - radius;
    QVERIFY2(evenRow(shot, int(drawn.top()), left, right), "marks along the top edge");
    QVERIFY2(evenRow(shot, int(drawn.bottom()) - 1, left, right), "marks along the bottom edge");
    saveScreenshot(QStringLiteral("fullui-message-%1-%2.png").arg(AppWindowProbe::sizeName(size)).arg(lines));
    closeOnFailure.dismiss();
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

void TestFullUi::hidesAndShowsWithApplicationState()
{
    QQuickWindow *w = window();
    mUi->setVisible(false);
    QVERIFY(!w->isVisible());
    mUi->setVisible(true);
    QVERIFY(w->isVisible());
    QCOMPARE(window(), w); // the same window, not a reload
}

void TestFullUi::switchesInterfaceAndBack()
{
    RuxoInterface *session = QmlUi::session();

    // Back to the full interface on the same engine and the same link; the
    // choice reaches the store even when the simple one was stored before.
    QSettings().setValue(QStringLiteral("simpleUi"), true);
    QQuickWindow *before = window();
    mUi->switchUi(false);
    QTRY_COMPARE(mUi->engine()->rootObjects().size(), 1);
    QVERIFY(window() != before);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QVERIFY(session->isPortConnected());
    QCOMPARE(QmlUi::session(), session);
    QCOMPARE(QSettings().value(QStringLiteral("simpleUi"), true).toBool(), false);
    // The new window starts with the live link: no connect screen over it.
    QCOMPARE(window()->property("connected").toBool(), true);
    QCOMPARE(window()->property("fwReadCorrectly").toBool(), true);
    QCOMPARE(item("connectScreen")->property("opened").toBool(), false);
    // Its pages, loaded asynchronously, arrive too.
    QTRY_VERIFY(item("startConnectButton"));
    QTRY_VERIFY(item("startConnectButton")
                    ->property("imageSrc")
                    .toString()
                    .endsWith(QStringLiteral("icons/Disconnected-96.png")));
    QTest::qWait(200);
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
}

void TestFullUi::screenshot()
{
    QQuickWindow *w = window();
    QVERIFY(w);
    QTRY_COMPARE(item("connectScreen")->property("y").toDouble(), double(item("connectScreen")->height()));

    const QImage shot = w->grabWindow();
    QVERIFY(!shot.isNull());
    QCOMPARE(shot.size(), w->size() * w->devicePixelRatio());
    const QString path = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/fullui-screenshot.png");
    QVERIFY(shot.save(path));
    QVERIFY(QFileInfo(path).size() > 0);
}

// The connect screen, once away, is parked just below the window and its
// place follows the window's height; a taller window (a phone turned upright)
// moves it down without its sliding away again, so the black behind it,
// which fades as it slides, stays away.
void TestFullUi::tallerWindowLeavesThePagesUndimmed()
{
    QQuickItem *shade = item("connectShade");
    QVERIFY(shade);
    QCOMPARE(item("connectScreen")->property("opened").toBool(), false);
    resizeWindow(QSize(850, 450));
    QTRY_VERIFY(!shade->isVisible());

    int dimmedFrames = 0;
    const auto frames = connect(window(), &QQuickWindow::afterAnimating, this, [&] {
        if (shade->isVisible())
            ++dimmedFrames;
    });
    resizeWindow(QSize(500, 850));
    // Until the screen's move to its new parked place is over.
    QQuickItem *screen = item("connectScreen");
    QTRY_COMPARE(screen->y(), screen->parentItem()->height());
    disconnect(frames);
    QCOMPARE(dimmedFrames, 0);
}

void TestFullUi::fitsEachWindowSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("500x850") << QSize(500, 850);
    QTest::newRow("400x800") << QSize(400, 800);
    QTest::newRow("850x450") << QSize(850, 450);
}

// The start page and the footer at the sizes the window is used at; a
// screenshot of each goes to the build folder.
void TestFullUi::fitsEachWindowSize()
{
    QFETCH(QSize, size);
    item("tabBar")->setProperty("currentIndex", 0);
    resizeWindow(size);
    QQuickItem *connect = item("startConnectButton");
    QVERIFY(connect);
    const QRectF inWindow(QPointF(0, 0), QSizeF(size));
    QVERIFY(inWindow.contains(AppWindowProbe::sceneRect(connect)));
    QVERIFY(
        AppWindowProbe::sceneRect(item("footer")).contains(AppWindowProbe::sceneRect(item("statusText"))));
    QCOMPARE(window()->property("mainIsHorizontal").toBool(), size.width() > size.height());
    saveScreenshot(QStringLiteral("fullui-start-%1.png").arg(AppWindowProbe::sizeName(size)));
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
}

void TestFullUi::currentTabStaysInViewThroughResizes_data()
{
    QTest::addColumn<int>("fromEnd"); // the tab chosen, counted from the last
    QTest::newRow("last") << 1;
    QTest::newRow("second last") << 2;
    QTest::newRow("first") << 0;
}

// The tab bar scrolls where its tabs do not fit; a resize changes the tabs'
// widths, and the tab of the page on show stays whole in the bar at every
// size the window goes through.
void TestFullUi::currentTabStaysInViewThroughResizes()
{
    QFETCH(int, fromEnd);
    QObject *bar = item("tabBar");
    // More tabs than fit even a wide window: a controller's configuration tabs.
    RuxoInterface *session = QmlUi::session();
    if (!session->fwRx())
        QVERIFY(QMetaObject::invokeMethod(session, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(bar->property("count").toInt() > 8, 5000);
    const int count = bar->property("count").toInt();
    const int index = fromEnd == 0 ? 0 : count - fromEnd;
    resizeWindow(QSize(400, 800));
    bar->setProperty("currentIndex", index);
    QQuickItem *tab = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, index));
    QVERIFY(tab);
    const auto whole = [&] {
        window()->grabWindow(); // laid out for the size
        const QRectF shown = AppWindowProbe::sceneRect(qobject_cast<QQuickItem *>(bar));
        return shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(AppWindowProbe::sceneRect(tab));
    };
    for (const QSize size : {QSize(400, 800), QSize(1366, 900), QSize(850, 450), QSize(500, 850),
                             QSize(400, 800), QSize(1366, 900)}) {
        resizeWindow(size);
        QVERIFY2(QTest::qWaitFor(whole, 2000),
                 qPrintable(QStringLiteral("%1: the tab at x %2..%3, the bar is %4 wide")
                                .arg(AppWindowProbe::sizeName(size))
                                .arg(AppWindowProbe::sceneRect(tab).left())
                                .arg(AppWindowProbe::sceneRect(tab).right())
                                .arg(qobject_cast<QQuickItem *>(bar)->width())));
    }
    QTest::qWait(300); // the pages' move to the tab
    saveScreenshot(
        QStringLiteral("fullui-tabs-%1-1366x900-%2.png")
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')),
                 qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark"))));
    bar->setProperty("currentIndex", 0);
    resizeWindow(QSize(500, 850));
}

// The items of a class under `under` in the visual tree (a bar's buttons are
// not its QObject children).
static void collectItems(QQuickItem *under, const char *className, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : under->childItems()) {
        if (child->inherits(className))
            found.append(child);
        collectItems(child, className, found);
    }
}

// A button's press ripple, if it has one yet.
static QQuickItem *rippleIn(QQuickItem *button)
{
    QList<QQuickItem *> ripples;
    collectItems(button, "QQuickMaterialRipple", ripples);
    return ripples.value(0);
}

// A tab's press ripple is made on its first touch (held from the start, each
// kept a picture of its wave), and the touch still ripples and switches tabs.
void TestFullUi::tabMakesItsRippleOnFirstTouch()
{
    QList<QQuickItem *> tabs;
    collectItems(item("tabBar"), "QQuickTabButton", tabs);
    QVERIFY(tabs.size() > 2);
    std::sort(tabs.begin(), tabs.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    for (QQuickItem *tab : std::as_const(tabs))
        QVERIFY2(!rippleIn(tab), qPrintable(tab->property("text").toString()));

    item("tabBar")->setProperty("currentIndex", 0);
    QQuickItem *second = tabs.at(1);
    const QPoint center = second->mapToScene(QPointF(second->width() / 2, second->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, {}, center);
    QQuickItem *ripple = rippleIn(second);
    QVERIFY(ripple);
    QVERIFY(ripple->property("pressed").toBool());
    QCOMPARE(ripple->size(), second->size());
    QTest::mouseRelease(window(), Qt::LeftButton, {}, center);
    QTRY_COMPARE(item("tabBar")->property("currentIndex").toInt(), 1);
    QVERIFY(!ripple->property("pressed").toBool());
    QCOMPARE(rippleIn(second), ripple);
    QVERIFY(!rippleIn(tabs.at(0)));
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
}

// The footer's buttons make their press ripple on the first touch too, where
// the style puts it: over the whole button, which is wider than its icon and
// text are high, clipped to it.
void TestFullUi::footerButtonMakesItsRippleOnFirstTouch()
{
    QQuickItem *can = item("canDrawerButton");
    QVERIFY(can);
    QList<QQuickItem *> buttons;
    collectItems(can->parentItem(), "QQuickToolButton", buttons);
    QCOMPARE(buttons.size(), 2);
    for (QQuickItem *button : std::as_const(buttons))
        QVERIFY(!rippleIn(button));

    const QPoint center = can->mapToScene(QPointF(can->width() / 2, can->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, {}, center);
    QQuickItem *ripple = rippleIn(can);
    QVERIFY(ripple);
    QVERIFY(ripple->property("pressed").toBool());
    QCOMPARE(AppWindowProbe::sceneRect(ripple), AppWindowProbe::sceneRect(can));
    QVERIFY(ripple->clip());
    // Let go over the status line: no click, so no drawer opens.
    QQuickItem *status = item("statusText");
    QTest::mouseRelease(window(), Qt::LeftButton, {},
                        status->mapToScene(QPointF(status->width() / 2, status->height() / 2)).toPoint());
    QVERIFY(!ripple->property("pressed").toBool());
    QCOMPARE(rippleIn(can), ripple);
    buttons.removeOne(can);
    QVERIFY(!rippleIn(buttons.first()));
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
}

void TestFullUi::menuDrawerAtEachWidth_data()
{
    AppWindowProbe::addWindowSizeRows();
    QTest::newRow("1366x900") << QSize(1366, 900);
}

// The menu drawer takes half a phone's width, and never more than a
// drawer's width on a wide screen, where its logo would grow with it; every
// entry's text whole. A screenshot of each.
void TestFullUi::menuDrawerAtEachWidth()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    QObject *drawer = window()->findChild<QObject *>(QStringLiteral("menuDrawer"));
    QVERIFY(QMetaObject::invokeMethod(drawer, "open"));
    QTRY_COMPARE(drawer->property("position").toDouble(), 1.0);
    auto closeDrawer = qScopeGuard([drawer] { QMetaObject::invokeMethod(drawer, "close"); });
    const double width = drawer->property("width").toDouble();
    double widest = 0;
    for (QQuickItem *entry : AppWindowProbe::shownButtons(item("menuDrawerScroll"))) {
        QVERIFY2(entry->width() + 0.5 >= entry->implicitWidth(),
                 qPrintable(entry->property("text").toString()));
        widest = std::max(widest, entry->implicitWidth());
    }
    QVERIFY2(width <= std::max(360.0, widest + 24), qPrintable(QString::number(width)));
    QVERIFY(width >= std::min(0.5 * size.width(), 0.75 * size.height()) || width >= 360 - 0.5);
    QQuickItem *logo = item("menuDrawerLogo");
    QVERIFY(logo);
    // Smaller in landscape, where the entries come first.
    const double logoShare = size.width() > size.height() ? 0.6 : 0.8;
    QVERIFY2(logo->width() <= logoShare * width + 0.5,
             qPrintable(QStringLiteral("logo %1 px in a drawer %2 px wide").arg(logo->width()).arg(width)));
    QTest::qWait(100); // the frames after the last change
    saveScreenshot(QStringLiteral("fullui-menu-%1-%2.png")
                       .arg(AppWindowProbe::sizeName(size),
                            qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark"))));
    closeDrawer.dismiss();
    QVERIFY(QMetaObject::invokeMethod(drawer, "close"));
    QTRY_COMPARE(drawer->property("position").toDouble(), 0.0);
    resizeWindow(QSize(500, 850));
}

void TestFullUi::linkDropOpensConnectScreen()
{
    RuxoInterface *session = QmlUi::session();
    session->disconnectPort();
    QTRY_COMPARE(item("connectScreen")->property("opened").toBool(), true);
    QCOMPARE(window()->property("connected").toBool(), false);
    QCOMPARE(window()->property("fwReadCorrectly").toBool(), false);
    QCOMPARE(item("connectButton")->property("text").toString(), QStringLiteral("Connect"));
    QTRY_COMPARE(item("statusText")->property("text").toString(), QStringLiteral("Not connected"));
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
}

void TestFullUi::dialogFollowsAResize_data()
{
    QTest::addColumn<QString>("dialog"); // the connect screen's dialog, by its name there
    for (const char *name : {"tcpDialog", "hubDialog", "clearHubDialog", "bleNameDialog", "hubPasswordDialog",
                             "blePermissionDialog", "bleDisabledDialog", "busyDialog"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A dialog open while the window changes size (a phone turned, a window
// made narrower) takes the new size: its box and its buttons stay whole
// inside the window. A screenshot of each at the narrow phone's size.
void TestFullUi::dialogFollowsAResize()
{
    QFETCH(QString, dialog);
    QQuickItem *screen = item("connectScreen");
    QVERIFY(screen->property("opened").toBool());
    resizeWindow(QSize(500, 850));
    QVariant dialogs;
    QVERIFY(QMetaObject::invokeMethod(screen, "dialogs", Q_RETURN_ARG(QVariant, dialogs)));
    QObject *shown = dialogs.value<QObject *>()->property(qPrintable(dialog)).value<QObject *>();
    QVERIFY(shown);
    // Its veil darkens the screen under it in either theme, never lightens it.
    QQuickItem *scan = item("scanButton");
    QTRY_COMPARE(screen->property("y").toDouble(), 0.0); // at rest
    const double scanShown = AppWindowProbe::meanGrey(scan);
    QMetaObject::invokeMethod(shown, "open");
    QTRY_VERIFY(shown->property("opened").toBool());
    QTRY_VERIFY2(AppWindowProbe::meanGrey(scan) < scanShown,
                 qPrintable(QStringLiteral("%1 -> %2").arg(scanShown).arg(AppWindowProbe::meanGrey(scan))));
    auto close = qScopeGuard([shown] { QMetaObject::invokeMethod(shown, "close"); });

    QString why;
    QVERIFY2(AppWindowProbe::dialogFollowsResizes(shown, {QSize(400, 800), QSize(850, 450), QSize(400, 800)},
                                                  &why),
             qPrintable(why));
    QTest::qWait(100); // the frames after the last change
    saveScreenshot(QStringLiteral("fullui-resized-%1-400x800-%2.png")
                       .arg(dialog, qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark"))));
    close.dismiss();
    QMetaObject::invokeMethod(shown, "close");
    QTRY_VERIFY(!shown->property("visible").toBool());
    resizeWindow(QSize(500, 850));
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
}

// A link that cannot be opened says why on the connect screen, which covers
// the footer's status line; the next link takes the message away.
void TestFullUi::refusedConnectionShowsOnConnectScreen()
{
    resizeWindow(QSize(500, 850));
    QQuickItem *screen = item("connectScreen");
    QTRY_COMPARE(screen->property("y").toDouble(), 0.0);
    QQuickItem *failure = item("connectFailure");
    QVERIFY(failure);
    QVERIFY(!failure->isVisible());

    QVariant accepted;
    QVERIFY(QMetaObject::invokeMethod(screen, "connectManualTcp", Q_RETURN_ARG(QVariant, accepted),
                                      Q_ARG(QVariant, QStringLiteral("127.0.0.1")),
                                      Q_ARG(QVariant, QStringLiteral("1"))));
    QVERIFY(accepted.toBool());
    QTRY_VERIFY_WITH_TIMEOUT(failure->isVisible(), 5000);
    const QString shown = item("connectFailureText")->property("text").toString();
    QVERIFY2(shown.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(shown));
    // Laid out inside the window, over everything.
    QTRY_VERIFY(failure->height() > 0);
    QVERIFY(QRectF(QPointF(0, 0), window()->size()).contains(AppWindowProbe::sceneRect(failure)));
    QVERIFY(screen->property("opened").toBool());
    saveScreenshot(QStringLiteral("connect-refused.png"));

    QVERIFY(QMetaObject::invokeMethod(QmlUi::session(), "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(!failure->isVisible(), 5000);
    QmlUi::session()->disconnectPort();
    QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
}

void TestFullUi::cleanupTestCase()
{
    delete mUi;
    mUi = nullptr;
}

BRINDLOW_APP_TEST_MAIN(TestFullUi, "tst_fullui")

#include "tst_fullui.moc"
