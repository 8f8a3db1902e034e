// A hostile card in the running application, as a rider or a user of the
// Logs page meets it: the board behind the link (the fake board's file store
// in a process of its own) announces every file at 2 GiB and sends 9,900
// bytes a reply however far it is read, and lists its folders without end,
// 390 new names a page, always saying "more". Four scenes, each given up to
// 30 s before Cancel (what the pages' Cancel calls) and then the time until
// the page is idle again:
//  - the simple Rides page listing the card (its walk from "/");
//  - the Rides page reading a file of it;
//  - the full interface's Logs page listing "/log_can";
//  - the Logs page reading a file of it.
// Each scene reports the program's resident memory at its start, at Cancel
// and at its peak (sampled by a thread of its own ten times a second), the
// longest gap between two frames while it ran (a small animation keeps
// frames coming) and how long the window was held after Cancel. A
// window still held 60 s after Cancel is given up on: the figures so far
// are printed and the program ends.
// Goals: no frame gap over 50 ms; memory under 100 MiB above the start.
//   build/bench/bench_cardfiles [seconds] [suffix] [scenes]
// (default 30, ".txt", every scene; "scenes" picks those whose names hold
// it, such as "Logs page" or "file read").
// The listed names end in `suffix`: ".txt" names are listed but are no
// ride logs, so the pages build no rows of them (".csv" has them build one
// row a name).
#include "benchgoal.h"
#include "benchhome.h"
#include "fakeboard.h"
#include "fakeboardfiles.h"
#include "logspageopen.h"
#include "pagebench.h"

#include "commands/commands.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

constexpr double maxFrameGapMs = 50;
constexpr double maxGrowthMiB = 100;
constexpr int heldLimitMs = 60000;

using PageBench::find;
using PageBench::window;

