// The pages of what a controller carries, in the running full interface: the
// "Custom Cfg" tab editing the custom configuration the simulated controller
// announces while it runs LispBM code that carries a description, and the
// CAN device list in the right drawer against the scripted fake board with
// nodes 3 and 7; with screenshots in the build folder.

#include "apptestmain.h"
#include "fakeboard.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "config/configutility.h"
#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

namespace {

// A description with two groups, neither of them "General".
const QByteArray description = R"(<?xml version="1.0" encoding="UTF-8"?>
<ConfigParams>
  <Params>
    <hw_name><longName>Lantern Board</longName><type>2</type><transmittable>1</transmittable>
      <valInt>0</valInt><maxInt>255</maxInt><minInt>0</minInt><vTx>1</vTx></hw_name>
    <wifi_power><longName>WiFi Power</longName><type>1</type><transmittable>1</transmittable>
      <valDouble>10</valDouble><maxDouble>20</maxDouble><minDouble>0</minDouble><vTx>9</vTx>
      <suffix> dBm</suffix><stepDouble>0.5</stepDouble><editorDecimalsDouble>1</editorDecimalsDouble>
      <description>&lt;img src="x.png"&gt;Transmit power. &lt;a href="file:passwd"&gt;More&lt;/a&gt;</description></wifi_power>
    <led_level><longName>LED Level</longName><type>1</type><transmittable>1</transmittable>
      <valDouble>50</valDouble><maxDouble>100</maxDouble><minDouble>0</minDouble><vTx>9</vTx>
      <suffix> %</suffix><stepDouble>1</stepDouble><editorDecimalsDouble>0</editorDecimalsDouble></led_level>
  </Params>
  <SerOrder><ser>hw_name</ser><ser>wifi_power</ser><ser>led_level</ser></SerOrder>
  <Grouping>
    <group><groupName>Radio</groupName>
      <subgroup><subgroupName>WiFi</subgroupName>
        <subgroupParams><param>wifi_power</param></subgroupParams></subgroup></group>
    <group><groupName>Lights</groupName>
      <subgroup><subgroupName>LED</subgroupName>
        <subgroupParams><param>led_level</param></subgroupParams></subgroup></group>
  </Grouping>
</ConfigParams>
)";

// The simulated controller's LispBM slot: a container holding code in which
// the compressed description is embedded.
QByteArray lispContainer()
{
    // qCompress puts the uncompressed length, four bytes big-endian, before the zlib data, so the
    // block can be found and unpacked amid the code. The text before it is 19 bytes long, so the
    // block starts at offset 19 of the payload.
    const QByteArray payload = "(define lantern 1) " + qCompress(description, 9) + " (loop)";
    // Two zero bytes stand before the payload and are covered by the checksum, but the length
    // field leaves them out: a payload of 100 bytes gives a length of 100, a checksum over 102
    // bytes and a container of 108.
    QByteArray checked(2, '\0');
    checked += payload;
    QByteArray container(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), container.data());
    QByteArray crc(2, '\0');
    // The checksum is taken over the zero bytes and the payload together, so it has to be computed
    // after both are joined. It is stored big-endian, as the length is.
    qToBigEndian<quint16>(
        Packet::crc16(reinterpret_cast<const unsigned char *>(checked.constData()), unsigned(checked.size())),
        crc.data());
    return container + crc + checked;
}

