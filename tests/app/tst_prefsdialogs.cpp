// The settings dialog and the multi-controller set-up dialog in the running
// full interface: the preferences each box reads and writes, what closing
// the dialog does, the theme question, the bus scan and forwarding of the
// set-up dialog, its pages, its writes to every motor controller against the
// fake board, the current-loop gains, and screenshots of both.
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "app/utility.h"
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

// Assigned to QmlWarnings::counts() in initTestCase to pick the messages that count. The pattern
// is anchored at the start alone, so a message such as "qrc:/mobile/SettingsDialog.qml:12: ..."
// matches, and main.qml matches with no further letters. Warnings from other QML files do not fail
// these tests.
bool fromDialogs(const QString &msg)
{
    // Static, so the pattern is compiled once and not again for each message.
    static const QRegularExpression files(
        QStringLiteral("^qrc:/mobile/(Settings|MultiSettings|StartPage|main|Param)[A-Za-z]*\\.qml"));
    return files.match(msg).hasMatch();
}

// Serialises a configuration as a fake controller holds it. A positive currentMax replaces
// l_current_max; the default 0 keeps the value in layout.
QByteArray body(const ConfigParams &layout, double currentMax = 0)
{
    // Works on a copy, because callers pass the session's live configuration as layout and that
    // must keep its own current limit.
    ConfigParams set;
    set = layout;
    if (currentMax > 0)
        set.updateParamDouble(QStringLiteral("l_current_max"), currentMax);
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

} // namespace

class TestPrefsDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs before every test and data row, so a warning is charged to the test during which it
    // appeared.
    void init() { QmlWarnings::recorded().clear(); }
    // Turns any recorded warning into a failure of the test that just ran, with all messages
    // joined as the reason.
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void settingsBoxesShowTheirPreferences();
    void closingWritesTheChoices();
    void closingUnchangedWritesThemBackAndRedrawsOnce();
    void themeQuestionOnlyForAChangedTheme();
    void settingsScreenshot_data();
    void settingsScreenshot();
    void multiSetupNeedsALink();
    void multiSetupWritesAPageToEveryController();
    void kpKiFromTheSampleTime();

private:
    // The engine lists its root objects in load order, so the last one is the window. Null as long
    // as nothing is loaded; find() uses the result unchecked and so needs a started interface.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Searches the whole object tree by objectName. Objects that are built on first use give null
    // until then.
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    // Emits the button's signal directly, so neither its position nor its visibility matters. A
    // failed QVERIFY leaves this helper alone: the calling test goes on and is reported as failed.
    void click(QObject *button)
    {
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }
    // A check box as the user ticks it: the state changes, then "toggled".
    void toggle(QObject *box)
    {
        QVERIFY(box);
        // Setting "checked" from C++ does not emit "toggled", which the control keeps for user
        // interaction. Handlers bound to it would not run without the explicit call.
        box->setProperty("checked", !box->property("checked").toBool());
        QVERIFY(QMetaObject::invokeMethod(box, "toggled"));
    }
    void openSettings();
    void closeSettings();
    void screenshot(const char *name);

    // One interface serves every test, so a preference changed by one test is seen by the next
    // unless it is put back.
    QmlUi *mUi = nullptr;
    // Borrowed from QmlUi::session(); not deleted here.
    RuxoInterface *mSession = nullptr;
};

void TestPrefsDialogs::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The filter and the recorder go in after the window is exposed, so messages logged during
    // start-up do not count.
    QmlWarnings::counts() = fromDialogs;
    QmlWarnings::install();
    mSession = QmlUi::session();
    QVERIFY(mSession);
    // The home answered the introduction: it does not cover the window
    // (and is not even built).
    QObject *intro = find(QStringLiteral("introDialog"));
    QVERIFY(!intro || !intro->property("opened").toBool());
    // Without a link the connect screen lies over the window, and the dialogs would be hidden
    // behind it in the screenshots.
    find(QStringLiteral("connectScreen"))->setProperty("opened", false);
}

void TestPrefsDialogs::openSettings()
{
    // The drawer's button; the dialog is loaded when first asked for.
    click(find(QStringLiteral("settingsButton")));
    // The lookup is repeated on every try because the dialog may not exist yet, and the first half
    // of the condition guards the second against null. "opened" turns true after the enter
    // transition, later than "visible".
    QTRY_VERIFY(find(QStringLiteral("settingsDialog")) &&
                find(QStringLiteral("settingsDialog"))->property("opened").toBool());
}

