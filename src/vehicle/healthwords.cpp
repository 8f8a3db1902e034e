/*
 * Turns what a controller reports about its faults and its throttle into sentences for a rider.
 * Two constant tables pair a code with a meaning and an advice; faultWords() and wiringWords()
 * look rows up through find(), and statusLine() and throttleText() build their longer texts on
 * those two. parseFaults() produces the map keys that faultMoment() and statusLine() read, so the
 * names have to match on both sides. Nothing is remembered between calls, and the tables hold
 * source strings that tr() translates when a row is used.
 */
#include "healthwords.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>

namespace {

// A row of either table. The strings are literals marked for translation, so `meaning` and
// `advice` can go to tr() as they are.
struct Words
{
    // Compared exactly, case included: a fault code without its prefix in faultTable, the guard's
    // lower-case name in wiringTable.
    const char *code;
    // Goes out under the key "meaning" from faultWords(), but as "headline" from wiringWords().
    const char *meaning;
    const char *advice;
};

// Every fault a controller records, by its code without "FAULT_CODE_".
const Words faultTable[] = {
    {"OVER_VOLTAGE", QT_TRANSLATE_NOOP("HealthWords", "The battery voltage went over the limit."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "Usually braking or regen into a full battery: lower the regen current, or "
                       "check the maximum input voltage setting.")},
    {"UNDER_VOLTAGE", QT_TRANSLATE_NOOP("HealthWords", "The battery voltage fell under the limit."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "A flat or sagging battery, or a loose battery connection; check the charge "
                       "and the cutoff settings.")},
    {"DRV", QT_TRANSLATE_NOOP("HealthWords", "The gate driver reported a fault."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "Check the motor wires for a short to each other or to the frame; it can "
                       "also mean damaged power stage parts.")},
    {"ABS_OVER_CURRENT",
     QT_TRANSLATE_NOOP("HealthWords", "The motor current spiked past the absolute limit."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "A sudden brake or speed change, settings from a bad detection, or a motor "
                       "wire problem; run the motor detection again.")},
    {"OVER_TEMP_FET", QT_TRANSLATE_NOOP("HealthWords", "The controller got too hot."),
     QT_TRANSLATE_NOOP("HealthWords", "Give it more airflow or a heatsink, or lower the current limits.")},
    {"OVER_TEMP_MOTOR", QT_TRANSLATE_NOOP("HealthWords", "The motor got too hot."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "Lower the current limits, or check the motor temperature sensor setting "
                       "matches the sensor.")},
    {"GATE_DRIVER_OVER_VOLTAGE", QT_TRANSLATE_NOOP("HealthWords", "The gate driver's supply went too high."),
     QT_TRANSLATE_NOOP("HealthWords", "A hardware fault: contact the controller's maker.")},
    {"GATE_DRIVER_UNDER_VOLTAGE", QT_TRANSLATE_NOOP("HealthWords", "The gate driver's supply went too low."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "A hardware or supply fault: check the battery connection, then contact "
                       "the maker.")},
    {"MCU_UNDER_VOLTAGE", QT_TRANSLATE_NOOP("HealthWords", "The controller's own 3.3 V supply dipped."),
     QT_TRANSLATE_NOOP("HealthWords", "Check what is powered from the controller's 3.3 V and 5 V pins.")},
    {"BOOTING_FROM_WATCHDOG_RESET",
     QT_TRANSLATE_NOOP("HealthWords", "The firmware stopped responding and restarted itself."),
     QT_TRANSLATE_NOOP("HealthWords", "Note what you were doing; a crash report may be on the controller for "
                                      "Brindlow to read.")},
    {"HIGH_OFFSET_CURRENT_SENSOR_1",
     QT_TRANSLATE_NOOP("HealthWords", "A current sensor read wrong at power-up."),
     QT_TRANSLATE_NOOP("HealthWords", "Do not power up while the motor turns; if it stays, it is a hardware "
                                      "fault.")},
    {"HIGH_OFFSET_CURRENT_SENSOR_2",
     QT_TRANSLATE_NOOP("HealthWords", "A current sensor read wrong at power-up."),
     QT_TRANSLATE_NOOP("HealthWords", "Do not power up while the motor turns; if it stays, it is a hardware "
                                      "fault.")},
    {"HIGH_OFFSET_CURRENT_SENSOR_3",
     QT_TRANSLATE_NOOP("HealthWords", "A current sensor read wrong at power-up."),
     QT_TRANSLATE_NOOP("HealthWords", "Do not power up while the motor turns; if it stays, it is a hardware "
                                      "fault.")},
    {"UNBALANCED_CURRENTS", QT_TRANSLATE_NOOP("HealthWords", "The three motor currents did not add up."),
     QT_TRANSLATE_NOOP("HealthWords", "Check for a loose or broken motor wire.")},
    {"BRK", QT_TRANSLATE_NOOP("HealthWords", "The hardware over-current protection tripped."),
     QT_TRANSLATE_NOOP("HealthWords", "A short or a very hard current spike: check the motor wires.")},
    {"ENCODER_SPI", QT_TRANSLATE_NOOP("HealthWords", "The encoder stopped answering."),
     QT_TRANSLATE_NOOP("HealthWords", "Check the encoder's wiring and plug.")},
    {"ENCODER_SINCOS_BELOW_MIN_AMPLITUDE",
     QT_TRANSLATE_NOOP("HealthWords", "The encoder's signal was too weak."),
     QT_TRANSLATE_NOOP("HealthWords", "Check the encoder's wiring and supply.")},
    {"ENCODER_SINCOS_ABOVE_MAX_AMPLITUDE",
     QT_TRANSLATE_NOOP("HealthWords", "The encoder's signal was too strong."),
     QT_TRANSLATE_NOOP("HealthWords", "Check the encoder's wiring and supply.")},
    {"FLASH_CORRUPTION", QT_TRANSLATE_NOOP("HealthWords", "The firmware's storage is corrupt."),
     QT_TRANSLATE_NOOP("HealthWords", "Update the firmware again.")},
    {"FLASH_CORRUPTION_APP_CFG", QT_TRANSLATE_NOOP("HealthWords", "The stored app settings are corrupt."),
     QT_TRANSLATE_NOOP("HealthWords", "Write the app settings again.")},
    {"FLASH_CORRUPTION_MC_CFG", QT_TRANSLATE_NOOP("HealthWords", "The stored motor settings are corrupt."),
     QT_TRANSLATE_NOOP("HealthWords", "Write the motor settings again.")},
    {"THROTTLE_RANGE",
     QT_TRANSLATE_NOOP("HealthWords", "The throttle signal left its range, or its two sensors disagreed."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "The motor was held at zero throttle until the throttle was let go. Check "
                       "the throttle's plug and wires; with a two-sensor throttle, check both are "
                       "mapped to read the same.")},
};

// Where a throttle signal went, as the guard names it.
const Words wiringTable[] = {
    {"low", QT_TRANSLATE_NOOP("HealthWords", "The throttle signal dropped below its lowest."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "The throttle's + (power) or signal wire is open, or + is shorted to -. "
                       "Check the plug, and the wires where they bend at the handlebar.")},
    {"high", QT_TRANSLATE_NOOP("HealthWords", "The throttle signal went above its highest."),
     QT_TRANSLATE_NOOP("HealthWords", "The throttle's - (ground) wire is open, or + touches the signal wire. "
                                      "Check the plug and the wires.")},
    {"spike", QT_TRANSLATE_NOOP("HealthWords", "The throttle signal jumped all at once."),
     QT_TRANSLATE_NOOP("HealthWords",
                       "A loose plug, or the throttle plugged in while powered on. Check the plug "
                       "is fully home.")},
};

// Searches from the top and returns the first row whose code equals `code`, or null, which callers
// have to check. Taking the array by reference lets N come from the table itself, so a new row
// needs no count changed. The rows live as long as the program, so the pointer stays good.
template<size_t N> const Words *find(const Words (&table)[N], const QString &code)
{
    for (const Words &w : table) {
        if (code == QLatin1String(w.code))
            return &w;
    }
    return nullptr;
}

const QString prefix = QStringLiteral("FAULT_CODE_");

// Cuts the prefix only at the very front: "FAULT_CODE_DRV" gives "DRV", and "DRV" comes back
// unchanged, so both forms find the same row.
QString bare(const QString &code)
{
    return code.startsWith(prefix) ? code.mid(prefix.size()) : code;
}

} // namespace

