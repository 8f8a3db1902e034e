// The package store in the running full interface against the fake board's
// package store: the pages of the board's two packages as tabs of the main
// window, the start page's "Package Store" with what the board holds, the
// install dialog's verdicts and legacy check box, the busy dialog's Cancel
// during the board's check, removal, uninstalling, and a friend's session;
// with screenshots in the build folder.
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardcode.h"
#include "fakeboardcontent.h"
#include "fakeboardstore.h"
#include "httpfixture.h"
#include "qmlwarnings.h"

#include "app/markdown/imagecache.h"
#include "app/qmlui.h"
#include "app/utility.h"
#include "commands/commands.h"
#include "packages/store/installplanner.h"
#include "packages/transfer/codeloader.h"
#include "protocol/commandids.h"
#include "session/preferences.h"
#include "session/ruxointerface.h"

#include <QBuffer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Decides which QML messages count against a test: those that name one of the store's pages, the
// main window or the pages loaded from the board.
bool fromPages(const QString &msg)
{
    return msg.contains(QLatin1String("qrc:/mobile/Packages.qml")) ||
           msg.contains(QLatin1String("qrc:/mobile/InstalledPackages.qml")) ||
           msg.contains(QLatin1String("qrc:/mobile/PackageTabs.qml")) ||
           msg.contains(QLatin1String("qrc:/mobile/StartPage.qml")) ||
           msg.contains(QLatin1String("qrc:/mobile/main.qml")) || msg.contains(QLatin1String("PkgUi")) ||
           msg.contains(QLatin1String("AppUi"));
}

// Makes a page whose tabTitle property names its tab and whose text can be found by object name.
// Both places take the one argument: "Horn" gives the tab title "Horn" and the text "Horn page".
QString pageWithTitle(const QString &title)
{
    return QStringLiteral("import QtQuick\nItem { property string tabTitle: \"%1\"\n"
                          "Text { objectName: \"packagePageText\"; text: \"%1 page\"; color: \"white\" } }\n")
        .arg(title);
}

// The page is compressed by the application's own code loader, so the interface can unpack it as
// it would a real one. Two bytes, 0 and 1, go in front of it before it is wrapped for the store.
QByteArray qmlContainer(const QString &qml)
{
    const QByteArray compressed = CodeLoader::qmlCompress(qml);
    return FakeBoardStore::container(QByteArray(1, 0) + char(1) + compressed);
}

// The script as it lies in a container and in a package file: two zero bytes, the text, its
// terminating zero and two more zero bytes. "(def horn 1)" has 12 characters and gives 2 + 12 + 1
// + 2 = 17 bytes. The zero bytes are made by count, because a string literal would end at the
// first one.
QByteArray codeBody(const QByteArray &code)
{
    return QByteArray(2, 0) + code + '\0' + QByteArray(2, 0);
}

// A package with a script and a page. Its version is by default a text that stands for a code
// checksum, which the list must not show as a version.
FakeBoardStore::Package withPage(const QString &name, const QByteArray &code, const QString &title)
{
    FakeBoardStore::Package p;
    p.name = name;
    p.version = QStringLiteral("00a1");
    p.code = FakeBoardStore::container(codeBody(code));
    p.qml = qmlContainer(pageWithTitle(title));
    return p;
}

// Builds a package file by hand: a zero-terminated mark, then the entries, all compressed
// together. An entry is its key, a zero byte, the length of the value in 4 bytes with the highest
// first, and the value. For the name "Quiet" that is "name", 0, then 0 0 0 5, then the five
// letters. The package gets no page, just a script.
QByteArray packageFile(const QString &name, const QByteArray &code, const QString &description)
{
    QByteArray raw("RUXO Packet");
    raw.append('\0');
    const auto entry = [&](const QByteArray &key, const QByteArray &value) {
        raw.append(key);
        raw.append('\0');
        // The array has its 4 bytes from the start, as the conversion writes straight into them.
        QByteArray length(4, 0);
        qToBigEndian<quint32>(quint32(value.size()), length.data());
        raw.append(length);
        raw.append(value);
    };
    entry("name", name.toUtf8());
    entry("description", description.toUtf8());
    entry("lispData", codeBody(code));
    return qCompress(raw);
}

} // namespace

