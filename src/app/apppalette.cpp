/*
 * Keeps one process-wide map from colour names to colours, together with a dark-or-light flag. The
 * map starts out with the plot colours, applyTheme lays one column of the theme table over it, and
 * setColor can replace or add single entries. Lookups go through the same map, so a theme colour
 * is found only after applyTheme has run. The flag steers themePath alone: setting it recolours
 * nothing, and applyTheme does not change it.
 */
#include "apppalette.h"

#include "app/applog.h"

bool AppPalette::sDark = true;

namespace {

struct ThemeColor
{
    const char *name;
    const char *dark;
    const char *light;
};

// In the order they are applied.
constexpr ThemeColor themeColors[] = {
    {"lightestBackground", "#505050", "#C8C8C8"},
    {"lightBackground", "#484848", "#E1E1E1"},
    {"normalBackground", "#303030", "#F0F0F0"},
    {"darkBackground", "#272727", "#FFFFFF"},
    {"plotBackground", "#272727", "#FAFAFA"},
    {"normalText", "#B4B4B4", "#3C143C"},
    {"lightText", "#D7D7D7", "#212121"},
    {"disabledText", "#7F7F7F", "#6E6E6E"},
    {"lightAccent", "#00A1DD", "#0072B2"},
    {"tertiary1", "#E5CF33", "#E5CF33"},
    {"tertiary2", "#33B4E5", "#33B4E5"},
    {"tertiary3", "#8833E5", "#8833E5"},
    {"midAccent", "#006B99", "#006B99"},
    {"darkAccent", "#004B6B", "#009BDE"},
    {"pink", "#DB628B", "#DB628B"},
    {"red", "#C83434", "#C83434"},
    {"orange", "#CE7D2C", "#CE7D2C"},
    {"yellow", "#D2D27F", "#D2D27F"},
    {"green", "#7FC87F", "#7FC87F"},
    {"cyan", "#4FCBCB", "#4FCBCB"},
    {"blue", "#4D7FC4", "#4D7FC4"},
    {"magenta", "#9D7FD2", "#9D7FD2"},
    {"white", "#FFFFFF", "#FFFFFF"},
    {"black", "#000000", "#000000"},
    {"brightHighlightActive", "#E05925", "#F27648"},
    {"brightHighlightInactive", "#E05925", "#F27648"},
    {"ruxoGreenDark", "#255638", "#0E873B"},
    {"ruxoGreenMedium", "#23683D", "#18A64D"},
    {"ruxoBlue", "#00A0E3", "#00A0E3"},
    {"ruxoBlueDark", "#006A96", "#006A96"},
};

QHash<QString, QColor> plotColors()
{
    return {
        {QStringLiteral("plot_graph1"), QColor(0x4D, 0x7F, 0xC4)},
        {QStringLiteral("plot_graph2"), QColor(0xC8, 0x34, 0x34)},
        {QStringLiteral("plot_graph3"), QColor(0x7F, 0xC8, 0x7F)},
        {QStringLiteral("plot_graph4"), QColor(0xCE, 0x7D, 0x2C)},
        {QStringLiteral("plot_graph5"), QColor(0xD2, 0xD2, 0x7F)},
        {QStringLiteral("plot_graph6"), QColor(0x4F, 0xCB, 0xCB)},
        {QStringLiteral("plot_graph7"), QColor(0x9D, 0x7F, 0xD2)},
        {QStringLiteral("plot_graph8"), QColor(0x81, 0xD4, 0xFA)},
        {QStringLiteral("plot_graph9"), QColor(0xB4, 0xB4, 0xB4)},
        {QStringLiteral("plot_graph10"), QColor(0xDB, 0x62, 0x8B)},
        {QStringLiteral("plot_graph11"), QColor(0xFA, 0xFA, 0xC8)},
    };
}

} // namespace

QHash<QString, QColor> &AppPalette::colors()
{
    // Built on the first call, so the plot colours are present before anything is set or looked
    // up, even from another file's static initialiser.
    static QHash<QString, QColor> map = plotColors();
    return map;
}

void AppPalette::setColor(const QString &name, const QColor &color)
{
    // insert replaces the value of a name already present, which lets a second applyTheme switch
    // themes without clearing the map.
    colors().insert(name, color);
}

QColor AppPalette::color(const QString &name)
{
    const auto it = colors().constFind(name);
    if (it == colors().constEnd()) {
        qCDebug(lcApp) << name << "not found in standard colors";
        return QColor(0xFF, 0x00, 0x00);
    }
    return *it;
}

// The alpha channel is dropped. An unknown name comes back as "#ff0000", through the fallback in
// color.
QString AppPalette::hexColor(const QString &name)
{
    return color(name).name(QColor::HexRgb);
}

bool AppPalette::contains(const QString &name)
{
    return colors().contains(name);
}

void AppPalette::setDarkMode(bool dark)
{
    sDark = dark;
}

bool AppPalette::isDarkMode()
{
    return sDark;
}

QString AppPalette::themePath()
{
    // Both paths end in a slash, so a file name can be appended directly.
    return sDark ? QStringLiteral(":/res/") : QStringLiteral(":/res/+theme_light/");
}

// Plot colours stay as they are because no theme name matches theirs. A theme colour changed
// earlier through setColor is overwritten.
void AppPalette::applyTheme(bool dark)
{
    for (const ThemeColor &c : themeColors)
        setColor(QString::fromLatin1(c.name), QColor(QString::fromLatin1(dark ? c.dark : c.light)));
}
