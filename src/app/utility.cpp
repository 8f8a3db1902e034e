/*
 * Offers the application's helpers through one object, passing calls on to the palette, Markdown,
 * geodesy, download and signal-wait code. The one state kept here is the dark-mode choice, which
 * is shared by all Utility objects: chooseDarkMode() notes it, darkModeChosen() reads it, and
 * QmlUi gives that reader to each session as its dark-mode source. The hooks for screen,
 * foreground service and log folder do nothing or return a fixed "not available" answer.
 */
#include "utility.h"

#include "app/apppalette.h"
#include "app/buildinfo.h"
#include "app/linewait.h"
#include "app/markdown/imagecache.h"
#include "app/markdown/markdown.h"
#include "app/platformpermissions.h"
#include "config/configpaths.h"
#include "config/configutility.h"
#include "links/netdownload.h"
#include "links/networkaddresses.h"
#include "protocol/firmwareheader.h"
#include "protocol/signalwait.h"
#include "session/geodesy.h"
#include "setup/detecttexts.h"

#include <QFile>
#include <QQuickWindow>
#include <QUrl>
#include <optional>

namespace {

QString readTextResource(const QString &path)
{
    // Text mode turns "\r\n" into "\n". A file that cannot be opened gives the same empty string
    // as an empty file.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

Utility::Utility(QObject *parent)
    : QObject(parent)
{
    // With this object as the context, the connection ends when it is destroyed, so the lambda
    // never runs on a dead `this`. Each living Utility relays the arrival on its own.
    connect(markdown::ImageFetcher::instance(), &markdown::ImageFetcher::arrived, this,
            [this](const QString &address) { Q_EMIT markdownImageArrived(address); });
}

void Utility::setAppQColor(const QString &colorName, const QColor &color)
{
    AppPalette::setColor(colorName, color);
}

QColor Utility::getAppQColor(const QString &colorName)
{
    return AppPalette::color(colorName);
}

QString Utility::getAppHexColor(const QString &colorName)
{
    return AppPalette::hexColor(colorName);
}

namespace {
// Empty means no choice is waiting and the palette's mode counts.
std::optional<bool> chosenDarkMode;
}

void Utility::setDarkMode(bool isDark)
{
    // Applying a mode drops the waiting choice, so darkModeChosen() follows the palette again
    // instead of an older wish.
    AppPalette::setDarkMode(isDark);
    chosenDarkMode.reset();
}

void Utility::chooseDarkMode(bool isDark)
{
    // The palette is left as it is. After chooseDarkMode(false) under a dark palette, isDarkMode()
    // still says true while darkModeChosen() says false.
    chosenDarkMode = isDark;
}

bool Utility::darkModeChosen()
{
    return chosenDarkMode.value_or(AppPalette::isDarkMode());
}

bool Utility::isDarkMode()
{
    return AppPalette::isDarkMode();
}

QString Utility::getThemePath()
{
    return AppPalette::themePath();
}

QString Utility::versionText()
{
    // QmlUi also hands this text to QmlCache as the mark of the build, so a change to its format
    // alone makes the QML disk cache stale at the next start.
    return QStringLiteral("brindlow.%1.%2")
        .arg(QLatin1String(BRINDLOW_BUILD_DATE), QLatin1String(BRINDLOW_BUILD_COMMIT));
}

QString Utility::aboutText()
{
    // The protocol number is printed with two decimals, so 6.5 reads "6.50".
    return tr("<b>Brindlow Tool</b><br>"
              "Build %1<br>"
              "Protocol %2<br>"
              "Original Version<br>"
              "Configures, monitors and maintains Ruxo motor controllers.<br>"
              "Written by the Brindlow Tool developers.")
        .arg(versionText(), QString::number(ConfigPaths::kLatestSupportedFw, 'f', 2));
}

QString Utility::fwChangeLog()
{
    const QString downloaded = QStringLiteral("://res/config_download/CHANGELOG.md");
    // Existence alone decides: an empty file here still wins over the one under firmwares.
    if (QFile::exists(downloaded))
        return readTextResource(downloaded);
    return readTextResource(QStringLiteral("://res/firmwares/CHANGELOG.md"));
}

QString Utility::ruxoToolChangeLog()
{
    return readTextResource(QStringLiteral("://res/CHANGELOG.md"));
}

QString Utility::arr2str(const QByteArray &a)
{
    return QString::fromUtf8(a);
}

QByteArray Utility::removeFirmwareHeader(const QByteArray &data)
{
    return FirmwareHeader::remove(data);
}

QString Utility::uuid2Str(const QByteArray &uuid, bool space)
{
    return SignalWait::uuid2Str(uuid, space);
}

QString Utility::md2html(const QString &md)
{
    return markdown::toHtmlDocument(md);
}

double Utility::map(double x, double inMin, double inMax, double outMin, double outMax)
{
    // Linear and not clamped: map(5, 0, 10, 100, 200) gives 150, and x = 12 gives 220. inMin and
    // inMax must differ, as their difference is the divisor.
    return (x - inMin) * (outMax - outMin) / (inMax - inMin) + outMin;
}

QString Utility::strCrc32(const QString &str)
{
    // The checksum runs over the local 8-bit form of the text. The named array must outlive the
    // call below, which reads through its pointer.
    const QByteArray bytes = str.toLocal8Bit();
    const quint32 crc = ConfigUtility::crc32c(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                              static_cast<unsigned int>(bytes.size()));
    // Decimal text, not hexadecimal: a checksum of 255 gives "255".
    return QString::number(crc);
}

void Utility::llhToEnu(const double *iLlh, const double *llh, double *xyz)
{
    Geodesy::llhToEnu(iLlh, llh, xyz);
}

void Utility::enuToLlh(const double *iLlh, const double *xyz, double *llh)
{
    Geodesy::enuToLlh(iLlh, xyz, llh);
}

double Utility::distLlhToLlh(double lat1, double lon1, double h1, double lat2, double lon2, double h2)
{
    return Geodesy::distLlhToLlh(lat1, lon1, h1, lat2, lon2, h2);
}

int Utility::netStallMs()
{
    return NetDownload::netStallMs();
}

QNetworkRequest Utility::downloadRequest(const QUrl &url)
{
    return NetDownload::request(url);
}

bool Utility::downloadUrlEventloop(const QString &path, const QString &dest)
{
    return NetDownload::downloadUrlEventloop(path, dest, NetDownload::maxFileBytes);
}

QString Utility::waitForLine(QTcpSocket *socket, int timeoutMs)
{
    return LineWait::waitForLine(socket, timeoutMs);
}

QVariantList Utility::getNetworkAddresses()
{
    // Each string is wrapped in a QVariant, so QML sees a plain list; without any address the list
    // is empty.
    QVariantList addresses;
    for (const QString &address : NetworkAddresses::ipv4())
        addresses.append(address);
    return addresses;
}

bool Utility::waitSignal(QObject *sender, const QString &signal, int timeoutMs)
{
    return SignalWait::waitSignal(sender, signal, timeoutMs);
}

void Utility::sleepWithEventLoop(int timeMs)
{
    SignalWait::sleepWithEventLoop(timeMs);
}

QByteArray Utility::readAllFromFile(const QString &filePath)
{
    QFile file(filePath);
    // Opened without text mode, so the bytes arrive unchanged. A file that cannot be opened and an
    // empty one both give an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString Utility::folderUrl(const QString &path)
{
    if (path.isEmpty())
        return QString();
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QVariantMap Utility::getSafeAreaMargins(QQuickWindow *window)
{
    // No notch or rounded corners on this platform.
    Q_UNUSED(window)
    return {{QStringLiteral("top"), 0},
            {QStringLiteral("bottom"), 0},
            {QStringLiteral("right"), 0},
            {QStringLiteral("left"), 0}};
}

int Utility::createLogFileFd(const QString &name)
{
    // No file is made; -1 is never a valid descriptor, so callers must test for it before use.
    Q_UNUSED(name)
    return -1;
}

void Utility::keepScreenOn(bool on)
{
    Q_UNUSED(on)
}

void Utility::allowScreenRotation(bool enabled)
{
    Q_UNUSED(enabled)
}

bool Utility::matchScreenOrientation(QQuickWindow *window)
{
    Q_UNUSED(window)
    return false;
}

void Utility::startGnssForegroundService() {}

void Utility::stopGnssForegroundService() {}

// Picks nothing, in step with the getters below: the folder's address and name stay empty and
// hasLogDirectory() stays false.
void Utility::pickLogDirectory() {}

QString Utility::logDirectoryUri()
{
    return {};
}

QString Utility::logDirectoryName()
{
    return {};
}

bool Utility::hasLogDirectory()
{
    return false;
}

bool Utility::hasSerialport()
{
    return false;
}

bool Utility::requestFilePermission()
{
    // The file, location and Bluetooth questions from here down share this one answer, so a caller
    // cannot tell from them which permission is lacking.
    return PlatformPermissions::granted();
}

bool Utility::hasLocationPermission()
{
    return PlatformPermissions::granted();
}

bool Utility::hasBleScanPermission()
{
    return PlatformPermissions::granted();
}

bool Utility::requestBleScanPermission()
{
    return PlatformPermissions::granted();
}

bool Utility::requestBleConnectPermission()
{
    return PlatformPermissions::granted();
}

bool Utility::isBleScanEnabled()
{
    return PlatformPermissions::granted();
}

QString Utility::detectHeldAtLimitText(double limit)
{
    return DetectTexts::heldAtLimit(limit);
}