// One interface, one connection and one fake board serve all tests, which run in the order of
// their declaration. What a test installs or removes stays for the later ones, so a test that
// changes the tabs, the window size or the session puts them back itself.
class TestPackagesPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Warnings from the start-up and from earlier tests are not held against the next one.
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase();

    void packagePagesAreTabs();
    void untitledPagesAreNamedAfterTheirPackages();
    void packagePageFillsItsTabOrSaysItDidNotLoad();
    void storeListsWhatTheBoardHolds();
    void storeFitsEachWindowSize_data();
    void storeFitsEachWindowSize();
    void installDialogShowsTheVerdict();
    void descriptionShowsItsImagesWhenTheyArrive();
    void cancelDuringTheCheckWritesNothing();
    void removeAndUninstall();
    void friendSessionDisablesThePage();
    void boardWithoutAStore();
    void customInterfaceIsAskedFor();

private:
    QObject *find(const char *name) const { return mProbe.object(name); }
    QStringList tabTitles() const;
    void screenshot(const QString &file)
    {
        // A failure in here marks the test as failed but returns from this helper only.
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), file));
    }
    // Also at each size a page is looked at, as file-WxH.png.
    void screenshotSizes(const QString &file)
    {
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), file));
    }
    QObject *page() const { return find("packagesPage"); }
    void openStore();
    // Polls the dialog for up to 10 seconds. It is true at once if the dialog is not showing, so
    // it tells that work is over only after a step that has brought the dialog up.
    bool busyDone() const
    {
        return QTest::qWaitFor([&] { return !find("packageBusyDialog")->property("visible").toBool(); },
                               10000);
    }
    QString writePackage(const QString &name, const QByteArray &code, const QString &description);

    // Comes before the probe because the probe's initialiser uses it; it stays null until
    // initTestCase().
    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    // The tests keep these shared handles to look into the board and to change it while it answers
    // the interface.
    std::shared_ptr<FakeBoardStore> mStore;
    std::shared_ptr<FakeBoardCode> mCode;
    std::shared_ptr<FakeBoardContent> mContent;
    // The package files live here and are deleted together with this object.
    QTemporaryDir mFiles;
};

void TestPackagesPage::initTestCase()
{
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(mProbe.window()));
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    // The board's pages load without a question in all tests but the last, which turns the
    // question on again.
    mSession->preferences()->setAskQmlLoad(false);

    mBoard = std::make_unique<FakeBoard>();
    QVERIFY(mBoard->listen());
    // The board is given its store, its code and its pages before the connection is made, so the
    // first handshake already finds them.
    mStore = FakeBoardStore::install(mBoard->board());
    mCode = FakeBoardCode::install(mBoard->board());
    mStore->packages = {withPage(QStringLiteral("lights"), "(def lights 1)", QStringLiteral("Lights")),
                        withPage(QStringLiteral("horn"), "(def horn 1)", QStringLiteral("Horn"))};
    // One named version; the other holds the code checksum an install
    // stores for a package without one.
    mStore->packages[1].version = QStringLiteral("1.2.0");
    // The board's app page is its first package's.
    mContent = FakeBoardContent::install(mBoard->board(), {}, {}, QByteArray(),
                                         CodeLoader::qmlCompress(pageWithTitle(QStringLiteral("Lights"))), 0);
    mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
    // The handshake is over when the session has the firmware's answer, and the connect screen
    // then has to close by itself.
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    QTRY_COMPARE(find("connectScreen")->property("opened").toBool(), false);
}

void TestPackagesPage::cleanupTestCase()
{
    QMetaObject::invokeMethod(find("packagesDialog"), "close");
    mSession->disconnectPort();
    // The link is taken down completely while the board still exists; the board is destroyed with
    // this object.
    QTRY_VERIFY(!mSession->isPortConnected());
}

