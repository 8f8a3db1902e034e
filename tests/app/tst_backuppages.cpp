// The start page's configuration backup and restore, and the dialog that
// offers the settings a firmware update reset, in the running full interface
// against the scripted fake board; with screenshots of the result dialogs and
// of the offer in the build folder.

#include "apptestmain.h"
#include "fakeboard.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "config/migration/configmigration.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Serializes a parameter set into the byte form that holdConfigs takes, so the scripted board can
// hand out exactly what a ConfigParams contains.
QByteArray body(ConfigParams &set)
{
    VByteArray vb;
    set.serialize(vb);
    return vb;
}

// Filter for the recorded QML warnings: a message that matches makes cleanup() fail the test that
// caused it.
bool fromPages(const QString &msg)
{
    // Anchored at the start but open at the end, because a line number and the warning text follow
    // the file name. The letters allowed before ".qml" also take in longer names: StartPage.qml
    // and a StartPageExtra.qml would both match, Terminal.qml would not.
    static const QRegularExpression pages(
        QStringLiteral("^qrc:/mobile/(StartPage|ConfigMigrationDialog|ImageButton|main)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

} // namespace

// Qt Test runs the slots in the order they are declared, on one interface and one session. Each
// test therefore has to leave the port disconnected for the next; the first one checks that
// nothing is connected.
class TestBackupPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        // Runs after each test function, so a binding error in one of the filtered pages fails the
        // test even when its own checks passed. The joined messages become the failure text.
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void buttonsWaitForTheCustomConfigurations();
    void backupAndRestoreFromTheStartPage();
    void offerAfterAFirmwareUpdate();
    void cleanupTestCase();

private:
    // The window is the last root object the engine loaded; null when nothing loaded or when that
    // root is no window.
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Searches the whole object tree below the window by objectName. Null means the object does
    // not exist yet, which is why pages and dialogs created late are looked up inside QTRY_VERIFY.
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    void screenshot(const QString &file);
    void click(const QString &name);
    void connectBoard(FakeBoard &board);

    QmlUi *mUi = nullptr;
    RuxoInterface *mSession = nullptr;
    // Default motor and app configurations for firmware 6.6 (old) and for the latest known
    // firmware (new), copied once and used to fill the boards.
    ConfigParams mOldMc, mOldApp, mNewMc, mNewApp;
};

void TestBackupPages::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    QVERIFY(mSession);
    // Loading replaces the session's parameter sets, so the 6.6 defaults are copied out before the
    // latest ones are loaded. The latest stay loaded for the tests.
    QVERIFY(mSession->parameterSets()->configLoad(6, 6));
    mOldMc = *mSession->mcConfig();
    mOldApp = *mSession->appConfig();
    QVERIFY(mSession->parameterSets()->configLoadLatest());
    mNewMc = *mSession->mcConfig();
    mNewApp = *mSession->appConfig();
}

void TestBackupPages::screenshot(const QString &file)
{
    QTest::qWait(600); // the dialog's transition and a few frames
    const QImage image = window()->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + file));
}

// Emits the button's clicked signal directly, with no mouse event. It works on a disabled or
// covered button too, so a test that cares about the enabled state has to check that property
// itself.
void TestBackupPages::click(const QString &name)
{
    QObject *button = find(name);
    QVERIFY2(button, qPrintable(name));
    QMetaObject::invokeMethod(button, "clicked");
}

// The board must already be listening, since its port is read here. Waiting for the custom
// configurations as well as for the socket matters because the start page's buttons stay disabled
// until then.
void TestBackupPages::connectBoard(FakeBoard &board)
{
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->customConfigRxDone() && board.isConnected(), 5000);
}

void TestBackupPages::buttonsWaitForTheCustomConfigurations()
{
    QVERIFY(!mSession->isPortConnected());
    // The start page is loaded asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(find("backupConfigsButton") && find("restoreConfigsButton"), 10000);
    // Time for late bindings to settle, so that the disabled state is read from a page at rest and
    // not in the moment it appeared.
    QTest::qWait(200);
    QVERIFY(!find("backupConfigsButton")->property("enabled").toBool());
    QVERIFY(!find("restoreConfigsButton")->property("enabled").toBool());
}

