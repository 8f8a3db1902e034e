// Cold start of the full interface: the time from starting a fresh process
// to the first frame of the main window. Each repetition starts this
// program again as a child that runs the application's start-up and
// reports its first frame on stdout.
//   build/bench/bench_startup [--benchmark_repetitions=N]

#include "app/qmlui.h"
#include "app/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char childFlag[] = "--startup-child";
constexpr char frameLine[] = "FIRST_FRAME";
constexpr int childTimeoutMs = 30000;

QString selfPath;

int runChild(int argc, char **argv)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    QmlUi *ui = Startup::afterApplication(app);
    const QList<QObject *> roots = ui->engine()->rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [] {
        printf("%s\n", frameLine);
        fflush(stdout);
        _exit(0); // the measurement ends here; no need to tear down
    });
    return app.exec();
}

void BM_ColdStartToFirstFrame(benchmark::State &state)
{
    // One home for every run, as on a machine where the application ran before.
    static QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.insert(QLatin1String(var), home.path() + QLatin1Char('/') + QLatin1String(var));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        child.start(selfPath, {QLatin1String(childFlag)});
        bool framed = false;
        while (!framed && child.waitForReadyRead(childTimeoutMs))
            framed = child.readAllStandardOutput().contains(frameLine);
        const double seconds = timer.nsecsElapsed() / 1e9;
        child.waitForFinished(childTimeoutMs);
        if (!framed) {
            state.SkipWithError("the child showed no frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCHMARK(BM_ColdStartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], childFlag) == 0)
            return runChild(argc, argv);
    }
    selfPath = QString::fromLocal8Bit(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
