// What changes the map view: zoom about the centre, centring on a point,
// fitting a trace, and dragging with the pointer.
#include "map/mapwidget.h"
#include "mapimage.h"
#include "testhome.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// The ENU point (metres) at the centre of the view.
QPointF centreOf(const MapWidget &view)
{
    // The offset is in pixels and the scale in pixels per millimetre, hence the division by 1000.
    // The sign flips because the content shifts against the view: offset -1000 at scale 0.1 puts
    // 10 m at the centre.
    return QPointF(-view.getXOffset() / view.getScaleFactor() / 1000.0,
                   -view.getYOffset() / view.getScaleFactor() / 1000.0);
}

void addTrace(MapWidget &view, int trace, const QList<QPointF> &points)
{
    // Points go to whichever trace is current, so it is selected first. It stays current
    // afterwards, which also decides the colour it is drawn in.
    view.setInfoTraceNow(trace);
    for (const QPointF &p : points) {
        LocPoint point(p.x(), p.y());
        point.setRadius(5);
        view.addInfoPoint(point);
    }
}

// As Qt expects, button is the one that caused the event and buttons those held after it: a move
// passes NoButton as the first, a release NoButton as the second. sendEvent delivers at once, so
// the view has reacted on return.
void mouse(MapWidget &view, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, pos, view.mapToGlobal(pos), button, buttons, modifiers);
    QCoreApplication::sendEvent(&view, &event);
}

// Paints the view into an image, so the widget need not be shown, and looks for dark green, the
// colour of the current trace's points.
QList<QPointF> dots(MapWidget &view)
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(painter, image.width(), image.height());
    return MapImage::centres(image, QColor(Qt::darkGreen), 20);
}

} // namespace

class TestMapInteraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moveAndScaleKeepTheCentre()
    {
        MapWidget view;
        QSignalSpy moved(&view, &MapWidget::offsetChanged);
        view.moveView(10, -5);
        // At the initial scale of 0.1 a metre is 100 pixels, so centring on (10, -5) gives offsets
        // of -1000 and 500.
        QCOMPARE(view.getXOffset(), -1000.0);
        QCOMPARE(view.getYOffset(), 500.0);

        view.setScaleFactor(0.2);
        QCOMPARE(view.getXOffset(), -2000.0);
        QCOMPARE(view.getYOffset(), 1000.0);
        QCOMPARE(centreOf(view), QPointF(10, -5));
        // Neither moveView nor setScaleFactor emits offsetChanged.
        QCOMPARE(moved.count(), 0);
    }

    void fitsATrace_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("centre");
        // The margin of 0.1 widens the 100 m by 50 m box to 110 m by 55 m. Width allows 400 /
        // 110000 and height 300 / 55000; the smaller scale wins so that both fit.
        QTest::newRow("box") << QList<QPointF>{{0, 0}, {100, 50}} << 400.0 / 110000.0 << QPointF(50, 25);
        QTest::newRow("tall box") << QList<QPointF>{{0, 0}, {10, 300}} << 300.0 / 330000.0 << QPointF(5, 150);
        QTest::newRow("east-west line")
            << QList<QPointF>{{0, 5}, {100, 5}, {40, 5}} << 400.0 / 110000.0 << QPointF(50, 5);
        QTest::newRow("north-south line")
            << QList<QPointF>{{-3, -20}, {-3, 20}} << 300.0 / 44000.0 << QPointF(-3, 0);
        // One place has no extent: the scale stays and the view centres on it.
        QTest::newRow("one place") << QList<QPointF>{{7, 8}, {7, 8}} << 0.1 << QPointF(7, 8);
    }
    void fitsATrace()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(double, scale);
        QFETCH(QPointF, centre);
        MapWidget view;
        addTrace(view, 0, points);
        // A far point in another trace, which is now also the current one, must not affect the fit
        // of trace 0.
        addTrace(view, 1, {{1000, 1000}});
        view.zoomInOnInfoTrace(0, 0.1, 400, 300);
        QCOMPARE(view.getScaleFactor(), scale);
        QVERIFY(std::fabs(centreOf(view).x() - centre.x()) < 1e-9);
        QVERIFY(std::fabs(centreOf(view).y() - centre.y()) < 1e-9);

        // Without a size the widget's own is used.
        MapWidget sized;
        sized.resize(400, 300);
        addTrace(sized, 0, points);
        sized.zoomInOnInfoTrace(0, 0.1);
        QCOMPARE(sized.getScaleFactor(), scale);
    }

    void fitOfNothingOrOfAllTraces()
    {
        MapWidget view;
        view.moveView(3, 4);
        addTrace(view, 1, {{0, 0}, {100, 50}});
        // Trace 0 is still empty here, so both scale and centre stay, although trace 1 has points.
        view.zoomInOnInfoTrace(0, 0.1, 400, 300);
        QCOMPARE(view.getScaleFactor(), 0.1);
        QCOMPARE(centreOf(view), QPointF(3, 4));

        addTrace(view, 0, {{-100, -50}});
        // Trace -1 fits all traces together: x runs from -100 to 100, which is 220 m with the
        // margin, centred on the origin.
        view.zoomInOnInfoTrace(-1, 0.1, 400, 300);
        QCOMPARE(view.getScaleFactor(), 400.0 / 220000.0);
        QVERIFY(centreOf(view).manhattanLength() < 1e-9);
    }

    void dragMovesTheContentWithThePointer()
    {
        MapWidget view;
        view.setDrawOpenStreetmap(false);
        view.setDrawGrid(false);
        view.setDrawInfoText(false);
        // At 100 pixels a metre the point lies at pixel (260, 120), and so stays inside the
        // picture after the drag.
        addTrace(view, 0, {{0.6, 0.3}});
        const QList<QPointF> before = dots(view);
        QCOMPARE(before.size(), 1);

        QSignalSpy moved(&view, &MapWidget::offsetChanged);
        mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
        mouse(view, QEvent::MouseMove, {130, 110}, Qt::NoButton, Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, {130, 110}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(0).toDouble(), 30.0);
        // The y offset grows upwards while pointer y grows downwards, so 10 pixels down is
        // reported as -10.
        QCOMPARE(moved.first().at(1).toDouble(), -10.0);

        const QList<QPointF> after = dots(view);
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first() - before.first(), QPointF(30, 10));

        // The drag ended: a move, with or without the button, drags nothing.
        mouse(view, QEvent::MouseMove, {150, 150}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(view.getXOffset(), 30.0);
        // Another button or a modifier does not drag either.
        mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
        mouse(view, QEvent::MouseMove, {120, 100}, Qt::NoButton, Qt::RightButton);
        mouse(view, QEvent::MouseButtonRelease, {120, 100}, Qt::RightButton, Qt::NoButton);
        mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
        mouse(view, QEvent::MouseMove, {120, 100}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(view.getXOffset(), 30.0);
        QCOMPARE(moved.count(), 1);
    }
};

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_mapinteraction"));
    QApplication app(argc, argv);
    TestMapInteraction test;
    // qExec returns the number of failed tests, so the exit code is zero only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapinteraction.moc"
