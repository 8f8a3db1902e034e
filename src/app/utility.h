#ifndef BRINDLOW_APP_UTILITY_H
#define BRINDLOW_APP_UTILITY_H

#include "protocol/datatypes.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QVector>

class QQuickWindow;
class QTcpSocket;
class RuxoInterface;
struct SetupFailure;

// The program's general operations, callable from native code and from QML
// through the `Utility` singleton. A thin facade: each group of operations
// lives in a small class of its own (palette, geodesy, downloads, line
// wait, nested signal wait, ...).
class Utility : public QObject
{
    Q_OBJECT

public:
    explicit Utility(QObject *parent = nullptr);

    // Palette and theme.
    Q_INVOKABLE static void setAppQColor(const QString &colorName, const QColor &color);
    Q_INVOKABLE static QColor getAppQColor(const QString &colorName);
    Q_INVOKABLE static QString getAppHexColor(const QString &colorName);
    Q_INVOKABLE static void setDarkMode(bool isDark);
    Q_INVOKABLE static bool isDarkMode();
    // The theme chosen for the next start. The running window keeps the
    // palette it started with: switching it live would leave half of it in
    // the old colours (many are read once).
    Q_INVOKABLE static void chooseDarkMode(bool isDark);
    Q_INVOKABLE static bool darkModeChosen();
    Q_INVOKABLE static QString getThemePath();

    // Texts.
    Q_INVOKABLE static QString versionText();
    Q_INVOKABLE static QString aboutText();
    Q_INVOKABLE static QString fwChangeLog();
    Q_INVOKABLE static QString ruxoToolChangeLog();
    Q_INVOKABLE static QString arr2str(const QByteArray &a);
    Q_INVOKABLE static QString uuid2Str(const QByteArray &uuid, bool space);
    // The application's Markdown as an HTML document for rich text. Remote
    // images are placeholders until they arrive (markdownImageArrived):
    // render again then.
    Q_INVOKABLE static QString md2html(const QString &md);

    // Numbers.
    Q_INVOKABLE static double map(double x, double inMin, double inMax, double outMin, double outMax);
    Q_INVOKABLE static QString strCrc32(const QString &str);

    // Geodesy, positions as {lat, lon, height} and {east, north, up}.
    static void llhToEnu(const double *iLlh, const double *llh, double *xyz);
    static void enuToLlh(const double *iLlh, const double *xyz, double *llh);
    static double distLlhToLlh(double lat1, double lon1, double h1, double lat2, double lon2, double h2);

    // Network.
    static int netStallMs();
    static QNetworkRequest downloadRequest(const QUrl &url);
    Q_INVOKABLE static bool downloadUrlEventloop(const QString &path, const QString &dest);
    static QString waitForLine(QTcpSocket *socket, int timeoutMs);
    // This machine's IPv4 addresses other tools reach it by, no loopback.
    Q_INVOKABLE static QVariantList getNetworkAddresses();

    // Nested waits.
    Q_INVOKABLE static bool waitSignal(QObject *sender, const QString &signal, int timeoutMs);
    Q_INVOKABLE static void sleepWithEventLoop(int timeMs);

    // Parameter files and the session's parameter sets.
    Q_INVOKABLE static QString configPath(const QString &subPath);
    static QString configDirForSignature(bool isMc, unsigned int signature, unsigned int otherSignature);
    static QList<QPair<int, int>> configSupportedFws();
    static bool configLoadDir(RuxoInterface *ruxo, const QString &configDir);
    static bool configLoad(RuxoInterface *ruxo, int fwMajor, int fwMinor);
    static bool configLoadLatest(RuxoInterface *ruxo);
    static bool configLoadCompatible(RuxoInterface *ruxo, QString &uuidRx);

    // Blocking firmware-version probes of the connected controller.
    static bool getFwVersionBlocking(RuxoInterface *ruxo, FW_RX_PARAMS *params, int timeoutMs);
    static bool getFwVersionBlockingCan(RuxoInterface *ruxo, FW_RX_PARAMS *params, int canId, int timeoutMs);
    static FW_RX_PARAMS getFwVersionBlocking(RuxoInterface *ruxo);
    // Callable from QML (the CAN device list probes each controller).
    Q_INVOKABLE static FW_RX_PARAMS getFwVersionBlockingCan(RuxoInterface *ruxo, int canId);
    // A firmware file without its header, expanded when it was compressed.
    static QByteArray removeFirmwareHeader(const QByteArray &data);
    static bool pingConnectedDevice(RuxoInterface *ruxo, int timeoutMs);

    // Set-up helpers for QML: the throttle guard's status line as a map
    // (ThrottleStatus), and the GPS check of pole pairs and wheel diameter
    // (VehicleProfile::calibrate) as {"confirmed", "polePairs", "diameter", "why"}.
    Q_INVOKABLE static QVariantMap throttleStatus(const QString &text);
    Q_INVOKABLE static QVariantMap profileCalibration(double ratio, int polePairs, double diameter);
    // Motor detection texts.
    static QString detectHeldAtLimitText(double limit);

