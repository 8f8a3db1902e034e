// Cold start of the full interface beside a minimal Qt Quick Controls window
// (bench/minimal_window.cpp: an executable of its own with an
// ApplicationWindow, a tool bar, a tab bar and three pages, one with a
// button, in the application's style): the time from starting a fresh
// process to the first frame of its window. Each repetition starts the
// application as a child of this program twice, with a used home (the
// introduction and this build's test notice seen) and with a fresh one
// (neither seen: a first start), and the minimal window between them. A
// first start opens the introduction with its first frame, fading in from
// fully transparent; the counter fresh_intro_ms is the time to the frame
// that shows its first page.
// Then idle: both at once, the application connected to the simulated
// controller on the RT Data tab and the minimal window on its second page,
// for 120 s (--idle-seconds=N to change); their resident memory at the end
// as RSS, PSS and anonymous pages (what handing file pages back to the page
// cache does not shrink), their CPU and how often they woke (context
// switches) over the last half.
// Then the first visit to each tab: the application connected to the
// simulated controller switches to each tab it has not shown yet, one after
// the other; the time from the switch to the first frame that shows the
// page built (its slot ready before the frame is drawn).
//   build/bench/bench_startup [--benchmark_repetitions=N] [--idle-seconds=N]

#include "benchgoal.h"
#include "processfigures.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/utility.h"
#include "session/ruxointerface.h"
#include "session/sessionsettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

constexpr char childFlag[] = "--startup-child";
constexpr char idleFlag[] = "--idle-child";
constexpr char visitFlag[] = "--visit-child";
constexpr char frameLine[] = "FIRST_FRAME";
constexpr char introLine[] = "INTRO_FRAME";
constexpr char idleLine[] = "IDLE";
constexpr char visitLine[] = "VISIT";
constexpr char visitsDoneLine[] = "VISITS_DONE";
constexpr int childTimeoutMs = 30000;

QString selfPath;
int idleSeconds = 120;

QQuickWindow *firstWindow(QQmlApplicationEngine *engine)
{
    const QList<QObject *> roots = engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

// Whether the introduction opens over the window (a first start).
bool introOpening(QQuickWindow *window)
{
    const QObject *intro = window->findChild<QObject *>(QStringLiteral("introDialog"));
    return intro && intro->property("visible").toBool();
}

// Whether the introduction's first page shows: built, and its fade-in past
// fully transparent.
bool introDrawn(QQuickWindow *window)
{
    const QObject *intro = window->findChild<QObject *>(QStringLiteral("introDialog"));
    return intro && intro->property("opacity").toReal() > 0 &&
           window->findChild<QObject *>(QStringLiteral("introPage0"));
}

// The child: the application up to its first frame (and on a first start
// up to the frame that shows the introduction's first page), or idle for
// idleSeconds.
int runChild(int argc, char **argv, bool idle)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    QQuickWindow *window = firstWindow(Startup::afterApplication(app)->engine());
    if (!window)
        return 1;
    if (!idle) {
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [window] {
            static bool firstShown = false;
            if (!firstShown) {
                firstShown = true;
                printf("%s\n", frameLine);
                fflush(stdout);
                if (introOpening(window))
                    return;
            } else if (introDrawn(window)) {
                printf("%s\n", introLine);
                fflush(stdout);
            } else {
                return;
            }
            _exit(0); // the measurement ends here; no need to tear down
        });
        return app.exec();
    }
    const auto showSecondTab = [window] {
        window->findChild<QObject *>(QStringLiteral("tabBar"))->setProperty("currentIndex", 1);
    };
    QTimer::singleShot(1000, &app, [&app, window, showSecondTab] {
        QmlUi::session()->connectVirtual();
        window->findChild<QObject *>(QStringLiteral("connectScreen"))->setProperty("opened", false);
        // Once the controller is read and a moment after: the tabs the
        // connection adds come in then, and the window was seen to show its
        // first tab again (a switch made before that did not stay).
        auto *wait = new QTimer(&app);
        QObject::connect(wait, &QTimer::timeout, &app, [wait, window, showSecondTab] {
            if (!QmlUi::session()->fwRx())
                return;
            wait->deleteLater();
            QTimer::singleShot(1500, window, showSecondTab);
        });
        wait->start(50);
    });
    static double cpuAtHalf = 0;
    static long switchesAtHalf = 0;
    QTimer::singleShot(idleSeconds * 500, &app, [] {
        cpuAtHalf = ProcessFigures::cpuSeconds();
        switchesAtHalf = ProcessFigures::contextSwitches();
    });
    QTimer::singleShot(idleSeconds * 1000, &app, [] {
        ProcessFigures::printIdle(idleLine, cpuAtHalf, switchesAtHalf, idleSeconds / 2.0);
        _exit(0);
    });
    return app.exec();
}

