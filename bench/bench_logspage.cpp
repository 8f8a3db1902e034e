// The Logs page of the running application (offscreen) with the one-hour
// realtime log at 20 Hz (72000 rows, bench/benchlogfile.h):
//  - opening it as the page does (its openFile, which the file dialog and
//    the recent and local lists call): the longest gap between two frames
//    while it opens, with a small animation on the window so that frames
//    keep coming, and the time until its charts are drawn;
//  - dragging the range bar over a ten-minute window with the mouse: the
//    time from one move to the frame that shows the charts of the new
//    window, move after move.
// Goals: no frame gap over 50 ms while the log opens, the first open in the
// process (the one a user meets) and the later ones each; a drag step under
// 16 ms on average.
//   build/bench/bench_logspage [runs]        (default 3)
// With BENCH_FRAMES=1 it prints, for profiling, when each frame starts,
// synchronises and is shown, and each gap over 25 ms while a log opens in
// CLOCK_MONOTONIC seconds (the clock of `perf record -k mono`), so that a
// profile can be cut to the frames that took too long.
#include "benchgoal.h"
#include "benchhome.h"
#include "benchlogfile.h"

#include "logspageopen.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using PageBench::find;
using PageBench::FrameClock;
using PageBench::spin;
using PageBench::spinUntil;
using PageBench::window;

constexpr double maxFrameGapMs = 50;
constexpr double maxDragStepMs = 16;
constexpr int dragSteps = 150;
constexpr int dragPixelsPerStep = 3;
constexpr double dragWindowSeconds = 600;
constexpr int stepTimeoutMs = 3000;

// The charts of the panels the page draws: those near the part in view.
void chartsNearView(QQuickItem *root, QList<QQuickItem *> *out)
{
    if (root->objectName() == QLatin1String("chartCanvas") && root->isVisible() &&
        root->parentItem()->property("nearView").toBool())
        out->append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        chartsNearView(child, out);
}

struct DragFigures
{
    double meanMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    double maxMs = 0;
    int charts = 0;
};