// Asks the tab bar for its tabs by index through the meta-object system, since the bar is known
// here as a plain object. A missing tab adds an empty title instead of being skipped, so that a
// title's place in the list remains the index of its tab.
QStringList TestPackagesPage::tabTitles() const
{
    QObject *tabBar = find("tabBar");
    QStringList titles;
    for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        titles.append(tab ? tab->property("text").toString() : QString());
    }
    return titles;
}

void TestPackagesPage::packagePagesAreTabs()
{
    // Both pages have to be read from the board before the tabs can be complete, hence the longer
    // limit.
    QTRY_COMPARE_WITH_TIMEOUT(mSession->deviceContent()->qmlAppCount(), 2, 10000);
    // Only the first three titles are compared, so the tabs that follow the packages' pages do not
    // matter here.
    QTRY_COMPARE(tabTitles().mid(0, 3), (QStringList{"Start", "Lights", "Horn"}));
    QVERIFY(mProbe.showTabTitled(QStringLiteral("Horn")));
    // The swipe comes to rest on the second package's page.
    auto *swipe = qobject_cast<QQuickItem *>(find("swipeView"));
    // Start is 0 and Lights is 1, so Horn is 2.
    QTRY_COMPARE(swipe->property("currentIndex").toInt(), 2);
    // The index changes before the movement ends. The page is at rest when its left edge lies on
    // that of the swipe view; a picture taken earlier could show two halves.
    QTRY_VERIFY([&] {
        auto *current = swipe->property("currentItem").value<QQuickItem *>();
        return current && current->mapToScene(QPointF(0, 0)).x() == swipe->mapToScene(QPointF(0, 0)).x();
    }());
    screenshot(QStringLiteral("packages_tabs.png"));
}

// Pages that carry no title of their own are named after their packages,
// the first one too (its tab read "APPUI", the name of its file).
void TestPackagesPage::untitledPagesAreNamedAfterTheirPackages()
{
    const QList<FakeBoardStore::Package> titled = mStore->packages;
    // The guard also runs when a check returns early, so later tests find the titled pages again.
    // The list was copied before, since the loop below changes the packages in place.
    const auto restore = qScopeGuard([&] {
        mStore->packages = titled;
        mSession->reloadFirmware();
        QTRY_COMPARE_WITH_TIMEOUT(tabTitles().mid(0, 3), (QStringList{"Start", "Lights", "Horn"}), 10000);
    });
    const QString untitled = QStringLiteral("import QtQuick\nItem { Text { text: \"no title\" } }\n");
    for (FakeBoardStore::Package &package : mStore->packages)
        package.qml = qmlContainer(untitled);
    // The board is read again from the start, which is what brings the changed pages into the
    // tabs.
    mSession->reloadFirmware();
    // The small letters tell the package names "lights" and "horn" from the page titles "Lights"
    // and "Horn", so an old title cannot pass for a new name.
    QTRY_COMPARE_WITH_TIMEOUT(tabTitles().mid(0, 3), (QStringList{"Start", "lights", "horn"}), 10000);
    screenshotSizes(QStringLiteral("packages_tabs_untitled.png"));
}