// The first visit to each tab after start-up, connected to the simulated
// controller; prints one visitLine per tab: milliseconds, then the title.
class TabVisits : public QObject
{
public:
    explicit TabVisits(QQuickWindow *window)
        : mWindow(window)
        , mTabBar(window->findChild<QObject *>(QStringLiteral("tabBar")))
        , mSwipeView(window->findChild<QObject *>(QStringLiteral("swipeView")))
    {
        connect(mWindow, &QQuickWindow::afterAnimating, this,
                [this] { mReadyBeforeFrame = currentSlotReady(); });
        connect(mWindow, &QQuickWindow::frameSwapped, this, &TabVisits::frameShown);
    }

    void start()
    {
        QmlUi::session()->connectVirtual();
        mWindow->findChild<QObject *>(QStringLiteral("connectScreen"))->setProperty("opened", false);
        waitForFirmwareThen([this] {
            // The tabs the connection adds are there, and the start settled.
            QTimer::singleShot(settleMs, this, [this] { visit(1); });
        });
    }

private:
    static constexpr int settleMs = 1500;
    static constexpr int visitTimeoutMs = 10000;

    QObject *currentSlot() const { return mSwipeView->property("currentItem").value<QObject *>(); }

    bool currentSlotReady() const
    {
        QObject *slot = currentSlot();
        return slot && slot->property("item").value<QObject *>() &&
               slot->property("status").toInt() == 1; // Loader.Ready
    }

    void waitForFirmwareThen(const std::function<void()> &next)
    {
        if (QmlUi::session()->fwRx()) {
            next();
            return;
        }
        QTimer::singleShot(50, this, [this, next] { waitForFirmwareThen(next); });
    }

    void visit(int index)
    {
        if (index >= mSwipeView->property("count").toInt()) {
            printf("%s\n", visitsDoneLine);
            fflush(stdout);
            _exit(0);
        }
        mIndex = index;
        mReadyBeforeFrame = false;
        mTimer.start();
        mTabBar->setProperty("currentIndex", index);
        QTimer::singleShot(visitTimeoutMs, this, [this, index] {
            if (mIndex == index)
                finish(-1);
        });
    }

    void frameShown()
    {
        if (mIndex < 0 || !mReadyBeforeFrame)
            return;
        finish(mTimer.nsecsElapsed() / 1e6);
    }

    void finish(double ms)
    {
        QObject *slot = currentSlot();
        const QString title = slot ? slot->property("title").toString() : QString();
        printf("%s %f %s\n", visitLine, ms, qPrintable(title));
        fflush(stdout);
        const int next = mIndex + 1;
        mIndex = -1;
        // The next visit once this page's own start is over.
        QTimer::singleShot(settleMs, this, [this, next] { visit(next); });
    }

    QQuickWindow *mWindow;
    QObject *mTabBar;
    QObject *mSwipeView;
    QElapsedTimer mTimer;
    int mIndex = -1;
    bool mReadyBeforeFrame = false;
};

