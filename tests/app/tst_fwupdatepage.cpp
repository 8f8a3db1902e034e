// The firmware dialog of the start page in the running full interface:
// its lists without and with a downloaded pack, the version text, the
// refusals, an upload followed to the reboot warning, one stopped by its
// Cancel button, and a bootloader to its own message, the friend link that disables the page, and screenshots
// of the four tabs and of an upload in progress in the build folder; the
// custom tab and a refused upload's message at each window shape, in the
// theme the run asks for (BRINDLOW_TEST_THEME=light runs in the light theme).

#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardcode.h"
#include "fakeboardeeprom.h"
#include "fakeflash.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "app/utility.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "config/migration/configmigration.h"
#include "packages/backup/scriptbackup.h"
#include "protocol/vbytearray.h"
#include "session/releaseserver.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QResource>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Installed in initTestCase() as the filter for recorded QML warnings. The message must begin with
// the URL of one of these three files, so a warning from another QML file does not fail a step
// here.
bool fromPages(const QString &msg)
{
    static const QRegularExpression pages(QStringLiteral("^qrc:/mobile/(FwUpdate|StartPage|main)\\.qml"));
    return pages.match(msg).hasMatch();
}

// Makes a binary resource pack at `out`. Each key of `files` is both the path below a temporary
// folder and the path inside the pack. False means that a file could not be opened or that the
// resource compiler did not end with 0. The temporary folder goes away on return, and only `out`
// stays.
bool buildPack(const QString &out, const QMap<QString, QByteArray> &files)
{
    QTemporaryDir dir;
    QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // The keys hold folders, such as "res/bootloaders/FAKE75.bin", and QFile::open() does not
        // create missing folders.
        QDir().mkpath(QFileInfo(dir.filePath(it.key())).path());
        QFile file(dir.filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(it.value());
        qrc += QStringLiteral("<file>%1</file>").arg(it.key());
    }
    // Lies in the same folder as the files, because the resource compiler looks up relative
    // entries from the place of the qrc file.
    QFile qrcFile(dir.filePath(QStringLiteral("pack.qrc")));
    if (!qrcFile.open(QIODevice::WriteOnly))
        return false;
    qrcFile.write((qrc + QStringLiteral("</qresource></RCC>")).toUtf8());
    // Closed before the compiler starts, since the text may still sit in QFile's buffer until
    // then.
    qrcFile.close();
    // Waits for the process to end. A compiler that cannot be started or that crashes gives a
    // negative value, which also counts as failure.
    return QProcess::execute(QStringLiteral(BRINDLOW_RCC),
                             {QStringLiteral("-binary"), qrcFile.fileName(), QStringLiteral("-o"), out}) == 0;
}

// A repeatable image whose 256-byte blocks differ from their neighbours: byte 0 is 0, but byte 256
// is 2, as 256 * 11 wraps to 0 and 256 >> 7 adds 2. The pattern starts again only after 32768
// bytes, so a chunk that landed one block off shows up in a comparison.
QByteArray image(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 11 + (i >> 7));
    return bytes;
}

// Bytes that no compression shrinks: an image too big for the bootloader
// even compressed.
QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    // The fixed seed gives the same bytes in each run, so the outcome of the size check does not
    // vary.
    QRandomGenerator rng(7);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(rng.bounded(256));
    return bytes;
}

// Only the exact value "light" counts; with the variable unset or holding anything else the run is
// dark. main() turns this into the stored setting, and the tests use it to name their pictures.
bool lightTheme()
{
    return qEnvironmentVariable("BRINDLOW_TEST_THEME") == QLatin1String("light");
}

// One message the session announced, kept by the slot in initTestCase() in the order of arrival.
struct Dialog
{
    QString title, text;
    bool good;
};

} // namespace

