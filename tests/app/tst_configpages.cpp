// The motor and app configuration pages in the running full interface: the
// tabs the connection adds, the group and tab selectors, writing, reading
// one parameter, measuring the offsets, saving and loading value files, all
// against the simulated controller; the write check against a scripted board
// that does not keep two of the values it was given; and a screenshot of each
// page in the build folder.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/configreads.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Returned by reference because init() clears the very list that the recorder fills and cleanup()
// reads. A copy would carry one test's warnings over into the next.
QStringList &warnings()
{
    return QmlWarnings::recorded();
}

// QML's own warnings (bindings, types, scripts) about the configuration
// pages and the editors; other pages of the window have tests of their own.
bool fromPages(const QString &msg)
{
    // Anchored at the start, so only a message whose own source is one of these files counts, not
    // one that merely mentions it. After the prefix only letters may follow:
    // "qrc:/mobile/ParamEditors.qml:10: ..." matches. "probe" covers the component that
    // currentWithoutLinkLeavesNoStaleRead() builds from text under that name.
    static const QRegularExpression pages(
        QStringLiteral("^qrc:/mobile/(ConfigPage|ParamEdit|ParamList|probe)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

// The first command ids of the payloads sent, in order.
QList<int> commandIds(const QSignalSpy &sent)
{
    // The id is the first byte of the payload. The cast to quint8 matters where char is signed: an
    // id of 128 or more would otherwise come out negative and match no command constant. Payloads
    // must not be empty, as at(0) needs a byte to read.
    QList<int> ids;
    for (const QList<QVariant> &args : sent)
        ids.append(quint8(args.at(0).toByteArray().at(0)));
    return ids;
}

// Gives an empty string both for a file that cannot be opened and for one without any element, so
// a caller's comparison fails and shows what was expected.
QString rootElement(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QXmlStreamReader reader(&file);
    // Skips the XML declaration and stops at the first element, which tells a motor file from an
    // app file.
    return reader.readNextStartElement() ? reader.name().toString() : QString();
}

} // namespace

// Qt Test runs the slots in the order they are declared, and here they share one window, one
// session and one link. The first test needs a session without a link, the second leaves the
// simulated controller connected for those that follow, and the last ones connect boards of their
// own and disconnect again. Moving a slot can therefore break its neighbours.
class TestConfigPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs before each test function and each data row, so what was recorded while the window
    // started is dropped as well.
    void init() { warnings().clear(); }
    // Runs after each test function and data row: a single recorded QML warning fails a test whose
    // own checks passed.
    void cleanup() { QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join(QLatin1Char('\n')))); }

    // Has to come before anything connects, since it checks that there is no link and that the
    // session's record is still a fresh one.
    void configurationsWaitForTheFirmwareReply();
    // Ends with the simulated controller connected; the tests from tabsAppearOnConnection() on
    // build on that link.
    void currentWithoutLinkLeavesNoStaleRead();
    void tabsAppearOnConnection();
    void groupWithOneTabHidesTabSelector_data();
    void groupWithOneTabHidesTabSelector();
    void sameFirstTabNameStillRebuilds_data();
    void sameFirstTabNameStillRebuilds();
    void cppmNoteOnlyOnItsTab();
    void separatorsBecomeHeadings();
    void writeSendsAndReadsBack();
    void currentChangesOnlyItsParameter();
    // Starts from the edited l_current_min of -33 that currentChangesOnlyItsParameter() leaves
    // behind, so the two must stay in this order.
    void readEndsASingleRead();
    void measureFocOffsets();
    void saveAndLoadValueFiles_data();
    void saveAndLoadValueFiles();
    void loadedValueReachesEditorAndIsNotSent();
    void valueFileDialogsStartInAFolderThatExists();
    void saveDialogAtEachWindowSize_data();
    void saveDialogAtEachWindowSize();
    void screenshots();
    void framesKeepFromTheEdges_data();
    void framesKeepFromTheEdges();
    void writeCheckNamesTruncatedParameters();
    void unansweredReadIsSaid();
    void acknowledgementOfNoWriteSaysNothing();
    // Relies on the board tests before it having closed their links.
    void measureWithoutLinkSendsNothing();
    void cleanupTestCase();

private:
    // The last root object of the engine is taken as the window. The result is null when nothing
    // was loaded or when that object is not a QQuickWindow.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Searches the whole object tree below the window by objectName and gives null when nothing
    // has that name, for instance a page that is not loaded yet.
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    QObject *page(bool motor) const { return find(motor ? "configPageMotor" : "configPageApp"); }
    void showPage(bool motor);
    void select(QObject *page, const QString &group, const QString &tab = QString());
    QStringList shownNames(QObject *page) const;
    QQuickItem *editorOf(QObject *page, const QString &name) const;
    // Calls a QML function with one argument or with none, and returns its result.
    QVariant call(QObject *obj, const char *function, const QVariant &arg = QVariant());
    // Connects a board holding the session's configurations; it never
    // answers `silentId`.
    void connectBoard(FakeBoard &board, int silentId = -1);
    void triggerMenuEntry(QObject *page, const QString &text);

    // Created in initTestCase() and deleted in cleanupTestCase(), so the whole run uses one
    // interface.
    QmlUi *mUi = nullptr;
    // Taken from QmlUi and not deleted here.
    RuxoInterface *mSession = nullptr;
    // Removed from disk together with the value files in it when the test object is destroyed.
    QTemporaryDir mFiles;
    // The values the simulated controller starts with: those of the files
    // both load.
    ConfigParams mControllerMc;
};

QVariant TestConfigPages::call(QObject *obj, const char *function, const QVariant &arg)
{
    QVariant result;
    // A default QVariant means "no argument". An empty QString still makes a valid QVariant, so
    // call(p, "saveXmlFile", QString()) does pass an empty name. Untyped QML functions take and
    // return QVariant, hence the types given to invokeMethod.
    if (arg.isValid())
        QMetaObject::invokeMethod(obj, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arg));
    else
        QMetaObject::invokeMethod(obj, function, Q_RETURN_ARG(QVariant, result));
    // Stays an invalid QVariant when the function could not be called; toBool() then gives false
    // and the caller's QVERIFY fails.
    return result;
}

