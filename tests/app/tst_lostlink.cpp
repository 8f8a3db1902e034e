// The windows after a lost link, as a rider meets it on a real display: the
// simple and the full interface, connected to the simulated controller or
// over TCP to a controller that another process serves (a second instance
// of the application, its simulated controller behind its TCP bridge). The
// link ends, by the user's disconnect or by the end of that process; within
// two seconds the connect screen shows over a window with content, and
// connecting through it works, twice more. Home's Connect with no
// controller brings the connect screen back too. Screenshots of the window
// after a lost link at the three window shapes go to the build folder,
// named with the theme of the run (BRINDLOW_TEST_THEME=light runs in the
// light one).

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "bridgeinstanceprocess.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QtTest>

namespace {

// How soon after a lost link the connect screen must show.
constexpr int connectScreenWithinMs = 2000;
// A link opened again and ended again: three links in all.
constexpr int linksPerCase = 3;

enum class LinkKind { Simulated, Tcp };
enum class End { UserDisconnects, PeerEnds };

bool lightTheme()
{
    return qEnvironmentVariable("BRINDLOW_TEST_THEME") == QLatin1String("light");
}

// The colours of a picture, counted on a grid of every fourth pixel: one for
// a window drawn in a single flat colour.
int colours(const QImage &picture)
{
    QSet<QRgb> seen;
    for (int y = 0; y < picture.height(); y += 4) {
        for (int x = 0; x < picture.width(); x += 4)
            seen.insert(picture.pixel(x, y));
    }
    return int(seen.size());
}

// The environment of the controller's process: its own connect screen hears
// announcements on a port of its own, so that this test's screen does not
// list its bridge and keeps showing its help.
QProcessEnvironment peerEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZT_ANNOUNCE_PORT"), QString::number(TestHome::freeUdpPort()));
    return environment;
}

} // namespace

Q_DECLARE_METATYPE(LinkKind)
Q_DECLARE_METATYPE(End)

class TestLostLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup();

    void homeConnectShowsTheConnectScreen();
    void logoReleasedAtTheBottom_data();
    void logoReleasedAtTheBottom();
    void connectScreenComesBackAfterALostLink_data();
    void connectScreenComesBackAfterALostLink();
    void cleanupTestCase();

private:
    QQuickWindow *window() const { return mProbe.window(); }
    QQuickItem *item(const char *name) const { return mProbe.item(name); }
    RuxoInterface *session() const { return QmlUi::session(); }
    void useInterface(bool simple);
    bool connectScreenShown() const;
    void verifyWindowHasContent(const QString &when);
    void connectThroughTheScreen(LinkKind link, quint16 port);
    void dragTheLogoDown();
    void shootAtEveryShape(const QString &name);

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
};

void TestLostLink::initTestCase()
{
    QmlWarnings::counts() = [](const QString &message) {
        return message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String("QML")) ||
               message.contains(QLatin1String("Binding loop"));
    };
    QmlWarnings::install();
    QVERIFY(startSimpleUi(mUi, mProbe));
}

void TestLostLink::cleanup()
{
    if (session()->isPortConnected())
        session()->disconnectPort();
    QTRY_VERIFY(!session()->isPortConnected());
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
}

void TestLostLink::cleanupTestCase()
{
    delete mUi;
    mUi = nullptr;
}

void TestLostLink::useInterface(bool simple)
{
    const QString wanted = simple ? QStringLiteral("simpleWindow") : QStringLiteral("mainWindow");
    if (window()->objectName() != wanted) {
        mUi->switchUi(simple);
        QCOMPARE(window()->objectName(), wanted);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QTRY_COMPARE(mUi->engine()->rootObjects().size(), 1);
    }
    QVERIFY(AppWindowProbe::resizeWindow(window(), QSize(500, 850)));
}

// Up, slid in to the top and covering the window, inside a shown parent.
bool TestLostLink::connectScreenShown() const
{
    const QQuickItem *screen = item("connectScreen");
    if (!screen || !screen->isVisible() || !screen->property("opened").toBool())
        return false;
    const QRectF covered = AppWindowProbe::sceneRect(screen);
    return qAbs(covered.top()) < 0.5 && covered.height() >= window()->height() - 0.5;
}