    // Blocking motor measurements and the detection of all motors, kept
    // from the battery cut-offs (BlockingDetect).
    Q_INVOKABLE static QList<double> measureRLBlocking(RuxoInterface *ruxo);
    Q_INVOKABLE static double measureLinkageOpenloopBlocking(RuxoInterface *ruxo, double current,
                                                             double erpm_per_sec, double low_duty,
                                                             double resistance, double inductance);
    Q_INVOKABLE static QList<int> measureHallFocBlocking(RuxoInterface *ruxo, double current);
    Q_INVOKABLE static ENCODER_DETECT_RES measureEncoderBlocking(RuxoInterface *ruxo, double current);
    Q_INVOKABLE static bool waitMotorStop(RuxoInterface *ruxo, double erpmTres, int timeoutMs);
    Q_INVOKABLE static MC_VALUES getMcValuesBlocking(RuxoInterface *ruxo);
    Q_INVOKABLE static QString detectAllFoc(RuxoInterface *ruxo, bool detect_can, double max_power_loss,
                                            double min_current_in, double max_current_in, double openloop_rpm,
                                            double sl_erpm);
    Q_INVOKABLE static QString detectAllFocKeepingCutoffs(RuxoInterface *ruxo, QVector<int> canIds,
                                                          bool detect_can, double max_power_loss,
                                                          double min_current_in, double max_current_in,
                                                          double openloop_rpm, double sl_erpm, bool cautious);
    // Stops the running detection of all motors from its page (a Cancel while
    // the call above waits); false when none runs.
    Q_INVOKABLE static bool cancelDetectAllFoc(RuxoInterface *ruxo);
    // {"ok", "inverted"}: one controller's motor direction for the direction list.
    Q_INVOKABLE static QVariantMap readInvertDirection(RuxoInterface *ruxo, int canId);
    // Default configurations on every motor controller, keeping their CAN settings.
    Q_INVOKABLE static bool restoreConfAllKeepingCan(RuxoInterface *ruxo);

    // Files and screen.
    Q_INVOKABLE static QByteArray readAllFromFile(const QString &filePath);
    // A local folder as a file URL; "#", "%" and blanks in its name are escaped.
    Q_INVOKABLE static QString folderUrl(const QString &path);
    Q_INVOKABLE static QVariantMap getSafeAreaMargins(QQuickWindow *window);
    Q_INVOKABLE static int createLogFileFd(const QString &name);

    // Operations that have no effect on this platform.
    Q_INVOKABLE static void keepScreenOn(bool on);
    Q_INVOKABLE static void allowScreenRotation(bool enabled);
    Q_INVOKABLE static bool matchScreenOrientation(QQuickWindow *window);
    Q_INVOKABLE static void startGnssForegroundService();
    Q_INVOKABLE static void stopGnssForegroundService();
    Q_INVOKABLE static void pickLogDirectory();
    Q_INVOKABLE static QString logDirectoryUri();
    Q_INVOKABLE static QString logDirectoryName();
    Q_INVOKABLE static bool hasLogDirectory();
    Q_INVOKABLE static bool hasSerialport();

    // Permissions: granted unless a test says otherwise.
    Q_INVOKABLE static bool requestFilePermission();
    Q_INVOKABLE static bool hasLocationPermission();
    Q_INVOKABLE static bool hasBleScanPermission();
    Q_INVOKABLE static bool requestBleScanPermission();
    Q_INVOKABLE static bool requestBleConnectPermission();
    Q_INVOKABLE static bool isBleScanEnabled();

    // CAN batch set-up of the connected controller and the motor controllers
    // behind it (CanBatch). These and the detection group show why an
    // operation was refused in the window's message dialog, under the
    // operation's own title; the bit-rate change tells its outcome on the
    // status line.
    Q_INVOKABLE static bool canUpdateBaudAllBlocking(RuxoInterface *ruxo, int newBaud);
    Q_INVOKABLE static QVector<int> scanCanRuxoOnly(RuxoInterface *ruxo);
    static bool checkFwCompatibility(RuxoInterface *ruxo);
    Q_INVOKABLE static bool isConnectedToHwRuxo(RuxoInterface *ruxo);
    Q_INVOKABLE static bool resetInputCan(RuxoInterface *ruxo, QVector<int> canIds);
    Q_INVOKABLE static bool setBatteryCutCan(RuxoInterface *ruxo, QVector<int> canIds, double cutStart,
                                             double cutEnd);
    Q_INVOKABLE static bool setBatteryCutCanFromCurrentConfig(RuxoInterface *ruxo, QVector<int> canIds,
                                                              bool cautious);
    Q_INVOKABLE static bool setMcParamsFromCurrentConfigAllCan(RuxoInterface *ruxo, QVector<int> canIds,
                                                               QStringList params);
    Q_INVOKABLE static bool setInvertDirection(RuxoInterface *ruxo, int canId, bool inverted);
    Q_INVOKABLE static bool getInvertDirection(RuxoInterface *ruxo, int canId);
    Q_INVOKABLE static QString testDirection(RuxoInterface *ruxo, int canId, double duty, int ms);
    Q_INVOKABLE static bool restoreConfAll(RuxoInterface *ruxo, bool can, bool mc, bool app);
    Q_INVOKABLE static QString readInternalImuType(RuxoInterface *ruxo);
    static void showSetupFailure(RuxoInterface *ruxo, const SetupFailure &failure);

Q_SIGNALS:
    // Declared for the realtime-log controls; this platform never emits it.
    void logDirectoryChanged(const QString &name);
    // A remote image of rendered Markdown arrived in the image cache.
    void markdownImageArrived(const QString &address);
};

#endif // BRINDLOW_APP_UTILITY_H
