// The package archive's list on the package page of the running full
// interface: filled by "Update Archive" from a loopback web server, kept when
// an update fails, filtered as the user types, the packages that do not suit
// the connected board (the fake board, a motor controller, with a package
// store) hidden, and the install dialog's warning for one of them.
// Screenshots in the build folder.
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardstore.h"
#include "httpfixture.h"
#include "qmlwarnings.h"

#include "../packages/packagearchivefixture.h"

#include "app/qmlui.h"
#include "packages/formats/ruxopackage.h"
#include "packages/transfer/codeloader.h"
#include "session/ruxointerface.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A coloured square with a letter, as a package's PNG icon.
QByteArray icon(QColor colour, QChar letter)
{
    // The image starts out transparent, so the corners outside the rounded square stay clear. A
    // margin of 4 pixels on each side leaves 96 - 8 = 88 for the square.
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 88, 88), 18, 18);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(56);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, letter);
    // The painter lets go of the image here, before it is saved, so that the drawing is complete
    // in the file.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to derive it from.
    image.save(&buffer, "PNG");
    return png;
}

// A package's own compatibility test: it accepts a board whose hwType is not 0. The package
// carrying it is listed without a board, and disappears when one reporting HW_TYPE_RUXO is
// connected.
const QString motorControllerOnly =
    QStringLiteral("import QtQuick\nItem { function isCompatible(rxp) { return rxp.hwType != 0 } }");

// Six packages, given out of alphabetical order so that a sorted list shows that it was sorted.
// The one in a lib_ folder is a library and must not be listed, which leaves five names. Cruise
// comes without an icon.
QByteArray catalogueArchive()
{
    return PackageArchiveFixture::archive({
        {QStringLiteral("ruxo_packages/lights/lights.ruxopkg"),
         PackageArchiveFixture::package(QStringLiteral("Lights"), QString(),
                                        icon(QColor(0xE0, 0x9B, 0x1A), 'L'))},
        {QStringLiteral("ruxo_packages/balance/balance.ruxopkg"),
         PackageArchiveFixture::package(QStringLiteral("Balance"), QString(),
                                        icon(QColor(0x2E, 0x86, 0xC1), 'B'))},
        {QStringLiteral("ruxo_packages/slider/slider.ruxopkg"),
         PackageArchiveFixture::package(QStringLiteral("Slider Display"), QString(),
                                        icon(QColor(0x28, 0xB4, 0x63), 'S'))},
        {QStringLiteral("ruxo_packages/modules/modules.ruxopkg"),
         PackageArchiveFixture::package(QStringLiteral("IO Module Tools"), motorControllerOnly,
                                        icon(Qt::darkRed, 'M'))},
        {QStringLiteral("ruxo_packages/cruise/cruise.ruxopkg"),
         PackageArchiveFixture::package(QStringLiteral("Cruise"))},
        {QStringLiteral("ruxo_packages/lib_util/util.ruxopkg"),
         PackageArchiveFixture::package(QStringLiteral("Utilities"))},
    });
}

} // namespace

// The tests run in the order of their declaration and build on each other: the first needs an
// empty list and leaves the five packages in it, which the next three rely on. The interface, the
// web server and the open store dialog are shared by all of them.
class TestPackageArchiveList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Warnings from the start-up and from an earlier test are dropped, so cleanup() judges each
    // test by its own.
    void init() { QmlWarnings::recorded().clear(); }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void updateArchiveFillsTheList();
    void failedUpdateKeepsTheList();
    void filterListsMatchingNames();
    void unsuitablePackagesHiddenAndWarnedAbout();
    void aPackageTestLeavesTheSessionAlone();