// Finds the entry by its text and emits its signal without opening the menu, so neither the menu's
// animation nor the order of its entries matters. A failed check in here returns only from this
// helper; the calling test runs on, already marked as failed.
void TestConfigPages::triggerMenuEntry(QObject *page, const QString &text)
{
    QObject *menu = page->findChild<QObject *>(QStringLiteral("pageMenu"));
    QVERIFY(menu);
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        // An entry without a text, such as a separator, gives an empty string and is passed over.
        if (entry && entry->property("text").toString() == text) {
            QVERIFY(QMetaObject::invokeMethod(entry, "triggered"));
            return;
        }
    }
    QFAIL(qPrintable(text + " missing from the menu"));
}

void TestConfigPages::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The filter is set before the recorder is installed, so the first message recorded has
    // already gone through it.
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    QVERIFY(mSession);
    // A copy taken before anything connects or edits, so it keeps the start values while the
    // session's own set changes. The later calls of checkDifference() measure against it.
    mControllerMc = *mSession->mcConfig();
}

// Looks the tab up by its title, because the configuration tabs are added on connection and have
// no fixed index to rely on. Sets the index as a tap on the tab would, then waits for the page.
void TestConfigPages::showPage(bool motor)
{
    QObject *tabBar = find("tabBar");
    const QString title = motor ? QStringLiteral("Motor Cfg") : QStringLiteral("App Cfg");
    const int count = tabBar->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        if (tab && tab->property("text").toString() == title) {
            tabBar->setProperty("currentIndex", i);
            // Loaded asynchronously: complete once it shows a group.
            QTRY_VERIFY(page(motor) && !page(motor)->property("groupName").toString().isEmpty());
            return;
        }
    }
    QFAIL(qPrintable(title + " tab missing"));
}

// Drives the page through its own selectors. A name that is not in the list gives the index -1,
// and the comparison that follows then fails with the names. Without a tab, the page stays on the
// one it chose itself for the group.
void TestConfigPages::select(QObject *page, const QString &group, const QString &tab)
{
    const QStringList groups = page->property("groups").toStringList();
    QObject *groupBox = page->findChild<QObject *>(QStringLiteral("groupBox"));
    groupBox->setProperty("currentIndex", groups.indexOf(group));
    QCOMPARE(page->property("groupName").toString(), group);
    if (tab.isEmpty())
        return;
    // Read only after the group was set, since the list of tabs belongs to the group.
    const QStringList tabs = page->property("tabs").toStringList();
    page->findChild<QObject *>(QStringLiteral("tabBox"))->setProperty("currentIndex", tabs.indexOf(tab));
    QCOMPARE(page->property("tabName").toString(), tab);
}

// The names in the order the page lists them. Separators are among them, with their "::sep::"
// prefix, just as getParamsFromSubgroup() gives them.
QStringList TestConfigPages::shownNames(QObject *page) const
{
    return page->property("editorList").value<QObject *>()->property("paramNamesAll").toStringList();
}

// Looks only among the editors of the tab now shown, so the right group and tab must be selected
// first; otherwise the result is null.
QQuickItem *TestConfigPages::editorOf(QObject *page, const QString &name) const
{
    const QVariantList items =
        page->property("editorList").value<QObject *>()->property("editorsVisible").toList();
    for (const QVariant &v : items) {
        auto *item = v.value<QQuickItem *>();
        // Headings and the note are in the same list but have no paramName, so they compare as an
        // empty string and are skipped.
        if (item && item->property("paramName").toString() == name)
            return item;
    }
    return nullptr;
}

void TestConfigPages::currentWithoutLinkLeavesNoStaleRead()
{
    // The button's behaviour without a link is the point here, so the test must start
    // disconnected.
    QVERIFY(!mSession->isPortConnected());
    QQmlComponent component(mUi->engine());
    // The text is given an address in qrc:/mobile so that ParamEditors is found as a file beside
    // it, and so that warnings from it pass the filter in fromPages().
    component.setData("import QtQuick\nItem { id: root; ParamEditors { id: f }\n"
                      "  function make(name) { return f.createEditorMc(root, name) } }",
                      QUrl(QStringLiteral("qrc:/mobile/probe.qml")));
    // Owns the root item that the editor is created under, and frees it on every way out of the
    // test.
    std::unique_ptr<QObject> holder(component.create());
    QVERIFY2(holder, qPrintable(component.errorString()));
    auto *editor = call(holder.get(), "make", QStringLiteral("l_current_max")).value<QObject *>();
    QVERIFY(editor);

    // Pressed with no link: nothing asked, nothing left waiting.
    ConfigParams *mc = mSession->mcConfig();
    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    QMetaObject::invokeMethod(editor->findChild<QObject *>(QStringLiteral("currentButton")), "clicked");
    // getUpdateOnly() names the one parameter that the next reply may change; empty means that a
    // reply updates the whole set. A name left here would make the first read after connecting
    // skip the other values.
    QCOMPARE(mc->getUpdateOnly(), QString());
    QCOMPARE(sent.size(), 0);

    // Edited meanwhile; after connecting every value is the controller's.
    mc->updateParamDouble(QStringLiteral("l_current_max"), 33.0);
    // Set up before connecting, because the session reads the configuration by itself once the
    // firmware has replied.
    QSignalSpy read(mSession->commands(), &Commands::mcConfigReadFromDevice);
    QVERIFY(QMetaObject::invokeMethod(mSession, "connectVirtual"));
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(read.size() >= 1, 3000);
    // checkDifference() lists the names of the parameters that differ. The empty list shows that
    // the edited 33.0 was replaced too.
    QCOMPARE(mc->checkDifference(&mControllerMc), QStringList());
}

void TestConfigPages::tabsAppearOnConnection()
{
    // The connect screen closes once the link is up, which takes a moment, so this waits instead
    // of checking once.
    QTRY_COMPARE(find("connectScreen")->property("opened").toBool(), false);
    QObject *tabBar = find("tabBar");
    QStringList titles;
    for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        titles.append(tab->property("text").toString());
    }
    QVERIFY(titles.contains(QStringLiteral("Motor Cfg")));
    // The app tab must directly follow the motor tab: with "Motor Cfg" at 3, "App Cfg" has to be
    // at 4. The sum also rules out a missing app tab, whose index would be -1.
    QVERIFY(titles.indexOf(QStringLiteral("Motor Cfg")) + 1 == titles.indexOf(QStringLiteral("App Cfg")));
    // Both pages are shown once, so both are loaded and the groups of either can be read below
    // whichever is in front.
    showPage(true);
    showPage(false);
    QCOMPARE(page(true)->property("groups").toStringList(),
             (QStringList{"General", "Motor", "BLDC", "FOC", "BMS"}));
    QCOMPARE(page(false)->property("groups").toStringList(),
             (QStringList{"General", "PPM", "ADC", "Nunchuk", "Balance", "IMU"}));
}

