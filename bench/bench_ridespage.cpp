// The simple interface's Rides page opening the one-hour realtime log
// (72000 rows at 20 Hz, bench/benchlogfile.h) from this device, as a
// rider's tap does (its openDevice), beside the full interface's Logs page
// opening the same file (its openFile, as bench_logspage does): the longest
// gap between two frames while each opens, with a small animation on the
// window so that frames keep coming, and the time until the ride's summary
// (the Logs page's charts) shows. The runs alternate which page opens
// first; each switch of interface makes a new window, as a rider's does.
// Goal: no frame gap over 50 ms while a ride opens, the first open in the
// process and the later ones each.
//   build/bench/bench_ridespage [runs]        (default 3)
#include "benchgoal.h"
#include "benchhome.h"
#include "benchlogfile.h"
#include "logspageopen.h"
#include "pagebench.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double maxFrameGapMs = 50;
constexpr int openTimeoutMs = 60000;
const QString rideName = QStringLiteral("hour.csv");

using PageBench::find;
using PageBench::window;

// Shows the interface asked for in a window of the bench's size.
bool useInterface(bool simple)
{
    QQuickWindow *before = window();
    if (before && (before->findChild<QObject *>(QStringLiteral("pageLoader")) != nullptr) == simple)
        return true;
    PageBench::application()->switchUi(simple);
    if (!PageBench::spinUntil([&] { return window() && window() != before && window()->isExposed(); }, 10000))
        return false;
    window()->resize(1000, 800);
    PageBench::spin(500);
    return true;
}

bool showRides()
{
    window()->setProperty("page", QStringLiteral("rides"));
    if (!PageBench::spinUntil([] { return find(QStringLiteral("simpleRides")) != nullptr; }, 10000)) {
        std::fprintf(stderr, "the Rides page was not made\n");
        return false;
    }
    // The connect sheet the window starts with slides away, as a rider
    // would close it.
    QObject *sheet = find(QStringLiteral("connectScreen"));
    if (!sheet)
        return false;
    sheet->setProperty("opened", false);
    return PageBench::spinUntil(
        [sheet] { return sheet->property("y").toDouble() >= sheet->property("height").toDouble(); }, 10000);
}

// Opens the ride on the Rides page: the longest frame gap from the tap to
// 300 ms after a frame showed its summary, and the time to that frame.
bool openRide(PageBench::FrameClock &clock, PageBench::OpenFigures *out)
{
    QObject *page = find(QStringLiteral("simpleRides"));
    if (!page->property("opened").toString().isEmpty())
        QMetaObject::invokeMethod(page, "backToList");
    PageBench::spin(400);
    QVariant entry;
    for (const QVariant &log : page->property("deviceLogs").toList()) {
        if (log.toMap().value(QStringLiteral("name")).toString() == rideName)
            entry = log;
    }
    if (!entry.isValid()) {
        std::fprintf(stderr, "the Rides page does not list %s\n", qPrintable(rideName));
        return false;
    }
    const double start = clock.now();
    QMetaObject::invokeMethod(page, "openDevice", Q_ARG(QVariant, entry));
    return PageBench::timeOpen(
        clock, start, [page] { return page->property("opened").toString() == rideName; }, out, openTimeoutMs);
}

// One open on one page, in a window of its own interface.
bool openOn(bool rides, const QString &path, int run, bool *firstOfPage)
{
    if (!useInterface(rides) || !(rides ? showRides() : LogsPageOpen::showLogsTab()))
        return false;
    QObject *frameSource = PageBench::addFrameSource();
    PageBench::FrameClock clock(window());
    PageBench::spin(1000);
    PageBench::OpenFigures open;
    const bool opened = rides ? openRide(clock, &open) : LogsPageOpen::openOnce(path, clock, &open);
    delete frameSource;
    if (!opened) {
        std::fprintf(stderr, "the log did not open on the %s page\n", rides ? "Rides" : "Logs");
        return false;
    }
    const char *name = rides ? "Rides" : "Logs";
    std::printf("run %d, %s page: longest frame gap %.1f ms, shown after %.0f ms\n", run + 1, name,
                open.gapMs, open.shownMs);
    std::fflush(stdout);
    const std::string which = *firstOfPage ? "first open" : "later opens";
    BenchGoal::record(std::string("frame gap, ") + name + " page, " + which + " of a 1 h log", open.gapMs,
                      BenchGoal::Kind::AtMost, maxFrameGapMs, "ms", rides ? "" : "beside");
    BenchGoal::record(std::string("time to shown, ") + name + " page, 1 h log", open.shownMs,
                      BenchGoal::Kind::AtMost, 5000, "ms", "informative");
    *firstOfPage = false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    PageBench::beforeApplication(home);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QApplication app(argc, argv);
    PageBench::answerFirstStart(true);
    // The rides of this device are in a folder the rider chose.
    const QString rides = home.filePath(QStringLiteral("rides"));
    const QString logPath = rides + QLatin1Char('/') + rideName;
    if (!QDir().mkpath(rides) || !BenchLogFile::writeGeneratedLog(logPath))
        return 1;
    QSettings(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"))
        .setValue(QStringLiteral("simpleRides/folder"), QUrl::fromLocalFile(rides).toString());
    if (!PageBench::startApplication(QSize(1000, 800)))
        return 1;

    bool firstRides = true;
    bool firstLogs = true;
    for (int run = 0; run < runs; ++run) {
        // Which page opens first alternates from run to run.
        const bool ridesFirst = run % 2 == 0;
        for (const bool onRides : {ridesFirst, !ridesFirst}) {
            if (!openOn(onRides, logPath, run, onRides ? &firstRides : &firstLogs))
                return 1;
        }
    }
    BenchGoal::printGoals();
    delete PageBench::application();
    return 0;
}
