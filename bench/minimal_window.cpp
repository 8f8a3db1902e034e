// The peer of the start-up benchmark: the smallest window a Qt Quick
// Controls application shows, as an executable of its own that loads only
// what such a window needs. An ApplicationWindow with a tool bar, a tab bar
// and three pages, one with a button, in the application's style (Material,
// from the same kind of configuration file).
// Built a second time as minimal_window_qapplication, the same window made by
// a QApplication (the widgets flavour the application has to be, which
// loads Qt Widgets) instead of a QGuiApplication: what that alone costs.
//   minimal_window first-frame      prints FIRST_FRAME at its first frame
//   minimal_window idle SECONDS     on its second page for SECONDS; prints
//                                   IDLE rss pss anonymous cpu% switches/s
//                                   (CPU and switches over the second half)
#include "processfigures.h"

#ifdef BRINDLOW_MINIMAL_AS_QAPPLICATION
#include <QApplication>
using MinimalApplication = QApplication;
#else
#include <QGuiApplication>
using MinimalApplication = QGuiApplication;
#endif
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char window[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    visible: true
    width: 500
    height: 850
    Material.theme: Material.Dark
    Material.accent: "#F15922"
    header: ToolBar {
        Label { anchors.centerIn: parent; text: "Minimal" }
    }
    footer: TabBar {
        id: bar
        objectName: "tabBar"
        TabButton { text: "One" }
        TabButton { text: "Two" }
        TabButton { text: "Three" }
    }
    SwipeView {
        anchors.fill: parent
        currentIndex: bar.currentIndex
        Label { text: "First page" }
        Item { Button { anchors.centerIn: parent; text: "Press" } }
        Label { text: "Third page" }
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    const bool idle = argc > 2 && std::strcmp(argv[1], "idle") == 0;
    const int idleSeconds = idle ? std::max(2, std::atoi(argv[2])) : 0;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    MinimalApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(window);
    const QList<QObject *> roots = engine.rootObjects();
    QQuickWindow *shown = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!shown)
        return 1;
    if (!idle) {
        QObject::connect(shown, &QQuickWindow::frameSwapped, &app, [] {
            std::printf("FIRST_FRAME\n");
            std::fflush(stdout);
            _exit(0); // the measurement ends here
        });
        return app.exec();
    }
    QTimer::singleShot(1000, &app, [shown] {
        shown->findChild<QObject *>(QStringLiteral("tabBar"))->setProperty("currentIndex", 1);
    });
    ProcessFigures::endIdleAfter(&app, idleSeconds, "IDLE");
    return app.exec();
}