// The peer: the fake board's hostile card, for one client.
int servePeer(const QString &suffix)
{
    FakeBoard board;
    if (!board.listen())
        return 1;
    auto card = FakeBoardFiles::install(board.board());
    card->pageSize = 390;
    card->endless = {QStringLiteral("/"), QStringLiteral("/log_can")};
    card->endlessSuffix = suffix;
    card->inflated[QStringLiteral("/big.csv")] = {};
    card->inflated[QStringLiteral("/log_can/big.csv")] = {};
    std::printf("%u\n", unsigned(board.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The resident memory, from /proc/self/statm: cheap enough to read ten
// times a second.
double rssMiB()
{
    FILE *file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    long size = 0;
    long resident = 0;
    const int read = std::fscanf(file, "%ld %ld", &size, &resident);
    std::fclose(file);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Watches a scene from a thread of its own, as the GUI thread may be held:
// the memory's peak while the scene runs, and the end of the program when
// the window stays held long after Cancel (the figures so far are printed).
class Watchdog
{
public:
    Watchdog()
        : mThread([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        mStop = true;
        mThread.join();
    }
    void arm(const char *scene, double startMiB)
    {
        mScene = scene;
        mStartMiB = startMiB;
        mPeakMiB = startMiB;
        mCancelledAt = -1;
        mArmed = true;
    }
    void cancelled() { mCancelledAt = now(); }
    // The scene's peak.
    double disarm()
    {
        mArmed = false;
        mCancelledAt = -1;
        return mPeakMiB;
    }

private:
    static double now()
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void watch()
    {
        while (!mStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!mArmed)
                continue;
            const double rss = rssMiB();
            if (rss > mPeakMiB)
                mPeakMiB = rss;
            const double at = mCancelledAt;
            if (at >= 0 && now() - at > heldLimitMs) {
                std::printf("%s: the window is still held %d s after Cancel; memory %.0f MiB at the start, "
                            "%.0f MiB now, %.0f MiB at the scene's peak\n",
                            mScene.load(), heldLimitMs / 1000, mStartMiB.load(), rss, mPeakMiB.load());
                std::fflush(stdout);
                std::_Exit(2);
            }
        }
    }
    std::atomic<bool> mStop{false};
    std::atomic<bool> mArmed{false};
    std::atomic<const char *> mScene{""};
    std::atomic<double> mStartMiB{0};
    std::atomic<double> mPeakMiB{0};
    std::atomic<double> mCancelledAt{-1};
    std::thread mThread;
};

Watchdog *watchdog = nullptr;
// Only the scenes whose names hold this (all when empty).
QString onlyScenes;

// Runs `start`, which sets the page named `pageName` to work (its blocking
// work begins on a later turn of the event loop), lets it run `seconds`,
// cancels, and waits until the page is idle: the figures of the scene.
bool runScene(const char *scene, const QString &pageName, const std::function<void()> &start, int seconds)
{
    if (!QString::fromLatin1(scene).contains(onlyScenes, Qt::CaseInsensitive))
        return true;
    Commands *commands = QmlUi::session()->commands();
    QObject *frameSource = PageBench::addFrameSource();
    PageBench::FrameClock clock(window());
    PageBench::spin(1000);
    const double startMiB = rssMiB();
    watchdog->arm(scene, startMiB);
    double cancelAt = -1;
    double cancelMiB = 0;
    // A timer: it runs inside the page's nested event loops as well.
    QTimer cancel;
    cancel.setSingleShot(true);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        cancelAt = clock.now();
        cancelMiB = rssMiB();
        watchdog->cancelled();
        commands->fileBlockCancel();
    });
    const double begin = clock.now();
    cancel.start(seconds * 1000);
    start();
    const bool idle = PageBench::spinUntil(
        [&] {
            QObject *page = find(pageName);
            return page && !page->property("busy").toBool() && clock.now() > begin + 500;
        },
        (seconds + 120) * 1000);
    const double idleAt = clock.now();
    const double peakMiB = watchdog->disarm();
    cancel.stop();
    PageBench::spin(300);
    const double gap = clock.longestGap(begin, clock.now());
    delete frameSource;
    if (!idle)
        return false;
    const double heldAfterCancel = cancelAt < 0 ? 0 : idleAt - cancelAt;
    std::printf("%s: %s after %.1f s; memory %.0f MiB at the start, %.0f MiB at Cancel (or the end), %.0f "
                "MiB at the peak; "
                "longest frame gap %.1f ms; idle %.1f s after Cancel; status \"%s\"\n",
                scene, cancelAt < 0 ? "ended by itself" : "cancelled", (idleAt - begin) / 1000, startMiB,
                cancelAt < 0 ? rssMiB() : cancelMiB, peakMiB, gap, heldAfterCancel / 1000,
                qPrintable(find(pageName)->property("status").toString()));
    std::fflush(stdout);
    BenchGoal::record(std::string("frame gap, ") + scene, gap, BenchGoal::Kind::AtMost, maxFrameGapMs, "ms");
    BenchGoal::record(std::string("memory growth, ") + scene, std::max(0.0, peakMiB - startMiB),
                      BenchGoal::Kind::AtMost, maxGrowthMiB, "MiB");
    return true;
}

// Makes the page named `pageName` with `make`: a page lists the card as it
// is made, and that listing is cancelled after a second (it would not end),
// so that the scenes measure the page's own work and not its making.
bool makePage(const QString &pageName, const std::function<void()> &make)
{
    QTimer cancel;
    cancel.setSingleShot(true);
    QObject::connect(&cancel, &QTimer::timeout, [] { QmlUi::session()->commands()->fileBlockCancel(); });
    cancel.start(1000);
    make();
    return PageBench::spinUntil(
        [&] {
            QObject *page = find(pageName);
            return page && !page->property("busy").toBool() && !cancel.isActive();
        },
        120000);
}

// The index of the full window's Logs tab, once it has made its buttons.
int logsTab()
{
    int at = -1;
    PageBench::spinUntil(
        [&] {
            QObject *tabBar = find(QStringLiteral("tabBar"));
            return tabBar && (at = LogsPageOpen::tabIndex(tabBar, QStringLiteral("Logs"))) >= 0;
        },
        10000);
    return at;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0) {
        QCoreApplication app(argc, argv);
        return servePeer(QString::fromLocal8Bit(argc > 2 ? argv[2] : ".txt"));
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const QString suffix = QString::fromLocal8Bit(argc > 2 ? argv[2] : ".txt");
    onlyScenes = QString::fromLocal8Bit(argc > 3 ? argv[3] : "");
    PageBench::beforeApplication(home);
    QApplication app(argc, argv);
    PageBench::answerFirstStart(true);

    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer"), suffix});
    if (!peer.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the peer did not start\n");
        return 1;
    }
    const quint16 port = quint16(peer.readLine().trimmed().toUInt());

    if (!PageBench::startApplication(QSize(500, 850)))
        return 1;
    Watchdog dog;
    watchdog = &dog;
    // Connected before the Rides page is made: it walks the card when it
    // opens.
    RuxoInterface *session = QmlUi::session();
    session->connectTcp(QStringLiteral("127.0.0.1"), port);
    if (!PageBench::spinUntil([session] { return session->fwRx(); }, 10000)) {
        std::fprintf(stderr, "no handshake with the peer\n");
        return 1;
    }
    if (QObject *sheet = find(QStringLiteral("connectScreen")))
        sheet->setProperty("opened", false);
    PageBench::spin(1000);

    std::printf(
        "A card that lists without end and announces 2 GiB files; %d s before Cancel; names \"*%s\"\n",
        seconds, qPrintable(suffix));
    std::fflush(stdout);
    const QString rides = QStringLiteral("simpleRides");
    const QString logs = QStringLiteral("logsPage");
    // "On the Lantern" lists the card again.
    if (!makePage(rides, [] { window()->setProperty("page", QStringLiteral("rides")); }) ||
        !runScene(
            "Rides page, card listing", rides, [&] { QMetaObject::invokeMethod(find(rides), "listLantern"); },
            seconds))
        return 1;
    const QVariantMap big{{QStringLiteral("name"), QStringLiteral("big.csv")},
                          {QStringLiteral("path"), QStringLiteral("/big.csv")},
                          {QStringLiteral("size"), 0}};
    if (!runScene(
            "Rides page, file read", rides,
            [&] { QMetaObject::invokeMethod(find(rides), "openCard", Q_ARG(QVariant, big)); }, seconds))
        return 1;

    PageBench::application()->switchUi(false);
    const int tab = logsTab();
    if (tab < 0)
        return 1;
    if (QObject *sheet = find(QStringLiteral("connectScreen")))
        sheet->setProperty("opened", false);
    // "Refresh" lists the folder again.
    if (!makePage(logs, [tab] { find(QStringLiteral("tabBar"))->setProperty("currentIndex", tab); }) ||
        !runScene(
            "Logs page, card listing", logs, [&] { QMetaObject::invokeMethod(find(logs), "refreshList"); },
            seconds))
        return 1;
    if (!runScene(
            "Logs page, file read", logs,
            [&] {
                QMetaObject::invokeMethod(find(logs), "openEntry", Q_ARG(QVariant, QStringLiteral("big.csv")),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, 0));
            },
            seconds))
        return 1;
    BenchGoal::printGoals();
    watchdog = nullptr;
    delete PageBench::application();
    peer.kill();
    peer.waitForFinished();
    return 0;
}
