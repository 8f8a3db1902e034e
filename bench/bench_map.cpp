// The map: a one-hour track at 20 Hz (72,000 points) shown, given a cursor
// and rendered at the Logs page's size, once with the track rebuilt and
// once as a cursor move over a built track (goal: under 16 ms); and 600
// tiles read from the disk cache.
#include "benchhome.h"
#include "logs/maptracksource.h"
#include "map/mapitem.h"
#include "map/osmclient.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kRateHz = 20;
constexpr int kTrackPoints = 3600 * kRateHz;

// A ride of one hour: loops over a few kilometres.
class RideTrack : public QObject, public MapTrackSource
{
    Q_OBJECT
    Q_INTERFACES(MapTrackSource)

public:
    RideTrack()
    {
        mPoints.reserve(kTrackPoints);
        for (int i = 0; i < kTrackPoints; ++i) {
            const double a = 6.0 * M_PI * i / kTrackPoints;
            mPoints.append(QPointF(2000.0 * std::sin(a), 800.0 * std::sin(2.0 * a) + 0.01 * i));
        }
    }
    quint64 generation = 1;

    void enuRef(double *llh) const override
    {
        llh[0] = 57.78100308;
        llh[1] = 12.76925422;
        llh[2] = 253.76;
    }
    QList<QPointF> trackPoints() const override { return mPoints; }
    quint64 trackGeneration() const override { return generation; }
    QList<QPointF> liveTrack() const override { return {}; }
    bool positionAt(double t, double *xy) const override
    {
        const qsizetype i = qsizetype(t * kRateHz);
        if (i < 0 || i >= mPoints.size())
            return false;
        xy[0] = mPoints.at(i).x();
        xy[1] = mPoints.at(i).y();
        return true;
    }

private:
    QList<QPointF> mPoints;
};

// The Logs page's map panel: 1000 x 260 with tiles and the track fitted.
struct MapPanel
{
    MapPanel()
    {
        window.resize(1000, 260);
        item = new MapItem;
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1000, 260));
        window.show();
        item->showTrack(&track);
        item->fitTrack();
        window.grabWindow();
    }
    // One refresh of the Logs page: track, cursor at t, and the frame.
    void refresh(double t)
    {
        item->showTrack(&track);
        item->showCursor(&track, t);
        benchmark::DoNotOptimize(window.grabWindow());
    }
    QQuickWindow window;
    MapItem *item;
    RideTrack track;
};

void BM_MapTrackRebuilt(benchmark::State &state)
{
    MapPanel panel;
    double t = 0;
    for (auto _ : state) {
        ++panel.track.generation;
        panel.refresh(t);
        t = std::fmod(t + 7.3, 3600.0);
    }
}
BENCHMARK(BM_MapTrackRebuilt)->Unit(benchmark::kMillisecond);

void BM_MapCursorMove(benchmark::State &state)
{
    MapPanel panel;
    double t = 0;
    for (auto _ : state) {
        panel.refresh(t);
        t = std::fmod(t + 7.3, 3600.0);
    }
}
BENCHMARK(BM_MapCursorMove)->Unit(benchmark::kMillisecond);

void BM_TilesFromDiskCache(benchmark::State &state)
{
    constexpr int tiles = OsmClient::kMemoryLimit;
    QTemporaryDir cache;
    QImage image(256, 256, QImage::Format_RGB32);
    for (int i = 0; i < tiles; ++i) {
        const int x = 70000 + i % 30;
        const int y = 40000 + i / 30;
        image.fill(QColor::fromRgb(i * 7 % 256, i * 13 % 256, i * 29 % 256));
        const QString path = QStringLiteral("%1/17/%2/%3.png").arg(cache.path()).arg(x).arg(y);
        QDir().mkpath(QFileInfo(path).path());
        image.save(path, "PNG");
        QSettings(path + QStringLiteral(".meta"), QSettings::IniFormat)
            .setValue(QStringLiteral("expires"), QDateTime::currentDateTimeUtc().addYears(1));
    }
    std::unique_ptr<OsmClient> client;
    for (auto _ : state) {
        // A new client each time, so every tile comes from the disk; making
        // and dropping it is not timed.
        state.PauseTiming();
        client = std::make_unique<OsmClient>();
        client->setCacheDir(cache.path());
        state.ResumeTiming();
        int res = 0;
        for (int i = 0; i < tiles; ++i)
            benchmark::DoNotOptimize(client->getTile(17, 70000 + i % 30, 40000 + i / 30, res));
        state.PauseTiming();
        if (client->getHddTilesLoaded() != tiles)
            state.SkipWithError("a tile did not come from the disk");
        client.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * tiles);
}
BENCHMARK(BM_TilesFromDiskCache)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A home of its own, no display and no tile server reached.
    QTemporaryDir home;
    useBenchHome(home);
    qputenv("ZT_TILE_SERVER_URL", "http://127.0.0.1:1/{z}/{x}/{y}.png");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_map.moc"