private:
    QStringList shownNames() const;
    bool clickUpdate();
    QObject *find(const char *name) const { return mProbe.object(name); }
    // Returns at once if the dialog is not up, and false if it is still showing after 10 seconds,
    // so the caller has to verify the result.
    bool busyDone() const
    {
        return QTest::qWaitFor([&] { return !find("packageBusyDialog")->property("visible").toBool(); },
                               10000);
    }
    void screenshot(const QString &file)
    {
        // A failed check in here returns from this helper only: the test is marked as failed, but
        // its remaining lines still run.
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), file));
    }

    // Declared before the probe, whose initialiser uses it, as members are initialised in this
    // order. It is null until initTestCase() makes the interface.
    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    HttpFixture mHttp;
    // Found once at the end of initTestCase() and used by all helpers, so none of them may be
    // called earlier.
    QQuickItem *mList = nullptr;
};

void TestPackageArchiveList::initTestCase()
{
    QVERIFY(mHttp.listen());
    // Set before the interface is made, so that the address of the loopback server is in place by
    // the time anything there reads it.
    qputenv("ZT_RELEASES_BASE_URL", mHttp.baseUrl().toUtf8());
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(mProbe.window()));
    // Set outright, so the tests do not depend on the channel a stored preference happens to hold.
    QmlUi::session()->preferences()->setUpdateChannel(QStringLiteral("stable"));
    // The filter is in place before the recording starts: a message counts against a test if it
    // names one of the two pages under test.
    QmlWarnings::counts() = [](const QString &msg) {
        return msg.contains(QLatin1String("qrc:/mobile/Packages.qml")) ||
               msg.contains(QLatin1String("qrc:/mobile/PackageArchiveList.qml"));
    };
    QmlWarnings::install();

    // The start page's "Package Store".
    QVERIFY(mProbe.showTabTitled(QStringLiteral("Start")));
    QTRY_VERIFY(find("packageStoreButton"));
    // Emitting the button's signal runs its handlers without a mouse event, so the button's place
    // on the screen does not matter.
    QVERIFY(QMetaObject::invokeMethod(find("packageStoreButton"), "clicked"));
    // Made when first opened, once the page is made.
    QTRY_VERIFY(find("packagesDialog") && find("packagesDialog")->property("opened").toBool());
    // The assignment is repeated with each poll until the item exists; mList then keeps the item
    // found.
    QTRY_VERIFY((mList = mProbe.item("packageArchiveList")) != nullptr);
}

void TestPackageArchiveList::cleanupTestCase()
{
    QMetaObject::invokeMethod(find("packagesDialog"), "close");
    // A test that failed half way may have left the fake board connected.
    QmlUi::session()->disconnectPort();
}

// Reads the names from the model, then checks that the view has as many rows. If they differ, the
// answer is a single line such as "the view shows 4 rows", which matches no expected list and so
// appears in the failure message.
QStringList TestPackageArchiveList::shownNames() const
{
    QStringList names;
    // Found by object name and used through the general model interface, so the test does not need
    // the model's own class.
    QObject *catalogue = mList->findChild<QObject *>(QStringLiteral("packageCatalogue"));
    auto *model = qobject_cast<QAbstractItemModel *>(catalogue);
    for (int i = 0; i < model->rowCount(); ++i)
        names.append(model->data(model->index(i, 0), Qt::DisplayRole).toString());
    // What the view shows: one image button per row, the name on it.
    QQuickItem *view = mList->findChild<QQuickItem *>(QStringLiteral("archiveView"));
    if (view->property("count").toInt() != names.size())
        return {QStringLiteral("the view shows %1 rows").arg(view->property("count").toInt())};
    return names;
}

// Presses "Update Archive" and waits until the update is over, whether it succeeded or not. False
// means that the click did not get through, the busy dialog did not come up, or it was still
// showing after 10 seconds.
bool TestPackageArchiveList::clickUpdate()
{
    QObject *button = mList->findChild<QObject *>(QStringLiteral("updateArchiveButton"));
    QObject *busy = find("packageBusyDialog");
    if (!QMetaObject::invokeMethod(button, "clicked"))
        return false;
    // The click has to bring the dialog up before it returns. Otherwise the wait below would end
    // at once, and the caller would read the list before the update.
    if (!busy->property("visible").toBool() && !busy->property("opened").toBool())
        return false;
    return QTest::qWaitFor([&] { return !busy->property("visible").toBool(); }, 10000);
}