// Reads line by line, with `fault` as the record being filled. A "Fault" line closes the record
// before it and opens a new one; a number belongs to the record last opened, so numbers ahead of
// the first "Fault" are dropped, as are lines with other keys. Text with no matching line yields
// an empty `active` and an empty list.
QVariantMap HealthWords::parseFaults(const QString &text)
{
    // A key of letters and blanks, a colon, a value; blanks around both.
    static const QRegularExpression line(QStringLiteral("^\\s*([A-Za-z][A-Za-z ]*?)\\s*:\\s*(.*?)\\s*$"));
    QString active;
    QVariantList faults;
    QVariantMap fault;
    bool inFault = false;
    // Without the `inFault` test, the first "Fault" line, or a text with none, would append an
    // empty record.
    const auto flush = [&] {
        if (inFault)
            faults.append(fault);
    };
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        // The key pattern admits no colon, so the first colon ends the key and later ones stay in
        // the value. "Fault   : FAULT_CODE_DRV" gives "Fault" and "FAULT_CODE_DRV"; a trailing
        // carriage return counts as a blank and is cut.
        const QRegularExpressionMatch m = line.match(raw);
        if (!m.hasMatch())
            continue;
        const QString key = m.captured(1);
        const QString value = m.captured(2);
        if (key == QLatin1String("Active fault")) {
            // No fault becomes an empty string, which is what statusLine() tests for. Any other
            // code keeps its prefix, since faultWords() strips it.
            active = value == QLatin1String("FAULT_CODE_NONE") ? QString() : value;
        } else if (key == QLatin1String("Fault")) {
            flush();
            // Starting from a new map keeps the numbers of the last fault out of this one.
            fault = QVariantMap{{QStringLiteral("code"), value}};
            inFault = true;
        } else if (inFault) {
            static const QList<std::pair<QString, QString>> numbers = {
                {QStringLiteral("Current"), QStringLiteral("current")},
                {QStringLiteral("Voltage"), QStringLiteral("voltage")},
                {QStringLiteral("RPM"), QStringLiteral("rpm")},
                {QStringLiteral("Duty"), QStringLiteral("duty")},
            };
            for (const auto &[name, field] : numbers) {
                bool ok = false;
                const double number = value.toDouble(&ok);
                if (key == name && ok && std::isfinite(number))
                    fault.insert(field, number);
            }
        }
    }
    // The last record has no further "Fault" line to close it.
    flush();
    return {{QStringLiteral("active"), active}, {QStringLiteral("faults"), faults}};
}

