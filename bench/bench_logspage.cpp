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

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/utility.h"
#include "app/ztappstyle.h"
#include "logs/loganalysismodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr double maxFrameGapMs = 50;
constexpr double maxDragStepMs = 16;
constexpr int dragSteps = 150;
constexpr int dragPixelsPerStep = 3;
constexpr double dragWindowSeconds = 600;
constexpr int stepTimeoutMs = 3000;
constexpr int openTimeoutMs = 60000;

QmlUi *ui = nullptr;

QQuickWindow *window()
{
    const QList<QObject *> roots = ui->engine()->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
}

QObject *find(const QString &name)
{
    return window()->findChild<QObject *>(name);
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Spins until `done` or the time-out; false on the time-out.
template<typename Done> bool spinUntil(Done done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The times of the frames the window shows, from whichever thread renders.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow *window)
    {
        mClock.start();
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        mBase = double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                std::lock_guard<std::mutex> lock(mMutex);
                mFrames.push_back(mClock.nsecsElapsed() / 1e6);
                if (mTrace)
                    std::fprintf(stderr, "frame shown %.1f ms\n", mFrames.back());
            },
            Qt::DirectConnection);
        if (mTrace) {
            const auto print = [this](const char *what) {
                std::fprintf(stderr, "frame %s %.1f ms\n", what, now());
            };
            QObject::connect(
                window, &QQuickWindow::afterAnimating, window, [print] { print("started"); },
                Qt::DirectConnection);
            QObject::connect(
                window, &QQuickWindow::beforeSynchronizing, window, [print] { print("syncing"); },
                Qt::DirectConnection);
            QObject::connect(
                window, &QQuickWindow::afterSynchronizing, window, [print] { print("synced"); },
                Qt::DirectConnection);
        }
    }
    double now() const { return mClock.nsecsElapsed() / 1e6; }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrames.size();
    }
    // The longest time between two frames that touches [from, to].
    double longestGap(double from, double to) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        double longest = 0;
        for (size_t i = 1; i < mFrames.size(); ++i) {
            if (mFrames[i] < from || mFrames[i - 1] > to)
                continue;
            longest = std::max(longest, mFrames[i] - mFrames[i - 1]);
            if (mTrace && mFrames[i] - mFrames[i - 1] > 25)
                std::fprintf(stderr, "gap %.1f ms from %.6f to %.6f\n", mFrames[i] - mFrames[i - 1],
                             (mBase + mFrames[i - 1] * 1e6) / 1e9, (mBase + mFrames[i] * 1e6) / 1e9);
        }
        return longest;
    }

private:
    QElapsedTimer mClock;
    const bool mTrace = qEnvironmentVariableIsSet("BENCH_FRAMES");
    double mBase = 0; // CLOCK_MONOTONIC at the start, in ns
    mutable std::mutex mMutex;
    std::vector<double> mFrames;
};

QQuickItem *firstChart(QQuickItem *root)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String("chartCanvas") && root->isVisible())
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = firstChart(child))
            return found;
    }
    return nullptr;
}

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

// The index of the tab bar's button titled `title`, or -1; the window
// makes its tab buttons once its first frame is shown.
int tabIndex(QObject *tabBar, const QString &title)
{
    for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        if (tab && tab->property("text").toString() == title)
            return i;
    }
    return -1;
}

bool showLogsTab()
{
    QObject *tabBar = find(QStringLiteral("tabBar"));
    int logsTab = -1;
    if (!tabBar ||
        !spinUntil([&] { return (logsTab = tabIndex(tabBar, QStringLiteral("Logs"))) >= 0; }, 10000)) {
        std::fprintf(stderr, "the window shows no Logs tab\n");
        return false;
    }
    tabBar->setProperty("currentIndex", logsTab);
    if (!spinUntil([] { return find(QStringLiteral("logsPage")) != nullptr; }, 10000)) {
        std::fprintf(stderr, "the Logs page was not made\n");
        return false;
    }
    // The connect sheet the window starts with slides away, as a user
    // would close it, so that the mouse reaches the page.
    auto *sheet = qobject_cast<QQuickItem *>(find(QStringLiteral("connectScreen")));
    if (!sheet)
        return false;
    sheet->setProperty("opened", false);
    if (!spinUntil([sheet] { return !sheet->isVisible(); }, 10000)) {
        std::fprintf(stderr, "the connect sheet stayed\n");
        return false;
    }
    return true;
}

