// The application as bench_startup measures it: the program's own start-up
// (Startup, as main() runs it) in a process that loads what the application
// loads and no more, so that its start and its memory are the application's
// (the benchmark's own library stays in the measuring parent). Modes and
// lines: startupchild.h.
//   startup_child first-frame | idle SECONDS | visits

#include "processfigures.h"
#include "startupchild.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace StartupChild;

namespace {

int idleSeconds = 120;
// How long the window is left to settle after the controller is read, and
// after each first visit to a tab.
constexpr int settleMs = 1500;

QQuickWindow *firstWindow(QQmlApplicationEngine *engine)
{
    const QList<QObject *> roots = engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

// Whether the introduction opens over the window (a first start).
bool introOpening(QQuickWindow *window)
{
    const QObject *intro = window->findChild<QObject *>(QStringLiteral("introDialog"));
    return intro && intro->property("visible").toBool();
}

// Whether the introduction's first page shows: built, and its fade-in past
// fully transparent.
bool introDrawn(QQuickWindow *window)
{
    const QObject *intro = window->findChild<QObject *>(QStringLiteral("introDialog"));
    return intro && intro->property("opacity").toReal() > 0 &&
           window->findChild<QObject *>(QStringLiteral("introPage0"));
}

// Connects to the simulated controller and closes the connect screen; once
// the controller is read and a moment after (the tabs the connection adds
// come in then, and a tab switched to before that did not stay), `next`.
void connectThen(QQuickWindow *window, const std::function<void()> &next)
{
    QmlUi::session()->connectVirtual();
    window->findChild<QObject *>(QStringLiteral("connectScreen"))->setProperty("opened", false);
    auto *wait = new QTimer(window);
    QObject::connect(wait, &QTimer::timeout, window, [wait, window, next] {
        if (!QmlUi::session()->fwRx())
            return;
        wait->deleteLater();
        QTimer::singleShot(settleMs, window, next);
    });
    wait->start(50);
}

// Up to the first frame, and on a first start up to the frame that shows
// the introduction's first page.
void measureFirstFrame(QApplication &app, QQuickWindow *window)
{
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [window] {
        static bool firstShown = false;
        if (!firstShown) {
            firstShown = true;
            printf("%s\n", frameLine);
            fflush(stdout);
            if (introOpening(window))
                return;
        } else if (introDrawn(window)) {
            printf("%s\n", introLine);
            fflush(stdout);
        } else {
            return;
        }
        _exit(0); // the measurement ends here; no need to tear down
    });
}

// Connected, on the second tab (RT Data), for idleSeconds.
void measureIdle(QApplication &app, QQuickWindow *window)
{
    QTimer::singleShot(1000, &app, [window] {
        connectThen(window, [window] {
            window->findChild<QObject *>(QStringLiteral("tabBar"))->setProperty("currentIndex", 1);
        });
    });
    ProcessFigures::endIdleAfter(&app, idleSeconds, idleLine);
}

// The first visit to each tab after start-up, connected to the simulated
// controller; prints one visitLine per tab: milliseconds, then the title.
class TabVisits : public QObject
{
public:
    explicit TabVisits(QQuickWindow *window)
        : mWindow(window)
        , mTabBar(window->findChild<QObject *>(QStringLiteral("tabBar")))
        , mSwipeView(window->findChild<QObject *>(QStringLiteral("swipeView")))
    {
        connect(mWindow, &QQuickWindow::afterAnimating, this,
                [this] { mReadyBeforeFrame = currentSlotReady(); });
        connect(mWindow, &QQuickWindow::frameSwapped, this, &TabVisits::frameShown);
    }

    void start()
    {
        connectThen(mWindow, [this] { visit(1); });
    }

private:
    static constexpr int visitTimeoutMs = 10000;

    QObject *currentSlot() const { return mSwipeView->property("currentItem").value<QObject *>(); }

    bool currentSlotReady() const
    {
        QObject *slot = currentSlot();
        return slot && slot->property("item").value<QObject *>() &&
               slot->property("status").toInt() == 1; // Loader.Ready
    }

    void visit(int index)
    {
        if (index >= mSwipeView->property("count").toInt()) {
            printf("%s\n", visitsDoneLine);
            fflush(stdout);
            _exit(0);
        }
        mIndex = index;
        mReadyBeforeFrame = false;
        mTimer.start();
        mTabBar->setProperty("currentIndex", index);
        QTimer::singleShot(visitTimeoutMs, this, [this, index] {
            if (mIndex == index)
                finish(-1);
        });
    }

    void frameShown()
    {
        if (mIndex < 0 || !mReadyBeforeFrame)
            return;
        finish(mTimer.nsecsElapsed() / 1e6);
    }

    void finish(double ms)
    {
        QObject *slot = currentSlot();
        const QString title = slot ? slot->property("title").toString() : QString();
        printf("%s %f %s\n", visitLine, ms, qPrintable(title));
        fflush(stdout);
        const int next = mIndex + 1;
        mIndex = -1;
        // The next visit once this page's own start is over.
        QTimer::singleShot(settleMs, this, [this, next] { visit(next); });
    }

    QQuickWindow *mWindow;
    QObject *mTabBar;
    QObject *mSwipeView;
    QElapsedTimer mTimer;
    int mIndex = -1;
    bool mReadyBeforeFrame = false;
};

// The first visit to each tab, from the first frame on.
void measureVisits(QApplication &app, QQuickWindow *window)
{
    auto *visits = new TabVisits(window);
    visits->setParent(&app);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, visits,
        [visits] { QTimer::singleShot(0, visits, [visits] { visits->start(); }); }, Qt::SingleShotConnection);
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    const bool visits = std::strcmp(mode, visitsMode) == 0;
    const bool idle = std::strcmp(mode, idleMode) == 0;
    if (!visits && !idle && std::strcmp(mode, firstFrameMode) != 0) {
        std::fprintf(stderr, "usage: %s first-frame | idle SECONDS | visits\n", argv[0]);
        return 2;
    }
    if (idle && argc > 2)
        idleSeconds = std::max(2, std::atoi(argv[2]));

    Startup::beforeApplication();
    QApplication app(argc, argv);
    QQuickWindow *window = firstWindow(Startup::afterApplication(app)->engine());
    if (!window)
        return 1;
    if (visits)
        measureVisits(app, window);
    else if (idle)
        measureIdle(app, window);
    else
        measureFirstFrame(app, window);
    return app.exec();
}
