// The camera feed against a Python client doing the same, in one run: VGA
// pictures at quality 60 from the Python camera board of
// tests/dashboard/cameraboard.py on loopback, the feed (minIntervalMs 0,
// decoding each picture) beside a Python client that keeps 4 READs in flight
// and only checks each picture's start. Reported: pictures per second of
// each, and the feed's resident memory after 100 and after 1000 pictures.
//   build/bench/bench_camerafeed
// (apt-get install imagemagick)

#include "../tests/dashboard/cameraboard.h"
#include "benchgoal.h"
#include "dashboard/camera/camerafeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int pictures = 1000;

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : 0;
}

double peerRate(quint16 port)
{
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"), {CameraBoard::script(), QStringLiteral("client"),
                                                      QString::number(port), QString::number(pictures)});
    if (!client.waitForFinished(600000))
        return 0;
    const QList<QByteArray> words = client.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 4 || words.at(0) != "pictures")
        return 0;
    return words.at(1).toDouble() / words.at(3).toDouble();
}

struct FeedRun
{
    double rate = 0;
    double mibAt100 = 0;
    double mibAtEnd = 0;
};

FeedRun feedRate(const QString &address)
{
    FeedRun run;
    CameraFeed feed;
    feed.setHost(address);
    feed.setSize(QStringLiteral("vga"));
    feed.setQuality(60);
    feed.setMinIntervalMs(0);
    QElapsedTimer timer;
    QEventLoop loop;
    QObject::connect(&feed, &CameraFeed::frameChanged, [&] {
        if (feed.frames() == 1)
            timer.start(); // from the first picture: the link is up
        if (feed.frames() == 100)
            run.mibAt100 = residentMiB();
        if (feed.frames() > pictures)
            loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    feed.setActive(true);
    loop.exec();
    if (feed.frames() > pictures)
        run.rate = pictures / (timer.nsecsElapsed() / 1e9);
    run.mibAtEnd = residentMiB();
    feed.setActive(false);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("BRINDLOW_SOURCE_DIR", BRINDLOW_SOURCE_DIR);
    CameraBoard board({QStringLiteral("--size"), QStringLiteral("640x480"), QStringLiteral("--noise"),
                       QStringLiteral("--quality"), QStringLiteral("60"), QStringLiteral("--quiet")});
    const quint16 port = board.port();
    if (!port) {
        std::fprintf(stderr, "the camera board did not start\n");
        return 1;
    }
    // Rounds alternate which side goes first, so a drift of the machine's
    // load or of the board favours neither.
    for (int round = 0; round < 4; ++round) {
        double peer = 0;
        FeedRun ours;
        if (round % 2)
            ours = feedRate(QStringLiteral("127.0.0.1:%1").arg(port));
        peer = peerRate(port);
        if (round % 2 == 0)
            ours = feedRate(QStringLiteral("127.0.0.1:%1").arg(port));
        std::printf(
            "round %d: feed %.1f pictures/s, python client %.1f pictures/s; feed memory %.1f MiB after 100, "
            "%.1f MiB after %d\n",
            round + 1, ours.rate, peer, ours.mibAt100, ours.mibAtEnd, pictures + 1);
        std::fflush(stdout);
        BenchGoal::recordRatio("VGA pictures/s vs Python client", ours.rate, peer, BenchGoal::Kind::AtLeast,
                               0.8, "pictures/s");
        BenchGoal::record("memory growth 100 -> 1000 pictures", ours.mibAtEnd - ours.mibAt100,
                          BenchGoal::Kind::AtMost, 2.0, "MiB");
    }
    return BenchGoal::printGoals();
}