// One group with a single tab from each page, so both pages' selectors are covered.
void TestConfigPages::groupWithOneTabHidesTabSelector_data()
{
    QTest::addColumn<bool>("motor");
    QTest::addColumn<QString>("group");
    QTest::newRow("motor BMS") << true << "BMS";
    QTest::newRow("app Balance") << false << "Balance";
}

void TestConfigPages::groupWithOneTabHidesTabSelector()
{
    QFETCH(bool, motor);
    QFETCH(QString, group);
    showPage(motor);
    QObject *p = page(motor);
    auto *tabBox = p->findChild<QQuickItem *>(QStringLiteral("tabBox"));
    // Starts from a group with several tabs, so the selector is seen going from visible to hidden
    // and not merely being hidden from the beginning.
    select(p, QStringLiteral("General"));
    QVERIFY(tabBox->isVisible());
    select(p, group);
    QVERIFY(!tabBox->isVisible());
    ConfigParams *set = motor ? mSession->mcConfig() : mSession->appConfig();
    const QStringList tabs = set->getParamSubgroups(group);
    QCOMPARE(tabs.size(), 1);
    // With the selector hidden the page must still have chosen the group's only tab, and its
    // editors must be shown.
    QCOMPARE(shownNames(p), set->getParamsFromSubgroup(group, tabs.first()));
}

// Pairs of groups whose first tab is "General" in both, so going from one to the other changes the
// group but not the tab's name.
void TestConfigPages::sameFirstTabNameStillRebuilds_data()
{
    QTest::addColumn<bool>("motor");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("motor General to FOC") << true << "General"
                                          << "FOC";
    QTest::newRow("app PPM to ADC") << false << "PPM"
                                    << "ADC";
}

void TestConfigPages::sameFirstTabNameStillRebuilds()
{
    QFETCH(bool, motor);
    QFETCH(QString, from);
    QFETCH(QString, to);
    showPage(motor);
    QObject *p = page(motor);
    ConfigParams *set = motor ? mSession->mcConfig() : mSession->appConfig();
    select(p, from);
    QCOMPARE(p->property("tabName").toString(), QStringLiteral("General"));
    QCOMPARE(shownNames(p), set->getParamsFromSubgroup(from, QStringLiteral("General")));
    // The tab name stays "General" across this step. A page that rebuilt its editors only when the
    // tab name changed would go on showing those of the group before.
    select(p, to);
    QCOMPARE(p->property("tabName").toString(), QStringLiteral("General"));
    QCOMPARE(shownNames(p), set->getParamsFromSubgroup(to, QStringLiteral("General")));
    // Checks that an editor was really created for the first parameter, beyond the list of names
    // being right.
    QVERIFY(editorOf(p, set->getParamsFromSubgroup(to, QStringLiteral("General")).first()));
}

void TestConfigPages::cppmNoteOnlyOnItsTab()
{
    showPage(false);
    QObject *p = page(false);
    // Reads the list anew at each call, since the shown items change with the tab. The empty
    // string means that no note is shown.
    auto noteShown = [&] {
        const QVariantList items =
            p->property("editorList").value<QObject *>()->property("editorsVisible").toList();
        for (const QVariant &v : items) {
            auto *item = v.value<QQuickItem *>();
            if (item->objectName() == QLatin1String("paramListNote"))
                return item->property("text").toString();
        }
        return QString();
    };
    select(p, QStringLiteral("PPM"), QStringLiteral("General"));
    QCOMPARE(noteShown(), Commands::cppmMovedNote());
    select(p, QStringLiteral("PPM"), QStringLiteral("Mapping"));
    QCOMPARE(noteShown(), QString());
    // This tab is called "General" too, so the note has to depend on the group as well as on the
    // tab's name.
    select(p, QStringLiteral("ADC"), QStringLiteral("General"));
    QCOMPARE(noteShown(), QString());
}

void TestConfigPages::separatorsBecomeHeadings()
{
    showPage(true);
    QObject *p = page(true);
    select(p, QStringLiteral("General"), QStringLiteral("Sensors"));
    const QStringList names = shownNames(p);
    QVERIFY(names.contains(QStringLiteral("::sep::Hall Sensors")));
    QVERIFY(names.contains(QStringLiteral("::sep::ABI Encoder")));
    QStringList headings;
    const QVariantList items =
        p->property("editorList").value<QObject *>()->property("editorsVisible").toList();
    for (const QVariant &v : items) {
        auto *item = v.value<QQuickItem *>();
        // Only headings have this property; for other items it is an invalid QVariant. The prefix
        // is gone by here: "::sep::Hall Sensors" in the list of names becomes the heading "Hall
        // Sensors".
        if (item->property("sepName").isValid())
            headings.append(item->property("sepName").toString());
    }
    QCOMPARE(headings, (QStringList{"Hall Sensors", "ABI Encoder"}));
    QVERIFY(editorOf(p, QStringLiteral("foc_hall_table__0")));
}

// The motor page's write is followed by a read whose reply is compared with what was sent; the app
// page's write is not.
void TestConfigPages::writeSendsAndReadsBack()
{
    showPage(true);
    QObject *p = page(true);
    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    QSignalSpy checked(mSession->commands(), &Commands::mcConfigCheckResult);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QMetaObject::invokeMethod(p->findChild<QObject *>(QStringLiteral("writeButton")), "clicked");
    // Checked straight after the click, so all three commands must go out before it returns: the
    // set twice, then the read that the check works on.
    QCOMPARE(commandIds(sent), (QList<int>{COMM_SET_MCCONF, COMM_SET_MCCONF, COMM_GET_MCCONF}));
    QVERIFY(checked.wait(3000));
    // The result carries the names of the parameters that came back different. None differ with
    // the simulated controller, hence no dialog either.
    QCOMPARE(checked.first().first().toStringList(), QStringList());
    QCOMPARE(dialogs.size(), 0);

    // The app page writes without a check.
    showPage(false);
    // Leaves out anything sent before this click; the list below must then hold the two writes and
    // no read.
    sent.clear();
    QMetaObject::invokeMethod(page(false)->findChild<QObject *>(QStringLiteral("writeButton")), "clicked");
    QCOMPARE(commandIds(sent), (QList<int>{COMM_SET_APPCONF, COMM_SET_APPCONF}));
}

