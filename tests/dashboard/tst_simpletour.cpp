// The simple interface's pages as a rider meets them, at a phone's size
// (400x800), a larger phone (500x850) and a low landscape window (850x450),
// by day and at night, with no controller and with a vehicle of a board and
// two controllers behind it, one of which never answers its terminal. The
// day palette is the dark one unless BRINDLOW_TOUR_LIGHT is set. Each view is
// checked for what the rider must be able to read, and saved in the build
// folder as tour-<page>-<size>-<palette>[-night].png.
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardterminal.h"
#include "fakeboardvehicle.h"
#include "qmlwarnings.h"
#include "testhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "session/ruxointerface.h"
#include "vehicle/controllerhealth.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

bool fromSimple(const QString &msg)
{
    return msg.contains(QLatin1String("qrc:/mobile/simple/"));
}

bool lightDay()
{
    return qEnvironmentVariableIsSet("BRINDLOW_TOUR_LIGHT");
}

} // namespace

class TestSimpleTour : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<FakeBoardVehicle> mVehicle;

    QQuickWindow *window() const { return mProbe.window(); }
    QQuickItem *page() const { return mProbe.simplePage(); }

    void connectVehicle()
    {
        mBoard = std::make_unique<FakeBoard>();
        mVehicle = std::make_unique<FakeBoardVehicle>(*mBoard, *mSession->mcConfig(), *mSession->appConfig());
        mVehicle->controller(-1, {});
        mVehicle->controller(12, {});
        mVehicle->controller(13, {});
        FakeTerminal::install(*mBoard, mBoard->board())
            ->scripts.insert(QStringLiteral("faults"),
                             {{QStringLiteral("Active fault: FAULT_CODE_NONE")}, 20, 0});
        FakeTerminal::install(*mBoard, mBoard->canNode(12))
            ->scripts.insert(QStringLiteral("faults"), {{QStringLiteral("Active fault: FAULT_CODE_NONE"),
                                                         QStringLiteral("Fault: FAULT_CODE_OVER_TEMP_FET")},
                                                        20,
                                                        10});
        FakeTerminal::install(*mBoard, mBoard->canNode(13)); // says nothing
        QVERIFY(mBoard->listen());
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        QTRY_VERIFY(window()->property("connected").toBool());
    }

    // Every shown text of the page that ends outside the window, as "name: text".
    QStringList clipped(QQuickItem *root) const
    {
        QStringList found;
        const QRectF view(QPointF(0, 0), window()->size());
        QList<QQuickItem *> items{root};
        while (!items.isEmpty()) {
            QQuickItem *i = items.takeFirst();
            if (!i->isVisible() || i->opacity() == 0)
                continue;
            if (i->inherits("QQuickText") && !i->property("text").toString().isEmpty() &&
                i->clip() == false) {
                const QRectF box = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
                // Inside a scrolling page a text below the fold is fine; one
                // cut at the sides is not.
                if (box.left() < view.left() - 0.5 || box.right() > view.right() + 0.5)
                    found << i->objectName() + QStringLiteral(": ") + i->property("text").toString();
            }
            items.append(i->childItems());
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startSimplePages(mUi, mProbe));
        QmlWarnings::counts() = fromSimple;
        QmlWarnings::install();
        mSession = QmlUi::session();
        const int health = qmlTypeId("Morvek.ruxo.controllerhealth", 1, 0, "ControllerHealth");
        ControllerHealth::Timing timing;
        timing.firstLineMs = 600;
        timing.quietMs = 200;
        mUi->engine()->singletonInstance<ControllerHealth *>(health)->setTiming(timing);
        mProbe.object("connectScreen")->setProperty("opened", false);
    }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
        QmlWarnings::recorded().clear();
    }
    void cleanupTestCase()
    {
        mSession->disconnectPort();
        delete mUi;
    }

    void pages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("night");
        QTest::addColumn<bool>("linked");
        const QList<QSize> sizes{{400, 800}, {500, 850}, {850, 450}};
        for (bool linked : {false, true}) {
            for (const char *name :
                 {"home", "health", "rides", "dyno", "detect", "throttle", "battery", "setup", "riding"}) {
                if (!linked && QLatin1String(name) == QLatin1String("health"))
                    continue;
                for (const QSize &size : sizes) {
                    for (bool night : {false, true}) {
                        const QString row = QStringLiteral("%1-%2x%3%4%5")
                                                .arg(QLatin1String(name))
                                                .arg(size.width())
                                                .arg(size.height())
                                                .arg(night ? QStringLiteral("-night") : QString())
                                                .arg(linked ? QStringLiteral("-linked") : QString());
                        QTest::newRow(qPrintable(row))
                            << QString::fromLatin1(name) << size << night << linked;
                    }
                }
            }
        }
    }
    void pages()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, night);
        QFETCH(bool, linked);
        if (linked && !mSession->isPortConnected())
            connectVehicle();
        window()->setProperty("page", QStringLiteral("home"));
        QTRY_VERIFY(!page());
        window()->resize(size);
        QObject *nightButton = mProbe.object("nightButton");
        QVERIFY(nightButton);
        if (night != (nightButton->property("text").toString() == QStringLiteral("\u2600")))
            QVERIFY(QMetaObject::invokeMethod(nightButton, "clicked"));
        QTRY_COMPARE(window()->size(), size);
        if (name != QLatin1String("home")) {
            window()->setProperty("page", name);
            QTRY_VERIFY(page());
            QTRY_VERIFY_WITH_TIMEOUT(
                !page()->property("busy").toBool() && !page()->property("reading").toBool(), 20000);
        }
        QQuickItem *shown = page() ? page() : qobject_cast<QQuickItem *>(mProbe.object("simpleHome"));
        QTest::qWait(100);
        const QStringList cut = clipped(shown);
        const QString file = QStringLiteral("tour-%1-%2x%3-%4%5%6.png")
                                 .arg(name)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(lightDay() ? QStringLiteral("light") : QStringLiteral("dark"))
                                 .arg(night ? QStringLiteral("-night") : QString())
                                 .arg(linked ? QStringLiteral("-linked") : QString());
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), file));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String(" | "))));
        if (name == QLatin1String("home")) {
            // The header keeps the link's name and Advanced whole.
            auto *advanced = qobject_cast<QQuickItem *>(mProbe.object("homeAdvancedButton"));
            QVERIFY(advanced->width() >= advanced->implicitWidth() - 0.5);
            auto *port = qobject_cast<QQuickItem *>(mProbe.object("homePortName"));
            QVERIFY2(!port->property("truncated").toBool(), qPrintable(port->property("text").toString()));
            // The speed's unit lies above the tiles.
            auto *unit = qobject_cast<QQuickItem *>(mProbe.object("homeUnitLine"));
            auto *tiles = qobject_cast<QQuickItem *>(mProbe.object("batteryTile"));
            QVERIFY(unit->mapToScene(QPointF(0, unit->height())).y() <=
                    tiles->mapToScene(QPointF(0, 0)).y() + 0.5);
            // The speed itself keeps a size to read at a glance, the night's
            // dimmer shown or not (on a line of its own it left the figure
            // one pixel high in a landscape window).
            auto *speed = qobject_cast<QQuickItem *>(mProbe.object("homeSpeed"));
            const int figureSize = speed->property("font").value<QFont>().pixelSize();
            QVERIFY2(figureSize >= 36, qPrintable(QString::number(figureSize)));
            if (night)
                QVERIFY(mProbe.shownItem("dimSlider"));
        }
        if (name == QLatin1String("dyno")) {
            // Every small graph keeps room to draw beside its title and peak.
            for (const char *box : {"dynoBox_phase", "dynoBox_motor"}) {
                const QList<QQuickItem *> found = AppWindowProbe::shownItems(page(), box);
                QCOMPARE(found.size(), 1);
                QQuickItem *item = found.first();
                QVERIFY2(item->height() >= 60, qPrintable(QString::number(item->height())));
            }
        }
        window()->setProperty("page", QStringLiteral("home"));
        QTRY_VERIFY(!page());
        if (night)
            QVERIFY(QMetaObject::invokeMethod(nightButton, "clicked"));
    }
};

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_simpletour"));
    // The store the application reads, named before it is written.
    ZtAppStyle::initIdentity();
    QSettings().setValue(QStringLiteral("darkMode"), !lightDay());
    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    TestSimpleTour test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_simpletour.moc"