void TestPrefsDialogs::closeSettings()
{
    // Closing is what makes the dialog write its choices. The wait is on "visible" because
    // "opened" already falls when the exit transition starts, while "visible" falls when it has
    // ended.
    QObject *dialog = find(QStringLiteral("settingsDialog"));
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

void TestPrefsDialogs::screenshot(const char *name)
{
    QTest::qWait(400); // the dialog's enter transition and a few frames
    const QImage image = window()->grabWindow();
    QVERIFY(!image.isNull());
    // The build folder macro is a string literal joined to the pattern at compile time; "%1" then
    // takes the name, so "multi-setup-dialog" becomes multi-setup-dialog.png in that folder.
    QVERIFY(image.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/%1.png").arg(QLatin1String(name))));
}

void TestPrefsDialogs::settingsBoxesShowTheirPreferences()
{
    // Set to the opposite of what the end of this test puts back, and before the dialog opens, so
    // a box that ignored its preference would show the wrong state.
    mSession->preferences()->setAskQmlLoad(false);
    mSession->preferences()->setUpdateChannel(QStringLiteral("edge"));
    mSession->preferences()->setAppUpdateCheck(false);
    openSettings();

    // Expected state of each box. Units and theme are read live; the other rows are fixed values,
    // which hold because this test runs first, before another one has changed a preference. The
    // update channel is a string preference shown as a tick: "edge" is ticked, "stable" is not.
    const QList<QPair<QString, bool>> boxes{
        {QStringLiteral("useImperialUnitsBox"), mSession->preferences()->useImperialUnits()},
        {QStringLiteral("speedGaugeUseNegativeValuesBox"), true},
        {QStringLiteral("keepScreenOnBox"), true},
        {QStringLiteral("allowScreenRotationBox"), false},
        {QStringLiteral("loadQmlUiOnConnectBox"), true},
        {QStringLiteral("askQmlLoadBox"), false},
        {QStringLiteral("reconnectLastCanBox"), true},
        {QStringLiteral("scanCanOnConnectBox"), true},
        {QStringLiteral("showFwUpdateAvailableBox"), true},
        {QStringLiteral("updateChannelBox"), true},
        {QStringLiteral("appUpdateCheckBox"), false},
        {QStringLiteral("darkModeBox"), Utility::isDarkMode()},
    };
    for (const auto &[name, checked] : boxes) {
        QObject *box = find(name);
        QVERIFY2(box, qPrintable(name));
        // The box's name is the failure message, since the loop's line number alone would not tell
        // which row failed.
        QVERIFY2(box->property("checked").toBool() == checked, qPrintable(name));
    }
    // Screen lock and rotation do nothing on this platform: hidden.
    QVERIFY(!find(QStringLiteral("keepScreenOnBox"))->property("visible").toBool());
    QVERIFY(!find(QStringLiteral("allowScreenRotationBox"))->property("visible").toBool());
    // Shows that the two checks above are about those boxes and not about a dialog that is hidden
    // as a whole.
    QVERIFY(find(QStringLiteral("updateChannelBox"))->property("visible").toBool());
    closeSettings();

    // Later tests compare against these values, for example the update channel going from "stable"
    // to "edge".
    mSession->preferences()->setAskQmlLoad(true);
    mSession->preferences()->setUpdateChannel(QStringLiteral("stable"));
    mSession->preferences()->setAppUpdateCheck(true);
}

void TestPrefsDialogs::closingWritesTheChoices()
{
    // toggle() inverts a box and does not set it, so the starting value has to be known: false
    // here becomes true on closing.
    mSession->preferences()->setUseImperialUnits(false);
    openSettings();
    toggle(find(QStringLiteral("useImperialUnitsBox")));
    toggle(find(QStringLiteral("updateChannelBox")));
    toggle(find(QStringLiteral("scanCanOnConnectBox")));
    // Nothing is taken before the dialog closes.
    QVERIFY(!mSession->preferences()->useImperialUnits());
    closeSettings();

    QVERIFY(mSession->preferences()->useImperialUnits());
    QCOMPARE(mSession->preferences()->updateChannel(), QStringLiteral("edge"));
    QVERIFY(!mSession->preferences()->scanCanOnConnect());
    // Reads the store separately from the session's preferences. A choice kept in memory alone
    // would pass the checks above and fail here.
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("useImperialUnits")), QVariant(true));
    QCOMPARE(settings.value(QStringLiteral("updateChannel")).toString(), QStringLiteral("edge"));
    QCOMPARE(settings.value(QStringLiteral("scanCanOnConnect")), QVariant(false));

    // Back as they were.
    openSettings();
    // The same three toggles undo the first round: units back to false, channel back to "stable",
    // bus scan back to true.
    toggle(find(QStringLiteral("useImperialUnitsBox")));
    toggle(find(QStringLiteral("updateChannelBox")));
    toggle(find(QStringLiteral("scanCanOnConnectBox")));
    closeSettings();
    QCOMPARE(mSession->preferences()->updateChannel(), QStringLiteral("stable"));
    QVERIFY(mSession->preferences()->scanCanOnConnect());
}

