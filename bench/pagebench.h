#ifndef BRINDLOW_BENCH_PAGEBENCH_H
#define BRINDLOW_BENCH_PAGEBENCH_H

// What the benchmarks of the running application's pages share: the frames
// a window shows and the gaps between them, waiting without sleeping the
// event loop, a small animation that keeps frames coming, and the start of
// the application in a home of its own as a user who has run it before.
#include "app/qmlui.h"
#include "app/startup.h"
#include "app/utility.h"
#include "app/ztappstyle.h"
#include "benchhome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSize>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

namespace PageBench {

inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Spins until `done` or the time-out; false on the time-out.
template<typename Done> bool spinUntil(Done done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The times of the frames a window shows, from whichever thread renders.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow *window)
    {
        mClock.start();
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        mBase = double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                std::lock_guard<std::mutex> lock(mMutex);
                mFrames.push_back(mClock.nsecsElapsed() / 1e6);
                if (mTrace)
                    std::fprintf(stderr, "frame shown %.1f ms\n", mFrames.back());
            },
            Qt::DirectConnection);
        if (mTrace) {
            const auto print = [this](const char *what) {
                std::fprintf(stderr, "frame %s %.1f ms\n", what, now());
            };
            QObject::connect(
                window, &QQuickWindow::afterAnimating, window, [print] { print("started"); },
                Qt::DirectConnection);
            QObject::connect(
                window, &QQuickWindow::beforeSynchronizing, window, [print] { print("syncing"); },
                Qt::DirectConnection);
            QObject::connect(
                window, &QQuickWindow::afterSynchronizing, window, [print] { print("synced"); },
                Qt::DirectConnection);
        }
    }
    double now() const { return mClock.nsecsElapsed() / 1e6; }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrames.size();
    }
    // The longest time between two frames that touches [from, to].
    double longestGap(double from, double to) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        double longest = 0;
        for (size_t i = 1; i < mFrames.size(); ++i) {
            if (mFrames[i] < from || mFrames[i - 1] > to)
                continue;
            longest = std::max(longest, mFrames[i] - mFrames[i - 1]);
            if (mTrace && mFrames[i] - mFrames[i - 1] > 25)
                std::fprintf(stderr, "gap %.1f ms from %.6f to %.6f\n", mFrames[i] - mFrames[i - 1],
                             (mBase + mFrames[i - 1] * 1e6) / 1e9, (mBase + mFrames[i] * 1e6) / 1e9);
        }
        // A window that showed no frame since `from` was held all along.
        const double last = mFrames.empty() ? 0 : mFrames.back();
        if (to > last && last >= from)
            longest = std::max(longest, to - last);
        return longest;
    }

private:
    QElapsedTimer mClock;
    // With BENCH_FRAMES=1: when each frame starts, synchronises and is
    // shown, and each gap over 25 ms, in CLOCK_MONOTONIC seconds (the clock
    // of `perf record -k mono`), to cut a profile to the frames that took
    // too long.
    const bool mTrace = qEnvironmentVariableIsSet("BENCH_FRAMES");
    double mBase = 0; // CLOCK_MONOTONIC at the start, in ns
    mutable std::mutex mMutex;
    std::vector<double> mFrames;
};

// The application the benchmark runs.
inline QmlUi *&application()
{
    static QmlUi *ui = nullptr;
    return ui;
}

// Its window (the last root: a switch of interface makes a new one).
inline QQuickWindow *window()
{
    const QList<QObject *> roots = application()->engine()->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
}

inline QObject *find(const QString &name)
{
    return window()->findChild<QObject *>(name);
}

// Starts the application's interface in a window of `size`; false when no
// window came.
inline bool startApplication(const QSize &size)
{
    application() = new QmlUi;
    if (!application()->startQmlUi() || !window())
        return false;
    window()->resize(size);
    return true;
}

// Frames keep coming while this turns, as they do while anything moves.
inline QObject *addFrameSource()
{
    QQmlComponent component(application()->engine());
    component.setData("import QtQuick\nRectangle { width: 4; height: 4; color: \"#808080\"\n"
                      "property alias running: turn.running\n"
                      "RotationAnimation on rotation { id: turn; from: 0; to: 360; duration: 1000;"
                      " loops: Animation.Infinite } }",
                      QUrl());
    auto *item = qobject_cast<QQuickItem *>(component.create());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    item->setParentItem(window()->contentItem());
    return item;
}

// What opening a log costs the window: the longest gap between two frames
// from the open to 300 ms after a frame showed it, and the time to that frame.
struct OpenFigures
{
    double gapMs = 0;
    double shownMs = 0;
};

// The figures of an open begun at `start` on the clock, shown once `shown`
// holds and a frame more has been drawn; false when it never was.
inline bool timeOpen(FrameClock &clock, double start, const std::function<bool()> &shown, OpenFigures *out,
                     int timeoutMs = 60000)
{
    size_t framesAtShown = 0;
    const bool done = spinUntil(
        [&] {
            if (framesAtShown == 0) {
                if (!shown())
                    return false;
                framesAtShown = clock.count();
            }
            return clock.count() > framesAtShown + 1;
        },
        timeoutMs);
    if (!done)
        return false;
    out->shownMs = clock.now() - start;
    spin(300);
    out->gapMs = clock.longestGap(start, clock.now());
    return true;
}

// Before the application object: the home at `home` (benchhome.h), a frame
// as soon as one is asked for (the offscreen platform otherwise waits 5 ms
// before each, which a benchmark would count as its own), and the map tiles,
// releases and relay from a closed loopback port.
inline void beforeApplication(const QTemporaryDir &home)
{
    useBenchHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qputenv("ZT_TILE_SERVER_URL", "http://127.0.0.1:1/{z}/{x}/{y}.png");
    qputenv("ZT_RELEASES_BASE_URL", "http://127.0.0.1:1/");
    qputenv("ZT_RELAY_HOST", "127.0.0.1");
    qputenv("ZT_RELAY_PORT", "1");
    Startup::beforeApplication();
}

// After it: the fonts, and what a first start asks (the introduction, the
// test-build notice) answered, as for a user who has run the application
// before; `simple` chooses the interface it starts in.
inline void answerFirstStart(bool simple)
{
    ZtAppStyle::registerFonts();
    QSettings store(QStringLiteral("Brindlow"), QStringLiteral("Brindlow Tool"));
    store.setValue(QStringLiteral("introVersion"), 1);
    store.setValue(QStringLiteral("intro_done"), true);
    store.setValue(QStringLiteral("test_notice_seen"), Utility::versionText());
    store.setValue(QStringLiteral("simpleUi"), simple);
    store.setValue(QStringLiteral("simple/previewSeen"), 1);
    store.sync();
}

} // namespace PageBench

#endif // BRINDLOW_BENCH_PAGEBENCH_H