void TestLostLink::verifyWindowHasContent(const QString &when)
{
    const QImage picture = window()->grabWindow();
    QVERIFY(!picture.isNull());
    const int found = colours(picture);
    QVERIFY2(found > 8, qPrintable(QStringLiteral("%1: %2 colours").arg(when).arg(found)));
    QVERIFY2(item("connectHelpText")->isVisible(), qPrintable(when));
}

// As the user does: the simulated controller's button, or the TCP dialog
// with the address typed in and OK.
void TestLostLink::connectThroughTheScreen(LinkKind link, quint16 port)
{
    QVERIFY(connectScreenShown());
    if (link == LinkKind::Simulated) {
        QVERIFY(mProbe.tap(item("helpVirtualButton")));
    } else {
        QVERIFY(mProbe.tap(item("helpTcpButton")));
        QObject *dialog = nullptr;
        QTRY_VERIFY((dialog = mProbe.object("tcpDialog")) && dialog->property("opened").toBool());
        dialog->findChild<QObject *>(QStringLiteral("hostField"))
            ->setProperty("text", QStringLiteral("127.0.0.1"));
        dialog->findChild<QObject *>(QStringLiteral("portField"))->setProperty("text", QString::number(port));
        auto *footer = dialog->property("footer").value<QQuickItem *>();
        QVERIFY(footer);
        QQuickItem *ok = nullptr;
        for (QQuickItem *button : AppWindowProbe::shownButtons(footer)) {
            if (button->property("text").toString() == QLatin1String("OK"))
                ok = button;
        }
        QVERIFY(mProbe.tap(ok));
    }
    QTRY_VERIFY_WITH_TIMEOUT(session()->fwRx(), 10000);
    // The screen slides away and the window shows its pages.
    QTRY_VERIFY(!item("connectScreen")->isVisible());
}

// As a user looks around without a controller: the logo dragged down
// slides the screen away.
void TestLostLink::dragTheLogoDown()
{
    QQuickItem *logo = item("connectLogo");
    QVERIFY(logo && logo->isVisible());
    QPoint at = logo->mapToScene(QPointF(logo->width() / 2, logo->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, {}, at);
    for (int step = 0; step < 10; ++step) {
        at.ry() += window()->height() / 20;
        QTest::mouseMove(window(), at, 10);
    }
    // The screen follows the finger, eased: released once it has come
    // half way down.
    QTRY_VERIFY(item("connectScreen")->y() > window()->height() / 4);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!item("connectScreen")->isVisible());
}

// The window at each of the three shapes, the connect screen covering it
// at each; back at the size it had.
void TestLostLink::shootAtEveryShape(const QString &name)
{
    const QSize size = window()->size();
    for (const QSize &shape : AppWindowProbe::windowSizes()) {
        QVERIFY(AppWindowProbe::resizeWindow(window(), shape));
        QTRY_VERIFY(connectScreenShown());
        verifyWindowHasContent(AppWindowProbe::sizeName(shape));
        const QString file = QStringLiteral("lostlink-%1-%2-%3.png")
                                 .arg(name, AppWindowProbe::sizeName(shape),
                                      lightTheme() ? QStringLiteral("light") : QStringLiteral("dark"));
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), file));
    }
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
}

// With no controller, the screen slid away to look around: Home's Connect
// brings it back over a window with content, each time.
void TestLostLink::homeConnectShowsTheConnectScreen()
{
    useInterface(true);
    QTRY_VERIFY(connectScreenShown());
    for (int attempt = 0; attempt < linksPerCase; ++attempt) {
        dragTheLogoDown();
        QVERIFY(mProbe.tap(item("homeConnectButton")));
        QVERIFY2(QTest::qWaitFor([this] { return connectScreenShown(); }, connectScreenWithinMs),
                 qPrintable(QStringLiteral("attempt %1").arg(attempt + 1)));
        verifyWindowHasContent(QStringLiteral("attempt %1").arg(attempt + 1));
    }
}