// Closing goes through the write even when no box was touched. The test compares the stored keys
// before and after and counts the signals that the round trip causes.
void TestPrefsDialogs::closingUnchangedWritesThemBackAndRedrawsOnce()
{
    QSettings settings;
    const QStringList keys{
        QStringLiteral("useImperialUnits"),      QStringLiteral("speedGaugeUseNegativeValues"),
        QStringLiteral("loadQmlUiOnConnect"),    QStringLiteral("askQmlLoad"),
        QStringLiteral("reconnectLastCan"),      QStringLiteral("scanCanOnConnect"),
        QStringLiteral("showFwUpdateAvailable"), QStringLiteral("updateChannel"),
        QStringLiteral("appUpdateCheck"),        QStringLiteral("darkMode")};
    // A key that was never stored gives a null QVariant here, which the final loop allows for.
    QVariantList before;
    for (const QString &key : keys)
        before.append(settings.value(key));
    // Both spies exist before the dialog opens, so a signal sent while opening would be counted
    // too.
    QSignalSpy redraws(mSession->commands(), &Commands::valuesSetupReceived);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);

    openSettings();
    closeSettings();

    // Exactly one over opening and closing together: none would leave the displays in the old
    // units, two would redraw them twice.
    QCOMPARE(redraws.size(), 1);
    QVERIFY(dialogs.isEmpty());
    QVERIFY(!find(QStringLiteral("themeChangedDialog"))->property("visible").toBool());
    // Keys that had a value must have kept it. Keys without one may have been written for the
    // first time by the closing, so they are passed over.
    for (int i = 0; i < keys.size(); ++i)
        QVERIFY2(QSettings().value(keys.at(i)) == before.at(i) || before.at(i).isNull(),
                 qPrintable(keys.at(i)));
}

// Two states are told apart: darkModeChosen() is the flag for the next start, isDarkMode() the
// palette of the running window. The question depends on whether they differ at closing, so a
// toggle there and back asks nothing.
void TestPrefsDialogs::themeQuestionOnlyForAChangedTheme()
{
    const bool dark = Utility::isDarkMode();
    QObject *question = find(QStringLiteral("themeChangedDialog"));

    openSettings();
    toggle(find(QStringLiteral("darkModeBox")));
    // The theme flag changes at the toggle itself, unlike the units box, whose preference changes
    // at closing.
    QCOMPARE(Utility::darkModeChosen(), !dark);
    // The running window keeps its palette until the restart.
    QCOMPARE(Utility::isDarkMode(), dark);
    toggle(find(QStringLiteral("darkModeBox")));
    QCOMPARE(Utility::darkModeChosen(), dark);
    closeSettings();
    // Gives a question that is opened through the event loop time to appear; checked at once, its
    // absence would prove nothing.
    QTest::qWait(50);
    QVERIFY(!question->property("visible").toBool());

    openSettings();
    toggle(find(QStringLiteral("darkModeBox")));
    closeSettings();
    QTRY_VERIFY(question->property("opened").toBool());
    QCOMPARE(question->property("title").toString(), QStringLiteral("Theme Changed"));
    // "No" keeps the application running with the new flag stored.
    QVERIFY(QMetaObject::invokeMethod(question, "reject"));
    QTRY_VERIFY(!question->property("visible").toBool());
    QCOMPARE(QSettings().value(QStringLiteral("darkMode")).toBool(), !dark);
    QCOMPARE(Utility::isDarkMode(), dark);

    // Puts the chosen flag back and stores it, so the later tests start with the choice and the
    // running palette in agreement.
    Utility::setDarkMode(dark);
    mSession->storeSettings();
}

