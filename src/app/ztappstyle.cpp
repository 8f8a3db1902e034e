#include "ztappstyle.h"

#include "app/apppalette.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPixmapCache>

void ZtAppStyle::initIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlow"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brindlow.org"));
    QCoreApplication::setApplicationName(QStringLiteral("Brindlow Tool"));
}

QString ZtAppStyle::controlsConfFile(bool dark)
{
    return dark ? QStringLiteral(":/qtquickcontrols2_dark.conf") : QStringLiteral(":/qtquickcontrols2.conf");
}

void ZtAppStyle::initColors(bool dark)
{
    AppPalette::setDarkMode(dark);
    QPixmapCache::setCacheLimit(pixmapCacheKb);
    qputenv("QT_QUICK_CONTROLS_CONF", controlsConfFile(dark).toUtf8());
    AppPalette::applyTheme(dark);
}

QStringList ZtAppStyle::fontResources()
{
    return {
        QStringLiteral("://res/fonts/DejaVuSans.ttf"),
        QStringLiteral("://res/fonts/DejaVuSans-Bold.ttf"),
        QStringLiteral("://res/fonts/DejaVuSans-BoldOblique.ttf"),
        QStringLiteral("://res/fonts/DejaVuSans-Oblique.ttf"),
        QStringLiteral("://res/fonts/DejaVuSansMono.ttf"),
        QStringLiteral("://res/fonts/DejaVuSansMono-Bold.ttf"),
        QStringLiteral("://res/fonts/DejaVuSansMono-BoldOblique.ttf"),
        QStringLiteral("://res/fonts/DejaVuSansMono-Oblique.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-Regular.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-Medium.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-Bold.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-BoldItalic.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-Italic.ttf"),
        QStringLiteral("://res/fonts/Roboto/RobotoMono-VariableFont_wght.ttf"),
        QStringLiteral("://res/fonts/Exan-Regular.ttf"),
    };
}

void ZtAppStyle::registerFonts()
{
    // A font missing from this build is skipped: the family falls back.
    for (const QString &font : fontResources()) {
        if (QFile::exists(font))
            QFontDatabase::addApplicationFont(font);
    }

    QFont appFont(QStringLiteral("Roboto"), appFontPointSize);
    QApplication::setFont(appFont);
}