// The steps run in the order they are declared and build on each other: withoutALink() needs that
// no board was connected yet, withoutAPack() that no pack was written yet, and
// uploadsABootloader() uses the pack that listsThePackAndItsVersionText() writes. Moving or
// running one alone can change its result.
class TestFwUpdatePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init()
    {
        // Runs before each test function and each data row, so a step answers only for its own
        // warnings and messages. What initTestCase() caused is dropped here too.
        QmlWarnings::recorded().clear();
        mDialogs.clear();
        // The window's message from the step before.
        QMetaObject::invokeMethod(find(QStringLiteral("messageDialog")), "close");
    }
    void cleanup()
    {
        // Runs after each step, also one that failed, and makes a QML warning from the watched
        // pages a failure of the step that caused it.
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void withoutALink();
    void withoutAPack();
    void listsThePackAndItsVersionText();
    void uploadsACustomFileToTheReboot();
    void cancelStopsTheUpload();
    void savingTheScriptIsShownAndCancelled_data();
    void savingTheScriptIsShownAndCancelled();
    void uploadsABootloader();
    void aFriendLinkDisablesThePage();
    void showsTheRefusalOfAnImage_data();
    void showsTheRefusalOfAnImage();
    void saysWhyAHexFileIsRefused_data();
    void saysWhyAHexFileIsRefused();
    void screenshotsOfTheTabs_data();
    void screenshotsOfTheTabs();
    void archiveQuestionFollowsAResize();
    void cleanupTestCase();

private:
    QQuickWindow *window() const
    {
        // The root loaded last is taken as the window. It is null when nothing was loaded, and
        // find() uses it unchecked, so startQmlUi() must have succeeded first.
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    // Searches the whole object tree by object name and gives null for an item not made yet. Items
    // made on first use therefore have to be waited for before their properties are read.
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    QObject *page() const { return find(QStringLiteral("fwUpdate")); }
    // A failing check inside one of these void helpers marks the test as failed but returns only
    // from the helper; the calling test goes on with its next line.
    void openDialog();
    void connectBoard();
    void call(const char *function, const QVariant &arg = {});
    void acceptConfirmation();
    void save(const QString &name);
    void resizeWindow(const QSize &size);
    // Returns an empty path on failure instead of checking by itself, since QVERIFY returns
    // without a value and so does not fit a function that has a result.
    QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes,
                      const QString &name = QStringLiteral("chosen image.bin"));

    QmlUi *mUi = nullptr;
    RuxoInterface *mSession = nullptr;
    // connectBoard() replaces both, so what a test reads from mFlash concerns the board connected
    // last.
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<FakeFlash> mFlash;
    QList<Dialog> mDialogs;
    QSize mShownSize; // the window as the application opened it
};

void TestFwUpdatePage::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    // The size is read only after the window is on screen, because the window system may still
    // change it before that. Tests that resize go back to mShownSize.
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    mShownSize = window()->size();
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    QVERIFY(mSession);
    // Refusals raised within a call are already in the list when that call returns, which
    // withoutALink() relies on when it counts them without waiting.
    connect(mSession, &RuxoInterface::messageDialog, this,
            [this](const QString &title, const QString &text, bool good) {
                mDialogs.append({title, text, good});
            });
    // The dialog stays open for all the tests, and page() finds the firmware page inside it.
    openDialog();
}

void TestFwUpdatePage::openDialog()
{
    QTRY_VERIFY(find(QStringLiteral("startFirmwareButton")));
    QObject *button = find(QStringLiteral("startFirmwareButton"));
    // Emits the button's signal directly, so no mouse event or pointer position is involved.
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    // Made when first opened, once the page is made.
    QTRY_VERIFY(find(QStringLiteral("fwDialog")) &&
                find(QStringLiteral("fwDialog"))->property("opened").toBool());
    QTRY_VERIFY(page());
}

// Calls a function of the page by name. QML functions take their arguments as QVariant, hence the
// Q_ARG type. Without an argument the default QVariant is invalid and the plain call is used,
// while `false` makes a valid one and is passed on.
void TestFwUpdatePage::call(const char *function, const QVariant &arg)
{
    if (arg.isValid())
        QVERIFY(QMetaObject::invokeMethod(page(), function, Q_ARG(QVariant, arg)));
    else
        QVERIFY(QMetaObject::invokeMethod(page(), function));
}