void TestPrefsDialogs::settingsScreenshot_data()
{
    // The rows must supply a QSize column named "size", which the test fetches.
    AppWindowProbe::addWindowSizeRows();
}
// Every label whole, wrapped where the dialog is narrow.
void TestPrefsDialogs::settingsScreenshot()
{
    QFETCH(QSize, size);
    const QSize before = window()->size();
    window()->resize(size);
    // Restores the window size on every way out, including a failed QVERIFY that returns early.
    // The guard needs a name: an unnamed one would run at once.
    const auto restore = qScopeGuard([&] { window()->resize(before); });
    openSettings();
    QTest::qWait(100); // the layout after the resize
    // Walks the visual tree breadth first from the dialog's content, counting the check boxes
    // whose labels passed.
    int labels = 0;
    QList<QQuickItem *> items{qobject_cast<QQuickItem *>(
        find(QStringLiteral("settingsDialog"))->property("contentItem").value<QObject *>())};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        items.append(item->childItems());
        // Compares by class name, which needs no private Qt header and also accepts QML types
        // derived from CheckBox. isVisible() takes hidden parents into account, so the
        // platform-dependent boxes drop out.
        if (!item->inherits("QQuickCheckBox") || !item->isVisible())
            continue;
        auto *label = item->property("contentItem").value<QQuickItem *>();
        QVERIFY(label);
        QVERIFY2(!label->property("truncated").toBool(), qPrintable(item->property("text").toString()));
        // Half a pixel is allowed for rounding: a label 40 high passes with a content height of
        // 40.4 and fails with 41, where its last line would be cut.
        QVERIFY2(label->height() + 0.5 >= label->property("contentHeight").toDouble(),
                 qPrintable(item->property("text").toString()));
        ++labels;
    }
    // The first test lists twelve boxes, two of them hidden, which leaves ten. The count also
    // stops an empty walk from passing.
    QVERIFY(labels >= 10);
    // The size is part of the name, so the rows do not overwrite each other's image.
    screenshot(qPrintable(QStringLiteral("settings-dialog-") + AppWindowProbe::sizeName(size)));
    closeSettings();
}

void TestPrefsDialogs::multiSetupNeedsALink()
{
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    // Built when first opened; the loader forwards the call.
    QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("multiSettingsLoader")), "openDialog"));
    // Checked without waiting: the refusal is expected within the call itself.
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Multi Setup"));
    QCOMPARE(dialogs.at(0).at(1).toString(), QStringLiteral("You are not connected. Please connect first."));
    QCOMPARE(dialogs.at(0).at(2).toBool(), false);
    QVERIFY(!find(QStringLiteral("multiSettingsDialog"))->property("visible").toBool());
}