void TestConfigPages::currentChangesOnlyItsParameter()
{
    showPage(true);
    QObject *p = page(true);
    select(p, QStringLiteral("Motor"), QStringLiteral("Current"));
    ConfigParams *mc = mSession->mcConfig();
    QQuickItem *maxEditor = editorOf(p, QStringLiteral("l_current_max"));
    QQuickItem *minEditor = editorOf(p, QStringLiteral("l_current_min"));
    QVERIFY(maxEditor && minEditor);
    // Both values are moved away from the controller's, so the one that must come back can be told
    // from the one that must stay.
    mc->updateParamDouble(QStringLiteral("l_current_max"), 33.0);
    mc->updateParamDouble(QStringLiteral("l_current_min"), -33.0);

    QSignalSpy updated(mc, &ConfigParams::updated);
    QMetaObject::invokeMethod(maxEditor->findChild<QObject *>(QStringLiteral("currentButton")), "clicked");
    // Set by the click itself, before the reply: it is what limits the coming update to this
    // parameter.
    QCOMPARE(mc->getUpdateOnly(), QStringLiteral("l_current_max"));
    QVERIFY(updated.wait(3000));
    // Cleared once the reply was used, or the next full read would also change this parameter
    // alone.
    QCOMPARE(mc->getUpdateOnly(), QString());
    const double controllerMax = mControllerMc.getParamDouble(QStringLiteral("l_current_max"));
    QCOMPARE(mc->getParamDouble(QStringLiteral("l_current_max")), controllerMax);
    QCOMPARE(mc->getParamDouble(QStringLiteral("l_current_min")), -33.0);
    // The set and the editors are checked apart: the maximum's editor must follow the reply, the
    // other must still show the edit.
    QCOMPARE(maxEditor->findChild<QObject *>(QStringLiteral("valueBox"))->property("realValue").toDouble(),
             controllerMax);
    QCOMPARE(minEditor->findChild<QObject *>(QStringLiteral("valueBox"))->property("realValue").toDouble(),
             -33.0);
}

