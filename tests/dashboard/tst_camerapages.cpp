#include "apptestmain.h"
#include "appwindowprobe.h"
#include "cameraboard.h"
#include "qmlwarnings.h"

#include "app/qmlui.h"
#include "dashboard/camera/camerafeed.h"
#include "dashboard/camera/cameraview.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The owner the camera pages expect: the dashboard's camera settings and its
// one feed wired from them, the colours, a camera piece and the camera as the
// background, laid over the running window.
static const char ownerQml[] = R"(
import QtQuick
import Morvek.ruxo.camerafeed 1.0

Rectangle {
    id: dash
    color: "black"
    property color mainColor: "#ffa31a"
    property color labelColor: "#d9cfc0"
    property string cameraVia: "local"
    property string cameraHost: ""
    property string cameraHubName: ""
    property string cameraSize: "qvga"
    property bool cameraBackground: false
    property bool cameraMirror: true
    property bool settingsOpen: false
    property CameraFeed cameraFeed: CameraFeed {
        via: dash.cameraVia
        host: dash.cameraHost
        hubName: dash.cameraHubName
        size: dash.cameraSize
    }
    SimpleCamera {
        objectName: "cameraBackground"
        visible: dash.cameraBackground
        anchors.fill: parent
        feed: dash.cameraFeed
        fill: true
        mirror: dash.cameraMirror
        pictureOpacity: 0.55
        footLabel: true
    }
    Rectangle {
        visible: !dash.cameraBackground
        x: 40; y: 60; width: 360; height: 270
        color: "transparent"
        border.color: Qt.rgba(0.85, 0.81, 0.75, 0.35)
        radius: 3
        SimpleCamera {
            objectName: "cameraPiece"
            anchors.fill: parent
            anchors.margins: 4
            feed: dash.cameraFeed
            mirror: dash.cameraMirror
            hint: qsTr("hold for camera settings")
        }
    }
    Loader {
        anchors.fill: parent
        active: dash.settingsOpen
        sourceComponent: SimpleCameraSettings {
            objectName: "cameraSettings"
            owner: dash
            onClosed: dash.settingsOpen = false
        }
    }
}
)";