bool dragOnce(FrameClock &clock, DragFigures *out)
{
    QObject *view = find(QStringLiteral("logAnalysisView"));
    LogAnalysisModel *logs = LogsPageOpen::model();
    QMetaObject::invokeMethod(view, "clampView", Q_ARG(QVariant, logs->timeMin()),
                              Q_ARG(QVariant, logs->timeMin() + dragWindowSeconds));
    spin(500);
    auto *bar = qobject_cast<QQuickItem *>(find(QStringLiteral("rangeCanvas")));
    QList<QQuickItem *> charts;
    chartsNearView(qobject_cast<QQuickItem *>(view), &charts);
    if (!bar || charts.isEmpty())
        return false;
    // A canvas says `paint` when its script is about to draw, a chart item
    // `painted` when its picture is ready: both before the frame that shows
    // them. A step is done when every chart in view has drawn.
    std::vector<std::unique_ptr<QSignalSpy>> paints;
    for (QQuickItem *chart : std::as_const(charts)) {
        const bool canvas = chart->metaObject()->indexOfSignal("paint(QRect)") >= 0;
        paints.push_back(
            std::make_unique<QSignalSpy>(chart, canvas ? SIGNAL(paint(QRect)) : SIGNAL(painted())));
    }
    const auto allPainted = [&](const std::vector<qsizetype> &before) {
        for (size_t i = 0; i < paints.size(); ++i) {
            if (paints[i]->count() <= before[i])
                return false;
        }
        return true;
    };
    const auto counts = [&] {
        std::vector<qsizetype> out;
        for (const auto &spy : paints)
            out.push_back(spy->count());
        return out;
    };

    const double span = logs->timeMax() - logs->timeMin();
    const auto xOf = [&](double t) { return (t - logs->timeMin()) / span * bar->width(); };
    const double half = xOf(logs->timeMin() + dragWindowSeconds / 2);
    QPointF at(half, bar->height() / 2);
    QTest::mousePress(window(), Qt::LeftButton, {}, bar->mapToScene(at).toPoint());
    spin(100);
    std::vector<double> steps;
    int direction = 1;
    for (int i = 0; i < dragSteps; ++i) {
        const double next = at.x() + direction * dragPixelsPerStep;
        if (next > bar->width() - half || next < half)
            direction = -direction;
        at.rx() += direction * dragPixelsPerStep;
        const std::vector<qsizetype> paintsBefore = counts();
        const double start = clock.now();
        QTest::mouseMove(window(), bar->mapToScene(at).toPoint());
        // Done when the chart has drawn the new window and a frame shows it.
        size_t framesAtPaint = 0;
        const bool shown = spinUntil(
            [&] {
                if (framesAtPaint == 0 && allPainted(paintsBefore))
                    framesAtPaint = clock.count();
                return framesAtPaint > 0 && clock.count() > framesAtPaint;
            },
            stepTimeoutMs);
        if (!shown) {
            std::fprintf(stderr, "step %d: the chart did not repaint (window at %g s)\n", i,
                         view->property("viewT0").toDouble());
            return false;
        }
        steps.push_back(clock.now() - start);
    }
    QTest::mouseRelease(window(), Qt::LeftButton, {}, bar->mapToScene(at).toPoint());
    spin(300);

    std::sort(steps.begin(), steps.end());
    double sum = 0;
    for (double s : steps)
        sum += s;
    out->meanMs = sum / double(steps.size());
    out->medianMs = BenchGoal::median(steps);
    out->p95Ms = steps[size_t(double(steps.size()) * 0.95)];
    out->maxMs = steps.back();
    out->charts = int(charts.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    PageBench::beforeApplication(home);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QApplication app(argc, argv);
    PageBench::answerFirstStart(false);
    if (!PageBench::startApplication(QSize(1000, 800)))
        return 1;
    const QString logPath = home.filePath(QStringLiteral("hour.csv"));
    if (!BenchLogFile::writeGeneratedLog(logPath) || !LogsPageOpen::showLogsTab())
        return 1;
    QObject *frameSource = PageBench::addFrameSource();
    FrameClock clock(window());
    spin(1000);

    for (int run = 0; run < runs; ++run) {
        frameSource->setProperty("running", true);
        PageBench::OpenFigures open;
        if (!LogsPageOpen::openOnce(logPath, clock, &open)) {
            std::fprintf(stderr, "the log did not open\n");
            return 1;
        }
        // Nothing else moves while the range bar is dragged: each frame is
        // one the drag asked for.
        frameSource->setProperty("running", false);
        DragFigures drag;
        if (!dragOnce(clock, &drag))
            return 1;
        std::printf(
            "run %d (%d charts drawn per step): open: longest frame gap %.1f ms, charts shown after %.0f ms; "
            "drag step: mean %.1f ms, median %.1f, p95 %.1f, max %.1f ms\n",
            run + 1, drag.charts, open.gapMs, open.shownMs, drag.meanMs, drag.medianMs, drag.p95Ms,
            drag.maxMs);
        std::fflush(stdout);
        // The first open in a process is the one a user meets; it is goaled
        // on its own, not hidden in the median of later ones.
        BenchGoal::record(run == 0 ? "frame gap, first open of a 1 h log"
                                   : "frame gap, later opens of a 1 h log",
                          open.gapMs, BenchGoal::Kind::AtMost, maxFrameGapMs, "ms");
        BenchGoal::record("drag step on a 1 h log (mean)", drag.meanMs, BenchGoal::Kind::AtMost,
                          maxDragStepMs, "ms");
        BenchGoal::record("time to charts shown, 1 h log", open.shownMs, BenchGoal::Kind::AtMost, 5000, "ms",
                          "informative");
    }
    BenchGoal::printGoals();
    delete PageBench::application();
    return 0;
}