void TestFwUpdatePage::connectBoard()
{
    mBoard = std::make_unique<FakeBoard>();
    // The board listens before its port is read and handed to the session.
    QVERIFY(mBoard->listen());
    mFlash = std::make_unique<FakeFlash>(*mBoard);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
    // Waits for the session's firmware answer and not just for an open socket, as the page's
    // version text and its choice of files depend on what the board reports.
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
}

void TestFwUpdatePage::acceptConfirmation()
{
    QObject *confirm = find(QStringLiteral("fwConfirmDialog"));
    // The dialog opens over some frames, so it is accepted only once it is fully open.
    QTRY_VERIFY(confirm->property("opened").toBool());
    QVERIFY(QMetaObject::invokeMethod(confirm, "accept"));
}

void TestFwUpdatePage::save(const QString &name)
{
    // Grabs the window as it looks at this moment, so callers first wait for animations to end. A
    // picture that cannot be written fails the test.
    QVERIFY(window()->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + name));
}

void TestFwUpdatePage::resizeWindow(const QSize &size)
{
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
}

QString TestFwUpdatePage::writeFile(const QTemporaryDir &dir, const QByteArray &bytes, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as failure too, so a test never goes on with a truncated image.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestFwUpdatePage::withoutALink()
{
    QCOMPARE(page()->property("statusText").toString(), QStringLiteral("Not Uploading"));
    QTRY_COMPARE(page()->property("versionText").toString(), QStringLiteral("FW   : \nHW   : \nUUID : "));
    // Refused at once: no confirmation opens, so nothing is accepted here.
    call("startUpload", false);
    QCOMPARE(mDialogs.size(), 1);
    QCOMPARE(mDialogs.first().title, QStringLiteral("Connection Error"));
    QCOMPARE(mDialogs.first().text, QStringLiteral("Not connected to device. Please connect first."));
}

void TestFwUpdatePage::withoutAPack()
{
    connectBoard();
    QVERIFY(page()->property("dlText").toString().contains(QStringLiteral("Firmwares not Downloaded")));
    // Page 0 offers the firmware from the pack; 1 is the custom file, 2 the bootloader and 3 the
    // archive.
    page()->setProperty("currentPage", 0);
    call("startUpload", false);
    QCOMPARE(mDialogs.last().title, QStringLiteral("Upload Error"));
    QVERIFY(
        mDialogs.last().text.startsWith(QStringLiteral("This version of Brindlow Tool does not include any "
                                                       "firmware for your hardware version.")));
    // The refusal comes before the flash of the board is touched at all.
    QCOMPARE(mFlash->events.size(), 0);
}

void TestFwUpdatePage::listsThePackAndItsVersionText()
{
    // The folder name joins two hardware names with "_o_", and the list shows it as "FAKE75 &
    // FAKE60". The board reports FAKE75, so this entry has to be the selected one and not OTHER.
    QVERIFY(buildPack(ReleaseServer::packPath(ReleaseServer::latestPackName()),
                      {{QStringLiteral("res/firmwares/FAKE75_o_FAKE60/ruxo_default.bin"), image(3000)},
                       {QStringLiteral("res/firmwares/OTHER/ruxo_default.bin"), "other"}}));
    // Holds a file for the board's own hardware beside the generic one; the box must settle on
    // FAKE75, shown without its ".bin".
    QVERIFY(buildPack(ReleaseServer::packPath(QStringLiteral("res_fw_esp32.rcc")),
                      {{QStringLiteral("res/bootloaders/FAKE75.bin"), image(2000)},
                       {QStringLiteral("res/bootloaders/generic.bin"), "generic"}}));
    // The packs were written after the page was made, so it is told to read them again.
    call("reloadPacks");
    QCOMPARE(page()->property("dlText").toString(), QString());
    QCOMPARE(page()->findChild<QObject *>(QStringLiteral("hardwareBox"))->property("currentText").toString(),
             QStringLiteral("FAKE75 & FAKE60"));
    QCOMPARE(page()->findChild<QObject *>(QStringLiteral("firmwareBox"))->property("currentText").toString(),
             QStringLiteral("ruxo_default.bin"));
    QCOMPARE(
        page()->findChild<QObject *>(QStringLiteral("bootloaderBox"))->property("currentText").toString(),
        QStringLiteral("FAKE75"));
    // The link is still the one opened in withoutAPack(), which is where these values come from.
    QCOMPARE(page()->property("versionText").toString(),
             QStringLiteral("FW   : v7.01 (fake)\nHW   : FAKE75\nUUID : 0A1B2C3D4E5F60718293A4B5"));
}

// Goes on with the board connected in withoutAPack(). At the end the session has dropped the link,
// so a later test needs a new board.
void TestFwUpdatePage::uploadsACustomFileToTheReboot()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("my image.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = image(60000);
    file.write(bytes);
    file.close();

    page()->setProperty("currentPage", 1);
    // The page takes a URL and not a path. The space in the file name checks that the way back to
    // a path keeps it.
    call("chooseFile", QUrl::fromLocalFile(path).toString());
    call("startUpload", false);
    acceptConfirmation();
    QObject *uploadButton = page()->findChild<QObject *>(QStringLiteral("uploadButton"));
    QVERIFY(!uploadButton->property("enabled").toBool());

    // Halfway: the status with its percentage, and a picture of it.
    bool saved = false;
    QStringList statuses;
    auto spy =
        connect(mSession, &RuxoInterface::fwUploadStatus, this, [&](const QString &, double progress, bool) {
            // Taken from the page and not from the signal, since the test is about what the user
            // gets to read.
            statuses.append(page()->property("statusText").toString());
            // Progress runs as a fraction of 1. The flag limits this to one picture, taken at the
            // first report above half.
            if (!saved && progress > 0.5) {
                saved = true;
                save(QStringLiteral("fwupdate-uploading.png"));
            }
        });
    QTRY_VERIFY_WITH_TIMEOUT(!mDialogs.isEmpty() && mDialogs.last().title == QLatin1String("Warning"), 20000);
    // The slot holds references to this function's locals, so it is cut off before they go out of
    // scope.
    disconnect(spy);
    QVERIFY(saved);
    QVERIFY(std::any_of(statuses.cbegin(), statuses.cend(), [](const QString &s) {
        // Matches a text like "Uploading Firmware (50.25 %)" with two decimals and a no-break
        // space before the percent sign. One match is enough, as other reports may carry other
        // texts.
        static const QRegularExpression uploading(
            QStringLiteral("^Uploading Firmware \\(\\d+\\.\\d\\d\u00a0%\\)$"));
        return uploading.match(s).hasMatch();
    }));
    QVERIFY(mDialogs.last().text.startsWith(QStringLiteral("The firmware upload is done.")));
    QVERIFY(mDialogs.last().good);
    QTRY_VERIFY(!mFlash->unit().verdict.isEmpty());
    // The whole image is compared, so a lost, doubled or misplaced chunk would show.
    QVERIFY(mFlash->unit().installed == bytes);
    QTRY_VERIFY(!mSession->isPortConnected());
    QTRY_VERIFY(uploadButton->property("enabled").toBool());
}

// The Cancel button reaches the firmware upload (`FwUpload`): the upload
// stops after the chunk in flight, nothing is installed and no reboot is
// announced.
void TestFwUpdatePage::cancelStopsTheUpload()
{
    connectBoard();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long image.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Long enough that much of the image is still to be sent when Cancel is pressed at a fifth.
    file.write(image(200000));
    file.close();

    page()->setProperty("currentPage", 1);
    call("chooseFile", QUrl::fromLocalFile(path).toString());
    QObject *cancelButton = page()->findChild<QObject *>(QStringLiteral("cancelButton"));
    QVERIFY(!cancelButton->property("enabled").toBool());
    const int dialogsBefore = int(mDialogs.size());
    // The upload runs inside the confirmation's accept: Cancel is pressed
    // from there, once a fifth of the image went out.
    bool pressed = false;
    auto press =
        connect(mSession, &RuxoInterface::fwUploadStatus, this, [&](const QString &, double progress, bool) {
            // Emitting "clicked" works on a disabled button too, so the enabled state has to be
            // checked here for the press to mean what a user could do.
            if (!pressed && progress > 0.2 && cancelButton->property("enabled").toBool()) {
                pressed = true;
                QMetaObject::invokeMethod(cancelButton, "clicked");
            }
        });
    call("startUpload", false);
    acceptConfirmation();
    QTRY_VERIFY_WITH_TIMEOUT(pressed, 10000);
    disconnect(press);

    QTRY_COMPARE_WITH_TIMEOUT(page()->property("statusText").toString(), QStringLiteral("Upload cancelled"),
                              10000);
    QTRY_VERIFY(!cancelButton->property("enabled").toBool());
    QTRY_VERIFY(page()->findChild<QObject *>(QStringLiteral("uploadButton"))->property("enabled").toBool());
    QVERIFY(mFlash->unit().installed.isEmpty());
    // "Warning" is the title of the reboot message that uploadsACustomFileToTheReboot() waits for;
    // other messages are allowed.
    for (qsizetype i = dialogsBefore; i < mDialogs.size(); ++i)
        QVERIFY2(mDialogs.at(i).title != QLatin1String("Warning"), qPrintable(mDialogs.at(i).text));
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->isPortConnected());
}

