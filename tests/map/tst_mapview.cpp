// The map view's arithmetic and drawing: the grid, the limits of the view,
// the tile zoom and the placing of tiles, and the traces.
#include "map/mapwidget.h"
#include "map/osmclient.h"
#include "mapimage.h"
#include "testhome.h"
#include "tileserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Paints the view into a new image and returns it. Painting is also the step that applies the
// limits of scale and offset and settles the tile zoom, so tests call this even when they only
// read the view's numbers afterwards. The white fill is what a pixel shows where nothing was
// drawn.
QImage render(MapWidget &view, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(painter, width, height);
    return image;
}

// A view with neither tiles nor grid nor texts: only the traces.
void onlyTraces(MapWidget &view)
{
    view.setDrawOpenStreetmap(false);
    view.setDrawGrid(false);
    view.setDrawInfoText(false);
}

// A dark green point at x, y in metres. With drawLine false, the line leading to this point from
// the one before it is left out; the line to the next point does not depend on it.
LocPoint dot(double x, double y, double radius = 5, bool drawLine = true)
{
    return LocPoint(x, y, 0, 0, 0, 0, 0.5, radius, 0, Qt::darkGreen, 0, 0, drawLine);
}

// A QColor and not the bare Qt::darkGreen, because QCOMPARE wants the same type on both sides and
// pixelColor() returns a QColor.
const QColor kDarkGreen(Qt::darkGreen);

} // namespace

