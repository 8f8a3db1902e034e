// The map item for QML: its settings, the track, cursor and live traces it
// shows, pans, zooms and fits, its use from QML, and (under xvfb-run with
// the threaded render loop) drawing only on the GUI thread.
#include "map/mapitem.h"
#include "map/mapwidget.h"
#include "map/osmclient.h"
#include "mapimage.h"
#include "protocol/framebudget.h"
#include "qmlwarnings.h"
#include "testhome.h"
#include "tileserver.h"
#include "tracksource.h"

#include <QApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>

namespace {

const QColor kDarkGreen(Qt::darkGreen);
const QColor kGray(Qt::gray);

// The pixel where the view draws an ENU point.
QPointF pixelOf(const MapWidget &view, QPointF enu, int width, int height)
{
    const double s = view.getScaleFactor() * 1000.0;
    return QPointF(view.getXOffset() + width / 2 + s * enu.x(), height / 2 - view.getYOffset() - s * enu.y());
}

QPointF centreOf(const MapWidget &view)
{
    return QPointF(-view.getXOffset() / view.getScaleFactor() / 1000.0,
                   -view.getYOffset() / view.getScaleFactor() / 1000.0);
}

// Centres of the spots where a disc of about this radius is drawn whole in
// the colour: lines are 3 pixels wide, so only a disc holds such a square.
QList<QPointF> solidDiscs(const QImage &picture, const QColor &color, int radius)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int half = int(radius * 0.65);
    QImage mask(image.size(), QImage::Format_RGB32);
    mask.fill(Qt::white);
    for (int y = half; y < image.height() - half; ++y) {
        for (int x = half; x < image.width() - half; ++x) {
            bool solid = true;
            for (int dy = -half; solid && dy <= half; ++dy)
                for (int dx = -half; solid && dx <= half; ++dx)
                    solid = image.pixel(x + dx, y + dy) == color.rgb();
            if (solid)
                mask.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    return MapImage::centres(mask, Qt::black, 1);
}

// A track on a zig-zag, 60 m between points.
QList<QPointF> zigZag()
{
    return {{0, 0}, {60, 40}, {120, 0}, {180, 40}, {240, 0}};
}

// Notes the threads the hidden map view is drawn on.
class ViewPaintThreads : public QObject
{
public:
    QSet<QThread *> threads;
    QMutex mutex;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            QMutexLocker lock(&mutex);
            threads.insert(QThread::currentThread());
        }
        return false;
    }
};

class PaintThreadItem : public MapItem
{
public:
    std::atomic<QThread *> paintThread{nullptr};
    std::atomic<int> paints{0};
    void paint(QPainter *painter) override
    {
        paintThread = QThread::currentThread();
        ++paints;
        MapItem::paint(painter);
    }
};

} // namespace

class TestMapItem : public QObject
{
    Q_OBJECT

private:
    // A shown window of 400 x 300 holding one map item without tiles or grid.
    template<typename Item = MapItem> Item *showItem(bool tiles = false)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("mobile/logAnalysisMapTiles"), tiles);
        settings.setValue(QStringLiteral("mobile/logAnalysisMapGrid"), false);
        mWindow = std::make_unique<QQuickWindow>();
        mWindow->resize(400, 300);
        auto *item = new Item;
        item->setParentItem(mWindow->contentItem());
        item->setSize(QSizeF(400, 300));
        mWindow->show();
        if (!QTest::qWaitForWindowExposed(mWindow.get()))
            return nullptr;
        return item;
    }
    QImage grab() { return mWindow->grabWindow(); }
    // The zig-zag track with the cursor on its middle point, fitted into view.
    MapItem *showTrackWithCursor(TrackSource &source)
    {
        MapItem *item = showItem();
        if (!item)
            return nullptr;
        source.track = zigZag();
        item->showTrack(&source);
        item->showCursor(&source, 2);
        item->fitTrack();
        return item;
    }

    std::unique_ptr<QQuickWindow> mWindow;