void TestConfigPages::readEndsASingleRead()
{
    // "Read" after a "Current" whose reply never came reads every value.
    showPage(true);
    ConfigParams *mc = mSession->mcConfig();
    // Left by the test before; it is the value that a read limited to l_current_max would not
    // bring back.
    QCOMPARE(mc->getParamDouble(QStringLiteral("l_current_min")), -33.0);
    // Puts the set in the state of a "Current" still waiting for its reply, without sending
    // anything. "Read" has to clear this, or only l_current_max would be updated.
    mc->setUpdateOnly(QStringLiteral("l_current_max"));
    QSignalSpy updated(mc, &ConfigParams::updated);
    QMetaObject::invokeMethod(page(true)->findChild<QObject *>(QStringLiteral("readButton")), "clicked");
    QVERIFY(updated.wait(3000));
    QCOMPARE(mc->checkDifference(&mControllerMc), QStringList());

    // So does "Read Default Settings"; the simulated controller's defaults
    // are the values it started with.
    mc->updateParamDouble(QStringLiteral("l_current_min"), -33.0);
    mc->setUpdateOnly(QStringLiteral("l_current_max"));
    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    QMetaObject::invokeMethod(page(true), "readDefaultConfig");
    QCOMPARE(commandIds(sent), QList<int>{COMM_GET_MCCONF_DEFAULT});
    QVERIFY(updated.wait(3000));
    QCOMPARE(mc->checkDifference(&mControllerMc), QStringList());
    // The page says that they are defaults, not the controller's values.
    auto *note = page(true)->findChild<QQuickItem *>(QStringLiteral("readNote"));
    auto *noteText = page(true)->findChild<QQuickItem *>(QStringLiteral("readNoteText"));
    QVERIFY(note && noteText);
    QTRY_VERIFY(note->isVisible());
    QCOMPARE(
        noteText->property("text").toString(),
        QStringLiteral("The values shown are the defaults of %1.").arg(mSession->getLastFwRxParams().hw));
    // Shown once the page has come into view.
    const QRectF inside(QPointF(0, 0), QSizeF(window()->size()));
    // The whole note must lie inside the window, so one still sliding in with the page does not
    // pass.
    QTRY_VERIFY(inside.contains(AppWindowProbe::sceneRect(note)));
    // Theme and suffix go into the file name, so runs with different settings keep their images
    // side by side.
    const QString suffix = qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX");
    const QString theme = qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark"));
    QVERIFY(window()->grabWindow().save(
        QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/configpage-defaultsnote-%1%2.png").arg(theme, suffix)));
    // "Read" brings the controller's values back, and the note goes.
    QMetaObject::invokeMethod(page(true)->findChild<QObject *>(QStringLiteral("readButton")), "clicked");
    QTRY_VERIFY(!note->isVisible());
}

// Goes through the measurement's steps: the question, the terminal command after OK, and a new
// read once the waiting time is over.
void TestConfigPages::measureFocOffsets()
{
    showPage(true);
    QObject *p = page(true);
    auto *dialog = p->findChild<QObject *>(QStringLiteral("offsetsDialog"));
    auto *timer = p->findChild<QObject *>(QStringLiteral("offsetReadTimer"));
    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    QMetaObject::invokeMethod(p, "askMeasureFocOffsets");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Measure Offsets"));
    QVERIFY(!commandIds(sent).contains(COMM_TERMINAL_CMD)); // nothing before OK
    // Open while the window changes size, it follows: whole inside.
    const QSize before = window()->size();
    QString why;
    QVERIFY2(AppWindowProbe::dialogFollowsResizes(dialog, {QSize(850, 450), QSize(400, 800)}, &why),
             qPrintable(why));
    QTest::qWait(400); // the swipe view comes back to its page
    QVERIFY(window()->grabWindow().save(
        QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/configpage-offsets-resized-%1%2.png")
            .arg(qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark")),
                 qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX"))));
    // Back to the size from before, which the later tests and their screenshots start from.
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));

    // From here on only what accepting the dialog sends is counted.
    sent.clear();
    QMetaObject::invokeMethod(dialog, "accept");
    QCOMPARE(commandIds(sent).count(COMM_TERMINAL_CMD), 1);
    // The payload is the id byte followed by the bare text: 1 + 10 = 11 bytes, with no end mark.
    // The count checked above makes sure that indexOf() finds the command.
    QCOMPARE(sent.at(commandIds(sent).indexOf(COMM_TERMINAL_CMD)).first().toByteArray(),
             QByteArray(1, char(COMM_TERMINAL_CMD)) + "foc_dc_cal");
    QVERIFY(timer->property("running").toBool());
    // In milliseconds: the controller gets five seconds before its configuration is read.
    QCOMPARE(timer->property("interval").toInt(), 5000);

    // When the time is up the configuration is read again.
    QSignalSpy read(mSession->commands(), &Commands::mcConfigReadFromDevice);
    QMetaObject::invokeMethod(timer, "stop"); // its time is not to come again in a later test
    // Emitted by hand, which spares the test the five seconds.
    QMetaObject::invokeMethod(timer, "triggered");
    QCOMPARE(commandIds(sent).last(), int(COMM_GET_MCCONF));
    QVERIFY(read.wait(3000));
}

// "chosen" is what the page is given and "written" the path that must then exist; they differ
// where the page has to decode a URL or add the suffix.
void TestConfigPages::saveAndLoadValueFiles_data()
{
    QTest::addColumn<bool>("motor");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("loaded");
    const QString dir = mFiles.path();
    // Made beforehand, since opening a file for writing does not create its folders.
    QDir().mkpath(dir + "/a b/#c");
    // In the URL the # of the folder's name is escaped, as a bare one would begin the fragment and
    // cut the path short. The page must undo that and add the suffix: ".../conf" becomes
    // ".../conf.xml".
    QTest::newRow("motor url, blank and # in folders")
        << true << QUrl::fromLocalFile(dir + "/a b/#c/conf").toString() << dir + "/a b/#c/conf.xml"
        << "MCConfiguration"
        << "Mcconf Saved"
        << "Mcconf Loaded";
    // A plain path instead of a URL. Its ".XML" already counts as the suffix, so the name must not
    // become "X.XML.xml".
    QTest::newRow("motor capitals kept") << true << dir + "/X.XML" << dir + "/X.XML"
                                         << "MCConfiguration"
                                         << "Mcconf Saved"
                                         << "Mcconf Loaded";
    QTest::newRow("app") << false << QUrl::fromLocalFile(dir + "/app").toString() << dir + "/app.xml"
                         << "APPConfiguration"
                         << "Appconf Saved"
                         << "Appconf Loaded";
}

void TestConfigPages::saveAndLoadValueFiles()
{
    QFETCH(bool, motor);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QFETCH(QString, root);
    QFETCH(QString, saved);
    QFETCH(QString, loaded);
    showPage(motor);
    QObject *p = page(motor);
    // Collects the messages of the five calls below in their order: a save, a load, a save without
    // a name, a load of a missing file, and a load on the other page.
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);

    QVERIFY(call(p, "saveXmlFile", chosen).toBool());
    QCOMPARE(rootElement(written), root);
    QVERIFY(call(p, "loadXmlFile", QUrl::fromLocalFile(written).toString()).toBool());
    QVERIFY(!call(p, "saveXmlFile", QString()).toBool());
    // Announces the warning that the next call logs. The test also fails if the warning does not
    // come, so the line must stay directly before the call that causes it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not open .*missing.xml for reading$"));
    QVERIFY(!call(p, "loadXmlFile", mFiles.filePath("missing.xml")).toBool());
    // The other page's file has another root.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^tag <b>.*</b> not found$"));
    // Uses the other page without showing it, which works because tabsAppearOnConnection() has
    // loaded both.
    QVERIFY(!call(page(!motor), "loadXmlFile", written).toBool());

    const QString prefix = motor ? QStringLiteral("Mcconf") : QStringLiteral("Appconf");
    // The pages' own texts; the session also tells of every set it updated.
    QList<QList<QVariant>> pageStatus;
    for (const QList<QVariant> &args : std::as_const(status)) {
        const QString text = args.at(0).toString();
        if (text != QLatin1String("Motor config updated") && text != QLatin1String("App config updated"))
            pageStatus.append(args);
    }
    // One message for each call, none missing or doubled. The last one is the other page's refusal
    // of the file.
    QCOMPARE(pageStatus.size(), 5);
    QCOMPARE(pageStatus.at(0).at(0).toString(), saved);
    QCOMPARE(pageStatus.at(0).at(1).toBool(), true);
    QCOMPARE(pageStatus.at(1).at(0).toString(), loaded);
    QCOMPARE(pageStatus.at(2).at(0).toString(), prefix + " Save Failed");
    QCOMPARE(pageStatus.at(2).at(1).toBool(), false);
    QCOMPARE(pageStatus.at(3).at(0).toString(), prefix + " Load Failed");
    QCOMPARE(pageStatus.at(3).at(1).toBool(), false);
}

void TestConfigPages::loadedValueReachesEditorAndIsNotSent()
{
    showPage(true);
    QObject *p = page(true);
    select(p, QStringLiteral("Motor"), QStringLiteral("Current"));
    const QString path = mFiles.filePath("current.xml");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds a single parameter. It only has to bring a value that the editor can be seen
    // to take over.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MCConfiguration>\n"
               "    <ConfigVersion>4</ConfigVersion>\n    <l_current_max>33</l_current_max>\n"
               "</MCConfiguration>\n");
    file.close();

    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    QVERIFY(call(p, "loadXmlFile", QUrl::fromLocalFile(path).toString()).toBool());
    QCOMPARE(mSession->mcConfig()->getParamDouble(QStringLiteral("l_current_max")), 33.0);
    QObject *box =
        editorOf(p, QStringLiteral("l_current_max"))->findChild<QObject *>(QStringLiteral("valueBox"));
    // The editor shows two decimals, so the 33 of the file must read "33.00".
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("33.00"));
    // Time for anything sent with a delay to go out, as the checks below are about what does not
    // happen.
    QTest::qWait(100);
    QVERIFY(!commandIds(sent).contains(COMM_SET_MCCONF));
    QVERIFY(!commandIds(sent).contains(COMM_GET_MCCONF));
}

