// The full interface's Inputs tab: its polls while it is current, what it
// says of the simulated controller, screenshots at two window sizes, and,
// against the scripted fake board, writing a recorded range and the CAN
// input-output nodes.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardinputs.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Drives the real window, finding its items by object name, invoking their signals and waiting for
// texts to change. One interface and its session, made in initTestCase(), serve every test, so the
// declared order matters: the early tests use the simulated controller, and the last one drops
// that connection and joins a scripted board over loopback TCP. Polls are counted from the
// payloads the session's commands emit, while the written range is read back from what the board
// stored.
const QByteArray adcRequest(1, char(COMM_GET_DECODED_ADC));
const QByteArray ppmRequest(1, char(COMM_GET_DECODED_PPM));
// Mask 0x20A080: ERPM, tachometer, fault code and the status byte.
const QByteArray valuesRequest =
    QByteArray(1, char(COMM_GET_VALUES_SELECTIVE)) + QByteArray::fromHex("0020a080");

// Counts payloads equal to the whole request, so the same command with another mask is not
// counted.
int countOf(const QSignalSpy &sent, const QByteArray &payload)
{
    int n = 0;
    for (const QList<QVariant> &args : sent)
        n += args.at(0).toByteArray() == payload ? 1 : 0;
    return n;
}

} // namespace

class TestInputsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pollsOnlyWhileTheTabIsCurrent();
    void simulatedControllerNotes();
    void screenshots_data();
    void screenshots();
    void setRangeAndNodesOnTheFakeBoard();
    void cleanupTestCase();

private:
    // Gives null when nothing is loaded or the last root object is not a window. find() and
    // texts() use the result directly, so they need the interface to be started.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Gives null when no object has this name.
    QObject *find(const char *name) const { return window()->findChild<QObject *>(QLatin1String(name)); }
    // A missing item yields a text such as "(no adcNote)", so a failed comparison names the item
    // instead of the test crashing on null.
    QString text(const char *name) const
    {
        QObject *o = find(name);
        return o ? o->property("text").toString() : QStringLiteral("(no %1)").arg(QLatin1String(name));
    }
    // Texts of the visible items with this name; a Repeater's items are
    // found through the item tree, not as QObject children.
    QStringList texts(const char *name) const
    {
        QStringList out;
        collect(window()->contentItem(), QLatin1String(name), out);
        return out;
    }
    // isVisible() also takes the parents into account, so an item inside a hidden parent is left
    // out although the walk still reaches it.
    static void collect(QQuickItem *item, QLatin1String name, QStringList &out)
    {
        if (item->objectName() == name && item->isVisible())
            out << item->property("text").toString();
        for (QQuickItem *child : item->childItems())
            collect(child, name, out);
    }
    // A failed check inside these helpers marks the test as failed but returns only from the
    // helper; the calling test goes on with its next line.
    void showTab(const QString &key);
    void resizeWindow(const QSize &size);
    void shoot(const QString &name);

    QmlUi *mUi = nullptr;
};