// A package page fills its tab (made without a size it was drawn collapsed
// in the corner); one that does not load says so on its tab.
void TestPackagesPage::packagePageFillsItsTabOrSaysItDidNotLoad()
{
    QObject *tabs = find("packageTabs");
    QVERIFY(tabs);
    // Gives the tabs back to the pages held by the session, even if a check below fails.
    const auto restore = qScopeGuard([&] {
        QMetaObject::invokeMethod(tabs, "showFromRuxo",
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(mSession)),
                                  Q_ARG(QVariant, 2));
    });
    // The second page sets a property that Item does not have, so no object can be made from it.
    const QStringList sources{pageWithTitle(QStringLiteral("Wide")),
                              QStringLiteral("import QtQuick\nItem { nonsense: 1 }\n")};
    const QStringList names{QStringLiteral("Wide"), QStringLiteral("Broken")};
    // The sources are handed to the tabs directly, without the board, so the broken page never
    // gets into its store.
    QVERIFY(QMetaObject::invokeMethod(tabs, "show", Q_ARG(QVariant, sources), Q_ARG(QVariant, names),
                                      Q_ARG(QVariant, 2)));
    QmlWarnings::recorded().clear(); // the broken page's own complaint

    QVERIFY(mProbe.showTabTitled(QStringLiteral("Wide")));
    auto *swipe = qobject_cast<QQuickItem *>(find("swipeView"));
    QQuickItem *text = nullptr;
    // Several pages may hold an item of this name, so the right one is picked by its text.
    QTRY_VERIFY([&] {
        for (QQuickItem *item : AppWindowProbe::shownItems(swipe, "packagePageText")) {
            if (item->property("text").toString() == u"Wide page")
                text = item;
        }
        return text != nullptr;
    }());
    QQuickItem *ui = text->parentItem();
    QCOMPARE(ui->width(), swipe->width());
    QCOMPARE(ui->height(), ui->parentItem()->height());
    // The two comparisons above would also hold if the page and its parent had both collapsed;
    // this one requires a real height.
    QVERIFY(ui->height() > swipe->height() / 2);
    screenshotSizes(QStringLiteral("packages_tab_filled.png"));

    QVERIFY(mProbe.showTabTitled(QStringLiteral("Broken")));
    QQuickItem *failed = nullptr;
    QTRY_VERIFY((failed = mProbe.shownItem("packagePageFailed")) != nullptr);
    QCOMPARE(failed->property("text").toString(), QStringLiteral("This package's page did not load."));
    screenshot(QStringLiteral("packages_tab_failed.png"));
}

// Brings the store up from any state and can be called at the start of each test: the button is
// pressed only if the dialog is missing or hidden. The page inside is waited for as well, because
// the tests call its functions next.
void TestPackagesPage::openStore()
{
    QVERIFY(mProbe.showTabTitled(QStringLiteral("Start")));
    // Made when first opened.
    QObject *store = find("packagesDialog");
    if (!store || !store->property("visible").toBool())
        QVERIFY(QMetaObject::invokeMethod(find("packageStoreButton"), "clicked"));
    QTRY_VERIFY(find("packagesDialog") && find("packagesDialog")->property("opened").toBool());
    QTRY_VERIFY(page());
}

void TestPackagesPage::storeListsWhatTheBoardHolds()
{
    openStore();
    QObject *heading = find("installedHeading");
    // Whole kilobytes, rounded down by the integer division: 2047 bytes would be 1 kB. The heading
    // has to round in the same way.
    const int free = int((mStore->codeFree()) / 1024);
    QTRY_COMPARE(heading->property("text").toString(),
                 QStringLiteral("On the board: 2 of 8, %1 kB free").arg(free));
    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = mProbe.shownItem("installedRow")) != nullptr);
    // The checksum "00a1" is not shown as a version; "1.2.0" is.
    QCOMPARE(AppWindowProbe::shownTexts(mProbe.window()->contentItem(), "installedRow"),
             (QStringList{"lights  (LispBM, page)", "horn  (1.2.0, LispBM, page)"}));
    // The wording for a board with a store; one that holds a single package gets another, which a
    // later test checks.
    QCOMPARE(find("uninstallButton")->property("text").toString(), QStringLiteral("Uninstall All"));
    QVERIFY(find("packageArchiveList"));
    screenshotSizes(QStringLiteral("packages_installed.png"));
}