void TestFwUpdatePage::savingTheScriptIsShownAndCancelled_data()
{
    // One row for each window shape, in the column that QFETCH reads as `size`. The test runs
    // completely once per row.
    AppWindowProbe::addWindowSizeRows();
}

// Before the upload the board's settings, script and EEPROM slots are saved
// (on a real board some twenty seconds): the page says so with the
// progress, Cancel stops it there, and nothing is erased. The page showed
// "Not Uploading" with every button off meanwhile.
void TestFwUpdatePage::savingTheScriptIsShownAndCancelled()
{
    QFETCH(QSize, size);
    connectBoard();
    // Gives a parameter set as the bytes the board would send. The session's own sets are used, so
    // the answers fit the layout the session expects.
    const auto body = [](ConfigParams *set) {
        VByteArray vb;
        set->serialize(vb);
        return QByteArray(vb);
    };
    mBoard->board().holdConfigs(body(mSession->mcConfig()), body(mSession->appConfig()));
    std::shared_ptr<FakeBoardCode> code = FakeBoardCode::install(mBoard->board());
    VByteArray slot; // a stored script of 9 bytes
    // The 9 counts only the characters of "(print 1)". With the 4, 2 and 2 bytes before them the
    // slot is 17 bytes long.
    slot.vbAppendUint32(9);
    slot.vbAppendUint16(0);
    slot.append(QByteArray(2, '\0') + "(print 1)");
    code->slot = slot;
    FakeBoardEeprom::install(mBoard->board())->values = {{5, 1}};
    // Each of the sixteen reads of the slots a few frames long.
    ScriptBackup::Timing &timing = ScriptBackup::timing();
    // The timing is shared by the whole process. The guard puts the old values back on each way
    // out, also when a failed check returns early, so later tests keep the normal waits.
    const ScriptBackup::Timing before = timing;
    const auto restore = qScopeGuard([&] { timing = before; });
    timing.replQuietMs = 10;
    timing.replPauseMs = 60;
    timing.infoWaitMs = 100;
    resizeWindow(size);

    QTemporaryDir dir;
    page()->setProperty("currentPage", 1);
    call("chooseFile", QUrl::fromLocalFile(writeFile(dir, image(20000))).toString());
    QObject *cancelButton = page()->findChild<QObject *>(QStringLiteral("cancelButton"));
    QObject *uploadButton = page()->findChild<QObject *>(QStringLiteral("uploadButton"));
    const QString saving = QStringLiteral("Saving the board's settings and script before the update...");
    bool pressed = false;
    QString shown;
    auto press = connect(mSession, &RuxoInterface::fwUploadStatus, this,
                         [&](const QString &status, double progress, bool) {
                             // Acts once, on the first report of the saving step at 0.4 or more.
                             // Reports with another status text are passed over.
                             if (pressed || status != saving || progress < 0.4)
                                 return;
                             // Set before anything else, so a report that arrives during the
                             // picture or the press does not come in here again. A failing check
                             // below leaves only this slot, and the wait for `pressed` still ends.
                             pressed = true;
                             shown = page()->property("statusText").toString();
                             QVERIFY(cancelButton->property("enabled").toBool());
                             QVERIFY(!uploadButton->property("enabled").toBool());
                             QCOMPARE(page()->property("uploadProgress").toDouble(), progress);
                             save(QStringLiteral("fwupdate-saving-%1-%2-%3.png")
                                      .arg(AppWindowProbe::sizeName(size),
                                           lightTheme() ? QStringLiteral("light") : QStringLiteral("dark"),
                                           QGuiApplication::platformName()));
                             QMetaObject::invokeMethod(cancelButton, "clicked");
                         });
    const int dialogsBefore = int(mDialogs.size());
    call("startUpload", false);
    acceptConfirmation();
    QTRY_VERIFY_WITH_TIMEOUT(pressed, 20000);
    disconnect(press);
    // The page adds the progress in brackets to the session's text.
    QVERIFY2(shown.startsWith(saving + QStringLiteral(" (")), qPrintable(shown));

    QTRY_COMPARE_WITH_TIMEOUT(page()->property("statusText").toString(), QStringLiteral("Upload cancelled"),
                              10000);
    QTRY_VERIFY(uploadButton->property("enabled").toBool());
    QVERIFY(!cancelButton->property("enabled").toBool());
    // The board is new in this row, so the count starts at 0 and needs no earlier value to compare
    // with.
    QCOMPARE(mFlash->eraseCount(), 0);
    // Stricter than cancelStopsTheUpload(): here no message of any kind may appear.
    QCOMPARE(int(mDialogs.size()), dialogsBefore);
    // Asked by the board's UUID: a cancelled save must leave nothing waiting to be put back on
    // this board.
    QVERIFY(
        !mSession->configMigration()->pending(Utility::uuid2Str(mSession->getLastFwRxParams().uuid, false)));
    mSession->disconnectPort();
    QTRY_VERIFY(!mSession->isPortConnected());
    resizeWindow(mShownSize);
}

