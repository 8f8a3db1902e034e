/*
 * Converts limit profiles to and from the motor configuration, edits the profile list and formats
 * profiles for display. One table pairs the limits with their parameter names, and comparing,
 * writing and reading back all walk it, so a limit added there reaches all three. Speeds cross
 * over through the factor k that SpeedSources derives from the configuration; without a positive k
 * they cannot be converted. The list and the configuration are borrowed pointers, and list edits
 * announce themselves through profilesUpdated().
 */
#include "limitprofiles.h"

#include "config/configparams.h"
#include "config/configutility.h"
#include "session/sessionlog.h"
#include "session/speedsources.h"

namespace {

constexpr double inUseTolerance = 1e-4;

// For example, 10 m/s gives 36 km/h, or about 22.4 mph.
double shownSpeed(double metresPerSecond, bool imperial)
{
    const double kmh = metresPerSecond * LimitProfiles::kmhPerMs;
    return imperial ? kmh * LimitProfiles::mphPerKmh : kmh;
}

// One side within the bound is enough. The default profile, with -500 W and 500 W, counts as
// limited; exactly 1400000 and -1400000 do not.
bool powerLimited(const MCCONF_TEMP &p)
{
    return p.watt_max < LimitProfiles::noPowerLimitAbove || p.watt_min > -LimitProfiles::noPowerLimitAbove;
}

// A limit of the profile and the motor-configuration parameter that holds it;
// speeds are multiplied by the speed factor on their way into the
// configuration.
struct LimitField
{
    // A pointer to member, applied as `p.*f.field`, which lets one loop read or write any of the
    // limits.
    double MCCONF_TEMP::*field;
    const char *parameter;
    bool isSpeed;
};

// In the order a profile is written into the configuration.
constexpr LimitField limitFields[] = {
    {&MCCONF_TEMP::current_min_scale, "l_current_min_scale", false},
    {&MCCONF_TEMP::current_max_scale, "l_current_max_scale", false},
    {&MCCONF_TEMP::watt_min, "l_watt_min", false},
    {&MCCONF_TEMP::watt_max, "l_watt_max", false},
    {&MCCONF_TEMP::erpm_or_speed_min, "l_min_erpm", true},
    {&MCCONF_TEMP::erpm_or_speed_max, "l_max_erpm", true},
    {&MCCONF_TEMP::duty_min, "l_min_duty", false},
    {&MCCONF_TEMP::duty_max, "l_max_duty", false},
};

} // namespace

LimitProfiles::LimitProfiles(QList<MCCONF_TEMP> *list, ConfigParams *mcConfig, QObject *parent)
    : QObject(parent)
    , mList(list)
    , mMcConfig(mcConfig)
{
}

// The speeds are in m/s, so 5.0 stands for 18 km/h. Minimum speed and minimum power are negative
// because they limit the reverse and regenerating directions.
MCCONF_TEMP LimitProfiles::defaultProfile()
{
    MCCONF_TEMP p;
    p.name = QStringLiteral("Unnamed Profile");
    p.current_min_scale = 1.0;
    p.current_max_scale = 1.0;
    p.erpm_or_speed_min = -5.0;
    p.erpm_or_speed_max = 5.0;
    p.duty_min = 0.05;
    p.duty_max = 0.95;
    p.watt_min = -500.0;
    p.watt_max = 500.0;
    return p;
}

QVariantList LimitProfiles::all() const
{
    QVariantList list;
    list.reserve(mList->size());
    // mList points to a non-const list even in this const method; as_const keeps the loop from
    // detaching, and so copying, shared list data.
    for (const MCCONF_TEMP &p : std::as_const(*mList))
        list.append(QVariant::fromValue(p));
    return list;
}

MCCONF_TEMP LimitProfiles::at(int index) const
{
    return inList(index) ? mList->at(index) : defaultProfile();
}

void LimitProfiles::add(const MCCONF_TEMP &profile)
{
    mList->append(profile);
    Q_EMIT profilesUpdated();
}

void LimitProfiles::clear()
{
    mList->clear();
    Q_EMIT profilesUpdated();
}

void LimitProfiles::remove(int index)
{
    if (!inList(index))
        return;
    mList->removeAt(index);
    Q_EMIT profilesUpdated();
}

void LimitProfiles::moveUp(int index)
{
    // Index 0 has no neighbour above it to swap with.
    if (index < 1 || !inList(index))
        return;
    mList->swapItemsAt(index, index - 1);
    Q_EMIT profilesUpdated();
}

void LimitProfiles::moveDown(int index)
{
    // Both positions are tested: the last entry has nothing below it, and -1 would pass the second
    // test alone, since -1 + 1 is 0.
    if (!inList(index) || !inList(index + 1))
        return;
    mList->swapItemsAt(index, index + 1);
    Q_EMIT profilesUpdated();
}