QString TestPackagesPage::writePackage(const QString &name, const QByteArray &code,
                                       const QString &description)
{
    // The space and the # are there on purpose: in a URL a # would start the fragment, so the page
    // must turn the URL back into a path correctly to find the file.
    const QString path = mFiles.filePath(name + QStringLiteral(" #1.ruxopkg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(packageFile(name, code, description));
    // Closed before the path is handed out, so that the content is written when the page opens the
    // file. An empty path means that the file could not be created.
    file.close();
    return path;
}

void TestPackagesPage::storeFitsEachWindowSize_data()
{
    // The window sizes come from the probe; each row runs the next test once with its size.
    AppWindowProbe::addWindowSizeRows();
}

// The filter row and the buttons below it stay apart, the archive's list
// keeps room for a few rows, and a short window scrolls the page down to
// its last buttons.
void TestPackagesPage::storeFitsEachWindowSize()
{
    QFETCH(QSize, size);
    openStore();
    QQuickWindow *window = mProbe.window();
    const QSize before = window->size();
    window->resize(size);
    // The old size comes back however the test ends, as all tests share the window.
    const auto restore = qScopeGuard([&] { window->resize(before); });
    // A window may take its new size only after the call has returned, so the layout is not
    // measured before the content has it.
    QTRY_COMPARE(window->contentItem()->size(), QSizeF(size));
    auto *uninstall = qobject_cast<QQuickItem *>(find("uninstallButton"));
    auto *update = qobject_cast<QQuickItem *>(find("updateArchiveButton"));
    auto *list = qobject_cast<QQuickItem *>(find("archiveView"));
    QVERIFY(uninstall && update && list);
    QString why;
    // Comes first because the positions compared below are those after scrolling; a failure leaves
    // its reason in the string.
    QVERIFY2(AppWindowProbe::scrollEndShows(uninstall, &why), qPrintable(why));
    // The two may touch but not overlap: a lower edge at 300 and an upper edge at 300 pass, while
    // 301 and 300 fail.
    QVERIFY2(AppWindowProbe::sceneRect(update).bottom() <= AppWindowProbe::sceneRect(uninstall).top(),
             qPrintable(QStringLiteral("\"Update Archive\" down to %1, \"Uninstall All\" from %2")
                            .arg(AppWindowProbe::sceneRect(update).bottom())
                            .arg(AppWindowProbe::sceneRect(uninstall).top())));
    QVERIFY2(list->height() >= 100, qPrintable(QString::number(list->height())));
    screenshot(QStringLiteral("packages_store_end-%1.png").arg(AppWindowProbe::sizeName(size)));
}

void TestPackagesPage::installDialogShowsTheVerdict()
{
    openStore();
    // A script without a name, marked as legacy, that defines "speed" just as the new package
    // does. The clash goes by name, although one is a variable and the other a function.
    FakeBoardStore::Package old;
    old.code = FakeBoardStore::container(codeBody("(def speed 1)"));
    old.legacy = true;
    mStore->packages.append(old);
    // The description is HTML with an oversized font in it, to see below what is left of the
    // styling.
    const QString path = writePackage(
        QStringLiteral("Speedy"), "(defun speed () 2)",
        QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n<html><body><h2>Speedy</h2>"
                       "<p>Goes <b>fast</b>.<span style=\"font-size:90pt\">big</span></p></body></html>"));
    QVERIFY(QMetaObject::invokeMethod(page(), "loadPackageFrom", Q_ARG(QVariant, QUrl::fromLocalFile(path))));
    QObject *dialog = find("installDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    // The dialog opens while the check is still running, so the verdict is read after the busy
    // dialog has gone.
    QVERIFY(busyDone());
    const QString message = find("installMessage")->property("text").toString();
    QCOMPARE(message,
             QStringLiteral("Speedy defines globals another installed package defines too: speed (Script "
                            "(installed before package lists))"));
    // The box is offered because a legacy script is installed, and starts out checked: replacing
    // that script removes the clash, so installing is allowed despite the message.
    QObject *legacyBox = find("legacyBox");
    QVERIFY(legacyBox->property("visible").toBool());
    QVERIFY(legacyBox->property("checked").toBool());
    QObject *button = find("installButton");
    QVERIFY(button->property("enabled").toBool());
    QCOMPARE(button->property("text").toString(), QStringLiteral("Install Package"));
    // On whole pixels: at a half pixel the style draws the buttons' shadows
    // with steps along their edges.
    const QPointF at = qobject_cast<QQuickItem *>(button)->mapToScene(QPointF(0, 0));
    QCOMPARE(at, QPointF(std::round(at.x()), std::round(at.y())));
    // The HTML went through Markdown: its bold text stays, its styles do
    // not.
    const QString description = find("installDescription")->property("text").toString();
    // Either way of writing bold text is accepted, as both look the same.
    QVERIFY(description.contains(QLatin1String("<strong>fast</strong>")) ||
            description.contains(QLatin1String("<b>fast</b>")));
    QVERIFY(!description.contains(QLatin1String("90pt")));
    screenshotSizes(QStringLiteral("packages_install_dialog.png"));

    // Without the box the clash stands.
    legacyBox->setProperty("checked", false);
    // If the old script is kept, both would define "speed", so the button has to be off.
    QVERIFY(!button->property("enabled").toBool());
    legacyBox->setProperty("checked", true);
    QVariant mode;
    // Functions written in QML take and return QVariant here, so the result is fetched as one and
    // converted afterwards.
    QMetaObject::invokeMethod(page(), "installMode", Q_RETURN_ARG(QVariant, mode));
    QCOMPARE(mode.toInt(), int(CodeLoader::InstallAddTakeLegacy));

    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    QVERIFY(busyDone());
    QTRY_VERIFY(mStore->find(QStringLiteral("Speedy")));
    QVERIFY(!mStore->find(QString(), true)); // the old script's place is taken
    // The message comes after the store has changed and is closed here, so that it does not cover
    // the later tests.
    QTRY_COMPARE(find("messageText")->property("text").toString(), QStringLiteral("Installation Done!"));
    QMetaObject::invokeMethod(find("messageDialog"), "close");
}

// A remote image of a description is shown once it arrives: while the
// install dialog is open, and when the same package is opened again after
// it arrived with the dialog closed.
void TestPackagesPage::descriptionShowsItsImagesWhenTheyArrive()
{
    openStore();
    // Its height of 160 is the measure for the whole test: the description counts as showing the
    // picture when it is at least that tall, which its single line of text is not.
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    HttpFixture http;
    QVERIFY(http.listen());
    QObject *dialog = find("installDialog");
    QObject *description = find("installDescription");
    // The checks inside the lambda return from it alone; the test goes on to its own checks after
    // a failure.
    const auto openPackage = [&](const QString &path) {
        QVERIFY(
            QMetaObject::invokeMethod(page(), "loadPackageFrom", Q_ARG(QVariant, QUrl::fromLocalFile(path))));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(busyDone());
    };
    const auto pictureShown = [&] {
        return description->property("implicitHeight").toReal() >= picture.height();
    };
    const auto closeDialog = [&] {
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
    };

    // Arriving while the dialog is open.
    http.route(QStringLiteral("/open.png"), {200, png});
    const QString openMarkdown = "![open](" + http.baseUrl() + "/open.png)\n\nA lamp.";
    openPackage(writePackage(QStringLiteral("Lamp"), "(def lamp 1)", openMarkdown));
    QTRY_VERIFY_WITH_TIMEOUT(pictureShown(), 10000);
    screenshot(QStringLiteral("packages_description_image.png"));
    closeDialog();

    // Missing when first shown, arriving while the dialog is closed.
    const QString closedMarkdown = "![closed](" + http.baseUrl() + "/closed.png)\n\nA bell.";
    const QString bell = writePackage(QStringLiteral("Bell"), "(def bell 1)", closedMarkdown);
    // Made before the package is opened, so the failed download cannot slip by. The server has no
    // answer for this picture yet.
    QSignalSpy failed(markdown::ImageFetcher::instance(), &markdown::ImageFetcher::failed);
    openPackage(bell);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    // Shows that the text alone stays below the picture's height, so the later check means
    // something.
    QVERIFY(!pictureShown());
    closeDialog();
    http.route(QStringLiteral("/closed.png"), {200, png});
    QSignalSpy arrived(markdown::ImageFetcher::instance(), &markdown::ImageFetcher::arrived);
    // Called for its side effect: converting the text asks for the missing picture again while no
    // dialog is open. The HTML it returns is not needed.
    Utility::md2html(closedMarkdown);
    QVERIFY(arrived.wait(10000));
    // The same file as before, so the difference can only come from the picture that has arrived
    // since.
    openPackage(bell);
    QTRY_VERIFY(pictureShown());
    closeDialog();
    // The text names each image's cache file before it is there, by design:
    // the view's word that it could not open one then is no fault.
    QmlWarnings::recorded().removeIf([](const QString &warning) {
        // Both parts have to be in the message: a file outside the image folder that could not be
        // opened still counts.
        return warning.contains(QLatin1String("Cannot open: file://")) &&
               warning.contains(QLatin1String("/img/"));
    });
}

void TestPackagesPage::cancelDuringTheCheckWritesNothing()
{
    openStore();
    QVERIFY(busyDone());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    InstallPlanner::clearGlobalsCache(); // the check reads the installed code back again
    // From here on the record holds just what this installation asks of the board.
    mStore->requests.clear();
    // While the installation reads the installed code back: a picture of
    // the busy dialog with its Cancel, then Cancel.
    bool cancelled = false;
    // The hook sees each request together with its answer, which it passes on unchanged. It serves
    // to act at a precise moment, in the middle of the check.
    mStore->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
        QObject *cancel = find("packageBusyCancel");
        // Request 5 reads code back. Cancel is pressed once, and only when it is really showing.
        if (request.at(0) == 5 && !cancelled && cancel->property("visible").toBool()) {
            // Set before the picture is taken, so another request that arrives meanwhile does not
            // press Cancel again.
            cancelled = true;
            screenshot(QStringLiteral("packages_busy_cancel.png"));
            QMetaObject::invokeMethod(cancel, "clicked");
        }
        return answer;
    };
    // Listens from before the installation starts, since the message may come before the call
    // returns.
    QSignalSpy status(mSession, &RuxoInterface::statusMessage);
    // The package goes to the page as bytes, past the install dialog, so nothing but the busy
    // dialog is involved.
    QVERIFY(QMetaObject::invokeMethod(
        page(), "installPackage", Q_ARG(QVariant, packageFile(QStringLiteral("Quiet"), "(def quiet 1)", "")),
        Q_ARG(QVariant, 0)));
    QVERIFY(busyDone());
    // The checks below say something about cancelling only if Cancel was in fact pressed.
    QVERIFY(cancelled);
    // The hook refers to a local variable of this function, so it is taken off here.
    mStore->alter = nullptr;
    for (const QByteArray &r : std::as_const(mStore->requests))
        QVERIFY(r.at(0) == 0 || r.at(0) == 5); // nothing but reads
    QVERIFY(!mStore->find(QStringLiteral("Quiet")));
    bool told = false;
    // Other status messages may come as well, so the expected one is searched for among all of
    // them.
    for (const QList<QVariant> &args : std::as_const(status))
        told = told || args.at(0).toString() ==
                           QStringLiteral("Installation cancelled, nothing was written to the board.");
    QVERIFY(told);
}

void TestPackagesPage::removeAndUninstall()
{
    openStore();
    QVERIFY(busyDone());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    // Brings the page in line with what the store holds after the earlier tests.
    QVERIFY(QMetaObject::invokeMethod(page(), "refreshInstalled"));
    QVERIFY(mStore->find(QStringLiteral("horn")));
    // Emits the list's own signal, as its remove button would, so the row need not be in view.
    QVERIFY(QMetaObject::invokeMethod(find("installedPackages"), "removeRequested", Q_ARG(QString, "horn"),
                                      Q_ARG(QString, "horn")));
    QObject *dialog = find("removeDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(find("removeText")->property("text").toString(),
             QStringLiteral("Remove horn from the board? The other packages stay, and keep running."));
    // Nothing is removed until the question is answered; accepting the dialog stands for the
    // user's confirmation.
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QVERIFY(busyDone());
    QVERIFY(!mStore->find(QStringLiteral("horn")));
    // The number is taken from the store because earlier tests have installed packages too. Only
    // the start is compared, as the free space follows it.
    QTRY_VERIFY(find("installedHeading")
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("On the board: %1 of 8").arg(mStore->packages.size())));

    QVERIFY(QMetaObject::invokeMethod(find("uninstallButton"), "clicked"));
    QVERIFY(busyDone());
    QCOMPARE(mStore->oldPageErases.last(), 16);
    // Uninstalling has to erase the board's code as well as its pages.
    QVERIFY(mCode->erases > 0);
    QTRY_COMPARE(find("messageText")->property("text").toString(), QStringLiteral("Uninstallation Done!"));
    QMetaObject::invokeMethod(find("messageDialog"), "close");
}

