// The Set Up by Vehicle page in the running application: vehicles and parts
// libraries from a package archive built by rcc and registered as the
// archive is, the own build and its saving, the plan and its write to the
// fake board's controllers, and the GPS check's texts. Screenshots are saved
// in the build folder.
#include "../packages/packagearchivefixture.h"
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardvehicle.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "config/configparams.h"
#include "httpfixture.h"
#include "packages/archive/packagearchive.h"
#include "protocol/commandids.h"
#include "session/preferences.h"
#include "session/ruxointerface.h"
#include "session/speedsources.h"
#include "vehicle/vehicleprofiles.h"

#include <QBuffer>
#include <QDir>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNmeaPositionInfoSource>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QResource>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Handed to QmlWarnings::counts() in initTestCase(): a message qualifies when it holds a path
// below the simple pages' QML folder.
bool fromSimple(const QString &msg)
{
    return msg.contains(QLatin1String("qrc:/mobile/simple/"));
}

// The Cargo Bike names these parts by id, hub500 and w26, so an archive that holds that vehicle
// needs this library too. The 23 pole pairs show up in plans as 46 motor poles.
const QByteArray partsLibrary = R"({"profile": 1, "kind": "parts", "parts": [
    {"id": "hub500", "name": "Hub motor 500 W", "kind": "motor",
     "motor": {"polePairs": 23, "gearRatio": 1, "powerW": 500, "continuousA": 20}},
    {"id": "w26", "name": "26 inch", "kind": "wheel", "wheel": {"diameterM": 0.66}}
]})";

// Takes its motor and wheel from partsLibrary. The 40 A belong to the whole pack, and the tests
// check how they are divided: 40 A with no controller found, 20 A each with two, 13.3 A each with
// three.
const QByteArray cargoBike = R"({"profile": 1, "vehicle": "Cargo Bike",
    "parts": {"motor": "hub500", "wheel": "w26"},
    "battery": {"cells": 13, "cutStartV": 42, "cutEndV": 39, "packCurrentA": 40, "packsSource": "the maker",
                "packs": [{"name": "Standard", "ah": 14}, {"name": "Long range", "ah": 21}]},
    "setup": ["Lift the rear wheel off the ground"]})";

// Needs no parts library. The pole pairs differ between the roles, 15 against 10, so the page has
// to ask which controller is which, and the two plans can be told apart by 30 and 20 motor poles.
const QByteArray twinScooter = R"({"profile": 1, "vehicle": "Twin Scooter",
    "battery": {"cells": 16, "packs": [{"name": "Stock", "ah": 20}]}, "wheel": {"diameterM": 0.25},
    "controllers": [{"role": "front", "motor": {"polePairs": 15, "gearRatio": 1}},
                    {"role": "rear", "motor": {"polePairs": 10, "gearRatio": 1}}]})";

// Sets nothing a controller knows: its plan is one error.
const QByteArray emptyVehicle = R"({"profile": 1, "vehicle": "Bare Frame", "battery": {"packs": []}})";

// Names a motor no parts package has: it does not resolve.
const QByteArray lostMotor = R"({"profile": 1, "vehicle": "Lost Motor", "parts": {"motor": "gone"},
    "battery": {"cells": 10, "packs": [{"name": "Stock", "ah": 10}]}})";

// Expected both with no archive at all and just before the first download, so the two tests share
// one wording.
const QString notDownloaded = QStringLiteral(
    "No vehicle profiles here yet: they come with the package archive, which has not been downloaded.");

// A GPS that is there but has no fix yet: the test gives its fixes.
QGeoPositionInfoSource *quietGps(QObject *parent)
{
    auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
    // An empty buffer opened for reading holds no NMEA sentence, so no position comes from the
    // source itself. The buffer is a child of the source and is deleted with it.
    auto *nothing = new QBuffer(source);
    nothing->open(QIODevice::ReadOnly);
    source->setDevice(nothing);
    return source;
}

QGeoPositionInfo fixAt(double metresNorth, double groundSpeed)
{
    QGeoPositionInfo info(QGeoCoordinate(57.0 + metresNorth / 111194.93, 11.0),
                          QDateTime::currentDateTimeUtc());
    info.setAttribute(QGeoPositionInfo::GroundSpeed, groundSpeed);
    return info;
}

} // namespace