void TestFwUpdatePage::uploadsABootloader()
{
    connectBoard();
    // The board is a new one, so the page is told to read its state again. The bootloader comes
    // from the pack written in listsThePackAndItsVersionText().
    call("refresh");
    page()->setProperty("currentPage", 2);
    call("startUpload", false);
    acceptConfirmation();
    QTRY_VERIFY_WITH_TIMEOUT(
        !mDialogs.isEmpty() && mDialogs.last().title == QLatin1String("Bootloader Finished"), 20000);
    QCOMPARE(mDialogs.last().text, QStringLiteral("Bootloader upload is done."));
    // Only the first 2000 bytes are the file; what the board holds after them is not part of this
    // check.
    QCOMPARE(mFlash->unit().bootloader.left(2000), image(2000));
    QCOMPARE(mFlash->count(1), 0); // no jump after a bootloader
}

void TestFwUpdatePage::aFriendLinkDisablesThePage()
{
    QVERIFY(page()->property("enabled").toBool());
    mSession->setHubFriend(true);
    QVERIFY(!page()->property("enabled").toBool());
    // Set back within the test, as the later ones need the page enabled. Both checks read the
    // property without waiting, so the page has to follow the session at once.
    mSession->setHubFriend(false);
    QVERIFY(page()->property("enabled").toBool());
}

