// Switching to the largest tab of the newest motor configuration page: the
// time to build every editor of the tab (each complete), alone and with the
// window's next frame, in one column (tall window) and two (wide window).
//   build/bench/bench_configpage

#include "benchhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "config/configparams.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QQmlEngine *engine = nullptr;

// The tab of the motor page with the most entries.
QPair<QString, QString> largestTab(ConfigParams *mc)
{
    QPair<QString, QString> largest;
    int most = -1;
    for (const QString &group : mc->getParamGroups()) {
        for (const QString &tab : mc->getParamSubgroups(group)) {
            const int count = int(mc->getParamsFromSubgroup(group, tab).size());
            if (count > most) {
                most = count;
                largest = {group, tab};
            }
        }
    }
    return largest;
}

// The motor page alone in a window of the given size, showing the largest tab.
std::unique_ptr<QQuickWindow> motorPageWindow(int width, int height, QObject **page)
{
    QQmlComponent component(engine);
    component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Window\n"
                                     "Window { visible: true; width: %1; height: %2\n"
                                     "  ConfigPageMotor { objectName: 'page'; anchors.fill: parent } }")
                          .arg(width)
                          .arg(height)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/mobile/bench.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        return nullptr;
    *page = window->findChild<QObject *>(QStringLiteral("page"));
    const auto [group, tab] = largestTab(QmlUi::session()->mcConfig());
    const QStringList groups = (*page)->property("groups").toStringList();
    (*page)
        ->findChild<QObject *>(QStringLiteral("groupBox"))
        ->setProperty("currentIndex", groups.indexOf(group));
    const QStringList tabs = (*page)->property("tabs").toStringList();
    (*page)->findChild<QObject *>(QStringLiteral("tabBox"))->setProperty("currentIndex", tabs.indexOf(tab));
    return window;
}

void buildLargestTab(benchmark::State &state, bool withFrame)
{
    const bool twoColumns = state.range(0) == 2;
    QObject *page = nullptr;
    std::unique_ptr<QQuickWindow> window =
        twoColumns ? motorPageWindow(1100, 700, &page) : motorPageWindow(500, 850, &page);
    if (!window || !page) {
        state.SkipWithError("the motor page did not load");
        return;
    }
    QObject *list = page->property("editorList").value<QObject *>();
    // The window takes its size once shown.
    QElapsedTimer shown;
    shown.start();
    while (list->property("columns").toInt() != int(state.range(0)) && shown.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (list->property("columns").toInt() != int(state.range(0))) {
        state.SkipWithError("the page shows another number of columns");
        return;
    }
    int editors = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(page, "rebuild");
        if (withFrame)
            benchmark::DoNotOptimize(window->grabWindow());
        state.PauseTiming();
        editors = int(list->property("paramNames").toStringList().size());
        // The items of the previous build go on the next turn of the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["editors"] = editors;
}

void BM_BuildLargestMotorTab(benchmark::State &state)
{
    buildLargestTab(state, false);
}

void BM_BuildLargestMotorTabAndFrame(benchmark::State &state)
{
    buildLargestTab(state, true);
}

} // namespace

BENCHMARK(BM_BuildLargestMotorTab)->ArgName("columns")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLargestMotorTabAndFrame)->ArgName("columns")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);

    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    engine = new QQmlEngine(&app);
    QmlUi::registerSingletons(engine);
    // The session comes with the first use of the singleton.
    QQmlComponent session(engine);
    session.setData("import QtQml\nimport Morvek.ruxo.ruxointerface 1.0\nQtObject { property var s: RuxoIf }",
                    QUrl(QStringLiteral("qrc:/mobile/session.qml")));
    std::unique_ptr<QObject> holder(session.create());
    if (!QmlUi::session())
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