// A home without a documents folder (a fresh account, or one whose folders
// have other names): the dialogs start in the home folder, and what the save
// dialog proposes can be saved; once the folder exists they start there.
void TestConfigPages::valueFileDialogsStartInAFolderThatExists()
{
    showPage(true);
    QObject *p = page(true);
    auto *saveDialog = p->findChild<QObject *>(QStringLiteral("saveXmlDialog"));
    auto *loadDialog = p->findChild<QObject *>(QStringLiteral("loadXmlDialog"));
    QVERIFY(saveDialog && loadDialog);
    const QDir home = QDir::home();
    const QString documents = home.filePath(QStringLiteral("Documents"));
    // QDir::home() is the home that the process sees, and its documents folder goes with all its
    // contents, so the test needs a home of its own. A folder that is already missing counts as
    // removed.
    QVERIFY(QDir(documents).removeRecursively());

    const auto folderOf = [](QObject *dialog) { return dialog->property("currentFolder").toUrl(); };
    // Waits until the dialog is really gone, so the next menu entry opens it afresh.
    const auto close = [](QObject *dialog) {
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!dialog->property("visible").toBool());
    };
    triggerMenuEntry(p, QStringLiteral("Save XML"));
    QTRY_VERIFY(saveDialog->property("visible").toBool());
    QCOMPARE(folderOf(saveDialog), QUrl::fromLocalFile(home.path()));
    const QString proposed = saveDialog->property("selectedFile").toUrl().toString();
    QCOMPARE(proposed, QUrl::fromLocalFile(home.filePath(QStringLiteral("motor_config.xml"))).toString());
    close(saveDialog);
    // Saves under exactly the URL that the dialog proposed, which shows that the proposal can be
    // written as it stands.
    QVERIFY(call(p, "saveXmlFile", proposed).toBool());
    QCOMPARE(rootElement(home.filePath(QStringLiteral("motor_config.xml"))),
             QStringLiteral("MCConfiguration"));
    triggerMenuEntry(p, QStringLiteral("Load XML"));
    QCOMPARE(folderOf(loadDialog), QUrl::fromLocalFile(home.path()));
    close(loadDialog);

    // The folder appears while the page is loaded. The dialogs must find it at their next opening,
    // so the start folder cannot be one worked out once when the page was made.
    QVERIFY(home.mkpath(documents));
    triggerMenuEntry(p, QStringLiteral("Save XML"));
    QCOMPARE(folderOf(saveDialog), QUrl::fromLocalFile(documents));
    close(saveDialog);
    triggerMenuEntry(p, QStringLiteral("Load XML"));
    QCOMPARE(folderOf(loadDialog), QUrl::fromLocalFile(documents));
    close(loadDialog);
}

void TestConfigPages::saveDialogAtEachWindowSize_data()
{
    // The rows are shared with the other tests by window size; they fill the column "size" that
    // the test fetches.
    AppWindowProbe::addWindowSizeRows();
}

// The save dialog as "Save XML" opens it, at each window shape: inside the
// window, with the proposed name and its Save and Cancel buttons whole; a
// screenshot of each.
void TestConfigPages::saveDialogAtEachWindowSize()
{
    QFETCH(QSize, size);
    QQuickWindow *w = window();
    const QSize before = w->size();
    // Resized before the dialog opens, so it is laid out for this size from the start.
    QVERIFY(AppWindowProbe::resizeWindow(w, size));
    showPage(true);
    QObject *p = page(true);
    auto *dialog = p->findChild<QObject *>(QStringLiteral("saveXmlDialog"));
    triggerMenuEntry(p, QStringLiteral("Save XML"));
    QTRY_VERIFY(dialog->property("visible").toBool());
    QTest::qWait(300); // the dialog's opening transition
    w->grabWindow();   // lays the dialog out for the size

    const QRectF shown(QPointF(0, 0), QSizeF(size));
    QQuickItem *root = w->contentItem();
    QCOMPARE(AppWindowProbe::shownTexts(root, "fileNameTextField"),
             QStringList{QStringLiteral("motor_config.xml")});
    QStringList buttons;
    // Only buttons lying wholly inside the window are collected; one cut off at the edge is
    // missing from the list and fails the check below.
    for (QQuickItem *button : AppWindowProbe::shownButtons(root)) {
        if (shown.contains(AppWindowProbe::sceneRect(button)))
            buttons << button->property("text").toString();
    }
    QVERIFY2(buttons.contains(QStringLiteral("Save")) && buttons.contains(QStringLiteral("Cancel")),
             qPrintable(buttons.join(QLatin1String(", "))));
    const QString theme = qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark"));
    const QString path = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/configpage-savexml-%1-%2.png")
                             .arg(AppWindowProbe::sizeName(size), theme);
    QVERIFY(w->grabWindow().save(path));

    QMetaObject::invokeMethod(dialog, "reject");
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // Each row puts the old size back, so the next row and the next test begin alike.
    QVERIFY(AppWindowProbe::resizeWindow(w, before));
}

void TestConfigPages::screenshots()
{
    QQuickWindow *w = window();
    const QSize before = w->size();
    // One image to take: the page, the group and tab on it, the window size and the file name.
    struct Shot
    {
        bool motor;
        QString group;
        QString tab;
        QSize size;
        QString file;
    };
    // Both pages at the size the window already has, and the motor page once more in a wide
    // window.
    const QList<Shot> shots{
        {true, "General", "Sensors", before, "configpage-motor.png"},
        {false, "PPM", "General", before, "configpage-app.png"},
        {true, "FOC", "Offsets", QSize(1100, 700), "configpage-motor-wide.png"},
    };
    for (const Shot &shot : shots) {
        w->resize(shot.size);
        // Through the other page, so the swipe settles at the new size.
        showPage(!shot.motor);
        QTest::qWait(400);
        showPage(shot.motor);
        select(page(shot.motor), shot.group, shot.tab);
        QTest::qWait(600); // the swipe, the layout and a few frames
        const QImage image = w->grabWindow();
        QVERIFY(!image.isNull());
        const QString path = QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + shot.file;
        QVERIFY(image.save(path));
    }
    w->resize(before);
}

