// The riding dashboard's cost per setup-values reply on the GUI thread,
// including the frames it causes: 600 replies at the shell's poll pace into
// the large-shape dash with twelve graph widgets and calm mode on, side by
// side in one run with the same replies into the portrait default (five
// sections, no widgets) as the floor. Offscreen, software rendering, so the
// frames are drawn on the GUI thread as well.
//   build/bench/bench_dash            (BENCH_DASH_PACE_MS sets the pace, 100)

#include "benchgoal.h"
#include "benchhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "commands/commands.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

QmlUi *ui = nullptr;
int replies = 600;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

QQuickWindow *window()
{
    const QList<QObject *> roots = ui->engine()->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
}

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The large shape's "graph wall" with twelve graph widgets.
QString graphWall()
{
    const char *kinds[] = {"power", "speed", "phase", "battery", "ctrltemp", "motortemp",
                           "rpm",   "volts", "whkm",  "range",   "headroom", "power"};
    QJsonArray pieces;
    auto piece = [](const char *kind, int x, int y, int w, int h) {
        return QJsonObject{{"kind", kind}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
    };
    pieces << piece("gauges", 0, 0, 9, 40) << piece("inputs", 0, 40, 9, 3) << piece("temps", 9, 0, 8, 7)
           << piece("eff", 17, 0, 8, 7) << piece("odo", 25, 0, 8, 7);
    for (int n = 0; n < 12; ++n)
        pieces << piece(kinds[n], 9 + 6 * (n % 4), 7 + 12 * (n / 4), 6, 12);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"cols", 33}, {"rows", 43}, {"pieces", pieces}})
                                 .toJson(QJsonDocument::Compact));
}

SETUP_VALUES reply(int n)
{
    const double x = n * 0.37;
    SETUP_VALUES s;
    s.num_ruxos = 1;
    s.v_in = 48 + std::sin(x);
    s.current_motor = 40 * std::sin(x);
    s.current_in = 20 * std::sin(x * 0.7);
    s.duty_now = 0.5 * std::sin(x * 1.3);
    s.rpm = 30000 * std::sin(x * 0.5);
    s.temp_mos = 40 + 5 * std::sin(x);
    s.temp_motor = 50 + 5 * std::sin(x);
    s.speed = 8 + 4 * std::sin(n * 0.111);
    s.battery_level = 0.6 + 0.1 * std::sin(x * 0.2);
    // The distance ridden at that speed, one reply every 100 ms.
    s.odometer = 1000000 + 0.8 * n + 0.4 / 0.111 * (1 - std::cos(n * 0.111));
    s.fault_str = QStringLiteral("FAULT_CODE_NONE");
    return s;
}

struct Figures
{
    double cpuMsPerReply = 0;
    double framesPerReply = 0;
    bool ok = false;
};

// Opens the dash at this page size and feeds it the replies at the pace.
Figures measure(int width, int height, int paceMs)
{
    Figures f;
    QQuickWindow *w = window();
    w->setProperty("page", QStringLiteral("home"));
    runEvents(300);
    w->resize(width, height);
    w->setProperty("page", QStringLiteral("dash"));
    runEvents(300);
    QObject *dash = w->findChild<QObject *>(QStringLiteral("simpleDash"));
    if (!dash)
        return f;
    dash->setProperty("autoDemo", false);
    runEvents(1500); // built, drawn and settled

    Commands *commands = QmlUi::session()->commands();
    int frames = 0;
    const QMetaObject::Connection counting =
        QObject::connect(w, &QQuickWindow::afterRendering, [&frames] { ++frames; });
    int sent = 0;
    QEventLoop loop;
    QTimer feed;
    feed.setInterval(paceMs);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        Q_EMIT commands->valuesSetupReceived(reply(sent), 0xFFFFFFFF);
        if (++sent == replies) {
            feed.stop();
            // The frames and animations of the last reply.
            QTimer::singleShot(paceMs, &loop, &QEventLoop::quit);
        }
    });
    const double cpu0 = threadCpuMs();
    feed.start();
    loop.exec();
    const double cpu = threadCpuMs() - cpu0;
    QObject::disconnect(counting);
    f.cpuMsPerReply = cpu / replies;
    f.framesPerReply = double(frames) / replies;
    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");

    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    QSettings().setValue(QStringLiteral("simpleUi"), true);
    QSettings().setValue(QStringLiteral("simple/previewSeen"), 1);
    QSettings().setValue(QStringLiteral("simpleDash/layoutLarge"),
                         qEnvironmentVariable("BENCH_DASH_LAYOUT", graphWall()));
    QSettings().setValue(QStringLiteral("simpleDash/calm"),
                         qEnvironmentVariable("BENCH_DASH_CALM", "1") == "1");
    QSettings().setValue(QStringLiteral("simpleDash/art"),
                         qEnvironmentVariable("BENCH_DASH_ART", "1") == "1");
    if (qEnvironmentVariableIsSet("BENCH_DASH_REPLIES"))
        replies = qEnvironmentVariableIntValue("BENCH_DASH_REPLIES");
    ui = new QmlUi;
    if (!ui->startQmlUi() || !window())
        return 1;
    window()->setProperty("wideFrom", 100000);
    window()->findChild<QObject *>(QStringLiteral("connectScreen"))->setProperty("opened", false);
    runEvents(1000);

    const int pace = qEnvironmentVariableIsSet("BENCH_DASH_PACE_MS")
                         ? qEnvironmentVariableIntValue("BENCH_DASH_PACE_MS")
                         : 100;
    const Figures floor = measure(412, 915, pace);
    const Figures large = measure(1920, 1080, pace);
    if (!floor.ok || !large.ok) {
        std::fprintf(stderr, "the dash did not open\n");
        return 1;
    }
    std::printf("%d replies every %d ms, GUI-thread CPU per reply including its frames:\n", replies, pace);
    std::printf("  portrait default (floor)       %7.3f ms  %.2f frames per reply\n", floor.cpuMsPerReply,
                floor.framesPerReply);
    std::printf("  large, 12 graphs, calm mode    %7.3f ms  %.2f frames per reply\n", large.cpuMsPerReply,
                large.framesPerReply);
    BenchGoal::record("large dash, GUI thread per reply", large.cpuMsPerReply, BenchGoal::Kind::AtMost, 8,
                      "ms");
    BenchGoal::recordRatio("large dash over the portrait floor", large.cpuMsPerReply, floor.cpuMsPerReply,
                           BenchGoal::Kind::AtMost, 4, "ms");
    const int failed = BenchGoal::printGoals();
    std::fflush(stdout);
    // The threaded software render loop of Qt 6.4 can wait for its render
    // thread for ever when the window goes: the figures are out by now.
    window()->hide();
    delete ui;
    return failed == 0 ? 0 : 2;
}