void TestPackageArchiveList::updateArchiveFillsTheList()
{
    // Needs an environment without a stored archive: nothing may be listed before the first
    // download.
    QCOMPARE(shownNames(), QStringList());
    QObject *empty = mList->findChild<QObject *>(QStringLiteral("archiveEmptyText"));
    QCOMPARE(empty->property("text").toString(),
             QStringLiteral("No package archive yet. \"Update Archive\" downloads it."));

    // An archive of libraries alone, or of nothing at all, came: it is
    // there, it lacks packages.
    const QList<PackageArchiveFixture::Files> withoutPackages{
        {{QStringLiteral("ruxo_packages/lib_util/util.ruxopkg"),
          PackageArchiveFixture::package(QStringLiteral("Utilities"))}},
        {}};
    // The second archive has no files, yet its bytes must not be empty: it is a valid archive
    // without content, not one that could not be built.
    for (const PackageArchiveFixture::Files &files : withoutPackages) {
        const QByteArray archive = PackageArchiveFixture::archive(files);
        QVERIFY(!archive.isEmpty());
        mHttp.route(QStringLiteral("/packages/ruxo_pkg_all.rcc"), {200, archive});
        QVERIFY(clickUpdate());
        QCOMPARE(shownNames(), QStringList());
        QCOMPARE(empty->property("text").toString(),
                 QStringLiteral("The package archive on this device holds no packages to install. \"Update "
                                "Archive\" downloads the newest one."));
    }
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       QStringLiteral("package-archive-nopackages.png")));

    // The same path gets a new answer, so this update has to replace the empty archive that came
    // just before.
    mHttp.route(QStringLiteral("/packages/ruxo_pkg_all.rcc"), {200, catalogueArchive()});
    QVERIFY(clickUpdate());
    // No board: every package but the library, sorted.
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("Balance"), QStringLiteral("Cruise"),
                                        QStringLiteral("IO Module Tools"), QStringLiteral("Lights"),
                                        QStringLiteral("Slider Display")}));
    screenshot(QStringLiteral("package-archive-list.png"));
}

void TestPackageArchiveList::failedUpdateKeepsTheList()
{
    const QStringList before = shownNames();
    // With an empty list the comparison below would pass without proving anything.
    QVERIFY(!before.isEmpty());
    mHttp.route(QStringLiteral("/packages/ruxo_pkg_all.rcc"), {404, "gone"});
    // The busy dialog must come up and go away for a failed download too, or this returns false.
    QVERIFY(clickUpdate());
    QCOMPARE(shownNames(), before);
}

void TestPackageArchiveList::filterListsMatchingNames()
{
    QObject *filter = mList->findChild<QObject *>(QStringLiteral("archiveFilter"));
    // Capitals on purpose: "LI" has to match the start of "Lights" and the middle of "Slider
    // Display" without regard to case.
    filter->setProperty("text", QStringLiteral("LI"));
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("Lights"), QStringLiteral("Slider Display")}));
    filter->setProperty("text", QStringLiteral("xyz"));
    QCOMPARE(shownNames(), QStringList());
    QCOMPARE(mList->findChild<QObject *>(QStringLiteral("archiveEmptyText"))->property("text").toString(),
             QStringLiteral("No package name contains \"xyz\"."));
    // The filter is emptied again because the next test expects the unfiltered list.
    filter->setProperty("text", QString());
    QCOMPARE(shownNames().size(), 5);
}

