// Cold start of the full interface beside a minimal Qt Quick Controls window
// (bench/minimal_window.cpp: an executable of its own with an
// ApplicationWindow, a tool bar, a tab bar and three pages, one with a
// button, in the application's style): the time from starting a fresh
// process to the first frame of its window. The application runs as
// startup_child (bench/startup_child.cpp): the program's own start-up in a
// process that loads what the application loads, without this benchmark's
// library. Each repetition starts it twice, with a used home (the
// introduction and this build's test notice seen) and with a fresh one
// (neither seen: a first start), and the minimal window between them. A
// first start opens the introduction with its first frame, fading in from
// fully transparent; the counter fresh_intro_ms is the time to the frame
// that shows its first page.
// Then idle: both at once, the application connected to the simulated
// controller on the RT Data tab and the minimal window on its second page,
// for 120 s (--idle-seconds=N to change); their resident memory at the end,
// each read while the other still runs, as RSS, PSS and anonymous pages
// (what handing file pages back to the page cache does not shrink), their
// CPU and how often they woke (context switches) over the last half.
// Beside the goals, not judged by them: the cold starts and the idle
// memory again against the same window made by a QApplication (the
// application flavour the program has to be, which loads Qt Widgets;
// minimal_window_qapplication), to show how much of the distance that
// alone makes. They run after the goals' runs, in pairs of their own, so
// they change none of the goals' figures.
// Then the first visit to each tab: the application connected to the
// simulated controller switches to each tab it has not shown yet, one after
// the other; the time from the switch to the first frame that shows the
// page built (its slot ready before the frame is drawn).
//   build/bench/bench_startup [--benchmark_repetitions=N] [--idle-seconds=N]

#include "benchgoal.h"
#include "startupchild.h"

#include "app/utility.h"
#include "session/sessionsettings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace StartupChild;

constexpr int childTimeoutMs = 30000;

int idleSeconds = 120;

// Ratios of ours to the minimal window made by a QApplication, by what they
// compare: printed after the goals, judged by none.
std::map<std::string, std::vector<double>> &besideQApplication()
{
    static std::map<std::string, std::vector<double>> ratios;
    return ratios;
}

void recordBesideQApplication(const std::string &what, double ours, double peer)
{
    if (peer > 0)
        besideQApplication()[what].push_back(ours / peer);
}

void printBesideQApplication()
{
    if (besideQApplication().empty())
        return;
    std::printf(
        "\nBeside the minimal window made by a QApplication, as the application is (medians; not goals):\n");
    for (const auto &[what, ratios] : besideQApplication())
        std::printf("  %-40s %10.4g x  (%zu runs)\n", what.c_str(), BenchGoal::median(ratios), ratios.size());
    std::fflush(stdout);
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
    return coldStart(QStringLiteral(BRINDLOW_STARTUP_CHILD), {QLatin1String(firstFrameMode)}, env,
                     introSeconds);
}

double minimalColdStart(const QString &program = QStringLiteral(BRINDLOW_MINIMAL_WINDOW))
{
    return coldStart(program, {QStringLiteral("first-frame")}, childEnvironment());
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

// Used home, the minimal window made by a QApplication, fresh home, in turn.
void BM_ColdStartBesideQApplicationWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir freshHome;
        const double used = appColdStart(childEnvironment());
        const double peer = minimalColdStart(QStringLiteral(BRINDLOW_MINIMAL_QAPPLICATION_WINDOW));
        const double fresh = appColdStart(environmentIn(freshHome.path()));
        if (used < 0 || peer < 0 || fresh < 0) {
            state.SkipWithError("a child showed no frame");
            break;
        }
        state.SetIterationTime(used);
        state.counters["fresh_home_ms"] = fresh * 1000;
        state.counters["minimal_qapplication_ms"] = peer * 1000;
        recordBesideQApplication("cold start, used home", used, peer);
        recordBesideQApplication("cold start, fresh home", fresh, peer);
    }
}

void BM_FirstVisitToEachTab(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(childEnvironment());
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(BRINDLOW_STARTUP_CHILD), {QLatin1String(visitsMode)});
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

