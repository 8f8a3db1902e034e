// The dashboard's arithmetic: the layout library (through a QML engine, as
// the pages use it), the segmented bars, the scales drawn from the newest
// motor configuration, efficiency, range, thermal headroom and the demo ride.
#include "testhome.h"

#include "config/configparams.h"
#include "dashboard/dashinstruments.h"
#include "dashboard/dashlabel.h"
#include "dashboard/gaugecells.h"
#include "dashboard/hudbackdrop.h"
#include "dashboard/samplehistory.h"
#include "dashboard/sparkline.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace {

const QStringList widgetKinds = {"power", "speed", "phase", "battery", "ctrltemp", "motortemp", "trip",
                                 "rpm",   "volts", "whkm",  "range",   "headroom", "pastnom"};
const QStringList sectionKinds = {"temps", "gauges", "inputs", "eff", "odo"};

QJsonArray strings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// The demo ride as its table reads, written out separately from the code.
struct DemoRow
{
    double throttle, regen, kmh;
};

double smooth(double a, double b, double x)
{
    const double s = std::clamp(x, 0.0, 1.0);
    return a + (b - a) * s * s * (3 - 2 * s);
}

DemoRow demoTable(double t)
{
    if (t < 2)
        return {0, 0, 0};
    if (t < 9)
        return {smooth(0, 1, (t - 2) / 1.2), 0, smooth(0, 52, (t - 2) / 7)};
    if (t < 22)
        return {0.38 + 0.04 * std::sin(t), 0, 52 + 2 * std::sin(t / 2)};
    if (t < 27)
        return {0, smooth(0, 0.8, (t - 22) / 0.8), smooth(52, 18, (t - 22) / 5)};
    if (t < 42)
        return {0.85, 0, smooth(18, 30, (t - 27) / 4)};
    if (t < 47)
        return {0, smooth(0, 0.4, t - 42), smooth(30, 0, (t - 42) / 5)};
    if (t < 50)
        return {0, 0, 0};
    if (t < 56)
        return {smooth(0, 0.6, t - 50), 0, smooth(0, 35, (t - 50) / 6)};
    return {0.2, 0, 35};
}