void TestPackageArchiveList::unsuitablePackagesHiddenAndWarnedAbout()
{
    FakeBoard board;
    QVERIFY(board.listen());
    // Set before connecting, as the handshake reports it to the interface.
    board.board().firmware.hwType = HW_TYPE_RUXO;
    std::shared_ptr<FakeBoardStore> store = FakeBoardStore::install(board.board());
    RuxoInterface *ruxo = QmlUi::session();
    // The spy exists before the connection is started, so the signal cannot be missed.
    QSignalSpy loaded(ruxo, &RuxoInterface::customConfigLoadDone);
    ruxo->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QVERIFY(loaded.wait(5000));
    // The list follows the board as its handshake is done.
    QTRY_COMPARE(shownNames(), (QStringList{QStringLiteral("Balance"), QStringLiteral("Cruise"),
                                            QStringLiteral("Lights"), QStringLiteral("Slider Display")}));
    QTRY_VERIFY(find("packagesDialog")->property("opened").toBool());

    RuxoPackage lights;
    RuxoPackage modules;
    // The archive stored by the first test is read again to get real package objects, including
    // the one that the list now hides.
    for (const QVariant &v : CodeLoader().reloadPackageArchive()) {
        const RuxoPackage pkg = v.value<RuxoPackage>();
        if (pkg.name == QLatin1String("Lights"))
            lights = pkg;
        if (pkg.name == QLatin1String("IO Module Tools"))
            modules = pkg;
    }
    QObject *dialog = find("installDialog");
    QObject *warning = find("incompatibleText");
    // A package of the list opens the install dialog, without the warning.
    QVERIFY(QMetaObject::invokeMethod(mList, "packageChosen", Q_ARG(QVariant, QVariant::fromValue(lights))));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(busyDone());
    QVERIFY(!warning->property("visible").toBool());
    QMetaObject::invokeMethod(dialog, "close");
    // Waiting until the dialog is gone makes sure that the next "opened" belongs to the next
    // package.
    QTRY_VERIFY(!dialog->property("visible").toBool());

    // One that does not suit the board (as from a file): the warning.
    QVERIFY(QMetaObject::invokeMethod(mList, "packageChosen", Q_ARG(QVariant, QVariant::fromValue(modules))));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(busyDone());
    QVERIFY(warning->property("visible").toBool());
    QCOMPARE(warning->property("text").toString(),
             QStringLiteral(
                 "Warning: This package is NOT compatible with the connected device. Install it only if "
                 "you know what you are doing!"));
    screenshot(QStringLiteral("package-archive-warning.png"));
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());

    // The link down: every package again.
    ruxo->disconnectPort();
    // The hidden package comes back, so 4 names become 5 once the list has followed the
    // disconnection.
    QTRY_COMPARE(shownNames().size(), 5);
}

// A package's compatibility test runs in an engine of its own. Importing the
// session there makes that engine a session of its own, which dies with the
// engine: the application's session must stay the one QML and the app use.
void TestPackageArchiveList::aPackageTestLeavesTheSessionAlone()
{
    RuxoInterface *before = QmlUi::session();
    QVERIFY(before);
    RuxoPackage pkg;
    pkg.name = QStringLiteral("Curious");
    // The test function touches the session's QML object, so it has to be created in the package's
    // own engine.
    pkg.pkgDescQml = QStringLiteral("import QtQuick\nimport Morvek.ruxo.ruxointerface\n"
                                    "Item { function isCompatible(rxp) { return RuxoIf !== null } }");
    FW_RX_PARAMS rxp;
    rxp.hwType = HW_TYPE_RUXO;
    // Starts as false, so the check below shows that the call reported a run, and the package was
    // not merely shown by default.
    bool runOk = false;
    QVERIFY(CodeLoader::shouldShowPackageFromRxp(pkg, rxp, &runOk));
    QVERIFY(runOk);
    // The same object as before, not just a session; the next line also uses it, and finds it
    // unconnected, as the previous test left it.
    QCOMPARE(QmlUi::session(), before);
    QVERIFY(!QmlUi::session()->isPortConnected());
}

BRINDLOW_APP_TEST_MAIN(TestPackageArchiveList, "tst_packagearchivelist")
#include "tst_packagearchivelist.moc"