// A file the upload refuses before erasing anything: the page shows why in
// the window's message, under the refusal's own title, at each window shape.
void TestFwUpdatePage::showsTheRefusalOfAnImage_data()
{
    AppWindowProbe::addWindowSizeRows();
}

void TestFwUpdatePage::showsTheRefusalOfAnImage()
{
    QFETCH(QSize, size);
    // A link left by the step or row before is used again. The flash may then have been erased
    // already, which is why the erase count is compared with its value from before the upload.
    if (!mSession->isPortConnected())
        connectBoard();
    QTemporaryDir dir;
    const QString path = writeFile(dir, noise(600000));
    QVERIFY(!path.isEmpty());
    resizeWindow(size);
    page()->setProperty("currentPage", 1);
    // The tab bar has to follow the page's own property before the picture is taken.
    QTRY_COMPARE(find(QStringLiteral("fwTabs"))->property("currentIndex").toInt(), 1);
    call("chooseFile", QUrl::fromLocalFile(path).toString());
    // Shape, theme and platform go into the file name, so runs with different settings do not
    // overwrite each other's pictures.
    const QString shape = QStringLiteral("%1-%2-%3")
                              .arg(AppWindowProbe::sizeName(size),
                                   lightTheme() ? QStringLiteral("light") : QStringLiteral("dark"),
                                   QGuiApplication::platformName());
    QTest::qWait(400); // the swipe's move animation
    save(QStringLiteral("fwupdate-custom-%1.png").arg(shape));

    const int erasesBefore = mFlash->eraseCount();
    call("startUpload", false);
    acceptConfirmation();
    // The message is made when first shown.
    QObject *shown = nullptr;
    QTRY_VERIFY((shown = find(QStringLiteral("messageDialog"))) && shown->property("opened").toBool());
    QCOMPARE(shown->property("title").toString(), QStringLiteral("Firmware too big"));
    QCOMPARE(
        find(QStringLiteral("messageText"))->property("text").toString(),
        QStringLiteral("The firmware you are trying to upload is too large for the bootloader even after "
                       "compression."));
    // init() emptied the list, so this shows that the refusal is announced once and not repeated
    // at the end of the upload.
    QCOMPARE(mDialogs.size(), 1);
    QCOMPARE(mFlash->eraseCount(), erasesBefore);
    QVERIFY(page()->findChild<QObject *>(QStringLiteral("uploadButton"))->property("enabled").toBool());
    // The status line says it too, also once the session has told the
    // upload's end (it said "Saving the board's settings..." again).
    QTest::qWait(100);
    QCOMPARE(
        page()->property("statusText").toString(),
        QStringLiteral("The firmware you are trying to upload is too large for the bootloader even after "
                       "compression."));
    save(QStringLiteral("fwupdate-refusal-%1.png").arg(shape));
    QVERIFY(QMetaObject::invokeMethod(shown, "close"));
    // Waits until the message is gone, so that the next row does not find it still closing.
    QTRY_VERIFY(!shown->property("visible").toBool());
    resizeWindow(mShownSize);
}

