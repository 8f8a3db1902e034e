/*
 * Turns a package record into what QML can show: an icon source and a Markdown description. The
 * icon choice rests on one process-wide palette callback, asked again at each iconSrc call, so a
 * new palette shows only once QML evaluates the source again.
 */
#include "ruxopackage.h"

#include <QTextDocument>

namespace {

std::function<bool()> &darkModeSource()
{
    static std::function<bool()> source;
    return source;
}

bool isDarkMode()
{
    const std::function<bool()> &source = darkModeSource();
    // With no callback installed the answer is dark, so icons resolve even before start-up has set
    // one.
    return !source || source();
}

} // namespace

void RuxoPackage::setDarkModeSource(std::function<bool()> isDark)
{
    darkModeSource() = std::move(isDark);
}

QString RuxoPackage::imageMimeType(const QByteArray &image)
{
    if (image.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image/jpeg");
    if (image.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("image/png");
    if (image.startsWith("GIF87a") || image.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    // RIFF is a shared container format: bytes 4 to 7 hold a size and the name of the content
    // follows at 8.
    if (image.startsWith("RIFF") && image.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    if (image.startsWith("BM"))
        return QStringLiteral("image/bmp");
    // SVG is text and may start with white space, so only this test trims.
    const QByteArray trimmed = image.trimmed();
    if (trimmed.startsWith("<svg") || trimmed.startsWith("<?xml"))
        return QStringLiteral("image/svg+xml");
    return QStringLiteral("image/*");
}

QString RuxoPackage::iconSrc() const
{
    const bool dark = isDarkMode();
    const QByteArray &image = dark ? icon : iconLight;
    if (image.isEmpty()) {
        return dark ? QStringLiteral("qrc:/res/icons/Package-96.png")
                    : QStringLiteral("qrc:/res/+theme_light/icons/Package-96.png");
    }
    return QStringLiteral("data:") + imageMimeType(image) + QStringLiteral(";base64,") +
           QString::fromLatin1(image.toBase64());
}

QString RuxoPackage::descriptionMarkdown() const
{
    const QString firstLine = description.section(QLatin1Char('\n'), 0, 0);
    if (!firstLine.toUpper().contains(QLatin1String("<!DOCTYPE HTML PUBLIC")))
        return description;
    QTextDocument document;
    document.setHtml(description);
    return document.toMarkdown();
}