void TestBackupPages::backupAndRestoreFromTheStartPage()
{
    FakeBoard board;
    QVERIFY(board.listen());
    board.board().holdConfigs(body(mNewMc), body(mNewApp));
    // A second controller on the CAN bus, so the backup covers more than the directly connected
    // one.
    board.canNode(3).holdConfigs(body(mNewMc), body(mNewApp));
    connectBoard(board);
    QTRY_VERIFY(find("backupConfigsButton")->property("enabled").toBool());

    QSignalSpy dialogs(mSession, &RuxoInterface::messageDialog);
    click("backupConfigsButton");
    QObject *confirm = nullptr;
    // The lookup is repeated on each retry and its result kept, because the dialog may not exist
    // right after the click.
    QTRY_VERIFY((confirm = find("backupDialog")) && confirm->property("opened").toBool());
    screenshot(QStringLiteral("startpage-backup-confirm.png"));
    QMetaObject::invokeMethod(confirm, "accept");
    QTRY_VERIFY_WITH_TIMEOUT(dialogs.size() == 1, 20000);
    QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Backup Configuration"));
    // Only the fixed heading is compared; the UUIDs follow it.
    QVERIFY(dialogs.first().at(1).toString().startsWith(
        QStringLiteral("Configuration backup successful for the following RUXO UUIDs:\n")));
    QTRY_VERIFY(!find("busyDialog")->property("visible").toBool());
    QTRY_VERIFY(find("messageDialog")->property("opened").toBool());
    screenshot(QStringLiteral("startpage-backup-result.png"));
    QMetaObject::invokeMethod(find("messageDialog"), "close");

    // A node that joined later has no backup.
    board.canNode(5).holdConfigs(body(mNewMc), body(mNewApp));
    // Drops the backup's dialog from the spy, so the indexes below count the restore's dialogs
    // from zero.
    dialogs.clear();
    click("restoreConfigsButton");
    QTRY_VERIFY(find("restoreDialog") && find("restoreDialog")->property("opened").toBool());
    QMetaObject::invokeMethod(find("restoreDialog"), "accept");
    QTRY_VERIFY_WITH_TIMEOUT(dialogs.size() == 2, 20000);
    // Two different titles, singular and then plural: the order of the two messages is part of
    // what is checked.
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Restore Configuration"));
    QCOMPARE(dialogs.at(1).at(0).toString(), QStringLiteral("Restore Configurations"));
    QTRY_VERIFY(find("messageDialog")->property("opened").toBool());
    screenshot(QStringLiteral("startpage-restore-result.png"));
    QMetaObject::invokeMethod(find("messageDialog"), "close");

    mSession->disconnectPort();
    QTRY_VERIFY(!find("backupConfigsButton")->property("enabled").toBool());
}

void TestBackupPages::offerAfterAFirmwareUpdate()
{
    FakeBoard board;
    QVERIFY(board.listen());
    // The version has to agree with the configurations held below: those bytes are laid out by the
    // 6.6 parameter definitions.
    board.board().firmware.major = 6;
    board.board().firmware.minor = 6;
    ConfigParams mc;
    // A copy is edited, which leaves mOldMc at the defaults.
    mc = mOldMc;
    // One value away from its default, so the update has at least one setting to offer back.
    mc.updateParamDouble(QStringLiteral("l_current_max"), 42);
    board.board().holdConfigs(body(mc), body(mOldApp));
    connectBoard(board);
    QCOMPARE(mSession->migration()->snapshot(false).size(), 1);

    // The update: the new firmware with its defaults, then the reconnection.
    board.board().firmware.major = 7;
    board.board().firmware.minor = 1;
    board.board().holdConfigs(body(mNewMc), body(mNewApp));
    board.dropConnection();
    QTRY_VERIFY(!mSession->isPortConnected());
    // Created before the reconnection, so no offer can slip past. It lives on to the end of the
    // test, and its size counts all offers: 1 here, 2 after the second reconnection.
    QSignalSpy offered(mSession, &RuxoInterface::configMigrationOffered);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(offered.size() == 1, 10000);

    QObject *migration = find("configMigration");
    QObject *dialog = find("configMigrationDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    const int restorable = migration->property("restorable").toInt();
    QVERIFY(restorable >= 1);
    // Mirrors the dialog's singular and plural: 1 gives "1 setting" and "Restore 1 setting", 3
    // gives "3 settings" and "Restore 3 settings".
    const QString count =
        restorable == 1 ? QStringLiteral("1 setting") : QStringLiteral("%1 settings").arg(restorable);
    QVERIFY(find("migrationText")->property("text").toString().contains("with " + count + " different"));
    QCOMPARE(find("restoreButton")->property("text").toString(), "Restore " + count);
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Restore settings after the update?"));
    QVERIFY(find("migrationWarning")->property("visible").toBool()); // taken from running values
    QVERIFY(find("migrationDate")->property("visible").toBool());
    // The rows that restore come first.
    QObject *rows = migration->property("rows").value<QObject *>();
    // There may be more rows than restorable settings, as the list can also hold rows that do not
    // restore.
    QVERIFY(rows->property("count").toInt() >= restorable);
    QJSValue first;
    QMetaObject::invokeMethod(rows, "get", Q_RETURN_ARG(QJSValue, first), Q_ARG(int, 0));
    QVERIFY(first.property("restores").toBool());
    screenshot(QStringLiteral("config-migration-dialog.png"));

    // The link drops while it is open: it closes, and comes back with the board.
    QSignalSpy withdrawn(mSession, &RuxoInterface::configMigrationWithdrawn);
    board.dropConnection();
    QTRY_VERIFY(withdrawn.size() == 1);
    QTRY_VERIFY(!dialog->property("opened").toBool());
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(offered.size() == 2 && dialog->property("opened").toBool(), 10000);

    click("keepCurrentButton");
    QTRY_VERIFY(!dialog->property("opened").toBool());
    // Keeping the current values must clear the rows and also the pending entry for this board's
    // UUID, not merely close the dialog.
    QVERIFY(mSession->migration()->configMigrationRows().isEmpty());
    QVERIFY(!mSession->configMigration()->pending(SignalWait::uuid2Str(board.board().firmware.uuid, false)));
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->isPortConnected());
}

void TestBackupPages::cleanupTestCase()
{
    delete mUi;
    mUi = nullptr;
}

// The test class is declared in this source file, so the moc output has to be included below for
// its signals and slots to link.
BRINDLOW_APP_TEST_MAIN(TestBackupPages, "tst_backuppages")
#include "tst_backuppages.moc"