// The filter that decides which messages fail a test. The pattern is anchored at the start, so a
// message counts only if it begins with the address of one of these pages, as
// "qrc:/mobile/ConfigPageCustom.qml:12: ..." would; a page's name further on in the text is not
// enough.
bool fromPages(const QString &msg)
{
    static const QRegularExpression pages(
        QStringLiteral("^qrc:/mobile/(ConfigPage|CanScreen|main|ParamEdit|ParamList)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

} // namespace

// One interface and one session serve all tests, which Qt Test runs in the order they are
// declared. Each test therefore ends with its link down, so that the next can connect to a
// controller of its own.
class TestDevicePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs before each test, so a warning is charged to the test during which it came. What was
    // recorded between installing the handler and the first test is dropped here too.
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        // Runs after each test, also after a failed one, and lists the recorded warnings in the
        // failure text.
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void customTabEditsTheSimulatedControllersConfiguration();
    void canListShowsTheBoardAndItsNodes();
    void canScanWithoutAnswerTimesOut();
    void cleanupTestCase();

private:
    QQuickWindow *window() const
    {
        // The window is taken to be the last root object the engine made. It is null before the
        // interface is started, so find() and the helpers built on it may be used only after
        // initTestCase() has passed.
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Searches the whole object tree by objectName and gives null if nothing has that name yet.
    // Parts that are built late are therefore polled for with QTRY_VERIFY.
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    QStringList tabTitles() const;
    void showTab(const QString &title);
    void screenshot(const QString &file);
    QObject *canScreen() const { return find(QStringLiteral("canScreen")); }
    QStringList canColumn(const char *role) const;

    // Owned here: made in initTestCase() and deleted in cleanupTestCase().
    QmlUi *mUi = nullptr;
    RuxoInterface *mSession = nullptr;
};

void TestDevicePages::initTestCase()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/virtual_ruxo");
    QVERIFY(QDir().mkpath(folder));
    // Written before the interface is made, so the code is in place by the time the first test
    // connects to the simulated controller.
    QVERIFY(ConfigUtility::writeFileAtomically(folder + QStringLiteral("/lisp.bin"), lispContainer()));

    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The filter is set before the handler is installed, so no message is judged by another one.
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    QVERIFY(mSession);
}

QStringList TestDevicePages::tabTitles() const
{
    QObject *tabBar = find(QStringLiteral("tabBar"));
    QStringList titles;

    for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        // A tab that can't be had still adds an empty title. That keeps positions in the list
        // equal to tab indexes, which showTab() relies on.
        titles.append(tab ? tab->property("text").toString() : QString());
    }
    return titles;
}

void TestDevicePages::showTab(const QString &title)
{
    const int index = tabTitles().indexOf(title);
    // A failed check leaves only this helper. The calling test runs on to its own next check, so
    // look at the first failure reported.
    QVERIFY(index >= 0);
    find(QStringLiteral("tabBar"))->setProperty("currentIndex", index);
}

void TestDevicePages::screenshot(const QString &file)
{
    QTest::qWait(600); // the swipe, the drawer and a few frames
    const QImage image = window()->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + file));
}

QStringList TestDevicePages::canColumn(const char *role) const
{
    // The list's rows are read through the model's own get(), as script code would read them.
    // Values are turned into text, so a node's ID compares as "3" whether the model holds a number
    // or a string.
    QObject *model = canScreen()->property("devices").value<QObject *>();
    QStringList values;
    const int count = model->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QJSValue value;
        QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, value), Q_ARG(int, i));
        values.append(value.property(QLatin1String(role)).toString());
    }
    return values;
}

