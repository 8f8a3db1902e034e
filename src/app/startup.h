#ifndef BRINDLOW_APP_STARTUP_H
#define BRINDLOW_APP_STARTUP_H

class QApplication;
class QmlUi;

// The start-up sequence of the application, in the order its steps rely on.
class Startup
{
public:
    // Message handler, identity, theme and type registration: everything
    // that must happen before the application object exists.
    static void beforeApplication();
    // Fonts and the QML engine owner; hides and shows the window with the
    // application state.
    static QmlUi *afterApplication(QApplication &app);
    // What the first frame does not wait for, the parameter sets;
    // afterApplication queues it after the window's first frame.
    static void afterFirstFrame();
    // Removes what writers killed mid-write left in the folders that are
    // ours: the caches (map tiles, Markdown images, the boards' pages), the
    // boards' configurations and backups, vehicle profiles, crash reports,
    // the simulated controller's files, the hub's keys and pairings, and
    // the sound clips staged for the bridge board; afterApplication does it
    // first.
    static int removeUnfinishedWrites();
    // The whole program: returns the event loop's exit code.
    static int run(int argc, char **argv);
};

#endif // BRINDLOW_APP_STARTUP_H
