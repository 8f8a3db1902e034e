#ifndef BRINDLOW_APP_APPPALETTE_H
#define BRINDLOW_APP_APPPALETTE_H

#include <QColor>
#include <QHash>
#include <QString>

// The named colours every page paints with and the theme flag. Process-wide:
// the start-up fills it once, QML reads it through Utility.
class AppPalette
{
public:
    static void setColor(const QString &name, const QColor &color);
    // Pure red, and one debug line, for a name that is not in the palette.
    static QColor color(const QString &name);
    static QString hexColor(const QString &name);
    static bool contains(const QString &name);

    static void setDarkMode(bool dark);
    static bool isDarkMode();
    static QString themePath();

    // Fills the thirty theme colours of one theme over the plot colours.
    static void applyTheme(bool dark);

private:
    static QHash<QString, QColor> &colors();
    static bool sDark;
};

#endif // BRINDLOW_APP_APPPALETTE_H
