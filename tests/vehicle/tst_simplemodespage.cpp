// The Ride Modes page of the simple interface, in the running application,
// hosted in a window of its own: its cards, the legal mode drawn faded while
// it is off, the PIN row after the operation asks for the PIN. Saves a
// screenshot in the build folder.
#include "apptestmain.h"
#include "partedfigures.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "vehicle/vehicle.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <cmath>

namespace {

// The contrast ratio of two colours as the web's accessibility rules work
// it out, from their relative luminance.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestSimpleModesPage : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    std::unique_ptr<QObject> mWindow;

    QQuickItem *page() const { return mWindow->findChild<QQuickItem *>(QStringLiteral("simpleModes")); }
    QQuickItem *item(const char *name) const { return mWindow->findChild<QQuickItem *>(QLatin1String(name)); }
    QList<QQuickItem *> cards() const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> items{qobject_cast<QQuickWindow *>(mWindow.get())->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *i = items.takeFirst();
            if (i->objectName() == QLatin1String("modeCard"))
                found.append(i);
            items.append(i->childItems());
        }
        return found;
    }
    void open()
    {
        QQmlComponent component(mUi->engine());
        component.setData("import QtQuick\nimport QtQuick.Window\n"
                          "Window { width: 500; height: 850; visible: true\n"
                          "  SimpleModes { anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/mobile/simple/probe.qml")));
        mWindow.reset(component.create());
        QVERIFY2(mWindow, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow *>(mWindow.get())));
    }

private Q_SLOTS:
    void initTestCase()
    {
        mUi = new QmlUi;
        QVERIFY(mUi->startQmlUi());
        QmlWarnings::counts() = [](const QString &msg) { return msg.contains(QLatin1String("SimpleModes")); };
        QmlWarnings::install();
    }
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        mWindow.reset();
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() { delete mUi; }

    void cardsAndThePinRow()
    {
        // The legal mode is in force and guarded by a PIN; turned off later,
        // it shows faded.
        Vehicle settings(nullptr);
        QVariantList modes = settings.rideModes();
        QVariantMap legal = modes.at(3).toMap();
        legal[QStringLiteral("enabled")] = true;
        modes[3] = legal;
        QCOMPARE(settings.saveRideModes(modes), QString());
        QSettings().setValue(QStringLiteral("simple/rideModeNow"), QStringLiteral("Legal"));
        QCOMPARE(settings.setRideModePin(QString(), QStringLiteral("2468")), QString());

        open();
        QCOMPARE(cards().size(), 4);
        QCOMPARE(cards().at(3)->opacity(), 1.0);
        // "drive 60 %" on a card keeps its figure and unit on one line.
        QCOMPARE(partedFigures(qobject_cast<QQuickWindow *>(mWindow.get())->contentItem()), QStringList());

        page()->setProperty("chosen", 2);
        QMetaObject::invokeMethod(item("rideButton"), "clicked");
        QCOMPARE(page()->property("status").toString(),
                 QStringLiteral("Leaving the legal mode needs its PIN"));
        QTRY_VERIFY(item("pinRow")->isVisible());
        QCOMPARE(page()->property("pendingMode").toString(), QStringLiteral("Sport"));

        // A wrong PIN: the row goes, the status says why.
        item("pinField")->setProperty("text", QStringLiteral("1111"));
        QMetaObject::invokeMethod(item("unlockButton"), "clicked");
        QCOMPARE(page()->property("status").toString(), QStringLiteral("That is not the PIN"));
        QCOMPARE(item("pinField")->property("text").toString(), QString());

        // Asked again, for the screenshot.
        QMetaObject::invokeMethod(item("rideButton"), "clicked");
        QTRY_VERIFY(item("pinRow")->isVisible());
        const QImage shot = qobject_cast<QQuickWindow *>(mWindow.get())->grabWindow();
        QVERIFY(shot.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/simplemodes.png")));
    }

    void theLegalModeTurnedOffIsFaded()
    {
        QSettings().remove(QStringLiteral("simple/rideModes"));
        open();
        const QList<QQuickItem *> shown = cards();
        QCOMPARE(shown.size(), 4);
        // Dimmed, but its text keeps 4.5:1 against its ground.
        QVERIFY(shown.at(3)->property("dimmed").toBool());
        QVERIFY(!shown.at(0)->property("dimmed").toBool());
        QCOMPARE(shown.at(3)->opacity(), 1.0);
        const QColor ground = shown.at(3)->property("color").value<QColor>();
        QVERIFY(ground != shown.at(0)->property("color").value<QColor>());
        for (QQuickItem *text : shown.at(3)->findChildren<QQuickItem *>()) {
            if (!text->inherits("QQuickText"))
                continue;
            const double ratio = contrast(text->property("color").value<QColor>(), ground);
            QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        }
        // Legal chosen: it cannot be ridden in while it is off.
        page()->setProperty("chosen", 3);
        QVERIFY(!item("rideButton")->isEnabled());

        // Saving from the editor keeps the edited values.
        page()->setProperty("chosen", 0);
        item("driveSlider")->setProperty("value", 0.5);
        QMetaObject::invokeMethod(item("saveButton"), "clicked");
        QCOMPARE(page()->property("status").toString(),
                 QStringLiteral("Saved; ride in it to send it to the controllers"));
        QCOMPARE(Vehicle(nullptr).rideModes().at(0).toMap().value(QStringLiteral("drive")).toDouble(), 0.5);
        QVERIFY(cards().size() == 4);
    }
};

BRINDLOW_APP_TEST_MAIN(TestSimpleModesPage, "tst_simplemodespage")
#include "tst_simplemodespage.moc"