LogAnalysisModel *model()
{
    return find(QStringLiteral("logsPage"))->property("model").value<LogAnalysisModel *>();
}

// Frames keep coming while this turns, as they do while anything moves.
QObject *addFrameSource()
{
    QQmlComponent component(ui->engine());
    component.setData("import QtQuick\nRectangle { width: 4; height: 4; color: \"#808080\"\n"
                      "property alias running: turn.running\n"
                      "RotationAnimation on rotation { id: turn; from: 0; to: 360; duration: 1000;"
                      " loops: Animation.Infinite } }",
                      QUrl());
    auto *item = qobject_cast<QQuickItem *>(component.create());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    item->setParentItem(window()->contentItem());
    return item;
}

struct OpenFigures
{
    double gapMs = 0;
    double shownMs = 0;
};

bool openOnce(const QString &path, FrameClock &clock, OpenFigures *out)
{
    QObject *page = find(QStringLiteral("logsPage"));
    QObject *view = find(QStringLiteral("logAnalysisView"));
    LogAnalysisModel *logs = model();
    logs->close();
    spin(400);
    const double start = clock.now();
    QMetaObject::invokeMethod(page, "openFile", Q_ARG(QVariant, path));
    // Shown once the view is up and a frame after its charts were drawn.
    size_t framesAtCharts = 0;
    const bool shown = spinUntil(
        [&] {
            if (!logs->loaded() || !view->property("visible").toBool())
                return false;
            QQuickItem *chart = firstChart(qobject_cast<QQuickItem *>(view));
            if (!chart)
                return false;
            if (framesAtCharts == 0)
                framesAtCharts = clock.count();
            return clock.count() > framesAtCharts + 1;
        },
        openTimeoutMs);
    if (!shown)
        return false;
    out->shownMs = clock.now() - start;
    spin(300);
    out->gapMs = clock.longestGap(start, clock.now());
    return true;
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
    LogAnalysisModel *logs = model();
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
    useBenchHome(home);
    // A frame as soon as one is asked for: the offscreen platform otherwise
    // waits 5 ms before each, which a drag step would count as its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    // Map tiles, releases and the relay from a closed loopback port.
    qputenv("ZT_TILE_SERVER_URL", "http://127.0.0.1:1/{z}/{x}/{y}.png");
    qputenv("ZT_RELEASES_BASE_URL", "http://127.0.0.1:1/");
    qputenv("ZT_RELAY_HOST", "127.0.0.1");
    qputenv("ZT_RELAY_PORT", "1");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    // What a first start asks (the introduction, the test-build notice) is
    // answered, as for a user who has run the application before.
    QSettings store(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"));
    store.setValue(QStringLiteral("introVersion"), 1);
    store.setValue(QStringLiteral("intro_done"), true);
    store.setValue(QStringLiteral("test_notice_seen"), Utility::versionText());
    store.sync();
    ui = new QmlUi;
    if (!ui->startQmlUi() || !window())
        return 1;
    window()->resize(1000, 800);
    const QString logPath = home.filePath(QStringLiteral("hour.csv"));
    if (!BenchLogFile::writeGeneratedLog(logPath) || !showLogsTab())
        return 1;
    QObject *frameSource = addFrameSource();
    FrameClock clock(window());
    spin(1000);

    for (int run = 0; run < runs; ++run) {
        frameSource->setProperty("running", true);
        OpenFigures open;
        if (!openOnce(logPath, clock, &open)) {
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
    delete ui;
    return 0;
}