// A HEX file that gives one place twice: the page says so, on the status
// line too, in place of what it said about the last upload (it called the
// file "not a valid Intel HEX file", the reason only in the debug log).
void TestFwUpdatePage::saysWhyAHexFileIsRefused_data()
{
    AppWindowProbe::addWindowSizeRows();
}

void TestFwUpdatePage::saysWhyAHexFileIsRefused()
{
    QFETCH(QSize, size);
    if (!mSession->isPortConnected())
        connectBoard();
    resizeWindow(size);
    // Plants the text of an earlier upload, so the check further down proves that the refusal
    // replaces it.
    page()->setProperty("statusText", QStringLiteral("Upload done"));
    QTemporaryDir dir;
    // The first record puts 4 bytes at 0x0000 to 0x0003, the second 2 bytes at 0x0002 to 0x0003,
    // so both claim the last two places. The checksums 72 and 0B are right, which leaves the
    // overlap as the reason for the refusal.
    const QString path = writeFile(dir, ":040000006162636472\n:0200020078790B\n:00000001FF\n",
                                   QStringLiteral("overlapping.hex"));
    page()->setProperty("currentPage", 1);
    call("chooseFile", QUrl::fromLocalFile(path).toString());
    // Drops what connecting or choosing the file may have announced, so exactly one message is
    // expected from the upload.
    mDialogs.clear();
    const int erasesBefore = mFlash->eraseCount();
    call("startUpload", false);
    acceptConfirmation();
    const QString why = QStringLiteral(
        "The file gives the same place twice: the data from line 2 on lies at 0x00000002 to 0x00000003, "
        "where earlier lines "
        "already put data (0x00000000 to 0x00000003). It cannot be made into one image.");
    QTRY_COMPARE(mDialogs.size(), 1);
    QCOMPARE(mDialogs.first().title, QStringLiteral("Upload Error"));
    QCOMPARE(mDialogs.first().text, why);
    QCOMPARE(page()->property("statusText").toString(), why);
    QCOMPARE(mFlash->eraseCount(), erasesBefore);
    QObject *shown = find(QStringLiteral("messageDialog"));
    QTRY_VERIFY(shown->property("opened").toBool());
    QVERIFY(QMetaObject::invokeMethod(shown, "close"));
    QTRY_VERIFY(!shown->property("visible").toBool());
    QTest::qWait(300); // the message's closing animation
    save(QStringLiteral("fwupdate-hex-refused-%1-%2-%3.png")
             .arg(AppWindowProbe::sizeName(size),
                  lightTheme() ? QStringLiteral("light") : QStringLiteral("dark"),
                  QGuiApplication::platformName()));
    resizeWindow(mShownSize);
}