void TestDevicePages::customTabEditsTheSimulatedControllersConfiguration()
{
    QVERIFY(QMetaObject::invokeMethod(mSession, "connectVirtual"));
    // The custom configuration is fetched after the link is up, so the number of configurations
    // and the tab mean something only once this is done.
    QTRY_VERIFY_WITH_TIMEOUT(mSession->customConfigRxDone(), 10000);
    QCOMPARE(mSession->customConfigNum(), 1);
    QTRY_VERIFY2(tabTitles().contains(QStringLiteral("Lantern Board")), qPrintable(tabTitles().join("|")));

    showTab(QStringLiteral("Lantern Board"));
    QObject *page = nullptr;
    // The page is looked up anew on each try, as it may not be built at the moment its tab is
    // chosen.
    QTRY_VERIFY((page = find(QStringLiteral("configPageCustom"))) != nullptr);
    // No "General": the first group, without a group selector.
    QTRY_COMPARE(page->property("groupName").toString(), QStringLiteral("Radio"));
    QVERIFY(!page->findChild<QQuickItem *>(QStringLiteral("groupBox"))->isVisible());
    // Only the parameter of the "Radio" group is listed; led_level belongs to "Lights" and must
    // not show up here.
    QCOMPARE(page->property("editorList").value<QObject *>()->property("paramNamesAll").toStringList(),
             QStringList{QStringLiteral("wifi_power")});

    // Change, write, then change locally and read back what the controller holds.
    ConfigParams *custom = mSession->customConfig(0);
    QTRY_COMPARE(custom->getParamDouble(QStringLiteral("wifi_power")), 10.0);
    // 17.5 lies within the description's range of 0 to 20 and differs from its default of 10, so
    // the value read back later can't be mistaken for the default.
    custom->updateParamDouble(QStringLiteral("wifi_power"), 17.5);
    // The spy is made before the click, so the answer can't slip by unseen.
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    QMetaObject::invokeMethod(page->findChild<QObject *>(QStringLiteral("writeButton")), "clicked");
    QTRY_VERIFY(!status.isEmpty() &&
                status.last().at(0).toString() == QStringLiteral("Lantern Board write OK"));
    // A third value, changed only on this side. If the read did nothing, 3 would stay; if the
    // write had not reached the controller, 17.5 would not come back.
    custom->updateParamDouble(QStringLiteral("wifi_power"), 3.0);
    QMetaObject::invokeMethod(page->findChild<QObject *>(QStringLiteral("readButton")), "clicked");
    QTRY_COMPARE(custom->getParamDouble(QStringLiteral("wifi_power")), 17.5);
    screenshot(QStringLiteral("configpage-custom.png"));

    // The controller's help text is shown as it stands: its markup loads no
    // image and makes no link.
    QQuickItem *frame = nullptr;
    // Editors share the object name "longName", so the right one is picked by its text. From there
    // the loop climbs the parents to the first item that has a showHelp() method; frame ends up
    // null if none has.
    for (QQuickItem *name : page->findChildren<QQuickItem *>(QStringLiteral("longName"))) {
        if (name->property("text").toString() != QStringLiteral("WiFi Power"))
            continue;
        frame = name->parentItem();
        while (frame && frame->metaObject()->indexOfMethod("showHelp()") < 0)
            frame = frame->parentItem();
    }
    QVERIFY(frame);
    QVERIFY(QMetaObject::invokeMethod(frame, "showHelp"));
    QObject *message = find(QStringLiteral("messageText"));
    QTRY_VERIFY(message->property("text").toString().contains(QStringLiteral("Transmit power.")));
    const QString shown = message->property("text").toString();
    // Reading the XML turns the description's "&lt;img" into "<img". The dialog must hold it
    // escaped once more, or the text would be taken as markup.
    QVERIFY2(shown.contains(QStringLiteral("&lt;img src=\"x.png\"&gt;")), qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("<img")) && !shown.contains(QStringLiteral("<a ")));
    screenshot(QStringLiteral("configpage-custom-help.png"));
    QMetaObject::invokeMethod(find(QStringLiteral("messageDialog")), "close");

    mSession->disconnectPort();
    QTRY_VERIFY(!tabTitles().contains(QStringLiteral("Lantern Board")));
}