void TestInputsPage::initTestCase()
{
    // Comes before the interface is loaded, so that warnings raised while loading can be recorded
    // too.
    QmlWarnings::install();
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    RuxoInterface *session = QmlUi::session();
    // Called by name through the meta-object system; the result is false if the session has no
    // such invokable method.
    QVERIFY(QMetaObject::invokeMethod(session, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(session->fwRx(), 5000);
    // The later tests expect the connect screen to be closed.
    QTRY_COMPARE(find("connectScreen")->property("opened").toBool(), false);
}

void TestInputsPage::showTab(const QString &key)
{
    // At rest on the page: a screenshot mid-swipe shows its neighbour too.
    QVERIFY2(AppWindowProbe(mUi).showTab(key), qPrintable(key));
    // The model is looked up again on each try, and the null check lets the wait go on until it
    // exists and is active.
    if (key == QLatin1String("inputs"))
        QTRY_VERIFY(find("hwInputsModel") && find("hwInputsModel")->property("active").toBool());
}

void TestInputsPage::resizeWindow(const QSize &size)
{
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
}

void TestInputsPage::shoot(const QString &name)
{
    QTest::qWait(300); // replies, the swipe's end and the frames after them
    const QString path = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/%1.png").arg(name);
    QVERIFY(window()->grabWindow().save(path));
}

void TestInputsPage::pollsOnlyWhileTheTabIsCurrent()
{
    QSignalSpy sent(QmlUi::session()->commands(), &Commands::dataToSend);
    showTab(QStringLiteral("inputs"));
    // Drops what was sent while the page was opening, so the count covers only the two seconds
    // that follow.
    sent.clear();
    QTest::qWait(2000);
    // Every 100 ms: twenty of each in two seconds, fewer on a loaded machine,
    // never more.
    for (const QByteArray &request : {adcRequest, ppmRequest, valuesRequest}) {
        const int n = countOf(sent, request);
        // 2000 ms at one poll per 100 ms makes 20. The upper limit leaves two for timing at the
        // edges, and the lower one allows for a slow machine.
        QVERIFY2(n >= 6 && n <= 22, qPrintable(request.toHex() + ": " + QString::number(n)));
    }

    showTab(QStringLiteral("start"));
    QTRY_VERIFY(!find("hwInputsModel")->property("active").toBool());
    // Lets requests already under way go out before the list is cleared. A poll still running
    // would then show about five requests in the next 500 ms.
    QTest::qWait(500);
    sent.clear();
    QTest::qWait(500);
    QCOMPARE(countOf(sent, adcRequest), 0);
    QCOMPARE(countOf(sent, ppmRequest), 0);
    QCOMPARE(countOf(sent, valuesRequest), 0);
}

void TestInputsPage::simulatedControllerNotes()
{
    showTab(QStringLiteral("inputs"));
    QTRY_COMPARE(
        text("adcNote"),
        QStringLiteral("App to use is UART: the ADC app is not running, so its readings do not move."));
    QCOMPARE(text("ppmNote"), QStringLiteral("The PPM app is not running (App to use: UART)."));
    QTRY_COMPARE(text("killLabel"), QStringLiteral("Kill switch: run (Disabled)   timeout: no"));
    QTRY_VERIFY(text("adc1Value").startsWith(QStringLiteral("ADC1  0.000 V")));
    QCOMPARE(text("hallState"), QStringLiteral("Not reading"));

    // The line stays hidden until the guard is asked for, so this check must come before the
    // click.
    QVERIFY(!find("guardLine")->property("visible").toBool());
    // Emits the button's signal directly, without mouse events, so the button need not be scrolled
    // into view.
    QMetaObject::invokeMethod(find("guardButton"), "clicked");
    QTRY_COMPARE(text("guardLine"), QStringLiteral("No throttle_status on this firmware"));
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(u'\n')));
}

void TestInputsPage::screenshots_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("400x800") << QSize(400, 800);
    QTest::newRow("850x450") << QSize(850, 450);
}

void TestInputsPage::screenshots()
{
    QFETCH(QSize, size);
    // Resized before the tab is shown, so the page settles at the row's size before it is
    // measured.
    resizeWindow(size);
    showTab(QStringLiteral("inputs"));
    // Nothing runs past the right edge of the page.
    auto *page = qobject_cast<QQuickItem *>(find("hwInputsPage"));
    for (const char *name : {"adc1Value", "adc1Set", "adcNote", "killLabel", "ppmNote"}) {
        auto *item = qobject_cast<QQuickItem *>(find(name));
        // contentWidth is the width of the text itself, which can exceed the item's own. Mapped
        // into the page it gives the text's right edge: at x 20 with a text 390 wide that is 410,
        // too far for a page 400 wide.
        const double right = item->mapToItem(page, QPointF(item->property("contentWidth").toDouble(), 0)).x();
        QVERIFY2(right <= page->width(), name);
    }
    shoot(QStringLiteral("hwinputs-") + AppWindowProbe::sizeName(size));
}

