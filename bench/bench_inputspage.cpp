// CPU of the whole application, connected to the simulated controller, for
// 10 s with the Inputs tab current, beside the same run on the Start tab.
// Reported as "cpu_percent": process CPU time over wall time, in percent of
// one core.
//   build/bench/bench_inputspage

#include "benchhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

QmlUi *ui = nullptr;

constexpr int runMs = 10000;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QQuickWindow *window()
{
    const QList<QObject *> roots = ui->engine()->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
}

// Runs the event loop for `ms`, idle between events as the application is.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The index of the tab whose page has this key.
int tabIndex(const QString &key)
{
    QObject *swipe = window()->findChild<QObject *>(QStringLiteral("swipeView"));
    for (int i = 0; i < swipe->property("count").toInt(); ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(swipe, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        if (item && item->property("pageKey").toString() == key)
            return i;
    }
    return -1;
}

void BM_TabCpu(benchmark::State &state)
{
    const QString key = state.range(0) == 1 ? QStringLiteral("inputs") : QStringLiteral("start");
    const int index = tabIndex(key);
    if (index < 0) {
        state.SkipWithError("no such tab");
        return;
    }
    window()->findChild<QObject *>(QStringLiteral("tabBar"))->setProperty("currentIndex", index);
    spin(1000); // the page loads and the swipe comes to rest
    double percent = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        spin(runMs);
        const double cpu = processCpuSeconds() - cpu0;
        const double seconds = wall.elapsed() / 1000.0;
        state.SetIterationTime(seconds);
        percent = 100.0 * cpu / seconds;
    }
    state.counters["cpu_percent"] = percent;
}

} // namespace

BENCHMARK(BM_TabCpu)->ArgName("inputs")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);

    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    ui = new QmlUi;
    if (!ui->startQmlUi() || !window())
        return 1;
    RuxoInterface *session = QmlUi::session();
    QMetaObject::invokeMethod(session, "connectVirtual");
    for (int waited = 0; !session->fwRx() && waited < 5000; waited += 50)
        spin(50);
    if (!session->fwRx())
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete ui;
    return 0;
}
