// Starts the full interface offscreen with a temporary home, as the
// application does, and drives it through a connection.

#include "testhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxo.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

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
    void loadsWithoutWarnings();
    void connectsToSimulatedController();
    void statusMessageTintsFooterForAWhile();
    void messageDialogFormat_data();
    void messageDialogFormat();
    void hidesAndShowsWithApplicationState();
    void switchesInterfaceAndBack();
    void screenshot();
    void linkDropOpensConnectScreen();
    void cleanupTestCase();

private:
    QQuickWindow *window() const;
    QQuickItem *item(const char *name) const;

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

void TestFullUi::loadsWithoutWarnings()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(window());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QTest::qWait(300); // asynchronous loaders and the first frames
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
    QStringList seen;

    QVERIFY(QMetaObject::invokeMethod(session, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(session->isPortConnected(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            seen.append(status->property("text").toString());
            return seen.last().contains(QStringLiteral("Firmware Version"));
        }(),
        5000);
    QVERIFY2(seen.last().contains(QStringLiteral("Hardware: ") + QLatin1String(VirtualRuxo::hardwareName)),
             qPrintable(seen.last()));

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
    QTRY_COMPARE(footer->property("color").value<QColor>(), QColor(QStringLiteral("#00a1dd")));
    session->emitStatusMessage(QStringLiteral("Failed"), false);
    QTRY_COMPARE(footer->property("color").value<QColor>(), QColor(QStringLiteral("#c83434")));
    QVERIFY(statusTimer->property("running").toBool());

    // When the status period ends the footer names the link again.
    QMetaObject::invokeMethod(statusTimer, "triggered");
    QCOMPARE(status->property("text").toString(), session->getConnectedPortName());
    QTRY_COMPARE(footer->property("color").value<QColor>(), QColor(QStringLiteral("#484848")));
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
    QTest::newRow("plain") << "Hello" << false << int(Qt::AutoText) << "Hello";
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
    const bool simpleExists = mUi->hasPage(QStringLiteral("simple/Simple"));
    if (simpleExists) {
        mUi->switchUi(true);
        QTRY_COMPARE(mUi->engine()->rootObjects().size(), 1);
        QVERIFY(session->isPortConnected());
        QCOMPARE(QSettings().value(QStringLiteral("simpleUi")).toBool(), true);
    }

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

void TestFullUi::cleanupTestCase()
{
    delete mUi;
    mUi = nullptr;
}

int main(int argc, char **argv)
{
    // A home of its own: settings, data and caches start empty.
    TestHome home(QStringLiteral("tst_fullui"));

    Startup::beforeApplication();
    previousHandler = qInstallMessageHandler(recordingHandler);

    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    TestFullUi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fullui.moc"