void TestInputsPage::setRangeAndNodesOnTheFakeBoard()
{
    RuxoInterface *session = QmlUi::session();
    // Ends the simulated connection that the earlier tests share.
    session->disconnectPort();
    FakeBoard board;
    QVERIFY(board.listen());
    ConfigParams app;
    // Works on a copy: the session's own configuration must learn of the ADC app from the board,
    // not from this edit.
    app = *session->appConfig();
    app.updateParamEnum(QStringLiteral("app_to_use"), 2); // ADC
    VByteArray appBody;
    app.serialize(appBody);
    VByteArray mcBody;
    session->mcConfig()->serialize(mcBody);
    // The store belongs to the board side and is looked at again below for what the app wrote.
    FakeBoard::ConfigStore &store = board.board().holdConfigs(mcBody, appBody);
    auto inputs = FakeInputs::install(board.board());
    // The extremes, 0.80 and 3.20, are neither first nor last, so the range written must come from
    // the whole recording and not from its ends.
    inputs->adc = {{0.85, 0}, {3.20, 0}, {0.80, 0}, {0.86, 0}};
    FakeInputs::installNode(board.canNode(12),
                            QStringLiteral("st2 0 0 0 1 0 0 1 1 9 0 0 850 0 0 0 0 0 1 0 0 0 0 0 0 0"),
                            QStringLiteral("cf2 0 1 3 7 0 2 6 0 0"));
    // Present on the bus but given no inputs to answer with, so it has to be listed as not heard.
    board.canNode(13);

    resizeWindow(QSize(400, 800));
    showTab(QStringLiteral("start")); // the recording starts with this board
    find("hwInputsModel")->setProperty("nodeIds", QStringLiteral("12 13"));
    session->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(session->fwRx(), 5000);
    session->commands()->getAppConf();
    // Turns 2 only when the board's reply has arrived, as the session still held UART from the
    // simulated controller.
    QTRY_COMPARE(session->appConfig()->getParamEnum(QStringLiteral("app_to_use")), 2);
    // A 0.000 V reading left from the simulated controller would otherwise make the range start at
    // 0 instead of 0.80.
    QMetaObject::invokeMethod(find("recordAgainButton"), "clicked");
    showTab(QStringLiteral("inputs"));
    // Five answers are one more than the scripted readings, so both extremes have been served
    // before the range is set.
    QTRY_VERIFY_WITH_TIMEOUT(inputs->adcAnswered >= 5, 3000);
    QTRY_COMPARE(text("adcNote"), QString());

    QMetaObject::invokeMethod(find("setAdc1Button"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(text("resultLine"), QStringLiteral("ADC1 range written."), 5000);
    ConfigParams written;
    // The copy supplies the parameter definitions that deSerialize() needs; the values then come
    // from the bytes the board stored, which shows what was really sent.
    written = *session->appConfig();
    VByteArray stored(store.appStored);
    QVERIFY(written.deSerialize(stored));
    // Stored as float.
    QVERIFY(qAbs(written.getParamDouble(QStringLiteral("app_adc_conf.voltage_start")) - 0.80) < 1e-5);
    // A 32-bit float holds 3.20 as about 3.20000005, well within the tolerance.
    QVERIFY(qAbs(written.getParamDouble(QStringLiteral("app_adc_conf.voltage_end")) - 3.20) < 1e-5);

    QTRY_VERIFY2_WITH_TIMEOUT(texts("nodePin").contains(QStringLiteral("In1  Throttle  0.85 V")),
                              qPrintable(texts("nodePin").join(u'|') + texts("nodeTitle").join(u'|')), 5000);
    QVERIFY(texts("nodePin").contains(QStringLiteral("In3  Kill (run when closed)  run  0.00 V")));
    QTRY_VERIFY(texts("nodeStatus").contains(QStringLiteral("brake lever 1, kill run, switches left, horn")));
    QVERIFY(texts("nodeTitle").contains(QStringLiteral("CAN 12  node 1")));
    QVERIFY(texts("nodeTitle").contains(QStringLiteral("CAN 13  node ?  - not heard")));
    // Set before the click, so the button that found no throttle_status on the simulated
    // controller now gets an answer. The range shown as seen is 0.80 to 3.20, not the 0.50 and
    // 4.20 ahead of it in the line.
    board.replLines.insert(QStringLiteral("throttle_status"),
                           QStringLiteral("throttle ok 0 0.85 0.50 4.20 0.80 3.20 0 0 0 0 -1"));
    QMetaObject::invokeMethod(find("guardButton"), "clicked");
    QTRY_COMPARE(text("guardLine"), QStringLiteral("Guard ok, fault ok, seen 0.80-3.20 V"));

    QObject *flick = find("inputsFlick");
    // Scrolls to the end: content 1400 high in a view of 700 gives 700. Content shorter than the
    // view would give a negative position, which qMax turns into 0.
    flick->setProperty("contentY", qMax(0.0, flick->property("contentHeight").toDouble() -
                                                 flick->property("height").toDouble()));
    shoot(QStringLiteral("hwinputs-nodes-400x800"));
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(u'\n')));

    // The node list is emptied and the port closed while the board, a local of this function,
    // still exists.
    find("hwInputsModel")->setProperty("nodeIds", QString());
    session->disconnectPort();
}

void TestInputsPage::cleanupTestCase()
{
    delete mUi;
    mUi = nullptr;
}

BRINDLOW_APP_TEST_MAIN(TestInputsPage, "tst_inputspage")

#include "tst_inputspage.moc"