void TestLostLink::logoReleasedAtTheBottom_data()
{
    QTest::addColumn<bool>("simple");
    QTest::addColumn<QString>("veil");
    QTest::newRow("simple") << true << QStringLiteral("connectVeil");
    QTest::newRow("full") << false << QStringLiteral("connectShade");
}

// The logo dragged right to the window's bottom and let go there: the screen
// is already where a closed one rests, so nothing slides. It counts as
// closed all the same, and its veil leaves the window, before and after a
// link opens.
void TestLostLink::logoReleasedAtTheBottom()
{
    QFETCH(bool, simple);
    QFETCH(QString, veil);
    useInterface(simple);
    QTRY_VERIFY(connectScreenShown());
    QQuickItem *screen = item("connectScreen");
    QQuickItem *logo = item("connectLogo");
    QTRY_VERIFY(screen->y() == 0); // slid in all the way
    // The screen follows the finger: the press point moved down by the
    // height the screen rests below.
    const qreal bottom = screen->parentItem()->height();
    const QPoint from = logo->mapToScene(QPointF(logo->width() / 2, logo->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window(), from + QPoint(0, qRound(bottom * step / 10)), 10);
    QTRY_COMPARE(screen->y(), bottom);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, from + QPoint(0, qRound(bottom)));
    QVERIFY(!screen->property("opened").toBool());
    const auto away = [&] {
        return !screen->property("showing").toBool() && !screen->isVisible() &&
               !window()->findChild<QQuickItem *>(veil)->isVisible();
    };
    QTRY_VERIFY(away());
    QVERIFY(QMetaObject::invokeMethod(session(), "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(session()->fwRx(), 10000);
    QVERIFY(away());
}

void TestLostLink::connectScreenComesBackAfterALostLink_data()
{
    QTest::addColumn<bool>("simple");
    QTest::addColumn<LinkKind>("link");
    QTest::addColumn<End>("end");
    for (const bool simple : {true, false}) {
        const QString window = simple ? QStringLiteral("simple") : QStringLiteral("full");
        QTest::newRow(qPrintable(window + QStringLiteral("-simulated-disconnect")))
            << simple << LinkKind::Simulated << End::UserDisconnects;
        QTest::newRow(qPrintable(window + QStringLiteral("-tcp-disconnect")))
            << simple << LinkKind::Tcp << End::UserDisconnects;
        QTest::newRow(qPrintable(window + QStringLiteral("-tcp-peer-ends")))
            << simple << LinkKind::Tcp << End::PeerEnds;
    }
}

void TestLostLink::connectScreenComesBackAfterALostLink()
{
    QFETCH(bool, simple);
    QFETCH(LinkKind, link);
    QFETCH(End, end);
    useInterface(simple);
    BridgeInstanceProcess peer(QStringLiteral(BRINDLOW_BRIDGE_INSTANCE));
    quint16 port = 0;
    if (link == LinkKind::Tcp) {
        port = peer.start(peerEnvironment());
        QVERIFY(port > 0);
    }
    QTRY_VERIFY(connectScreenShown());
    for (int round = 1; round <= linksPerCase; ++round) {
        const QString when = QStringLiteral("link %1").arg(round);
        connectThroughTheScreen(link, port);
        if (QTest::currentTestFailed())
            return;
        if (end == End::PeerEnds)
            peer.kill();
        else
            session()->disconnectPort();
        QVERIFY2(QTest::qWaitFor([this] { return connectScreenShown(); }, connectScreenWithinMs),
                 qPrintable(when));
        QVERIFY(!session()->isPortConnected());
        verifyWindowHasContent(when);
        if (round == 1)
            shootAtEveryShape(QString::fromLatin1(QTest::currentDataTag()));
        if (end == End::PeerEnds) {
            port = peer.start(peerEnvironment());
            QVERIFY(port > 0);
        }
    }
}

BRINDLOW_APP_TEST_MAIN(TestLostLink, "tst_lostlink")
#include "tst_lostlink.moc"