// One application serves all the tests, while the fake board and its vehicle are new for each. A
// test registers its packages first, describes its controllers on mVehicle, connects if it needs a
// link, and then opens the page. Most checks read QML properties by object name. A QVERIFY inside
// a helper returns from the helper alone, so the test function itself goes on after it.
class TestSimpleSetupPage : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    // Built while mUi is still null; startSimplePages() gets both of them in initTestCase().
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    // Built on *mBoard, so it has to go before the board does. cleanup() resets the two in that
    // order, and the order of these members gives the same on destruction.
    std::unique_ptr<FakeBoardVehicle> mVehicle;
    // Lives as long as the test object, so the archives of all tests gather here and are deleted
    // together at the end.
    QTemporaryDir mDir;
    QString mArchive;  // the registered archive file, if any
    HttpFixture mHttp; // the release site

    QQuickWindow *window() const { return mProbe.window(); }
    // Null while no simple page is open; open() and leave() wait on exactly that.
    QQuickItem *page() const { return mProbe.simplePage(); }
    // The first item of that name in the page's item tree (delegates too).
    QQuickItem *in(const char *name) const
    {
        // A breadth-first walk over the visual children: each item taken from the front puts its
        // children at the back, so the match nearest the page wins. The page must be open, since
        // the walk reads its first entry without a null check.
        QList<QQuickItem *> items{page()};
        while (!items.isEmpty()) {
            QQuickItem *i = items.takeFirst();
            if (i->objectName() == QLatin1String(name))
                return i;
            items.append(i->childItems());
        }
        // Reached when the visual tree has no match: the QObject tree also holds objects that are
        // not on show as child items. With no match there either the result is null.
        return page()->findChild<QQuickItem *>(QLatin1String(name));
    }
    // The item must exist. A property it does not have reads as an empty string.
    QString text(const char *name) const { return in(name)->property("text").toString(); }
    // Emits the button's signal directly, with no mouse event, so neither the position nor the
    // enabled state of the button matters; tests check `enabled` on their own. The handlers run
    // before this returns, which lets a test read the status text on the next line.
    void click(const char *name) const { QVERIFY(QMetaObject::invokeMethod(in(name), "clicked")); }
    QVariant call(const char *method) const
    {
        QVariant result;
        // QVERIFY holds a plain `return;`, which does not compile in a function that returns a
        // value, so it sits in a lambda. A failed call is recorded and an invalid QVariant is
        // returned.
        [&] { QVERIFY(QMetaObject::invokeMethod(page(), method, Q_RETURN_ARG(QVariant, result))); }();
        // A JavaScript object comes back wrapped in a QJSValue; unwrapped, it is a map or list
        // that toMap() and toList() can read.
        return result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    }
    QVariantList list(const char *property) const
    {
        // A `var` property may hold a JavaScript array or a plain list, and both end up as the
        // same QVariantList.
        const QVariant v = page()->property(property);
        return v.canConvert<QJSValue>() ? v.value<QJSValue>().toVariant().toList() : v.toList();
    }
    QStringList model(const char *name) const
    {
        QQuickItem *item = in(name);
        // A missing item gives a warning with its name and an empty list, so the comparison in the
        // test fails instead of the program crashing.
        if (!item)
            qWarning() << "No item" << name;
        const QVariant v = item ? item->property("model") : QVariant();
        return (v.canConvert<QJSValue>() ? v.value<QJSValue>().toVariant() : v).toStringList();
    }

    // The texts of the shown items of that name, in order.
    QStringList shownTexts(const char *name) const
    {
        QStringList found;
        QList<QQuickItem *> items{page()};
        while (!items.isEmpty()) {
            QQuickItem *i = items.takeFirst();
            // isVisible() is false as well when a parent is hidden, so texts in a folded or hidden
            // section are left out even if the item itself is set visible.
            if (i->objectName() == QLatin1String(name) && i->isVisible())
                found << i->property("text").toString();
            items.append(i->childItems());
        }
        return found;
    }

    // An archive of these packages (name -> profile text), built by rcc and
    // registered where the package archive's packages appear.
    void registerArchive(const QList<QPair<QString, QByteArray>> &packages)
    {
        // mDir outlives the single test, so the time in milliseconds gives each archive its own
        // folder beside the earlier ones.
        QDir dir(mDir.filePath(QStringLiteral("archive%1").arg(QDateTime::currentMSecsSinceEpoch())));
        QByteArray qrc = "<RCC><qresource prefix=\"/\">";
        for (const auto &[name, profile] : packages) {
            // The path serves twice: rcc finds the file by it relative to the .qrc file, and the
            // resource appears under it, as in ":/ruxo_packages/Cargo Bike/Cargo Bike.ruxopkg".
            const QString file = QStringLiteral("ruxo_packages/%1/%1.ruxopkg").arg(name);
            QVERIFY(dir.mkpath(QFileInfo(dir.filePath(file)).path()));
            // Goes out of scope at the end of each round, which closes the file and flushes it
            // before rcc reads it.
            QFile out(dir.filePath(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(
                PackageFixture::file({{"name", name.toUtf8()}, {"description", "d"}, {"profile", profile}}));
            qrc += "<file>" + file.toUtf8() + "</file>";
        }
        qrc += "</qresource></RCC>";
        QFile qrcFile(dir.filePath(QStringLiteral("a.qrc")));
        QVERIFY(qrcFile.open(QIODevice::WriteOnly));
        qrcFile.write(qrc);
        // rcc is another process: without the close it could find the list still unwritten in the
        // buffer.
        qrcFile.close();
        // Set before rcc runs and before the registration, so cleanup() knows the path even when
        // one of those steps fails.
        mArchive = dir.filePath(QStringLiteral("a.rcc"));
        // Waits for rcc to end and wants exit code 0. With --binary it writes a file that can be
        // registered at run time, not C++ source.
        QCOMPARE(
            QProcess::execute(QStringLiteral(BRINDLOW_RCC), {QStringLiteral("--binary"), qrcFile.fileName(),
                                                             QStringLiteral("-o"), mArchive}),
            0);
        QVERIFY(QResource::registerResource(mArchive));
    }

    // The rider picks the vehicle at `index` of the list.
    void choose(int index)
    {
        // Setting currentIndex from code does not emit `activated`, which a ComboBox sends for a
        // choice made by the user. Both steps are needed to act like the rider.
        in("vehicleList")->setProperty("currentIndex", index);
        QVERIFY(QMetaObject::invokeMethod(in("vehicleList"), "activated", Q_ARG(int, index)));
    }

    void connectBoard()
    {
        // The controllers should already be described on mVehicle, because the application starts
        // asking as soon as the link is up. listen() comes first since the port is read from the
        // listening board.
        QVERIFY(mBoard->listen());
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        // The window's own property is awaited as well, since the QML side may learn of the link
        // later than the session does.
        QTRY_VERIFY(window()->property("connected").toBool());
    }
    void open()
    {
        window()->setProperty("page", QStringLiteral("setup"));
        // The name is checked too, because page() may still give another simple page while the
        // window changes over.
        QTRY_VERIFY(page() && page()->objectName() == QLatin1String("simpleSetup"));
    }
    void leave()
    {
        window()->setProperty("page", QStringLiteral("home"));
        // Waiting until the page is gone makes the next open() build a new one, which looks for
        // the controllers afresh.
        QTRY_VERIFY(!page());
    }
    // Saves the page at each size it is looked at, as name-WxH.png,
    // scrolled to its end until `item` shows whole; the window keeps its size.
    void saveSizesAtEnd(const char *item, const QString &name)
    {
        // The veil would cover the page in the pictures.
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        const QSize size = window()->size();
        for (const QSize other : AppWindowProbe::windowSizes()) {
            QVERIFY(AppWindowProbe::resizeWindow(window(), other));
            QString why;
            QVERIFY2(AppWindowProbe::scrollEndShows(in(item), &why), qPrintable(why));
            // Dropping the last four characters takes off ".png", so the size goes between name
            // and ending: "simplesetup-nogps.png" becomes "simplesetup-nogps-", the size, then
            // ".png".
            QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                          name.chopped(4) + QLatin1Char('-') +
                                              AppWindowProbe::sizeName(other) + QStringLiteral(".png")));
        }
        QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    }
    // As save(), at each size the page is looked at, as name-WxH.png.
    void saveSizes(const QString &name)
    {
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    void save(const QString &name)
    {
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        QVERIFY(mProbe.saveScreenshotShapes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(mHttp.listen());
        // Set before the application starts, so that downloads go to the test's own server and not
        // to the network.
        qputenv("ZT_RELEASES_BASE_URL", mHttp.baseUrl().toUtf8());
        QVERIFY(startSimplePages(mUi, mProbe));
        // The filter is in place before the recording is installed, so no message is judged
        // without it.
        QmlWarnings::counts() = fromSimple;
        QmlWarnings::install();
        mSession = QmlUi::session();
        mSession->preferences()->setUpdateChannel(QStringLiteral("stable"));
    }
    void init()
    {
        QmlWarnings::recorded().clear();
        // A build saved by an earlier test would appear in the vehicle list and shift the indexes
        // that choose() relies on.
        QDir(VehicleProfiles::userProfileDir()).removeRecursively();
        mBoard = std::make_unique<FakeBoard>();
        // The fake controllers work with the session's own motor and app configurations, so values
        // are set and read by the parameter names the application uses.
        mVehicle = std::make_unique<FakeBoardVehicle>(*mBoard, *mSession->mcConfig(), *mSession->appConfig());
        mProbe.object("connectScreen")->setProperty("opened", false);
    }
    void cleanup()
    {
        // Runs after a failed test too, which may have stopped anywhere. The page closes first,
        // while the link and the archive it uses still exist.
        if (window()->property("page").toString() != QLatin1String("home"))
            leave();
        if (mSession->isPortConnected()) {
            mSession->disconnectPort();
            QTRY_VERIFY(!window()->property("connected").toBool());
        }
        if (!mArchive.isEmpty())
            QResource::unregisterResource(mArchive);
        mArchive.clear();
        // An archive stored where the application keeps it goes too.
        if (QFile::exists(PackageArchive::filePath())) {
            // Unregistered before the file is deleted, so that no registered resource is left
            // without its file.
            QResource::unregisterResource(PackageArchive::filePath());
            QVERIFY(QFile::remove(PackageArchive::filePath()));
            // With the file gone registerFile() has to answer false, which shows that the next
            // test starts without a stored archive.
            QVERIFY(!PackageArchive::registerFile());
        }
        mVehicle.reset();
        mBoard.reset();
        // Checked last, so warnings raised while the page closes or the link goes down fail the
        // test as well.
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() { delete mUi; }

    // A bus where a controller is slow to answer, in a wide window: the page
    // shows at once and says what it waits for, and is whole once the bus
    // has answered (the content stayed blank until then). Screenshots of
    // the wait.
    void showsWhileTheBusAnswers()
    {
        const QSize before = window()->size();
        QVERIFY(AppWindowProbe::resizeWindow(window(), QSize(1366, 900)));
        mVehicle->makeBridge();
        mVehicle->controller(10, {});
        mVehicle->controller(20, {});
        // Node 20 stays on the bus but leaves this question unanswered, which keeps the page
        // waiting long enough to be looked at.
        mBoard->canNode(20).silence(COMM_GET_FW_VERSION);
        connectBoard();
        bool seen = false;
        QString shownWhileWaiting;
        // The payload that puts the version question to node 20: 0x14 is 20, and the command
        // follows it.
        const QByteArray probe20 = QByteArray::fromHex("2214") + char(COMM_GET_FW_VERSION);
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&](const QByteArray &payload) {
            // The bus may be asked before the page is opened as well, so only a question sent
            // while the window is on "setup" counts, and only the first of them.
            if (seen || !payload.startsWith(probe20) || window()->property("page").toString() != "setup")
                return;
            seen = true;
            // Drawn while the page waits for node 20.
            QTimer::singleShot(300, this, [&] {
                // "nothing" rather than an empty string: the wait below ends on any text, and the
                // comparison then fails with a readable value.
                shownWhileWaiting = page() && page()->isVisible() && in("findingText")->isVisible()
                                        ? text("findingText")
                                        : QStringLiteral("nothing");
                // The theme and suffix come from the environment, so runs with other settings do
                // not overwrite each other's pictures.
                window()->grabWindow().save(
                    QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/simple-setup-finding-%1%2.png")
                        .arg(qEnvironmentVariable("BRINDLOW_TEST_THEME", "dark"),
                             qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX")));
            });
        });
        open();
        // `seen` alone is not enough, because the text is taken 300 ms after the question was
        // sent.
        QTRY_VERIFY_WITH_TIMEOUT(seen && !shownWhileWaiting.isEmpty(), 10000);
        QCOMPARE(shownWhileWaiting, QStringLiteral("Looking for the vehicle's controllers…"));
        QTRY_VERIFY_WITH_TIMEOUT(!page()->property("busy").toBool(), 10000);
        QVERIFY(!in("findingText")->isVisible());
        QCOMPARE(list("found").size(), 1); // node 10; the silent one is not listed
        QVERIFY(AppWindowProbe::resizeWindow(window(), before));
    }

    // The download offer stands where the vehicle list would be, and there is nothing to write.
    void noArchive()
    {
        open();
        QCOMPARE(text("downloadText"), notDownloaded);
        QVERIFY(in("downloadButton")->isVisible());
        QVERIFY(!in("vehicleList")->isVisible());
        QVERIFY(!in("writeButton")->isEnabled());
        QCOMPARE(
            text("checkText"),
            QStringLiteral("The controller works out its speed from the pole pairs, the gear and the wheel. "
                           "Riding with GPS on shows whether they are right, and measures the wheel."));
    }

    void ownBuildFromTheLibraries()
    {
        registerArchive({{QStringLiteral("Parts"), partsLibrary}});
        open();
        // A parts package is not a vehicle, so the list holds only the entry for an own build, and
        // with nothing else to select the kit is open from the start.
        QCOMPARE(model("vehicleList"), QStringList{QStringLiteral("Build your own")});
        QVERIFY(page()->property("kit").toBool());
        QVERIFY(!in("downloadButton")->isVisible());
        QVERIFY(!in("packList")->isVisible());
        QCOMPARE(model("kitMotor"),
                 QStringList({QStringLiteral("Hub motor 500 W"), QStringLiteral("Not listed")}));
        // The library has a motor and a wheel but no battery, which leaves the rider's own pack as
        // the only choice.
        QCOMPARE(model("kitBattery"), QStringList{QStringLiteral("My own pack")});

        in("kitCells")->setProperty("value", 13);
        // As with the vehicle list, a value set from code does not emit the signal of a user's
        // edit, so the test emits it.
        QVERIFY(QMetaObject::invokeMethod(in("kitCells"), "valueModified"));
        in("kitCapacity")->setProperty("realValue", 15);
        const QVariantMap battery = call("kitProfile").toMap().value("battery").toMap();
        // 13 cells give 44.2 V and 39 V, which is 3.4 V and 3.0 V per cell.
        QCOMPARE(battery.value("cutStartV").toDouble(), 44.2);
        QCOMPARE(battery.value("cutEndV").toDouble(), 39.0);
        // QJsonObject keeps its keys sorted, so "ah" comes before "name" whatever order the page
        // used, and the text can be compared directly.
        QCOMPARE(QJsonDocument::fromVariant(battery.value("packs")).toJson(QJsonDocument::Compact),
                 QByteArray(R"([{"ah":15,"name":"Your"}])"));
        QVERIFY(!battery.contains("packCurrentA")); // 0: not known
        const QStringList plan = shownTexts("planEntry");
        QVERIFY2(plan.contains(QStringLiteral("Battery cutoff starts at 44.2 V")),
                 qPrintable(plan.join('|')));
        // Twice the 23 pole pairs of the library's motor, which is the first entry and so is
        // selected without a choice by the test.
        QVERIFY(plan.contains(QStringLiteral("Motor poles 46")));

        in("kitName")->setProperty("text", QStringLiteral("Trail Bike"));
        QVERIFY(QMetaObject::invokeMethod(in("kitName"), "textEdited"));

        // A file where the profiles folder belongs: the page puts the reason on the
        // status line and keeps the kit open.
        const QString folder = VehicleProfiles::userProfileDir();
        // init() removed the profiles folder, and its parent may not exist yet; without the parent
        // the blocking file could not be created.
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy status(mSession, &RuxoInterface::statusMessage);
        click("saveButton");
        QCOMPARE(status.size(), 1);
        // The file name is the vehicle's name in lower case with a dash for the space. The second
        // argument, false, marks the message as a failure.
        QCOMPARE(status.at(0),
                 (QList<QVariant>{QStringLiteral("Could not write %1/trail-bike.json").arg(folder), false}));
        QVERIFY(page()->property("kit").toBool());
        // With the file out of the way the same button has to succeed, with no entry made again.
        QVERIFY(blocker.remove());

        click("saveButton");
        QCOMPARE(in("vehicleList")->property("displayText").toString(), QStringLiteral("Trail Bike (yours)"));
        QVERIFY(!page()->property("kit").toBool());
        QCOMPARE(text("statusText"),
                 QStringLiteral("Saved as %1").arg(VehicleProfiles::userProfileDir() + "/trail-bike.json"));
        // Now read from the saved vehicle: the 15 Ah typed into the kit came through the saving.
        QVERIFY(shownTexts("planEntry").contains(QStringLiteral("Capacity 15 Ah")));
        save(QStringLiteral("simplesetup-ownbuild.png"));
    }

    void notConnected()
    {
        registerArchive({{QStringLiteral("Bare Frame"), emptyVehicle},
                         {QStringLiteral("Cargo Bike"), cargoBike},
                         {QStringLiteral("Parts"), partsLibrary},
                         {QStringLiteral("Twin Scooter"), twinScooter}});
        open();
        // The parts package is registered like the others but is not offered. The positions matter
        // below: 0 is Bare Frame, 1 Cargo Bike, 2 Twin Scooter.
        QCOMPARE(model("vehicleList"),
                 QStringList({QStringLiteral("Bare Frame"), QStringLiteral("Cargo Bike"),
                              QStringLiteral("Twin Scooter"), QStringLiteral("Build your own")}));
        // The names come from packages: the list shows them as plain text.
        QObject *popup = in("vehicleList")->property("popup").value<QObject *>();
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        // The names in the popup are looked at only once it is fully open, when its delegates
        // exist.
        QTRY_VERIFY(popup->property("opened").toBool());
        QList<QQuickItem *> items{popup->property("contentItem").value<QQuickItem *>()};
        int plainNames = 0, otherNames = 0;
        while (!items.isEmpty()) {
            QQuickItem *i = items.takeFirst();
            // Delegates have a `text` property too, but only the items that draw text also have
            // `textFormat`, so the others are passed over.
            if (i->property("text").toString() == QLatin1String("Cargo Bike") &&
                i->property("textFormat").isValid())
                (i->property("textFormat").toInt() == 0 ? plainNames : otherNames) += 1; // 0: Text.PlainText
            items.append(i->childItems());
            // The content item of a control is followed explicitly as well. An item may then be
            // met twice, which does no harm as the counts are only compared with zero.
            if (auto *view = qobject_cast<QQuickItem *>(i->property("contentItem").value<QObject *>()))
                items.append(view);
        }
        // Without this the next check would also pass when the walk found no name at all.
        QVERIFY(plainNames > 0);
        QCOMPARE(otherNames, 0);
        QVERIFY(QMetaObject::invokeMethod(popup, "close"));
        // Waits for the popup to be gone, not just told to close, so it does not lie over the
        // steps that follow.
        QTRY_VERIFY(!popup->property("visible").toBool());

        // A plan whose first entry is an error.
        QCOMPARE(shownTexts("planEntry"), QStringList{QStringLiteral("No such pack in the profile")});
        QVERIFY(!in("writeButton")->isEnabled());

        in("vehicleList")->setProperty("currentIndex", 1);
        QVERIFY(QMetaObject::invokeMethod(in("vehicleList"), "activated", Q_ARG(int, 1)));
        QCOMPARE(model("packList"),
                 QStringList({QStringLiteral("Standard (14 Ah)"), QStringLiteral("Long range (21 Ah)")}));
        QCOMPARE(shownTexts("setupStep"),
                 QStringList{QStringLiteral("• Lift the rear wheel off the ground")});
        // With no controller found the pack current is not divided: the plan shows the full 40 A.
        QVERIFY(shownTexts("planEntry").contains(QStringLiteral("Battery current, at most 40 A")));
        QVERIFY(shownTexts("planEntry").contains(QStringLiteral("Wheel diameter 0.66 m")));
        // The button depends on the plan and not on the link, so a rider without a connection can
        // press it and is told why nothing was written.
        QVERIFY(in("writeButton")->isEnabled());
        click("writeButton");
        QCOMPARE(text("statusText"), QStringLiteral("Not connected to a controller"));

        in("vehicleList")->setProperty("currentIndex", 2);
        QVERIFY(QMetaObject::invokeMethod(in("vehicleList"), "activated", Q_ARG(int, 2)));
        QVERIFY(!page()->property("alike").toBool());
        QVERIFY(in("assignment")->isVisible());
        // No bus has been searched, so the only controller to give a role to is the one the
        // application would connect to.
        QCOMPARE(model("assignChoice"), QStringList{QStringLiteral("This controller")});
        QCOMPARE(model("planFor"),
                 QStringList({QStringLiteral("Settings for front"), QStringLiteral("Settings for rear")}));
        // The front motor has 15 pole pairs and so 30 poles; choosing the rear below gives 2 x 10
        // = 20.
        QVERIFY(shownTexts("planEntry").contains(QStringLiteral("Motor poles 30")));
        in("planFor")->setProperty("currentIndex", 1);
        QVERIFY(QMetaObject::invokeMethod(in("planFor"), "activated", Q_ARG(int, 1)));
        QVERIFY(shownTexts("planEntry").contains(QStringLiteral("Motor poles 20")));
    }

    void writeToTheControllers()
    {
        registerArchive({{QStringLiteral("Bare Frame"), emptyVehicle},
                         {QStringLiteral("Cargo Bike"), cargoBike},
                         {QStringLiteral("Parts"), partsLibrary}});
        // Node -1 is the controller at the link itself, 20 one on the CAN bus. Both start at 60 A,
        // well above what will be written, so an unwritten value cannot pass for a written one.
        mVehicle->controller(-1, {{QStringLiteral("l_in_current_max"), 60}});
        mVehicle->controller(20, {{QStringLiteral("l_in_current_max"), 60}});
        connectBoard();
        // Ratings left by an earlier run would satisfy the wait further down before this write has
        // stored its own.
        QSettings().remove(QStringLiteral("simpleDash/ratings"));
        open();
        QTRY_COMPARE_WITH_TIMEOUT(list("found").size(), 2, 20000);
        choose(1); // the Cargo Bike
        // The plan shares the pack current among the controllers found.
        QVERIFY(shownTexts("planEntry").contains(QStringLiteral("Battery current, at most 20 A")));
        click("writeButton");
        QCOMPARE(text("statusText"), QStringLiteral("Written to every controller"));
        // Half of the pack's 40 A, as the plan showed. The poles on the next line are 2 x 23.
        QCOMPARE(mVehicle->motorValue(20, QStringLiteral("l_in_current_max")), 20.0);
        QCOMPARE(mVehicle->motorValue(-1, QStringLiteral("si_motor_poles")), 46.0);
        // The settings object stores its values a moment later.
        QTRY_VERIFY(QSettings().contains(QStringLiteral("simpleDash/ratings")));
        const QJsonObject ratings =
            QJsonDocument::fromJson(
                QSettings().value(QStringLiteral("simpleDash/ratings")).toString().toUtf8())
                .object();
        // The ratings are for the whole vehicle: two motors of 500 W and 20 A give 1000 W and 40
        // A.
        QCOMPARE(ratings.value("powerW").toDouble(), 1000.0);
        QCOMPARE(ratings.value("motorA").toDouble(), 40.0);
        QVERIFY(ratings.contains("batteryA"));

        // Another vehicle, one that cannot be written: the result was the
        // Cargo Bike's and goes with it.
        choose(0);
        QVERIFY(!in("writeButton")->isEnabled());
        QCOMPARE(shownTexts("statusText"), QStringList());
        choose(1);

        // The GPS check: one reading per fix from the set-up values, the
        // motor current shared by the controllers.
        qint64 now = 5'000'000;
        SpeedSources *gps = mSession->speedSources();
        // The clock reads the local `now` by reference, so the test moves time on by hand, and the
        // real clock must be put back before the function ends.
        gps->setClock([&now] { return now; });
        // A GPS that gives its fixes as the test says.
        gps->setPositionSourceFactory(quietGps);
        click("checkButton");
        QVERIFY(page()->property("checking").toBool());
        QCOMPARE(text("checkText"),
                 QStringLiteral(
                     "0 of 10 readings. Ride on the flat at a steady throttle, above 11 km/h, with the sky "
                     "in view."));
        QCOMPARE(text("checkButton"), QStringLiteral("Stop"));
        SETUP_VALUES values;
        // The fixes move 10 m in each second while the controller reports 11, so the check has a
        // difference to work out.
        values.speed = 11;
        values.num_ruxos = 2;
        // Ten fixes, nine readings: the first round has 3 A over two controllers, 1.5 A each,
        // which is too little to count. From then on it is 5 A each. The values sent twice for
        // each fix must not count twice, or the text would already report the check as finished.
        for (int i = 0; i < 10; ++i) {
            now += 1000;
            gps->takeFix(fixAt(i * 10.0, 10));
            values.current_motor = i == 0 ? 3 : 10; // 1.5 A each: no reading
            Q_EMIT mSession->commands()->valuesSetupReceived(values, 0xffffffff);
            Q_EMIT mSession->commands()->valuesSetupReceived(values, 0xffffffff); // the same fix
        }
        QCOMPARE(text("checkText"),
                 QStringLiteral(
                     "9 of 10 readings. Ride on the flat at a steady throttle, above 11 km/h, with the sky "
                     "in view."));
        QVERIFY(!in("checkWrite")->isVisible());
        // The tenth reading, one second and 10 m after the last fix of the loop, which was at 90
        // m.
        now += 1000;
        gps->takeFix(fixAt(100, 10));
        Q_EMIT mSession->commands()->valuesSetupReceived(values, 0xffffffff);
        const QVariantMap result = page()->property("check").value<QJSValue>().toVariant().toMap();
        QCOMPARE(result.value("ready").toBool(), true);
        // The page shows the reason from the check's result unchanged, so the test does not depend
        // on which verdict it was.
        QCOMPARE(text("checkText"), result.value("why").toString());
        QVERIFY(in("checkWrite")->isVisible());
        // Writing is offered either way; an unconfirmed result only changes the label, so that the
        // rider writes it knowingly.
        QCOMPARE(text("checkWrite"), result.value("confirmed").toBool() ? QStringLiteral("Write")
                                                                        : QStringLiteral("Write Anyway"));
        QQuickItem *flick = in("toolFlick");
        // Content height less the visible height is the scroll position of the end, where the
        // result stands.
        flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
        save(QStringLiteral("simplesetup-gpscheck.png"));
        click("checkWrite");
        QCOMPARE(text("statusText"), QStringLiteral("Pole pairs and wheel written to every controller"));
        QVERIFY(!page()->property("checking").toBool());
        for (int node : {-1, 20}) {
            QCOMPARE(mVehicle->motorValue(node, QStringLiteral("si_motor_poles")),
                     2 * result.value("polePairs").toDouble());
            // The diameter is a computed fraction and passes through the controller's
            // configuration, so it is compared within a small tolerance; the poles are whole
            // numbers and compare directly.
            QVERIFY(qAbs(mVehicle->motorValue(node, QStringLiteral("si_wheel_diameter")) -
                         result.value("diameter").toDouble()) < 1e-6);
        }
        // The clock set above refers to `now`, which ceases to exist when this function returns.
        gps->setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
    }

    // A controller that fell silent still shares the pack: the plan shows
    // each controller the current the write gives it, not the share of the
    // controllers that answer.
    void aSilentControllerKeepsItsShareOfThePack()
    {
        registerArchive({{QStringLiteral("Bare Frame"), emptyVehicle},
                         {QStringLiteral("Cargo Bike"), cargoBike},
                         {QStringLiteral("Parts"), partsLibrary}});
        mVehicle->controller(-1, {{QStringLiteral("l_in_current_max"), 60}});
        mVehicle->controller(20, {{QStringLiteral("l_in_current_max"), 60}});
        mVehicle->controller(30, {{QStringLiteral("l_in_current_max"), 60}});
        connectBoard();
        open();
        // All three must be found once before one goes silent: that is how the application knows
        // of node 30 at all.
        QTRY_COMPARE_WITH_TIMEOUT(list("found").size(), 3, 20000);
        // Leaving and opening again makes the page search the bus anew, this time without an
        // answer from node 30.
        leave();
        mVehicle->fallSilent(30);
        open();
        QTRY_COMPARE_WITH_TIMEOUT(list("found").size(), 2, 20000);
        choose(1); // the Cargo Bike: a pack of 40 A
        click("writeButton");
        QCOMPARE(text("statusText"),
                 QStringLiteral("CAN 30 did not answer: the profile was not written to it"));
        // 40 A over three controllers is 13.33 A. Sharing among the two that answer would give 20
        // A and could overload the pack once node 30 is back.
        const double written = mVehicle->motorValue(20, QStringLiteral("l_in_current_max"));
        // The controller keeps a tenth of an ampere.
        QVERIFY2(qAbs(written - 40.0 / 3) < 0.05, qPrintable(QString::number(written)));
        const QStringList plan = shownTexts("planEntry");
        const auto current = std::find_if(plan.cbegin(), plan.cend(), [](const QString &entry) {
            return entry.startsWith(QLatin1String("Battery current, at most "));
        });
        // Checked before the iterator is read: the end of the list must not be dereferenced.
        QVERIFY(current != plan.cend());
        QVERIFY2(current->startsWith(QLatin1String("Battery current, at most 13.3")), qPrintable(*current));
    }

    // The GPS check without what it needs says which is missing instead of
    // counting readings that never come, and offers Start again, not Stop.
    void gpsCheckSaysWhatIsMissing_data()
    {
        QTest::addColumn<bool>("gps");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("said");
        // Each row takes away one of the two needs and keeps the other, so the text has to name
        // the right one.
        QTest::newRow("no GPS") << false << true
                                << "No GPS on this device: the check needs the device's GPS position.";
        QTest::newRow("no controller")
            << true << false
            << "Not connected: the check needs the controller's speed. Connect, then start again.";
    }
    void gpsCheckSaysWhatIsMissing()
    {
        QFETCH(bool, gps);
        QFETCH(bool, link);
        QFETCH(QString, said);
        registerArchive({{QStringLiteral("Cargo Bike"), cargoBike}, {QStringLiteral("Parts"), partsLibrary}});
        if (link) {
            mVehicle->controller(-1, {});
            connectBoard();
        }
        // `gps` is captured by value because the factory stays set after this test function has
        // returned. A null source stands for a device without GPS.
        mSession->speedSources()->setPositionSourceFactory(
            [gps](QObject *parent) -> QGeoPositionInfoSource * { return gps ? quietGps(parent) : nullptr; });
        open();
        click("checkButton");
        QVERIFY(!page()->property("checking").toBool());
        QCOMPARE(text("checkText"), said);
        QCOMPARE(text("checkButton"), QStringLiteral("Start"));
        // A check that could not start must not leave the GPS running.
        QVERIFY(!mSession->speedSources()->gpsRunning());
        QVERIFY(!in("checkWrite")->isVisible());
        if (link) {
            saveSizesAtEnd("gpsCheck", QStringLiteral("simplesetup-nogps.png"));
            // With the GPS there, a link that goes stops a running check.
            mSession->speedSources()->setPositionSourceFactory(quietGps);
            click("checkButton");
            QVERIFY(page()->property("checking").toBool());
            QCOMPARE(text("checkButton"), QStringLiteral("Stop"));
            // The link is cut in the middle of the check. The page learns of it through the event
            // loop, so the end of the check is awaited.
            mSession->disconnectPort();
            QTRY_VERIFY(!page()->property("checking").toBool());
            QCOMPARE(
                text("checkText"),
                QStringLiteral(
                    "Not connected: the check needs the controller's speed. Connect, then start again."));
            QCOMPARE(text("checkButton"), QStringLiteral("Start"));
            // Stopping because of a lost link has to release the GPS just as a press on Stop
            // would.
            QVERIFY(!mSession->speedSources()->gpsRunning());
        }
    }

    // Every vehicle's plan in the rider's words, and every choice on show
    // has something to choose: a profile that does not resolve, or that
    // lists no controllers, asks nothing about which controller is which.
    void plainWordsAndNoEmptyChoice()
    {
        registerArchive({{QStringLiteral("Bare Frame"), emptyVehicle},
                         {QStringLiteral("Cargo Bike"), cargoBike},
                         {QStringLiteral("Lost Motor"), lostMotor},
                         {QStringLiteral("Parts"), partsLibrary},
                         {QStringLiteral("Twin Scooter"), twinScooter}});
        open();
        // Matches lower-case words joined by underscores, such as l_in_current_max or
        // si_motor_poles: parameter names that a rider should not meet in a plan.
        const QRegularExpression internalName(QStringLiteral("\\b[a-z]+_[a-z_]+\\b"));
        const int vehicles = int(model("vehicleList").size());
        // Four vehicles and the entry for an own build; the parts package adds none. A fixed
        // number makes sure the loop really visits them all.
        QCOMPARE(vehicles, 5);
        for (int i = 0; i < vehicles; ++i) {
            choose(i);
            const QString vehicle = in("vehicleList")->property("displayText").toString();
            for (const QString &entry : shownTexts("planEntry"))
                QVERIFY2(!internalName.match(entry).hasMatch(), qPrintable(vehicle + ": " + entry));
            // The class is private to Qt Quick Controls, so it is recognised by name instead of by
            // a cast. Only the choices on show count; a hidden one may be empty.
            const QList<QQuickItem *> choices = AppWindowProbe::shownItemsWhere(
                page(), [](QQuickItem *item) { return item->inherits("QQuickComboBox"); });
            for (QQuickItem *choice : choices)
                QVERIFY2(choice->property("count").toInt() > 0,
                         qPrintable(vehicle + ": an empty " + choice->objectName()));
        }
        // Index 2 is Lost Motor. The error names the missing id and is the whole plan, with no
        // settings listed beside it.
        choose(2);
        QCOMPARE(
            shownTexts("planEntry"),
            QStringList{QStringLiteral("The profile's motor \"gone\" is in none of the parts packages")});
        QVERIFY(!in("assignment")->isVisible());
        saveSizes(QStringLiteral("simplesetup-unresolved.png"));
        // The Cargo Bike does resolve but has no list of controllers, so there are no roles to
        // give out.
        choose(1);
        QVERIFY(!in("assignment")->isVisible());
        saveSizes(QStringLiteral("simplesetup-plan.png"));
    }

    // An archive that holds no vehicle is told from one never downloaded,
    // whether it was here at the start or has just been downloaded.
    void anArchiveWithoutVehiclesSaysSo_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("here already") << false;
        QTest::newRow("downloaded") << true;
    }
    void anArchiveWithoutVehiclesSaysSo()
    {
        QFETCH(bool, download);
        // A valid archive whose only package is neither a vehicle nor a parts library.
        const QByteArray archive = PackageArchiveFixture::archiveOf({QStringLiteral("Lights")});
        QVERIFY(!archive.isEmpty());
        if (download) {
            // The test's server gives the archive out under this path, so the download ends with
            // the same content that the other row stores by hand.
            mHttp.route(QStringLiteral("/packages/ruxo_pkg_all.rcc"), {200, archive});
        } else {
            // Puts the file where the application keeps its own archive and registers it, as if it
            // had been downloaded earlier. cleanup() removes it in both rows.
            QFile file(PackageArchive::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(archive), archive.size());
            file.close();
            QVERIFY(PackageArchive::registerFile());
        }
        open();
        if (download) {
            // Before the download the page must still say that nothing was downloaded; the text
            // changes only once the archive is here.
            QCOMPARE(text("downloadText"), notDownloaded);
            click("downloadButton");
            QTRY_VERIFY_WITH_TIMEOUT(!page()->property("downloading").toBool(), 10000);
        }
        QCOMPARE(
            text("downloadText"),
            QStringLiteral("The package archive on this device holds no vehicle profiles, and no parts to "
                           "build a vehicle from. Downloading it again may bring them."));
        // The button stays, since a newer archive may hold vehicles.
        QVERIFY(in("downloadButton")->isVisible());
        QVERIFY(!in("vehicleList")->isVisible());
        if (download)
            saveSizes(QStringLiteral("simplesetup-novehicles.png"));
    }

    void theToolsOpenOverThePage()
    {
        registerArchive({{QStringLiteral("Cargo Bike"), cargoBike}, {QStringLiteral("Parts"), partsLibrary}});
        open();
        click("detectButton");
        // Read straight after the click: the tool has to be loaded by the time the click has been
        // handled.
        QQuickItem *tool = in("toolLoader")->property("item").value<QQuickItem *>();
        QVERIFY(tool);
        QCOMPARE(tool->objectName(), QStringLiteral("simpleDetect"));
        const QVariantMap part = tool->property("part").value<QJSValue>().toVariant().toMap();
        // The tool gets the motor of the vehicle on show, here the first in the list: the Cargo
        // Bike's hub500, resolved from the parts library.
        QCOMPARE(part.value("polePairs").toInt(), 23);
        QCOMPARE(part.value("powerW").toInt(), 500);
        // The setup steps arrive as they stand in the profile, without the bullet that the page
        // puts before them in its own list.
        QCOMPARE(tool->property("steps").value<QJSValue>().toVariant().toStringList(),
                 QStringList{QStringLiteral("Lift the rear wheel off the ground")});
        QVERIFY(QMetaObject::invokeMethod(tool, "done"));
        // The tool reports that it is done and the page unloads it. That is awaited, as the loader
        // may be switched off after the signal has been handled.
        QTRY_VERIFY(!in("toolLoader")->property("active").toBool());
    }
};

BRINDLOW_APP_TEST_MAIN(TestSimpleSetupPage, "tst_simplesetuppage")
#include "tst_simplesetuppage.moc"
