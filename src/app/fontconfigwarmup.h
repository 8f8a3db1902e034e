#ifndef BRINDLOW_APP_FONTCONFIGWARMUP_H
#define BRINDLOW_APP_FONTCONFIGWARMUP_H

#include <QThread>

#include <memory>

// Reads the system's font configuration on a thread of its own while the
// application object and the QML engine are made. The first font the
// start-up registers would otherwise read it (its files, and the cache of
// every system font they name) on the main thread, some milliseconds in
// which the QML loader thread waits for the main thread. The font
// configuration library makes its configuration once and shares it between
// threads; what this thread reads is what the font database uses.
class FontConfigWarmup
{
public:
    FontConfigWarmup() = default;
    FontConfigWarmup(const FontConfigWarmup &) = delete;
    FontConfigWarmup &operator=(const FontConfigWarmup &) = delete;
    // Waits for the reading, if started.
    ~FontConfigWarmup();

    // Starts reading. Call once, before anything else uses fonts.
    void start();
    // Waits until the configuration is read (at once if not started).
    void finish();

private:
    std::unique_ptr<QThread> mThread;
};

#endif // BRINDLOW_APP_FONTCONFIGWARMUP_H