private Q_SLOTS:
    void cleanup()
    {
        mWindow.reset();
        QSettings().clear();
    }

    void settingsKeepTilesAndGrid()
    {
        {
            MapItem item;
            QVERIFY(item.tiles());
            QVERIFY(!item.grid());
            QVERIFY(item.follow());
            QSignalSpy tiles(&item, &MapItem::tilesChanged);
            QSignalSpy grid(&item, &MapItem::gridChanged);
            QSignalSpy follow(&item, &MapItem::followChanged);

            // An equal value writes nothing and says nothing.
            item.setTiles(true);
            QCOMPARE(tiles.count(), 0);
            QVERIFY(!QSettings().contains(QStringLiteral("mobile/logAnalysisMapTiles")));

            item.setTiles(false);
            item.setGrid(true);
            item.setFollow(false);
            item.setFollow(false);
            QCOMPARE(tiles.count(), 1);
            QCOMPARE(grid.count(), 1);
            QCOMPARE(follow.count(), 1);
            QVERIFY(!item.view()->getDrawOpenStreetmap());
            QVERIFY(item.view()->getDrawGrid());
            QCOMPARE(item.view()->osmClient()->cacheDir(), MapItem::tileCacheDir());
            QVERIFY(MapItem::tileCacheDir().endsWith(QLatin1String("/osm_tiles/openstreetmap")));
        }
        MapItem next;
        QVERIFY(!next.tiles());
        QVERIFY(next.grid());
        QVERIFY(next.follow()); // follow is not kept
    }

    // What the map on show lacks, in words: its tiles on their way, or not
    // to be had and why; nothing once they are there, or when none are shown.
    void tileNoteSaysWhatTheMapLacks_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("tiles");
        QTest::addColumn<QString>("note");
        const QString refused = QStringLiteral(
            "The map could not be downloaded (Connection refused): the track is drawn without it.");
        QTest::newRow("server silent") << "silent" << true << "Downloading the map...";
        QTest::newRow("port closed") << "closed" << true << refused;
        QTest::newRow("tiles there") << "answers" << true << "";
        QTest::newRow("tiles off") << "closed" << false << "";
    }
    void tileNoteSaysWhatTheMapLacks()
    {
        QFETCH(QString, server);
        QFETCH(bool, tiles);
        QFETCH(QString, note);
        TileServer answering;
        QVERIFY(answering.listen());
        QTcpServer silent; // takes the requests and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QString url = answering.urlTemplate();
        if (server == QLatin1String("silent"))
            url = QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(silent.serverPort());
        else if (server == QLatin1String("closed"))
            url = QStringLiteral("http://127.0.0.1:1/{z}/{x}/{y}.png");
        QTemporaryDir cache;
        MapItem *item = showItem(tiles);
        QVERIFY(item);
        OsmClient *osm = item->view()->osmClient();
        osm->setCacheDir(cache.path());
        osm->setTileServerUrl(url);
        TrackSource source;
        source.track = zigZag();
        item->showTrack(&source);
        item->fitTrack();
        if (note.isEmpty() && tiles)
            QTRY_VERIFY_WITH_TIMEOUT(osm->getTilesDownloaded() > 0 && osm->downloadsInFlight() == 0, 10000);
        grab();
        // Told with the picture that shows it, which may come a frame later.
        QTRY_COMPARE_WITH_TIMEOUT(item->tileNote(), note, 10000);
    }

    void showsTrackAndCursor()
    {
        TrackSource source;
        MapItem *item = showTrackWithCursor(source);
        QVERIFY(item);
        const QImage picture = grab();
        const MapWidget &view = *item->view();

        // The cursor is one dark-green disc of radius about 10 on point 2.
        const QList<QPointF> cursor = solidDiscs(picture, kDarkGreen, 10);
        QCOMPARE(cursor.size(), 1);
        const QPointF expected = pixelOf(view, source.track.at(2), 400, 300);
        QVERIFY2((cursor.first() - expected).manhattanLength() < 2,
                 qPrintable(QStringLiteral("%1,%2").arg(cursor.first().x()).arg(cursor.first().y())));

        // The other track points are grey discs of radius about 5.
        const QList<MapImage::Patch> dots = MapImage::patches(picture, kGray);
        QCOMPARE(dots.size(), 4);
        for (const MapImage::Patch &dot : dots) {
            QVERIFY(dot.bounds.width() >= 9 && dot.bounds.width() <= 12);
            QVERIFY(dot.bounds.height() >= 9 && dot.bounds.height() <= 12);
        }
        // The fit keeps the whole track in view, live fixes aside.
        QCOMPARE(view.getScaleFactor(), std::min(400.0 / 264000.0, 300.0 / 44000.0));
        QCOMPARE(centreOf(view), QPointF(120, 20));
    }

    // A hidden map (one kept while the page shows something else) paints
    // nothing, however often it is given a track; shown, it draws what it
    // was given meanwhile, fitted.
    void hiddenMapPaintsOnceShown()
    {
        PaintThreadItem *item = showItem<PaintThreadItem>();
        QVERIFY(item);
        item->setVisible(false);
        TrackSource source;
        source.track = zigZag();
        item->showTrack(&source);
        item->fitTrack();
        const int paintsHidden = item->paints;
        for (int frame = 0; frame < 3; ++frame) {
            item->zoom(1.0);
            grab();
        }
        QCOMPARE(item->paints, paintsHidden);

        item->setVisible(true);
        const QImage picture = grab();
        QVERIFY(item->paints > paintsHidden);
        QCOMPARE(MapImage::patches(picture, kGray).size(), 5);
        QCOMPARE(centreOf(*item->view()), QPointF(120, 20));
    }

    // A frame whose time went elsewhere (a log taken over) keeps the last
    // picture; the track shows in a later frame.
    void spentFrameKeepsTheLastPicture()
    {
        MapItem *item = showItem();
        QVERIFY(item);
        grab();
        TrackSource source;
        source.track = zigZag();
        item->showTrack(&source);
        item->fitTrack();
        static qint64 fakeNow = 0;
        FrameBudget::setClock([] { return fakeNow; });
        {
            FrameBudget::Spending takeOver;
            fakeNow += 2 * FrameBudget::budgetNs;
        }
        const QImage spent = grab();
        FrameBudget::setClock(nullptr);
        QCOMPARE(MapImage::patches(spent, kGray).size(), 0);
        QTRY_COMPARE(MapImage::patches(grab(), kGray).size(), 5);
    }

    // A map's first picture also makes its texture, a copy of its size: it
    // waits for a frame that little else has spent time on (a log just taken
    // over), and shows nothing meanwhile; later pictures draw within the
    // frame's budget as before.
    void firstPictureWaitsForAQuietFrame()
    {
        QVERIFY(showItem());
        auto *item = new MapItem;
        item->setParentItem(mWindow->contentItem());
        item->setSize(QSizeF(400, 300));
        item->setVisible(false);
        grab();
        TrackSource source;
        source.track = zigZag();
        item->showTrack(&source);
        item->fitTrack();
        static qint64 fakeNow = 0;
        FrameBudget::setClock([] { return fakeNow; });
        const auto spendAQuarter = [] {
            FrameBudget::Spending spending;
            fakeNow += FrameBudget::budgetNs / 4;
        };
        spendAQuarter();
        item->setVisible(true);
        const QImage waited = grab();
        QCOMPARE(MapImage::patches(waited, kGray).size(), 0);
        QTRY_COMPARE(MapImage::patches(grab(), kGray).size(), 5);

        item->zoom(0.5); // room to move right
        const QList<QPointF> before = MapImage::centres(grab(), kGray, 20);
        QVERIFY(!before.isEmpty());
        item->pan(10, 0);
        spendAQuarter();
        const QList<QPointF> after = MapImage::centres(grab(), kGray, 20);
        FrameBudget::setClock(nullptr);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.first() - before.first(), QPointF(10, 0));
    }

    void pansAndZooms()
    {
        TrackSource source;
        MapItem *item = showTrackWithCursor(source);
        QVERIFY(item);
        grab();
        item->zoom(0.5); // room to move right
        const QImage before = grab();
        const QList<QPointF> grey = MapImage::centres(before, kGray, 20);
        const QList<QPointF> cursor = solidDiscs(before, kDarkGreen, 10);
        QCOMPARE(grey.size(), 4);

        // Two pans of 10 pixels move every disc 20 pixels to the right.
        QSignalSpy moved(item->view(), &MapWidget::offsetChanged);
        item->pan(10, 0);
        item->pan(10, 0);
        QCOMPARE(moved.count(), 2);
        const QImage after = grab();
        const QList<QPointF> greyAfter = MapImage::centres(after, kGray, 20);
        QCOMPARE(greyAfter.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(greyAfter.at(i) - grey.at(i), QPointF(20, 0));
        QCOMPARE(solidDiscs(after, kDarkGreen, 10).first() - cursor.first(), QPointF(20, 0));

        // Slow fingers add up: five pans of 0.4 pixels move the map by two.
        const double x0 = item->view()->getXOffset();
        for (int i = 0; i < 5; ++i)
            item->pan(0.4, -0.4);
        QCOMPARE(item->view()->getXOffset() - x0, 2.0);

        // Zoom doubles the scale about the centre; no factor at or below 0 does anything.
        const double scale = item->view()->getScaleFactor();
        const QPointF centre = centreOf(*item->view());
        item->zoom(2);
        QCOMPARE(item->view()->getScaleFactor(), 2 * scale);
        QCOMPARE(centreOf(*item->view()), centre);
        item->zoom(0);
        item->zoom(-3);
        QCOMPARE(item->view()->getScaleFactor(), 2 * scale);
    }

    // A long track is prepared on a worker; a newer one asked for meanwhile
    // is the one that stays, and the picture shows it once it is there.
    void longTrackArrivesFromAWorker()
    {
        MapItem *item = showItem();
        QVERIFY(item);
        TrackSource source;
        const auto line = [](int points) {
            QList<QPointF> track;
            for (int i = 0; i < points; ++i)
                track.append(QPointF(240.0 * i / points, 40.0 * (i % 2)));
            return track;
        };
        const double initialScale = item->view()->getScaleFactor();
        source.track = line(MapItem::kBackgroundTrackPoints + 10);
        item->showTrack(&source);
        source.track = line(MapItem::kBackgroundTrackPoints + 500);
        ++source.generation;
        item->showTrack(&source);
        item->fitTrack();
        QTRY_COMPARE(item->view()->getInfoTrace(MapItem::TrackTrace).size(),
                     MapItem::kBackgroundTrackPoints + 500);
        QCOMPARE(item->view()->getInfoTrace(MapItem::TrackTrace).last().getRadius(),
                 MapItem::kTrackDotRadius);
        QTest::qWait(100);
        QCOMPARE(item->view()->getInfoTrace(MapItem::TrackTrace).size(),
                 MapItem::kBackgroundTrackPoints + 500);
        // The fit waited for the track: both of its ends are in view.
        const auto fitted = [item, initialScale] {
            const QRectF shown(0, 0, 400, 300);
            return item->view()->getScaleFactor() != initialScale &&
                   shown.contains(pixelOf(*item->view(), QPointF(0, 0), 400, 300)) &&
                   shown.contains(pixelOf(*item->view(), QPointF(240, 40), 400, 300));
        };
        QTRY_VERIFY(fitted());
    }

    void unchangedTrackIsNotRebuilt()
    {
        MapItem item;
        TrackSource source;
        source.track = zigZag();
        item.showTrack(&source);
        item.showCursor(&source, 1);
        item.showTrack(&source);
        QCOMPARE(source.trackReads, 1);
        QCOMPARE(item.view()->getInfoTrace(MapItem::TrackTrace).size(), 5);
        // A refresh starts the cursor over, as a rebuilt track would.
        QVERIFY(item.view()->getInfoTrace(MapItem::CursorTrace).isEmpty());

        source.track.removeLast();
        ++source.generation;
        item.showTrack(&source);
        QCOMPARE(source.trackReads, 2);
        QCOMPARE(item.view()->getInfoTrace(MapItem::TrackTrace).size(), 4);

        TrackSource other;
        other.generation = source.generation;
        item.showTrack(&other);
        QVERIFY(item.view()->getInfoTrace(MapItem::TrackTrace).isEmpty());

        // Anything that is not a track source changes nothing.
        QObject stranger;
        item.showTrack(&stranger);
        item.showTrack(nullptr);
        QCOMPARE(other.trackReads, 1);
    }

    void cursorNeedsAPosition()
    {
        MapItem item;
        TrackSource source;
        source.track = zigZag();
        item.showTrack(&source);
        item.showCursor(&source, 3);
        QCOMPARE(item.view()->getInfoTrace(MapItem::CursorTrace).size(), 1);
        QCOMPARE(item.view()->getInfoTrace(MapItem::CursorTrace).first().getRadius(), 10.0);
        QCOMPARE(item.view()->getInfoTrace(MapItem::TrackTrace).first().getRadius(), 5.0);
        item.showCursor(&source, -1);
        QVERIFY(item.view()->getInfoTrace(MapItem::CursorTrace).isEmpty());
        item.showCursor(&source, 2.5);
        QVERIFY(item.view()->getInfoTrace(MapItem::CursorTrace).isEmpty());
        item.showCursor(nullptr, 1);
        QVERIFY(item.view()->getInfoTrace(MapItem::CursorTrace).isEmpty());
        QCOMPARE(item.view()->getInfoTraceNow(), int(MapItem::CursorTrace));
    }

    void liveFixesAndFollow()
    {
        MapItem *item = showItem();
        QVERIFY(item);
        TrackSource source;
        source.track = zigZag();
        source.live = {{100, 80}, {50, 30}};
        item->zoom(0.01); // one pixel a metre
        item->showTrack(&source);
        item->showCursor(&source, 0);
        QVERIFY(item->followed() == QVariantList({50.0, 30.0}));
        QCOMPARE(centreOf(*item->view()), QPointF(50, 30));

        // The live fixes are current now: dark green; the cursor grey.
        item->showLive(&source);
        const QImage picture = grab();
        const QPointF cursor = pixelOf(*item->view(), source.track.at(0), 400, 300);
        const QPointF live = pixelOf(*item->view(), source.live.at(1), 400, 300);
        QCOMPARE(picture.pixelColor(cursor.toPoint()), kGray);
        QCOMPARE(picture.pixelColor(live.toPoint()), kDarkGreen);
        QCOMPARE(solidDiscs(picture, kDarkGreen, 10).size(), 2);

        // Without follow the view stays and the last followed place is kept.
        item->setFollow(false);
        source.live.append({90, 90});
        item->showLive(&source);
        QCOMPARE(centreOf(*item->view()), QPointF(50, 30));
        QVERIFY(item->followed() == QVariantList({50.0, 30.0}));
        QCOMPARE(item->view()->getInfoTrace(MapItem::LiveTrace).size(), 3);

        // Live fixes take no part in the fit; an empty track leaves the view.
        item->fitTrack();
        grab();
        QCOMPARE(centreOf(*item->view()), QPointF(120, 20));
        TrackSource empty;
        item->showTrack(&empty);
        const double scale = item->view()->getScaleFactor();
        item->fitTrack();
        grab();
        QCOMPARE(item->view()->getScaleFactor(), scale);
        QCOMPARE(MapItem().followed(), QVariantList());
    }

    void drivenFromQml()
    {
        QQmlEngine engine;
        TrackSource source;
        source.track = zigZag();
        engine.rootContext()->setContextProperty(QStringLiteral("logModel"), &source);
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\n"
            "import Morvek.ruxo.mapitem 1.0\n"
            "MapItem {\n"
            "    width: 200; height: 100\n"
            "    Component.onCompleted: { showTrack(logModel); showCursor(logModel, 1); grid = true }\n"
            "}\n",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *item = qobject_cast<MapItem *>(root.get());
        QVERIFY(item);
        QCOMPARE(item->view()->getInfoTrace(MapItem::TrackTrace).size(), 5);
        QCOMPARE(item->view()->getInfoTrace(MapItem::CursorTrace).size(), 1);
        QVERIFY(item->grid());
    }

    // Run by CTest under xvfb-run with the threaded render loop.
    void drawsOnlyOnTheGuiThread()
    {
        if (!qEnvironmentVariableIsSet("BRINDLOW_THREADED_RENDER"))
            QSKIP("needs a display with the threaded render loop (its own CTest entry under xvfb-run)");
        TileServer server;
        QVERIFY(server.listen());
        qputenv(OsmClient::kServerEnvVar, server.urlTemplate().toUtf8());
        QmlWarnings::recorded().clear();

        PaintThreadItem *item = showItem<PaintThreadItem>(true);
        QVERIFY(item);
        ViewPaintThreads viewPaints;
        item->view()->installEventFilter(&viewPaints);
        TrackSource source;
        source.track = zigZag();
        item->showTrack(&source);
        item->showCursor(&source, 2);
        OsmClient *osm = item->view()->osmClient();
        QTRY_VERIFY(osm->getTilesDownloaded() > 0);
        QTRY_COMPARE(osm->downloadsInFlight(), 0);
        // The tiles may all have arrived and been drawn already: ask for one
        // more frame so a paint with every tile at hand is seen for sure.
        const int paintsBefore = item->paints;
        item->zoom(1.0);
        QTRY_VERIFY(item->paints > paintsBefore);

        QVERIFY(item->paintThread != nullptr);
        QVERIFY2(item->paintThread != QThread::currentThread(), "the threaded render loop was not in use");
        // The map itself, with its tile lookups and downloads, is drawn on the GUI thread only.
        {
            QMutexLocker lock(&viewPaints.mutex);
            QCOMPARE(viewPaints.threads, QSet<QThread *>{QThread::currentThread()});
        }
        for (const QString &message : QmlWarnings::recorded()) {
            QVERIFY2(!message.contains(QLatin1String("thread"), Qt::CaseInsensitive), qPrintable(message));
            QVERIFY2(!message.contains(QLatin1String("pixmap"), Qt::CaseInsensitive), qPrintable(message));
        }
        // The tile under the reference point came from the server.
        const int z = item->view()->getOsmZoomLevel();
        const QImage picture = grab();
        QCOMPARE(picture.pixelColor(200, 20), TileServer::tileColor(z, OsmTile::long2tilex(source.llh[1], z),
                                                                    OsmTile::lat2tiley(source.llh[0], z)));
    }
};

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_mapitem"));
    QmlWarnings::install();
    MapItem::registerQmlType();
    QApplication app(argc, argv);
    TestMapItem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapitem.moc"