class TestCameraPages : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    // Declared after mUi because it is built from it, and members are initialised in declaration
    // order. mUi is still null here; startSimpleUi() gives it its value.
    AppWindowProbe mProbe{mUi};
    // Owned here although it also hangs in the window's item tree. It is null once
    // dashboardCamera() has run, and find(), feed() and the helpers built on them need it.
    std::unique_ptr<QQuickItem> mOwner;
    std::unique_ptr<CameraBoard> mBoard;

    QQuickWindow *window() const { return mProbe.window(); }
    // The item of that name, also among the ones a Repeater made.
    QObject *find(const char *name) const
    {
        // Walks the visual tree level by level, so the match nearest the owner wins. Items made by
        // a Repeater are visual children but need not be QObject children of the owner, so
        // findChild() alone could miss them.
        QList<QQuickItem *> items{mOwner.get()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == QLatin1String(name))
                return item;
            items.append(item->childItems());
        }
        // Catches objects that are not items in the visual tree. The result is null if the name is
        // unknown: settingsPanel() relies on that to see that something is absent, while textOf()
        // or panelText() would fail on it.
        return mOwner->findChild<QObject *>(QLatin1String(name));
    }
    // Within the camera piece (the background has the same parts).
    QObject *inPiece(const char *name) const
    {
        return find("cameraPiece")->findChild<QObject *>(QLatin1String(name));
    }
    CameraFeed *feed() const { return mOwner->property("cameraFeed").value<CameraFeed *>(); }
    QString textOf(const char *name) const { return inPiece(name)->property("text").toString(); }
    // An item's visible property reads false as soon as one of its ancestors is hidden, so this
    // answers whether the part can be seen in the tree, not just how its own flag was set.
    bool shown(const char *name) const { return inPiece(name)->property("visible").toBool(); }
    QString panelText(const char *name) const { return find(name)->property("text").toString(); }
    bool panelShows(const char *name) const { return find(name)->property("visible").toBool(); }
    // Saves the window (the probe marks the display run's pictures).
    void save(const QString &name)
    {
        // A failing QVERIFY returns from this helper only. The test is marked as failed, but its
        // next lines still run.
        QVERIFY(
            mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name + QStringLiteral(".png")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startSimpleUi(mUi, mProbe));
        // Installed before the owner is created, so that warnings from building the camera items
        // are recorded too.
        QmlWarnings::install();
        QQmlComponent component(mUi->engine());
        // The text names SimpleCamera and SimpleCameraSettings without importing them. QML finds
        // such types in the directory of the document's URL, so the URL has to point into
        // qrc:/mobile/simple/; no file of that last name is needed.
        component.setData(ownerQml, QUrl(QStringLiteral("qrc:/mobile/simple/cameraprobe.qml")));
        // create() gives null if the text does not compile, and the cast gives null if the root is
        // not an item. The check below then prints the component's errors.
        mOwner.reset(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(mOwner, qPrintable(component.errorString()));
        // Without a visual parent the item would not be drawn. The size is copied once and does
        // not follow the window, and the high z puts the owner above the application's own pages
        // for both drawing and clicks.
        mOwner->setParentItem(window()->contentItem());
        mOwner->setSize(window()->contentItem()->size());
        mOwner->setZ(1000);
    }

    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }

    void cleanupTestCase()
    {
        // The owner goes before mUi, whose engine created it and in whose window it hangs.
        mOwner.reset();
        mBoard.reset();
        delete mUi;
    }

    void agesAsPeopleSayThem_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        // The rows sit around the changes of unit: 119400 ms is 119.4 s and still reads as whole
        // seconds, cut to 119, while 120000 ms is the first to read as minutes here. A negative
        // age stands for no picture and gives an empty text.
        QTest::newRow("400 ms") << 400 << "0.4 s";
        QTest::newRow("10 s") << 10000 << "10 s";
        QTest::newRow("119.4 s") << 119400 << "119 s";
        QTest::newRow("2 min") << 120000 << "2 min";
        QTest::newRow("2 h") << 7200000 << "2 h";
        QTest::newRow("none") << -1 << "";
    }
    void agesAsPeopleSayThem()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QVariant result;
        // A function written in QML without type annotations takes and returns QVariant, so both
        // the argument and the result have to be passed as one; a plain int would not match its
        // signature.
        QVERIFY(QMetaObject::invokeMethod(find("cameraPiece"), "ageText", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, ms)));
        QCOMPARE(result.toString(), text);
    }

    void unsetFeedAsksForTheBoard()
    {
        // Active but without an address: the feed must settle on "unset" and not try to connect.
        // The wording then depends on the way in, an address for "local" and a paired board for
        // "hub".
        feed()->setActive(true);
        QCOMPARE(feed()->state(), QStringLiteral("unset"));
        QCOMPARE(textOf("cameraState"), QStringLiteral("Set the camera board's address."));
        QVERIFY(shown("cameraHint"));
        QCOMPARE(textOf("cameraHint"), QStringLiteral("hold for camera settings"));
        mOwner->setProperty("cameraVia", QStringLiteral("hub"));
        QCOMPARE(textOf("cameraState"), QStringLiteral("Choose the paired camera board."));
        // Put back for the next test, which sets only the address and needs the local way in.
        mOwner->setProperty("cameraVia", QStringLiteral("local"));
    }

    void livePieceThenStale()
    {
        mBoard = std::make_unique<CameraBoard>(QStringList{QStringLiteral("--noise")});
        QVERIFY(mBoard->port());
        // Setting the owner's property is enough: the binding hands the address to the feed, which
        // the previous test left active.
        mOwner->setProperty("cameraHost", mBoard->address());
        QTRY_VERIFY_WITH_TIMEOUT(feed()->frames() >= 2, 10000);
        QCOMPARE(feed()->state(), QStringLiteral("live"));
        QVERIFY(shown("cameraAge"));
        QVERIFY(textOf("cameraAge").endsWith(QLatin1String(" s")));
        QVERIFY(!shown("cameraStale"));
        save(QStringLiteral("camera_live_piece"));

        // The board goes quiet: the picture greys and says its age.
        feed()->setActive(false);
        // Waits until the board itself has logged the stop, so the request is known to have gone
        // out over the wire.
        QVERIFY(mBoard->waitForLine(QStringLiteral("stop")));
        // Stopping keeps the last picture but marks it as old. The live age then gives way to the
        // stale label, as the next checks show.
        QVERIFY(feed()->stale());
        QVERIFY(shown("cameraStale"));
        QVERIFY(!shown("cameraAge"));
        QVERIFY(textOf("cameraStaleAge").endsWith(QLatin1String(" OLD")));
        QVERIFY(shown("cameraNotLive"));
        auto *view = find("cameraPiece")->findChild<CameraView *>();
        QVERIFY(view && view->grey());
        // Equal red and green show that the colour is gone, and a red of 128 at most shows that
        // the picture is dimmed as well.
        const QColor pixel = view->pixelAt(10, 10);
        QCOMPARE(pixel.red(), pixel.green());
        QVERIFY(pixel.red() <= 128);
        save(QStringLiteral("camera_stale_piece"));

        // A piece 80 pixels tall keeps the age but has no room for "NOT LIVE".
        auto *piece = qobject_cast<QQuickItem *>(find("cameraPiece"));
        // The piece fills its parent with a margin of 4 on each side, so a parent of 88 leaves 88
        // - 2 * 4 = 80.
        piece->parentItem()->setHeight(88);
        QVERIFY(piece->height() <= 80);
        QVERIFY(shown("cameraStale"));
        QVERIFY(!shown("cameraNotLive"));
        // Back to the height given in ownerQml, as the tests that follow share this item.
        piece->parentItem()->setHeight(270);
    }

    void backgroundMirrored()
    {
        // The picture is the one livePieceThenStale() left in the feed; nothing has been fetched
        // since.
        QVERIFY(feed()->hasFrame());
        mOwner->setProperty("cameraBackground", true);
        mOwner->setProperty("cameraMirror", true);
        feed()->setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(feed()->state() == QLatin1String("live"), 10000);
        auto *background = find("cameraBackground");
        auto *view = background->findChild<CameraView *>();
        QVERIFY(view->fill() && view->mirror());
        // The 0.55 is the pictureOpacity that ownerQml gives the background, so this checks that
        // it reaches the view.
        QCOMPARE(view->opacity(), 0.55);
        save(QStringLiteral("camera_background_mirrored"));
        // Stale in the background: the small label at the foot.
        feed()->setActive(false);
        // Searched under the background and not with shown(), which looks inside the camera piece,
        // where parts of the same names are hidden now.
        QVERIFY(
            background->findChild<QObject *>(QStringLiteral("cameraStale"))->property("visible").toBool());
        QVERIFY(background->findChild<QObject *>(QStringLiteral("cameraStaleAge"))
                    ->property("text")
                    .toString()
                    .startsWith(QLatin1String("CAMERA ")));
        save(QStringLiteral("camera_background_stale"));
        // The piece is visible only while the background is off, so this brings it back.
        mOwner->setProperty("cameraBackground", false);
    }

    void settingsPanel()
    {
        mOwner->setProperty("settingsOpen", true);
        QObject *panel = nullptr;
        // The Loader makes the panel after settingsOpen turns true, so the search repeats until it
        // is there. The extra parentheses mark the assignment as intended.
        QTRY_VERIFY((panel = find("cameraSettings")));
        // The feed is stopped by now, yet the panel still describes the last picture: 320 x 240 is
        // the "qvga" set in ownerQml. The rate is shown with one decimal, so 4.96 would read 5.0.
        QCOMPARE(panelText("cameraStatus"),
                 QStringLiteral("320 x 240, %1 pictures a second").arg(feed()->fps(), 0, 'f', 1));
        save(QStringLiteral("camera_settings_panel"));

        // The address, trimmed.
        QObject *host = find("cameraHostField");
        host->setProperty("text", QStringLiteral("10.0.0.9 "));
        // Setting the text from code does not count as editing, so the signal that makes the panel
        // take the value over is raised by hand.
        QVERIFY(QMetaObject::invokeMethod(host, "editingFinished"));
        QCOMPARE(mOwner->property("cameraHost").toString(), QStringLiteral("10.0.0.9"));
        QCOMPARE(feed()->host(), QStringLiteral("10.0.0.9"));

        // The picture size and the toggles.
        QVERIFY(QMetaObject::invokeMethod(find("cameraSize_vga"), "picked"));
        QCOMPARE(feed()->size(), QStringLiteral("vga"));
        QVERIFY(QMetaObject::invokeMethod(find("cameraMirrorToggle"), "picked"));
        // The toggle starts from true, which backgroundMirrored() set, so one pick has to turn it
        // off.
        QVERIFY(!mOwner->property("cameraMirror").toBool());

        // The hub, with no board paired on this device.
        QVERIFY(QMetaObject::invokeMethod(find("cameraViaHub"), "picked"));
        QCOMPARE(mOwner->property("cameraVia").toString(), QStringLiteral("hub"));
        QVERIFY(panelShows("cameraNoHubBoard"));
        // The two checks differ on purpose: without a paired board the choice is not created at
        // all, while the address field still exists and is only hidden.
        QVERIFY(!find("cameraHubChoice"));
        QVERIFY(!panelShows("cameraHostField"));
        save(QStringLiteral("camera_settings_hub"));

        QVERIFY(QMetaObject::invokeMethod(find("cameraViaLocal"), "picked"));
        QCOMPARE(mOwner->property("cameraVia").toString(), QStringLiteral("local"));
        // The signal is declared in QML and has no C++ member to point to, hence the old string
        // form.
        QSignalSpy closed(panel, SIGNAL(closed()));
        auto *done = qobject_cast<QQuickItem *>(find("cameraDone"));
        // A real click and not a raised signal, so the button must be on top and reachable. Its
        // centre is mapped to scene coordinates because mouseClick() counts from the window's
        // corner.
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          done->mapToScene(QPointF(done->width() / 2, done->height() / 2)).toPoint());
        QCOMPARE(closed.size(), 1);
        // closed sets settingsOpen to false, which makes the Loader drop the panel. The panel
        // pointer must not be used after this.
        QTRY_VERIFY(!find("cameraSettings"));
    }

    // The riding dashboard with a camera piece: the page's feed fetches from
    // the board, holding the piece opens the camera settings, the camera can
    // fill the background, and leaving the page stops the feed.
    void dashboardCamera()
    {
        // The board is normally left over from livePieceThenStale(); making one here lets this
        // test also run by itself.
        if (!mBoard)
            mBoard = std::make_unique<CameraBoard>(QStringList{QStringLiteral("--noise")});
        QVERIFY(mBoard->port());
        mOwner.reset(); // the stand-in makes way for the real page
        // The settings are written before showPage() below, so the page finds them when it is
        // opened.
        QSettings().setValue(QStringLiteral("simpleDash/widgetChoice"),
                             QStringLiteral("camera,speed,phase,battery,trip,ctrltemp"));
        QSettings().setValue(QStringLiteral("simpleDash/cameraHost"), mBoard->address());
        QSettings().setValue(QStringLiteral("simpleDash/cameraMirror"), false);
        window()->setProperty("wideFrom", 100000);
        window()->setProperty("showBoot", false);
        // The connect screen would lie over the page and take the clicks, so the test goes on only
        // once its veil is gone.
        mProbe.object("connectScreen")->setProperty("opened", false);
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        // Landscape: the default layout's first widget is the camera.
        window()->resize(1100, 640);
        QVERIFY(QMetaObject::invokeMethod(window(), "showPage", Q_ARG(QVariant, QStringLiteral("dash"))));
        QObject *dash = nullptr;
        QTRY_VERIFY((dash = window()->findChild<QObject *>(QStringLiteral("simpleDash"))));
        // The feed belongs to the page and may be deleted with it, so a QPointer is used: it turns
        // null, and the failure message at the end can then say "gone".
        QPointer<CameraFeed> feed = dash->property("cameraFeed").value<CameraFeed *>();
        QVERIFY(feed);
        QTRY_VERIFY(dash->property("cameraInLayout").toBool());
        QTRY_VERIFY(feed->active());
        QCOMPARE(feed->shared(), false); // not connected: the feed has a link of its own
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() >= 1, 10000);
        QQuickItem *piece = mProbe.shownItem("dashCameraPiece");
        QVERIFY(piece);
        QTRY_COMPARE(piece->property("hasFrame").toBool(), true);
        save(QStringLiteral("camera_dash_piece"));

        // Holding the piece for 700 ms opens the camera settings.
        const QPoint centre = piece->mapToScene(QPointF(piece->width() / 2, piece->height() / 2)).toPoint();
        QTest::mousePress(window(), Qt::LeftButton, {}, centre);
        // 100 ms longer than the hold needs. The wait keeps the event loop running, without which
        // the hold could not be noticed before the release.
        QTest::qWait(800);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(dash->property("cameraSettingsOpen").toBool());
        QTRY_VERIFY(mProbe.shownItem("cameraStatus"));
        save(QStringLiteral("camera_dash_settings"));
        QVERIFY(QMetaObject::invokeMethod(mProbe.shownItem("cameraBackgroundToggle"), "picked"));
        QVERIFY(dash->property("cameraBackground").toBool());
        // Closes the panel through the page's own property, so that the background behind it can
        // be shown.
        dash->setProperty("cameraSettingsOpen", false);
        QTRY_VERIFY(mProbe.shownItem("dashCameraBackground"));
        save(QStringLiteral("camera_dash_background"));

        // Leaving the page stops the feed: STOP reaches the board.
        const int stops = int(mBoard->lines.count(QStringLiteral("stop")));
        // The board has logged stops from earlier tests if it is the shared one, so the number
        // must grow past the count taken above. Waiting for just any "stop" line could be met by
        // an old one.
        QVERIFY(QMetaObject::invokeMethod(window(), "showPage", Q_ARG(QVariant, QStringLiteral("home"))));
        QTRY_VERIFY2_WITH_TIMEOUT(
            mBoard->lines.count(QStringLiteral("stop")) > stops,
            qPrintable(mBoard->lines.mid(mBoard->lines.size() - 6).join(QLatin1Char('|')) +
                       QStringLiteral(" feed %1").arg(feed ? feed->state() : QStringLiteral("gone"))),
            10000);
    }

    // The camera as the background with a bright picture, on a phone: each
    // piece stands on a scrim dark enough that its dimmed parts still read
    // (the picture shows through a piece only faintly) while the picture
    // shows whole between the pieces, and what the camera says at the foot
    // lies in the room kept for it, under no piece, its foot label too.
    void backgroundLeavesThePiecesReadable_data() { AppWindowProbe::addWindowSizeRows(); }
    void backgroundLeavesThePiecesReadable()
    {
        QFETCH(QSize, size);
        // The real page alone in the window, as the rider has it.
        mOwner.reset();
        window()->setProperty("wideFrom", 100000);
        window()->setProperty("showBoot", false);
        mProbe.object("connectScreen")->setProperty("opened", false);
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        // White is the brightest picture there can be and so the hardest to read against. Each row
        // gets a board of its own, which ends with the row.
        CameraBoard white(QStringList{QStringLiteral("--color"), QStringLiteral("#ffffff")});
        QVERIFY(white.port());
        QSettings().setValue(QStringLiteral("simpleDash/cameraHost"), white.address());
        QSettings().setValue(QStringLiteral("simpleDash/cameraBackground"), true);
        QVERIFY(AppWindowProbe::resizeWindow(window(), size));
        QVERIFY(QMetaObject::invokeMethod(window(), "showPage", Q_ARG(QVariant, QStringLiteral("dash"))));
        QQuickItem *dash = nullptr;
        QTRY_VERIFY((dash = window()->findChild<QQuickItem *>(QStringLiteral("simpleDash"))));
        auto *feed = dash->property("cameraFeed").value<CameraFeed *>();
        QVERIFY(feed);
        QTRY_VERIFY_WITH_TIMEOUT(feed->frames() >= 2, 10000);
        QQuickItem *background = mProbe.shownItem("dashCameraBackground");
        QVERIFY(background);
        QTRY_VERIFY(background->property("hasFrame").toBool());

        // The pieces as the grid holds them.
        QMap<QString, QRectF> pieces;
        // The grid may hold children that are not slots; those have no "p" with a kind and are
        // passed over. The map is keyed by kind, so of two slots with the same kind only the later
        // one would be kept.
        for (QQuickItem *slot : mProbe.item("dashGrid")->childItems()) {
            const QString kind = slot->property("p").toMap().value(QStringLiteral("kind")).toString();
            if (!kind.isEmpty())
                pieces.insert(kind, AppWindowProbe::sceneRect(slot));
        }
        // The brightness check below measures between two gauges, so it makes sense only if this
        // piece is in the layout.
        QVERIFY(pieces.contains(QStringLiteral("gauges")));
        // Filled again at each try of the check below, which grabs the window first and then
        // measures. The function after it holds a reference, so it reads the newest grab.
        QImage shot;
        // Takes a point in scene units and scales it to the grab's real pixels: at a ratio of 2
        // the point (4, 300) is pixel (8, 600). The brightest channel counts, so a strong colour
        // is not averaged away.
        const auto brightness = [&](const QPointF &at) {
            const qreal ratio = shot.devicePixelRatio();
            const QColor c(shot.pixel(int(at.x() * ratio), int(at.y() * ratio)));
            return std::max({c.red(), c.green(), c.blue()});
        };
        // Between the phase and the power gauge, half way down: the scrim.
        const QRectF phase = AppWindowProbe::sceneRect(mProbe.shownItem("gauge_PHASE"));
        const QRectF power = AppWindowProbe::sceneRect(mProbe.shownItem("gauge_POWER"));
        // The middle of the gap between the gauges: with one ending at 200 and the other starting
        // at 220, x is 210. Neither gauge's own drawing is measured there.
        const QPointF inPiece((phase.right() + power.left()) / 2, phase.center().y());
        // In the page's left margin, half way down: the bare picture.
        const QPointF bare(4, size.height() / 2.0);
        // Once a few pictures are drawn.
        QTRY_VERIFY2((shot = window()->grabWindow(), brightness(bare) >= 100 && brightness(inPiece) <= 36),
                     qPrintable(QStringLiteral("bare picture %1, in a piece %2")
                                    .arg(brightness(bare))
                                    .arg(brightness(inPiece))));
        const QString name = QStringLiteral("camera_dash_background_") + AppWindowProbe::sizeName(size);
        save(name);

        // The picture stops: its foot label lies under no piece.
        feed->setActive(false);
        // Any "stop" line will do here, since this board was made for this row and has logged none
        // before.
        QVERIFY(white.waitForLine(QStringLiteral("stop")));
        QQuickItem *stale = nullptr;
        // value(0) gives null for an empty list, so the check repeats until the label is shown.
        QTRY_VERIFY((stale = AppWindowProbe::shownItems(background, "cameraStale").value(0)));
        const QRectF label = AppWindowProbe::sceneRect(stale);
        // The whole label must lie inside the window; one pushed off the edge would pass the
        // overlap check below without being readable.
        QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(label));
        for (auto piece = pieces.cbegin(); piece != pieces.cend(); ++piece)
            QVERIFY2(!piece.value().intersects(label), qPrintable(piece.key()));
        save(name + QStringLiteral("_stale"));
        // Leaves the page while the board still exists, and waits until the page is gone.
        // Otherwise the next row's findChild() could return this row's page.
        QVERIFY(QMetaObject::invokeMethod(window(), "showPage", Q_ARG(QVariant, QStringLiteral("home"))));
        QTRY_VERIFY(!window()->findChild<QQuickItem *>(QStringLiteral("simpleDash")));
        // Settings outlast the page, so the background is switched off again for whatever opens
        // the dashboard next.
        QSettings().setValue(QStringLiteral("simpleDash/cameraBackground"), false);
    }
};

BRINDLOW_APP_TEST_MAIN(TestCameraPages, "tst_camerapages")
#include "tst_camerapages.moc"