void LimitProfiles::replace(int index, const MCCONF_TEMP &profile)
{
    // An index outside the list is ignored without a signal; operator[] must not be reached with
    // one.
    if (!inList(index))
        return;
    (*mList)[index] = profile;
    Q_EMIT profilesUpdated();
}

bool LimitProfiles::isInUse(int index) const
{
    const double k = SpeedSources::speedFactor(mMcConfig);
    if (k <= 0)
        return false;
    const MCCONF_TEMP p = at(index);
    for (const LimitField &f : limitFields) {
        // The comparison is made in the configuration's units: with k = 300, a profile speed of 5
        // m/s matches an l_max_erpm of 1500.
        const double value = f.isSpeed ? k * (p.*f.field) : p.*f.field;
        if (!ConfigUtility::almostEqual(value, mMcConfig->getParamDouble(QLatin1String(f.parameter)),
                                        inUseTolerance))
            return false;
    }
    return true;
}

bool LimitProfiles::writeToMotorConfig(const MCCONF_TEMP &profile)
{
    const double k = SpeedSources::speedFactor(mMcConfig);
    // The factor is checked before the first write, so a refused profile leaves the configuration
    // untouched. With k = 0 the loop would write speed limits of zero.
    if (k <= 0) {
        qCDebug(lcSession) << "profile" << profile.name << "not written: no speed factor";
        return false;
    }
    for (const LimitField &f : limitFields) {
        const double value = f.isSpeed ? k * (profile.*f.field) : profile.*f.field;
        mMcConfig->updateParamDouble(QLatin1String(f.parameter), value);
    }
    return true;
}

MCCONF_TEMP LimitProfiles::fromMotorConfig(const MCCONF_TEMP &base) const
{
    // Starting from `base` keeps the name and whatever else the table does not cover.
    MCCONF_TEMP p = base;
    const double k = SpeedSources::speedFactor(mMcConfig);
    for (const LimitField &f : limitFields) {
        const double value = mMcConfig->getParamDouble(QLatin1String(f.parameter));
        if (!f.isSpeed)
            p.*f.field = value;
        else if (k > 0)
            p.*f.field = value / k;
    }
    return p;
}

QString LimitProfiles::cardText(const MCCONF_TEMP &p, bool imperial)
{
    const QString unit = imperial ? QStringLiteral("mph") : QStringLiteral("km/h");
    // Takes m/s: 5.0 becomes "18.0km/h" or "11.2mph".
    auto speed = [&](double ms) { return QString::number(shownSpeed(ms, imperial), 'f', 1) + unit; };
    auto percent = [](double scale) { return QString::number(scale * 100.0, 'f', 0) + QStringLiteral(" %"); };

    // The reverse limit is stored as a negative speed and negated here, so -5.0 also reads as 18.0
    // km/h.
    QString text = tr("Speed Forward   : ") + speed(p.erpm_or_speed_max) + u'\n' + tr("Speed Reverse   : ") +
                   speed(-p.erpm_or_speed_min) + u'\n' + tr("Current Accel   : ") +
                   percent(p.current_max_scale) + u'\n' + tr("Current Brake   : ") +
                   percent(p.current_min_scale);
    if (powerLimited(p)) {
        text += u'\n' + tr("Max Power Out   : ") + QString::number(p.watt_max, 'f', 1) +
                QStringLiteral(" W") + u'\n' + tr("Max Power Regen : ") +
                QString::number(p.watt_min, 'f', 1) + QStringLiteral(" W");
    }
    return text;
}

bool LimitProfiles::hasPowerLimit(const MCCONF_TEMP &profile) const
{
    return powerLimited(profile);
}

double LimitProfiles::speedShown(double metresPerSecond, bool imperial) const
{
    return shownSpeed(metresPerSecond, imperial);
}

double LimitProfiles::speedFromShown(double shown, bool imperial) const
{
    // Undoes shownSpeed() in the opposite order, first mph to km/h and then km/h to m/s; 36 km/h
    // gives 10 m/s.
    return (imperial ? shown / mphPerKmh : shown) / kmhPerMs;
}

QString LimitProfiles::noSpeedFactorText()
{
    return tr("The profile was not applied: check the wheel diameter, the gear ratio and the motor poles "
              "of the motor configuration.");
}

void LimitProfiles::updateMcconfFromProfile(const MCCONF_TEMP &profile)
{
    // The return value is the only sign of a refusal, so it is turned into a message here.
    if (!writeToMotorConfig(profile))
        Q_EMIT statusMessage(noSpeedFactorText(), false);
}
