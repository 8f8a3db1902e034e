// The package archive of 200 packages: its listing (reloadPackageArchive,
// each file read from the registered archive and inflated and parsed) beside
// python3's zlib inflating the same 200 files from a folder
// (bench/zlib_inflate.py, timed without its start-up), goal within 2x; and
// one keystroke in the list's filter field, with the list's next frame,
// goal under 50 ms.
//   build/bench/bench_packagearchive
#include "benchgoal.h"
#include "benchhome.h"
#include "packagearchivefixture.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "packages/archive/packagearchive.h"
#include "packages/transfer/codeloader.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int packageCount = 200;
QQmlEngine *engine = nullptr;
QTemporaryDir *files = nullptr; // the package files, one per file, for the peer

// A package as published ones are: a script of some 30 kB, a page of some
// 12 kB, a description, a compatibility test and an icon.
QByteArray package(int i)
{
    QRandomGenerator random(quint32(i + 1));
    QByteArray script;
    while (script.size() < 30000)
        script += "(defun step-" + QByteArray::number(random.bounded(100000)) + " (x) (+ x " +
                  QByteArray::number(random.bounded(1000)) + "))\n";
    QByteArray page;
    while (page.size() < 12000)
        page += "Text { text: \"value " + QByteArray::number(random.bounded(100000)) +
                "\"; font.pointSize: 12 }\n";
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i % 360, 200, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    static const QByteArray names[] = {"Lights", "Balance", "Cruise", "Display", "Logger", "Horn", "Slider"};
    const QByteArray name = names[i % 7] + ' ' + QByteArray::number(i);
    return PackageFixture::file(
        {{"name", name},
         {"description", "# " + name + "\nWhat the package does, in a few lines."},
         {"lispData", script},
         {"qmlFile", page},
         {"pkgDescQml", "import QtQuick\nItem { function isCompatible(rxp) { return true } }"},
         {"icon", png}});
}

bool makeArchive()
{
    PackageArchiveFixture::Files entries;
    for (int i = 0; i < packageCount; ++i) {
        const QByteArray bytes = package(i);
        const QString name = QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'));
        entries.append({QStringLiteral("ruxo_packages/%1/%1.ruxopkg").arg(name), bytes});
        QFile file(files->filePath(name + QStringLiteral(".ruxopkg")));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    const QByteArray archive = PackageArchiveFixture::archive(entries);
    QFile file(PackageArchive::filePath());
    if (archive.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
        return false;
    file.close();
    return PackageArchive::registerFile();
}

// python3's zlib on the same files: the median of 20 rounds, in ms.
double peerMs()
{
    static double ms = -1;
    if (ms >= 0)
        return ms;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BRINDLOW_BENCH_DIR "/zlib_inflate.py"),
                                                      files->path(), QStringLiteral("20")});
    python.waitForFinished(600000);
    const QByteArray out = python.readAllStandardOutput().trimmed();
    ms = out.startsWith("seconds=") ? out.split(' ').first().mid(8).toDouble() * 1000.0 : 0;
    return ms;
}

void BM_ReloadPackageArchive(benchmark::State &state)
{
    const double peer = peerMs();
    if (peer <= 0) {
        state.SkipWithError("python3's zlib did not run");
        return;
    }
    CodeLoader loader;
    std::vector<double> times;
    qsizetype listed = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QVariantList list = loader.reloadPackageArchive();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        listed = list.size();
    }
    state.counters["packages"] = double(listed);
    state.counters["peer_ms"] = peer;
    BenchGoal::recordRatio("listing 200 packages vs python3 zlib", BenchGoal::median(times), peer,
                           BenchGoal::Kind::AtMost, 2, "ms");
}

// One keystroke in the filter: the list filtered and its next frame drawn.
void BM_FilterKeystroke(benchmark::State &state)
{
    QQmlComponent component(engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\n"
                      "ApplicationWindow { width: 420; height: 800; visible: true\n"
                      "  PackageArchiveList { objectName: 'list'; anchors.fill: parent } }",
                      QUrl(QStringLiteral("qrc:/mobile/bench.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    QObject *filter = window ? window->findChild<QObject *>(QStringLiteral("archiveFilter")) : nullptr;
    QObject *list = window ? window->findChild<QObject *>(QStringLiteral("list")) : nullptr;
    if (!filter || !list || list->property("count").toInt() != packageCount) {
        state.SkipWithError("the list did not load the archive");
        return;
    }
    // Typing "light", then taking it back.
    const QStringList typed{QStringLiteral("l"),     QStringLiteral("li"),
                            QStringLiteral("lig"),   QStringLiteral("ligh"),
                            QStringLiteral("light"), QStringLiteral("ligh"),
                            QStringLiteral("lig"),   QStringLiteral("li"),
                            QStringLiteral("l"),     QString()};
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        filter->setProperty("text", typed.at(step++ % typed.size()));
        benchmark::DoNotOptimize(window->grabWindow());
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = list->property("count").toInt();
    BenchGoal::record("filter keystroke with frame", BenchGoal::median(times), BenchGoal::Kind::AtMost, 50,
                      "ms");
}

} // namespace

BENCHMARK(BM_ReloadPackageArchive)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    QTemporaryDir packageFiles;
    files = &packageFiles;

    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    if (!makeArchive()) {
        std::fprintf(stderr, "the archive could not be made\n");
        return 1;
    }
    engine = new QQmlEngine(&app);
    QmlUi::registerSingletons(engine);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchGoal::printGoals();
    // The engine goes while the application still runs: left to the
    // application's destructor, it waited for its image reader thread for
    // ever.
    delete engine;
    engine = nullptr;
    return 0;
}