void TestFwUpdatePage::screenshotsOfTheTabs_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// Each tab at each window shape; the page's layout settles in each (the
// warnings the cleanup looks at include a layout that never does).
void TestFwUpdatePage::screenshotsOfTheTabs()
{
    QFETCH(QSize, size);
    resizeWindow(size);
    // The order has to match the page numbers, since the index is used both as currentPage and to
    // name the picture.
    const QStringList names = {QStringLiteral("included"), QStringLiteral("custom"),
                               QStringLiteral("bootloader"), QStringLiteral("archive")};
    for (int i = 0; i < names.size(); ++i) {
        page()->setProperty("currentPage", i);
        QTRY_COMPARE(find(QStringLiteral("fwTabs"))->property("currentIndex").toInt(), i);
        QTest::qWait(400); // the swipe's move animation
        save(QStringLiteral("fwupdate-%1-%2.png").arg(names[i], AppWindowProbe::sizeName(size)));
    }
    resizeWindow(mShownSize);
}

// The archive download's question, open while the window changes size,
// stays whole inside it (it kept the width it was opened with).
void TestFwUpdatePage::archiveQuestionFollowsAResize()
{
    // Starts from a known tall shape, so the first resize to 850 by 450 swaps tall for wide and
    // the second ends narrower than at the start.
    resizeWindow(QSize(500, 850));
    page()->setProperty("currentPage", 3);
    QObject *question = find(QStringLiteral("archiveDialog"));
    QVERIFY(question);
    QVERIFY(QMetaObject::invokeMethod(question, "open"));
    QTRY_VERIFY(question->property("opened").toBool());
    QString why;
    // The result is only kept here and checked at the very end, so that the picture is taken, the
    // question closed and the window restored even when it did not follow.
    const bool follows =
        AppWindowProbe::dialogFollowsResizes(question, {QSize(850, 450), QSize(400, 800)}, &why);
    QTest::qWait(400); // the swipe's move animation
    save(QStringLiteral("fwupdate-archive-question-resized-%1%2.png")
             .arg(lightTheme() ? QStringLiteral("light") : QStringLiteral("dark"),
                  qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX")));
    QVERIFY(QMetaObject::invokeMethod(question, "close"));
    QTRY_VERIFY(!question->property("visible").toBool());
    resizeWindow(mShownSize);
    QVERIFY2(follows, qPrintable(why));
}

void TestFwUpdatePage::cleanupTestCase()
{
    // The link ends while the session and the fake board both still exist; the board lives on
    // until the test object is destroyed.
    mSession->disconnectPort();
    delete mUi;
}

// A home of its own, answered as after the introduction, in the theme the
// run asks for.
int main(int argc, char **argv)
{
    // Comes first, so that the setting written next and all that the application reads belong to
    // this test's own home.
    TestHome home(QStringLiteral("tst_fwupdatepage"));
    // Organisation and application are named outright, because no application object exists yet to
    // supply them. The value must be stored before initTestCase() loads the interface.
    QSettings(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"))
        .setValue(QStringLiteral("darkMode"), !lightTheme());
    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    // Made after the application and so destroyed before it, as its fake board still needs a
    // living application.
    TestFwUpdatePage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fwupdatepage.moc"