QVariantMap HealthWords::faultWords(const QString &code)
{
    const QString name = bare(code);
    if (const Words *w = find(faultTable, name))
        return {{QStringLiteral("meaning"), tr(w->meaning)}, {QStringLiteral("advice"), tr(w->advice)}};
    // "FAULT_CODE_NEW_SENSOR" would read "new sensor". The copy is needed because replace() works
    // in place and `name` is const.
    return {
        {QStringLiteral("meaning"), QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')).toLower()},
        {QStringLiteral("advice"), tr(QT_TRANSLATE_NOOP("HealthWords", "See Advanced for the details."))}};
}

// Tests for the key, not the value, so a recorded 0 is shown while an absent number leaves no gap.
// A fault with current 12.5 and duty 0.5 gives "At the time: 12.5 A, duty 0.50" before
// translation.
QString HealthWords::faultMoment(const QVariantMap &fault)
{
    QStringList parts;
    const auto has = [&](const char *key) { return fault.contains(QLatin1String(key)); };
    const auto at = [&](const char *key) { return fault.value(QLatin1String(key)).toDouble(); };
    if (has("current"))
        parts << QStringLiteral("%1 A").arg(at("current"), 0, 'f', 1);
    if (has("voltage"))
        parts << QStringLiteral("%1 V").arg(at("voltage"), 0, 'f', 1);
    if (has("rpm"))
        parts << QStringLiteral("%1 ERPM").arg(std::round(at("rpm")), 0, 'f', 0);
    if (has("duty"))
        parts << tr(QT_TRANSLATE_NOOP("HealthWords", "duty %1")).arg(at("duty"), 0, 'f', 2);
    if (parts.isEmpty())
        return QString();
    return tr(QT_TRANSLATE_NOOP("HealthWords", "At the time: %1")).arg(parts.join(QStringLiteral(", ")));
}

// The first check that applies wins: an error hides the rest, and a fault in force hides the
// count. A code without a row still gives a readable line, because faultWords() falls back to the
// code's own words.
QString HealthWords::statusLine(const QVariantMap &entry)
{
    const QString error = entry.value(QStringLiteral("error")).toString();
    if (!error.isEmpty())
        return error;
    const QString active = entry.value(QStringLiteral("active")).toString();
    if (!active.isEmpty())
        return tr(QT_TRANSLATE_NOOP("HealthWords", "Faulted now: %1"))
            .arg(faultWords(active).value(QStringLiteral("meaning")).toString());
    // A missing list converts to an empty one and so counts as 0.
    const qsizetype count = entry.value(QStringLiteral("faults")).toList().size();
    if (count == 0)
        return tr(QT_TRANSLATE_NOOP("HealthWords", "No motor faults"));
    if (count == 1)
        return tr(QT_TRANSLATE_NOOP("HealthWords", "No motor fault now; one since power-up"));
    return tr(QT_TRANSLATE_NOOP("HealthWords", "No motor fault now; %1 since power-up")).arg(count);
}

QVariantMap HealthWords::wiringWords(const QString &fault)
{
    const Words *w = find(wiringTable, fault);
    if (!w)
        return {};
    return {{QStringLiteral("headline"), tr(w->meaning)}, {QStringLiteral("advice"), tr(w->advice)}};
}

// The first case that applies wins: nothing to say, held off now, wiring faults counted, a range
// too wide to check, and last the plain text. The order matters: a throttle with faults counted
// may also have the wide range, and would lose its fault report to the range notice if that came
// first.
QVariantMap HealthWords::throttleText(const QVariantMap &status)
{
    const auto text = [](const QString &headline, const QString &detail) {
        return QVariantMap{{QStringLiteral("headline"), headline}, {QStringLiteral("detail"), detail}};
    };
    // A missing key reads as 0, so a status without "min" is treated below as starting at 0 V.
    const auto number = [&](const char *key) { return status.value(QLatin1String(key)).toDouble(); };
    const QString state = status.value(QStringLiteral("state")).toString();
    if (!status.value(QStringLiteral("known")).toBool() || state == QLatin1String("off"))
        return {};

    // An unknown fault name gives an empty map, so the state "held" alone does not select this
    // text; there have to be words to show.
    const QVariantMap heldBy = wiringWords(status.value(QStringLiteral("fault")).toString());
    if (state == QLatin1String("held") && !heldBy.isEmpty()) {
        return text(
            tr(QT_TRANSLATE_NOOP("HealthWords", "Throttle held off now")),
            heldBy.value(QStringLiteral("headline")).toString() + QLatin1Char(' ') +
                heldBy.value(QStringLiteral("advice")).toString() + QLatin1Char(' ') +
                tr(QT_TRANSLATE_NOOP("HealthWords",
                                     "Once it is fixed, let the throttle go fully and it comes back.")));
    }

    // All three kinds add up: low 2, high 0 and spike 1 give 3 wiring faults.
    const int count = status.value(QStringLiteral("low")).toInt() +
                      status.value(QStringLiteral("high")).toInt() +
                      status.value(QStringLiteral("spike")).toInt();
    const QVariantMap last = wiringWords(status.value(QStringLiteral("last")).toString());
    if (count > 0 && !last.isEmpty()) {
        const QString headline =
            count == 1 ? tr(QT_TRANSLATE_NOOP("HealthWords", "Throttle: one wiring fault since power-up"))
                       : tr(QT_TRANSLATE_NOOP("HealthWords", "Throttle: %1 wiring faults since power-up"))
                             .arg(count);
        // arg() applies to the first sentence before the pieces are joined, so table text never
        // takes part in filling its marker. A `since` of 12.6 shows as 13 s, and a negative one as
        // 0.
        return text(headline, tr(QT_TRANSLATE_NOOP("HealthWords", "The last was %1 s ago."))
                                      .arg(std::round(std::max(0.0, number("since"))), 0, 'f', 0) +
                                  QLatin1Char(' ') + last.value(QStringLiteral("headline")).toString() +
                                  QLatin1Char(' ') + last.value(QStringLiteral("advice")).toString());
    }

    // Both ends have to be wide for the range test: 0.05 to 3.3 V ends here, while 0.2 to 3.3 V
    // goes on, since a signal falling to 0 V would leave that range. The state "unguarded" ends
    // here whatever the numbers.
    if (state == QLatin1String("unguarded") || (number("min") <= 0.05 && number("max") >= 3.3)) {
        return text(
            tr(QT_TRANSLATE_NOOP("HealthWords", "Throttle: no wiring check")),
            tr(QT_TRANSLATE_NOOP("HealthWords", "Its range is the stock 0 to %1 V, which a broken wire "
                                                "never leaves. Run the throttle check in Set Up to catch "
                                                "one."))
                .arg(number("max"), 0, 'f', 1));
    }

    // Stays empty when no reading was seen, and the headline then stands alone.
    QString detail;
    if (status.value(QStringLiteral("seen")).toBool()) {
        // Each arg() fills the lowest marker left, so the calls have to follow %1 to %4: the range
        // read first, then the range allowed.
        detail = tr(QT_TRANSLATE_NOOP("HealthWords", "It has read %1 to %2 V, inside %3 to %4 V."))
                     .arg(number("seenMin"), 0, 'f', 2)
                     .arg(number("seenMax"), 0, 'f', 2)
                     .arg(number("min"), 0, 'f', 2)
                     .arg(number("max"), 0, 'f', 2);
    }
    return text(tr(QT_TRANSLATE_NOOP("HealthWords", "Throttle wiring OK")), detail);
}