// The application connected on RT Data and `peerProgram` on its second
// page, side by side for idleSeconds, as one run of `state`: each one's
// idle line (IDLE rss pss anonymous cpu% switches/s), split, and the first
// `figures` of both as counters, the peer's named after `peerName`. False
// (the run skipped) if either did not report. Only the two run, and each
// reads its figures while the other still runs (ProcessFigures::
// idleLingerMs): PSS shares the pages they both map between them.
bool idleBeside(benchmark::State &state, const QString &peerProgram, const std::string &peerName, int figures,
                QList<QByteArray> &ours, QList<QByteArray> &peer)
{
    QProcess oursChild, peerChild;
    for (QProcess *child : {&oursChild, &peerChild}) {
        child->setProcessEnvironment(childEnvironment());
        child->setProcessChannelMode(QProcess::SeparateChannels);
    }
    oursChild.start(QStringLiteral(BRINDLOW_STARTUP_CHILD),
                    {QLatin1String(idleMode), QString::number(idleSeconds)});
    peerChild.start(peerProgram, {QStringLiteral("idle"), QString::number(idleSeconds)});
    const int timeoutMs = idleSeconds * 1000 + childTimeoutMs;
    oursChild.waitForFinished(timeoutMs);
    peerChild.waitForFinished(timeoutMs);
    ours = oursChild.readAllStandardOutput().trimmed().split(' ');
    peer = peerChild.readAllStandardOutput().trimmed().split(' ');
    const auto reported = [](const QList<QByteArray> &line) {
        return line.size() == 6 && line.at(0) == idleLine;
    };
    if (!reported(ours) || !reported(peer)) {
        state.SkipWithError("a child did not report");
        return false;
    }
    state.SetIterationTime(idleSeconds);
    const char *const names[] = {"rss_MiB", "pss_MiB", "anon_MiB", "cpu_percent", "switches_per_s"};
    for (int i = 0; i < figures; ++i) {
        state.counters[names[i]] = ours.at(i + 1).toDouble();
        state.counters[peerName + '_' + names[i]] = peer.at(i + 1).toDouble();
    }
    return true;
}

void BM_IdleBesideMinimalWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QList<QByteArray> o, p;
        if (!idleBeside(state, QStringLiteral(BRINDLOW_MINIMAL_WINDOW), "minimal", 5, o, p))
            break;
        BenchGoal::recordRatio("idle RSS on RT Data vs minimal window", o.at(1).toDouble(),
                               p.at(1).toDouble(), BenchGoal::Kind::AtMost, 1.3, "MiB");
        BenchGoal::recordRatio("idle PSS on RT Data vs minimal window", o.at(2).toDouble(),
                               p.at(2).toDouble(), BenchGoal::Kind::AtMost, 1.3, "MiB");
        BenchGoal::recordRatio("idle anonymous on RT Data vs minimal", o.at(3).toDouble(), p.at(3).toDouble(),
                               BenchGoal::Kind::AtMost, 1.3, "MiB");
        BenchGoal::record("idle CPU on RT Data", o.at(4).toDouble(), BenchGoal::Kind::AtMost, 2, "%");
    }
}

void BM_IdleBesideQApplicationWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QList<QByteArray> o, p;
        if (!idleBeside(state, QStringLiteral(BRINDLOW_MINIMAL_QAPPLICATION_WINDOW), "minimal_qapplication",
                        3, o, p))
            break;
        const char *const compared[] = {"idle RSS on RT Data", "idle PSS on RT Data",
                                        "idle anonymous on RT Data"};
        for (int i = 0; i < 3; ++i)
            recordBesideQApplication(compared[i], o.at(i + 1).toDouble(), p.at(i + 1).toDouble());
    }
}

} // namespace

// Each run starts its children once and takes its time from their figures.
void oneChildPerRun(benchmark::internal::Benchmark *benchmark)
{
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_ColdStartToFirstFrame)->Apply(oneChildPerRun)->Repetitions(9);
BENCHMARK(BM_FirstVisitToEachTab)->Apply(oneChildPerRun)->Repetitions(3);
BENCHMARK(BM_IdleBesideMinimalWindow)->Apply(oneChildPerRun);
BENCHMARK(BM_ColdStartBesideQApplicationWindow)->Apply(oneChildPerRun)->Repetitions(9);
BENCHMARK(BM_IdleBesideQApplicationWindow)->Apply(oneChildPerRun);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0)
            idleSeconds = std::max(2, std::atoi(argv[i] + 15));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    printBesideQApplication();
    return 0;
}