// Each test makes its own MapWidget, sets it up, paints it through render() and then checks pixels
// or the view's numbers, so no test depends on another. Scales are pixels per millimetre,
// positions handed to the view are metres, and offsets are pixels.
class TestMapView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The step is in millimetres. In these rows the lines end up 100 to 200 pixels apart: 0.1 *
    // 1000 = 100, 0.03 * 5000 = 150, 20 * 10 = 200.
    void gridStepFollowsTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.1") << 0.1 << 1000.0 << QStringLiteral("Grid res: 1 m");
        QTest::newRow("0.03") << 0.03 << 5000.0 << QStringLiteral("Grid res: 5 m");
        QTest::newRow("0.2") << 0.2 << 500.0 << QStringLiteral("Grid res: 50 cm");
        QTest::newRow("20") << 20.0 << 10.0 << QStringLiteral("Grid res: 1 cm");
        QTest::newRow("0.00001") << 0.00001 << 10000000.0 << QStringLiteral("Grid res: 10 km");
    }
    void gridStepFollowsTheScale()
    {
        QFETCH(double, scale);
        QFETCH(double, step);
        QFETCH(QString, text);
        QCOMPARE(MapWidget::gridStep(scale), step);
        QCOMPARE(MapWidget::gridResolutionText(MapWidget::gridStep(scale)), text);
    }

    // At 100 pixels a metre the vertical lines fall on x = 100, 200, 300, 400, 500 and the
    // horizontal ones on y = 50, 150, 250, 350, 450. Counted from the zero line, odd ones are gray
    // and even ones blue. The samples at y = 100 and x = 150 lie between the crossing lines, so
    // just one line can colour them.
    void gridLinesAlternate()
    {
        MapWidget view;
        view.setDrawOpenStreetmap(false);
        view.setDrawInfoText(false);
        // One metre is 100 pixels; the origin is at the centre (300, 250).
        const QImage image = render(view, 600, 500);
        const QColor zero(200, 52, 52);
        const QColor gray(Qt::gray);
        const QColor blue(Qt::blue);
        // The zero line is more than one pixel wide: 299, 300 and 301 all carry its colour.
        QCOMPARE(image.pixelColor(300, 100), zero);
        QCOMPARE(image.pixelColor(299, 100), zero);
        QCOMPARE(image.pixelColor(301, 100), zero);
        QCOMPARE(image.pixelColor(150, 250), zero);
        QCOMPARE(image.pixelColor(400, 100), gray);
        QCOMPARE(image.pixelColor(200, 100), gray);
        QCOMPARE(image.pixelColor(500, 100), blue);
        QCOMPARE(image.pixelColor(100, 100), blue);
        QCOMPARE(image.pixelColor(150, 150), gray);
        QCOMPARE(image.pixelColor(150, 50), blue);
        QCOMPARE(image.pixelColor(150, 450), blue);

        view.setDrawGrid(false);
        // The zero lines belong to the grid, so switching it off leaves bare background here.
        QCOMPARE(render(view, 600, 500).pixelColor(300, 100), QColor(Qt::white));
    }

    void viewIsLimitedWhenPainted()
    {
        MapWidget view;
        onlyTraces(view);
        view.setScaleFactor(50);
        view.moveView(1, 2);
        // The setters store what they are given: 1 m * 1000 * 50 = 50000 pixels, negative because
        // the map moves against the view. The scale of 50 is cut to 20 only by the next paint.
        QCOMPARE(view.getXOffset(), -50000.0);
        render(view, 100, 100);
        QCOMPARE(view.getScaleFactor(), 20.0);
        // Cutting the scale rescales the offsets as well, so the same place stays in the centre: 1
        // m is now 1000 * 20 = 20000 pixels, and 2 m is 40000.
        QCOMPARE(view.getXOffset(), -20000.0);
        QCOMPARE(view.getYOffset(), -40000.0);

        view.setScaleFactor(0.0000001);
        render(view, 100, 100);
        QCOMPARE(view.getScaleFactor(), 0.000001);

        // Offsets beyond the map are pulled back.
        view.moveView(1e15, 0);
        render(view, 100, 100);
        // The limit is 2000000000 mm, or 2000 km, from the origin, and becomes pixels through the
        // scale in force: 0.000001 * 2000000000 = 2000.
        QCOMPARE(view.getXOffset(), -0.000001 * 2000000000.0);
    }

    // NaN fails every ordered comparison, so limits made of plain < and > would let it pass. The
    // view goes back to its starting scale and offsets instead.
    void nonFiniteViewStartsOver()
    {
        MapWidget view;
        view.setDrawOpenStreetmap(false);
        view.setScaleFactor(std::nan(""));
        const QImage image = render(view, 400, 300);
        QCOMPARE(view.getScaleFactor(), 0.1);
        QCOMPARE(view.getXOffset(), 0.0);
        QCOMPARE(view.getYOffset(), 0.0);
        // The vertical zero line runs through x = 200 again, and y = 60 keeps clear of the
        // horizontal line at 50.
        QCOMPARE(image.pixelColor(200, 60), QColor(200, 52, 52));

        // One infinite offset resets both: the finite 3 m in y are dropped too.
        view.moveView(std::numeric_limits<double>::infinity(), 3);
        render(view, 400, 300);
        QCOMPARE(view.getXOffset(), 0.0);
        QCOMPARE(view.getYOffset(), 0.0);
    }

    // At latitude 57.78 a tile of zoom 16 is about 326 m wide, which at scale 0.001 makes 326
    // pixels. Scale 0.1 would call for a zoom well above 19, so that row meets the upper limit.
    void tileZoomFollowsTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("zoom");
        QTest::newRow("0.001") << 0.001 << 16;
        QTest::newRow("0.1 limited") << 0.1 << 19;
        QTest::newRow("smallest") << 0.000001 << 6;
    }
    void tileZoomFollowsTheScale()
    {
        QFETCH(double, scale);
        QFETCH(int, zoom);
        QCOMPARE(MapWidget::tileZoomFor(57.78, scale), zoom);
        // The same zoom has to come out of a real paint. The reference is set to the latitude
        // passed to tileZoomFor() above, since the width of a tile depends on it.
        MapWidget view;
        view.setEnuRef(57.78, 12.77, 0);
        view.setScaleFactor(scale);
        render(view, 50, 50);
        QCOMPARE(view.getOsmZoomLevel(), zoom);
    }

    void tileConversions()
    {
        QCOMPARE(OsmTile::long2tilex(MapWidget::kDefaultRefLon, 16), 35092);
        QCOMPARE(OsmTile::lat2tiley(MapWidget::kDefaultRefLat, 16), 19813);
        QCOMPARE(OsmTile::long2tilex(-180.0, 3), 0);
        // Just west of Greenwich is still column 0 of 2. The value before rounding down is
        // 0.9999997, so rounding to nearest would give 1.
        QCOMPARE(OsmTile::long2tilex(-0.0001, 1), 0);
        QCOMPARE(OsmTile::tilex2long(4, 3), 0.0);
        QCOMPARE(OsmTile::tiley2lat(4, 3), 0.0);
        // Rows count southwards and tiley2lat() gives the northern edge of a row, so the reference
        // must lie south of the edge of 19813 and north of that of 19814.
        QVERIFY(OsmTile::tiley2lat(19813, 16) > MapWidget::kDefaultRefLat);
        QVERIFY(OsmTile::tiley2lat(19814, 16) < MapWidget::kDefaultRefLat);
        // At zoom 0 one tile spans the whole equator, so its width in metres is the Earth's
        // circumference.
        QVERIFY(std::fabs(OsmTile::lat2width(0, 0) - 40075016.7) < 1);
        QCOMPARE(OsmTile(OsmTile(3, 1, 0)).getWidthTop(), OsmTile::lat2width(OsmTile::tiley2lat(0, 3), 3));
    }

    void tilesLieAroundTheReference()
    {
        // A cache of one-colour tiles around the reference point, all fresh.
        QTemporaryDir cache;
        const int z = 16;
        for (int x = 35086; x <= 35098; ++x) {
            for (int y = 19808; y <= 19818; ++y) {
                const QString path = QStringLiteral("%1/%2/%3/%4.png").arg(cache.path()).arg(z).arg(x).arg(y);
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(TileServer::tilePng(z, x, y));
                file.close();
                QSettings meta(path + QStringLiteral(".meta"), QSettings::IniFormat);
                // This client runs on the real clock, so the expiry is counted from now and not
                // from a fixed date. A stale tile would start a download and upset the check for
                // downloads in flight at the end.
                meta.setValue(QStringLiteral("expires"), QDateTime::currentDateTimeUtc().addYears(1));
            }
        }
        MapWidget view;
        view.setDrawGrid(false);
        view.setDrawInfoText(false);
        view.osmClient()->setCacheDir(cache.path());
        view.setScaleFactor(0.001);
        const QImage image = render(view, 1200, 900);
        QCOMPARE(view.getOsmZoomLevel(), z);

        // One tile is this many pixels wide; the reference sits at the centre.
        const int tile = int(std::lround(OsmTile::lat2width(MapWidget::kDefaultRefLat, z) * 1000 * 0.001));
        const QPoint centre(600, 450);
        QCOMPARE(image.pixelColor(centre), TileServer::tileColor(z, 35092, 19813));
        QCOMPARE(image.pixelColor(centre + QPoint(tile, 0)), TileServer::tileColor(z, 35093, 19813));
        QCOMPARE(image.pixelColor(centre - QPoint(tile, 0)), TileServer::tileColor(z, 35091, 19813));
        QCOMPARE(image.pixelColor(centre + QPoint(0, tile)), TileServer::tileColor(z, 35092, 19814));
        QCOMPARE(image.pixelColor(centre - QPoint(0, tile)), TileServer::tileColor(z, 35092, 19812));
        QCOMPARE(view.osmClient()->downloadsInFlight(), 0);
    }

    void tracesDrawDotsAndLines()
    {
        MapWidget view;
        onlyTraces(view);
        view.setScaleFactor(0.01); // ten pixels a metre

        // One point: a dot and no line.
        LocPoint single = dot(0, 0);
        view.addInfoPoint(single);
        QImage image = render(view, 400, 300);
        QCOMPARE(view.getVisiblePoints().size(), 1);
        QCOMPARE(MapImage::patches(image, kDarkGreen).size(), 1);
        QCOMPARE(image.pixelColor(200, 150), kDarkGreen);

        // Two points 19 pixels apart: only the first is drawn, and no line.
        view.clearInfoTrace();
        LocPoint near1 = dot(-5, 0);
        LocPoint near2 = dot(-3.1, 0);
        view.addInfoPoint(near1);
        view.addInfoPoint(near2);
        image = render(view, 400, 300);
        QCOMPARE(view.getVisiblePoints().size(), 1);
        QCOMPARE(view.getVisiblePoints().first(), near1);

        // A point whose line is off starts a new piece of line.
        view.clearInfoTrace();
        // The dots fall on x = 100, 200 and 300. The samples at 150 and 250 are halfway between
        // them, out of reach of the small radius, so only a line can colour them.
        LocPoint a = dot(-10, 0, 2);
        LocPoint b = dot(0, 0, 2, false);
        LocPoint c = dot(10, 0, 2);
        view.addInfoPoint(a);
        view.addInfoPoint(b);
        view.addInfoPoint(c);
        image = render(view, 400, 300);
        QVERIFY(image.pixelColor(150, 150) != kDarkGreen);
        QCOMPARE(image.pixelColor(250, 150), kDarkGreen);
    }

    // A point joins the trace that is current when it is added. After the switch to trace 1 the
    // first point, at x = 150, is painted gray, and the second, at x = 250, keeps its own colour.
    void onlyTheCurrentTraceKeepsItsColours()
    {
        MapWidget view;
        onlyTraces(view);
        view.setScaleFactor(0.01);
        LocPoint first = dot(-5, 0, 6);
        view.addInfoPoint(first);
        view.setInfoTraceNow(1);
        LocPoint second = dot(5, 0, 6);
        view.addInfoPoint(second);
        const QImage image = render(view, 400, 300);
        QCOMPARE(image.pixelColor(200 - 50, 150), QColor(Qt::gray));
        QCOMPARE(image.pixelColor(200 + 50, 150), kDarkGreen);
    }

    void pointsCompareEveryField()
    {
        const LocPoint point;
        QCOMPARE(point.getRadius(), -1.0);
        QCOMPARE(point.getSpeed(), 0.5);
        QCOMPARE(point.getColor(), QColor(Qt::darkGreen));
        LocPoint higher = point;
        higher.setHeight(12);
        // Distance is measured in the plane: 12 m of height add nothing to it, yet the points are
        // unequal.
        QCOMPARE(point.getDistanceTo(higher), 0.0);
        QVERIFY(higher != point);
        LocPoint named = point;
        named.setInfo(QStringLiteral("x"));
        QVERIFY(named != point);
        LocPoint nan = point;
        // NaN is unequal to itself, so a point holding one does not even equal itself.
        nan.setXY(std::nan(""), 0);
        QVERIFY(!(nan == nan));
        QCOMPARE(LocPoint(3, 4).getDistanceTo(LocPoint()), 5.0);
        QCOMPARE(LocPoint(3, 4).getPointMm(), QPointF(3000, 4000));
    }
};

int main(int argc, char **argv)
{
    // Made before the application and therefore destroyed after it, so the test home is in place
    // for the application's whole life. QTEST_MAIN would create the application first.
    TestHome home(QStringLiteral("tst_mapview"));
    QApplication app(argc, argv);
    TestMapView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapview.moc"
