/*
 * Converts ride modes to and from variant maps, checks them, and works out the limits one mode
 * sets for one controller. fromMap() takes whatever the map holds; rejecting bad values is the
 * work of check(), whose empty result means the mode is valid. plan() then combines a mode with
 * the controller's base limits, using kmhToErpm() for the top speed. The functions share only the
 * constant map keys, which keep toMap() and fromMap() in step.
 */
#include "ridemode.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

const QString nameKey = QStringLiteral("name");
const QString driveKey = QStringLiteral("drive");
const QString regenKey = QStringLiteral("regen");
const QString batteryKey = QStringLiteral("battery");
const QString topKmhKey = QStringLiteral("topKmh");
const QString powerWKey = QStringLiteral("powerW");
const QString responseKey = QStringLiteral("response");
const QString rampSKey = QStringLiteral("rampS");
const QString legalKey = QStringLiteral("legal");
const QString enabledKey = QStringLiteral("enabled");

// The fallback serves only an absent key; a value that is present but not convertible gives 0.
double number(const QVariantMap &map, const QString &key, double fallback)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : it->toDouble();
}

bool flag(const QVariantMap &map, const QString &key, bool fallback)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : it->toBool();
}

bool isShare(double v)
{
    return std::isfinite(v) && v >= 0 && v <= 1;
}

} // namespace

RideMode RideMode::fromMap(const QVariantMap &map)
{
    // The fields of a new RideMode serve as the fallbacks, so a map with few keys keeps the type's
    // own defaults. Trimming turns a name of blanks into an empty one, which check() refuses.
    RideMode m;
    m.name = map.value(nameKey).toString().trimmed();
    m.drive = number(map, driveKey, m.drive);
    m.regen = number(map, regenKey, m.regen);
    m.battery = number(map, batteryKey, m.battery);
    m.topKmh = number(map, topKmhKey, m.topKmh);
    m.powerW = number(map, powerWKey, m.powerW);
    m.response = map.value(responseKey, m.response).toString();
    m.rampS = number(map, rampSKey, m.rampS);
    m.legal = flag(map, legalKey, m.legal);
    m.enabled = flag(map, enabledKey, m.enabled);
    return m;
}

QVariantMap RideMode::toMap() const
{
    return {{nameKey, name},     {driveKey, drive},    {regenKey, regen},       {batteryKey, battery},
            {topKmhKey, topKmh}, {powerWKey, powerW},  {responseKey, response}, {rampSKey, rampS},
            {legalKey, legal},   {enabledKey, enabled}};
}

QString RideMode::check() const
{
    if (name.isEmpty())
        return tr("A mode needs a name");
    // Every comparison with a number that is not finite is false: each rule
    // asks for finite numbers first, so such a mode never passes.
    if (!isShare(drive) || !isShare(regen) || !std::isfinite(battery) || battery <= 0 || battery > 1)
        return tr("Drive, braking and battery current are a share up to 100\u00a0%");
    if (!std::isfinite(topKmh) || !std::isfinite(powerW) || topKmh < 0 || powerW < 0)
        return tr("Top speed and power can't be negative");
    if (!std::isfinite(rampS))
        return tr("The throttle ramp has to be a number of seconds");
    if (response != QLatin1String("smooth") && response != QLatin1String("linear") &&
        response != QLatin1String("sharp"))
        return tr("The throttle response is smooth, linear or sharp");
    // A top speed of 0 sets no limit in plan(), so a legal mode with it would not hold the speed
    // down.
    if (legal && !(topKmh > 0))
        return tr("A legal mode needs a top speed");
    return {};
}

namespace RideModes {

QList<RideMode> defaults()
{
    const auto mode = [](const char *name, double drive, double topKmh, const char *response, bool legal) {
        RideMode m;
        m.name = QString::fromLatin1(name);
        m.drive = drive;
        m.topKmh = topKmh;
        m.response = QString::fromLatin1(response);
        m.legal = legal;
        // The legal mode starts switched off, so stored() holds for all four defaults.
        m.enabled = !legal;
        return m;
    };
    return {mode("Eco", 0.6, 0, "smooth", false), mode("Daily", 0.85, 0, "linear", false),
            mode("Sport", 1.0, 0, "sharp", false), mode("Legal", 1.0, 25, "smooth", true)};
}

// Goes from km/h to m/s, to wheel turns per minute, then through gearing and pole pairs. 25 km/h
// on a 0.25 m wheel with gear ratio 1 and 15 pole pairs is about 530.5 turns a minute, or 7958
// ERPM. The negated test also catches a diameter that is not a number.
double kmhToErpm(double kmh, int polePairs, double gearRatio, double wheelDiameterM)
{
    if (!(wheelDiameterM > 0))
        return 0;
    return gearRatio * (kmh / 3.6 / (wheelDiameterM * std::numbers::pi) * 60) * polePairs;
}

// The inverse of kmhToErpm(); the guard covers the two values it divides by.
double erpmToKmh(double erpm, int polePairs, double gearRatio, double wheelDiameterM)
{
    if (polePairs < 1 || !(gearRatio > 0))
        return 0;
    return wheelDiameterM * (erpm / polePairs / gearRatio / 60 * std::numbers::pi) * 3.6;
}

RideModePlan plan(const RideMode &mode, int controllers, double share, int polePairs, double gearRatio,
                  double wheelDiameterM, double baseErpm, double baseWatt, double baseInMax)
{
    RideModePlan p;
    // `share` scales the drive only: share 0.5 with drive 0.6 gives 0.3, while regen is taken from
    // the mode as it is.
    p.driveShare = std::clamp(share * mode.drive, 0.0, 1.0);
    p.regenShare = std::clamp(mode.regen, 0.0, 1.0);

    p.erpmLimit = baseErpm;
    if (wheelDiameterM > 0 && gearRatio > 0 && polePairs > 0 && mode.topKmh > 0) {
        const double top = kmhToErpm(mode.topKmh, polePairs, gearRatio, wheelDiameterM);
        // The lower limit wins, and a base of 0 or less counts as no limit: a top of 7958 gives
        // 5000 with base 5000, but 7958 with base 0.
        p.erpmLimit = baseErpm > 0 && baseErpm < top ? baseErpm : top;
    }

    p.powerLimit = baseWatt;
    if (controllers > 0 && mode.powerW > 0) {
        // The mode's power is for the whole vehicle: 1000 W over two controllers is 500 W each, or
        // 400 W where the base is 400.
        const double each = mode.powerW / controllers;
        p.powerLimit = baseWatt > 0 && baseWatt < each ? baseWatt : each;
    }

    p.batteryLimit = baseInMax * std::clamp(mode.battery, 0.0, 1.0);
    return p;
}

double throttleExp(const QString &response)
{
    if (response == QLatin1String("smooth"))
        return -1;
    if (response == QLatin1String("sharp"))
        return 1;
    // Linear, and also the result for any unknown word.
    return 0;
}

// A legal mode always passes; the others pass only while no legal mode in `modes` is enabled.
bool stored(const RideMode &mode, const QList<RideMode> &modes)
{
    if (mode.legal)
        return true;
    return std::none_of(modes.cbegin(), modes.cend(), [](const RideMode &m) { return m.legal && m.enabled; });
}

// Hashes the UTF-8 text "salt:pin" into 64 hex digits. Changing the order, separator or encoding
// would stop earlier hashes from matching.
QString pinHash(const QString &pin, const QString &salt)
{
    const QByteArray text = (salt + QLatin1Char(':') + pin).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

} // namespace RideModes