int runVisits(int argc, char **argv)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    QQuickWindow *window = firstWindow(Startup::afterApplication(app)->engine());
    if (!window)
        return 1;
    TabVisits visits(window);
    bool started = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (!started) {
            started = true;
            QTimer::singleShot(0, &visits, [&visits] { visits.start(); });
        }
    });
    return app.exec();
}

QProcessEnvironment environmentIn(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.insert(QLatin1String(var), home + QLatin1Char('/') + QLatin1String(var));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// A home of a user who has been through the introduction (it opens at each
// start until then, over the connect screen the user sees on every later
// start) and has seen this build's one-time test-build notice (a message
// over the pages, shown once the introduction is done).
void prepareUsedHome(const QString &home)
{
    QSettings store(home + QStringLiteral("/XDG_CONFIG_HOME/Brindlow/Brindlow Tool.conf"),
                    QSettings::IniFormat);
    SessionSettings::setIntroDone(store, true);
    store.setValue(QStringLiteral("test_notice_seen"), Utility::versionText());
    store.sync();
}

QProcessEnvironment childEnvironment()
{
    // One home for every run, as on a machine where the application ran before.
    static QTemporaryDir home;
    static bool prepared = false;
    if (!prepared) {
        prepared = true;
        prepareUsedHome(home.path());
    }
    return environmentIn(home.path());
}

// Seconds from starting `program` to its first frame, negative if it
// showed none; `introSeconds`, where given, receives the seconds to the
// frame that shows the introduction's first page (negative if none did).
double coldStart(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                 double *introSeconds = nullptr)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    QByteArray out;
    while (!out.contains(frameLine) && child.waitForReadyRead(childTimeoutMs))
        out += child.readAllStandardOutput();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (introSeconds) {
        while (!out.contains(introLine) && child.waitForReadyRead(childTimeoutMs))
            out += child.readAllStandardOutput();
        *introSeconds = out.contains(introLine) ? timer.nsecsElapsed() / 1e9 : -1;
    }
    child.waitForFinished(childTimeoutMs);
    return out.contains(frameLine) ? seconds : -1;
}

double appColdStart(const QProcessEnvironment &env, double *introSeconds = nullptr)
{
    return coldStart(selfPath, {QLatin1String(childFlag)}, env, introSeconds);
}

double minimalColdStart()
{
    return coldStart(QStringLiteral(BRINDLOW_MINIMAL_WINDOW), {QStringLiteral("first-frame")},
                     childEnvironment());
}

// Used home, minimal window, fresh home, in turn; each of ours against the
// minimal window's start between them. The used home is one for every run,
// as on a machine where the application ran before; the fresh home is new
// for each run, as on a first start.
void BM_ColdStartToFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir freshHome;
        const double used = appColdStart(childEnvironment());
        const double peer = minimalColdStart();
        double intro = -1;
        const double fresh = appColdStart(environmentIn(freshHome.path()), &intro);
        if (used < 0 || peer < 0 || fresh < 0 || intro < 0) {
            state.SkipWithError("a child showed no frame, or a first start no introduction");
            break;
        }
        state.SetIterationTime(used);
        state.counters["fresh_home_ms"] = fresh * 1000;
        state.counters["fresh_intro_ms"] = intro * 1000;
        state.counters["minimal_ms"] = peer * 1000;
        BenchGoal::recordRatio("cold start, used home vs minimal window", used * 1000, peer * 1000,
                               BenchGoal::Kind::AtMost, 1.2, "ms");
        BenchGoal::recordRatio("cold start, fresh home vs minimal window", fresh * 1000, peer * 1000,
                               BenchGoal::Kind::AtMost, 1.2, "ms");
    }
}

