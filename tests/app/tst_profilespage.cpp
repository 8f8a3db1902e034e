// The Profiles tab in the running full interface: its place among the tabs,
// adding, editing, cancelling, ordering and deleting profiles through the
// cards and the dialog, the in-use mark, the payloads of "Use until reboot"
// and "Use permanently", the units of the cards, a screenshot with three
// profiles in the build folder, and the cards a new session in the same home
// shows.

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/limitprofiles.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>

namespace {

// QML's own warnings about the profile page, its cards and its dialog.
bool fromPages(const QString &msg)
{
    // Matches main.qml and names that begin with Profile. The pattern is built once and is
    // anchored at the start, so the line number and text after the file name do not matter.
    static const QRegularExpression pages(QStringLiteral("^qrc:/mobile/(Profile|main)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

// Builds a profile from two figures. The reverse speed is half the forward one: 10 m/s gives -5
// m/s. The duty limits are left as defaultProfile() sets them.
MCCONF_TEMP profile(const QString &name, double speedMax, double wattMax)
{
    MCCONF_TEMP p = LimitProfiles::defaultProfile();
    p.name = name;
    p.erpm_or_speed_max = speedMax;
    p.erpm_or_speed_min = -speedMax / 2;
    p.current_max_scale = 0.8;
    p.current_min_scale = 0.6;
    p.watt_max = wattMax;
    // Below noPowerLimitAbove the braking power is half the maximum, as in 3000 W giving -1500 W.
    // From that threshold up there is no power limit, and the minimum becomes the full -1500000 W
    // instead of a half.
    p.watt_min = wattMax < LimitProfiles::noPowerLimitAbove ? -wattMax / 2 : -1500000.0;
    return p;
}

// Keeps the list's order, which the ordering tests compare.
QStringList names(const QVariantList &list)
{
    QStringList result;
    for (const QVariant &v : list)
        result.append(v.value<MCCONF_TEMP>().name);
    return result;
}

// The stored profiles as the settings file holds them: the "[profiles]"
// section. Other parts of the window write their own keys meanwhile.
QByteArray settingsFile()
{
    // Reads the file's bytes and not QSettings values, so a comparison also notices a rewrite that
    // changes the text. An unreadable file and a missing section both give an empty array, so
    // callers check that the first reading is not empty.
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray all = file.readAll();
    const qsizetype start = all.indexOf("[profiles]\n");
    if (start < 0)
        return QByteArray();
    // The section ends at the next line that starts with "[". Without one it runs to the end of
    // the file, which mid() takes from a length of -1.
    const qsizetype end = all.indexOf("\n[", start);
    return all.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

class TestProfilesPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slots in this order, and some rely on it: the tab test expects a home
    // without profiles, and removeAll() uses the cards left by the test before it.
    void initTestCase();
    void init() { QmlWarnings::recorded().clear(); }
    // The filter lets through messages about the profile files and main.qml, so a binding loop
    // there fails the test that caused it.
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void tabFollowsRtData();
    void addProfileReadsRunningLimitsAndStores();
    void cancelChangesAndStoresNothing();
    void editKeepsWhatTheUserDidNotTouch();
    void powerLimitFollowsTheUsersToggle();
    void orderAndDelete();
    void useUntilRebootSendsAndMarks();
    void usePermanentlyAsksThenStores();
    void cardsFollowUnits();
    void screenshot();
    void newSessionShowsTheSameCards();
    void removeAll();
    void cleanupTestCase();

private:
    // The last root object loaded by the engine, or null if there is none.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Looks below the whole window, so it suits names that occur once. Buttons that every card
    // repeats are looked up through click() with the card as parent.
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    // Null until the tab has been loaded, so tests call showPage() first.
    QObject *page() const { return find(QStringLiteral("profilesPage")); }
    QStringList tabTitles() const;
    void showPage();
    QList<QQuickItem *> cards() const;
    void click(QObject *parent, const QString &button);
    void setProfiles(const QList<MCCONF_TEMP> &profiles);
    // Sets a box as the user would and tells the dialog so.
    void userSets(QObject *box, double realValue);

    // Replaced by newSessionShowsTheSameCards(). Pointers into the old window, its page and its
    // cards are dead after that.
    QmlUi *mUi = nullptr;
    // Belongs to the running interface and has to be fetched again when mUi is replaced.
    RuxoInterface *mSession = nullptr;
};

void TestProfilesPage::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The tab bar's buttons come once the window's first frame is shown.
    QTRY_VERIFY(!tabTitles().isEmpty());
    // Installed after the window is shown, so start-up messages are not recorded.
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    QVERIFY(mSession);
    // Speeds are expected in km/h unless a test switches the units; those that do switch back.
    mSession->preferences()->setUseImperialUnits(false);
}

QStringList TestProfilesPage::tabTitles() const
{
    QObject *tabBar = find(QStringLiteral("tabBar"));
    QStringList titles;
    for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
        QQuickItem *tab = nullptr;
        // The tab bar's QML method is called by name and fills in tab directly, since both live in
        // this thread.
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        titles.append(tab->property("text").toString());
    }
    return titles;
}

void TestProfilesPage::showPage()
{
    // Finds the tab by its title and not by a fixed number, so the helper does not depend on the
    // tabs in front of it.
    QTRY_VERIFY(tabTitles().contains(QStringLiteral("Profiles")));
    const int at = int(tabTitles().indexOf(QStringLiteral("Profiles")));
    find(QStringLiteral("tabBar"))->setProperty("currentIndex", at);
    // Loaded asynchronously: complete once its slot holds it.
    QTRY_VERIFY(page() && qobject_cast<QQuickItem *>(page())->parentItem() &&
                qobject_cast<QQuickItem *>(page())->parentItem()->property("item").value<QObject *>() ==
                    page());
}

QList<QQuickItem *> TestProfilesPage::cards() const
{
    // Cards of a list that changed go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Collected after the pending deletions have run, so no card of an earlier list is counted.
    QList<QQuickItem *> result;
    auto *grid = page()->findChild<QQuickItem *>(QStringLiteral("cardGrid"));
    // The grid's children may include items that are not cards, such as the element that creates
    // them, hence the test of the name.
    for (QQuickItem *item : grid->childItems()) {
        if (item->objectName() == QLatin1String("profileCard"))
            result.append(item);
    }
    // The order of child items need not be that of the profiles. Sorting by "index" makes
    // cards().at(1) the card of profile 1. The pointers hold until the list changes, which is why
    // tests call cards() again after each action.
    std::sort(result.begin(), result.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return result;
}

// Searches below the given parent, because every card has buttons of the same names.
void TestProfilesPage::click(QObject *parent, const QString &button)
{
    QObject *b = parent->findChild<QObject *>(button);
    QVERIFY2(b, qPrintable(button));
    QVERIFY(QMetaObject::invokeMethod(b, "clicked"));
}

// Replaces whatever earlier tests left, then stores it, so that both the session and the settings
// file start from a known list. The last check shows that the page has followed.
void TestProfilesPage::setProfiles(const QList<MCCONF_TEMP> &profiles)
{
    mSession->limitProfiles()->clearProfiles();
    for (const MCCONF_TEMP &p : profiles)
        mSession->limitProfiles()->addProfile(QVariant::fromValue(p));
    mSession->storeSettings();
    QCOMPARE(cards().size(), profiles.size());
}

void TestProfilesPage::userSets(QObject *box, double realValue)
{
    // The value goes in before the signal, since the handler reads it from the box. Setting the
    // property alone does not count as an edit: a control emits "valueModified" for user input,
    // not for changes from code.
    box->setProperty("realValue", realValue);
    QVERIFY(QMetaObject::invokeMethod(box, "valueModified"));
}

void TestProfilesPage::tabFollowsRtData()
{
    const QStringList titles = tabTitles();
    // Start, RT Data, BMS, Profiles.
    QCOMPARE(titles.indexOf(QStringLiteral("BMS")), titles.indexOf(QStringLiteral("RT Data")) + 1);
    QCOMPARE(titles.indexOf(QStringLiteral("Profiles")), titles.indexOf(QStringLiteral("BMS")) + 1);
    showPage();
    // Holds because no earlier test has added a profile.
    QCOMPARE(cards().size(), 0);
    // An empty page says how to add a profile.
    auto *empty = page()->findChild<QQuickItem *>(QStringLiteral("noProfilesText"));
    QVERIFY(empty && empty->isVisible());
    QVERIFY(empty->property("text").toString().contains(QStringLiteral("Add Profile")));
    // Seen with the connect screen slid away, as after a first connection.
    auto *connectScreen = qobject_cast<QQuickItem *>(find(QStringLiteral("connectScreen")));
    connectScreen->setProperty("opened", false);
    // The screen stays visible while it slides, so the wait covers the whole animation before the
    // picture is taken.
    QTRY_VERIFY(!connectScreen->isVisible());
    QTest::qWait(300); // the swipe to the page and the frames after it
    QVERIFY(window()->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/profiles-empty.png")));
    // Put back as the other tests found it at the start.
    connectScreen->setProperty("opened", true);
}

void TestProfilesPage::addProfileReadsRunningLimitsAndStores()
{
    showPage();
    ConfigParams *mc = mSession->mcConfig();
    // These figures make 10 m/s: 14 poles are 7 pole pairs, 2673.803 / 7 is about 381.97 turns per
    // minute or 6.366 per second, and times the wheel's circumference of 1.5708 m that is 10.0
    // m/s, shown as 36.0 km/h.
    mc->updateParamInt(QStringLiteral("si_motor_poles"), 14);
    mc->updateParamDouble(QStringLiteral("si_gear_ratio"), 1.0);
    mc->updateParamDouble(QStringLiteral("si_wheel_diameter"), 0.5);
    mc->updateParamDouble(QStringLiteral("l_max_erpm"), 2673.803);
    mc->updateParamDouble(QStringLiteral("l_min_erpm"), -1336.9);
    mc->updateParamDouble(QStringLiteral("l_current_max_scale"), 0.75);
    mc->updateParamDouble(QStringLiteral("l_watt_max"), 3000.0);

    // The editor for new profiles is a separate object from "editEditor", which the cards' edit
    // buttons open.
    QObject *editor = page()->findChild<QObject *>(QStringLiteral("addEditor"));
    click(page(), QStringLiteral("addProfileButton"));
    QTRY_VERIFY(editor->property("opened").toBool());
    QCOMPARE(editor->property("profileName").toString(), QStringLiteral("New profile"));
    QObject *forward = editor->findChild<QObject *>(QStringLiteral("forwardBox"));
    QCOMPARE(forward->property("displayText").toString(), QStringLiteral("36.0"));
    // The scale 0.75 is shown in percent.
    QCOMPARE(editor->findChild<QObject *>(QStringLiteral("accelBox"))->property("realValue").toDouble(),
             75.0);
    // 3000 W is a real limit, so the box is ticked without the user touching it.
    QVERIFY(editor->findChild<QObject *>(QStringLiteral("powerCheck"))->property("checked").toBool());
    QCOMPARE(editor->findChild<QObject *>(QStringLiteral("powerMaxBox"))->property("realValue").toDouble(),
             3000.0);

    QObject *nameField = editor->findChild<QObject *>(QStringLiteral("nameField"));
    nameField->setProperty("text", QStringLiteral("Commute"));
    // Text set from code does not emit "textEdited", so the dialog has to be told or it would keep
    // "New profile".
    QVERIFY(QMetaObject::invokeMethod(nameField, "textEdited"));
    // Created after the editor has opened, so the single signal counted belongs to Ok.
    QSignalSpy updated(mSession, &RuxoInterface::profilesUpdated);
    click(editor, QStringLiteral("okButton"));
    QTRY_VERIFY(!editor->property("opened").toBool());
    QCOMPARE(updated.size(), 1);

    QCOMPARE(cards().size(), 1);
    QCOMPARE(cards().first()->property("name").toString(), QStringLiteral("Commute"));
    // The profile was read from the running limits and therefore matches them at once.
    QVERIFY(cards().first()->property("inUse").toBool());
    // Stored: a new session in the same home reads it.
    RuxoInterface next;
    QCOMPARE(names(next.limitProfiles()->getProfiles()), QStringList{QStringLiteral("Commute")});
    const MCCONF_TEMP stored = next.limitProfiles()->getProfile(0);
    // The ERPM figure above is rounded, so the speed is close to 10 but not exactly 10.
    QVERIFY(std::abs(stored.erpm_or_speed_max - 10.0) < 1e-5);
    QCOMPARE(stored.current_max_scale, 0.75);
    QCOMPARE(stored.watt_max, 3000.0);
    // No duty value was entered: the stored limit comes from the motor configuration.
    QCOMPARE(stored.duty_max, mc->getParamDouble(QStringLiteral("l_max_duty")));
}

void TestProfilesPage::cancelChangesAndStoresNothing()
{
    showPage();
    setProfiles({profile(QStringLiteral("Eco"), 5.0, 1500000.0)});
    const QByteArray before = settingsFile();
    // settingsFile() gives an empty array on failure, and two empty readings would compare equal.
    QVERIFY(!before.isEmpty());

    QObject *editor = page()->findChild<QObject *>(QStringLiteral("editEditor"));
    click(cards().first(), QStringLiteral("editButton"));
    QTRY_VERIFY(editor->property("opened").toBool());
    // Edits made before Cancel must stay in the editor and reach neither the session nor the file.
    userSets(editor->findChild<QObject *>(QStringLiteral("accelBox")), 20.0);
    userSets(editor->findChild<QObject *>(QStringLiteral("forwardBox")), 99.0);
    // Created after setProfiles(), whose own changes would otherwise be counted.
    QSignalSpy updated(mSession, &RuxoInterface::profilesUpdated);
    click(editor, QStringLiteral("cancelButton"));
    QTRY_VERIFY(!editor->property("opened").toBool());

    QCOMPARE(updated.size(), 0);
    QCOMPARE(mSession->limitProfiles()->getProfile(0), profile(QStringLiteral("Eco"), 5.0, 1500000.0));
    QCOMPARE(settingsFile(), before);

    // Ok after the same edits takes them.
    click(cards().first(), QStringLiteral("editButton"));
    QTRY_VERIFY(editor->property("opened").toBool());
    userSets(editor->findChild<QObject *>(QStringLiteral("accelBox")), 20.0);
    userSets(editor->findChild<QObject *>(QStringLiteral("forwardBox")), 99.0);
    click(editor, QStringLiteral("okButton"));
    // The same spy saw nothing for Cancel, so this one signal is due to Ok.
    QCOMPARE(updated.size(), 1);
    // The box holds percent and the profile a factor, so 20 becomes 0.2. Speed is kept in m/s: 99
    // km/h / 3.6 = 27.5.
    QCOMPARE(mSession->limitProfiles()->getProfile(0).current_max_scale, 0.2);
    QVERIFY(std::abs(mSession->limitProfiles()->getProfile(0).erpm_or_speed_max - 99.0 / 3.6) < 1e-9);
    QVERIFY(settingsFile() != before);
}

void TestProfilesPage::editKeepsWhatTheUserDidNotTouch()
{
    showPage();
    // Values no box shows exactly, and a power limit of 3000 W.
    MCCONF_TEMP odd = profile(QStringLiteral("Odd"), 10.04, 3000.0);
    odd.current_max_scale = 0.333;
    odd.duty_min = mSession->mcConfig()->getParamDouble(QStringLiteral("l_min_duty"));
    odd.duty_max = mSession->mcConfig()->getParamDouble(QStringLiteral("l_max_duty"));
    setProfiles({odd});

    QObject *editor = page()->findChild<QObject *>(QStringLiteral("editEditor"));
    click(cards().first(), QStringLiteral("editButton"));
    QTRY_VERIFY(editor->property("opened").toBool());
    QVERIFY(editor->findChild<QObject *>(QStringLiteral("powerCheck"))->property("checked").toBool());
    QCOMPARE(editor->findChild<QObject *>(QStringLiteral("powerMaxBox"))->property("realValue").toDouble(),
             3000.0);
    QCOMPARE(editor->findChild<QObject *>(QStringLiteral("forwardBox"))->property("displayText").toString(),
             QStringLiteral("36.1"));
    // Switching units refreshes the boxes and writes nothing back.
    mSession->preferences()->setUseImperialUnits(true);
    QCOMPARE(editor->findChild<QObject *>(QStringLiteral("forwardBox"))->property("displayText").toString(),
             QStringLiteral("22.5"));
    mSession->preferences()->setUseImperialUnits(false);
    click(editor, QStringLiteral("okButton"));
    // The whole profile has to equal the original, so an untouched box may not leave its rounded
    // value behind.
    QCOMPARE(mSession->limitProfiles()->getProfile(0), odd);
}

void TestProfilesPage::powerLimitFollowsTheUsersToggle()
{
    showPage();
    // 1500000 W stands for no power limit, so the editor opens with the box unticked.
    setProfiles({profile(QStringLiteral("Free"), 8.0, 1500000.0)});
    QObject *editor = page()->findChild<QObject *>(QStringLiteral("editEditor"));
    click(cards().first(), QStringLiteral("editButton"));
    QTRY_VERIFY(editor->property("opened").toBool());
    QObject *check = editor->findChild<QObject *>(QStringLiteral("powerCheck"));
    QVERIFY(!check->property("checked").toBool());
    // The user's tick is the state change plus "toggled"; the signal is what lets the dialog fill
    // in starting limits of 5000 W and -5000 W.
    check->setProperty("checked", true);
    QVERIFY(QMetaObject::invokeMethod(check, "toggled"));
    QCOMPARE(editor->findChild<QObject *>(QStringLiteral("powerMaxBox"))->property("realValue").toDouble(),
             5000.0);
    QCOMPARE(editor->findChild<QObject *>(QStringLiteral("powerMinBox"))->property("realValue").toDouble(),
             -5000.0);
    click(editor, QStringLiteral("okButton"));
    QCOMPARE(mSession->limitProfiles()->getProfile(0).watt_max, 5000.0);
    QCOMPARE(mSession->limitProfiles()->getProfile(0).watt_min, -5000.0);
    // With a power limit the card's text has five line breaks against three without, which is
    // checked again after the limit is removed.
    QCOMPARE(cards().first()->property("limitsText").toString().count(u'\n'), 5);

    click(cards().first(), QStringLiteral("editButton"));
    QTRY_VERIFY(editor->property("opened").toBool());
    check->setProperty("checked", false);
    QVERIFY(QMetaObject::invokeMethod(check, "toggled"));
    click(editor, QStringLiteral("okButton"));
    // Unticking brings back the values that mean no limit, and not zero, which would allow no
    // power at all.
    QCOMPARE(mSession->limitProfiles()->getProfile(0).watt_max, 1500000.0);
    QCOMPARE(mSession->limitProfiles()->getProfile(0).watt_min, -1500000.0);
    QCOMPARE(cards().first()->property("limitsText").toString().count(u'\n'), 3);
}

void TestProfilesPage::orderAndDelete()
{
    showPage();
    setProfiles({profile("A", 5, 1500000), profile("B", 6, 1500000), profile("C", 7, 1500000)});
    // From A, B, C the first card moves down to give B, A, C; then the third card, C, moves up to
    // give B, C, A.
    click(cards().at(0), QStringLiteral("downButton"));
    QCOMPARE(names(mSession->limitProfiles()->getProfiles()), (QStringList{"B", "A", "C"}));
    click(cards().at(2), QStringLiteral("upButton"));
    QCOMPARE(names(mSession->limitProfiles()->getProfiles()), (QStringList{"B", "C", "A"}));
    QCOMPARE(cards().at(1)->property("name").toString(), QStringLiteral("C"));
    // A temporary session reads the stored list. The test does not store anything itself after the
    // moves, so the new order must have been saved by the page.
    QCOMPARE(names(RuxoInterface().limitProfiles()->getProfiles()), (QStringList{"B", "C", "A"}));

    QObject *dialog = page()->findChild<QObject *>(QStringLiteral("deleteDialog"));
    click(cards().at(1), QStringLiteral("deleteButton"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Remove profile"));
    // It follows the window's size while open.
    const QSize before = window()->size();
    QString why;
    // On failure the probe leaves its reason in why, which becomes the message.
    QVERIFY2(AppWindowProbe::dialogFollowsResizes(dialog, {QSize(850, 450), QSize(400, 800)}, &why),
             qPrintable(why));
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
    // Rejecting must leave all three profiles; accepting then removes the one at index 1, which is
    // C after the moves.
    QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
    QCOMPARE(mSession->limitProfiles()->getProfiles().size(), 3);
    click(cards().at(1), QStringLiteral("deleteButton"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QCOMPARE(names(mSession->limitProfiles()->getProfiles()), (QStringList{"B", "A"}));
    QCOMPARE(names(RuxoInterface().limitProfiles()->getProfiles()), (QStringList{"B", "A"}));
}

void TestProfilesPage::useUntilRebootSendsAndMarks()
{
    showPage();
    setProfiles({profile("Eco", 5, 1500000), profile("City", 10, 2500), profile("Sport", 15, 1500000)});
    // Records each payload as it is handed over for sending, so the test needs no connected board.
    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    click(cards().at(1), QStringLiteral("useButton"));
    QCOMPARE(sent.size(), 1);
    // The status line says what was done.
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().at(0).toString(),
             QStringLiteral("Profile \"City\" sent: in use until the controller restarts"));
    const QByteArray payload = sent.first().first().toByteArray();
    // The setup form (49), not stored, forwarded on CAN, acknowledged, not divided.
    QCOMPARE(payload.left(5), QByteArray::fromRawData("\x31\x00\x01\x01\x00", 5));
    QCOMPARE(quint8(payload.at(0)), quint8(COMM_SET_MCCONF_TEMP_SETUP));
    // Five leading bytes and eight values of four bytes make 37.
    QCOMPARE(payload.size(), 5 + 8 * 4);
    VByteArray values(payload.mid(5));
    const MCCONF_TEMP city = mSession->limitProfiles()->getProfile(1);
    // Values are taken from the front one after another, so this list has to follow the order in
    // the payload: current, speed, duty and power, each with its minimum first. The tolerance is
    // relative above 1, because 32-bit values carry about seven digits: 2500 W may be off by
    // 0.0025, a scale of 0.8 by 0.000001.
    for (double expected :
         {city.current_min_scale, city.current_max_scale, city.erpm_or_speed_min, city.erpm_or_speed_max,
          city.duty_min, city.duty_max, city.watt_min, city.watt_max})
        QVERIFY(std::abs(values.vbPopFrontDouble32Auto() - expected) <=
                1e-6 * std::max(1.0, std::abs(expected)));

    // The motor configuration now holds its limits: only its card is marked.
    QVERIFY(mSession->limitProfiles()->isProfileInUse(1));
    QCOMPARE(cards().at(0)->property("inUse").toBool(), false);
    QCOMPARE(cards().at(1)->property("inUse").toBool(), true);
    QCOMPARE(cards().at(2)->property("inUse").toBool(), false);

    // Editing a limit in the configuration clears the mark.
    ConfigParams *mc = mSession->mcConfig();
    // A shift of 50 ERPM is enough for the configuration to stop matching the profile, so the mark
    // is worked out from the values and is not remembered from the click.
    mc->updateParamDouble(QStringLiteral("l_max_erpm"),
                          mc->getParamDouble(QStringLiteral("l_max_erpm")) + 50);
    QCOMPARE(cards().at(1)->property("inUse").toBool(), false);
}

void TestProfilesPage::usePermanentlyAsksThenStores()
{
    showPage();
    setProfiles({profile("Eco", 5, 1500000), profile("City", 10, 2500), profile("Sport", 15, 1500000)});
    QSignalSpy sent(mSession->commands(), &Commands::dataToSend);
    // This dialog is found below the card itself, so the pointer is good as long as the card
    // exists; the list is not changed in this test.
    QObject *dialog = cards().at(2)->findChild<QObject *>(QStringLiteral("permanentDialog"));
    click(cards().at(2), QStringLiteral("usePermanentlyButton"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Use Profile Permanently"));
    // Opening the question must not send anything yet, and neither must rejecting it further down.
    QCOMPARE(sent.size(), 0);
    // Open while the window changes size, it follows: whole inside.
    const QSize before = window()->size();
    QString why;
    QVERIFY2(AppWindowProbe::dialogFollowsResizes(dialog, {QSize(850, 450), QSize(400, 800)}, &why),
             qPrintable(why));
    QTest::qWait(100); // the frames after the last change
    // Theme and suffix from the environment are part of the name, so runs with different themes
    // keep separate pictures. Without a theme set, "dark" is used.
    QVERIFY(window()->grabWindow().save(
        QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/profiles-permanent-resized-%1%2.png")
            .arg(qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark")),
                 qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX"))));
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
    QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
    QCOMPARE(sent.size(), 0);

    click(cards().at(2), QStringLiteral("usePermanentlyButton"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QCOMPARE(sent.size(), 1);
    // The second byte is 1 here and 0 for "Use until reboot": it asks the controller to store the
    // limits. The other four bytes are the same.
    QCOMPARE(sent.first().first().toByteArray().left(5), QByteArray::fromRawData("\x31\x01\x01\x01\x00", 5));
    QCOMPARE(cards().at(2)->property("inUse").toBool(), true);
}

void TestProfilesPage::cardsFollowUnits()
{
    showPage();
    setProfiles({profile("Ten", 10, 1500000)});
    const QString metric = cards().first()->property("limitsText").toString();
    // 10 m/s times 3.6 is 36.0 km/h; in miles per hour it is 22.37, shown as 22.4.
    QVERIFY(metric.startsWith(QStringLiteral("Speed Forward   : 36.0km/h\n")));
    QCOMPARE(metric.count(u'\n'), 3);
    mSession->preferences()->setUseImperialUnits(true);
    QVERIFY(cards()
                .first()
                ->property("limitsText")
                .toString()
                .startsWith(QStringLiteral("Speed Forward   : 22.4mph\n")));
    // Ties the property to the text element on the card, so the checks of "limitsText" hold for
    // what is displayed.
    auto *shown = cards().first()->findChild<QObject *>(QStringLiteral("profileText"));
    QCOMPARE(shown->property("text").toString(), cards().first()->property("limitsText").toString());
    mSession->preferences()->setUseImperialUnits(false);
}

void TestProfilesPage::screenshot()
{
    showPage();
    setProfiles({profile("Eco", 5, 1500000), profile("City", 10, 2500), profile("Sport", 15, 1500000)});
    // Copies the second profile's limits into the motor configuration directly, so that its card
    // carries the in-use mark in the picture.
    mSession->limitProfiles()->updateMcconfFromProfile(mSession->limitProfiles()->getProfile(1));
    // Without a link the connect screen covers the window.
    find(QStringLiteral("connectScreen"))->setProperty("opened", false);
    QTest::qWait(800); // the connect screen's slide, the layout and a few frames
    const QImage image = window()->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/profiles.png")));

    QObject *editor = page()->findChild<QObject *>(QStringLiteral("editEditor"));
    click(cards().at(1), QStringLiteral("editButton"));
    QTRY_VERIFY(editor->property("opened").toBool());
    QTest::qWait(400);
    QVERIFY(window()->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/profiles-editor.png")));
    click(editor, QStringLiteral("cancelButton"));
    QTRY_VERIFY(!editor->property("opened").toBool());

    // Cards and dialogs follow a wide window without binding loops (the
    // clean-up fails on any warning of the page).
    const QSize before = window()->size();
    window()->resize(QSize(850, 450));
    QTest::qWait(300);
    // A window 850 wide has room for two columns, which shows that the grid has been laid out
    // again after the resize.
    QCOMPARE(page()->findChild<QObject *>(QStringLiteral("cardGrid"))->property("columns").toInt(), 2);
    window()->resize(before);
    QTest::qWait(300);
}

void TestProfilesPage::newSessionShowsTheSameCards()
{
    showPage();
    setProfiles({profile("Eco", 5, 1500000), profile("City", 10, 2500), profile("Sport", 15, 1500000)});
    QStringList texts;
    // Copied as strings, because the cards are destroyed together with the interface below.
    for (QQuickItem *card : cards())
        texts.append(card->property("name").toString() + '\n' + card->property("limitsText").toString());

    // A new interface with its own session, in the same home.
    delete mUi;
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The earlier pointer belongs to the interface that was deleted, so the session is fetched
    // again.
    mSession = QmlUi::session();
    showPage();
    QStringList shown;
    for (QQuickItem *card : cards())
        shown.append(card->property("name").toString() + '\n' + card->property("limitsText").toString());
    QCOMPARE(shown, texts);
}

void TestProfilesPage::removeAll()
{
    showPage();
    // Relies on the three profiles left by the test before; with an empty list the test would
    // prove nothing.
    QVERIFY(!cards().isEmpty());
    QObject *dialog = page()->findChild<QObject *>(QStringLiteral("removeAllDialog"));
    // The menu entry's signal is emitted directly, so the menu need not be open.
    QVERIFY(QMetaObject::invokeMethod(page()->findChild<QObject *>(QStringLiteral("removeAllItem")),
                                      "triggered"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Remove all profiles"));
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QCOMPARE(cards().size(), 0);
    // A fresh session finds nothing either, so the removal has reached the settings and not just
    // the page.
    QCOMPARE(RuxoInterface().limitProfiles()->getProfiles().size(), 0);
}

void TestProfilesPage::cleanupTestCase()
{
    // Done inside the test run, while the application object that the window depends on still
    // exists.
    delete mUi;
    mUi = nullptr;
}

// The test class is declared in this .cpp file, so the moc output included below supplies its
// Q_OBJECT code.
BRINDLOW_APP_TEST_MAIN(TestProfilesPage, "tst_profilespage")

#include "tst_profilespage.moc"