void TestPrefsDialogs::multiSetupWritesAPageToEveryController()
{
    // A bridge board with motor controllers 3 and 7 behind it.
    FakeBoard board;
    QVERIFY(board.listen());
    board.board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
    const ConfigParams &layout = *mSession->mcConfig();
    const QByteArray app = body(*mSession->appConfig());
    // The limits 103 and 107 differ from each other and from the 42 written later, so finding 42
    // in a store shows that this controller was written. The references are kept to read the
    // stores after the write.
    FakeBoard::ConfigStore &three = board.canNode(3).holdConfigs(body(layout, 103), app);
    FakeBoard::ConfigStore &seven = board.canNode(7).holdConfigs(body(layout, 107), app);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx() && board.isConnected(), 5000);
    find(QStringLiteral("connectScreen"))->setProperty("opened", false);

    // The start page's button opens it; the scan finds both and the dialog
    // talks to the first.
    click(find(QStringLiteral("multiSettingsButton")));
    QObject *dialog = find(QStringLiteral("multiSettingsDialog"));
    QObject *busy = find(QStringLiteral("multiBusyDialog"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!busy->property("visible").toBool(), 10000);
    // The bridge board itself is not in the list, just the two controllers behind it.
    QCOMPARE(find(QStringLiteral("multiSettings"))->property("canDevs").value<QVariantList>(),
             (QVariantList{3, 7}));
    QVERIFY(mSession->commands()->getSendCan());
    QCOMPARE(mSession->commands()->getCanSendId(), 3);

    // The Limits page: its headings in order, and the write of its values.
    QObject *limits = find(QStringLiteral("multiPage1"));
    QVERIFY(limits);
    QStringList headings;
    // The parameter list mixes names and headings. A heading carries the seven-character prefix
    // "::sep::", so "::sep::Current" yields "Current".
    const QVariantList all = limits->findChild<QObject *>(QStringLiteral("multiParamList"))
                                 ->property("list")
                                 .value<QObject *>()
                                 ->property("paramNamesAll")
                                 .toList();
    for (const QVariant &entry : all) {
        if (entry.toString().startsWith(QLatin1String("::sep::")))
            headings.append(entry.toString().mid(7));
    }
    QCOMPARE(headings, (QStringList{"Current", "ERPM", "Voltage", "Temperature", "Wattage"}));
    find(QStringLiteral("multiTabBar"))->setProperty("currentIndex", 1);
    screenshot("multi-setup-dialog");

    mSession->mcConfig()->updateParamDouble(QStringLiteral("l_current_max"), 42);
    // Taken just before the click, so the later comparison covers this write alone.
    const int bridgeWrites = board.receivedCount(COMM_SET_MCCONF);
    click(limits->findChild<QObject *>(QStringLiteral("writeButton")));
    // Waits for the busy dialog to appear first; otherwise the next wait could pass before the
    // write has begun.
    QTRY_VERIFY(busy->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!busy->property("visible").toBool(), 20000);

    // Each controller's next read gives 42; the bridge board, no motor
    // controller, was not written.
    for (FakeBoard::ConfigStore *store : {&three, &seven}) {
        // Takes over the parameters of layout, then decodes the bytes the controller holds into
        // them.
        ConfigParams read;
        read = layout;
        VByteArray vb(store->mc);
        QVERIFY(read.deSerialize(vb));
        QCOMPARE(read.getParamDouble(QStringLiteral("l_current_max")), 42.0);
    }
    QCOMPARE(board.receivedCount(COMM_SET_MCCONF), bridgeWrites);
    // The forwarding set at opening stays.
    QCOMPARE(mSession->commands()->getCanSendId(), 3);
    QVERIFY(mSession->commands()->getSendCan());

    click(limits->findChild<QObject *>(QStringLiteral("closeButton")));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // The board is a local object, so the link is taken down and the wait finished before the
    // board is destroyed.
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->isPortConnected());
    // Ends the forwarding to controller 3, which would otherwise still be set for later commands.
    mSession->commands()->setSendCan(false, -1);
    find(QStringLiteral("connectScreen"))->setProperty("opened", false);
}

// The gains follow from the time constant in the box, 1000 microseconds: kp = L / t = 0.0001 /
// 0.001 = 0.1 and ki = R / t = 0.05 / 0.001 = 50.
void TestPrefsDialogs::kpKiFromTheSampleTime()
{
    ConfigParams *mc = mSession->mcConfig();
    mc->updateParamDouble(QStringLiteral("foc_motor_l"), 0.0001);
    mc->updateParamDouble(QStringLiteral("foc_motor_r"), 0.05);
    // The page belongs to the set-up dialog, which is built on its first opening, so this test
    // relies on running after the two that open it.
    QObject *foc = find(QStringLiteral("multiPage2"));
    // The box's own starting value is checked because the expected gains are worked out from it.
    QCOMPARE(foc->findChild<QObject *>(QStringLiteral("tsBox"))->property("realValue").toDouble(), 1000.0);
    click(foc->findChild<QObject *>(QStringLiteral("calcKpKiButton")));
    QCOMPARE(mc->getParamDouble(QStringLiteral("foc_current_kp")), 0.1);
    QCOMPARE(mc->getParamDouble(QStringLiteral("foc_current_ki")), 50.0);
}

// The class is declared in a .cpp file, so its moc output has to be included below for the
// Q_OBJECT code to be compiled.
BRINDLOW_APP_TEST_MAIN(TestPrefsDialogs, "tst_prefsdialogs")
#include "tst_prefsdialogs.moc"
