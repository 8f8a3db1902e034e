#include "ztappstyle.h"

#include "app/apppalette.h"
#include "app/residentpages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPixmapCache>
#include <QResource>
#include <QTextLayout>

#include <utility>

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

namespace {

// A font missing from this build is skipped: the family falls back.
int registerFontFiles(const QStringList &fonts, const std::function<void()> &afterEachFont)
{
    int registered = 0;
    QList<std::pair<const uchar *, qint64>> inBinary;
    for (const QString &font : fonts) {
        // An uncompressed resource is handed over where it lies in the
        // binary: read through a file it would be copied to the heap, some
        // 5 MB for all of them, before the first frame.
        const QResource resource(font);
        if (!resource.isValid())
            continue;
        int id = -1;
        if (resource.compressionAlgorithm() == QResource::NoCompression) {
            id = QFontDatabase::addApplicationFontFromData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size()));
            inBinary.append({resource.data(), resource.size()});
        } else {
            id = QFontDatabase::addApplicationFont(font);
        }
        if (id >= 0)
            ++registered;
        if (afterEachFont)
            afterEachFont();
    }
    // Registering read the files' tables through (about a third of each,
    // 2-3 MB for all of them); drawing text later reads only what its glyphs
    // need, and most of these faces draw nothing. They are let go once all
    // are read: reading one font maps the pages around the one it touches,
    // a neighbour's tail among them. Once drawn, the glyphs are cached: what
    // drawing read is let go now and then.
    for (const auto &[data, size] : std::as_const(inBinary)) {
        ResidentPages::release(data, size);
        ResidentPages::track(data, size);
    }
    return registered;
}

} // namespace

int ZtAppStyle::registerFonts(const std::function<void()> &afterEachFont)
{
    const int registered = registerFontFiles(fontResources(), afterEachFont);
    QApplication::setFont(QFont(QStringLiteral("Roboto"), appFontPointSize));
    return registered;
}

void ZtAppStyle::prepareAppFontLayout()
{
    // Font engines and their glyph metrics are kept per thread and font:
    // the same font as the texts and buttons use (the application font).
    QTextLayout layout(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,:;!?'()-"),
        QGuiApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}
