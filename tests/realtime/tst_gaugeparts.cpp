// The painted parts of the round dial: the scale, which follows the
// pointer mark by mark and is drawn only where the trace paints, and the
// trace, painted again only where the pointer moved, must show what a
// picture painted afresh shows; and a fading colour is drawn in visible
// steps, ending on the last colour.

#include "realtime/gaugeparts.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

std::unique_ptr<GaugeDial> dial(double cover)
{
    auto d = std::make_unique<GaugeDial>();
    d->setSize(QSizeF(240, 240));
    d->setMinAngle(-140);
    d->setMaxAngle(140);
    d->setMinimumValue(-60);
    d->setMaximumValue(60);
    d->setLabelStep(20);
    d->setCount(7);
    d->setMinorCount(4);
    d->setTickmarkInset(8);
    d->setMinorTickmarkInset(8);
    d->setCoveredColor(QColor(QStringLiteral("#f0f0f0")));
    d->setUncoveredColor(QColor(QStringLiteral("#707070")));
    d->setLabelValues({-60, -40, -20, 0, 20, 40, 60});
    d->setLabelTexts({"-60", "-40", "-20", "0", "20", "40", "60"});
    d->setLabelDistance(80);
    d->setLabelPixelSize(14.4);
    d->setCoverValue(cover);
    return d;
}