void TestConfigPages::framesKeepFromTheEdges_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// The editors' frames, the selectors and the buttons keep the same room
// from the window's edges at each size, in one column and in two (they sat
// 3 px from them, nearer than the selectors).
void TestConfigPages::framesKeepFromTheEdges()
{
    QFETCH(QSize, size);
    QQuickWindow *w = window();
    const QSize before = w->size();
    QVERIFY(AppWindowProbe::resizeWindow(w, size));
    showPage(true);
    QObject *p = page(true);
    select(p, QStringLiteral("Motor"), QStringLiteral("Current"));
    // The swipe view back at rest on the page.
    QTRY_COMPARE(AppWindowProbe::sceneRect(qobject_cast<QQuickItem *>(p)).left(), 0.0);
    w->grabWindow(); // laid out for the size
    // The page's own margin, so the frames are measured against the value the page lays itself out
    // with; the next line pins it to 8.
    const double edge = p->property("edge").toDouble();
    QCOMPARE(edge, 8.0);
    QList<QQuickItem *> boxes;
    const QVariantList editors =
        p->property("editorList").value<QObject *>()->property("editorsVisible").toList();
    for (const QVariant &v : editors) {
        auto *editor = v.value<QQuickItem *>();
        // Headings and the note have no paramName and are left out.
        if (editor->property("paramName").isValid() && !editor->childItems().isEmpty())
            boxes << editor->childItems().first(); // its frame
    }
    // Makes sure that real editors are measured; with an empty list the selectors and buttons
    // alone could satisfy the checks.
    QVERIFY(boxes.size() > 2);
    for (const char *name : {"groupBox", "tabBox", "writeButton", "menuButton"})
        boxes << p->findChild<QQuickItem *>(QLatin1String(name));
    // Start values from the opposite sides, so the first box replaces both.
    double left = size.width();
    double right = 0;
    for (QQuickItem *box : std::as_const(boxes)) {
        const QRectF at = AppWindowProbe::sceneRect(box);
        // Only the outermost edges count, which lets the same check serve one column and two. At a
        // width of 400 with a margin of 8, left must be 8 and right 392.
        left = std::min(left, at.left());
        right = std::max(right, at.right());
    }
    QCOMPARE(left, edge);
    QCOMPARE(size.width() - right, edge);
    QVERIFY(AppWindowProbe::resizeWindow(w, before));
}

void TestConfigPages::writeCheckNamesTruncatedParameters()
{
    // A board that keeps neither of two values it is given.
    FakeBoard board;
    QVERIFY(board.listen());
    ConfigParams *mc = mSession->mcConfig();
    // Shared between the two handlers below. Each keeps a copy of the pointer, so the values live
    // as long as the board holds the handlers.
    auto held = std::make_shared<ConfigParams>();
    *held = *mc;
    const QStringList truncated{"l_current_max", "l_in_current_max"};
    board.board().respond(COMM_SET_MCCONF, [held, truncated](const QByteArray &request) {
        // The first byte is the command id, which the configuration's decoder must not see.
        VByteArray vb(request.mid(1));
        held->deSerialize(vb);
        // Keeps half of what was sent: 60 would come back as 30. The other parameters are kept as
        // given, so just these two may be named.
        for (const QString &name : truncated)
            held->updateParamDouble(name, held->getParamDouble(name) / 2);
        // An empty reply: this board does not acknowledge the write. The check works from the
        // values read back afterwards.
        return FakeBoard::Reply{};
    });
    board.board().respond(COMM_GET_MCCONF, [held](const QByteArray &) {
        VByteArray vb;
        vb.vbAppendUint8(COMM_GET_MCCONF);
        held->serialize(vb);
        return FakeBoard::Reply{{vb}};
    });
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    // Both conditions are needed: the simulated controller was connected until now, so fwRx()
    // alone could still speak of that link.
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx() && board.isConnected(), 5000);

    showPage(true);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QMetaObject::invokeMethod(page(true)->findChild<QObject *>(QStringLiteral("writeButton")), "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(dialogs.size() >= 1, 3000);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Parameters truncated"));
    // The last argument tells success from failure; here it must be false.
    QCOMPARE(dialogs.first().at(2).toBool(), false);
    // The user reads the long names, one to a line and each line ended, not the names used in the
    // code.
    QCOMPARE(
        dialogs.first().at(1).toString(),
        QStringLiteral("The following parameters were truncated or not updated. That can happen because "
                       "they were set outside their allowed limits or because the write failed. In case the "
                       "write failed you can try writing them again:\n") +
            mc->getLongName(truncated.at(0)) + "\n" + mc->getLongName(truncated.at(1)) + "\n");
    // The dialog that the window opened for the message. It has to be closed, or it would lie over
    // the pages in the tests that follow.
    QObject *shown = find(QStringLiteral("messageDialog"));
    QVERIFY(shown);
    QMetaObject::invokeMethod(shown, "close");
    QTRY_VERIFY(!shown->property("visible").toBool());
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->property("portConnected").toBool());
}

void TestConfigPages::connectBoard(FakeBoard &board, int silentId)
{
    QVERIFY(board.listen());
    // The configurations are handed to the board without a command id in front.
    VByteArray mc;
    mSession->mcConfig()->serialize(mc);
    VByteArray app;
    mSession->appConfig()->serialize(app);
    board.board().holdConfigs(mc, app);
    // Comes after holdConfigs(), because holding configurations is also what makes a silent board
    // answer again; unansweredReadIsSaid() uses that later.
    if (silentId >= 0)
        board.board().silence(silentId);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx() && board.isConnected(), 5000);
}

