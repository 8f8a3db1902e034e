/*
 * Builds the sentences that tell the user why a motor detection failed. resultCodeText() is the
 * entry for numeric results and hands the one code that depends on a current limit to
 * heldAtLimit(); the other codes come from a fixed table. noAnswerFrom() covers the case where
 * there is no code at all. The functions keep no state between calls apart from that constant
 * table.
 */
#include "detecttexts.h"

#include <QCoreApplication>
#include <QHash>

namespace DetectTexts {

// The limit is shown with one decimal below 10 A and as a whole number from there on: 7.5 gives
// "7.5 A", 40 gives "40 A" and 12.6 gives "13 A".
QString heldAtLimit(double limit)
{
    return QStringLiteral("Detection current was held at your %1 A limit and the motor didn't spin up; "
                          "raise the limit to detect, then set it back.")
        .arg(limit, 0, 'f', limit < 10 ? 1 : 0);
}

// The name is filled in after the translation, so a translated text has to keep the %1. The
// context and the English text together are the lookup key; changing either one here loses the
// existing translations.
QString noAnswerFrom(const QString &who)
{
    return QCoreApplication::translate("DetectTexts", "No answer from %1").arg(who);
}

// heldLimit matters for code -11 alone; for other codes its value is ignored.
QString resultCodeText(int code, double heldLimit)
{
    // Built on the first call and shared by later ones.
    static const QHash<int, QString> texts{
        {-100, QStringLiteral("No fault, detection failed for an unknown reason")},
        {-99, QStringLiteral("Over voltage fault, check voltage is below set limit")},
        {-98, QStringLiteral("Under voltage fault, check voltage is above set limit. If using a power supply "
                             "make sure the current limit is high enough.")},
        {-97, QStringLiteral("DRV fault, hardware fault occurred. Check there are no shorts")},
        {-96, QStringLiteral(
                  "Overcurrent fault, Check there are no shorts and ABS Overcurrent limit is sensible")},
        {-95, QStringLiteral(
                  "Mosfet Overtemperature fault, Mosfets overheated, check for shorts. Cool down device")},
        {-94, QStringLiteral("Motor Overtemperature fault, Motor overheated, is the current limit OK?")},
        {-93, QStringLiteral("Gate Driver over voltage, check for hardware failure")},
        {-92, QStringLiteral("Gate Driver under voltage, check for hardware failure")},
        {-91, QStringLiteral("MCU under voltage, check for hardware failure, shorts on outputs")},
        {-90, QStringLiteral("Boot from watchdog reset, software locked up check for firmware corruption")},
        {-89, QStringLiteral("Encoder SPI fault, check encoder connections")},
        {-88, QStringLiteral("Encoder SINCOS below min amplitude, check encoder connections and magnet "
                             "alignment / distance")},
        {-87, QStringLiteral("Encoder SINCOS above max amplitude, check encoder connections and magnet "
                             "alignment / distance")},
        {-86, QStringLiteral("Flash corruption, reflash firmware immediately!")},
        {-85, QStringLiteral("High offset on current sensor 1, check for hardware failure")},
        {-84, QStringLiteral("High offset on current sensor 2, check for hardware failure")},
        {-83, QStringLiteral("High offset on current sensor 3, check for hardware failure")},
        {-82, QStringLiteral("Unbalanced currents, check for hardware failure")},
        {-81,
         QStringLiteral("BRK, hardware protection triggered, check for shorts or possible hardware failure")},
        {-80, QStringLiteral("Encoder/Resolver: Loss of tracking")},
        {-79, QStringLiteral("Encoder/Resolver: Degradation of signal")},
        {-78, QStringLiteral("Encoder/Resolver: Loss of signal")},
        {-77, QStringLiteral("Flash corruption, App config corrupt, rewrite app config to restore")},
        {-76, QStringLiteral("Flash corruption, Motor config corrupt, rewrite motor config to restore")},
        {-75, QStringLiteral("Encoder no magnet, magnet is too weak or too far from the encoder")},
        {-74, QStringLiteral("Magnet too strong, magnet is too strong or too close to the encoder")},
        {-73, QStringLiteral("Phase filter fault, invalid phase filter readings")},
        {-72, QStringLiteral("Encoder fault, check encoder connections and alignment")},
        {-51, QStringLiteral("CAN detection failed")},
        {-50, QStringLiteral("CAN detection timeout")},
        {-10, QStringLiteral("Flux linkage detection failed")},
        {-1, QStringLiteral("Persistent fault, check realtime data page")},
    };
    // Handled ahead of the table because its text contains the caller's limit, which a table built
    // once could not hold.
    if (code == -11)
        return heldAtLimit(heldLimit);
    // A code without an entry is shown as its number, so -60 gives "-60" and the user still has
    // something to report.
    return texts.value(code, QString::number(code));
}

} // namespace DetectTexts
