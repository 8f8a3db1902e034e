// The cost of the realtime gauges while values change: the whole
// application, offscreen, on the RT Data tab's motor page (four gauges) and
// on the speed dashboard (eight, and the incline from IMU values), fed
// changing values at the realtime pages' 20 Hz for a few seconds, each
// record that the page's poll asks for. Reports the process's CPU time as a share
// of one core and the frames drawn per second; "constant" feeds the same
// record every time. The window is that of a user past the first start.
// The IMU page's 3D view needs OpenGL, which a display gives:
//   build/bench/bench_gauges
//   xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb build/bench/bench_gauges

#include "benchgoal.h"
#include "benchhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/utility.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "session/ruxointerface.h"
#include "session/sessionsettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <functional>

namespace {

constexpr int feedIntervalMs = 50;
constexpr int imuIntervalMs = 20;
constexpr int measureMs = 4000;

QmlUi *ui = nullptr;

QQuickWindow *window()
{
    const QList<QObject *> roots = ui->engine()->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for `ms`, sleeping while there is nothing to do, as
// the application does.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the pages built in the background (the tabs
// after start, the realtime pages when their tab first shows) are built.
void waitForPagesBuilt()
{
    QQmlIncubationController *incubation = ui->engine()->incubationController();
    QElapsedTimer building;
    building.start();
    while (incubation && incubation->incubatingObjectCount() > 0 && building.elapsed() < 30000)
        runEvents(100);
}

// Brings the realtime page with this number into view.
bool showRtPage(int number)
{
    QQuickWindow *w = window();
    w->findChild<QObject *>(QStringLiteral("connectScreen"))->setProperty("opened", false);
    w->findChild<QObject *>(QStringLiteral("tabBar"))->setProperty("currentIndex", 1);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        QObject *pages = w->findChild<QObject *>(QStringLiteral("rtPages"));
        QObject *swipe = w->findChild<QObject *>(QStringLiteral("rtSwipeView"));
        if (pages && swipe) {
            for (int i = 0; i < swipe->property("count").toInt(); ++i) {
                QQuickItem *page = nullptr;
                QMetaObject::invokeMethod(swipe, "itemAt", Q_RETURN_ARG(QQuickItem *, page), Q_ARG(int, i));
                if (page && page->property("pageNumber").toInt() == number)
                    QMetaObject::invokeMethod(swipe, "setCurrentIndex", Q_ARG(int, i));
            }
            if (pages->property("rtIndex").toInt() == number) {
                runEvents(1500); // loaded, swiped in, settled
                waitForPagesBuilt();
                return true;
            }
        }
        runEvents(10);
    }
    return false;
}

// Feeds the page with this number changing (or repeating) values while it
// measures the CPU share and frames drawn; `feed` sends one record.
void measure(benchmark::State &state, int page, bool changing, int intervalMs,
             const std::function<void()> &feed)
{
    if (!showRtPage(page)) {
        state.SkipWithError("the page did not come into view");
        return;
    }
    QTimer feeder;
    feeder.setInterval(intervalMs);
    QObject::connect(&feeder, &QTimer::timeout, feed);
    int frames = 0;
    const QMetaObject::Connection counting =
        QObject::connect(window(), &QQuickWindow::afterRendering, [&frames] { ++frames; });

    double cpuShare = 0;
    double framesPerSecond = 0;
    for (auto _ : state) {
        feeder.start();
        runEvents(500); // into the steady state
        // Repeating values start from what the page showed before: the
        // first record moves needles, fades colours (a second) and starts
        // the consumption low-pass. The measure starts once that has settled:
        // a second without a frame, or ten seconds at most.
        QElapsedTimer settling;
        settling.start();
        while (!changing && settling.elapsed() < 10000) {
            frames = 0;
            runEvents(1000);
            if (frames == 0)
                break;
        }
        frames = 0;
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runEvents(measureMs);
        const double seconds = double(wall.elapsed()) / 1000;
        cpuShare = (cpuSeconds() - cpu0) / seconds * 100;
        framesPerSecond = frames / seconds;
        feeder.stop();
        state.SetIterationTime(seconds);
    }
    QObject::disconnect(counting);
    state.counters["cpu_percent"] = cpuShare;
    state.counters["frames_per_s"] = framesPerSecond;
}

void feedAndMeasure(benchmark::State &state, int page, bool changing)
{
    Commands *commands = QmlUi::session()->commands();
    int n = 0;
    measure(state, page, changing, feedIntervalMs, [&] {
        const double x = changing ? ++n * 0.37 : 1.0;
        MC_VALUES v;
        v.v_in = 48 + std::sin(x);
        v.current_motor = 40 * std::sin(x);
        v.current_in = 20 * std::sin(x * 0.7);
        v.duty_now = 0.5 * std::sin(x * 1.3);
        v.rpm = 30000 * std::sin(x * 0.5);
        v.temp_mos = 40 + 5 * std::sin(x);
        v.temp_motor = 50 + 5 * std::sin(x);
        SETUP_VALUES s;
        s.v_in = v.v_in;
        s.current_motor = v.current_motor;
        s.current_in = v.current_in;
        s.duty_now = v.duty_now;
        s.rpm = v.rpm;
        s.temp_mos = v.temp_mos;
        s.temp_motor = v.temp_motor;
        s.speed = 8 + 4 * std::sin(x * 0.3);
        s.battery_level = 0.6 + 0.1 * std::sin(x * 0.2);
        s.num_ruxos = 1;
        s.fault_str = QStringLiteral("FAULT_CODE_NONE");
        Q_EMIT commands->valuesReceived(v, 0xFFFFFFFF);
        Q_EMIT commands->valuesSetupReceived(s, 0xFFFFFFFF);
        if (page == 1) {
            // The dashboard's poll asks for the attitude too (mobile/Polling.js):
            // a ride over rolling ground, some 6 % up and down, and the
            // rider's sway on top.
            IMU_VALUES imu;
            imu.roll = 0.05 * std::sin(x * 1.7);
            imu.pitch = 0.06 * std::sin(x * 0.25) + 0.004 * std::sin(x * 2.9);
            imu.yaw = 0.2 * std::sin(x * 0.1);
            Q_EMIT commands->valuesImuReceived(imu, 0x2);
        }
    });
    if (state.error_occurred())
        return;
    const double cpuShare = state.counters["cpu_percent"];
    BenchGoal::record(std::string(page == 0 ? "motor page" : "speed dashboard") +
                          (changing ? ", changing values, CPU" : ", repeating values, CPU"),
                      cpuShare, BenchGoal::Kind::AtMost, changing ? 15 : 3, "%");
}

void BM_MotorPageGauges(benchmark::State &state)
{
    feedAndMeasure(state, 0, state.range(0) != 0);
}

void BM_SpeedDashboard(benchmark::State &state)
{
    feedAndMeasure(state, 1, state.range(0) != 0);
}

// The IMU page's 3D view turned by attitudes at the page's own 50 Hz. It
// draws with OpenGL, so only a run with a display (xvfb-run, see the header)
// measures it; offscreen it stays empty.
void BM_ImuView(benchmark::State &state)
{
    const bool changing = state.range(0) != 0;
    Commands *commands = QmlUi::session()->commands();
    int n = 0;
    measure(state, 2, changing, imuIntervalMs, [&] {
        const double x = changing ? ++n * 0.05 : 1.0;
        IMU_VALUES v;
        v.roll = 0.5 * std::sin(x);
        v.pitch = 0.3 * std::sin(x * 0.7);
        v.yaw = std::sin(x * 0.3);
        v.accZ = 9.81;
        Q_EMIT commands->valuesImuReceived(v, 0xFFFFFFFF);
    });
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

} // namespace

// Each page once with repeating and once with changing values, on its own clock.
static void repeatingAndChanging(benchmark::internal::Benchmark *b)
{
    b->ArgName("changing")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MotorPageGauges)->Apply(repeatingAndChanging);
BENCHMARK(BM_SpeedDashboard)->Apply(repeatingAndChanging);
BENCHMARK(BM_ImuView)->Apply(repeatingAndChanging);

int main(int argc, char **argv)
{
    // A home of its own, and offscreen unless told otherwise.
    QTemporaryDir home;
    useBenchHome(home);

    Startup::beforeApplication();
    QApplication app(argc, argv);
    // A user past the first start, as the page tests are: no introduction
    // open over the gauges, and no check for its end every second.
    {
        QSettings store(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"));
        SessionSettings::setIntroDone(store, true);
        store.setValue(QStringLiteral("test_notice_seen"), Utility::versionText());
    }
    ZtAppStyle::registerFonts();
    ui = new QmlUi;
    if (!ui->startQmlUi() || !window())
        return 1;
    // The pages built after start are built before the gauges are measured.
    runEvents(1000);
    waitForPagesBuilt();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete ui;
    BenchGoal::printGoals();
    return 0;
}