// A controller that does not answer the motor configuration's read: the
// page says that the values it shows (the parameter files' defaults here)
// were not read from it, "Read" says that no answer came once its time is
// up, and the note goes once the values are read. The app configuration
// was read. A screenshot of the note at each window size.
void TestConfigPages::unansweredReadIsSaid()
{
    FakeBoard board;
    connectBoard(board, COMM_GET_MCCONF);
    // A failing check returns from the test at once, and the guard then still ends the link for
    // the next test. It is declared after the board, so it runs before the board is destroyed.
    auto disconnect = qScopeGuard([this] { mSession->disconnectPort(); });
    const QString name = board.board().firmware.hw;
    showPage(false);
    auto *appNote = page(false)->findChild<QQuickItem *>(QStringLiteral("readNote"));
    QVERIFY(appNote);
    // The counterpart: the app configuration was answered, so its page must drop the note, after a
    // moment at most.
    QTRY_VERIFY(!appNote->isVisible());

    showPage(true);
    QObject *p = page(true);
    auto *note = p->findChild<QQuickItem *>(QStringLiteral("readNote"));
    auto *noteText = p->findChild<QQuickItem *>(QStringLiteral("readNoteText"));
    QVERIFY(note && noteText);
    QVERIFY(note->isVisible());
    QCOMPARE(noteText->property("text").toString(),
             QStringLiteral("The values shown were not read from %1.").arg(name));

    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    QMetaObject::invokeMethod(p->findChild<QObject *>(QStringLiteral("readButton")), "clicked");
    QCOMPARE(noteText->property("text").toString(), QStringLiteral("Reading from %1…").arg(name));
    auto *limit = mSession->configReads()->findChild<QTimer *>(QStringLiteral("motorReadTimer"));
    QVERIFY(limit && limit->isActive());
    // Ends the waiting time by hand. With a direct connection the handlers have run by the next
    // line, so the text can be checked without waiting.
    QMetaObject::invokeMethod(limit, "timeout", Qt::DirectConnection);
    const QString noAnswer = QStringLiteral("No answer from %1").arg(name);
    QCOMPARE(noteText->property("text").toString(),
             noAnswer + QStringLiteral(". The values shown were not read from it."));
    // Told once, as a failure. Asking again or a second message for the same read would show here.
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first(), (QList<QVariant>{noAnswer, false}));

    // Whole inside the window at each size, above the editors.
    QQuickWindow *w = window();
    const QSize before = w->size();
    const QString theme = qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark"));
    // Two upright shapes and a flat one; the narrow one leaves the least width for the text, the
    // flat one the least height.
    for (const QSize size : {QSize(400, 800), QSize(500, 850), QSize(850, 450)}) {
        QVERIFY(AppWindowProbe::resizeWindow(w, size));
        // Once the swipe view has come back to its page.
        QTRY_VERIFY2(
            (w->grabWindow(), QRectF(QPointF(0, 0), QSizeF(size)).contains(AppWindowProbe::sceneRect(note))),
            qPrintable(AppWindowProbe::sizeName(size)));
        // The text may wrap, but its full height must fit into the note, or lines would be cut
        // off.
        QVERIFY(noteText->property("lineCount").toInt() >= 1 &&
                noteText->property("contentHeight").toReal() <= note->height());
        const QString suffix = qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX");
        QVERIFY(
            w->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/configpage-readnote-%1-%2%3.png")
                                     .arg(AppWindowProbe::sizeName(size), theme, suffix)));
    }
    QVERIFY(AppWindowProbe::resizeWindow(w, before));

    // The controller answers now.
    board.board().holdConfigs(board.board().configs->mc, board.board().configs->app);
    QSignalSpy read(mSession->commands(), &Commands::mcConfigReadFromDevice);
    QMetaObject::invokeMethod(p->findChild<QObject *>(QStringLiteral("readButton")), "clicked");
    QVERIFY(read.wait(3000));
    QVERIFY(!note->isVisible());
    // A timer left running would report a missing answer although the values have come.
    QVERIFY(!limit->isActive());
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->property("portConnected").toBool());
}

// A controller that acknowledges a configuration write nobody sent (another
// tool on the bridge, its own script): nothing tells the user of a write.
void TestConfigPages::acknowledgementOfNoWriteSaysNothing()
{
    FakeBoard board;
    connectBoard(board);
    auto disconnect = qScopeGuard([this] { mSession->disconnectPort(); });
    showPage(true);
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    QSignalSpy acknowledged(mSession->commands(), &Commands::ackReceived);
    QSignalSpy decoded(mSession->commands(), &Commands::appConfigFromDevice);
    // A payload of just the id byte, which is what an acknowledgement of a write looks like.
    board.sendPayload(QByteArray(1, char(COMM_SET_MCCONF)));
    board.sendPayload(QByteArray(1, char(COMM_SET_APPCONF)));
    // Decoded: the reply to a read sent after them has come.
    mSession->commands()->getAppConf();
    QVERIFY(decoded.wait(3000));
    QCOMPARE(acknowledged.size(), 0);
    for (const QList<QVariant> &args : std::as_const(status))
        QVERIFY2(!args.first().toString().contains(QStringLiteral("write OK")),
                 qPrintable(args.first().toString()));
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->property("portConnected").toBool());
}

void TestConfigPages::measureWithoutLinkSendsNothing()
{
    // Left disconnected by the board tests; with a link the question would open instead.
    QVERIFY(!mSession->isPortConnected());
    // The page outlives the link, so it is taken directly, without going through its tab.
    QObject *p = page(true);
    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    QMetaObject::invokeMethod(p, "askMeasureFocOffsets");
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Measure FOC Offsets"));
    QCOMPARE(dialogs.first().at(1).toString(), QStringLiteral("Not Connected"));
    QCOMPARE(dialogs.first().at(2).toBool(), false);
    // The refusal replaces the question: the dialog stays closed and no command goes out.
    QVERIFY(!p->findChild<QObject *>(QStringLiteral("offsetsDialog"))->property("opened").toBool());
    QCOMPARE(sent.size(), 0);
}

void TestConfigPages::configurationsWaitForTheFirmwareReply()
{
    // A board that has not said yet what it is: the session's record is a
    // fresh one (as after the last board, a motor controller's), which
    // reads as a motor controller.
    FakeBoard board;
    QVERIFY(board.listen());
    // Set before connecting, so the session cannot get the answer in between.
    board.board().silence(COMM_GET_FW_VERSION);
    QVERIFY(!mSession->isPortConnected());
    // The trap of this test: the record already says motor controller before the board has said
    // anything, so the type alone must not start the reads.
    QCOMPARE(mSession->getLastFwRxParams().hwType, HW_TYPE_RUXO);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    // Waits for the link only; the firmware reply never comes from this board.
    QTRY_VERIFY_WITH_TIMEOUT(mSession->isPortConnected() && board.isConnected(), 5000);
    QVERIFY(!mSession->fwRx());

    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    // Fires the timer that asks for the configurations at once, instead of waiting for it.
    QMetaObject::invokeMethod(find(QStringLiteral("configurationTimer")), "triggered");
    // Kept before disconnecting, and checked only after it. A failed check then does not leave a
    // link behind for the next test, which has to start without one.
    const QList<int> ids = commandIds(sent);
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->isPortConnected());
    QVERIFY(!ids.contains(COMM_GET_MCCONF));
    QVERIFY(!ids.contains(COMM_GET_APPCONF));
}

void TestConfigPages::cleanupTestCase()
{
    // Still inside the test run, so the window and its engine go while the application object
    // exists.
    delete mUi;
    mUi = nullptr;
}

// Supplies the program's main for this class. The moc file is included below because a class with
// Q_OBJECT is declared in this source file and not in a header.
BRINDLOW_APP_TEST_MAIN(TestConfigPages, "tst_configpages")

#include "tst_configpages.moc"
