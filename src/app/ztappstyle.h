#ifndef BRINDLOW_APP_ZTAPPSTYLE_H
#define BRINDLOW_APP_ZTAPPSTYLE_H

#include <QStringList>

#include <functional>

// The steps of the start-up that fix who the application is and how it
// looks: identity (which decides where settings and data live), theme and
// palette, and the fonts.
class ZtAppStyle
{
public:
    static void initIdentity();
    // Must run before the first QML engine exists: the Quick Controls style
    // reads its configuration file from the environment when QML starts.
    static void initColors(bool dark);
    // Registers every font of the application and sets the application
    // font. Needs the application object, and must run before the first
    // window exists (see startup.cpp). `afterEachFont`, where given, runs
    // after each font is added. Returns how many fonts it registered.
    static int registerFonts(const std::function<void()> &afterEachFont = {});
    // Readies the application font for text layout on this thread: its
    // font engine, its shaping plan and the metrics of the characters of
    // Latin texts, which this thread's first layout would otherwise make.
    // For the time the thread would only wait (while the QML loads).
    static void prepareAppFontLayout();

    static QString controlsConfFile(bool dark);
    // The fonts in registration order.
    static QStringList fontResources();

    static constexpr int pixmapCacheKb = 256000;
    static constexpr int appFontPointSize = 12;
};

#endif // BRINDLOW_APP_ZTAPPSTYLE_H