void BM_FirstVisitToEachTab(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(childEnvironment());
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(selfPath, {QLatin1String(visitFlag)});
        QByteArray out;
        while (!out.contains(visitsDoneLine) && child.waitForReadyRead(childTimeoutMs))
            out += child.readAllStandardOutput();
        child.waitForFinished(childTimeoutMs);
        double slowest = -1;
        int tabs = 0;
        for (const QByteArray &line : out.split('\n')) {
            if (!line.startsWith(QByteArray(visitLine) + ' '))
                continue;
            const QList<QByteArray> fields = line.split(' ');
            const double ms = fields.value(1).toDouble();
            const QByteArray title = line.mid(fields.value(0).size() + fields.value(1).size() + 2);
            if (ms < 0) {
                slowest = -1;
                break;
            }
            state.counters[std::string("ms_") + QByteArray(title).replace(' ', '_').constData()] = ms;
            slowest = std::max(slowest, ms);
            ++tabs;
        }
        if (!out.contains(visitsDoneLine) || slowest < 0 || tabs == 0) {
            state.SkipWithError("a tab showed no frame");
            break;
        }
        state.SetIterationTime(slowest / 1000);
        state.counters["tabs"] = tabs;
        BenchGoal::record("first visit to a tab (the slowest)", slowest, BenchGoal::Kind::AtMost, 200, "ms");
    }
}

void BM_IdleBesideMinimalWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess ours, peer;
        for (QProcess *child : {&ours, &peer}) {
            child->setProcessEnvironment(childEnvironment());
            child->setProcessChannelMode(QProcess::SeparateChannels);
        }
        ours.start(selfPath, {QLatin1String(idleFlag), QString::number(idleSeconds)});
        peer.start(QStringLiteral(BRINDLOW_MINIMAL_WINDOW),
                   {QStringLiteral("idle"), QString::number(idleSeconds)});
        const int timeoutMs = idleSeconds * 1000 + childTimeoutMs;
        ours.waitForFinished(timeoutMs);
        peer.waitForFinished(timeoutMs);
        // IDLE rss pss anonymous cpu% switches/s
        const QList<QByteArray> o = ours.readAllStandardOutput().trimmed().split(' ');
        const QList<QByteArray> p = peer.readAllStandardOutput().trimmed().split(' ');
        if (o.size() != 6 || p.size() != 6 || o.at(0) != idleLine || p.at(0) != idleLine) {
            state.SkipWithError("a child did not report");
            break;
        }
        state.SetIterationTime(idleSeconds);
        const char *const names[] = {"rss_MiB", "pss_MiB", "anon_MiB", "cpu_percent", "switches_per_s"};
        for (int i = 0; i < 5; ++i) {
            state.counters[names[i]] = o.at(i + 1).toDouble();
            state.counters[std::string("minimal_") + names[i]] = p.at(i + 1).toDouble();
        }
        BenchGoal::recordRatio("idle RSS on RT Data vs minimal window", o.at(1).toDouble(),
                               p.at(1).toDouble(), BenchGoal::Kind::AtMost, 1.3, "MiB");
        BenchGoal::recordRatio("idle PSS on RT Data vs minimal window", o.at(2).toDouble(),
                               p.at(2).toDouble(), BenchGoal::Kind::AtMost, 1.3, "MiB");
        BenchGoal::recordRatio("idle anonymous on RT Data vs minimal", o.at(3).toDouble(), p.at(3).toDouble(),
                               BenchGoal::Kind::AtMost, 1.3, "MiB");
        BenchGoal::record("idle CPU on RT Data", o.at(4).toDouble(), BenchGoal::Kind::AtMost, 2, "%");
    }
}

} // namespace

BENCHMARK(BM_ColdStartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);
BENCHMARK(BM_FirstVisitToEachTab)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_IdleBesideMinimalWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], visitFlag) == 0)
            return runVisits(argc, argv);
        const bool startup = std::strcmp(argv[i], childFlag) == 0;
        const bool idle = std::strcmp(argv[i], idleFlag) == 0;
        if (startup || idle) {
            if (idle && i + 1 < argc)
                idleSeconds = std::max(2, std::atoi(argv[i + 1]));
            return runChild(argc, argv, idle);
        }
        if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0)
            idleSeconds = std::max(2, std::atoi(argv[i] + 15));
    }
    selfPath = QString::fromLocal8Bit(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    return 0;
}