void TestDevicePages::canListShowsTheBoardAndItsNodes()
{
    FakeBoard board;
    QVERIFY(board.listen());
    // The names are chosen for what the list makes of them: only the first underscore becomes a
    // space, so "A_B_C" reads "A B_C". The nodes' firmware names are cleared, so they show no
    // ending such as the board's "-fake".
    board.board().firmware.hw = QStringLiteral("FAKE_75_X");
    board.canNode(3).firmware.hwType = HW_TYPE_RUXO_BMS;
    board.canNode(3).firmware.hw = QStringLiteral("BMS");
    board.canNode(3).firmware.fwName.clear();
    board.canNode(7).firmware.hw = QStringLiteral("A_B_C");
    board.canNode(7).firmware.fwName.clear();
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->customConfigRxDone(), 5000);

    QObject *drawer = find(QStringLiteral("canDrawer"));
    // Opening the drawer starts the scan, so the spy has to be there first.
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    QMetaObject::invokeMethod(drawer, "open");
    QTRY_VERIFY(canScreen());
    QTRY_COMPARE_WITH_TIMEOUT(canColumn("ID"), (QStringList{"LOCAL", "3", "7"}), 10000);
    QCOMPARE(canColumn("name"), (QStringList{"FAKE 75_X-fake", "BMS", "A B_C"}));
    QVERIFY(canColumn("deviceIconPath").at(0).endsWith(QStringLiteral("icons/motor_side.png")));
    QVERIFY(canColumn("deviceIconPath").at(1).endsWith(QStringLiteral("icons/icons8-battery-100.png")));
    QTRY_VERIFY(!status.isEmpty() && status.last().at(0).toString() == QStringLiteral("CAN Scan Finished"));
    QCOMPARE(board.receivedCount(COMM_PING_CAN), 1);
    // The icons exist in the theme.
    QVERIFY(QFile::exists(QStringLiteral(":/res/icons/motor_side.png")));
    QVERIFY(QFile::exists(QStringLiteral(":/res/icons/Help-96.png")));
    // QFile applies no file selectors, so the light theme's variant is checked under its literal
    // path.
    QVERIFY(QFile::exists(QStringLiteral(":/res/+theme_light/icons/Electronics-96.png")));
    screenshot(QStringLiteral("canscreen.png"));

    // Opening the drawer again does not scan a list that is there.
    QMetaObject::invokeMethod(drawer, "close");
    QTRY_VERIFY(!drawer->property("visible").toBool());
    QMetaObject::invokeMethod(drawer, "open");
    // Time for an unwanted second ping to reach the board, without which the count below would
    // prove little.
    QTest::qWait(100);
    QCOMPARE(board.receivedCount(COMM_PING_CAN), 1);

    // A tap on "7": the next request of any page goes to node 7.
    QMetaObject::invokeMethod(canScreen(), "choose", Q_ARG(QVariant, 2));
    // Row 2 of LOCAL, 3, 7 is node 7: rows count from 0 and the board itself is the first.
    QVERIFY(mSession->commands()->getSendCan());
    QCOMPARE(mSession->commands()->getCanSendId(), 7);
    // Emptied so that the first packet seen is the request made next. Its second byte, 07, is the
    // chosen node's ID.
    board.received.clear();
    mSession->commands()->getValues();
    QTRY_VERIFY(!board.received.isEmpty());
    QCOMPARE(board.received.first().left(3), QByteArray::fromHex("220704"));

    // Losing the link: the list empties and forwarding ends within a second.
    board.dropConnection();
    QTRY_VERIFY_WITH_TIMEOUT(canColumn("ID").isEmpty() && !mSession->commands()->getSendCan(), 2500);
    // The pages hear of the link's end at the session's next link tick, which
    // may come after the list's own check emptied the list.
    QTRY_VERIFY(!canScreen()->property("scanButton").value<QObject *>()->property("enabled").toBool());
    QMetaObject::invokeMethod(drawer, "close");
}

void TestDevicePages::canScanWithoutAnswerTimesOut()
{
    FakeBoard board;
    QVERIFY(board.listen());
    // Silenced before connecting, so no ping of this link can be answered.
    board.board().silence(COMM_PING_CAN);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->customConfigRxDone(), 5000);
    QTRY_VERIFY(canScreen()->property("scanButton").value<QObject *>()->property("enabled").toBool());

    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    QMetaObject::invokeMethod(canScreen(), "scanIfEmpty");
    // The ping must be out before the ticks below are run, or they would pass with no request
    // waiting to time out.
    QTRY_COMPARE(board.receivedCount(COMM_PING_CAN), 1);
    // The command layer gives the ping up after 1000 of its 10 ms ticks.
    for (int i = 0; i < 1000; ++i)
        mSession->commands()->timerSlot();
    // A scan without an answer still lists the board itself.
    QTRY_COMPARE_WITH_TIMEOUT(canColumn("ID"), QStringList{"LOCAL"}, 8000);
    // The connection's own news (configurations read) may come around it.
    QTRY_VERIFY(std::any_of(status.cbegin(), status.cend(), [](const QList<QVariant> &args) {
        return args.at(0).toString() == QStringLiteral("CAN Scan Timed Out");
    }));
    mSession->disconnectPort();
    QTRY_VERIFY(canColumn("ID").isEmpty());
}

void TestDevicePages::cleanupTestCase()
{
    // Also runs when initTestCase() failed early; deleting a null pointer does nothing.
    delete mUi;
    mUi = nullptr;
}

BRINDLOW_APP_TEST_MAIN(TestDevicePages, "tst_devicepages")
#include "tst_devicepages.moc"
