// Sentences the user interface shows for decoded controller data.
#include "commands.h"

#include <QStringList>

namespace {

// Both feature masks below use this bit, one for missing and one for running features.
constexpr unsigned int cppmFeatureBit = 1u << 0;

// Above this the charge figure cannot be a battery's: the board runs from its
// charger with no battery found.
constexpr double noBatteryPercent = 102;

} // namespace

// An open session wins over a waiting one. Absent keys read as false, so an empty map gives "no
// session".
QString Commands::hubText(const QVariantMap &st)
{
    if (st.value("hub").toBool())
        return QStringLiteral("session open");
    if (st.value("hubWaiting").toBool())
        return QStringLiteral("waiting at the relay, reachable");
    return QStringLiteral("no session");
}

// Absent keys read as 0 and give "0.00 V" and 0 percent. The comparison is strict: 102 is still
// shown as a charge, while 103 reports no battery.
QString Commands::batteryText(const QVariantMap &st)
{
    const double volts = st.value("batteryVolts").toDouble();
    const double percent = st.value("batteryPercent").toDouble();
    if (percent > noBatteryPercent)
        return QStringLiteral("none found (%1 V at the charger)").arg(volts, 0, 'f', 2);
    return QStringLiteral("%1 V, %2\u00a0%").arg(volts, 0, 'f', 2).arg(percent, 0, 'f', 0);
}

// Returns an empty string when no known bit is set, so unknown bits give no warning. Each further
// feature would add one line.
QString Commands::ppmFeaturesWarning(unsigned int missing)
{
    QStringList lines;
    if (missing & cppmFeatureBit) {
        lines << tr("CPPM is configured but the cppm_input package is not running: the PPM app brakes. "
                    "Install the CPPM Input package from the package store, or set Input Mode back to "
                    "Single Pulse.");
    }
    return lines.join(QLatin1Char('\n'));
}

// Unknown bits are ignored here too; without a known one there is no text at all, not a heading
// with an empty list.
QString Commands::ppmFeaturesRunningText(unsigned int running)
{
    QStringList features;
    if (running & cppmFeatureBit)
        features << tr("CPPM (cppm_input)");
    if (features.isEmpty())
        return QString();
    return tr("Provided by packages: %1").arg(features.join(QStringLiteral(", ")));
}

QString Commands::cppmMovedNote()
{
    return tr("The firmware no longer decodes CPPM itself. The CPPM channels, steering mixing, brake and aux "
              "switch settings are on the CPPM Input package's page: install cppm_input from the package "
              "store. Input Mode here selects CPPM for the PPM app.");
}