// The whole scale of `d` as drawn over clear pixels at `dpr`.
QImage picture(GaugeDial *d, qreal dpr)
{
    QImage shown((d->size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    shown.setDevicePixelRatio(dpr);
    QPainter painter(&shown);
    d->drawOver(&painter, QPointF(0, 0), dpr);
    painter.end();
    return shown;
}

// A window showing a trace over the scale of `dial(cover)`, its arc from 0
// to `value` on the dial's -60..60 scale.
struct TraceWindow
{
    explicit TraceWindow(double value, const QColor &face = QColor(QStringLiteral("#202020")),
                         double radius = 120)
    {
        window.resize(260, 260);
        scale = dial(0).release();
        scale->setParentItem(window.contentItem());
        scale->setPosition(QPointF(10.5, 9.25)); // between pixels, as laid out
        trace = new GaugeTrace(window.contentItem());
        trace->setPosition(scale->position());
        trace->setSize(scale->size());
        trace->setFaceColor(face);
        trace->setFaceRadius(radius);
        trace->setColor(QColor(QStringLiteral("#40a0ff")));
        trace->setDial(scale);
        trace->setFromAngle(0);
        show(value);
        window.show();
    }
    void show(double value)
    {
        scale->setCoverValue(value);
        trace->setAnticlockwise(value < 0);
        trace->setToAngle(value / 60 * 140);
    }

    QQuickWindow window;
    GaugeDial *scale = nullptr;
    GaugeTrace *trace = nullptr;
};

// A window showing a nib at `angle`, as the gauge places it (unturned: the
// gauge turns the item).
struct NibWindow
{
    explicit NibWindow(double angle)
    {
        window.resize(40, 60);
        nib = new GaugeNib(window.contentItem());
        nib->setPosition(QPointF(10.5, 9.25));
        nib->setSize(QSizeF(16.4, 28.4));
        nib->setColor(QColor(QStringLiteral("#e07020")));
        nib->setAngle(angle);
        window.show();
    }

    QQuickWindow window;
    GaugeNib *nib = nullptr;
};

// A window showing a bezel of `size` in `light` and a fixed dark colour.
struct BezelWindow
{
    BezelWindow(const QColor &light, double size)
    {
        window.resize(260, 260);
        bezel = new GaugeBezel(window.contentItem());
        bezel->setPosition(QPointF(10.5, 9.25));
        bezel->setSize(QSizeF(size, size));
        bezel->setLightColor(light);
        bezel->setDarkColor(QColor(QStringLiteral("#303030")));
        window.show();
    }

    QQuickWindow window;
    GaugeBezel *bezel = nullptr;
};

} // namespace

class TestGaugeParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void steppedScaleMatchesAFreshOne_data()
    {
        QTest::addColumn<QList<double>>("covers");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("up past ticks and labels") << QList<double>{0, 7, 33, 60} << qreal(1);
        QTest::newRow("across zero") << QList<double>{25, -3, -47, 12} << qreal(1);
        QTest::newRow("past the ends") << QList<double>{-80, 80, 0} << qreal(1);
        QTest::newRow("two device pixels a pixel") << QList<double>{0, 21, -39} << qreal(2);
        QTest::newRow("one and a half") << QList<double>{0, 21, -39} << qreal(1.5);
    }

    void steppedScaleMatchesAFreshOne()
    {
        QFETCH(QList<double>, covers);
        QFETCH(qreal, dpr);
        auto stepped = dial(covers.first());
        const QImage first = picture(stepped.get(), dpr);
        QVERIFY(!first.isNull());
        for (double cover : covers) {
            stepped->setCoverValue(cover);
            const QImage shown = picture(stepped.get(), dpr);
            const QImage fresh = picture(dial(cover).get(), dpr);
            QCOMPARE(shown.size(), fresh.size());
            QVERIFY2(shown == fresh, qPrintable(QStringLiteral("cover %1").arg(cover)));
        }
        // The marks do change colour with the cover.
        QVERIFY(picture(dial(-60).get(), dpr) != picture(dial(60).get(), dpr));
    }

    // The trace draws the scale only within the part it paints again: each
    // pixel there is the whole scale's, those around it stay untouched.
    void scaleWithinAClipMatchesTheWholeScale_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("one device pixel a pixel") << qreal(1);
        QTest::newRow("one and a half") << qreal(1.5);
        QTest::newRow("two") << qreal(2);
    }

    void scaleWithinAClipMatchesTheWholeScale()
    {
        QFETCH(qreal, dpr);
        auto d = dial(21);
        const QSize pixels = (d->size() * dpr).toSize();
        // A face to paint it on, as the trace does, with the dial a little in
        // (whole device pixels in, as a dial lies in its trace).
        QImage face(pixels + QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
        face.fill(QColor(QStringLiteral("#202020")));
        const QPointF at(2, 4);
        const auto drawn = [&](const QRect &clip) {
            QImage shown = face.copy();
            QPainter painter(&shown);
            if (!clip.isNull())
                painter.setClipRect(clip);
            painter.scale(dpr, dpr);
            d->drawOver(&painter, at, dpr);
            return shown;
        };
        const QImage whole = drawn(QRect());
        QVERIFY(whole != face);
        QRandomGenerator random(64);
        for (int i = 0; i < 150; ++i) {
            const QPoint corner(random.bounded(face.width()), random.bounded(face.height()));
            const QRect clip =
                QRect(corner, QSize(1 + random.bounded(80), 1 + random.bounded(80))).intersected(face.rect());
            const QImage shown = drawn(clip);
            for (int y = 0; y < face.height(); ++y) {
                for (int x = 0; x < face.width(); ++x) {
                    const QRgb expected = clip.contains(x, y) ? whole.pixel(x, y) : face.pixel(x, y);
                    if (shown.pixel(x, y) != expected)
                        QFAIL(qPrintable(
                            QStringLiteral("clip %1,%2 %3x%4: pixel %5,%6")
                                .arg(clip.x())
                                .arg(clip.y())
                                .arg(clip.width())
                                .arg(clip.height())
                                .arg(x)
                                .arg(y) +
                            QStringLiteral(" %1 vs %2").arg(shown.pixel(x, y), 8, 16).arg(expected, 8, 16)));
                }
            }
        }
    }

    void traceMovedPieceByPieceMatchesAFreshOne_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("up in small steps") << QList<double>{0, 2, 5, 9, 14, 22};
        QTest::newRow("across zero and both ends") << QList<double>{25, -3, -47, 60, -60, 12};
        QTest::newRow("round past the rim's quarter turns") << QList<double>{-55, 55, -5, 5, 0};
    }

    void traceMovedPieceByPieceMatchesAFreshOne()
    {
        QFETCH(QList<double>, values);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        TraceWindow moved(values.first());
        QVERIFY(QTest::qWaitForWindowExposed(&moved.window));
        for (double value : values) {
            moved.show(value);
            const QImage shown = moved.window.grabWindow();
            TraceWindow fresh(value);
            QVERIFY(QTest::qWaitForWindowExposed(&fresh.window));
            const QImage expected = fresh.window.grabWindow();
            QVERIFY(!shown.isNull());
            QVERIFY2(shown == expected, qPrintable(QStringLiteral("value %1").arg(value)));
        }
        // The arc does move.
        TraceWindow low(-60);
        TraceWindow high(60);
        QVERIFY(QTest::qWaitForWindowExposed(&high.window));
        QVERIFY(low.window.grabWindow() != high.window.grabWindow());
    }

    // Traces that look alike share one picture of their face; one that
    // looks otherwise, shown beside them, still shows its own face.
    void traceBesideAnotherShowsItsOwnFace_data()
    {
        QTest::addColumn<QColor>("face");
        QTest::addColumn<double>("radius");
        QTest::newRow("same look") << QColor(QStringLiteral("#202020")) << 120.0;
        QTest::newRow("other colour") << QColor(QStringLiteral("#e0e0e0")) << 120.0;
        QTest::newRow("other radius") << QColor(QStringLiteral("#202020")) << 90.0;
    }

    void traceBesideAnotherShowsItsOwnFace()
    {
        QFETCH(QColor, face);
        QFETCH(double, radius);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QImage alone;
        {
            TraceWindow only(25, face, radius);
            QVERIFY(QTest::qWaitForWindowExposed(&only.window));
            alone = only.window.grabWindow();
        }
        TraceWindow first(25);
        QVERIFY(QTest::qWaitForWindowExposed(&first.window));
        const QImage firstShown = first.window.grabWindow();
        TraceWindow second(25, face, radius);
        QVERIFY(QTest::qWaitForWindowExposed(&second.window));
        QVERIFY(second.window.grabWindow() == alone);
        // Moved, it paints part of itself again from its face.
        second.show(-20);
        first.show(-20);
        TraceWindow fresh(-20, face, radius);
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.window));
        QVERIFY(second.window.grabWindow() == fresh.window.grabWindow());
        QVERIFY(!firstShown.isNull());
    }

    // Bezels of one look share a picture; one of another look beside them
    // shows its own, and a bezel that changes its look leaves the others'.
    void bezelBesideAnotherShowsItsOwn_data()
    {
        QTest::addColumn<QColor>("light");
        QTest::addColumn<double>("size");
        QTest::newRow("same look") << QColor(QStringLiteral("#d0d0d0")) << 240.0;
        QTest::newRow("other colour") << QColor(QStringLiteral("#40a0ff")) << 240.0;
        QTest::newRow("other size") << QColor(QStringLiteral("#d0d0d0")) << 200.0;
    }

    void bezelBesideAnotherShowsItsOwn()
    {
        QFETCH(QColor, light);
        QFETCH(double, size);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        const QColor firstLight(QStringLiteral("#d0d0d0"));
        const auto alone = [](const QColor &c, double s) {
            BezelWindow only(c, s);
            return QTest::qWaitForWindowExposed(&only.window) ? only.window.grabWindow() : QImage();
        };
        const QImage firstAlone = alone(firstLight, 240);
        const QImage secondAlone = alone(light, size);
        BezelWindow first(firstLight, 240);
        BezelWindow second(light, size);
        QVERIFY(QTest::qWaitForWindowExposed(&first.window));
        QVERIFY(QTest::qWaitForWindowExposed(&second.window));
        QVERIFY(!firstAlone.isNull());
        QVERIFY(first.window.grabWindow() == firstAlone);
        QVERIFY(second.window.grabWindow() == secondAlone);
        // The second takes another colour: the first keeps its picture.
        const QColor other(QStringLiteral("#e07020"));
        second.bezel->setLightColor(other);
        QVERIFY(second.window.grabWindow() == alone(other, size));
        QVERIFY(first.window.grabWindow() == firstAlone);
        // The colour does show.
        QVERIFY(alone(other, size) != secondAlone);
    }

    // Bezels that all take another look let go of the picture of their
    // last one, whichever of them comes first.
    void bezelsOfANewLookLetTheOldPictureGo()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        const QColor light(QStringLiteral("#d0d0d0"));
        BezelWindow first(light, 240);
        BezelWindow second(light, 240);
        QVERIFY(QTest::qWaitForWindowExposed(&first.window));
        QVERIFY(QTest::qWaitForWindowExposed(&second.window));
        QVERIFY(!first.window.grabWindow().isNull());
        QVERIFY(!second.window.grabWindow().isNull());
        QCOMPARE(GaugeBezel::keptLooks(), 1);
        for (BezelWindow *shown : {&first, &second}) {
            shown->bezel->setSize(QSizeF(200, 200));
            QVERIFY(!shown->window.grabWindow().isNull());
        }
        QCOMPARE(GaugeBezel::keptLooks(), 1);
        const QImage shown = second.window.grabWindow();
        QVERIFY(shown == BezelWindow(light, 200).window.grabWindow());
    }

    // A nib turned in small steps, some of which leave its shading as it
    // was, shows what a nib painted afresh at each angle shows.
    void nibTurnedStepByStepMatchesAFreshOne()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        NibWindow turned(-140);
        QVERIFY(QTest::qWaitForWindowExposed(&turned.window));
        for (double angle = -140; angle <= 140; angle += 7.3) {
            for (double a : {angle, angle + 0.2, angle + 0.5, angle + 1.3}) {
                turned.nib->setAngle(a);
                const QImage shown = turned.window.grabWindow();
                NibWindow fresh(a);
                QVERIFY(QTest::qWaitForWindowExposed(&fresh.window));
                QVERIFY2(shown == fresh.window.grabWindow(), qPrintable(QStringLiteral("angle %1").arg(a)));
            }
        }
        // The shading does follow the angle.
        NibWindow left(-90);
        NibWindow right(90);
        QVERIFY(QTest::qWaitForWindowExposed(&right.window));
        QVERIFY(left.window.grabWindow() != right.window.grabWindow());
    }

    void pictureFollowsTheScale()
    {
        auto d = dial(0);
        const QImage before = picture(d.get(), 1);
        QSignalSpy changed(d.get(), &GaugeDial::pictureChanged);
        d->setLabelTexts({"-6", "-4", "-2", "0", "2", "4", "6"});
        QCOMPARE(changed.size(), 1);
        QVERIFY(picture(d.get(), 1) != before);
        d->setSize(QSizeF(200, 200));
        QCOMPARE(picture(d.get(), 1).size(), QSize(200, 200));
        // The same cover again changes nothing.
        changed.clear();
        d->setCoverValue(0);
        QCOMPARE(changed.size(), 0);
    }

    // The pointer moves the cover only across a mark, and a new scale
    // takes the pointer as it stands.
    void coverFollowsThePointerAcrossMarks()
    {
        auto d = dial(0);
        QSignalSpy cover(d.get(), &GaugeDial::coverChanged);
        d->setPointerValue(1); // no mark between 0 and 1
        QCOMPARE(d->property("coverValue").toDouble(), 0.0);
        QCOMPARE(cover.size(), 0);
        d->setPointerValue(5); // past the minor tick at 4
        QCOMPARE(d->property("coverValue").toDouble(), 5.0);
        QCOMPARE(cover.size(), 1);
        d->setPointerValue(7.5);
        QCOMPARE(d->property("coverValue").toDouble(), 5.0);
        d->setPointerValue(-2); // back across 0
        QCOMPARE(d->property("coverValue").toDouble(), -2.0);
        d->setPointerValue(-3.5);
        QCOMPARE(d->property("coverValue").toDouble(), -2.0);
        d->setMinimumValue(-80);
        QCOMPARE(d->property("coverValue").toDouble(), -3.5);
        // What is painted matches a scale covered right at the pointer.
        d->setMinimumValue(-60);
        d->setPointerValue(13);
        QCOMPARE(picture(d.get(), 1), picture(dial(13).get(), 1));
    }

    void fadingColourDrawsVisibleSteps()
    {
        int repaints = 0;
        QObject owner;
        SteppedColour colour(&owner, [&repaints] { ++repaints; });
        QVERIFY(colour.set(QColor(0, 0, 0)));
        QCOMPARE(repaints, 1);
        QVERIFY(!colour.set(QColor(0, 0, 0)));
        // A fade over a hundred frames of one channel step each.
        for (int i = 1; i <= 100; ++i)
            colour.set(QColor(i, 0, 0));
        QCOMPARE(repaints, 1 + 100 / SteppedColour::visibleStep);
        QCOMPARE(colour.target(), QColor(100, 0, 0));
        // Where the fade stops short of a step, the last colour is drawn
        // once it rests.
        colour.set(QColor(103, 0, 0));
        QCOMPARE(colour.drawn(), QColor(100, 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(colour.drawn(), QColor(103, 0, 0), 5 * SteppedColour::restMs);
    }

    void ownFadeReachesTheColourInItsTime()
    {
        int repaints = 0;
        QObject owner;
        SteppedColour colour(&owner, [&repaints] { ++repaints; });
        colour.setFadeMs(200);
        colour.set(QColor(0, 0, 0));
        QCOMPARE(repaints, 1); // the first colour at once
        QElapsedTimer clock;
        clock.start();
        colour.set(QColor(200, 100, 0));
        QCOMPARE(colour.target(), QColor(200, 100, 0));
        QCOMPARE(colour.drawn(), QColor(0, 0, 0));
        QTRY_VERIFY(colour.drawn() != QColor(0, 0, 0));
        QVERIFY(colour.drawn().red() < 200);
        QTRY_COMPARE(colour.drawn(), QColor(200, 100, 0));
        QVERIFY(clock.elapsed() >= 200);
        // In visible steps, not a repaint a frame.
        QVERIFY2(repaints <= 1 + 200 / SteppedColour::visibleStep + 1, qPrintable(QString::number(repaints)));
        QVERIFY(repaints >= 3);
        QCOMPARE(SteppedColour::between(QColor(0, 0, 0), QColor(200, 100, 0), 0.5), QColor(100, 50, 0));
    }
};

QTEST_MAIN(TestGaugeParts)
#include "tst_gaugeparts.moc"