void TestPackagesPage::friendSessionDisablesThePage()
{
    openStore();
    QVERIFY(busyDone());
    mSession->setHubFriend(true);
    QQuickItem *uninstall = qobject_cast<QQuickItem *>(find("uninstallButton"));
    // isEnabled() takes the item's parents into account, so this also notices when the page as a
    // whole is disabled.
    QTRY_VERIFY(!uninstall->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(page(), "refreshInstalled"));
    QCOMPARE(find("installedHeading")->property("text").toString(),
             QStringLiteral("Nothing installed on the board"));
    // Set back because the remaining tests need a session with full rights.
    mSession->setHubFriend(false);
    QTRY_VERIFY(uninstall->isEnabled());
}

void TestPackagesPage::boardWithoutAStore()
{
    openStore();
    QVERIFY(busyDone());
    // What the page shows of a board whose firmware holds one script and
    // page, as the code loader reports it.
    QObject *list = find("installedPackages");
    // The report is put into the list by hand, as the fake board has a store. The empty name and
    // the legacy mark describe a script about which nothing is recorded but that it has a page.
    list->setProperty("info", QVariantMap{{"supported", false},
                                          {"max", 1},
                                          {"packages", QVariantList{QVariantMap{{"name", QString()},
                                                                                {"label", "Installed script"},
                                                                                {"legacy", true},
                                                                                {"hasQml", true}}}}});
    QCOMPARE(find("installedHeading")->property("text").toString(),
             QStringLiteral("On the board (it holds one package)"));
    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = mProbe.shownItem("installedRow")) != nullptr);
    // The label takes the place of the missing name, and the page is the one thing listed behind
    // it.
    QCOMPARE(row->property("text").toString(), QStringLiteral("Installed script  (page)"));
    // A single package cannot be removed on its own; the button checked next takes its place.
    QVERIFY(mProbe.shownItem("removeButton") == nullptr);
    QCOMPARE(find("uninstallButton")->property("text").toString(), QStringLiteral("Uninstall Current"));
    // Replaces the made-up report with what the board really holds.
    QVERIFY(QMetaObject::invokeMethod(page(), "refreshInstalled"));
}

void TestPackagesPage::customInterfaceIsAskedFor()
{
    QMetaObject::invokeMethod(find("packagesDialog"), "close");
    // Turned on before the firmware is read again, because the question is asked when the pages
    // arrive.
    mSession->preferences()->setAskQmlLoad(true);
    mSession->reloadFirmware();
    // The dialog is built when the question is first asked.
    QObject *dialog = nullptr;
    // The pointer is looked up afresh with each poll, and "opened" is read only once the dialog
    // exists.
    QTRY_VERIFY_WITH_TIMEOUT((dialog = find("loadQmlDialog")) && dialog->property("opened").toBool(), 10000);
    // Accepting with this box checked has to switch the question off for good, which the
    // preference shows below.
    find("loadQmlAlways")->setProperty("checked", true);
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QVERIFY(!mSession->preferences()->askQmlLoad());
    // The page was loaded after the answer: its tab is at index 1, right behind Start.
    QTRY_COMPARE(tabTitles().at(1), QStringLiteral("Lights"));
}

BRINDLOW_APP_TEST_MAIN(TestPackagesPage, "tst_packagespage")
#include "tst_packagespage.moc"