// What a window shows now, as its frames left it (not drawn anew).
QImage shownFrame(const QQuickWindow *window)
{
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Line art with graphs and a bar over it in a window of its own, drawn by
// the software renderer: its steps change several pictures at once.
class PictureScene
{
public:
    explicit PictureScene(QPointF graphAt)
        : mGraphAt(graphAt)
    {
        mWindow.resize(320, 240);
        mArt.setParentItem(mWindow.contentItem());
        mArt.setSize(QSizeF(320, 240));
        mArt.setBackground(QColor(10, 20, 30));
        mArt.setLineColor(QColor(QStringLiteral("#d9cfc0")));
        // Three graphs in a row, each over the one before, and one apart.
        for (int n = 0; n < 4; ++n) {
            auto graph = std::make_unique<SparkLine>(mWindow.contentItem());
            graph->setPosition(n < 3 ? graphAt + QPointF(90 * n, 20 * n) : QPointF(200, 160));
            graph->setSize(QSizeF(n < 3 ? 100 : 70, 60));
            graph->setSpan(20);
            graph->setSamples(wave(7 * n));
            mGraphs.push_back(std::move(graph));
        }
        mBar.setParentItem(mWindow.contentItem());
        mBar.setPosition(QPointF(12, 100));
        mBar.setSize(QSizeF(24, 120));
        mBar.setCells(8);
        QVariantList lit, unlit;
        for (int i = 0; i < 8; ++i) {
            lit << QColor(255, 30 * i, 40);
            unlit << QColor(60, 60, 70, 120);
        }
        mBar.setLitColors(lit);
        mBar.setUnlitColors(unlit);
        QObject::connect(&mWindow, &QQuickWindow::frameSwapped, [this] { ++mFrames; });
    }

    static QList<qreal> wave(int phase)
    {
        QList<qreal> samples;
        for (int k = 0; k < 20; ++k)
            samples << 5 + 4 * std::sin((k + phase) * 0.5);
        return samples;
    }

    // Two graphs and the bar change; the graph in the middle, lying over the
    // first, stays as it is until step 3 moves it; the one apart stays.
    void setStep(int step)
    {
        mGraphs[0]->setSamples(wave(step));
        mGraphs[2]->setSamples(wave(step));
        mGraphs[1]->setX(mGraphAt.x() + 90 + (step >= 3 ? 7 : 0));
        mBar.setLit(step + 1);
    }

    bool showFirstFrame()
    {
        mWindow.show();
        if (!QTest::qWaitForWindowExposed(&mWindow) || !QTest::qWaitFor([this] { return mFrames > 0; }))
            return false;
        QTest::qWait(30);
        return true;
    }

    // The frame for this turn's changes and the one for the pictures drawn
    // after them, if any.
    bool waitForFrame()
    {
        const int before = mFrames;
        if (!QTest::qWaitFor([&] { return mFrames > before; }))
            return false;
        QTest::qWait(30);
        return true;
    }

    // What the window shows now, as its frames left it.
    QImage frame() const { return shownFrame(&mWindow); }

private:
    const QPointF mGraphAt;
    QQuickWindow mWindow;
    HudBackdrop mArt;
    std::vector<std::unique_ptr<SparkLine>> mGraphs;
    GaugeCells mBar;
    int mFrames = 0;
};

class TestDashInstruments : public QObject
{
    Q_OBJECT

    QQmlEngine mEngine;
    std::unique_ptr<QObject> mLayout;
    RuxoInterface *mRuxo = nullptr;

    // One function of the layout library, its arguments and result as JSON.
    QJsonValue js(const char *name, const QJsonArray &args)
    {
        QVariant result;
        const QString text = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
        if (!QMetaObject::invokeMethod(mLayout.get(), "call", Q_RETURN_ARG(QVariant, result),
                                       Q_ARG(QVariant, QLatin1String(name)), Q_ARG(QVariant, text)))
            qWarning("cannot call %s", name);
        const QJsonDocument doc = QJsonDocument::fromJson("[" + result.toString().toUtf8() + "]");
        return doc.array().at(0);
    }
    QJsonArray kinds() const { return strings(sectionKinds + widgetKinds); }
    QJsonArray widgets(int count) const
    {
        QJsonArray out;
        for (int n = 0; n < count; ++n)
            out << widgetKinds.at(n % widgetKinds.size());
        return out;
    }
    QJsonObject defaults(const char *shape) { return js("defaults", {shape, widgets(6)}).toObject(); }

    // "kind x,y wxh" of every piece, in order.
    static QStringList pieces(const QJsonValue &lay)
    {
        QStringList out;
        for (const QJsonValue &p : lay.toObject().value(QStringLiteral("pieces")).toArray()) {
            const QJsonObject o = p.toObject();
            out << QStringLiteral("%1 %2,%3 %4x%5")
                       .arg(o.value(QStringLiteral("kind")).toString())
                       .arg(o.value(QStringLiteral("x")).toInt())
                       .arg(o.value(QStringLiteral("y")).toInt())
                       .arg(o.value(QStringLiteral("w")).toInt())
                       .arg(o.value(QStringLiteral("h")).toInt());
        }
        return out;
    }
    static int indexOf(const QJsonObject &lay, const QString &kind)
    {
        const QJsonArray list = lay.value(QStringLiteral("pieces")).toArray();
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).toObject().value(QStringLiteral("kind")).toString() == kind)
                return i;
        }
        return -1;
    }

    void set(const char *name, double value)
    {
        ConfigParams *mc = mRuxo->mcConfig();
        const QString key = QLatin1String(name);
        QVERIFY2(mc->hasParam(key), name);
        if (mc->isParamInt(key))
            mc->updateParamInt(key, int(value));
        else
            mc->updateParamDouble(key, value);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQmlComponent component(&mEngine);
        const QString dir = qEnvironmentVariable("BRINDLOW_SOURCE_DIR") + QStringLiteral("/mobile/simple/");
        component.setData("import QtQuick\n"
                          "import \"DashLayout.js\" as L\n"
                          "Item { function call(name, args) {\n"
                          "    const r = L[name].apply(null, JSON.parse(args))\n"
                          "    return JSON.stringify(r === undefined ? null : r) } }\n",
                          QUrl::fromLocalFile(dir + QStringLiteral("probe.qml")));
        mLayout.reset(component.create());
        QVERIFY2(mLayout, qPrintable(component.errorString()));
        mRuxo = new RuxoInterface(this);
        mRuxo->parameterSets()->configLoadLatest();
        // The renderer the dashboard's frame budget is measured with.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qmlRegisterType<DashLabel>("Morvek.ruxo.dashlabel", 1, 0, "DashLabel");
        qmlRegisterType<GaugeCells>("Morvek.ruxo.gaugecells", 1, 0, "GaugeCells");
        qmlRegisterType<SparkLine>("Morvek.ruxo.sparkline", 1, 0, "SparkLine");
    }

    void defaultsAndLooksAreValid_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("looks");
        QTest::newRow("portrait") << "portrait" << 3;
        QTest::newRow("landscape") << "landscape" << 3;
        QTest::newRow("desk") << "desk" << 3;
        QTest::newRow("large") << "large" << 3;
    }
    void defaultsAndLooksAreValid()
    {
        QFETCH(QString, shape);
        QFETCH(int, looks);
        QVERIFY(js("valid", {defaults(qPrintable(shape)), shape, kinds()}).toBool());
        const QJsonArray candidates = js("candidates", {shape, widgets(12)}).toArray();
        QCOMPARE(candidates.size(), looks);
        QCOMPARE(candidates.at(0).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("classic"));
        for (const QJsonValue &c : candidates) {
            const QJsonValue lay = c.toObject().value(QStringLiteral("layout"));
            QVERIFY2(js("valid", {lay, shape, kinds()}).toBool(),
                     qPrintable(c.toObject().value(QStringLiteral("name")).toString()));
        }
        // A layout is not valid for another shape's grid.
        const QString other =
            shape == QLatin1String("portrait") ? QStringLiteral("landscape") : QStringLiteral("portrait");
        QVERIFY(!js("valid", {defaults(qPrintable(shape)), other, kinds()}).toBool());
    }

    void movesPushAndResizes()
    {
        const QJsonObject portrait = defaults("portrait");
        // The odometers to the top push everything below them, in order.
        QCOMPARE(pieces(js("movedMakingRoom", {portrait, 4, 0, 0})),
                 QStringList(
                     {"temps 0,5 6x4", "gauges 0,9 6x22", "inputs 0,31 6x2", "eff 0,33 6x3", "odo 0,0 6x5"}));
        // Throttle and regen dropped into the gauges take the gauges' row.
        QCOMPARE(pieces(js("movedMakingRoom", {portrait, 2, 0, 10})),
                 QStringList(
                     {"temps 0,0 6x4", "gauges 0,6 6x22", "inputs 0,4 6x2", "eff 0,28 6x3", "odo 0,31 6x5"}));
        // A plain move onto another piece is refused; one to the same place
        // changes nothing.
        QVERIFY(js("moved", {portrait, 4, 0, 0}).isNull());
        QCOMPARE(pieces(js("moved", {portrait, 4, 0, 31})), pieces(portrait));
        // Dragged past the foot (it stops at the edge), the temperatures push
        // the others up, each just above the piece that pushed it, examined
        // in array order: the efficiency strip, pushed last, ends above the
        // throttle.
        QCOMPARE(pieces(js("movedMakingRoom", {portrait, 0, 0, 40})),
                 QStringList({"temps 0,32 6x4", "gauges 0,0 6x22", "inputs 0,25 6x2", "eff 0,22 6x3",
                              "odo 0,27 6x5"}));

        const QJsonObject landscape = defaults("landscape");
        const int w0 = indexOf(landscape, QStringLiteral("power"));
        // Past the edge stops at the edge, where the odometers are.
        QVERIFY(js("moved", {landscape, w0, 20, 20}).isNull());
        // A widget dropped onto the gauges cannot push them off the grid.
        QVERIFY(js("movedMakingRoom", {landscape, w0, 0, 0}).isNull());
        const int gauges = indexOf(landscape, QStringLiteral("gauges"));
        QVERIFY(js("resized", {landscape, gauges, 5, 20}).isNull());
        const int temps = indexOf(landscape, QStringLiteral("temps"));
        QCOMPARE(pieces(js("resized", {landscape, temps, 2, 2})).at(temps), QStringLiteral("temps 5,0 4x4"));
        // Past the grid's edge stops at the edge.
        const QJsonObject shrunk = js("resized", {landscape, temps, 4, 4}).toObject();
        QCOMPARE(pieces(js("resized", {shrunk, temps, 40, 4})).at(temps), QStringLiteral("temps 5,0 8x4"));
    }

    void addsRemovesAndChangesKinds()
    {
        QVERIFY(js("added", {defaults("portrait"), "power"}).isNull());
        const QJsonObject landscape = defaults("landscape");
        const int w1 = indexOf(landscape, QStringLiteral("speed"));
        const QJsonObject without = js("removed", {landscape, w1}).toObject();
        QCOMPARE(pieces(without).size(), pieces(landscape).size() - 1);
        QCOMPARE(pieces(js("added", {without, "trip"})).last(), QStringLiteral("trip 9,7 4x4"));
        QCOMPARE(js("freeSpot", {without, "power", 3, 3}).toObject(), QJsonObject({{"x", 9}, {"y", 7}}));

        // A 3 by 3 widget cannot become the ride figures (4 by 4).
        const QJsonObject small = js("added", {without, "power"}).toObject();
        const int last = pieces(small).size() - 1;
        QCOMPARE(pieces(small).last(), QStringLiteral("power 9,7 3x3"));
        QVERIFY(js("withKind", {small, last, "trip"}).isNull());
        QCOMPARE(pieces(js("withKind", {small, last, "rpm"})).last(), QStringLiteral("rpm 9,7 3x3"));
        // Every change leaves the original as it was.
        QCOMPARE(pieces(small).last(), QStringLiteral("power 9,7 3x3"));
    }

    void parseRefusesBadLayouts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("not json") << "{";
        QTest::newRow("wrong cols") << R"({"cols":7,"rows":36,"pieces":[]})";
        QTest::newRow("unknown kind")
            << R"({"cols":6,"rows":36,"pieces":[{"kind":"toaster","x":0,"y":0,"w":3,"h":3}]})";
        QTest::newRow("overlap")
            << R"({"cols":6,"rows":36,"pieces":[{"kind":"power","x":0,"y":0,"w":3,"h":3},)"
               R"({"kind":"speed","x":2,"y":2,"w":3,"h":3}]})";
        QTest::newRow("off the grid")
            << R"({"cols":6,"rows":36,"pieces":[{"kind":"power","x":4,"y":0,"w":3,"h":3}]})";
        QTest::newRow("below minimum")
            << R"({"cols":6,"rows":36,"pieces":[{"kind":"odo","x":0,"y":0,"w":6,"h":4}]})";
        QTest::newRow("not whole")
            << R"({"cols":6,"rows":36,"pieces":[{"kind":"power","x":0.5,"y":0,"w":3,"h":3}]})";
        QTest::newRow("no pieces") << R"({"cols":6,"rows":36})";
    }
    void parseRefusesBadLayouts()
    {
        QFETCH(QString, text);
        QVERIFY(js("parse", {text, "portrait", kinds()}).isNull());
    }

    void parseKeepsAGoodLayout()
    {
        const QJsonObject portrait = defaults("portrait");
        const QString text = QString::fromUtf8(QJsonDocument(portrait).toJson(QJsonDocument::Compact));
        QCOMPARE(pieces(js("parse", {text, "portrait", kinds()})), pieces(portrait));
        // Each shape keeps its own: a portrait layout is no landscape one.
        QVERIFY(js("parse", {text, "landscape", kinds()}).isNull());
    }

    void shapeBySize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("shape");
        QTest::newRow("phone upright") << 412 << 915 << "portrait";
        QTest::newRow("phone on its side") << 915 << 412 << "landscape";
        QTest::newRow("window") << 1280 << 800 << "desk";
        QTest::newRow("large window") << 1920 << 1080 << "large";
        QTest::newRow("square") << 800 << 800 << "portrait";
    }
    void shapeBySize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, shape);
        QCOMPARE(js("shapeOf", {width, height}).toString(), shape);
    }

    void chooserArrangement()
    {
        // Three tall looks on a wide window sit side by side.
        const QJsonObject wide = js("chooserColumns", {3, 1280, 800, 412, 915}).toObject();
        QCOMPARE(wide.value(QStringLiteral("cols")).toInt(), 3);
        // A tiny overlay still draws at the smallest scale.
        const QJsonObject tiny = js("chooserColumns", {3, 100, 100, 412, 915}).toObject();
        QCOMPARE(tiny.value(QStringLiteral("scale")).toDouble(), 0.05);
    }

    void barLightsItsCells_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("lit");
        QTest::newRow("zero lights the first") << 0.0 << 24 << 1;
        QTest::newRow("negative") << -3.0 << 24 << 1;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 24 << 1;
        QTest::newRow("full lights all") << 1.0 << 24 << 24;
        QTest::newRow("past full") << 7.0 << 24 << 24;
        QTest::newRow("half of 21") << 0.5 << 21 << 11;
        QTest::newRow("just under a cell") << 0.0998 << 11 << 1;
        QTest::newRow("within the slack") << 0.09995 << 11 << 2;
        QTest::newRow("one cell") << 0.3 << 1 << 1;
        QTest::newRow("no cells") << 0.3 << 0 << 0;
    }
    void barLightsItsCells()
    {
        QFETCH(double, value);
        QFETCH(int, cells);
        QFETCH(int, lit);
        QCOMPARE(DashInstruments::litCells(value, cells), lit);
    }

    void barTurnsPurplePastNominal()
    {
        // "load" at nominal 0.75: red up to 75 %, purple from the first cell
        // above.
        const QVariantList cells = DashInstruments::barColors(QStringLiteral("load"), 0.75, false, 21)
                                       .value(QStringLiteral("lit"))
                                       .toList();
        QCOMPARE(cells.size(), 21);
        for (int i = 0; i < 21; ++i) {
            const QColor c = cells.at(i).value<QColor>();
            const bool purple = c.blueF() > c.greenF();
            QCOMPARE(purple, i / 20.0 > 0.75);
        }
        QCOMPARE(cells.last().value<QColor>(), DashInstruments::ramp(QStringLiteral("load"), 1.0, 0.75));
        // Nominal 1 never turns.
        for (const QVariant &c : DashInstruments::barColors(QStringLiteral("load"), 1.0, false, 21)
                                     .value(QStringLiteral("lit"))
                                     .toList())
            QVERIFY(c.value<QColor>().blueF() <= c.value<QColor>().greenF());
        // Unlit cells keep 14 % of their colour; reversed runs end to start.
        const QVariantMap temp = DashInstruments::barColors(QStringLiteral("temp"), 1.0, true, 10);
        const QColor first = temp.value(QStringLiteral("lit")).toList().first().value<QColor>();
        QCOMPARE(first, DashInstruments::ramp(QStringLiteral("temp"), 1.0, 1.0));
        const QColor dim = temp.value(QStringLiteral("unlit")).toList().first().value<QColor>();
        QVERIFY(std::abs(dim.redF() - first.redF() * 0.14) < 0.01);
    }

    // A bar's cells drawn as one picture: lit cells from the start in their
    // lit colours with a halo reaching past the bar, the rest unlit.
    void barPictureLightsFromTheStart()
    {
        GaugeCells bar;
        bar.setSize(QSizeF(20, 100));
        bar.setCells(4);
        bar.setLit(2);
        const QVariantList lit{QColor(Qt::red), QColor(Qt::red), QColor(Qt::red), QColor(Qt::red)};
        const QVariantList unlit{QColor(Qt::blue), QColor(Qt::blue), QColor(Qt::blue), QColor(Qt::blue)};
        bar.setLitColors(lit);
        bar.setUnlitColors(unlit);
        const int m = int(bar.bleed());
        const QImage picture = bar.render(QSize(20 + 2 * m, 100 + 2 * m), 1);
        // Cells every 25 pixels, the bottom one first, each with its gap below.
        auto centre = [&](int cell) { return picture.pixelColor(m + 10, m + 100 - 25 * cell - 18); };
        QCOMPARE(centre(0), QColor(Qt::red));
        QCOMPARE(centre(1), QColor(Qt::red));
        QCOMPARE(centre(2), QColor(Qt::blue));
        QCOMPARE(centre(3), QColor(Qt::blue));
        // The halo of a lit cell shows beside the bar, an unlit one has none.
        QVERIFY(picture.pixelColor(1, m + 100 - 18).alpha() > 0);
        QCOMPARE(picture.pixelColor(1, m + 100 - 75 - 18).alpha(), 0);
        // No cells: an empty picture.
        bar.setCells(0);
        const QImage none = bar.render(QSize(20 + 2 * m, 100 + 2 * m), 1);
        QCOMPARE(none.pixelColor(m + 10, m + 100 - 18).alpha(), 0);
    }

    // A change of the lit cells puts the picture together from the bar all
    // lit and all unlit (or, for the software renderer, shows the one over
    // the other): it is the picture painting every cell gives, for
    // every number of lit cells, upright and lying, with halos and without,
    // on whole and on fractional pixel ratios.
    void barPictureIsTheSameHoweverDrawn_data()
    {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<int>("cells");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("gauge") << false << 26 << QSizeF(61.3, 651.7) << qreal(1);
        QTest::newRow("gauge on 1.5") << false << 26 << QSizeF(61.3, 651.7) << qreal(1.5);
        QTest::newRow("short gauge, no halo") << false << 26 << QSizeF(30, 80) << qreal(1);
        QTest::newRow("temperature") << true << 20 << QSizeF(203.5, 18) << qreal(1);
        QTest::newRow("temperature on 2") << true << 20 << QSizeF(203.5, 18) << qreal(2);
        QTest::newRow("throttle") << true << 22 << QSizeF(140, 11) << qreal(1.25);
    }

    void barPictureIsTheSameHoweverDrawn()
    {
        QFETCH(bool, horizontal);
        QFETCH(int, cells);
        QFETCH(QSizeF, size);
        QFETCH(qreal, scale);
        GaugeCells bar;
        bar.setSize(size);
        bar.setHorizontal(horizontal);
        bar.setGapFrac(horizontal ? 0.18 : 0.42);
        bar.setCells(cells);
        const QVariantMap colors = DashInstruments::barColors(QStringLiteral("load"), 0.75, false, cells);
        bar.setLitColors(colors.value(QStringLiteral("lit")).toList());
        bar.setUnlitColors(colors.value(QStringLiteral("unlit")).toList());
        const qreal m = bar.bleed();
        const QSize picture(int(std::ceil(size.width() + 2 * m)), int(std::ceil(size.height() + 2 * m)));
        for (int lit = 0; lit <= cells + 1; ++lit) {
            bar.setLit(lit);
            const QImage painted = bar.paintCells(picture, scale, lit);
            QCOMPARE(bar.render(picture, scale), painted);
            // As the software renderer shows it: the lit picture over its area.
            const PictureLayers layers = bar.layers(picture, scale);
            QImage shown = layers.base.copy();
            if (!layers.over.isNull()) {
                QPainter p(&shown);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                const QRectF area(QPointF(layers.overArea.topLeft()) / scale,
                                  QSizeF(layers.overArea.size()) / scale);
                p.drawImage(area, layers.over, QRectF(layers.overArea));
            }
            QCOMPARE(shown, painted);
        }
    }

    // The graph's line: one or two pixels thick on a level stretch, unbroken
    // through a steep one, the fill below it and nothing above.
    void graphLineIsThinAndUnbroken()
    {
        SparkLine spark;
        spark.setLineColor(Qt::green);
        spark.setGuideColor(Qt::transparent);
        spark.setSpan(11);
        spark.setSamples({0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10});
        const QImage picture = spark.render(QSize(101, 51), 1);
        auto isLine = [&](int x, int y) { return picture.pixelColor(x, y) == QColor(Qt::green); };
        for (int x = 5; x < 96; ++x) {
            int lineRows = 0;
            for (int y = 0; y < 51; ++y)
                lineRows += isLine(x, y) ? 1 : 0;
            QVERIFY2(lineRows >= 1, qPrintable(QString::number(x)));
            // Level stretches, away from the climb, are no thicker than two pixels.
            if (x < 35 || x > 55)
                QVERIFY2(lineRows <= 2, qPrintable(QString::number(x)));
        }
        // The climb between the fifth and sixth samples is drawn all the way up.
        for (int y = 3; y < 48; ++y) {
            bool found = false;
            for (int x = 38; x <= 52; ++x)
                found = found || isLine(x, y);
            QVERIFY2(found, qPrintable(QString::number(y)));
        }
        // Under the high stretch the faint fill, above it nothing.
        QVERIFY(picture.pixelColor(80, 30).alpha() > 0 && picture.pixelColor(80, 30).alpha() < 100);
        QCOMPARE(picture.pixelColor(20, 20).alpha(), 0);
    }

    // The line art behind the dashboard: one opaque picture on the page's
    // background (so nothing under it is drawn on any frame), mostly that
    // background with faint lines, the same art for the same sequence, and
    // the background alone at strength 0.
    void backdropIsOpaqueAndFixed()
    {
        const QColor page(10, 20, 30);
        HudBackdrop art;
        art.setSize(QSizeF(640, 360));
        art.setBackground(page);
        art.setLineColor(QColor(QStringLiteral("#d9cfc0")));
        const QImage picture = art.render(QSize(640, 360), 1);
        QCOMPARE(picture.size(), QSize(640, 360));
        QVERIFY(!picture.hasAlphaChannel());
        int background = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                background += picture.pixelColor(x, y) == page ? 1 : 0;
        }
        QVERIFY2(background > picture.width() * picture.height() / 2,
                 qPrintable(QString::number(background)));
        QVERIFY(background < picture.width() * picture.height());
        // A corner bracket runs down the left edge from the top.
        QVERIFY(picture.pixelColor(4, 12) != page);

        QCOMPARE(art.render(QSize(640, 360), 1), picture);
        art.setSeed(8);
        QVERIFY(art.render(QSize(640, 360), 1) != picture);

        const QImage sharp = art.render(QSize(640, 360), 2);
        QCOMPARE(sharp.size(), QSize(1280, 720));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QVERIFY(!sharp.hasAlphaChannel());

        art.setStrength(0);
        QImage plain(640, 360, QImage::Format_RGB32);
        plain.fill(page);
        QCOMPARE(art.render(QSize(640, 360), 1), plain);
    }

    // The software renderer repaints only what changed from frame to frame;
    // the pictures are copied onto each frame rectangle by rectangle of what
    // it repaints. Frames that change several pictures at once, one of them
    // above another, leave the window as a fresh window draws the same scene
    // whole: no picture reaches past what a frame repaints, none is left out.
    // A dashboard label stands in for a Text: the same sizes and, drawn by
    // the software renderer under the same opacity, the same pixels.
    void labelDrawsAsText_data()
    {
        QTest::addColumn<QString>("props");
        QTest::addColumn<qreal>("opacity");
        // A see-through colour meets the opacity in another order of
        // rounding: at most one step of 255 apart.
        QTest::addColumn<int>("tolerance");
        QTest::newRow("bold figure, dimmed")
            << R"(x: 10.5; y: 7; text: "1234.5 W"; font.pixelSize: 13; font.bold: true)" << 0.35 << 0;
        QTest::newRow("spaced title, faint")
            << R"(x: 8; y: 5; text: "POWER"; font.pixelSize: 11; font.letterSpacing: 2)" << 0.2 << 0;
        QTest::newRow("centred in its width")
            << R"(x: 3; width: 97; horizontalAlignment: Text.AlignHCenter; text: "48.3"; font.pixelSize: 26; font.bold: true)"
            << 0.5 << 0;
        QTest::newRow("right, middle, full strength")
            << R"(width: 120; height: 40; horizontalAlignment: Text.AlignRight; verticalAlignment: Text.AlignVCenter; text: "41°C")"
            << 1.0 << 0;
        QTest::newRow("elided")
            << R"(x: 4; width: 60; elide: Text.ElideRight; text: "REGEN 12 A · 3.4 kW"; font.pixelSize: 11; font.letterSpacing: 1)"
            << 0.77 << 0;
        QTest::newRow("anchored to the middle")
            << R"(anchors.horizontalCenter: parent.horizontalCenter; y: 30; text: "KM/H"; font.pixelSize: 17; font.bold: true)"
            << 0.6 << 0;
        QTest::newRow("see-through colour")
            << R"(y: 20; text: "steady"; font.pixelSize: 12; color: Qt.rgba(0.85, 0.8, 0.75, 0.35))" << 0.5
            << 1;
        QTest::newRow("no text") << R"(text: ""; font.pixelSize: 15)" << 0.4 << 0;
    }
    void labelDrawsAsText()
    {
        QFETCH(QString, props);
        QFETCH(qreal, opacity);
        QFETCH(int, tolerance);
        struct Shown
        {
            QImage image;
            QSizeF implicitSize;
            qreal contentWidth = 0;
        };
        const auto show = [&](const QString &type) -> Shown {
            QQmlComponent component(&mEngine);
            component.setData(
                QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Morvek.ruxo.dashlabel 1.0\n"
                               "Window { width: 200; height: 60; color: \"#0a141e\"\n"
                               "  property Item label: shown\n"
                               "  Item { width: 200; height: 60; opacity: %1\n"
                               "    %2 { id: shown; %3%4 } } }\n")
                    .arg(opacity)
                    .arg(type,
                         props.contains(QLatin1String("color:")) ? QString()
                                                                 : QStringLiteral("color: \"#d9cfc0\"; "),
                         props)
                    .toUtf8(),
                QUrl());
            std::unique_ptr<QObject> root(component.create());
            auto *window = qobject_cast<QQuickWindow *>(root.get());
            if (!window) {
                qWarning() << component.errorString();
                return {};
            }
            int frames = 0;
            QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
            window->show();
            if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitFor([&frames] { return frames > 0; }))
                return {};
            const auto *label = root->property("label").value<QQuickItem *>();
            return {shownFrame(window), QSizeF(label->implicitWidth(), label->implicitHeight()),
                    label->property("contentWidth").toReal()};
        };
        const Shown text = show(QStringLiteral("Text"));
        const Shown label = show(QStringLiteral("DashLabel"));
        QVERIFY(!text.image.isNull());
        QVERIFY(!label.image.isNull());
        QCOMPARE(label.implicitSize, text.implicitSize);
        QCOMPARE(label.contentWidth, text.contentWidth);
        QCOMPARE(label.image.size(), text.image.size());
        int apart = 0;
        for (int y = 0; y < text.image.height(); ++y) {
            for (int x = 0; x < text.image.width(); ++x) {
                const QRgb a = text.image.pixel(x, y);
                const QRgb b = label.image.pixel(x, y);
                apart = std::max({apart, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        if (apart > tolerance) {
            text.image.save(QStringLiteral("labelDrawsAsText-text.png"));
            label.image.save(QStringLiteral("labelDrawsAsText-label.png"));
        }
        QVERIFY2(apart <= tolerance, qPrintable(QStringLiteral("%1 steps apart").arg(apart)));
    }

    // A label changed between frames leaves nothing of what it showed: the
    // frame equals a fresh window showing the label as it is now.
    void labelRepaintsWhatItLeaves_data()
    {
        // Property and value, one change a frame, in order.
        QTest::addColumn<QVariantList>("changes");
        QTest::addColumn<bool>("shows");
        const auto step = [](const char *name, const QVariant &value) {
            return QVariant(QVariantList{QLatin1String(name), value});
        };
        QTest::newRow("shorter text") << QVariantList{step("text", QStringLiteral("1"))} << true;
        QTest::newRow("longer text") << QVariantList{step("text", QStringLiteral("-1234.5 kW"))} << true;
        QTest::newRow("no text") << QVariantList{step("text", QString())} << true;
        QTest::newRow("colour") << QVariantList{step("color", QColor(255, 50, 34))} << true;
        QTest::newRow("moved") << QVariantList{step("y", 31.5)} << true;
        QTest::newRow("dimmer") << QVariantList{step("opacity", 0.25)} << true;
        QTest::newRow("narrower, cut short") << QVariantList{step("width", 60)} << true;
        QTest::newRow("cut short, then wider")
            << QVariantList{step("width", 60), step("width", 170)} << false;
        QTest::newRow("centred, then narrower")
            << QVariantList{step("horizontalAlignment", int(Qt::AlignHCenter)), step("width", 120)} << true;
        QTest::newRow("right, then wider")
            << QVariantList{step("horizontalAlignment", int(Qt::AlignRight)), step("width", 170)} << true;
        QTest::newRow("not cut, narrower than its text")
            << QVariantList{step("elide", int(Qt::ElideNone)), step("width", 40)} << false;
    }
    void labelRepaintsWhatItLeaves()
    {
        QFETCH(QVariantList, changes);
        QFETCH(bool, shows);
        const auto change = [](QQuickItem *label, const QVariant &step) {
            const QVariantList nameAndValue = step.toList();
            label->setProperty(qPrintable(nameAndValue.at(0).toString()), nameAndValue.at(1));
        };
        // The label as declared, or declared with the changes' last values.
        const auto open = [&](bool changed) -> std::unique_ptr<QQuickWindow> {
            QVariantMap props{{"x", 20},
                              {"y", 12},
                              {"width", 150},
                              {"elide", int(Qt::ElideRight)},
                              {"opacity", 0.6},
                              {"color", QColor(QStringLiteral("#d9cfc0"))},
                              {"text", QStringLiteral("888.8 kW")}};
            if (changed) {
                for (const QVariant &step : changes)
                    props.insert(step.toList().at(0).toString(), step.toList().at(1));
            }
            QString declared;
            for (auto it = props.cbegin(); it != props.cend(); ++it) {
                const QVariant &v = it.value();
                const QString value =
                    v.typeId() == QMetaType::QString  ? QStringLiteral("\"%1\"").arg(v.toString())
                    : v.typeId() == QMetaType::QColor ? QStringLiteral("\"%1\"").arg(v.value<QColor>().name())
                                                      : v.toString();
                declared += QStringLiteral("%1: %2; ").arg(it.key(), value);
            }
            QQmlComponent component(&mEngine);
            component.setData(
                QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Morvek.ruxo.dashlabel 1.0\n"
                               "Window { width: 200; height: 60; color: \"#0a141e\"\n"
                               "  property Item label: shown\n"
                               "  DashLabel { id: shown; %1 font.pixelSize: 22; font.bold: true } }\n")
                    .arg(declared)
                    .toUtf8(),
                QUrl());
            std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
            if (!window)
                return nullptr;
            QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
            window->show();
            if (!QTest::qWaitForWindowExposed(window.get()) || (frames.isEmpty() && !frames.wait()))
                return nullptr;
            return window;
        };
        const std::unique_ptr<QQuickWindow> fresh = open(true);
        const std::unique_ptr<QQuickWindow> window = open(false);
        QVERIFY(fresh && window);
        auto *label = window->property("label").value<QQuickItem *>();
        const QImage before = shownFrame(window.get());
        for (const QVariant &step : changes) {
            QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
            change(label, step);
            // A change that shows nothing new may make no frame.
            frames.wait(300);
        }
        const QImage after = shownFrame(window.get());
        QCOMPARE(after != before, shows);
        QVERIFY(after == shownFrame(fresh.get()));
    }

    void picturesRepaintOnlyWhatChanged_data()
    {
        QTest::addColumn<QPointF>("graphAt");
        QTest::newRow("on whole pixels") << QPointF(40, 30);
        QTest::newRow("between pixels") << QPointF(40.4, 30.6);
    }

    void picturesRepaintOnlyWhatChanged()
    {
        QFETCH(QPointF, graphAt);
        QScopedPointer<PictureScene> shown(new PictureScene(graphAt));
        QVERIFY(shown->showFirstFrame());
        for (int step = 0; step < 6; ++step) {
            shown->setStep(step);
            QVERIFY(shown->waitForFrame());
            PictureScene fresh(graphAt);
            fresh.setStep(step);
            QVERIFY(fresh.showFirstFrame());
            QVERIFY2(shown->frame() == fresh.frame(), qPrintable(QStringLiteral("step %1").arg(step)));
        }
    }

    // What a frame repaints is whole pixels; a picture's part may begin and
    // end between them. A frame that repaints a strip reaching into the
    // pixel where a part ends (under a bar or a graph placed between
    // pixels) copies the sliver of the part there, and a part or a label
    // wholly outside its clip draws nothing: the window shows what a fresh
    // window of the same scene shows, and outside the clip what it shows
    // without them.
    void picturesStayWithinWhatAFrameRepaints_data()
    {
        // What the window holds over a ground strip "strip"; the clipping
        // box "box", if any, and where it lies.
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QRect>("box");
        // Object, property and value, one change a frame, in order.
        QTest::addColumn<QVariantList>("changes");
        const QString cells = QStringLiteral(
            R"(litColors: Array(8).fill("#ff8020"); unlitColors: Array(8).fill("#402010"); cells: 8)");
        const auto strip = [](const char *geometry) {
            return QStringLiteral(R"(Rectangle { objectName: "strip"; %1; color: "#1a2838" } )")
                .arg(QLatin1String(geometry));
        };
        const auto step = [](const char *name, const char *property, const QVariant &value) {
            return QVariant(QVariantList{QLatin1String(name), QLatin1String(property), value});
        };
        const QVariantList recolour{step("strip", "color", QColor(QStringLiteral("#2a3848")))};
        QTest::newRow("upright bar, the strip across a part's end")
            << strip("y: 100; width: 240; height: 10") +
                   QStringLiteral("GaugeCells { x: 30; y: 50.4; width: 20; height: 100; lit: 3; %1 }")
                       .arg(cells)
            << QRect() << recolour;
        QTest::newRow("its lit cells there")
            << strip("y: 100; width: 240; height: 10") +
                   QStringLiteral("GaugeCells { x: 30; y: 50.4; width: 20; height: 100; lit: 7; %1 }")
                       .arg(cells)
            << QRect() << recolour;
        QTest::newRow("lying bar, the strip across a part's end")
            << strip("x: 100; width: 10; height: 200") +
                   QStringLiteral("GaugeCells { x: 50.4; y: 30; width: 100; height: 16; horizontal: true; "
                                  "gapFrac: 0.18; lit: 3; %1 }")
                       .arg(cells)
            << QRect() << recolour;
        QTest::newRow("graph, the strip across its foot")
            << strip("y: 100; width: 240; height: 10") +
                   QStringLiteral(
                       R"(SparkLine { x: 30; y: 50.4; width: 80; height: 50; span: 8; )"
                       R"(lineColor: "#ffa31a"; guideColor: "#806040"; samples: [1, 4, 2, 6, 3, 5, 2, 4] })")
            << QRect() << recolour;
        const QString boxed = QStringLiteral(
            R"(Item { objectName: "box"; x: 20; y: 20; width: 60; height: 60; clip: true; %1 })");
        QTest::newRow("bar reaching out of its clip")
            << strip("y: 100; width: 240; height: 10") +
                   boxed.arg(
                       QStringLiteral(
                           R"(GaugeCells { objectName: "bar"; x: 5; y: 5; width: 40; height: 150; lit: 3; %1 })")
                           .arg(cells))
            << QRect(20, 20, 60, 60) << QVariantList{step("bar", "lit", 7), step("bar", "lit", 2)};
        QTest::newRow("label out of its clip")
            << strip("y: 100; width: 240; height: 10") +
                   boxed.arg(
                       QStringLiteral(R"(DashLabel { objectName: "label"; x: 4; y: 70; color: "#d9cfc0"; )"
                                      R"(font.pixelSize: 15; text: "ENGINE TEMP" })"))
            << QRect(20, 20, 60, 60) << QVariantList{step("label", "text", QStringLiteral("120°C"))};
    }

    void picturesStayWithinWhatAFrameRepaints()
    {
        QFETCH(QString, scene);
        QFETCH(QRect, box);
        QFETCH(QVariantList, changes);
        const auto named = [](QQuickWindow *window, const QString &name) -> QQuickItem * {
            QList<QQuickItem *> items{window->contentItem()};
            while (!items.isEmpty()) {
                QQuickItem *item = items.takeFirst();
                if (item->objectName() == name)
                    return item;
                items << item->childItems();
            }
            return nullptr;
        };
        const auto change = [&](QQuickWindow *window, const QVariant &step) {
            const QVariantList what = step.toList();
            QObject *target = named(window, what.at(0).toString());
            return target && target->setProperty(qPrintable(what.at(1).toString()), what.at(2));
        };
        // The frames for what changed: until none comes for a while.
        const auto settle = [](QQuickWindow *window) {
            QSignalSpy frames(window, &QQuickWindow::frameSwapped);
            for (int quiet = 0; quiet < 20 && frames.wait(200); ++quiet) {
            }
        };
        const auto open = [&](bool changed, bool boxShown) -> std::unique_ptr<QQuickWindow> {
            QQmlComponent component(&mEngine);
            component.setData(
                QStringLiteral("import QtQuick\nimport QtQuick.Window\n"
                               "import Morvek.ruxo.dashlabel 1.0\nimport Morvek.ruxo.gaugecells 1.0\n"
                               "import Morvek.ruxo.sparkline 1.0\n"
                               "Window { width: 240; height: 200; color: \"#0a141e\"\n  %1 }\n")
                    .arg(scene)
                    .toUtf8(),
                QUrl());
            std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
            if (!window) {
                qWarning() << component.errorString();
                return nullptr;
            }
            for (const QVariant &step : changes) {
                if (changed && !change(window.get(), step))
                    return nullptr;
            }
            if (!boxShown)
                named(window.get(), QStringLiteral("box"))->setProperty("visible", false);
            window->show();
            if (!QTest::qWaitForWindowExposed(window.get()))
                return nullptr;
            settle(window.get());
            return window;
        };
        const std::unique_ptr<QQuickWindow> window = open(false, true);
        QVERIFY(window);
        for (const QVariant &step : changes) {
            QVERIFY(change(window.get(), step));
            settle(window.get());
        }
        const QImage shown = shownFrame(window.get());
        const std::unique_ptr<QQuickWindow> fresh = open(true, true);
        QVERIFY(fresh);
        QVERIFY(shown == shownFrame(fresh.get()));
        if (box.isEmpty())
            return;
        const std::unique_ptr<QQuickWindow> without = open(true, false);
        QVERIFY(without);
        const QImage bare = shownFrame(without.get());
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (!box.contains(x, y) && shown.pixel(x, y) != bare.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("drawn outside its clip at %1,%2").arg(x).arg(y)));
            }
        }
    }

    // A graph drawn again draws on its earlier picture once nothing shows
    // that any more, and clears only what its fill does not cover: the
    // picture is the same as one drawn on a fresh, clear picture.
    void graphDrawnAgainIsTheSameAsDrawnFresh_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("from");
        QTest::addColumn<QList<qreal>>("samples");
        QList<qreal> wave;
        for (int k = 0; k < 40; ++k)
            wave << 5 + 4 * std::sin(k * 0.4);
        QList<qreal> signedWave;
        for (int k = 0; k < 40; ++k)
            signedWave << 6 * std::sin(k * 0.3);
        QTest::newRow("whole span") << 1.0 << 0.0 << wave;
        QTest::newRow("whole span, scale 1.5") << 1.5 << 0.0 << wave;
        QTest::newRow("whole span, scale 2") << 2.0 << 0.0 << wave;
        QTest::newRow("below zero, zero line") << 1.0 << -6.0 << signedWave;
        QTest::newRow("below zero, scale 1.25") << 1.25 << -6.0 << signedWave;
        QTest::newRow("starting mid-picture") << 1.0 << 0.0 << wave.mid(0, 12);
        QTest::newRow("level at the top") << 1.0 << 0.0 << QList<qreal>(40, 9.0);
        QTest::newRow("one sample") << 1.0 << 0.0 << QList<qreal>{3.0};
    }

    void graphDrawnAgainIsTheSameAsDrawnFresh()
    {
        QFETCH(qreal, scale);
        QFETCH(qreal, from);
        QFETCH(QList<qreal>, samples);
        auto made = [from] {
            auto spark = std::make_unique<SparkLine>();
            spark->setLineColor(QColor(255, 163, 26));
            spark->setGuideColor(QColor(217, 207, 192, 46));
            spark->setSpan(40);
            spark->setFrom(from);
            spark->setTo(from + 1);
            spark->setZeroLine(true);
            return spark;
        };
        const QSize size(131, 77);
        const std::unique_ptr<SparkLine> used = made();
        // Earlier pictures filled nearly to the top, then with a steep climb.
        used->setSamples(QList<qreal>(40, 10.0));
        used->render(size, scale);
        QList<qreal> climb(40, from);
        climb.last() = 10;
        used->setSamples(climb);
        used->render(size, scale);
        used->setSamples(samples);
        const QImage again = used->render(size, scale);

        const std::unique_ptr<SparkLine> fresh = made();
        fresh->setSamples(samples);
        // (A fresh picture's memory is not cleared when it is allocated.)
        QCOMPARE(again, fresh->render(size, scale));
    }

    // A history holds the newest `span` samples, oldest first, however many
    // went in, and a changed span keeps the newest that fit.
    void historyKeepsTheNewestSamples_data()
    {
        QTest::addColumn<int>("span");
        QTest::addColumn<int>("pushes");
        QTest::addColumn<int>("spanAfter");
        QTest::addColumn<QList<qreal>>("held");
        auto run = [](int from, int to) {
            QList<qreal> out;
            for (int k = from; k <= to; ++k)
                out << k;
            return out;
        };
        QTest::newRow("none") << 5 << 0 << 5 << QList<qreal>();
        QTest::newRow("fewer than the span") << 5 << 3 << 5 << run(1, 3);
        QTest::newRow("the span") << 5 << 5 << 5 << run(1, 5);
        QTest::newRow("one past") << 5 << 6 << 5 << run(2, 6);
        QTest::newRow("many times past") << 5 << 23 << 5 << run(19, 23);
        QTest::newRow("span of one") << 1 << 7 << 1 << run(7, 7);
        QTest::newRow("shrunk") << 5 << 13 << 3 << run(11, 13);
        QTest::newRow("grown") << 5 << 13 << 8 << run(9, 13);
    }

    void historyKeepsTheNewestSamples()
    {
        QFETCH(int, span);
        QFETCH(int, pushes);
        QFETCH(int, spanAfter);
        QFETCH(QList<qreal>, held);
        SampleHistory history;
        history.setSpan(span);
        QSignalSpy changed(&history, &SampleHistory::changed);
        for (int k = 1; k <= pushes; ++k)
            history.push(k);
        QCOMPARE(changed.size(), pushes);
        history.setSpan(spanAfter);
        QCOMPARE(history.samples(), held);
        QCOMPARE(history.count(), held.size());
        QCOMPARE(history.latest(), held.isEmpty() ? 0.0 : held.last());
        // It goes on taking samples after the change.
        history.push(100);
        QCOMPARE(history.samples().last(), 100.0);
        QCOMPARE(history.count(), std::min<qsizetype>(held.size() + 1, spanAfter));
    }

    // A graph drawing a history draws what it would draw from the same
    // samples as a list, follows each sample pushed, and falls back to its
    // own list when the history goes.
    void graphDrawsItsHistory()
    {
        auto made = [] {
            auto spark = std::make_unique<SparkLine>();
            spark->setLineColor(QColor(255, 163, 26));
            spark->setGuideColor(QColor(217, 207, 192, 46));
            spark->setSpan(30);
            spark->setFrom(-6);
            spark->setZeroLine(true);
            return spark;
        };
        const QSize size(131, 77);
        SampleHistory history;
        history.setSpan(30);
        const std::unique_ptr<SparkLine> kept = made();
        kept->setHistory(&history);
        QSignalSpy lowest(kept.get(), &SparkLine::lowestChanged);
        const std::unique_ptr<SparkLine> listed = made();
        QList<qreal> samples;
        for (int k = 0; k < 55; ++k) {
            const qreal sample = 6 * std::sin(k * 0.3) + (k == 20 ? -9 : 0);
            history.push(sample);
            samples << sample;
            if (k % 9 == 0 || k == 54) {
                listed->setSamples(samples.mid(std::max<qsizetype>(0, samples.size() - 30)));
                QCOMPARE(kept->samples(), listed->samples());
                QCOMPARE(kept->lowest(), listed->lowest());
                QCOMPARE(kept->render(size, 1), listed->render(size, 1));
            }
        }
        // The low spike at sample 20 has scrolled out.
        QCOMPARE(kept->lowest(), listed->lowest());
        QVERIFY(kept->lowest() > -7);
        QVERIFY(lowest.size() >= 2);

        kept->setSamples({1, 2, 3});
        QCOMPARE(kept->samples().size(), 30);
        std::unique_ptr<SampleHistory> gone = std::make_unique<SampleHistory>();
        kept->setHistory(gone.get());
        gone->push(4);
        QCOMPARE(kept->samples(), QList<qreal>{4});
        gone.reset();
        QCOMPARE(kept->samples(), (QList<qreal>{1, 2, 3}));
        QCOMPARE(kept->lowest(), 1.0);
    }

    void scalesFromTheConfiguration()
    {
        set("l_current_max", 80);
        set("l_in_current_max", 40);
        set("l_watt_max", 1500);
        set("si_battery_ah", 10);
        set("si_battery_cells", 13);
        set("l_temp_fet_start", 90);
        set("l_temp_motor_start", 0);
        set("foc_fw_current_max", 0);
        set("l_max_duty", 0.9);
        set("l_max_erpm", 100000);
        DashScales start;
        start.motorStartC = 85;
        const DashInstruments instruments(mRuxo);
        DashScales s = instruments.scales(start, 2, 50, 0.0, 0, 0, {});
        QCOMPARE(s.phaseAMax, 160.0);
        QCOMPARE(s.battAMax, 80.0);
        QCOMPARE(s.packWh, 10 * 13 * 3.6);
        QCOMPARE(s.ctrlStartC, 90.0);
        // A limit not set keeps what the page had.
        QCOMPARE(s.motorStartC, 85.0);
        // 80 A x 50 V = 4 kW, limited to 2 x 1500 W.
        QCOMPARE(s.powerKwMax, 3.0);
        QCOMPARE(s.powerNom, 0.75);
        // Without an estimate the scales stay; no field weakening: nominal 1.
        QCOMPARE(s.rpmMax, 12000.0);
        QCOMPARE(s.rpmNom, 1.0);

        // Ratings set the nominal points; unreadable ones count as none.
        const QString ratings = QStringLiteral(R"({"powerW":1500,"motorA":40,"batteryA":200})");
        s = instruments.scales(s, 2, 50, 0.0, 0, 0, DashRatings::fromJson(ratings));
        QCOMPARE(s.powerNom, 0.5);
        QCOMPARE(s.phaseNom, 0.25);
        QCOMPARE(s.battNom, 1.0);
        s = instruments.scales(s, 2, 50, 0.0, 0, 0, DashRatings::fromJson(QStringLiteral("{powerW")));
        QCOMPARE(s.powerNom, 0.75);

        // A motor turning under drive: 5000 ERPM at half duty, 20 km/h.
        s = instruments.scales(s, 2, 50, 0.5, 5000, 20, {});
        QCOMPARE(s.erpmPerDuty, 10000.0);
        QCOMPARE(s.rpmMax, 9000.0);
        QCOMPARE(s.speedKmhMax, 9000.0 * 20 / 5000);
        // Coasting teaches nothing.
        s = instruments.scales(s, 2, 50, 0.05, 5000, 20, {});
        QCOMPARE(s.erpmPerDuty, 10000.0);
        // Field weakening lets the motor run 25 % past the duty limit.
        set("foc_fw_current_max", 20);
        set("foc_fw_duty_start", 0.8);
        s = instruments.scales(s, 2, 50, 0.0, 0, 0, {});
        QCOMPARE(s.rpmMax, 10000 * 0.9 * 1.25);
        QCOMPARE(s.rpmNom, 10000 * 0.8 / (10000 * 0.9 * 1.25));
        // No pack set up: no pack energy.
        set("si_battery_cells", 0);
        QCOMPARE(instruments.scales(s, 1, 50, 0, 0, 0, {}).packWh, 0.0);
    }

    void efficiencyRangeAndHeadroom()
    {
        // A target of 15 Wh/km at a steady 20: 75 %.
        QCOMPARE(DashInstruments::referenceEfficiency(15, 20), 0.75);
        QCOMPARE(DashInstruments::referenceEfficiency(-1, 20), 0.0);
        QCOMPARE(DashInstruments::referenceEfficiency(30, 20), 1.0);
        // 1.5 x flux x amps x mechanical rad/s over the power drawn.
        const double flux = 0.01;
        const double expected = 1.5 * flux * 50 * (3000 * 2 * std::numbers::pi / 60) / 1000;
        QCOMPARE(DashInstruments::motorEfficiency(1000, -50, 3000, flux), expected);
        QCOMPARE(DashInstruments::motorEfficiency(15, 50, 3000, flux), 0.0);
        QCOMPARE(DashInstruments::motorEfficiency(1000, 50, 3000, 0), 0.0);

        // The ride's own use once it has covered a km, else the rolling one.
        QCOMPARE(DashInstruments::rangeKm(50, 1000, 40, 2, 10), 25.0);
        QCOMPARE(DashInstruments::rangeKm(50, 1000, 40, 0.5, 10), 50.0);
        QCOMPARE(DashInstruments::rangeKm(50, 0, 40, 2, 10), -1.0);
        QCOMPARE(DashInstruments::rangeKm(50, 1000, 0, 0, 0.4), -1.0);

        auto entry = [](double ms, double deg) { return QVariant(QVariantList{ms, deg}); };
        QCOMPARE(DashInstruments::minutesToCutback({entry(0, 30)}), -1.0);
        QCOMPARE(DashInstruments::minutesToCutback({entry(0, 30), entry(10000, 20)}), -1.0);
        // 10 degrees lost in 60 s: 20 degrees left last 2 minutes.
        QCOMPARE(DashInstruments::minutesToCutback({entry(0, 30), entry(30000, 25), entry(60000, 20)}), 2.0);
        QCOMPARE(DashInstruments::minutesToCutback({entry(0, 30), entry(60000, -1)}), 0.0);
        // Cooling or steady: unknown.
        QCOMPARE(DashInstruments::minutesToCutback({entry(0, 20), entry(60000, 30)}), -1.0);
    }

    void demoRideFollowsItsTable()
    {
        for (int tenth = 0; tenth < 600; tenth += 3) {
            const double t = tenth / 10.0 + 0.05;
            const DemoRow row = demoTable(t);
            const QVariantMap v = DashInstruments::demoAt(t);
            const bool pull = t >= 2 && t < 9;
            const bool hill = t >= 27 && t < 42;
            const double amps = row.regen > 0.05 ? -22 * row.regen
                                                 : row.throttle * (pull   ? 95
                                                                   : hill ? 80
                                                                          : 40);
            const double phase = std::abs(amps) * (row.kmh < 15 ? 3.2 : 1.6);
            const double warmth = hill ? (t - 27) / 15 : t >= 42 ? std::max(0.0, 1 - (t - 42) / 18) : 0;
            const QList<QPair<const char *, double>> expected = {
                {"throttle", row.throttle},
                {"regen", row.regen},
                {"current_in", amps},
                {"v_in", 52.4 - 0.045 * amps},
                {"current_motor", amps > 0 ? phase : -phase},
                {"speed", row.kmh / 3.6},
                {"rpm", row.kmh * 140},
                {"duty_now", std::min(0.95, row.kmh / 60)},
                {"temp_mos", 38 + 30 * warmth},
                {"temp_motor", 45 + 55 * warmth},
                {"battery_level", 0.82 - t / 6000},
                {"tachometer_abs", 12457000 + 12 * t},
                {"odometer", 0},
                {"num_ruxos", 1},
            };
            for (const auto &[key, want] : expected) {
                const double got = v.value(QLatin1String(key)).toDouble();
                QVERIFY2(std::abs(got - want) < 1e-6, qPrintable(QStringLiteral("%1 at %2 s: %3, not %4")
                                                                     .arg(QLatin1String(key))
                                                                     .arg(t)
                                                                     .arg(got)
                                                                     .arg(want)));
            }
        }
        // The loop wraps.
        QCOMPARE(DashInstruments::demoAt(61).value("speed"), DashInstruments::demoAt(1).value("speed"));
    }

    void demoFaultOnlyFor53To54()
    {
        for (int tenth = 0; tenth < 600; ++tenth) {
            const double t = tenth / 10.0;
            const QString fault = DashInstruments::demoAt(t).value("fault_str").toString();
            const bool expected = tenth >= 530 && tenth < 540;
            QCOMPARE(fault == QLatin1String("FAULT_CODE_OVER_TEMP_FET"), expected);
            if (!expected)
                QCOMPARE(fault, QStringLiteral("FAULT_CODE_NONE"));
        }
    }
};

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_dashinstruments"));
    QGuiApplication app(argc, argv);
    TestDashInstruments test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dashinstruments.moc"
